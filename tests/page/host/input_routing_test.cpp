// Surface input routing: the keys of the surface and the overlay, "keyin" and "OnCellKeyUp",
// element drags, hover repaints, right clicks and the colour panel, shown as one trace per
// case of page calls, posted commands and log lines.
#include <QCoreApplication>
#include <QKeyEvent>

#include <functional>
#include <thread>

#include "host_fixture.h"
#include "page/engine/engine_hooks.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/work_surface.h"
#include "runtime/clock.h"
#include "runtime/main_thread.h"

namespace {

using Lines = std::vector<std::string>;

// The page calls of the routing, recorded.
class TRoutingProbe : public TProbePageOps {
 public:
  // The probe keeps no list of its own. It writes through this callback into the fixture's lines,
  // as the grids and hooks do, so calls from different sources keep their real order.
  explicit TRoutingProbe(std::function<void(const std::string&)> out) : FOut(std::move(out)) {}
  void callEvent(TWebHtml&, const std::string& name, const std::vector<std::string>& args) override {
    std::string text = "fn " + name;
    for (const std::string& a : args) text += " " + a;
    FOut(text);
  }
  // The brackets make empty data visible: a hover event ends in "[]", a keyin in "[13,d_person]".
  void callDomEvent(TWebHtml&, const TDom& dom, const std::string& name, const std::string& data) override {
    FOut("event " + name + " " + dom.base.ID + " [" + data + "]");
  }
  void setJsValue(TWebHtml&, const std::string& name, const std::string& value) override {
    FOut("var " + name + "=" + value);
  }
  void selfDomClick(TWebHtml&, const std::string& vclID) override { FOut("page click " + vclID); }
  void setExcelSelectArea(TWebHtml&, const std::string& a, const std::string& b) override {
    FOut("page select " + a + " " + b);
  }
  // The answer tells the host whether an open list took the arrow key. When true the host sets the
  // key to 0; delta is 1 for Down and -1 for Up.
  bool subsidiaryComboKbdStep(TWebHtml&, const std::string& id, int32_t delta) override {
    FOut("page step " + id + " " + std::to_string(delta));
    return stepAnswer;
  }
  // The answers the cases use: 2 when an item was committed, 1 when a branch was only expanded, 0
  // when nothing was open. Keyin runs after 2 and 0 but not after 1.
  int32_t subsidiaryComboKbdCommit(TWebHtml&, const std::string& id) override {
    FOut("page commit " + id);
    return commitAnswer;
  }
  void prepareMouseDragFast(TWebHtml&, const std::string& id) override { FOut("page drag begin " + id); }
  void endMouseDragFast(TWebHtml&) override { FOut("page drag end"); }
  void setInputValue(TWebHtml&, const std::string& id, const std::string& value) override {
    FOut("page value " + id + " " + value);
  }
  void EditHide(TWebHtml&) override { FOut("EditHide"); }

  bool stepAnswer = false;
  int32_t commitAnswer = 0;

 private:
  std::function<void(const std::string&)> FOut;
};

// A grid that draws nothing and has no cells. It traces only hover changes and resizes, and its
// three flags steer the hover rules.
class TRoutingGrid : public TPageModelGrid {
 public:
  TRoutingGrid(std::string name, std::function<void(const std::string&)> out)
      : FName(std::move(name)), FOut(std::move(out)) {}
  bool vclInBoundBox(float, float) override { return false; }
  THtmlVcl getVclByXY(float, float) override { return {}; }
  THtmlVcl getHtmlVcl(const std::string&) override { return {}; }
  // The state is written as its number: 1 for mouse in and 2 for mouse out in the expected traces.
  void vclMouseMoveChange(const std::string& id, TDomMouseOverStaus m) override {
    FOut("grid " + FName + " hover " + id + " " + std::to_string(int(m)));
  }
  void setSelectArea(int32_t, int32_t, int32_t, int32_t, const std::string&) override {}
  int32_t Cols() override { return 0; }
  int32_t Rows() override { return 0; }
  std::string FDictKey() override { return {}; }
  std::string excelDomID() override { return FName; }
  bool RowIndexInSelectArea(int32_t) override { return false; }
  bool ColIndexInSelectArea(int32_t) override { return false; }
  void userScrollExcelByPx(int32_t, int32_t) override {}
  bool GetisLayuiTale() override { return layui; }
  bool layuiRowColorDiffers() override { return rowColors; }
  bool hasHoverDimIco() override { return hoverIco; }
  void reSetColWidthOrRowHeight(float x, float y) override {
    FOut("grid " + FName + " resize " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
  // The test loop doesn't reset these flags, so a case that sets one changes the starting point of
  // the cases after it.
  bool layui = false, rowColors = false, hoverIco = false;

 private:
  std::string FName;
  std::function<void(const std::string&)> FOut;
};

std::string modeName(TSytleChangeLinkMode m) {
  switch (m) {
    case scm_repaint: return "repaint";
    case scm_pickerRepaint: return "pickerRepaint";
    case scm_account: return "account";
    case scm_pickerQueryValue: return "pickerQueryValue";
    case scm_DomMouseOver: return "DomMouseOver";
    // A mode without a name here still appears, as its number, so an unexpected command breaks the
    // comparison instead of going unnoticed.
    default: return std::to_string(int(m));
  }
}

class InputRoutingTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The base SetUp has already made a host with its own page calls. It is replaced so that the
    // new one is made with the probe in its options.
    destroyHost();
    FOptions.pageOps = probe;
    makeHost();
    page = openMain("main.html");

    TDom* root = nullptr;
    // Adds an element to the live tree, under the root when parent is null. The id is set before
    // updateDict so that the element is registered under it. The show and work areas start out
    // equal, 40 by 20.
    auto add = [&](const std::string& id, const std::string& tag, TDom* parent, float l, float t) {
      TDom* d = g_domTree.addChildNULLNode(parent ? parent->FTreeNodeIndex : g_domTree.rootNodeIndexB());
      d->base.ID = id;
      d->base.LabelName = tag;
      g_domTree.updateDict(d->FTreeNodeIndex);
      TDomStyleArea a;
      a.left = l, a.top = t, a.width = 40, a.height = 20;
      d->drawStyle.FShowArea = a;
      d->drawStyle.FWorkArea = a;
      return d;
    };
    (void)root;
    // The region takes a copy of the element's base and area at this moment. Base fields such as
    // FInputDataType must therefore be set before the region is made, or the region would carry
    // the old value.
    auto region = [&](const std::string& id, THtmlVclClassify kind, TDom* dom, const std::string& big = "") {
      THtmlVcl v;
      v.ID = id;
      v.vclClassify = kind;
      v.bigClassify = big;
      v.domBase = dom->base;
      v.area = dom->drawStyle.FShowArea;
      regions.push_back(v);
    };
    TDom* person = add("d_person", "input", nullptr, 0, 0);
    person->base.FInputDataType = dt_combobox;
    region("d_person", hvc_dom, person);
    // A second region on the same element: input that names this list item has to be led back to
    // d_person.
    region("d_person_inputlistitem_1", hvc_list_item, person);
    region("amount", hvc_dom, add("amount", "input", nullptr, 0, 30));
    TDom* date = add("dt", "input", nullptr, 0, 60);
    date->base.FInputDataType = dt_date;
    region("dt", hvc_dom, date);
    TDom* col = add("col", "input", nullptr, 0, 90);
    col->base.FInputDataType = dt_color;
    // Makes the colour panel close the editor after a choice, which the last case sees as
    // EditHide.
    col->drawStyle.FInput.clickClosePick = true;
    region("col", hvc_dom, col);
    TDom* memo = add("memo", "div", nullptr, 100, 0);
    region("memo", hvc_dom, memo);
    region("plain", hvc_dom, add("plain", "div", nullptr, 100, 30));
    region("alert_ok", hvc_alert_button, add("al", "div", nullptr, 100, 60));
    region("pk_item_1", hvc_dom, add("pk", "div", nullptr, 100, 90), "picker");
    TDom* frame = add("frame", "div", nullptr, 200, 0);
    TDom* panel = add("panel", "div", frame, 100, 50);
    // Only the panel is draggable. A drag that starts on the handle inside it has to climb to this
    // ancestor, and the one on "plain" finds none.
    panel->drawStyle.FMouseDrag = true;
    region("handle", hvc_dom, add("handle", "div", panel, 110, 55));
    // The draw cycles between cases lay the tree out; the fixture's state goes back each time.
    restore = [memo, frame, panel] {
      memo->mouseMoveNeedRepaint = true;
      // Together with the panel's own place these give the drag's numbers: 100 - 20 = 80 for left
      // and 50 - 10 = 40 for top.
      frame->drawStyle.FWorkArea.left = 20;
      frame->drawStyle.FWorkArea.top = 10;
      panel->drawStyle.FShowArea.left = 100;
      panel->drawStyle.FShowArea.top = 50;
    };
    TDom* g = add("g", "excel", nullptr, 300, 0);
    // The odd ids are there on purpose. "g_1_2" lacks the cell form and "g_excel_cell_0_3" lies in
    // row 0, so neither may run OnCellKeyUp, while the document_table id is the one the voucher
    // cases use.
    for (const char* id : {"g_excel_cell_2_3", "g_excel_cell_2_4", "g_excel_cell_5_3", "g_excel_cell_0_3", "g_1_2",
                           "document_table_excel_cell_4_1"})
      region(id, hvc_excel_cell, g);
    region("g_excel_index_1", hvc_excel_index, g);
    region("g_colwidth_2", hvc_excel_ColWidthRowHeightChange, g);
    region("g2_excel_cell_1_1", hvc_excel_cell, add("g2", "excel", nullptr, 300, 300));
    publish();

    // The grid is chosen by the id of the region's element, not by the region's id, so
    // document_table_excel_cell_4_1 belongs to grid g too.
    g_pageModelHooks.getExcelByVcl = [this](const THtmlVcl& v) -> std::shared_ptr<TPageModelGrid> {
      return borrowedGrid(v.domBase.ID == "g" ? &grid : v.domBase.ID == "g2" ? &grid2 : nullptr);
    };
    TPageEngineHooks& h = PageEngineHooks();
    g_pageModelHooks.edit.isShowing = [this] { return editorShowing; };
    // Answers false while no editor is showing, so data left in editor by an earlier case is not
    // seen by the host.
    g_pageModelHooks.edit.editState = [this](THtmlEditInfo& info, std::string& vclID) {
      if (!editorShowing) return false;
      info = editor;
      vclID = editor.vclID;
      return true;
    };
    g_pageModelHooks.edit.getText = [this] { return editorText; };
    h.clicks.pickerQueryField = [] { return std::string("name|code"); };
    // The owner is always given as the grid; the returned flag says whether such a picker is open
    // at all.
    g_pageModelHooks.picker.owen = [this](TPickerOwen& owen) {
      owen = po_excel;
      return gridPicker;
    };
    g_pageModelHooks.voucherWorkerEnabled = [this] { return voucherOn; };
    g_pageModelHooks.voucherMemoWatch = [this](const std::string& from, int32_t row, int32_t col, const std::string& text,
                                 int32_t key) {
      out("memoWatch " + from + " " + std::to_string(row) + "," + std::to_string(col) + " [" + text + "] " +
          std::to_string(key));
    };
    g_pageModelHooks.voucherTextChanged = [this](const std::string& id, const std::string& value) {
      out("TextChanged " + id + " [" + value + "]");
    };
  }

  void out(const std::string& line) { lines.push_back(line); }
  void publish() {
    // The changed places go back before the snapshot is taken, otherwise the snapshot would hold
    // what the draw cycle laid out.
    if (restore) restore();
    g_domTree.TakeSnapshot();
    // The regions are entered again one by one, and the update afterwards makes them the list that
    // look-ups and mouse input use.
    for (const THtmlVcl& v : regions) g_htmlVcls->addOrEditVcl(v);
    g_htmlVcls->updateNewUserVclList();
  }
  // Applies what is queued; the probe draws no regions, so the fixture's go back in.
  void settle() {
    FHost->runDrawCycleOnce();
    publish();
  }
  // Makes the overlay show on an element, with the region id equal to the element id. The tag and
  // type matter: the surface's Enter is left alone for a text input or an "excel" cell, but not
  // for a date input.
  void editing(const std::string& tag, const std::string& id, TInputDataType type) {
    editorShowing = true;
    editor.DomBase.LabelName = tag;
    editor.DomBase.ID = id;
    editor.DomBase.FInputDataType = type;
    editor.vclID = id;
  }
  // Page calls, then the queued commands, then the log lines of the case.
  Lines run(const std::function<void()>& act) {
    // Settling comes first because it applies the commands the previous case left waiting. Lines
    // and log are cleared only after it, so that whatever the draw cycle itself writes doesn't
    // count for this case.
    settle();
    lines.clear();
    clearLog();
    act();
    // Posts and log lines are appended to this copy after the act. A trace therefore shows the
    // real order within each group, but not between a page call and a post or log line.
    Lines result = lines;
    for (const TSytleChangeLink& c : FHost->waitingStyleChanges()) {
      std::string text = "post " + modeName(c.mode) + " dom=" + c.DomID + " vcl=" + c.VclID;
      // The pair is left out only when both parts are empty. A value without a key still shows, as
      // in "=zj" of the picker query.
      if (!c.key.empty() || !c.value.empty()) text += " " + c.key + "=" + c.value;
      if (c.mode == scm_DomMouseOver)
        text += " " + c.strArr[0] + " " + std::to_string(c.int32[0]) + " " + std::to_string(c.int32[1]);
      result.push_back(text);
    }
    // Only these two log topics are traced, document_fill first whatever the real order was.
    for (const std::string& line : logOn("document_fill")) result.push_back("log " + line);
    for (const std::string& line : logOn("凭证下拉展开")) result.push_back("log " + line);
    return result;
  }
  THtmlVcl vcl(const std::string& id) { return g_htmlVcls->getHtmlVcl(id); }
  // The host gets the key by reference and sets it to 0 when it has consumed it, so "key 0" means
  // taken and an unchanged number means passed on.
  void key(uint16_t k, char32_t ch = 0) {
    uint16_t kk = k;
    char32_t cc = ch;
    FHost->workKeyDown(kk, cc, 0);
    out("key " + std::to_string(kk));
  }
  void editKeyDown(const std::string& id, uint16_t k) {
    uint16_t kk = k;
    char32_t cc = 0;
    FHost->selfEditKeyDown(id, kk, cc, 0);
    out("key " + std::to_string(kk));
  }
  // Unlike the key-down helpers this writes no "key" line, so key-up cases show only what the host
  // called.
  void editKeyUp(const std::string& id, uint16_t k, char32_t ch, TShiftState shift = 0) {
    uint16_t kk = k;
    char32_t cc = ch;
    FHost->selfEditKeyUp(id, kk, cc, shift);
  }

  // Shared with the host through its options, while the test keeps this pointer to set the
  // answers.
  std::shared_ptr<TRoutingProbe> probe = std::make_shared<TRoutingProbe>([this](const std::string& l) { out(l); });
  std::shared_ptr<TWebHtml> page;
  std::vector<THtmlVcl> regions;
  std::function<void()> restore;
  TRoutingGrid grid{"g", [this](const std::string& l) { out(l); }};
  TRoutingGrid grid2{"g2", [this](const std::string& l) { out(l); }};
  Lines lines;
  bool editorShowing = false, gridPicker = false, voucherOn = false;
  // Keeps its contents between cases; only editorShowing is reset, and it decides whether they are
  // seen.
  THtmlEditInfo editor;
  std::string editorText;
};

TEST_F(InputRoutingTest, TracesOfKeysDragsHoverAndClicks) {
  // Stands in for the real clock, so the 80 ms limit between two Enters can be hit to the
  // millisecond.
  TFakeClock clock;
  const Lines kCommitted = {"page commit d_person", "var subsidiary_enter_picked=1",
                            "event keyin d_person [13,d_person]", "log fireInputKeyin id=d_person key=13"};
  struct TCase {
    const char* title;
    std::function<void()> act;
    Lines expected;
  } cases[] = {
      // ---- Enter on an auxiliary input ----
      {"Enter commits the highlighted item",
       [&] {
         // This answer stays for the next two cases, which set none of their own.
         probe->commitAnswer = 2;
         FHost->fireInputKeyin("d_person", 13);
       },
       kCommitted},
      {"a second Enter within 80 ms does nothing",
       [&] {
         // 79 ms after the first commit the Enter is dropped before the page is even asked, hence
         // the empty trace.
         clock.Advance(79);
         FHost->fireInputKeyin("d_person", 13);
       },
       {}},
      {"... at 80 ms it commits again",
       [&] {
         // One more millisecond makes exactly 80, which already counts as a new Enter. The dropped
         // one in between did not restart the wait.
         clock.Advance(1);
         FHost->fireInputKeyin("d_person", 13);
       },
       kCommitted},
      {"a branch expands and runs no keyin",
       [&] {
         // Moves past the 80 ms limit, so that the Enter reaches the page and the answer 1 is what
         // gets tested.
         clock.Advance(100);
         probe->commitAnswer = 1;
         FHost->fireInputKeyin("d_person", 13);
       },
       {"page commit d_person", "log fireInputKeyin expand id=d_person"}},
      {"nothing open: the editor closes and keyin runs",
       [&] {
         clock.Advance(100);
         probe->commitAnswer = 0;
         FHost->fireInputKeyin("d_person", 13);
       },
       {"page commit d_person", "var subsidiary_enter_picked=0", "EditHide", "event keyin d_person [13,d_person]",
        "log fireInputKeyin id=d_person key=13"}},
      {"keyin of a region id reaches its input", [&] { FHost->fireInputKeyin("d_person_inputlistitem_1", 65); },
       {"event keyin d_person [65,d_person]", "log fireInputKeyin id=d_person key=65"}},
      {"keyin of no input does nothing", [&] { FHost->fireInputKeyin("memo", 65); }, {}},
      // ---- Enter from the surface ----
      {"a click remembers the input; Enter closes the editor and runs keyin",
       [&] {
         // The click is what names the target: the Enter that follows carries no id, and the host
         // uses the input it remembered.
         FHost->selfVclClick("amount");
         key(13);
       },
       {"page click amount", "EditHide", "event keyin amount [13,amount]", "key 0",
        "log fireInputKeyin id=amount key=13"}},
      {"while the overlay edits a text input, the surface's Enter does nothing",
       [&] {
         editing("input", "amount", dt_text);
         key(13);
       },
       {"key 13"}},
      {"while the overlay edits a date input, the surface's Enter runs keyin",
       [&] {
         FHost->rememberInputKeyin("dt");
         editing("input", "dt", dt_date);
         // Enter comes here as a character with key code 0. "key 0" would be printed either way,
         // so it is the keyin event that proves the Enter was handled.
         key(0, 13);
       },
       {"EditHide", "event keyin dt [13,dt]", "key 0", "log fireInputKeyin id=dt key=13"}},
      {"while the overlay edits a grid cell, nothing",
       [&] {
         FHost->rememberInputKeyin("dt");
         editing("excel", "g", dt_text);
         key(13);
       },
       {"key 13"}},
      // ---- arrows ----
      {"Down on the auxiliary input is consumed",
       [&] {
         // The time is moved on from the earlier Enters, although the arrow itself is checked only
         // by the page's step call.
         clock.Advance(100);
         probe->stepAnswer = true;
         FHost->rememberInputKeyin("d_person");
         key(40);
       },
       {"page step d_person 1", "key 0"}},
      {"Up on another input is not",
       [&] {
         // The page would say yes, but amount isn't an auxiliary input, so it must not be asked
         // and the key stays 38.
         probe->stepAnswer = true;
         FHost->rememberInputKeyin("amount");
         key(38);
       },
       {"key 38"}},
      {"the overlay's Up on the auxiliary input's region",
       [&] {
         probe->stepAnswer = true;
         editKeyDown("d_person_inputlistitem_1", 38);
       },
       {"page step d_person -1", "key 0"}},
      {"the overlay's Enter fires keyin and keeps the key",
       [&] {
         clock.Advance(100);
         probe->commitAnswer = 2;
         // Nothing is being edited at the first Enter, so it only keeps its key. The second finds
         // amount in the overlay and runs its keyin, although the id passed matches no region.
         editKeyDown("nosuch", 13);
         editing("input", "amount", dt_text);
         editKeyDown("nosuch", 13);
       },
       {"key 13", "event keyin amount [13,amount]", "key 13", "log fireInputKeyin id=amount key=13"}},
      // ---- overlay key up ----
      {"OnCellKeyUp with the shift text, after the voucher worker's watch",
       [&] {
         voucherOn = true;
         editorText = "abc";
         // The arguments end in the key, the character and the shift state as eleven digits. The
         // three flags set here give the ones in places 1, 3 and 7.
         editKeyUp("document_table_excel_cell_4_1", 65, U'a', ssShift | ssCtrl | ssDouble);
       },
       {"memoWatch html.selfEditKeyUp 4,1 [abc] 65",
        "fn OnCellKeyUp 4 1 document_table_excel_cell_4_1 abc 65 a 10100010000"}},
      {"no OnCellKeyUp for a short id or row 0",
       [&] {
         editKeyUp("g_1_2", 65, U'a');
         editKeyUp("g_excel_cell_0_3", 65, U'a');
       },
       {}},
      {"key up in an input runs keyin, except for Enter",
       [&] {
         editKeyUp("amount", 65, U'a');
         // Enter is left out on key up, as key down has already run keyin for it; otherwise one
         // press would run the event twice.
         editKeyUp("amount", 13, 13);
       },
       {"event keyin amount [65,amount]"}},
      // ---- overlay text ----
      {"typing into a grid cell with the grid's picker filters it and tells the voucher worker",
       [&] {
         voucherOn = true;
         // Both flags are on, so the one text goes two ways: it is posted as the grid picker's
         // query and reported to the voucher worker as a change of row 4, column 1.
         gridPicker = true;
         FHost->selfEditChanged(vcl("document_table_excel_cell_4_1").domBase, vcl("document_table_excel_cell_4_1"),
                                "zj");
       },
       {"memoWatch html.selfEditChanged pickerQuery 0,0 [zj] 0", "memoWatch html.selfEditChanged 4,1 [zj] 0",
        "TextChanged document_table_excel_cell_4_1 [zj]", "post pickerQueryValue dom= vcl= =zj"}},
      // ---- drags ----
      {"a drag posts left, top and transform, then the position in shortest form",
       [&] {
         FHost->selfOnVclMouseDrag("handle", 5, 5, 5, 5, dm_begin);
         FHost->selfOnVclMouseDrag("handle", 5, 5, 9, 9, dm_over);
         // The pointer moved by 10.5 and -2.75 from its start at 5,5. Added to left 80 and top 40
         // that gives pos=90.5|37.25, written without trailing zeros.
         FHost->selfOnVclMouseDrag("handle", 5, 5, 15.5f, 2.25f, dm_end);
       },
       {"page drag begin panel", "page drag end", "post account dom=panel vcl= left=80",
        "post account dom=panel vcl= top=40", "post account dom=panel vcl= transform=none",
        "post account dom=panel vcl= pos=90.5|37.25"}},
      {"no draggable ancestor: nothing stored or posted",
       [&] {
         FHost->selfOnVclMouseDrag("plain", 0, 0, 0, 0, dm_begin);
         FHost->selfOnVclMouseDrag("plain", 0, 0, 9, 9, dm_over);
         // The end of the drag is still passed to the page even though none began; nothing else
         // may happen.
         FHost->selfOnVclMouseDrag("plain", 0, 0, 9, 9, dm_end);
       },
       {"page drag end"}},
      // ---- hover ----
      {"an element that repaints on hover", [&] {
         // The two elements passed in differ only in their id. That one posts a repaint and the
         // other doesn't must therefore come from the published tree, where memo has
         // mouseMoveNeedRepaint set.
         TDom memo;
         memo.base.ID = "memo";
         FHost->addMouseOverAction(memo, dmos_mouse_in);
         TDom plain;
         plain.base.ID = "plain";
         FHost->addMouseOverAction(plain, dmos_mouse_in);
       },
       {"post repaint dom=memo vcl="}},
      {"a region of such an element", [&] { FHost->addMouseOverAction(vcl("memo"), dmos_mouse_in, vcl("plain")); },
       {"post repaint dom=memo vcl=memo"}},
      {"an alert button goes into slot 14",
       [&] { FHost->addMouseOverAction(vcl("alert_ok"), dmos_mouse_in, vcl("plain")); },
       {"post DomMouseOver dom= vcl= alert_ok 1 14"}},
      {"a picker overlay repaints the picker",
       [&] { FHost->addMouseOverAction(vcl("pk_item_1"), dmos_mouse_in, vcl("plain")); },
       {"post pickerRepaint dom= vcl="}},
      {"a plain region does nothing", [&] { FHost->addMouseOverAction(vcl("plain"), dmos_mouse_in, vcl("memo")); },
       {}},
      {"mouse in and out repaint and run the element's events",
       [&] {
         FHost->selfVclMouseIn("memo");
         // Applies the repaint that the mouse-in posted, so the trace ends with the two events and
         // no post line.
         settle();
         FHost->selfVclMouseOut("plain");
       },
       {"event mousein memo []", "event mouseout plain []"}},
      // ---- the grid rules ----
      {"a grid index region tells the grid",
       [&] { FHost->addMouseOverAction(vcl("g_excel_index_1"), dmos_mouse_in, vcl("g_excel_cell_2_3")); },
       {"grid g hover g_excel_index_1 1"}},
      {"leaving an index region tells the grid",
       [&] { FHost->addMouseOverAction(vcl("g_excel_cell_2_3"), dmos_mouse_in, vcl("g_excel_index_1")); },
       {"grid g hover g_excel_cell_2_3 1"}},
      {"a cell of the same row without hover icons: not told",
       [&] {
         // Both flags stay on for the next case. There the row changes from 2 to 5 and the grid is
         // told; here both cells are in row 2, so it is not.
         grid.layui = grid.rowColors = true;
         FHost->addMouseOverAction(vcl("g_excel_cell_2_4"), dmos_mouse_in, vcl("g_excel_cell_2_3"));
       },
       {}},
      {"... another row of a data table with hover colours: told",
       [&] { FHost->addMouseOverAction(vcl("g_excel_cell_5_3"), dmos_mouse_in, vcl("g_excel_cell_2_3")); },
       {"grid g hover g_excel_cell_5_3 1"}},
      {"... another row without hover colours: not told",
       [&] {
         grid.rowColors = false;
         FHost->addMouseOverAction(vcl("g_excel_cell_5_3"), dmos_mouse_in, vcl("g_excel_cell_2_3"));
       },
       {}},
      {"... the same row with hover icons: told",
       [&] {
         // Row colours are still off from the case before, so the hover icons alone make the grid
         // hear of a move within row 2.
         grid.hoverIco = true;
         FHost->addMouseOverAction(vcl("g_excel_cell_2_4"), dmos_mouse_in, vcl("g_excel_cell_2_3"));
       },
       {"grid g hover g_excel_cell_2_4 1"}},
      {"coming from another element: told",
       [&] {
         // With icons and colours both off, only the change of element from g2 to g can be the
         // reason the grid is told.
         grid.hoverIco = false;
         FHost->addMouseOverAction(vcl("g_excel_cell_2_4"), dmos_mouse_out, vcl("g2_excel_cell_1_1"));
       },
       {"grid g hover g_excel_cell_2_4 2"}},
      // ---- clicks, presses and the colour panel ----
      {"a right click on an unknown region runs nothing", [&] { FHost->selfVclRightClick("nosuch"); }, {}},
      {"a right click on an element", [&] { FHost->selfVclRightClick("memo"); }, {"event rightclick memo []"}},
      {"a press on a grid cell selects it", [&] {
         // The right button selects as well, with the one cell as both corners of the area. The
         // press on memo adds nothing, since it isn't a cell.
         FHost->selfVclMouseDown("g_excel_cell_2_3", mbRight, 0, 0, 0);
         FHost->selfVclMouseDown("memo", mbLeft, 0, 0, 0);
       },
       {"page select g_excel_cell_2_3 g_excel_cell_2_3"}},
      {"the colour panel writes RGBA text and closes a click-close picker",
       [&] {
         editing("input", "col", dt_color);
         // The bytes are alpha, red, green, blue: FF, FF, 80, 00. As text the alpha goes last, so
         // the value is RGBA(255,128,0,255).
         FHost->selfColorChanged(0xFFFF8000);
       },
       {"page value col RGBA(255,128,0,255)", "EditHide"}},
  };
  // The cases run in order on one host and depend on it. Only the flags below are reset; the
  // clock, commitAnswer, the grid flags and the remembered input carry over, so a case can't be
  // moved or removed on its own.
  for (const TCase& c : cases) {
    editorShowing = gridPicker = voucherOn = false;
    probe->stepAnswer = false;
    EXPECT_EQ(run(c.act), c.expected) << c.title;
  }
}

TEST_F(InputRoutingTest, RegistryEventsReachTheHost) {
  // The two floats are dropped; the trace shows only the ids of the regions under, pressed and
  // released.
  FHost->FVclChanged = [this](const std::string& over, const std::string& down, const std::string& up, float,
                              float) { out("changed " + over + "|" + down + "|" + up); };
  // A press and release on the column-width handle resizes; the registry reports both.
  const Lines trace = run([&] {
    // The point lies in the 40 by 20 area at 300,0 that g's regions share, and the trace shows
    // that the width handle is the one pressed.
    g_htmlVcls->UserCallMouseDown(mbLeft, 0, 305, 5);
    g_htmlVcls->UserCallMouseUp(mbLeft, 0, 330, 6);
  });
  // The grid gets the release point 330,6 itself and not the distance moved, which would be 25,1.
  EXPECT_EQ(trace, (Lines{"changed |g_colwidth_2|", "changed |g_colwidth_2|g_colwidth_2", "grid g resize 330,6"}));
  // The right button never resizes.
  const Lines right = run([&] {
    g_htmlVcls->UserCallMouseDown(mbRight, 0, 305, 5);
    g_htmlVcls->UserCallMouseUp(mbRight, 0, 330, 6);
  });
  // Only the resize line is counted, because the changes reported for a right press are not what
  // this checks.
  EXPECT_EQ(std::count(right.begin(), right.end(), "grid g resize 330,6"), 0);
}

}  // namespace

namespace {

TEST(SurfaceKeyCodesTest, QtKeysBecomeThePageKeyCodes) {
  // Return and the keypad's Enter share code 13. Keys without a page code, such as F13 and Shift
  // alone, give 0.
  const std::pair<int, int32_t> table[] = {
      {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},      {Qt::Key_Return, 13},   {Qt::Key_Enter, 13},
      {Qt::Key_Escape, 27},   {Qt::Key_Space, 32},   {Qt::Key_PageUp, 33},   {Qt::Key_PageDown, 34},
      {Qt::Key_End, 35},      {Qt::Key_Home, 36},    {Qt::Key_Left, 37},     {Qt::Key_Up, 38},
      {Qt::Key_Right, 39},    {Qt::Key_Down, 40},    {Qt::Key_Insert, 45},   {Qt::Key_Delete, 46},
      {Qt::Key_0, 48},        {Qt::Key_9, 57},       {Qt::Key_A, 65},        {Qt::Key_Z, 90},
      {Qt::Key_F1, 112},      {Qt::Key_F12, 123},    {Qt::Key_F13, 0},       {Qt::Key_Shift, 0},
  };
  for (const auto& [qtKey, code] : table) EXPECT_EQ(surfaceKeyCode(qtKey), code) << qtKey;

  // The surface hands the converted code to its key-down input.
  TWorkSurface work;
  std::vector<int32_t> keys;
  TPageSurfaceInput input;
  input.keyDown = [&](int32_t key, TShiftState) { keys.push_back(key); };
  work.setInput(std::move(input));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so keys can be checked at once without running
  // an event loop.
  QCoreApplication::sendEvent(&work, &down);
  EXPECT_EQ(keys, (std::vector<int32_t>{13}));
}

}  // namespace

namespace {

// The "focus" style sets the keyboard's element from the draw thread; the key routing reads
// it on the main thread, so it arrives through the main thread's queue.
TEST_F(InputRoutingTest, AKeyinElementSetOffTheMainThreadArrivesThroughItsQueue) {
  const Lines got = run([&] {
    std::thread drawThread([&] { FHost->rememberInputKeyin("dt"); });
    // Joining first makes sure the call from the other thread has been queued before the queue is
    // looked at.
    drawThread.join();
    editing("input", "dt", dt_date);
    // At least one, not exactly one, because other work may be waiting in the same queue.
    EXPECT_GE(PendingMainThreadCalls(), 1u);
    // The remembered input is set only when the queue is served. This has to come before the key,
    // or the Enter would still go by the old one.
    ServeMainThreadQueue();
    key(0, 13);
  });
  // The trace equals that of the date input case on the main thread, so the way through the queue
  // changes only when the input is set.
  EXPECT_EQ(got, (Lines{"EditHide", "event keyin dt [13,dt]", "key 0", "log fireInputKeyin id=dt key=13"}));
}

}  // namespace
