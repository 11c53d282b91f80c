// The demo voucher page's entry form beyond a typed code: an account found by part of its name
// in the drawn account list, and a line of an account that keeps quantities, whose amount is the
// quantity times the price and whose quantity the server stores with the line.
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "cache/cash_engine.h"
#include "page/host/input/dom_edit.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/work_surface.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kEntryMemo = "DEMO-QTY-A";  // ASCII: the test keyboard types nothing else
constexpr const char* kNamePart = "原材";    // part of 1403 原材料, typed as an input method commits it
// 2.5 tons at 1000.00: 2500.00. The book keeps quantities and money to 2 places.
constexpr int64_t kCents = 250000, kQuantity = 250, kPriceCents = 100000;

class DemoVoucherEntryTest : public DemoVoucherTest {
 protected:

  // The quantity and price the server's state file holds on the voucher's line of the account,
  // in either stored body form; {-1, -1} when it has no such line.
  std::pair<int64_t, int64_t> storedGoods(const std::string& memo, const std::string& code) {
    const int id = accountId(code);
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    int64_t serial = -1;
    for (const auto& t : state["tables"])
      if (t[0] == 60 && SampleBookTable(t))
        for (const auto& row : t[3])
          if (row["id"] == id) serial = row["sn"];
    for (const nlohmann::json& row : StoredVoucherRows(memo)) {
      const std::string text = row["text"];
      if (const size_t fenlu = text.find("fenlu:"); text.find("~1|") == std::string::npos && fenlu != std::string::npos) {
        for (const auto& line : nlohmann::json::parse(text.substr(fenlu + 6, text.size() - fenlu - 7)))
          if (line.value("jx", int64_t(0)) == serial) return {line.value("jo", int64_t(0)), line.value("jp", int64_t(0))};
        continue;
      }
      for (size_t at = text.find("|>"); at != std::string::npos;) {
        const size_t next = text.find("|>", at + 2);
        const std::string chunk = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        bool mine = false;
        int64_t quantity = 0, price = 0;
        for (size_t from = 1; from <= chunk.size();) {
          size_t bar = chunk.find('|', from);
          if (bar == std::string::npos) bar = chunk.size();
          const std::string field = chunk.substr(from, bar - from);
          if (!field.empty() && field[0] == 'R') mine = mine || field.substr(1) == std::to_string(id);
          if (!field.empty() && field[0] == '9') mine = mine || field.substr(1) == std::to_string(serial);
          if (!field.empty() && field[0] == '3') quantity = std::stoll(field.substr(1));
          if (!field.empty() && field[0] == '4') price = std::stoll(field.substr(1));
          from = bar + 1;
        }
        if (mine) return {quantity, price};
        at = next;
      }
    }
    return {-1, -1};
  }
};

TEST_F(DemoVoucherEntryTest, AnAccountPickedByNameTakesAQuantityLineThatIsSavedWithItsQuantity) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  TypeInto(*form, "l_memo", kEntryMemo);

  // Part of the name typed into the code box fills the account list; the account is picked from
  // its drawn rows and its code comes into the code box.
  // The page fills the list with every account as it opens; that fill must be done before the
  // typed part's fill is told from it (a slow machine finishes it after the typing starts).
  ASSERT_TRUE(PumpUntil([] { return CurPageData("acc_lists") != "0"; }, 20000)) << "the opening fill never came";
  const std::string listsBefore = CurPageData("acc_lists");
  CommitTyped(*form, "l_code", kNamePart);
  ASSERT_FALSE(HasFatalFailure());
  // A list open on screen is not replaced under the user: the list is opened once it is filled.
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("acc_lists") != listsBefore; }, 20000))
      << "the account list was never filled; query=" << CurPageData("acc_query");
  const int rawMaterials = accountId("1403");
  ASSERT_GT(rawMaterials, 0);
  const std::string row = "l_acc_inputlistitem_" + std::to_string(rawMaterials);
  bool listed = false;
  for (int click = 0; click < 3 && !listed; ++click) {
    ClickElement(*form, "l_acc");
    listed = PumpUntil([&] { return !g_htmlVcls->getHtmlVcl(row).ID.empty(); }, 8000);
  }
  ASSERT_TRUE(listed) << "the account list never showed 1403; query=" << CurPageData("acc_query");
  // Only accounts whose name holds the typed part are listed.
  EXPECT_TRUE(g_htmlVcls->getHtmlVcl("l_acc_inputlistitem_" + std::to_string(accountId("1001"))).ID.empty());
  GrabStep(*form, "accounts");
  ClickRegion(*form, row);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] { return DemoInputValue("l_code") == "1403"; }, 20000)) << DemoInputValue("l_code");

  // Quantity and price: the amount follows, and the line keeps both.
  TypeInto(*form, "l_qty", "2.5");
  TypeInto(*form, "l_price", "1000");
  GrabStep(*form, "quantity-typed");
  ClickElement(*form, "b_line");
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_NE(worker, nullptr);
  const auto lineHolds = [worker, rawMaterials] {
    TDocumentTHread::TDocGuard g(*worker);
    const PTFenLu first = worker->FDocumentData.fenLuAt(0);
    TCashData* cache = g_cashData.load();
    return first && cache && cache->ClientSN2Id(cs_ac_code, first->b.code_sn) == rawMaterials &&
           first->b.money_64_J == kCents && first->b.goods_num == kQuantity && first->b.goods_price == kPriceCents;
  };
  ASSERT_TRUE(PumpUntil(lineHolds, 20000)) << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("l_amount").find("2500") != std::string::npos; }, 10000))
      << DemoTextOf("l_amount");
  // The account's quantity inputs show the line, with its unit.
  EXPECT_TRUE(PumpUntil(
      [] {
        return DemoDisplayOf("d_goods_num") == "block" && DemoInputValue("d_goods_num") == "2.50" &&
               DemoInputValue("d_goods_price") == "1000.00" && DemoTextOf("d_goods_unit") == "吨";
      },
      10000))
      << DemoInputValue("d_goods_num") << " x " << DemoInputValue("d_goods_price") << " " << DemoTextOf("d_goods_unit");
  GrabStep(*form, "quantity-line");
  ExpectShown(*form, "quantity-line", {"l_code", "l_acc", "l_qty", "l_price", "l_amount", "d_goods_num"});

  // The cash pays for it; the voucher balances and is saved once, its quantity with it.
  TypeInto(*form, "l_code", "1001");
  TypeInto(*form, "l_credit", "2500");
  ClickElement(*form, "b_line");
  ASSERT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        return worker->FDocumentData.total_debit_side == kCents && worker->FDocumentData.total_credit_side == kCents;
      },
      20000))
      << WorkerVoucherText();
  EXPECT_TRUE(lineHolds()) << WorkerVoucherText();
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(kEntryMemo).size() == 1; }, 30000)) << "the server never took it";
  EXPECT_EQ(storedGoods(kEntryMemo, "1403"), std::make_pair(kQuantity, kPriceCents));
  GrabStep(*form, "saved");
  PumpEvents(2000);
  EXPECT_EQ(StoredVoucherRows(kEntryMemo).size(), 1u);
  int posts = 0;
  for (const std::string& line : DemoLines("post "))
    if (line.find(kEntryMemo) != std::string::npos) ++posts;
  EXPECT_EQ(posts, 1);
  form.reset();
}

TEST_F(DemoVoucherEntryTest, AQuantityLineWithoutItsQuantityIsRefusedWithTheSaveCheckMessage) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  // The cash line, then the account alone, with neither amount nor quantity (the worker keeps a
  // user on a line that lacks its items, so the incomplete line comes last).
  EnterVoucherLines(*form, "DEMO-QTY-NONE", {{"1001", "", "100"}, {"1403", "", ""}});
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  // The refusal and its message: "saved" alone may be read before the message is.
  const std::string refusal = "第2条分录，有数量金额辅助核算，但数量为0，请补充后再保存";
  EXPECT_TRUE(PumpUntil([&] { return CurPageData("saved") == "1" && CurPageData("save_msg") == refusal; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  GrabStep(*form, "refused");
  PumpEvents(1000);
  EXPECT_TRUE(StoredVoucherRows("DEMO-QTY-NONE").empty());
  form.reset();
}

// A voucher without a date is not saved: the worker asks the page, the page shows the date the
// worker proposes (the end of the work month, today being later), and the user's yes saves it.
TEST_F(DemoVoucherEntryTest, AVoucherWithoutADateTakesTheProposedDateOnTheWorkersQuestionAndIsSaved) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  const std::string memo = "DEMO-DATE-1";
  EnterTwoLines(*form, memo, "1001", "6001", "12.00", 1200);
  ASSERT_FALSE(HasFatalFailure());
  // The date box emptied: its text selected by the click, then Backspace.
  QWidget* keys = nullptr;
  OpenEditOn(*form, "d_date", keys);
  ASSERT_NE(keys, nullptr);
  QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(keys, Qt::Key_Backspace);
  ExpectInputHolds("d_date", "");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return DemoDisplayOf("ask_box") == "block"; }, 30000))
      << "the page never asked; saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_ask_1", kDemoGreen));
  EXPECT_NE(DemoTextOf("ask_text").find("未填写凭证日期"), std::string::npos) << DemoTextOf("ask_text");
  EXPECT_TRUE(StoredVoucherRows(memo).empty());
  ClickElement(*form, "b_ask_1");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  // The corrected date is written the book's way, 2024/07/dd. The box is read from the published
  // snapshot, which can be a frame behind the page's write on a loaded machine.
  EXPECT_TRUE(PumpUntil([] { return DemoInputValue("d_date").rfind("2024/07/", 0) == 0; }, 5000))
      << DemoInputValue("d_date");
  GrabStep(*form, "date-corrected");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(memo).size() == 1; }, 20000));
  const std::string stored = StoredVoucherRows(memo)[0].dump();
  EXPECT_NE(stored.find("|+2024/07/"), std::string::npos) << stored;
  form.reset();
}

// The sample book's months up to June are closed: the client saves a voucher dated in March into
// its cache, the server refuses it with its own text, and the voucher page shows that text until
// the voucher, dated in the open month, is saved again and the server takes it.
TEST_F(DemoVoucherEntryTest, AVoucherDatedInAClosedMonthIsRefusedByTheServerWithItsTextOnThePage) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  const std::string memo = "DEMO-CLOSED-3";
  EnterTwoLines(*form, memo, "1001", "6001", "30.00", 3000);
  ASSERT_FALSE(HasFatalFailure());
  // March's last day: no voucher of March comes after it, so the page has nothing to ask and the
  // voucher goes to the server (a date the save would move is refused on the page already).
  TypeInto(*form, "d_date", "2024-03-31");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "0"; }, 30000))
      << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg");
  const std::string refusal = "2024年3月已结账，凭证不能再保存或修改";
  ASSERT_TRUE(PumpUntil([] { return CurPageData("server_error") != "0"; }, 30000)) << "no refusal reached the page";
  EXPECT_EQ(CurPageData("server_error"), refusal);
  EXPECT_TRUE(PumpUntil([&] { return DemoTextOf("d_server_error").find(refusal) != std::string::npos; }, 10000))
      << DemoTextOf("d_server_error");
  // The box offering 重试 and 放弃 says it over the line below it once it shows.
  const char* shownIn = DemoDisplayOf("sync_box") == "block" ? "sync_text" : "d_server_error";
  EXPECT_NE(DemoTextOf(shownIn).find(refusal), std::string::npos) << DemoTextOf(shownIn);
  EXPECT_TRUE(WaitUntilDrawn(*form, shownIn, qRgb(0xC6, 0x28, 0x28))) << "the refusal was never drawn";
  GrabStep(*form, "refused-closed-month");
  std::string refusedPost;
  for (const std::string& line : DemoLines("post "))
    if (line.find(memo) != std::string::npos && line.find("\"refused\"") != std::string::npos) refusedPost = line;
  EXPECT_FALSE(refusedPost.empty()) << "the server's log shows no refused post of the voucher";
  EXPECT_TRUE(StoredVoucherRows(memo).empty());

  TypeInto(*form, "d_date", "2024-07-15");
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows(memo).size() == 1; }, 30000)) << "the server never took it";
  TDocumentTHread* worker = g_documentThread.load();
  ASSERT_TRUE(PumpUntil(
      [worker] {
        TDocumentTHread::TDocGuard g(*worker);
        const std::string sn = DemoInputValue("d_sn_2");
        return worker->FDocumentData.id > 0 && !sn.empty() && sn.find_first_not_of("0123456789") == std::string::npos;
      },
      30000))
      << "the stored voucher was never numbered: " << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("d_server_error").empty(); }, 10000))
      << "the refusal stays under the stored voucher: " << DemoTextOf("d_server_error");
  GrabStep(*form, "stored-after-correction");
  form.reset();
}

}  // namespace
