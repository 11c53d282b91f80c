// The data-table export: columns, widths, row heights, pages and cell texts as pure
// functions, and whole documents written through the real writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cache/scenes.h"
#include "pdf/pdf_canvas.h"
#include "builtins/pdf/data_list_pdf.h"
#include "builtins/pdf/pdf_export.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"

namespace {
using json = nlohmann::ordered_json;

// The field name serves as the title too; alignment and wrapping keep their defaults.
TLayuiPdfCol colOf(const std::string& field, int32_t srcW = 80, bool tree = false) {
  TLayuiPdfCol c;
  c.title = field;
  c.field = field;
  c.srcW = srcW;
  c.tree = tree;
  return c;
}

TEST(DataListPdf, ColumnEdgesShareTheWidth) {
  // Each width is its share of the total, rounded on its own, and the last column takes what is
  // left. For 30, 50, 100 over 1000 the first is raised to 40, so the sum is 190: 40 gives 210.5,
  // rounded to 211, 50 gives 263, and 526 remain. With four equal columns over 10 each share is
  // 2.5, rounded to 2, which leaves 4 for the last. The last column can therefore end at 0.
  struct TCase {
    const char* name;
    std::vector<int32_t> srcW;
    int32_t width;
    std::vector<int32_t> widths;
  } cases[] = {
      {"narrow columns raised to 40", {30, 50, 100}, 1000, {211, 263, 526}},
      {"one column takes everything", {10}, 500, {500}},
      {"halves to even", {40, 40, 40, 40}, 10, {2, 2, 2, 4}},
      {"more columns than units: at least 1 each", {40, 40, 40}, 2, {1, 1, 0}},
  };
  for (const TCase& c : cases) {
    std::vector<TLayuiPdfCol> cols;
    for (int32_t w : c.srcW) cols.push_back(colOf("f", w));
    const std::vector<int32_t> edges = layuiPdfColumnEdges(cols, 28, 28 + c.width);
    ASSERT_EQ(edges.size(), cols.size() + 1) << c.name;
    EXPECT_EQ(edges.front(), 28) << c.name;
    EXPECT_EQ(edges.back(), 28 + c.width) << c.name;
    std::vector<int32_t> widths;
    // Edges are absolute positions starting at 28, one more than there are columns, so neighbours
    // are subtracted to get widths.
    for (size_t i = 0; i + 1 < edges.size(); ++i) widths.push_back(edges[i + 1] - edges[i]);
    EXPECT_EQ(widths, c.widths) << c.name;
  }
}

TEST(DataListPdf, RowHeightsAndPageStarts) {
  EXPECT_EQ(layuiPdfRowHeight(1, 13, 664), 22) << "13 + 8 raised to 22";
  // Three lines of 13 plus 8 make 47, already above the minimum of 22.
  EXPECT_EQ(layuiPdfRowHeight(3, 13, 664), 47);
  EXPECT_EQ(layuiPdfRowHeight(100, 13, 664), 664) << "never taller than the rows area";

  // The starts hold the first row of each page and, at the end, the row count, so page p runs from
  // starts[p] up to but not including starts[p + 1]. In the second case 22 + 22 + 23 is 67, over
  // the area of 66, so row 2 opens a page. Without rows the result is {0, 0}: one page with
  // nothing on it.
  struct TCase {
    const char* name;
    std::vector<int32_t> heights;
    int32_t area;
    std::vector<int32_t> starts;
  } cases[] = {
      {"fits on one page", {22, 22, 22}, 66, {0, 3}},
      {"the row that overflows opens a page", {22, 22, 23}, 66, {0, 2, 3}},
      {"a row as tall as the area stands alone", {22, 100, 22}, 100, {0, 1, 2, 3}},
      {"no rows", {}, 100, {0, 0}},
  };
  for (const TCase& c : cases) EXPECT_EQ(layuiPdfPageStarts(c.heights, c.area), c.starts) << c.name;

  // 500 full pages print; one row more is refused rather than dropped.
  std::vector<int32_t> heights(500 * 3, 22);
  // Three rows of 22 fill an area of 66, so 1500 rows make 500 pages and 501 entries. The last
  // page starts at row 1497.
  const std::vector<int32_t> starts = layuiPdfPageStarts(heights, 66);
  ASSERT_EQ(starts.size(), 501u);
  EXPECT_EQ(starts[499], 499 * 3);
  heights.push_back(22);
  // An empty result means refused. It differs from the {0, 0} of a list without rows, and callers
  // must keep the two apart.
  EXPECT_TRUE(layuiPdfPageStarts(heights, 66).empty());
}

TEST(DataListPdf, CellTexts) {
  // Zero is printed blank both as a number and as text like "0.00" or "0.0000", but "0.001" and
  // "-0" stay as they are. Level 3 indents the tree column by two wide spaces and the text level
  // "2" by one; level 0 or a missing level indents by none.
  const json rows = json::parse(R"([
    {"v": "0.00", "level": 3, "t": "现金"},
    {"v": "0.001", "level": 0, "t": "银行"},
    {"v": "-0", "t": "应收"},
    {"v": 0, "level": "2", "t": "x"},
    {"v": 12, "t": 0},
    {"v": 1.5, "t": "0.0000"},
    "not an object"
  ])");
  // The __seq column has no value in the rows: it prints the row index plus one. It is still blank
  // for row 6, which is not an object.
  const TLayuiPdfCol v = colOf("v"), tree = colOf("t", 80, true), seq = colOf("__seq"), missing = colOf("none");
  struct TCase {
    int32_t row;
    const TLayuiPdfCol& col;
    std::string text;
  } cases[] = {
      {0, v, ""},           {1, v, "0.001"},  {2, v, "-0"},        {3, v, ""},        {4, v, "12"},
      {5, v, "1.5"},        {0, tree, "\u3000\u3000现金"},          {1, tree, "银行"}, {2, tree, "应收"},
      {3, tree, "\u3000x"}, {4, tree, ""},    {5, tree, ""}, {0, seq, "1"},     {5, seq, "6"},
      {6, v, ""},           {6, seq, ""},     {7, v, ""},          {-1, v, ""},       {0, missing, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(layuiPdfCellText(rows, c.row, c.col), c.text) << c.row << " " << c.col.field;
}

TEST(DataListPdf, GridColumns) {
  // The width comes from the first number, then from the second, and is 80 if both are 0. Field
  // and title are trimmed, and an empty title falls back to the field. Field names are matched
  // without regard to case: "Text" turns wrapping on but keeps its spelling, while "AUTO" gives
  // way to a fixed sequence column of width 48, whatever its title and width.
  struct TCase {
    std::string field, title;
    int32_t width, nWidth;
    TDomLayout align;
    bool printed;
    TLayuiPdfCol col;
  } cases[] = {
      {" code ", " 编码 ", 60, 0, dl_left, true, {"编码", "code", 60, xdl_left, false, false}},
      {"name", "", 0, 120, dl_topRight, true, {"name", "name", 120, xdl_right, false, false}},
      {"amt", "金额", 0, 0, dl_bottom, true, {"金额", "amt", 80, xdl_center, false, false}},
      {"Text", "摘要", 200, 0, dl_bottomLeft, true, {"摘要", "Text", 200, xdl_left, true, false}},
      {"AUTO", "行", 30, 0, dl_left, true, {"序号", "__seq", 48, xdl_center, false, false}},
      {"check", "", 30, 0, dl_left, false, {}},
      {"CellButton", "操作", 30, 0, dl_left, false, {}},
      {"  ", "空", 30, 0, dl_left, false, {}},
  };
  for (const TCase& c : cases) {
    TLayuiPdfCol col;
    ASSERT_EQ(layuiPdfGridColumn(c.field, c.title, c.width, c.nWidth, c.align, col), c.printed) << c.field;
    // For a column that is not printed only the false result counts; what col then holds is not
    // checked.
    if (!c.printed) continue;
    EXPECT_EQ(col.title, c.col.title) << c.field;
    EXPECT_EQ(col.field, c.col.field) << c.field;
    EXPECT_EQ(col.srcW, c.col.srcW) << c.field;
    EXPECT_EQ(col.align, c.col.align) << c.field;
    EXPECT_EQ(col.wrap, c.col.wrap) << c.field;
    EXPECT_FALSE(col.tree);
  }
  const std::vector<TLayuiPdfCol> ac = layuiAcCodePdfColumns();
  ASSERT_EQ(ac.size(), 9u);
  EXPECT_EQ(ac[1].field, "title");
  // The account title is the one column checked for both wrapping and indenting, so a deep account
  // may take more than one line.
  EXPECT_TRUE(ac[1].wrap && ac[1].tree);
  EXPECT_EQ(ac[8].title, "数量余额");
}

// Calls buildLayuiPdf directly, without a grid, a script or an export thread. Its result is the
// error text, empty on success.
class DataListPdfFile : public ::testing::Test {
 protected:
  TTempDir dir;
  void SetUp() override { setPdfExportSaveModeForTest({xrmNone, 150}); }
  void TearDown() override { setPdfExportSaveModeForTest({}); }
  TLayuiPdfJob job(const std::string& rowsJson) {
    TLayuiPdfJob j;
    j.outFile = dir.file("list.pdf");
    j.title = "客户列表";
    j.shopName = "测试账套";
    j.shopId = 4321;
    j.rowsJson = rowsJson;
    TLayuiPdfCol seq;
    // The sequence column comes from the same mapping the grid uses, so the job carries a real
    // __seq column.
    layuiPdfGridColumn("auto", "", 0, 0, dl_left, seq);
    j.cols = {seq, colOf("code", 60), colOf("text", 200)};
    j.cols[2].title = "名称";
    j.cols[2].wrap = true;
    return j;
  }
};

TEST_F(DataListPdfFile, RefusalsWriteNoFile) {
  TLayuiPdfJob j = job("[{\"code\":\"1\"}]");
  // The job still has a row, so the message must come from the missing columns.
  j.cols.clear();
  EXPECT_EQ(buildLayuiPdf(j), "没有可导出的列");
  // An empty array, an object, broken JSON and empty text all count as no rows; the broken text
  // must not throw.
  for (const char* rows : {"[]", "{}", "not json", ""}) EXPECT_EQ(buildLayuiPdf(job(rows)), "没有可导出的数据") << rows;
  // 30 rows of 22 fill a page: 500 pages hold 15000 rows.
  json many = json::array();
  for (int i = 0; i < 15001; ++i) many.push_back({{"code", std::to_string(i)}});
  EXPECT_EQ(buildLayuiPdf(job(many.dump())), "导出超过 500 页，请缩小查询范围后重试");
  // Every job above names this same path, so one check at the end covers all the refusals.
  EXPECT_FALSE(std::filesystem::exists(dir.file("list.pdf")));
}

TEST_F(DataListPdfFile, WritesPagesWithNumbersAcrossThem) {
  // At 30 plain rows to a page, 45 need two. The wrapped row is taller, but the second page has
  // room for it, so the total stays at two. C45 in the text shows that the last row was not lost.
  json rows = json::array();
  for (int i = 0; i < 45; ++i) rows.push_back({{"code", "C" + std::to_string(i + 1)}, {"text", "客户" + std::to_string(i + 1)}});
  rows[3]["text"] = std::string(300, 'w');  // wraps onto several lines
  const TLayuiPdfJob j = job(rows.dump());
  ASSERT_EQ(buildLayuiPdf(j), "");
  ASSERT_TRUE(std::filesystem::exists(j.outFile));
  // The outside tools are optional. Without them the test proves only that the build succeeded and
  // the file exists.
  if (ToolAvailable("command -v qpdf")) EXPECT_EQ(RunTool(dir.path(), "qpdf --check list.pdf").status, 0);
  if (ToolAvailable("command -v pdftotext")) {
    const std::string text = RunTool(dir.path(), "pdftotext -enc UTF-8 -layout list.pdf -").output;
    for (const char* want : {"客户列表", "测试账套", "序号", "名称", "第1页/共2页", "第2页/共2页", "C45"})
      EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
}
}  // namespace

namespace {
TEST(DataListPdf, AccountRowsLeaveOutDeletedAndEmptyRows) {
  const auto node = [](int32_t id, uint16_t flag, const std::string& title, const std::string& code) {
    TCashDataNode n{};
    n.sceneIndex = cs_ac_code;
    n.d.base.id = id;
    n.d.base.flag = flag;
    n.strValue.fetch_text = title;
    n.strValue.level_code = code;
    return n;
  };
  // Row 4 goes because both its title and code are blank after trimming, while row 5 stays on its
  // code alone. cdf_DataPresent does not exclude a row, unlike the deleted and dropped flags.
  const std::vector<TCashDataNode> rows = {
      node(1, 0, "库存现金", "1001"), node(2, cdf_ClientDeleted, "删除", "1002"),
      node(3, cdf_ServerDropped, "丢弃", "1003"), node(4, 0, "  ", " "),
      node(5, cdf_DataPresent, "", "1122"),
  };
  const json printed = json::parse(layuiAcCodeRowsJson(rows));
  ASSERT_TRUE(printed.is_array());
  std::vector<int64_t> ids;
  // The default of -1 makes a printed row without an id show up in the comparison instead of
  // throwing.
  for (const json& r : printed) ids.push_back(r.value("id", int64_t(-1)));
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(layuiAcCodeRowsJson({}), "[]");
}
}  // namespace

namespace {
// The chart's opening amounts from the cached openings alone: each account with its
// sub-accounts', the balance on the account's own side, an account without one at zero.
TEST(DataListPdf, ChartOpeningAmountsFromTheCachedOpenings) {
  const auto account = [](int32_t id, uint64_t sn) {
    TCashDataNode n{};
    n.d.base.id = id;
    n.d.base.sn = sn;
    return n;
  };
  // An opening names its account by sn, written as decimal text in the second client-ext text, and
  // not by the row id: 72 belongs to account 2.
  const auto opening = [](uint64_t accountSn, const std::string& data, uint16_t flag = 0) {
    TCashDataNode n{};
    n.d.base.flag = flag;
    n.strValue.fetch_client_ext[1] = std::to_string(accountSn);
    n.strValue.data_json = data;
    return n;
  };
  // Sub-accounts are found by code: 100201 and 100202 begin with 1002. Accounts with fx 1 have
  // their balance on the debit side, the one with fx 2 on the credit side.
  const std::string rows = R"([{"id":1,"code":"1002","fx":1},{"id":2,"code":"100201","fx":1},)"
                           R"({"id":3,"code":"100202","fx":1},{"id":4,"code":"2202","fx":2},{"id":5,"code":"1001","fx":1}])";
  const std::vector<TCashDataNode> chart = {account(1, 71), account(2, 72), account(3, 73), account(4, 74), account(5, 75)};
  const std::vector<TCashDataNode> openings = {
      opening(72, "money_jie:30000000|money_dai:0"), opening(73, "money_jie:12000000|money_dai:0"),
      opening(74, "money_jie:0|money_dai:5000000|num_dai:300"), opening(75, "money_jie:999", cdf_ClientDeleted)};
  const json out = json::parse(chartOpeningAmounts(rows, chart, openings, "42", 2, 2));
  ASSERT_EQ(out.size(), 5u);
  const auto amounts = [&](size_t i) {
    return out[i]["d2"].get<std::string>() + "/" + out[i]["d3"].get<std::string>() + "/" + out[i]["d4"].get<std::string>();
  };
  // Account 1002 has no opening of its own. It gets 30000000 + 12000000 = 42000000 from its
  // sub-accounts, printed with two decimals as 420000.00.
  EXPECT_EQ(amounts(0), "420000.00/0/420000.00");
  EXPECT_EQ(amounts(1), "300000.00/0/300000.00");
  EXPECT_EQ(amounts(2), "120000.00/0/120000.00");
  // The credit of 50000.00 gives a positive balance because this account stands on the credit
  // side; debit less credit would make it negative.
  EXPECT_EQ(amounts(3), "0/50000.00/50000.00");
  EXPECT_EQ(out[3]["e4"], "3.00");
  // Its only opening is marked deleted, so the 999 must not appear.
  EXPECT_EQ(amounts(4), "0/0/0");  // printed blank, as the opening page has it
}
}  // namespace

namespace {
// Only a number with one decimal point and digits before it is grouped. Whole numbers are left
// alone, which keeps an account code such as 1001 from turning into 1,001. The sign stays outside
// the grouping, and text that is not an amount comes back unchanged.
TEST(DataListPdf, AmountsGroupedByThousands) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"1234567.80", "1,234,567.80"}, {"-1234.5", "-1,234.5"}, {"999.99", "999.99"}, {"0.01", "0.01"},
               {"1234", "1234"}, {"1001", "1001"}, {"12.3.4", "12.3.4"}, {"库存现金", "库存现金"}, {"-.5", "-.5"}};
  for (const auto& c : cases) EXPECT_EQ(groupedAmountText(c.in), c.out) << c.in;
}
}  // namespace
