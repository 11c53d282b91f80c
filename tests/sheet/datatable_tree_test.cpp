// The data list as a tree: insertion, duplicates, identities from the cache, child marks and
// expanding.
#include <random>

#include "cache/scenes.h"
#include "datatable_fixture.h"

namespace {
using TJson = nlohmann::ordered_json;

class DataTableTree : public ::testing::Test {
 protected:
  void SetUp() override {
    source = std::make_shared<TFakeLayuiSource>();
    setLayuiCacheSource(source);
    setM10Enabled(1);
  }
  void TearDown() override {
    setLayuiCacheSource(nullptr);
    // The switch is global and some tests end with it off, so it is put back on for whatever runs
    // next.
    setM10Enabled(1);
  }
  static std::vector<int32_t> ids(const TLayuiRows& rows) {
    std::vector<int32_t> out;
    for (const TLayuiRow& r : rows) out.push_back(layuiRowId(r.get()));
    return out;
  }
  std::shared_ptr<TFakeLayuiSource> source;
};

TEST_F(DataTableTree, InsertionPlacesRowsAndRefusesDuplicates) {
  struct TInsert {
    std::string row;
    bool inserted;
  };
  struct TCase {
    const char* name;
    std::string scene, format;
    std::vector<TInsert> inserts;
    std::vector<int32_t> order;
  };
  // In the code-order case row 5 (100101) goes ahead of row 3 (100102), and row 6 with the same
  // code as 3 goes behind it, but after 3's child 4, so a subtree isn't split. In the duplicate
  // case row 4's text " T " is trimmed and also compared with row 5's title "T". Where two rows
  // share code 1001, row 9 goes under the first; the second is pushed down by the insert and not
  // visited, so one copy results.
  const TCase cases[] = {
      {"a level-2 row without its parent", "", "", {{R"({"id":2,"parent_id":1,"level":2})", false}}, {}},
      {"a present id", "", "", {{R"({"id":1,"level":1})", true}, {R"({"id":1,"code":"x"})", false}}, {1}},
      {"same parent and code, or trimmed text or title, under another id",
       "",
       "",
       {{R"({"id":1})", true},
        {R"({"id":2,"parent_id":1,"level":2,"code":"a"})", true},
        {R"({"id":3,"parent_id":1,"level":2,"code":"a"})", false},
        {R"({"id":4,"parent_id":1,"level":2,"code":"b","text":" T "})", true},
        {R"({"id":5,"parent_id":1,"level":2,"code":"c","title":"T"})", false}},
       {1, 2, 4}},
      {"parent 0 compares ids only", "", "", {{R"({"id":1,"code":"1001","text":"cash"})", true},
                                               {R"({"id":2,"code":"1001","text":"cash"})", true}}, {1, 2}},
      {"children by code; an equal code after; grandchildren stay",
       "",
       "42",
       {{R"({"id":1,"code":"1001","level":1})", true},
        {R"({"id":3,"code":"100102","level":2})", true},
        {R"({"id":4,"code":"10010201","level":3})", true},
        {R"({"id":5,"code":"100101","level":2})", true},
        {R"({"id":6,"code":"100102","level":2})", true},
        {R"({"id":7,"code":"1002","level":1})", true},
        {R"({"id":8,"code":"100103","level":2})", true}},
       {1, 5, 3, 4, 6, 8, 7}},
      {"rows shifted by the insert are not visited again",
       "",
       "42",
       {{R"({"id":1,"code":"1001"})", true}, {R"({"id":2,"code":"1001"})", true},
        {R"({"id":9,"code":"100101","level":2})", true}},
       {1, 9, 2}},
      {"conf_ rows need a text or a code", "conf_custom", "",
       {{R"({"id":1,"text":" ","code":""})", false}, {R"({"id":2,"text":"x"})", true}}, {2}},
      {"level 0 reads as 1", "", "", {{R"({"id":1,"level":0})", true}}, {1}},
      {"a numeric-text id", "", "", {{R"({"id":"5"})", true}, {R"({"id":5})", false}}, {5}},
      {"the grouped voucher list: each entry line of a voucher, each line once",
       "ac_document_main",
       "",
       {{R"({"id":7,"entry_index":0})", true},
        {R"({"id":7,"entry_index":1})", true},
        {R"({"id":8,"entry_index":0})", true},
        {R"({"id":7,"entry_index":1})", false},
        {R"({"id":7})", false}},
       {7, 7, 8}},
      {"entry lines are told apart in the voucher list only", "ac_code", "",
       {{R"({"id":7,"entry_index":0})", true}, {R"({"id":7,"entry_index":1})", false}}, {7}},
  };
  // The same table runs with the duplicate index and with the plain scan; both have to give the
  // same answers and the same order.
  for (const int m10 : {1, 0}) {
    setM10Enabled(m10);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (m10 ? " (index)" : " (scan)"));
      TLayuiStyle l;
      l.scene = c.scene;
      l.treeCodeFormat = c.format;
      // A refused row must leave the list as it was, so the answers are checked here and the final
      // order after the last insert.
      for (const TInsert& in : c.inserts) EXPECT_EQ(l.jsonItemInsertToDataList(layuiRow(in.row)), in.inserted) << in.row;
      EXPECT_EQ(ids(l.dataList), c.order);
    }
  }
  // A second row qualifying as parent, still ahead of the insert, takes the row again.
  TLayuiStyle twice;
  // Both rows have id 5. Under the first, coded "1", the new row goes behind "1-2", at position 2.
  // The second is still at position 1, ahead of the insert, so the visit reaches it and inserts
  // the row once more. The loop above left the switch off, so this runs with the scan.
  twice.dataList = {layuiRow(R"({"id":5,"code":"1"})"), layuiRow(R"({"id":5,"code":"1-2"})")};
  EXPECT_TRUE(twice.jsonItemInsertToDataList(layuiRow(R"({"id":9,"parent_id":5,"code":"1-2-3","level":3})")));
  EXPECT_EQ(ids(twice.dataList), (std::vector<int32_t>{5, 5, 9, 9}));

  TLayuiStyle l;
  l.treeCodeFormat = "42";
  ASSERT_TRUE(l.jsonItemInsertToDataList(layuiRow(R"({"id":1,"code":"1001"})")));
  ASSERT_TRUE(l.jsonItemInsertToDataList(layuiRow(R"({"id":2,"code":"100101","level":2})")));
  // The insert marks the parent as well; no separate recount is called here.
  EXPECT_EQ(layuiRowInt(l.dataList[0].get(), "child_count"), 1);
  EXPECT_FALSE(l.jsonItemInsertToDataList(nullptr));
}

// Random trees inserted in random order: the index and the scan give the same lists.
TEST_F(DataTableTree, TheSwitchChangesTheMethodNotTheResult) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rnd(seed);
    std::vector<std::string> rows;
    // The entry with id 0 stands for no parent: drawing it makes a level 1 row.
    std::vector<std::pair<int32_t, std::string>> made{{0, ""}};  // id, code
    for (int32_t id = 1; id <= 60; ++id) {
      // This reference points into the vector, and the push_back at the end of the loop may move
      // its storage, so parent must not be used after that.
      const auto& parent = made[rnd() % made.size()];
      // A parent "4" has no dash and gives level 2; "4-9" has one and gives level 3.
      const int32_t level = parent.first == 0 ? 1 : static_cast<int32_t>(std::count(parent.second.begin(), parent.second.end(), '-')) + 2;
      const std::string code = parent.first == 0 ? std::to_string(id) : parent.second + "-" + std::to_string(id);
      const bool byId = rnd() % 2 == 0;
      // Duplicates of several kinds now and then.
      const int32_t rowId = rnd() % 9 == 0 ? 1 + int32_t(rnd() % id) : id;
      const std::string text = "t" + std::to_string(rnd() % 20);
      TJson row = {{"id", rowId}, {"code", code}, {"level", level}, {"text", text}};
      if (byId && parent.first) row["parent_id"] = parent.first;
      rows.push_back(row.dump());
      made.push_back({id, code});
    }
    // The first row stays in front. It is always a level 1 row, since only the no-parent entry
    // existed when it was made, so the list never starts out empty of parents. Other rows may come
    // before their parents and be refused.
    std::shuffle(rows.begin() + 1, rows.end(), rnd);
    std::vector<bool> results[2];
    std::vector<int32_t> lists[2];
    // The switch value is also the index of the result, 0 for the scan and 1 for the index.
    for (const int m10 : {0, 1}) {
      setM10Enabled(m10);
      TLayuiStyle l;
      for (const std::string& r : rows) results[m10].push_back(l.jsonItemInsertToDataList(layuiRow(r)));
      lists[m10] = ids(l.dataList);
    }
    // The answers are compared as well as the lists, because a list of ids alone would not tell
    // which of two rows with one id was refused.
    EXPECT_EQ(results[0], results[1]) << "seed " << seed;
    EXPECT_EQ(lists[0], lists[1]) << "seed " << seed;
  }
}

TEST_F(DataTableTree, LocalIdentitiesTakeTheCachedOnes) {
  const int scene = cashSceneByName("cs_ac_code");
  ASSERT_GT(scene, 0);
  source->treeStyles[scene] = 1;  // id paths
  // The map's key is the client_sn and the value holds id, parent id and code.
  source->identities[77] = {345, 3, "3-345"};
  source->identities[78] = {346, 3, "3-346"};
  TLayuiStyle l;
  l.scene = "ac_code";
  ASSERT_TRUE(l.jsonItemInsertToDataList(layuiRow(R"({"id":3,"code":"3"})")));
  // client_sn is text in this row and a number in the next; the one given as text has to find its
  // cached identity too.
  const TLayuiRow local = layuiRow(R"({"id":1000000005,"client_sn":"77","code":"3-1000000005","parent_id":3,"level":2})");
  const TLayuiRow server = layuiRow(R"({"id":345,"client_sn":78,"code":"3-9","parent_id":3,"level":2})");
  // Placed before the cache knew them.
  source->engine = false;
  // With the engine off the insert can't take the cached identity, so the row enters the list
  // under its local id.
  ASSERT_TRUE(l.jsonItemInsertToDataList(local));
  ASSERT_TRUE(l.jsonItemInsertToDataList(server));
  // The index is built before the ids change, so the check below can show that reconciling
  // discards it.
  l.ensureDupIndex();
  ASSERT_EQ(l.dupSyncedCount, 3);
  source->engine = true;
  EXPECT_TRUE(l.reconcileCashIdentities(nullptr));
  // The list holds this same row object, so the change is visible through the pointer kept here.
  EXPECT_EQ(layuiRowId(local.get()), 345);
  EXPECT_EQ(layuiRowCode(local.get()), "3-345");
  EXPECT_EQ(layuiRowId(server.get()), 345) << "a cached 346 leaves a server id alone";
  EXPECT_EQ(layuiRowCode(server.get()), "3-9");
  EXPECT_EQ(l.dupSyncedCount, -1) << "the duplicate index is rebuilt at next use";
  EXPECT_FALSE(l.reconcileCashIdentities(nullptr)) << "nothing left to change";
  // The refusal has to come from an index built anew, because the old one was made before the
  // local row became 345.
  EXPECT_FALSE(l.jsonItemInsertToDataList(layuiRow(R"({"id":345})")));
  // A flat table keeps its codes.
  source->treeStyles[scene] = 0;
  source->identities[79] = {347, 3, "3-347"};
  const TLayuiRow flat = layuiRow(R"({"id":1000000006,"client_sn":79,"code":"3-1000000006"})");
  // With the engine on, the insert reconciles the row itself: the id becomes 347, and the code
  // keeps its local part because this table has no id paths.
  EXPECT_TRUE(l.jsonItemInsertToDataList(flat));
  EXPECT_EQ(layuiRowId(flat.get()), 347);
  EXPECT_EQ(layuiRowCode(flat.get()), "3-1000000006");
}

TEST_F(DataTableTree, ExpandingTheParentChain) {
  TLayuiStyle l;
  for (int32_t id = 1; id <= 25; ++id)
    l.dataList.push_back(layuiRow(TJson({{"id", id}, {"parent_id", id - 1}}).dump()));
  // The climb is limited to 20 rows, from 25 down to 6; rows 5 to 1 stay collapsed although they
  // are ancestors too.
  l.ExpandParentChainByParentId(25);
  for (int32_t id = 1; id <= 25; ++id)
    EXPECT_EQ(layuiRowInt(l.dataList[size_t(id - 1)].get(), "excepand"), id > 5 ? 1 : 0) << id;
  EXPECT_EQ(layuiRowParentId(l.dataList[24].get()), 24) << "never written";

  TLayuiStyle cycle;
  // Rows 1 and 2 are each other's parent, so the climb has to end by itself. Row 3 is a child of
  // 1, not an ancestor, and stays as it is.
  cycle.dataList = {layuiRow(R"({"id":1,"parent_id":2})"), layuiRow(R"({"id":2,"parent_id":1})"),
                    layuiRow(R"({"id":3,"parent_id":1})")};
  cycle.ExpandParentChainByParentId(1);
  EXPECT_EQ(layuiRowInt(cycle.dataList[0].get(), "excepand"), 1);
  EXPECT_EQ(layuiRowInt(cycle.dataList[1].get(), "excepand"), 1);
  EXPECT_EQ(layuiRowInt(cycle.dataList[2].get(), "excepand"), 0);
}

TEST_F(DataTableTree, ChildMarks) {
  // Only the rows right after a row count as its children.
  TLayuiStyle l;
  l.dataList = {layuiRow(R"({"id":1,"code":"1","child_count":1})"), layuiRow(R"({"id":2,"code":"2"})"),
                layuiRow(R"({"id":3,"code":"1-3"})")};
  l.ReAccountNodeChildById(1);
  // Row "1-3" is a child by code, but "2" stands between them, so the count falls from 1 to 0.
  // After the swap it follows directly and counts again.
  EXPECT_EQ(layuiRowInt(l.dataList[0].get(), "child_count"), 0);
  std::swap(l.dataList[1], l.dataList[2]);
  l.ReAccountNodeChildById(1);
  EXPECT_EQ(layuiRowInt(l.dataList[0].get(), "child_count"), 1);

  // After a removal: ancestors recounted, one left without children collapsed.
  TLayuiStyle r;
  r.dataList = {layuiRow(R"({"id":1,"code":"1","level":1,"excepand":1})"),
                layuiRow(R"({"id":2,"code":"1-2","level":2,"excepand":1,"child_count":1})"),
                layuiRow(R"({"id":4,"code":"4","level":1,"excepand":1,"child_count":1})")};
  // The removed row is given by id and code since it is no longer in the list. Row "1" still has
  // "1-2" behind it and stays expanded. Row "1-2" is followed by "4", so it drops to 0 and
  // collapses. Row "4" is no ancestor of "1-2-9" and keeps its count of 1 although nothing follows
  // it.
  r.ReAccountParentChildCountAndExcepand(3, "1-2-9", false, false);
  EXPECT_EQ(layuiRowInt(r.dataList[0].get(), "child_count"), 1);
  EXPECT_EQ(layuiRowInt(r.dataList[0].get(), "excepand"), 1);
  EXPECT_EQ(layuiRowInt(r.dataList[1].get(), "child_count"), 0);
  EXPECT_EQ(layuiRowInt(r.dataList[1].get(), "excepand"), 0);
  EXPECT_EQ(layuiRowInt(r.dataList[2].get(), "child_count"), 1);

  // Marking: code ancestors at any depth, a larger count kept; the visit stops at the row itself.
  TLayuiStyle m;
  m.treeCodeFormat = "42";
  m.dataList = {layuiRow(R"({"id":1,"code":"1001"})"), layuiRow(R"({"id":2,"code":"100101","child_count":5})"),
                layuiRow(R"({"id":3,"code":"10010101"})"), layuiRow(R"({"id":4,"code":"1001"})")};
  // This overload takes the row itself. Row 1 is its grandparent by code and gets a count of 1,
  // while row 2 keeps its 5 because marking doesn't lower a count.
  m.ReAccountParentChildCountAndExcepand(m.dataList[2].get(), false, false);
  EXPECT_EQ(layuiRowInt(m.dataList[0].get(), "child_count"), 1);
  EXPECT_EQ(layuiRowInt(m.dataList[1].get(), "child_count"), 5);
  EXPECT_EQ(layuiRowInt(m.dataList[3].get(), "child_count"), 0) << "after the row itself";
  m.ReAccountParentChildCountAndExcepand(m.dataList[2].get(), false, true);
  EXPECT_EQ(layuiRowInt(m.dataList[3].get(), "child_count"), 1) << "hideOtherNode visits every row";
  // By parent id only the parent.
  const TLayuiRow byId = layuiRow(R"({"id":9,"parent_id":3,"code":"1001010101"})");
  m.ReAccountParentChildCountAndExcepand(byId.get(), false, false);
  EXPECT_EQ(layuiRowInt(m.dataList[2].get(), "child_count"), 1);
}
}  // namespace
