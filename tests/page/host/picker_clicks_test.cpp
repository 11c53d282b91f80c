// Clicks in the shared picker: the leaf-only rule, the cell write, menu rows, the arrow
// regions and the combobox icon.
#include "picker_fixture.h"

namespace {

// 1 has a child by its count; 3 counts no children in its JSON but 4 names it as parent.
const char* kAccounts =
    "[{\"id\":1,\"level\":1,\"code\":\"1001\",\"text\":\"银行存款\"},"
    "{\"id\":2,\"level\":2,\"code\":\"100101\",\"parent_id\":1,\"text\":\"工商银行\"},"
    "{\"id\":3,\"level\":1,\"code\":\"1002\",\"text\":\"库存现金\"},"
    "{\"id\":4,\"level\":1,\"code\":\"1003\",\"parent_id\":3,\"text\":\"备用金\"},"
    "{\"id\":5,\"level\":1,\"code\":\"1004\",\"text\":\"其他货币资金\"}]";

// Looks the row up by its id and returns its expanded state, or false when no row has that id. The
// list must exist under this key, since the result of findList is used at once.
bool expanded(const std::string& key, int32_t id) {
  PTListItemInfoList list = ListItemManager().findList(key);
  // Held until the return, so the rows cannot change under the guard while they are walked.
  TDisplayListGuard g = displayListGuard();
  for (int32_t i = 0; i < list->list.Count(); ++i)
    if (list->itemByIndex(i)->id == id) return list->itemByIndex(i)->excepand;
  return false;
}

}  // namespace

// A blocked click clears the cell, tells the page, expands the branch and leaves the picker open
// with the focus kept. An allowed click writes the row into the cell, reports it to the page and
// gives up the focus.
TEST_F(PickerTest, LeafOnlyRuleInTheGridPicker) {
  struct TCase {
    const char* name;
    std::string list;
    bool columnLeaf;
    int32_t item;
    bool blocked;
  };
  // The two accounts under test as branches differ in how they are known: 1 has a child on the
  // next level, 3 is only named by the parent_id of 4. The list name d_code demands a leaf even
  // where the column does not.
  const TCase cases[] = {
      {"branch, leaf-only column", "acc", true, 1, true},
      {"branch, free column", "acc", false, 1, false},
      {"branch, d_code always needs a leaf", "d_code", false, 1, true},
      {"parent only by parent_id", "acc", true, 3, true},
      {"leaf, leaf-only column", "acc", true, 5, false},
  };
  FPage->addFunction("onNeedSelectLeafAccount");
  FPage->addFunction("onCellPickerItemClick");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a branch expanded by an earlier click starts closed again.
    makeList(c.list, kAccounts);
    openGridPicker(c.list, c.columnLeaf);
    // Cleared after the picker has opened, so that what opening it caused is not counted as the
    // click's.
    FPage->clear();
    clearLog();
    clearPosted();
    const int32_t lostFocus = FLoseFocus;
    // The grid's record is not cleared. Its length before the click tells how many calls to cut
    // off afterwards.
    const std::vector<std::string> before = FGrid.calls();
    const THtmlVcl row = itemRegion("grid1", c.list, c.item);
    picker().clickDom(row);
    std::vector<std::string> gridCalls = FGrid.calls();
    gridCalls.erase(gridCalls.begin(), gridCalls.begin() + long(before.size()));
    if (c.blocked) {
      // The text ends in a space because the value written is empty.
      EXPECT_EQ(gridCalls, std::vector<std::string>{"setCellValue 3 2 "});
      EXPECT_EQ(FPage->calls(), std::vector<std::string>{"onNeedSelectLeafAccount(3,2)"});
      EXPECT_TRUE(expanded(c.list, c.item));
      EXPECT_EQ(picker().FPickerStyle, ps_combobox);
      EXPECT_EQ(FLoseFocus, lostFocus);
      ASSERT_EQ(posted().size(), 1u);
      EXPECT_EQ(posted()[0].mode, scm_pickerItemChange);
      const std::vector<std::string> lines = logOn("凭证下拉展开");
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], "only-select-leaf block id=" + std::to_string(c.item) + " list=" + c.list);
    } else {
      // What goes into the cell is the row's whole JSON, and the page gets the same text.
      EXPECT_EQ(gridCalls, std::vector<std::string>{"setCellValue 3 2 " + row.value[0]});
      EXPECT_EQ(FPage->calls(), std::vector<std::string>{"onCellPickerItemClick(3,2," + row.value[0] + ")"});
      EXPECT_FALSE(expanded(c.list, c.item));
      EXPECT_EQ(FLoseFocus, lostFocus + 1);
      EXPECT_TRUE(posted().empty());
    }
  }
  // A cell region id without numbers writes nothing.
  makeList("acc", kAccounts);
  openGridPicker("acc", false);
  {
    // FVclID is changed from outside the picker, so its lock is taken, and released before the
    // click.
    std::lock_guard<std::recursive_mutex> g(picker().FLock);
    picker().FVclID = "grid1_cell_x_2";
  }
  // The grid has to know the region, or the click could fail for that reason and not for the
  // missing row number.
  FGrid.cellRegions.push_back("grid1_cell_x_2");
  const size_t calls = FGrid.calls().size();
  // Item 5 is a leaf in a free column, so the leaf rule cannot be what stops the write.
  picker().clickDom(itemRegion("grid1", "acc", 5));
  EXPECT_EQ(FGrid.calls().size(), calls);
}

TEST_F(PickerTest, AChildCountTextOrAParentIdMakesABranch) {
  makeList("acc", kAccounts);
  openGridPicker("acc", false);
  struct TCase {
    std::string json, id;
    bool hasChild;
  };
  // A positive count in the JSON is enough by itself. Otherwise the id decides, taken from the
  // JSON or from the second value, and is looked for among the parents in the list: 3 is found
  // through 4, even when the JSON cannot be parsed. An id that is no number has no children.
  const TCase cases[] = {
      {"{\"id\":5,\"child_count\":\"2\"}", "5", true},  // a count as text
      {"{\"id\":5}", "5", false},
      {"{\"id\":3}", "", true},  // the id from the JSON; 4's parent
      {"not json", "3", true},
      {"{}", "x", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.json);
    THtmlVcl v;
    // The same region id serves all the cases, so the differing answers come from the two values
    // alone.
    v.ID = "grid1_excellistitem_1";
    v.value[0] = c.json;
    v.value[1] = c.id;
    EXPECT_EQ(picker().vclItemHasChild(v), c.hasChild);
  }
  EXPECT_FALSE(picker().vclItemHasChild(THtmlVcl()));
}

// A function with brackets is called with the arguments given there, a bare name with none. A row
// without a function calls nothing but closes the menu all the same.
TEST_F(PickerTest, MenuRowsRunTheirFunctionAndCloseTheMenu) {
  addDom("page1", "div");
  FPage->addFunction("doCopy");
  FPage->addFunction("doPaste");
  makeList("menu",
           "[{\"id\":1,\"text\":\"复制\",\"jsfunction\":\"doCopy(a1,b2)\"},"
           "{\"id\":2,\"text\":\"粘贴\",\"jsfunction\":\"doPaste\"},{\"id\":3,\"text\":\"无\"}]");
  struct TCase {
    int32_t item;
    std::vector<std::string> calls;
  };
  for (const TCase& c : {TCase{1, {"doCopy(a1,b2)"}}, TCase{2, {"doPaste()"}}, TCase{3, {}}}) {
    SCOPED_TRACE(c.item);
    // Opened again for each case, because the click before has closed it.
    picker().layuiEnableComboboxInLink("page1", "menu", 0, po_rightPopMenu, "", 20, 20);
    ASSERT_EQ(picker().FPickerStyle, ps_combobox);
    FPage->clear();
    clearPosted();
    picker().clickDom(itemRegion("page1", "menu", c.item));
    EXPECT_EQ(FPage->calls(), c.calls);
    EXPECT_EQ(picker().FPickerStyle, ps_none);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].mode, scm_pickerOpenOrClose);
  }
}

// The click on an arrow only posts a scroll message with the distance, 30 for up and -30 for down.
// Both regions have the same class, so the direction comes from the id.
TEST_F(PickerTest, ArrowRegionsQueueScrollsAndToolbarPickersRunTheirCommand) {
  makeList("sizes", "[{\"id\":1,\"text\":\"12\"},{\"id\":2,\"text\":\"14\"}]");
  openGridPicker("sizes", false);
  for (const auto& [id, delta] :
       {std::pair<std::string, int32_t>{"grid1_scroller_up", 30}, {"grid1_scroller_down", -30}}) {
    clearPosted();
    THtmlVcl v;
    v.ID = id;
    v.vclClassify = hvc_list_scroller;
    picker().clickDom(v);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].mode, scm_pickerScroll);
    EXPECT_EQ(posted()[0].int32[0], delta);
  }
  // Opened by a toolbar button of the grid: the chosen row goes to the grid's toolbar command.
  FGrid.cellRegions.push_back("grid1_toptool_fontsize");
  {
    std::lock_guard<std::recursive_mutex> g(picker().FLock);
    picker().FVclID = "grid1_toptool_fontsize";
  }
  // The command gets the region of the chosen row first and the button that opened the picker
  // second. It is the grid's last call, so no cell write follows it.
  picker().clickDom(itemRegion("grid1", "sizes", 2));
  EXPECT_EQ(FGrid.calls().back(), "TopToolIcoButtonClick grid1_excellistitem_2 grid1_toptool_fontsize");
}

TEST_F(PickerTest, TheComboboxIconOfASubsidiaryFieldAsksThePage) {
  struct TCase {
    std::string domID;
    bool pageHasHandler;
    std::string call;
  };
  // The page is asked only if the field is a subsidiary one and the page has the handler. In every
  // other case the icon's own action runs. D_Person is accepted but D_DIM_project is not, so a
  // leading "D_" is not enough.
  const TCase cases[] = {
      {"d_dim_project", true, "onSubsidiaryComboboxIcoClick(d_dim_project)"},
      {"D_Person", true, "onSubsidiaryComboboxIcoClick(D_Person)"},
      {"d_dim_project", false, "openPicker(3,x)"},
      {"D_DIM_project", true, "openPicker(3,x)"},  // the prefix is compared exactly
      {"amount", true, "openPicker(3,x)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.domID + (c.pageHasHandler ? " with handler" : ""));
    // A new page for each case, so that a handler added earlier is gone.
    FPage = std::make_shared<TFakePickerPage>();
    FPage->addFunction("openPicker");
    if (c.pageHasHandler) FPage->addFunction("onSubsidiaryComboboxIcoClick");
    THtmlVcl v;
    v.ID = c.domID + "_comboboxicobutton";
    v.vclClassify = hvc_combobox_ico_button;
    v.domBase.ID = c.domID;
    // The name stands before the # and the arguments after it, so this runs openPicker(3,x).
    v.value[0] = "openPicker#3,x";
    picker().clickDom(v);
    EXPECT_EQ(FPage->calls(), std::vector<std::string>{c.call});
  }
  // A bare action name takes no arguments.
  THtmlVcl bare;
  bare.ID = "amount_comboboxicobutton";
  bare.vclClassify = hvc_combobox_ico_button;
  bare.domBase.ID = "amount";
  bare.value[0] = "openPicker";
  // The page of the last case is still in use and holds its call.
  FPage->clear();
  picker().clickDom(bare);
  EXPECT_EQ(FPage->calls(), std::vector<std::string>{"openPicker()"});
}
