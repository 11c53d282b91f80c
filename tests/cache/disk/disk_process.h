#pragma once
// Starting and stopping the disk store's helper program (posix_spawn, stdout on a pipe).
#include <sys/types.h>

#include <string>
#include <vector>

struct THelperProcess {
  pid_t pid = -1;
  int out = -1;  // read end of the helper's stdout
  int in = -1;   // write end of the helper's stdin, when asked for
};

THelperProcess SpawnHelper(const std::vector<std::string>& args, bool withInput = false);
// Writes all of text to the helper's stdin.
void WriteHelper(THelperProcess& p, const std::string& text);
// Closes the helper's stdin, waits for the end of the process; returns the waitpid status.
int WaitHelper(THelperProcess& p);
// Reads what is available within timeoutMs (-1: until end of file).
std::string ReadHelper(THelperProcess& p, int timeoutMs);
// Arguments naming the test's machine secret and public key.
std::vector<std::string> HelperCryptoArgs();
