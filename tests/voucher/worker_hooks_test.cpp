// The worker's seams: the cache's book switch and stored working period reach it, its id is
// answered without its lock, and its hooks live exactly as long as it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "cache/cache_hooks.h"
#include "worker_fixture.h"

namespace {

// The worker's voucher lock held by another thread until released (at the latest when this ends).
class TVoucherLockHeld {
 public:
  explicit TVoucherLockHeld(TDocumentTHread& worker)
      : holder_([this, &worker] {
          TDocumentTHread::TDocGuard g(worker);
          locked_.set_value();
          release_.get_future().wait();
        }) {
    locked_.get_future().wait();
  }
  ~TVoucherLockHeld() { release(); }
  void release() {
    if (!holder_.joinable()) return;
    release_.set_value();
    holder_.join();
  }

 private:
  std::promise<void> locked_, release_;
  std::thread holder_;
};

class WorkerHooksTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    makeWorker();
  }
};

TEST_F(WorkerHooksTest, TheEnginesBookSwitchResetsTheWorker) {
  openPage(506);
  ASSERT_EQ(worker->curID(), 506);
  worker->UpdateStatusUI();
  engine->setShopAndYear(4321, 2024);
  engine->runCommand();
  EXPECT_FALSE(worker->FEnable.load());
  EXPECT_FALSE(cacheVoucherHooks().workerEnabled());
  worker->FEnable = true;  // the next voucher page
  worker->run();
  EXPECT_EQ(worker->curID(), 0);
  const std::vector<std::string> fill = lines("document_fill");
  EXPECT_EQ(std::count(fill.begin(), fill.end(), "[DocumentThread] run cmd=dcs_UpdateStatusUI"), 0);
  EXPECT_NE(std::find(fill.begin(), fill.end(), "resetForShopSwitch clear voucher ui"), fill.end());
}

TEST_F(WorkerHooksTest, AStoredWorkingPeriodBrowsesTheNewMonth) {
  openPage(506);  // word 3, month 5
  worker->DocumentAutoIntoEditModel();
  take();
  userValue("cur_month", "4");
  EXPECT_FALSE(worker->getEditModelStatus());
  EXPECT_TRUE(log->has("document_fill|[DocumentThread] DocumentWorkDateChanged enable=True curYM=2024-4 curId=506 oldPzz=3"));
  const std::vector<std::string> page = take();
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.front(), "call setToolBarButtonFlag(0)");
  EXPECT_EQ(worker->documentIDBeforEdit(), 0);
  pump();
  EXPECT_EQ(worker->curID(), 401);  // word 3 has nothing in April: its first word
}

TEST_F(WorkerHooksTest, CurIdAnswersWhileTheVoucherIsLocked) {
  openPage(506);
  TVoucherLockHeld held(*worker);
  auto id = std::async(std::launch::async, [] { return cacheVoucherHooks().curID(); });
  auto enabled = std::async(std::launch::async, [] { return cacheVoucherHooks().workerEnabled(); });
  const bool answered = id.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                        enabled.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  held.release();
  ASSERT_TRUE(answered);
  EXPECT_EQ(id.get(), 506);
  EXPECT_TRUE(enabled.get());
}

// The server's acknowledgement reaches the worker from the cache under the voucher table's lock,
// while a save holds the voucher lock and waits for that table: the acknowledgement must not wait
// for the voucher lock, and the open voucher still follows it once the worker runs.
TEST_F(WorkerHooksTest, TheServersRenumberingWaitsNotForTheVoucherLock) {
  openPage(506);
  TVoucherLockHeld held(*worker);
  auto renumbered =
      std::async(std::launch::async, [] { cacheVoucherHooks().reShowThisDocumentWhenServerUpdated(506, 806, 9); });
  const bool answered = renumbered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  held.release();
  ASSERT_TRUE(answered);
  pump();
  TDocumentTHread::TDocGuard g(*worker);
  EXPECT_EQ(worker->FDocumentData.id, 806);
  EXPECT_EQ(worker->FDocumentData.document_no, 9);
}

TEST_F(WorkerHooksTest, HooksLiveAsLongAsTheWorker) {
  EXPECT_EQ(g_documentThread.load(), worker.get());
  worker->FEnable = true;
  EXPECT_TRUE(voucherWorkerEnabled());
  EXPECT_TRUE(cacheVoucherHooks().workerEnabled());
  const TCacheVoucherHooks held = cacheVoucherHooks();  // a copy outlives the worker
  worker.reset();
  EXPECT_EQ(g_documentThread.load(), nullptr);
  EXPECT_FALSE(voucherWorkerEnabled());
  EXPECT_FALSE(cacheVoucherHooks().workerEnabled);
  EXPECT_FALSE(held.workerEnabled());
  EXPECT_EQ(held.curID(), 0);
  held.resetForShopSwitch();  // reaches nothing
}

}  // namespace
