// Two vouchers entered one after the other on one visit of the demo's voucher page: the second
// takes its own lines, whatever the page's boxes still show of the first.
#include <QTest>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/voucher_keys.h"
#include "page/model/dom_tree.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "voucher/document_compact.h"
#include "voucher/document_thread.h"
#include "demo_fixture.h"

namespace {

struct TVoucherCase {
  const char* memo;  // ASCII: the test keyboard types nothing else
  const char* debitCode;
  const char* creditCode;
  const char* amount;
  int64_t cents;
};

class DemoVoucherAgainTest : public DemoVoucherTest {
 protected:
  // New, two lines typed and entered, saved and numbered by the server.
  void EnterAndSave(TForm1& form, const TVoucherCase& v) {
    EnterTwoLines(form, v.memo, v.debitCode, v.creditCode, v.amount, v.cents);
    if (HasFatalFailure()) return;
    TDocumentTHread* worker = g_documentThread.load();
    {
      TDocumentTHread::TDocGuard g(*worker);
      const PTFenLu first = worker->FDocumentData.fenLuAt(0);
      ASSERT_TRUE(first);
      EXPECT_EQ(first->memo, v.memo) << WorkerVoucherText();
      EXPECT_EQ(first->b.money_64_J, v.cents) << WorkerVoucherText();
    }
    // The entry grid shows what the worker holds: its titles, the memo and each line's amount
    // on its own side, the other side empty.
    const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("", "document_table");
    ASSERT_NE(grid, nullptr) << "the page has no entry grid";
    const int header = grid->getLayuiHeaderRowCount(), memo = grid->getLayuiColByFieldName("d_memo");
    const int debit = grid->getLayuiColByFieldName("d_money_j"), credit = grid->getLayuiColByFieldName("d_money_d");
    ASSERT_GT(memo * debit * credit, 0) << "the entry grid lacks a column";
    const auto inked = [&](const QImage& image, int row, int col) {
      return !DemoCellInk(image, DemoCellBox(*grid, "document_table", row, col)).isEmpty();
    };
    const auto linesDrawn = [&] {
      const QImage image = form.workSurface()->surfaceImage();
      return inked(image, 1, memo) && inked(image, 1, debit) && inked(image, header + 1, memo) &&
             inked(image, header + 1, debit) && !inked(image, header + 1, credit) &&
             inked(image, header + 2, credit) && !inked(image, header + 2, debit);
    };
    EXPECT_TRUE(PumpUntil(linesDrawn, 10000)) << "the entry grid does not show the lines";
    GrabStep(form, std::string(v.memo) + "-lines");
    ClickElement(form, "b_save");
    // Numbered by the server: the page shows digits, and the worker's voucher has its row.
    const bool saved = PumpUntil(
        [worker] {
          TDocumentTHread::TDocGuard g(*worker);
          const std::string sn = DemoInputValue("d_sn_2");
          return worker->FDocumentData.id > 0 && CurPageData("saved") == "0" && !sn.empty() &&
                 sn.find_first_not_of("0123456789") == std::string::npos;
        },
        30000);
    GrabStep(form, std::string(v.memo) + "-saved");
    ASSERT_TRUE(saved) << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg") << " "
                       << WorkerVoucherText();
  }
};

TEST_F(DemoVoucherAgainTest, TwoVouchersSavedOnOneVisitEachKeepTheirOwnLines) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  GrabStep(*form, "voucher");
  const TVoucherCase vouchers[] = {
      {"DEMO-AGAIN-1", "1001", "6001", "210.00", 21000},
      {"DEMO-AGAIN-2", "1002010101", "6001", "345.67", 34567},
  };
  for (const TVoucherCase& v : vouchers) {
    SCOPED_TRACE(v.memo);
    EnterAndSave(*form, v);
    ASSERT_FALSE(HasFatalFailure());
  }
  form.reset();
  StopDemo();

  // As the server stored them: one voucher each, a debit and a credit line of the amount, both
  // carrying the memo.
  for (const TVoucherCase& v : vouchers) {
    SCOPED_TRACE(v.memo);
    const std::vector<std::vector<TStoredLine>> stored = StoredLinesOf(StoredVoucherRows(v.memo));
    ASSERT_EQ(stored.size(), 1u);
    const std::vector<TStoredLine>& lines = stored[0];
    ASSERT_EQ(lines.size(), 2u) << DescribeStoredLines(lines);
    EXPECT_EQ(lines[0].memo, v.memo) << DescribeStoredLines(lines);
    EXPECT_EQ(lines[0].side, 1) << DescribeStoredLines(lines);
    EXPECT_EQ(lines[0].amount, v.cents) << DescribeStoredLines(lines);
    EXPECT_EQ(lines[1].memo, v.memo) << DescribeStoredLines(lines);
    EXPECT_EQ(lines[1].side, 2) << DescribeStoredLines(lines);
    EXPECT_EQ(lines[1].amount, v.cents) << DescribeStoredLines(lines);
    EXPECT_NE(lines[0].account, 0) << DescribeStoredLines(lines);
    EXPECT_NE(lines[0].account, lines[1].account) << DescribeStoredLines(lines);
  }
}

}  // namespace
