// The cell painter and the borders, probed at the pixels and regions the rules compute.
#include <QPainter>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "draw_fixture.h"
#include "support/log_capture.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/text_fit.h"
#include "platform/dom_cache.h"
#include "runtime/clock.h"

namespace {

using GridCellPaint = GridDrawTest;
using GridBorders = GridDrawTest;

const TAlphaColor kWhite = 0xFFFFFFFFu;

// The cell (1, 1) of a 3 x 3 grid at (10, 20): page rectangle (10, 20) 90 x 40.
const QRect kCell(10, 20, 90, 40);
// Leaves out 2 pixels on each side so that border lines don't count as ink: the 90 x 40 cell
// becomes 86 x 36 from (12, 22).
QRect interior(const QRect& r) { return r.adjusted(2, 2, -2, -2); }

// Expected widths are measured when the test runs, so the checks don't depend on the metrics of
// one installed font.
float textWidth(const std::string& text) {
  float w = 0, h = 0;
  fitTextToWidth(text, 12, false, 80, w, h, "宋体");
  return w;
}

TEST_F(GridCellPaint, BackgroundsTextsAndFormats) {
  struct TCase {
    const char* name;
    std::function<void(TCell&)> set;
    std::function<void(const QImage&, const QRect& ink)> check;
  };
  const TAlphaColor red = 0xFFFF0000u;
  // Each case sets up cell (1, 1) and checks the frame. The ink passed in is the box of pixels
  // that differ from the background, so it is empty for a cell that draws nothing. The last
  // argument of EXPECT_NEAR leaves room for glyph bearings and smoothing.
  const std::vector<TCase> cases = {
      {"own background", [](TCell& c) { c.backGroundColor = 0xFF00FF00u; },
       [](const QImage& img, const QRect&) { EXPECT_EQ(pixelAt(img, 50, 40), 0xFF00FF00u); }},
      {"transparent background is white", [](TCell& c) { c.backGroundColor = 0; },
       [](const QImage& img, const QRect&) { EXPECT_EQ(pixelAt(img, 50, 40), kWhite); }},
      {"left text", [](TCell& c) { c.setValue("WWW"); },
       [](const QImage&, const QRect& ink) { EXPECT_NEAR(ink.left(), 10 + 5, 2); }},
      {"centred text",
       [](TCell& c) {
         c.setValue("WWW");
         c.textAlign = dl_center;
       },
       [](const QImage&, const QRect& ink) {
         const float tw = textWidth("WWW");
         // For a text 30 wide this gives 10 + 5 + 20 = 35, so the ink is centred on 50, while the
         // middle of the cell is 55.
         EXPECT_NEAR(ink.left(), 10 + 5 + (80 - tw - 10) / 2, 2) << "5 left of true centre";
       }},
      {"right text",
       [](TCell& c) {
         c.setValue("WWW");
         c.textAlign = dl_right;
       },
       [](const QImage&, const QRect& ink) { EXPECT_NEAR(ink.right() + 1, 10 + 80 - 5, 3); }},
      {"wrapped text 5 inside",
       [](TCell& c) {
         c.setValue("一二三四五六七八九十一二三四五六");
         c.setOnOff(kCellWrap, true);
       },
       [](const QImage&, const QRect& ink) {
         // The 5 pixel inset puts the text at 15; up to 2 more are allowed for the first glyph's
         // own margin.
         EXPECT_GE(ink.left(), 15);
         EXPECT_LE(ink.left(), 17);
         EXPECT_GE(ink.top(), 20) << "inside the cell";
         EXPECT_GT(ink.height(), 20) << "two lines";
       }},
      {"negative money in parentheses and colour",
       [red](TCell& c) {
         c.datatype = dt_money;
         c.decimal_places = 2;
         c.setValue("-1234.5");
         c.negative_color = red;
         c.setOnOff(kCellNegativeFormat, true);
       },
       [red](const QImage& img, const QRect& ink) {
         EXPECT_NEAR(ink.width(), textWidth("(1,234.50)"), 4);
         // Smoothed edges mix red with the background, so one pixel of the exact colour anywhere
         // in the ink is enough.
         bool reddish = false;
         for (int x = ink.left(); x <= ink.right(); ++x)
           for (int y = ink.top(); y <= ink.bottom(); ++y) reddish |= pixelAt(img, x, y) == red;
         EXPECT_TRUE(reddish);
       }},
      {"money keeps its minus without the flag",
       [](TCell& c) {
         c.datatype = dt_money;
         c.decimal_places = 2;
         c.setValue("-1234.5");
       },
       [](const QImage&, const QRect& ink) { EXPECT_NEAR(ink.width(), textWidth("-1,234.50"), 4); }},
      {"a formula is drawn as typed",
       [](TCell& c) {
         c.datatype = dt_money;
         c.decimal_places = 2;
         c.setValue("=1+2");
       },
       [](const QImage&, const QRect& ink) { EXPECT_NEAR(ink.width(), textWidth("=1+2"), 4); }},
      {"a workbook's formula with its result shows the result in its format",
       [](TCell& c) {
         c.datatype = dt_money;
         c.decimal_places = 2;
         // The formula and its result are set directly, as setValue("=1+2") in the case above
         // leaves a formula with no result to show.
         c.FFunction = "=B2+B3";
         c.FValue = "1334.5";
       },
       [](const QImage&, const QRect& ink) { EXPECT_NEAR(ink.width(), textWidth("1,334.50"), 4); }},
      {"colour swatch",
       [](TCell& c) {
         c.datatype = dt_color;
         c.setValue("#0000FF");
       },
       [](const QImage& img, const QRect&) {
         // The swatch is 70 wide in a cell of 90, so 10 are left on each side: it starts at 20
         // with its outline, 18 is still background, and 55 is the middle.
         EXPECT_EQ(pixelAt(img, 55, 40), 0xFF0000FFu);
         EXPECT_EQ(pixelAt(img, 20, 40), 0xFF999999u) << "70 wide at most, centred, outlined";
         EXPECT_EQ(pixelAt(img, 18, 40), kWhite);
       }},
      {"icons draw nothing",
       [](TCell& c) {
         c.datatype = dt_ico;
         c.setValue("home");
       },
       [](const QImage&, const QRect& ink) { EXPECT_TRUE(ink.isEmpty()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = grid(3, 3);
    c.set(cellAt(*g, 1, 1));
    const QImage img = frame();
    // The background is read at (12, 22), the first pixel of the interior, so ink is found on
    // coloured cells too. A text reaching into that corner would spoil the measure.
    c.check(img, inkBox(img, interior(kCell), pixelAt(img, 12, 22)));
    // The grids and the page tree are global, so both are cleared before the next case makes its
    // grid.
    current->freeAllExcel();
    g_domTree.init();
  }
}

// A number wider than its cell is drawn whole in a smaller font, never cut: digits left off
// would show another figure ("999,999,999,999." for 999,999,999,999.99). Its ink keeps the
// proportions of the whole text beside an amount drawn at the cell's own size.
TEST_F(GridCellPaint, ANumberWiderThanItsCellIsDrawnWholeAndSmaller) {
  const auto g = grid(3, 3);
  // Row 2 is the yardstick: its amount fits and gives the ink height at the normal size, which the
  // number in row 1 is measured against.
  for (const auto& [row, value] : {std::pair<int32_t, const char*>{1, "999999999999.99"}, {2, "9999.99"}}) {
    TCell& c = cellAt(*g, row, 1);
    c.datatype = dt_money;
    c.decimal_places = 2;
    c.setValue(value);
  }
  const QImage img = frame();
  const QRect wide = inkBox(img, interior(kCell), pixelAt(img, 12, 22));
  // Row 2's cell is the same rectangle one row height lower, from y = 60.
  const QRect next = kCell.translated(0, kCell.height());
  const QRect fits = inkBox(img, interior(next), pixelAt(img, 12, next.top() + 2));
  ASSERT_FALSE(wide.isEmpty());
  ASSERT_FALSE(fits.isEmpty());
  EXPECT_NEAR(fits.width(), textWidth("9,999.99"), 4) << "an amount that fits is drawn as it is";
  EXPECT_LE(wide.right(), kCell.right() - 2) << "inside its cell";
  EXPECT_LT(wide.height(), fits.height()) << "drawn smaller";
  // Width over height as the whole text has it at the cell's size; a cut text is narrower.
  float whole = 0, h = 0;
  // The limit of 1000 is wide enough that the text isn't fitted down, so this is its full width at
  // the cell's size.
  fitTextToWidth("999,999,999,999.99", 12, false, 1000, whole, h, "宋体");
  // Shrinking keeps width over height nearly the same, and cutting lowers it because the height
  // stays. The factor 0.9 allows for rounding at the small size.
  EXPECT_GE(double(wide.width()) / wide.height(), 0.9 * whole / fits.height())
      << "ink " << wide.width() << " x " << wide.height() << ", whole text " << whole << " x " << fits.height();
}

// A running page script changes cells at once, between two draw cycles; the next cycle starts
// by clearing the grid's marks, yet the change must reach the screen.
TEST_F(GridCellPaint, CellsAPageScriptChangesBetweenFramesAreDrawnByTheNextFrame) {
  struct TCase {
    const char* key;
    const char* value;
    std::function<void(const QImage&)> check;
  };
  const std::vector<TCase> cases = {
      {"cell_value", "WWW", [](const QImage& img) { EXPECT_FALSE(inkBox(img, interior(kCell), kWhite).isEmpty()); }},
      {"background_color", "#00FF00", [](const QImage& img) { EXPECT_EQ(pixelAt(img, 50, 40), 0xFF00FF00u); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.key);
    const auto g = grid(3, 3);
    // The first frame uses up the marks a new grid has, so the second can show the change only if
    // the change itself asked for drawing.
    frame();
    current->scriptRunning = true;
    g->setCellInfo(1, 1, c.key, c.value);
    // The script has ended before the next frame starts, so the change must have been recorded
    // while it ran.
    current->scriptRunning = false;
    c.check(frame());
    current->freeAllExcel();
    g_domTree.init();
  }
}

TEST_F(GridCellPaint, ACellInEditShowsOnlyItsBackground) {
  const auto g = grid(3, 3);
  cellAt(*g, 1, 1).setValue("WWW");
  // The cell in edit is named by its region ID, row first and column second.
  g->setEditID("g1_excel_cell_1_1");
  const QImage img = frame();
  EXPECT_TRUE(inkBox(img, interior(kCell), kWhite).isEmpty());
  EXPECT_EQ(g->getVclByXY(50, 40).ID, "g1_excel_cell_1_1") << "its region stays";
}

TEST_F(GridCellPaint, DataTableRowsTakeSelectedOverHoveredOverOwnRowColour) {
  const auto g = grid(4, 2);
  makeLayui(*g, 1, {{.field = "a"}, {.field = "b"}});
  {
    TExcel::TLock l(*g);
    TLayuiStyle& s = g->FLayuiStyle;
    // One step off white, so a row painted in its own colour can be told from one that was not
    // painted.
    s.row_color = 0xFFFFFFFEu;
    s.row_over_color = 0xFF00FF00u;
    s.row_check_color = 0xFF0000FFu;
    s.title_background = 0xFFCCCCCCu;
    cellAt(*g, 4, 2).backGroundColor = 0xFFFF0000u;
    // The background colour is set together with this flag, which marks the cell's colours as its
    // own against the row colour.
    cellAt(*g, 4, 2).setOnOff(kCellExplicitColors, true);
  }
  TIntegerArea sel;
  sel.enable = true;
  // Only column 1 is selected, yet the check below reads column 2 of row 3: the selected colour
  // covers the whole row.
  sel.left = sel.right = 1;
  sel.top = sel.bottom = 3;
  g->setSelectAreaValue(sel);
  QImage img = frame();
  // Reads the middle of a column 3 pixels below the row's top, clear of the text; (1, 1) gives
  // (55, 23). It holds img by reference, so later calls read the newest frame.
  const auto at = [&](int32_t r, int32_t c) { return pixelAt(img, 10 + 90 * (c - 1) + 45, 20 + 40 * (r - 1) + 3); };
  EXPECT_EQ(at(1, 1), 0xFFCCCCCCu);
  EXPECT_EQ(at(2, 1), 0xFFFFFFFEu);
  EXPECT_EQ(at(3, 2), 0xFF0000FFu);
  EXPECT_EQ(at(4, 2), 0xFFFF0000u);
  // Hover row 3 (selected: stays) and then row 2.
  for (int32_t row : {3, 2}) {
    THtmlVcl cell = g->getHtmlVcl("g1_excel_cell_" + std::to_string(row) + "_1");
    g_htmlVcls->addOrEditVcl(cell);
    // A region just added is not hit by the mouse until the list is updated, so this comes before
    // the mouse call.
    g_htmlVcls->updateNewUserVclList();
    g_htmlVcls->UserCallMouseOver({}, cell.area.left + 5, cell.area.top + 5);
    img = frame([&] { raise(*g, {esas_size}); });
  }
  EXPECT_EQ(at(2, 1), 0xFF00FF00u);
  EXPECT_EQ(at(3, 1), 0xFF0000FFu);
}

// A click's handler runs under the mouse-event lock and may wait for a grid (a ledger's 查询
// fills one): a draw that needs the pointer's region waits for that lock, when it must,
// without holding the grid's, or both threads stall for the lock's whole time-out.
TEST_F(GridCellPaint, ADrawWaitsForTheMouseLockWithoutHoldingTheGrid) {
  const auto g = grid(4, 2);
  makeLayui(*g, 1, {{.field = "a"}, {.field = "b"}});
  (void)frame();
  TFakeClock clock;
  std::atomic<int> waits{0};
  std::atomic<bool> gridFree{false};
  std::promise<void> taken;
  std::thread probe;
  std::thread::id drawerId;
  std::mutex idLock;
  // The hook runs in whatever thread sleeps, so it first finds out whether that is the drawer and
  // ignores the others.
  SetSleepForTest([&](uint32_t) {
    {
      std::lock_guard<std::mutex> l(idLock);
      if (std::this_thread::get_id() != drawerId) return;
    }
    // Only the first wait starts the probe: assigning to a std::thread that is still joinable
    // would end the program.
    if (waits++ == 0) {
      // The click's handler asks for the grid while the draw waits for the click's lock.
      probe = std::thread([&] {
        TExcel::TLock l(*g);
        taken.set_value();
      });
      // If the draw holds the grid, the probe can't get its lock, the 5 real seconds run out and
      // gridFree becomes false. The probe then gets through once the draw ends, so the join below
      // doesn't hang.
      gridFree = taken.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }
    // Moved on after the probe's answer; otherwise the draw could give up waiting before the grid
    // had been tried.
    clock.Advance(1000);  // the lock's time-out passes at once
  });
  // This thread plays the click's handler and keeps the lock until the drawer has finished, so the
  // draw can get on only by its time-out.
  ASSERT_TRUE(g_htmlVcls->lockMouseEvent());
  QImage img(pageW, pageH, QImage::Format_ARGB32_Premultiplied);
  std::thread drawer;
  {
    // The new thread may sleep before its id is stored. Holding this lock over both steps makes
    // the hook wait for the id instead of missing the first sleep.
    std::lock_guard<std::mutex> l(idLock);
    drawer = std::thread([&] {
      QPainter p(&img);
      g->draw(&p, "g1");
    });
    drawerId = drawer.get_id();
  }
  drawer.join();
  if (probe.joinable()) probe.join();
  SetSleepForTest(nullptr);  // before the hook's captures go
  g_htmlVcls->unlockMouseEvent();
  // Without a wait the probe never starts and gridFree stays false too; this check tells that
  // failure from a draw that held the grid.
  EXPECT_GT(waits.load(), 0) << "the draw never waited for the mouse-event lock";
  EXPECT_TRUE(gridFree) << "the draw held the grid's lock while it waited for the click's";
}

TEST_F(GridCellPaint, CheckBoxesButtonsTreeAndHoverIcons) {
  TLogCapture log;
  const auto g = grid(4, 3);
  makeLayui(*g, 1, {{.field = "check"}, {.field = "b"}, {.field = "c"}});
  {
    TExcel::TLock l(*g);
    TLayuiStyle& s = g->FLayuiStyle;
    s.left_ico_width = 8;
    // Under the header in row 1 these become grid rows 2, 3 and 4: ticked, not ticked and partly
    // ticked.
    for (int32_t v : {1, 0, 2}) {
      auto row = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json{{"check", v}});
      s.showdataList.push_back(row);
    }
    TCell& b = cellAt(*g, 2, 2);
    b.cellButtonlist.resize(3);
    for (auto& bt : b.cellButtonlist) bt.buttonstyle = 1, bt.show = true, bt.width = 20, bt.Height = 16, bt.text = "改";
    // The hidden button sits in the middle, so the shown one after it tests whether drawing and
    // clicking go on past a gap.
    b.cellButtonlist[1].show = false;
    b.cellButtonWidth = 60;
    TCell& h = cellAt(*g, 3, 3);
    TCellDimIco icon;
    icon.ico.name = "search";
    icon.ico.size = 16;
    icon.ico.layout = dl_right;
    icon.ico.color = 0xFF112233u;
    // The icon is tied to the pointer, so the same cell is looked at before, during and after
    // hovering.
    icon.showOnHover = true;
    h.cellDimIcoList.push_back(icon);
    h.user_dim_ico = "search";
    h.setOnOff(kCellDimIcoOverride, true);
  }
  QImage img = frame();
  std::set<std::string> ids;
  // Cuts off the rectangle after the @, so regions are compared by name whatever their place.
  for (const std::string& r : regions(*g)) ids.insert(r.substr(0, r.find('@')));
  for (const char* id : {"g1_cell_checkbox_1_1", "g1_cell_checkbox_2_1", "g1_cell_checkbox_3_1",
                         "g1_cell_icotextbutton_2_2_0", "g1_cell_icotextbutton_2_2_excepand",
                         "g1_cell_userdimico_3_3_search_0"})
    EXPECT_EQ(ids.count(id), 1u) << id;
  EXPECT_EQ(ids.count("g1_cell_icotextbutton_2_2_2"), 0u) << "buttons after a hidden one are not clickable";
  ASSERT_FALSE(log.On("cellbutton").empty());
  EXPECT_EQ(log.On("cellbutton").front(),
            "__drawCell画折叠号 row=2 col=2 cellwidth=90 合计宽=60 各按钮show=1(s1w20)0(s1w20)1(s1w20)");
  // Takes a cell without its outermost pixels, 88 x 38, so borders can't make two boxes look
  // different.
  const auto cellImage = [&](int32_t r, int32_t c) {
    return img.copy(QRect(10 + 90 * (c - 1) + 1, 20 + 40 * (r - 1) + 1, 88, 38));
  };
  EXPECT_NE(cellImage(2, 1), cellImage(3, 1)) << "ticked and not ticked";
  EXPECT_NE(cellImage(4, 1), cellImage(3, 1)) << "partly ticked";
  EXPECT_NE(cellImage(1, 1), cellImage(2, 1)) << "header without allcheck";
  const auto iconShown = [&] {
    // The icon ends 5 inside column 3, which runs from 190 to 280, so it starts at 280 - 5 - 16 =
    // 259. It is centred in the row: 100 + (40 - 16) / 2 = 112.
    return !inkBox(img, QRect(10 + 180 + 90 - 5 - 16, 20 + 80 + 12, 16, 16), pixelAt(img, 10 + 185, 20 + 85))
                .isEmpty();
  };
  EXPECT_FALSE(iconShown());
  THtmlVcl over = g->getHtmlVcl("g1_excel_cell_3_3");
  g_htmlVcls->addOrEditVcl(over);
  g_htmlVcls->updateNewUserVclList();
  g_htmlVcls->UserCallMouseOver({}, over.area.left + 5, over.area.top + 5);
  img = frame([&] { raise(*g, {esas_size}); });
  EXPECT_TRUE(iconShown()) << "shown while the pointer is over its cell";
  // The point (5, 5) is outside the grid, which starts at (10, 20), so no cell is hovered.
  g_htmlVcls->UserCallMouseOver({}, 5, 5);
  img = frame([&] { raise(*g, {esas_size}); });
  EXPECT_FALSE(iconShown());
}

TEST_F(GridCellPaint, AReportTreeRowDrawsItsExpanderAndRegistersIt) {
  const auto g = grid(3, 2);
  {
    TExcel::TLock l(*g);
    g->FReportTree.active = true;
    g->FReportTree.treeCol = 1;
    g->FReportTree.startRow = 1;
    g->FReportTree.leftIcoWidth = 12;
    // Two tree rows are given, and only the first has its last value true; the count at the end
    // expects one expander.
    g->FReportTree.rows = {{1, 1, true}, {2, 0, false}};
  }
  const QImage img = frame();
  const std::vector<std::string> r = regions(*g);
  const auto it = std::find_if(r.begin(), r.end(), [](const std::string& s) {
    return s.rfind("g1_cell_tree_excepand_1_1@", 0) == 0;
  });
  ASSERT_NE(it, r.end());
  // The icon starts 5 inside the cell, at 15, and is centred in the row: 20 + (40 - 12) / 2 = 34.
  // Both sizes are leftIcoWidth.
  EXPECT_EQ(*it, "g1_cell_tree_excepand_1_1@15,34,12,12");
  EXPECT_FALSE(inkBox(img, QRect(15, 34, 12, 12), kWhite).isEmpty());
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const std::string& s) { return s.find("tree_excepand") != s.npos; }),
            1);
}

// Two cells side by side, each side given to one of them and then to the other: the
// shared edge looks the same whichever cell holds which side.
TEST_F(GridBorders, TheStrongerSideWinsWhicheverCellHoldsIt) {
  const auto side = [](float w, TAlphaColor c, TVEKStrokeDash d = xsdSolid) {
    TVEKBorderStyle s;
    s.Width = w;
    s.Color = c;
    s.StrokeDash = d;
    return s;
  };
  const TAlphaColor grey = 0xFF999C9Eu, black = 0xFF000000u, blue = 0xFF0000FFu, darkBlue = 0xFF000080u;
  struct TCase {
    const char* name;
    TVEKBorderStyle a, b;
    // The shared edge is at x = 100. A line of 1 falls on 100, one of 2 on 99 and 100, and the two
    // lines of a double on 98 and 102.
    std::vector<std::pair<int32_t, TAlphaColor>> columns;  // page x and its colour at mid height
  } const cases[] = {
      {"wider wins", side(1, grey), side(2, black), {{99, black}, {100, black}, {98, kWhite}}},
      {"darker wins", side(1, blue), side(1, darkBlue), {{100, darkBlue}}},
      {"double beats a single line of 9", side(9, black), side(1, blue, xsdDouble), {{98, blue}, {102, blue}}},
      {"no side, no line", side(0, black), side(0, grey), {{100, kWhite}}},
  };
  for (const TCase& c : cases)
    for (bool swap : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (swap ? " swapped" : ""));
      const auto g = grid(1, 2);
      TCell& left = cellAt(*g, 1, 1);
      TCell& right = cellAt(*g, 1, 2);
      // Swapping hands each style to the other cell, so a result that depended on which cell is
      // drawn last would fail in one of the two runs.
      left.border.right = swap ? c.b : c.a;
      right.border.left = swap ? c.a : c.b;
      const QImage img = frame();
      for (const auto& [x, colour] : c.columns) EXPECT_EQ(pixelAt(img, x, 40), colour) << "x=" << x;
      current->freeAllExcel();
      g_domTree.init();
    }
}

TEST_F(GridBorders, LinesOnTheBitmapsEdgeArePulledInside) {
  const auto g = grid(1, 2);
  TVEKBorderStyle twice;
  twice.Width = 1;
  twice.Color = 0xFF0000FFu;
  twice.StrokeDash = xsdDouble;
  // Around an edge at 20 a double line would fall on 18 and 22, and 18 is above the bitmap. The
  // pair moves down by 2 to 20 and 24, keeping its gap.
  cellAt(*g, 1, 1).border.top = twice;
  TVEKBorderStyle red;
  red.Width = 1;
  red.Color = 0xFFFF0000u;
  // The last column ends at 10 + 2 * 90 = 190, one past the last pixel, so its line is drawn on
  // 189.
  cellAt(*g, 1, 2).border.right = red;
  const QImage img = frame();
  EXPECT_EQ(pixelAt(img, 50, 20), 0xFF0000FFu) << "first line at the top";
  EXPECT_EQ(pixelAt(img, 50, 24), 0xFF0000FFu) << "second line a gap of 4 below";
  EXPECT_EQ(pixelAt(img, 189, 40), 0xFFFF0000u) << "the last column's right side on the last pixel";
}

// A check click repaints every box even when the pane has other dirty cells in the same frame:
// the dirty-cell repaint would otherwise leave the other rows' boxes as they were.
TEST_F(GridCellPaint, AHeaderCheckClickRepaintsEveryBoxBesideOtherDirtyCells) {
  const auto g = grid(4, 2);
  makeLayui(*g, 1, {{.field = "check"}, {.field = "b"}});
  {
    TExcel::TLock l(*g);
    TLayuiStyle& s = g->FLayuiStyle;
    s.left_ico_width = 8;
    for (int32_t i = 0; i < 3; ++i) {
      auto row = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json{{"id", i + 1}, {"check", 0}});
      // Both lists hold the same object, so a tick written through the data list is what the shown
      // row draws.
      s.dataList.push_back(row);
      s.showdataList.push_back(row);
    }
  }
  // Draws the boxes unticked and uses up the new grid's marks, so the next frame repaints only
  // what the click and the added mark ask for.
  frame();
  const QImage clicked = frame([&] {
    TSytleChangeLink ec;
    ec.VclID = "g1_cell_checkbox_1_1";
    g->clickCellCheckBox(ec.VclID, &ec);
    addAffectedCell(g_domCacheDraw[9].SelectAffectedCell, 3, 2);  // a hover or selection mark
  });
  // The index counts data rows from 0, so this is the last of the three, a box that was not itself
  // clicked.
  EXPECT_EQ(g->getLayuiFieldValueFromDataListRow(2, "check"), "1");
  // The frame after the click has to match, pixel for pixel, one drawn after a size change; a box
  // left as it was would differ.
  EXPECT_EQ(clicked, frame([&] { raise(*g, {esas_size}); }));
}

}  // namespace
