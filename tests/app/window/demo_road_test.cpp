// The demo's road through the real program: signed in, the book chosen from the drawn book list,
// the home menu, a new voucher started on the drawn voucher page, its first line entered and its
// customer chosen from the drawn list the line asks for.
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kMemo = "DEMO-SALE-A";  // ASCII: the test keyboard types nothing else
constexpr const char* kAmount = "1234.56";
constexpr int64_t kCents = 123456;
constexpr int kCustomer = 201;  // the sample book's first customer
constexpr const char* kCustomerName = "杭州明远商贸";

class DemoRoadTest : public DemoVoucherTest {
 protected:
  // The server's posts of vouchers that carry the memo; a repeated post is one more.
  int voucherPosts() {
    int n = 0;
    for (const std::string& line : DemoLines("post ")) {
      const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (post.is_object() && post["scene"] == 63 && post["body"].get<std::string>().find(kMemo) != std::string::npos)
        ++n;
    }
    return n;
  }

  // A click on a drawn region (a list row) as a user makes it: the pointer comes, then clicks.
  void clickRegion(TForm1& form, const std::string& vclID) {
    const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
    ASSERT_FALSE(vcl.ID.empty()) << vclID << " is not drawn";
    const QPoint centre(int(vcl.area.left + vcl.area.width / 2), int(vcl.area.top + vcl.area.height / 2));
    QTest::mouseMove(form.workSurface(), centre);
    PumpEvents(100);
    QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier, centre);
  }
};

TEST_F(DemoRoadTest, TheDemoUserStartsAVoucherAndPicksTheCustomerItsLineAsksFor) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form, "voucher");
  ExpectShown(*form, "voucher", {"d_sn_1", "d_sn_2", "d_date", "l_memo", "l_code", "b_new", "b_back"});

  // A new voucher, dated in the book's working month.
  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "[未编号]"; }, 20000)) << DemoInputValue("d_sn_2");
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024-07-", 0) == 0; }, 10000)) << DemoInputValue("d_date");

  // The first line: a sale on credit to the receivables, which asks for its customer.
  TypeInto(*form, "l_memo", kMemo);
  TypeInto(*form, "l_code", "1122");
  TypeInto(*form, "l_debit", kAmount);
  GrabStep(*form, "typed");
  ClickElement(*form, "b_line");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("d_coustomer") == "block"; }, 20000)) << DemoDisplayOf("d_coustomer");
  EXPECT_EQ(CurPageData("line"), "2");
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("l_debit").empty(); }, 10000)) << DemoInputValue("l_debit");
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_NE(worker, nullptr);
  // The worker applies the line's edits in their order; the amount is the last of them.
  EXPECT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        const PTFenLu first = worker->FDocumentData.fenLuAt(0);
        return worker->FDocumentData.total_debit_side == kCents && first && first->memo == kMemo;
      },
      20000));
  GrabStep(*form, "line");

  // The customer, chosen from the box's drawn list.
  const std::string row = "d_coustomer_inputlistitem_" + std::to_string(kCustomer);
  ASSERT_TRUE(WaitUntilDrawn(*form, "d_coustomer", qRgb(0xC8, 0xCF, 0xCA))) << "the customer box was never drawn";
  ClickElement(*form, "d_coustomer");
  ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000))
      << "the customer list never opened";
  GrabStep(*form, "customers");
  clickRegion(*form, row);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_coustomer").find(kCustomerName) != std::string::npos; }, 20000))
      << DemoInputValue("d_coustomer");
  EXPECT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        const PTFenLu first = worker->FDocumentData.fenLuAt(0);
        return first && first->b.coustomer == kCustomer;
      },
      20000))
      << "the worker never took the customer";
  GrabStep(*form, "customer");

  // Nothing was posted on the way: a new voucher stays local until it is saved.
  EXPECT_EQ(voucherPosts(), 0);
  form.reset();
}

}  // namespace
