/*
 * Checks how a scene's rows are put into tree order and how that order is stored: entries of id,
 * row index, level, code and child flag, joined by semicolons. Small hand-made trees fix the rules
 * for dashed codes and account codes, full titles, labels and inserting one row into a stored
 * order. After that, sortTree is compared over random trees with transcribedSortTree, a slow
 * version that follows the rule literally. Both get the same rows and lose the same ones midway,
 * so their texts and child flags must be identical.
 */
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "book_fixture.h"
#include "cache/cache_text.h"
#include "cache/code_levels.h"
#include "cache/views/tree_order.h"
#include "runtime/int_text.h"

namespace {

class TreeOrder : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    openTheBook();
  }
};

// A slot of its own for a scene, with the engine slot's client-ext names.
std::unique_ptr<TCashSceneData> looseSlot(TCashData& engine, TCashSceneStyle scene) {
  auto s = std::make_unique<TCashSceneData>();
  // The guard is released after s has moved into the return value. That works because the mutex is
  // part of the heap object, which the caller then owns.
  std::lock_guard lock(s->FLock);
  s->setSceneIndex(scene);
  std::string names;
  for (const std::string& n : engine.sceneSlot(scene)->FClientExtName) names += n + ",";
  s->setExtName(names);
  return s;
}

TCashDataNode& addRow(TCashSceneData& s, int32_t id, const std::string& code, int32_t level, int32_t parent = 0,
                      const std::string& text = "t") {
  std::lock_guard lock(s.FLock);
  TCashDataNode& row = s.appendRow(id);
  row.strValue.level_code = code;
  row.d.level.level = level;
  row.d.level.parent_id = parent;
  row.strValue.fetch_text = text;
  s.FDictID[id] = row.index;
  return row;
}

std::vector<std::string> codesOf(const std::string& treeSort) {
  std::vector<std::string> codes;
  for (const std::string& entry : splitPlainText(treeSort, ';')) {
    const std::vector<std::string> f = splitPlainText(entry, ',');
    // Shortens an entry to code and child flag, so "3,2,1,1,1" becomes "1:1". An entry without
    // exactly five fields is returned whole and shows up in a failed comparison.
    codes.push_back(f.size() == 5 ? f[3] + ":" + f[4] : entry);
  }
  return codes;
}

// The stored order's procedure step by step, as the rule is written: copy the live rows,
// sort the copies, then place each row after its parent's subtree, rebuilding the code map
// after every insertion.
std::string transcribedSortTree(TCashSceneData& s, uint8_t style, const std::string& codeFormat,
                                const std::function<void(TCashSceneData&)>& meanwhile) {
  const bool dashed = style == 1;
  // A row with any of these three flag bits is left out, both when copying and again when placing.
  auto live = [](const TCashDataNode& r) { return !(r.d.base.flag & (0x800 | 0x1000 | 0x4000)); };
  std::vector<TCashDataNode> copies;
  {
    std::lock_guard lock(s.FLock);
    if (dashed) s.registerLocalIdAliases();
    for (const TCashDataNode& r : s.FDataList)
      if (live(r) && (!TrimBlanks(r.strValue.fetch_text).empty() || !TrimBlanks(r.strValue.level_code).empty()))
        copies.push_back(r);
  }
  // Called with the lock released, because the callback takes the lock itself and changes rows
  // between copying and placing.
  if (meanwhile) meanwhile(s);
  // The stable sort keeps rows that compare equal, such as two with the same code, in their slot
  // order, which makes the result unique.
  std::stable_sort(copies.begin(), copies.end(), [&](const TCashDataNode& a, const TCashDataNode& b) {
    return compareTreeOrder(a, b, dashed) < 0;
  });
  std::lock_guard lock(s.FLock);
  std::vector<TCashDataNode*> ordered;
  std::map<std::string, size_t> map;
  for (const TCashDataNode& copy : copies) {
    // The copies decide only the sequence. Each row is looked up again by id and skipped if it has
    // gone since, and its code and level are read from the slot.
    TCashDataNode* row = s.getCachIndex(copy.d.base.id, false);
    if (!row || !live(*row)) continue;
    const std::string& code = row->strValue.level_code;
    const std::string parentCode = treeParentCode(code, row->d.level.level, style, codeFormat);
    auto found = map.find(parentCode);
    // A row without a parent code, or whose parent has not been placed, goes to the end as a root.
    if (parentCode.empty() || found == map.end()) {
      ordered.push_back(row);
      map[code] = ordered.size() - 1;
      continue;
    }
    const TCashDataNode* parent = ordered[found->second];
    // The dash in the prefix keeps "12" from passing as a descendant of "1". Account codes have no
    // separator, so there the plain parent code is the prefix.
    const std::string prefix = parent->strValue.level_code + (dashed ? "-" : "");
    size_t at = found->second + 1;
    // Steps over the parent's whole subtree: with 1, 1-2, 1-2-1 in place, a new 1-10 lands at
    // position 3, behind 1-2-1. An entry must be both deeper and share the prefix, so a wrong
    // level ends the run early.
    while (at < ordered.size() && ordered[at]->d.level.level > parent->d.level.level &&
           ordered[at]->strValue.level_code.starts_with(prefix))
      ++at;
    ordered.insert(ordered.begin() + std::ptrdiff_t(at), row);
    // The insertion shifts every later position, so old entries in the map would point to the
    // wrong rows. When a code occurs twice, the later position wins.
    map.clear();
    for (size_t i = 0; i < ordered.size(); ++i) map[ordered[i]->strValue.level_code] = i;
  }
  std::string text;
  for (size_t i = 0; i < ordered.size(); ++i) {
    TCashDataNode& row = *ordered[i];
    uint8_t flag = 0;
    // The flag looks only at the next entry, since a first child directly follows its parent. The
    // last row gets 0, and so does a row followed by one with the same code.
    if (i + 1 < ordered.size()) {
      const std::string& next = ordered[i + 1]->strValue.level_code;
      flag = next != row.strValue.level_code &&
                     CodeIsChildOf(next, row.strValue.level_code, dashed ? std::string() : codeFormat) == 1
                 ? 1
                 : 0;
    }
    row.d.level.child_count = flag;
    if (i > 0) text += ';';
    text += std::to_string(row.d.base.id) + "," + std::to_string(row.index) + "," +
            std::to_string(row.d.level.level) + "," + row.strValue.level_code + "," + std::to_string(flag);
  }
  return text;
}

TEST_F(TreeOrder, DashedAndAccountTreesInTreeOrder) {
  auto dashed = looseSlot(*engine, cs_ac_cashflow);
  addRow(*dashed, 1, "1-10", 2);
  addRow(*dashed, 2, "1-2", 2);
  addRow(*dashed, 3, "1", 1);
  std::string text;
  ASSERT_TRUE(v().sortTree(*dashed, 1, kTreeSortLock, text));
  EXPECT_EQ(codesOf(text), (std::vector<std::string>{"1:1", "1-2:0", "1-10:0"}));
  // The first entry reads as id 3, row index 2, level 1, code 1, with a child. The slot's rows
  // stay where they are; only the text carries the order, and child_count is written back to the
  // rows.
  EXPECT_EQ(text, "3,2,1,1,1;2,1,2,1-2,0;1,0,2,1-10,0");
  EXPECT_EQ(dashed->FDataList[2].d.level.child_count, 1);
  EXPECT_EQ(dashed->FDataList[0].d.level.child_count, 0);

  auto accounts = looseSlot(*engine, cs_ac_code);
  addRow(*accounts, 1, "1002", 1);
  addRow(*accounts, 2, "100102", 2);
  addRow(*accounts, 3, "1001", 1);
  addRow(*accounts, 4, "100101", 2);
  ASSERT_TRUE(v().sortTree(*accounts, 2, kTreeSortLock, text));
  EXPECT_EQ(codesOf(text), (std::vector<std::string>{"1001:1", "100101:0", "100102:0", "1002:0"}));

  // Style 0 has no order: the call returns false and empties the text left by the previous sort.
  EXPECT_FALSE(v().sortTree(*accounts, 0, kTreeSortLock, text));
  EXPECT_EQ(text, "");
}

TEST_F(TreeOrder, SortRefreshesFullTitles) {
  chart();
  TCashSceneData& s = slot(cs_ac_code);
  s.FDataList[2].d.fetch.client_ext[1] = 77;  // a stale 64-bit key of the title column
  std::string text;
  ASSERT_TRUE(v().sortSceneTree(s, kTreeSortLock, text));
  EXPECT_EQ(s.FDataList[2].strValue.fetch_client_ext[1], "银行存款-工商银行");
  // The title is written as text, and the numeric key of the same column is set to 0 so that the
  // two do not contradict each other.
  EXPECT_EQ(s.FDataList[2].d.fetch.client_ext[1], 0);
  EXPECT_EQ(s.FDataList[8].strValue.fetch_client_ext[1], "管理费用-办公费");
  EXPECT_EQ(s.FDataList[0].strValue.fetch_client_ext[1], "库存现金");
  EXPECT_EQ(v().acCodeFullTitle(9, true, 0), "管理费用-办公费");
  EXPECT_EQ(v().acCodeLabel(3, true, kYear), "100201：银行存款-工商银行");
  EXPECT_EQ(v().acCodeLabel(99, true, kYear), "");
}

TEST_F(TreeOrder, RefreshingFullTitlesMarksTheRowsItChanges) {
  chart();
  TCashSceneData& s = slot(cs_ac_code);
  std::string text;
  ASSERT_TRUE(v().sortSceneTree(s, kTreeSortLock, text));
  std::lock_guard lock(s.FLock);
  // Clears the save marks first, so any mark found later was set by the refresh under test.
  for (TCashDataNode& row : s.FDataList) row.setSaveToLocalSuccess();
  EXPECT_FALSE(v().refreshAccountFullTitles(s));  // all current
  // Changing the text of account 8 makes two titles stale, its own and that of its child 9, which
  // begins with it.
  s.getCachIndex(8, false)->strValue.fetch_text = "管理费用31";
  s.getCachIndex(9, false)->d.fetch.client_ext[1] = 77;
  s.getCachIndex(4, false)->d.base.flag = cdf_ServerDropped;
  s.getCachIndex(4, false)->strValue.fetch_client_ext[1] = "旧";
  EXPECT_TRUE(v().refreshAccountFullTitles(s));
  const TCashDataNode& child = *s.getCachIndex(9, false);
  EXPECT_EQ(child.strValue.fetch_client_ext[1], "管理费用31-办公费");
  EXPECT_EQ(child.d.fetch.client_ext[1], 0);
  EXPECT_TRUE(child.isNeedSaveToCash());
  EXPECT_EQ(s.getCachIndex(8, false)->strValue.fetch_client_ext[1], "管理费用31");
  // A row whose title was already right stays unmarked, so it is not saved again without need.
  EXPECT_FALSE(s.getCachIndex(3, false)->isNeedSaveToCash());
  EXPECT_EQ(s.getCachIndex(4, false)->strValue.fetch_client_ext[1], "旧");  // not live
  EXPECT_FALSE(v().refreshAccountFullTitles(*engine->sceneSlot(cs_ac_memo)));
}

TEST_F(TreeOrder, LabelFallsBackToUserCode) {
  TCashDataNode& row = put(cs_ac_code, 40, 5040, "零星", "", 0, 1);
  row.strValue.fetch_user_code = "LX";
  // With no level code the label uses the user code, and with neither it is the title alone,
  // without the separator.
  EXPECT_EQ(v().acCodeLabel(40, true, 0), "LX：零星");
  row.strValue.fetch_user_code.clear();
  EXPECT_EQ(v().acCodeLabel(40, true, 0), "零星");
}

TEST_F(TreeOrder, FullTitleWalkEndsAtCyclesAndAfterTwentyAncestors) {
  put(cs_ac_code, 20, 1, "甲", "", 21);
  // The two accounts are each other's parent. The walk from 20 takes 21 and stops when it would
  // come back to 20.
  put(cs_ac_code, 21, 2, "乙", "", 20);
  EXPECT_EQ(v().acCodeFullTitle(20, true, 0), "乙-甲");
  // Each row's parent is the next id, a chain of 30. Starting at n100, the walk takes 20
  // ancestors, n101 to n120, so the title has 21 parts and the rest of the chain is left out.
  for (int32_t id = 100; id < 130; ++id) put(cs_ac_code, id, 0, "n" + std::to_string(id), "", id + 1);
  std::string want = "n100";
  for (int32_t id = 101; id <= 120; ++id) want = "n" + std::to_string(id) + "-" + want;
  EXPECT_EQ(v().acCodeFullTitle(100, true, 0), want);
}

TEST_F(TreeOrder, InsertUnderALeafFlagsItsParent) {
  chart();
  std::string stored;
  // The last argument true yields an order although the test has stored none. The read after the
  // insertion passes false and so shows what the insertion itself wrote.
  ASSERT_TRUE(v().getBuinessValue(cs_ac_code, "tree_sort", stored, true));
  ASSERT_NE(stored.find("1,0,1,1001,0"), std::string::npos);
  TCashDataNode& added = put(cs_ac_code, 10, 5010, "备用金", "100101", 1, 2);
  ASSERT_TRUE(v().insertIntoTreeSort(slot(cs_ac_code), added, 2, cs_ac_code));
  std::string after;
  ASSERT_TRUE(v().getBuinessValue(cs_ac_code, "tree_sort", after, false));
  const std::vector<std::string> codes = codesOf(after);
  ASSERT_GE(codes.size(), 3u);
  // Account 1001 was a leaf with flag 0, as the stored text above showed; its first child has to
  // turn that flag to 1.
  EXPECT_EQ(codes[0], "1001:1");
  EXPECT_EQ(codes[1], "100101:0");
  EXPECT_EQ(codes[2], "1002:1");
  EXPECT_EQ(added.strValue.fetch_client_ext[1], "库存现金-备用金");
  const auto lines = log->On(std::string(9, '?'));
  ASSERT_EQ(lines.size(), 1u);
  auto q = [](size_t n) { return std::string(n, '?'); };
  // The labels are literal runs of question marks, and their lengths are part of the expected
  // text.
  EXPECT_EQ(lines[0], q(11) + "ID=10 " + q(8) + "=1 " + q(4) + "=100101 " + q(3) + "ID=1 " + q(2) + "=2 " + q(8) +
                          "=1001 " + q(9) + "=1002");
}

TEST_F(TreeOrder, InsertKeepsShortEntriesAndNeedsAStoredOrder) {
  TCashSceneData& s = slot(cs_ac_cashflow);
  TCashDataNode& row = put(cs_ac_cashflow, 5, 0, "x", "2-1", 0, 2);
  // Without a stored order there is nothing to insert into: the call fails, and the next check
  // shows that it does not create one either.
  EXPECT_FALSE(v().insertIntoTreeSort(s, row, 1, cs_ac_cashflow));
  std::string value;
  EXPECT_FALSE(v().getBuinessValue(cs_ac_cashflow, "tree_sort", value, false));
  v().setBuinessValue(cs_ac_cashflow, "tree_sort", "1,0,1,1,0;odd;;2,1,1,2,0;3,2,1,3,0");
  EXPECT_FALSE(v().insertIntoTreeSort(s, row, 0, cs_ac_cashflow));
  ASSERT_TRUE(v().insertIntoTreeSort(s, row, 1, cs_ac_cashflow));
  ASSERT_TRUE(v().getBuinessValue(cs_ac_cashflow, "tree_sort", value, false));
  // The malformed "odd" is kept as it is, and the empty entry between the two semicolons
  // disappears. The new row 2-1 goes directly behind 2, found by code since its parent id is 0,
  // and the flag of 2 becomes 1.
  EXPECT_EQ(value, "1,0,1,1,0;odd;2,1,1,2,1;5," + std::to_string(row.index) + ",2,2-1,0;3,2,1,3,0");
}

// ---- the fast placement against the transcription --------------------------------------------

struct TGenRow {
  int32_t id;
  std::string code;
  int32_t level;
  uint16_t flag;
};

// A random tree: children under random parents, with missing parents, repeated codes, wrong
// levels, rows without code and rows not live.
std::vector<TGenRow> generateTree(std::mt19937& rng, bool dashed, int size) {
  std::vector<TGenRow> rows;
  std::uniform_int_distribution<int> pct(0, 99);
  // Gives an index from 0 to n - 1, so n must not be 0.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int32_t id = 1;
  std::vector<std::pair<std::string, int32_t>> nodes;  // code, level
  for (int i = 0; i < size; ++i) {
    std::string code;
    int32_t level = 1;
    const int roll = pct(rng);
    if (nodes.empty() || roll < 20) {
      // Numbers up to 12 produce one-digit and two-digit parts at the same level, where comparing
      // by number and by character gives different orders.
      code = dashed ? std::to_string(1 + pick(12)) : std::to_string(1001 + pick(9));
    } else {
      const auto& [parent, parentLevel] = nodes[pick(nodes.size())];
      level = parentLevel + 1;
      if (dashed) code = parent + "-" + (pct(rng) < 5 ? "x" : std::to_string(1 + pick(12)));
      else code = parent + (pick(9) < 5 ? "0" : "1") + std::to_string(pick(10));
    }
    // The regular code and level are remembered before the row is altered, so children are still
    // made under rows that end up without a code, with a wrong level or not live.
    nodes.emplace_back(code, level);
    TGenRow row{id++, code, level, 0};
    const int odd = pct(rng);
    // One roll decides: 0 to 4 shifts the level, 5 to 7 clears the code and 8 to 11 makes the row
    // not live, so no row gets two of these faults.
    if (odd < 5) row.level += 1;                          // a level that does not fit the code
    else if (odd < 8) row.code.clear();                   // a row without code
    else if (odd < 12) row.flag = pct(rng) < 50 ? 0x1000 : 0x4000;  // not live
    rows.push_back(row);
    if (pct(rng) < 6) rows.push_back({id++, code, level, 0});  // the same code twice
  }
  // Missing parents: drop some rows after their children were made.
  for (int k = 0; k < size / 10; ++k) rows.erase(rows.begin() + std::ptrdiff_t(pick(rows.size())));
  std::shuffle(rows.begin(), rows.end(), rng);
  return rows;
}

void fill(TCashSceneData& s, const std::vector<TGenRow>& rows) {
  for (const TGenRow& g : rows) {
    // A row without a code keeps some text, because a row with both blank would be left out of the
    // order altogether.
    TCashDataNode& row = addRow(s, g.id, g.code, g.level, 0, g.code.empty() ? "text only" : "t");
    row.d.base.flag = g.flag;
  }
}

TEST_F(TreeOrder, FastOrderEqualsTheTranscriptionOverGeneratedTrees) {
  // The fixed seed repeats the same trees on each run with the same standard library, so a
  // reported round number can be reproduced.
  std::mt19937 rng(20240501);
  for (int round = 0; round < 300; ++round) {
    const bool dashed = round % 2 == 0;
    const TCashSceneStyle scene = dashed ? cs_ac_cashflow : cs_ac_code;
    const uint8_t style = dashed ? 1 : 2;
    // Rounds 0, 50, 100 and so on get 400 nodes and, being even, are dashed trees; the others get
    // 5 to 64.
    const int size = round % 50 == 0 ? 400 : 5 + int(rng() % 60);
    const std::vector<TGenRow> rows = generateTree(rng, dashed, size);
    // Rows that go while the copies are sorted.
    std::set<int32_t> gone;
    for (const TGenRow& r : rows)
      if (rng() % 20 == 0) gone.insert(r.id);
    auto removeGone = [&](TCashSceneData& s) {
      std::lock_guard lock(s.FLock);
      for (TCashDataNode& r : s.FDataList)
        if (gone.count(r.d.base.id)) r.d.base.flag |= 0x1000;
    };
    auto fast = looseSlot(*engine, scene);
    auto slow = looseSlot(*engine, scene);
    fill(*fast, rows);
    fill(*slow, rows);
    // sortTree calls this between copying and placing, the same point at which the transcription
    // calls its meanwhile argument. It is cleared after the sort because it refers to this round's
    // local set.
    v().FTreeSortCopiedForTest = removeGone;
    std::string fastText;
    ASSERT_TRUE(v().sortTree(*fast, style, kTreeSortLock, fastText));
    v().FTreeSortCopiedForTest = nullptr;
    // The format "42" means four digits for the first level and two for each further one, so
    // 10010203 splits into 1001, 02 and 03. Dashed codes need no format.
    const std::string slowText = transcribedSortTree(*slow, style, dashed ? "" : "42", removeGone);
    ASSERT_EQ(fastText, slowText) << "round " << round;
    // The texts cover only the rows that were placed; this loop also compares the child flags of
    // rows that were left out.
    for (size_t i = 0; i < fast->FDataList.size(); ++i)
      ASSERT_EQ(fast->FDataList[i].d.level.child_count, slow->FDataList[i].d.level.child_count) << round;
  }
}

TEST_F(TreeOrder, ParentCodesAndComparison) {
  EXPECT_EQ(treeParentCode("1-2-3", 3, 1, ""), "1-2");
  // The code has two parts but the level says 3, so no parent is derived from it.
  EXPECT_EQ(treeParentCode("1-2", 3, 1, ""), "");
  EXPECT_EQ(treeParentCode("10010203", 3, 2, "42"), "100102");
  EXPECT_EQ(treeParentCode("1001", 1, 2, "42"), "");
  EXPECT_EQ(treeParentCode("1-2", 2, 2, ""), "1");  // no format: the dashed form
  EXPECT_LT(compareTreeOrder("1-2", 2, "1-10", 2, false, true), 0);   // numbers of parts
  // As account codes the two are compared by character, where "2" comes after "1", the reverse of
  // the numeric result above.
  EXPECT_GT(compareTreeOrder("1-2", 2, "1-10", 2, true, true), 0);    // account codes: ordinal
  EXPECT_LT(compareTreeOrder("1", 1, "1-10", 2, false, true), 0);     // a parent first
  EXPECT_GT(compareTreeOrder("12", 1, "1-10", 2, false, true), 0);    // "12" does not open "1-10"
  EXPECT_EQ(compareTreeOrder("a", 1, "a", 2, false, true), 0);
  // Each part is padded to ten digits, and a part that is not a number counts as zero.
  EXPECT_EQ(treeOrderPaddedCode("2-x-10"), "0000000002-0000000000-0000000010");
}

}  // namespace
