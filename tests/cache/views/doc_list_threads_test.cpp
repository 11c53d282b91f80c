/*
 * Two page threads send voucher list requests and exports while a third thread renumbers, saves
 * and queries vouchers, and the test's own thread runs the engine's commands. Each request has its
 * own atomic counter, raised by its closure. The counts are read only after all three threads are
 * joined and the queue has been given time to empty.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "doc_vouchers.h"

namespace {

class DocListThreads : public DocQueryBookTest {
 protected:
  TQuietLog quiet;
};

// Page threads ask for voucher lists and exports and the voucher worker renumbers and saves
// vouchers while the engine's worker answers: every closure is called at most once, exports
// exactly once, and the latest list request is answered.
TEST_F(DocListThreads, PagesVoucherWorkerAndEngineWorker) {
  constexpr int kRequests = 60;
  struct TCounter {
    std::atomic<int> calls{0};
  };
  std::vector<std::unique_ptr<TCounter>> lists, exports;
  std::mutex listLock;
  std::atomic<bool> pagesDone{false}, stop{false};
  auto page = [&](int which) {
    for (int i = 0; i < kRequests; ++i) {
      auto counter = std::make_unique<TCounter>();
      // The closure keeps this raw pointer. Moving the unique_ptr into a list, or the list
      // growing, does not move the counter itself.
      TCounter* c = counter.get();
      const bool exportRun = i % 5 == 4;
      {
        std::lock_guard lock(listLock);
        (exportRun ? exports : lists).push_back(std::move(counter));
      }
      auto closure = [c](const std::vector<TCashDataNode>&, int32_t, const std::string&) { ++c->calls; };
      const std::string where = (i + which) % 2 ? "month>=3&month<=4" : "memo=发票";
      if (exportRun) {
        v().queryDocumentListForExport(where, i % 2 == 0, closure);
      } else {
        int32_t p = 1 + i % 2;
        v().getLayuiDataList("ac_document_main", p, 1, where, closure, false);
      }
    }
  };
  std::thread pageA(page, 0), pageB(page, 1);
  std::thread voucherWorker([&] {
    for (int i = 0; !stop.load(); ++i) {
      v().applyDocumentNoRenumber("E7020" + std::to_string(1 + i % 5) + "|hd:" + std::to_string(10 + i % 7));
      v().documentSaveDataInCashDone(201 + i % 5);
      v().getNextDocumentNo(1, 3);
      v().getDocumentNoGapInfoJson(1);
      v().getDocumentBrowseIdList(3, 1, true);
    }
  });
  std::thread joiner([&] {
    pageA.join();
    pageB.join();
    // Set only after both joins, so the loop below keeps running commands as long as a page thread
    // may still send one.
    pagesDone = true;
  });
  while (!pagesDone.load()) engine->runCommand();
  joiner.join();
  // Both page threads have ended, so none of their requests can come after this one.
  int32_t p = 1;
  std::atomic<int> lastCalls{0};
  v().getLayuiDataList("ac_document_main", p, 10, "month>=3",
                       [&](const std::vector<TCashDataNode>&, int32_t, const std::string&) { ++lastCalls; }, false);
  for (int i = 0; i < 200 && lastCalls.load() == 0; ++i) engine->runCommand();
  stop = true;
  voucherWorker.join();
  // With the voucher worker joined, what is still queued is run before the counts are read.
  for (int i = 0; i < 50 && !engine->queuedCommandTypes().empty(); ++i) engine->runCommand();
  EXPECT_EQ(lastCalls.load(), 1);
  EXPECT_FALSE(v().FDocQueryList.FDocQueryUiBusy.load());
  for (const auto& c : lists) EXPECT_LE(c->calls.load(), 1);
  for (const auto& c : exports) EXPECT_EQ(c->calls.load(), 1);
}

}  // namespace
