/*
 * Runs the report states and the ledger building from several threads at once. There is little to
 * compare: the first test passes when its loops end without a crash or deadlock, the second also
 * expects every ledger list to be built and not empty.
 */
#include <atomic>
#include <thread>

#include "ledger_fixture.h"

namespace {

class ReportThreads : public LedgerTest {
 protected:
  TQuietLog quiet;
};

// The report calculation begins and cancels fetches and retries while the worker ticks and
// the packet apply marks arrivals.
TEST_F(ReportThreads, FetchAndRetryStatesUnderTheirLocks) {
  TRecordingPage page;
  page.name = "report.html";
  TCachePageHooks hooks;
  hooks.CurHtml = [&page]() -> TCachePage* { return &page; };
  setCachePageHooks(hooks);
  std::atomic<bool> stop{false};
  std::thread calc([&] {
    for (int i = 0; i < 400; ++i) {
      v().beginReportTableFetch(500 + i % 3, uint8_t(1 + i % 12), "grid" + std::to_string(i), "report.html");
      v().markWorkPeriodSnapRetry(500, 4, "grid" + std::to_string(i), "report.html");
      if (i % 5 == 0) v().cancelReportTableFetch();
      // The cancels run at intervals of 5 and 7, so they meet the other threads in changing
      // combinations.
      if (i % 7 == 0) v().cancelWorkPeriodSnapRetry();
      (void)v().workPeriodSnapRetryWaiting();
    }
    stop = true;
  });
  std::thread packets([&] {
    while (!stop.load()) {
      v().markReportTableFetchArrived();
      v().noteWorkPeriodSnapSceneArrived();
    }
  });
  while (!stop.load()) {
    // Three rounds pass the 15000 ms limit, so timeouts compete with arrivals and cancels.
    clock->Advance(5000);
    v().checkReportTableFetchTimeout();
    v().checkWorkPeriodSnapRetryTimeout();
    v().tryFinishWorkPeriodSnapRetry();
    v().tryFinishReportTableFetch();
  }
  calc.join();
  packets.join();
}

// Two script threads build ledgers while differential updates change the ledger rows.
TEST_F(ReportThreads, LedgersWhileUpdatesApply) {
  ledgerBook();
  TCashSceneData& s = slot(cs_ac_subledger);
  std::atomic<bool> stop{false};
  std::thread updater([&] {
    for (uint64_t k = 1; !stop.load(); ++k) {
      // The row and the key change under one lock, so readers that take it see both together.
      std::lock_guard lock(s.FLock);
      s.setRowClientExt(*s.getCachIndex(1004, false), 1, std::to_string(k % 1000), 0);
      s.FUpdateKey = 1000 + k;
    }
  });
  std::vector<std::thread> scripts;
  for (int t = 0; t < 2; ++t)
    scripts.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        std::string list;
        EXPECT_TRUE(v().ledgerListText(2, 2, 2024, "1002", 1, s, list));
        EXPECT_FALSE(list.empty()) << t;
      }
    });
  // The scripts are joined before stop is set, which keeps updates coming during every build.
  for (std::thread& th : scripts) th.join();
  stop = true;
  updater.join();
}

}  // namespace
