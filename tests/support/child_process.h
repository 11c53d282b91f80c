#pragma once
// Helper programs built next to the test program: started with posix_spawn (stdout on a
// pipe, stdin on a pipe when asked for), read, written to, waited for and killed by the test.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct TChildProcess {
  pid_t pid = -1;
  int out = -1;  // read end of the child's stdout
  int in = -1;   // write end of the child's stdin, when asked for
};

// Starts file (looked up on PATH when it has no slash) with args after it, each (from, to) pair
// of descriptors duplicated into the child, in this program's environment with the "NAME=value"
// entries of setEnv put in; the child's pid, -1 when it cannot be started. Never fork: a forked
// child of a test program with threads can wait forever for an allocator lock another thread
// held at the fork.
pid_t SpawnProcess(const std::string& file, const std::vector<std::string>& args,
                   const std::vector<std::pair<int, int>>& dups = {}, const std::vector<std::string>& setEnv = {});
// Starts the program of that name from the test program's folder, with setEnv as SpawnProcess.
TChildProcess SpawnChild(const std::string& program, const std::vector<std::string>& args,
                         bool withInput = false, const std::vector<std::string>& setEnv = {});
// Runs one disabled case of this test program as a child: its temporary folders under tmpDir
// (they go with the parent's workspace), the "NAME=value" entries of setEnv in its environment,
// and never a shard of this run's tests. This program's own environment is left as it is, so a
// failed start cannot leave it pointing at a folder that goes away.
TChildProcess SpawnSelf(const std::string& gtestFilter, const std::string& tmpDir,
                        const std::vector<std::string>& setEnv);
// Writes all of text to the child's stdin.
void WriteChild(TChildProcess& p, const std::string& text);
// Closes the child's stdin, waits for the end of the process; returns the waitpid status.
int WaitChild(TChildProcess& p);
// Reads what is available within timeoutMs (-1: until end of file).
std::string ReadChild(TChildProcess& p, int timeoutMs);
// Kills the child with SIGKILL when it still runs, waits for it and closes its stdout; returns
// what it had written that was not read yet.
std::string KillChild(TChildProcess& p);
