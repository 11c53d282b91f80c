#pragma once
// Starting and stopping the disk store's helper program (posix_spawn, stdout on a pipe,
// stdin on a pipe when asked for).
#include <string>
#include <vector>

#include "support/child_process.h"

using THelperProcess = TChildProcess;

THelperProcess SpawnHelper(const std::vector<std::string>& args, bool withInput = false);
inline void WriteHelper(THelperProcess& p, const std::string& text) { WriteChild(p, text); }
inline int WaitHelper(THelperProcess& p) { return WaitChild(p); }
inline std::string ReadHelper(THelperProcess& p, int timeoutMs) { return ReadChild(p, timeoutMs); }
// Arguments naming the test's machine secret and public key.
std::vector<std::string> HelperCryptoArgs();
