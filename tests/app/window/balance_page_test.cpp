// The opening-balance page through the real program: the offscreen main window against the
// loopback cache server holding a small book, the draft loaded and saved as the built-ins ask,
// its events reaching the page's script.
#include <algorithm>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "balance/begin_draft.h"
#include "balance/begin_text.h"
#include "cache/cash_engine.h"
#include "cache/views/balance_stage.h"
#include "cache/cache_hooks.h"
#include "net/web_file_info.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "runtime/app_flags.h"
#include "runtime/digest.h"
#include "runtime/strings.h"
#include "sheet/grid/excel.h"
#include "support/peer_process.h"
#include "page_window_fixture.h"

namespace {

const char* const kBalancePage =
    "<html>\r\n"
    "<div id=\"balance_body\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;"
    "background-color: #FFF;\">\r\n"
    "<excel id=\"excel\" style=\"position: absolute;left: 10;top: 10;width: 600;height: 300;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "loaded:0,\r\n"
    "ready:0,\r\n"
    "saved:0,\r\n"
    "isChanged:0,\r\n"
    "skip_balance_init:0,\r\n"
    "aux_keep_flag:0,\r\n"
    "begin_aux_pack:0\r\n"
    "}\r\n"
    "function OnLoadHtml(){\r\n"
    "loaded=1;\r\n"
    "}\r\n"
    "function OnBeginDraftReady(ok, msg){\r\n"
    "ready=ok + \"/\" + msg;\r\n"
    "}\r\n"
    "function OnBeginSaveDone(msg, reply){\r\n"
    "saved=msg + \"/\" + reply;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

class BalancePageTest : public PageWindowTest {
 protected:
  void SetUp() override {
    PageWindowTest::SetUp();
    CreateAcBeginDraft();  // as the program entry does
    InstallBeginNewATextHook();
  }
  void TearDown() override {
    setBeginNewATextHook(nullptr);
    FreeAcBeginDraft();
    PageWindowTest::TearDown();
  }
};

TEST_F(BalancePageTest, LoadRaisesReadyAndASaveReachesThePeerOnceARefusalKeepsTheCache) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  // Cash and a bank sub-account against payables: debits 150.00, credits 150.00.
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2021-03-01 2024 5 账本五",
           "person 7 张会计",
           "row 30 5 0 I901|E901|key:decimal_digits_money|value:2",
           "row 30 5 0 I902|E902|key:ac_book_bm|value:42",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
           "row 60 5 2024 I22|E5022|L1|C1002|P0|T银行存款",
           "row 60 5 2024 I23|E5023|L2|C100201|P22|T工商银行",
           "row 60 5 2024 I28|E5028|L1|C2202|P0|T应付账款",
           "row 61 5 2024 I201|E8201|code_id:21|code_sn:5021|d2:10000",
           "row 61 5 2024 I203|E8203|code_id:23|code_sn:5023|d2:5000",
           "row 61 5 2024 I208|E8208|code_id:28|code_sn:5028|d3:15000",
           "webpage " + nlohmann::json{{"name", "ac_blanace.html"}, {"version", "1"}, {"text", kBalancePage}}.dump(),
       })
    peer.Send(command);
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  WriteEndpointFile("127.0.0.1", port);
  TMainWindowServices services = AnnouncingServices("Tac_blanace.html|C1");
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));
  ASSERT_TRUE(EnterPeerBook(*engine));
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_beginbalance, 208, true).d.base.id == 208; },
                        30000))
      << "the book's balances never arrived";

  g_html.load()->nativeToHtml("ac_blanace.html");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000)) << "the page never loaded";
  TAcBeginDraft* draft = AcBeginDraft.load();
  draft->Load();  // as the built-in does
  ASSERT_TRUE(PumpUntil([] { return CurPageData("ready") != "0"; }, 20000));
  EXPECT_EQ(CurPageData("ready"), "1/");
  // The bank's sub-account edited: its parent's sum follows; the payables keep the balance.
  {
    std::lock_guard g(draft->FGate);
    EXPECT_EQ(draft->SubtreeSumDirect("1002", 2), 5000);
    draft->SetMoneySlots(draft->CodeIndexById(23), 8000, 0, 0, 0);
    draft->SetMoneySlots(draft->CodeIndexById(28), 0, 18000, 0, 0);
    EXPECT_EQ(draft->SubtreeSumDirect("1002", 2), 8000);
  }

  draft->Save();
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") != "0"; }, 20000));
  EXPECT_EQ(CurPageData("saved"), "/1,5021|500,5023|501,5028|502");
  // No auxiliary lines: the body says so with "aux=@".
  EXPECT_EQ(peer.WaitFor("beginsave "), R"(beginsave {"fields": ["info", "aux"], "ok": true, "rows": 3})");

  // A changed book refused: the cache keeps the rows it had.
  const std::string before = engine->getCashIndexExByID(cs_ac_beginbalance, 500, true).strValue.data_json;
  EXPECT_NE(before.find("d2:10000"), std::string::npos) << "the accepted save left the cash row under its server id";
  {
    std::lock_guard g(draft->FGate);
    draft->SetMoneySlots(draft->CodeIndexById(21), 20000, 0, 0, 0);
    draft->SetMoneySlots(draft->CodeIndexById(28), 0, 28000, 0, 0);
  }
  peer.Send("beginsave refuse 期初已结账");
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");
  draft->Save();
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "期初已结账/"; }, 20000)) << CurPageData("saved");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_beginbalance, 500, true).strValue.data_json, before);
  // The peer saw this save as the second one: the first reached it once.
  EXPECT_EQ(peer.WaitFor("beginsave "), R"(beginsave {"fields": ["info", "aux"], "ok": true, "rows": 3})");
  form.reset();
}

// The window started against the peer's book and the opening-balance page open with its draft
// loaded ("ready" as the page saw it).
void openBalancePage(int port, std::unique_ptr<TForm1>& form) {
  WriteEndpointFile("127.0.0.1", port);
  TMainWindowServices services = AnnouncingServices("Tac_blanace.html|C1");
  form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));
  ASSERT_TRUE(EnterPeerBook(*engine));
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_beginbalance, 208, true).d.base.id == 208; },
                        30000))
      << "the book's balances never arrived";
  g_html.load()->nativeToHtml("ac_blanace.html");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000)) << "the page never loaded";
  AcBeginDraft.load()->Load();
  ASSERT_TRUE(PumpUntil([] { return CurPageData("ready") != "0"; }, 20000));
  ASSERT_EQ(CurPageData("ready"), "1/");
}

// The book in its first period, its working period: drafts are kept locally.
void serveFirstPeriodBook(TPeerProcess& peer) {
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2024-05-01 2024 5 账本五",
           "person 7 张会计",
           "row 30 5 0 I901|E901|key:decimal_digits_money|value:2",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
           "row 60 5 2024 I22|E5022|L1|C1002|P0|T银行存款",
           "row 60 5 2024 I23|E5023|L2|C100201|P22|T工商银行",
           "row 60 5 2024 I28|E5028|L1|C2202|P0|T应付账款",
           "row 60 5 2024 I32|E5032|L1|C1601|P0|T固定资产",
           "row 61 5 2024 I201|E8201|code_id:21|code_sn:5021|d2:10000",
           "row 61 5 2024 I208|E8208|code_id:28|code_sn:5028|d3:10000",
           "webpage " + nlohmann::json{{"name", "ac_blanace.html"}, {"version", "1"}, {"text", kBalancePage}}.dump(),
       })
    peer.Send(command);
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");
}

// The peer serving the first-period book and the window on its opening-balance page.
void openFirstPeriodBalancePage(TPeerProcess& peer, int& port, std::unique_ptr<TForm1>& form) {
  port = PeerPort(peer);
  ASSERT_GT(port, 0);
  serveFirstPeriodBook(peer);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  openBalancePage(port, form);
}

TEST_F(BalancePageTest, ALocalDraftOutlivesClosingTheWindow) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  int port = 0;
  std::unique_ptr<TForm1> form;
  openFirstPeriodBalancePage(peer, port, form);
  ASSERT_FALSE(HasFatalFailure());
  TAcBeginDraft* draft = AcBeginDraft.load();
  ASSERT_TRUE(draft->IsFirstPeriod());
  EXPECT_EQ(draft->LocalDraft("have"), "0");
  {
    std::lock_guard g(draft->FGate);
    draft->SetMoneySlots(draft->CodeIndexById(21), 12345, 0, 0, 0);
    draft->SetMoneySlots(draft->CodeIndexById(23), 7655, 0, 0, 0);
    draft->SetMoneySlots(draft->CodeIndexById(28), 0, 20000, 0, 0);
  }
  EXPECT_EQ(draft->LocalDraft("save"), "");
  const std::string key = draft->LocalDraftKey();
  std::string written;
  {
    std::lock_guard g(draft->FGate);
    written = draft->LocalDraftText();
  }
  ASSERT_EQ(cachePageHooks().getStorage(key), written);

  // Closed and opened again over the same workspace: the fresh load holds the server's amounts
  // until the kept draft is used.
  form.reset();
  appClosing = false;  // a new window of the same run, as a restarted program starts
  openBalancePage(port, form);
  ASSERT_FALSE(HasFatalFailure());
  draft = AcBeginDraft.load();
  const auto money = [draft](int32_t id, int slot) {
    std::lock_guard g(draft->FGate);
    const int32_t at = draft->MoneyIndexBySn(draft->FCodes[size_t(draft->CodeIndexById(id))].sn);
    return at < 0 ? int64_t(-1) : draft->FMoney[size_t(at)].slot(slot);
  };
  EXPECT_EQ(money(21, 2), 10000);
  EXPECT_EQ(draft->LocalDraft("have"), "1") << "the draft did not outlive the window";
  EXPECT_EQ(draft->LocalDraft("use"), "");
  EXPECT_EQ(money(21, 2), 12345);
  EXPECT_EQ(money(23, 2), 7655);
  EXPECT_EQ(money(28, 3), 20000);
  {
    std::lock_guard g(draft->FGate);
    EXPECT_EQ(draft->SubtreeSumDirect("1002", 2), 7655);
    EXPECT_EQ(draft->LocalDraftText(), written);
  }
  EXPECT_EQ(CurPageData("isChanged"), "1");
  EXPECT_EQ(CurPageData("skip_balance_init"), "1");
  std::string pack;
  {
    std::lock_guard g(draft->FGate);
    pack = draft->AuxPack();
  }
  EXPECT_EQ(CurPageData("begin_aux_pack"), pack);
  form.reset();
}

// What the page enters beside amounts: an imported sheet (new accounts, new items, lines and
// opened kinds) and the pop-up's lines of one account, all kept across the restart.
TEST_F(BalancePageTest, ALocalDraftKeepsLinesNewAccountsItemsAndOpenedKinds) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  int port = 0;
  std::unique_ptr<TForm1> form;
  openFirstPeriodBalancePage(peer, port, form);
  ASSERT_FALSE(HasFatalFailure());
  TAcBeginDraft* draft = AcBeginDraft.load();
  {
    std::lock_guard g(draft->FGate);
    TBeginImportWorkspace& w = draft->FImport;
    draft->CopyAccSnap(w.ImportAccounts);
    w.ImportAuxFlags.assign(w.ImportAccounts.size(), 0);
    // A new bank under 1002 and a branch under it; the branch holds a project line.
    TBeginRowSnap bank;
    bank.Path = "银行存款-农业银行";
    bank.LeafName = "农业银行";
    bank.WantNew = true;
    bank.ParentId = 22;
    TBeginRowSnap branch;
    branch.Path = "银行存款-农业银行-城东支行";
    branch.LeafName = "城东支行";
    branch.WantNew = true;
    branch.ParentRow = 0;
    w.ImportRows = {bank, branch};
    TBeginAuxLineSnap project;
    project.HostRow = 1;
    project.AuxType = 900;
    project.Token = "一号工程";
    project.AutoNew = true;
    project.Debit = 300;
    TBeginAuxLineSnap supplier;
    supplier.AccId = "28";
    supplier.AuxType = -3;
    supplier.Token = "新供应商";
    supplier.AutoNew = true;
    supplier.Credit = 200;
    TBeginAuxLineSnap card;
    card.AccId = "32";
    card.AuxType = -5;
    card.Token = "车床";
    card.DeptName = "设备部";
    card.FaYears = 10;
    card.Debit = 800;
    w.ImportAuxLines = {project, supplier, card};
    w.ImportNewGroups = "|NG900=项目|";
    w.ImportOpenAux = {{"21", -1}};
  }
  ASSERT_EQ(draft->ApplyImport(), "");
  int32_t supplierItem = 0;
  {
    std::lock_guard g(draft->FGate);
    ASSERT_TRUE(draft->FindItem(cs_conf_supplier, 1, "新供应商", supplierItem));
  }
  // The pop-up opens on the payables (reloading the archives) and rewrites their line.
  draft->SetAux("GET|28");
  draft->SetAux("#28^0^-3^" + std::to_string(supplierItem) + "^0^0^250.00^0^0^0^0^0^0^新供应商");
  EXPECT_EQ(draft->LocalDraft("save"), "");

  struct TKept {
    int32_t id = 0;
    uint64_t sn = 0;
  };
  std::string written, pack;
  TKept bankKept, branchKept;
  std::map<std::string, int32_t> itemIds;  // by name
  {
    std::lock_guard g(draft->FGate);
    written = draft->LocalDraftText();
    pack = draft->AuxPack();
    for (const TBeginDraftCode& c : draft->FCodes) {
      if (c.code == "100202") bankKept = {c.id, c.sn};
      if (c.code == "10020201") branchKept = {c.id, c.sn};
    }
    for (const TBeginDraftItem& it : draft->FItems)
      if (it.pending_new) itemIds[it.text] = it.id;
  }
  ASSERT_EQ(cachePageHooks().getStorage(draft->LocalDraftKey()), written);
  ASSERT_GT(bankKept.id, 0);
  ASSERT_GT(branchKept.id, 0);
  ASSERT_EQ(itemIds.size(), 4u) << "the group, the project, the supplier and the department";

  // A restarted program: a new window and a new draft over the same workspace.
  form.reset();
  FreeAcBeginDraft();
  CreateAcBeginDraft();
  appClosing = false;
  openBalancePage(port, form);
  ASSERT_FALSE(HasFatalFailure());
  draft = AcBeginDraft.load();
  {
    std::lock_guard g(draft->FGate);
    EXPECT_TRUE(draft->FAux.empty());
    EXPECT_EQ(draft->CodeIndexById(bankKept.id), -1);
    EXPECT_TRUE(std::none_of(draft->FItems.begin(), draft->FItems.end(),
                             [](const TBeginDraftItem& it) { return it.pending_new; }));
  }
  // The page's grid as the page's own init leaves it: the book's accounts, no amounts yet.
  std::shared_ptr<TExcel> grid = WaitForPageGrid(draft->FHostWork, "excel");
  ASSERT_NE(grid, nullptr);
  grid->Layuiinit("cell:[field:code,field:title,field:d2,field:d3,field:d4]", false);
  const std::vector<nlohmann::ordered_json> bookRows = [] {
    std::vector<nlohmann::ordered_json> list;
    for (const auto& [id, code, parent] : std::vector<std::tuple<int, std::string, int>>{
             {21, "1001", 0}, {22, "1002", 0}, {23, "100201", 22}, {28, "2202", 0}, {32, "1601", 0}})
      list.push_back({{"id", id}, {"code", code}, {"parent_id", parent}, {"fx", 1}});
    return list;
  }();
  // Rows are taken once the grid has become a data table.
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (grid->getLayuiDataListCount() == 0) grid->appendLayuiDataRow(bookRows[0]);
        return grid->getLayuiDataListCount() > 0;
      },
      20000));
  for (size_t i = 1; i < bookRows.size(); ++i) grid->appendLayuiDataRow(bookRows[i]);
  ASSERT_EQ(grid->getLayuiDataListCount(), 5);

  EXPECT_EQ(draft->LocalDraft("have"), "1");
  EXPECT_EQ(draft->LocalDraft("use"), "");
  {
    std::lock_guard g(draft->FGate);
    // The host summed from its lines alone had a money row without account id; restored, the
    // row names its account.
    std::string expected = written;
    replaceAllText(expected, "\n0|1601|5032|", "\n32|1601|5032|");
    EXPECT_EQ(draft->LocalDraftText(), expected);
    const auto code = [draft](int32_t id) -> const TBeginDraftCode* {
      const int32_t at = draft->CodeIndexById(id);
      return at < 0 ? nullptr : &draft->FCodes[size_t(at)];
    };
    const auto money = [draft](int32_t id, int slot) {
      const int32_t at = draft->MoneyIndexBySn(draft->FCodes[size_t(draft->CodeIndexById(id))].sn);
      return at < 0 ? int64_t(-1) : draft->FMoney[size_t(at)].slot(slot);
    };
    // New accounts under their kept ids and serials, still to be created by a save.
    const TBeginDraftCode* bankCode = code(bankKept.id);
    const TBeginDraftCode* branchCode = code(branchKept.id);
    ASSERT_NE(bankCode, nullptr);
    ASSERT_NE(branchCode, nullptr);
    EXPECT_EQ(bankCode->sn, bankKept.sn);
    EXPECT_EQ(branchCode->sn, branchKept.sn);
    EXPECT_TRUE(bankCode->pending_new && branchCode->pending_new);
    EXPECT_EQ(bankCode->title, "农业银行");
    EXPECT_EQ(bankCode->parent_id, 22);
    EXPECT_EQ(branchCode->parent_id, bankKept.id);
    EXPECT_EQ(branchCode->level, 3);
    EXPECT_EQ(bankCode->child_count, 1);
    EXPECT_EQ(branchCode->open_dim, "900");
    // Items under their kept ids, the project under its group.
    for (const auto& [name, id] : itemIds) {
      const auto it = std::find_if(draft->FItems.begin(), draft->FItems.end(),
                                   [id](const TBeginDraftItem& item) { return item.id == id; });
      ASSERT_NE(it, draft->FItems.end()) << name;
      EXPECT_TRUE(it->pending_new) << name;
      EXPECT_EQ(it->text, name);
      if (name == "一号工程") EXPECT_EQ(it->parent_id, 900);
    }
    EXPECT_EQ(itemIds.at("项目"), 900);
    // Lines on their hosts with their items, the hosts summed from them.
    ASSERT_EQ(draft->FAux.size(), 3u);
    std::map<int32_t, TBeginDraftAux> lines;
    for (const TBeginDraftAux& a : draft->FAux) lines[a.code_id] = a;
    EXPECT_EQ(lines[branchKept.id].item_id, itemIds.at("一号工程"));
    EXPECT_EQ(lines[branchKept.id].code_sn, branchKept.sn);
    EXPECT_EQ(lines[28].item_id, supplierItem);
    EXPECT_EQ(lines[28].v[2], 25000);
    EXPECT_EQ(lines[32].item_id, itemIds.at("设备部"));
    EXPECT_EQ(lines[32].item_name, "车床");
    EXPECT_EQ(lines[32].fa_years, 10);
    EXPECT_EQ(money(branchKept.id, 2), 30000);
    EXPECT_EQ(money(28, 3), 25000);
    EXPECT_EQ(money(32, 2), 80000);
    EXPECT_EQ(money(bankKept.id, 2), 0);
    // Opened kinds of the book's own accounts.
    EXPECT_TRUE(code(21)->open_dept);
    EXPECT_TRUE(code(28)->open_supplier);
    EXPECT_TRUE(code(32)->open_fa);
  }
  EXPECT_EQ(CurPageData("begin_aux_pack"), pack);
  for (const char* name : {"aux_keep_flag", "isChanged", "skip_balance_init"}) EXPECT_EQ(CurPageData(name), "1") << name;

  // The grid shows the restored draft: new accounts in the tree with their sums, opened kinds.
  std::map<std::string, nlohmann::ordered_json> rows;
  for (int32_t i = 0; i < grid->getLayuiDataListCount(); ++i) {
    nlohmann::ordered_json row;
    if (grid->getLayuiJsonFromDataListRow(i, row) && row.is_object()) rows[row.value("code", "")] = row;
  }
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows["100202"]["title"], "农业银行");
  EXPECT_EQ(rows["100202"]["parent_id"], 22);
  EXPECT_EQ(rows["10020201"]["level"], 3);
  EXPECT_EQ(rows["10020201"]["dim_item"], "900");
  EXPECT_EQ(rows["10020201"]["d2"], "300.00");
  EXPECT_EQ(rows["100202"]["d2"], "300.00");
  EXPECT_EQ(rows["1002"]["d2"], "300.00");
  EXPECT_EQ(rows["2202"]["d3"], "250.00");
  EXPECT_EQ(rows["2202"]["account_supplier"], 1);
  EXPECT_EQ(rows["1001"]["account_department"], 1);
  EXPECT_EQ(rows["1601"]["d2"], "800.00");
  form.reset();
}

}  // namespace
