// Serial numbers and ids, update keys, live row counts, stored counts of paged tables, child
// rows of a code, business values, the last voucher number of a word, and the reload of the
// data tables that show a changed table.
#include "engine_fixture.h"

namespace {

using TCounts = CacheEngineTest;

TEST_F(TCounts, SerialNumbersIdsAndUpdateKeys) {
  put(cs_ac_code, 7, 70, "cash", "1001");
  // This row has a serial number and a code but no server id, so the code look-up by serial number
  // 71 below must give an empty text and not 1002.
  put(cs_ac_code, -1, 71, "no id", "1002");
  EXPECT_EQ(engine->ClientSN2Id(cs_ac_code, 70), 7);
  EXPECT_EQ(engine->ClientSN2Id(cs_ac_code, 99), 0);
  EXPECT_EQ(engine->clientSN2IdFunction()(cs_ac_code, 70), 7);
  EXPECT_EQ(engine->Id2ClientSn(cs_ac_code, 7), 70u);
  EXPECT_EQ(engine->Id2ClientSn(cs_ac_code, 8), 0u);
  EXPECT_EQ(engine->getAcCodeTextByCodeSN(70), "1001");
  EXPECT_EQ(engine->getAcCodeTextByCodeSN(71), "");  // a row without a server id
  EXPECT_EQ(engine->getAcCodeTextByCodeSN(0), "");
  // The clock moves first, so that FLastSaveTick can match Now() only if setting the key stamped
  // it.
  clock->Advance(10);
  engine->setSceneUpdateKey(cs_ac_code, 123);
  EXPECT_EQ(engine->getSceneUpdateKey(cs_ac_code), 123u);
  EXPECT_TRUE(slot(cs_ac_code).FNeedSave);
  EXPECT_EQ(slot(cs_ac_code).FLastSaveTick, clock->Now());
}

// Rows flagged ClientDeleted, ServerDropped or ClientDelete are not counted, but PostAbandoned
// ones are. That leaves levels 1, 2, 1 (stopped) and 3: a limit of 1 counts one row, or two with
// stopped rows, and -1 lifts the limit and gives three or four. A limit of 0 gives the same count
// as 1 here.
TEST_F(TCounts, LiveRowsAreCountedByLevelAndStop) {
  struct TRow {
    int32_t level;
    uint16_t flag;
    uint8_t stop;
  };
  const TRow rows[] = {{1, 0, 0},      {2, 0, 0},      {1, 0, 1},      {1, cdf_ClientDeleted, 0},
                       {1, cdf_ServerDropped, 0}, {1, cdf_ClientDelete, 0}, {3, cdf_PostAbandoned, 0}};
  int32_t id = 1;
  for (const TRow& r : rows) {
    TCashDataNode& row = put(cs_ac_memo, id, uint64_t(id), "", "", 0, r.level);
    row.d.base.flag = r.flag;
    row.d.base.is_stop = r.stop;
    ++id;
  }
  struct TCase {
    bool haveIsStop;
    int32_t maxLevel;
    int32_t count;
  };
  const TCase cases[] = {{false, 0, 1}, {false, 1, 1}, {true, 1, 2}, {false, 2, 2}, {false, -1, 3}, {true, -1, 4}};
  for (const TCase& c : cases)
    EXPECT_EQ(engine->getCashDataCount(cs_ac_memo, c.haveIsStop, c.maxLevel), c.count)
        << c.haveIsStop << " " << c.maxLevel;
  EXPECT_EQ(engine->getCashDataCount(117, true, -1), 0);
  // The cast picks the overload that takes a slot; a null slot counts as empty.
  EXPECT_EQ(engine->getCashDataCount(static_cast<TCashSceneData*>(nullptr), true, -1), 0);
}

TEST_F(TCounts, LiveRowWalkVisitsTheCountedRowsInStoredOrder) {
  const uint16_t flags[] = {0, cdf_ClientDeleted, 0, cdf_ServerDropped, 0, cdf_ClientDelete, cdf_PostAbandoned};
  int32_t id = 10;
  for (uint16_t f : flags) {
    // The ids run down from 10 to 4, so a walk that sorted by id could be told apart from one that
    // follows the stored order.
    TCashDataNode& row = put(cs_ac_memo, id, uint64_t(id), "", "", 0, id % 3 + 1);
    row.d.base.flag = f;
    row.d.base.is_stop = id == 12 ? 1 : 0;  // stopped rows stay
    --id;
  }
  std::vector<std::string> seen;
  const int32_t n = engine->forEachLiveRow(cs_ac_memo, -1, [&](const TCashDataNode&, const TLiveRowField& field) {
    seen.push_back(field("id"));
  });
  std::vector<std::string> stored;
  for (const TCashDataNode& row : slot(cs_ac_memo).FDataList)
    if (!(row.d.base.flag & (cdf_ClientDeleted | cdf_ServerDropped | cdf_ClientDelete))) stored.push_back(std::to_string(row.d.base.id));
  // Rows 10, 8, 6 and 4 are left. A wrong size must stop the test, because stored[0] and stored[1]
  // are read below.
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(seen, stored);
  EXPECT_EQ(n, engine->getCashDataCount(cs_ac_memo, true, -1));
  seen.clear();
  // The second argument limits the number of rows, not the level as in getCashDataCount: rows 10,
  // 6 and 4 have level 2 or less, yet two rows are visited.
  EXPECT_EQ(engine->forEachLiveRow(cs_ac_memo, 2, [&](const TCashDataNode&, const TLiveRowField& field) {
    seen.push_back(field("id"));
  }), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{stored[0], stored[1]}));
  // A limit of 0 visits nothing, while -1 means no limit.
  EXPECT_EQ(engine->forEachLiveRow(cs_ac_memo, 0, [](const TCashDataNode&, const TLiveRowField&) { FAIL(); }), 0);
  EXPECT_EQ(engine->forEachLiveRow(117, -1, [](const TCashDataNode&, const TLiveRowField&) { FAIL(); }), 0);
}

TEST_F(TCounts, StoredCountsAndBusinessValues) {
  views->setBuinessValue(cs_ac_memo, "list[count]", "12");
  views->setBuinessValue(cs_ac_memo, "bad[count]", "abc");
  views->setBuinessValue(cs_ac_memo, "tree_sort", "1,0,1,01,0");
  EXPECT_EQ(engine->getLayuiTableLimitDataCount(cs_ac_memo, "list"), 12);
  EXPECT_EQ(engine->getLayuiTableLimitDataCount(cs_ac_memo, "bad"), 0);
  EXPECT_EQ(engine->getLayuiTableLimitDataCount(cs_ac_memo, "missing"), 0);
  // The blocks follow the order in which the values were set, not the order of their names, and no
  // line break comes after the last one.
  EXPECT_EQ(engine->bussinessDataAsString(cs_ac_memo),
            "--------[list[count]]----------\r\n12\r\n\r\n--------[bad[count]]----------\r\nabc\r\n\r\n"
            "--------[tree_sort]----------\r\n1,0,1,01,0");
  EXPECT_EQ(engine->bussinessDataAsString(cs_ac_huobi), "");
}

// Children are found under the code 1001, which is not its own child. onlyFirst leaves out row 4,
// two levels down. Row 5 is left out as PostAbandoned, although getCashDataCount counts such rows.
TEST_F(TCounts, ChildRowsOfACode) {
  put(cs_ac_code, 1, 1, "", "1001", 0, 1);
  put(cs_ac_code, 2, 2, "", "100101", 1, 2);
  put(cs_ac_code, 3, 3, "", "100102", 1, 2);
  put(cs_ac_code, 4, 4, "", "10010101", 2, 3);
  put(cs_ac_code, 5, 5, "", "100103", 1, 2).d.base.flag = cdf_PostAbandoned;
  put(cs_ac_code, 6, 6, "", "", 0, 2);
  auto ids = [&](const std::string& code, bool first) {
    std::vector<int32_t> out;
    for (const TCashDataNode& row : engine->getChildLevelData(cs_ac_code, code, first, true)) out.push_back(row.d.base.id);
    return out;
  };
  EXPECT_EQ(ids("1001", true), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(ids("1001", false), (std::vector<int32_t>{2, 3, 4}));
  // An empty parent code gives no rows, even though each code begins with an empty text.
  EXPECT_EQ(ids("", false), std::vector<int32_t>{});
  EXPECT_TRUE(log->has("ac_code_add|[AcCode] getChildLevelData parent=1001 onlyFirst=True count=2"));
  EXPECT_TRUE(log->has("ac_code_add|[AcCode] getChildLevelData parent=1001 onlyFirst=False count=3"));
}

TEST_F(TCounts, TheLastVoucherNumberOfAWordIsTheOneStoredLast) {
  auto voucher = [&](int32_t id, const std::string& word, const std::string& number) {
    put(cs_ac_document_main, id, uint64_t(id)).strValue.fetch_client_ext = {"1", word, number, "", ""};
  };
  // The five extra values hold the word second and its number third. Word 1 gets 5 and then 3, and
  // the answer is 3: the row stored later wins over the larger number.
  voucher(1, "1", "5");
  voucher(2, "2", "9");
  voucher(3, "1", "3");
  voucher(4, "0", "x");
  EXPECT_EQ(engine->getMaxDocumentID(1), 3);
  EXPECT_EQ(engine->getMaxDocumentID(2), 9);
  EXPECT_EQ(engine->getMaxDocumentID(-4), 0);  // word 0: its number is no number
  EXPECT_EQ(engine->getMaxDocumentID(8), 0);
}

class TFakeGrid : public TCacheGrid {
 public:
  TFakeGrid(std::string scene, bool layui, bool tree) : scene_(std::move(scene)), layui_(layui), tree_(tree) {}
  bool isLayuiTale() override { return layui_; }
  std::string LayuiScene() override { return scene_; }
  bool layuiCodeTreeAlreadyOpen() override { return tree_; }
  void showLayuiListData() override { ++reloads; }
  int reloads = 0;

 private:
  std::string scene_;
  bool layui_, tree_;
};

class TFakePage : public TCachePage {
 public:
  std::string ids;
  std::map<std::string, TFakeGrid*> grids;
  std::string ExcelDomID() override { return ids; }
  std::shared_ptr<TCacheGrid> getExcelByDomID(const std::string& id) override {
    auto it = grids.find(id);
    // Sharing an empty owner gives a pointer that is not null but owns nothing. The grids are
    // locals of the test, so releasing this pointer must not delete them.
    return it == grids.end() ? nullptr : std::shared_ptr<TCacheGrid>(std::shared_ptr<void>(), it->second);
  }
  void updateAccountArea() override {}
};

// A table reloads if it is a layui table, shows the changed scene and has no code tree open, on
// the current page as well as on the main page. Scene names are compared without regard to case:
// AC_code reaches the grids made with ac_code.
TEST_F(TCounts, DataTablesOfAChangedTableReload) {
  TFakeGrid shown("ac_code", true, false), treeOpen("AC_CODE", true, true), plain("ac_code", false, false),
      onMain("ac_code", true, false), vouchers("ac_document_main", true, false);
  TFakePage current, main;
  // The id list has blanks, an empty piece and g9, which the page does not know; g1 must still be
  // found.
  current.ids = " g1, g2,,g3 ,g9";
  current.grids = {{"g1", &shown}, {"g2", &treeOpen}, {"g3", &plain}};
  main.ids = "g4,g5";
  main.grids = {{"g4", &onMain}, {"g5", &vouchers}};
  TCachePage* currentPage = &current;
  TCachePageHooks hooks;
  // The hook reads currentPage through a reference, so changing the variable later switches the
  // page without setting the hooks again.
  hooks.CurHtml = [&] { return currentPage; };
  hooks.CurMainHtml = [&] { return static_cast<TCachePage*>(&main); };
  setCachePageHooks(hooks);
  engine->refreshLayuiTablesOfTable("AC_code");
  EXPECT_EQ(shown.reloads, 1);
  EXPECT_EQ(treeOpen.reloads, 0);
  EXPECT_EQ(plain.reloads, 0);
  EXPECT_EQ(onMain.reloads, 1);
  currentPage = &main;  // the main page is current: reloaded once
  engine->refreshLayuiTablesOfTable("ac_code");
  EXPECT_EQ(onMain.reloads, 2);
  engine->refreshLayuiTablesOfTable("");
  EXPECT_EQ(onMain.reloads, 2);

  // While a voucher query is busy, only the reload of ac_document_main is skipped and logged; once
  // the state is reset, the same call goes through.
  views->queryState.busy = true;
  views->queryState.resumeKind = 2;
  views->queryState.waitYears = {2023, 2024};
  engine->refreshLayuiTablesOfTable("ac_document_main");
  EXPECT_EQ(vouchers.reloads, 0);
  EXPECT_TRUE(log->has("凭证列表查询|refreshLayui skip document query in-flight busy=1 kind=2 waitY=2023,2024"));
  engine->refreshLayuiTablesOfTable("ac_code");  // other tables go through
  EXPECT_EQ(onMain.reloads, 3);
  views->queryState = {};
  engine->refreshLayuiTablesOfTable("ac_document_main");
  EXPECT_EQ(vouchers.reloads, 1);
  // The hooks refer to locals of this test and must be cleared before those go out of scope.
  setCachePageHooks({});
}

TEST_F(TCounts, TheLocalLoadOfTheUserScenesAsksThePageToLayOutAgain) {
  int layouts = 0;
  class TPage : public TCachePage {
   public:
    explicit TPage(int& n) : n_(n) {}
    std::string ExcelDomID() override { return {}; }
    std::shared_ptr<TCacheGrid> getExcelByDomID(const std::string&) override { return nullptr; }
    void updateAccountArea() override { ++n_; }

   private:
    int& n_;
  } page(layouts);
  TCachePageHooks hooks;
  hooks.CurHtml = [&] { return static_cast<TCachePage*>(&page); };
  setCachePageHooks(hooks);
  engine->pushCashCommandNoCallback(cdct_loadCashData, {"cs_none", "cs_shop_public_begin"});
  engine->pushCashCommandNoCallback(cdct_loadCashData, {"cs_shop_public_begin", "cs_shop_public_end"});
  // cs_nothing is no scene name, so this command is logged as an unknown range. Of the three
  // commands, just one leads to a new layout.
  engine->pushCashCommandNoCallback(cdct_loadCashData, {"cs_nothing", "cs_user"});
  tick();
  EXPECT_EQ(layouts, 1);
  EXPECT_TRUE(log->has("cdd磁盘|cdct_loadCashData unknown scene range cs_nothing cs_user"));
  engine->queueUserLevelLoad();
  ASSERT_EQ(engine->queuedCommandValues().size(), 1u);
  EXPECT_EQ(engine->queuedCommandValues()[0][0], "cs_none");
  // Runs the queued load, so that the queue is empty before the check with an open book.
  engine->runCommand();
  engine->FShopID = 7;
  engine->queueUserLevelLoad();  // a book is open: nothing queued
  EXPECT_TRUE(engine->queuedCommandValues().empty());
  setCachePageHooks({});
}

}  // namespace
