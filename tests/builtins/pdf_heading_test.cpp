// The heading every export draws on each of its pages: the company, the period with its year,
// the money unit and the page's number among all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builtins/pdf/data_list_pdf.h"
#include "builtins/pdf/doc_list_pdf.h"
#include "builtins/pdf/fa_card_pdf.h"
#include "builtins/pdf/ledger_pdf.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_heading.h"

namespace {
using json = nlohmann::ordered_json;
constexpr const char* kCompany = "青禾测试公司";

// Collects the text of each page in drawing order, skipping operations that are not text. A page
// without text still gets an empty entry, so index p is always page p + 1.
std::vector<std::vector<std::string>> textsByPage(const TVEKPdfCanvas& canvas) {
  std::vector<std::vector<std::string>> out;
  for (const TPage& p : canvas.Document().Pages()) {
    out.emplace_back();
    for (const TDrawOp& op : p.Ops)
      if (auto* t = std::get_if<TTextOp>(&op)) out.back().push_back(t->Text);
  }
  return out;
}

// The rows differ only in id. What matters is their number, which has to fill more than one page.
json voucherRows(int n) {
  json rows = json::array();
  for (int i = 0; i < n; ++i)
    rows.push_back({{"id", 100 + i}, {"year", 2024}, {"date_text", "2024-03-05"}, {"document_char", "记0001"},
                    {"memo", "收款"}, {"code_text", "1002 银行存款"}, {"jie", "1,000.00"}, {"status_text", "草稿"}});
  return rows;
}

// The heading's year comes from the query when it names one: year_begin=2024 with a work year of
// 2023 must print 2024. Without it, workYear is used.
std::unique_ptr<TVEKPdfCanvas> voucherList(const std::string& where, int32_t workYear) {
  TDocListPdfJob job;
  job.fenlu = job.grouped = true;
  job.shopName = kCompany;
  job.where = where;
  job.year = workYear;
  std::string error;
  auto canvas = drawDocList(job, voucherRows(40), error);
  EXPECT_EQ(error, "");
  return canvas;
}

std::unique_ptr<TVEKPdfCanvas> accountChart() {
  TLayuiPdfJob job;
  job.title = "科目表";
  job.shopName = kCompany;
  // This job carries its unit itself. The other builders here set none, and their pages must show
  // the same unit all the same.
  job.unit = kPdfMoneyUnit;
  job.period = "2024年期初";
  job.cols = layuiAcCodePdfColumns();
  json rows = json::array();
  for (int i = 0; i < 45; ++i) rows.push_back({{"code", std::to_string(1001 + i)}, {"title", "科目"}, {"d2", "10.00"}});
  job.rowsJson = rows.dump();
  std::string error;
  auto canvas = drawLayuiPdf(job, error);
  EXPECT_EQ(error, "");
  return canvas;
}

std::unique_ptr<TVEKPdfCanvas> subledger() {
  TLedgerPdfJob job;
  job.bookstyle = 2;
  job.bookName = "明细账";
  job.codeText = "1122：应收账款";
  job.titleName = job.codeText + job.bookName;
  job.shopName = kCompany;
  job.year = 2024;
  // The subledger has no ready period text; its heading 2024年3月 has to be built from year and
  // viewMonth.
  job.viewMonth = 3;
  job.limit = 10;
  json rows = json::array();
  // The balance rises by 100 a row, from 100 to 2500, in step with the debit of 100.
  for (int i = 0; i < 25; ++i)
    rows.push_back({{"memo", "收款"}, {"year", 2024}, {"month", 3}, {"day", 5}, {"jie", "100"}, {"dai", "0"},
                    {"yue", std::to_string(100 * (i + 1))}, {"jd_str", "借"}});
  std::string error;
  auto canvas = drawLedgerPdf(job, rows, error);
  EXPECT_EQ(error, "");
  return canvas;
}

std::unique_ptr<TVEKPdfCanvas> assetCard() {
  TFaCardPdfJob job;
  job.title = "固定资产卡片";
  job.shopName = kCompany;
  job.period = "2024年7月";
  TFaCardPdfSec sec{"基本信息", {}};
  // One section holds all 100 lines, so the card has to continue the same section on the next
  // page.
  for (int i = 0; i < 100; ++i) sec.lines.push_back({"项" + std::to_string(i), "值" + std::to_string(i)});
  job.secs.push_back(sec);
  return drawFaCard(job);
}

TEST(PdfHeadings, EveryExportNamesItsCompanyPeriodUnitAndPageOfPages) {
  const std::string company = std::string("编制单位：") + kCompany;
  // A case names one way to draw an export and the texts expected on all its pages. The voucher
  // list draws the company and the list's name as one text, so its company entry includes both.
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<TVEKPdfCanvas>()> draw;
    std::string company;  // the whole text of the company's place
    std::string period;
  } cases[] = {
      {"voucher list", [] { return voucherList("year_begin=2024&month>=1&month<=6", 2023); },
       company + "    凭证分录", "2024年1月 至 6月"},
      {"voucher list of a query without a year", [] { return voucherList("month>=3&month<=3", 2024); },
       company + "    凭证分录", "2024年3月"},
      {"account chart", accountChart, company, "2024年期初"},
      {"subledger", subledger, company, "2024年3月"},
      {"fixed-asset card", assetCard, company, "2024年7月"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TVEKPdfCanvas> canvas = c.draw();
    // The canvas is used right below, so a null one has to stop the test here.
    ASSERT_TRUE(canvas);
    const auto pages = textsByPage(*canvas);
    // Two pages at least: the total must be known on the first.
    ASSERT_GE(pages.size(), 2u);
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      // Compares whole texts, so a heading drawn in two pieces or with anything added does not
      // count.
      const auto has = [&](const std::string& text) {
        return std::find(pages[p].begin(), pages[p].end(), text) != pages[p].end();
      };
      EXPECT_TRUE(has(c.company));
      EXPECT_TRUE(has(c.period));
      EXPECT_TRUE(has(kPdfMoneyUnit));
      EXPECT_TRUE(has(pdfPageNumberText(int32_t(p + 1), int32_t(pages.size()))));
    }
  }
  // Pins the wording itself. The loop above compares pages with this same function, so a wrong
  // format would go unnoticed there.
  EXPECT_EQ(pdfPageNumberText(2, 5), "第2页/共5页");
}

}  // namespace
