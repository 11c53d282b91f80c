// The hit-region registry: recording, transforms, hit tests, look-ups, the frame swap
// and its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "hit_region_fixture.h"
#include "page/model/css_transform.h"
#include "runtime/clock.h"

namespace {

constexpr float kHitPi = 3.14159265f;

// Turns by the angle about (cx, cy).
TMatrix rotationAbout(float cx, float cy, float radians) {
  return TMatrix::Translation(-cx, -cy) * TMatrix::Rotation(radians) * TMatrix::Translation(cx, cy);
}

THtmlVcl tagged(THtmlVcl v, const std::string& tag) {
  v.value[0] = tag;
  return v;
}

// One frame: two overlapping regions, a duplicate id, a rotated element, edit areas.
class HitTestFrame : public HitRegionTest {
 protected:
  void SetUp() override {
    HitRegionTest::SetUp();
    vcls->addOrEditVcl(region("a", "ea", 10, 10, 100, 50));
    vcls->addOrEditVcl(region("b", "eb", 60, 30, 100, 50));
    vcls->addOrEditVcl(tagged(region("d", "ed", 300, 10, 50, 50), "first"));
    vcls->addOrEditVcl(tagged(region("d", "ed", 320, 10, 50, 50), "second"));
    vcls->setDrawMatrix(rotationAbout(450, 150, kHitPi / 4));
    vcls->addOrEditVcl(region("rot", "erot", 400, 100, 100, 100));
    THtmlVcl edit = region("edit", "eedit", 400, 300, 100, 20);
    edit.editarea = edit.area;
    vcls->setDrawMatrix(rotationAbout(450, 310, kHitPi / 2));
    vcls->addOrEditVcl(edit);
    THtmlVcl flat = region("edit0", "eedit0", 600, 300, 100, 20);
    flat.editarea = flat.area;
    flat.editarea.width = 0;
    vcls->addOrEditVcl(flat);
    vcls->setDrawMatrix(TMatrix::Identity());
    vcls->updateNewUserVclList();
  }
};

TEST_F(HitTestFrame, HitTestTable) {
  struct Case {
    float x, y;
    const char* id;
    const char* tag;
  } cases[] = {
      {110, 20, "a", ""},           // right edge
      {110.01f, 20, "", ""},        // just beyond it
      {30, 60, "a", ""},            // bottom edge
      {30, 60.01f, "", ""},
      {10, 10, "a", ""},            // top-left corner
      {40, 40, "a", ""},            // only the earlier one
      {80, 40, "b", ""},            // both: the later one
      {150, 70, "b", ""},
      {310, 20, "d", "first"},      // a duplicate id: the older region where the newer is absent
      {340, 20, "d", "second"},
      {365, 20, "d", "second"},
      {450, 150, "rot", ""},        // the rotated square's centre
      {450, 85, "rot", ""},         // near its top corner
      {385, 85, "", ""},            // inside the bounds, outside the polygon
      {515, 215, "", ""},
      {0, 0, "", ""},
  };
  for (const Case& c : cases) {
    const THtmlVcl hit = vcls->getVclByXY(c.x, c.y);
    EXPECT_EQ(hit.ID, c.id) << c.x << "," << c.y;
    EXPECT_EQ(hit.value[0], c.tag) << c.x << "," << c.y;
  }
}

TEST_F(HitTestFrame, TransformsKeepPolygonBoundsAndEditAreaRule) {
  const THtmlVcl rot = vcls->getHtmlVcl("rot");
  ASSERT_EQ(rot.hitPolygon.size(), 4u);
  const float half = 50 * std::sqrt(2.0f);
  EXPECT_NEAR(rot.area.left, 450 - half, 0.01);
  EXPECT_NEAR(rot.area.top, 150 - half, 0.01);
  EXPECT_NEAR(rot.area.width, 2 * half, 0.01);
  EXPECT_NEAR(rot.area.height, 2 * half, 0.01);
  EXPECT_NEAR(rot.hitPolygon[0].X, 450, 0.01);  // (left, top) turned onto the top corner
  EXPECT_NEAR(rot.hitPolygon[0].Y, 150 - half, 0.01);

  const THtmlVcl a = vcls->getHtmlVcl("a");  // identity: unchanged, no polygon
  EXPECT_TRUE(a.hitPolygon.empty());
  EXPECT_EQ(a.area.left, 10);
  EXPECT_EQ(a.area.width, 100);

  const THtmlVcl edit = vcls->getHtmlVcl("edit");  // a quarter turn: 100 x 20 stands up
  EXPECT_NEAR(edit.editarea.left, 440, 0.01);
  EXPECT_NEAR(edit.editarea.top, 260, 0.01);
  EXPECT_NEAR(edit.editarea.width, 20, 0.01);
  EXPECT_NEAR(edit.editarea.height, 100, 0.01);
  const THtmlVcl flat = vcls->getHtmlVcl("edit0");  // a side of 0: the edit area stays
  EXPECT_EQ(flat.editarea.left, 600);
  EXPECT_EQ(flat.editarea.top, 300);
  EXPECT_EQ(flat.editarea.width, 0);
  EXPECT_NE(flat.area.left, 600);  // while the region itself turned
}

TEST_F(HitTestFrame, LookUpsByIdAndGridFallback) {
  EXPECT_EQ(vcls->getHtmlVcl("d").value[0], "second");

  TFakeGrid* g = grid("page|grid1", "grid1");
  curGrid = g;
  g->add(region("grid1_cell_2_3", "grid1", 0, 0, 5, 5, hvc_excel_cell, "excel"));
  const THtmlVcl empty = vcls->getHtmlVcl("");
  EXPECT_TRUE(empty.ID.empty());
  EXPECT_EQ(g->getHtmlVclCalls, 0);
  EXPECT_EQ(vcls->getHtmlVcl("grid1_cell_2_3").vclClassify, hvc_excel_cell);
  EXPECT_EQ(g->getHtmlVclCalls, 1);
  EXPECT_EQ(vcls->getHtmlVcl("a").ID, "a");  // found in the input list: the grid is not asked
  EXPECT_EQ(g->getHtmlVclCalls, 1);
  EXPECT_TRUE(vcls->getHtmlVcl("nowhere").ID.empty());
  curGrid = nullptr;
  EXPECT_TRUE(vcls->getHtmlVcl("grid1_cell_2_3").ID.empty());
}

TEST_F(HitTestFrame, MouseInVclAreaIgnoresThePolygon) {
  mouseX = 385;  // outside the rotated polygon, inside its bounds
  mouseY = 85;
  EXPECT_TRUE(vcls->mouseInVclArea("rot"));
  mouseX = 110;
  mouseY = 60;
  EXPECT_TRUE(vcls->mouseInVclArea("a"));
  mouseX = 110.01f;
  EXPECT_FALSE(vcls->mouseInVclArea("a"));
  EXPECT_FALSE(vcls->mouseInVclArea("nowhere"));
  g_pageModelHooks.FMouseX = nullptr;  // no host: no pointer position
  mouseX = 20;
  EXPECT_FALSE(vcls->mouseInVclArea("a"));
}

TEST_F(HitRegionTest, GridPositionHandsThePointToItsGrid) {
  TFakeGrid* g = grid("page|grid1", "grid1");
  g->hasBox = true;
  g->box = {0, 0, 200, 200};
  g->add(region("grid1_cell_1_1", "grid1", 0, 0, 50, 50, hvc_excel_cell, "excel"));
  frame({region("under", "eu", 0, 0, 300, 300), region("grid1_pos", "grid1", 0, 0, 200, 200, hvc_excel_position)});
  EXPECT_EQ(vcls->getVclByXY(10, 10).ID, "grid1_cell_1_1");
  EXPECT_EQ(vcls->getVclByXY(100, 100).ID, "under");  // the grid has nothing there
  g->box = {0, 0, 5, 5};
  EXPECT_EQ(vcls->getVclByXY(10, 10).ID, "under");  // outside the grid's box
}

TEST_F(HitRegionTest, NothingIsHitBeforeTheFirstSwap) {
  vcls->addOrEditVcl(region("a", "ea", 0, 0, 100, 100));
  EXPECT_TRUE(vcls->getVclByXY(50, 50).ID.empty());
  EXPECT_TRUE(vcls->getHtmlVcl("a").ID.empty());
  EXPECT_EQ(vcls->getHtmlVclInBack(0, "a").ID, "a");  // the frame being drawn reads it back
  vcls->updateNewUserVclList();
  EXPECT_EQ(vcls->getVclByXY(50, 50).ID, "a");
}

TEST_F(HitRegionTest, ElementRegions) {
  TDom none;
  vcls->addOrEditVcl(none, 0, 0);
  EXPECT_EQ(vcls->getLinkNodeCount(vcls->VclBackgroundUpdate()), 0);

  TDom input;
  input.base.ID = "name";
  input.base.LabelName = "input";
  input.base.FInputValue = "x";
  input.drawStyle.FShowArea = {10, 20, 30, 40, 99, 99};
  vcls->addOrEditVcl(input, 5, 7);
  vcls->updateNewUserVclList();
  const THtmlVcl v = vcls->getHtmlVcl("name");
  EXPECT_EQ(v.vclClassify, hvc_dom);
  EXPECT_TRUE(v.isEdit);
  EXPECT_EQ(v.domBase, input.base);
  EXPECT_EQ(v.area.left, 15);
  EXPECT_EQ(v.area.top, 27);
  EXPECT_EQ(v.area.width, 30);
  EXPECT_EQ(v.area.height, 40);
}

TEST_F(HitRegionTest, SlotListAppendedToTheNextFrameAndSwapEmptiesTheOldList) {
  const uint64_t slot = g_vcllink.createLink();
  g_vcllink.AddStrKeyProc(slot, [](const THtmlVcl& v) { return v.ID; });
  // Painting a cached drawing: its own list and the identity for the duration.
  vcls->setVclWriteLink(slot);
  vcls->addOrEditVcl(region("menu_item", "menu", 10, 10, 40, 10));
  vcls->setVclWriteLink(0);
  EXPECT_EQ(vcls->getLinkNodeCount(vcls->VclBackgroundUpdate()), 0);
  EXPECT_TRUE(vcls->vclExistInLink(slot, "menu_item"));
  vcls->updateNewUserVclList();
  EXPECT_TRUE(vcls->getVclByXY(20, 15).ID.empty());

  // The next frame shows the cached drawing unchanged: its list joins the frame.
  vcls->addOrEditVcl(region("page", "root", 0, 0, 500, 500));
  g_vcllink.copyFrom(vcls->VclBackgroundUpdate(), slot);
  const uint64_t previousInput = vcls->vclALinkHwd();
  vcls->updateNewUserVclList();
  EXPECT_EQ(vcls->getVclByXY(20, 15).ID, "menu_item");
  EXPECT_TRUE(vcls->getVclByXY(20, 15).hitPolygon.empty());
  EXPECT_EQ(vcls->getVclByXY(200, 200).ID, "page");
  EXPECT_EQ(vcls->VclBackgroundUpdate(), previousInput);
  EXPECT_EQ(vcls->getLinkNodeCount(previousInput), 0);
  EXPECT_EQ(vcls->getLinkNodeCount(slot), 1);  // the slot keeps its regions
  g_vcllink.deleteLink(slot);
}

TEST_F(HitRegionTest, TextsOfRegionsListsAndTheRegistry) {
  const auto created = logOn("组件链表");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].text, "THtmlVcls.Create A g_vcllink.createLink=" + std::to_string(vcls->vclALinkHwd()));
  EXPECT_EQ(created[1].text,
            "THtmlVcls.Create B g_vcllink.createLink=" + std::to_string(vcls->VclBackgroundUpdate()));

  THtmlVcl a = region("a", "ea", 10.5f, 20, 100, 0.25f);
  EXPECT_EQ(a.asString(), "组件名:a  ID:ea[10.5,20 - 100/0.25]");
  frame({a, region("b", "", 0, 0, 1, 1), region("c", "ec", 1, 2, 3, 4)});
  const THtmlVclArray all = vcls->ToArray();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].ID + all[1].ID + all[2].ID, "abc");
  EXPECT_EQ(all[0], a);
  EXPECT_EQ(vcls->VclLinkAsVclstring(vcls->vclALinkHwd()), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(vcls->VclLinkAsVclstring(12345), "");
  EXPECT_EQ(vcls->getLinkNodeCount(12345), 0);
  EXPECT_TRUE(vcls->vclExistInLink(vcls->vclALinkHwd(), "b"));
  EXPECT_FALSE(vcls->vclExistInLink(vcls->vclALinkHwd(), "z"));
  EXPECT_FALSE(vcls->linkInfoString(vcls->vclALinkHwd()).empty());
  // The store's item text: the id, then the area.
  EXPECT_NE(g_vcllink.asString(vcls->vclALinkHwd()).find("-> c  [" + all[2].area.asString() + "]"),
            std::string::npos);
  vcls->logVclLinkHandles("freed");
  const auto handles = logOn("g_vcllink句柄");
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0].text, "freed g_vclLink当前拥有的句柄" + g_vcllink.asLogHandle());
}

TEST_F(HitRegionTest, RegionOperations) {
  THtmlVcl v = region("", "ea", 0, 0, 1, 1);
  EXPECT_TRUE(v.domIsNotNull());
  EXPECT_TRUE(v.selfDom().isNull());  // no region id: no element, whatever domBase says
  element("ea", "span");
  publish();
  v.ID = "a";
  EXPECT_EQ(v.selfDom().base.LabelName, "span");
  v.domBase.ID.clear();
  EXPECT_TRUE(v.domIsNull());

  v.value = {"1", "2", "3", "4"};
  v.setValue({"x", "y"});
  EXPECT_EQ(v.value, (std::array<std::string, 4>{"x", "y", "", ""}));
  v.setVclScrollerValues(12.5f, 300, 0.25f);
  EXPECT_EQ(v.value, (std::array<std::string, 4>{"12.5", "300", "0.25", "1"}));
}

TEST_F(HitRegionTest, DestroyAfterTheListsAreGone) {
  frame({region("a", "ea", 0, 0, 1, 1)});
  const uint64_t background = vcls->VclBackgroundUpdate();
  g_vcllink.deleteLink(vcls->vclALinkHwd());
  delete g_htmlVcls;  // the input list is skipped, the background list goes
  g_htmlVcls = nullptr;
  EXPECT_FALSE(g_vcllink.CheckHandleValid(background));

  g_htmlVcls = new THtmlVcls();
  g_vcllink.Finalize();  // a store already emptied
  delete g_htmlVcls;
  g_htmlVcls = nullptr;
  initHitRegions();
  vcls = g_htmlVcls;
}

TEST_F(HitRegionTest, MouseRegionsAreEmptyWhenTheLockCannotBeHad) {
  frame({region("a", "ea", 0, 0, 10, 10)});
  element("ea");
  publish();
  vcls->UserCallMouseOver(0, 5, 5);
  EXPECT_EQ(vcls->VclOver().ID, "a");
  TFakeClock clock;
  SetSleepForTest([&clock](uint32_t) { clock.Advance(1000); });
  std::thread holder([&] {
    ASSERT_TRUE(vcls->lockMouseEvent());
    EXPECT_EQ(vcls->VclOver().ID, "a");  // re-entrant on the holding thread
    std::thread other([&] {
      EXPECT_TRUE(vcls->VclOver().ID.empty());  // gives up after the time-out
      vcls->clearMouseVclLocked();              // does nothing
      vcls->UserCallMouseDown(mbLeft, 0, 5, 5);  // dropped
    });
    other.join();
    vcls->unlockMouseEvent();
  });
  holder.join();
  EXPECT_EQ(vcls->VclOver().ID, "a");
  EXPECT_TRUE(vcls->VclDown().ID.empty());
}

TEST_F(HitRegionTest, APressDelaysTheSwapUntilItReleasesTheLock) {
  element("ea");
  publish();
  frame({region("a", "ea", 0, 0, 10, 10)});
  vcls->addOrEditVcl(region("next", "ea", 0, 0, 10, 10));
  std::atomic<int> step{0};
  std::atomic<int> handlerEnd{0}, swapAt{0};
  std::thread swapper;
  vcls->OnMouseDown = [&](const std::string&, TMouseButton, TShiftState, float, float) {
    swapper = std::thread([&] {
      ASSERT_TRUE(vcls->lockMouseEvent());
      vcls->updateNewUserVclList();
      swapAt = ++step;
      vcls->unlockMouseEvent();
    });
    // The draw thread is given time to reach the lock; it must not get past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(vcls->getVclByXY(5, 5).ID, "a");
    handlerEnd = ++step;
  };
  vcls->UserCallMouseDown(mbLeft, 0, 5, 5);
  swapper.join();
  EXPECT_LT(handlerEnd.load(), swapAt.load());
  EXPECT_EQ(vcls->getVclByXY(5, 5).ID, "next");
}

}  // namespace
