// The opening-balance page through the real program: the offscreen main window against the
// loopback cache server holding a small book, the draft loaded and saved as the built-ins ask,
// its events reaching the page's script.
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

TEST_F(BalancePageTest, ALocalDraftOutlivesClosingTheWindow) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  // The book's first period is its working period: drafts are kept locally.
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2024-05-01 2024 5 账本五",
           "person 7 张会计",
           "row 30 5 0 I901|E901|key:decimal_digits_money|value:2",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
           "row 60 5 2024 I22|E5022|L1|C1002|P0|T银行存款",
           "row 60 5 2024 I23|E5023|L2|C100201|P22|T工商银行",
           "row 60 5 2024 I28|E5028|L1|C2202|P0|T应付账款",
           "row 61 5 2024 I201|E8201|code_id:21|code_sn:5021|d2:10000",
           "row 61 5 2024 I208|E8208|code_id:28|code_sn:5028|d3:10000",
           "webpage " + nlohmann::json{{"name", "ac_blanace.html"}, {"version", "1"}, {"text", kBalancePage}}.dump(),
       })
    peer.Send(command);
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  std::unique_ptr<TForm1> form;
  openBalancePage(port, form);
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

}  // namespace
