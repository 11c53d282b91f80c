// Data tables under threads: cache deliveries, script-side query rebuilds and the draw
// thread's cycles on one grid.
#include <thread>

#include "datatable_fixture.h"

namespace {
using TJson = nlohmann::ordered_json;

class DataTableThreads : public DataTableTest {};

TEST_F(DataTableThreads, DeliveriesQueriesAndDrawCyclesMeetWithoutARace) {
  auto& rows = source->rows["ac_code"];
  for (int32_t id = 1; id <= 60; ++id)
    rows.push_back(sourceRow({{"id", id},
                              {"code", std::to_string(1000 + id / 4) + (id % 4 ? std::to_string(id % 4 + 10) : "")},
                              {"level", id % 4 ? 2 : 1},
                              {"excepand", 1},
                              {"text", "t" + std::to_string(id % 7)}}));
  const auto g = table("scene=ac_code,cell:[field:code code_code_format:42,field:text]");
  source->holdDeliveries = true;
  constexpr int kRounds = 150;
  std::atomic<int> running{3};
  std::thread cache([&] {
    for (int i = 0; i < kRounds; ++i) {
      source->release();
      std::this_thread::yield();
    }
    --running;
  });
  std::thread requester([&] {
    for (int i = 0; i < kRounds; ++i) g->showLayuiListData();
    --running;
  });
  std::thread script([&] {
    for (int i = 0; i < kRounds; ++i) {
      {
        TExcel::TLock lock(*g);
        g->FLayuiStyle.AccountShowListQuery(i % 3 ? "text=t" + std::to_string(i % 7) : "", 0);
      }
      g->AccountShowList();
      (void)g->getLayuiFieldValueFromShowListRow(0, "code", "");
      (void)g->excelRowIndexToLayuiDataIndex(2);
      g->LayuiShowDataListSetToCellInfo(-1, nullptr, false, i % 2 == 0);
    }
    --running;
  });
  while (running.load() > 0) {
    cycle();
    runJsEvents();
  }
  cache.join();
  requester.join();
  script.join();
  source->release();
  cycle();
  EXPECT_EQ(g->getLayuiDataListCount(), 57) << "the three children of a missing parent are refused";
}

TEST_F(DataTableThreads, AGridFreedWhileItsDeliveryIsUnderWayTakesItHarmlessly) {
  source->rows["ac_code"] = {sourceRow({{"id", 1}})};
  source->holdDeliveries = true;
  {
    const auto g = table("scene=ac_code,cell:[field:id]");
    g->showLayuiListData();
    current->freeAllExcel();
  }
  std::thread cache([&] { EXPECT_EQ(source->release(), 1); });
  cache.join();
  EXPECT_EQ(gridOf("g1"), nullptr);
}
}  // namespace
