// Row editing of a data table: inserts with their tree repairs and the sibling fill, updates
// in place, by client serial and with a move of an id-path subtree, deletes, the direct-child
// text check, the query and the checked-row queries.
#include "cache/scenes.h"
#include "datatable_fixture.h"
#include "support/log_capture.h"

namespace {
using TJson = nlohmann::ordered_json;

// The helpers read the grid under its lock and hand back copies, so a test can compare rows after
// the lock is gone. Most tests build a table with tree(), empty the queue, make one edit, then
// compare the data list and the posted rewrites.
class DataTableRowEdit : public DataTableTest {
 protected:
  // Rows go straight into the data list, without LayuiTableInsertRow, so no sibling fill, log line
  // or parent repair of that method mixes into the starting state. The shown list is then computed
  // once for all rows.
  std::shared_ptr<TExcel> tree(const std::string& desc, const std::vector<std::string>& rows) {
    if (current) current->freeAllExcel();
    const auto g = table(desc);
    TExcel::TLock l(*g);
    for (const std::string& r : rows) EXPECT_TRUE(g->FLayuiStyle.jsonItemInsertToDataList(layuiRow(r))) << r;
    g->FLayuiStyle.AccountShowList(nullptr, true);
    return g;
  }
  // The rewrites posted since the last call: 1 with the rebuild flag, 0 without.
  std::vector<int32_t> rewrites() {
    // Taking the queue empties it, so every call reports only what was posted since the one
    // before, and commands of other modes are dropped with it. An edit that posts nothing
    // therefore gives an empty list.
    std::vector<int32_t> out;
    for (const TSytleChangeLink& c : takeQueued())
      if (c.mode == scm_LayuiShowDataListSetToCellInfo) out.push_back(c.int32[1]);
    return out;
  }
  // The result is a copy, so later edits do not show in it; an id that is not in the list gives a
  // null value.
  static TJson rowOf(TExcel& g, int32_t id) {
    TExcel::TLock l(g);
    for (const TLayuiRow& r : g.FLayuiStyle.dataList)
      if (layuiRowId(r.get()) == id) return *r;
    return TJson();
  }
  static int32_t intOf(TExcel& g, int32_t id, const char* field) {
    // The copy is kept in a local because layuiRowInt takes its address.
    const TJson row = rowOf(g, id);
    return layuiRowInt(&row, field);
  }
  static std::vector<int32_t> dataIds(TExcel& g) {
    TExcel::TLock l(g);
    return ids(g.FLayuiStyle.dataList);
  }
  static std::vector<std::string> codes(TExcel& g) {
    TExcel::TLock l(g);
    std::vector<std::string> out;
    for (const TLayuiRow& r : g.FLayuiStyle.dataList) out.push_back(layuiRowCode(r.get()));
    return out;
  }
};

// Two levels of accounts: rows 1, 3 and 4 are roots with four-digit codes, rows 2 and 5 are
// children with two digits more. Roots 1 and 4 are open with one child each, while 3 is closed and
// childless, which makes it the parent to insert under.
const std::vector<std::string> kAccounts = {
    R"({"id":1,"code":"1001","text":"现金","level":1,"excepand":1,"child_count":1})",
    R"({"id":2,"code":"100101","text":"人民币","level":2,"parent_id":1})",
    R"({"id":3,"code":"1002","text":"银行","level":1,"child_count":0})",
    R"({"id":4,"code":"2001","text":"借款","level":1,"excepand":1,"child_count":1})",
    R"({"id":5,"code":"200101","text":"短期","level":2,"parent_id":4})",
};

TEST_F(DataTableRowEdit, Inserts) {
  struct TCase {
    const char* name;
    std::string row;
    bool show, hideOthers;
    std::vector<int32_t> ids;       // the data list after the insert
    std::vector<int32_t> rewrite;   // posted rewrites
    int32_t parentMark;             // "child_count" of row 3 (-1: not looked at)
    std::vector<int32_t> openRows;  // rows whose "excepand" is 1
  };
  // Row 6 belongs directly behind its parent 3 and before root 4, giving 1, 2, 3, 6, 4, 5. The
  // duplicate id must leave the list as it was and post no rewrite. Hiding the others gives the
  // same data list as showing the row, since hidden rows stay in the data.
  const TCase cases[] = {
      {"a duplicate id", R"({"id":2,"code":"100102","text":"外币","level":2,"parent_id":1})", false, false,
       {1, 2, 3, 4, 5}, {}, -1, {1, 4}},
      {"under a closed parent", R"({"id":6,"code":"100201","text":"工行","level":2,"parent_id":3})", false, false,
       {1, 2, 3, 6, 4, 5}, {1}, 1, {1, 4}},
      {"shown: the parent opens", R"({"id":6,"code":"100201","text":"工行","level":2,"parent_id":3})", true, false,
       {1, 2, 3, 6, 4, 5}, {1}, 1, {1, 3, 4}},
      {"others hidden", R"({"id":6,"code":"100201","text":"工行","level":2,"parent_id":3})", true, true,
       {1, 2, 3, 6, 4, 5}, {1}, 1, {1, 3, 4}},
  };
  for (const TCase& c : cases) {
    const auto g = tree("scene=aux_list,cell:[field:text code_code_format:42]", kAccounts);
    // tree() may leave commands behind; they are dropped so that the rewrites counted below belong
    // to the insert.
    takeQueued();
    // The last argument skips the sibling fill, which the next test covers.
    g->LayuiTableInsertRow(c.row, c.show, c.hideOthers, true);
    EXPECT_EQ(dataIds(*g), c.ids) << c.name;
    EXPECT_EQ(rewrites(), c.rewrite) << c.name;
    if (c.parentMark >= 0) EXPECT_EQ(intOf(*g, 3, "child_count"), c.parentMark) << c.name;
    std::vector<int32_t> open;
    // Open rows are collected in list order, so the expected ids follow the data list and not the
    // order in which rows were opened.
    for (int32_t id : dataIds(*g))
      if (intOf(*g, id, "excepand") == 1) open.push_back(id);
    EXPECT_EQ(open, c.openRows) << c.name;
  }
  // Nothing for empty or broken text.
  const auto g = tree("scene=aux_list,cell:[field:text]", kAccounts);
  takeQueued();
  g->LayuiTableInsertRow("", true, false, false);
  g->LayuiTableInsertRow("{broken", true, false, false);
  EXPECT_TRUE(rewrites().empty());
}

TEST_F(DataTableRowEdit, AnAccountInsertFillsItsSiblingsWhenTheCacheAnswers) {
  TLogCapture log;
  const int32_t scene = cashSceneByName("cs_ac_code");
  // The scene number is the key for the rows below and part of the expected request, so the test
  // stops here if the name is unknown.
  ASSERT_GT(scene, 0);
  source->sceneRows[scene] = {
      sourceRow({{"id", 6}, {"code", "100201"}, {"text", "工行"}, {"level", 2}, {"parent_id", 3}}),
      sourceRow({{"id", 7}, {"code", "100202"}, {"text", "农行"}, {"level", 2}, {"parent_id", 3}}),
      sourceRow({{"id", 8}, {"code", "100203"}, {"text", "建行"}, {"level", 2}, {"parent_id", 3}})};
  // Answers are held back until release(), which lets the test look at the table between the
  // insert and the arrival of the siblings.
  source->holdDeliveries = true;
  const auto g = tree("scene=ac_code,cell:[field:text code_code_format:42]", kAccounts);
  takeQueued();
  g->LayuiTableInsertRow(R"({"id":7,"code":"100202","text":"农行","level":2,"parent_id":3})", false, false, false);
  // One request goes out for the children of parent 3, while the inserted row is already in the
  // list and has posted its own rewrite.
  EXPECT_EQ(source->requests(), std::vector<std::string>{"child " + std::to_string(scene) + " 3"});
  EXPECT_EQ(rewrites(), std::vector<int32_t>{1});
  ASSERT_EQ(log.On("科目树插入").size(), 1u);
  // The shown count is 5 before and after: parent 3 is closed and the insert did not ask to show
  // the row, so it enters the data without becoming visible.
  EXPECT_EQ(log.On("科目树插入")[0],
            "科目树插入(表格加行)：编码=100202 id=7 上级ID=3 插入前显示行数=5 插入后显示行数=5 父是否展开=false "
            "是否隐藏其它节点=0 skipSib=0");
  EXPECT_EQ(source->release(), 1);
  // The answer holds 6, 7 and 8. Row 7 is already there, so two are added, and they take their
  // places by code: 100201 goes before 100202 and 100203 after it.
  EXPECT_EQ(dataIds(*g), (std::vector<int32_t>{1, 2, 3, 6, 7, 8, 4, 5}));
  EXPECT_EQ(rewrites(), std::vector<int32_t>{1});
  ASSERT_EQ(log.On("科目树插入").size(), 2u);
  // The last field of the line is cut off at the final space, so its value is not compared.
  EXPECT_EQ(log.On("科目树插入")[1].substr(0, log.On("科目树插入")[1].rfind(' ')),
            "科目树插入(补兄弟)：上级ID=3 补了几条兄弟=2");

  // An answer bringing nothing new changes nothing and says nothing.
  g->LayuiTableInsertRow(R"({"id":9,"code":"100204","text":"中行","level":2,"parent_id":3})", false, false, false);
  // The rewrite of inserting row 9 is dropped first; what follows must come from the answer alone.
  takeQueued();
  EXPECT_EQ(source->release(), 1);
  EXPECT_TRUE(rewrites().empty());
  // The third line is the insert of row 9 itself. Its answer brought 6, 7 and 8 again, all
  // present, so no fill line was added.
  EXPECT_EQ(log.On("科目树插入").size(), 3u);

  // Skipped when asked, and with the other rows hidden.
  g->LayuiTableInsertRow(R"({"id":10,"code":"100205","text":"交行","level":2,"parent_id":3})", false, false, true);
  g->LayuiTableInsertRow(R"({"id":11,"code":"100206","text":"招行","level":2,"parent_id":3})", false, true, false);
  // Zero released answers means that neither insert sent a request.
  EXPECT_EQ(source->release(), 0);
}

TEST_F(DataTableRowEdit, AnAccountInsertedUnderACodeTypeRootShiftsAndOpensIt) {
  source->sceneRows[cs_ac_code_type] = {
      sourceRow({{"id", 1}, {"header", "1"}, {"text", "资产"}, {"fx", " 2 "}, {"is_stop", 0}})};
  // With code_type_root the code types become the top rows of the tree, and each takes its id
  // negated: type 1 is row -1, which keeps it apart from an account with id 1.
  const auto g = table("scene=ac_code,code_type_root=1,cell:[field:code code_code_format:32 tree:1,field:title]");
  g->showLayuiListData();
  drain();
  ASSERT_EQ(dataIds(*g), std::vector<int32_t>{-1});
  // The root has to start closed, otherwise finding it open after the insert would prove nothing.
  ASSERT_NE(intOf(*g, -1, "excepand"), 1);
  takeQueued();
  g->LayuiTableInsertRow(R"({"id":11,"code":"101","title":"现金","level":1})", false, false, true);
  // The account moves one level down to make room for the root above it: level 1 becomes 2, and
  // the account's own level stays readable in "ac_level".
  EXPECT_EQ(intOf(*g, 11, "level"), 2);
  EXPECT_EQ(intOf(*g, 11, "ac_level"), 1);
  EXPECT_EQ(intOf(*g, -1, "excepand"), 1) << "its root opens";
  EXPECT_EQ(rewrites(), std::vector<int32_t>{1});
}

TEST_F(DataTableRowEdit, AFreedGridTakesALateSiblingFillHarmlessly) {
  const int32_t scene = cashSceneByName("cs_ac_code");
  source->sceneRows[scene] = {sourceRow({{"id", 6}, {"code", "100201"}, {"level", 2}, {"parent_id", 3}})};
  source->holdDeliveries = true;
  auto g = tree("scene=ac_code,cell:[field:text code_code_format:42]", kAccounts);
  g->LayuiTableInsertRow(R"({"id":7,"code":"100202","level":2,"parent_id":3})", false, false, false);
  current->freeAllExcel();
  // The test's own reference is dropped too, so the late answer cannot rely on it to reach the
  // grid.
  g.reset();
  takeQueued();
  // The answer is still delivered, and must end without posting anything.
  EXPECT_EQ(source->release(), 1);
  EXPECT_TRUE(queued().empty());
}

TEST_F(DataTableRowEdit, UpdatesInPlaceAndBySerial) {
  TLogCapture log;
  auto g = tree("scene=aux_list,cell:[field:text code_code_format:42]", kAccounts);
  {
    // These two fields are set directly because the starting rows lack them. The update below
    // sends an empty "op_btn" and no "ac_level", and both values have to survive.
    TExcel::TLock l(*g);
    (*g->FLayuiStyle.dataList[0])["op_btn"] = "edit";
    (*g->FLayuiStyle.dataList[0])["ac_level"] = 2;
  }
  takeQueued();
  // Same parent, new code: the row keeps its place and its tree fields.
  g->LayuiTableUpdateRow(R"({"id":1,"code":"1009","text":"库存现金","level":7,"excepand":0,"child_count":0,"op_btn":""})",
                         false, false);
  EXPECT_EQ(dataIds(*g), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Code and text come from the update, while its level 7, closed state and child count 0 are
  // ignored: those fields describe the row's place in the tree, and the place did not change.
  const TJson one = rowOf(*g, 1);
  EXPECT_EQ(one["code"], "1009");
  EXPECT_EQ(one["text"], "库存现金");
  EXPECT_EQ(one["level"], 1);
  EXPECT_EQ(one["excepand"], 1);
  EXPECT_EQ(one["child_count"], 1);
  EXPECT_EQ(one["op_btn"], "edit");
  EXPECT_EQ(one["ac_level"], 2);
  // The flag is 0 because an update in place asks for a rewrite without the rebuild.
  EXPECT_EQ(rewrites(), std::vector<int32_t>{0});
  EXPECT_EQ(log.On("科目修改"), std::vector<std::string>{"科目修改 原地更新 id=1 level=1 excepand=1"});

  // A row without a level or an expand mark logs them as 0.
  g = tree("scene=aux_list,cell:[field:text]", {R"({"id":9,"code":"3001","text":"旧"})"});
  takeQueued();
  g->LayuiTableUpdateRow(R"({"id":9,"code":"3001","text":"新"})", false, false);
  EXPECT_EQ(rowOf(*g, 9)["text"], "新");
  // The capture keeps the lines of the whole test, so the line of the first update is expected
  // again in front.
  EXPECT_EQ(log.On("科目修改"), (std::vector<std::string>{"科目修改 原地更新 id=1 level=1 excepand=1",
                                                         "科目修改 原地更新 id=9 level=0 excepand=0"}));

  // Not there by id: found by its client serial, updated the same way without a log line.
  g = tree("scene=aux_list,cell:[field:text]",
           {R"({"id":1000000001,"code":"3001","text":"新","level":1,"client_sn":"88"})"});
  takeQueued();
  // No row has id 77, but the serial "88" matches, so the row with the long id takes over id 77
  // and the new text. Its level stays 1 although the update says 3.
  g->LayuiTableUpdateRow(R"({"id":77,"code":"3001","text":"新科目","client_sn":"88","level":3})", false, false);
  EXPECT_EQ(rowOf(*g, 77)["text"], "新科目");
  EXPECT_EQ(rowOf(*g, 77)["level"], 1);
  EXPECT_EQ(rewrites(), std::vector<int32_t>{0});
  // A serial of "0" or none at all leaves the update without a row to go to; it must not be added
  // as a new row.
  g->LayuiTableUpdateRow(R"({"id":78,"text":"x","client_sn":"0"})", false, false);
  g->LayuiTableUpdateRow(R"({"id":79,"text":"x"})", false, false);
  EXPECT_TRUE(rewrites().empty());
  EXPECT_EQ(log.On("科目修改").size(), 2u);
}

TEST_F(DataTableRowEdit, AMoveCarriesTheIdPathSubtree) {
  struct TCase {
    const char* name;
    std::vector<std::string> rows;
    std::string update;
    std::vector<std::string> codes;
    std::map<int32_t, int32_t> levels;
  };
  // In the first case "-3" also begins "-35", so cutting at its first occurrence would spoil the
  // path: 1-35-3 has to become 40-3, and 1-35-3-7 becomes 40-3-7. In the second, "1-" turns up
  // again inside "21-4", so only the leading 1-5 may change and 1-5-21-4 becomes 9-5-21-4.
  const TCase cases[] = {
      {"the own segment alone is stripped",
       {R"({"id":1,"code":"1","level":1})", R"({"id":35,"code":"1-35","level":2,"parent_id":1})",
        R"({"id":3,"code":"1-35-3","level":3,"parent_id":35,"child_count":1,"excepand":1})",
        R"({"id":7,"code":"1-35-3-7","level":4,"parent_id":3})", R"({"id":40,"code":"40","level":1})"},
       R"({"id":3,"code":"40-3","level":2,"parent_id":40})",
       {"1", "1-35", "40", "40-3", "40-3-7"},
       {{3, 2}, {7, 3}}},
      {"the old path only at the start",
       {R"({"id":1,"code":"1","level":1})", R"({"id":5,"code":"1-5","level":2,"parent_id":1})",
        R"({"id":21,"code":"1-5-21","level":3,"parent_id":5})", R"({"id":4,"code":"1-5-21-4","level":4,"parent_id":21})",
        R"({"id":9,"code":"9","level":1})"},
       R"({"id":5,"code":"9-5","level":2,"parent_id":9})",
       {"1", "9", "9-5", "9-5-21", "9-5-21-4"},
       {{5, 2}, {21, 3}, {4, 4}}},
  };
  for (const TCase& c : cases) {
    const auto g = tree("scene=aux_list,cell:[field:text]", c.rows);
    takeQueued();
    g->LayuiTableUpdateRow(c.update, false, false);
    EXPECT_EQ(codes(*g), c.codes) << c.name;
    // Descendants shift by as much as the moved row: in the first case row 3 goes from level 3 to
    // 2 and row 7 from 4 to 3, in the second both parents are on level 1 and no level changes.
    for (const auto& [id, level] : c.levels) EXPECT_EQ(intOf(*g, id, "level"), level) << c.name << id;
    EXPECT_EQ(rewrites(), std::vector<int32_t>{0}) << c.name;
  }
  // The moved row keeps its child mark and open state; the old parent loses its mark.
  const auto g = tree("scene=aux_list,cell:[field:text]", cases[0].rows);
  // The update text carries neither "excepand" nor "child_count", so both values must come from
  // the row as it was before the move.
  g->LayuiTableUpdateRow(cases[0].update, false, false);
  EXPECT_EQ(rowOf(*g, 3)["excepand"], 1);
  EXPECT_EQ(rowOf(*g, 3)["child_count"], 1);
  EXPECT_EQ(intOf(*g, 35, "child_count"), 0);
}

TEST_F(DataTableRowEdit, DeletesTakeTheSubtreeAndRepairTheParent) {
  auto g = tree("scene=aux_list,cell:[field:text code_code_format:42]", kAccounts);
  takeQueued();
  g->LayuiTableDeleteRowById(2, false);
  EXPECT_EQ(dataIds(*g), (std::vector<int32_t>{1, 3, 4, 5}));
  EXPECT_EQ(intOf(*g, 1, "child_count"), 0) << "its last child went";
  EXPECT_EQ(rewrites(), std::vector<int32_t>{0});
  g->LayuiTableDeleteRowById(4, false);
  EXPECT_EQ(dataIds(*g), (std::vector<int32_t>{1, 3})) << "with its subtree";
  g->LayuiTableDeleteRowById(0, false);
  g->LayuiTableDeleteRowById(99, false);
  // With true the row is deleted but no rewrite is posted, which leaves the redraw to the caller.
  g->LayuiTableDeleteRowById(1, true);
  EXPECT_EQ(dataIds(*g), (std::vector<int32_t>{3}));
  // The list covers four calls since the last look: deleting 4 posted one rewrite, ids 0 and 99
  // matched no row, and deleting 1 was silent.
  EXPECT_EQ(rewrites(), std::vector<int32_t>{0}) << "only the delete that asked for it";

  g = tree("scene=aux_list,cell:[field:text]",
           {R"({"id":12,"text":"a"})", R"({"id":13,"text":"b"})", R"({"id":15,"text":"c"})"});
  takeQueued();
  // A part that is no number is skipped without stopping the rest, and the whole list posts a
  // single rewrite instead of one for each row.
  g->LayuiTableDeleteRowByIds("12,x,15");
  EXPECT_EQ(dataIds(*g), std::vector<int32_t>{13});
  EXPECT_EQ(rewrites(), std::vector<int32_t>{0});
  g->LayuiTableDeleteRowByIds("");
  EXPECT_TRUE(rewrites().empty());
}

TEST_F(DataTableRowEdit, DirectChildTextQueryAndCheckedRows) {
  auto g = tree("scene=aux_list,cell:[field:text code_code_format:42]",
                {R"({"id":1,"code":"1001","text":"现金","level":1,"excepand":1})",
                 R"({"id":2,"code":"100101","text":" 人民币 ","name":"","level":2,"parent_id":1,"check":1})",
                 R"({"id":3,"code":"1002","text":"银行","level":1,"check":1})",
                 R"({"id":4,"code":"100201","text":"人民币","level":2,"parent_id":3,"check":1})",
                 R"({"id":6,"code":"1003","text":"人民币","level":1})"});
  // The result is the id of the matching child, or 0 for none. The fields here are not in the
  // order of the call, which takes the excluded id before the field name.
  struct TCase {
    int32_t parent;
    const char *title, *field;
    int32_t exclude, id;
  };
  // Row 2 matches although its text has blanks around it, and also when "name" is asked for, since
  // its name is empty and the text stands in. Excluding row 2 leaves parent 1 without a match.
  // Parent 0 means the top level, so it finds row 6 and not the equal texts further down, and a
  // blank title matches nothing.
  for (const TCase& c : {TCase{1, "人民币", "", 0, 2}, TCase{1, "人民币", "name", 0, 2}, TCase{1, "人民币", "", 2, 0},
                         TCase{3, "人民币", "", 0, 4}, TCase{0, "人民币", "", 0, 6}, TCase{1, " ", "", 0, 0},
                         TCase{1, "美元", "", 0, 0}})
    EXPECT_EQ(g->LayuiDirectChildTextExists(c.parent, c.title, c.exclude, c.field), c.id)
        << c.parent << " " << c.title << " " << c.field << " " << c.exclude;

  // Checked rows: only shown ones are listed; both values of the flag answer the same.
  EXPECT_EQ(g->LayuiChexckRowsId(false), "2,3");
  EXPECT_EQ(g->LayuiChexckRowsId(true), "2,3");
  EXPECT_TRUE(g->LayuiHaveRowChecked());
  g = tree("scene=aux_list,cell:[field:text]", {R"({"id":1,"text":"a"})"});
  EXPECT_FALSE(g->LayuiHaveRowChecked());
  {
    TExcel::TLock l(*g);
    // The check-all mark counts by itself: the only row here carries no check of its own.
    g->FLayuiStyle.allcheck = true;
  }
  EXPECT_TRUE(g->LayuiHaveRowChecked());
}

TEST_F(DataTableRowEdit, TheQueryLoadsOnlyTablesWithoutADataFunction) {
  TLogCapture log;
  auto g = table("scene=ac_code,limit=10,cell:[field:text]");
  // The table is moved off page 1 first, so that the query's return to page 1 can be seen both in
  // the table and in its request.
  g->setLayuiPage(4);
  g->LayuiQuery("code like 10");
  EXPECT_EQ(g->LayuiPage(), 1);
  ASSERT_FALSE(source->requests().empty());
  EXPECT_EQ(source->requests().back(), "ac_code page=1 limit=10 where=code like 10");
  // Only the length of the condition is logged: "code like 10" has 12 characters.
  EXPECT_EQ(log.On("凭证列表查询").back(), "LayuiQuery scene=ac_code where=<len=12>");  // a search is the user's

  // The count is remembered because the source keeps its earlier requests; an unchanged count
  // proves that the second query asked for nothing.
  const size_t asked = source->requests().size();
  current->freeAllExcel();
  g = table("scene=ac_code,df=getList,limit=10,cell:[field:text]");
  g->setLayuiPage(3);
  g->LayuiQuery("x=1");
  EXPECT_EQ(g->LayuiPage(), 1);
  EXPECT_EQ(source->requests().size(), asked);
  // The condition is still stored and the page reset, so only the loading is left out for a table
  // with a data function.
  TExcel::TLock l(*g);
  EXPECT_EQ(g->FLayuiStyle.where, "x=1");
}

}  // namespace
