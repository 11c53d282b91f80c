// The grid's hit regions through a drawing seam that registers regions without pixels:
// publishing and hit tests, hover, click routing, cell clicks and double clicks, the resize
// drag, index selection and cell screen areas; and the main thread's hit tests, hovers and
// clicks against a drawing thread.
#include <set>
#include <thread>

#include "grid_fixture.h"
#include "runtime/clock.h"
#include "sheet/grid/excel_draw_seam.h"

namespace {

// Runs the grid's pointer handling on made-up regions instead of painted ones. A test puts regions
// in toDraw; draw() then calls the seam, which copies them to the back list and publishes it, and
// only then can hit tests and hovers find them. Clicks and resize drags work on a region that is
// passed in or pressed on. Many pointer calls only post commands: queued() and takeQueued() show
// what was posted, and drain() applies it, so resized grid state is checked after a drain.
THtmlVcl region(const std::string& id, THtmlVclClassify kind, float l, float t, float w, float h,
                std::vector<std::string> values = {}) {
  THtmlVcl v;
  v.ID = id;
  v.vclClassify = kind;
  v.domBase.ID = "g1";
  v.area.left = l;
  v.area.top = t;
  v.area.width = w;
  v.area.height = h;
  v.setValue(values);
  return v;
}

// Row and column are in both the ID and the values, and the place follows from them: cell 2,1
// reaches from 100,80 to 200,120.
THtmlVcl cellRegion(int32_t r, int32_t c) {
  return region("g1_excel_cell_" + std::to_string(r) + "_" + std::to_string(c), hvc_excel_cell, float(c * 100),
                float(r * 40), 100, 40, {std::to_string(r), std::to_string(c)});
}

class GridRegions : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    TExcelDrawingSeam s;
    // The lambda keeps a pointer to the fixture, so the seam has to be removed in TearDown before
    // the fixture goes away.
    s.draw = [this](TExcel& g, QPainter*, const std::string&) {
      std::vector<THtmlVcl> regions;
      {
        std::lock_guard<std::mutex> l(drawLock);
        regions = toDraw;
      }
      const uint64_t back = g.ExcelVclBackLink();
      // The back list is emptied before it is filled because the two lists take turns: it may
      // still hold an earlier draw, whose regions would otherwise turn up in hit tests again.
      g_vcllink.clearLink(back);
      for (const THtmlVcl& v : regions) g_vcllink.pushToTail(back, v);
      g.publishDrawnRegions();
    };
    installExcelDrawingSeam(std::move(s));
    for (auto& list : repaint) list.Initialize();
    g_pageModelHooks.drawSlotRepaintVcls = [this](int32_t slot) -> TVekArray<THtmlVcl>* {
      return slot >= 0 && slot < 17 ? &repaint[slot] : nullptr;
    };
    g_pageModelHooks.picker.clickDom = [this](const THtmlVcl& v) { noteHook("picker click " + v.ID); };
    g_pageModelHooks.picker.checkNeedHideThenHide = [this](const THtmlVcl& v) { noteHook("picker check " + v.ID); };
  }
  void TearDown() override {
    // Goes first since the seam uses this fixture. The repaint lists are finalized last because
    // the hook from SetUp hands out pointers to them.
    resetExcelDrawingSeam();
    GridTest::TearDown();
    for (auto& list : repaint) list.Finalize();
  }
  // Draws the regions twice, so that both lists hold them (hover reads the back list).
  void drawTwice(TExcel& g, std::vector<THtmlVcl> regions) {
    toDraw = std::move(regions);
    g.draw(nullptr, "g1");
    g.draw(nullptr, "g1");
  }
  std::vector<std::string> repaintIds(int32_t slot) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < repaint[slot].Count(); ++i) {
      THtmlVcl v;
      if (repaint[slot].TryGetItem(i, v)) out.push_back(v.ID + (v.mouse_over_status == dmos_mouse_in ? " in" : " out"));
    }
    return out;
  }
  // Leaves the queue as it is, so counts add up over several clicks until the queue is taken.
  std::vector<TSytleChangeLink> queuedOf(TSytleChangeLinkMode mode) {
    std::vector<TSytleChangeLink> out;
    for (const TQueued& q : queued())
      if (q.command.mode == mode) out.push_back(q.command);
    return out;
  }
  std::mutex drawLock;
  std::vector<THtmlVcl> toDraw;
  TVekArray<THtmlVcl> repaint[17];
};

TEST_F(GridRegions, HitTestsFindTheLastRegisteredRegionInclusiveOfItsEdges) {
  const auto g = sizedGrid(5, 5);
  EXPECT_TRUE(g->vclInBoundBox(-500, -500)) << "no box before the first draw";
  toDraw = {region("g1_a", hvc_excel_cell, 0, 0, 10, 10), region("g1_b", hvc_excel_cell, 10, 0, 10, 10),
            region("g1_c", hvc_excel_cell, 5, 5, 10, 10)};
  g->draw(nullptr, "g1");
  struct TCase {
    float x, y;
    const char* id;
  } const cases[] = {{0, 0, "g1_a"}, {10, 2, "g1_b"}, {5, 5, "g1_c"}, {20, 10, "g1_b"}, {15, 15, "g1_c"},
                     {21, 5, ""},    {-1, 0, ""}};
  // The regions overlap: 10,2 lies on the right edge of a and the left edge of b, and b wins
  // because it was registered later. 5,5 goes to c for the same reason, while 20,10 shows that b's
  // far corner still counts.
  for (const TCase& c : cases) EXPECT_EQ(g->getVclByXY(c.x, c.y).ID, c.id) << c.x << "," << c.y;
  const TDomStyleArea box = g->getVclBoxArea();
  // The box is the union of the three regions: b reaches to x 20 and c to y 15.
  EXPECT_EQ((std::vector<float>{box.left, box.top, box.width, box.height}), (std::vector<float>{0, 0, 20, 15}));
  EXPECT_TRUE(g->vclInBoundBox(20, 15));
  EXPECT_FALSE(g->vclInBoundBox(20.5f, 15));
  EXPECT_EQ(g->getHtmlVcl("g1_b").area.left, 10);
  EXPECT_TRUE(g->getHtmlVcl("").ID.empty());

  toDraw.clear();  // a draw without regions: no box, every point accepted, nothing found
  g->draw(nullptr, "g1");
  EXPECT_TRUE(g->vclInBoundBox(500, 500));
  EXPECT_EQ(g->getVclBoxArea().width, 0);
  EXPECT_TRUE(g->getVclByXY(5, 5).ID.empty());
  toDraw = {region("g1_d", hvc_excel_cell, 100, 100, 1, 1)};
  g->draw(nullptr, "g1");
  EXPECT_FALSE(g->vclInBoundBox(5, 5));

  EXPECT_EQ(g->getVclByXY(100, 100).ID, "g1_d");
}

TEST_F(GridRegions, HoverRepaintsDataRowsAndPagerItems) {
  const auto g = sizedGrid(6, 6);
  makeLayui(*g, 1, {{.field = "a"}, {.field = "b"}, {.field = "c"}, {.field = "d"}, {.field = "e"}, {.field = "f"}});
  {
    TExcel::TLock l(*g);
    g->FLayuiStyle.row_color = 0xFFFFFFFFu;
    g->FLayuiStyle.row_over_color = 0xFFEEEEEEu;
  }
  const THtmlVcl item1 = region("g1_layuipagelist_page_1", hvc_LayuiPage_pageitem, 0, 500, 20, 20);
  const THtmlVcl item2 = region("g1_layuipagelist_page_2", hvc_LayuiPage_pageitem, 20, 500, 20, 20);
  drawTwice(*g, {cellRegion(3, 2), cellRegion(3, 5), cellRegion(4, 5), item1, item2,
                 region("g1_excel_index_null", hvc_excel_index, 0, 0, 40, 30)});
  // Slot 9 is cleared first so that it shows the marks of this one move, and the queue is drained
  // so that whatever the hover posted is applied before the slot is read.
  const auto hover = [&](const std::string& id, TDomMouseOverStaus m = dmos_mouse_in) {
    slots[9].Clear();
    g->vclMouseMoveChange(id, m);
    drain();
  };
  const auto rowsMarked = [&] {
    std::set<std::string> rows;
    for (const std::string& cell : slotCells(9)) rows.insert(cell.substr(0, cell.find(',')));
    return std::vector<std::string>(rows.begin(), rows.end());
  };
  hover("g1_excel_cell_3_2");
  EXPECT_EQ(rowsMarked(), (std::vector<std::string>{"3"}));
  hover("g1_excel_cell_3_5");
  EXPECT_TRUE(rowsMarked().empty()) << "same row: only the column is remembered";
  EXPECT_EQ(g->FLastHoverCol, 5);
  hover("g1_excel_cell_4_5");
  // Both rows need repainting: 3 loses the hover colour and 4 gains it.
  EXPECT_EQ(rowsMarked(), (std::vector<std::string>{"3", "4"}));

  hover(item1.ID);
  EXPECT_EQ(repaintIds(11), (std::vector<std::string>{item1.ID + " in"}));
  EXPECT_EQ(rowsMarked(), std::vector<std::string>{}) << "a pager item keeps the hovered row";
  repaint[11].Clear();
  hover(item2.ID);
  EXPECT_EQ(repaintIds(11), (std::vector<std::string>{item1.ID + " out", item2.ID + " in"}));
  EXPECT_EQ(g->lastHoverPageItemID(), item2.ID);
  repaint[11].Clear();
  hover("g1_excel_index_null");  // any other region un-hovers the item and the data row
  EXPECT_EQ(repaintIds(11), (std::vector<std::string>{item2.ID + " out"}));
  EXPECT_EQ(rowsMarked(), (std::vector<std::string>{"4"}));
  EXPECT_EQ(g->FLastHoverRow, 0);
  hover("g1_gone");  // unknown regions change nothing
  EXPECT_TRUE(rowsMarked().empty());
}

TEST_F(GridRegions, ClicksAreRoutedByKind) {
  const auto g = sizedGrid(10, 4);
  element("g2");
  g_domTree.TakeSnapshot();
  struct TCase {
    THtmlVcl vcl;
    TSytleChangeLinkMode posted;  // scm_none: nothing queued
    const char* hook;             // beyond the picker's own check
  } const cases[] = {
      {region("g1_excel_index_h_2", hvc_excel_index, 0, 0, 1, 1), scm_setSelectArea, ""},
      {region("g1_excel_vscroller_up", hvc_excel_vscroller, 0, 0, 1, 1), scm_scrollV, ""},
      {region("g1_excel_vscroller_div", hvc_excel_vscroller, 0, 0, 1, 1), scm_none, ""},
      {region("g1_excel_hscroller_left", hvc_excel_hscroller, 0, 0, 1, 1), scm_none, ""},
      {region("g1_excel_index_hs_2", hvc_excel_ColWidthRowHeightChange, 0, 0, 1, 1), scm_none, ""},
      {region("g1_toptooldownpop_x", hvc_toptoolpopbox, 0, 0, 1, 1), scm_none, ""},
      {region("list_7", hvc_list_item, 0, 0, 1, 1), scm_none, "picker click list_7"},
      {region("combo_b", hvc_combobox_ico_button, 0, 0, 1, 1), scm_none, "picker click combo_b"},
  };
  // In these cases the picker's check runs first, followed by at most one command or picker click.
  // Both logs are emptied beforehand, so each case is judged alone.
  for (const TCase& c : cases) {
    takeQueued();
    clearHookCalls();
    g->clickEvent(c.vcl);
    std::vector<TSytleChangeLinkMode> modes;
    for (const TSytleChangeLink& q : takeQueued()) modes.push_back(q.mode);
    EXPECT_EQ(modes, c.posted == scm_none ? std::vector<TSytleChangeLinkMode>{}
                                          : std::vector<TSytleChangeLinkMode>{c.posted})
        << c.vcl.ID;
    std::vector<std::string> want{"picker check " + c.vcl.ID};
    if (*c.hook) want.push_back(c.hook);
    EXPECT_EQ(hookCalls(), want) << c.vcl.ID;
  }
  // Any click outside an open toolbar drop-down closes it; the page lists close too.
  g->setToolDownPopBoxName("font");
  g->setDrawPageLists(true, true);
  // A click on the toolbar button named like the open drop-down leaves it open; the cell click
  // after it closes it and both page lists, and ends in a repaint.
  g->clickEvent(region("g1_toptool_font", hvc_toptool, 0, 0, 1, 1));
  EXPECT_EQ(g->toolDownPopBoxName(), "font");
  g->clickEvent(region("", hvc_excel_cell, 0, 0, 1, 1));
  EXPECT_EQ(g->toolDownPopBoxName(), "");
  EXPECT_FALSE(g->drawPageList() || g->drawLimitList());
  ASSERT_FALSE(queued().empty());
  EXPECT_EQ(queued().back().command.mode, scm_repaint);
  EXPECT_EQ(queued().back().logText, "closeToolDownPopBox");
}

TEST_F(GridRegions, ACellClickEditsAndTheSecondWithin500msIsADoubleClick) {
  TFakeClock clock;
  const auto g = sizedGrid(10, 4);
  current->define("OnExcelCellDoubleClick");
  // Returns the edits posted so far, not those of this click alone, because the queue isn't
  // emptied between clicks.
  const auto click = [&](int32_t r, int32_t c) {
    g->clickEvent(cellRegion(r, c));
    return int32_t(queuedOf(scm_setCellEdit).size());
  };
  takeQueued();
  EXPECT_EQ(click(2, 3), 1);
  // Exactly 500 ms still pairs with the first click. The third click comes at 510 and opens a new
  // pair; the fourth comes at 1011, 501 ms later, which is too late to complete it.
  clock.Advance(500);
  EXPECT_EQ(click(2, 3), 1) << "double click: no second edit";
  EXPECT_EQ(current->calls(), (std::vector<TGridPage::TCall>{{"OnExcelCellDoubleClick", {"2", "3"}}}));
  clock.Advance(10);
  EXPECT_EQ(click(2, 3), 2) << "a third click starts a new pair";
  clock.Advance(501);
  EXPECT_EQ(click(2, 3), 3);
  clock.Advance(1);
  EXPECT_EQ(click(2, 4), 4) << "another cell is never a double click";
  EXPECT_EQ(current->calls().size(), 1u);
  EXPECT_FALSE(g->noteCellPointerClick(0, 4));
}

TEST_F(GridRegions, ResizeDragsGiveTheDraggedSizeWithTheirFloors) {
  const auto g = sizedGrid(10, 4);
  g->FRememberColWidth = true;
  struct TCase {
    const char* id;
    THtmlVclClassify kind;
    const char* dom;
    float dx, dy;
    // Columns start 90 wide. Dragging by -100 stops at a floor, 40 for the edge region and 5 for
    // the index one; 10.4 makes 100.4, kept as 100. The last two cases post nothing: one region
    // belongs to g2, the other is a plain index box and not a resize handle.
    int32_t col, width;  // 0: nothing posted
  } const cases[] = {
      {"g1_excel_edge_hs_2", hvc_excel_ColWidthRowHeightChange, "g1", -100, 0, 2, 40},
      {"g1_excel_index_hs_2", hvc_excel_ColWidthRowHeightChange, "g1", -100, 0, 2, 5},
      {"g1_excel_index_hs_3", hvc_excel_ColWidthRowHeightChange, "g1", 10.4f, 0, 3, 100},
      {"g2_excel_index_hs_3", hvc_excel_ColWidthRowHeightChange, "g2", 50, 0, 0, 0},
      {"g1_excel_index_h_3", hvc_excel_index, "g1", 50, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    THtmlVcl v = regionOf(c.id, c.dom, c.kind);
    v.setValue({c.col ? std::to_string(c.col) : "3"});
    pressOn(v);
    takeQueued();
    // The press lands 5 inside the region, so adding 5 here makes dx and dy the exact drag
    // distance.
    g->reSetColWidthOrRowHeight(v.area.left + 5 + c.dx, v.area.top + 5 + c.dy);
    if (c.width == 0) {
      EXPECT_TRUE(queued().empty()) << c.id;
      continue;
    }
    drain();
    EXPECT_EQ(g->FGrid.getColWidthInMain(c.col), c.width) << c.id;
    EXPECT_TRUE(g->FExcelStyle.b.accountStatus.has(esas_colsChange));
    // Back to 90, so that a later case starts from the same width.
    g->FGrid.setOneColWidth(c.col, 90);
  }
  EXPECT_EQ(storage.count("excelcolw|" + g->DictKey()), 1u);

  THtmlVcl row = regionOf("g1_excel_index_vs_4", "g1", hvc_excel_ColWidthRowHeightChange);
  row.setValue({"4"});
  pressOn(row);
  g->reSetColWidthOrRowHeight(row.area.left + 5, row.area.top + 5 - 100);
  drain();
  EXPECT_EQ(g->FGrid.getRowHeightInMain(4), 5);

  THtmlVcl col = regionOf("g1_excel_index_hs_4", "g1", hvc_excel_ColWidthRowHeightChange);
  col.setValue({"4"});
  pressOn(col);
  g->reSetColWidthOrRowHeight(col.area.left + 25, col.area.top + 5);
  // The command has to be waiting before the column is deleted. Applying it to the missing column
  // 4 must then leave the count at 3.
  ASSERT_EQ(queuedOf(scm_reSetColWidthOrRowHeight).size(), 1u);
  {
    TExcel::TLock l(*g);
    g->FGrid.deleteCol(4);  // gone before the command applies
  }
  drain();
  EXPECT_EQ(g->FGrid.getColCountInMain(), 3);
}

TEST_F(GridRegions, IndexClicksAndDragsSelectWholeRowsAndColumns) {
  const auto g = sizedGrid(10, 4);
  g_domTree.TakeSnapshot();
  // Boxes are 10 wide and each new one gets a left 20 further on, so a press 5 inside one can't
  // land on another.
  const auto box = [](const std::string& id, float left, const char* n) {
    THtmlVcl v = region(id, hvc_excel_index, left, 2000, 10, 10, {n});
    return v;
  };
  const auto clickWith = [&](const THtmlVcl& down, const THtmlVcl& up) {
    g_htmlVcls->addOrEditVcl(down);
    g_htmlVcls->addOrEditVcl(up);
    g_htmlVcls->updateNewUserVclList();
    takeQueued();
    // The release clicks the released box while the pressed one is still known.
    g_htmlVcls->OnVclClick = [&](const std::string&) { g->clickEvent(up); };
    g_htmlVcls->UserCallMouseDown(mbLeft, {}, down.area.left + 5, down.area.top + 5);
    g_htmlVcls->UserCallMouseUp(mbLeft, {}, up.area.left + 5, up.area.top + 5);
    // The callback refers to this call's locals, so it must not outlive the call.
    g_htmlVcls->OnVclClick = nullptr;
    const auto posted = queuedOf(scm_setSelectArea);
    if (posted.empty()) return std::vector<int32_t>{};
    const auto& i = posted.back().int32;
    // The order is left column, top row, right column, bottom row. Pressing row 7 and releasing on
    // row 3 of the 10 by 4 sheet gives 1, 3, 4, 7: the ends are put in order and the columns span
    // the full width.
    return std::vector<int32_t>{i[0], i[1], i[2], i[3]};
  };
  EXPECT_EQ(clickWith(box("g1_excel_index_v_7", 0, "7"), box("g1_excel_index_v_3", 20, "3")),
            (std::vector<int32_t>{1, 3, 4, 7}));
  EXPECT_EQ(clickWith(box("g1_excel_index_h_4", 40, "4"), box("g1_excel_index_h_2", 60, "2")),
            (std::vector<int32_t>{2, 1, 4, 10}));
  EXPECT_EQ(clickWith(box("g1_excel_index_v_5", 80, "5"), box("g1_excel_index_v_5", 80, "5")),
            (std::vector<int32_t>{1, 5, 4, 5}));
  // The corner box has no number and selects the whole sheet, whereas 0 or x as a number selects
  // nothing.
  EXPECT_EQ(clickWith(box("g1_excel_index_null", 100, ""), box("g1_excel_index_null", 100, "")),
            (std::vector<int32_t>{1, 1, 4, 10}));
  EXPECT_EQ(clickWith(box("g1_excel_index_h_0", 120, "0"), box("g1_excel_index_h_0", 120, "0")),
            std::vector<int32_t>{});
  EXPECT_EQ(clickWith(box("g1_excel_index_v_x", 140, "x"), box("g1_excel_index_v_x", 140, "x")),
            std::vector<int32_t>{});
}

TEST_F(GridRegions, ScreenAreasClipToTheViewportAndTheEditorKeepsAPixel) {
  const auto g = sizedGrid(20, 5);
  TDom* d = g_domTree.findDomInTree("g1");
  d->drawStyle.FShowArea.left = 10;
  d->drawStyle.FShowArea.top = 20;
  g_domTree.TakeSnapshot();
  {
    TExcel::TLock l(*g);
    TIntegerArea m;
    m.enable = true;
    m.left = 2, m.top = 2, m.right = 3, m.bottom = 3;
    g->FGrid.mergeCell(m);
    g->FGrid.setOneRowHeight(6, 8);
  }
  const auto scrollTo = [&](int32_t pos) {
    TExcel::TLock l(*g);
    g->FExcelStyle.b.ScrollerV.FScrollPos = pos;
    TSytleChangeLink publish;
    publish.mode = scm_accountinfoBegin;
    g->runStyleChangeLink(publish);
  };
  const auto area = [&](int32_t r, int32_t c, bool edit) {
    float L, T, W, H;
    const bool ok = edit ? g->getCellScreenEditArea(r, c, L, T, W, H) : g->getCellScreenArea(r, c, L, T, W, H);
    return ok ? std::vector<float>{L, T, W, H} : std::vector<float>{};
  };
  scrollTo(20);
  // Rows are 40 high and columns 90 wide, and the viewport starts at 10,20. Scrolled by 20, row 1
  // shows its lower 20 at the top edge.
  EXPECT_EQ(area(1, 1, false), (std::vector<float>{10, 20, 90, 20})) << "half scrolled away";
  // Cell 3,2 lies inside the merge that starts at 2,2, so it gets the whole merged area: top 20 +
  // 40 - 20 = 40, size 2 x 90 by 2 x 40.
  EXPECT_EQ(area(3, 2, false), (std::vector<float>{100, 40, 180, 80})) << "the merged area";
  // The editor sits 5 inside the cell on each side: top 20 + 5 x 40 - 20 + 5 = 205. The height
  // would be 8 - 10, below zero, so it is held at 1.
  EXPECT_EQ(area(6, 1, true), (std::vector<float>{15, 205, 80, 1})) << "8 pixels high";
  scrollTo(60);
  EXPECT_EQ(area(1, 1, false), std::vector<float>{});
  // Row 1 ends at 40 and is out of view at 60, so the plain area reports failure, yet the editor
  // still gets a place.
  EXPECT_EQ(area(1, 1, true), (std::vector<float>{15, 25, 80, 1})) << "5 below the viewport's top";
  EXPECT_EQ(area(0, 1, true), std::vector<float>{});
}

// The main thread hit-tests, hovers and clicks while the draw thread draws and swaps the
// lists: every hit is a region of one whole draw.
using GridRegionThreads = GridRegions;

TEST_F(GridRegionThreads, HitTestsSeeWholeDrawsWhileTheDrawThreadSwaps) {
  const auto g = sizedGrid(10, 4);
  // Both lists cover the same places under different IDs, so a hit tells which draw it came from.
  std::vector<THtmlVcl> even, odd;
  for (int32_t r = 1; r <= 5; ++r) {
    even.push_back(cellRegion(r, 1));
    THtmlVcl o = cellRegion(r, 1);
    o.ID += "_odd";
    odd.push_back(o);
  }
  std::atomic<bool> stop{false};
  std::thread drawer([&] {
    for (int i = 0; !stop.load(); ++i) {
      {
        std::lock_guard<std::mutex> l(drawLock);
        toDraw = i % 2 ? odd : even;
      }
      g->draw(nullptr, "g1");
      // Applies, on this thread, the commands that the main thread's hovers and clicks post
      // meanwhile.
      drain();
    }
  });
  int hits = 0;
  for (int i = 0; i < 3000; ++i) {
    // 150,100 is the middle of cell 2,1 in both lists. An empty hit is allowed since the first
    // draw may not be published yet; the count of hits is checked at the end so that the loop
    // can't pass without testing anything.
    const THtmlVcl v = g->getVclByXY(150, 100);
    if (!v.ID.empty()) {
      ++hits;
      EXPECT_TRUE(v.ID == "g1_excel_cell_2_1" || v.ID == "g1_excel_cell_2_1_odd") << v.ID;
    }
    (void)g->vclInBoundBox(150, 100);
    (void)g->getVclBoxArea();
    g->vclMouseMoveChange(v.ID, dmos_mouse_in);
    if (i % 50 == 0) g->clickEvent(cellRegion(2, 1));
  }
  stop = true;
  drawer.join();
  EXPECT_GT(hits, 0);
}

}  // namespace
