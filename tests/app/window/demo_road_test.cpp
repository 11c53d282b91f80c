// The demo's road through the real program: signed in, the book chosen from the drawn book list,
// the home menu, and a new voucher started and its first line entered on the drawn voucher page.
#include <QTest>

#include <memory>
#include <string>

#include "cache/cash_engine.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "runtime/app_flags.h"
#include "support/peer_process.h"
#include "voucher/document_base.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kBookName = "青禾示例商贸有限公司";
constexpr int kBook = 1;

std::string inputValue(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).base.FInputValue; }
std::string textOf(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).htmltext; }
std::string displayOf(const std::string& id) { return g_domTree.getDomInSnapshot(id, true).drawStyle.FDisplay; }

std::string curPageName() {
  THtml* host = g_html.load();
  std::shared_ptr<TWebHtml> page = host ? host->CurHtml() : nullptr;
  return page ? page->url() : "";
}

class DemoRoadTest : public DemoWindowTest {
 protected:
  void SetUp() override {
    DemoWindowTest::SetUp();
    SetUpDocumentPool();
  }
  void TearDown() override {
    DemoWindowTest::TearDown();
    TearDownDocumentPool();
  }

  // Every element is laid out with a box and drawn in its colour where it has one.
  void expectShown(TForm1& form, const std::string& step, std::initializer_list<const char*> ids) {
    const QImage& image = form.workSurface()->surfaceImage();
    for (const char* id : ids) {
      const TDomStyleArea box = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
      EXPECT_GT(box.width, 0) << step << ": " << id;
      EXPECT_GT(box.height, 0) << step << ": " << id;
      EXPECT_TRUE(box.left + box.width <= image.width() && box.top + box.height <= image.height())
          << step << ": " << id << " outside the window";
    }
  }

  // The book list drawn, the sample book's row clicked, and the home page showing it.
  void enterSampleBook(TForm1& form) {
    ASSERT_TRUE(PumpUntil([] { return curPageName() == "home.html"; }, 20000)) << curPageName();
    ASSERT_TRUE(WaitUntilDrawn(form, "books_title", kDemoGreen)) << "the book list was never drawn";
    const std::string row = "book_list_listitem_" + std::to_string(kBook);
    ASSERT_TRUE(PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 20000))
        << "the book list never showed the sample book";
    GrabStep(form, "books");
    expectShown(form, "books", {"book_list", "books_title", "bookname"});
    const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(row);
    QTest::mouseClick(form.workSurface(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(vcl.area.left + vcl.area.width / 2), int(vcl.area.top + vcl.area.height / 2)));
    ASSERT_TRUE(PumpUntil([] { return textOf("bookname") == kBookName && g_shop.load() == kBook; }, 30000))
        << "bookname=" << textOf("bookname") << " shop=" << g_shop.load();
    EXPECT_TRUE(PumpUntil([] { return textOf("period").find("2024年") != std::string::npos; }, 10000)) << textOf("period");
    ASSERT_TRUE(WaitUntilDrawn(form, "m_voucher", kDemoGreen));
    PumpEvents(2000);
    GrabStep(form, "home");
    expectShown(form, "home", {"m_voucher", "m_vlist", "m_subledger", "m_gledger", "m_trial", "m_opening",
                               "m_balance", "m_income", "m_accounts", "m_plugins", "m_import", "period"});
  }

  // The voucher page opened from the home menu and drawn, its worker showing a voucher.
  void openVoucherPage(TForm1& form) {
    ClickElement(form, "m_voucher");
    ASSERT_TRUE(PumpUntil([] { return curPageName() == "document.html" && CurPageData("loaded") == "1"; }, 20000))
        << curPageName() << " inbook=" << CurPageData("inbook") << " last server line: " << DemoLog().back();
    ASSERT_TRUE(WaitUntilDrawn(form, "b_save", kDemoGreen)) << "the voucher page was never drawn";
  }
};

TEST_F(DemoRoadTest, TheDemoUserChoosesTheSampleBookFromTheDrawnListAndStartsAVoucher) {
  ASSERT_TRUE(StartDemo());
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  enterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  openVoucherPage(*form);
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form, "voucher");
  expectShown(*form, "voucher", {"d_sn_1", "d_sn_2", "d_date", "l_memo", "l_code", "b_new", "b_back"});

  ClickElement(*form, "b_new");
  ASSERT_TRUE(PumpUntil([] { return inputValue("d_sn_2") == "[未编号]"; }, 20000)) << inputValue("d_sn_2");
  // The new voucher is dated in the book's working month.
  EXPECT_TRUE(PumpUntil([] { return inputValue("d_date").rfind("2024-07-", 0) == 0; }, 10000)) << inputValue("d_date");
  // (QTest types ASCII only.)
  TypeInto(*form, "l_memo", "DEMO-SALE-A");
  TypeInto(*form, "l_code", "1122");
  TypeInto(*form, "l_debit", "1234.56");
  GrabStep(*form, "typed");
  ClickElement(*form, "b_line");
  // The line took the receivable, which asks for its customer: the worker's panel shows the box.
  ASSERT_TRUE(PumpUntil([] { return displayOf("d_coustomer") == "block"; }, 20000)) << displayOf("d_coustomer");
  EXPECT_EQ(CurPageData("line"), "2");
  EXPECT_TRUE(PumpUntil([] { return inputValue("l_debit").empty(); }, 10000)) << inputValue("l_debit");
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
