// The chart of accounts under code-type roots: the first page, a root's accounts fetched
// when it opens, the row operations, and the open-tree test the cache asks.
#include "cache/scenes.h"
#include "datatable_fixture.h"
#include "sheet/datatable/layui_code_root.h"
#include "support/log_capture.h"

namespace {
using TJson = nlohmann::ordered_json;

// The name also fills the source row's text through sourceRow, while its code stays empty because
// the header is no "code" field. "fx" is padded text on purpose:
// RootRowsCarryTheTypeAndWhetherItHasAccounts expects the number 2 from it.
TLayuiSourceRow rootType(int32_t id, const std::string& header, const std::string& name, bool gone = false) {
  return sourceRow({{"id", id}, {"header", header}, {"text", name}, {"fx", " 2 "}, {"is_stop", 0}}, gone);
}

// Code "101" gets the title "a101". The stored child_count is 0 for each account, so a 1 seen
// later in a row was worked out from the chart and not copied from here.
TLayuiSourceRow rootAccount(int32_t id, const std::string& code, int32_t level, int32_t parentId = 0) {
  return sourceRow(
      {{"id", id}, {"code", code}, {"title", "a" + code}, {"level", level}, {"parent_id", parentId}, {"child_count", 0}});
}

// A code format whose first level is three digits: the one-digit headers are level-0 codes
// and the fake cache's codes grow by two digits a level below them.
constexpr const char* kRootTable = "scene=ac_code,code_type_root=1,cell:[field:code code_code_format:32 tree:1,field:title]";

class DataTableCodeRoot : public DataTableTest {
 protected:
  // Replaces both scenes, so one test can run several charts in turn. Call it before firstPage,
  // which builds the roots from these rows.
  void chart(std::vector<TLayuiSourceRow> types, std::vector<TLayuiSourceRow> accounts) {
    source->sceneRows[cs_ac_code_type] = std::move(types);
    source->sceneRows[cs_ac_code] = std::move(accounts);
  }
  std::shared_ptr<TExcel> firstPage() {
    const auto g = table(kRootTable);
    g->showLayuiListData();
    drain();
    return g;
  }
  // Opens the root as the expand click does and waits for the cells.
  void openRoot(const std::shared_ptr<TExcel>& g, int32_t rootId, int* done = nullptr) {
    // The lambda copies the pointer, so the caller's counter has to outlive a delivery that is
    // held back.
    addAcCodeUnderTypeRoot(g, rootId, [done] {
      if (done) ++*done;
    });
    // The limit of five cycles ends the wait even if a command keeps putting itself back in the
    // queue.
    for (int i = 0; i < 5 && !queued().empty(); ++i) cycle();
  }
  // Answers a copy, which later changes to the grid don't touch, or null JSON when no row has the
  // id.
  static TJson rowOf(const std::shared_ptr<TExcel>& g, int32_t id) {
    for (const TLayuiRow& r : g->getLayuiDataListJsonArray())
      if (layuiRowId(r.get()) == id) return *r;
    return TJson();
  }
};

// A root row's id is the negated type id, which keeps it apart from the positive account ids in
// the same list: type 3 becomes row -3.
TEST_F(DataTableCodeRoot, FirstPage) {
  struct TCase {
    const char* name;
    std::vector<TLayuiSourceRow> types, accounts;
    std::vector<int32_t> ids;
    std::vector<std::string> log;
  };
  // " 1 " is trimmed to "1" and so repeats type 1's header. "02" and "2" differ as text, so both
  // stay, and being equal as numbers they go by type id, 6 before 7; "x" sorts ahead of the
  // numbers. In the last case 101 waits under root "1", 901 has no root and is listed itself,
  // 90101 is level 2, and 902 is deleted.
  const TCase cases[] = {
      {"the first type with a header wins",
       {rootType(1, "1", "资产"), rootType(2, " 1 ", "重复"), rootType(3, "2", "负债")},
       {},
       {-1, -3},
       {"科目页类型根 字头重复已跳过 header=1 id=2", "科目页类型根 条数=2 未归类总账=0"}},
      {"headers sort as numbers, equal numbers by type id",
       {rootType(5, "10", "十"), rootType(7, "2", "二"), rootType(6, "02", "零二"), rootType(8, "x", "x")},
       {},
       {-8, -6, -7, -5},
       {"科目页类型根 条数=4 未归类总账=0"}},
      {"deleted, idless and headerless types are no roots",
       {rootType(1, "1", "a", true), rootType(0, "2", "b"), rootType(3, " ", "c"), rootType(4, "4", "d")},
       {},
       {-4},
       {"科目页类型根 条数=1 未归类总账=0"}},
      {"level-1 accounts of no type follow the roots",
       {rootType(1, "1", "资产")},
       {rootAccount(11, "101", 1), rootAccount(91, "901", 1), rootAccount(911, "90101", 2, 91),
        sourceRow({{"id", 92}, {"code", "902"}, {"level", 1}}, true)},
       {-1, 91},
       {"科目页类型根 条数=1 未归类总账=1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    chart(c.types, c.accounts);
    // Made anew for each case, so the lines compared below belong to this page alone.
    TLogCapture log;
    const auto g = firstPage();
    EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), c.ids);
    // Without a filter the rows shown are the rows held, in the same order.
    EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), ids(TLayuiRows(g->FLayuiStyle.showdataList)));
    EXPECT_EQ(log.On("科目类型根"), c.log);
  }
  EXPECT_TRUE(source->requests().empty()) << "the first page comes from what the cache holds";
}

TEST_F(DataTableCodeRoot, RootRowsCarryTheTypeAndWhetherItHasAccounts) {
  chart({rootType(1, "1", " 资产 "), rootType(2, "2", "负债")}, {rootAccount(11, "101", 1)});
  const auto g = firstPage();
  // The dump also fixes the order of the keys, since ordered_json keeps them as inserted. The
  // title has lost its blanks and " 2 " has become a number.
  EXPECT_EQ(rowOf(g, -1).dump(),
            R"({"id":-1,"level":1,"code":"1","title":"资产","name":"资产","parent_id":0,"child_count":1,)"
            R"("is_code_type":1,"excepand":0,"fx":2,"is_stop":0})");
  EXPECT_EQ(rowOf(g, -2)["child_count"], 0);
  // Sheet row 1 is the header, so row 2 is the first root.
  EXPECT_EQ(rowTexts(*g, 2), (std::vector<std::string>{"1", "资产"}));
}

// The accounts go in right after their root and ahead of the next one. The request names 11 and 12
// but not 111: under header "1" the fake's first level is the codes of 1 + 2 = 3 characters, and
// "10101" has five.
TEST_F(DataTableCodeRoot, OpeningARoot) {
  struct TCase {
    const char* name;
    bool preload;  // the accounts of root -1 are in the list before it opens
    int32_t fetchCode;
    std::vector<int32_t> ids;
    int32_t childCount;
    std::string request, log;
  };
  const TCase cases[] = {
      {"fetches and shifts the accounts", false, 0, {-1, 11, 12, -2, 21}, 1, "data 60 11 12",
       "科目页类型根 展开 header=1 子级=2 code=0"},
      {"a failed fetch uses the cached first level", false, 5, {-1, 11, 12, -2, 21}, 1, "data 60 11 12",
       "科目页类型根 展开 header=1 子级=2 code=5"},
      {"rows present are not inserted again", true, 0, {-1, 11, 12, -2, 21}, 1, "data 60 11 12",
       "科目页类型根 展开 header=1 子级=2 code=0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    chart({rootType(1, "1", "资产"), rootType(2, "2", "负债")},
          {rootAccount(11, "101", 1), rootAccount(111, "10101", 2, 11), rootAccount(12, "102", 1),
           rootAccount(21, "201", 1)});
    const auto g = firstPage();
    openRoot(g, -2);  // an open root stays open when another fills
    if (c.preload) openRoot(g, -1);
    // Set after the openings that prepare the case, so a failing code meets just the opening under
    // test.
    source->fetchCode = c.fetchCode;
    // Opening root -2 has already left a request, so the count proves that the last one compared
    // below is new.
    const size_t asked = source->requests().size();
    TLogCapture log;
    int done = 0;
    openRoot(g, -1, &done);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), c.ids);
    ASSERT_GT(source->requests().size(), asked);
    EXPECT_EQ(source->requests().back(), c.request);
    EXPECT_EQ(log.On("科目类型根"), (std::vector<std::string>{c.log}));
    const TJson root = rowOf(g, -1), account = rowOf(g, 11);
    // A mark rather than a count: the root has two accounts and still carries 1.
    EXPECT_EQ(root["child_count"], c.childCount);
    EXPECT_EQ(root["excepand"], 1);
    EXPECT_EQ(rowOf(g, -2)["excepand"], 1);
    // Level 1 moves to 2 to make room for the root above it, and ac_level keeps the account's own
    // level. When the rows were there before, a second shift would give 3.
    EXPECT_EQ(account["level"], 2);
    EXPECT_EQ(account["ac_level"], 1) << "shifted once";
    EXPECT_EQ(account["child_count"], 1) << "its own accounts are in the cache";
    EXPECT_EQ(rowOf(g, 12)["child_count"], 0);
    // Row 1 is the header and row 2 the root -1, so its first account is in row 3.
    EXPECT_EQ(rowTexts(*g, 3), (std::vector<std::string>{"101", "a101"}));
    EXPECT_EQ(g->getLayuiShowListCount(), 5);
    // Otherwise the next case would open root -2 with the failing code.
    source->fetchCode = 0;
  }
}

TEST_F(DataTableCodeRoot, ARootWithoutAccountsClosesItsMark) {
  chart({rootType(1, "1", "资产"), rootType(2, "2", "负债")}, {rootAccount(11, "101", 1)});
  const auto g = firstPage();
  {
    TExcel::TLock lock(*g);
    (*g->FLayuiStyle.dataList[1])["child_count"] = 1;  // the cache held one when the page was built
  }
  TLogCapture log;
  int done = 0;
  // The planted mark promises accounts, but the chart has none under "2". Opening must take the
  // mark back and still call done.
  openRoot(g, -2, &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(rowOf(g, -2)["child_count"], 0);
  EXPECT_EQ(log.On("科目类型根"), (std::vector<std::string>{"科目页类型根 展开 header=2 子级=0 code=0"}));
  EXPECT_TRUE(source->requests().empty()) << "nothing to fetch";
}

TEST_F(DataTableCodeRoot, UnknownRootOrNoGridOnlyCallsDone) {
  chart({rootType(1, "1", "资产")}, {rootAccount(11, "101", 1)});
  const auto g = firstPage();
  int done = 0;
  // An unknown root and a missing grid each call done once, so a caller waiting on it goes on. The
  // third call shows that an empty callback is accepted.
  openRoot(g, -9, &done);
  addAcCodeUnderTypeRoot(nullptr, -1, [&done] { ++done; });
  addAcCodeUnderTypeRoot(g, -9, nullptr);
  EXPECT_EQ(done, 2);
  EXPECT_TRUE(source->requests().empty());
}

TEST_F(DataTableCodeRoot, AGridFreedBeforeTheAnswerTakesItHarmlessly) {
  chart({rootType(1, "1", "资产")}, {rootAccount(11, "101", 1)});
  auto g = firstPage();
  // Keeps the answer in the fake until release, so the grid can go while the fetch is under way.
  source->holdDeliveries = true;
  int done = 0;
  addAcCodeUnderTypeRoot(g, -1, [&done] { ++done; });
  current->freeAllExcel();
  // The test's own pointer must go too, or the grid would outlive the page's release of it.
  g.reset();
  EXPECT_EQ(source->release(), 1);
  drain();
  // The delivery did run, as release answered 1, but without its grid it leaves done uncalled.
  EXPECT_EQ(done, 0);
}

TEST_F(DataTableCodeRoot, RowOperations) {
  // A bare list without a grid: roots -1 and -3 open, -2 closed, and account 91 under none of
  // them.
  TLayuiRows list = {layuiRow(R"({"id":-1,"code":"1","is_code_type":1,"excepand":1})"),
                     layuiRow(R"({"id":11,"code":"101","level":1})"),
                     layuiRow(R"({"id":111,"code":"10101","level":2,"parent_id":11})"),
                     layuiRow(R"({"id":-2,"code":"2","is_code_type":1,"excepand":0})"),
                     layuiRow(R"({"id":-3,"code":"3","is_code_type":1,"excepand":1})"),
                     layuiRow(R"({"id":91,"code":"901","level":0})")};
  EXPECT_EQ(expandedCodeTypeRootIds(list), (std::vector<int32_t>{-1, -3}));
  // Accounts don't name a root as their parent, so a root's children are found by code: 101 is one
  // level below "1", while 10101 is two.
  EXPECT_EQ(countChildRows(list, -1, "1", "32"), 1) << "direct children by code";
  EXPECT_EQ(countChildRows(list, 11, "101", "32"), 1) << "by parent id";

  struct TMove {
    std::string row, after;
  };
  // Level 0 counts as level 1 and becomes 2. A row that already has ac_level stays as it is, so
  // moving twice does no harm. 902 has no root "9" in the list, and a root row is not moved under
  // another root with its own code.
  const TMove moves[] = {
      {R"({"id":12,"code":"102","level":1})", R"({"id":12,"code":"102","level":2,"ac_level":1})"},
      {R"({"id":12,"code":"102","level":0})", R"({"id":12,"code":"102","level":2,"ac_level":1})"},
      {R"({"id":112,"code":"10102","level":2})", R"({"id":112,"code":"10102","level":3,"ac_level":2})"},
      {R"({"id":12,"code":"102","level":2,"ac_level":1})", R"({"id":12,"code":"102","level":2,"ac_level":1})"},
      {R"({"id":92,"code":"902","level":1})", R"({"id":92,"code":"902","level":1})"},
      {R"({"id":-4,"code":"1","is_code_type":1,"level":1})", R"({"id":-4,"code":"1","is_code_type":1,"level":1})"},
  };
  for (const TMove& m : moves) {
    TJson row = TJson::parse(m.row);
    moveUnderCodeTypeRoot(&row, list, "32");
    EXPECT_EQ(row.dump(), m.after) << m.row;
  }
  moveUnderCodeTypeRoot(nullptr, list, "32");

  // The last argument opens one root besides those listed. Roots -1 and -3 stay open though the
  // list is empty: the call opens roots and closes none.
  reExpandCodeTypeRoots(list, {}, -2);
  EXPECT_EQ(expandedCodeTypeRootIds(list), (std::vector<int32_t>{-1, -2, -3}));
  for (const TLayuiRow& r : list)
    if (layuiRowId(r.get()) < 0) (*r)["excepand"] = 0;
  // 0 names no further root, and 11 is an account, so just -3 opens.
  reExpandCodeTypeRoots(list, {-3, 11}, 0);
  EXPECT_EQ(expandedCodeTypeRootIds(list), (std::vector<int32_t>{-3}));
  EXPECT_FALSE(list[1]->contains("excepand")) << "only root rows";
  // No row has the code 10102; its root is found through the header "1". The empty code after it
  // opens nothing, and -3 is still open from before.
  expandCodeTypeRootsOfCode(list, "10102", "32");
  expandCodeTypeRootsOfCode(list, "", "32");
  EXPECT_EQ(expandedCodeTypeRootIds(list), (std::vector<int32_t>{-1, -3}));
}

TEST_F(DataTableCodeRoot, TheCacheLeavesAnOpenTreeAlone) {
  chart({rootType(1, "1", "资产")}, {});
  struct TCase {
    const char* desc;
    bool load, open;
  };
  // The tree counts as open when three things meet: the ac_code scene, the root switch and loaded
  // rows. Each false case lacks one of them.
  const TCase cases[] = {
      {kRootTable, false, false},
      {kRootTable, true, true},
      {"scene=ac_code,cell:[field:code]", true, false},
      {"scene=ac_code_type,code_type_root=1,cell:[field:code]", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.desc);
    const auto g = table(c.desc);
    // Hands the rows over directly, so the cases don't depend on what the cache would deliver for
    // each scene.
    if (c.load) g->layuiGetListDataCallBack(",", R"({"data":[{"id":-1,"level":1,"code":"1"}]})");
    drain();
    EXPECT_EQ(g->layuiCodeTreeAlreadyOpen(), c.open);
    TExcelGridEntry entry(g);
    // Asks again through the cache's own grid type, which must give the same answer as the grid.
    EXPECT_EQ(static_cast<TCacheGrid&>(entry).layuiCodeTreeAlreadyOpen(), c.open);
  }
}
}  // namespace
