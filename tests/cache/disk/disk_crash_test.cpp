// Every fault point of every writing operation, reached on purpose: an injected input/output
// error, a crash in the process, a SIGKILL of the helper program, and a power cut (durable part
// only, or with a random part of what was not yet durable). Afterwards the store holds the old
// or the new content, the next open finishes any replacement and the next save works.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "cache/disk/disk_key.h"
#include "cache/disk/disk_replace.h"
#include "disk_powercut.h"
#include "disk_process.h"
#include "disk_test_support.h"

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

uint32_t Generation(const std::string& P) {
  uint32_t g = 0;
  CashDiskReadDataHeader(P, g);
  return g;
}

// The outcome an operation reports when an input/output error was injected into it.
void CheckReportedFailure(const TScenario& sc, const TScenarioRun& run) {
  if (sc.keyOnly) {
    if (!run.ok) {
      EXPECT_EQ(run.message, "D05 key persistence failed");
      EXPECT_EQ(run.kind, TCashDiskOutcome::passing);
    }
  } else if (sc.isLoad) {
    if (run.ok) {
      EXPECT_EQ(run.message, "");
    } else {
      EXPECT_TRUE(StartsWith(run.message, "RECOVERY_REQUIRED: ")) << run.message;
      EXPECT_EQ(run.kind, TCashDiskOutcome::recoveryRequired);
    }
  } else if (run.ok) {
    EXPECT_TRUE(run.message.empty() || StartsWith(run.message, "COMMITTED_CLEANUP_PENDING: ")) << run.message;
    EXPECT_EQ(run.kind, TCashDiskOutcome::ok);
  } else {
    EXPECT_TRUE(StartsWith(run.message, "SAVE_REJECTED: ") || run.message == "D05 key persistence failed")
        << run.message;
    EXPECT_EQ(run.kind, TCashDiskOutcome::passing);
  }
}

// What must hold after the operation was cut (run null) or failed.
void CheckConverges(const TScenario& sc, const std::string& P, const TScenarioRun* run) {
  if (sc.keyOnly) {
    TCashDiskKey k = CashDiskEnsureKey(P, false);
    if (!k.ok) {
      EXPECT_EQ(k.message, "D05 key missing");  // no key file, never a broken one
      EXPECT_FALSE(run && run->ok);
    }
    EXPECT_TRUE(CashDiskEnsureKey(P, true).ok);
    return;
  }
  TCashDiskLoadResult l = CashDiskLoadAll(P, kShop, kYear, kScene, kNode);
  if (sc.firstSave && !l.ok) {
    EXPECT_FALSE(run && run->ok);
    TCashDiskSaveResult again = CashDiskSave(P, kShop, kYear, kScene, 1, kNode, BatchOf(sc.after));
    if (l.kind == TCashDiskOutcome::absent) {
      EXPECT_TRUE(l.message == "D05 key missing" || l.message == "没有 cdi") << l.message;
      EXPECT_TRUE(again.ok) << again.message;
      EXPECT_EQ(CompareStore(P, sc.after), "");
    } else {
      // A first save cut short after its data file: blocked until the caller moves it aside.
      EXPECT_EQ(l.message, "没有 cdi");
      EXPECT_EQ(l.kind, TCashDiskOutcome::unreadable);
      EXPECT_EQ(again.message, "SAVE_REJECTED: RECOVERY_REQUIRED: cdd without committed index preserved");
      EXPECT_EQ(again.kind, TCashDiskOutcome::unreadable);
    }
    return;
  }
  ASSERT_TRUE(l.ok) << l.message;
  const bool isNew = CompareStore(P, sc.after).empty() && l.updatedKey == sc.keyAfter;
  const bool isOld = CompareStore(P, sc.before).empty() && l.updatedKey == sc.keyBefore;
  EXPECT_TRUE(isNew || isOld);
  if (run && !sc.isLoad) {
    EXPECT_EQ(isNew, run->ok);
  }
  EXPECT_FALSE(D05Ops().exists(D05JournalPath(P)));
  const uint32_t g = Generation(P);
  if (sc.isLoad) {
    EXPECT_EQ(g, sc.genAfter);
  } else if (!isNew) {
    EXPECT_EQ(g, 1u);
  } else {
    EXPECT_TRUE(g == 1 || g == sc.genAfter);
  }
  TCashDiskSaveResult next = CashDiskSave(P, kShop, kYear, kScene, sc.keyAfter + 1, kNode, BatchOf(sc.after));
  EXPECT_TRUE(next.ok) << next.message;
  EXPECT_EQ(next.message, "");
  EXPECT_EQ(CompareStore(P, sc.after), "");
}

// One fault point passage of one scenario; `index` numbers the passages in a fixed order.
struct TPointRun {
  const TScenario* sc;
  std::string point;
  int hit;
  size_t index;
};
using TRunAtPoint = std::function<void(const TPointRun& at, const std::string& P)>;

// Runs `runAt` for every fault point and passage of the scenarios (all when `only` is empty),
// each from the scenario's start state. Passages run side by side on a few threads, each with
// a folder per scenario that it sets up once and restores before every passage; what a
// passage does depends on nothing but its own folder, so the outcome does not depend on
// which thread takes it. Flushes do not reach the device (NoSyncOps): nothing here loses the
// page cache, and what a power cut keeps is modelled by TPowerCutOps from the flush calls.
void ForEveryFaultPoint(const TRunAtPoint& runAt, size_t* total = nullptr, std::vector<std::string> only = {}) {
  std::vector<TPointRun> runs;
  for (const TScenario& sc : CrashScenarios()) {
    if (!only.empty() && std::find(only.begin(), only.end(), sc.name) == only.end()) continue;
    TTempDir dir;
    const std::string P = dir.file("store.cdd");
    ScenarioSetup(sc, P);
    const auto points = CountFaultPoints([&] { ScenarioRun(sc, P); });
    ASSERT_FALSE(points.empty()) << sc.name;
    for (const auto& [point, hits] : points)
      for (int k = 1; k <= hits; ++k) runs.push_back({&sc, point, k, runs.size()});
  }
  std::atomic<size_t> next{0}, done{0};
  auto worker = [&] {
    SetThreadFileOps(&NoSyncOps());
    struct TStart {
      std::unique_ptr<TTempDir> dir;
      std::map<std::string, std::string> files;
    };
    std::map<const TScenario*, TStart> starts;
    for (size_t i; (i = next++) < runs.size() && !::testing::Test::HasFatalFailure();) {
      const TPointRun& at = runs[i];
      TStart& start = starts[at.sc];
      if (!start.dir) {
        start.dir = std::make_unique<TTempDir>();
        ScenarioSetup(*at.sc, start.dir->file("store.cdd"));
        start.files = FolderSnapshot(start.dir->path());
      }
      SCOPED_TRACE(at.sc->name + " at " + at.point + " #" + std::to_string(at.hit));
      RestoreSnapshot(start.dir->path(), start.files);
      runAt(at, start.dir->file("store.cdd"));
      SetThreadFaultHook(nullptr);
      SetThreadFileOps(&NoSyncOps());
      ++done;
    }
    SetThreadFileOps(nullptr);
  };
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  if (total) *total = done;
}

class DiskCrashTest : public TDiskStoreTest {};

TEST_F(DiskCrashTest, InjectedErrorAtEveryPointReportsAndKeepsOldOrNew) {
  size_t total = 0;
  ForEveryFaultPoint(
      [](const TPointRun& at, const std::string& P) {
        FaultAt(at.point, at.hit, [] { throw TD05IoError("injected input/output error"); });
        TScenarioRun run = ScenarioRun(*at.sc, P);
        SetThreadFaultHook(nullptr);
        CheckReportedFailure(*at.sc, run);
        CheckConverges(*at.sc, P, &run);
      },
      &total);
  EXPECT_GT(total, 100u);
}

TEST_F(DiskCrashTest, CrashInProcessAtEveryPointKeepsOldOrNew) {
  ForEveryFaultPoint([](const TPointRun& at, const std::string& P) {
    FaultAt(at.point, at.hit, [] { throw TSimulatedCrash(); });
    EXPECT_THROW(ScenarioRun(*at.sc, P), TSimulatedCrash);
    SetThreadFaultHook(nullptr);
    CheckConverges(*at.sc, P, nullptr);
  });
}

TEST_F(DiskCrashTest, RecoveryKilledAtEachPointConvergesOnTheSameChoice) {
  // Recovery cut at every point of its own, then cut again in the second run, then finished.
  ForEveryFaultPoint(
      [](const TPointRun& at, const std::string& P) {
        FaultAt(at.point, at.hit, [] { throw TSimulatedCrash(); });
        EXPECT_THROW(ScenarioRun(*at.sc, P), TSimulatedCrash);
        FaultAt("replace", 1, [] { throw TSimulatedCrash(); });
        try {
          ScenarioRun(*at.sc, P);
        } catch (const TSimulatedCrash&) {
        }
        SetThreadFaultHook(nullptr);
        CheckConverges(*at.sc, P, nullptr);
      },
      nullptr, {"recover-prepared", "recover-rollback", "recover-installing"});
}

TEST_F(DiskCrashTest, HelperKilledAtEveryPointKeepsOldOrNew) {
  // Each thread keeps a serving helper that forks the process to be killed at the point.
  std::mutex lock;
  std::map<std::thread::id, THelperProcess> servers;
  ForEveryFaultPoint([&](const TPointRun& at, const std::string& P) {
    THelperProcess* server;
    {
      std::lock_guard<std::mutex> g(lock);
      server = &servers[std::this_thread::get_id()];
    }
    if (server->pid < 0) {
      std::vector<std::string> args{"serve", "-"};
      for (auto& a : HelperCryptoArgs()) args.push_back(a);
      *server = SpawnHelper(args, true);
    }
    WriteHelper(*server, P + "\t" + at.sc->name + "\t" + at.point + "\t" + std::to_string(at.hit) + "\n");
    std::string said;
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (said.find('\n', said.find("status ")) == std::string::npos && std::chrono::steady_clock::now() < cap) {
      const std::string more = ReadHelper(*server, 1000);
      if (more.empty() && said.find("status ") == std::string::npos && ::kill(server->pid, 0) != 0) break;
      said += more;
    }
    const size_t at_status = said.find("status ");
    ASSERT_NE(at_status, std::string::npos) << "helper said: " << said;
    const int status = std::stoi(said.substr(at_status + 7));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper said: " << said;
    CheckConverges(*at.sc, P, nullptr);
  });
  for (auto& [id, server] : servers) EXPECT_EQ(WaitHelper(server), 0);
}

TEST_F(DiskCrashTest, PowerCutAtEveryPointKeepsOldOrNew) {
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode ? "with a random part of the pending changes" : "durable part only");
    ForEveryFaultPoint([&](const TPointRun& at, const std::string& P) {
      std::mt19937 rng(20261013u + static_cast<uint32_t>(at.index));
      TPowerCutOps ops(D05FolderOf(P));
      SetThreadFileOps(&ops);
      FaultAt(at.point, at.hit, [] { throw TSimulatedCrash(); });
      EXPECT_THROW(ScenarioRun(*at.sc, P), TSimulatedCrash);
      SetThreadFaultHook(nullptr);
      ops.cut(mode ? &rng : nullptr);
      SetThreadFileOps(&NoSyncOps());
      CheckConverges(*at.sc, P, nullptr);
    });
  }
}

// The versions the soak helper reported: the last one published and the one in flight.
void ParseSoak(const std::string& said, uint32_t& done, uint32_t& inFlight) {
  std::istringstream in(said);
  std::string word;
  uint32_t v = 0;
  while (in >> word) {
    if (word == "error") FAIL() << said;
    if (!(in >> v)) break;
    if (word == "begin") inFlight = v;
    if (word == "done") done = v;
  }
}

TEST_F(DiskCrashTest, RandomKillsOfASavingLoopKeepTheLastOrTheInFlightVersion) {
  const uint32_t seed = 4242;
  std::mt19937 rng(seed);
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  uint32_t held = 0;  // version the store holds
  int restarts = 0;
  for (int iteration = 0; iteration < 12 && std::chrono::steady_clock::now() < cap; ++iteration) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " iteration " + std::to_string(iteration));
    std::vector<std::string> args{"soak", P_};
    for (auto& a : HelperCryptoArgs()) args.push_back(a);
    args.insert(args.end(), {std::to_string(seed), std::to_string(held + 1)});
    THelperProcess child = SpawnHelper(args);
    // Let it publish a few versions whatever the machine's speed, then kill it at a random moment.
    const size_t wanted = 1 + rng() % 4;
    std::string said;
    const auto waitCap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto published = [&] {
      size_t n = 0;
      for (size_t at = said.find("done "); at != std::string::npos; at = said.find("done ", at + 1)) ++n;
      return n;
    };
    while (published() < wanted && said.find("error") == std::string::npos &&
           std::chrono::steady_clock::now() < waitCap)
      said += ReadHelper(child, 50);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(rng() % 40);
    while (std::chrono::steady_clock::now() < until) said += ReadHelper(child, 2);
    ::kill(child.pid, SIGKILL);
    said += ReadHelper(child, -1);
    WaitHelper(child);
    uint32_t done = held, inFlight = held;
    ParseSoak(said, done, inFlight);
    TCashDiskLoadResult l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
    if (!l.ok && done == 0) {
      // The first save was cut: nothing, or a data file without index that the caller sets aside.
      ASSERT_TRUE(l.kind == TCashDiskOutcome::absent || l.kind == TCashDiskOutcome::unreadable) << l.message;
      for (const auto& f : CashDiskStoreFiles(P_)) ::unlink(f.c_str());
      held = 0;
      continue;
    }
    ASSERT_TRUE(l.ok) << l.message;
    if (l.updatedKey == done) {
      EXPECT_EQ(CompareStore(P_, SoakModel(seed, done)), "");
      held = done;
    } else {
      ASSERT_EQ(l.updatedKey, inFlight) << "done " << done;
      EXPECT_EQ(CompareStore(P_, SoakModel(seed, inFlight)), "");
      held = inFlight;
    }
    ++restarts;
  }
  EXPECT_GT(restarts, 3);
  EXPECT_GT(held, 3u);
}

TEST_F(DiskCrashTest, TwoProcessesOfTwoThreadsShareOneStore) {
  std::vector<THelperProcess> children;
  for (const char* tag : {"A", "B"}) {
    std::vector<std::string> args{"stress", P_};
    for (auto& a : HelperCryptoArgs()) args.push_back(a);
    args.insert(args.end(), {tag, "1500"});
    children.push_back(SpawnHelper(args));
  }
  for (auto& c : children) {
    std::string said;
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (said.find("stress ") == std::string::npos && std::chrono::steady_clock::now() < cap)
      said += ReadHelper(c, 200);
    if (said.find("stress ") == std::string::npos) ::kill(c.pid, SIGKILL);  // deadlocked
    const int status = WaitHelper(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  }
  TCashDiskLoadResult l = CashDiskLoadAll(P_, kShop, kYear, kScene, kNode);
  ASSERT_TRUE(l.ok) << l.message;
  EXPECT_FALSE(l.rows.empty());
  EXPECT_EQ(StressCheck(l.rows), "");
}

TEST_F(DiskCrashTest, AHelperKilledWhileHoldingTheLockReleasesIt) {
  THelperProcess child = SpawnHelper({"hold", P_});
  std::string said;
  while (said.find("locked") == std::string::npos) {
    std::string more = ReadHelper(child, 5000);
    ASSERT_FALSE(more.empty());
    said += more;
  }
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    TD05ScopedLock lock(P_);
    taken = true;
  });
  ::usleep(50000);
  EXPECT_FALSE(taken.load());
  ::kill(child.pid, SIGKILL);
  WaitHelper(child);
  waiter.join();
  EXPECT_TRUE(taken.load());
}

}  // namespace
