// Pre-save checks, the trial balance, the request texts and the save with its answers:
// accepted, refused, never answered and answered late.
#include "draft_fixture.h"
#include "runtime/clock.h"
#include "runtime/switches.h"

namespace {

// The largest amount a slot can hold, used to drive a total over its limit.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Each test starts with a loaded, balanced draft that can be saved, and with empty event and
// message lists.
class DraftSave : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    // Type 2 gets the direction fx 2, which makes it a credit type in the trial balance.
    indexRow(cs_ac_code_type, "I2|E7002|T负债|fx:2");
    gridFromChart();
    loadWith("0|5025|-4|31|0|10000|0|0|0|0|0|0|0|甲公司;0|5025|-4|32|0|5000|0|0|0|0|0|0|0|乙公司");
    // Payables (a credit type) balance the debits of the book and its quantity.
    {
      std::lock_guard g(draft->FGate);
      draft->FCodes[size_t(draft->CodeIndexById(28))].code_type = 2;
      // 300.00 equals the debits of 100.00 on 1001, 150.00 on 1122 and 50.00 on 100201; the
      // quantity of 3.00 is balanced in the same way.
      draft->SetMoneySlots(draft->CodeIndexById(28), 0, 30000, 0, 300);
    }
    // Drops the events of the load, so the tests can compare the whole list.
    events.clear();
    log->Clear();
  }
  void TearDown() override {
    // The switches outlive a test, so one that turns them off must not change the next.
    resetSwitches();
    DraftTest::TearDown();
  }
  // "id:sn:data" of the cache's opening-balance rows that are not dropped.
  std::vector<std::string> cacheRows() {
    // The cache rows have their own lock, separate from the draft's FGate.
    TCashSceneData& s = slot(cs_ac_beginbalance);
    std::lock_guard g(s.FLock);
    std::vector<std::string> out;
    for (const TCashDataNode& r : s.FDataList)
      if (!(r.d.base.flag & cdf_ServerDropped))
        out.push_back(std::to_string(r.d.base.id) + ":" + std::to_string(r.d.base.sn) + ":" + r.strValue.data_json);
    return out;
  }
  std::string body(size_t i) { return draftServer.call(i).data; }
  // A balanced edit: 12.34 less on both sides.
  void edit() {
    // The column is the slot number plus one. 12.34 on the credit side of a debit account and
    // 12.34 on the debit side of a credit account leave both totals at 287.66.
    draft->SetMoney(rowOf(21), 4, "12.34");  // d3
    draft->SetMoney(rowOf(28), 3, "12.34");  // d2
  }
  // A draft of the given accounts (code, code_type, child_count) and money rows (d2, d3, e2, e3).
  struct TLeaf {
    const char* code;
    int32_t type;
    int32_t children;
    // Amounts and quantities in hundredths.
    int64_t d2, d3, e2, e3;
  };
  void setDraft(const std::vector<TLeaf>& leaves) {
    std::lock_guard g(draft->FGate);
    draft->FCodes.clear();
    draft->FMoney.clear();
    draft->FAux.clear();
    for (size_t i = 0; i < leaves.size(); ++i) {
      TBeginDraftCode c;
      c.id = int32_t(i + 1);
      c.sn = 100 + i;
      c.code = leaves[i].code;
      c.code_type = leaves[i].type;
      // Taken from the table and not counted, so a case can declare a parent without listing its
      // children.
      c.child_count = leaves[i].children;
      draft->FCodes.push_back(c);
      TBeginDraftMoney m;
      m.code_id = c.id;
      m.code_sn = c.sn;
      m.slot(2) = leaves[i].d2;
      m.slot(3) = leaves[i].d3;
      m.slot(6) = leaves[i].e2;
      m.slot(7) = leaves[i].e3;
      draft->FMoney.push_back(m);
    }
    // The lists were filled directly, so the index has to be rebuilt before accounts are looked
    // up.
    draft->RebuildIndex();
  }
};

TEST_F(DraftSave, TrialBalanceTable) {
  struct TCase {
    const char* what;
    std::vector<TLeaf> leaves;
    bool ok;
    // Null where just the beginning of the message is compared.
    const char* msg;
  };
  // Second case: the debit type holds 100.00, the credit type has 60.00 on its debit side and so
  // counts as -60.00, and 100.00 - (-60.00) gives 160.00. An unknown type takes its direction from
  // the first digit of the code: 2001 is a credit account, A01 has no direction and fails. With
  // direction 0, as for 5001, the 70.00 enter neither total. A parent's amount is left out.
  const TCase cases[] = {
      {"balanced", {{"1001", 1, 0, 10000, 0, 0, 0}, {"2202", 2, 0, 0, 10000, 0, 0}}, true, ""},
      {"debit type against credit type",
       {{"1001", 1, 0, 10000, 0, 0, 0}, {"2202", 2, 0, 6000, 0, 0, 0}},
       false,
       "资产  余额(借方):100.00<br>负债  余额(贷方):-60.00<br><span style=\"color:#F33\">借方合计-贷方合计  "
       "差额:160.00</span><br>请检查并更正后在保存"},
      {"quantities only", {{"1405", 1, 0, 0, 0, 500, 0}}, false, "数量借贷不平衡，数量借方合计与数量贷方合计差额:5.00"},
      {"no type", {{"A01", 0, 0, 1, 0, 0, 0}}, false, "试算平衡失败：没有取到科目类型方向，请重新进入账套后再保存"},
      {"direction from the first digit",
       {{"2001", 9, 0, 0, 10000, 0, 0}},
       false,
       "科目类型9  余额(贷方):100.00<br><span style=\"color:#F33\">借方合计-贷方合计  差额:-100.00</span><br>"
       "请检查并更正后在保存"},
      {"leaves only", {{"1002", 1, 2, 10000, 0, 0, 0}, {"1001", 1, 0, 0, 0, 0, 0}}, true, ""},
      {"direction 0",
       {{"1001", 1, 0, 10000, 0, 0, 0}, {"5001", 8, 0, 0, 7000, 0, 0}},
       false,
       "资产  余额(借方):100.00<br>科目类型8  余额(借方):0<br><span style=\"color:#F33\">借方合计-贷方合计  "
       "差额:100.00</span><br>请检查并更正后在保存"},
      {"an overflowing total", {{"1001", 1, 0, kMax, 0, 0, 0}, {"1002", 1, 0, 1, 0, 0, 0}, {"2202", 2, 0, 0, kMax, 0, 0}},
       false, nullptr},
  };
  for (const TCase& c : cases) {
    setDraft(c.leaves);
    // Filled beforehand to show that a passed check empties the message.
    std::string msg = "old";
    std::lock_guard g(draft->FGate);
    EXPECT_EQ(draft->BalanceCheck(msg), c.ok) << c.what;
    if (c.msg) {
      EXPECT_EQ(msg, c.msg) << c.what;
    } else {
      // The debits of kMax and 1 stop at kMax and do not wrap round to a negative number. Debit
      // and credit then show the same figure, yet the check still fails.
      EXPECT_TRUE(msg.starts_with("资产  余额(借方):92,233,720,368,547,758.07<br>")) << msg;
    }
  }
}

TEST_F(DraftSave, LeafCheckGivesTheAbsoluteDifference) {
  // The same two amounts with the sides exchanged: both give 75.00, without a sign.
  for (auto [d2, d3] : {std::pair<int64_t, int64_t>{10000, 2500}, {2500, 10000}}) {
    setDraft({{"1001", 1, 0, d2, d3, 0, 0}, {"1002", 1, 0, 999, 0, 0, 0}, {"100201", 1, 0, 0, 0, 0, 0}});
    std::lock_guard g(draft->FGate);
    // The stored child_count of 1002 is still 0, so the check has to work from the parent ids.
    // Were 1002 counted as a leaf, its 9.99 would turn the first difference into 84.99.
    draft->FCodes[2].parent_id = 2;  // recounted: 1002 is a parent and its own amount is left out
    const std::string text = draft->LeafBalanceText();
    EXPECT_TRUE(text.ends_with("<br>借方合计-贷方合计 差额:75.00<br>请检查并更正后再保存")) << text;
  }
  setDraft({{"1001", 1, 0, 500, 500, 0, 0}});
  std::lock_guard g(draft->FGate);
  // A balanced draft gives the text "0" and not an empty one.
  EXPECT_EQ(draft->LeafBalanceText(), "0");
}

TEST_F(DraftSave, PreSaveChecksStopAtTheFirstFailure) {
  std::lock_guard g(draft->FGate);
  std::string msg;
  EXPECT_TRUE(draft->PreSaveCheck(msg));
  draft->FAux[0].item_id = 0;
  EXPECT_FALSE(draft->PreSaveCheck(msg));
  EXPECT_EQ(msg, "保存前检查失败：辅助档案ID无效");
  // The item id is still 0, so this message shows that the host account is checked before the
  // item.
  draft->FAux[0].code_sn = 1;
  EXPECT_FALSE(draft->PreSaveCheck(msg));
  EXPECT_EQ(msg, "保存前检查失败：辅助明细缺少宿主科目");
  // The lines are removed so that the checks of accounts can be seen on their own.
  draft->FAux.clear();
  TBeginDraftCode orphan;
  orphan.id = 1000000007;
  // No account has the id 4242. The parent is looked up for this account because it is pending.
  orphan.parent_id = 4242;
  orphan.title = "孤儿";
  orphan.pending_new = true;
  draft->FCodes.push_back(orphan);
  draft->RebuildIndex();
  EXPECT_FALSE(draft->PreSaveCheck(msg));
  EXPECT_EQ(msg, "保存前检查失败：新建科目「孤儿」找不到父级");
  // Makes a money row without an account. The orphan account is still there, so money rows are
  // checked before the parents of new accounts.
  draft->EnsureMoney(0, 31337);
  EXPECT_FALSE(draft->PreSaveCheck(msg));
  EXPECT_EQ(msg, "保存前检查失败：期初金额缺少宿主科目");
}

TEST_F(DraftSave, RequestTexts) {
  std::lock_guard g(draft->FGate);
  // Takes the first temporary id, 1000000001, which appears again in the pub text.
  draft->EnsureItem(cs_conf_custom, 1, "新客户|A", 0, 0);
  TBeginDraftItem twin;
  twin.scene = cs_conf_custom;
  twin.typ = 1;
  twin.id = 5;
  // Once cleaned this equals the text of the item above, in the same scene and type, so the pub
  // text holds the pair just once.
  twin.text = " 新客户|A ";
  twin.pending_new = true;
  draft->FItems.push_back(twin);
  TBeginDraftCode c;
  // Items and accounts draw on one counter, so the account gets 1000000002.
  c.id = draft->NextTempId();
  c.sn = 777;
  c.code = "10020101";
  c.title = "新;科目";
  c.parent_id = 23;
  c.level = 3;
  c.fx = 1;
  c.code_type = 1;
  c.open_customer = true;
  // This value and the one in open_dim are joined to "7,8" at the end of the account's text.
  c.dim_item = "7";
  c.open_dim = "8";
  c.pending_new = true;
  draft->FCodes.push_back(c);
  draft->RebuildIndex();
  // Two openings on one account make a single entry: -1 sets its first flag, and 7 goes into the
  // list at the end.
  draft->OpenAuxType(21, -1);
  draft->OpenAuxType(21, 7);
  // The new account has no amount and therefore no row here; it is sent through the account text
  // alone.
  EXPECT_EQ(draft->BuildInfoText(),
            "~2|R21|C1001|E5021|d2:10000|d4:10000|~2|R25|C1122|E5025|d2:15000|;Q-4|P31|d2:10000|T甲公司|;Q-4|P32|d2:"
            "5000|T乙公司|~2|R23|C100201|E5023|d2:5000|e2:300|~2|R28|C2202|E5028|d3:30000|e3:300");
  // With the switch off, rows have fixed positions and empty places for zeros, and the customer
  // lines move out of the info text into one of their own.
  setM3bEnabled(0);
  EXPECT_EQ(draft->BuildInfoText(),
            "21|1001|5021||10000||10000||||||||,25|1122|5025||15000||||||||||,23|100201|5023||5000||||300||||||,"
            "28|2202|5028|||30000||||300|||||");
  int32_t rows = 0;
  EXPECT_EQ(draft->BuildAuxText(rows),
            "25|5025|-4|31|0|10000|0|0|0|0|0|0|0|甲公司;25|5025|-4|32|0|5000|0|0|0|0|0|0|0|乙公司");
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(draft->BuildPubText(), "3,1,新客户 A,1000000001,0,0");
  EXPECT_EQ(draft->BuildAccText(), "1000000002|777|10020101|新 科目|23|3|1|1|0|0|0|0|1|0|0|0|7,8");
  EXPECT_EQ(draft->BuildOpenText(), "21|5021|1|0|0|0|0|7");
  // Separators become blanks and the ends are trimmed, while the comma stays.
  EXPECT_EQ(TAcBeginDraft::CleanText(" a|b;c&d=e^f#g,h "), "a b c d e f g,h");
}

TEST_F(DraftSave, AcceptedSaveTakesTheServerIdsAndTheSignature) {
  edit();
  events.clear();
  draft->Save();
  // Call 0 is the load made in SetUp, so the first save is call 1.
  ASSERT_EQ(draftServer.count(), 2u);
  EXPECT_EQ(draftServer.call(1).name, "Blanace/saveBlanace");
  EXPECT_EQ(body(1),
            "token=t&shop_id=1234&info=~2|R21|C1001|E5021|d2:10000|d3:1234|d4:10000|~2|R25|C1122|E5025|d2:15000|;Q-4|"
            "P31|d2:10000|T甲公司|;Q-4|P32|d2:5000|T乙公司|~2|R23|C100201|E5023|d2:5000|e2:300|~2|R28|C2202|E5028|d2:"
            "1234|d3:30000|e3:300");
  // Staged at once under temporary ids.
  EXPECT_EQ(cacheRows().size(), 4u);
  // The rows are in the cache before the server has answered, under temporary ids counted from
  // 1000000000.
  EXPECT_TRUE(cacheRows()[0].starts_with("1000000000:5021:code_id:21|E5021|d2:10000|d3:1234"));
  // Each pair is a serial and the id given by the server, so the row with serial 5021 changes from
  // 1000000000 to 301.
  draftServer.call(1).success("556,5021|301,5025|302,5023|303");
  EXPECT_EQ(cacheRows()[0], "301:5021:code_id:21|E5021|d2:10000|d3:1234|d4:10000");
  EXPECT_EQ(events.list(), std::vector<std::string>{"OnBeginSaveDone(,556,5021|301,5025|302,5023|303)"});
  EXPECT_EQ(log->On("期初导入"), std::vector<std::string>{"期初导入 save_status=ok aux_rows=2"});
  // The accepted save left its signature. The same content gives the same signature, so nothing is
  // sent and the page still gets its event.
  draft->Save();
  EXPECT_EQ(draftServer.count(), 2u);
  EXPECT_EQ(events.list().back(), "OnBeginSaveDone(,签名相同，没有修改数据，不需要提交)");
}

TEST_F(DraftSave, BodiesUnderTheSwitchesAndWithoutLines) {
  setM3bEnabled(0);
  edit();
  draft->Save();
  EXPECT_TRUE(body(1).ends_with("|||||,23|100201|5023||5000||||300||||||,28|2202|5028||1234|30000||||300|||||&aux=25|5025|-4|31|0|10000|0|0|0|0|0|0|0|甲公司;"
                                "25|5025|-4|32|0|5000|0|0|0|0|0|0|0|乙公司"))
      << body(1);
  // "@" clears the amounts as well as the lines: the next body holds just the two amounts set
  // below, and the mark itself is sent as aux.
  draft->SetAux("@");
  draft->SetMoney(rowOf(21), 3, "1");
  // Both sides get 1.00, since a draft out of balance would not get as far as the request.
  draft->SetMoney(rowOf(28), 4, "1");
  draft->Save();
  EXPECT_EQ(body(2), "token=t&shop_id=1234&info=21|1001|5021||100||||||||||,28|2202|5028|||100|||||||||&aux=@");
  setM3bEnabled(1);
  draft->SetMoney(rowOf(21), 3, "2");
  // The mark "@" is still in force for this save, also in the other form of the text.
  draft->SetMoney(rowOf(28), 4, "2");
  draft->Save();
  EXPECT_EQ(body(3), "token=t&shop_id=1234&info=~2|R21|C1001|E5021|d2:200|~2|R28|C2202|E5028|d3:200&aux=@");
}

TEST_F(DraftSave, ChangesOfAccountsAndItemsAloneAreSent) {
  {
    std::lock_guard g(draft->FGate);
    // No amount changes in this test; the opened type and the new supplier are reason enough to
    // send.
    draft->OpenAuxType(21, -4);
    draft->EnsureItem(cs_conf_supplier, 1, "新供应商", 0, 0);
  }
  draft->Save();
  ASSERT_EQ(draftServer.count(), 2u);
  EXPECT_TRUE(body(1).ends_with("&pub=2,1,新供应商,1000000001,0,0&open=21|5021|0|0|1|0|0|")) << body(1);
}

TEST_F(DraftSave, RefusedSavePutsTheCacheBack) {
  const std::vector<std::string> before = cacheRows();
  edit();
  draft->Save();
  // This save stages its rows over those of the first. Both refusals together must lead back to
  // the rows from before the first save, not to the first save's own.
  draft->Save();  // a second one before the first answer: sent again
  ASSERT_EQ(draftServer.count(), 3u);
  events.clear();
  draftServer.call(1).error("余额被锁定");
  draftServer.call(2).error("余额被锁定");
  EXPECT_EQ(cacheRows(), before);
  EXPECT_EQ(events.list(),
            (std::vector<std::string>{"OnBeginSaveDone(余额被锁定,)", "OnBeginSaveDone(余额被锁定,)"}));
  draft->Save();  // the signature stayed: sent again
  EXPECT_EQ(draftServer.count(), 4u);
}

TEST_F(DraftSave, ASaveWithoutAnswerIsPutBackAfterAMinute) {
  const std::vector<std::string> before = cacheRows();
  edit();
  draft->Save();
  events.clear();
  // One millisecond short of the limit nothing may happen; at exactly 60000 the save counts as
  // failed.
  clock->Advance(59999);
  draft->CheckSaveTimeouts();
  EXPECT_TRUE(events.list().empty());
  clock->Advance(1);
  draft->CheckSaveTimeouts();
  EXPECT_EQ(cacheRows(), before);
  EXPECT_EQ(events.list(), std::vector<std::string>{"OnBeginSaveDone(提交保存失败,)"});
  // The late answer: staged again with the server's ids, no second event.
  draftServer.call(1).success("556,5021|301");
  EXPECT_EQ(events.list().size(), 1u);
  // The server did accept the save, so the late ids replace the rows that had been put back, and
  // the signature is taken as well.
  EXPECT_EQ(cacheRows()[0], "301:5021:code_id:21|E5021|d2:10000|d3:1234|d4:10000");
  draft->Save();
  EXPECT_EQ(events.list().back(), "OnBeginSaveDone(,签名相同，没有修改数据，不需要提交)");
  // A late refusal changes nothing.
  draft->SetMoney(rowOf(21), 3, "9");
  // Keeps the draft in balance with the earlier 12.34 on both accounts: 9.00 - 12.34 + 150.00 +
  // 50.00 = 196.66 and 209.00 - 12.34 = 196.66.
  draft->SetMoney(rowOf(28), 4, "209");
  draft->Save();
  clock->Advance(60000);
  draft->CheckSaveTimeouts();
  const std::vector<std::string> restored = cacheRows();
  // The timeout has already put the rows back and told the page, so this refusal must neither undo
  // a second time nor raise another event.
  draftServer.call(2).error("迟到");
  EXPECT_EQ(cacheRows(), restored);
  EXPECT_EQ(events.list().back(), "OnBeginSaveDone(提交保存失败,)");
}

TEST_F(DraftSave, NothingIsSentBeforeTheDraftIsReady) {
  draft = std::make_unique<TAcBeginDraft>();
  draft->setServerForTest(draftServer.seam());
  // A draft that was not loaded refuses to save on its own; the reason goes to the page and to the
  // log.
  draft->Save();
  EXPECT_EQ(events.list(), std::vector<std::string>{"OnBeginSaveDone(期初草稿未就绪,)"});
  EXPECT_EQ(log->On("期初导入"), std::vector<std::string>{"期初导入 save_status=fail 期初草稿未就绪"});
}

}  // namespace
