// Grids shared between threads as the program shares them: scripts post and read, the main
// thread reads the published copies and scrolls, the draw thread applies and accounts, an
// export saves. Run under ThreadSanitizer too.
#include <atomic>
#include <random>
#include <thread>

#include "grid_fixture.h"
#include "net/wire.h"
#include "runtime/main_thread.h"
#include "support/temp_dir.h"

namespace {

class GridThreads : public GridTest {
 protected:
  std::shared_ptr<TExcel> tallGrid() {
    openPage("main.html");
    const auto g = bind("g1");
    g->FGrid.initTable(1, 2000, 100);
    g->FGrid.createSnapshot();
    cycle();
    return g;
  }
  // The draw thread's share of a frame.
  void frame(TExcel&) { cycle(); }
};

TEST_F(GridThreads, ScrollAmountsFromEightThreadsAreAppliedExactlyOnce) {
  const auto g = tallGrid();
  constexpr int kThreads = 8, kSteps = 300;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> scrollers;
  for (int t = 0; t < kThreads; ++t)
    scrollers.emplace_back([&, t] {
      for (int i = 0; i < kSteps; ++i) g->userScrollExcelByPx(t % 2 == 0 ? 1 : 2, 3);
      --running;
    });
  while (running.load() > 0) frame(*g);
  for (std::thread& s : scrollers) s.join();
  frame(*g);
  EXPECT_EQ(g->FExcelStyle.b.ScrollerV.FScrollPos, kThreads / 2 * kSteps * 3);
  EXPECT_EQ(g->FExcelStyle.b.ScrollerH.FScrollPos, kThreads / 2 * kSteps * 3);
}

TEST_F(GridThreads, ScriptsMainDrawAndASaveMeetWithoutARace) {
  const auto g = tallGrid();
  TTempDir dir;
  const std::string file = dir.file("export.wqf");
  constexpr int kRounds = 300;
  std::atomic<int> running{4};
  const auto script = [&](uint32_t seed) {
    std::mt19937 rnd(seed);
    for (int i = 0; i < kRounds; ++i) {
      switch (rnd() % 5) {
        case 0: g->setRows(1500 + int32_t(rnd() % 500)); break;
        case 1: g->setCols(20 + int32_t(rnd() % 20)); break;
        case 2: g->setOneRowHeight(1 + int32_t(rnd() % 100), 20 + int32_t(rnd() % 40)); break;
        case 3: g->userScrollExcelByPx(1, int32_t(rnd() % 200) - 100); break;
        default: g->scrollToRow(1 + int32_t(rnd() % 1500)); break;
      }
      EXPECT_GE(g->Rows(), 0);
      EXPECT_GE(g->Cols(), 0);
      (void)g->FGrid.getCellFromSnapshot(1 + int32_t(rnd() % 20), 1 + int32_t(rnd() % 20)).FValue;
      std::this_thread::yield();
    }
    --running;
  };
  std::thread s1(script, 1), s2(script, 2);
  std::thread mainLike([&] {
    for (int i = 0; i < kRounds; ++i) {
      const PTExcelStyleBase m = g->publishedMetrics();
      EXPECT_GE(m.ScrollerV.FScrollPos, 0);
      g->setEditID("g1_excel_cell_" + std::to_string(m.ScrollerAreaBeginRow) + "_1");
      (void)g->EditID();
      (void)(g->row() + g->col() + g->LayuiPage() + g->layuiPageCount() + g->layuiLimitListCount());
      (void)(g->isLayuiTale() || g->layuiRowColorDiffers() || g->hasHoverDimIco());
      g->userScrollExcel(1, -120);
      std::this_thread::yield();
    }
    --running;
  });
  std::thread saver([&] {
    for (int i = 0; i < 20; ++i) g->saveToWqfFile(file, 0);
    --running;
  });
  for (int i = 0; running.load() > 0; ++i) {
    {
      // A cell written as applied setters write them.
      TExcel::TLock lock(*g);
      g->FGrid.setCellValue(i % 20, i % 7, "v" + std::to_string(i));
    }
    frame(*g);
  }
  for (std::thread* t : {&s1, &s2, &mainLike, &saver}) t->join();
  frame(*g);
  const std::string bytes = ReadWholeFile(file);
  TMemoryStream ms(TBytes(bytes.begin(), bytes.end()));
  TExcelTable back;
  EXPECT_EQ(back.loadFromStream(&ms), "") << "every save wrote a whole image";
  EXPECT_GE(back.getRowCountInMain(), 1500) << bytes.size() << " bytes, sheets " << back.getSheetCountInMain();
  back.Finalize();
}

// A page function that runs after the layout pass may post to its own grid or wait for the
// main thread, which meanwhile reads the grid: nothing holds the grid while the page runs.
TEST_F(GridThreads, AfterLayoutPageCallsMayPostOrWaitForTheMainThread) {
  SetMainThread();
  const auto g = tallGrid();
  current->define("OnStep");
  current->define("OnExcelBinded");
  std::atomic<int> steps{0};
  current->onCall = [&](const std::string& name, const std::vector<std::string>&) {
    if (name == "OnExcelBinded") {
      // Binding calls the page with the grid free: it may read and post at once.
      if (auto bound = gridOf("g2")) bound->setRows(bound->Rows() + 1);
      return;
    }
    g->setRows(g->Rows() + 1);
    SynchronizeToMainThread([&] { (void)g->publishedMetrics(); });
    ++steps;
  };
  element("g2");  // bound later by the draw thread
  std::atomic<bool> finished{false};
  std::thread draw([&] {
    for (int i = 0; i < 20; ++i) {
      TSytleChangeLink call;
      call.mode = scm_callJsFunction;
      call.DomID = "g1";
      call.strArr[0] = "OnStep";
      pageHostPostStyleChange(call);
      g->nextTick([&] { g->setCols(g->Cols() + 1); });
      frame(*g);
    }
    ExcelManager()->bindExcel("g2");
    finished = true;
  });
  while (!finished.load()) {
    ServeMainThreadQueue(5);
    g->userScrollExcel(1, -120);
  }
  draw.join();
  EXPECT_EQ(steps.load(), 20);
  frame(*g);
  EXPECT_GE(g->Rows(), 2000 + 19);
}

}  // namespace
