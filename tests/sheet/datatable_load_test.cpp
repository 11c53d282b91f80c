// Loading a data table's page from the cache: the request, the delivery and its checks, the
// progress ring, and emptying the data area.
#include <filesystem>

#include "cache/scenes.h"
#include "datatable_fixture.h"
#include "runtime/profiling.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {
using TJson = nlohmann::ordered_json;

class DataTableLoad : public DataTableTest {
 protected:
  // Rows 1..n of a flat scene.
  void stock(const std::string& scene, int32_t n) {
    // Appends, so stocking the same scene twice in a test would repeat the ids from 1.
    auto& rows = source->rows[scene];
    for (int32_t id = 1; id <= n; ++id) rows.push_back(sourceRow({{"id", id}, {"text", "r" + std::to_string(id)}}));
  }
  std::vector<std::string> listLog(TLogCapture& log) { return log.On("凭证列表查询"); }
};

TEST_F(DataTableLoad, PageInformationFromTheStoredCount) {
  stock("ac_document_main", 20);
  // The count is stored under the scene number and "limitlist_" plus the where text, so y=1 is
  // looked up as "limitlist_y=1". 45 rows at 20 a page make 3 pages, the last with 5.
  source->counts[std::to_string(cashSceneByName("cs_ac_document_main")) + "|limitlist_y=1"] = 45;
  const auto g = table("scene=ac_document_main,where=y=1,limit=20,cell:[field:text]");
  g->showLayuiListData();
  EXPECT_EQ(g->LayuiPage(), 1);
  EXPECT_EQ(g->layuiPageCount(), 3);
  // The fake ignores the limit and delivers what is stocked, so the 20 rows here stand for one
  // full page.
  EXPECT_EQ(g->getLayuiDataListCount(), 20);

  stock("ac_code", 3);
  const auto u = table("scene=ac_code,cell:[field:text]");
  u->showLayuiListData();
  EXPECT_EQ(u->layuiPageCount(), 0) << "unpaged: ',' asks no count";
  EXPECT_EQ(u->getLayuiDataListCount(), 3);
}

TEST_F(DataTableLoad, TheCacheMayMoveThePage) {
  stock("ac_code", 2);
  // The fake notes the request first and then writes 4 into the page it got by reference. The
  // request therefore still shows page 1, while the grid ends on 4.
  source->changePageTo = 4;
  const auto g = table("scene=ac_code,limit=5,cell:[field:text]");
  g->showLayuiListData();
  EXPECT_EQ(source->requests().back(), "ac_code page=1 limit=5 where=");
  EXPECT_EQ(g->LayuiPage(), 4);
}

TEST_F(DataTableLoad, TheVoucherListKeepsItsRingUntilTheCellsAreWritten) {
  // Starts before the table is made, because the first line expected below comes from its set-up.
  TLogCapture log;
  stock("ac_document_main", 2);
  const auto g = table("scene=ac_document_main,where=w,cell:[field:text]");
  current->define("OnLayuiDataSetToCelled");
  g->showLayuiListData();
  // The length 52 is the two rows of 20 characters and a comma, 41, inside {"data":[ and ]}, which
  // add 11. Code 7 is what the fake answers for a page.
  EXPECT_EQ(listLog(log), (std::vector<std::string>{
                              "Layuiinit call OnLayuiInitDone scene=ac_document_main where=w",
                              "showLayuiListData where=w page=1 limit=0 keep=main.html|g1",
                              "showLayuiListData cb n=2 jsonLen=52 code=7 page=1"}));
  EXPECT_EQ(progress, (std::vector<std::string>{"start 100 g1"}));
  // Running the events at this point shows that the ring waits for the cells and not merely for
  // the next round of events.
  runJsEvents();
  EXPECT_EQ(progress.size(), 1u) << "not before the cells";
  cycle();  // the cells are written
  runJsEvents();
  EXPECT_EQ(progress, (std::vector<std::string>{"start 100 g1", "end 100"}));
  EXPECT_EQ(current->callNames(), (std::vector<std::string>{"OnLayuiDataSetToCelled"}));
  // Another scene ends its ring at delivery.
  stock("ac_code", 1);
  const auto c = table("scene=ac_code,cell:[field:text]");
  // The first call starts ring 101. The second finds it running and changes its text, and the load
  // then starts no ring of its own.
  c->showLayuiPageProgress("");
  c->showLayuiPageProgress("again");
  c->showLayuiListData();
  EXPECT_EQ(progress, (std::vector<std::string>{"start 100 g1", "end 100", "start 101 g1", "text 101 again",
                                                "end 101"}));
}

TEST_F(DataTableLoad, DeliveriesForAGoneGridAreDropped) {
  TLogCapture log;
  source->holdDeliveries = true;
  stock("ac_document_main", 1);
  const auto g = table("scene=ac_document_main,cell:[field:text]");

  // No current page.
  g->showLayuiListData();
  // Holds the page while current is empty, so the same page can be put back after the delivery.
  const auto page = current;
  current.reset();
  source->release();
  current = page;
  // Another grid bound to the element meanwhile.
  g->showLayuiListData();
  // The test still holds g, so the old grid is alive but no longer the one bound to the element.
  // The delivery has to notice that and not just whether the grid exists.
  current->freeAllExcel();
  const auto other = bind("g1");
  EXPECT_NE(other, g);
  source->release();
  // The grid freed while its delivery was under way.
  log.Clear();
  other->Layuiinit("scene=ac_document_main,cell:[field:text]", false);
  drain();
  other->showLayuiListData();
  current->freeAllExcel();
  std::weak_ptr<TExcel> weak = other;
  {
    const std::shared_ptr<TExcel> drop = std::move(const_cast<std::shared_ptr<TExcel>&>(other));
  }
  source->release();
  // Both deliveries meant for g were dropped, so it has no rows although it still exists.
  EXPECT_EQ(g->getLayuiDataListCount(), 0);
  const auto lines = listLog(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "showLayuiListData drop excel keepDom=g1");
  // The first dropped delivery ended ring 100, and the later ones must not end it again.
  EXPECT_TRUE(std::count(progress.begin(), progress.end(), "end 100") == 1);
}

// A dropped delivery still ends the ring its request started; otherwise it would turn on over a
// page that gets no rows.
TEST_F(DataTableLoad, DropLinesAndTheRing) {
  TLogCapture log;
  source->holdDeliveries = true;
  stock("ac_document_main", 1);
  const auto g = table("scene=ac_document_main,cell:[field:text]");
  g->showLayuiListData();
  const auto page = current;
  current.reset();
  source->release();
  current = page;
  g->showLayuiListData();
  current->freeAllExcel();
  bind("g1");
  source->release();
  const auto lines = listLog(log);
  // Searched for rather than compared as a whole, since the request lines stand between the drops.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "showLayuiListData drop noCurHtml"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "showLayuiListData drop excel keepDom=g1"), lines.end());
  // Each request has its own ring, closed by its own drop before the next one starts.
  EXPECT_EQ(progress, (std::vector<std::string>{"start 100 g1", "end 100", "start 101 g1", "end 101"}));
}

TEST_F(DataTableLoad, DeletedHiddenAndEmptyConfRowsAreLeftOut) {
  auto& rows = source->rows["conf_custom"];
  // Row 2 is deleted. Row 3 has a blank text and an empty code, so it has nothing to show. Row 4
  // has no text either, but its code keeps it.
  rows = {sourceRow({{"id", 1}, {"text", "a"}}), sourceRow({{"id", 2}, {"text", "b"}}, true),
          sourceRow({{"id", 3}, {"text", " "}, {"code", ""}}), sourceRow({{"id", 4}, {"code", "c"}})};
  const auto g = table("scene=conf_custom,cell:[field:text]");
  g->showLayuiListData();
  EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), (std::vector<int32_t>{1, 4}));
}

TEST_F(DataTableLoad, CodeTypeRootsAskNoCache) {
  const auto g = table("scene=ac_code,code_type_root=1,cell:[field:text]");
  g->showLayuiListData();
  EXPECT_TRUE(source->requests().empty());
  // A where text turns the roots off, and the page is asked for as usual. The count of 1 is this
  // request alone, since the first table made none.
  const auto w = table("scene=ac_code,code_type_root=1,where=x,cell:[field:text]");
  w->showLayuiListData();
  EXPECT_EQ(source->requests().size(), 1u);
}

TEST_F(DataTableLoad, EmptyingTheDataArea) {
  // Three data rows and the header make a sheet of four rows.
  const auto g = table("row_count=3,cell:[field:a,field:b]");
  // Fills the sheet at its current size, so each case starts from the size the one before it left.
  const auto fill = [&] {
    TExcel::TLock lock(*g);
    for (int32_t r = 0; r < g->FGrid.getRowCountInMain(); ++r)
      for (int32_t c = 0; c < 2; ++c) g->FGrid.setCellValue(r, c, "v");
    g->FGrid.createSnapshot();
  };
  struct TCase {
    int32_t rows;
    int32_t sheetRows;
    std::vector<std::string> row4, row5;
  };
  // A larger count grows the sheet (new rows are empty) but empties only row_count rows.
  const TCase cases[] = {
      {0, 4, {"", ""}, {}}, {5, 6, {"", ""}, {"", ""}}, {5, 6, {"", ""}, {"v", "v"}}, {1, 2, {}, {}}};
  // The order of the cases matters. 0 keeps row_count, so 3 + 1 = 4 rows. The first 5 grows the
  // sheet to 6, and row 5 is new and empty. The second 5 finds row 5 filled and empties just rows
  // 2 to 4, so its "v" stays. 1 cuts the sheet to 2 rows.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rows);
    fill();
    g->clearLayuiTable(c.rows);
    drain();
    // rowTexts locks the grid again while this lock is held, so the lock has to be one that the
    // same thread can take twice.
    TExcel::TLock lock(*g);
    EXPECT_EQ(g->FGrid.getRowCountInMain(), c.sheetRows);
    if (c.sheetRows >= 2) EXPECT_EQ(rowTexts(*g, 2), (std::vector<std::string>{"", ""}));
    if (c.sheetRows >= 4) EXPECT_EQ(rowTexts(*g, 4), c.row4);
    if (c.sheetRows >= 5) EXPECT_EQ(rowTexts(*g, 5), c.row5);
    EXPECT_EQ(rowTexts(*g, 1), (std::vector<std::string>{"v", "v"})) << "the header stays";
  }
  // A grid without a description has no data area, so the call must not even queue a command.
  const auto plain = sizedGrid(2, 2);
  plain->clearLayuiTable(0);
  EXPECT_TRUE(queued().empty()) << "not a data table";
}

TEST_F(DataTableLoad, ProfilingSlots) {
  TTempWorkspace ws;
  // The folder has to exist before the marker file can be written into it.
  std::filesystem::create_directories(ws.root() + "青禾簿");
  const std::string marker = ws.root() + "青禾簿/紧凑M0.enabled";
  WriteWholeFile(marker, "");
  // The switch is reset once the marker is in place, so that the check below sees the marker and
  // not an earlier answer.
  m0ResetForTest();
  ASSERT_TRUE(m0Enabled());
  stock("ac_code", 3);
  const auto g = table("scene=ac_code,cell:[field:text]");
  // The first summary is written (and the slots cleared) at once: the second load counts.
  g->showLayuiListData();
  g->showLayuiListData();
  for (const int32_t slot : {44, 45, 47, 48, 49}) EXPECT_NE(m0SlotText(slot, "s"), "") << slot;
  // Marker and state are both cleared, or the tests that follow would run with profiling on.
  std::filesystem::remove(marker);
  m0ResetForTest();
}
}  // namespace
