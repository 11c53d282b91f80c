// Click dispatch and the surface's mouse events: what a click on each kind of region does,
// which stale editors it closes first, when the busy guard swallows it, and when the
// element's "click" handlers run.
#include <functional>

#include "page/engine/dispatch_fixture.h"
#include "page/model/dom_tree.h"

namespace {

using Lines = std::vector<std::string>;

// Clicks regions by their ID and compares the ordered list of effects with what each kind of
// region should cause. SetUp builds regions for the different click targets and publishes them;
// the dispatch reads elements from a snapshot, so a change to an element counts only after
// TakeSnapshot(). A click passes the busy guard first, then closes stale pickers and editors, then
// reaches the handler of its region kind, then edit mode, and last the element's click event. A
// second fixture sends mouse events through the page to a surface with a single region.
class ClickDispatchTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    // Defined so that the dispatch has a script function to call; the trace gives its name in
    // lower case, with the ID of the cell that was left.
    page->compileScript("function OnExcelClickThenCellLoseFocus(vcl){\n}\n", false);
    TDom* box = add("box", "div", nullptr, 0, 0, 200, 150);
    // btn3 sits in b2, b1, b0 and box, so a spinner on b0 is on its third ancestor; btn hangs
    // directly in box, outside that chain.
    TDom* b0 = add("b0", "div", box, 0, 0, 100, 100);
    TDom* b1 = add("b1", "div", b0, 0, 0, 100, 100);
    TDom* b2 = add("b2", "div", b1, 0, 0, 100, 100);
    addRegion("btn3", hvc_dom, add("btn3", "div", b2, 0, 0, 20, 20));
    addRegion("btn", hvc_dom, add("btn", "div", box, 0, 0, 20, 20));
    TDom* sw = add("sw", "input", nullptr, 0, 0, 40, 20);
    sw->base.FInputDataType = dt_onoff;
    switchValue = sw;
    addRegion("sw", hvc_dom, sw);
    TDom* dt = add("dt", "input", nullptr, 0, 0, 80, 20);
    dt->base.FInputDataType = dt_date;
    dateInput = dt;
    addRegion("dt", hvc_dom, dt);
    // A part of a control has its own region ID and kind but shares the control's element, so its
    // click event is reported for "dt" and not for the day.
    addRegion("dt_picker_datetime_day_5", hvc_input_datetime_day, dt);
    TDom* ro = add("dtro", "input", nullptr, 0, 0, 80, 20);
    ro->base.FInputDataType = dt_datetime;
    ro->drawStyle.readOnly = true;
    addRegion("dtro", hvc_dom, ro);
    TDom* cb = add("cb", "input", nullptr, 0, 0, 80, 20);
    cb->base.FInputDataType = dt_combobox;
    addRegion("cb", hvc_dom, cb);
    addRegion("cb_inputlistitem_1", hvc_list_item, cb);
    addRegion("cb_combobtn", hvc_combobox_ico_button, cb);
    addRegion("cb_inputbtn", hvc_input_ico_button, cb);
    TDom* ic = add("ic", "input", nullptr, 0, 0, 80, 20);
    ic->base.FInputDataType = dt_ico;
    addRegion("ic", hvc_dom, ic);
    addRegion("ic_picker_ico_1_2", hvc_input_ico_item, ic);
    TDom* g = add("g", "excel", nullptr, 0, 0, 80, 80);
    addRegion("g_excel_cell_2_3", hvc_excel_cell, g);
    addRegion("g_excel_tree_2_1", hvc_excel_cell_tree_excepand, g);
    addRegion("g2_excel_cell_1_1", hvc_excel_cell, add("g2", "excel", nullptr, 0, 0, 80, 80));
    // The region has the same kind as a plain element, so only its ID or its element's label can
    // tell the tip's OK button apart.
    addRegion("tip1_TIP_OK", hvc_dom, add("tip1", "Bubble", nullptr, 0, 0, 50, 20));
    addRegion("alert_ok", hvc_alert_button, add("al", "div", nullptr, 0, 0, 50, 20));
    addRegion("pop_close", hvc_childpopbox_close_toprigt, add("popbox", "div", nullptr, 0, 0, 50, 20));
    addRegion("pk_item_1", hvc_dom, add("pk", "div", nullptr, 0, 0, 50, 20), "picker");
    addRegion("lst_listitem_1", hvc_list_item, add("lst", "list", nullptr, 0, 0, 50, 50));
    TDom* pager = add("pgr", "div", nullptr, 0, 0, 50, 20);
    // Page, limit and next share one region kind and one element, so the ID alone decides whether
    // the pager's pickers stay open.
    addRegion("t_layuipage_page", hvc_LayuiPage, pager);
    addRegion("t_layuipage_limit", hvc_LayuiPage, pager);
    addRegion("t_layuipage_next", hvc_LayuiPage, pager);
    addRegion("t_pageitem_3", hvc_LayuiPage_pageitem, pager);
    // A chain of 65 elements: d64 is the element, d1 its 63rd ancestor, d0 the 64th.
    TDom* at = nullptr;
    // "at" moves down the chain, so after the loop it is d64, and the 64 elements the guard looks
    // at are d64 to d1.
    for (int i = 0; i <= 64; ++i) at = add("d" + std::to_string(i), "div", at, 0, 0, 10, 10);
    addRegion("deep", hvc_dom, at);
    addRegion("ghost", hvc_dom, nullptr);  // a region whose element is not in the snapshot
    publish();
  }

  // Puts back what a case's setup can change, except clickClosePick, which lives on the element
  // and is cleared in the loop of the table test. The left press at (-5, -5) lies outside every
  // region, so it ends an earlier right press without hitting anything.
  void resetState() {
    g_htmlVcls->UserCallMouseDown(mbLeft, 0, -5, -5);  // no right button down
    spinners.clear();
    editorOn = false;
    editor = THtmlEditInfo();
    editorVcl.clear();
    sharedPickerOpen = false;
    grid.reset();
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.init();
    page->FPicker.domBase.init();
  }
  void openDrawnPicker(const std::string& domID) {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.enabled = true;
    page->FPicker.domBase.ID = domID;
  }
  // For a grid the element is the grid and vclID the cell, so a case can have the editor on the
  // clicked element yet in another cell.
  void editing(const std::string& tag, const std::string& domID, const std::string& vclID) {
    editorOn = true;
    editor.DomBase.LabelName = tag;
    editor.DomBase.ID = domID;
    editorVcl = vclID;
  }
  void setSnapshotValue(TDom* dom, const std::string& value) {
    // Writing the live element alone would not do: the dispatch sees the value only through a new
    // snapshot.
    dom->base.FInputValue = value;
    g_domTree.TakeSnapshot();
  }
  // The dispatch's own effects; what the date picker's handlers queue (a picked value of the
  // date input "dt" among them) is theirs to test.
  Lines dispatchEvents() {
    Lines out;
    // The first two tests look for a log text anywhere in the line, the third for a prefix.
    // kDatetimeRepaint passes them, since its log text names selfDomClick.
    for (const std::string& line : events())
      if (line.find("|TWebHtml.clickPickerDatetime") == std::string::npos &&
          line.find("|TWebHtml.NeedDrawDomPicker") == std::string::npos &&
          line.rfind("post dom=dt setInputValue ", 0) != 0)
        out.push_back(line);
    return out;
  }

  TDom* switchValue = nullptr;
  TDom* dateInput = nullptr;
};

const char* kDatetimeRepaint = "post dom=dt pickerRepaint key=vcl value= |TWebHtml.selfDomClick inputclick datetime |";

// Every case compares the whole list, so a missing, extra or misplaced step fails. Grid cells and
// an input's button leave out setVclEditModel; a tree expander, a tip's OK, a shared picker region
// and a right click leave out the click event. Leaving the edited cell g_excel_cell_1_1 for
// another grid hides the editor twice, once as the editor of another element and once as a cell
// that was left; moving inside the same grid gives only the second.
TEST_F(ClickDispatchTest, EachRegionKindReachesItsHandlerThenEditModeAndClick) {
  struct TCase {
    const char* title;
    std::function<void()> setup;
    const char* vclID;
    Lines expected;
  } cases[] = {
      {"a plain element", nullptr, "btn", {"setVclEditModel btn", "event click btn []"}},
      {"unknown region", nullptr, "nosuch", {}},
      {"element missing from the snapshot", nullptr, "ghost", {}},
      {"busy guard three levels up swallows everything",
       [this] {
         // The picker and the editor are both open on other elements, so the empty list proves
         // that the guard returns before anything is closed.
         spinners["b0"] = 7;
         openDrawnPicker("cb");
         editing("input", "sw", "sw");
       },
       "btn3", {}},
      {"busy guard at the 64th element", [this] { spinners["d1"] = 7; }, "deep", {}},
      {"the 65th element is beyond the guard", [this] { spinners["d0"] = 7; }, "deep",
       {"setVclEditModel deep", "event click d64 []"}},
      {"a spinner of another element does not block", [this] { spinners["sw"] = 7; }, "btn",
       {"setVclEditModel btn", "event click btn []"}},
      {"drawn picker of another element closes", [this] { openDrawnPicker("cb"); }, "btn",
       {"EditHide", "setVclEditModel btn", "event click btn []"}},
      {"drawn picker of the clicked element stays", [this] { openDrawnPicker("cb"); }, "cb",
       {"openInputPicker cb", "setVclEditModel cb", "event click cb []"}},
      {"editor on another element closes", [this] { editing("input", "sw", "sw"); }, "btn",
       {"EditHide", "setVclEditModel btn", "event click btn []"}},
      {"editor without an element stays", [this] { editing("input", "", "x"); }, "btn",
       {"setVclEditModel btn", "event click btn []"}},
      {"shared picker of a grid hides on a click elsewhere",
       [this] {
         sharedPickerOpen = true;
         sharedPickerOwen = po_excel;
       },
       "btn", {"picker hide", "setVclEditModel btn", "event click btn []"}},
      {"shared picker of a grid stays on a grid click",
       [this] {
         sharedPickerOpen = true;
         sharedPickerOwen = po_excel;
       },
       "g_excel_cell_2_3", {"selfExcelClickEvent g_excel_cell_2_3", "event click g []"}},
      {"shared picker of an input stays",
       [this] {
         // The same click as two cases above, but with an input as owner: the shared picker is
         // left alone here.
         sharedPickerOpen = true;
         sharedPickerOwen = po_input;
       },
       "btn", {"setVclEditModel btn", "event click btn []"}},
      {"leaving an edited grid cell for another grid",
       [this] { editing("excel", "g", "g_excel_cell_1_1"); }, "g2_excel_cell_1_1",
       {"EditHide", "EditHide", "call onexcelclickthencelllosefocus(g_excel_cell_1_1)",
        "selfExcelClickEvent g2_excel_cell_1_1", "event click g2 []"}},
      {"another cell of the same grid", [this] { editing("excel", "g", "g_excel_cell_1_1"); },
       "g_excel_cell_2_3",
       {"EditHide", "call onexcelclickthencelllosefocus(g_excel_cell_1_1)", "selfExcelClickEvent g_excel_cell_2_3",
        "event click g []"}},
      {"the edited cell itself", [this] { editing("excel", "g", "g_excel_cell_2_3"); },
       "g_excel_cell_2_3", {"selfExcelClickEvent g_excel_cell_2_3", "event click g []"}},
      {"an edited grid region that is no cell", [this] { editing("excel", "g", "g_topedit"); },
       "g_excel_cell_2_3", {"selfExcelClickEvent g_excel_cell_2_3", "event click g []"}},
      {"pager pickers close on a click elsewhere",
       [this] { useGrid(); },
       "btn", {"grid ShowPageListPicker 0", "setVclEditModel btn", "event click btn []"}},
      {"pager pickers stay for a page item",
       [this] { useGrid(); },
       "t_pageitem_3", {"setVclEditModel t_pageitem_3", "event click pgr []"}},
      {"pager pickers stay for the page-number and page-size boxes",
       [this] { useGrid(); },
       "t_layuipage_limit", {"setVclEditModel t_layuipage_limit", "event click pgr []"}},
      {"pager pickers close for another pager button",
       [this] { useGrid(); },
       "t_layuipage_next", {"grid ShowPageListPicker 0", "setVclEditModel t_layuipage_next", "event click pgr []"}},
      {"a grid outside the data-table mode has no pickers",
       [this] {
         // The grid is present as in the cases above; only the turned-off data-table mode keeps
         // ShowPageListPicker from being called.
         useGrid();
         grid->layui = false;
       },
       "btn", {"setVclEditModel btn", "event click btn []"}},
      {"alert button", nullptr, "alert_ok",
       {"selfAlertClickEvent alert_ok", "setVclEditModel alert_ok", "event click al []"}},
      {"child pop-box close", nullptr, "pop_close",
       {"selfChildPopBoxCloseClick", "setVclEditModel pop_close", "event click popbox []"}},
      {"a tip's OK runs only the tip handler", nullptr, "tip1_TIP_OK",
       {"post dom=tip1 account key=display value=none |tip button hide|"}},
      {"read-only date input: no picker, still edit mode and click", nullptr, "dtro",
       {"setVclEditModel dtro", "event click dtro []"}},
      {"date input opens its picker", nullptr, "dt",
       {"openInputPicker dt", kDatetimeRepaint, "setVclEditModel dt", "event click dt []"}},
      {"date picker day with the picker open", [this] { openDrawnPicker("dt"); },
       "dt_picker_datetime_day_5",
       {kDatetimeRepaint, "setVclEditModel dt_picker_datetime_day_5", "event click dt []"}},
      {"clickClosePick closes after the day",
       [this] {
         // The picker is open on the clicked element, so it does not count as stale; EditHide
         // comes from clickClosePick alone, as the case before shows.
         openDrawnPicker("dt");
         dateInput->drawStyle.FInput.clickClosePick = true;
         g_domTree.TakeSnapshot();
       },
       "dt_picker_datetime_day_5",
       {"EditHide", kDatetimeRepaint, "setVclEditModel dt_picker_datetime_day_5", "event click dt []"}},
      {"combobox opens its picker", nullptr, "cb", {"openInputPicker cb", "setVclEditModel cb", "event click cb []"}},
      {"combobox item", nullptr, "cb_inputlistitem_1",
       {"selfListClickEvent cb_inputlistitem_1", "setVclEditModel cb_inputlistitem_1", "event click cb []"}},
      {"combobox button", nullptr, "cb_combobtn",
       {"selfComboboxIcoClickEvent cb_combobtn", "setVclEditModel cb_combobtn", "event click cb []"}},
      {"an input's button is handled: no edit mode", nullptr, "cb_inputbtn",
       {"selfInputButtonClickEvent cb_inputbtn", "event click cb []"}},
      {"icon input opens its picker", nullptr, "ic", {"openInputPicker ic", "setVclEditModel ic", "event click ic []"}},
      {"icon item", nullptr, "ic_picker_ico_1_2",
       {"selfInputIcoItemClickEvent ic_picker_ico_1_2", "setVclEditModel ic_picker_ico_1_2", "event click ic []"}},
      {"grid cell is handled: no edit mode", nullptr, "g_excel_cell_2_3",
       {"selfExcelClickEvent g_excel_cell_2_3", "event click g []"}},
      {"tree expand runs no click", nullptr, "g_excel_tree_2_1", {"selfExcelClickEvent g_excel_tree_2_1"}},
      {"shared picker region: no click", nullptr, "pk_item_1",
       {"picker clickDom pk_item_1", "setVclEditModel pk_item_1"}},
      {"list item", nullptr, "lst_listitem_1",
       {"selfListClickEvent lst_listitem_1", "setVclEditModel lst_listitem_1", "event click lst []"}},
      {"right button: actions but no click",
       [this] { g_htmlVcls->UserCallMouseDown(mbRight, 0, -5, -5); }, "cb",
       {"openInputPicker cb", "setVclEditModel cb"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    resetState();
    // Cleared before setup, because setup may turn it on and the snapshot must not keep the value
    // of an earlier case.
    dateInput->drawStyle.FInput.clickClosePick = false;
    g_domTree.TakeSnapshot();
    if (c.setup) c.setup();
    clearTrace();
    page->selfDomClick(c.vclID);
    EXPECT_EQ(dispatchEvents(), c.expected);
  }
}

// "TRUE", "true" and "1" count as on and post "0"; the other values in the table, the word "on"
// included, count as off and post "1".
TEST_F(ClickDispatchTest, TheSwitchTogglesFromItsSnapshotValue) {
  struct TCase {
    const char* value;
    const char* next;
  } cases[] = {{"TRUE", "0"}, {"1", "0"}, {"true", "0"}, {"", "1"}, {"0", "1"}, {"on", "1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    setSnapshotValue(switchValue, c.value);
    clearTrace();
    page->selfDomClick("sw");
    EXPECT_EQ(events(), (Lines{std::string("post dom=sw setInputValue key= value=") + c.next +
                                   " |TWebHtml.setInputValue|",
                               "setVclEditModel sw", "event click sw []"}));
  }
}

TEST_F(ClickDispatchTest, UninstalledHooksLeaveOnlyTheQueuedCommands) {
  // Seven clicks without hooks leave one line: the repaint for "dt" is queued by the page itself,
  // while edit mode, the click event and the handlers all go through hooks and drop out quietly.
  PageEngineHooks().input = TPageEngineHooks::TInput();
  g_pageModelHooks.picker.clickDom = nullptr;
  clearTrace();
  for (const char* id : {"btn", "dt", "cb", "g_excel_cell_2_3", "pk_item_1", "alert_ok", "pop_close"})
    page->selfDomClick(id);
  EXPECT_EQ(events(), (Lines{"post dom=dt pickerRepaint key=vcl value= |TWebHtml.selfDomClick inputclick datetime |"}));
}

// Starts from the bare fixture, so that "btn" is the only region the mouse can meet; the elements
// of the click tests are all built at 0,0.
class MouseEventsTest : public DispatchTest {};

TEST_F(MouseEventsTest, TheColourPanelKeepsMovesAndButtonsButNotTheWheel) {
  std::vector<std::string> seen;
  g_htmlVcls->OnMouseDown = [&](const std::string&, TMouseButton b, TShiftState s, float x, float y) {
    seen.push_back("down " + std::to_string(int(b)) + " " + std::to_string(s) + " " + std::to_string(int(x)) + "," +
                   std::to_string(int(y)));
  };
  g_htmlVcls->OnMouseUp = [&](const std::string&, TMouseButton b, TShiftState, float, float) {
    seen.push_back("up " + std::to_string(int(b)));
  };
  g_htmlVcls->OnVclMouseWheel = [&](const std::string& id, TShiftState, int32_t delta) {
    seen.push_back("wheel " + id + " " + std::to_string(delta));
  };
  addRegion("btn", hvc_dom, add("btn", "div", nullptr, 10, 10, 20, 20));
  publish();
  bool handled = false;

  colorPanelHit = true;
  // (15, 15) lies inside btn, which covers 10 to 30 both ways, so an empty VclOver() afterwards
  // means that the panel swallowed the move.
  page->selfWorkMouseMove(0, 15, 15);
  // The right button is used because IsMouseRightDown() then tells whether the press got through.
  page->SelfMouseDown(mbRight, 0, 15, 15);
  page->SelfMouseUp(mbRight, 0, 15, 15);
  page->selfOnMouseWheel(0, -120, handled);
  EXPECT_TRUE(g_htmlVcls->VclOver().ID.empty());
  EXPECT_FALSE(g_htmlVcls->IsMouseRightDown());
  // There are two spaces because the ID between them is empty: the move never made btn the region
  // under the mouse.
  EXPECT_EQ(seen, (Lines{"wheel  -120"}));
  EXPECT_EQ(events(), (Lines{"mouse at 15,15"}));  // the position is kept even over the panel

  seen.clear();
  clearTrace();
  colorPanelHit = false;
  page->selfWorkMouseMove(0, 15, 15);
  EXPECT_EQ(g_htmlVcls->VclOver().ID, "btn");
  page->selfOnMouseWheel(0, 120, handled);
  page->SelfMouseDown(mbLeft, 3, 16, 17);
  page->SelfMouseUp(mbLeft, 0, 16, 17);
  EXPECT_EQ(seen, (Lines{"wheel btn 120", "down 0 3 16,17", "up 0"}));
  // Only the move reports a position; the press at (16, 17) adds no line here.
  EXPECT_EQ(events(), (Lines{"mouse at 15,15"}));
}

}  // namespace
