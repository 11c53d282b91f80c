// The voucher-list export: columns, texts, row heights, paging with vouchers kept whole,
// grouped span cells, and the meeting of the waiting export with the cache's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pdf/pdf_canvas.h"
#include "builtins/pdf/doc_list_pdf.h"
#include "builtins/pdf/pdf_export.h"

namespace {
using json = nlohmann::ordered_json;

// The edges run from 36 to 1087, so the widths of each layout must add up to 1051.
std::vector<int> docWidths(bool fenlu, bool grouped) {
  auto cols = docListColumns(fenlu, grouped);
  const auto edges = docListPdfColumnEdges(cols, 36, 1087);
  std::vector<int> w;
  for (size_t i = 0; i + 1 < edges.size(); ++i) w.push_back(edges[i + 1] - edges[i]);
  return w;
}

TEST(DocListPdf, ColumnWidths) {
  EXPECT_EQ(docWidths(false, false), (std::vector<int>{152, 116, 206, 116, 116, 116, 116, 113}));
  EXPECT_EQ(docWidths(true, false), (std::vector<int>{122, 93, 248, 248, 124, 124, 92}));
  // Grouping adds three columns to the seven of the entry list. The total stays the same, so the
  // existing columns shrink: the date goes from 122 to 92.
  EXPECT_EQ(docWidths(true, true), (std::vector<int>{92, 70, 187, 187, 94, 94, 62, 117, 78, 70}));
  std::vector<std::string> titles;
  for (const TDocPdfCol& c : docListColumns(true, true)) titles.push_back(c.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"日期", "凭证号", "摘要", "科目", "借方", "贷方", "附件张数",
                                              "原单据编号", "制单人", "凭证状态"}));
}

TEST(DocListPdf, Texts) {
  // Text without a point counts in the smallest unit, so "123456" with two digits is 1,234.56;
  // with a point it is the amount itself. Halves round away from zero on both sides. The blank
  // flag hides an amount that rounds to zero, and text that is no number gives an empty cell.
  struct TMoney {
    const char* text;
    int digits;
    bool blank;
    const char* out;
  } money[] = {{"", 2, false, ""},           {"0", 2, true, ""},           {"0", 2, false, "0"},
               {"123456", 2, true, "1,234.56"}, {"1234.565", 2, true, "1,234.57"}, {"-1234.565", 2, true, "-1,234.57"},
               {"1,234.5", 2, true, "1,234.50"}, {"0.00000001", 2, true, ""},   {"0.001", 2, false, "0.00"},
               {"2.5", 0, true, "3"},           {"x.5", 2, true, ""}};
  for (const TMoney& m : money) EXPECT_EQ(docListMoneyText(m.text, uint8_t(m.digits), m.blank), m.out) << m.text;
  EXPECT_EQ(docStatusText(0), "草稿");
  EXPECT_EQ(docStatusText(6), "作废");
  EXPECT_EQ(docStatusText(2), "审核通过");
  // An end year makes the second month carry its year too, while equal months shrink to one. Keys
  // match in any case, but without a begin year there is no text at all.
  struct TPeriod {
    const char* where;
    const char* text;
  } periods[] = {{"year_begin=2024&month>=1&month<=3&year_end=2024", "2024年1月 至 2024年3月"},
                 {"year_begin=2024&month>=3&month<=3&year_end=2024", "2024年3月"},
                 {"year_begin=2024&month>=1&month<=6", "2024年1月 至 6月"},
                 {"year_begin=2024&year_end=2025", "2024年 至 2025年"},
                 {"YEAR_BEGIN=2024", "2024年"},
                 {" year_begin =2024", ""},  // the key is compared untrimmed
                 {"month>=1", ""},
                 {"", ""}};
  for (const TPeriod& p : periods) EXPECT_EQ(docListPeriodText(p.where), p.text) << p.where;
}

// Lines with the same id belong to one voucher. The debit is the same on every line, so a test can
// count how often it is drawn.
json docLine(int id, const std::string& memo, const std::string& no = "记0001") {
  json r = json::object();
  r["id"] = id;
  r["year"] = 2024;
  r["date_text"] = "2024-03-05";
  r["document_char"] = no;
  r["memo"] = memo;
  r["code_text"] = "1002 银行存款";
  r["jie"] = "1,000.00";
  r["dai"] = "";
  r["status_text"] = "草稿";
  r["person_write_text"] = "张三";
  return r;
}

struct TDocDrawn {
  std::vector<std::vector<std::string>> texts;  // per page
  std::vector<std::vector<TLineOp>> lines;
};

// Reads the drawing operations kept in the canvas, page by page, so the checks need neither a
// written file nor an outside tool. Other kinds of operation are skipped.
TDocDrawn docDrawnOf(const TVEKPdfCanvas& canvas) {
  TDocDrawn d;
  for (const TPage& p : canvas.Document().Pages()) {
    d.texts.emplace_back();
    d.lines.emplace_back();
    for (const TDrawOp& op : p.Ops) {
      if (auto* t = std::get_if<TTextOp>(&op)) d.texts.back().push_back(t->Text);
      if (auto* l = std::get_if<TLineOp>(&op)) d.lines.back().push_back(*l);
    }
  }
  return d;
}

// Counts whole texts only, so "记0009（续）" is not taken for "记0009".
size_t countText(const std::vector<std::string>& v, const std::string& t) { return size_t(std::count(v.begin(), v.end(), t)); }

TEST(DocListPdf, RowHeightsAndAnEmptyList) {
  TDocListPdfJob job;
  job.fenlu = true;
  json rows = json::array();
  rows.push_back(docLine(1, "短"));
  std::string memo;
  for (int i = 0; i < 50; ++i) memo += "账";  // 21 to a line at width 238
  rows.push_back(docLine(2, memo));
  std::string error;
  auto canvas = drawDocList(job, rows, error);
  ASSERT_TRUE(canvas) << error;
  // Horizontal rules under the header (98) and under each row: 28 and then a three-line row of 61.
  std::set<int> ys;
  const TPage& page = canvas->Document().Pages()[0];
  // PDF measures upwards from the bottom in points, the layout downwards in units of 0.75 point. A
  // rule 73.5 points below the top edge is therefore at 98. The set merges pieces of a rule drawn
  // at the same height.
  for (const TDrawOp& op : page.Ops)
    if (auto* l = std::get_if<TLineOp>(&op); l && std::abs(l->Y1 - l->Y2) < 0.01)
      ys.insert(int(std::lround((page.Height - l->Y1) / 0.75)));
  EXPECT_EQ(ys, (std::set<int>{98, 126, 187}));

  // A voucher list without rows is not refused: it prints one page with title, header and page
  // number.
  canvas = drawDocList(job, json::array(), error);
  ASSERT_TRUE(canvas);
  const TDocDrawn d = docDrawnOf(*canvas);
  ASSERT_EQ(d.texts.size(), 1u);
  EXPECT_EQ(countText(d.texts[0], "凭证列表"), 1u);
  EXPECT_EQ(countText(d.texts[0], "摘要"), 1u);
  EXPECT_EQ(countText(d.texts[0], "第1页/共1页"), 1u);
}

TEST(DocListPdf, GroupedVouchersSpanAndMoveWhole) {
  TDocListPdfJob job;
  job.fenlu = job.grouped = true;
  job.shopName = "青禾";
  job.where = "year_begin=2024&month>=3&month<=3";
  json rows = json::array();
  for (int k = 0; k < 3; ++k) rows.push_back(docLine(7, "第" + std::to_string(k) + "行", "记0007"));
  std::string error;
  auto canvas = drawDocList(job, rows, error);
  ASSERT_TRUE(canvas);
  TDocDrawn d = docDrawnOf(*canvas);
  EXPECT_EQ(countText(d.texts[0], "记0007"), 1u) << "the voucher's number spans its lines";
  EXPECT_EQ(countText(d.texts[0], "张三"), 1u);
  EXPECT_EQ(countText(d.texts[0], "1,000.00"), 3u);
  EXPECT_EQ(countText(d.texts[0], "编制单位：青禾    凭证分录"), 1u);
  EXPECT_EQ(countText(d.texts[0], "2024年3月"), 1u);

  // 22 single rows fill 616 of 656; a voucher of three lines (84) moves whole to page 2.
  json many = json::array();
  for (int i = 0; i < 22; ++i) many.push_back(docLine(100 + i, "行", "记" + std::to_string(100 + i)));
  // One more line of 28 would still fit on page 1, as 616 + 28 is 644 of 656. Only keeping the
  // voucher whole explains why none of it is there.
  for (int k = 0; k < 3; ++k) many.push_back(docLine(7, "行", "记0007"));
  canvas = drawDocList(job, many, error);
  ASSERT_TRUE(canvas);
  d = docDrawnOf(*canvas);
  ASSERT_EQ(d.texts.size(), 2u);
  EXPECT_EQ(countText(d.texts[0], "记0007"), 0u);
  EXPECT_EQ(countText(d.texts[1], "记0007"), 1u);
  EXPECT_EQ(countText(d.texts[1], "第2页/共2页"), 1u);

  // A voucher taller than a page splits; its number continues with "（续）".
  json tall = json::array();
  // Thirty lines need 840, more than the 656 of any page, so moving the voucher whole cannot help.
  // 23 lines fit on a page, and the rest continue on the second.
  for (int k = 0; k < 30; ++k) tall.push_back(docLine(9, "行", "记0009"));
  canvas = drawDocList(job, tall, error);
  ASSERT_TRUE(canvas);
  d = docDrawnOf(*canvas);
  ASSERT_EQ(d.texts.size(), 2u);
  EXPECT_EQ(countText(d.texts[0], "记0009"), 1u);
  EXPECT_EQ(countText(d.texts[1], "记0009（续）"), 1u);
}

TEST(DocListPdf, MoreThan500PagesAreRefused) {
  TDocListPdfJob job;
  job.fenlu = true;
  json rows = json::array();
  // A page holds 23 rows of 28, so the one extra row would need page 501.
  for (int i = 0; i < 23 * 500 + 1; ++i) rows.push_back(docLine(i + 1, "行"));
  std::string error;
  // A refusal gives no canvas and puts its reason in error.
  EXPECT_FALSE(drawDocList(job, rows, error));
  EXPECT_EQ(error, "导出超过 500 页，请缩小查询范围后重试");
}

TEST(DocListPdf, FirstFinishWinsAndALateOneIsHarmless) {
  auto box = std::make_shared<TDocExportBox>();
  EXPECT_FALSE(box->wait(20));  // time-out: the worker lets go of its share
  std::weak_ptr<TDocExportBox> watch = box;
  // The thread owns its own share of the box, so finish() has a live object to write to even after
  // the waiter has dropped its share.
  std::thread late([keep = box] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    keep->finish({}, "first");
    keep->finish({}, "second");
  });
  box.reset();
  late.join();
  // After the join nobody holds a share any more, so the box must be gone; a leftover reference
  // would show here.
  EXPECT_TRUE(watch.expired());

  TDocExportBox b;
  b.finish({}, "a");
  b.finish({}, "b");
  // A box that is already finished answers at once, even with no time to wait, and keeps the first
  // result.
  EXPECT_TRUE(b.wait(0));
  EXPECT_EQ(b.err, "a");
}

TEST(DocListPdf, ShutDownEndsAWait) {
  auto box = std::make_shared<TDocExportBox>();
  std::atomic<bool> woke{false};
  // The thread writes to woke by reference, so waitForPdfExports must not return before the thread
  // has ended.
  startPdfExportThread([box, &woke] {
    // The time-out is far longer than the test should take, so a quick end shows that the shutdown
    // woke the wait.
    box->wait(600000);
    woke = true;
  });
  waitForPdfExports();
  EXPECT_TRUE(woke.load());
}
}  // namespace
