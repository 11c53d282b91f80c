// Helper program of the disk store tests. Runs one operation on a store and ends itself with
// SIGKILL at the k-th passage of one fault point, saves versions in a loop (soak), stresses the
// store lock from two threads, or holds the lock until killed.
//   crash <data path> <machine secret> <public key blob hex> <scenario> <point> <hit>
//   serve - <machine secret> <public key blob hex>: forks a child for each line
//         "<data path>\t<scenario>\t<point>\t<hit>" on stdin that does what crash does, and
//         answers "status <waitpid status>" once it has ended (no program start per run)
//   soak  <data path> <machine secret> <public key blob hex> <seed> <first version>
//   stress <data path> <machine secret> <public key blob hex> <tag> <milliseconds>
//   hold  <data path>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cache/disk/disk_key.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_replace.h"
#include "cache/disk/disk_save.h"
#include "runtime/log.h"
#include "disk_scenarios.h"

namespace {

void Say(const std::string& line) {
  std::string l = line + "\n";
  (void)!::write(1, l.data(), l.size());
}

int Crash(const std::string& P, const std::string& scenario, const std::string& point, int hit) {
  // Killed by a signal, the process leaves every write in the page cache: flushes change nothing.
  D05SetFileOpsForTest(&NoSyncOps());
  int count = 0;
  D05SetFaultHookForTest([&](const std::string& p, const std::string&) {
    if (p == point && ++count == hit) ::kill(::getpid(), SIGKILL);
  });
  TScenarioRun r = ScenarioRun(CrashScenario(scenario), P);
  Say(std::string(r.ok ? "ok " : "failed ") + r.message);
  return 0;
}

int Serve() {
  // The log writer thread starts with every program: a fork while it holds the log's lock
  // leaves the child waiting for that lock forever. Stopped, the helper forks single-threaded.
  LogShutdown();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (f.size() != 4) return 2;
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    // The child ends without exit handlers, as a killed process would.
    if (pid == 0) ::_exit(Crash(f[0], f[1], f[2], std::stoi(f[3])));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Say("status " + std::to_string(status));
  }
  return 0;
}

int Soak(const std::string& P, uint32_t seed, uint32_t first) {
  for (uint32_t v = first;; ++v) {
    Say("begin " + std::to_string(v));
    TCashDiskSaveResult r = CashDiskSave(P, kShop, kYear, kScene, v, kNode, SoakBatch(seed, v));
    if (!r.ok || !r.message.empty()) {
      Say("error " + r.message);
      return 1;
    }
    Say("done " + std::to_string(v));
  }
}

int Stress(const std::string& P, const std::string& tag, int millis) {
  std::atomic<int> failures{0};
  auto worker = [&](int thread) {
    std::mt19937 rng(static_cast<uint32_t>(::getpid() * 7 + thread));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (std::chrono::steady_clock::now() < end) {
      const uint32_t what = rng() % 3;
      if (what == 0) {
        TCashDiskLoadResult l = CashDiskLoadAll(P, kShop, kYear, kScene, kNode);
        if (!l.ok && l.kind != TCashDiskOutcome::absent) {
          Say("load " + l.message);
          ++failures;
        } else if (l.ok && !StressCheck(l.rows).empty()) {
          Say("mixed " + StressCheck(l.rows));
          ++failures;
        }
      } else {
        const uint32_t rows = what == 1 ? 1 + rng() % 30 : 1;  // one row of many: compaction
        const uint64_t key = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        TCashDiskSaveResult s = CashDiskSave(P, kShop, kYear, kScene, key, kNode,
                                             BatchOf(StressModel(tag + std::to_string(thread), rows)));
        if (!s.ok && s.kind != TCashDiskOutcome::rejected) {
          Say("save " + s.message);
          ++failures;
        }
      }
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  Say(failures == 0 ? "stress ok" : "stress failed");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1], P = argv[2];
  if (mode == "hold") {
    TD05LockHandle h = D05LockFile(P);
    Say("locked");
    for (;;) ::pause();
  }
  if (argc < 5) return 2;
  CashDiskSetMachineSecretForTest(std::string(argv[3]));
  CashDiskSetPublicKeyBlobForTest(BytesOfHex(argv[4]));
  if (mode == "crash" && argc == 8) return Crash(P, argv[5], argv[6], std::stoi(argv[7]));
  if (mode == "serve" && argc == 5) return Serve();
  if (mode == "soak" && argc == 7)
    return Soak(P, static_cast<uint32_t>(std::stoul(argv[5])), static_cast<uint32_t>(std::stoul(argv[6])));
  if (mode == "stress" && argc == 7) return Stress(P, argv[5], std::stoi(argv[6]));
  return 2;
}
