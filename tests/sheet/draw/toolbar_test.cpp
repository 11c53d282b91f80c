// The toolbar and its drop-down boxes on offscreen images: row positions, groups and their
// separator, button and arrow regions, hover, colour bars, comboboxes, big buttons, the
// cached slot, and the drop-down's size, width, entries and text positions.
#include <set>

#include "draw_fixture.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "platform/dom_cache.h"
#include "platform/system_fonts.h"

#include <nlohmann/json.hpp>

namespace {

// Builds a grid with a toolbar from a button text, draws it offscreen and checks the regions and
// pixels that come out. toolbar() stores the buttons and paints once; tests then look up regions
// by button id, and editButton changes a stored button without raising a flag, so a test must
// raise esas_toolBarIcoChange to see the new look. Hover goes through the global g_htmlVcls, and
// the font list through a global function that TearDown clears. Later fixtures check the resize
// handles on cell edges and the links to system fonts and the colour panel.
class GridToolbarDraw : public GridDrawTest {
 protected:
  void SetUp() override {
    GridDrawTest::SetUp();
    // The 640-pixel grid starts at x = 10 and ends at 650, so this width shows the toolbar whole
    // and leaves a strip outside the grid.
    pageW = 700;
  }
  void TearDown() override {
    // Some tests put their own font list into this global. Left in place, it would feed invented
    // families to later tests.
    g_excelFontFamilies = nullptr;
    GridDrawTest::TearDown();
  }
  // A grid at (10, 20), 640 x 300, showing a toolbar of `height` and `lines` with `buttons`.
  std::shared_ptr<TExcel> toolbar(const std::string& buttons, int32_t height = 100, int32_t lines = 1) {
    const auto g = grid(10, 4, 10, 20, 640, 300);
    frame([&] {
      // The toolbar settings and the buttons are all in place before the flags are raised, so the
      // one frame lays everything out with its final height and line count.
      g->FExcelStyle.b.showToolBar = true;
      g->FExcelStyle.b.HeightToolBarSocure = height;
      g->FExcelStyle.b.UserSetTopToolLines = lines;
      TSytleChangeLink ec;
      ec.mode = scm_TopToolIcoButtonUpdate;
      // The text separates buttons with "|" and attaches options to a button with "#", such as
      // gid-1 for its group, id-a for its id or size-big for its size.
      ec.strArr[0] = buttons;
      g->TopToolIcoButtonUpdate("", &ec);
      raise(*g, {esas_size, esas_toolBarSize});
    });
    return g;
  }
  static THtmlVcl regionOf(TExcel& g, const std::string& id) { return g.getHtmlVcl(id); }
  static QRect rectOf(const THtmlVcl& v) {
    return QRect(int(v.area.left), int(v.area.top), int(v.area.width), int(v.area.height));
  }
  // Changes a stored button through a group copy (the shared storage carries it).
  static void editButton(TExcel& g, const std::string& id, const std::function<void(TTopToolButtonIco&)>& edit) {
    for (int32_t i = 0; i < g.FToolButton.Count(); ++i) {
      TTopToolButtonGroup group = g.FToolButton.GetItem(i);
      for (int32_t j = 0; j < group.buttons.Count(); ++j) {
        // This is a copy of the button, so an edit takes effect only through the SetItem below.
        // The loop goes on after a match, so all buttons with this id are changed.
        TTopToolButtonIco b = group.buttons.GetItem(j);
        if (b.ID != id) continue;
        edit(b);
        group.buttons.SetItem(j, b);
      }
    }
  }
  // True when every pixel of the area equals the toolbar background of its row (taken at
  // the toolbar's right end, where nothing is drawn).
  static bool onlyBackground(const QImage& img, const QRect& area, int32_t clearX) {
    // QRect's bottom and right are the last rows and columns inside it, so both loops include
    // them: a height of 20 from y = 60 checks 60 to 79. Comparing row by row allows a background
    // that changes from top to bottom.
    for (int32_t y = area.top(); y <= area.bottom(); ++y)
      for (int32_t x = area.left(); x <= area.right(); ++x)
        if (pixelAt(img, x, y) != pixelAt(img, clearX, y)) return false;
    return true;
  }
};

TEST_F(GridToolbarDraw, RowsStartAt37ForOneLineElse19AndWrapTo50) {
  // Two captions of two characters and two of three: the group is three buttons wide.
  const auto tops = [this](TExcel& g) {
    std::vector<int> out;
    // Subtracting the grid's top of 20 gives positions inside the toolbar. The second row follows
    // 31 pixels below the first, so 37 leads to 68 and 19 to 50.
    for (const char* id : {"bold", "italic", "underline", "strikeout"})
      out.push_back(int(regionOf(g, std::string("g1_toptool_") + id).area.top) - 20);
    return out;
  };
  auto g = toolbar("bold|italic|underline|strikeout", 100, 1);
  EXPECT_EQ(tops(*g), (std::vector<int>{37, 37, 37, 68}));
  g = toolbar("bold|italic|underline|strikeout", 100, 2);
  EXPECT_EQ(tops(*g), (std::vector<int>{19, 19, 19, 50}));
  EXPECT_EQ(regionOf(*g, "g1_toptool_bold").area.left, 10 + 30);
  EXPECT_EQ(regionOf(*g, "g1_toptool_bold").area.height, 26);
}

TEST_F(GridToolbarDraw, GroupsAreSeparatedByALine) {
  const auto g = toolbar("fa-star#gid-1#id-a|fa-star#gid-2#id-b");
  const QImage img = frame([&] { raise(*g, {esas_toolBarIcoChange}); });
  // Each group is one 36-pixel button: the separator at 30 + 36 + 8, the next group 12 on.
  EXPECT_EQ(regionOf(*g, "g1_toptool_a").area.left, 10 + 30);
  EXPECT_EQ(regionOf(*g, "g1_toptool_b").area.left, 10 + 30 + 36 + 8 + 12);
  // The toolbar is 100 high from y = 20, so y = 70 is its middle, while y = 25 lies in the margin
  // the line leaves free. Column 73 shows that the line does not spread to its left.
  EXPECT_EQ(pixelAt(img, 10 + 74, 20 + 50), 0xFF999999u);
  EXPECT_NE(pixelAt(img, 10 + 74, 20 + 5), 0xFF999999u) << "the line keeps 10 pixels off the edges";
  EXPECT_NE(pixelAt(img, 10 + 73, 20 + 50), 0xFF999999u);
}

TEST_F(GridToolbarDraw, ButtonAndArrowRegionsHoverAndTheArrowStrip) {
  const auto g = toolbar("border");
  const THtmlVcl body = regionOf(*g, "g1_toptool_border"), arrow = regionOf(*g, "g1_toptoolarrow_border");
  EXPECT_EQ(body.vclClassify, hvc_toptool);
  EXPECT_EQ(rectOf(body), QRect(40, 57, 26, 26));
  // The arrow begins where the 26-pixel body ends, at 40 + 26 = 66, and sits 8 pixels below its
  // top.
  EXPECT_EQ(rectOf(arrow), QRect(66, 65, 9, 9));
  const QImage plain = frame([&] { raise(*g, {esas_toolBarIcoChange}); });
  EXPECT_NE(pixelAt(plain, 66, 58), ParseColorText("#B0E0E6"));
  // The pointer is resolved against the global list, so the arrow has to be entered there and the
  // list refreshed before the hover call. The point (70, 69) is inside its 9 x 9 region.
  g_htmlVcls->addOrEditVcl(arrow);
  g_htmlVcls->updateNewUserVclList();
  g_htmlVcls->UserCallMouseOver({}, 70, 69);
  const QImage hovered = frame([&] { raise(*g, {esas_toolBarIcoChange}); });
  // y = 58 is above the arrow's region, which starts at 65, so this pixel shows that the strip is
  // taller than the area that reacts to the mouse.
  EXPECT_EQ(pixelAt(hovered, 70, 58), ParseColorText("#B0E0E6")) << "the arrow strip";
  // The frame runs from x - 3 to the arrow's end + 3.
  int framed = 0;
  // Column 37 is the body's left of 40 less 3. Comparing with the unhovered image avoids naming a
  // frame colour, and asking for more than 10 of 26 rows leaves room at the frame's ends.
  for (int32_t y = 57; y < 57 + 26; ++y)
    framed += pixelAt(hovered, 37, y) != pixelAt(plain, 37, y);
  EXPECT_GT(framed, 10) << "the frame's left side at x - 3";
  // Moves the pointer to a point outside the grid, so the global hover state does not stay on the
  // arrow.
  g_htmlVcls->UserCallMouseOver({}, 690, 390);
}

TEST_F(GridToolbarDraw, ColourBars) {
  const auto g = toolbar("fontcolor|cellcolor");
  const THtmlVcl font = regionOf(*g, "g1_toptool_fontcolor"), cell = regionOf(*g, "g1_toptool_cellcolor");
  const auto barPixel = [](const QImage& img, const THtmlVcl& v) {
    // Ten pixels in and 23 down is a point near the bottom of the 26-pixel button, where the
    // colour bar runs.
    return pixelAt(img, int(v.area.left) + 10, int(v.area.top) + 23);
  };
  QImage img = frame([&] { raise(*g, {esas_toolBarIcoChange}); });
  EXPECT_EQ(barPixel(img, font), ParseColorText("#333")) << "no cell, no value";
  EXPECT_EQ(barPixel(img, cell), ParseColorText("#FFF"));
  // A transparent font colour in the selected cell also shows "#333"; a real one shows.
  cellAt(*g, 1, 1).fontColor = 0x00FF0000u;
  cellAt(*g, 1, 1).backGroundColor = 0xFF00FF00u;
  TIntegerArea sel;
  sel.enable = true;
  sel.left = sel.top = sel.right = sel.bottom = 1;
  g->setSelectAreaValue(sel);
  img = frame([&] { raise(*g, {esas_toolBarIcoChange}); });
  EXPECT_EQ(barPixel(img, font), ParseColorText("#333"));
  EXPECT_EQ(barPixel(img, cell), 0xFF00FF00u);
}

TEST_F(GridToolbarDraw, AnEmptyComboboxIsAnEmptyFrame) {
  // The empty list is installed before the toolbar is built, so that the combobox is created
  // without entries.
  g_excelFontFamilies = [] { return std::vector<std::string>{}; };
  const auto g = toolbar("fontname");
  const THtmlVcl box = regionOf(*g, "g1_toptool_fontname");
  EXPECT_EQ(rectOf(box), QRect(40, 57, 190, 26));
  EXPECT_TRUE(regionOf(*g, "g1_toptoolarrow_fontname").ID.empty()) << "comboboxes have no arrow";
  const QImage img = frame([&] { raise(*g, {esas_toolBarIcoChange}); });
  EXPECT_FALSE(onlyBackground(img, QRect(40, 57, 190, 26), 640)) << "the frame";
  // The area is inset by 3 pixels on each side, 43 to 226 inside a box of 40 to 229, so the frame
  // itself is not counted.
  EXPECT_TRUE(onlyBackground(img, QRect(43, 60, 184, 20), 640)) << "nothing inside";
  // With a value the text shows.
  editButton(*g, "fontname", [](TTopToolButtonIco& b) { b.value = "黑体"; });
  const QImage named = frame([&] { raise(*g, {esas_toolBarIcoChange}); });
  EXPECT_FALSE(onlyBackground(named, QRect(43, 60, 184, 20), 640));
}

TEST_F(GridToolbarDraw, BigButtonsShiftTheirGroupAndAreInvisible) {
  const auto g = toolbar("fa-star#gid-1#id-big#size-big|fa-star#gid-1#id-s");
  // The big button comes first in the same group and takes 60 pixels, which moves the small one
  // from 40 to 100. It publishes no region itself.
  EXPECT_EQ(regionOf(*g, "g1_toptool_s").area.left, 10 + 30 + 60);
  EXPECT_TRUE(regionOf(*g, "g1_toptool_big").ID.empty());
}

TEST_F(GridToolbarDraw, AnUnflaggedCycleCopiesTheSlot) {
  const auto g = toolbar("bold|italic");
  const QImage first = frame([&] { raise(*g, {esas_toolBarIcoChange}); });
  editButton(*g, "bold", [](TTopToolButtonIco& b) { b.value = "1"; });  // toggle_on, but no flag
  // The value is already changed in storage, yet without a flag the cached picture is copied as it
  // was. The flagged draw two lines down picks the change up.
  EXPECT_EQ(frame(), first);
  EXPECT_FALSE(regionOf(*g, "g1_toptool_bold").ID.empty()) << "regions are copied every cycle";
  EXPECT_NE(frame([&] { raise(*g, {esas_toolBarIcoChange}); }), first);
}

// ---- drop-down boxes ----

TEST_F(GridToolbarDraw, ADropDownShowsAtMostTwelveEntries) {
  g_excelFontFamilies = [] {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("Font" + std::to_string(i));
    return names;
  };
  const auto g = toolbar("fontname");
  g->setToolDownPopBoxName("fontname");
  // A negative scroll index reads back as 0 after the frame, so the list starts at Font0.
  g->setToolDownPopBoxScrollIndex(-3);
  frame();
  const THtmlVcl box = regionOf(*g, "g1_toptooldownpop_fontname");
  EXPECT_EQ(box.vclClassify, hvc_toptoolpopbox);
  // The box hangs from the button's lower edge, 57 + 26 = 83. Twelve entries of 40 make 480, so
  // Font11 starts at 83 + 440 and Font12 has no region.
  EXPECT_EQ(rectOf(box), QRect(40, 57 + 26, 200, 480));
  EXPECT_EQ(g->toolDownPopBoxScrollIndex(), 0);
  EXPECT_EQ(rectOf(regionOf(*g, "g1_toptooldownpop_fontname_Font11")), QRect(40, 83 + 440, 200, 40));
  EXPECT_TRUE(regionOf(*g, "g1_toptooldownpop_fontname_Font12").ID.empty());
}

TEST_F(GridToolbarDraw, DropDownWidthAndTextPositions) {
  const auto g = toolbar("border");
  editButton(*g, "border", [](TTopToolButtonIco& b) {
    // A width of 120 still gives a box of 200, while the 260 set further down is used as it is:
    // 200 is the lower limit here.
    b.fixedwidth = 120;
    b.child[1].ico = "no_such_icon";
    b.child[2].ico.clear();
  });
  g->setToolDownPopBoxName("border");
  QImage img = frame();
  const THtmlVcl box = regionOf(*g, "g1_toptooldownpop_border");
  EXPECT_EQ(box.area.width, 200);
  const auto textLeft = [&](int entry) {
    // The search area starts one pixel inside the box and 3 below the entry's top, and is 34 high,
    // so borders and neighbouring entries add no ink. Entry 2 is searched from 80 + 3 down.
    const QRect r(int(box.area.left) + 1, int(box.area.top) + 40 * entry + 3, 199 - 2, 34);
    return inkBox(img, r, 0xFFFFFFFFu).left() - int(box.area.left);
  };
  // The two pixels of tolerance allow for the blank space a glyph may have on its left.
  EXPECT_GE(textLeft(2), 8);
  EXPECT_LE(textLeft(2), 10) << "no icon: text at 8";
  EXPECT_GE(textLeft(1), 38);
  EXPECT_LE(textLeft(1), 40) << "an unknown icon keeps its place";
  EXPECT_LT(textLeft(0), 38) << "a known icon is drawn in its place";
  editButton(*g, "border", [](TTopToolButtonIco& b) { b.fixedwidth = 260; });
  frame();
  EXPECT_EQ(regionOf(*g, "g1_toptooldownpop_border").area.width, 260);
  // The entry setborder has index 7, so it starts 7 * 40 = 280 below the box's top.
  EXPECT_EQ(regionOf(*g, "g1_toptooldownpop_border_setborder").area.top, 83 + 7 * 40);
}

}  // namespace

namespace {

// ---- resize handles on the cell edges ----

class GridEdgeHandles : public GridDrawTest {
 protected:
  std::vector<std::string> handles(TExcel& g) {
    std::vector<std::string> out;
    for (const std::string& r : regions(g))
      if (r.find("_excel_edge_") != std::string::npos) out.push_back(r);
    return out;
  }
};

TEST_F(GridEdgeHandles, OnlyWithoutIndexAndWithDragging) {
  const auto g = grid(3, 3, 10, 20, 400, 300);
  frame([&] { raise(*g, {esas_size}); });
  EXPECT_TRUE(handles(*g).empty()) << "no dragging";
  g_domTree.findDomInTree("g1")->addCurStyle("drag-size", "1");
  // With column 2 at zero width, column 3 begins where column 1 ends, so its right edge is at w1 +
  // w3 and no handle hs_2 is expected.
  g->FGrid.setOneColWidth(2, 0);  // no handle for a zero-width column
  frame([&] { raise(*g, {esas_size}); });
  const int32_t w1 = g->FGrid.getColWidthInMain(1), w3 = g->FGrid.getColWidthInMain(3);
  const int32_t h1 = g->FGrid.getRowHeightInMain(1);
  const std::vector<std::string> got = handles(*g);
  const auto n = [](int32_t v) { return std::to_string(v); };
  const TExcelStyleV2& s = g->FExcelStyle;
  const int32_t x0 = 10 + s.b.CellTopLeftFiexdAreaLeft, y0 = 20 + s.b.CellTopFiexdAreaTop;
  // A handle is 5 pixels thick and ends on its edge: a column 90 wide has it at 85. Column handles
  // are as tall as row 1, and row handles as wide as column 1. Order matters in the comparison,
  // columns first.
  std::vector<std::string> want = {
      "g1_excel_edge_hs_1@" + n(x0 + w1 - 5) + "," + n(y0) + ",5," + n(h1),
      "g1_excel_edge_hs_3@" + n(x0 + w1 + w3 - 5) + "," + n(y0) + ",5," + n(h1),
  };
  for (int32_t r = 1; r <= 3; ++r)
    want.push_back("g1_excel_edge_vs_" + n(r) + "@" + n(x0) + "," + n(y0 + r * h1 - 5) + "," + n(w1) + ",5");
  EXPECT_EQ(got, want);

  frame([&] {
    g->FExcelStyle.b.showIndex = true;
    raise(*g, {esas_size, esas_indexShowHide});
  });
  // With the index shown, the index bars carry resize strips of their own, under "_excel_index_"
  // names.
  EXPECT_TRUE(handles(*g).empty());
}

TEST_F(GridEdgeHandles, AnEdgeOnTheClipEndCounts) {
  const auto g = grid(2, 2, 10, 20, 400, 300);
  g_domTree.findDomInTree("g1")->addCurStyle("drag-size", "1");
  frame([&] { raise(*g, {esas_size}); });
  // Column 2 made to end exactly at the drawn cells' right edge.
  const int32_t cellsW = g->FExcelStyle.b.CellsWidthDraw;
  g->FGrid.setOneColWidth(2, cellsW - g->FGrid.getColWidthInMain(1));
  frame([&] { raise(*g, {esas_size}); });
  bool found = false;
  for (const std::string& h : handles(*g)) found |= h.rfind("g1_excel_edge_hs_2@", 0) == 0;
  EXPECT_TRUE(found);
}

TEST_F(GridEdgeHandles, DataRowsOfADataTableGetNone) {
  const auto g = grid(6, 3, 10, 20, 400, 300);
  g_domTree.findDomInTree("g1")->addCurStyle("drag-size", "1");
  makeLayui(*g, 1, {{.field = "a"}, {.field = "b"}, {.field = "c"}});
  frame([&] { raise(*g, {esas_size}); });
  int32_t columns = 0;
  for (const std::string& h : handles(*g)) {
    columns += h.find("_excel_edge_hs_") != std::string::npos;
    const size_t at = h.find("_excel_edge_vs_");
    if (at != std::string::npos) {
      // "_excel_edge_vs_" is 15 characters long, so the row number starts at at + 15, and stoi
      // stops at the "@" that follows.
      EXPECT_EQ(std::stoi(h.substr(at + 15)), 1) << h << ": only the header row";
    }
  }
  // Without this count the test would also pass if no handle were published.
  EXPECT_GE(columns, 1) << "columns stay resizable";
}

}  // namespace

namespace {

using GridToolbarSeams = GridDrawTest;

TEST_F(GridToolbarSeams, TheDrawingFillsTheFamiliesFromTheSystemAndNeedsASurfaceForThePanel) {
  const std::vector<std::string> families = GetSystemFontList();
  ASSERT_FALSE(families.empty());
  ASSERT_TRUE(g_excelFontFamilies);
  EXPECT_EQ(g_excelFontFamilies(), families);
  TTopToolButtonIco b;
  ASSERT_TRUE(defaultTopToolButton("fontname", b));
  // The font button's entries are built from the families, one for each.
  EXPECT_EQ(b.child.size(), families.size());
  // With exceptions turned off, bad text gives a discarded value, which the is_array check then
  // reports.
  const nlohmann::json list = nlohmann::json::parse(fontNameListText(families), nullptr, false);
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list.size(), families.size());
  // No page host here: no surface, so no panel, and the colour arrow does nothing.
  ASSERT_TRUE(g_excelColorPanelFactory);
  EXPECT_EQ(g_excelColorPanelFactory(-999, 0, 200, 200), nullptr);
}

}  // namespace
