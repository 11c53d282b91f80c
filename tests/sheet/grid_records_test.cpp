// The grid pool and the data-table records: lending order, the exit report, column record
// resets, and the shared row readers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sheet/datatable/layui_style.h"
#include "sheet/grid/excel_pool.h"
#include "support/log_capture.h"

namespace {

// Checks the reuse order and exit report of TExcelPool, then the column, style and row helpers of
// the data table. The pool tests borrow, return and borrow again, and compare pointers to see
// which record comes out next. The record tests need no pool: they set fields or parse JSON rows,
// call a helper and compare the result. Log lines and key texts are compared exactly, so changing
// their wording breaks these tests.
TEST(GridPool, AColumnRecordGoesBackAfterItsChildrenAndIsLentFirst) {
  TExcelPool pool;
  PTLayuiCell parent = pool.getOnePTLayuiCellFromPool();
  PTLayuiCell child = pool.getOnePTLayuiCellFromPool();
  PTLayuiCell grandchild = pool.getOnePTLayuiCellFromPool();
  child->child.push_back(grandchild);
  parent->child.push_back(child);
  parent->title = "group";
  pool.returnOnePTLayuiCell(parent);
  pool.returnOnePTLayuiCell(nullptr);
  // One return call puts back all three records, because the parent's child list is followed down
  // to the grandchild. The nullptr return adds nothing to the count.
  EXPECT_EQ(pool.freeLayuiCells(), 3u);
  PTLayuiCell again = pool.getOnePTLayuiCellFromPool();
  EXPECT_EQ(again, parent);
  EXPECT_TRUE(again->child.empty());
  EXPECT_EQ(again->title, "");
  EXPECT_EQ(pool.getOnePTLayuiCellFromPool(), child);
  EXPECT_EQ(pool.getOnePTLayuiCellFromPool(), grandchild);
  for (PTLayuiCell c : {parent, child, grandchild}) pool.returnOnePTLayuiCell(c);
}

TEST(GridPool, CellsAndMergesWaitLongestAndTheExitLinesCountThem) {
  // Declared outside the inner block so that it outlives the pool, whose end writes the lines
  // checked at the bottom.
  TLogCapture log;
  {
    TExcelPool pool;
    PTCell a = pool.getOneCellFromPool(), b = pool.getOneCellFromPool(), c = pool.getOneCellFromPool();
    a->FValue = "x";
    pool.returnOneCellToPool(a);
    pool.returnOneCellToPool(b);
    pool.returnOneCellToPool(nullptr);
    // Returned to the front, lent from the end: a waited longest.
    PTCell next = pool.getOneCellFromPool();
    EXPECT_EQ(next, a);
    EXPECT_EQ(next->FValue, "") << "reset";
    pool.returnOneCellToPool(next);
    // A lent cell is no longer freed by the pool, so the test deletes it; this leaves 3 created
    // against 2 freed in the report.
    delete c;  // never returned

    PTMergerCell m1 = pool.getOnePTMergerCell(), m2 = pool.getOnePTMergerCell();
    m1->area.setarea(1, 1, 2, 2);
    m1->drawflag = true;
    pool.returnOnePTMergerCell(m1);
    pool.returnOnePTMergerCell(m2);
    PTMergerCell m = pool.getOnePTMergerCell();
    EXPECT_EQ(m, m1);
    EXPECT_FALSE(m->area.enable || m->drawflag);
    pool.returnOnePTMergerCell(m);
  }
  EXPECT_EQ(log.On("单元格池子释放").size(), 2u);
  // Lent 4 counts a, b, c and the second loan of a; returned 3 leaves out c and the nullptr.
  // Created stays at 3 because the second loan reuses a record.
  EXPECT_EQ(log.On("内存泄露"), (std::vector<std::string>{"Ecxcel Cell 池子借出 4   被归还 3   共创建 3   共释放 2",
                                                         "Ecxcel FPoolPTCellButton 池子借出 0   被归还 0   共创建 0   共释放 0"}));
}

TEST(LayuiRecords, InitKeepsThePooledFontAndUnderlinesClickTexts) {
  TLayuiCell c;
  c.title = "t";
  c.field = "f";
  c.width = 80;
  c.fontsize = 14;
  c.fontname = "黑体";
  c.fontBold = c.fontItalic = c.fontUnderline = c.fontStrikeOut = true;
  c.fontcolor = 0xFF112233;
  c.tree = true;
  c.textClickUnderline = false;
  c.decimal_places = 2;
  // Clears the column's own data, fontcolor included, but leaves the font size, name and four
  // style flags alone. textClickUnderline is turned on, not off.
  c.init();
  EXPECT_EQ(c.title, "");
  EXPECT_EQ(c.field, "");
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.fontcolor, 0u);
  EXPECT_FALSE(c.tree);
  EXPECT_EQ(c.decimal_places, 0);
  EXPECT_TRUE(c.textClickUnderline);
  EXPECT_EQ(c.fontsize, 14);
  EXPECT_EQ(c.fontname, "黑体");
  EXPECT_TRUE(c.fontBold && c.fontItalic && c.fontUnderline && c.fontStrikeOut);
}

TEST(LayuiRecords, TheLimitListAndTheDuplicateIndexes) {
  TLayuiStyle s;
  s.ensureLimitList();
  EXPECT_EQ(s.limitList, (std::vector<int32_t>{5, 10, 15, 20, 30, 50}));
  s.limitList = {7};
  // The defaults go in only when the list is empty; a list already set, even with one entry, stays
  // as it is.
  s.ensureLimitList();
  EXPECT_EQ(s.limitList, std::vector<int32_t>{7});
  s.dupId = std::make_unique<std::unordered_set<int32_t>>();
  s.dupSyncedCount = 4;
  s.freeDupIndex();
  EXPECT_EQ(s.dupId, nullptr);
  EXPECT_EQ(s.dupParentKey, nullptr);
  EXPECT_EQ(s.dupSyncedCount, -1);
  s.row_color = s.row_over_color = s.row_check_color = 0xFFFFFFFF;
  EXPECT_FALSE(s.rowColorDiffers());
  s.row_over_color = 0xFFEEEEEE;
  EXPECT_TRUE(s.rowColorDiffers());
}

// The readers take numbers and numeric strings alike and fall back instead of failing: an id such
// as "x1" gives 0, and a level that is missing or below 1 gives 1. Text is trimmed, and title
// stands in when text is missing or empty.
TEST(LayuiRecords, RowReaders) {
  struct TCase {
    const char* row;
    int32_t id, parentId, level;
    const char* code;
    const char* text;
  } cases[] = {
      {R"({"id":7,"parent_id":3,"level":2,"code":"1001","text":" 现金 "})", 7, 3, 2, "1001", "现金"},
      {R"({"id":"12","parent_id":"4","code":1002,"title":" 银行 "})", 12, 4, 1, "1002", "银行"},  // texts as numbers
      {R"({"id":1,"level":0,"text":"","title":"标题"})", 1, 0, 1, "", "标题"},
      {R"({"id":1,"level":-2,"text":"  "})", 1, 0, 1, "", ""},
      {R"({"id":"x1","parent_id":null,"level":"3"})", 0, 0, 3, "", ""},
      {R"({})", 0, 0, 1, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.row);
    const nlohmann::ordered_json row = nlohmann::ordered_json::parse(c.row);
    EXPECT_EQ(layuiRowId(&row), c.id);
    EXPECT_EQ(layuiRowParentId(&row), c.parentId);
    EXPECT_EQ(layuiRowLevel(&row), c.level);
    EXPECT_EQ(layuiRowCode(&row), c.code);
    EXPECT_EQ(layuiRowText(&row), c.text);
  }
  EXPECT_EQ(layuiRowLevel(nullptr), 1);
  EXPECT_EQ(layuiRowId(nullptr), 0);
}

TEST(LayuiRecords, FieldTexts) {
  // The value of big is 2^53 + 1, which a double can't hold, so its digits survive only if
  // integers stay integers.
  const nlohmann::ordered_json row = nlohmann::ordered_json::parse(
      R"({"n":-42,"s":"文本","f":1.5,"b":true,"z":null,"o":{"a":[1,"x"]},"a":[1,2],"big":9007199254740993})");
  const std::pair<const char*, const char*> cases[] = {
      {"n", "-42"}, {"s", "文本"}, {"f", "1.5"}, {"b", "true"}, {"z", ""}, {"o", R"({"a":[1,"x"]})"},
      {"a", "[1,2]"}, {"big", "9007199254740993"}, {"missing", ""}, {"", ""},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(getJsonFieldText(&row, name), text) << name;
  EXPECT_EQ(getJsonFieldText(nullptr, "n"), "");
  const nlohmann::ordered_json notObject = nlohmann::ordered_json::parse("[1]");
  EXPECT_EQ(getJsonFieldText(&notObject, "n"), "");
}

TEST(LayuiRecords, TreeRelation) {
  struct TCase {
    const char* child;
    const char* parent;
    const char* format;
    // 1 is a direct child, 2 a deeper descendant, 0 unrelated. A non-zero parent_id settles it
    // alone; otherwise the codes are compared. With format "42" the first level takes 4 digits and
    // the next 2, so 100101 is one level under 1001. Without a format, hyphens separate the
    // levels, so 3-70 isn't under 3-7.
    int32_t relation;
  } cases[] = {
      {R"({"id":5,"parent_id":2,"code":"9"})", R"({"id":2,"code":"1"})", "42", 1},  // parent_id decides
      {R"({"id":5,"parent_id":"2"})", R"({"id":"2"})", "", 1},
      {R"({"id":5,"parent_id":3,"code":"100101"})", R"({"id":2,"code":"1001"})", "42", 0},
      {R"({"code":"100101"})", R"({"code":"1001"})", "42", 1},
      {R"({"parent_id":0,"code":"10010101"})", R"({"code":"1001"})", "42", 2},
      {R"({"code":"1001"})", R"({"code":"1"})", "42", 1},  // a header shorter than the first level
      {R"({"code":"2001"})", R"({"code":"1001"})", "42", 0},
      {R"({"code":"3-7-9"})", R"({"code":"3-7"})", "", 1},
      {R"({"code":"3-7-9-11"})", R"({"code":"3-7"})", "", 2},
      {R"({"code":"3-70"})", R"({"code":"3-7"})", "", 0},
      {R"({"code":""})", R"({"code":""})", "", 0},
  };
  for (const TCase& c : cases) {
    const auto child = nlohmann::ordered_json::parse(c.child), parent = nlohmann::ordered_json::parse(c.parent);
    EXPECT_EQ(layuiRowChildOf(&child, &parent, c.format), c.relation) << c.child << " under " << c.parent;
  }
}

TEST(LayuiRecords, DuplicateKeys) {
  struct TCase {
    const char* row;
    // A key is the parent id, a tab, then c plus the code or t plus the trimmed text, so equal
    // codes clash only under the same parent. An empty code gives no key, and a row whose
    // parent_id is 0 or missing gives none at all.
    std::vector<std::string> keys;
  } cases[] = {
      {R"({"parent_id":3,"code":"1001","text":" 现金 "})", {"3\tc1001", "3\tt现金"}},
      {R"({"parent_id":"3","code":"","title":"标题"})", {"3\tt标题"}},
      {R"({"parent_id":3,"code":1001})", {"3\tc1001"}},
      {R"({"parent_id":0,"code":"1001","text":"x"})", {}},
      {R"({"code":"1001","text":"x"})", {}},
  };
  for (const TCase& c : cases) {
    const auto row = nlohmann::ordered_json::parse(c.row);
    EXPECT_EQ(layuiRowDupParentKeys(&row), c.keys) << c.row;
  }
}

}  // namespace
