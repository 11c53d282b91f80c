// The host sets the shared picker up with itself and routes the engine's picker entries and
// its own picker calls to it.
#include "host_fixture.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/host/input/picker.h"
#include "page/model/dom_tree.h"

using PickerWiringTest = HostTest;

TEST_F(PickerWiringTest, TheEnginesPickerEntriesReachTheOnePicker) {
  openMain("home.html");
  ASSERT_NE(Picker(), nullptr);
  TPageEngineHooks& e = PageEngineHooks();
  TPageModelPicker& m = g_pageModelHooks.picker;
  ASSERT_TRUE(m.owen && m.showing && m.hide && m.itemExcepand && m.AccountShowLitInLink &&
              m.layuiEnableComboboxInLink && m.getShowIndexValue && m.clickDom && m.checkNeedHideThenHide && e.input.pickerVScroller &&
              e.host.pickerDraw && m.isListShownInPicker);
  TPickerOwen owen = po_input;
  EXPECT_FALSE(m.owen(owen));  // no owner yet
  std::string vclID = "x";
  EXPECT_FALSE(m.showing(vclID));

  PTDom page = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  page->base.ID = "page1";
  page->base.LabelName = "div";
  g_domTree.updateDict(page->FTreeNodeIndex);
  ListItemManager().updateListItem("menu", "[{\"id\":1,\"text\":\"复制\"}]", 0, "", "", "");
  m.layuiEnableComboboxInLink("page1", "menu", 0, po_rightPopMenu, "", 10, 10);
  ASSERT_TRUE(m.owen(owen));
  EXPECT_EQ(owen, po_rightPopMenu);
  EXPECT_FALSE(m.showing(vclID)) << "shown once drawn";
  {
    std::lock_guard<std::recursive_mutex> g(Picker()->FLock);
    Picker()->FShowing = true;  // as its draw sets it
  }
  EXPECT_TRUE(m.showing(vclID));
  EXPECT_EQ(vclID, "menu");
  EXPECT_TRUE(engineIsListShownInPicker("MENU"));

  // The host's own close (a child page closing) and the engine's entry both reach it.
  FHost->hidePicker();
  EXPECT_FALSE(engineIsListShownInPicker("menu"));
  Picker()->layuiEnableComboboxInLink("page1", "menu", 0, po_rightPopMenu, "", 10, 10);
  m.hide();
  EXPECT_EQ(Picker()->FPickerStyle, ps_none);
  e.input.pickerVScroller(-30, "");
  bool queued = false;
  for (const TSytleChangeLink& c : FHost->waitingStyleChanges())
    queued |= c.mode == scm_pickerScroll && c.int32[0] == -30;
  EXPECT_TRUE(queued);

  destroyHost();
  EXPECT_EQ(Picker(), nullptr);
  EXPECT_FALSE(g_pageModelHooks.picker.hide);
  EXPECT_FALSE(engineIsListShownInPicker("menu"));
}
