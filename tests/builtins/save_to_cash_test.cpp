/*
 * Checks what a script's save request turns into before it reaches the cache and the server. A
 * request goes through jsScriptSaveToCash, which either refuses it or queues update commands;
 * sent() reads those back without running them, and engine->runCommand() applies them and calls
 * the page. The tests follow adds, edits, tree moves and deletes, the serials given to rows, and
 * plug-in tables, where the current page's name decides who may write. Commands pile up until run,
 * so a test that counts anew runs the engine first.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "cache/views/script_save.h"
#include "cache/voucher_keys.h"
#include "runtime/datetime.h"
#include "runtime/text_fields.h"
#include "runtime/time_sn.h"

namespace {
// One queued update. The option is 1 for an add, 2 for an edit and 3 for a delete; onlyLevel marks
// a child row re-sent because its place in the tree changed.
struct TSent {
  int scene;
  int option;
  std::string text;
  bool onlyLevel;
};

class SaveToCashTest : public BookBuiltinsTest {
 protected:
  void SetUp() override {
    BookBuiltinsTest::SetUp();
    // Departments: 11 and 12 at the top; 12-3 with 12-3-35 below, its sibling 12-34; 12-13-14.
    for (const char* row : {"I11|E9011|L1|C11|P0|T行政部", "I12|E9012|L1|C12|P0|T生产部", "I3|E9003|L2|C12-3|P12|T一车间",
                            "I34|E9034|L2|C12-34|P12|T二车间", "I35|E9035|L3|C12-3-35|P3|T一组",
                            "I13|E9013|L2|C12-13|P12|T三车间", "I14|E9014|L3|C12-13-14|P13|T二组"})
      indexRow(cs_conf_department, row);
    // The rows name their parents by id; the parent serials of 35 and 14 are set by hand to the E
    // of rows 3 and 13. The move tests see the first again as F9003.
    slot(cs_conf_department).getCachIndex(35, true)->d.level.p_sn = 9003;
    slot(cs_conf_department).getCachIndex(14, true)->d.level.p_sn = 9013;
  }
  std::vector<TSent> sent() {
    std::vector<TSent> out;
    const auto types = engine->queuedCommandTypes();
    const auto values = engine->queuedCommandValues();
    for (size_t i = 0; i < types.size(); ++i)
      if (types[i] == cdct_updateClientEditDataToCash)
        out.push_back({std::stoi(values[i][0]), std::stoi(values[i][1]), values[i][2], values[i][3] == "1"});
    return out;
  }
  // The first argument names the table, the third holds the data, then come row id, action (0
  // save, 1 delete) and extra fields. Id 0 with action 0 adds a row. With dataIsText the third
  // argument is the record itself; otherwise inputs carries the fields.
  void save(std::vector<std::string> args, const std::string& inputs = "", bool dataIsText = false,
            int32_t preset = 0) {
    TScriptSaveCall call;
    call.args = std::move(args);
    call.inputRowText = inputs;
    call.dataIsText = dataIsText;
    call.presetId = preset;
    jsScriptSaveToCash(call);
  }
  static bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  // Gives an empty string when the channel has no lines, so a missing line fails the comparison
  // instead of calling back() on an empty list.
  std::string lastLine(const std::string& channel) {
    const auto lines = log->On(channel);
    return lines.empty() ? std::string() : lines.back();
  }
};

TEST_F(SaveToCashTest, AddsGetIdsSerialAndTreeFields) {
  // Local ids count up from 1000000001. A department's code is its parent's plus its own id: under
  // 12 (serial 9012) the second row gets F9012, C12-1000000002 and L2, and under 14 at level 3 the
  // third gets L4. The account keeps the code sent with it and takes level and parent serial from
  // its place.
  save({"conf_department", "", "in", "0", "0", ""}, "T新部门");
  save({"conf_department", "", "in", "0", "0", ""}, "T下级|P12");
  save({"conf_department", "", "in", "0", "0", ""}, "T四级|P14");
  save({"ac_code", "", "in", "0", "0", ""}, "T招商银行|C100203|P2|code_type:1");
  const auto s = sent();
  ASSERT_EQ(s.size(), 4u);
  for (const TSent& e : s) {
    EXPECT_EQ(e.option, 1);
    EXPECT_FALSE(e.onlyLevel);
    EXPECT_NE(getPackInt64Ex(e.text, "E", 0), 0) << e.text;
  }
  EXPECT_EQ(s[0].scene, int(cs_conf_department));
  EXPECT_TRUE(s[0].text.starts_with("T新部门|I1000000001|E")) << s[0].text;
  EXPECT_TRUE(endsWith(s[0].text, "|C1000000001|L1|N0")) << s[0].text;
  EXPECT_TRUE(endsWith(s[1].text, "|F9012|C12-1000000002|L2|N0")) << s[1].text;
  EXPECT_TRUE(endsWith(s[2].text, "|F9014|C12-13-14-1000000003|L4|N0")) << s[2].text;
  EXPECT_NE(getPackInt64Ex(s[0].text, "E", 0), getPackInt64Ex(s[1].text, "E", 0));
  EXPECT_EQ(getPackValue(s[3].text, "L", ""), "2");
  EXPECT_EQ(getPackValue(s[3].text, "F", ""), "5002");
  EXPECT_EQ(getPackValue(s[3].text, "C", ""), "100203");

  engine->runCommand();
  const auto done = pageCalls("OnSaveClientDataSuccess");
  ASSERT_EQ(done.size(), 4u);
  EXPECT_TRUE(done[0].starts_with("1000000001,")) << done[0];
}

TEST_F(SaveToCashTest, ScriptFrontNeedsTwoArguments) {
  run("saveToCash(\"conf_department\")");
  EXPECT_TRUE(sent().empty());
  run("saveToCash(\"conf_department\", \"\", \"in\", \"0\", \"0\", \"Tx\")");
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(endsWith(sent()[0].text, "|C1000000001|L1|N0")) << sent()[0].text;
}

TEST_F(SaveToCashTest, RefusalsSendNothing) {
  const std::string placeholder(cashSceneName(cashSceneByName("cs_shop_year_unkown_4")).substr(3));
  struct TCase {
    std::vector<std::string> args;
    const char* toast;  // "" for none
    const char* channel;
    const char* line;  // beginning of the logged line; "" for none
  };
  // Deleting id 0 and the unknown action 2 are logged as unrecognised arguments. With 999 the row
  // lookup fails instead, and the log shows the internal option. 257 is 0x101, its low 8 bits are
  // 1, so it acts as a delete.
  const TCase cases[] = {
      {{"conf_department"}, "", "", ""},
      {{"", "x", "", "0", "0"}, "", "", ""},
      {{"no_such_table", ""}, "插件表还没装进缓存，请先执行 reloadplus 后重新打开页面", "数据保存",
       "SaveToCash 找不到场景 no_such_table"},
      {{"none", ""}, "这个场景不能保存", "", ""},
      {{placeholder, ""}, "这个场景不能保存", "", ""},
      {{"conf_department", "", "", "0", "1"}, "未找到要删除的数据", "数据保存",
       "SaveToCash 参数无法识别 scene=conf_department id=0 option=1"},
      {{"conf_department", "", "", "11", "2"}, "", "数据保存", "SaveToCash 参数无法识别 scene=conf_department id=11 option=2"},
      {{"conf_department", "", "", "999", "0"}, "未找到要保存的数据", "数据保存",
       "SaveToCash 缓存未找到 scene=conf_department id=999 option=2 extra="},
      {{"conf_department", "", "", "999", "1"}, "未找到要删除的数据", "数据保存",
       "SaveToCash 缓存未找到 scene=conf_department id=999 option=3 extra="},
      {{"conf_department", "", "", "999", "257"}, "未找到要删除的数据", "数据保存",
       "SaveToCash 缓存未找到 scene=conf_department id=999 option=3"},  // option keeps its low 8 bits
  };
  for (const TCase& c : cases) {
    const size_t toasts = pageCalls("toast").size();
    save(c.args, "T同名");
    const auto t = pageCalls("toast");
    if (*c.toast) {
      ASSERT_EQ(t.size(), toasts + 1) << c.args[0];
      EXPECT_EQ(t.back(), std::string(c.toast) + ",2");
    } else {
      EXPECT_EQ(t.size(), toasts) << c.args[0];
    }
    if (*c.line) EXPECT_TRUE(lastLine(c.channel).starts_with(c.line)) << lastLine(c.channel);
  }
  // A sibling account with the same title, the new one or an edited one.
  save({"ac_code", "", "in", "0", "0"}, "T 工商银行 |P2|C100209");
  save({"ac_code", "", "in", "4", "0"}, "T工商银行|P2|C100202");
  EXPECT_EQ(pageCalls("toast").back(), "同级下已有同名科目,2");
  // Seven cases carry a toast and the two title clashes add one each, nine in all. Spaces around
  // the first title do not hide its clash.
  EXPECT_EQ(pageCalls("toast").size(), 2u + std::count_if(std::begin(cases), std::end(cases),
                                                              [](const TCase& c) { return *c.toast != 0; }));
  EXPECT_TRUE(sent().empty());
}

TEST_F(SaveToCashTest, AccountCodeAddInheritsTheParentsFlags) {
  accounts({{40, "1601", 1, 0, "固定资产", "|is_fixed_assets:1|is_bank_cash:1|paper_type:2"}});
  // The fixed-asset flags come from the parent even against a 0 sent by the page. is_bank_cash and
  // paper_type yield to the parent when the value is no known kind: 3 becomes 1 and 9 becomes 2,
  // while 2 and 1 are kept.
  save({"ac_code", "", "in", "0", "0"}, "T设备|C160101|P40|is_fixed_assets:0|fa:0|is_bank_cash:3|paper_type:1");
  save({"ac_code", "", "in", "0", "0"}, "T车辆|C160102|P40|is_bank_cash:2|paper_type:9");
  const auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  for (const TSent& e : s) {
    EXPECT_EQ(getPackValue(e.text, "is_fixed_assets", ""), "1") << e.text;
    EXPECT_EQ(getPackValue(e.text, "fa", ""), "1") << e.text;
  }
  EXPECT_EQ(getPackValue(s[0].text, "is_bank_cash", ""), "1");  // 3 is no kind: the parent's
  EXPECT_EQ(getPackValue(s[0].text, "paper_type", ""), "1");
  EXPECT_EQ(getPackValue(s[1].text, "is_bank_cash", ""), "2");
  EXPECT_EQ(getPackValue(s[1].text, "paper_type", ""), "2");
  EXPECT_EQ(getPackValue(s[1].text, "pt", ""), "2");
  EXPECT_TRUE(lastLine("ac_code_add").starts_with("[AcCode] SaveToCash add thisID=")) << lastLine("ac_code_add");
}

// Codes must be compared by whole segments: 12-34 starts with the text 12-3 but is no child of it.
// Under 11 the row gets C11-3 and F9011 and stays at L2, and 35 follows as C11-3-35.
TEST_F(SaveToCashTest, DepartmentMoveResendsItsSubtreeOnly) {
  // 12-3 moves under 11: its child follows, the sibling 12-34 stays.
  save({"conf_department", "", "in", "3", "0"}, "T一车间|P11");
  const auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].option, 2);
  EXPECT_FALSE(s[0].onlyLevel);
  EXPECT_TRUE(s[0].text.starts_with("T一车间|P11|I3|E9003|F9011|C11-3|L2|N")) << s[0].text;
  // The child carries ids, parent, level and code but no title, since just its place changed.
  EXPECT_EQ(s[1].text, "I35|E9035|F9003|P3|L3|C11-3-35");
  EXPECT_TRUE(s[1].onlyLevel);
  EXPECT_EQ(lastLine("parenttree"), "SaveToCash edit scene=conf_department id=3 oldLevel=2 C=11-3 L=2");
  engine->runCommand();
  ASSERT_EQ(pageCalls("OnSaveClientDataSuccess").size(), 1u);
  EXPECT_TRUE(pageCalls("OnSaveClientDataSuccess")[0].starts_with("3,")) << pageCalls("OnSaveClientDataSuccess")[0];
}

TEST_F(SaveToCashTest, MoveUnderItselfOrItsDescendantIsRefused) {
  // 35 lies below 3, and 3 is the row itself; either one as parent would close a loop in the tree.
  for (const char* parent : {"35", "3"}) {
    save({"conf_department", "", "in", "3", "0"}, std::string("T一车间|P") + parent);
    EXPECT_EQ(lastLine("数据保存"), std::string("SaveToCash move into own subtree id=3 parent=") + parent);
    EXPECT_EQ(pageCalls("toast").back(), "不能移到自身或下级,2");
  }
  EXPECT_TRUE(sent().empty());
  // 12-34 is no descendant of 12-3.
  save({"conf_department", "", "in", "3", "0"}, "T一车间|P34");
  // 34 is at level 2, so 3 lands at level 3 as 12-34-3 and its child 35 drops to L4.
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].text, "I35|E9035|F9003|P3|L4|C12-34-3-35");
}

TEST_F(SaveToCashTest, AccountCodeMoveTakesTheNewCodeAsPrefix) {
  accounts({{10, "10020101", 3, 3, "一分"}});
  // The child's code 10020101 keeps its last two digits behind the new 660202, giving 66020201;
  // account codes join without a dash.
  save({"ac_code", "", "in", "3", "0"}, "T工商银行|P8|C660202");
  auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(getPackValue(s[0].text, "L", ""), "2");
  EXPECT_EQ(s[1].text, "I10|E5010|F0|P3|L3|C66020201|is_fixed_assets:0|fa:0");
  engine->runCommand();
  // Without a new code the children are not re-sent.
  save({"ac_code", "", "in", "4", "0"}, "T建设银行|P8");
  s = sent();
  ASSERT_EQ(s.size(), 1u);
}

TEST_F(SaveToCashTest, DeleteOfAnAccountInUseIsDenied) {
  balances();
  // An opening balance is enough to deny the delete: the log shows 期初占用=-1, where -1 means yes.
  // Account 7 is not in use, and its delete goes out with id and serial alone.
  save({"ac_code", "", "", "1", "1"});
  EXPECT_EQ(pageCalls("OnAcCodeDeleteDenied"), std::vector<std::string>{"1"});
  EXPECT_EQ(lastLine("科目删除占用"), "科目删除占用：科目ID=1 编码=1001 期初占用=-1 分录占用=0 草稿占用=0 是否允许删=0");
  EXPECT_TRUE(sent().empty());
  save({"ac_code", "", "", "7", "1"});
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].text, "I7|E5007");
  EXPECT_EQ(sent()[0].option, 3);
}

TEST_F(SaveToCashTest, RowsFoundByTheExtraSerialOrHealed) {
  // The page still knows the local id the server replaced; the extra's "E" finds the row.
  save({"conf_department", "", "in", "1000000005", "0", "E9011|memo:x"}, "T行政部");
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(sent()[0].text.starts_with("T行政部|I11|E9011|memo:x|C11|L1")) << sent()[0].text;
  engine->runCommand();

  // Imitates a stored row without a serial; the save draws a new one, logs the healing and sends
  // it as E.
  slot(cs_conf_department).getCachIndex(12, true)->d.base.sn = 0;
  save({"conf_department", "", "in", "12", "0"}, "T生产部");
  EXPECT_TRUE(lastLine("凭证落库排查").starts_with("凭证落库排查 SaveToCash heal cacheSn=0 scene=conf_department id=12 newSn="))
      << lastLine("凭证落库排查");
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_NE(getPackInt64Ex(sent()[0].text, "E", 0), 0);
}

TEST_F(SaveToCashTest, VoucherBodyTakesIdsAndNoExtra) {
  const std::string body = compactVoucher(0, 5, {{1, 5001, 100, 1}, {7, 5007, 100, 2}});
  save({"ac_document_main", "", body, "0", "0", "E77|memo:x"}, "", true, 888);
  ASSERT_EQ(sent().size(), 1u);
  // The serial is drawn inside the save, so the test reads it back from the log, skipping the four
  // characters of " sn=". The expected text is the body with id 888 and that serial set, nothing
  // else: memo is absent, and E77 shows up just in the log.
  const std::string line = lastLine("凭证落库排查");
  const size_t at = line.find(" sn=");
  ASSERT_NE(at, std::string::npos) << line;
  const uint64_t sn = std::stoull(line.substr(at + 4));
  EXPECT_TRUE(line.ends_with(" extraE=77")) << line;
  EXPECT_EQ(sent()[0].text, voucherBodySetIds(body, 888, sn));
}

// Another client's rows reach this client with serials drawn by that client's clock, or the
// server's own one above a serial it met: either may be the very next one this client draws. A
// new row, and a stored row healed of a missing serial, take one that no row of their table
// holds; else the cache takes the new row for the other's and posts it as an edit of that row.
TEST_F(SaveToCashTest, ANewRowNeverTakesASerialAnotherRowHolds) {
  // A serial is the unix second shifted left by 20 bits, combined with a count. Freezing the clock
  // and resetting the count make the next ones predictable.
  const TDateTime frozen = EncodeDateTime(2024, 7, 31, 10, 0, 0);
  SetNowForTest([frozen] { return frozen; });
  // A destructor restores the clock and the count even when an ASSERT leaves the test early.
  struct TThaw {
    ~TThaw() {
      SetNowForTest({});
      ResetTimeSnForTest();
    }
  } thaw;
  ResetTimeSnForTest();
  const auto serial = [](uint64_t count) { return uint64_t(getUnixTime()) << 20 | count; };
  // The next serials of this second, held by rows from the server.
  indexRow(cs_conf_department, "I41|E" + std::to_string(serial(1)) + "|L1|C41|P0|T他的部门");
  indexRow(cs_conf_department, "I42|E" + std::to_string(serial(2)) + "|L1|C42|P0|T另一个部门");
  indexRow(cs_ac_document_main, "I601|E" + std::to_string(serial(4)) + "|month:7");
  const std::string theirs = compactVoucher(601, 7, {{1, 5001, 100, 1}, {7, 5007, 100, 2}});
  bodyOf(cs_ac_document_main, 601, theirs);
  slot(cs_conf_department).getCachIndex(11, true)->d.base.sn = 0;

  // The order of the saves fixes the serials: the department skips 1 and 2, held by others, and
  // takes 3; the voucher skips 4 and takes 5; the healed row 11 takes 6.
  save({"conf_department", "", "in", "0", "0", ""}, "T新部门");
  const std::string mine = compactVoucher(0, 7, {{1, 5001, 300, 1}, {7, 5007, 300, 2}});
  save({"ac_document_main", "", mine, "0", "0", ""}, "", true, 1000000009);
  save({"conf_department", "", "in", "11", "0"}, "T行政部");
  const auto s = sent();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(uint64_t(getPackInt64Ex(s[0].text, "E", 0)), serial(3)) << s[0].text;
  EXPECT_EQ(s[1].text, voucherBodySetIds(mine, 1000000009, serial(5)));
  EXPECT_EQ(uint64_t(getPackInt64Ex(s[2].text, "E", 0)), serial(6)) << s[2].text;

  // Applied to the cache: the others' rows stay theirs, the new ones are new rows to post.
  engine->runCommand();
  const struct {
    TCashSceneStyle scene;
    uint64_t sn;
    int32_t id;
  } rows[] = {{cs_conf_department, serial(1), 41},       {cs_conf_department, serial(2), 42},
              {cs_ac_document_main, serial(4), 601},     {cs_conf_department, serial(3), 1000000001},
              {cs_ac_document_main, serial(5), 1000000009}, {cs_conf_department, serial(6), 11}};
  for (const auto& r : rows) {
    const TCashDataNode row = engine->getCashIndexExBySN(r.scene, r.sn, true);
    EXPECT_EQ(row.d.base.id, r.id) << r.sn;
  }
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 601, true).strValue.data_json, theirs);
  std::vector<std::pair<uint64_t, int>> queued;
  {
    // The post list is walked under its own lock. It must hold two adds (1) and one edit (2), and
    // none of the rows planted as the server's.
    TSpinLockGuard post(engine->FPostToServerDataLock);
    for (const TCashDataNode* e = engine->FPostToServerData; e; e = e->next)
      queued.emplace_back(e->d.base.sn, e->isClientEditOption());
  }
  EXPECT_EQ(queued, (std::vector<std::pair<uint64_t, int>>{{serial(3), 1}, {serial(5), 1}, {serial(6), 2}}));
}
}  // namespace

namespace {
// Adds a plug-in row whose body declares the table plus_ysf_bill with water fa_3, and a current
// page whose name the test sets; the save takes the caller's identity from that name.
class PlusSaveTest : public SaveToCashTest {
 protected:
  void SetUp() override {
    SaveToCashTest::SetUp();
    indexRow(cs_plus_soft, "I5|E9905");
    bodyOf(cs_plus_soft, 5,
           "tables_meta:<d>[{\"table_name\":\"plus_ysf_bill\",\"alias\":3,\"level\":2,\"water\":\"fa_3\"}]</d>");
    TCachePageHooks hooks = cachePageHooks();
    hooks.CurHtml = [this]() -> TCachePage* { return &current; };
    setCachePageHooks(hooks);
  }
  TRecordingPage current;
};

TEST_F(PlusSaveTest, OnlyTheOwnerPageWritesAPrivateTable) {
  current.name = "plus/html/ar/ar_due.html";
  save({"plus_ysf_bill", "", "in", "0", "0"}, "T账单");
  EXPECT_EQ(pageCalls("toast"), std::vector<std::string>{"同组私表只能由所有者写入,2"});
  EXPECT_TRUE(log->has("plus_save|SaveToCash deny owner name=plus_ysf_bill cp=ar_due"));
  EXPECT_TRUE(sent().empty());

  // The page path yields the caller: file name ar_pay as cp, folder ar as cg. The row goes into
  // the scene cs_plus_shop_public, with the table's water in wk. The extra's org is kept, but its
  // cp is overwritten.
  current.name = "plus/html/ar/ar_pay.html";
  save({"plus_ysf_bill", "", "in", "0", "0", "org:3|cp:forged"}, "T账单");
  ASSERT_EQ(sent().size(), 1u);
  const TSent s = sent()[0];
  EXPECT_EQ(s.scene, int(cs_plus_shop_public));
  EXPECT_EQ(getPackValue(s.text, "wk", ""), "fa_3");
  EXPECT_EQ(getPackValue(s.text, "org", ""), "3");
  EXPECT_EQ(getPackValue(s.text, "cp", ""), "ar_pay");  // the page's own name, not the script's
  EXPECT_EQ(getPackValue(s.text, "cg", ""), "ar");
  EXPECT_TRUE(log->has("plus_save|SaveToCash plus hit name=plus_ysf_bill scene=cs_plus_shop_public water=fa_3"));
  EXPECT_TRUE(log->has("plus_save|SaveToCash add name=plus_ysf_bill id="));
}
}  // namespace

namespace {
TEST_F(PlusSaveTest, FixedAssetTablesRefuseWritesWithTheRulesMessage) {
  struct TCase {
    const char* page;
    const char* toast;
  };
  // With no page name there is no caller to judge, which gives the first message; a page in the ar
  // folder is known but counts as another group, which gives the second.
  for (const TCase& c : std::vector<TCase>{{"", "缺少调用身份,2"}, {"plus/html/ar/ar_pay.html", "跨组请求已拒绝,2"}}) {
    current.name = c.page;
    save({"plus_fa_ledger", "", "in", "0", "0"}, "T卡片");
    EXPECT_EQ(pageCalls("toast").back(), c.toast) << c.page;
  }
  EXPECT_TRUE(sent().empty());
}
}  // namespace
