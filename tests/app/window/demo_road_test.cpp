// The demo's road through the real program: signed in, the book chosen from the drawn book list,
// the home menu, and a new voucher started and its first line entered on the drawn voucher page.
#include <QTest>

#include <memory>
#include <string>

#include "page/model/dom_tree.h"
#include "platform/work_surface.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

using DemoRoadTest = DemoVoucherTest;

TEST_F(DemoRoadTest, TheDemoUserChoosesTheSampleBookFromTheDrawnListAndStartsAVoucher) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form, "voucher");
  ExpectShown(*form, "voucher", {"d_sn_1", "d_sn_2", "d_date", "l_memo", "l_code", "b_new", "b_back"});

  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil([] { return DemoInputValue("d_sn_2") == "[未编号]"; }, 20000)) << DemoInputValue("d_sn_2");
  // The new voucher is dated in the book's working month.
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024-07-", 0) == 0; }, 10000)) << DemoInputValue("d_date");
  // (QTest types ASCII only.)
  TypeInto(*form, "l_memo", "DEMO-SALE-A");
  TypeInto(*form, "l_code", "1122");
  TypeInto(*form, "l_debit", "1234.56");
  GrabStep(*form, "typed");
  ClickElement(*form, "b_line");
  // The line took the receivable, which asks for its customer: the worker's panel shows the box.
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
        return worker->FDocumentData.total_debit_side == 123456 && first && first->memo == "DEMO-SALE-A";
      },
      20000));
  GrabStep(*form, "line");
  // Nothing was posted on the way: a new voucher stays local until it is saved.
  for (const std::string& line : DemoLines("post "))
    EXPECT_EQ(line.find("DEMO-SALE-A"), std::string::npos) << line;
  form.reset();
}

}  // namespace
