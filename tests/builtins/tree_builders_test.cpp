/*
 * Checks the functions that expand packs of account ids and write tree lists as JSON, mostly
 * against TFakeRows, a row source each test fills by hand. A pack such as "|2|3|" goes through
 * expandAcCodePack and then acCodePackToTreeJson, so the order of the first decides the order of
 * the list. Small charts are compared with exact text. A chart of 400 accounts is compared with
 * plainExpand and plainChildCounts, which apply the same rules by brute force. The last test reads
 * the book fixture's cache instead of the fake rows.
 */
#include "builtins/tree_builders.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "cache/cash_engine.h"
#include "cache/scene_slot.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace {
// A chart in memory: rows by position (some hidden, as deleted rows are), found by id as well.
class TFakeRows : public TListRowSource {
 public:
  // The fields are kept as text by key, as the row source interface hands them out. A hidden row
  // keeps its position.
  struct Row {
    std::map<std::string, std::string> f;
    bool hidden = false;
  };
  std::map<TCashSceneStyle, std::vector<Row>> rows;
  std::map<std::pair<TCashSceneStyle, std::string>, size_t> byIdIndex;

  void add(TCashSceneStyle scene, std::map<std::string, std::string> f, bool hidden = false) {
    // The size before the push is the position the row is about to take, so this has to run before
    // the next line, which also moves f away. With a repeated id, emplace keeps the first
    // position.
    byIdIndex.emplace(std::make_pair(scene, f["id"]), rows[scene].size());
    rows[scene].push_back({std::move(f), hidden});
  }
  // Hidden rows are still found here; only atPos leaves them out. Code under test that looks up a
  // parent by id can therefore meet a deleted account.
  std::string byId(TCashSceneStyle scene, int32_t id, std::string_view key) override {
    const auto it = byIdIndex.find({scene, std::to_string(id)});
    return it == byIdIndex.end() ? std::string() : field(rows[scene][it->second], key);
  }
  std::string atPos(TCashSceneStyle scene, int32_t pos, std::string_view key) override {
    const auto& list = rows[scene];
    // A hidden position answers with empty text, just like one past the end. A reader must go on
    // to positions() and not stop at the first empty id.
    if (pos < 0 || size_t(pos) >= list.size() || list[size_t(pos)].hidden) return {};
    return field(list[size_t(pos)], key);
  }
  // Counts hidden rows too, since they still take up positions.
  int32_t positions(TCashSceneStyle scene) override { return int32_t(rows[scene].size()); }

 private:
  static std::string field(const Row& r, std::string_view key) {
    const auto it = r.f.find(std::string(key));
    return it == r.f.end() ? std::string() : it->second;
  }
};

// An empty childCount stands for an account without a cached count, which differs from a cached
// "0".
void addAccountRow(TFakeRows& src, int id, int parent, const std::string& code, const std::string& title,
             const std::string& stop = "0", const std::string& childCount = "", bool hidden = false) {
  src.add(cs_ac_code,
          {{"id", std::to_string(id)},
           {"parent_id", std::to_string(parent)},
           {"code", code},
           {"title", title},
           {"title_full", title},
           {"is_stop", stop},
           {"child_count", childCount}},
          hidden);
}

// Positions list children before their parents, so each pass reaches one level further.
TFakeRows smallChart() {
  // Account 2 is the root of the chain 3, 4, 5, 6, 7. It also has the stopped account 8, with 9
  // below it, and the hidden account 10. Account 1 is a second root with the single child 11. The
  // golden texts in the tests depend on this order of rows.
  TFakeRows src;
  addAccountRow(src, 7, 6, "100201010101", "L5");
  addAccountRow(src, 6, 5, "1002010101", "L4");
  addAccountRow(src, 5, 4, "10020101", "L3");
  addAccountRow(src, 4, 3, "100201", "L2");
  addAccountRow(src, 3, 2, "1002", "银行");
  addAccountRow(src, 8, 2, "1009", "停用", "1");
  addAccountRow(src, 9, 8, "100901", "停用之下");
  addAccountRow(src, 10, 2, "1010", "已删", "0", "", true);
  addAccountRow(src, 2, 0, "10", "资金", "0", "3");
  addAccountRow(src, 1, 0, "1001", "库存现金");
  addAccountRow(src, 11, 1, "100101", "备用金");
  return src;
}

// The pack walk written the plain way: text searches of the whole pack for every row.
std::string plainExpand(TListRowSource& src, std::string pack) {
  // An empty pack and a lone bar come back unchanged, before any bars are added.
  if (pack.empty() || pack == "|") return pack;
  std::vector<std::array<int32_t, 3>> rows;
  // 2000 is simply more than the rows any chart here holds. Positions past the end and hidden ones
  // give empty text, which reads as id 0 and is skipped.
  for (int32_t pos = 0; pos < 2000; ++pos) {
    const int32_t id = TextToInt32Def(src.atPos(cs_ac_code, pos, "id"), 0);
    if (id > 0)
      rows.push_back({id, TextToInt32Def(src.atPos(cs_ac_code, pos, "parent_id"), 0),
                      TextToInt32Def(src.atPos(cs_ac_code, pos, "is_stop"), 0)});
  }
  // Bars on both sides let has() search for whole ids: "|1|" is not found in "|11|". "5|9|13"
  // becomes "|5|9|13|".
  if (pack.back() != '|') pack += '|';
  if (pack.front() != '|') pack = "|" + pack;
  auto has = [&](int32_t id) { return pack.find("|" + std::to_string(id) + "|") != std::string::npos; };
  bool added = true;
  // Stops as soon as a pass adds nothing; 16 passes are the upper limit, which also bounds how
  // deep a chain listed children first can be followed.
  for (int pass = 0; pass < 16 && added; ++pass) {
    added = false;
    // An id appended here is already seen by the rows after it in the same pass, because has()
    // searches the growing text. That fixes the order of the result, which is compared as text and
    // not as a set. The stop flag keeps an account from being added, but one already in the pack
    // still brings in its children.
    for (const auto& [id, parent, stop] : rows)
      if (stop != 1 && !has(id) && parent > 0 && has(parent)) {
        pack += std::to_string(id) + "|";
        added = true;
      }
  }
  return pack;
}

// Child counts the plain way: every entry against every other.
std::vector<int32_t> plainChildCounts(TListRowSource& src, const std::vector<int32_t>& ids) {
  std::vector<int32_t> out;
  for (int32_t id : ids) {
    int32_t n = 0;
    // Walks over entries and not over distinct ids, so a child listed twice counts twice, and a
    // parent listed twice gets the full count at both places.
    for (int32_t other : ids)
      if (other != id && TextToInt32Def(src.byId(cs_ac_code, other, "parent_id"), 0) == id) ++n;
    out.push_back(n);
  }
  return out;
}

nlohmann::json parsed(const std::string& text) {
  // With exceptions off, bad JSON comes back as a discarded value, so the check below can print
  // the text that failed.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << text;
  return j;
}
}  // namespace

TEST(TreeBuilders, ExpandPackFollowsDescendantsAndCutsStoppedAndDeleted) {
  TFakeRows src = smallChart();
  struct Case {
    const char* pack;
    const char* want;
  } cases[] = {
      {"", ""},
      {"|", "|"},
      {"2", "|2|3|4|5|6|7|"},  // five levels below, one level per pass
      {"|1|", "|1|11|"},
      {"|8|", "|8|9|"},  // a stopped account listed itself still brings its children
      {"|3|x||1|", "|3|x||1|4|11|5|6|7|"},
  };
  // Take "|3|x||1|": pass one meets 4 (parent 3) and then 11 (parent 1), and the later passes add
  // 5, 6 and 7 one at a time. The unreadable piece "x" and the empty piece stay in the text
  // untouched.
  for (const Case& c : cases) EXPECT_EQ(expandAcCodePack(src, c.pack), c.want) << c.pack;
}

TEST(TreeBuilders, PackTreeJsonGolden) {
  // The label depends on the level: a root joins code and title with a full-width colon, a deeper
  // entry with a space. Account 9 is written as a root, with parent_id 0 and the colon, although
  // its row names 8 as parent. Account 2 gets child_count 2 from the two entries of 3, not its
  // cached 3.
  TFakeRows src = smallChart();
  // 3 twice is written twice; 9's parent is outside the pack, so it is a root; 4 has a cached
  // count of 0 and no child in the pack.
  EXPECT_EQ(acCodePackToTreeJson(src, "|2|3|3|9|"),
            "[{\"id\":2,\"text\":\"10：资金\",\"code\":\"10\",\"title_full\":\"资金\",\"level\":1,\"parent_id\":0,"
            "\"child_count\":2},"
            "{\"id\":3,\"text\":\"1002 银行\",\"code\":\"1002\",\"title_full\":\"银行\",\"level\":2,\"parent_id\":2,"
            "\"child_count\":0},"
            "{\"id\":3,\"text\":\"1002 银行\",\"code\":\"1002\",\"title_full\":\"银行\",\"level\":2,\"parent_id\":2,"
            "\"child_count\":0},"
            "{\"id\":9,\"text\":\"100901：停用之下\",\"code\":\"100901\",\"title_full\":\"停用之下\",\"level\":1,"
            "\"parent_id\":0,\"child_count\":0}]");
  EXPECT_EQ(acCodePackToTreeJson(src, "|"), "[]");
  // Pieces that are not positive numbers give no entry.
  EXPECT_EQ(acCodePackToTreeJson(src, "|x|-3|"), "[]");
  // A branch whose children are all outside the pack keeps its cached count.
  const auto j = parsed(acCodePackToTreeJson(src, "|2|"));
  EXPECT_EQ(j[0]["child_count"], 3);
  const auto deep = parsed(acCodePackToTreeJson(src, expandAcCodePack(src, "2")));
  // The expanded pack holds 2 to 7, one below the other, so the last entry, 7, stands at level 6.
  ASSERT_EQ(deep.size(), 6u);
  EXPECT_EQ(deep[5]["id"], 7);
  EXPECT_EQ(deep[5]["level"], 6);
}

TEST(TreeBuilders, SetAndMapAgreeWithThePlainWalkOnALargeChart) {
  TFakeRows src;
  // 400 accounts under earlier ones, listed last first so that passes matter; roots every 50,
  // some stopped, some deleted.
  for (int id = 400; id >= 1; --id) {
    // The formula gives a parent between 1 and id - 1, so there can be no cycle: for id 10, 79190
    // % 9 is 8, and the parent is 9. Ids 1, 51, 101 and so on are roots, which also keeps id 1
    // away from a division by zero.
    const int parent = id % 50 == 1 ? 0 : (id * 7919) % (id - 1) + 1;
    addAccountRow(src, id, parent, std::to_string(1000 + id), "A" + std::to_string(id), id % 37 == 0 ? "1" : "0", "",
            id % 53 == 0);
  }
  // The second pack repeats an id and the third lacks its outer bars, so both have to be handled
  // the same way by the two walks.
  for (const std::string pack : {"|51|101|", "|1|1|201|", "5|9|13"}) {
    const std::string expanded = expandAcCodePack(src, pack);
    // Makes sure that the pack really grew; two walks that both added nothing would agree as well.
    EXPECT_GT(expanded.size(), pack.size() + 20) << pack;
    EXPECT_EQ(expanded, plainExpand(src, pack)) << pack;
    std::vector<int32_t> ids;
    // Splitting at the outer bars leaves empty pieces, which read as 0 and are dropped. Repeated
    // ids stay, so ids and items match index by index.
    for (const std::string& p : splitAtChar(expanded, '|'))
      if (TextToInt32Def(p, 0) > 0) ids.push_back(TextToInt32Def(p, 0));
    const auto items = parsed(acCodePackToTreeJson(src, expanded));
    ASSERT_EQ(items.size(), ids.size());
    const auto counts = plainChildCounts(src, ids);
    for (size_t i = 0; i < ids.size(); ++i) {
      // Entries without a child in the pack are passed over, since the count written for them
      // comes from the cached value and not from the pack.
      if (counts[i] > 0) {
        EXPECT_EQ(items[i]["child_count"], counts[i]) << ids[i];
      }
    }
  }
}

TEST(TreeBuilders, PreferredAccount) {
  TFakeRows src = smallChart();
  struct Case {
    const char* pref;
    const char* pack;
    bool allowed;
  } cases[] = {
      {"0", "|2|3|", true},   {"", "|2|3|", true},    {"abc", "|2|3|", true},
      {"2", "|2|3|", false},  // cached children
      {"3", "|2|3|", false},  // a live child in the chart
      {"7", "|2|3|", false},  // a leaf outside the pack
      {" 7 ", "|6|7|", true}, {"11", "", true},
      {"9", "|8|9|", true},
  };
  // A preference that is not a positive number is allowed as it is. A real one must be a leaf and
  // stand in the pack, and an empty pack sets no limit, which is why "11" passes with "".
  for (const Case& c : cases) EXPECT_EQ(acCodePrefAllowed(src, c.pref, c.pack), c.allowed) << c.pref << c.pack;
  // Deleted children do not make a branch.
  TFakeRows only;
  addAccountRow(only, 1, 0, "1", "a");
  addAccountRow(only, 2, 1, "11", "b", "0", "", true);
  EXPECT_FALSE(acCodeHasChildren(only, 1));
  // Account 1 has parent 0, but 0 only marks a root and is not an account with children.
  EXPECT_FALSE(acCodeHasChildren(only, 0));
}

TEST(TreeBuilders, GapRows) {
  // Records are separated by ";;" and fields by bars. This one has 20 fields, and the last is
  // ignored. The second record below has 18 and is dropped, while the later one with 19 is kept.
  // Text between <d> and </d> is cut out, so "<d>资产A</d>x" gives "资产A"; without the closing tag,
  // "<d>100" stays as it is.
  const std::string row =
      "5|k|key|<d>资产A</d>x|4|9|1|0|1|0|1|1|<d>5</d>|<d>100|3|0|0|<d>名</d>|备注|ignored";
  EXPECT_EQ(faGapRowsToJson(row + ";;" + std::string("1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18")),
            "[{\"id\":5,\"text\":\"资产A\",\"kind\":\"k\",\"key\":\"key\",\"font_color\":\"#E04520\",\"ledger_id\":4,"
            "\"year_id\":9,\"gap_name\":1,\"gap_years\":0,\"gap_orig\":1,\"gap_accum\":0,\"gap_code1602\":1,"
            "\"gap_expense\":1,\"pref_years\":\"5\",\"pref_orig\":\"<d>100\",\"pref_accum\":\"3\","
            "\"pref_code1602\":0,\"pref_expense\":0,\"pref_name\":\"名\",\"memo\":\"备注\"}]");
  EXPECT_EQ(faGapRowsToJson(""), "[]");
  // Unset flags and control characters still give a list the picker can read.
  const auto j = parsed(faGapRowsToJson("|a\"b|c\\d|x\r\ny" + std::string(15, '|')));
  // The first field is empty and reads as 0.
  EXPECT_EQ(j[0]["id"], 0);
  EXPECT_EQ(j[0]["gap_code1602"], 0);
  EXPECT_EQ(j[0]["kind"], "a\"b");
  EXPECT_EQ(j[0]["text"], "x\r\ny");
}

// Records end at "#" and fields at "^", and the last field takes the rest, carets included: "部门
// A^B" and "细^节" stay whole. An aux record with an empty text and a timeline record with id 0 are
// left out. An aux id is a running number, and the record's own first field goes to map_idx.
TEST(TreeBuilders, AuxAndTimelineRecords) {
  EXPECT_EQ(auxRecordsToJson(" 3^D^9^部门 A^B # #1^P^2^"),
            "[{\"id\":1,\"level\":1,\"parent_id\":0,\"child_count\":0,\"handle\":0,\"code\":\"S1\",\"text\":\"部门 "
            "A^B\",\"tp\":\"D\",\"sid\":\"9\",\"token\":\"D\",\"acc_id\":\"9\",\"map_idx\":3}]");
  EXPECT_EQ(auxRecordsToJson("1^P^2^"), "[]");
  EXPECT_EQ(timelineRecordsToJson("0^t^k^x^s^b^d#7^标题^类^正文^状态^体^细^节# "),
            "[{\"id\":7,\"level\":1,\"parent_id\":0,\"child_count\":0,\"handle\":0,\"text\":\"正文\",\"title\":"
            "\"标题\",\"kind_text\":\"类\",\"status_text\":\"状态\",\"body\":\"体\",\"detail\":\"细^节\"}]");
  EXPECT_EQ(parsed(timelineRecordsToJson("3^a\\b^\"q\"^line\nbreak^s^b^d"))[0]["text"], "line\nbreak");
  EXPECT_EQ(parsed(auxRecordsToJson("x^\"^\\^a\rb"))[0]["text"], "a\rb");
}

TEST(TreeBuilders, AuxTypeGroups) {
  TFakeRows src;
  // Adds one aux item row; type "0" marks a custom group, and other types must not be listed as
  // one.
  auto item = [&](const std::string& id, const std::string& type, const std::string& text, const std::string& stop,
                  bool hidden = false) {
    src.add(cs_ac_account_item, {{"id", id}, {"type", type}, {"text", text}, {"is_stop", stop}}, hidden);
  };
  // The part before "#" names the groups by letter, and the part after it is the token to tick: C
  // is written with token -4, so it gets checked 1 and D gets 0.
  EXPECT_EQ(auxTypeLettersToJson(src, "DC#-4"),
            "[{\"id\":1,\"level\":1,\"parent_id\":0,\"child_count\":0,\"handle\":0,\"code\":\"S1\",\"text\":\"部门\","
            "\"tp\":\"-1\",\"sid\":\"0\",\"token\":\"-1\",\"acc_id\":\"0\",\"checked\":0,\"map_idx\":1},"
            "{\"id\":2,\"level\":1,\"parent_id\":0,\"child_count\":0,\"handle\":0,\"code\":\"S2\",\"text\":\"客户\","
            "\"tp\":\"-4\",\"sid\":\"0\",\"token\":\"-4\",\"acc_id\":\"0\",\"checked\":1,\"map_idx\":2}]");
  item("7", "0", "项目", "0");
  EXPECT_EQ(parsed(auxTypeLettersToJson(src, "G")).size(), 0u);
  // G is followed by the id of a custom group, whose title comes from the row: G7 finds "项目". A G
  // without an id gives no entry, and an id without a row is shown as itself.
  const auto g = parsed(auxTypeLettersToJson(src, "FG7#7"));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1]["text"], "自定义:项目");
  EXPECT_EQ(g[1]["checked"], 1);
  EXPECT_EQ(parsed(auxTypeLettersToJson(src, "G x"))[0]["text"], "自定义:x");

  // Deleted rows stand before live groups; every live group of type 0 is still found.
  item("8", "0", "gone", "0", true);
  item("9", "0", "gone too", "0", true);
  item("10", "1", "not a group", "0");
  item("11", "0", "stopped", "1");
  item("12", "0", "", "0");
  auto withNew = parsed(auxTypeCustomGroupsToJson(src, ""));
  // Four fixed groups come first, then the live custom groups 7 and 12, then the entry for a new
  // one. Group 12 has no text and shows its id.
  ASSERT_EQ(withNew.size(), 7u);
  EXPECT_EQ(withNew[4]["text"], "自定义:项目");
  EXPECT_EQ(withNew[5]["text"], "自定义:12");
  EXPECT_EQ(withNew[6]["tp"], "newcustom");
  for (const auto& node : withNew) EXPECT_EQ(node["checked"], 0);
  item("13", "0", "名\"引\n号", "0");
  const auto full = parsed(auxTypeCustomGroupsToJson(src, "13"));
  // With a chosen group the entry for a new one is absent: four fixed groups plus 7, 12 and 13
  // make seven again.
  ASSERT_EQ(full.size(), 7u);
  EXPECT_EQ(full[6]["text"], "自定义:名\"引\n号");
  EXPECT_EQ(full[6]["checked"], 1);
}

TEST_F(BookBuiltinsTest, TreeBuildersReadTheCacheAndSkipDeletedAccounts) {
  TListRowSource& src = cacheListRowSource();
  // Accounts 3 and 4 come in under 2, and 9 under 8, in the order of the cached rows.
  EXPECT_EQ(expandAcCodePack(src, "|2|8|"), "|2|8|3|4|9|");
  EXPECT_TRUE(acCodeHasChildren(src, 2));
  EXPECT_FALSE(acCodeHasChildren(src, 3));
  const auto tree = parsed(acCodePackToTreeJson(src, "|2|3|"));
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0]["text"], "1002：银行存款");
  EXPECT_EQ(tree[1]["text"], "100201 工商银行");
  EXPECT_EQ(tree[1]["level"], 2);
  EXPECT_EQ(tree[0]["child_count"], 1);

  // Flags account 4 as deleted directly in the cached rows. The source fetched before this change
  // must show it, so it may not keep a copy of its own.
  TCashSceneData* slot = engine->sceneSlot(cs_ac_code);
  for (TCashDataNode& row : slot->FDataList)
    if (row.d.base.id == 4) row.d.base.flag |= cdf_ClientDeleted;
  EXPECT_EQ(expandAcCodePack(src, "|2|"), "|2|3|");
}
