// Mouse dispatch over hit regions, as traces: regions and state, a sequence of presses,
// moves, releases and wheel turns, then every event, command, grid call, cursor change
// and page call in the order they were made.
#include <gtest/gtest.h>

#include <functional>

#include "hit_region_fixture.h"
#include "page/model/html_edit_info.h"

namespace {

// One step of a trace. The kind decides which other fields are used: presses and releases read the
// button and the position, moves the position, wheel turns only the delta, and kAct only the
// function. The helpers below fill the fields by position, so their order must not change without
// them.
struct Op {
  enum Kind { kDown, kMove, kUp, kWheel, kAct } kind;
  TMouseButton button = mbLeft;
  float x = 0, y = 0;
  int32_t delta = 0;
  std::function<void(HitRegionTest&)> act;
};
Op Down(float x, float y, TMouseButton b = mbLeft) { return {Op::kDown, b, x, y, 0, {}}; }
Op Move(float x, float y) { return {Op::kMove, mbLeft, x, y, 0, {}}; }
Op Up(float x, float y, TMouseButton b = mbLeft) { return {Op::kUp, b, x, y, 0, {}}; }
Op Wheel(int32_t d) { return {Op::kWheel, mbLeft, 0, 0, d, {}}; }
// Runs code between two mouse calls, either to change the state of the fixture midway or to add a
// line to the trace.
Op Act(std::function<void(HitRegionTest&)> f) { return {Op::kAct, mbLeft, 0, 0, 0, std::move(f)}; }
// The pressed region's id, written into the trace.
Op NoteDown() {
  // The id is read when the step runs, so the line shows the state at that point of the sequence.
  // An empty id after the equals sign means that no region is held as pressed.
  return Act([](HitRegionTest& t) { t.trace.push_back("pressed=" + t.vcls->VclDown().ID); });
}
Op NoteLogs(const std::string& channel) {
  // Copies what the channel holds at this moment, so these lines come after the events and not
  // between them. In the busy case they are how swallowed calls become visible: the release and
  // the press each leave a line, the wheel turn leaves none.
  return Act([channel](HitRegionTest& t) {
    for (const TLogLine& l : t.logOn(channel)) t.trace.push_back("log " + l.text);
  });
}

// One row of the table. The set-up is a function because the rows are built before a fixture
// exists. The name also becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique.
struct TraceCase {
  std::string name;
  std::function<void(HitRegionTest&)> setup;
  std::vector<Op> ops;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument lookup and prints the name of a failing row instead of the raw
// bytes of the struct.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

using R = HitRegionTest;

// Grid "g1" of page "pg" and its element.
TFakeGrid* gridG1(R& t) {
  t.element("g1", "excel");
  TFakeGrid* g = t.grid("pg|g1", "g1");
  return g;
}
// The ids matter to the dispatcher: "v" marks a row header, "h" a column header, and a cell ends
// in row and column. Selections are traced as first column, first row, last column, last row, so
// dragging from g1_cell_2_3 to g1_cell_4_5 gives 3,2,5,4. Dragging the row headers from 7 up to 3
// gives 1,3,10,7, with the smaller row first. v0 is the number of a header.
THtmlVcl gridVcl(const std::string& id, THtmlVclClassify kind, float l, float top, const std::string& v0 = "") {
  THtmlVcl v = R::region(id, "g1", l, top, 10, 10, kind, "excel");
  v.value[0] = v0;
  return v;
}
// An element that may be dragged from anywhere on it.
void draggablePanel(R& t) {
  // A press starts the drag at once, and moves then give only the cursor and "drag over" with the
  // pressed and the current point, no in or over events. The release still clicks before it ends
  // the drag. A second press without a release starts anew from its own point, with no end traced
  // for the first.
  t.element("panel")->drawStyle.FMouseDrag = true;
  t.frame({R::region("panel", "panel", 0, 0, 100, 100)});
}
// Set-up of grid "g1" and a frame of its regions.
std::function<void(R&)> gridFrame(std::vector<THtmlVcl> regions, std::function<void(TFakeGrid&)> tune = {}) {
  // Captured by value, because the function runs in the test body, long after the arguments given
  // here are gone.
  return [regions, tune](R& t) {
    TFakeGrid* g = gridG1(t);
    // Used to preset the selection. With row 7 fully selected, a right click on its header goes
    // straight to the page and clears the pressed region, without changed and up lines for the
    // release. With only column 4 selected, the header of column 2 takes the usual path.
    if (tune) tune(*g);
    t.frame(regions);
  };
}
// Returns the changed copy, so a region can be given one of its values inside a braced list.
THtmlVcl valued(THtmlVcl v, size_t i, const std::string& text) {
  v.value[i] = text;
  return v;
}

// How to read the expected lines: "changed" names the region under the pointer, the pressed one
// and the released one, separated by bars, then the position. A press on e1 thus gives "changed
// |e1|" and a move onto lb "changed lb||". The digit after b is the button, 0 for left and 1 for
// right. The order of the lines is part of what is checked.
std::vector<TraceCase> traceCases() {
  return {
      {"ClickOnOneRegion",
       [](R& t) {
         // Released on the pressed region itself, the click comes before the changed and up lines.
         t.element("e1");
         t.frame({R::region("e1", "e1", 0, 0, 100, 40)});
       },
       {Down(10, 10), Up(10, 10)},
       {"down e1 b0 10,10", "changed |e1| 10,10", "click e1", "changed |e1|e1 10,10", "up e1 b0 10,10", "cursor 0"}},

      {"PressOnePartReleaseOnAnother",
       [](R& t) {
         t.element("e1");
         // Both regions belong to e1, so pressing one and releasing on the other is still a click.
         // It goes to the region of the release and, unlike a click on a single region, comes
         // after the up line.
         t.frame({R::region("e1", "e1", 0, 0, 100, 40), R::region("e1_icon", "e1", 200, 0, 20, 20, hvc_none)});
       },
       {Down(10, 10), Up(210, 10)},
       {"down e1 b0 10,10", "changed |e1| 10,10", "changed |e1|e1_icon 210,10", "up e1_icon b0 210,10",
        "click e1_icon", "cursor 0"}},

      {"ReleaseInsideThePressedBoxUnderAnotherRegion",
       [](R& t) {
         t.element("e1");
         t.element("tip");
         // The release at 60,10 hits "tip", a region of another element, but lies within the 100 x
         // 40 of the pressed e1. The pressed region wins, so click and up both go to e1 and "tip"
         // gets nothing.
         t.frame({R::region("e1", "e1", 0, 0, 100, 40), R::region("tip", "tip", 50, 0, 30, 30)});
       },
       {Down(10, 10), Up(60, 10)},
       {"down e1 b0 10,10", "changed |e1| 10,10", "click e1", "changed |e1|e1 60,10", "up e1 b0 60,10",
        "cursor 0"}},

      {"RightClick",
       [](R& t) {
         t.element("e1");
         // The text is placed in the third value to show that the page receives the region's
         // values in order behind the position, with empty ones left as gaps. The page is called
         // last, after the up event and the cursor.
         t.frame({valued(R::region("e1", "e1", 0, 0, 100, 40), 2, "v2")});
       },
       {Down(10, 10, mbRight), Up(10, 10, mbRight)},
       {"down e1 b1 10,10", "changed |e1| 10,10", "rightclick e1", "changed |e1|e1 10,10", "up e1 b1 10,10",
        "cursor 0", "page OnMouseRightClick(e1,10,10,,,v2,)"}},

      {"RightClickOnAFullySelectedRowHeader",
       gridFrame({gridVcl("g1_excel_index_v_7", hvc_excel_index, 0, 0, "7")},
                 [](TFakeGrid& g) { g.fullRows = {7}; }),
       {Down(5, 5, mbRight), Up(5, 5, mbRight), NoteDown()},
       {"down g1_excel_index_v_7 b1 5,5", "changed |g1_excel_index_v_7| 5,5", "rightclick g1_excel_index_v_7",
        "page OnMouseRightClick(g1_excel_index_v_7,5,5,7,,,)", "pressed="}},

      {"RightClickOnAPartlySelectedColumnHeader",
       gridFrame({gridVcl("g1_excel_index_h_2", hvc_excel_index, 0, 0, "2")},
                 [](TFakeGrid& g) { g.fullCols = {4}; }),
       {Down(5, 5, mbRight), Up(5, 5, mbRight)},
       {"down g1_excel_index_h_2 b1 5,5", "changed |g1_excel_index_h_2| 5,5", "rightclick g1_excel_index_h_2",
        "changed |g1_excel_index_h_2|g1_excel_index_h_2 5,5", "up g1_excel_index_h_2 b1 5,5", "cursor 0",
        "page OnMouseRightClick(g1_excel_index_h_2,5,5,2,,,)"}},

      {"ColumnWidthHandle",
       gridFrame({gridVcl("g1_excel_index_hs_3", hvc_excel_ColWidthRowHeightChange, 0, 0)}),
       {Down(5, 5), Move(8, 5), Up(8, 5)},
       {"down g1_excel_index_hs_3 b0 5,5", "needrepaint", "changed |g1_excel_index_hs_3| 5,5",
        // move: the handle is entered; the line is repainted on every move
        "grid g1 hover g1_excel_index_hs_3 in", "in g1_excel_index_hs_3", "cursor 0",
        "over g1_excel_index_hs_3 b0 8,5", "changed g1_excel_index_hs_3|g1_excel_index_hs_3| 8,5",
        "hover dom g1 in", "cmd rePaintColRowSizeLine dom=g1 vcl=g1_excel_index_hs_3 excel=pg|g1",
        // release: no click
        "changed g1_excel_index_hs_3|g1_excel_index_hs_3|g1_excel_index_hs_3 8,5",
        "up g1_excel_index_hs_3 b0 8,5", "cursor 0"}},

      {"PressAndReleaseOnNothing",
       [](R& t) { t.frame({}); },
       {Down(5, 5), Up(5, 5)},
       {"changed || 5,5", "down  b0 5,5", "up  b0 5,5", "cursor 0"}},

      {"ElementDrag",
       draggablePanel,
       {Down(10, 10), Move(30, 40), Up(30, 40)},
       {"down panel b0 10,10", "changed |panel| 10,10", "cursor -22", "drag begin panel 10,10 10,10",
        "cursor -22", "drag over panel 10,10 30,40",
        "click panel", "changed |panel|panel 30,40", "up panel b0 30,40", "drag end panel 10,10 30,40",
        "cursor 0"}},

      {"APressResetsTheDragWithoutAnEnd",
       draggablePanel,
       {Down(10, 10), Down(20, 20)},
       {"down panel b0 10,10", "changed |panel| 10,10", "cursor -22", "drag begin panel 10,10 10,10",
        "down panel b0 20,20", "changed |panel| 20,20", "cursor -22", "drag begin panel 20,20 20,20"}},

      {"MoveCursorRules",
       [](R& t) {
         t.element("lst");
         t.element("boxc")->drawStyle.FCursor = -4;
         // The button of a list item takes its cursor from its fourth value, and a text that is no
         // number gives 0. The region "boxc" uses the element's cursor of -4 while "part" of the
         // same element gets 0. The second move within "part" and the last one onto nothing add no
         // lines.
         t.frame({valued(R::region("lb", "lst", 0, 0, 10, 10, hvc_list_item_button), 3, "-21"),
                  R::region("boxc", "boxc", 20, 0, 10, 10), R::region("part", "boxc", 40, 0, 10, 10, hvc_none),
                  valued(R::region("lb2", "lst", 60, 0, 10, 10, hvc_list_item_button), 3, "x")});
       },
       {Move(5, 5), Move(25, 5), Move(45, 5), Move(45, 6), Move(65, 5), Move(100, 100)},
       {"in lb", "cursor -21", "over lb b0 5,5", "changed lb|| 5,5",
        "out lb", "in boxc", "cursor -4", "over boxc b0 25,5", "changed boxc|| 25,5",
        "out boxc", "in part", "cursor 0", "over part b0 45,5", "changed part|| 45,5",
        "out part", "in lb2", "cursor 0", "over lb2 b0 65,5", "changed lb2|| 65,5"}},

      {"HoverRepaintOfElements",
       [](R& t) {
         // Only h1 asks for a repaint on hover, yet h2 is told as well when the pointer goes from
         // one to the other. Between elements that do not ask for it, as in the cursor case above,
         // there are no hover lines.
         t.element("h1")->mouseMoveNeedRepaint = true;
         t.element("h2");
         t.frame({R::region("h1", "h1", 0, 0, 10, 10), R::region("h2", "h2", 20, 0, 10, 10)});
       },
       {Move(5, 5), Move(25, 5)},
       {"in h1", "cursor 0", "over h1 b0 5,5", "changed h1|| 5,5", "hover dom h1 in",
        "out h1", "in h2", "cursor 0", "over h2 b0 25,5", "changed h2|| 25,5", "hover dom h1 out",
        "hover dom h2 in"}},

      {"HoverRepaintOfRegionsOfOneElement",
       [](R& t) {
         t.element("al");
         // Both regions belong to one element, so the second move does not leave it. The change is
         // reported for the region, with the old one named, instead of as out and in of the
         // element.
         t.frame({R::region("al_ok", "al", 0, 0, 10, 10, hvc_alert_button),
                  R::region("al_cancel", "al", 20, 0, 10, 10, hvc_alert_button)});
       },
       {Move(5, 5), Move(25, 5)},
       {"in al_ok", "cursor 0", "over al_ok b0 5,5", "changed al_ok|| 5,5", "hover dom al in",
        "out al_ok", "in al_cancel", "cursor 0", "over al_cancel b0 25,5", "changed al_cancel|| 25,5",
        "hover vcl al_cancel in old=al_ok"}},

      {"ListScrollerAndPickerHover",
       [](R& t) {
         t.element("lst", "list");
         t.element("inp", "input");
         // Both regions have the same kind, and the label decides: under "list" it repaints the
         // list for its scroller, under "input" it counts as part of a picker. The picker is
         // repainted on entering and again on leaving, even when the pointer leaves onto nothing.
         t.frame({R::region("li", "lst", 0, 0, 10, 10, hvc_list_item, "list"),
                  R::region("pk", "inp", 20, 0, 10, 10, hvc_list_item, "input")});
       },
       {Move(5, 5), Move(25, 5), Move(100, 100)},
       {"in li", "cursor 0", "over li b0 5,5", "changed li|| 5,5", "cmd repaint dom=lst [list scroller hover in]",
        "out li", "in pk", "cursor 0", "over pk b0 25,5", "changed pk|| 25,5",
        "cmd repaint dom=lst [list scroller hover out]", "cmd pickerRepaint", "hover dom lst out",
        "hover dom inp in",
        "cmd pickerRepaint"}},

      {"OverflowHover",
       [](R& t) {
         // "box" scrolls; "flat" is a scrolling div whose content just fits.
         PTDom box = t.element("box");
         box->drawStyle.overflow_y = "auto";
         // The limit is written by hand because no layout runs here. "cell" lies two levels below
         // the box, so the hover has to be found through its ancestors.
         box->drawStyle.domdata.overflow_y_maxScrollTop = 50;
         PTDom row = t.element("row", "span", box->FTreeNodeIndex);
         t.element("cell", "span", row->FTreeNodeIndex);
         PTDom flat = t.element("flat");
         flat->drawStyle.overflow_y = "auto";
         // Just above zero, as rounding may leave it; the expected lines treat this as nothing to
         // scroll.
         flat->drawStyle.domdata.overflow_y_maxScrollTop = 0.01f;
         t.element("row2", "span", flat->FTreeNodeIndex);
         t.frame({R::region("cell", "cell", 0, 0, 10, 10), R::region("box", "box", 20, 0, 10, 10),
                  R::region("row2", "row2", 40, 0, 10, 10), R::region("free", "", 60, 0, 10, 10)});
       },
       {Move(5, 5), Move(25, 5), Move(45, 5), Move(5, 5), Move(100, 100), Move(5, 5), Move(65, 5)},
       {"in cell", "cursor 0", "over cell b0 5,5", "changed cell|| 5,5", "cmd repaint dom=box [overflow hover in]",
        // onto the container itself: still the same container
        "out cell", "in box", "cursor 0", "over box b0 25,5", "changed box|| 25,5",
        // a container that cannot scroll shows no bar
        "out box", "in row2", "cursor 0", "over row2 b0 45,5", "changed row2|| 45,5",
        "cmd repaint dom=box [overflow hover out]",
        "out row2", "in cell", "cursor 0", "over cell b0 5,5", "changed cell|| 5,5",
        "cmd repaint dom=box [overflow hover in]",
        // onto nothing, then onto a region of no element
        "cmd repaint dom=box [overflow hover out]",
        "in cell", "cursor 0", "over cell b0 5,5", "changed cell|| 5,5", "cmd repaint dom=box [overflow hover in]",
        "out cell", "in free", "cmd repaint dom=box [overflow hover out]"}},

      {"SameListGroup",
       [](R& t) {
         t.element("lst");
         // The first two regions share an element and the second value "r1", so going from one to
         // the other raises no events, although the check box silently becomes the current region:
         // the next move reports "out li_chk". The value "r2" starts another group.
         t.frame({valued(R::region("li", "lst", 0, 0, 10, 10, hvc_list_item), 1, "r1"),
                  valued(R::region("li_chk", "lst", 20, 0, 10, 10, hvc_list_item_check), 1, "r1"),
                  valued(R::region("li_b", "lst", 40, 0, 10, 10, hvc_list_item), 1, "r2")});
       },
       {Move(5, 5), Move(25, 5), Move(45, 5)},
       {"in li", "cursor 0", "over li b0 5,5", "changed li|| 5,5",
        "out li_chk", "in li_b", "cursor 0", "over li_b b0 45,5", "changed li_b|| 45,5"}},

      {"RowHeaderDragSelectsWholeRows",
       gridFrame({gridVcl("g1_excel_index_v_7", hvc_excel_index, 0, 70, "7"),
                  gridVcl("g1_excel_index_v_3", hvc_excel_index, 0, 30, "3")}),
       {Down(5, 75), Move(5, 35), Up(5, 35)},
       {"down g1_excel_index_v_7 b0 5,75", "changed |g1_excel_index_v_7| 5,75",
        "grid g1 hover g1_excel_index_v_3 in", "in g1_excel_index_v_3", "cursor 0",
        "over g1_excel_index_v_3 b0 5,35", "changed g1_excel_index_v_3|g1_excel_index_v_7| 5,35",
        "hover dom g1 in", "grid select 1,3,10,7 UserCallMouseOver A",
        "changed g1_excel_index_v_3|g1_excel_index_v_7|g1_excel_index_v_3 5,35",
        "up g1_excel_index_v_3 b0 5,35", "click g1_excel_index_v_3", "cursor 0"}},

      {"ColumnHeaderDragSelectsWholeColumns",
       gridFrame({gridVcl("g1_excel_index_h_2", hvc_excel_index, 20, 0, "2"),
                  gridVcl("g1_excel_index_h_5", hvc_excel_index, 50, 0, "5")}),
       {Down(25, 5), Move(55, 5)},
       {"down g1_excel_index_h_2 b0 25,5", "changed |g1_excel_index_h_2| 25,5",
        "grid g1 hover g1_excel_index_h_5 in", "in g1_excel_index_h_5", "cursor 0",
        "over g1_excel_index_h_5 b0 55,5", "changed g1_excel_index_h_5|g1_excel_index_h_2| 55,5",
        "hover dom g1 in", "grid select 2,1,5,20 UserCallMouseOver B"}},

      {"CellDragSelectsTheRectangle",
       gridFrame({gridVcl("g1_cell_2_3", hvc_excel_cell, 0, 0), gridVcl("g1_cell_4_5", hvc_excel_cell, 20, 0),
                  gridVcl("g1_cell_x_y", hvc_excel_cell, 40, 0)}),
       {Down(5, 5), Move(25, 5), Move(45, 5), Up(25, 5)},
       {"down g1_cell_2_3 b0 5,5", "changed |g1_cell_2_3| 5,5",
        "grid g1 hover g1_cell_4_5 in", "in g1_cell_4_5", "cursor 0", "over g1_cell_4_5 b0 25,5",
        "changed g1_cell_4_5|g1_cell_2_3| 25,5", "hover dom g1 in", "grid select 3,2,5,4 UserCallMouseOver C",
        // a cell id whose last parts are no numbers selects nothing
        "out g1_cell_4_5", "in g1_cell_x_y", "cursor 0", "over g1_cell_x_y b0 45,5",
        "changed g1_cell_x_y|g1_cell_2_3| 45,5", "hover vcl g1_cell_x_y in old=g1_cell_4_5",
        "changed g1_cell_x_y|g1_cell_2_3|g1_cell_4_5 25,5", "up g1_cell_4_5 b0 25,5", "cursor 0",
        "grid select 3,2,5,4 UserCallMouseUp"}},

      {"GridHoverOutOntoNothing",
       gridFrame({gridVcl("g1_cell_1_1", hvc_excel_cell, 0, 0)}),
       {Move(5, 5), Move(100, 100)},
       {"grid g1 hover g1_cell_1_1 in", "in g1_cell_1_1", "cursor 0", "over g1_cell_1_1 b0 5,5",
        "changed g1_cell_1_1|| 5,5", "hover dom g1 in", "grid g1 hover  out"}},

      {"ReleaseWithoutACurrentPageKeepsTheRegions",
       [](R& t) {
         // While there is no current page the release does nothing at all, not even clear the
         // pressed region. The page is put back before the last press so that this leftover can be
         // seen.
         t.element("e1");
         t.frame({R::region("e1", "e1", 0, 0, 10, 10)});
       },
       {Down(5, 5), Act([](R& t) { t.curPage = nullptr; }), Up(5, 5), NoteDown(),
        Act([](R& t) { t.curPage = &t.page; }), Down(50, 50)},
       {"down e1 b0 5,5", "changed |e1| 5,5", "pressed=e1",
        // a press on nothing reports what the pressed region still holds
        "changed |e1| 50,50", "down e1 b0 50,50"}},

      {"BusyOverlay",
       draggablePanel,
       {Down(10, 10), Act([](R& t) { t.busy = true; }), Move(30, 30), Wheel(120), Up(30, 30), NoteDown(),
        Down(10, 10), NoteLogs("凭证列表查询"), NoteLogs("鼠标滚动")},
       {"down panel b0 10,10", "changed |panel| 10,10", "cursor -22", "drag begin panel 10,10 10,10",
        "cursor -22", "drag over panel 10,10 30,30", "drag end panel 10,10 30,30", "cursor 0", "pressed=",
        "log UserCallMouseUp swallowed by progress", "log UserCallMouseDown swallowed by progress"}},

      {"Wheel",
       [](R& t) {
         t.element("e1");
         // The wheel event goes to the region under the pointer, hence the move before it. A delta
         // of 0 is logged but raises no event.
         t.frame({R::region("e1", "e1", 0, 0, 10, 10)});
       },
       {Move(5, 5), Wheel(0), Wheel(-120), NoteLogs("鼠标滚动")},
       {"in e1", "cursor 0", "over e1 b0 5,5", "changed e1|| 5,5", "wheel e1 -120",
        "log UserCallMouseWheel WheelDelta=0", "log UserCallMouseWheel WheelDelta=-120"}},
  };
}

// Each row runs on a fixture of its own, so hover, press and drag state does not pass from one row
// to the next.
class DispatchTrace : public HitRegionTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(DispatchTrace, Trace) {
  const TraceCase& c = GetParam();
  c.setup(*this);
  publish();
  recordEvents();
  // Whatever the set-up has traced is thrown away last, so the expected lines begin with the first
  // step.
  trace.clear();
  for (const Op& op : c.ops) {
    switch (op.kind) {
      case Op::kDown: vcls->UserCallMouseDown(op.button, 0, op.x, op.y); break;
      case Op::kMove: vcls->UserCallMouseOver(0, op.x, op.y); break;
      case Op::kUp: vcls->UserCallMouseUp(op.button, 0, op.x, op.y); break;
      case Op::kWheel: vcls->UserCallMouseWheel(0, op.delta); break;
      case Op::kAct: op.act(*this); break;
    }
  }
  // Compares the whole sequence, so an extra, missing or reordered line fails the row.
  EXPECT_EQ(trace, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatchTrace, ::testing::ValuesIn(traceCases()),
                         [](const ::testing::TestParamInfo<TraceCase>& info) { return info.param.name; });

TEST_F(HitRegionTest, CurDomMouseStatusAndEditInfoKind) {
  element("e1");
  element("e2");
  publish();
  frame({region("e1", "e1", 0, 0, 10, 10), region("e2_part", "e2", 20, 0, 10, 10, hvc_list_item)});
  TDom e1, e2, e3;
  e1.base.ID = "e1";
  e2.base.ID = "e2";
  e3.base.ID = "e3";
  EXPECT_EQ(vcls->CurDomMouseStatus(nullptr, false), cdms_none);
  // The pointer is over "e2_part", and the status is asked for e2: the element owning the region
  // decides, not the region's id.
  vcls->UserCallMouseOver(0, 25, 5);
  EXPECT_EQ(vcls->CurDomMouseStatus(&e2, false), cdms_move);
  EXPECT_EQ(vcls->CurDomMouseStatus(&e1, true), cdms_none);
  // The press comes without a move before it, so the hover stays on e2 while e1 is pressed. Both
  // elements then have a status at the same time.
  vcls->UserCallMouseDown(mbLeft, 0, 5, 5);
  EXPECT_EQ(vcls->CurDomMouseStatus(&e1, false), cdms_down_move);
  EXPECT_EQ(vcls->CurDomMouseStatus(&e2, false), cdms_move);
  EXPECT_EQ(vcls->CurDomMouseStatus(&e3, false), cdms_none);

  THtmlEditInfo edit;
  EXPECT_EQ(edit.vclClassify(false), hvc_none);
  edit.vclID = "e2_part";
  EXPECT_EQ(edit.vclClassify(true), hvc_list_item);
  // An id that no region carries gives the same answer as no id, so a region that has vanished
  // from the frame needs no check by the caller.
  edit.vclID = "gone";
  EXPECT_EQ(edit.vclClassify(false), hvc_none);
}

TEST_F(HitRegionTest, OverflowHoverCommands) {
  // The arguments are the container left and the one entered. The first two calls change nothing
  // and queue nothing; the last one changes containers and must clear the old bar before it shows
  // the new one.
  overflowHoverChange("box", "box");
  overflowHoverChange("", "");
  overflowHoverChange("box", "");
  overflowHoverChange("", "box");
  overflowHoverChange("a", "b");
  EXPECT_EQ(takeTrace(), (std::vector<std::string>{"cmd repaint dom=box [overflow hover out]",
                                                   "cmd repaint dom=box [overflow hover in]",
                                                   "cmd repaint dom=a [overflow hover out]",
                                                   "cmd repaint dom=b [overflow hover in]"}));
  g_pageModelHooks.hostExists = nullptr;  // without a host nothing is queued
  overflowHoverChange("a", "b");
  EXPECT_TRUE(trace.empty());
}

// In each row where the region is a picker overlay, the hover may also repaint; the alert, page
// item and grid rows show that the reverse does not hold. The comparison of case differs too:
// "INPUT" is accepted for a list item, whereas "Excel" is not taken for the grid.
TEST(HoverRepaintTests, PickerOverlayAndHoverRepaint) {
  struct Case {
    THtmlVclClassify kind;
    const char* bigClassify;
    const char* label;
    bool overlay;
    bool mayRepaint;
  } cases[] = {
      {hvc_none, "picker", "div", true, true},
      {hvc_none, "Picker", "div", false, false},  // exact group name for the overlay test
      {hvc_picker_box, "", "div", true, true},
      {hvc_input_datetime_day, "", "div", true, true},
      {hvc_list_pickerbox, "", "div", true, true},
      {hvc_list_item, "", "INPUT", true, true},
      {hvc_list_item_button, "", "list", false, false},
      {hvc_alert_button, "", "div", false, true},
      {hvc_LayuiPage_pageitem, "", "div", false, true},
      {hvc_dom, "", "excel", false, true},
      {hvc_dom, "", "Excel", false, false},
  };
  for (const Case& c : cases) {
    THtmlVcl v = HitRegionTest::region("r", "", 0, 0, 1, 1, c.kind, c.label);
    v.bigClassify = c.bigClassify;
    EXPECT_EQ(THtmlVcls::vclIsPickerOverlay(v), c.overlay) << int(c.kind) << c.bigClassify << c.label;
    EXPECT_EQ(THtmlVcls::vclHoverMayRepaint(v), c.mayRepaint) << int(c.kind) << c.bigClassify << c.label;
  }
  THtmlVcl flagged;
  // The flag on one of the two regions, here the second, is enough to ask for a repaint; two plain
  // regions do not.
  flagged.mouse_over_need_redraw = true;
  EXPECT_TRUE(THtmlVcls::needRepaintOnMouseOver(THtmlVcl(), flagged));
  EXPECT_FALSE(THtmlVcls::needRepaintOnMouseOver(THtmlVcl(), THtmlVcl()));
}

}  // namespace
