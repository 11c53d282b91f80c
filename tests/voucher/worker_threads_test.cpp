// The worker under its callers' threads: eight threads call the public methods while the
// worker runs its batches and the cache answers its fetches. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cache/cache_hooks.h"
#include "worker_fixture.h"

namespace {

class WorkerThreads : public VoucherWorkerTest {
 protected:
  // Opens voucher 501 and pumps before any other thread exists, so the threads of both tests start
  // from a worker that already has its voucher.
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    makeWorker();
    worker->documentHtmlInit(501);
    pump();
  }
};

TEST_F(WorkerThreads, PublicMethodsWhileTheWorkerAndTheCacheRun) {
  constexpr int kRounds = 60;
  std::atomic<bool> stop{false};
  std::thread workerThread([&] {
    while (!stop) worker->run();
  });
  std::thread cacheThread([&] {
    while (!stop) engine->runCommand();
  });
  // Atomic because several callers raise it; it is the number of log lines expected at the end.
  std::atomic<int> statusAsked{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // In each round the eight threads take eight different cases: in round 0 thread 2 asks for
        // the status, in round 1 thread 1 does. One such call a round makes 60 over the whole run.
        switch ((t + i) % 8) {
          case 0: worker->DocumentMoveToNext(); break;
          case 1: worker->DocumentMoveToPrive(); break;
          case 2:
            worker->UpdateStatusUI();
            ++statusAsked;
            break;
          case 3: {
            uint64_t amount;
            uint8_t side;
            worker->getUnbalanceMoney(amount, side);
            worker->accountTotalMoney(false);
            break;
          }
          case 4: (void)worker->asCurDocumentString(); break;
          case 5:
            (void)cacheVoucherHooks().curID();
            (void)worker->getEditModelStatus();
            break;
          case 6: worker->DocumentBrowseByPzz(1 + i % 3); break;
          case 7: worker->notifyDocumentBrowseBar(); break;
        }
      }
    });
  for (std::thread& c : callers) c.join();
  // Set only after the callers have joined, so both loops keep serving during all their calls. A
  // loop may quit with work still queued, hence the pump() before the checks.
  stop = true;
  workerThread.join();
  cacheThread.join();
  pump();
  const std::vector<std::string> fill = lines("document_fill");
  // Equality, not a lower bound: no request may be dropped or merged with another, however the
  // batches fell.
  EXPECT_EQ(std::count(fill.begin(), fill.end(), "[DocumentThread] run cmd=dcs_UpdateStatusUI"), statusAsked.load());
  EXPECT_TRUE(lines("线程管理").empty());
  EXPECT_GT(worker->curID(), 0);
}

// Edit mode, the cancel and the working period from other threads while batches run.
TEST_F(WorkerThreads, EditModeCancelAndPeriodChangesMeetTheBatches) {
  std::atomic<bool> stop{false};
  std::thread workerThread([&] {
    while (!stop) worker->run();
  });
  std::thread cacheThread([&] {
    while (!stop) engine->runCommand();
  });
  std::thread editor([&] {
    for (int i = 0; i < 40; ++i) {
      worker->DocumentAutoIntoEditModel();
      worker->accountTotalMoney(false);
      worker->documentCancelEdit();
    }
  });
  std::thread period([&] {
    // The month flips between 5 and 4 and ends at 4, since the last i is 19.
    for (int i = 0; i < 20; ++i) userValue("cur_month", i % 2 ? "4" : "5");
  });
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) {
      (void)worker->curID();
      (void)worker->documentIDBeforEdit();
      (void)cacheVoucherHooks().workerEnabled();
    }
  });
  editor.join();
  period.join();
  reader.join();
  stop = true;
  workerThread.join();
  cacheThread.join();
  pump();
  EXPECT_TRUE(lines("线程管理").empty());
  // The editor's last call is a cancel, so edit mode must be off once everything has been worked
  // through.
  EXPECT_FALSE(worker->getEditModelStatus());
}

}  // namespace
