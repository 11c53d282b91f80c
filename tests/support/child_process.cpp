/*
 * Starts helper programs with posix_spawn and talks to them over pipes. SpawnSelf and SpawnChild
 * both end in SpawnProcess, which builds the argument and environment arrays; SpawnChild adds the
 * pipes and returns the parent's ends in a TChildProcess. The read, write, wait and kill functions
 * work on that struct and set a descriptor to -1 once they have closed it.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <stdexcept>

extern char** environ;

namespace {

// readlink writes no terminator, so the buffer is cut to the returned length. The folder keeps its
// trailing slash: "/b/t/suite" with "peer" gives "/b/t/peer", and an empty name gives "/b/t/".
std::string besideTestProgram(const std::string& program) {
  std::string self(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0) throw std::runtime_error("cannot find the test program");
  self.resize(static_cast<size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + program;
}

}  // namespace

pid_t SpawnProcess(const std::string& file, const std::vector<std::string>& args,
                   const std::vector<std::pair<int, int>>& dups, const std::vector<std::string>& setEnv) {
  std::vector<std::string> all{file};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, so that vector must be complete before the first
  // is taken and must outlive the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = setEnv;
  for (char** e = environ; *e; ++e) {
    // The name keeps its "=", so that setting "TMP=x" replaces TMP but leaves TMPDIR inherited.
    const std::string_view entry(*e), name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(setEnv.begin(), setEnv.end(), [&](const std::string& set) { return set.rfind(name, 0) == 0; }))
      env.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const auto& [from, to] : dups) posix_spawn_file_actions_adddup2(&actions, from, to);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

TChildProcess SpawnChild(const std::string& program, const std::vector<std::string>& args, bool withInput,
                         const std::vector<std::string>& setEnv) {
  int fds[2], inFds[2] = {-1, -1};
  // Close-on-exec keeps the pipe's original descriptors out of the child; the copies made by dup2
  // on 0 and 1 lack the flag and survive. A child that kept the write end of its own stdin would
  // never see it end.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (withInput && ::pipe2(inFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::pair<int, int>> dups{{fds[1], 1}};
  if (withInput) dups.emplace_back(inFds[0], 0);
  // The parent closes the child's ends right after the start, even a failed one; while it held the
  // write end of stdout, reading would never reach end of file.
  const pid_t pid = SpawnProcess(besideTestProgram(program), args, dups, setEnv);
  ::close(fds[1]);
  if (withInput) ::close(inFds[0]);
  if (pid < 0) {
    ::close(fds[0]);
    if (withInput) ::close(inFds[1]);
    throw std::runtime_error("posix_spawn failed");
  }
  return {pid, fds[0], inFds[1]};
}

TChildProcess SpawnSelf(const std::string& gtestFilter, const std::string& tmpDir,
                        const std::vector<std::string>& setEnv) {
  std::vector<std::string> env = setEnv;
  env.insert(env.end(), {"TMPDIR=" + tmpDir, "GTEST_SHARD_INDEX=0", "GTEST_TOTAL_SHARDS=1"});
  const std::string self = besideTestProgram("");
  std::string name(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", name.data(), name.size());
  if (n <= 0) throw std::runtime_error("cannot find the test program");
  name.resize(static_cast<size_t>(n));
  // SpawnChild puts the folder in front again, so only the part after it is passed on.
  return SpawnChild(name.substr(self.size()), {"--gtest_also_run_disabled_tests", "--gtest_filter=" + gtestFilter},
                    false, env);
}

void WriteChild(TChildProcess& p, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(p.in, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("writing to the child failed");
    done += static_cast<size_t>(n);
  }
}

int WaitChild(TChildProcess& p) {
  // Stdin is closed before the wait, so that a child reading to end of input can finish. Output
  // still unread is dropped, and a child with more to write than the pipe holds would block, so
  // read first.
  if (p.in >= 0) ::close(p.in);
  p.in = -1;
  int status = 0;
  while (::waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (p.out >= 0) ::close(p.out);
  p.out = -1;
  return status;
}

std::string ReadChild(TChildProcess& p, int timeoutMs) {
  std::string text;
  char buf[4096];
  for (;;) {
    pollfd pfd{p.out, POLLIN, 0};
    int r = ::poll(&pfd, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = ::read(p.out, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    // With -1 the loop goes on to end of file; otherwise only the first poll waits.
    if (timeoutMs >= 0) timeoutMs = 0;  // take what is there, do not wait again
  }
  return text;
}

std::string KillChild(TChildProcess& p) {
  if (p.pid > 0) {
    ::kill(p.pid, SIGKILL);
    ::waitpid(p.pid, nullptr, 0);
    p.pid = -1;
  }
  // What the child wrote stays in the pipe after its death, so it can still be read here.
  std::string rest = p.out >= 0 ? ReadChild(p, 200) : std::string();
  if (p.out >= 0) ::close(p.out);
  p.out = -1;
  return rest;
}
