// The worker's queue and run loop: order, processing switched off, the book switch, the
// coalesced totals, a failing handler, the draft timer and the stored drop-down lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "worker_fixture.h"

namespace {

using WorkerLoopTest = VoucherWorkerTest;

PTDocumentTHreadComand command(TDocumentTHreadComandStyle style, const std::string& str0 = "") {
  PTDocumentTHreadComand c = g_htmlPool->getOnePTDocumentTHreadComand();
  c->command = style;
  c->str[0] = str0;
  return c;
}

// The ids of the vouchers read, in order, from the reader's log line.
std::vector<int> openedIds(const std::vector<std::string>& lines) {
  std::vector<int> ids;
  for (const std::string& l : lines)
    if (l.rfind("凭证打开审核 openDone id=", 0) == 0) ids.push_back(std::stoi(l.substr(l.find("id=") + 3)));
  return ids;
}

TEST_F(WorkerLoopTest, CommandsFromEightThreadsRunInAppendOrder) {
  makeWorker();
  worker->FEnable = true;
  std::mutex appendLock;  // makes the append order known: the order of the numbers
  int next = 0;
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < 8; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        std::lock_guard<std::mutex> g(appendLock);
        worker->addCommand(command(dcs_openOneDocument_Done, "I" + std::to_string(++next) + "|fenlu:[]}"));
      }
      ++done;
    });
  while (done.load() < 8) worker->run();  // batches detached while producers append
  for (std::thread& p : producers) p.join();
  worker->run();
  const std::vector<int> ids = openedIds(lines("凭证打开审核"));
  ASSERT_EQ(ids.size(), 320u);
  for (int i = 0; i < 320; ++i) ASSERT_EQ(ids[size_t(i)], i + 1);
}

TEST_F(WorkerLoopTest, CommandsWaitWhileProcessingIsOff) {
  makeWorker();
  worker->UpdateStatusUI();
  worker->addCommand(command(dcs_openOneDocument_Done, "I7|hu:2|fenlu:[]}"));
  worker->run();
  worker->run();
  const auto skipped = [&] {
    const std::vector<std::string> fill = lines("document_fill");
    return std::count(fill.begin(), fill.end(), "[DocumentThread] run skipped Enable=false (queued cmds not processed)");
  };
  // The loop turns every few milliseconds: the wait is logged once, not on every turn.
  EXPECT_EQ(lines("document_fill").size(), 1u);
  EXPECT_EQ(skipped(), 1);
  EXPECT_TRUE(take().empty());

  worker->FEnable = true;
  worker->run();
  EXPECT_EQ(lines("document_fill")[1], "[DocumentThread] run batch begin");
  EXPECT_EQ(lines("document_fill")[2], "[DocumentThread] run cmd=dcs_UpdateStatusUI");
  EXPECT_EQ(lines("document_fill")[3], "[DocumentThread] run cmd=dcs_openOneDocument_Done");
  EXPECT_EQ(worker->curID(), 7);
  worker->run();  // nothing queued: no line
  EXPECT_EQ(skipped(), 1);
  // A later wait is logged again, once.
  worker->FEnable = false;
  worker->UpdateStatusUI();
  worker->run();
  worker->run();
  EXPECT_EQ(skipped(), 2);
}

TEST_F(WorkerLoopTest, BookSwitchDropsWhatWasQueuedAndWaitsForProcessing) {
  makeWorker();
  worker->FEnable = true;
  worker->addCommand(command(dcs_openOneDocument_Done, "I7|fenlu:[]}"));
  worker->UpdateStatusUI();
  worker->resetForShopSwitch();
  EXPECT_FALSE(worker->FEnable.load());
  worker->run();
  EXPECT_TRUE(take().empty());
  worker->documentHtmlInit(0);  // the next voucher page
  worker->run();
  const std::vector<std::string> fill = lines("document_fill");
  const auto at = [&](const std::string& line) { return std::find(fill.begin(), fill.end(), line) - fill.begin(); };
  EXPECT_LT(at("[DocumentThread] run cmd=dcs_resetForShopSwitch"), at("resetForShopSwitch clear voucher ui"));
  EXPECT_LT(at("resetForShopSwitch clear voucher ui"), at("[DocumentThread] run cmd=dcs_documentHtmlInit"));
  EXPECT_EQ(std::count(fill.begin(), fill.end(), "[DocumentThread] run cmd=dcs_openOneDocument_Done"), 0);
  EXPECT_EQ(std::count(fill.begin(), fill.end(), "[DocumentThread] run cmd=dcs_UpdateStatusUI"), 0);
  EXPECT_TRUE(worker->FEnable.load());  // the page's opening switched it on again
}

TEST_F(WorkerLoopTest, TotalsAskedSeveralTimesAreComputedOnceAfterTheBatch) {
  makeWorker();
  worker->FEnable = true;
  {
    TDocumentTHread::TDocGuard g(*worker);
    worker->FDocumentData.addFenLu()->b.money_64_J = 10000;
    worker->FDocumentData.addFenLu()->b.money_64_D = 10000;
    worker->FDecimalDigitsMoney = 2;
  }
  worker->accountTotalMoney(false);
  worker->accountTotalMoney(false);
  worker->UpdateStatusUI();
  worker->accountTotalMoney(false);
  worker->run();
  const std::vector<std::string> fill = lines("document_fill");
  EXPECT_EQ(std::count(fill.begin(), fill.end(), "[DocumentThread] run accountTotalMoney"), 1);
  EXPECT_EQ(fill.back(), "[DocumentThread] accountTotalMoney J=<amount> D=<amount>");  // the sums stay out
  const std::vector<std::string> page = take();
  const auto status = std::find(page.begin(), page.end(), "call syncVerifyButton(0)");
  const auto totals = std::find(page.begin(), page.end(), "text d_total_big=合计：壹佰元整");
  ASSERT_NE(totals, page.end());
  EXPECT_LT(status, totals);
  EXPECT_EQ(std::count_if(page.begin(), page.end(), [](const std::string& e) { return e.rfind("text d_total_big", 0) == 0; }),
            1);
}

// An error in one command is logged; the commands after it and the totals still run.
TEST_F(WorkerLoopTest, AFailingHandlerLeavesTheRestOfTheBatch) {
  makeWorker();
  worker->FEnable = true;
  page->throwOnText = 1;
  worker->addCommand(command(dcs_openOneDocument_Done, "I7|hu:1|fenlu:[]}"));
  worker->addCommand(command(dcs_openOneDocument_Done, "I8|hu:2|fenlu:[]}"));
  worker->accountTotalMoney(false);
  worker->run();
  EXPECT_EQ(lines("线程管理"), std::vector<std::string>{"线程[凭证业务线程]错误 ERROR:page went away"});
  EXPECT_EQ(openedIds(lines("凭证打开审核")), (std::vector<int>{7, 8}));
  EXPECT_EQ(worker->curID(), 8);
  EXPECT_TRUE(log->has("document_fill|[DocumentThread] run accountTotalMoney"));
}

TEST_F(WorkerLoopTest, DraftIsSavedAfterHalfASecondWithoutEdits) {
  makeWorker();
  worker->FEnable = true;
  worker->setEditModelStatus(true);
  const auto edit = [&] {
    TDocumentTHread::TDocGuard g(*worker);
    worker->FEditTick = TickCount64();
    worker->FDraftNeedSave = true;
  };
  const auto saves = [&] {
    const std::vector<std::string> fill = lines("document_fill");
    return std::count(fill.begin(), fill.end(), "[DocumentThread] run saveDocumentDraft");
  };
  for (int i = 0; i < 5; ++i) {
    edit();
    clock->Advance(100);
    worker->run();
  }
  EXPECT_EQ(saves(), 0);
  clock->Advance(400);
  worker->run();
  EXPECT_EQ(saves(), 1);
  clock->Advance(600);
  worker->run();
  EXPECT_EQ(saves(), 1);  // once per change

  edit();
  worker->setEditModelStatus(false);  // leaving edit mode drops the pending save
  clock->Advance(600);
  worker->run();
  EXPECT_EQ(saves(), 1);
  edit();
  clock->Advance(600);
  worker->run();
  EXPECT_EQ(saves(), 1);  // not in edit mode
}

TEST_F(WorkerLoopTest, StoredListsArePostedOncePerPageOpening) {
  makeWorker();
  worker->FEnable = true;
  {
    std::lock_guard<std::mutex> g(storageLock);
    storage["d_departmentlist"] = "[{\"id\":41,\"text\":\"财务部\"}]";
    storage["d_cashitemlist"] = "[]";
  }
  worker->run();
  worker->run();
  EXPECT_EQ(take("post"), (std::vector<std::string>{"post d_department list [{\"id\":41,\"text\":\"财务部\"}]",
                                                    "post d_cash_item_id list []"}));
  {
    std::lock_guard<std::mutex> g(storageLock);
    storage["d_persionlist"] = "[1]";
  }
  worker->run();
  EXPECT_EQ(take("post"), std::vector<std::string>{"post d_person list [1]"});
  worker->documentHtmlInit(0);  // a new opening posts them again, on the tick after it
  worker->run();
  worker->run();
  const std::vector<std::string> posts = take("post d_");
  EXPECT_EQ(std::count(posts.begin(), posts.end(), "post d_person list [1]"), 1);
}

TEST_F(WorkerLoopTest, NothingIsQueuedOnceTheProgramCloses) {
  makeWorker();
  worker->FEnable = true;
  const size_t pooled = g_htmlPool->freeCommandCount();
  appClosing = true;
  worker->UpdateStatusUI();
  worker->run();
  appClosing = false;
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(g_htmlPool->freeCommandCount(), pooled + 1);
}

// A queued edit wakes the worker: it does not wait for the next tick (here ten minutes away).
TEST_F(WorkerLoopTest, AQueuedEditIsAppliedWithoutWaitingForTheTick) {
  makeWorker({.startThread = true, .periodMs = 600000});
  worker->FEnable = true;
  const auto applied = [this](int32_t no) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      {
        TDocumentTHread::TDocGuard g(*worker);
        if (worker->FDocumentData.document_no == no) return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
  };
  // Every edit after the thread's first pass needs the wake.
  for (int32_t no = 1; no <= 3; ++no) {
    worker->editInfo("document_no", std::to_string(no));
    ASSERT_TRUE(applied(no)) << no;
  }
  // A job posted for after the batch (a save's stage) wakes it too.
  std::atomic<bool> ran{false};
  worker->post([&ran] { ran = true; });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ran.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_TRUE(ran.load());
}

}  // namespace
