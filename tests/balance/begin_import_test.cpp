// An imported opening sheet applied to the draft: code allocation, new accounts in depth
// order, amounts, auxiliary lines, and refusals that leave the draft as it was.
#include "draft_fixture.h"

namespace {

// Applies imported sheets to a loaded draft. A test fills the FImport workspace under FGate, calls
// ApplyImport and reads the outcome from the draft and from the rows, which receive their code, id
// and serial. The draft starts with one customer line of 99.00 on serial 5025, so replaced lines
// can be told from added ones.
class DraftImport : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    bookDates("2024-05-01_2024_5");
    gridFromChart();
    loadWith("0|5025|-4|32|0|9900|0|0|0|0|0|0|0|乙公司");
    events.clear();
    log->Clear();
  }
  // Each digit is the width of one level: 49 means four digits, then nine.
  void format(const std::string& f) { indexRow(cs_config_data, "I21|E21|key:ac_book_bm|value:" + f); }
  // A code handed out is added to taken, so a further call with the same set moves on to the next
  // number.
  std::string alloc(const std::string& parent, std::set<std::string>& taken) {
    std::lock_guard g(draft->FGate);
    return draft->AllocChildCode(parent, taken);
  }
  // Everything a refusal must leave alone.
  std::string state() {
    // Item count, child counts and opened dimensions join the draft's text, so that traces of a
    // refused import show up in one string comparison.
    std::lock_guard g(draft->FGate);
    std::string s = draft->LocalDraftText() + "\nitems=" + std::to_string(draft->FItems.size());
    for (const TBeginDraftCode& c : draft->FCodes)
      s += "\n" + c.code + " kids=" + std::to_string(c.child_count) + " open=" + std::to_string(c.open_dept) +
           c.open_dim;
    return s;
  }
  // The parent is given by parentId when it already exists, or by parentRow, an index into
  // ImportRows, when it is new as well.
  static TBeginRowSnap newRow(const std::string& path, const std::string& name, int32_t parentId, int32_t parentRow,
                              double debit) {
    TBeginRowSnap r;
    r.Path = path;
    r.LeafName = name;
    r.WantNew = true;
    r.ParentId = parentId;
    r.ParentRow = parentRow;
    r.Debit = debit;
    return r;
  }
  // hit is an index into ImportAccounts, not an account id.
  static TBeginRowSnap amountRow(int32_t hit, double debit, double credit) {
    TBeginRowSnap r;
    r.WantAmt = true;
    r.Hit = hit;
    r.Debit = debit;
    r.Credit = credit;
    return r;
  }
  static TBeginAuxLineSnap line(const std::string& accId, int32_t type, int32_t item, const std::string& token,
                                double debit) {
    TBeginAuxLineSnap l;
    l.AccId = accId;
    l.AuxType = type;
    l.ItemId = item;
    l.Token = token;
    l.Debit = debit;
    return l;
  }
};

// A child code is the parent's code plus the next free number at that level's width. A single
// digit stands for a class and yields a four-digit code; an empty parent yields nothing and leaves
// taken alone.
TEST_F(DraftImport, AllocChildCodeTable) {
  std::set<std::string> taken;
  EXPECT_EQ(alloc("1122", taken), "112201");
  EXPECT_EQ(alloc("1122", taken), "112202");  // the second under one parent
  EXPECT_EQ(alloc("1", taken), "1003");        // class 1: 1001 and 1002 are in use
  EXPECT_EQ(alloc("100201", taken), "10020101");
  EXPECT_EQ(alloc("", taken), "");
  EXPECT_EQ(taken, (std::set<std::string>{"1003", "10020101", "112201", "112202"}));
  std::set<std::string> full;
  // Uses up 600101 to 600199; two digits leave no further number, so the answer is empty.
  for (int k = 1; k <= 99; ++k) full.insert("6001" + std::string(k < 10 ? "0" : "") + std::to_string(k));
  EXPECT_EQ(alloc("6001", full), "");
  // A level nine digits wide answers at once.
  format("49");
  std::set<std::string> wide;
  EXPECT_EQ(alloc("1122", wide), "1122000000001");
}

TEST_F(DraftImport, NewAccountsAmountsAndLines) {
  {
    std::lock_guard g(draft->FGate);
    draft->CopyAccSnap(draft->FImport.ImportAccounts);
    TBeginImportWorkspace& w = draft->FImport;
    const auto hit = [&](const char* id) {
      for (size_t i = 0; i < w.ImportAccounts.size(); ++i)
        if (w.ImportAccounts[i].Id == id) return int32_t(i);
      return -1;
    };
    w.ImportAuxFlags.assign(w.ImportAccounts.size(), 0);
    // Flags run parallel to ImportAccounts. This one marks account 25 as filled from lines, so the
    // 99 in its amount row is not used.
    w.ImportAuxFlags[size_t(hit("25"))] = 1;
    // Row 0 hangs under row 1, so row 1 must be created first although it is listed later.
    w.ImportRows = {
        newRow("银行存款-农业银行-城东支行", "城东支行", 0, 1, 30),  // listed before its parent
        newRow("银行存款-农业银行", "农业银行", 22, -1, 100.5),      // becomes a parent: no own amount
        newRow("库存现金-零钱", "零钱", 21, -1, 0.25),              // 1001 had its own 100.00
        amountRow(hit("26"), 12.3456, 0.5),
        amountRow(hit("22"), 1, 0),   // a parent
        amountRow(hit("25"), 99, 0),  // turned into lines
        newRow("预付账款", "预付账款", 0, -1, 7),
    };
    w.ImportRows[6].AccCode = "1123";
    w.ImportAuxLines = {
        line("25", -4, 31, "甲公司", 50),
        line("25", -4, 0, " 新客户 ", 20),
        line("25", -4, 31, "零", 0.00001),
        line("32", -5, 0, "车床", 800),
        line("32", -5, 0, "车床", 800),
        line("32", -5, 0, "铣床", 1),
    };
    w.ImportAuxLines[1].AutoNew = true;
    // For a card the department name decides the item: 财务部 resolves to 61, and 新部门 is created.
    for (size_t k = 3; k < 6; ++k) w.ImportAuxLines[k].DeptName = k == 5 ? "新部门" : "财务部";
    w.ImportAuxLines[3].FaYears = 10;
    w.ImportNewGroups = "|NG900=新维度|NG901= |";
    // The key x is no account id; the import passes over it and still opens the department type on
    // account 29.
    w.ImportOpenAux = {{"29", -1}, {"x", -1}};
  }
  ASSERT_EQ(draft->ApplyImport(), "");
  std::lock_guard g(draft->FGate);
  const std::vector<TBeginRowSnap>& rows = draft->FImport.ImportRows;
  EXPECT_EQ(rows[1].AllocCode, "100203");
  EXPECT_EQ(rows[0].AllocCode, "10020301");
  EXPECT_EQ(rows[0].ParentId, rows[1].RealId);
  EXPECT_EQ(rows[2].AllocCode, "100101");
  // The wanted 1123 is not taken as it stands: the row gets the next free code of class 1, after
  // 1001 and 1002.
  EXPECT_EQ(rows[6].AllocCode, "1003");
  const int32_t child = draft->CodeIndexById(rows[0].RealId);
  ASSERT_GE(child, 0);
  EXPECT_EQ(draft->FCodes[size_t(child)].level, 3);
  EXPECT_EQ(std::to_string(int64_t(draft->FCodes[size_t(child)].sn)), rows[0].RealSn);
  EXPECT_TRUE(draft->FCodes[size_t(child)].pending_new);
  // Amounts: exact scaled values, none on parents.
  EXPECT_EQ(money(rows[0].RealId)->slot(2), 3000);
  EXPECT_EQ(money(rows[1].RealId)->slot(2), 0);
  EXPECT_EQ(money(rows[2].RealId)->slot(2), 25);
  // Account 21 now has a child, so its own d2 is cleared and the subtree sum is just the child's
  // 25. Slot 4 keeps its earlier value.
  EXPECT_EQ(money(21)->slot(2), 0);
  EXPECT_EQ(money(21)->slot(4), 10000);
  EXPECT_EQ(money(26)->slot(2), 1234);
  EXPECT_EQ(money(26)->slot(3), 50);
  EXPECT_EQ(money(22), nullptr);
  // 50.00 already on 100201 plus 30.00 on the new leaf. The 100.5 of row 1 and the 1 for account
  // 22 are left out, as both are parents.
  EXPECT_EQ(draft->SubtreeSumDirect("1002", 2), 5000 + 3000);
  EXPECT_EQ(draft->SubtreeSumDirect("1001", 2), 25);
  // Lines: 25's earlier line gone, the tiny one ignored, the twin card once.
  EXPECT_EQ(money(25)->slot(2), 7000);
  EXPECT_EQ(money(32)->slot(2), 80100);
  ASSERT_EQ(draft->FAux.size(), 4u);
  EXPECT_EQ(draft->FAux[0].item_id, 31);
  EXPECT_EQ(draft->FAux[1].item_name, "新客户");
  int32_t item = 0;
  ASSERT_TRUE(draft->FindItem(cs_conf_custom, 1, "新客户", item));
  EXPECT_EQ(draft->FAux[1].item_id, item);
  EXPECT_EQ(draft->FAux[2].item_id, 61);
  EXPECT_EQ(draft->FAux[2].fa_years, 10);
  ASSERT_TRUE(draft->FindItem(cs_conf_department, 0, "新部门", item));
  EXPECT_EQ(draft->FAux[3].item_id, item);
  EXPECT_TRUE(draft->FCodes[size_t(draft->CodeIndexById(32))].open_fa);
  EXPECT_TRUE(draft->FCodes[size_t(draft->CodeIndexById(29))].open_dept);
  ASSERT_TRUE(draft->FindItem(cs_ac_account_item, 0, "新维度", item));
  EXPECT_EQ(item, 900);
  // The whole import raises a single event, however many accounts and lines it adds.
  EXPECT_EQ(events.list(), std::vector<std::string>{"OnBeginDraftChanged(rows)"});
  EXPECT_TRUE(storage("begin_local_draft_1234_2024_5").starts_with("B1|"));
  const std::vector<std::string> lines = log->On("期初草稿");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "import amount parent skip id=" + std::to_string(rows[1].RealId)),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "import amount parent skip id=22"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "import aux clear=1 write=4 codes=2"), lines.end());
}

TEST_F(DraftImport, RefusalsLeaveTheDraftAsItWas) {
  const std::string before = state();
  // This row is valid and comes first in each case, so an import that wrote as it went would leave
  // a trace when a later entry fails.
  const auto good = newRow("库存现金-零钱", "零钱", 21, -1, 0.25);
  struct TCase {
    std::vector<TBeginRowSnap> rows;
    std::vector<TBeginAuxLineSnap> lines;
    std::string msg;
  } cases[] = {
      {{good, newRow("无-甲", "甲", 999, -1, 1)}, {}, "科目甲挂不上已有上级"},
      {{good, newRow("乙", "乙", 0, -1, 1)}, {}, "科目乙没能生成编码"},
      {{good}, {line("25", -4, 31, "甲公司", 5), line("0", -1, 61, "财务部", 5)}, "辅助明细找不到宿主科目"},
  };
  for (TCase& c : cases) {
    {
      std::lock_guard g(draft->FGate);
      draft->FImport.ImportRows = c.rows;
      draft->FImport.ImportAuxLines = c.lines;
      // The new group and the opened type are valid too; state() would show them as an extra item
      // or a changed open_dept.
      draft->FImport.ImportNewGroups = "|NG900=新维度";
      draft->FImport.ImportOpenAux = {{"29", -1}};
    }
    EXPECT_EQ(draft->ApplyImport(), c.msg);
    EXPECT_EQ(state(), before) << c.msg;
    // An id left in the row would point at an account the draft does not hold.
    EXPECT_EQ(draft->FImport.ImportRows[0].RealId, 0) << c.msg;
  }
  EXPECT_TRUE(events.list().empty());
  EXPECT_EQ(storage("begin_local_draft_1234_2024_5"), "");
  draft->FOk = false;
  EXPECT_EQ(draft->ApplyImport(), "期初草稿未就绪");
}

TEST_F(DraftImport, AccountSnapshots) {
  std::vector<TBeginAccSnap> acc;
  {
    std::lock_guard g(draft->FGate);
    // Type -3 is the supplier type, and account 29 has code 6001, whose Supplier flag is checked
    // below.
    draft->OpenAuxType(29, -3);
    draft->CopyAccSnap(acc);
  }
  ASSERT_EQ(acc.size(), draft->FCodes.size());
  // An unknown code gives a default snapshot, so a missing account fails the field checks instead
  // of stopping the test.
  const auto of = [&](const char* code) {
    for (const TBeginAccSnap& s : acc)
      if (s.Code == code) return s;
    return TBeginAccSnap{};
  };
  const TBeginAccSnap office = of("660201");
  EXPECT_EQ(office.Id, "31");
  EXPECT_EQ(office.Sn, "5031");
  EXPECT_EQ(office.FullPath, draft->FullTitle(draft->CodeIndexById(31)));
  // Account 31 has a department and dimension 7 open, and Aux sums that up; 1001 has nothing open,
  // so its Aux stays false.
  EXPECT_TRUE(office.Dept);
  EXPECT_EQ(office.DimId, 7);
  EXPECT_TRUE(office.Aux);
  EXPECT_TRUE(of("1122").Customer);
  EXPECT_TRUE(of("6001").Supplier);
  EXPECT_TRUE(of("6001").Aux);
  EXPECT_EQ(of("1002").Child, 2);
  EXPECT_FALSE(of("1001").Aux);
  EXPECT_EQ(log->On("期初导入"), std::vector<std::string>{"copyAccSnap n=12 pending=0"});
}

}  // namespace
