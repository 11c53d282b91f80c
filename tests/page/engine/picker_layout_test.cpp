// Layout of the drawn pickers: box sizes, shown rows and thumbs of combobox, shop-name,
// icon and pager pickers; opening and closing with their commands and log lines.
#include <cmath>
#include <functional>
#include <limits>

#include "page/engine/picker_fixture.h"
#include "page/model/font_ico.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

// Opens pickers through NeedDrawDomPicker and compares the paint record the layout leaves,
// flattened to one line of text, with sizes worked out by hand. Elements and lists are built
// first, state reads the record back, and setState plants values before the scroll step is run
// again by itself. Pager pickers also need a pressed region, from which the hook leads to the grid
// holding the page counts. Fractions are rounded to two decimals, so a scroll of 33.333 compares
// as 33.33.
std::string num(float v) { return FloatToText15(std::round(double(v) * 100) / 100); }

std::string describePicker(const TPickerPaintInfo& p) {
  return "pw=" + num(p.pickerWidth) + " ph=" + num(p.pickerHeight) + " max=" + std::to_string(p.Maxheight) +
         " rows=" + std::to_string(p.itemRowCount) + " cols=" + std::to_string(p.itemColCount) +
         " h=" + std::to_string(p.itemRowHeight) + " y=" + num(p.scrollerY) + " rows" +
         std::to_string(p.beginShowRow) + "-" + std::to_string(p.endShowRow) +
         " bar=" + (p.needScroller ? "True" : "False");
}

// A grid with a data-table pager.
class TPagerGrid : public TModelGrid {
 public:
  int32_t layuiPageCount() override { return pages; }
  int32_t layuiLimitListCount() override { return limits; }
  int32_t LayuiPage() override { return page; }
  int32_t pages = 0, limits = 0, page = 0;
};

class PickerLayoutTest : public PickerTest {
 protected:
  // A combobox on its own list of n items.
  TDom* combobox(const std::string& id, int n) {
    TDom* d = input(id, dt_combobox, 10, 10, 120, 30);
    d->drawStyle.listkey = "key_" + id;
    // The element keeps the key as spelled while the list is stored under its lower-case form, so
    // an id such as D_View_Pzz also checks that case is ignored.
    makeList(asciiLowerCase("key_" + id), n);
    return d;
  }
  // The pressed region is a 60 px pager button of grid "g".
  void pressPagerButton() {
    // The region is added and published before the mouse goes down, and the press at 10,10 falls
    // inside its 60 by 20 area. Without a press a pager picker opens with its sizes at 0.
    THtmlVcl button;
    button.ID = "g_layuipage_page";
    button.vclClassify = hvc_LayuiPage;
    button.domBase.ID = "g";
    button.domBase.LabelName = "excel";
    button.area = {0, 0, 60, 20, 0, 0};
    resetRegions();
    g_htmlVcls->addOrEditVcl(button);
    publish();
    g_htmlVcls->UserCallMouseDown(mbLeft, 0, 10, 10);
    g_pageModelHooks.getExcelByVcl = [this](const THtmlVcl& vcl) -> std::shared_ptr<TPageModelGrid> {
      return borrowedGrid(vcl.domBase.ID == "g" ? &grid : nullptr);
    };
  }
  TPagerGrid grid;
};

TEST_F(PickerLayoutTest, BoxRowsAndScrollOfEachPickerKind) {
  struct TCase {
    const char* name;
    std::function<void()> run;
    std::string expected;
  };
  // The selected ID decides the opening scroll: 108 is the ninth book, so the list starts at 8 *
  // 30 = 240. 119 would start at 570 and is held at 600 - 200 = 400.
  auto shop = [this](int n, const char* selected) {
    TDom* d = combobox("shop_name", n);
    d->base.FInputValueComboboxListItemIDs = selected;
    page->NeedDrawDomPicker(true, ppit_combobox, d);
  };
  // Elements are built inside the lambdas, so they appear after the loop below has cleared the
  // previous case. A row is 30 px here: twelve combobox rows make max=360 while the box stops at
  // 150, or five rows.
  const TCase cases[] = {
      {"three items: one box of three rows, no bar",
       [&] { page->NeedDrawDomPicker(true, ppit_combobox, combobox("c", 3)); },
       "pw=100 ph=90 max=90 rows=3 cols=1 h=30 y=0 rows0-2 bar=False"},
      {"twelve items: five rows shown of 360 px",
       [&] { page->NeedDrawDomPicker(true, ppit_combobox, combobox("c", 12)); },
       "pw=100 ph=150 max=360 rows=12 cols=1 h=30 y=0 rows0-4 bar=True"},
      {"no items: one empty row", [&] { page->NeedDrawDomPicker(true, ppit_combobox, combobox("c", 0)); },
       "pw=100 ph=30 max=30 rows=0 cols=1 h=30 y=0 rows0-0 bar=False"},
      {"shop name scrolled to the selected book", [&] { shop(20, "108"); },
       "pw=100 ph=200 max=600 rows=20 cols=1 h=30 y=240 rows7-19 bar=True"},
      {"shop name: the last book never scrolls past the end", [&] { shop(20, "119"); },
       "pw=100 ph=200 max=600 rows=20 cols=1 h=30 y=400 rows14-19 bar=True"},
      {"shop name: an unknown book leaves the top", [&] { shop(20, "5"); },
       "pw=100 ph=200 max=600 rows=20 cols=1 h=30 y=0 rows0-6 bar=True"},
      {"shop name pinned to its end after the list grows",
       [&] {
         shop(20, "119");
         makeList("key_shop_name", 25);
         page->AccountPickerBoxScrollerAreaAndPositon();
       },
       "pw=100 ph=200 max=750 rows=25 cols=1 h=30 y=550 rows19-24 bar=True"},
      {"page picker centred on the current page",
       [&] {
         // Page 10 starts at 9 * 30 = 270. Taking off (200 - 30) / 2 = 85 to centre the row gives
         // the scroll of 185.
         grid.pages = 20, grid.page = 10;
         pressPagerButton();
         page->NeedDrawDomPicker(true, ppit_layui_page, input("g", dt_text, 0, 0, 60, 20));
       },
       "pw=60 ph=200 max=600 rows=20 cols=1 h=30 y=185 rows6-12 bar=True"},
      {"page picker on the last page: held a third of the box above the end",
       [&] {
         // Centring would again ask for 185, but 300 px of rows allow 300 - 200 = 100, and a third
         // of the box comes off that: 100 - 66.67 = 33.33.
         grid.pages = 10, grid.page = 10;
         pressPagerButton();
         page->NeedDrawDomPicker(true, ppit_layui_page, input("g", dt_text, 0, 0, 60, 20));
       },
       "pw=60 ph=200 max=300 rows=10 cols=1 h=30 y=33.33 rows1-7 bar=True"},
      {"page-size picker without choices counts six",
       [&] {
         pressPagerButton();
         page->NeedDrawDomPicker(true, ppit_layui_limit, input("g", dt_text, 0, 0, 60, 20));
       },
       "pw=60 ph=188 max=180 rows=6 cols=1 h=30 y=0 rows0-0 bar=False"},
      {"short pager content scrolls above its first row",
       [&] {
         // The end is put at 180 - 188 - 188 / 3 = -70.67. A combobox scroll is clamped at 0, this
         // one is not.
         pressPagerButton();
         page->NeedDrawDomPicker(true, ppit_layui_limit, input("g", dt_text, 0, 0, 60, 20));
         page->layuiPickerScrollerArea();
       },
       "pw=60 ph=188 max=180 rows=6 cols=1 h=30 y=-70.67 rows0-3 bar=False"},
      {"pager without a pressed region is not laid out",
       [&] { page->NeedDrawDomPicker(true, ppit_layui_page, input("g", dt_text, 0, 0, 60, 20)); },
       "pw=0 ph=0 max=0 rows=0 cols=0 h=0 y=0 rows0-0 bar=False"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The elements, the pressed region and the grid of the case before are removed. The last case
    // depends on this: a press left over would give its pager a layout.
    page = newPage("draw.html");
    for (const char* id : {"c", "shop_name", "g"})
      if (g_domTree.findDomInTree(id)) g_domTree.deleteChildNodeAndSelf(id);
    g_htmlVcls->clearMouseVclLocked();
    grid = TPagerGrid();
    c.run();
    EXPECT_TRUE(state().enabled);
    EXPECT_EQ(describePicker(state()), c.expected);
  }
}

TEST_F(PickerLayoutTest, ThumbOfTwelveItems) {
  page->NeedDrawDomPicker(true, ppit_combobox, combobox("c", 12));
  EXPECT_FLOAT_EQ(state().scrollerDivHeight, 62.5f);  // 150 / 360 of the box
  EXPECT_FLOAT_EQ(state().scrollerDivTop, 0);
  setState([](TPickerPaintInfo& p) { p.scrollerY = 210; });  // the end
  page->AccountPickerBoxScrollerAreaAndPositon();
  // The thumb's top is counted in the scrolled content, so it includes the scroll: 210 + 150 -
  // 62.5 = 297.5.
  EXPECT_FLOAT_EQ(state().scrollerDivTop, 210 + 150 - 62.5f) << "the thumb's foot on the box's foot";
  setState([](TPickerPaintInfo& p) { p.scrollerY = -40; });
  page->AccountPickerBoxScrollerAreaAndPositon();
  EXPECT_EQ(state().scrollerY, 0);
}

// The shown rows must be those of walking row by row as the layout describes it, however
// far the list is scrolled (the layout skips the rows before the scroll in one step).
TEST_F(PickerLayoutTest, ShownRowsMatchTheRowByRowWalk) {
  // Works on a copy and rebuilds the row fields the slow way. Twelve rows of 30 px, a 90 px box
  // and y = 60 give begin row 1, top 30, end row 5 and bottom 150.
  auto walk = [](TPickerPaintInfo p) {
    p.scrollerY = std::max(0.0f, p.scrollerY);
    const float h = float(p.itemRowHeight), y = p.scrollerY;
    p.beginShowRow = 0;
    // Both ends are inclusive and the first match wins, so a scroll exactly on an edge belongs to
    // the row above it: y = 30 gives row 0. The item count is not looked at here.
    for (int a = 0; a < 1000000; ++a)
      if (float(a) * h <= y && y <= float(a + 1) * h) {
        p.beginShowRow = a;
        break;
      }
    // The top is added up from 0 starting at beginShowRow, not from that row's own place in the
    // list. In the example it grows to 30 while the walk moves from row 1 to row 2.
    p.beginShowTop = 0;
    for (int i = p.beginShowRow; i < p.itemRowCount; ++i) {
      p.endShowRow = i;
      if (y <= p.beginShowTop + h) {
        p.endShowBottom = p.beginShowTop;
        for (int row = i; row < p.itemRowCount; ++row) {
          p.endShowRow = row;
          p.endShowBottom += h;
          if (p.endShowBottom >= y + p.pickerHeight) break;
        }
        break;
      }
      p.beginShowTop += h;
    }
    return p;
  };
  setState([](TPickerPaintInfo& p) { p.domBase.ID = "elsewhere"; });
  for (int rows : {0, 1, 3, 12, 40})
    for (int h : {30, 7, 1})
      for (float ph : {90.0f, 150.0f, 200.0f})
        for (float k : {0.0f, 0.5f, 0.99f, 1.0f, 1.01f, 2.0f, 3.7f, 10.0f, 20.1f, 39.0f, 100.0f}) {
          TPickerPaintInfo start;
          start.domBase.ID = "elsewhere";
          start.itemRowCount = rows, start.itemRowHeight = h, start.pickerHeight = ph;
          start.Maxheight = std::max(rows, 1) * h;
          start.scrollerY = k * float(h);
          // The walk cannot produce a row of -7, so a row written by one side and left alone by
          // the other shows as a difference. With no rows, both have to leave the two values
          // standing.
          start.endShowRow = -7, start.endShowBottom = -7;
          setState([&](TPickerPaintInfo& p) { p = start; });
          page->AccountPickerBoxScrollerAreaAndPositon();
          const TPickerPaintInfo got = state(), want = walk(start);
          SCOPED_TRACE("rows=" + std::to_string(rows) + " h=" + std::to_string(h) + " ph=" + num(ph) +
                       " y=" + num(start.scrollerY));
          EXPECT_EQ(got.beginShowRow, want.beginShowRow);
          EXPECT_EQ(got.endShowRow, want.endShowRow);
          EXPECT_EQ(got.beginShowTop, want.beginShowTop);
          EXPECT_EQ(got.endShowBottom, want.endShowBottom);
        }
}

TEST_F(PickerLayoutTest, AScrollFarBeyondTheRowsShowsNoneAndReturns) {
  // The 40 rows end at 1200 px. The row numbers for 1e30 and infinity do not fit an int32_t, so a
  // plain conversion would be undefined. A begin row of 40 or more means that no row is shown.
  for (float y : {3e7f, 1e30f, std::numeric_limits<float>::infinity()}) {
    setState([&](TPickerPaintInfo& p) {
      p.domBase.ID = "elsewhere";
      p.itemRowCount = 40, p.itemRowHeight = 30, p.pickerHeight = 150, p.Maxheight = 1200;
      p.scrollerY = y;
    });
    page->AccountPickerBoxScrollerAreaAndPositon();
    EXPECT_GE(state().beginShowRow, 40) << y;
  }
}

TEST_F(PickerLayoutTest, IconPickerColumnsNeverDivideByZero) {
  struct TCase {
    float width, fontSize;
    int32_t cols, rows, rowHeight;
  };
  const int32_t icons = g_fontIco->count();
  // The expected columns follow (width - 20) / font size: 80 / 16 = 5, and 180 / 16 = 11.25 counts
  // as 11. A result below one becomes one column, and a size of 0 or less divides as if it were 1,
  // giving 80. Rows are rounded up, and a row is the font size plus 3 px high.
  const TCase cases[] = {
      {100, 16, 5, (icons + 4) / 5, 19},    // a working picker keeps its layout
      {200, 16, 11, (icons + 10) / 11, 19},
      {100, 200, 1, icons, 203},            // the font is wider than the box
      {100, 160, 1, icons, 163},            // half a column rounds to none
      {20, 16, 1, icons, 19},               // no room beside the bar
      {10, 16, 1, icons, 19},
      {100, 0, 80, (icons + 79) / 80, 3},   // no font size
      {100, -5, 80, (icons + 79) / 80, -2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("width " + num(c.width) + " font " + num(c.fontSize));
    page = newPage("draw.html");
    if (g_domTree.findDomInTree("ico")) g_domTree.deleteChildNodeAndSelf("ico");
    TDom* d = input("ico", dt_ico, 10, 10, 100, 30);
    d->drawStyle.FInput.item_width = c.width;
    d->drawStyle.FInput.item_font.size = c.fontSize;
    page->NeedDrawDomPicker(true, ppit_ico, d);
    const TPickerPaintInfo p = state();
    EXPECT_EQ(p.itemColCount, c.cols);
    EXPECT_EQ(p.itemRowCount, c.rows);
    EXPECT_EQ(p.itemRowHeight, c.rowHeight);
    // The box holds at most five rows, 5 * 19 = 95 px for size 16. Size -5 has a row height of -2,
    // so drawing meets a negative box height.
    EXPECT_FLOAT_EQ(p.pickerHeight, float(std::min(c.rows, 5) * c.rowHeight));
    drawPicker();  // and the draw thread survives it
  }
}

TEST_F(PickerLayoutTest, OpeningAndClosingQueueOneCommandEach) {
  TDom* d = combobox("c", 3);
  page->NeedDrawDomPicker(true, ppit_combobox, d);
  page->NeedDrawDomPicker(true, ppit_combobox, d);
  ASSERT_EQ(commands().size(), 1u) << "opening an open picker queues nothing";
  EXPECT_EQ(commands()[0].domID, "c");
  EXPECT_EQ(commands()[0].mode, scm_pickerOpenOrClose);
  EXPECT_EQ(commands()[0].logText, "TWebHtml.NeedDrawDomPicker ");
  page->NeedDrawDomPicker(false, ppit_combobox, d);
  EXPECT_FALSE(state().enabled);
  EXPECT_EQ(commands().size(), 2u);
  EXPECT_FALSE(page->picker().enabled);

  // An empty ID and a null element are both refused without changing the state or the queue.
  TDom noID;
  page->NeedDrawDomPicker(true, ppit_combobox, &noID);
  page->NeedDrawDomPicker(true, ppit_combobox, nullptr);
  EXPECT_FALSE(state().enabled);
  EXPECT_EQ(commands().size(), 2u);
}

TEST_F(PickerLayoutTest, AReadOnlyComboboxStaysClosedButAReadOnlyPagerOpens) {
  TDom* d = combobox("c", 3);
  d->drawStyle.readOnly = true;
  page->NeedDrawDomPicker(true, ppit_combobox, d);
  EXPECT_FALSE(state().enabled);
  EXPECT_TRUE(commands().empty());

  grid.pages = 3, grid.page = 1;
  pressPagerButton();
  TDom* pager = input("g", dt_text, 0, 0, 60, 20);
  pager->drawStyle.readOnly = true;
  page->NeedDrawDomPicker(true, ppit_layui_page, pager);
  EXPECT_TRUE(state().enabled);
  EXPECT_EQ(state().itemRowCount, 3);
  EXPECT_EQ(commands().size(), 1u);
}

TEST_F(PickerLayoutTest, LogLinesOfTheLayout) {
  TDom* d = combobox("D_View_Pzz", 3);
  d->drawStyle.FInput.item_format = "[text]";
  page->NeedDrawDomPicker(true, ppit_combobox, d);
  // Both lists are compared whole, so an extra log line fails too. itemH=0 is the element's unset
  // item height, for which the layout used 30 px: 3 * 30 = 90.
  EXPECT_EQ(logOn("选择器"), (std::vector<std::string>{"in TWebHtml.AccountPickerBoxAreaAndPositon",
                                                        "in TWebHtml.AccountPickerBoxScrollerAreaAndPositon"}));
  EXPECT_EQ(logOn("document_fill"),
            (std::vector<std::string>{"AccountPicker d_view_pzz key=key_d_view_pzz rows=3 begin=0 end=2 itemH=0 "
                                      "itemW=100 pw=100 ph=90 fmt=[text] ro=False"}));
}

TEST_F(PickerLayoutTest, AMissingElementLeavesTheLayoutAlone) {
  TDom* d = combobox("c", 12);
  page->NeedDrawDomPicker(true, ppit_combobox, d);
  const std::string before = describePicker(state());
  // d must not be used after this. The picker was opened for c, and a layout that finds no such
  // element has to leave the twelve rows as they were.
  g_domTree.deleteChildNodeAndSelf("c");
  page->AccountPickerBoxAreaAndPositon(true);
  EXPECT_EQ(describePicker(state()), before);
}

}  // namespace
