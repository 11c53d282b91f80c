// Readers and writers of one grid on their own threads: a running page script applies cell
// information at once, the draw thread applies posted values and rebuilds snapshots, and a
// worker prints the table and lists its functions. Run under ThreadSanitizer too.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "grid_fixture.h"
#include "support/pdf_recording.h"
#include "support/temp_dir.h"

namespace {

class GridExchangeThreads : public GridTest {};

TEST_F(GridExchangeThreads, ScriptDrawAndExportThreadsShareOneGrid) {
  TRecordingSurfaces surfaces;
  TTempDir dir;
  openPage("main.html");
  const auto g = bind("g1");
  g->FGrid.initTable(1, 12, 6);
  g->FGrid.createSnapshot();
  takeQueued();
  current->scriptRunning = true;

  constexpr int kRounds = 40;
  std::atomic<bool> stop{false};
  std::thread draw([&] {
    while (!stop.load()) {
      drain();
      TExcel::TLock lock(*g);
      g->FGrid.createSnapshot();
    }
  });
  std::thread script([&] {
    for (int i = 0; i < kRounds; ++i) {
      const int32_t r = 1 + i % 12;
      g->setCellInfo(r, 1, "cell_value", "=$余额(" + std::to_string(i) + ")");
      g->setCellInfo(r, 2, "bold", i % 2 ? "1" : "0");
      g->setCellInfo(2, 3, i % 2 ? "merge" : "unmerge", "5,4");
      g->setCellValue(r, 6, std::to_string(i));  // posted for the draw thread
    }
  });
  std::vector<std::string> errors;
  std::thread exporter([&] {
    for (int i = 0; i < 8; ++i) {
      const std::string error = g->toPdf(dir.file("p" + std::to_string(i) + ".pdf"));
      if (!error.empty()) errors.push_back(error);
      g->collectPlusFunctions();
      g->getServerFunctionInExcel();
    }
  });
  script.join();
  exporter.join();
  stop = true;
  draw.join();
  drain();
  g->FGrid.createSnapshot();

  EXPECT_TRUE(errors.empty());
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::filesystem::exists(dir.file("p" + std::to_string(i) + ".pdf")));
  // The last round of each row is what every reader sees now.
  for (int32_t r = 1; r <= 12; ++r) {
    int last = -1;
    for (int i = 0; i < kRounds; ++i)
      if (i % 12 == r - 1) last = i;
    EXPECT_EQ(g->getCellUser(r, 1).FValue, "=$余额(" + std::to_string(last) + ")") << r;
    EXPECT_EQ(g->getCellUser(r, 6).FValue, std::to_string(last)) << r;
  }
  const std::string list = g->collectPlusFunctions();
  EXPECT_EQ(std::count(list.begin(), list.end(), '$'), 12) << list;
  TExcel::TLock lock(*g);
  EXPECT_TRUE(g->FGrid.cellInMergerInMain(2, 3)) << "the last round merged";
}

}  // namespace
