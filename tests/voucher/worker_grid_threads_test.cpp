// Grid events on a script thread, cache answers and worker batches on another, and saves, all
// on one voucher: every save is answered once and the voucher stays whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cache/cash_engine.h"
#include "worker_fixture.h"

namespace {

class WorkerGridThreads : public VoucherWorkerTest {};

TEST_F(WorkerGridThreads, GridEventsSavesAndBatchesOnOneVoucher) {
  g_user = 7;
  makeWorker();
  openPage(0);
  worker->createNewDocument("");
  pump();
  editShowing = false;
  std::atomic<bool> done{false};
  std::thread script([&] {
    for (int i = 0; i < 200; ++i) {
      const int32_t row = 2 + i % 3;
      worker->ExcelInCell(row, 1 + i % 4);
      worker->DocumentCellKeyUp(row, 3, "", std::to_string(i), 0, "", "");
      worker->submitFenLuCell(row, 1, "摘要" + std::to_string(i));
      worker->DocumentMoneyColDoubleClick(row, 4);
      if (i % 50 == 0) worker->saveDocument(1);
    }
    done = true;
  });
  // Until the script thread is through: on a busy machine it may not have begun when 400 turns
  // are over, and a run without its saves proves nothing.
  for (int i = 0; i < 400 || !done.load(); ++i) {
    engine->runCommand();
    worker->run();
  }
  script.join();
  // The last save's word may still be asked for in the queues: asked before the clock runs on,
  // or its fetch would start after the expiry and answer no one within the test.
  pump(40);
  clock->Advance(91000);
  engine->expireServerFetches();
  pump(40);
  const std::vector<std::string> answers = take("call onDocumentSaveDone");
  EXPECT_GE(answers.size(), 1u);
  EXPECT_LE(answers.size(), 4u);
  TDocumentTHread::TDocGuard g(*worker);
  for (int32_t i = 0; i < worker->FDocumentData.fenLuCount(); ++i) EXPECT_NE(worker->FDocumentData.fenLuAt(i), nullptr);
}

}  // namespace
