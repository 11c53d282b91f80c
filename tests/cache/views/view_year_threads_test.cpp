#include <atomic>
#include <thread>

#include "book_fixture.h"
#include "cache/scenes.h"
#include "runtime/log.h"

namespace {

class ViewYearThreads : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    buildBook();
    setCacheFolderTexts("");  // overlays live in memory only here
    savedLevel = LogLevel.load();
    LogLevel = 1;
  }
  void TearDown() override {
    LogLevel = savedLevel;
    ViewsTest::TearDown();
  }
  uint8_t savedLevel = 2;
};

// Readers on other threads take overlay handles and read the rows under the slot's lock, as a
// ledger does, while the worker prepares, fills and clears the view year over and over.
TEST_F(ViewYearThreads, LookupsRaceWithPreparesAndClears) {
  const std::vector<std::string> chart = {"I1|E5001|L1|C1001|P0|T现金", "I2|E5002|L1|C1002|P0|T银行",
                                          "I3|E5003|L2|C100201|P2|T工行"};
  std::atomic<bool> stop{false};
  std::atomic<int64_t> hits{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&, t] {
      while (!stop.load()) {
        const TCashSlotHandle s =
            t % 2 ? v().sceneDataForYearHandle(cs_ac_code, 2023) : v().reportSceneData(cs_ac_code);
        if (!s || s.get() == engine->sceneSlot(cs_ac_code)) continue;
        size_t bytes = 0;
        {
          std::lock_guard lock(s->FLock);
          for (const TCashDataNode& row : s->FDataList) bytes += row.strValue.fetch_text.size();
        }
        if (t == 3) bytes += v().acCodeFullTitle(3, true, 2023).size();
        if (bytes > 0) ++hits;
      }
    });
  std::thread worker([&] {
    for (int round = 0; round < 150; ++round) {
      v().runPrepareReportViewYearInLink(2023, "ac_code,ac_over", true);
      TCashSceneData* target = v().overlaySlotForPacket(kShop, 2023, cs_ac_code);
      for (const std::string& row : chart) engine->mergeIndexRow(kShop, 2023, target, row, true);
      v().noteViewYearSceneArrived(cs_ac_over, 2023);
      // Give the readers a chance at the filled overlay before it goes.
      const int64_t before = hits.load();
      for (int spin = 0; spin < 100000 && hits.load() == before; ++spin) std::this_thread::yield();
      v().runClearReportViewYearInLink();
    }
    stop = true;
  });
  worker.join();
  for (std::thread& r : readers) r.join();
  EXPECT_GT(hits.load(), 0);
  EXPECT_EQ(v().viewYearSlotHandle(2023, cs_ac_code), nullptr);
}

}  // namespace
