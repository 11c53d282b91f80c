// The panel under its threads: fetch answers arrive on the cache's thread and asset edits on
// the script thread while the worker rebuilds the panel. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "worker_fixture.h"

namespace {

// Runs the calls that edit and rebuild the asset panel from three threads at once, over a voucher
// of three debit lines on the fixed-asset account 40. SetUp fills the lines under the document
// guard and then selects one, so the panel has a line to show before the threads start. Little is
// asserted afterwards, only that each line's depreciation years are in range; the overlapping run
// is itself the test.
class WorkerPanelThreads : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    accounts({{40, "1701", 1, 0, "在建设备", "|is_fixed_assets:1"}});
    makeWorker();
    openPage(0);
    worker->setEditModelStatus(true);
    {
      TDocumentTHread::TDocGuard g(*worker);
      worker->FDocumentData.init();
      worker->fitFenLuRows(pageGridCurExcel());
      for (int i = 0; i < 3; ++i) {
        worker->FDocumentData.fenLuAt(i)->b.code_sn = 5040;
        worker->FDocumentData.fenLuAt(i)->b.money_64_J = 1000 * (i + 1);
      }
    }
    worker->checkFenLuIndex(1, true);
    pump();
  }
};

TEST_F(WorkerPanelThreads, FetchAnswersAndAssetEditsWhileThePanelIsRebuilt) {
  constexpr int kRounds = 200;
  std::atomic<bool> stop{false};
  std::thread workerThread([&] {
    while (!stop) {
      worker->setFenLuSubsidiary(0, 40);
      worker->run();
    }
  });
  std::thread cacheThread([&] {
    for (int i = 0; i < kRounds; ++i) {
      engine->runCommand();
      worker->subsidiaryCodeFetched(40, i % 3, i);
    }
  });
  std::thread scriptThread([&] {
    for (int i = 0; i < kRounds; ++i) {
      worker->editFenLu("asset_name", "设备" + std::to_string(i));
      // Offers 0 to 24, so 21 to 24 lie above the 20 that the closing checks allow.
      worker->editFenLu("depreciation_years", std::to_string(i % 25));
      worker->editFenLu("department", "");
      if (i % 20 == 0) worker->queueCheckFenLuIndex(1 + i % 3, true);
    }
  });
  cacheThread.join();
  scriptThread.join();
  // Set only after the other two threads have ended, so the rebuild loop overlaps their calls.
  stop = true;
  workerThread.join();
  pump();
  TDocumentTHread::TDocGuard g(*worker);
  for (int i = 0; i < 3; ++i) {
    const TFenLu& l = *worker->FDocumentData.fenLuAt(i);
    EXPECT_GE(l.b.depreciation_years, 0);
    EXPECT_LE(l.b.depreciation_years, 20);
  }
}

}  // namespace
