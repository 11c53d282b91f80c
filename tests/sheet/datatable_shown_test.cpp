// The shown list: expanded ancestors, the query, and the indexed walks against the literal ones.
#include <random>

#include "cache/code_levels.h"
#include "cache/scenes.h"
#include "datatable_fixture.h"
#include "runtime/json_text.h"

namespace {
using TJson = nlohmann::ordered_json;

// The walks as first written, every row against the whole list: the reference.
bool literalAncestorShown(const TLayuiStyle& l, const std::string& code, int32_t parentId, int32_t depth) {
  // Caps the climb at 20 steps, which also ends a loop of parent ids. In a chain whose levels
  // equal its ids, row 21 meets the level 1 row at depth 19 and passes, while row 22 would need
  // depth 20 and is hidden.
  if (depth >= 20) return false;
  bool result = false;
  for (const TLayuiRow& row : l.dataList) {
    const TJson* r = row.get();
    const std::string rowCode = layuiRowCode(r);
    // A row with the same code is passed over, even under another id, so a coded row can't become
    // its own parent. Rows without a code are not caught here.
    if (!code.empty() && rowCode == code) continue;
    // A positive parent_id decides alone; the code is compared only when there is none. With code
    // 100101 and parent_id 2 the parent is row 2, although 1001 is the parent by code.
    const bool parent = parentId > 0 ? layuiRowId(r) == parentId
                                     : !code.empty() && !rowCode.empty() && CodeIsChildOf(code, rowCode, l.treeCodeFormat) == 1;
    if (!parent) continue;
    // A collapsed parent ends the scan, but with what an earlier matching parent gave, not with a
    // plain false. Several rows can match when codes or ids repeat, so list order is part of the
    // result that the indexed walk has to reproduce.
    if (layuiRowInt(r, "excepand") != 1) return result;
    if (layuiRowLevel(r) == 1) return true;
    // The climb's answer is kept, not returned: a later row that also matches as parent may
    // overwrite it or end the scan.
    result = literalAncestorShown(l, rowCode, layuiRowParentId(r), depth + 1);
  }
  return result;
}

// Returns pointers into the rows of the list, in list order, so they stay valid only as long as
// the list keeps those rows.
std::vector<const TJson*> literalShown(const TLayuiStyle& l) {
  std::vector<const TJson*> out;
  for (const TLayuiRow& row : l.dataList) {
    const TJson* r = row.get();
    const bool q = l.findquery(l.getQueryText(r));
    // The conditional binds weaker than &&, so a level 1 row needs the query alone, and a deeper
    // row needs both its expanded ancestors and the query.
    if (layuiRowLevel(r) == 1 ? q : literalAncestorShown(l, layuiRowCode(r), layuiRowParentId(r), 0) && q)
      out.push_back(r);
  }
  return out;
}

// Every row of the list against the cache, as first written.
void literalReconcile(TLayuiStyle& l, TLayuiCacheSource& source, int scene, bool idPaths) {
  for (const TLayuiRow& row : l.dataList) {
    TJson* r = row.get();
    // client_sn is the key into the cache; a row without one has nothing to look up and keeps its
    // values.
    const int64_t sn = getJsonInt64Ex(r, "client_sn", 0);
    if (sn == 0) continue;
    const TLayuiCachedIdentity c = source.getCashIndexExBySN(scene, uint64_t(sn));
    const int32_t a = layuiRowId(r), b = c.id;
    // The cached id is taken when it equals the row's, or when the row still has a local id and
    // the cache has one below the local range. A row that already has a different server id is
    // left wholly alone, its parent and code included.
    if (b <= 0 || !(a == b || (b < kLayuiLocalId && a >= kLayuiLocalId))) continue;
    if (a != b) (*r)["id"] = b;
    // A parent id is replaced only while it is local, so a row whose own id already agrees can
    // still get its parent's server id here.
    if (layuiRowParentId(r) >= kLayuiLocalId && layuiRowParentId(r) != c.parentId) (*r)["parent_id"] = c.parentId;
    const std::string code = layuiRowCode(r);
    // The last part of the cached code has to be the cached id before the code is taken over. For
    // id 345 and code "3-345" the dash is at 1 and the rest is "345", so it passes; a code without
    // a dash is compared whole.
    const size_t dash = c.code.rfind('-');
    if (idPaths && layuiCodeHoldsLocalId(code) && !c.code.empty() && c.code != code &&
        std::to_string(c.id) == (dash == std::string::npos ? c.code : c.code.substr(dash + 1)))
      (*r)["code"] = c.code;
  }
}

std::vector<const TJson*> pointers(const TLayuiRows& rows) {
  std::vector<const TJson*> out;
  for (const TLayuiRow& r : rows) out.push_back(r.get());
  return out;
}

class DataTableShown : public ::testing::Test {
 protected:
  void SetUp() override {
    source = std::make_shared<TFakeLayuiSource>();
    setLayuiCacheSource(source);
  }
  // The cache source is set globally, so it is taken away again before the fixture's own pointer
  // goes.
  void TearDown() override { setLayuiCacheSource(nullptr); }
  static std::vector<int32_t> ids(const TLayuiRows& rows) {
    std::vector<int32_t> out;
    for (const TLayuiRow& r : rows) out.push_back(layuiRowId(r.get()));
    return out;
  }
  std::shared_ptr<TFakeLayuiSource> source;
};

TEST_F(DataTableShown, EdgeCases) {
  struct TCase {
    const char* name;
    std::string format;
    std::vector<std::string> rows;
    std::string query;  // through AccountShowListQuery first, then a rebuild
    std::vector<int32_t> shown;
  };
  std::vector<std::string> deep;
  // A single chain of 23 expanded rows, each the child of the one before; row 1 has parent_id 0
  // and level 1.
  for (int32_t id = 1; id <= 23; ++id)
    deep.push_back(TJson({{"id", id}, {"parent_id", id - 1}, {"level", id}, {"excepand", 1}}).dump());
  std::vector<int32_t> deepShown;
  // Row 21 has 20 ancestors and is the last one shown; rows 22 and 23 have 21 and 22.
  for (int32_t id = 1; id <= 21; ++id) deepShown.push_back(id);
  // In the first case row 3 is expanded but its parent, row 2, is not, so rows 3 and 4 are both
  // hidden: one collapsed ancestor is enough. In the is_stop=0 case row 1 passes through the 0 in
  // its code 1001 although its is_stop is 1, and row 2 has is_stop 0 but fails on the code.
  const TCase cases[] = {
      {"shown when every ancestor is expanded", "42",
       {R"({"id":1,"code":"1001","excepand":1})", R"({"id":2,"code":"100101","level":2})",
        R"({"id":3,"code":"10010101","level":3,"excepand":1})", R"({"id":4,"code":"1001010101","level":4})",
        R"({"id":5,"code":"1002"})", R"({"id":6,"code":"100201","level":2})"},
       "",
       {1, 2, 5}},
      {"past 20 levels hidden", "", deep, "", deepShown},
      {"parent_id before the code", "42",
       {R"({"id":1,"code":"1001","excepand":1})", R"({"id":2,"code":"1002"})",
        R"({"id":3,"code":"100101","parent_id":2,"level":2})", R"({"id":4,"code":"100102","level":2})"},
       "",
       {1, 2, 4}},
      {"is_stop 0 also matches a code holding 0", "",
       {R"({"id":1,"code":"1001","is_stop":1})", R"({"id":2,"code":"2111","is_stop":0})",
        R"({"id":3,"code":"1001","is_stop":0})"},
       "layuiquery_code=1001&is_stop=0",
       {1, 3}},
      {"is_stop 1 and -1 markers", "",
       {R"({"id":1,"code":"a","is_stop":1})", R"({"id":2,"code":"b"})"}, "is_stop=1", {1}},
      {"is_stop -1 shows all", "", {R"({"id":1,"is_stop":1})", R"({"id":2})"}, "is_stop=-1", {1, 2}},
      {"an empty query shows nothing at once, a rebuild all", "", {R"({"id":1})"}, "", {1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLayuiStyle l;
    l.treeCodeFormat = c.format;
    for (const std::string& r : c.rows) l.dataList.push_back(layuiRow(r));
    int32_t updated = 0;
    // Counts notifications over the calls below: the query must add none, the first rebuild one,
    // and the rebuild with true as its second argument none.
    l.onDataUpdated = [&] { ++updated; };
    l.AccountShowListQuery(c.query, 0);
    if (c.query.empty()) EXPECT_TRUE(l.showdataList.empty());
    // No query is passed here, so the rebuild filters by the entries the call above left in the
    // style.
    l.AccountShowList(nullptr, false);
    EXPECT_EQ(ids(l.showdataList), c.shown);
    EXPECT_EQ(updated, 1);
    l.AccountShowList(nullptr, true);
    EXPECT_EQ(updated, 1) << "suppressed";
  }
}

TEST_F(DataTableShown, TheQueryMatchesRowsWithoutAncestorsAndStays) {
  TLayuiStyle l;
  l.treeCodeFormat = "42";
  for (const char* r : {R"({"id":1,"code":"1001","text":"现金"})", R"({"id":2,"code":"100101","level":2,"text":"库存现金"})",
                        R"({"id":3,"code":"1002","text":"银行"})"})
    l.dataList.push_back(layuiRow(r));
  int32_t updated = 0;
  l.onDataUpdated = [&] { ++updated; };
  // One entry survives: the key is trimmed and lowered to "text". A part without an equals sign,
  // one without a key and one without a value are dropped.
  l.AccountShowListQuery(" Text = 现金 & junk & =x & y= ", 0);
  ASSERT_EQ(l.queryInfo.size(), 1u);
  EXPECT_EQ(l.queryInfo[0].key, "text");
  EXPECT_EQ(ids(l.showdataList), (std::vector<int32_t>{1, 2})) << "the collapsed parent does not hide the match";
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(l.getQueryText(l.dataList[1].get()), "ノ库存现金");
  l.AccountShowList(2, false);
  EXPECT_EQ(ids(l.showdataList), (std::vector<int32_t>{1})) << "the entries stay for rebuilds";
}

// Generated trees, expansions, queries and local rows: the indexed walks give exactly what
// the literal ones give.
TEST_F(DataTableShown, IndexedWalksEqualTheLiteralOnes) {
  const int scene = cashSceneByName("cs_ac_code");
  // Each seed is a complete tree, so the seed in a failure message is enough to build the same one
  // again.
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rnd(seed);
    const bool idPaths = seed % 2 == 0;
    // The source's tree style has to agree with the kind of codes generated, because it decides
    // whether reconciling may rewrite a code.
    source->treeStyles[scene] = idPaths ? 1 : 0;
    source->identities.clear();
    TLayuiStyle indexed, literal;
    indexed.scene = literal.scene = "ac_code";
    const std::string format = idPaths ? "" : "21";
    indexed.treeCodeFormat = literal.treeCodeFormat = format;
    std::vector<std::pair<int32_t, std::string>> made;
    for (int32_t n = 1; n <= 80; ++n) {
      const bool root = made.empty() || rnd() % 5 == 0;
      // The parent is drawn from the rows already made, so it comes earlier in the list, though
      // often far from its child.
      const auto parent = root ? std::pair<int32_t, std::string>{0, ""} : made[rnd() % made.size()];
      const bool local = rnd() % 6 == 0;
      const int32_t id = local ? kLayuiLocalId + n : n;
      std::string code;
      if (idPaths)
        code = (root ? "" : parent.second + "-") + std::to_string(id);
      else
        code = root ? std::to_string(n % 9 + 1) + "0" : parent.second + std::to_string(n % 10);
      // The depth follows from the code: dashes plus one for id paths, length less one for the
      // "21" format, so "50" is level 1 and "507" level 2.
      const int32_t level = static_cast<int32_t>(idPaths ? std::count(code.begin(), code.end(), '-') + 1 : code.size() - 1);
      TJson row = {{"id", id}, {"code", code}, {"level", rnd() % 7 == 0 ? 0 : level}, {"excepand", rnd() % 3 ? 1 : 0},
                   {"is_stop", rnd() % 2}, {"text", "t" + std::to_string(rnd() % 5)}, {"client_sn", n}};
      // About half of the children carry a parent_id. One in ten of those is a random number from
      // 0 to 89, which may fall back to the code, name an unrelated row or name none.
      if (!root && rnd() % 2) row["parent_id"] = rnd() % 10 == 0 ? int32_t(rnd() % 90) : parent.first;
      // Half of the local rows are known to the cache under their number n, so the others must
      // keep their local ids.
      if (local && rnd() % 2) source->identities[uint64_t(n)] = {n, parent.first, (root ? "" : parent.second + "-") + std::to_string(n)};
      const std::string text = row.dump();
      // The text is parsed once per list because reconciling writes into the rows; with shared
      // rows one side's change would show up in the other and hide a difference.
      indexed.dataList.push_back(layuiRow(text));
      literal.dataList.push_back(layuiRow(text));
      made.push_back({id, code});
    }
    const std::string queries[] = {"", "text=t1", "is_stop=0&text=t", "code=1"};
    // Even seeds use id paths, so the empty query and "is_stop=0&text=t" run on id paths, the
    // other two on fixed-width codes.
    const std::string& q = queries[seed % 4];
    if (!q.empty()) {
      indexed.AccountShowListQuery(q, 0);
      literal.AccountShowListQuery(q, 0);
    }
    source->engine = true;
    indexed.AccountShowList(nullptr, true);
    // The indexed rebuild reconciles on its own. The reference has to do it as a separate step
    // before its walk, since ids and codes decide who is whose parent.
    literalReconcile(literal, *source, scene, idPaths);
    std::vector<std::string> a, b;
    for (const TLayuiRow& r : indexed.dataList) a.push_back(r->dump());
    for (const TLayuiRow& r : literal.dataList) b.push_back(r->dump());
    // Stops at the first difference, as shown lists can't be compared once the rows themselves
    // differ. Text is compared because the two lists hold different objects.
    ASSERT_EQ(a, b) << "seed " << seed;
    std::vector<std::string> shownIndexed, shownLiteral;
    for (const TJson* r : pointers(indexed.showdataList)) shownIndexed.push_back(r->dump());
    for (const TJson* r : literalShown(literal)) shownLiteral.push_back(r->dump());
    EXPECT_EQ(shownIndexed, shownLiteral) << "seed " << seed;
  }
}
}  // namespace
