#pragma once
// Helper programs built next to the test program: started with posix_spawn (stdout on a
// pipe), read, waited for and killed by the test.
#include <sys/types.h>

#include <string>
#include <vector>

struct TChildProcess {
  pid_t pid = -1;
  int out = -1;  // read end of the child's stdout
};

// Starts the program of that name from the test program's folder.
TChildProcess SpawnChild(const std::string& program, const std::vector<std::string>& args);
// Waits for the end of the process; returns the waitpid status.
int WaitChild(TChildProcess& p);
// Reads what is available within timeoutMs (-1: until end of file).
std::string ReadChild(TChildProcess& p, int timeoutMs);
