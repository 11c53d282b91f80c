// Data tables under threads: cache deliveries, script-side query rebuilds and the draw
// thread's cycles on one grid.
#include <thread>

#include "cache/scenes.h"
#include "datatable_fixture.h"

namespace {
using TJson = nlohmann::ordered_json;

class DataTableThreads : public DataTableTest {};

TEST_F(DataTableThreads, DeliveriesQueriesAndDrawCyclesMeetWithoutARace) {
  auto& rows = source->rows["ac_code"];
  // Ids divisible by 4 are the level 1 rows: id 4 gets code 1001 and id 5 gets 100111 below it.
  // Ids 1 to 3 get 100011 to 100013, whose parent 1000 is never made, so 57 of the 60 rows can be
  // placed.
  for (int32_t id = 1; id <= 60; ++id)
    rows.push_back(sourceRow({{"id", id},
                              {"code", std::to_string(1000 + id / 4) + (id % 4 ? std::to_string(id % 4 + 10) : "")},
                              {"level", id % 4 ? 2 : 1},
                              {"excepand", 1},
                              {"text", "t" + std::to_string(id % 7)}}));
  const auto g = table("scene=ac_code,cell:[field:code code_code_format:42,field:text]");
  // Held deliveries wait for release(), so they arrive on the cache thread while the others are
  // using the grid.
  source->holdDeliveries = true;
  constexpr int kRounds = 150;
  // Counts the workers still running; the test's own thread plays the draw thread until it reaches
  // 0.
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
        // FLayuiStyle is reached directly here, so the grid's lock is taken by hand and let go
        // before the grid's own methods below.
        TExcel::TLock lock(*g);
        // Every third round empties the query, so the list keeps switching between filtered and
        // whole.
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
  // The requester may have asked again after the cache thread's last release, so what is still
  // held is delivered before the count.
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
    // The grid is freed with its request still held, and the block's end drops the test's own
    // pointer, both before the delivery starts.
    current->freeAllExcel();
  }
  std::thread cache([&] { EXPECT_EQ(source->release(), 1); });
  cache.join();
  EXPECT_EQ(gridOf("g1"), nullptr);
}

TEST_F(DataTableThreads, EditsSiblingFillsPagerClicksAndDrawCyclesMeetWithoutARace) {
  const int32_t scene = cashSceneByName("cs_ac_code");
  auto& cached = source->sceneRows[scene];
  // The codes run from 100102 to 100130, below 1001 in the "42" format.
  for (int32_t id = 2; id <= 30; ++id)
    cached.push_back(sourceRow({{"id", id}, {"code", std::to_string(100100 + id)}, {"level", 2}, {"parent_id", 1}}));
  const auto g = table("scene=ac_code,is_page=1,limit=10,cell:[field:code code_code_format:42]");
  // Row 1 goes in first because a level 2 row is refused without its parent.
  g->layuiGetListDataCallBack("1,9", "{\"data\":[{\"id\":1,\"code\":\"1001\",\"level\":1}]}");
  source->holdDeliveries = true;
  const THtmlVcl pageEntry = [] {
    THtmlVcl v = regionOf("g1_layuipagelist_page_3", "g1", hvc_LayuiPage_pageitem);
    v.setValue({"3"});
    return v;
  }();
  constexpr int kRounds = 60;
  std::atomic<int> running{3};
  std::thread cache([&] {
    for (int i = 0; i < kRounds * 2; ++i) {
      source->release();
      std::this_thread::yield();
    }
    --running;
  });
  std::thread script([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Ids run through 2 to 30 and start over at round 29. Id 2 was deleted in round 0 and is
      // inserted anew, while id 3 was not deleted by the script and comes again as a duplicate.
      const int32_t id = 2 + i % 29;
      const std::string code = std::to_string(100100 + id);
      g->LayuiTableInsertRow(
          "{\"id\":" + std::to_string(id) + ",\"code\":\"" + code + "\",\"level\":2,\"parent_id\":1}", i % 2, false,
          false);
      g->LayuiTableUpdateRow("{\"id\":" + std::to_string(id) + ",\"text\":\"t\",\"parent_id\":1}", false, false);
      if (i % 3 == 0) g->LayuiTableDeleteRowById(id, i % 2);
      (void)g->LayuiChexckRowsId(true);
    }
    --running;
  });
  std::thread main([&] {
    for (int i = 0; i < kRounds; ++i) {
      g->clickLayuiPageListItem(pageEntry);
      g->ShowPageListPicker(i % 3);
      (void)g->LayuiPage();
    }
    --running;
  });
  while (running.load() > 0) {
    cycle();
    runJsEvents();
  }
  cache.join();
  script.join();
  main.join();
  source->release();
  cycle();
  // Every click uses the entry for page 3, so the page is 3 however the threads interleave.
  EXPECT_EQ(g->LayuiPage(), 3);
  EXPECT_EQ(g->LayuiLimit(), 10);
}
}  // namespace
