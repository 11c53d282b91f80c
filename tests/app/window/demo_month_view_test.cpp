// The month-end page's 查看 through the real program against the demo server: another month of
// the work year is looked at with the warning that it is not the book's work period and 结账
// refused, and leaving the page puts the user back into the book's work month.
#include <QTest>

#include <memory>
#include <string>

#include "cache/cash_engine.h"
#include "demo_fixture.h"

namespace {

const std::string kWarn = "当前工作期间与账套期间不一致";

class DemoMonthViewTest : public DemoVoucherTest {
 protected:
  static bool onOverPage() { return DemoCurPageName().find("over.html") != std::string::npos; }

  // 查看 of the period typed into the picker, as a user does it.
  void view(TForm1& form, const std::string& period) {
    TypeInto(form, "datechoose", period);
    ClickElement(form, "b_view");
  }
};

TEST_F(DemoMonthViewTest, AnotherMonthIsLookedAtWithTheWarningAndLeavingReturnsToTheWorkMonth) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenFromHome(*form, "m_over", onOverPage, "b_close");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return CurPageData("gap_loaded") == "1"; }, 20000)) << "the gap list never came";
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-07-01"; }, 10000)) << DemoInputValue("datechoose");
  TCashData* cache = g_cashData.load();

  // Periods the page cannot look at are refused on the page, the user's period unchanged.
  const struct {
    const char* typed;
    const char* status;
  } refused[] = {
      {"2024-6-01", "请按 2024-07-01 的格式填写期间"},
      {"2024-13-01", "请按 2024-07-01 的格式填写期间"},
      {"2023-06-01", "只能查看 2024年的期间，其他年度请从首页切换"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.typed);
    view(*form, c.typed);
    EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("status") == c.status; }, 10000)) << DemoTextOf("status");
    EXPECT_EQ(cache->UserWord("cur_year"), 2024);
    EXPECT_EQ(cache->UserByte("cur_month"), 7);
    EXPECT_EQ(DemoTextOf("period_warn"), "");
  }

  // June: looked at, with the warning, and 结账 refused for it before anything is sent.
  view(*form, "2024-06-01");
  EXPECT_TRUE(PumpUntil([&] { return cache->UserByte("cur_month") == 6; }, 10000)) << int(cache->UserByte("cur_month"));
  EXPECT_TRUE(PumpUntil([] { return CurPageData("month") == "6"; }, 10000)) << CurPageData("month");
  EXPECT_TRUE(PumpUntil(
      [] {
        return DemoTextOf("period_warn") ==
               kWarn + "：正在查看 2024年6月，只能结账 2024年7月；返回时回到账套期间";
      },
      10000))
      << DemoTextOf("period_warn");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("blockers").find(kWarn) != std::string::npos; }, 20000))
      << DemoTextOf("blockers");
  EXPECT_EQ(cache->ShopByte("work_month"), 7);
  ClickElement(*form, "b_close");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == kWarn + "，不能结账"; }, 10000)) << DemoTextOf("status");
  GrabStep(*form, "view-june");
  EXPECT_TRUE(DemoLines("close ").empty());

  // The book's work month again clears the warning.
  view(*form, "2024-07-01");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("period_warn").empty() && CurPageData("month") == "7"; }, 10000))
      << DemoTextOf("period_warn");
  EXPECT_EQ(cache->UserByte("cur_month"), 7);

  // Looking at September and leaving by 返回: home and the voucher page are in July again.
  view(*form, "2024-09-01");
  ASSERT_TRUE(PumpUntil([] { return DemoTextOf("period_warn").rfind(kWarn, 0) == 0; }, 10000)) << DemoTextOf("period_warn");
  EXPECT_EQ(cache->UserByte("cur_month"), 9);
  ClickElement(*form, "backbtn");
  ASSERT_TRUE(PumpUntil([] { return DemoCurPageName() == "home.html"; }, 20000)) << DemoCurPageName();
  EXPECT_EQ(cache->UserByte("cur_month"), 7);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("period") == "会计期间 2024年7月"; }, 10000)) << DemoTextOf("period");
  OpenFromHome(*form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; },
               "b_save");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024-07-", 0) == 0; }, 20000))
      << DemoInputValue("d_date");
  GrabStep(*form, "voucher-july");
  form.reset();
}

// A program ended while another month was looked at must not leave the user working in it: the
// next entry into the book brings the user back into the book's work month.
TEST_F(DemoMonthViewTest, TheNextEntryAfterQuittingWhileLookingAtAnotherMonthIsInTheWorkMonth) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenFromHome(*form, "m_over", onOverPage, "b_close");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("datechoose") == "2024-07-01"; }, 10000)) << DemoInputValue("datechoose");
  view(*form, "2024-09-01");
  ASSERT_TRUE(PumpUntil([] { return g_cashData.load()->UserByte("cur_month") == 9; }, 10000));

  QuitProgramAndDemo(form);
  ASSERT_TRUE(StartDemo());
  form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  TCashData* cache = g_cashData.load();
  EXPECT_TRUE(PumpUntil([&] { return cache->UserByte("cur_month") == 7; }, 10000)) << int(cache->UserByte("cur_month"));
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("period") == "会计期间 2024年7月"; }, 10000)) << DemoTextOf("period");
  form.reset();
}

}  // namespace
