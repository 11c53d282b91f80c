#pragma once
// Starting and stopping the disk store's helper program (posix_spawn, stdout on a pipe).
#include <string>
#include <vector>

#include "support/child_process.h"

using THelperProcess = TChildProcess;

THelperProcess SpawnHelper(const std::vector<std::string>& args);
inline int WaitHelper(THelperProcess& p) { return WaitChild(p); }
inline std::string ReadHelper(THelperProcess& p, int timeoutMs) { return ReadChild(p, timeoutMs); }
// Arguments naming the test's machine secret and public key.
std::vector<std::string> HelperCryptoArgs();
