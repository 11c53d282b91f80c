// List clicks, the subsidiary combobox keyboard and the page click actions: what each click
// posts, which page functions and element events it runs, and what it leaves alone.
#include <functional>

#include "page/engine/commands/page_clicks.h"
#include "page/engine/dispatch_fixture.h"
#include "page/engine/list_manager.h"
#include "page/model/dom_tree.h"
#include "runtime/settings.h"

namespace {

using Lines = std::vector<std::string>;

// A grid that records what the click actions ask of it.
class TClickGrid : public TModelGrid {
 public:
  // The sink is the fixture's trace(), so grid calls land in the same ordered list as posts,
  // events and hook lines. The expected lists can then check order across them, such as "picker
  // hide" before "grid select".
  explicit TClickGrid(std::function<void(const std::string&)> trace) : FTrace(std::move(trace)) {}
  // Traced in the order left, top, right, bottom, which puts the column before the row. The cell
  // regions store row then column, so g_excel_cell_2_3 shows up as 3,2.
  void setSelectArea(int32_t l, int32_t t, int32_t r, int32_t b, const std::string& log) override {
    FTrace("grid select " + std::to_string(l) + "," + std::to_string(t) + "-" + std::to_string(r) + "," +
           std::to_string(b) + " " + log);
  }
  void OpenExcelFile(const std::string& name) override { FTrace("grid open " + name); }

 private:
  std::function<void(const std::string&)> FTrace;
};

// Fixture that builds one page with comboboxes, lists, file inputs, a grid and alert buttons, then
// routes the engine's hooks into DispatchTest's trace. A test sets the state, clears the trace,
// calls a click method with a region ID and compares events() with the lines it expects. The
// region ID and the three strings in value[] are what the test supplies about the clicked spot.
class PageClicksTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    std::string script;
    // onSubsidiaryComboboxIcoClick has to stay out of this list. The click table expects the cbx
    // icon to run its element event, and the last test compiles that function itself to see it
    // take over.
    for (const char* fn : {"doSave()", "fn()", "rowAct(a,b)", "icoAct(a,b)", "OnOpenFilePicked(id,f)",
                           "OnSaveFilePicked(id,f)"})
      script += std::string("function ") + fn + "{\r\nvar x = 1;\r\n}\r\n";
    page->compileScript(script, false);
    installDisplayListHooks();
    TPageEngineHooks::TPageClicks& c = PageEngineHooks().clicks;
    // Decides by plain text search: it matches "child_count":1, and would match 10 as well, but
    // not the 2 of lst_listitem_1. The branch rows d_person 100 and anylist 5 carry the matching
    // text, and leafOnly must also be true for a block.
    c.pickerTryBlockNonLeafClick = [this](const THtmlVcl& vcl, bool leafOnly) {
      return leafOnly && vcl.value[0].find("\"child_count\":1") != std::string::npos;
    };
    // No expected list contains a "picker expand" line, so a click that reached this hook would
    // fail any test comparing the whole trace.
    g_pageModelHooks.picker.itemExcepand = [this](const THtmlVcl& vcl) { trace("picker expand " + vcl.ID); };
    c.editSetText = [this](const std::string& text) { trace("editor text [" + text + "]"); };
    c.editSetFocusAndNotCallEvent = [this] { trace("editor focus"); };
    TPageEngineHooks::THost& h = PageEngineHooks().host;
    h.rememberInputKeyin = [this](const std::string& id) { trace("remember " + id); };
    h.focusSurface = [this] { trace("surface focus"); };
    // Builds a new TAlert on each call from the two test strings, so a test has to set alertOk or
    // alertCancel before it clicks. The alert is handed out enabled, which means an "enable=0"
    // line comes from the click closing it.
    PageEngineHooks().overlays.Alert = [this] {
      TAlert alert;
      alert.enable = true;
      alert.buttonOkText = alertOk;
      alert.buttonCancelClick = alertCancel;
      return alert;
    };
    PageEngineHooks().overlays.setAlert = [this](const TAlert& alert) {
      trace(std::string("alert set enable=") + (alert.enable ? "1" : "0"));
    };
    // An empty dialogAnswer plays a cancelled dialog: name is emptied and the result is false. The
    // filter is traced as received, in its caption|pattern form and not in the ";;" form that
    // qtFileFilter returns.
    g_pageModelHooks.fileDialog = [this](bool save, const std::string& filter, const std::string& ext,
                                         const std::string& dir, std::string& name) {
      trace(std::string(save ? "save" : "open") + " dialog [" + filter + "] ext [" + ext + "] in " + dir);
      name = dialogAnswer;
      return !dialogAnswer.empty();
    };
    // Gives the same grid for whatever region is asked about. It is a member of the fixture, so a
    // receiver must not delete it.
    g_pageModelHooks.getExcelByVcl = [this](const THtmlVcl&) -> std::shared_ptr<TPageModelGrid> { return borrowedGrid(&clickGrid); };

    // A subsidiary combobox over a tree: 100 (branch), 101, 102 (leaves).
    TDom* d = add("d_person", "input", nullptr, 0, 0, 120, 30);
    d->base.FInputDataType = dt_combobox;
    d->drawStyle.listkey = "key_person";
    d->drawStyle.FInput.onlySelectLeaf = true;
    // The list entries and the regions below must use the same ids: the keyboard test expects
    // entry 100 to highlight d_person_inputlistitem_100. The order here is also the order in which
    // the arrow keys walk.
    makeList("key_person", {100, 101, 102});
    for (int id : {100, 101, 102})
      row("d_person_inputlistitem_" + std::to_string(id), hvc_list_item, d,
          id == 100 ? "{\"id\":100,\"child_count\":1}" : "{\"id\":" + std::to_string(id) + "}", std::to_string(id));
    TDom* shop = add("shop_name", "input", nullptr, 0, 40, 120, 30);
    shop->base.FInputDataType = dt_combobox;
    row("shop_name_inputlistitem_7", hvc_list_item, shop, "{\"id\":7}", "7");
    TDom* lst = add("lst", "list", nullptr, 0, 80, 120, 100);
    row("lst_listitem_1", hvc_list_item, lst, "{\"id\":1,\"child_count\":2}", "1");
    row("lst_listitem_2", hvc_list_item, lst, "{\"id\":2}", "2");
    // The third value is the button's call text. Its surrounding blanks must not reach the call,
    // which is expected as "call rowact(x,y)".
    row("lst_listitembtn_2", hvc_list_item_button, lst, "{\"id\":2}", "2", " rowAct(x,y) ");
    TDom* any = add("anylist", "list", nullptr, 0, 200, 120, 100);
    // lst leaves this flag untouched and its parent row is expected to expand, so a list restricts
    // choice to leaves unless told otherwise. Clearing the flag lets row 5 be chosen although it
    // has a child.
    any->drawStyle.FList.onlySelectLeaf = false;
    row("anylist_listitem_5", hvc_list_item, any, "{\"id\":5,\"child_count\":1}", "5");
    TDom* ico = add("cbx", "input", nullptr, 0, 300, 80, 20);
    // The two icons cover two sources of an action. cbx has an element event and an empty
    // value[0], while cbx2 has no event but carries "icoAct#p,q", a function name and its
    // arguments split by #.
    ico->addDomEvent("comboboxicoclick", 0, "onIco");
    row("cbx_comboboxicobutton", hvc_combobox_ico_button, ico, "", "");
    row("cbx2_comboboxicobutton", hvc_combobox_ico_button, add("cbx2", "input", nullptr, 0, 320, 80, 20),
        "icoAct#p,q", "");
    TDom* f = add("begin_file", "input", nullptr, 0, 340, 80, 20);
    f->drawStyle.FInput.file_type = "open";
    row("begin_file_file_icobutton", hvc_input_ico_button, f, "", "");
    // Has the same kind and element as the file button above, so the ID suffix is what separates
    // clearing the input from opening the dialog.
    row("begin_file_input_closeico", hvc_input_ico_button, f, "", "");
    TDom* s = add("out", "input", nullptr, 0, 360, 80, 20);
    s->drawStyle.FInput.file_type = "save";
    // begin_file sets no filter, so its dialog is expected to show the three spreadsheet formats,
    // whereas this one must be passed through unchanged.
    s->drawStyle.FInput.file_filter = "账套 (*.zt)|*.zt|全部|*.*";
    row("out_file_icobutton", hvc_input_ico_button, s, "", "");
    TDom* g = add("g", "excel", nullptr, 0, 400, 200, 200);
    row("g_excel_cell_2_3", hvc_excel_cell, g, "2", "3");
    row("g_excel_cell_2_4", hvc_excel_cell, g, "2", "4");
    row("g_excel_cell_5_3", hvc_excel_cell, g, "5", "3");
    row("alert_ok", hvc_alert_button, add("al", "div", nullptr, 0, 0, 10, 10), "", "");
    row("alert_cancel", hvc_alert_button, add("al2", "div", nullptr, 0, 0, 10, 10), "", "");
    // Has to follow the last row() call, because the values wait in pending until publish() writes
    // them into the regions.
    publish();
    // The file dialog test changes the directories in this global, so TearDown puts the copy back
    // and later tests start from the same settings.
    savedConfig = ConfigIniData;
  }
  void TearDown() override {
    ConfigIniData = savedConfig;
    DispatchTest::TearDown();
  }

  // Registers the region now but only queues its values, which reach it in publish().
  void row(const std::string& id, THtmlVclClassify kind, TDom* dom, const std::string& v0, const std::string& v1,
           const std::string& v2 = "") {
    addRegion(id, kind, dom);
    pending.push_back({id, {v0, v1, v2}});
  }
  void publish() {
    // The regions carry their values; DispatchTest's publish copies element and area only.
    DispatchTest::publish();
    for (const auto& [id, values] : pending) {
      // v is a local copy, so the values take effect only once it is handed back through
      // addOrEditVcl.
      THtmlVcl v = g_htmlVcls->getHtmlVcl(id);
      for (int i = 0; i < 3; ++i) v.value[i] = values[i];
      g_htmlVcls->addOrEditVcl(v);
    }
    g_htmlVcls->updateNewUserVclList();
  }
  // Fills a list whose entries are all shown. show holds positions and not ids: for {100, 101,
  // 102} it becomes 0, 1, 2. The guard is held until the whole list is built.
  void makeList(const std::string& key, const std::vector<int>& ids) {
    TListItemManager& m = ListItemManager();
    TDisplayListGuard g = m.guard();
    PTListItemInfoList list = m.createList(key);
    for (size_t i = 0; i < ids.size(); ++i) {
      PTListItemInfo item = m.getOnePointer();
      item->id = ids[i];
      list->list.Add(item);
      list->show.Add(int32_t(i));
    }
  }
  // Puts the picker into the state of a freshly opened combobox drop-down owned by id, with no row
  // highlighted. With the default arguments it has no row geometry, which suffices for tests of
  // highlight and choice; the scrolling test passes row height, row count and box height.
  void openCombo(const std::string& id, float rowHeight = 0, int rows = 0, float height = 0) {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.enabled = true;
    page->FPicker.ppit = ppit_combobox;
    page->FPicker.domBase.ID = id;
    page->FPicker.kbdVcl.clear();
    page->FPicker.itemRowHeight = int32_t(rowHeight);
    page->FPicker.itemRowCount = rows;
    page->FPicker.pickerHeight = height;
    page->FPicker.beginShowRow = 0;
    // The last visible row is counted in: 1 means rows 0 and 1 show. This is fixed for any
    // positive row count, so a caller should pick a box height that fits it.
    page->FPicker.endShowRow = rows > 0 ? 1 : 0;
    page->FPicker.scrollerY = 0;
    page->FPicker.Maxheight = 1000;
  }
  // Resets the picker and the editor flag only. Alert texts, dialogAnswer, the configuration and
  // the trace are left as they are, so a test that depends on them clears them itself.
  void resetState() {
    sharedPickerOpen = false;
    editorOn = false;
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.init();
    page->FPicker.domBase.init();
  }
  // Marks the overlay editor as open on the given input. The file test relies on this to see
  // whether a picked name is also written into the editor.
  void editing(const std::string& tag, const std::string& domID, const std::string& vclID) {
    editorOn = true;
    editor.DomBase.LabelName = tag;
    editor.DomBase.ID = domID;
    editorVcl = vclID;
  }
  // Returns a copy taken under the lock, so a test must call it again after each step to see the
  // new state.
  TPickerPaintInfo picker() {
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    return page->FPicker;
  }

  std::vector<std::pair<std::string, std::array<std::string, 3>>> pending;
  TClickGrid clickGrid{[this](const std::string& line) { trace(line); }};
  std::string alertOk, alertCancel, dialogAnswer;
  TConfigIniold savedConfig;
};

TEST_F(PageClicksTest, HelpersSplitCallsFiltersAndAlertTexts) {
  // The caption already ends in its pattern, so nothing is added; in the next check "全部" lacks one
  // and becomes "全部 (*.*)".
  EXPECT_EQ(qtFileFilter("wqf表格 (*.wqf)|*.wqf|excel97格式 (*.xls)|*.xls"), "wqf表格 (*.wqf);;excel97格式 (*.xls)");
  EXPECT_EQ(qtFileFilter("全部|*.*"), "全部 (*.*)");
  EXPECT_EQ(qtFileFilter(""), "");
  // The function name is what follows @ up to the next |, with blanks trimmed: "x@ fn |y" gives
  // "fn". Without an @ the result is empty.
  struct {
    const char* text;
    const char* fn;
  } alerts[] = {{"保存|@doSave|FC_#f00", "doSave"}, {"确定@fn", "fn"}, {"@fn", "fn"},
                {"确定", ""},                     {"x@ fn |y", "fn"}, {"", ""}};
  for (const auto& a : alerts) EXPECT_EQ(alertActionFunction(a.text), a.fn) << a.text;
  std::string name;
  std::vector<std::string> args;
  ASSERT_TRUE(splitCallText(" f(a,b) ", name, args));
  EXPECT_EQ(name, "f");
  EXPECT_EQ(args, (Lines{"a", "b"}));
  // args still holds a and b from the call above, so the empty check also proves that old
  // arguments are dropped.
  ASSERT_TRUE(splitCallText("g", name, args));
  EXPECT_TRUE(args.empty());
  EXPECT_FALSE(splitCallText("  ", name, args));
  // Upper case is accepted in a full name such as D_Person, but the d_dim_ prefix must be lower
  // case and stand at the start, as D_DIM_7 and x_d_dim_ show below.
  for (const char* id : {"d_cash_item_id", "D_Person", "d_fa_ledger", "d_dim_7"}) EXPECT_TRUE(isSubsidiaryComboInput(id));
  for (const char* id : {"D_DIM_7", "d_persons", "", "x_d_dim_"}) EXPECT_FALSE(isSubsidiaryComboInput(id));
}

// One row per click: what to do and the exact trace it must leave. An empty list means that the
// click has to be ignored entirely.
TEST_F(PageClicksTest, ClickActionsTable) {
  struct TCase {
    const char* title;
    std::function<void()> act;
    Lines expected;
  } cases[] = {
      {"a parent row of a leaf-only list expands and fires no itemclick",
       [this] { page->SelfListItemClick("lst_listitem_1"); },
       {"post vcl=lst_listitem_1 mode23 key= value= |TWebHtml.SelfListItemClick expand|"}},
      {"a parent row of a list that allows branches is chosen",
       [this] { page->SelfListItemClick("anylist_listitem_5"); },
       {"event itemclick anylist [{\"id\":5,\"child_count\":1}]"}},
      {"a leaf row is chosen", [this] { page->SelfListItemClick("lst_listitem_2"); },
       {"event itemclick lst [{\"id\":2}]"}},
      {"an unknown row does nothing", [this] { page->SelfListItemClick("lst_listitem_9"); }, {}},
      {"a row button selects its row, fires itemclick and runs its call",
       [this] { page->selfListItemBtnClick("lst_listitembtn_2"); },
       {"event itemclick lst [{\"id\":2}]", "call rowact(x,y)"}},
      {"choosing shop_name posts no value",
       [this] { page->selfInputListItemClick("shop_name_inputlistitem_7"); },
       {"event itemclick shop_name [{\"id\":7}]",
        "post dom=shop_name mode29 key= value= |TWebHtml.selfInputListItemClick|", "remember shop_name",
        "surface focus"}},
      {"a branch of a leaf-only input toggles and keeps the drop-down",
       [this] { page->selfInputListItemClick("d_person_inputlistitem_100"); },
       {"post vcl=d_person_inputlistitem_100 mode23 key= value= |input only-select-leaf expand|"}},
      {"a combobox icon runs its element event without a page handler",
       [this] { page->selfComboboxIcoClick("cbx_comboboxicobutton"); }, {"event comboboxicoclick cbx []"}},
      {"a combobox icon action names a function and its arguments",
       [this] { page->selfComboboxIcoClick("cbx2_comboboxicobutton"); }, {"call icoact(p,q)"}},
      {"the clear icon empties the input and the overlay",
       [this] { page->selfInputIcoButtonClick("begin_file_input_closeico"); },
       {"post dom=begin_file mode16 key= value= |TWebHtml.selfInputIcoButtonClick clear|", "editor text []",
        "editor focus", "event cleardata begin_file []"}},
      {"a drag inside the current cell keeps the picker",
       [this] {
         // Set inside the action because the loop calls resetState() first, which would turn the
         // flag off again.
         sharedPickerOpen = true;
         page->setExcelSelectArea("g_excel_cell_2_3", "g_excel_cell_2_3");
       },
       {"grid select 3,2-3,2 setExcelSelectArea"}},
      {"a drag along the row closes a showing picker",
       [this] {
         sharedPickerOpen = true;
         // Same row, other column: the picker is hidden only if it was showing, as the next case
         // confirms. A drag to another row is expected to trace "picker hide" even though the flag
         // is off there.
         page->setExcelSelectArea("g_excel_cell_2_3", "g_excel_cell_2_4");
       },
       {"picker hide", "grid select 3,2-4,2 setExcelSelectArea"}},
      {"... and leaves a hidden one alone",
       [this] { page->setExcelSelectArea("g_excel_cell_2_3", "g_excel_cell_2_4"); },
       {"grid select 3,2-4,2 setExcelSelectArea"}},
      {"a drag to another row closes the picker",
       [this] { page->setExcelSelectArea("g_excel_cell_2_3", "g_excel_cell_5_3"); },
       {"picker hide", "grid select 3,2-3,5 setExcelSelectArea"}},
      {"a drag from no cell selects nothing",
       [this] { page->setExcelSelectArea("lst_listitem_2", "g_excel_cell_5_3"); }, {}},
      {"an OK text 'caption|@fn|colour' runs its function",
       [this] {
         // The expected order matters: doSave is called before the alert is disabled, and the post
         // comes last.
         alertOk = "保存|@doSave|FC_#f00";
         page->selfAlertClickEvent("alert_ok");
       },
       {"call dosave()", "alert set enable=0", "post dom= mode1 key= value= |TWebHtml.selfAlertClickEvent|"}},
      {"an OK text ending in @fn runs it",
       [this] {
         alertOk = "确定@fn";
         page->selfAlertClickEvent("alert_ok");
       },
       {"call fn()", "alert set enable=0", "post dom= mode1 key= value= |TWebHtml.selfAlertClickEvent|"}},
      {"an OK text without @ only closes",
       [this] {
         alertOk = "确定";
         page->selfAlertClickEvent("alert_ok");
       },
       {"alert set enable=0", "post dom= mode1 key= value= |TWebHtml.selfAlertClickEvent|"}},
      {"cancel takes the cancel text",
       [this] {
         // Both texts name a function, so taking the wrong one would show up as "call dosave()".
         alertOk = "@doSave";
         alertCancel = "取消|@fn";
         page->selfAlertClickEvent("alert_cancel");
       },
       {"call fn()", "alert set enable=0", "post dom= mode1 key= value= |TWebHtml.selfAlertClickEvent|"}},
      {"the child pop-up's close button", [this] { page->selfChildPopBoxCloseClick(); },
       {"post dom= mode95 key= value= |TWebHtml.selfChildPopBoxCloseClick|"}},
  };
  // The page is built once and shared by all cases; picker, editor flag, alert texts and trace are
  // what start fresh. A new case that alters anything else can affect those after it.
  for (const TCase& c : cases) {
    resetState();
    alertOk.clear();
    alertCancel.clear();
    clearTrace();
    c.act();
    // Compares the full list in order, so an extra action fails a case just as a missing one does.
    EXPECT_EQ(events(), c.expected) << c.title;
  }
}

TEST_F(PageClicksTest, ChoosingAnInputRowClosesTheDrawnPickerAndPostsTheValue) {
  openCombo("d_person");
  clearTrace();
  page->selfInputListItemClick("d_person_inputlistitem_101");
  // The drawn picker closes through its own enabled flag; the trace holds no "picker hide" line.
  EXPECT_FALSE(picker().enabled);
  EXPECT_EQ(events(), (Lines{"post dom=d_person setInputValue key= value={\"id\":101} |TWebHtml.setInputValue|",
                             "event itemclick d_person [{\"id\":101}]",
                             "post dom=d_person mode29 key= value= |TWebHtml.selfInputListItemClick|",
                             "remember d_person", "surface focus"}));
}

TEST_F(PageClicksTest, ArrowKeysWalkTheRowsAndStopAtTheEnds) {
  openCombo("d_person");
  // A step of 0 has no direction and is refused, even though the drop-down belongs to this input.
  EXPECT_FALSE(page->subsidiaryComboKbdStep("d_person", 0));
  EXPECT_FALSE(page->subsidiaryComboKbdStep("shop_name", 1)) << "the picker belongs to another input";
  // The owner is matched without regard to case, but the highlight keeps the caller's spelling.
  // The walk below goes on in lower case and still moves from 100 to 101.
  ASSERT_TRUE(page->subsidiaryComboKbdStep("D_PERSON", 1));
  EXPECT_EQ(picker().kbdVcl, "D_PERSON_inputlistitem_100") << "Down on a fresh drop-down: the first row";
  // Pairs of step and expected id. The repeated 102 and 100 are the ends, where a further step
  // still returns true but the highlight stays put.
  const char* walk[][2] = {{"1", "101"}, {"1", "102"}, {"1", "102"}, {"-1", "101"}, {"-1", "100"}, {"-1", "100"}};
  for (const auto& step : walk) {
    ASSERT_TRUE(page->subsidiaryComboKbdStep("d_person", std::stoi(step[0])));
    EXPECT_EQ(picker().kbdVcl, std::string("d_person_inputlistitem_") + step[1]);
  }
  openCombo("d_person");
  ASSERT_TRUE(page->subsidiaryComboKbdStep("d_person", -1));
  EXPECT_EQ(picker().kbdVcl, "d_person_inputlistitem_102") << "Up on a fresh drop-down: the last row";

  // Rows 0 and 1 visible at 30 px each in a 45 px box: row 2 scrolls to touch the bottom.
  openCombo("d_person", 30, 3, 45);
  clearTrace();
  for (int i = 0; i < 3; ++i) page->subsidiaryComboKbdStep("d_person", 1);
  // Row 2 ends at 3 * 30 = 90, and the box shows 45, so the offset is 45. Rows 0 and 1 need no
  // scrolling because openCombo marks them visible.
  EXPECT_FLOAT_EQ(picker().scrollerY, 3 * 30 - 45);
  EXPECT_EQ(events().back(), "post dom=d_person pickerRepaint key= value= |subsidiaryComboKbdStep|");
}

TEST_F(PageClicksTest, EnterTogglesABranchOrChoosesALeaf) {
  openCombo("d_person");
  // The result tells the caller what Enter did: 0 for nothing, 1 for a branch toggled with the
  // drop-down kept open, 2 for a leaf chosen and the drop-down closed.
  EXPECT_EQ(page->subsidiaryComboKbdCommit("d_person"), 0) << "nothing highlighted";
  page->subsidiaryComboKbdStep("d_person", 1);
  clearTrace();
  EXPECT_EQ(page->subsidiaryComboKbdCommit("d_person"), 1);
  EXPECT_EQ(picker().kbdVcl, "d_person_inputlistitem_100") << "the highlight stays on the branch";
  EXPECT_TRUE(picker().enabled);
  EXPECT_EQ(events(), (Lines{"post vcl=d_person_inputlistitem_100 mode23 key= value= |input only-select-leaf expand|"}));

  // Moves from 100 to 101, which works only because the toggle kept the highlight on the branch.
  page->subsidiaryComboKbdStep("d_person", 1);
  clearTrace();
  EXPECT_EQ(page->subsidiaryComboKbdCommit("d_person"), 2);
  EXPECT_EQ(picker().kbdVcl, "");
  EXPECT_FALSE(picker().enabled);
  // Checks just the first line, the posted value; the mouse test above covers the full sequence
  // for the same row.
  EXPECT_EQ(events().front(), "post dom=d_person setInputValue key= value={\"id\":101} |TWebHtml.setInputValue|");
}

TEST_F(PageClicksTest, FileButtonsGoThroughTheDialogProvider) {
  ConfigIniData.excel_open_dir = "/books/in";
  ConfigIniData.excel_save_dir = "/books/out";
  current = page;
  page->addExcel("excel", std::make_shared<TClickGrid>([this](const std::string& line) { trace(line); }));

  dialogAnswer.clear();
  clearTrace();
  page->selfInputIcoButtonClick("begin_file_file_icobutton");
  EXPECT_EQ(events(), (Lines{"open dialog [wqf表格 (*.wqf)|*.wqf|excel97格式 (*.xls)|*.xls|excel表格 (*.xlsx)|*.xlsx] ext [] in /books/in"}))
      << "a cancelled dialog changes nothing";
  // The remembered directory must change only after a file has been picked.
  EXPECT_EQ(ConfigIniData.excel_open_dir, "/books/in");

  dialogAnswer = "/home/u/导入/期初.xlsx";
  // The editor's ID differs from the input's in case only, and the "editor text" line is still
  // expected, so the two must be compared without regard to case.
  editing("input", "BEGIN_FILE", "begin_file");
  clearTrace();
  page->selfInputIcoButtonClick("begin_file_file_icobutton");
  EXPECT_EQ(events(), (Lines{"open dialog [wqf表格 (*.wqf)|*.wqf|excel97格式 (*.xls)|*.xls|excel表格 (*.xlsx)|*.xlsx] ext [] in /books/in",
                             "post dom=begin_file setInputValue key= value=/home/u/导入/期初.xlsx |TWebHtml.setInputValue|",
                             "editor text [/home/u/导入/期初.xlsx]",
                             "call onopenfilepicked(begin_file,/home/u/导入/期初.xlsx)",
                             "grid open /home/u/导入/期初.xlsx"}));
  // The directory is the picked path without its last part: /home/u/导入/期初.xlsx leaves /home/u/导入.
  EXPECT_EQ(ConfigIniData.excel_open_dir, "/home/u/导入");

  dialogAnswer = "/tmp/z/a.zt";
  // The editor is now open on a different input, so the picked name must not be written into it
  // and no "editor text" line is expected. Saving also leaves out the "grid open" line.
  editing("input", "other", "other");
  clearTrace();
  page->selfInputIcoButtonClick("out_file_icobutton");
  EXPECT_EQ(events(), (Lines{"save dialog [账套 (*.zt)|*.zt|全部|*.*] ext [] in /books/out",
                             "post dom=out setInputValue key= value=/tmp/z/a.zt |TWebHtml.setInputValue|",
                             "call onsavefilepicked(out,/tmp/z/a.zt)"}));
  EXPECT_EQ(ConfigIniData.excel_save_dir, "/tmp/z");
  // Opening and saving remember separate directories, so the value from the earlier open must
  // survive the save.
  EXPECT_EQ(ConfigIniData.excel_open_dir, "/home/u/导入");
}

TEST_F(PageClicksTest, ComboboxIconPrefersThePageHandlerAndLogsItsState) {
  page->compileScript("function onSubsidiaryComboboxIcoClick(id){\r\nvar x = 1;\r\n}\r\n", false);
  clearTrace();
  page->selfComboboxIcoClick("cbx_comboboxicobutton");
  // cbx still has its onIco event, but the page function replaces it: no "event comboboxicoclick"
  // line may appear.
  EXPECT_EQ(events(), (Lines{"call onsubsidiarycomboboxicoclick(cbx)"}));
  const Lines logs = logOn("document_fill");
  // Stops the test here if the count is wrong, since the checks below index both entries.
  ASSERT_EQ(logs.size(), 2u);
  // The element event is logged even though it is not run, and val0 is blank because the region
  // was given an empty first value.
  EXPECT_EQ(logs[0], "combobox ico click vcl=cbx_comboboxicobutton dom=cbx val0= event=onIco");
  EXPECT_EQ(logs[1], "combobox ico pageFn id=cbx");
}

}  // namespace
