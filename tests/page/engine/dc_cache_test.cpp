// Element drawing caches: which entries the marking operations create and flag, the patch
// state they leave, capture and blit geometry, replayed hit regions, image views, list
// scratch bitmaps and freeing every cache.
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "page/engine/draw_fixture.h"
#include "page/model/dom_tree.h"

namespace {

// Cache entries are keyed by element ID, or by ID plus a suffix such as "#ovy" for the canvas of a
// scroll container. A marking test calls cleanEntries(), runs one operation and compares state(),
// so the string shows just what that operation changed.
class DcCacheTest : public DrawTest {
 protected:
  // workroot(DC) > box(DC) > scroller(div, overflow-y auto) > leaf(DC)
  //                box > menulist(DC)
  // workroot > drag(mouse-drag) > inner(DC)
  // workroot > shouty(div, overflow-y "AUTO") > plain
  void SetUp() override {
    DrawTest::SetUp();
    workroot = add("workroot", "div", nullptr, 0, 0, 200, 150);
    box = add("box", "div", workroot, 10, 10, 100, 100);
    scroller = add("scroller", "div", box, 10, 10, 80, 50);
    scroller->drawStyle.overflow_y = "auto";
    leaf = add("leaf", "div", scroller, 10, 10, 20, 20);
    menulist = add("menulist", "div", box, 10, 70, 50, 20);
    drag = add("drag", "div", workroot, 120, 10, 30, 30);
    drag->drawStyle.FMouseDrag = true;
    inner = add("inner", "div", drag, 120, 10, 10, 10);
    shouty = add("shouty", "div", workroot, 120, 60, 50, 50);
    shouty->drawStyle.overflow_y = "AUTO";
    plain = add("plain", "div", shouty, 120, 60, 10, 10);
    // drag, scroller, shouty and plain stay without DC. drag still gets an entry through
    // FMouseDrag, while scroller and shouty can have only a canvas entry.
    for (TDom* d : {workroot, box, leaf, menulist, inner}) d->DC = true;
  }
  // Every entry a cached element or canvas can have, all clean; patch state reset.
  void cleanEntries() {
    // getDC() makes a missing entry, so this loop leaves seven of them, the count the marking test
    // checks later. "inner" is left out although it has DC: inside a mouse-drag element the drag
    // element holds the cache.
    for (const char* key : {"workroot", "box", "leaf", "menulist", "drag", "scroller#ovy", "shouty#ovy"})
      page->getDC(key)->needRedraw = false;
    // Clears the force flag and the queue of patch ids. Without it a "force" from one case would
    // still show in the next.
    page->beginWorkrootPixelPatch();
    // Set to valid so that an operation dropping the composed page becomes visible as
    // "composeDropped".
    page->FPageComposeValid = true;
  }
  // The dirty keys in order, then the patch state.
  std::string state() {
    // Collected and sorted first, so the expected strings do not depend on the iteration order of
    // the cache. Each key is followed by a space, which is why a result with nothing dirty starts
    // directly with "|".
    std::vector<std::string> dirty;
    for (auto& [key, e] : page->FDCCache)
      if (e->needRedraw) dirty.push_back(key);
    std::sort(dirty.begin(), dirty.end());
    std::string out;
    for (const std::string& k : dirty) out += k + " ";
    out += "|";
    if (page->FWrForce) out += " force";
    // FWrIdN is the number of queued ids in use; slots of FWrId beyond it are not part of the
    // state.
    for (int32_t i = 0; i < page->FWrIdN; ++i) out += " q:" + page->FWrId[size_t(i)];
    if (!page->FPageComposeValid) out += " composeDropped";
    return out;
  }
  TDom *workroot, *box, *scroller, *leaf, *menulist, *drag, *inner, *shouty, *plain;
};

// The cases share one page and one tree. Each sets the drag state, cleans the entries, runs its
// operation and compares the dirty keys and patch state with one string.
TEST_F(DcCacheTest, MarkingFlagsTheEntriesEachOperationNames) {
  struct TCase {
    const char* name;
    // Matched without regard to case: the case that passes "DRAG" still finds the element "drag"
    // and leaves its entry clean.
    std::string fast;  // the fast-dragged element
    bool backdropReady;
    std::function<void(TWebHtml&)> op;
    const char* expected;
  };
  // The flags of markDCDirtyFromDomID are, in order: go on to the ancestors, include the element's
  // own scroll canvas, skip the element itself. Reaching workroot this way forces a full redraw,
  // while the UpTo form queues the element's id if its end element is workroot. When the element
  // exists but the walk flags no entry, markDCDirtyFromDomID drops the composed page instead, so
  // the change is not lost; an unknown id changes nothing, and the UpTo form stopped by a ready
  // backdrop leaves the composed page valid.
  const std::vector<TCase> cases = {
      {"up from a leaf through a scroll canvas", "", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomID("leaf", true, false, false); },
       "box leaf scroller#ovy workroot | force"},
      {"the leaf alone", "", false, [](TWebHtml& p) { p.markDCDirtyFromDomID("leaf", false, false, false); },
       "leaf |"},
      {"a scroll container's own canvas on request", "", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomID("scroller", false, true, false); }, "scroller#ovy |"},
      {"but not without it", "", false, [](TWebHtml& p) { p.markDCDirtyFromDomID("scroller", false, false, false); },
       "| composeDropped"},
      {"a moved drag element keeps its picture", "", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomID("drag", true, true, true); }, "workroot | force"},
      {"skipStart without ancestors stops at once", "", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomID("drag", false, true, true); }, "| composeDropped"},
      {"inside a drag element only the drag element caches", "", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomID("inner", true, true, false); }, "drag workroot | force"},
      {"a ready drag backdrop stops the walk", "drag", true,
       [](TWebHtml& p) { p.markDCDirtyFromDomID("inner", true, true, false); }, "| composeDropped"},
      {"an unready one is passed over", "DRAG", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomID("inner", true, true, false); }, "workroot | force"},
      {"\"AUTO\" is no scroll container when marking", "", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomID("plain", true, false, false); }, "workroot | force"},
      {"an id not in the tree", "", false, [](TWebHtml& p) { p.markDCDirtyFromDomID("nope", true, true, false); },
       "|"},
      {"up to workroot queues the element", "", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomIDUpTo("leaf", "workroot"); }, "box leaf workroot | q:leaf"},
      {"up to an element that is no ancestor runs to the root", "", false,
       [](TWebHtml& p) { p.markDCDirtyFromDomIDUpTo("leaf", "drag"); }, "box leaf workroot |"},
      {"up to, stopping at a ready drag element", "drag", true,
       [](TWebHtml& p) { p.markDCDirtyFromDomIDUpTo("inner", "workroot"); }, "|"},
      {"above: ancestors' entries and canvases, \"AUTO\" counts", "", false,
       [](TWebHtml& p) {
         // The two calls add up: "leaf" gives scroller#ovy, box and workroot, "plain" gives
         // shouty#ovy and workroot again. The entry of leaf itself stays clean, because the walk
         // starts at the parent.
         p.dirtyDCsAbove("leaf");
         p.dirtyDCsAbove("plain");
       },
       "box scroller#ovy shouty#ovy workroot | force composeDropped"},
      {"everything but the fast-dragged element", "box", false, [](TWebHtml& p) { p.invalidateAllDC(); },
       "drag leaf menulist scroller#ovy shouty#ovy workroot | force composeDropped"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fields are written for every case, since the drag state of the case before is still in
    // place.
    page->changeDragState([&](TDragState& d) {
      d.FDragFastDomID = c.fast;
      d.FDragBackdropReady = c.backdropReady;
    });
    // Cleaned directly before the operation, so flags left by the previous case cannot be taken
    // for its result.
    cleanEntries();
    c.op(*page);
    EXPECT_EQ(state(), c.expected);
    // Seven is the number of keys in cleanEntries(). A larger count would mean that marking built
    // a key nobody else uses, for example a canvas for an element that does not scroll.
    EXPECT_EQ(page->FDCCache.size(), 7u) << "marking made an entry";
  }
}

TEST_F(DcCacheTest, MarkingCreatesMissingEntriesDirtyAndNothingWhenAsked) {
  // A missing entry counts as dirty but has no bitmap, so a caller asking either question is told
  // to draw.
  EXPECT_TRUE(page->dcIsDirty("leaf"));
  EXPECT_FALSE(page->dcHasBitmap("leaf"));
  EXPECT_TRUE(page->FDCCache.empty()) << "the queries made an entry";
  // Nothing is cached yet, so the walk from leaf has to create the entries it flags, the canvas of
  // scroller included.
  page->markDCDirtyFromDomID("leaf", true, false, false);
  ASSERT_NE(entry("leaf"), nullptr);
  EXPECT_TRUE(entry("leaf")->needRedraw);
  EXPECT_TRUE(entry("scroller#ovy")->needRedraw);
  // The walk up from plain passes shouty, which counts as a scroll container here, but its canvas
  // has no entry to flag.
  page->dirtyDCsAbove("plain");
  EXPECT_EQ(entry("shouty#ovy"), nullptr) << "dirtyDCsAbove creates nothing";
}

// The queue has eight places. Overflow is not an error: it swaps patching single elements for one
// full redraw.
TEST_F(DcCacheTest, WorkAreaPatchQueuesEightIdsThenForcesAFullRedraw) {
  page->beginWorkrootPixelPatch();
  for (int i = 0; i < 8; ++i) page->queueWorkrootPatch("cell" + std::to_string(i));
  // With the queue full, any id that took a place would force a redraw. "CELL3" equals the queued
  // "cell3" apart from case, and workroot and the empty id are ignored, so the count stays at 8.
  page->queueWorkrootPatch("CELL3");
  page->queueWorkrootPatch("workroot");
  page->queueWorkrootPatch("");
  EXPECT_EQ(page->FWrIdN, 8);
  EXPECT_FALSE(page->FWrForce);
  // The ninth distinct id sets the force flag and empties the queue, as a full redraw makes the
  // single ids pointless.
  page->queueWorkrootPatch("cell8");
  EXPECT_TRUE(page->FWrForce);
  EXPECT_EQ(page->FWrIdN, 0);
  page->queueWorkrootPatch("cell9");
  EXPECT_EQ(page->FWrIdN, 0) << "nothing is queued once forced";
}

// Walking up from menulist logs one line for the lookup and one for each element marked: menulist,
// box and workroot, four lines in total.
TEST_F(DcCacheTest, MenuListMarkingLogsItsWalk) {
  page->markDCDirtyFromDomID("menulist", true, false, false);
  const std::vector<std::string> lines = logOn("leftmenu");
  ASSERT_EQ(lines.size(), 4u);
  // Compared as a prefix because the tick that follows changes from run to run.
  EXPECT_EQ(lines[0].rfind("markDCDirtyFromDomID menulist: found=True web=draw.html tick=", 0), 0u);
  EXPECT_EQ(lines[1], "markDCDirtyFromDomID menulist -> marked DC node=menulist");
  EXPECT_EQ(lines[2], "markDCDirtyFromDomID menulist -> marked DC node=box");
  EXPECT_EQ(lines[3], "markDCDirtyFromDomID menulist -> marked DC node=workroot");
  g_domTree.deleteChildNodeAndSelf("menulist");
  // Removes the four lines of the first walk, so the count below covers the second call alone.
  clearTrace();
  page->markDCDirtyFromDomID("menulist", true, false, false);
  ASSERT_EQ(logOn("leftmenu").size(), 1u);
  EXPECT_NE(logOn("leftmenu")[0].find("found=False"), std::string::npos);
}

// The suffix names the axes set to "auto": both give "#ovxy", x alone gives "#ovx". An element
// with neither, and an id not in the tree, fall back to "#ovy", so a key is no proof that a canvas
// exists. An empty id gives an empty key.
TEST_F(DcCacheTest, OverflowCanvasKeys) {
  scroller->drawStyle.overflow_x = "auto";
  box->drawStyle.overflow_x = "auto";
  EXPECT_EQ(page->overflowCanvasKey("scroller"), "scroller#ovxy");
  EXPECT_EQ(page->overflowCanvasKey("box"), "box#ovx");
  EXPECT_EQ(page->overflowCanvasKey("leaf"), "leaf#ovy");
  EXPECT_EQ(page->overflowCanvasKey("nowhere"), "nowhere#ovy");
  EXPECT_EQ(page->overflowCanvasKey(""), "");
}

// ---- pixels ----

QImage patternPage() {
  // The same size as workroot, and the limit to which captures are clipped.
  QImage page(200, 150, QImage::Format_ARGB32_Premultiplied);
  // Colour changes with x and y, so a block copied from the wrong place shows up. Alpha 128 would
  // mix with what the target holds if the copy were blended, and the value is premultiplied
  // because setPixel stores it as given in this format.
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) page.setPixel(x, y, qPremultiply(qRgba(x, y, 7, 128)));
  return page;
}

// Edges are rounded outwards and then clipped. In the first case -10.4 + 30.2 = 19.8 widens to 20
// and the left edge is cut to 0, giving 20 px. In the second 20.5..30.5 becomes 20..31, 11 px. The
// shadow reaches 12 px to each side and is moved 4 px down: left 50 - 12 = 38, top 50 + 4 - 12 =
// 42, and both sizes 20 + 24 = 44.
TEST_F(DcCacheTest, CaptureTakesTheVisualBoundsClippedToThePage) {
  struct TCase {
    const char* name;
    float left, top, width, height;
    const char* shadow;
    int x, y, w, h;  // the captured block; w 0: nothing copied
  } cases[] = {
      {"10.4 px left of the page", -10.4f, 5, 30.2f, 20, "", 0, 5, 20, 20},
      {"fractions widen to whole pixels", 20.5f, 30.25f, 10, 10.5f, "", 20, 30, 11, 11},
      {"clipped at the right and bottom", 190.5f, 140, 30, 30, "", 190, 140, 10, 10},
      {"the shadow belongs to the picture", 50, 50, 20, 20, "0 4px 12px rgba(0,0,0,.5)", 38, 42, 44, 44},
      {"wholly outside", 250, 10, 10, 10, "", 0, 0, 0, 0},
  };
  const QImage source = patternPage();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name makes the id unique, so every case starts with a new entry and a failed
    // capture can be seen as width 0.
    TDom* d = add(std::string("cap_") + c.name, "div", nullptr, c.left, c.top, c.width, c.height);
    d->drawStyle.FBoxShadow = c.shadow;
    PTDomCacheDraw e = page->getDC(d->base.ID);
    const bool copied = page->captureDC(e, &source, d);
    EXPECT_EQ(copied, c.w > 0);
    if (!copied) {
      EXPECT_EQ(e->cacheWidth, 0);
      continue;
    }
    EXPECT_EQ(e->cacheLeft, c.x);
    EXPECT_EQ(e->cacheTop, c.y);
    EXPECT_EQ(e->cacheWidth, c.w);
    EXPECT_EQ(e->cacheHeight, c.h);
    // The element's own unclipped position is kept beside the clipped cacheLeft: -10.4 against 0
    // in the first case. Movement since the capture is measured from this value.
    EXPECT_EQ(e->snapShowLeft, c.left);
    // An exact copy: translucent pixels are not blended.
    EXPECT_EQ(e->FCacheBmp->pixel(0, 0), source.pixel(c.x, c.y));
    // The last pixel of the block catches a size or offset that is wrong by one, which the first
    // pixel would miss.
    EXPECT_EQ(e->FCacheBmp->pixel(c.w - 1, c.h - 1), source.pixel(c.x + c.w - 1, c.y + c.h - 1));
  }
}

// The bounds join the element's box with those of its children: 100..120 and 120..160 give
// 100..160 across, 50..70 and 60..70 give 50..70 down.
TEST_F(DcCacheTest, ChildrenAndTransformsWidenTheCapturedBlock) {
  TDom* parent = add("p", "div", nullptr, 100, 50, 20, 20);
  add("child", "div", parent, 120, 60, 40, 10);
  TRectF r{};
  bool found = false;
  page->domVisualBounds(parent, r, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(r, (TRectF{100, 50, 160, 70}));
  parent->drawStyle.transform = "rotate(90deg)";
  // Turns about the element's top left corner, so a point at (dx, dy) from it moves to (-dy, dx).
  parent->drawStyle.FTransformOrigin = "0 0";
  found = false;
  page->domVisualBounds(parent, r, found);
  // A quarter turn about (100, 50): the child's box (120..160, 60..70) lands left of it.
  EXPECT_NEAR(r.Left, 80, 1e-3);
  // The right and top edges come from the parent's own box, which turns to 80..100 across and
  // 50..70 down. The tolerance allows for rounding in the rotation.
  EXPECT_NEAR(r.Right, 100, 1e-3);
  EXPECT_NEAR(r.Top, 50, 1e-3);
  EXPECT_NEAR(r.Bottom, 110, 1e-3);
}

// The picture is captured at 20 and the element then moves to 25. A plain element is drawn where
// it was captured, a mouse-drag element at 20 + (25 - 20) = 25, which lets a drag reuse the
// picture without a new capture.
TEST_F(DcCacheTest, BlitFollowsADragElementsMovementSinceCapture) {
  QImage source(200, 150, QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::transparent);
  {
    // The painter lives in its own block so that painting has ended before captureDC() reads the
    // image.
    QPainter p(&source);
    p.fillRect(QRect(20, 20, 10, 10), QColor(kRed));
  }
  TDom* d = add("mover", "div", nullptr, 20, 20, 10, 10);
  PTDomCacheDraw e = page->getDC("mover");
  ASSERT_TRUE(page->captureDC(e, &source, d));
  for (bool mouseDrag : {false, true}) {
    SCOPED_TRACE(mouseDrag);
    d->drawStyle.FMouseDrag = mouseDrag;
    d->drawStyle.FShowArea.left = 25;  // moved 5 px right
    QImage target(200, 150, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    {
      QPainter p(&target);
      // The last two arguments shift the picture, here by 3 px down, so its rows 20..29 arrive at
      // 23..32.
      page->blitDC(e, &p, d, 0, 3);
    }
    const int x = mouseDrag ? 25 : 20;
    EXPECT_EQ(px(target, x, 23), kRed);
    EXPECT_EQ(px(target, x + 9, 32), kRed);
    // The columns on both sides must stay transparent, which shows that the picture is exactly 10
    // px wide and was not drawn at both places.
    EXPECT_EQ(qAlpha(px(target, x - 1, 23)), 0);
    EXPECT_EQ(qAlpha(px(target, x + 10, 23)), 0);
  }
}

TEST_F(DcCacheTest, BlitCachesToDrawsEveryEntryAtItsPlace) {
  QImage source(200, 150, QImage::Format_ARGB32_Premultiplied);
  // The whole source is blue, so the transparent pixel checked between the two elements shows that
  // just the captured blocks are drawn and not the page.
  source.fill(QColor(kBlue));
  TDom* a = add("a", "div", nullptr, 10, 10, 5, 5);
  TDom* b = add("b", "div", nullptr, 100, 100, 5, 5);
  page->captureDC(page->getDC("a"), &source, a);
  page->captureDC(page->getDC("b"), &source, b);
  QImage target(200, 150, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  page->blitDCCachesTo(&target);
  EXPECT_EQ(px(target, 12, 12), kBlue);
  EXPECT_EQ(px(target, 102, 102), kBlue);
  EXPECT_EQ(qAlpha(px(target, 50, 50)), 0);
}

// ---- regions ----

THtmlVcl plainRegion(const std::string& id, float l, float t, float w, float h) {
  THtmlVcl v;
  v.ID = id;
  v.vclClassify = hvc_dom;
  v.area.left = l, v.area.top = t, v.area.width = w, v.area.height = h;
  // Both rectangles start equal, so a replay that moves one and forgets the other is noticed.
  v.editarea = v.area;
  return v;
}

// The entry was taken at (20, 10) and the element is now at (25, 13), so stored areas, edit areas
// and polygon corners all move by (5, 3).
TEST_F(DcCacheTest, ReplayMovesStoredRegionsByTheElementsMovement) {
  TDom* d = add("moved", "div", nullptr, 25, 13, 10, 10);
  PTDomCacheDraw e = page->getDC("moved");
  // Written by hand in place of a capture, since the replay needs only the position and the list
  // of regions.
  e->snapShowLeft = 20, e->snapShowTop = 10;
  g_vcllink.pushToTail(e->vclLink, plainRegion("flat", 20, 10, 10, 10));
  THtmlVcl turned = plainRegion("turned", 20, 10, 10, 10);
  turned.hitPolygon = {{20, 10}, {30, 10}, {30, 20}, {20, 20}};
  g_vcllink.pushToTail(e->vclLink, turned);
  resetRegions();
  page->FupdateVclInThisDraw = false;
  page->replayDCVcls(e, d);
  EXPECT_TRUE(regionIDs().empty()) << "regions are replayed only when the frame rebuilds them";
  page->FupdateVclInThisDraw = true;
  page->replayDCVcls(e, d);
  EXPECT_EQ(region("flat").area.left, 25);
  EXPECT_EQ(region("flat").area.top, 13);
  EXPECT_EQ(region("flat").editarea.left, 25);
  EXPECT_EQ(region("turned").hitPolygon.front(), (TPointF{25, 13}));
}

// Canvas coordinates become page coordinates by adding the owner's position and taking off the
// scroll: y 25 gives 10 + 25 - 20 = 15. The view is 10..110 by 10..60, and a region wholly outside
// it is dropped. "cut" spans 90..140 by 5..15, which leaves 20 by 5 px at (90, 10).
TEST_F(DcCacheTest, CanvasRegionsAreShiftedToThePageAndClippedToTheView) {
  TDom* c = add("canvasOwner", "div", nullptr, 10, 10, 100, 50);
  c->drawStyle.overflow_y = "auto";
  c->drawStyle.domdata.overflow_y_value = 20;
  // This list belongs to the test and to no cache entry, so the test has to delete it at the end.
  const uint64_t link = g_vcllink.createLink();
  g_vcllink.pushToTail(link, plainRegion("inside", 0, 25, 50, 10));    // page y 15
  g_vcllink.pushToTail(link, plainRegion("above", 0, 0, 50, 10));      // page y -10 .. 0
  g_vcllink.pushToTail(link, plainRegion("cut", 80, 15, 50, 10));      // page x 90 .. 140, y 5 .. 15
  g_vcllink.pushToTail(link, plainRegion("below", 0, 90, 50, 10));     // page y 80
  // The area is left at zero because the polygon gives the shape; the replay has to work out the
  // area from the clipped corners.
  THtmlVcl diamond = plainRegion("diamond", 0, 0, 0, 0);
  diamond.hitPolygon = {{50, 15}, {60, 25}, {50, 35}, {40, 25}};        // page y 5 .. 25, top cut
  g_vcllink.pushToTail(link, diamond);
  THtmlVcl gone = plainRegion("gone", 0, 0, 0, 0);
  gone.hitPolygon = {{0, 0}, {10, 0}, {10, 5}};                        // page y -10 .. -5
  g_vcllink.pushToTail(link, gone);
  resetRegions();
  page->FupdateVclInThisDraw = true;
  page->replayOverflowCanvasVcls(link, c, 0, 0);
  // The regions kept also keep their stored order.
  EXPECT_EQ(regionIDs(), (std::vector<std::string>{"inside", "cut", "diamond"}));
  const THtmlVcl cut = region("cut");
  EXPECT_EQ(cut.area.left, 90);
  EXPECT_EQ(cut.area.top, 10);
  EXPECT_EQ(cut.area.width, 20);
  EXPECT_EQ(cut.area.height, 5);
  EXPECT_EQ(cut.editarea.left, 90) << "the edit area moves with the area";
  EXPECT_EQ(cut.editarea.top, 10);
  const THtmlVcl d = region("diamond");
  EXPECT_EQ(d.area.top, 10);
  // The polygon covers y 5..25 on the page and the view starts at 10, which leaves 15.
  EXPECT_EQ(d.area.height, 15);
  EXPECT_GE(d.hitPolygon.size(), 3u);
  g_vcllink.deleteLink(link);
}

// ---- image views, scratch bitmaps, freeing ----

TEST_F(DcCacheTest, ImageViewsPreferTheOneOutsideTheWorkAreaAndWrapTheirFrames) {
  // Two image views share the id "iv", one under workroot and one at the top level.
  TDom* within = add("iv", "imageview", box, 0, 0, 10, 10);
  within->FImages = {"a.png"};
  TDom* outside = add("iv", "imageview", nullptr, 0, 0, 10, 10);
  outside->FImages = {"a.png", "b.png", "c.png"};
  outside->DC = within->DC = true;  // the page model's rule for image views
  // Even after the dictionary is refreshed for the inner element, both lookups below have to
  // return the outer one.
  g_domTree.updateDict(within->FTreeNodeIndex);
  EXPECT_EQ(page->findImageViewDom("iv"), outside);
  EXPECT_EQ(g_domTree.findDomInTree("iv"), outside);
  // The last of three frames, so one step wraps to 0.
  outside->FImageIndex = 2;
  // Moves the clock, so that the tick stored by the step differs from one taken earlier.
  fakeClock->Advance(5);
  page->advanceImageViewFrame("iv");
  EXPECT_EQ(outside->FImageIndex, 0);
  EXPECT_EQ(outside->FImageLastTick, fakeClock->Now());
  ASSERT_NE(entry("iv"), nullptr);
  EXPECT_TRUE(entry("iv")->needRedraw);

  TDom* empty = add("still", "imageview", nullptr, 0, 0, 10, 10);
  page->advanceImageViewFrame("still");
  EXPECT_EQ(empty->FImageIndex, 0);
  EXPECT_EQ(entry("still"), nullptr) << "an element without images leaves even the cache alone";
}

// Ids are trimmed and lower-cased to form the key, and a blank or empty id becomes "_nolistid", so
// lists without an id share one bitmap.
TEST_F(DcCacheTest, ListScratchSharesOneBitmapPerTrimmedLowerCaseKey) {
  QImage* none = page->getListScratch("  ", 10, 10);
  EXPECT_EQ(page->getListScratch("", 500, 500), none) << "a stored bitmap is returned whatever its size";
  EXPECT_EQ(page->FListScratch.count("_nolistid"), 1u);
  QImage* a = page->getListScratch(" ListA ", 10, 10);
  EXPECT_EQ(page->getListScratch("lista", 10, 10), a);
  EXPECT_NE(a, none);
  // The pool may hand out a larger bitmap than requested, so callers cannot take its width as the
  // list's width.
  EXPECT_GE(a->width(), 10) << "taken from the pool";
}

TEST_F(DcCacheTest, FreeAllDropsEveryStoreButKeepsTheComposedPageAndBackdrop) {
  // Puts something in each of the three stores; the two element entries are the "count=2" in the
  // log, which leaves out the tip and the list bitmap.
  page->getDC("leaf");
  page->getDC("box");
  page->getTipCache("tip");
  page->getListScratch("l", 10, 10);
  page->FPageCompose = std::make_unique<QImage>(4, 4, QImage::Format_ARGB32_Premultiplied);
  page->FDragBackdrop = std::make_unique<QImage>(4, 4, QImage::Format_ARGB32_Premultiplied);
  // Counted before freeing, as the pool may already hold bitmaps.
  const size_t pooled = cacheBmpPoolSizes().size();
  page->freeAllDCCache();
  EXPECT_TRUE(page->FDCCache.empty());
  EXPECT_TRUE(page->FTipCache.empty());
  EXPECT_TRUE(page->FListScratch.empty());
  EXPECT_GT(cacheBmpPoolSizes().size(), pooled) << "bitmaps go back to the pool";
  EXPECT_TRUE(page->FPageCompose && page->FDragBackdrop);
  // With the caches gone there is no work area picture left to patch, so the next drawing has to
  // be a full one.
  EXPECT_TRUE(page->FWrForce);
  const std::vector<std::string> lines = logOn("leftmenu");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("freeAllDCCache recycle web=draw.html count=2 tick=", 0), 0u);
}

}  // namespace
