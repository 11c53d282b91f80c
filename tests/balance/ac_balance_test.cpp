// The opening-balance sheet: forwarding to the draft, its own edited rows and grid roll-up,
// the legacy trial balance and save, and the auxiliary packs.
#include <future>
#include <thread>

#include "balance/ac_balance.h"
#include "draft_fixture.h"
#include "runtime/switches.h"

namespace {

// Drives one sheet against a loaded draft, a grid and a fake server. Set-up leaves the switch off,
// so edits collect in the sheet's own FEditData until a test calls setM3aEnabled(1). A save checks
// the trial balance and sends the rows; the reply then moves the cache and the signature. Amounts
// are whole hundredths, and slot(n) is data[n - 1]: columns d2, e2 and f2 are slots 2, 6 and 10.
class SheetTest : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    bookDates("2024-05-01_2024_5");
    indexRow(cs_ac_code_type, "I2|E7002|T负债|fx:2");
    indexRow(cs_ac_code, "I40|E5040|L1|C2241|P0|T其他应付款|code_type:2");
    indexRow(cs_ac_code, "I41|E5041|L1|C9001|P0|T无类型|code_type:9");
    gridFromChart();
    {
      std::lock_guard g(grid->lock);
      // Must run before row 901 is added, which keeps its level 3. The result is the chain 1002,
      // 100201, 10020101 that the roll-up test climbs.
      for (json& r : grid->data) r["level"] = r["code"].get<std::string>().size() == 4 ? 1 : 2;
      grid->data.push_back(json{{"id", 901}, {"code", "10020101"}, {"client_sn", "9901"}, {"level", 3}});
    }
    loadWith("");
    draftServer.reset();
    AcBeginDraft = draft.get();
    sheet.setServerForTest(draftServer.seam(), 60);
    sheet.init();
    setM3aEnabled(0);
    events.clear();
    log->Clear();
  }
  void TearDown() override {
    // The global points at the fixture's draft, so it is cleared before the base class tears down.
    AcBeginDraft = nullptr;
    resetSwitches();
    DraftTest::TearDown();
  }
  // Columns count from 1; 0 means the grid has no such field.
  int32_t col(const char* field) {
    for (size_t i = 0; i < grid->fields.size(); ++i)
      if (grid->fields[i] == field) return int32_t(i + 1);
    return 0;
  }
  std::string edit(int32_t id, const char* field, const std::string& value, const char* redraw = "1") {
    return sheet.balanceDataChanged({"0", std::to_string(col(field)), value, redraw, std::to_string(id)});
  }
  // Returns a copy, or an empty unit when the code has no edited row.
  TEditDataUnit unitOf(const std::string& code) {
    for (int32_t i = 0; i < sheet.FEditData.Count(); ++i)
      if (sheet.FEditData.GetItem(i).code_text == code) return sheet.FEditData.GetItem(i);
    return {};
  }
  // AddEmpty appends a row but hands back a copy, so nothing filled in here reaches the list until
  // updateToLast.
  void addUnit(int32_t id, const char* code, uint64_t sn, std::array<int64_t, 12> data) {
    TEditDataUnit u = sheet.FEditData.AddEmpty();
    u.code_id = id;
    u.code_text = code;
    u.code_sn = sn;
    u.data = data;
    sheet.FEditData.updateToLast(u);
  }
  // The serials come in list order, so a caller that compares them has to sort first.
  std::vector<std::string> cacheRows() {
    TCashSceneData& s = slot(cs_ac_beginbalance);
    std::lock_guard g(s.FLock);
    std::vector<std::string> out;
    for (const TCashDataNode& r : s.FDataList)
      if (!(r.d.base.flag & cdf_ServerDropped)) out.push_back(std::to_string(r.d.base.sn));
    return out;
  }
  // The save on a thread, answered by the test once it has been sent.
  std::future<std::string> saveAsync(const std::string& aux) {
    // The save blocks until its reply or the end of its wait, hence the thread. The poll lasts
    // about one second (200 rounds of 5 ms) and then returns either way, so callers check the
    // server's count before using call(0).
    auto f = std::async(std::launch::async, [this, aux] { return sheet.balanceAccountAndSave(aux); });
    for (int i = 0; i < 200 && draftServer.count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return f;
  }

  TAcBalance sheet;
};

// With the switch on, edits, amounts, packs and the save all go to the draft, and FEditData stays
// empty.
TEST_F(SheetTest, DraftPathForwardsEverything) {
  setM3aEnabled(1);
  edit(21, "d2", "3.5");
  EXPECT_EQ(money(21)->slot(2), 350);
  sheet.setMoneyByCodeId(26, 12.3456, 0, "1405", 0);
  EXPECT_EQ(money(26)->slot(2), 1234);
  EXPECT_EQ(sheet.FEditData.Count(), 0);
  const std::string pack = sheet.overlayPageAuxPack("#25^5025^-4^31^0^1.5^0^0^0^0^0^0^0^甲公司");
  EXPECT_EQ(pack, draft->AuxPack());
  EXPECT_EQ(money(25)->slot(2), 150);
  log->Clear();
  EXPECT_EQ(sheet.balanceAccountAndSave("@"), "");
  EXPECT_EQ(log->On("期初草稿").at(0), "compactM3a save via draft");
  EXPECT_EQ(sheet.FEditData.Count(), 0);
}

TEST_F(SheetTest, LegacyCellEditsTable) {
  // A column that is no slot, and a row known neither by serial nor by code.
  edit(21, "title", "5");
  // Id 950 is tried while the grid has no such row, then with a row holding nothing but the id.
  // Neither gives a serial or code to file the amount under.
  sheet.balanceDataChanged({"0", std::to_string(col("d2")), "5", "1", "950"});
  {
    std::lock_guard g(grid->lock);
    grid->data.push_back(json{{"id", 950}});
  }
  edit(950, "d2", "5");
  EXPECT_EQ(sheet.FEditData.Count(), 0);

  edit(21, "d2", "12.345");
  edit(21, "d3", "2");
  edit(21, "d4", "9");  // stored, shown recomputed
  edit(21, "f2", "1.5");
  edit(26, "e2", "3.456");
  // Values are cut, not rounded: 12.345 is kept as 1234. The typed 9 stays in slot 4 as 900, while
  // the cell shows d2 less d3: 12.34 - 2.00 = 10.34.
  EXPECT_EQ(unitOf("1001").data, (std::array<int64_t, 12>{0, 1234, 200, 900, 0, 0, 0, 0, 0, 150, 0, 0}));
  EXPECT_EQ(unitOf("1001").code_sn, 5021u);
  EXPECT_EQ(cell(21, "d2"), "12.34");
  EXPECT_EQ(cell(21, "d4"), "10.34");
  EXPECT_EQ(cell(21, "f4"), "1.50");
  EXPECT_EQ(unitOf("1405").slot(6), 345);
  EXPECT_EQ(cell(26, "e4"), "3.45");

  // A unit on the parent's own code, a middle edit without roll-up, then a three-level roll-up.
  sheet.setMoneyByCodeId(22, 1, 0, "1002", 0);
  const int32_t before = grid->refreshes;
  const std::string parentBefore = cell(22, "d2");
  edit(23, "d2", "50", "0");
  EXPECT_EQ(cell(23, "d2"), "50.00");
  EXPECT_EQ(cell(22, "d2"), parentBefore);
  EXPECT_EQ(grid->refreshes, before);
  const int32_t parentRow = rowOf(22);
  {
    std::lock_guard g(grid->lock);
    // Direction 2 turns the balance into credit less debit, so a debit of 58.00 shows as -58.00 in
    // d4.
    grid->data[size_t(parentRow)]["fx"] = 2;
  }
  // A parent shows its own unit plus those below it: 50 + 7 = 57.00 on 100201, then 1 + 50 + 7 =
  // 58.00 on 1002. The whole climb costs one refresh.
  edit(901, "d2", "7");
  EXPECT_EQ(unitOf("10020101").slot(2), 700);
  EXPECT_EQ(cell(23, "d2"), "57.00");
  EXPECT_EQ(cell(22, "d2"), "58.00");
  EXPECT_EQ(cell(22, "d4"), "-58.00");
  EXPECT_EQ(cell(21, "d2"), "12.34");
  EXPECT_EQ(grid->refreshes, before + 1);
}

// With an empty code the id finds the account and supplies its code and serial; a second call
// reuses the unit. An unknown id is logged as a miss, and id 0 adds nothing even with a good code.
// The log shows an amount's length, not its digits: 12.3456 gives len=7.
TEST_F(SheetTest, SetMoneyByCodeIdAndRows) {
  sheet.setMoneyByCodeId(26, 12.3456, 0.5, "", 0);
  EXPECT_EQ(unitOf("1405").slot(2), 1234);
  EXPECT_EQ(unitOf("1405").slot(3), 50);
  EXPECT_EQ(unitOf("1405").code_sn, 5026u);
  sheet.setMoneyByCodeId(26, 1, 0, "", 0);
  EXPECT_EQ(sheet.FEditData.Count(), 1);
  sheet.setMoneyByCodeId(777, 1, 0, " ", 0);
  sheet.setMoneyByCodeId(0, 1, 0, "1001", 5021);
  EXPECT_EQ(sheet.FEditData.Count(), 1);
  EXPECT_EQ(log->On("期初导入"),
            (std::vector<std::string>{"begin import money id=26 d2=<len=7> d3=<len=3>",
                                      "begin import money id=26 d2=<len=1> d3=<len=1>", "begin import money miss id=777"}));
  // A copy not written back leaves the row; init empties the rows.
  TEditDataUnit copy = sheet.FEditData.GetItem(0);
  copy.slot(2) = 1;
  EXPECT_EQ(sheet.FEditData.GetItem(0).slot(2), 100);
  TEditDataUnit added = sheet.FEditData.AddEmpty();
  EXPECT_EQ(sheet.FEditData.GetItem(1).code_text, "");
  added.code_text = "9999";
  sheet.FEditData.updateToLast(added);
  EXPECT_EQ(sheet.FEditData.GetItem(1).code_text, "9999");
  sheet.init();
  EXPECT_EQ(sheet.FEditData.Count(), 0);

  const std::string rows = R"([{"id":21,"code":"1001"}])";
  std::string filled;
  draft->FillRowsJson(rows, filled);
  EXPECT_EQ(sheet.applyBeginBalanceToRowsJson(rows), filled);
  EXPECT_NE(filled, rows);
  AcBeginDraft = nullptr;
  EXPECT_EQ(sheet.applyBeginBalanceToRowsJson(rows), rows);
}

TEST_F(SheetTest, LegacyTrialBalanceTable) {
  const struct {
    const char* name;
    std::array<int64_t, 12> credit;
    std::string msg;
  } cases[] = {
      {"amounts", {0, 0, 100000, 0, 0, 0, 300}, "负债  余额(贷方):1,000.00<br>资产  余额(借方):1,149.99<br>"
                                                 "<span style=\"color:#F33\">借方合计-贷方合计  差额:149.99</span><br>"
                                                 "请检查并更正后在保存"},
      {"quantities", {0, 0, 114999, 0, 0, 0, 0}, "数量借贷不平衡，数量借方合计与数量贷方合计差额:3.00<br>请检查并更正后在保存"},
      {"third group", {0, 0, 114999, 0, 0, 0, 300, 0, 0, 0, 5}, "外币借贷不平衡，请检查并更正后在保存"},
  };
  for (const auto& c : cases) {
    sheet.init();
    addUnit(40, "2241", 5040, c.credit);
    EXPECT_EQ(sheet.balanceAccountAndSave(""), c.msg) << c.name;
  }
  // A unit whose type the cache does not know is refused, not dropped.
  sheet.init();
  // Unit 40 balances the sheet by itself, so the refusal comes from unit 41, whose type 9 has no
  // direction.
  addUnit(40, "2241", 5040, {0, 0, 114999, 0, 0, 0, 300});
  addUnit(41, "9001", 5041, {0, 1});
  EXPECT_EQ(sheet.balanceAccountAndSave(""), "试算平衡失败：没有取到科目类型方向，请重新进入账套后再保存");
  EXPECT_EQ(draftServer.count(), 0u);
}

TEST_F(SheetTest, LegacySaveSendsEveryBalanceAndKeepsTheCacheWhole) {
  EXPECT_EQ(sheet.balanceAccountAndSave(""), "签名相同，没有修改数据，不需要提交");
  addUnit(40, "2241", 5040, {0, 0, 114999, 0, 0, 0, 300});
  auto result = saveAsync("@");
  ASSERT_EQ(draftServer.count(), 1u);
  const TDraftServer::TCall call = draftServer.call(0);
  EXPECT_EQ(call.name, "Blanace/saveBlanace");
  // A row is id, code, serial and twelve slots, with zeros left blank. The edited row leads, and
  // the draft's untouched balances follow.
  EXPECT_EQ(call.data,
            "token=t&shop_id=1234&aux=@&info=40|2241|5040|||114999||||300|||||,"
            "21|1001|5021||10000||10000||||||||,25|1122|5025||99999||||||||||,23|100201|5023||5000||||300||||||");
  // The reply pairs a serial with its new id, such as 5040 with 240.
  call.success("1,5040|240,5021|201,5025|202,5023|203");
  EXPECT_EQ(result.get(), "");
  std::vector<std::string> rows = cacheRows();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"5021", "5023", "5025", "5040"}));
  // Same rows, same pack: unchanged.
  EXPECT_EQ(sheet.balanceAccountAndSave("@"), "签名相同，没有修改数据，不需要提交");

  // A page pack goes after the rows as a line pack; without a ready draft nothing is sent.
  draftServer.reset();
  addUnit(0, "1405", 5026, {});
  auto second = saveAsync("#25^5025^-4^31^0^1.5^0^0^0^0^0^0^0^甲公司");
  ASSERT_EQ(draftServer.count(), 1u);
  const std::string body = draftServer.call(0).data;
  EXPECT_EQ(body.find("&aux=@"), std::string::npos);
  EXPECT_TRUE(body.ends_with("&aux=25|5025|-4|31|0|150|0|0|0|0|0|0|0|甲公司")) << body;
  // A reply without pairs still counts as success.
  draftServer.call(0).success("1,");
  EXPECT_EQ(second.get(), "");
  addUnit(0, "1601", 5027, {});
  draft->FOk = false;
  EXPECT_EQ(sheet.balanceAccountAndSave(""), "期初草稿未就绪");
}

// A timeout must not move the signature, or the unsaved edits would be refused as unchanged at the
// next try.
TEST_F(SheetTest, NoReplyFailsAfterTheWaitAndALateReplyStillLands) {
  addUnit(40, "2241", 5040, {0, 0, 114999, 0, 0, 0, 300});
  const TVekHash before = sheet.Sgin();
  auto result = saveAsync("");
  ASSERT_EQ(draftServer.count(), 1u);
  clock->Advance(60000);  // the wait reads the fake clock
  EXPECT_EQ(result.get(), "提交保存失败");
  EXPECT_TRUE(sheet.Sgin().compare(before));
  draftServer.call(0).success("1,5040|240,5021|201,5025|202,5023|203");
  EXPECT_FALSE(sheet.Sgin().compare(before));
  EXPECT_EQ(cacheRows().size(), 4u);
  EXPECT_EQ(sheet.balanceAccountAndSave(""), "签名相同，没有修改数据，不需要提交");
}

TEST_F(SheetTest, AuxPacksTable) {
  int32_t n = 0;
  const std::string pack =
      "#25^5025^-4^31^0^1.5^0^0^2^0^9^9^9^ 甲|公=司 "  // f values dropped, name cleaned
      "#25^5025^-4^31^0^1^0^0^0^0^0^0"                 // 12 fields: gone
      "##32^5032^-5^0^0^8000^0^0^0^0^0^0^0"             // a card without name or card fields
      "#32^5032^-5^61^0^1^0^0^0^0^0^0^0^车床^-3^27^-30^-5";
  // A line needs thirteen fields, so the one with twelve goes. Type -5 gets four card fields after
  // the name, with negatives set to 0: -3, 27, -30, -5 become 0, 27, 0, 0.
  const std::string lines = sheet.normalizeAuxPack(pack, n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(lines,
            "25|5025|-4|31|0|150|0|0|200|0|0|0|0|甲 公 司;"
            "32|5032|-5|0|0|800000|0|0|0|0|0|0|0||0|0|0|0;"
            "32|5032|-5|61|0|100|0|0|0|0|0|0|0|车床|0|27|0|0");
  // The two extra lines have account id 0 and serial 0, and both are dropped.
  EXPECT_EQ(sheet.buildAuxPackAndOverlay(lines + ";0|1|-4|0|0|1|0|0|0|0|0|0|0;7|0|-4|0|0|1|0|0|0|0|0|0|0"),
            "#25^5025^-4^31^0^1.50^0^0^2.00^0^0^0^0^甲 公 司"
            "#32^5032^-5^0^0^8000.00^0^0^0^0^0^0^0^^0^0^0^0"
            "#32^5032^-5^61^0^1.00^0^0^0^0^0^0^0^车床^0^27^0^0");
  EXPECT_EQ(unitOf("1122").slot(2), 150);
  EXPECT_EQ(unitOf("1122").slot(6), 200);
  // Two cards on one account add up: 800000 + 100.
  EXPECT_EQ(unitOf("160101").slot(2), 800100);
  EXPECT_EQ(sheet.overlayPageAuxPack(pack), sheet.buildAuxPackAndOverlay(lines));
}

}  // namespace
