/*
 * Lets a test feed regions and mouse state to the global hit-region registry and compare the
 * outcome as plain strings. SetUp starts the registry and points the page hooks at lambdas that
 * either answer from fixture fields, such as mouse position, busy flag and current grid, or append
 * to the trace. The registry's own callbacks are added separately by recordEvents. Grids and the
 * page hold references to the same vector, so entries from different sources keep their relative
 * order. Regions take effect through frame(), elements through publish(), and takeTrace() hands
 * over what has gathered so far.
 */
#pragma once
// The hit-region registry set up per test, with recording fakes of the page host's
// entries and of the grids: every event, command, grid call, cursor change and page
// call lands in one trace, in order.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "page/model/html_vcls.h"
#include "page/model/scroller_drag.h"
#include "page/model/style_value.h"
#include "page_model_fixture.h"

inline std::string modeName(TSytleChangeLinkMode m) {
  switch (m) {
    case scm_repaint: return "repaint";
    case scm_pickerRepaint: return "pickerRepaint";
    case scm_rePaintColRowSizeLine: return "rePaintColRowSizeLine";
    case scm_overflow_scroll: return "overflow_scroll";
    case scm_pickerScroll: return "pickerScroll";
    case scm_InputIcoPickerScroller: return "InputIcoPickerScroller";
    case scm_InputComboboxPickerScroller: return "InputComboboxPickerScroller";
    case scm_ListScroller: return "ListScroller";
    // A mode without a name here still gets a distinct text from its number, so it shows up in the
    // trace instead of vanishing.
    default: return "mode" + std::to_string(int(m));
  }
}

inline std::string num(float v) { return shortestFloatText(v); }

// A grid with its own region list in g_vcllink; its calls go to the trace.
class TFakeGrid : public TPageModelGrid {
 public:
  TFakeGrid(std::vector<std::string>& trace, std::string key, std::string domID)
      : FTrace(trace), key(std::move(key)), domID(std::move(domID)) {
    link = g_vcllink.createLink();
    // The region ID becomes the string key that getHtmlVcl searches by.
    g_vcllink.AddStrKeyProc(link, [](const THtmlVcl& v) { return v.ID; });
  }
  ~TFakeGrid() override {
    // The list may already be gone by the time the grid dies, so the handle is checked before
    // deleting.
    if (g_vcllink.CheckHandleValid(link)) g_vcllink.deleteLink(link);
  }
  void add(const THtmlVcl& v) { g_vcllink.pushToTail(link, v); }

  // Without a box every point counts as inside. With one, the edges belong to it: for Left 0 and
  // Right 100, x = 100 is in and 100.5 is out.
  bool vclInBoundBox(float x, float y) override {
    return !hasBox || (x >= box.Left && x <= box.Right && y >= box.Top && y <= box.Bottom);
  }
  // Searches in descending order and stops at the first hit, so of two overlapping regions the one
  // added later wins. A miss returns a default region.
  THtmlVcl getVclByXY(float x, float y) override {
    THtmlVcl out;
    g_vcllink.ForEachPtr(
        link,
        [&](int32_t, THtmlVcl* v) {
          if (!v->containsPoint(x, y)) return true;
          out = *v;
          return false;
        },
        toDescOrder);
    return out;
  }
  // The call counter lets a test check how often a region was looked up by ID. The search result
  // is not reported, so callers have to judge by the returned region.
  THtmlVcl getHtmlVcl(const std::string& id) override {
    ++getHtmlVclCalls;
    THtmlVcl out;
    g_vcllink.FindDataValueByStrKey(link, 0, id, out);
    return out;
  }
  void vclMouseMoveChange(const std::string& vclID, TDomMouseOverStaus s) override {
    FTrace.push_back("grid " + domID + " hover " + vclID + (s == dmos_mouse_in ? " in" : " out"));
  }
  void setSelectArea(int32_t l, int32_t t, int32_t r, int32_t b, const std::string& logText) override {
    FTrace.push_back("grid select " + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," +
                     std::to_string(b) + " " + logText);
  }
  int32_t Cols() override { return cols; }
  int32_t Rows() override { return rows; }
  std::string FDictKey() override { return key; }
  std::string excelDomID() override { return domID; }
  // Nothing is selected until a test puts row or column numbers into fullRows or fullCols;
  // setSelectArea only records and does not fill them.
  bool RowIndexInSelectArea(int32_t row) override { return fullRows.count(row) > 0; }
  bool ColIndexInSelectArea(int32_t col) override { return fullCols.count(col) > 0; }
  // Adds up the pixels per status, so 30 followed by -10 leaves 20. The status is used as an index
  // and must be 0, 1 or 2.
  void userScrollExcelByPx(int32_t status, int32_t px) override {
    FTrace.push_back("grid scroll " + std::to_string(status) + " " + std::to_string(px));
    scrolled[status] += px;
  }

  std::vector<std::string>& FTrace;
  // The part of key before '|' is what the getExcel hook compares with the work name.
  std::string key, domID;
  uint64_t link = 0;
  bool hasBox = false;
  TRectF box;
  int32_t cols = 10, rows = 20;
  std::set<int32_t> fullRows, fullCols;
  int getHtmlVclCalls = 0;
  int64_t scrolled[3] = {0, 0, 0};
};

// A page whose script calls go to the trace.
class TTracePage : public TFakePage {
 public:
  explicit TTracePage(std::vector<std::string>& trace) : FTrace(trace) {}
  // Writes the call as name and comma-separated parameters, for example "page
  // OnMouseRightClick(a,b)". No script runs.
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override {
    std::string t = "page " + function->name + "(";
    for (size_t i = 0; i < params.size(); ++i) t += (i ? "," : "") + params[i];
    FTrace.push_back(t + ")");
  }
  std::vector<std::string>& FTrace;
};

class HitRegionTest : public PageModelTest {
 protected:
  void SetUp() override {
    PageModelTest::SetUp();
    initHitRegions();
    // Copied only after initHitRegions, which sets up the registry this pointer refers to.
    vcls = g_htmlVcls;
    // Drag state is global, so a drag left open by an earlier test would otherwise leak into this
    // one.
    g_mouseDragActive = false;
    g_scrollerDrag.reset();
    // The page keeps a pointer to the fixture's member, so the name assigned on the next line is
    // seen through it as well.
    page.functions["OnMouseRightClick"] = &rightClickFn;
    rightClickFn.name = "OnMouseRightClick";
    curPage = &page;
    auto& h = g_pageModelHooks;
    h.isProgressBusy = [this] { return busy; };
    h.FMouseX = [this] { return mouseX; };
    h.FMouseY = [this] { return mouseY; };
    h.addMouseOverAction = [this](const TDom& d, TDomMouseOverStaus s) {
      trace.push_back("hover dom " + d.base.ID + (s == dmos_mouse_in ? " in" : " out"));
    };
    h.addMouseOverActionVcl = [this](const THtmlVcl& v, TDomMouseOverStaus s, const THtmlVcl& old) {
      trace.push_back("hover vcl " + v.ID + (s == dmos_mouse_in ? " in" : " out") + " old=" + old.ID);
    };
    // Lists only fields that are set, as in "cmd repaint dom=a b0 f0=2.5". An empty string or a
    // zero therefore looks the same as a field never filled.
    h.addOneStyleChangeNode = [this](const TSytleChangeLink& c) {
      std::string t = "cmd " + modeName(c.mode);
      if (!c.DomID.empty()) t += " dom=" + c.DomID;
      if (!c.VclID.empty()) t += " vcl=" + c.VclID;
      if (!c.key.empty()) t += " key=" + c.key;
      if (!c.value.empty()) t += " value=" + c.value;
      if (!c.excelKey.empty()) t += " excel=" + c.excelKey;
      if (c.bool_[0]) t += " b0";
      if (c.float_[0] != 0) t += " f0=" + num(c.float_[0]);
      trace.push_back(t);
    };
    h.addOneStyleChangeNodeByDomID = [this](const std::string& dom, const std::string& key, const std::string& value,
                                            TSytleChangeLinkMode m, const std::string& log) {
      std::string t = "cmd " + modeName(m) + " dom=" + dom;
      if (!key.empty()) t += " key=" + key;
      if (!value.empty()) t += " value=" + value;
      trace.push_back(t + " [" + log + "]");
    };
    h.setSurfaceCursor = [this](TCursor c) {
      // With cursorSticks off, the request is still traced but surfaceCursor goes on reporting the
      // old value.
      if (cursorSticks) cursor = c;
      trace.push_back("cursor " + std::to_string(c));
    };
    h.surfaceCursor = [this] { return cursor; };
    h.getExcel = [this](const std::string& work, const std::string& dom) -> std::shared_ptr<TPageModelGrid> {
      // An empty dom means the current grid, whatever the work name. The grids vector keeps
      // ownership, so the shared pointer handed out must not delete the grid.
      if (dom.empty()) return borrowedGrid(curGrid);
      for (auto& g : grids)
        if (g->domID == dom && (work.empty() || g->key.substr(0, g->key.find('|')) == work)) return borrowedGrid(g.get());
      return nullptr;
    };
    // Goes by the element ID alone, so among grids sharing a domID the one created first is
    // returned.
    h.getExcelByVcl = [this](const THtmlVcl& v) -> std::shared_ptr<TPageModelGrid> {
      for (auto& g : grids)
        if (g->domID == v.domBase.ID) return borrowedGrid(g.get());
      return nullptr;
    };
    h.curExcel = [this]() -> std::shared_ptr<TPageModelGrid> { return borrowedGrid(curGrid); };
  }
  void TearDown() override {
    // Grids go first because their destructors still use g_vcllink to drop their region lists.
    grids.clear();
    freeHitRegions();
    g_mouseDragActive = false;
    g_scrollerDrag.reset();
    PageModelTest::TearDown();
  }

 public:
  // Events of the registry into the trace.
  void recordEvents() {
    // Replaces the handlers on the registry, so a test wanting its own callback has to assign it
    // after this call.
    vcls->OnVclClick = [this](const std::string& id) { trace.push_back("click " + id); };
    vcls->OnVclRightClick = [this](const std::string& id) { trace.push_back("rightclick " + id); };
    vcls->OnVclChanged = [this](const std::string& o, const std::string& d, const std::string& u, float x, float y) {
      trace.push_back("changed " + o + "|" + d + "|" + u + " " + num(x) + "," + num(y));
    };
    vcls->OnVclNeedRePaint = [this] { trace.push_back("needrepaint"); };
    vcls->OnVclMouseDrag = [this](const std::string& id, float x0, float y0, float x1, float y1, TVclDragMode m) {
      // Indexed by the drag mode, so the names must stay in the order of the TVclDragMode values.
      static const char* kModes[] = {"begin", "over", "end"};
      trace.push_back("drag " + std::string(kModes[m]) + " " + id + " " + num(x0) + "," + num(y0) + " " + num(x1) +
                      "," + num(y1));
    };
    vcls->OnVclMouseWheel = [this](const std::string& id, TShiftState, int32_t d) {
      trace.push_back("wheel " + id + " " + std::to_string(d));
    };
    auto mouse = [this](const char* name) {
      // The name is captured by value because the handler outlives this call; the three button
      // events share one signature and differ just in this word.
      return [this, name](const std::string& id, TMouseButton b, TShiftState, float x, float y) {
        trace.push_back(std::string(name) + " " + id + " b" + std::to_string(int(b)) + " " + num(x) + "," + num(y));
      };
    };
    vcls->OnMouseUp = mouse("up");
    vcls->OnMouseOver = mouse("over");
    vcls->OnMouseDown = mouse("down");
    vcls->OnMouseIn = [this](const std::string& id) { trace.push_back("in " + id); };
    vcls->OnMouseOut = [this](const std::string& id) { trace.push_back("out " + id); };
  }

  // A region of an element (hvc_dom unless told) at left, top, width, height.
  static THtmlVcl region(const std::string& id, const std::string& domID, float l, float t, float w, float h,
                         THtmlVclClassify kind = hvc_dom, const std::string& label = "div") {
    THtmlVcl v;
    v.ID = id;
    v.domBase.ID = domID;
    v.domBase.LabelName = label;
    v.area.left = l;
    v.area.top = t;
    v.area.width = w;
    v.area.height = h;
    v.vclClassify = kind;
    return v;
  }
  // Records the regions as one frame and swaps it in for input.
  void frame(const std::vector<THtmlVcl>& regions) {
    for (const THtmlVcl& v : regions) vcls->addOrEditVcl(v);
    vcls->updateNewUserVclList();
  }
  // Live elements published in the snapshot.
  PTDom element(const std::string& id, const std::string& label = "div", int32_t parent = -1) {
    // Adding changes the live tree only; call publish() after the last element so that the
    // snapshot includes it.
    PTDom d = add(id, label, parent);
    return d;
  }
  void publish() { g_domTree.TakeSnapshot(); }
  TFakeGrid* grid(const std::string& key, const std::string& domID) {
    // Each grid sits in its own allocation, so the returned pointer stays valid when the vector
    // grows, until TearDown. It does not become curGrid by itself.
    grids.push_back(std::make_unique<TFakeGrid>(trace, key, domID));
    return grids.back().get();
  }
  std::vector<std::string> takeTrace() {
    std::vector<std::string> t;
    // Swapping empties the trace but leaves the vector object in place, which the references in
    // grids and page depend on.
    t.swap(trace);
    return t;
  }

  THtmlVcls* vcls = nullptr;
  // Declared before grids and page, which refer to it, so it is destroyed after them.
  std::vector<std::string> trace;
  std::vector<std::unique_ptr<TFakeGrid>> grids;
  // Set by the test; the curExcel hook and getExcel with an empty dom answer from it.
  TFakeGrid* curGrid = nullptr;
  TTracePage page{trace};
  TFunction rightClickFn;
  bool busy = false;
  bool cursorSticks = true;
  TCursor cursor = 0;
  float mouseX = 0, mouseY = 0;
};
