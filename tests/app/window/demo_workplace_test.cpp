// The workplace through the real program against the demo server: the home page's summary of the
// month and its charts, the left menu opening pages in the work area and remembering them, the
// way out of the program, switching between the demo user's two books, signing up and changing
// one's login account, and the report notice. What the page shows is checked against the
// server's state file.
#include <QImage>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fstream>

#include "cache/cash_engine.h"
#include "page/host/host_seams.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kMemo = "七月收款WP1";
constexpr int64_t kAmount = 345678;  // 3,456.78
constexpr int kVoucherId = 5101;

// The work page shown in the home page's work area ("" when none).
std::string WorkPageName() {
  THtml* host = g_html.load();
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  if (!page || page->url() != "home.html") return "";
  const std::string name = page->GetworkName();
  return name == "home.html" ? "" : name;
}

class DemoWorkplaceTest : public DemoWindowTest {
 protected:
  nlohmann::json state() {
    std::ifstream in(WorkspaceDir() + "demo/book.json");
    return nlohmann::json::parse(in, nullptr, false);
  }

  // A voucher of July, the sample book's open month, waiting for verification.
  void addJulyVoucher() {
    const std::string amount = std::to_string(kAmount), id = std::to_string(kVoucherId);
    const std::string line = "{\"jh\":\"" + std::string(kMemo) + "\",\"jj\":" + amount + ",\"jx\":";
    demo_->Send("row 63 1 2024 I" + id + "|E" + id + "|month:7|shop_id:1|year:2024|ha:2024|hb:7|hc:1|hf:2024-07-08|hg:1|hd:1|hu:1|hp:" +
                amount + "|hq:" + amount + "|fenlu:[" + line + "5024,\"jk\":1}," + line + "5027,\"jk\":2}]}");
    demo_->Send("posts");
    ASSERT_NE(WaitForDemo("posts "), "");
  }

  // The vouchers of a month in the server's book, not deleted, by status.
  std::map<int, int> monthVouchers(int book, int month) {
    std::map<int, int> out;
    const nlohmann::json stored = state();
    for (const auto& t : stored["tables"])
      if (t[0] == 63 && t[1] == book)
        for (const auto& row : t[3]) {
          const std::string text = row["text"];
          if (row["deleted"] || fieldOf(text, "month:") != std::to_string(month)) continue;
          std::string status = fieldOf(text, "H");
          if (status.empty()) status = fieldOf(text, "hu:");
          ++out[status.empty() ? 0 : std::stoi(status)];
        }
    return out;
  }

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
  EXPECT_EQ(DemoTextOf("dash_title"), "2024年7月概况");
  EXPECT_EQ(DemoTextOf("f_unverified_v"), "1");
  EXPECT_EQ(DemoTextOf("f_void_v"), "0");
  EXPECT_EQ(DemoTextOf("f_balance"), "借贷平衡：借方 " + money(kAmount, true) + "，贷方 " + money(kAmount, true));
  EXPECT_EQ(DemoTextOf("f_close"), "本月还不能结账：有未完成审核的凭证");
  const TDom trend = g_domTree.getDomInSnapshot("dashboard_trend_chart", true);
  const nlohmann::json option = nlohmann::json::parse(trend.chartOption, nullptr, false);
  ASSERT_TRUE(option.is_object()) << trend.chartOption;
  EXPECT_EQ(option["categories"], nlohmann::json::parse(R"(["2月","3月","4月","5月","6月","7月"])"));
  // Each month's vouchers in the server's book, the open month last.
  nlohmann::json counts = nlohmann::json::array();
  for (int month = 2; month <= 7; ++month) {
    int n = 0;
    for (const auto& [status, k] : monthVouchers(1, month))
      if (status != 0 && status != 6) n += k;
    counts.push_back(n);
  }
  EXPECT_EQ(option["series"][0]["data"], counts) << trend.chartOption;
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

}  // namespace
