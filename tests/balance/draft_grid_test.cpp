// The draft on the grid: row flags and their per-thread cache, the fill with subtree sums,
// appended accounts in tree order, the rows JSON and the fixed-asset account lists.
#include <random>
#include <thread>

#include "draft_fixture.h"
#include "runtime/big_number.h"

namespace {

// Every test here starts from the chart in the grid and one customer line of 100.00 on account 25,
// the account with serial 5025.
class DraftGrid : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    gridFromChart();
    loadWith("0|5025|-4|31|0|10000|0|0|0|0|0|0|0|甲公司");
  }
  // Takes FGate itself although some callers below already hold it, so the lock has to be one that
  // the same thread can take again.
  int32_t index(int32_t id) {
    std::lock_guard g(draft->FGate);
    return draft->CodeIndexById(id);
  }
};

// The four flags are read off the cases: leaf, auxiliary detail, no amount of its own, stopped.
// Account 22 has a child with 50.00 and still shows 1 in the third place, so that flag looks at
// the account's own money and not at the subtree sum.
TEST_F(DraftGrid, RowFlagsTable) {
  {
    std::lock_guard g(draft->FGate);
    draft->FCodes[size_t(index(22))].is_stop = 1;
  }
  const std::pair<int32_t, const char*> cases[] = {
      {25, "1|1|0|0"},  // a leaf with a customer line and an amount
      {22, "0|0|1|1"},  // a stopped parent
      {29, "1|0|1|0"},  // a leaf without amount or detail
      {21, "1|0|0|0"},
      {31, "1|1|1|0"},  // department and group 7 on the account itself
  };
  for (auto [id, flags] : cases) EXPECT_EQ(draft->RowFlags(rowOf(id)), flags) << id;
  // Positions count from 0, so 1 picks the second flag of "1|1|0|0". Positions outside 0 to 3 give
  // "0" instead of failing.
  EXPECT_EQ(draft->RowFlagAt(rowOf(25), 1), "1");
  EXPECT_EQ(draft->RowFlagAt(rowOf(25), 4), "0");
  EXPECT_EQ(draft->RowFlagAt(rowOf(25), -1), "0");
  // A row past the end of the grid gives four zeros, which also means it does not count as a leaf.
  EXPECT_EQ(draft->RowFlags(99), "0|0|0|0");
}

TEST_F(DraftGrid, CachedFlagsServeOnlyTheThreadThatComputedThem) {
  const int32_t row = rowOf(29);
  EXPECT_EQ(draft->RowFlags(row), "1|0|1|0");
  {
    std::lock_guard g(draft->FGate);
    // Changes the amount behind the cache's back: nothing is notified, so the flags already
    // computed by this thread stay as they were.
    draft->SetMoneySlots(index(29), 500, 0, 0, 0);
  }
  EXPECT_EQ(draft->RowFlags(row), "1|0|1|0");
  std::string other;
  // The other thread has no cached flags and computes them from the new amount, so the third flag
  // drops to 0. The join comes before the read of its result.
  std::thread([&] { other = draft->RowFlags(row); }).join();
  EXPECT_EQ(other, "1|0|0|0");
  // The notification is what makes this thread compute its flags anew; code that writes money
  // slots directly has to call it before flags are read again.
  draft->NotifyChanged("money");
  EXPECT_EQ(draft->RowFlags(row), "1|0|0|0");
  EXPECT_EQ(events.named("OnBeginDraftChanged"), std::vector<std::string>{"OnBeginDraftChanged(money)"});
}

TEST_F(DraftGrid, FillShowsSubtreeSumsWithTheBalanceByDirection) {
  {
    std::lock_guard g(draft->FGate);
    // The four amounts are d2, d3, e2 and e3 in hundredths, so 10000 is shown as 100.00.
    draft->SetMoneySlots(index(23), 10000, 0, 0, 0);
    draft->SetMoneySlots(index(24), 0, 25000, 0, 0);
    draft->FCodes[size_t(index(22))].fx = 2;
  }
  draft->FillExcelFromDraft();
  EXPECT_EQ(cell(22, "d2"), "100.00");
  EXPECT_EQ(cell(22, "d3"), "250.00");
  // With fx 2 the balance is d3 less d2 over the subtree: 250.00 of account 24 less 100.00 of
  // account 23.
  EXPECT_EQ(cell(22, "d4"), "150.00");
  EXPECT_EQ(cell(23, "d4"), "100.00");
  EXPECT_EQ(cell(25, "d2"), "100.00");
  EXPECT_EQ(cell(25, "account_customer"), "1");
  // A zero is shown as "0", without decimals.
  EXPECT_EQ(cell(21, "e2"), "0");
  EXPECT_EQ(cell(22, "child_count"), "2");
  // One refresh for the whole fill, however many cells it writes.
  EXPECT_EQ(grid->refreshes, 1);
  {
    std::lock_guard g(draft->FGate);
    draft->FCodes[size_t(index(22))].fx = 1;
  }
  // The grid holds finished text, so a new direction shows only after another fill. With fx 1 the
  // same sums give 100.00 - 250.00.
  draft->FillExcelFromDraft();
  EXPECT_EQ(cell(22, "d4"), "-150.00");
}

TEST_F(DraftGrid, AnAccountOfTheDraftIsAppendedInTreeOrderWithItsAncestorsOpen) {
  int32_t id = 0;
  {
    std::lock_guard g(draft->FGate);
    TBeginDraftCode c;
    // A new account needs an id that no known account uses; the test keeps it to find the row
    // later.
    c.id = id = draft->NextTempId();
    c.sn = 777;
    c.code = "10020101";
    c.title = "新科目";
    c.level = 3;
    c.parent_id = 23;
    c.pending_new = true;
    draft->FCodes.push_back(c);
    // The account was pushed straight into FCodes, so the lookup index and the child counts are
    // brought up to date by hand before its money row is made.
    draft->RebuildIndex();
    draft->RecountChildren();
    draft->FMoney[size_t(draft->EnsureMoney(c.id, c.sn))].slot(2) = 700;
  }
  draft->FillExcelFromDraft();
  std::vector<std::string> order;
  for (const json& row : grid->data)
    order.push_back(row["code"].get<std::string>() + ":" + row["level"].dump() + ":" + row["excepand"].dump());
  // Each entry is code:level:excepand. The new account lands between its parent 100201 and the
  // sibling 100202, and just its ancestors 1002 and 100201 are open; the parents 1601 and 6602
  // stay closed.
  EXPECT_EQ(order, (std::vector<std::string>{"1001:1:0", "1002:1:1", "100201:2:1", "10020101:3:0", "100202:2:0",
                                             "1122:1:0", "1405:1:0", "1601:1:0", "160101:2:0", "2202:1:0", "6001:1:0",
                                             "6602:1:0", "660201:2:0"}));
  EXPECT_EQ(cell(id, "client_sn"), "777");
  // Shown with its amount at once, as its parent already counts it.
  EXPECT_EQ(cell(id, "d2"), "7.00");
  EXPECT_EQ(cell(id, "d4"), "7.00");
  // The parent's own 50.00 plus the 7.00 of the new child.
  EXPECT_EQ(cell(23, "d2"), "57.00");
}

TEST_F(DraftGrid, RowsWithARepeatedIdKeepTheirOrder) {
  // Code "2" stands before "1", so a reorder that went ahead would be visible.
  grid->data = {json{{"id", 5}, {"code", "2"}}, json{{"id", 5}, {"code", "1"}}};
  ReorderDraftGridRows(*grid, "|");
  EXPECT_EQ(grid->data[0]["code"], "2");
  // Two rows share id 5 and give one ordered row for two grid rows. The counts differ, so the grid
  // is left as it is and no row is lost.
  EXPECT_EQ(log->On("期初草稿").back(), "FillExcel reorder skip out=1 n=2");
}

TEST_F(DraftGrid, RowsJsonGetsTheirSums) {
  std::string out;
  // An empty array and text that is no JSON come back unchanged.
  draft->FillRowsJson("[]", out);
  EXPECT_EQ(out, "[]");
  draft->FillRowsJson("not json", out);
  EXPECT_EQ(out, "not json");
  // The fx of the row decides the sign: 1002 with fx 2 gives 0 - 50.00, while 1001 without fx
  // gives d2 - d3 = 100.00. A null entry keeps its place, and the new keys follow the row's own in
  // a fixed order.
  draft->FillRowsJson(R"([{"code":"1002","fx":2},null,{"code":"1001"}])", out);
  EXPECT_EQ(out, R"([{"code":"1002","fx":2,"d2":"50.00","d3":"0","e2":"3.00","e3":"0","d4":"-50.00","e4":"-3.00"},)"
                 R"(null,{"code":"1001","d2":"100.00","d3":"0","e2":"0","e3":"0","d4":"100.00","e4":"0"}])");
}

// The summed table against the direct walk, over random charts in both code forms.
TEST_F(DraftGrid, SubtreeSumsEqualTheDirectWalk) {
  // A fixed seed and plain remainders give the same charts on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  for (const bool dashes : {false, true}) {
    std::lock_guard g(draft->FGate);
    draft->FCodes.clear();
    draft->FMoney.clear();
    std::vector<std::string> codes;
    for (int i = 0; i < 120; ++i) {
      std::string code;
      // About one account in four is a root from 1001 to 1030; the others extend a code drawn
      // earlier. Codes can repeat, so several accounts may add to one sum.
      if (codes.empty() || rng() % 4 == 0) {
        code = std::to_string(1001 + rng() % 30);
      } else {
        const std::string& parent = codes[rng() % codes.size()];
        const std::string part = std::to_string(10 + rng() % 5);
        code = parent + (dashes ? "-" : "") + part;
      }
      codes.push_back(code);
      TBeginDraftCode c;
      c.id = i + 1;
      c.sn = uint64_t(9000 + i);
      c.code = code;
      draft->FCodes.push_back(c);
      // About a third of the accounts get no money row, which both ways of summing must pass over.
      if (rng() % 3 == 0) continue;
      TBeginDraftMoney m;
      m.code_id = c.id;
      m.code_sn = c.sn;
      // Amounts run from -20000 to 79999, so sums can also fall below zero.
      for (int64_t& v : m.data) v = int64_t(rng() % 100000) - 20000;
      draft->FMoney.push_back(m);
    }
    draft->RebuildIndex();
    json rows = json::array();
    for (const std::string& code : codes) rows.push_back(json{{"code", code}});
    // "10" is shorter than any account code, which tests a prefix that is no account itself.
    rows.push_back(json{{"code", "10"}});
    std::string out;
    draft->FillRowsJson(rows.dump(), out);
    const json back = json::parse(out);
    for (const json& row : back) {
      const std::string code = row["code"];
      // Maps the JSON keys to slot numbers. The balances d4 and e4 are left out because they
      // depend on the direction and are not plain sums.
      for (auto [key, slot] : {std::pair<const char*, int>{"d2", 2}, {"d3", 3}, {"e2", 6}, {"e3", 7}})
        ASSERT_EQ(row[key].get<std::string>(), TBigNumber::New(draft->SubtreeSumDirect(code, slot), 2)->asString(-1))
            << code << " " << key << " dashes=" << dashes;
    }
  }
}

TEST_F(DraftGrid, FixedAssetAccountListsByKind) {
  // Account 33 carries is_fixed_assets:2 and still appears in none of the three lists asked for
  // below.
  accounts({{33, "2701", 1, 0, "长期应付款", "|is_fixed_assets:2"}});
  loadWith("");
  std::lock_guard g(draft->FGate);
  EXPECT_EQ(draft->FaAccountList(1), "|");
  EXPECT_EQ(storage("begin_draft_list_fa1"), "");
  // The parent 1601 and its child 160101 are both listed, as ids between bars; a list without
  // accounts is a single "|".
  EXPECT_EQ(draft->FaAccountList(2), "|27|32|");
  EXPECT_EQ(storage("begin_draft_list_fa2"),
            R"([{"id":27,"text":"固定资产","code":"1601","title_full":"固定资产","fulltitle":"固定资产","level":1,"parent_id":0,"child_count":1},)"
            R"({"id":32,"text":"设备","code":"160101","title_full":"设备","fulltitle":"设备","level":2,"parent_id":27,"child_count":0}])");
  EXPECT_EQ(draft->FaAccountList(3), "|");
  EXPECT_EQ(storage("begin_draft_list_fa3"), "[]");
  // Quotes are escaped once, line breaks become blanks.
  draft->FCodes[size_t(draft->CodeIndexById(32))].title = "设\n\"备";
  // The stored list is text made at the time of the call, so the changed title gets there only
  // through another call.
  draft->FaAccountList(2);
  EXPECT_NE(storage("begin_draft_list_fa2").find(R"("text":"设 \"备")"), std::string::npos)
      << storage("begin_draft_list_fa2");
}

}  // namespace
