// Bubble tips: the box-shadow text, picture sizes, placement with its flips, clamps and
// bounds, list rows and grid cells, hide logging, the button's look and its click.
#include <QImage>
#include <QPainter>

#include "page/engine/box_shadow.h"
#include "page/engine/draw_fixture.h"
#include "page/engine/tip_place.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/list_item.h"

namespace {

// Checks bubble tips from the text of their settings down to the click on their button. The first
// two tests call the parsers directly, with no page. The rest build a small element tree in which
// the tip "t" points at another element, let accountTipPlace work out the side, the picture and
// the final box, and then read the result from the tip's style, the tip cache and the "tip" log.
// The tree, the region registry and the page hooks are shared globals, so cases that start afresh
// clear the tree and the cached pictures first. Drawing has to come before the mouse calls,
// because it is drawing that registers the button's region.
TEST(BoxShadowText, ReadsOffsetsBlurAndColourWithinTheLimit) {
  const TAlphaColor fallback = ParseColorText("rgba(0,0,0,0.18)");
  // On failure the expected numbers are still 0, 4, 12 and the fallback colour, so a caller that
  // ignores ok gets a usable default shadow.
  struct TCase {
    const char* text;
    bool ok;
    float x, y, blur;
    TAlphaColor colour;
  } cases[] = {
      {"0 4px 12px rgba(0,0,0,0.18)", true, 0, 4, 12, fallback},
      {"inset 2px 3px", true, 2, 3, 12, fallback},
      {"1 2 3 4 #ff0000", true, 1, 2, 3, 0xFFFF0000u},
      {"RGBA(1, 2, 3, 0.5) 1PX -1px", true, 1, -1, 12, ParseColorText("rgba(1,2,3,0.5)")},
      {"2px 3px -5px", true, 2, 3, 0, fallback},
      {"none", false, 0, 4, 12, fallback},
      {"  ", false, 0, 4, 12, fallback},
      {"5px", false, 0, 4, 12, fallback},
      {"1e9 -1e9px 1e9", true, 4960, -4960, 4960, fallback},
      {"1e30 2px", false, 0, 4, 12, fallback},
      {"inf nan 2px", false, 0, 4, 12, fallback},
      {"abc 2 3", true, 2, 3, 12, fallback},
      {"1,5px 2px", false, 0, 4, 12, fallback},
  };
  // Words that are no number are passed over, so "abc 2 3" reads as 2 and 3. "1e30 2px" fails
  // because 1e30 is dropped, which leaves one number where two offsets are needed. 1e9 is still
  // read, but held to 4960. A third number is the blur, which stays 12 when absent and becomes 0
  // when negative.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const TBoxShadow s = parseBoxShadow(c.text);
    EXPECT_EQ(s.ok, c.ok);
    EXPECT_EQ(s.offsetX, c.x);
    EXPECT_EQ(s.offsetY, c.y);
    EXPECT_EQ(s.blur, c.blur);
    EXPECT_EQ(s.color, c.colour);
  }
  // The counts fit a third of the blur, rounded and held between 1 and 5: 12 gives 4, a blur of 1
  // rounds to 0 and is raised to 1, and 4960 stops at 5.
  EXPECT_EQ(shadowLayerCount(1), 1);
  EXPECT_EQ(shadowLayerCount(4.5f), 2);  // 1.5 rounds to even
  EXPECT_EQ(shadowLayerCount(12), 4);
  EXPECT_EQ(shadowLayerCount(4960), 5);
  // The shift by 24 leaves the alpha byte. 0x2E is 46, and 46 x 0.42 = 19.32 is cut to 19.
  EXPECT_EQ(shadowLayerColor(0x2E000000u, 1) >> 24, 19u);  // 46 x 0.42
  EXPECT_EQ(shadowLayerColor(0x01000000u, 4) >> 24, 1u);   // never below 1
}

// Rows and columns count from 1, which is why "r0c3" and "0,3" fail although their form is right.
// Spaces around the text and around the numbers are allowed, and the letters may be in either
// case.
TEST(TipCellReferences, ThreeFormsAndTheirFailures) {
  struct TCase {
    const char* text;
    bool ok;
    int row, col;
  } cases[] = {{"r2c3", true, 2, 3}, {" R2C3 ", true, 2, 3}, {"2,3", true, 2, 3}, {"2:3", true, 2, 3},
               {" 2 , 3 ", true, 2, 3}, {"r0c3", false, 0, 0}, {"rc", false, 0, 0}, {"2", false, 0, 0},
               {"0,3", false, 0, 0}, {"a,b", false, 0, 0}, {"", false, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t row = -1, col = -1;
    EXPECT_EQ(parseTipCellRef(c.text, row, col), c.ok);
    // On failure the test makes no demand on row and col, so callers must look at the return value
    // before using them.
    if (c.ok) {
      EXPECT_EQ(std::make_pair(row, col), std::make_pair(c.row, c.col));
    }
  }
}

// Fixture for tips on an 800 x 600 surface. The expected flips and clamps are worked out from that
// size, so changing it means recomputing the placement numbers.
class TipTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // Set after the base SetUp, so that nothing done there can replace the size.
    surfaceW = 800, surfaceH = 600;
  }
  // Adds the tip under the fixed id "t", the same id the tests use to fetch its picture from the
  // cache. Its own rectangle is left at zero because accountTipPlace fills in the real one.
  TDom* tip(const std::string& target, const std::string& dir = "", TDom* parent = nullptr) {
    TDom* t = add("t", "bubble", parent, 0, 0, 0, 0);
    t->drawStyle.FTipTarget = target;
    t->drawStyle.FTipDir = dir;
    t->drawStyle.FFullArea.width = 0;  // 220 wide
    return t;
  }
  // Returns the box that accountTipPlace wrote. A width of 0 in it means the tip is hidden.
  TDomStyleArea placed(TDom* t) { return t->drawStyle.FShowArea; }
};

TEST_F(TipTest, PictureSizesForTextButtonAndShadow) {
  add("target", "div", nullptr, 100, 50, 40, 20);
  TDom* t = tip("target");
  page->buildTipBitmap(t, "bottom", "topleft", 0);
  // The entry is fetched once and read again after later builds, so a rebuild has to update this
  // same entry and not replace it.
  PTTipCacheDraw e = page->getTipCache("t");
  EXPECT_EQ(e->draw.cacheWidth, 220);
  EXPECT_EQ(e->draw.cacheHeight, 36 + 8) << "36 high with the arrow's 8 above";
  EXPECT_EQ(e->boxOy, 8);
  // The arrow's point is given in picture coordinates. With "topleft" it lies 18 from the left, on
  // the top edge.
  EXPECT_EQ(e->arrowTipX, 18);
  EXPECT_EQ(e->arrowTipY, 0);
  EXPECT_FALSE(e->hasButton);

  t->drawStyle.FTipButton = "OK";
  t->drawStyle.FFont.size = 12;
  t->drawStyle.FBoxShadow = "0 4px 12px rgba(0,0,0,0.18)";
  page->buildTipBitmap(t, "bottom", "topleft", 0);
  // The margin surrounds the picture on all four sides: it moves the box by 18 and adds 36 to both
  // width and height. The arrow's 8 comes on top of it, so the box starts at 18 + 8 = 26.
  EXPECT_EQ(e->boxOx, 18) << "the shadow margin ceil(12 + 0 + 4 + 2)";
  EXPECT_EQ(e->boxOy, 18 + 8);
  // 58 in all: 10 of padding, a gap of 10, the button's 28 and 10 of padding below.
  EXPECT_EQ(e->boxH, 10 + 10 + 28 + 10);
  EXPECT_EQ(e->draw.cacheWidth, 220 + 36);
  EXPECT_EQ(e->draw.cacheHeight, 58 + 8 + 36);
  EXPECT_TRUE(e->hasButton);
  EXPECT_EQ(e->buttonArea.width, 72);
  EXPECT_EQ(e->buttonArea.height, 28);
  // The button sits against the right padding: 18 + 220 - 10 - 72 = 156. Its top is 46, so it ends
  // at 74, and the padding of 10 reaches the box's lower edge at 84.
  EXPECT_EQ(e->buttonArea.left, 18 + 220 - 10 - 72);
  EXPECT_EQ(e->buttonArea.top, 26 + 20);

  t->drawStyle.FBoxShadow = "0 0 1e9px #000";  // held to the limit: no bitmap that large, no picture
  page->buildTipBitmap(t, "bottom", "topleft", 0);
  EXPECT_EQ(e->draw.cacheWidth, 0);
  t->drawStyle.FBoxShadow = "";
  page->buildTipBitmap(t, "bottom", "topleft", 0);
  // The trace is cleared after a build with the same settings, so a log line now could come only
  // from the repeated call.
  clearTrace();
  page->buildTipBitmap(t, "bottom", "topleft", 0);
  EXPECT_TRUE(logOn("tip").empty()) << "the same signature builds nothing";
}

// A tip is tried on the wanted side, flipped when it would leave the surface, then clamped, and
// the arrow is aimed again if the clamp moved the box. For the target at 780 the centre is 790:
// 790 - 202 = 588 would end at 808, so the box moves to 580. The arrow would then need 210, but is
// held 12 from the corner, at 208.
TEST_F(TipTest, PlacementFlipsClampsAndReAims) {
  struct TCase {
    const char* name;
    TDomStyleArea target;
    const char* dir;
    // The picture's left plus arrowX is normally the aimed point: 102 + 18 = 120, the middle of a
    // target at 100 that is 40 wide.
    float left, top, arrowX;  // the placed box and the arrow's point in the picture
    const char* arrow;        // last built arrow (from the miss line)
  } cases[] = {
      {"default: below, arrow 18 from the left", {100, 50, 40, 20, 0, 0}, "", 102, 70, 18, "topleft"},
      {"right flips to left", {700, 100, 40, 20, 0, 0}, "right", 498, 110, 202, "topright"},
      {"bottom flips to top", {100, 570, 40, 20, 0, 0}, "bottom", 102, 526, 18, "bottomleft"},
      {"bottom over the right keeps its side", {700, 50, 40, 20, 0, 0}, " Bottom ", 518, 70, 202, "topright"},
      {"clamped right, re-aimed 12 from the corner", {780, 50, 20, 20, 0, 0}, "bottom", 580, 70, 208, "topright"},
      {"clamped left, re-aimed 12 from the corner", {0, 50, 10, 10, 0, 0}, "bottom", 0, 60, 12, "topright"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same ids return in each case, so the tree and the cached pictures both go. A picture
    // left from the case before could satisfy the signature, and no miss line would be logged.
    g_domTree.clearTree();
    page->freeAllDCCache();
    TDom* target = add("target", "div", nullptr, 0, 0, 0, 0);
    target->drawStyle.FShowArea = c.target;
    TDom* t = tip("target", c.dir);
    clearTrace();
    page->accountTipPlace(t);
    EXPECT_EQ(placed(t).left, c.left);
    EXPECT_EQ(placed(t).top, c.top);
    EXPECT_EQ(placed(t).width, 220);
    EXPECT_EQ(t->drawStyle.FWorkArea.left, c.left);
    EXPECT_EQ(page->getTipCache("t")->arrowTipX, c.arrowX);
    const std::vector<std::string> misses = logOn("tip");
    ASSERT_FALSE(misses.empty());
    // The spaces around the arrow's name make the match exact. The last miss is taken because a
    // flip or a re-aim may build the picture more than once.
    EXPECT_NE(misses.back().find(std::string(" arrow=") + c.arrow + " "), std::string::npos) << misses.back();
  }
}

// A tip whose target lies inside the element "workroot" is bounded by that element's rectangle,
// here 300 to 500 across, and not by the surface.
TEST_F(TipTest, InsideWorkrootTheWorkAreaBoundsTheTip) {
  TDom* work = add("workroot", "div", nullptr, 300, 100, 200, 200);
  TDom* target = add("target", "div", work, 320, 120, 40, 20);
  TDom* t = tip("target", "right", work);
  // To the right the box would start at 360 - 18 = 342 and end at 562, past 500. To the left it
  // would start at 320 - 202 = 118, before 300. Neither side fits, so the clamps decide.
  page->accountTipPlace(t);
  // Flipped left, clamped to the work area's left, then to its right: 220 wide in 200, the
  // tip sticks out on the left. The arrow is re-aimed at the target's left edge.
  EXPECT_EQ(placed(t).left, 500 - 220);
  EXPECT_EQ(page->getTipCache("t")->arrowTipX, 320 - 280);
  // The new target has the same id and rectangle but no parent. The tip itself stays under
  // workroot, so the changed result shows that the target's place in the tree picks the bounds.
  g_domTree.deleteChildNodeAndSelf("target");
  target = add("target", "div", nullptr, 320, 120, 40, 20);
  page->accountTipPlace(t);
  EXPECT_EQ(placed(t).left, 360 - 18) << "a target outside: the whole surface bounds it";
  (void)target;
}

// A row is found by its id, by a 1-based index, by code or by text, and its rectangle is cut to
// the visible part of the list. The top is 100 + (row - first shown row) x 20, with rows counted
// from 0: index 4 with first row 2 gives 100 + 1 x 20 = 120.
TEST_F(TipTest, ListRowsByIdIndexCodeAndText) {
  TListItemInfoList list;
  list.init();
  // Owns the items. The list is given plain pointers to them, so this vector has to live as long
  // as the list is in use.
  std::vector<std::unique_ptr<TListItemInfo>> items;
  const char* texts[] = {"Apple", "xabcx", "abc", "007", "Berry"};
  for (int i = 0; i < 5; ++i) {
    items.push_back(std::make_unique<TListItemInfo>());
    items.back()->id = i + 1;
    items.back()->text = texts[i];
    items.back()->code = std::string(1, char('a' + i)) + "1";
    list.list.Add(items.back().get());
    // The show list holds positions in the item list, not ids. Here the two lists run in the same
    // order.
    list.show.Add(i);
  }
  g_pageModelHooks.findList = [&](const std::string&) { return &list; };
  TDom* target = add("lst", "list", nullptr, 10, 100, 100, 80);
  target->drawStyle.FList.itemHeight = 20;
  // "text:abc" stops at "xabcx", the first row that contains it, while "text:ABC" reaches the row
  // "abc". "007" without a prefix matches no id and is found as a text. In a list 65 high, row 4
  // starts at 60 and keeps 5 visible. At 60.5 just half a pixel is left, and that counts as out of
  // view.
  struct TCase {
    const char* spec;
    int32_t beginRow;
    float height;  // of the target
    float top, rowHeight;  // 0 height: fails
  } cases[] = {
      {"3", 0, 80, 140, 20},        {"index:2", 0, 80, 120, 20},  {"text:abc", 0, 80, 120, 20},
      {"text:ABC", 0, 80, 140, 20}, {"007", 0, 80, 160, 20},      {"code: C1 ", 0, 80, 140, 20},
      {"index:9", 0, 80, 0, 0},     {"name:x", 0, 80, 0, 0},      {"id:", 0, 80, 0, 0},
      {"index:1", 2, 80, 0, 0},     {"index:4", 2, 80, 120, 20},  {"index:4", 0, 65, 160, 5},
      {"index:4", 0, 60.5f, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " from row " + std::to_string(c.beginRow));
    target->base.FScrollerInfo.FList_ShowBeginRow = c.beginRow;
    target->drawStyle.FShowArea.height = c.height;
    TDomStyleArea area;
    EXPECT_EQ(tipListRowArea(target, c.spec, area), c.rowHeight > 0);
    if (c.rowHeight <= 0) continue;
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, c.top);
    EXPECT_EQ(area.width, 100);
    EXPECT_EQ(area.height, c.rowHeight);
  }
  list.list.Finalize();
  list.show.Finalize();
}

// A tip on a grid aims at one cell instead of the whole element, and is hidden when that cell is
// not in view.
TEST_F(TipTest, GridCellsAimTheTipAndHideItWhenOffView) {
  add("grid", "excel", nullptr, 0, 0, 200, 100);
  page->addExcel("grid", std::make_shared<TRecordingGrid>());
  TDom* t = tip("grid");
  t->drawStyle.FTipCell = "r2c3";
  t->drawStyle.FTipListItem = "1";  // ignored beside a cell
  page->accountTipPlace(t);
  // Cell (60, 20, 20, 10): anchor at its bottom centre (70, 30).
  EXPECT_EQ(placed(t).left, 70 - 18);
  EXPECT_EQ(placed(t).top, 30);
  // A well-formed reference can still miss: the grid has no visible rectangle for this cell, so
  // the tip's width drops to 0 and the log gives the reason.
  t->drawStyle.FTipCell = "5,5";
  page->accountTipPlace(t);
  EXPECT_EQ(placed(t).width, 0);
  EXPECT_EQ(logOn("tip").back(), "tip hide id=t target=grid cell=5,5 cell miss or offview");
  g_domTree.clearTree();
  page->freeAllDCCache();
  t = tip("grid");
  add("grid", "excel", nullptr, 0, 0, 200, 100);
  t->drawStyle.FTipCell = "2,3";
  current.reset();  // no current page: no grid
  page->accountTipPlace(t);
  EXPECT_EQ(placed(t).width, 0);
}

// Hiding is logged when the key changes, not on each placement, which keeps a tip that is placed
// again and again from flooding the log. The key holds the tip and its target but not the reason,
// so a new reason stays silent and a new target logs again.
TEST_F(TipTest, AHiddenTipIsLoggedOncePerKey) {
  TDom* t = tip("target");
  page->accountTipPlace(t);
  page->accountTipPlace(t);
  EXPECT_EQ(logOn("tip"), (std::vector<std::string>{"tip hide id=t target=target miss=True"}));
  TDom* target = add("target", "div", nullptr, 100, 50, 40, 20);
  target->drawStyle.FDisplay = "NONE";
  page->accountTipPlace(t);
  EXPECT_EQ(logOn("tip").size(), 1u) << "hidden for another reason under the same key";
  // With display cleared the tip shows again. The later hide tells whether showing had reset the
  // key.
  target->drawStyle.FDisplay = "";
  page->accountTipPlace(t);
  EXPECT_GT(placed(t).width, 0);
  target->drawStyle.FDisplay = "none";
  clearTrace();
  page->accountTipPlace(t);
  EXPECT_TRUE(logOn("tip").empty()) << "the key is kept while the tip shows";
  EXPECT_EQ(placed(t).width, 0);
  t->drawStyle.FTipTarget = "other";
  page->accountTipPlace(t);
  EXPECT_EQ(logOn("tip"), (std::vector<std::string>{"tip hide id=t target=other miss=True"}));
}

// The button is drawn in one of three colours, for idle, hovered and pressed, and the state comes
// from the region registry.
TEST_F(TipTest, TheButtonLightsWhenHoveredAndPressedAndHasItsRegion) {
  surfaceW = 400, surfaceH = 300;
  add("target", "div", nullptr, 20, 20, 40, 20);
  TDom* t = tip("target");
  t->drawStyle.FTipButton = "OK";
  page->accountTipPlace(t);
  // The mouse is put at 0,0, outside the tip, so that the first drawing shows the idle colour.
  g_pageModelHooks.FMouseX = [] { return 0.0f; };
  g_pageModelHooks.FMouseY = [] { return 0.0f; };
  const TDomStyleArea at = placed(t);
  const TDomStyleArea b = page->getTipCache("t")->buttonArea;
  // buttonArea is relative to the picture, so the tip's position is added to get surface
  // coordinates. The pixel is taken 4 below the button's top edge, away from the middle, where a
  // label would spoil the colour.
  const int cx = int(at.left + b.left + b.width / 2), cy = int(at.top + b.top + 4);
  QImage image = drawTree();
  EXPECT_EQ(px(image, cx, cy), ParseColorText("rgb(30,159,255)"));
  const THtmlVcl ok = region("t_tip_ok");
  EXPECT_EQ(ok.area.left, at.left + b.left);
  EXPECT_EQ(ok.area.top, at.top + b.top);
  EXPECT_EQ(ok.area.width, 72);
  // Makes the regions registered by the drawing the ones that mouse calls search. Without it the
  // hover would not find the button, and the same step is needed again after the next drawing.
  g_htmlVcls->updateNewUserVclList();
  g_htmlVcls->UserCallMouseOver(0, float(cx), float(cy));
  image = drawTree();
  EXPECT_EQ(px(image, cx, cy), ParseColorText("#66B1FF"));
  g_htmlVcls->updateNewUserVclList();
  g_htmlVcls->UserCallMouseDown(mbLeft, 0, float(cx), float(cy));
  image = drawTree();
  EXPECT_EQ(px(image, cx, cy), ParseColorText("#1976D2"));
  // Drops the pressed state, which lives in the global registry and not in this test.
  g_htmlVcls->clearMouseVclLocked();
}

// A click runs the script function named by the tip's clickbubble event. Without such an event it
// queues a command that sets display to none.
TEST_F(TipTest, ClickingTheButtonCallsClickbubbleOrHidesTheTip) {
  page->compileScript("function onTipOk(id){\r\ndone();\r\n}", false);
  TDom* t = tip("target");
  // The click reads the elements from the snapshot, so a new one is taken after each change to the
  // tree and before the click.
  g_domTree.TakeSnapshot();
  // The tip's id is what stands before the suffix, and the suffix may be in either case.
  page->tipButtonClick("t_TIP_OK");
  const std::vector<TQueuedCommand> queued = commands();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].domID, "t");
  EXPECT_EQ(queued[0].key, "display");
  EXPECT_EQ(queued[0].value, "none");
  EXPECT_EQ(queued[0].mode, scm_account);
  EXPECT_EQ(queued[0].logText, "tip button hide");

  clearTrace();
  // The spaces around the function name are trimmed before the call. The trace shows the name in
  // lower case, with the tip's id as argument.
  t->addDomEvent("clickbubble", 0, " onTipOk ");
  g_domTree.TakeSnapshot();
  page->tipButtonClick("t_tip_ok");
  EXPECT_EQ(calls(), (std::vector<std::string>{"ontipok(t)"}));
  EXPECT_TRUE(commands().empty()) << "the tip stays";

  clearTrace();
  // Three ids that must do nothing: one with no tip name before the suffix, one whose tip does not
  // exist, and one with another suffix.
  page->tipButtonClick("_tip_ok");
  page->tipButtonClick("gone_tip_ok");
  page->tipButtonClick("t_tip_no");
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(commands().empty());
}

}  // namespace
