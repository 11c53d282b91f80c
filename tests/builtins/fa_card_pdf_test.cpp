// The fixed-asset card: the content forms, the page flow and a written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/pdf_canvas.h"
#include "builtins/pdf/fa_card_pdf.h"
#include "builtins/pdf/pdf_export.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"

namespace {

// Turns a job into one comparable string: the title line, then a line per section with "[title]"
// and its " k=v" pairs. An untitled section still prints "[]", so it cannot be mistaken for a lost
// one.
std::string shape(const TFaCardPdfJob& job) {
  std::string s = job.title + "\n";
  for (const TFaCardPdfSec& sec : job.secs) {
    s += "[" + sec.title + "]";
    for (const TFaCardPdfLine& l : sec.lines) s += " " + l.k + "=" + l.v;
    s += "\n";
  }
  return s;
}

// The title is set before parsing, so the leading "T" in the expected shapes shows that the text
// form leaves a preset title alone.
TFaCardPdfJob fromText(const std::string& text) {
  TFaCardPdfJob job;
  job.title = "T";
  parseFaCardText(text, job);
  return job;
}

TEST(FaCardContent, PlainText) {
  struct TCase {
    const char* name;
    const char* text;
    const char* shape;
  } cases[] = {
      {"heading and three pairs", "基本信息\n名称：电脑\n编号：A-01\n原值：5000", "T\n[基本信息] 名称=电脑 编号=A-01 原值=5000\n"},
      {"no colon or a leading colon start a heading", "甲：1\n乙\n：丙\n丁：2",
       "T\n[] 甲=1\n[乙]\n[：丙] 丁=2\n"},
      {"a blank line closes only a section with pairs", "头\n\n甲：1\n\n\n乙：2", "T\n[头] 甲=1\n[] 乙=2\n"},
      {"one line split at |", "卡片|名称：车|数量：1", "T\n[卡片] 名称=车 数量=1\n"},
      {"the full-width colon first, wherever the other stands", "时间 10:30：上午", "T\n[] 时间 10:30=上午\n"},
      {"CR LF and lone CR", "a：1\r\nb：2\rc：3", "T\n[] a=1 b=2 c=3\n"},
      {"nothing usable", "\n \n", "T\n"},
  };
  // In the blank-line case "头" has opened a section without pairs, so the first blank line leaves
  // it open and 甲 joins it; the next blank line closes it, and 乙 starts an untitled section.
  for (const TCase& c : cases) EXPECT_EQ(shape(fromText(c.text)), c.shape) << c.name;
}

TEST(FaCardContent, JsonFormsGiveTheSameCard) {
  TFaCardPdfJob a, b, c;
  a.title = b.title = c.title = "固定资产卡片";
  // Covers the alternative spellings title/name, rows/items, k/key and v/value, plus a pair given
  // as a two-element array. Numbers become text, and the title loses its outer spaces.
  parseFaCardJson(R"({"title":" 办公电脑 ","sections":[{"title":"基本","rows":[{"k":"名称","v":"电脑"},{"key":"原值","value":5000}]},{"name":"折旧","items":[["月数",36]]}]})", a);
  // A bare array has no place for titles, so the preset job title stays and the sections print as
  // "[]".
  parseFaCardJson(R"([[["名称","电脑"],["原值","5000"]],[["月数","36"]]])", b);
  EXPECT_EQ(shape(a), "办公电脑\n[基本] 名称=电脑 原值=5000\n[折旧] 月数=36\n");
  EXPECT_EQ(shape(b), "固定资产卡片\n[] 名称=电脑 原值=5000\n[] 月数=36\n");
  parseFaCardJson("{not json", c);
  EXPECT_TRUE(c.secs.empty());
  // An object under "sections" yields no section, and an empty title does not replace the preset
  // one.
  parseFaCardJson(R"({"sections":{"a":1},"title":""})", c);
  EXPECT_TRUE(c.secs.empty());
  EXPECT_EQ(c.title, "固定资产卡片");
  // Same sections, same drawing: only the section titles differ between a and b.
  b.secs[0].title = "基本";
  b.secs[1].title = "折旧";
  b.title = a.title;
  const auto ca = drawFaCard(a), cb = drawFaCard(b);
  ASSERT_EQ(ca->Document().Pages().size(), cb->Document().Pages().size());
  EXPECT_EQ(ca->Document().Pages()[0].Ops.size(), cb->Document().Pages()[0].Ops.size());
}

std::vector<std::string> pageTexts(const TVEKPdfCanvas& canvas, size_t page) {
  std::vector<std::string> out;
  for (const TDrawOp& op : canvas.Document().Pages().at(page).Ops)
    if (auto* t = std::get_if<TTextOp>(&op)) out.push_back(t->Text);
  return out;
}

// Whole strings are compared, so "卡片" is not found in "卡片（续）" and a section title cannot match
// inside a longer text.
bool has(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Two pairs share a row, so callers pass twice the number of rows they want.
TFaCardPdfSec sectionOf(const std::string& title, int pairs) {
  TFaCardPdfSec s{title, {}};
  for (int i = 0; i < pairs; ++i) s.lines.push_back({"项" + std::to_string(i), "值" + std::to_string(i)});
  return s;
}

TEST(FaCardLayout, PageFlow) {
  TFaCardPdfJob job;
  job.title = "卡片";
  job.shopName = "青禾";
  job.period = "2024年3月";
  // Content box 28..1094 high: after the header (86) and a bar, 40 rows fit on page 1.
  job.secs.push_back(sectionOf("一", 2 * 39));  // ends at y 1044
  job.secs.push_back(sectionOf("二", 3));       // bar + row need 48: both move on
  auto canvas = drawFaCard(job);
  ASSERT_EQ(canvas->Document().Pages().size(), 2u);
  const auto p1 = pageTexts(*canvas, 0), p2 = pageTexts(*canvas, 1);
  EXPECT_TRUE(has(p1, "卡片"));
  EXPECT_TRUE(has(p1, "编制单位：青禾"));
  EXPECT_TRUE(has(p1, "2024年3月"));
  EXPECT_TRUE(has(p1, "第1页/共2页"));
  EXPECT_FALSE(has(p1, "二"));
  EXPECT_TRUE(has(p2, "卡片（续）"));
  EXPECT_TRUE(has(p2, "二"));
  EXPECT_TRUE(has(p2, "第2页/共2页"));

  // A long section runs on alone.
  TFaCardPdfJob longJob = job;
  // Of the 90 rows, 40 on page 1 and 41 on page 2 leave 9 for page 3.
  longJob.secs = {sectionOf("长", 2 * 90)};  // 40 rows, 41, then the rest
  canvas = drawFaCard(longJob);
  ASSERT_EQ(canvas->Document().Pages().size(), 3u);
  EXPECT_TRUE(has(pageTexts(*canvas, 2), "第3页/共3页"));
  EXPECT_TRUE(has(pageTexts(*canvas, 2), "卡片（续）"));
  EXPECT_FALSE(has(pageTexts(*canvas, 2), "长")) << "the bar is not repeated";

  TFaCardPdfJob empty = job;
  empty.secs.clear();
  canvas = drawFaCard(empty);
  EXPECT_EQ(canvas->Document().Pages().size(), 1u);
  EXPECT_TRUE(has(pageTexts(*canvas, 0), "第1页/共1页"));
}

TEST(FaCardLayout, LabelWidths) {
  // The label keeps 108 down to a width of 148, which leaves 40 beside it; one unit less drops it
  // to 47. Both smaller results equal 32 percent rounded down: 147 * 0.32 = 47.04 and 100 * 0.32 =
  // 32.
  EXPECT_EQ(faCardLabelWidth(360), 108);
  EXPECT_EQ(faCardLabelWidth(148), 108);
  EXPECT_EQ(faCardLabelWidth(147), 47);
  EXPECT_EQ(faCardLabelWidth(100), 32);
}

TEST(FaCardFile, AnEmptyCardIsWritten) {
  TTempDir dir;
  // The save mode outlives the call, so it is set before the file is built and reset below;
  // otherwise later tests would inherit it.
  setPdfExportSaveModeForTest({xrmNone, 150});
  TFaCardPdfJob job;
  job.title = "固定资产卡片";
  job.shopId = 77;
  job.outFile = dir.file("card.pdf");
  const TVEKPdfWatermark mark = drawFaCard(job)->Watermark();
  EXPECT_TRUE(mark.Enabled);
  EXPECT_EQ(mark.Kind, xwmCenter);
  EXPECT_EQ(mark.Text, pdfExportWatermarkText(77));
  EXPECT_EQ(buildFaCardPdf(job), "");
  setPdfExportSaveModeForTest({});
  ASSERT_TRUE(std::filesystem::exists(job.outFile));
  // The external tools are optional: where one is missing its check is skipped, and the file's
  // existence is still tested.
  if (ToolAvailable("command -v qpdf")) EXPECT_EQ(RunTool(dir.path(), "qpdf --check card.pdf").status, 0);
  if (ToolAvailable("command -v pdftotext")) {
    const TToolResult text = RunTool(dir.path(), "pdftotext -enc UTF-8 card.pdf -");
    EXPECT_NE(text.output.find("固定资产卡片"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("第1页/共1页"), std::string::npos) << text.output;
  }
}
}  // namespace
