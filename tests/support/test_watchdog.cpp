/*
 * Ends a test program that outlives its deadline, after reporting on stderr what it was doing.
 * InstallTestWatchdog creates the watchdog and registers a gtest listener that keeps the current
 * case's name in it, under a mutex. A detached thread sleeps until the deadline and copies that
 * name, then prints it, the thread stacks taken by gdb and the process tree from /proc, and exits
 * with code 124. Nothing cancels it: a program that finishes in time ends with the thread still
 * asleep.
 */
#include "support/test_watchdog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Made once and never destroyed: its thread may still be waiting when the program ends.
class TWatchdog {
 public:
  explicit TWatchdog(int limitS)
      : limit_(limitS), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(limitS)) {
    // Started in the constructor body, when the mutex and the name declared further down are
    // already initialised.
    std::thread([this] { watch(); }).detach();
  }

  void start(const testing::TestInfo& info) {
    std::lock_guard<std::mutex> g(m_);
    name_ = std::string(info.test_suite_name()) + "." + info.name();
  }
  void end() {
    std::lock_guard<std::mutex> g(m_);
    name_ = "(between cases)";
  }

 private:
  void watch() {
    std::this_thread::sleep_until(deadline_);
    std::string name;
    {
      // Held only for the copy, so a test thread can still enter start() or end() during the long
      // report.
      std::lock_guard<std::mutex> g(m_);
      name = name_;
    }
    bark(name);
  }

  void bark(const std::string& name) {
    std::fprintf(stderr, "\n[ WATCHDOG ] still running after %d s, in %s: its threads and processes follow\n",
                 limit_, name.c_str());
    std::fflush(stderr);
    const int pid = int(getpid());
    // gdb attaches from a child of ours; Yama allows that only when we say so.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    // A gdb killed by its time-out (a loaded machine) leaves us stopped: the shell wakes us.
    const std::string stacks = "timeout -k 5 60 gdb -p " + std::to_string(pid) +
                               " -batch -nx -ex 'set pagination off' -ex 'set print thread-events off'"
                               " -ex 'thread apply all bt 30' 1>&2 2>/dev/null"
                               " || echo '(gdb could not take the stacks)' 1>&2; kill -CONT " +
                               std::to_string(pid);
    // Blocks until the shell returns; gdb gets a TERM after 60 s and a KILL 5 s later.
    if (std::system(stacks.c_str()) == -1) std::fprintf(stderr, "(no shell for the stacks)\n");
    printDescendants(pid, 0);
    std::fprintf(stderr, "[ WATCHDOG ] %s ended by the watchdog\n", name.c_str());
    std::fflush(stderr);
    // Skips static destructors and atexit handlers, which could wait on the hung threads. It need
    // not flush stdio either, hence the fflush before it.
    std::_Exit(124);
  }

  // The processes the test started, read from /proc (ps need not be installed).
  static void printDescendants(int parent, int depth) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
      const std::string pid = e.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream statFile(e.path() / "stat");
      std::string stat((std::istreambuf_iterator<char>(statFile)), {});
      // The command name stands in parentheses and may itself hold spaces or ")", so the last one
      // counts: "12 (a) b) S 1" leaves " S 1", state S and parent 1.
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      std::string state;
      int ppid = 0;
      rest >> state >> ppid;
      if (ppid != parent) continue;
      std::ifstream cmdFile(e.path() / "cmdline");
      std::string cmd((std::istreambuf_iterator<char>(cmdFile)), {});
      for (char& c : cmd)
        if (c == '\0') c = ' ';
      std::fprintf(stderr, "%*s%s %s %s\n", 2 * depth + 2, "", pid.c_str(), state.c_str(), cmd.c_str());
      std::fflush(stderr);
      // The loopback servers print their threads' stacks on SIGUSR1.
      if (cmd.find("python") != std::string::npos && cmd.find(".py") != std::string::npos) {
        kill(std::atoi(pid.c_str()), SIGUSR1);
        // Time for the stacks to come out before the report goes on and the program ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      printDescendants(std::atoi(pid.c_str()), depth + 1);
    }
  }

  const int limit_;
  const std::chrono::steady_clock::time_point deadline_;
  std::mutex m_;
  std::string name_ = "(before the first case)";
};

class TWatchdogListener : public testing::EmptyTestEventListener {
 public:
  explicit TWatchdogListener(TWatchdog* dog) : dog_(dog) {}
  void OnTestStart(const testing::TestInfo& info) override { dog_->start(info); }
  void OnTestEnd(const testing::TestInfo&) override { dog_->end(); }

 private:
  TWatchdog* dog_;
};

TWatchdog* g_watchdog = nullptr;

}  // namespace

void InstallTestWatchdog() {
  const char* s = std::getenv("QH_TEST_DEADLINE_S");
  const int limit = s ? std::atoi(s) : 0;
  // Text that is not a number reads as 0 and installs nothing; a second call keeps the first
  // watchdog.
  if (limit <= 0 || g_watchdog) return;
  g_watchdog = new TWatchdog(limit);
  // gtest takes ownership of the listener, which only borrows the watchdog.
  testing::UnitTest::GetInstance()->listeners().Append(new TWatchdogListener(g_watchdog));
}
