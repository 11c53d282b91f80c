// The workplace through the real program against the demo server: the home page's summary of the
// month and its charts, the left menu opening pages in the work area and remembering them, the
// way out of the program, switching between the demo user's two books, signing up and changing
// one's login account, and the report notice. What the page shows is checked against the
// server's state file; the month's debit and credit sums against the lines the server stored,
// also after the user saved a voucher.
#include "cache/scene_store.h"  // ahead of Qt, whose `slots` macro it would meet

#include <QImage>
#include <QTest>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "app/window/main_window_services.h"
#include "cache/cash_engine.h"
#include "cache/voucher_keys.h"
#include "net/win_client.h"
#include "page/host/host_seams.h"
#include "page/host/html_host.h"
#include "page/host/input/dom_edit.h"
#include "page/host/tipbox/tip_box.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/work_surface.h"
#include "runtime/strings.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kMemo = "七月收款WP1";
constexpr int64_t kAmount = 345678;  // 3,456.78
constexpr int kVoucherId = 5101;
// The serials of the sample book's 1002010101 and 1122, which the voucher lines name.
constexpr const char* kBankSn = "5025";
constexpr const char* kReceivableSn = "5027";
// A second July voucher, in the compact form that vouchers the client saves are stored in.
constexpr const char* kCompactMemo = "七月付款WP2";
constexpr int64_t kCompactAmount = 120050;  // 1,200.50
constexpr int kCompactId = 5102;
// The notice's decline button, drawn in no other place of the home page.
const QRgb kNoticeRed = qRgb(0xC6, 0x28, 0x28);

// Debit and credit, in cents, of the month's vouchers in the server's state file that the home
// page counts (neither drafts nor void), summed over the entry lines stored, in either body form.
std::pair<int64_t, int64_t> StoredMonthSums(const nlohmann::json& state, int book, int month) {
  int64_t debit = 0, credit = 0;
  for (const auto& t : state["tables"]) {
    if (t[0] != 63 || t[1] != book || t[2] != 2024) continue;
    for (const auto& row : t[3]) {
      const std::string text = row["text"];
      if (row["deleted"]) continue;
      const size_t body = compactBodyStart(text);
      TVoucherNewADoc doc;
      const bool compact = body != std::string::npos && parseVoucherNewAText(std::string_view(text).substr(body), doc);
      constexpr int kStatusSlot = 7, kMonthSlot = 12;  // the compact header's H and M
      const int status = compact ? int(doc.num[kStatusSlot]) : std::stoi("0" + fieldOf(text, "hu:"));
      const int of = compact ? int(doc.num[kMonthSlot]) : std::stoi("0" + fieldOf(text, "month:"));
      if (of != month || status == 0 || status == 6) continue;
      if (compact) {
        const std::vector<std::vector<TStoredLine>> stored = StoredLinesOf({row});
        for (const TStoredLine& l : stored[0]) (l.side == 2 ? credit : debit) += l.amount;
        continue;
      }
      std::string lines = text.substr(text.find("|fenlu:") + 7);
      if (!lines.empty() && lines.back() == '}') lines.pop_back();
      for (const auto& l : nlohmann::json::parse(lines)) {
        const int64_t amount = l["jj"].is_string() ? std::stoll(l["jj"].get<std::string>()) : l["jj"].get<int64_t>();
        (l.value("jk", 1) == 2 ? credit : debit) += amount;
      }
    }
  }
  return {debit, credit};
}

// What the home page says of the month's sums.
std::string BalanceText(std::pair<int64_t, int64_t> sums) {
  const std::string both = "借方合计 " + money(sums.first, true) + "，贷方合计 " + money(sums.second, true);
  if (sums.first == sums.second) return "借贷平衡：" + both;
  return "借贷不平：" + both + "，差额 " + money(sums.first - sums.second, true);
}

class DemoWorkplaceTest : public DemoWindowTest {
 protected:
  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }

  // A voucher of July, the sample book's open month, waiting for verification.
  void addJulyVoucher() {
    const std::string amount = std::to_string(kAmount), id = std::to_string(kVoucherId);
    const std::string line = "{\"jh\":\"" + std::string(kMemo) + "\",\"jj\":" + amount + ",\"jx\":";
    demo_->Send("row 63 1 2024 I" + id + "|E" + id + "|month:7|shop_id:1|year:2024|ha:2024|hb:7|hc:1|hf:2024-07-08|hg:1|hd:1|hu:1|hp:" +
                amount + "|hq:" + amount + "|fenlu:[" + line + kBankSn + ",\"jk\":1}," + line + kReceivableSn + ",\"jk\":2}]}");
    demo_->Send("posts");
    ASSERT_NE(WaitForDemo("posts "), "");
  }

  // The vouchers of a month in the server's book, not deleted, by status.
  std::map<int, int> monthVouchers(int book, int month) {
    std::map<int, int> out;
    const nlohmann::json stored = state();
    for (const auto& t : stored["tables"])
      if (t[0] == 63 && t[1] == book && t[2] == 2024)  // the work year, not the closed one before
        for (const auto& row : t[3]) {
          const std::string text = row["text"];
          if (row["deleted"] || fieldOf(text, "month:") != std::to_string(month)) continue;
          std::string status = fieldOf(text, "H");
          if (status.empty()) status = fieldOf(text, "hu:");
          ++out[status.empty() ? 0 : std::stoi(status)];
        }
    return out;
  }

  // The program started against the demo, its login page drawn.
  std::unique_ptr<TForm1> StartAtLogin() {
    TMainWindowServices services = DefaultMainWindowServices();
    services.showMessage = [](QWidget*, const std::string&) {};
    auto form = std::make_unique<TForm1>(services);
    EXPECT_TRUE(form->StartUp());
    EXPECT_TRUE(WaitUntilDrawn(*form, "loginbtn", kDemoGreen)) << "the login page was never drawn";
    return form;
  }

  // The input's text replaced by what the user types (an edit starts with its text selected), and
  // the page's script reading it so.
  void Retype(TForm1& form, const std::string& id, const std::string& text) {
    TypeInto(form, id, text);
    EXPECT_TRUE(PumpUntil([&] { return g_html.load()->getInputDataByID(id) == text; }, 10000))
        << id << " reads " << g_html.load()->getInputDataByID(id);
  }

  // A click beside the inputs ends the edit, so that what was typed is the input's before a button
  // reads it.
  void EndEdit(TForm1& form, const std::string& beside) {
    ClickElement(form, beside);
    ASSERT_TRUE(PumpUntil([] {
      TDomEdit* edit = DomEdit.load();
      return !edit || !edit->isShowing();
    }, 10000)) << "the edit never ended";
  }

  // Account and password typed on the login page and 登录 clicked.
  void SignIn(TForm1& form, const std::string& account, const std::string& password) {
    g_user = 0;
    Retype(form, "account", account);
    Retype(form, "password", password);
    EndEdit(form, "title");
    ClickElement(form, "loginbtn");
  }

  // The demo server's users as its state file keeps them.
  nlohmann::json storedUsers() { return state()["users"]; }

  // A click on a list's item as a user makes it, once the list drew it.
  void clickItem(TForm1& form, const std::string& list, int id) {
    const std::string row = list + "_listitem_" + std::to_string(id);
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000)) << row << " never drawn";
    ClickRegion(form, row);
  }
};

TEST_F(DemoWorkplaceTest, TheHomePageSummarisesTheOpenMonthAndItsFiguresOpenTheirPages) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  addJulyVoucher();
  if (HasFatalFailure()) return;
  const std::map<int, int> july = monthVouchers(1, 7);
  ASSERT_EQ(july.size(), 1u);
  ASSERT_EQ(july.at(1), 1);  // the one voucher waits for verification
  std::unique_ptr<TForm1> form = OpenSignedIn();
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("f_count_v") == "1"; }, 20000)) << DemoTextOf("f_count_v");
  // The page writes the figures one after another, the charts last.
  ASSERT_TRUE(PumpUntil([] {
    const nlohmann::json ring = nlohmann::json::parse(
        g_domTree.getDomInSnapshot("dashboard_status_chart", true).chartOption, nullptr, false);
    return ring.is_object() && ring["series"][0]["data"][1]["value"] == 1;
  }, 10000)) << "the month's chart never showed the voucher waiting";
  EXPECT_EQ(DemoTextOf("dash_title"), "2024年7月概况");
  EXPECT_EQ(DemoTextOf("f_unverified_v"), "1");
  EXPECT_EQ(DemoTextOf("f_void_v"), "0");
  ASSERT_EQ(StoredMonthSums(state(), 1, 7), std::make_pair(kAmount, kAmount));
  EXPECT_EQ(DemoTextOf("f_balance"), BalanceText({kAmount, kAmount}));
  EXPECT_EQ(DemoTextOf("f_close"), "本月还不能结账：有未完成审核的凭证");
  // Each month's vouchers in the server's book, the open month last; the chart follows the
  // months as the cache takes them in.
  nlohmann::json counts = nlohmann::json::array();
  for (int month = 2; month <= 7; ++month) {
    int n = 0;
    for (const auto& [status, k] : monthVouchers(1, month))
      if (status != 0 && status != 6) n += k;
    counts.push_back(n);
  }
  nlohmann::json option;
  EXPECT_TRUE(PumpUntil([&] {
    option = nlohmann::json::parse(g_domTree.getDomInSnapshot("dashboard_trend_chart", true).chartOption, nullptr, false);
    return option.is_object() && option["series"][0]["data"] == counts;
  }, 20000)) << option.dump() << " counts " << counts.dump();
  ASSERT_TRUE(option.is_object());
  EXPECT_EQ(option["categories"], nlohmann::json::parse(R"(["2月","3月","4月","5月","6月","7月"])"));
  const nlohmann::json sums =
      nlohmann::json::parse(g_domTree.getDomInSnapshot("dashboard_count_chart", true).chartOption, nullptr, false);
  ASSERT_TRUE(sums.is_object());
  EXPECT_EQ(sums["series"][0]["data"], nlohmann::json::parse("[" + money(kAmount) + "," + money(kAmount) + "]"));
  const nlohmann::json ring =
      nlohmann::json::parse(g_domTree.getDomInSnapshot("dashboard_status_chart", true).chartOption, nullptr, false);
  ASSERT_TRUE(ring.is_object());
  EXPECT_EQ(ring["series"][0]["data"][1]["value"], 1) << ring.dump();  // 待审核
  PumpEvents(1000);
  GrabStep(*form, "dashboard");
  ExpectShown(*form, "dashboard",
              {"dashboard_trend_chart", "dashboard_count_chart", "dashboard_status_chart", "f_count", "f_close"});

  // The month's figure opens the voucher list in the work area beside the menu.
  ClickElement(*form, "f_count");
  ASSERT_TRUE(PumpUntil([] { return WorkPageName() == "vlist.html" && DemoDisplayOf("workroot") == "block"; }, 20000))
      << WorkPageName();
  EXPECT_TRUE(WaitUntilDrawn(*form, "backbtn", kDemoGreen));
  PumpEvents(500);
  GrabStep(*form, "vouchers");
}

// A tile clicked before a book is entered says so, and the error goes after the few seconds
// every page gives it (it once stayed thirty).
TEST_F(DemoWorkplaceTest, ATileClickedBeforeABookIsEnteredSaysSoForAFewSeconds) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  if (HasFatalFailure()) return;
  const auto told = [] {
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      if (t.classify == 2 && text == "请先选择账套") return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntilDrawn(*form, "m_vlist", kDemoGreen)) << "the home menu was never drawn";
  bool shown = false;
  for (int click = 0; click < 3 && !shown; ++click) {
    ClickElement(*form, "m_vlist");
    shown = PumpUntil(told, 5000);
  }
  ASSERT_TRUE(shown) << "no word that a book must be chosen first";
  EXPECT_EQ(DemoCurPageName(), "home.html");
  EXPECT_TRUE(PumpUntil([&] { return !told(); }, 10000)) << "the toast outstayed its few seconds";
}

TEST_F(DemoWorkplaceTest, TheLeftMenuOpensPagesBesideItRemembersThemAndTheProgramEndsFromIt) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;

  // The demo user's menu rows: a group opens to its pages, and a page opens in the work area.
  clickItem(*form, "menulist", 5);  // 账簿
  if (HasFatalFailure()) return;
  clickItem(*form, "menulist", 8);  // 试算平衡
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([] { return WorkPageName() == "trial.html" && DemoDisplayOf("workroot") == "block"; }, 20000))
      << WorkPageName();
  EXPECT_TRUE(WaitUntilDrawn(*form, "backbtn", kDemoGreen)) << "the trial balance was never drawn";
  PumpEvents(500);
  ExpectShown(*form, "trial balance", {"menulist", "history_list", "b_exit"});
  GrabStep(*form, "trial");
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->UserValue("history"), "trial.html|1");

  // 首页 leads back to the home page, where the page is among the recent ones and opens again.
  ClickElement(*form, "b_home");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("workroot") == "none"; }, 20000))
      << DemoCurPageName();
  EXPECT_TRUE(WaitUntilDrawn(*form, "books_title", kDemoGreen));
  clickItem(*form, "history_list", 0);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("workroot") == "block"; }, 20000));
  EXPECT_EQ(WorkPageName(), "trial.html");
  EXPECT_EQ(engine->UserValue("history"), "trial.html|2");
  ClickElement(*form, "b_home");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("workroot") == "none"; }, 20000));

  // 退出 asks the window to close as the program's own close does.
  int closes = 0;
  SetMainWindowCloseHook([&] { ++closes; });
  ClickElement(*form, "b_exit");
  const bool asked = PumpUntil([&] { return closes == 1; }, 10000);
  SetMainWindowCloseHook(nullptr);
  EXPECT_TRUE(asked) << "退出 never asked the program to end";
}

// A cache file of the book cut short between two runs is set aside when the book is entered and
// its rows are read again from the server: the user is told so once, plainly, and the book's
// accounts are all there.
TEST_F(DemoWorkplaceTest, ADamagedCacheFileIsReadAgainFromTheServerAndTheUserIsToldOnce) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  const uint16_t year = g_cashData.load()->FYear.load();
  const std::string folder = cashStoreFolder();
  const std::string store = folder + cashSceneFileKey(kDemoBook, year, cs_ac_code) + ".cdd";
  QuitProgramAndDemo(form);
  ASSERT_TRUE(std::filesystem::exists(store)) << store;
  std::filesystem::resize_file(store, std::filesystem::file_size(store) / 2);

  const std::string told = "本机缓存的数据已损坏，已从服务器重新读取";
  const auto shown = [&] {
    int n = 0;
    for (const TToast& t : g_html.load()->getToastArray()) {
      std::string text;
      for (const std::string& line : t.texxts) text += line;
      n += text == told ? 1 : 0;
    }
    return n;
  };
  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  if (HasFatalFailure()) return;
  EXPECT_EQ(shown(), 0);
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PumpUntil([&] { return shown() == 1; }, 20000)) << "the user was not told";
  GrabStep(*form, "told");
  EXPECT_TRUE(std::filesystem::exists(folder + "quarantine")) << "the damaged file was not set aside";
  const TSampleBook book = ReadSampleBook();
  ASSERT_FALSE(book.accounts.empty());
  std::string missing;
  EXPECT_TRUE(PumpUntil(
      [&] {
        missing.clear();
        for (const TSampleBook::TAccount& a : book.accounts)
          if (g_cashData.load()->getCashIndexExByID(cs_ac_code, a.id, true).strValue.level_code != a.code)
            missing += " " + a.code;
        return missing.empty();
      },
      20000))
      << "accounts missing:" << missing;
  PumpEvents(500);
  EXPECT_LE(shown(), 1) << "told more than once";
}

TEST_F(DemoWorkplaceTest, TheUserSwitchesToTheSecondBookAndIsOfferedItAtTheNextLogin) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;

  // The drop-down lists the user's books; the other company's is entered from it.
  const std::string row = "shop_switch_inputlistitem_2";
  ClickElement(*form, "shop_switch");
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000)) << "the book list never opened";
  GrabStep(*form, "switch");
  ClickRegion(*form, row);
  ASSERT_TRUE(PumpUntil([] { return g_shop.load() == 2 && DemoTextOf("bookname") == "青禾小微咨询服务部"; }, 30000))
      << g_shop.load() << " " << DemoTextOf("bookname");
  // Its open month, March, as the server's book has it: four vouchers waiting for verification.
  const std::map<int, int> march = monthVouchers(2, 3);
  ASSERT_EQ(march.size(), 1u);
  const std::string waiting = std::to_string(march.at(1));
  ASSERT_TRUE(PumpUntil([&] { return DemoTextOf("dash_title") == "2024年3月概况" && DemoTextOf("f_count_v") == waiting; },
                        30000))
      << DemoTextOf("dash_title") << " " << DemoTextOf("f_count_v");
  EXPECT_EQ(DemoTextOf("f_unverified_v"), waiting);
  // The page writes the figures one after another.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("f_close") == "本月还不能结账：有未完成审核的凭证"; }, 10000))
      << DemoTextOf("f_close");
  const std::string balance = BalanceText(StoredMonthSums(state(), 2, 3));
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("f_balance") == balance; }, 10000)) << DemoTextOf("f_balance");
  PumpEvents(500);
  GrabStep(*form, "second book");

  // The next login offers the book used last.
  QuitProgramAndDemo(form);
  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  if (HasFailure()) return;
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("last_book").find("青禾小微咨询服务部<br>2024年") != std::string::npos; }, 20000))
      << DemoTextOf("last_book");
  ASSERT_TRUE(WaitUntilDrawn(*form, "last_book", kDemoGreen));
  GrabStep(*form, "offered");
  ClickElement(*form, "last_book");
  EXPECT_TRUE(PumpUntil([] { return g_shop.load() == 2 && DemoTextOf("bookname") == "青禾小微咨询服务部"; }, 30000))
      << g_shop.load() << " " << DemoTextOf("bookname");
}

TEST_F(DemoWorkplaceTest, TheStatementsAskTheReportNoticeOnThePageUntilItIsAccepted) {
  ForgetReportNotice();
  ASSERT_TRUE(needShowTipBox("report_disclaimer"));
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;

  // The notice is drawn on the page from the program's own texts, and declining it opens nothing.
  ClickElement(*form, "m_balance");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("notice") == "block"; }, 10000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "notice_cancel", kNoticeRed)) << "the notice was never drawn";
  EXPECT_EQ(DemoTextOf("notice_title"), "报表使用提示");
  EXPECT_EQ(DemoTextOf("notice_text"), getTipBoxContent("report_disclaimer"));
  EXPECT_EQ(DemoTextOf("notice_ok"), "我知道了");
  EXPECT_EQ(DemoTextOf("notice_cancel"), "我不同意");
  GrabStep(*form, "notice");
  ClickElement(*form, "notice_cancel");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("notice") == "none"; }, 10000));
  PumpEvents(500);
  EXPECT_EQ(DemoCurPageName(), "home.html");
  EXPECT_TRUE(needShowTipBox("report_disclaimer"));

  // Accepted, it is remembered, and the statement opens without asking again.
  ClickElement(*form, "m_income");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("notice") == "block"; }, 10000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "notice_cancel", kNoticeRed)) << "the notice was never drawn";
  ClickElement(*form, "notice_ok");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "income.html"; }, 20000)) << DemoCurPageName();
  EXPECT_TRUE(WaitUntilDrawn(*form, "backbtn", kDemoGreen)) << "the income statement was never drawn";
  // The click that closed the notice falls on the statement, which takes no typing.
  EXPECT_FALSE(PumpUntil([] { return pageOverlayIsShowing(); }, 1500)) << "a cell editor opened on the statement";
  EXPECT_TRUE(isTipBoxSeen("report_disclaimer"));
  EXPECT_FALSE(needShowTipBox("report_disclaimer"));
  std::ifstream in(tipBoxIniPath());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("report_disclaimer=1"), std::string::npos) << text;
}

TEST_F(DemoWorkplaceTest, ANewUserSignsUpOnTheLoginPageAndSignsInWithTheNewAccount) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = StartAtLogin();
  if (HasFailure()) return;
  ClickElement(*form, "b_signup");
  ASSERT_TRUE(WaitUntilDrawn(*form, "su_btn", kDemoGreen)) << "the sign-up form never showed";

  // What the page can check is refused before anything is sent.
  Retype(*form, "su_name", "xiaoli");
  Retype(*form, "su_pw", "abcd1");
  Retype(*form, "su_pw2", "abcd2");
  EndEdit(*form, "su_title");
  ClickElement(*form, "su_btn");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("su_hint") == "两次输入的密码不一致"; }, 10000)) << DemoTextOf("su_hint");
  // A taken name is the server's to refuse.
  Retype(*form, "su_pw2", "abcd1");
  Retype(*form, "su_name", "demo");
  EndEdit(*form, "su_title");
  ClickElement(*form, "su_btn");
  EXPECT_EQ(WaitForDemo("signup "), "signup demo refused");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("su_hint") == "没有注册：账号“demo”已被占用，请换一个"; }, 10000))
      << DemoTextOf("su_hint");
  EXPECT_TRUE(DemoLines("signup xiaoli").empty());

  Retype(*form, "su_name", "xiaoli");
  EndEdit(*form, "su_title");
  ClickElement(*form, "su_btn");
  const std::string done = WaitForDemo("signup ");
  ASSERT_EQ(done.rfind("signup xiaoli ok ", 0), 0u) << done;
  const int id = std::stoi(done.substr(17));
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("su_hint") == "注册成功，请在左边用新账号登录"; }, 10000))
      << DemoTextOf("su_hint");
  EXPECT_EQ(DemoInputValue("account"), "xiaoli");
  GrabStep(*form, "signed-up");
  const nlohmann::json users = storedUsers();
  ASSERT_TRUE(users.contains("xiaoli"));
  EXPECT_EQ(users["xiaoli"]["id"], id);
  EXPECT_TRUE(users["xiaoli"].contains("hash") && users["xiaoli"].contains("salt"));
  EXPECT_EQ(users.dump().find("abcd1"), std::string::npos) << "the password itself was stored";

  SignIn(*form, "xiaoli", "abcd1");
  EXPECT_EQ(WaitForDemo("login "), "login xiaoli ok");
  EXPECT_TRUE(PumpUntil([&] { return g_user.load() == id; }, 20000)) << g_user.load();
  EXPECT_TRUE(WaitUntilDrawn(*form, "books_title", kDemoGreen)) << "the home page was never drawn";
}

TEST_F(DemoWorkplaceTest, TheSignedInUserChangesLoginNameAndPasswordWhichSignInNextTimeAlsoOffline) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  std::unique_ptr<TForm1> form = OpenSignedIn();
  if (HasFailure()) return;
  ClickElement(*form, "b_account");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "account_settings.html"; }, 20000)) << DemoCurPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_save_account", kDemoGreen)) << "the account page was never drawn";
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("login_account") == "demo"; }, 10000)) << DemoInputValue("login_account");

  Retype(*form, "login_account", "zhang");
  Retype(*form, "login_password_old", "wrong");
  Retype(*form, "login_password", "n3wpw");
  Retype(*form, "login_password2", "n3wpw");
  EndEdit(*form, "as_title");
  ClickElement(*form, "b_save_account");
  EXPECT_EQ(WaitForDemo("account "), "account demo refused");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("as_hint") == "没有保存：原密码不对，账号没有修改"; }, 10000))
      << DemoTextOf("as_hint");
  EXPECT_TRUE(storedUsers().contains("demo"));

  Retype(*form, "login_password_old", "demo");
  EndEdit(*form, "as_title");
  ClickElement(*form, "b_save_account");
  EXPECT_EQ(WaitForDemo("account "), "account demo -> zhang ok");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("as_hint") == "已保存。下次请用账号 zhang 和新密码登录。"; }, 10000))
      << DemoTextOf("as_hint");
  GrabStep(*form, "saved");
  nlohmann::json users = storedUsers();
  EXPECT_FALSE(users.contains("demo"));
  ASSERT_TRUE(users.contains("zhang"));
  EXPECT_EQ(users["zhang"]["id"], 1);

  // Only the login name changed: the page does not speak of a new password.
  Retype(*form, "login_account", "zhang2");
  Retype(*form, "login_password_old", "n3wpw");
  EndEdit(*form, "as_title");
  ClickElement(*form, "b_save_account");
  EXPECT_EQ(WaitForDemo("account "), "account zhang -> zhang2 ok");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("as_hint") == "已保存。下次请用账号 zhang2 登录，密码没有改。"; }, 10000))
      << DemoTextOf("as_hint");
  Retype(*form, "login_account", "zhang");
  Retype(*form, "login_password_old", "n3wpw");
  EndEdit(*form, "as_title");
  ClickElement(*form, "b_save_account");
  EXPECT_EQ(WaitForDemo("account "), "account zhang2 -> zhang ok");
  // The client keeps the reply for the offline sign-in below.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("as_hint") == "已保存。下次请用账号 zhang 登录，密码没有改。"; }, 10000))
      << DemoTextOf("as_hint");

  // With the server gone, the client checks the new password against what it kept of the change.
  StopDemo();
  ASSERT_TRUE(PumpUntil([] {
    std::shared_ptr<TWinClient> client = getWinClient();
    return !client || !client->connected();
  }, 30000)) << "the client never saw the server go";
  g_html.load()->nativeToHtml("login.html");  // signing out, which the demo pages leave to the program
  ASSERT_TRUE(WaitUntilDrawn(*form, "loginbtn", kDemoGreen));
  SignIn(*form, "zhang", "demo");
  PumpEvents(2000);
  EXPECT_EQ(g_user.load(), 0) << "the old password still signs in";
  SignIn(*form, "zhang", "n3wpw");
  EXPECT_TRUE(PumpUntil([] { return g_user.load() == 1; }, 20000)) << "the new password does not sign in offline";
  EXPECT_TRUE(WaitUntilDrawn(*form, "books_title", kDemoGreen));

  // The next start of the program against the server signs in with the new name and password.
  QuitProgramAndDemo(form);
  ASSERT_TRUE(StartDemo());
  form = StartAtLogin();
  if (HasFailure()) return;
  SignIn(*form, "demo", "demo");
  EXPECT_EQ(WaitForDemo("login "), "login demo refused");
  // The refusal is said under the button and stays there, not in a toast gone in a moment.
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("login_msg") != "" && DemoTextOf("login_msg") != "正在登录……"; }, 10000))
      << DemoTextOf("login_msg");
  const std::string refusal = DemoTextOf("login_msg");
  PumpEvents(3000);
  EXPECT_EQ(DemoTextOf("login_msg"), refusal);
  SignIn(*form, "zhang", "n3wpw");
  EXPECT_EQ(WaitForDemo("login "), "login zhang ok");
  EXPECT_TRUE(PumpUntil([] { return g_user.load() == 1; }, 20000));
}

}  // namespace

namespace {

class DemoHomeSumsTest : public DemoVoucherTest {
 protected:
  nlohmann::json state() {
    return ReadDemoState(WorkspaceDir() + "demo/book.db");
  }

  // Two vouchers of July, the sample book's open month, one in each stored form.
  void addJulyVouchers() {
    const std::string amount = std::to_string(kAmount), id = std::to_string(kVoucherId);
    const std::string line = "{\"jh\":\"" + std::string(kMemo) + "\",\"jj\":" + amount + ",\"jx\":";
    demo_->Send("row 63 1 2024 I" + id + "|E" + id + "|month:7|shop_id:1|year:2024|ha:2024|hb:7|hc:1|hf:2024-07-08|hg:1|hd:1|hu:1|hp:" +
                amount + "|hq:" + amount + "|fenlu:[" + line + kBankSn + ",\"jk\":1}," + line + kReceivableSn + ",\"jk\":2}]}");
    const std::string cents = std::to_string(kCompactAmount), cid = std::to_string(kCompactId);
    demo_->Send("row 63 1 2024 month:7|~1|H1|I" + cid + "|M7|V1|Y2024|@1|*2|+2024-07-09|$" + cents + "|>G" + kCompactMemo +
                "|J" + cents + "|9" + kReceivableSn + "|>G" + kCompactMemo + "|J" + cents + "|Z|9" + kBankSn);
    demo_->Send("posts");
    ASSERT_NE(WaitForDemo("posts "), "");
  }

  // The home page's sums reach what the server's state file holds for July.
  void expectHomeSums(TForm1& form, const std::string& step) {
    const std::string balance = BalanceText(StoredMonthSums(state(), 1, 7));
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("f_balance") == balance; }, 20000))
        << DemoTextOf("f_balance") << " instead of " << balance;
    PumpEvents(500);
    GrabStep(form, step);
    ExpectShown(form, step, {"f_balance", "dashboard_count_chart"});
  }
};

TEST_F(DemoHomeSumsTest, TheHomePageSumsTheMonthsVouchersAsStoredAndCountsAVoucherTheUserSaves) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  addJulyVouchers();
  if (HasFatalFailure()) return;
  const int64_t before = kAmount + kCompactAmount;
  ASSERT_EQ(StoredMonthSums(state(), 1, 7), std::make_pair(before, before));
  std::unique_ptr<TForm1> form = OpenSignedIn();
  EnterSampleBook(*form);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("f_count_v") == "2"; }, 20000)) << DemoTextOf("f_count_v");
  expectHomeSums(*form, "july");
  EXPECT_EQ(DemoTextOf("f_balance"), "借贷平衡：借方合计 4,657.28，贷方合计 4,657.28");

  // A voucher the user saves on the voucher page counts in the month once the page is back.
  OpenVoucherPage(*form);
  if (HasFatalFailure()) return;
  const std::string memo = "HOME-SUM-3";  // typed key by key
  EnterTwoLines(*form, memo, "1001", "6001", "150.00", 15000);
  if (HasFatalFailure()) return;
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(memo).size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << WorkerVoucherText();
  ClickElement(*form, "b_back");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  ASSERT_EQ(StoredMonthSums(state(), 1, 7), std::make_pair(before + 15000, before + 15000));
  expectHomeSums(*form, "saved");
  EXPECT_EQ(DemoTextOf("f_count_v"), "3");

  // The same from the voucher page opened beside the menu and left by 首页: opening a work page
  // once stopped the home page's figures following until home was loaded again.
  ClickElement(*form, "f_draft");
  ASSERT_TRUE(PumpUntil([] { return WorkPageName() == "document.html"; }, 20000))
      << WorkPageName();
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_save", kDemoGreen)) << "the voucher page was never drawn beside the menu";
  const std::string beside = "HOME-SUM-4";
  EnterTwoLines(*form, beside, "1001", "6001", "20.00", 2000);
  if (HasFatalFailure()) return;
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(beside).size() == 1; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " " << WorkerVoucherText();
  ClickElement(*form, "b_home");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("workroot") == "none"; }, 20000)) << DemoDisplayOf("workroot");
  // Whatever changes next shows too: the page's once-a-second look at the month runs again, once.
  const auto loops = [] {
    int n = 0;
    for (const TWebTimeOutUnit& unit : g_html.load()->timeOuts())
      if (asciiLowerCase(unit.jsFn).rfind("dashloop", 0) == 0) ++n;
    return n;
  };
  EXPECT_TRUE(PumpUntil([&] { return loops() == 1; }, 10000)) << loops() << " loops armed";
  PumpEvents(2500);
  EXPECT_EQ(loops(), 1);
  ASSERT_EQ(StoredMonthSums(state(), 1, 7), std::make_pair(before + 17000, before + 17000));
  expectHomeSums(*form, "saved-beside");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("f_count_v") == "4"; }, 10000)) << DemoTextOf("f_count_v");
}

}  // namespace
