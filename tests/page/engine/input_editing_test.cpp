// Where editing starts and stops on a page: the editor each input type opens, in-place text
// editing of inputs, cells and the grid's edit bar, and closing editors and pickers.
#include <chrono>
#include <thread>

#include "net/net_hooks.h"
#include "page/engine/commands/input_editing.h"
#include "page/engine/dispatch_fixture.h"
#include "page/engine/script/js_vars.h"
#include "page/model/dom_tree.h"

namespace {

using Lines = std::vector<std::string>;

// A grid whose cells the edit entry points read.
class TCellGrid : public TModelGrid {
 public:
  explicit TCellGrid(std::function<void(const std::string&)> trace) : FTrace(std::move(trace)) {}
  void setFEditID(const std::string& id) override { FTrace("grid editID " + id); }
  bool FNotShowCellFunction() override { return true; }
  // Rows and columns count from 1, so a lower number gives a null cell. The two onOff bits show up
  // later as " b u" in the editor's font line.
  TPageGridCell getCellUser(int32_t row, int32_t col) override {
    TPageGridCell c{row, col};
    c.isNull = row < 1 || col < 1;
    c.fontName = "黑体";
    c.fontSize = 14;
    c.onOff = 16 | 64;
    return c;
  }
  // The " =f" suffix tells the trace how the caller asked: a cell edited in place is expected
  // without it, the edit bar with it, although FNotShowCellFunction answers true.
  std::string getCellShowTextInMain(int32_t row, int32_t col, bool notShowFunction) override {
    return "cell " + std::to_string(row) + "," + std::to_string(col) + (notShowFunction ? "" : " =f");
  }
  int32_t Getrow() override { return 4; }
  int32_t Getcol() override { return 5; }

 private:
  std::function<void(const std::string&)> FTrace;
};

std::string fontText(const TDomStyleFont& f) {
  return f.name + " " + std::to_string(int(f.size)) + (f.bold ? " b" : "") + (f.underline ? " u" : "") +
         " w" + std::to_string(int(f.textWidth)) + " h" + std::to_string(int(f.textHeight));
}

class InputEditingTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    cellGrid = std::make_unique<TCellGrid>([this](const std::string& l) { trace(l); });
    g_pageModelHooks.curExcel = [this]() -> std::shared_ptr<TPageModelGrid> { return borrowedGrid(cellGrid.get()); };
    g_pageModelHooks.getExcel = [this](const std::string&, const std::string& id) -> std::shared_ptr<TPageModelGrid> {
      return borrowedGrid(id == "g" ? cellGrid.get() : nullptr);
    };
    TPageEngineHooks::TEditor& e = PageEngineHooks().editor;
    e.getFocus = [this](const TDomBase& d) { trace("editor getFocus " + d.ID); };
    g_pageModelHooks.edit.startCell = [this](const std::string& g, int32_t r, int32_t c, const THtmlVcl& v) {
      trace("editor getFocusCell " + g + " " + std::to_string(r) + "," + std::to_string(c) + " " + v.ID);
    };
    g_pageModelHooks.edit.loseFocus = [this](uint64_t) { trace("editor loseFocus"); };
    e.editDomID = [this] { return editing; };
    e.setText = [this](const std::string& t) { trace("editor text " + t); };
    g_pageModelHooks.edit.changeEditInfo = [this](const std::function<void(THtmlEditInfo&)>& change) {
      change(editor);
    };
    e.setupFontAndCaret = [this](const TDomStyleFont& f) { trace("editor font " + fontText(f)); };
    e.colorPanelOpen = [this](const std::string& id, TAlphaColor c, float x, float y) {
      char hex[16];
      snprintf(hex, sizeof hex, "%08X", c);
      trace("panel open " + id + " " + hex + " at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    };
    e.colorPanelIsOpen = [this] { return panelOpen; };
    e.colorPanelClose = [this] { trace("panel close"); };
    TPageEngineHooks::THost& h = PageEngineHooks().host;
    h.rememberInputKeyin = [this](const std::string& id) { trace("keyin " + id); };
    h.focusSurface = [this] { trace("surface focus"); };
    e.NeedDrawDomPicker = [this](TWebHtml&, bool need, TPickerPaintInfoType ppit, const TDom& d) {
      trace("picker " + std::to_string(int(ppit)) + " " + d.base.ID + (need ? "" : " off"));
    };
  }
  void TearDown() override {
    // The voucher number test installs a hook that refers to one of its own locals, so it must be
    // gone before another test could call it.
    NetHooks().isShopSingleUser = nullptr;
    cellGrid.reset();
    DispatchTest::TearDown();
  }
  // The colour panel's expected place, 14,44, mixes two boxes: 14 is the left of the edit area,
  // while 44 is the bottom of the element, 20 + 24. The edit area itself ends at 42.
  TDom* input(const std::string& id, TInputDataType type, const std::string& value = "") {
    TDom* d = add(id, "input", nullptr, 10, 20, 100, 24);
    d->base.FInputDataType = type;
    d->base.FInputValue = value;
    d->drawStyle.FInput.editArea = {14, 22, 90, 20, 0, 0};
    return d;
  }
  // Queues the region without registering it, so a test can still adjust it, as the cell test does
  // through back().value, until publishRegions() runs.
  void region(const std::string& id, THtmlVclClassify kind, TDom* dom) {
    THtmlVcl v;
    v.ID = id;
    v.vclClassify = kind;
    v.domBase = dom->base;
    v.isEdit = true;
    v.editarea = {40, 50, 300, 26, 0, 0};
    regionsToPublish.push_back(v);
  }
  // Call this once the elements and their styles are complete, since the tests look them up in the
  // snapshot taken here. Clearing the trace last keeps the set-up out of the expected lines.
  void publishRegions() {
    g_domTree.TakeSnapshot();
    resetRegions();
    for (const THtmlVcl& v : regionsToPublish) g_htmlVcls->addOrEditVcl(v);
    g_htmlVcls->updateNewUserVclList();
    regionsToPublish.clear();
    clearTrace();
  }
  Lines run(const std::function<void()>& work) {
    clearTrace();
    work();
    return events();
  }

  std::unique_ptr<TCellGrid> cellGrid;
  std::vector<THtmlVcl> regionsToPublish;
  std::string editing;
  bool panelOpen = false;
};

TEST_F(InputEditingTest, EachInputTypeOpensItsEditor) {
  input("d", dt_date);
  TDom* cb = input("cb", dt_combobox);
  cb->drawStyle.listItemText = "1 甲,2 乙";
  TDom* hide = input("cbh", dt_combobox);
  // No item text means an empty list, and the flag then keeps the picker closed. The key-in record
  // and the surface focus still happen.
  hide->drawStyle.FInput.comboEmptyHide = true;
  input("c", dt_color, "RGBA(0,128,255,255)");
  input("c0", dt_color);
  input("i", dt_ico);
  input("t", dt_text);
  publishRegions();
  struct TCase {
    const char* id;
    Lines expected;
  };
  // The panel colour is written with alpha first, so RGBA(0,128,255,255) becomes FF0080FF, 128
  // being 80 in hex. An input without a value opens the panel on opaque black.
  const std::vector<TCase> cases = {
      {"d", {"picker 1 d", "keyin d", "surface focus"}},
      {"cb", {"picker 2 cb", "keyin cb", "surface focus"}},
      {"cbh", {"keyin cbh", "surface focus"}},
      {"c", {"editor getFocus c", "panel open c FF0080FF at 14,44"}},
      {"c0", {"editor getFocus c0", "panel open c0 FF000000 at 14,44"}},
      {"i", {"picker 0 i"}},
      {"t", {"editor getFocus t"}},
      {"gone", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.id);
    TDomBase base = g_domTree.getDomInSnapshot(c.id, false).base;
    // "gone" has no element in the snapshot and comes back with an empty ID. Filling it in makes
    // the case about a missing element instead of a blank ID.
    if (base.ID.empty()) base.ID = c.id;
    EXPECT_EQ(run([&] { openInputEditor(*page, base); }), c.expected);
  }
  // The combobox's list was built from its item text.
  TListItemInfoList* list = ListItemManager().findList(g_domTree.getDomInSnapshot("cb", false).asListKey());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->list.Count(), 2);
}

TEST_F(InputEditingTest, InPlaceEditingOfInputsCellsAndTheEditBar) {
  TDom* t = input("t", dt_Integer, "12");
  region("t", hvc_dom, t);
  TDom* ro = input("ro", dt_text, "x");
  ro->drawStyle.readOnly = true;
  region("ro", hvc_dom, ro);
  TDom* g = add("g", "excel", nullptr, 0, 0, 300, 200);
  THtmlVcl cell;
  region("g_excel_cell_2_3", hvc_excel_cell, g);
  regionsToPublish.back().value = {"2", "3", "", ""};
  region("g_topEdit_celltext", hvc_excel_topEdit_celltext, g);
  publishRegions();
  // The setText hook writes to the trace and leaves editor.text alone, so finding it empty
  // afterwards shows the reset and not the input's value 12.
  editor.text = "stale";
  EXPECT_EQ(run([&] { setVclEditModel(*page, "t_INPUT_CLOSEICO"); }),
            (Lines{"editor text 12", "editor getFocus t", "editor font 宋体 16 w0 h0"}));
  EXPECT_EQ(editor.vclID, "t");
  EXPECT_EQ(editor.text, "");  // reset first
  EXPECT_EQ(run([&] { setVclEditModel(*page, "ro"); }), Lines{});
  EXPECT_EQ(run([&] { setVclEditModel(*page, "g_excel_cell_2_3"); }),
            (Lines{"grid editID g_excel_cell_2_3", "editor text cell 2,3", "editor font 黑体 14 b u w0 h0"}));
  // The edit bar does not use the cell's font: 宋体 18 is expected where the cell has 黑体 14. The
  // cell 4,5 comes from Getrow and Getcol, and w300 h26 from the region's editarea.
  EXPECT_EQ(run([&] { setVclEditModel(*page, "g_topEdit_celltext"); }),
            (Lines{"editor text cell 4,5 =f", "editor getFocusCell g 4,5 g_topEdit_celltext",
                   "editor font 宋体 18 w300 h26"}));
  EXPECT_EQ(run([&] { setVclEditModel(*page, "nothing"); }), Lines{});
}

TEST_F(InputEditingTest, TheVoucherNumberIsEditableOnlyInASingleUserBookInItsModel) {
  TDom* sn = input("d_sn_2", dt_text, "7");
  sn->drawStyle.readOnly = true;
  region("d_sn_2", hvc_dom, sn);
  publishRegions();
  bool single = true;
  // Captured by reference, so the loop can switch the answer between cases without installing the
  // hook again.
  NetHooks().isShopSingleUser = [&single] { return single; };
  struct TCase {
    bool single;
    const char* model;
    const char* line;
    bool edits;
  };
  // Both conditions must hold: a single-user book with model 1.0 or 1 may be edited, but model 2
  // is refused, and so is model 1 when the book is not single-user.
  const std::vector<TCase> cases = {
      {true, "1.0", "setVclEditModel d_sn_2 allow single-user edit despite readOnly model=1.0", true},
      {true, "1", "setVclEditModel d_sn_2 allow single-user edit despite readOnly model=1", true},
      {true, "2", "setVclEditModel d_sn_2 skip readOnly model=2", false},
      {false, "1", "setVclEditModel d_sn_2 skip readOnly model=1", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.model);
    single = c.single;
    page->FJsData()->setStringValue("htmlmodel", c.model);
    const Lines got = run([&] { setVclEditModel(*page, "d_sn_2"); });  // the trace and log start empty
    const Lines lines = logOn("document_fill");
    // One line gives the state that was found and the next the decision. The exact count also
    // guards the read of lines[0].
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("setVclEditModel d_sn_2 isEdit=True classify=", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" snapRO=True editID= enable=False"), std::string::npos);
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_EQ(std::count(got.begin(), got.end(), "editor getFocus d_sn_2"), c.edits ? 1 : 0);
  }
}

TEST_F(InputEditingTest, EditHideClosesPanelEditorAndPickerThenRunsTheCloseFunctions) {
  input("cb", dt_combobox, "2");
  publishRegions();
  // The general function receives the element's ID and its value, the one named after the element
  // just the value. With the value "2" that makes (cb,2) first and then (2).
  page->compileScript("function OnPickerClose(a,b){\r\nx=1;\r\n}\r\nfunction OnPickerClose_cb(a){\r\nx=1;\r\n}", false);
  EXPECT_EQ(run([&] { EditHide(*page); }), Lines{});
  EXPECT_EQ(calls(), Lines{});
  panelOpen = true;
  editing = "t";
  {
    // Picker state is changed under its lock. The block releases it again before EditHide runs, or
    // the other thread below could not get it.
    std::lock_guard<std::recursive_mutex> g(page->FPickerLock);
    page->FPicker.enabled = true;
    page->FPicker.domBase = g_domTree.getDomInSnapshot("cb", false).base;
  }
  // A close function that waits for another thread to use the picker.
  bool otherGotLock = false;
  // The lock is recursive, so trying it on the thread that already holds it would succeed and
  // prove nothing; hence a second thread. If EditHide kept the lock during the call, 200 tries 5
  // ms apart would run out after about a second and fail the test instead of hanging it.
  onCall = [&](TWebHtml& p, TFunction*, const std::vector<std::string>&) {
    std::thread other([&] {
      for (int i = 0; i < 200 && !otherGotLock; ++i) {
        if (p.FPickerLock.try_lock()) {
          otherGotLock = true;
          p.FPickerLock.unlock();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
    });
    // Joining here holds the close function up until the attempt is over, and orders the thread's
    // write to the plain bool before later reads.
    other.join();
  };
  const Lines got = run([&] { EditHide(*page); });
  EXPECT_TRUE(otherGotLock);
  EXPECT_FALSE(page->FPicker.enabled);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "panel close");
  EXPECT_EQ(got[1], "editor loseFocus");
  EXPECT_EQ(got[2].rfind("post dom=cb ", 0), 0u) << got[2];
  EXPECT_NE(got[2].find("|TWebHtml.EditHide close |"), std::string::npos) << got[2];
  EXPECT_EQ(calls(), (Lines{"onpickerclose(cb,2)", "onpickerclose_cb(2)"}));
}

}  // namespace
