// Scroll-bar thumbs: which regions are thumbs, starting a drag, the drag arithmetic and
// the commands and grid scrolls it hands out, and when a bar counts as active.
#include <gtest/gtest.h>

#include <cmath>

#include "hit_region_fixture.h"

namespace {

THtmlVcl thumb(const std::string& id, THtmlVclClassify kind, const std::string& domID = "box",
               const std::string& label = "div") {
  THtmlVcl v = HitRegionTest::region(id, domID, 0, 0, 10, 40, kind, label);
  return v;
}

// Fills the four value slots a thumb is read from: scroll position, largest position, movable
// length and the thumb mark. The region is taken by value, so a shared bar can be given new
// numbers without changing the original.
THtmlVcl withValues(THtmlVcl v, const std::string& scroll, const std::string& max, const std::string& movable,
                    const std::string& mark = "1") {
  v.value = {scroll, max, movable, mark};
  return v;
}

// An empty id is never a thumb. A list bar qualifies by the mark "1" or by its id, while for grid
// bars the mark is not enough and the id has to fit the kind: a vertical id under the horizontal
// kind is neither.
TEST(ScrollerKinds, VerticalAndHorizontalThumbs) {
  struct Case {
    const char* id;
    THtmlVclClassify kind;
    const char* value3;
    bool vertical, horizontal;
  } cases[] = {
      {"", hvc_overflow_y_scroll_div, "1", false, false},  // no id
      {"box_overflow_y_scroll_div", hvc_overflow_y_scroll_div, "", true, false},
      {"ico_scroller", hvc_input_picker_scroller, "", true, false},
      {"lst_thumb", hvc_list_scroller, "1", true, false},  // marked by value 3 only
      {"lst_scroller_div", hvc_list_scroller, "", true, false},
      {"lst_step_up", hvc_list_scroller, "", false, false},
      {"g1_excel_vscroller_div", hvc_excel_vscroller, "", true, false},
      {"g1_vbar", hvc_excel_vscroller, "1", false, false},
      {"g1_excel_hscroller_div", hvc_excel_hscroller, "", false, true},
      {"g1_excel_vscroller_div", hvc_excel_hscroller, "", false, false},
      {"box_overflow_x_scroll_div", hvc_overflow_x_scroll_div, "", false, true},
      {"box", hvc_dom, "1", false, false},
  };
  for (const Case& c : cases) {
    THtmlVcl v = thumb(c.id, c.kind);
    v.value[3] = c.value3;
    EXPECT_EQ(v.isVerticalScrollerVcl(), c.vertical) << c.id << " " << int(c.kind);
    EXPECT_EQ(v.isHorizontalScrollerVcl(), c.horizontal) << c.id << " " << int(c.kind);
  }
}

// Covers which thumbs may start a drag and how their text values turn into numbers.
TEST_F(HitRegionTest, DragBeginTable) {
  // A grid is found through its key, whose part before the bar is the page name. Three keys are
  // registered: a complete one, one without a bar and one with an empty page name. Only the first
  // allows a drag.
  grid("pg|g1", "g1");
  grid("nobar", "g2");
  grid("|g3", "g3");
  struct Case {
    const char* name;
    THtmlVcl vcl;
    bool started;
    float startScroll, maxScroll, movable;
  } cases[] = {
      {"not a thumb", withValues(thumb("box", hvc_dom), "1", "2", "3"), false, 0, 0, 0},
      {"grid thumb without grid",
       withValues(thumb("g9_excel_vscroller_div", hvc_excel_vscroller, "g9", "excel"), "1", "2", "3"), false, 0, 0,
       0},
      {"grid key without bar",
       withValues(thumb("g2_excel_vscroller_div", hvc_excel_vscroller, "g2", "excel"), "1", "2", "3"), false, 0, 0,
       0},
      {"grid key with empty page",
       withValues(thumb("g3_excel_hscroller_div", hvc_excel_hscroller, "g3", "excel"), "1", "2", "3"), false, 0, 0,
       0},
      {"grid thumb", withValues(thumb("g1_excel_vscroller_div", hvc_excel_vscroller, "g1", "excel"), "5", "300", "80"),
       true, 5, 300, 80},
      {"values that are no numbers",
       withValues(thumb("box_overflow_y_scroll_div", hvc_overflow_y_scroll_div), "nan", " 12", "inf"), true, 0, 0, 1},
      {"movable 0", withValues(thumb("t", hvc_input_picker_scroller), "1.5", "10", "0"), true, 1.5f, 10, 1},
      {"movable 0.4", withValues(thumb("t", hvc_input_picker_scroller), "1", "10", "0.4"), true, 1, 10, 1},
      {"movable 0.5", withValues(thumb("t", hvc_input_picker_scroller), "1", "10", "0.5"), true, 1, 10, 0.5f},
      {"negative maximum", withValues(thumb("t", hvc_input_picker_scroller), "-3", "-10", "50"), true, -3, 0, 50},
  };
  // The rows show the fallbacks. Text that is not a plain finite number, including one with a
  // leading blank, reads as 0. A movable length of 0 or 0.4 becomes 1 while 0.5 is kept, which
  // avoids dividing by almost nothing. A negative maximum becomes 0, but a negative start is kept.
  for (const Case& c : cases) {
    // The old state is marked active, so a refused begin has to clear it and cannot pass merely by
    // leaving things alone.
    g_scrollerDrag.set(TScrollerDragState{true});  // a begin always starts from a reset
    EXPECT_EQ(scrollerDragBegin(c.vcl, 7, 9), c.started) << c.name;
    const TScrollerDragState s = g_scrollerDrag.get();
    EXPECT_EQ(s.active, c.started) << c.name;
    if (!c.started) continue;
    EXPECT_EQ(s.startScroll, c.startScroll) << c.name;
    EXPECT_EQ(s.lastScroll, c.startScroll) << c.name;
    EXPECT_EQ(s.maxScroll, c.maxScroll) << c.name;
    EXPECT_EQ(s.movableH, c.movable) << c.name;
    EXPECT_EQ(s.startX, 7) << c.name;
    EXPECT_EQ(s.startY, 9) << c.name;
    EXPECT_EQ(s.vclID, c.vcl.ID) << c.name;
    EXPECT_EQ(s.domID, c.vcl.domBase.ID) << c.name;
    EXPECT_EQ(s.kind, c.vcl.vclClassify) << c.name;
    EXPECT_FALSE(s.moved) << c.name;
  }
  // The page name stored with the drag is the part of the grid key before the bar.
  ASSERT_TRUE(scrollerDragBegin(withValues(thumb("g1_excel_vscroller_div", hvc_excel_vscroller, "g1", "excel"),
                                           "0", "1", "1"),
                                0, 0));
  EXPECT_EQ(g_scrollerDrag.get().webname, "pg");
}

// One move of 20 px along the thumb's axis from (100, 100), values scroll 10, largest
// 200, movable 100: the new position is 50.
TEST_F(HitRegionTest, DragStepGoesToTheOwnerByKind) {
  // The step is 20 / 100 * 200 = 40. Elements are told the resulting position, 10 + 40 = 50,
  // whereas a grid is told only the difference of 40, with 1 for the vertical and 2 for the
  // horizontal axis. Labels and the picker class are compared without regard to case.
  grid("pg|g1", "g1");
  struct Case {
    const char* name;
    THtmlVcl vcl;
    bool alongX;
    std::vector<std::string> expected;
  } cases[] = {
      {"overflow y", thumb("box_overflow_y_scroll_div", hvc_overflow_y_scroll_div), false,
       {"cmd overflow_scroll dom=box key=abs value=50 [scroller drag overflow]"}},
      {"overflow x", thumb("box_overflow_x_scroll_div", hvc_overflow_x_scroll_div), true,
       {"cmd overflow_scroll dom=box key=x value=50 [scroller drag overflow x]"}},
      {"picker list", [] {
         THtmlVcl v = thumb("pick_scroller_div", hvc_list_scroller, "pick");
         v.bigClassify = "PICKER";
         return v;
       }(),
       false, {"cmd pickerScroll b0 f0=50"}},
      {"icon picker", thumb("ico_scroller", hvc_input_picker_scroller, "ico", "input"), false,
       {"cmd InputIcoPickerScroller dom=ico vcl=ico_scroller key=abs value=50"}},
      {"combobox list", thumb("cb_scroller_div", hvc_list_scroller, "cb", "Input"), false,
       {"cmd InputComboboxPickerScroller dom=cb vcl=cb_scroller_div key=abs value=50"}},
      {"list", thumb("l_scroller_div", hvc_list_scroller, "l", "list"), false,
       {"cmd ListScroller dom=l vcl=l_scroller_div key=abs value=50"}},
      {"timeline", thumb("t_scroller_div", hvc_list_scroller, "t", "TimeLine"), false,
       {"cmd ListScroller dom=t vcl=t_scroller_div key=abs value=50"}},
      {"list bar of another element", thumb("d_scroller_div", hvc_list_scroller, "d", "div"), false, {}},
      {"grid vertical", thumb("g1_excel_vscroller_div", hvc_excel_vscroller, "g1", "excel"), false,
       {"grid scroll 1 40"}},
      {"grid horizontal", thumb("g1_excel_hscroller_div", hvc_excel_hscroller, "g1", "excel"), true,
       {"grid scroll 2 40"}},
  };
  for (const Case& c : cases) {
    trace.clear();
    // The values are put in here, so each row only has to describe the owner and the axis.
    ASSERT_TRUE(scrollerDragBegin(withValues(c.vcl, "10", "200", "100"), 100, 100)) << c.name;
    scrollerDragMove(c.alongX ? 120 : 100, c.alongX ? 100 : 120, false);
    EXPECT_EQ(trace, c.expected) << c.name;
    // The drag state moves on even in the row where no command is sent, so it does not depend on
    // an owner taking the step.
    const TScrollerDragState s = g_scrollerDrag.get();
    EXPECT_EQ(s.lastScroll, 50) << c.name;
    EXPECT_TRUE(s.moved) << c.name;
    trace.clear();
    // The coordinate along the axis is unchanged and only the other one differs, so the position
    // stays at 50 and nothing may be sent.
    scrollerDragMove(c.alongX ? 120 : 130, c.alongX ? 130 : 120, false);  // across the axis: nothing
    EXPECT_TRUE(trace.empty()) << c.name;
  }
  // Without a page host the commands go nowhere.
  g_pageModelHooks.hostExists = [] { return false; };
  trace.clear();
  ASSERT_TRUE(scrollerDragBegin(withValues(thumb("l_scroller_div", hvc_list_scroller, "l", "list"), "10", "200",
                                           "100"),
                                100, 100));
  scrollerDragMove(100, 120, false);
  EXPECT_TRUE(trace.empty());
}

// The positions of the overflow commands in the trace, which is emptied.
std::vector<std::string> takePositions(HitRegionTest& t) {
  // Cuts the text between "value=", which is 6 characters long, and the next blank. It is meant
  // for traces that hold overflow commands only.
  std::vector<std::string> out;
  for (const std::string& line : t.takeTrace()) {
    const size_t at = line.find("value=") + 6;
    out.push_back(line.substr(at, line.find(' ', at) - at));
  }
  return out;
}

// Follows one drag through its thresholds: the 2 px needed to get going, the smallest change of
// 0.5, the clamping at both ends and the release, which ignores both thresholds.
TEST_F(HitRegionTest, DragArithmetic) {
  const THtmlVcl bar = withValues(thumb("box_overflow_y_scroll_div", hvc_overflow_y_scroll_div), "40", "100", "50");
  // One pixel is worth 100 / 50 = 2 positions. Each position is worked out from the press point
  // and the start value 40, not from the previous move, so going past an end and coming back loses
  // nothing.
  ASSERT_TRUE(scrollerDragBegin(bar, 0, 100));
  scrollerDragMove(0, 101.9f, false);  // sticks below 2 px
  scrollerDragMove(0, 98.1f, false);
  EXPECT_TRUE(trace.empty());
  EXPECT_FALSE(g_scrollerDrag.get().moved);
  scrollerDragMove(0, 102, false);     // 2 px: 40 + 2 / 50 * 100
  scrollerDragMove(0, 102.2f, false);  // +0.4: below 0.5, ignored
  scrollerDragMove(0, 101, false);     // back within 2 px of the press: no longer sticks
  // 40 + 100 * 2 = 240 is clamped to 100, and the next move gives the same 100 and therefore no
  // command. At 0 the result is 40 - 200, clamped to 0.
  scrollerDragMove(0, 200, false);     // beyond the track end
  scrollerDragMove(0, 300, false);     // still at the end: no change
  scrollerDragMove(0, 0, false);       // before its start
  // 0.25 px gives 40.5. Quarters and eighths are exact in binary, so the printed text has no
  // rounding noise.
  scrollerDragMove(0, 100.25f, false);
  EXPECT_EQ(takePositions(*this), (std::vector<std::string>{"44", "42", "100", "0", "40.5"}));
  scrollerDragMove(0, 100.375f, false);  // 0.25 further: ignored while moving...
  EXPECT_TRUE(trace.empty());
  scrollerDragMove(0, 100.375f, true);  // ...applied by the release
  EXPECT_EQ(takePositions(*this), (std::vector<std::string>{"40.75"}));

  // A release without 2 px of travel still applies its step.
  ASSERT_TRUE(scrollerDragBegin(bar, 0, 100));
  // 1 px is under the threshold and is held back; the release then applies it as 40 + 2 = 42. The
  // moved flag stays false, which keeps this a click for the caller.
  scrollerDragMove(0, 101, false);
  EXPECT_TRUE(trace.empty());
  scrollerDragMove(0, 101, true);
  EXPECT_EQ(takePositions(*this), (std::vector<std::string>{"42"}));
  EXPECT_FALSE(g_scrollerDrag.get().moved);

  // Movable 0 counts as 1: every pixel scrolls by the largest position, clamped.
  ASSERT_TRUE(scrollerDragBegin(withValues(bar, "0", "30", "0"), 0, 100));
  // 2 px times 30 would be 60, which is cut to the largest position.
  scrollerDragMove(0, 102, false);
  EXPECT_EQ(takePositions(*this), (std::vector<std::string>{"30"}));

  // Without a drag nothing happens.
  g_scrollerDrag.reset();
  scrollerDragMove(0, 200, true);
  EXPECT_TRUE(trace.empty());
}

// A grid accepts whole pixels only, so the fractions must not add up to an error over many small
// moves.
TEST_F(HitRegionTest, GridThumbScrollsByWholePixels) {
  TFakeGrid* g = grid("pg|g1", "g1");
  // With equal maximum and movable length, one pixel of travel is one pixel of scrolling.
  const THtmlVcl bar =
      withValues(thumb("g1_excel_vscroller_div", hvc_excel_vscroller, "g1", "excel"), "0", "1000", "1000");
  ASSERT_TRUE(scrollerDragBegin(bar, 0, 0));
  float y = 0;
  for (int i = 0; i < 37; ++i) {
    y += 0.3f;
    scrollerDragMove(0, y, false);
  }
  scrollerDragMove(0, y, true);
  for (const std::string& t : trace) EXPECT_EQ(t.rfind("grid scroll 1 ", 0), 0u) << t;
  // More than three commands show that the grid follows during the drag and is not moved once at
  // the release.
  EXPECT_GT(trace.size(), 3u);
  // The steps must add up to the rounded total, 11.1 to 11. Rounding each step of about 0.6 by
  // itself would give 1 every time and run well ahead of the thumb.
  EXPECT_EQ(g->scrolled[1], 11);  // 37 x 0.3 rounded

  // Halves go to the even neighbour: whole pixels of the new position less the old one.
  for (const auto& [travel, px] : {std::pair{2.5f, 2}, std::pair{3.5f, 4}, std::pair{-2.5f, -2}}) {
    trace.clear();
    ASSERT_TRUE(scrollerDragBegin(withValues(bar, "10", "1000", "1000"), 0, 0));
    // From a start of 10 the new positions are 12.5, 13.5 and 7.5. They round to 12, 14 and 8,
    // which gives the steps 2, 4 and -2.
    scrollerDragMove(0, travel, true);
    EXPECT_EQ(trace, (std::vector<std::string>{"grid scroll 1 " + std::to_string(px)})) << travel;
  }

  // A step beyond what a pixel count holds is capped, not wrapped.
  trace.clear();
  // The position is clamped to 1e30, far outside a 32-bit integer. Converting such a float
  // directly is undefined in C++, so the step has to be limited to 2147483647 first.
  ASSERT_TRUE(scrollerDragBegin(withValues(bar, "0", "1e30", "1"), 0, 0));
  scrollerDragMove(0, 5, true);
  EXPECT_EQ(trace, (std::vector<std::string>{"grid scroll 1 2147483647"}));
}

// Sends real mouse calls through the registry to check how a drag mixes with the ordinary events:
// the order of command, click and up, the cursor requests, and when the click is left out.
TEST_F(HitRegionTest, ThumbDragThroughTheDispatch) {
  element("box");
  publish();
  recordEvents();
  frame({withValues(thumb("box_overflow_y_scroll_div", hvc_overflow_y_scroll_div), "0", "100", "100")});

  // Pressed and released in place: the small step applies and the release clicks.
  vcls->UserCallMouseDown(mbLeft, 0, 5, 10);
  // 1 px sets the cursor but sends no command. The release sends value 1, and because the drag
  // never counted as moved, the click follows.
  vcls->UserCallMouseOver(0, 5, 11);
  vcls->UserCallMouseUp(mbLeft, 0, 5, 11);
  EXPECT_EQ(takeTrace(),
            (std::vector<std::string>{"down box_overflow_y_scroll_div b0 5,10",
                                      "changed |box_overflow_y_scroll_div| 5,10", "cursor -21", "cursor -21",
                                      "cmd overflow_scroll dom=box key=abs value=1 [scroller drag overflow]",
                                      "click box_overflow_y_scroll_div",
                                      "changed |box_overflow_y_scroll_div|box_overflow_y_scroll_div 5,11",
                                      "up box_overflow_y_scroll_div b0 5,11", "cursor 0"}));
  EXPECT_FALSE(g_scrollerDrag.get().active);

  // Dragged 2 px or more: no click. A hand point that does not stick falls back to the arrow.
  cursorSticks = false;
  // 20 px of travel gives position 20, sent by the move and again by the release. Each cursor
  // request now shows two values, the hand and then the arrow.
  vcls->UserCallMouseDown(mbLeft, 0, 5, 10);
  vcls->UserCallMouseOver(0, 5, 30);
  vcls->UserCallMouseUp(mbLeft, 0, 5, 30);
  EXPECT_EQ(takeTrace(),
            (std::vector<std::string>{"down box_overflow_y_scroll_div b0 5,10",
                                      "changed |box_overflow_y_scroll_div| 5,10", "cursor -21", "cursor -2",
                                      "cursor -21", "cursor -2",
                                      "cmd overflow_scroll dom=box key=abs value=20 [scroller drag overflow]",
                                      // the release applies its step whether it changed or not
                                      "cmd overflow_scroll dom=box key=abs value=20 [scroller drag overflow]",
                                      "changed |box_overflow_y_scroll_div|box_overflow_y_scroll_div 5,30",
                                      "up box_overflow_y_scroll_div b0 5,30", "cursor 0"}));

  // No surface: no cursor at all.
  g_pageModelHooks.setSurfaceCursor = nullptr;
  setScrollerCursor();
  EXPECT_TRUE(trace.empty());
}

// A bar counts as active while its list or picker thumb is dragged, while the pointer is over its
// element, or while the pointer is over another element but inside the given box. Ids are compared
// without regard to case, and an empty id accepts the drag of any element.
TEST_F(HitRegionTest, ScrollerMouseActiveTable) {
  element("lst");
  element("other");
  publish();
  frame({region("lst_item", "lst", 0, 0, 100, 100), region("o", "other", 200, 0, 10, 10)});
  // Returns the action instead of running it, because each row's state must be set up after the
  // reset in the loop. Kind and id are captured by value, as the parameters are gone by then.
  const auto dragThumb = [](THtmlVclClassify kind, const std::string& domID) {
    return [kind, domID] {
      scrollerDragBegin(withValues(thumb("bar_scroller_div", kind, domID), "0", "1", "1"), 0, 0);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> state;
    const char* domID;
    bool active;
  } cases[] = {
      {"nothing hovered", [] {}, "lst", false},
      {"list thumb dragged, pointer elsewhere", dragThumb(hvc_list_scroller, "LST"), "lst", true},
      {"list thumb dragged, any element", dragThumb(hvc_list_scroller, "lst"), "", true},
      {"list thumb dragged, another element", dragThumb(hvc_list_scroller, "lst"), "other", false},
      {"picker thumb dragged", dragThumb(hvc_input_picker_scroller, "lst"), "lst", true},
      {"overflow thumb dragged does not count", dragThumb(hvc_overflow_y_scroll_div, "lst"), "lst", false},
      {"over the element", [this] { vcls->UserCallMouseOver(0, 50, 50); }, "LST", true},
      {"over another element, inside the box", [this] { vcls->UserCallMouseOver(0, 205, 5); }, "lst", true},
      {"over another element, outside the box", [this] { vcls->UserCallMouseOver(0, 209, 9); }, "lst", false},
  };
  for (const Case& c : cases) {
    // Both the drag and the hovered region are cleared first, otherwise a row could pass on what
    // the row before it left behind.
    g_scrollerDrag.reset();
    vcls->clearMouseVclLocked();
    c.state();
    // The box spans 200 to 208 across and 0 to 8 down. The point (205, 5) lies inside it, while
    // (209, 9) is outside the box but still within the other element's region.
    EXPECT_EQ(scrollerMouseActive(c.domID, 200, 0, 8, 8), c.active) << c.name;
  }
  freeHitRegions();  // no registry: nothing is hovered
  EXPECT_FALSE(scrollerMouseActive("lst", 0, 0, 1000, 1000));
  // The registry is set up again and the fixture's pointer renewed, since the old one refers to
  // the registry that was just freed.
  initHitRegions();
  vcls = g_htmlVcls;
}

}  // namespace
