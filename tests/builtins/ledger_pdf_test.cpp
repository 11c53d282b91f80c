// The ledger export: paging with carry rows, the drawn layout read back from the page
// records, and whole runs over the cache's ledger view into real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cache/views/ledger_fixture.h"
#include "pdf/pdf_canvas.h"
#include "builtins/pdf/ledger_pdf.h"
#include "builtins/pdf/pdf_export.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"

namespace {
using json = nlohmann::ordered_json;

// One ledger row with amounts as integers in the smallest unit, so 100 prints as 1.00 with two
// digits. The defaults give a row without amounts, which is how the closing rows are made.
json entry(const std::string& memo, int64_t jie = 0, int64_t dai = 0, int64_t yue = 0, int month = 1) {
  json r = json::object();
  r["memo"] = memo;
  r["year"] = 2024;
  r["month"] = month;
  r["day"] = 3;
  r["jie"] = jie;
  r["dai"] = dai;
  r["yue"] = yue;
  r["yue_abs"] = yue < 0 ? -yue : yue;
  r["jd_str"] = yue == 0 ? "平" : "借";
  r["book_line"] = 0;
  return r;
}

// n ordinary rows then the given closing memos.
json rowsOf(int n, const std::vector<std::string>& closing = {}) {
  json rows = json::array();
  for (int i = 0; i < n; ++i) rows.push_back(entry("行" + std::to_string(i + 1), 100, 0, 100 * (i + 1)));
  for (const std::string& m : closing) rows.push_back(entry(m));
  return rows;
}

// The page ranges include both ends, hence the + 1.
std::vector<int> pageSizes(const json& rows, int limit) {
  std::vector<int> sizes;
  for (auto [a, b] : splitLedgerPages(rows, limit)) sizes.push_back(b - a + 1);
  return sizes;
}

// Up to three closing rows left after a full page are pulled onto that page. With 22 rows at limit
// 10, the 12 left after page one are ten ordinary and two closing rows, so they stay together.
// With 23 rows the last three include an ordinary one and get a page of their own, as do four
// closing rows.
TEST(LedgerPdfPaging, PagesKeepClosingRowsWithThePageBefore) {
  struct TCase {
    const char* name;
    json rows;
    int limit;
    std::vector<int> sizes;
  } cases[] = {
      {"22 rows ending in two closing rows", rowsOf(20, {"本月合计", "本年累计"}), 10, {10, 12}},
      {"23 rows: an ordinary row among the last three", rowsOf(21, {"本月合计", "本年累计"}), 10, {10, 10, 3}},
      {"three closing rows after a full page", rowsOf(10, {"本月合计", "本年累计", "结转下年"}), 10, {13}},
      {"four closing rows are too many", rowsOf(10, {"本月合计", "本年累计", "结转下年", "本月合计"}), 10, {10, 4}},
      {"one ordinary row left", rowsOf(11), 10, {10, 1}},
      {"summary but not closing", rowsOf(10, {"过次页"}), 10, {10, 1}},
      {"limit 0: one page", rowsOf(25), 0, {25}},
      {"no rows", json::array(), 10, {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(pageSizes(c.rows, c.limit), c.sizes) << c.name;
}

// Debit: a gives 100, b's acc_jie puts 7000 in place of the sum, and c adds 50, which makes 7050.
// Credit is b's 30 alone. The 9999 amounts of the month total stay out of both, and balance, month
// and day come from c, the last ordinary row.
TEST(LedgerPdfPaging, CarryTotals) {
  json rows = json::array();
  rows.push_back(entry("期初余额", 0, 0, 5000));
  EXPECT_FALSE(ledgerCarryTotals(rows, 0, 0).found) << "only summary rows before the page";
  rows.push_back(entry("a", 100, 0, 5100, 1));
  rows.push_back(entry("b", 200, 30, 5270, 2));
  rows.back()["acc_jie"] = 7000;  // resets the running debit
  rows.push_back(entry("c", 50, 0, 5320, 2));
  rows.push_back(entry("本月合计", 9999, 9999, 0, 2));
  const TLedgerCarry t = ledgerCarryTotals(rows, 0, 4);
  EXPECT_TRUE(t.found);
  EXPECT_EQ(t.debit, 7050);
  EXPECT_EQ(t.credit, 30);
  EXPECT_EQ(t.balance, "5320");
  EXPECT_EQ(t.month, "2");
  EXPECT_EQ(t.day, 3) << "dated as the last line it carries";
  EXPECT_EQ(t.direction, "借");
  rows[3]["acc_dai"] = "";  // an empty text is no reset
  EXPECT_EQ(ledgerCarryTotals(rows, 0, 3).credit, 30);
}

// A page that is followed by another closes with a 过次页 row, and a page that follows another opens
// with a 承前页 row. The sizes are therefore 10 + 1, 1 + 10 + 1 and 1 + 3.
TEST(LedgerPdfPaging, CarryRowsOpenAndCloseTheMiddlePages) {
  const json rows = rowsOf(21, {"本月合计", "本年累计"});  // pages of 10, 10 and 3
  const json p1 = buildLedgerPageRows(rows, 1, 10, 3, 2024);
  const json p2 = buildLedgerPageRows(rows, 2, 10, 3, 2024);
  const json p3 = buildLedgerPageRows(rows, 3, 10, 3, 2024);
  ASSERT_EQ(p1.size(), 11u);
  EXPECT_EQ(p1[0]["memo"], "行1");
  EXPECT_EQ(p1[10]["memo"], "过次页");
  ASSERT_EQ(p2.size(), 12u);
  // The ordered JSON type keeps insertion order, so comparing the dump also fixes the order of the
  // fields. The amounts are those of page one: ten rows of 100 make 1000.
  EXPECT_EQ(p2[0].dump(),
            R"({"memo":"承前页","id":0,"year":2024,"month":1,"day":3,"jie":1000,"dai":0,"yue":1000,"jd_str":"借","acc_jie":1000,"acc_dai":0})");
  EXPECT_EQ(p2[11]["memo"], "过次页");
  EXPECT_EQ(p2[11]["jie"], 2000);
  ASSERT_EQ(p3.size(), 4u);
  EXPECT_EQ(p3[0]["memo"], "承前页");
  EXPECT_EQ(p3[3]["memo"], "本年累计");
  // Page numbers start at 1; anything outside 1 to 3 gives no rows.
  EXPECT_TRUE(buildLedgerPageRows(rows, 4, 10, 3, 2024).empty());
  EXPECT_TRUE(buildLedgerPageRows(rows, 0, 10, 3, 2024).empty());
}

TEST(LedgerPdfPaging, Texts) {
  struct TMoney {
    const char* value;
    int digits;
    const char* text;
  } money[] = {{"0", 2, ""},          {"abc", 2, ""},       {"5", 2, "0.05"},         {"100", 2, "1.00"},
               {"-5", 2, "-0.05"},    {"123456789", 2, "1,234,567.89"}, {"1234567", 0, "1,234,567."},
               {"1234567", 3, "1,234.567"}};
  // The value is an integer text and digits says how many of its last figures are decimals, so "5"
  // with two digits becomes 0.05. Zero and unreadable text both print as nothing.
  for (const TMoney& m : money) EXPECT_EQ(ledgerMoneyText(m.value, uint8_t(m.digits)), m.text) << m.value;
  json r = entry("x", 0, 0, -2500);
  r["yue_abs"] = 0;
  EXPECT_EQ(ledgerBalanceText(r, 2), "25.00") << "the absolute value of yue when yue_abs is 0";
  EXPECT_EQ(ledgerBalanceText(entry("x"), 2), "θ");
  // A month or day of 0 is printed as 1. The flag decides whether the day is part of the text.
  r["month"] = 0;
  r["day"] = 0;
  EXPECT_EQ(ledgerDateText(r, true), "2024年1月1日");
  EXPECT_EQ(ledgerDateText(entry("x", 0, 0, 0, 11), false), "2024年11月");
}

// ---- the drawn layout, read back from the page records (points, y upward) ----
constexpr double kPt = 0.75;

// One page's drawing records sorted by kind. The records are in points with y growing upward; x()
// and y() turn them into canvas units measured from the top left, at 0.75 points each, so 27
// points across is canvas x 36.
struct TDrawn {
  std::vector<TLineOp> lines;
  std::vector<TTextOp> texts;
  std::vector<TRectOp> rects;
  double height = 0;
  double x(double pt) const { return pt / kPt; }
  double y(double pt) const { return (height - pt) / kPt; }
};

// Takes a page index from 0, unlike the page numbers passed to drawLedgerPage.
TDrawn drawn(const TVEKPdfCanvas& canvas, size_t page) {
  TDrawn d;
  const TPage& p = canvas.Document().Pages().at(page);
  d.height = p.Height;
  for (const TDrawOp& op : p.Ops) {
    if (auto* l = std::get_if<TLineOp>(&op)) d.lines.push_back(*l);
    if (auto* t = std::get_if<TTextOp>(&op)) d.texts.push_back(*t);
    if (auto* r = std::get_if<TRectOp>(&op)) d.rects.push_back(*r);
  }
  return d;
}

// Matches a whole text record, so a text that was drawn in pieces is not found.
bool hasText(const TDrawn& d, const std::string& text) {
  return std::any_of(d.texts.begin(), d.texts.end(), [&](const TTextOp& t) { return t.Text == text; });
}

// Canvas x of the vertical rules, in order.
std::vector<int> verticals(const TDrawn& d) {
  // A set, because a column rule drawn in several segments should count once.
  std::set<int> xs;
  for (const TLineOp& l : d.lines)
    if (std::abs(l.X1 - l.X2) < 0.01) xs.insert(int(std::lround(d.x(l.X1))));
  return {xs.begin(), xs.end()};
}

// Canvas y of the horizontal rules of a colour.
std::vector<int> horizontals(const TDrawn& d, TAlphaColor colour) {
  // Duplicates are kept here, so a rule drawn twice at the same height appears twice.
  std::vector<int> ys;
  for (const TLineOp& l : d.lines)
    if (std::abs(l.Y1 - l.Y2) < 0.01 && l.Color == colour) ys.push_back(int(std::lround(d.y(l.Y1))));
  std::sort(ys.begin(), ys.end());
  return ys;
}

// A job for the drawing code alone: pageCount 3 serves only as the total in the page caption.
// Month 0 stands for the whole year, captioned 2024年度.
TLedgerPdfJob jobOf(uint8_t style, int limit, uint8_t month = 0) {
  TLedgerPdfJob job;
  job.bookstyle = style;
  job.bookName = style == 1 ? "总账" : "明细账";
  job.codeText = "1002：银行存款";
  job.titleName = job.codeText + job.bookName;
  job.year = 2024;
  job.viewMonth = month;
  job.limit = limit;
  job.pageCount = 3;
  return job;
}

// Margins are given in canvas units. A4 landscape measures about 1123 by 794 of them, so the
// content box ends at 1123 - 36 = 1087 on the right and 794 - 20 = 774 at the bottom.
struct TLedgerCanvas {
  TVEKPdfCanvas canvas{pkA4, poLandscape, 0, 0};
  TLedgerCanvas() { canvas.SetPageMargins(36, 18, 36, 20); }
};

constexpr TAlphaColor kBlack = 0xFF000000;
constexpr TAlphaColor kRed = 0xFFCC0000;

TEST(LedgerPdfLayout, ContentBoxColumnsAndRowHeights) {
  TLedgerCanvas c;
  const TIntegerArea box = c.canvas.MainContentRect();
  EXPECT_EQ(box.left, 36);
  EXPECT_EQ(box.top, 18);
  EXPECT_EQ(box.right, 1087);
  EXPECT_EQ(box.bottom, 774);

  drawLedgerPage(c.canvas, jobOf(2, 10), 1, rowsOf(4), ledgerRowsPerPdfPage(10, box));
  TDrawn d = drawn(c.canvas, 0);
  // Subledger widths 126/116/335/137/137/63/137 inside the outer rectangle.
  EXPECT_EQ(verticals(d), (std::vector<int>{162, 278, 613, 750, 887, 950}));
  ASSERT_FALSE(d.rects.empty());
  // The outer frame is the last rectangle drawn. As y grows upward in the records, Y + H is its
  // top edge, at 82; the heading takes 24 units down to 106, and ten rows of 36 end at 466.
  const TRectOp& frame = d.rects.back();
  EXPECT_NEAR(d.x(frame.X), 36, 0.01);
  EXPECT_NEAR(d.x(frame.X + frame.W), 1087, 0.01);
  EXPECT_NEAR(d.y(frame.Y + frame.H), 82, 0.01);
  EXPECT_NEAR(d.y(frame.Y), 106 + 360, 0.01);
  // 4 rows at limit 10: ten ruled rows of 36, the last six empty.
  const std::vector<int> ys = horizontals(d, kBlack);
  std::vector<int> rules;
  for (int j = 0; j <= 10; ++j) rules.push_back(106 + 36 * j);
  // Each rule is searched for instead of comparing the whole list, since the page may hold other
  // black horizontal lines.
  for (int y : rules) {
    EXPECT_NE(std::find(ys.begin(), ys.end(), y), ys.end()) << y;
  }
  EXPECT_TRUE(hasText(d, "第1页/共3页"));
  EXPECT_TRUE(hasText(d, "1002：银行存款明细账"));
  EXPECT_TRUE(hasText(d, "2024年度"));

  TLedgerCanvas g;
  drawLedgerPage(g.canvas, jobOf(1, 10, 3), 2, rowsOf(2), 10);
  d = drawn(g.canvas, 0);
  // Style 1 has no rule at 278, so the memo column takes over that width and runs from 162 to 613.
  EXPECT_EQ(verticals(d), (std::vector<int>{162, 613, 750, 887, 950}));
  EXPECT_TRUE(hasText(d, "2024年3月"));
  EXPECT_TRUE(hasText(d, "第2页/共3页"));
}

// There are 774 - 106 = 668 units for the rows. Ten or fifteen rows stop at the greatest height of
// 36, 20 rows get 668 / 20 = 33 and 30 rows get 22. At 20 units no more than 33 rows fit, so
// larger limits are cut to 33 rows per PDF page.
TEST(LedgerPdfLayout, RowHeightsFollowTheGridsPageSize) {
  struct TCase {
    int limit, perPage, height;
  } cases[] = {{10, 10, 36}, {15, 15, 36}, {20, 20, 33}, {30, 30, 22}, {33, 33, 20}, {36, 33, 20}, {50, 33, 20}, {100, 33, 20}};
  for (const TCase& k : cases) {
    TLedgerCanvas c;
    const int perPage = ledgerRowsPerPdfPage(k.limit, c.canvas.MainContentRect());
    EXPECT_EQ(perPage, k.perPage) << k.limit;
    drawLedgerPage(c.canvas, jobOf(2, k.limit), 1, rowsOf(perPage), perPage);
    const std::vector<int> ys = horizontals(drawn(c.canvas, 0), kBlack);
    ASSERT_GE(ys.size(), 3u);
    EXPECT_EQ(ys[2] - ys[1], k.height) << k.limit;
    EXPECT_LE(ys.back(), 774) << k.limit;
  }
  // The fullest page: a carry row, 33 rows and three closing rows still end inside the box.
  TLedgerCanvas c;
  // These 37 rows at 20 units would need 740 of the 668 available, so the drawing has to use lower
  // rows when carry and closing rows come on top of a full page.
  json full = rowsOf(34, {"本月合计", "本年累计", "结转下年"});
  drawLedgerPage(c.canvas, jobOf(2, 50), 2, full, 33);
  EXPECT_LE(horizontals(drawn(c.canvas, 0), kBlack).back(), 774);
}

TEST(LedgerPdfLayout, BodyTextsAndBookRules) {
  TLedgerCanvas c;
  json rows = json::array();
  rows.push_back(entry("期初余额", 0, 0, 0));
  rows.push_back(entry("收款", 0, 123456, 500000));
  rows.back()["document_no"] = "记0007";
  rows.push_back(entry("本月合计", 0, 123456, 500000));
  rows.back()["book_line"] = 2;
  drawLedgerPage(c.canvas, jobOf(2, 10), 1, rows, 10);
  const TDrawn d = drawn(c.canvas, 0);
  EXPECT_TRUE(hasText(d, "θ"));
  EXPECT_TRUE(hasText(d, "1,234.56"));
  EXPECT_TRUE(hasText(d, "5,000.00"));
  EXPECT_TRUE(hasText(d, "记0007"));
  EXPECT_TRUE(hasText(d, "2024年1月3日"));
  EXPECT_FALSE(hasText(d, "0.00")) << "a zero debit prints nothing";
  // The heading ends at 106 and each of the three rows is 36 high, which puts the rule at 214.
  // With book_line 2 the black rule is left out there and two red ones are drawn at 212 and 215.
  const int under = 106 + 3 * 36;  // under the third row
  const std::vector<int> black = horizontals(d, kBlack);
  EXPECT_EQ(std::count(black.begin(), black.end(), under), 0);
  EXPECT_EQ(horizontals(d, kRed), (std::vector<int>{under - 2, under + 1}));
}

// ---- whole runs over the cache's ledger view ----
class LedgerPdfRun : public LedgerTest {
 protected:
  TTempDir dir;
  void SetUp() override {
    LedgerTest::SetUp();
    setPdfExportSaveModeForTest({xrmNone, 150});
  }
  // The save mode set for these tests would outlast the fixture, so the default is put back before
  // the base class tears down.
  void TearDown() override {
    setPdfExportSaveModeForTest({});
    LedgerTest::TearDown();
  }
};

TEST_F(LedgerPdfRun, WritesTheSubledgerOfTheBook) {
  ledgerBook();
  tickWhileSleeping();
  TLedgerPdfJob job = jobOf(2, 5);
  job.codeId = 2;
  // A deliberately wrong count: the run has to replace it with the number of pages it really makes
  // from the rows it fetched.
  job.pageCount = 1;
  job.outFile = dir.file("ledger.pdf");
  std::string error;
  runLedgerPdfJob(job, error);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(std::filesystem::exists(job.outFile));
  // The run leaves the fetched ledger in rowsJson, so the expected page count is computed from the
  // same data the file was written from.
  const json rows = json::parse(job.rowsJson)["data"];
  EXPECT_EQ(job.pageCount, int(splitLedgerPages(rows, 5).size()));
  EXPECT_GE(job.pageCount, 2);
  EXPECT_TRUE(log->has("printLedgerToPdf thread start style=2 code=2"));
  EXPECT_TRUE(log->has("printLedgerToPdf style=2 code=2 rows=" + std::to_string(rows.size()) +
                       " pages=" + std::to_string(job.pageCount) + " limit=5"));
  // Checks with outside programs run only where those are installed; the assertions above do not
  // depend on them.
  if (ToolAvailable("command -v qpdf")) EXPECT_EQ(RunTool(dir.path(), "qpdf --check ledger.pdf").status, 0);
  if (ToolAvailable("command -v pdftotext")) {
    const TToolResult text = RunTool(dir.path(), "pdftotext -enc UTF-8 -layout ledger.pdf -");
    EXPECT_NE(text.output.find("第2页/共" + std::to_string(job.pageCount) + "页"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("承前页"), std::string::npos);
    EXPECT_NE(text.output.find("过次页"), std::string::npos);
  }
}

TEST_F(LedgerPdfRun, RefusalsOfTheWorkerWriteNoFile) {
  ledgerBook();
  tickWhileSleeping();
  TLedgerPdfJob job = jobOf(2, 10);
  job.codeId = 99;  // not in the chart: the view has no ledger for it
  job.outFile = dir.file("none.pdf");
  std::string error;
  // The refusal comes back as a message in error, and the target file must not have been created
  // by then.
  runLedgerPdfJob(job, error);
  EXPECT_EQ(error, "账簿数据尚未就绪，请稍候重试");
  EXPECT_FALSE(std::filesystem::exists(job.outFile));
}

// More than 500 pages is refused rather than cut short.
TEST(LedgerPdfPages, TooManyPagesWriteNothing) {
  TTempDir dir;
  TLedgerPdfJob job = jobOf(2, 50);  // 33 rows a page: 501 pages
  job.outFile = dir.file("big.pdf");
  std::string error;
  // 500 * 33 + 1 rows fill 500 pages and leave one ordinary row, which cannot join the page before
  // as a closing row would. The writer is called directly, so no ledger view is needed for this
  // many rows.
  writeLedgerPdf(job, rowsOf(500 * 33 + 1), error);
  EXPECT_EQ(error, "导出超过 500 页，请缩小查询范围后重试");
  EXPECT_FALSE(std::filesystem::exists(job.outFile));
}
}  // namespace
