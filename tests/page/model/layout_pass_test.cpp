// The layout pass: auto heights after the children, scroll extents, flex reflows, hidden
// subtrees, bottom anchoring, the reflow after a text change, the diagnostic lines, and
// flex items whose shrunk texts keep their own lines.
#include <gtest/gtest.h>

#include "page/model/box_model.h"
#include "page/model/flex_layout.h"
#include "page/model/layout_fixture.h"

namespace {

class LayoutPassTest : public LayoutTest {
 protected:
  // A value copy of one laid-out line, so that two sets of lines can be compared with ==. The
  // floats are compared exactly, which works because both sides come from the same layout
  // arithmetic.
  struct TLine {
    float top, height, width;
    std::vector<std::string> runs;
    bool operator==(const TLine&) const = default;
  };
  // Copies the geometry and the run texts out of the list, so the result does not depend on the
  // list staying alive or unchanged.
  static std::vector<TLine> linesOf(TDivTextCodeShow& show) {
    std::vector<TLine> out;
    for (int32_t i = 0; i < show.data.size(); ++i) {
      PTDivTextCodeShowLine line = show.data.at(i);
      TLine l{line->top, line->maxLineHeigh, line->total_text_width, {}};
      for (int32_t k = 0; k < line->lines.size(); ++k) l.runs.push_back(line->lines.at(k)->text);
      out.push_back(l);
    }
    return out;
  }
};

TEST_F(LayoutPassTest, AutoHeightPutsTheTextFirst) {
  // Size 16: three lines of 20.
  PTDom box = el("box", "div", nullptr,
                 {{"width", "100"}, {"height", "auto"}, {"padding", "5"}, {"margin", "2 0"}, {"font-size", "16"}},
                 "a<br>b<br>c");
  PTDom child = el("child", "div", box, {{"width", "50"}, {"height", "30"}});
  PTDom fixedBox = el("fixed", "div", nullptr, {{"width", "100"}, {"height", "100"}, {"font-size", "16"}}, "a<br>b");
  PTDom fixedChild = el("fc", "div", fixedBox, {{"width", "50"}, {"height", "30"}});
  layoutPage();
  // The child starts below the margin, the padding and the text: 2 + 5 + 60 = 67. The content is
  // then 60 + 30 = 90 high, the padding makes it 100 for the shown area and the margins 104 for
  // the full one, which is where the next div begins.
  EXPECT_EQ(full(child), (TAreaView{5, 67, 50, 30}));
  EXPECT_EQ(work(box), (TAreaView{5, 7, 90, 90}));
  EXPECT_EQ(show(box), (TAreaView{0, 2, 100, 100}));
  EXPECT_EQ(full(box), (TAreaView{0, 0, 100, 104}));
  EXPECT_EQ(full(fixedBox).top, 104);
  EXPECT_EQ(full(fixedChild).top, 104) << "a fixed-height div keeps its children at its top";
  EXPECT_EQ(full(fixedBox).height, 100);
}

TEST_F(LayoutPassTest, AutoHeightShiftsInputAreas) {
  PTDom box = el("box", "div", nullptr, {{"width", "300"}, {"height", "auto"}, {"font-size", "16"}}, "line");
  PTDom input = el("in", "input", box, {{"width", "200"}, {"height", "30"}, {"title", "名称"}});
  layoutPage();
  // The title, edit and icon areas are held in page coordinates next to the element's own area.
  // Moving the input below the 20 of text therefore has to move each of them as well, or the parts
  // would be left at the top of the box.
  const TInputStyle& in = input->drawStyle.FInput;
  EXPECT_EQ(full(input).top, 20);
  EXPECT_EQ(in.titleArea.top, 20);
  EXPECT_EQ(in.editArea.top, 20);
  EXPECT_EQ(in.leftIco.area.top, 20) << "the icon area moves too";
}

TEST_F(LayoutPassTest, ScrollExtents) {
  PTDom scroller = el("s", "div", nullptr, {{"width", "200"}, {"height", "100"}, {"overflow-y", "auto"}});
  PTDom content = el("c", "div", scroller, {{"width", "50"}, {"height", "250"}});
  layoutPage();
  TDomStyleData& data = scroller->drawStyle.domdata;
  // The content is 250 high in a view of 100, which leaves 250 - 100 = 150 to scroll.
  EXPECT_EQ(data.overflow_y_maxHeight, 250);
  EXPECT_EQ(data.overflow_y_maxScrollTop, 150);
  EXPECT_EQ(lines("overflow"),
            (std::vector<std::string>{"accountDomOverFlowY id=s workH=100 maxH=250 maxST=150 childs=1 textLines=0 htmlLen=0"}));
  // A position past the end, as is left over when content shrinks, has to be pulled back to the
  // limit of 150 by the next layout.
  data.overflow_y_value = 200;
  layout(scroller);
  EXPECT_EQ(data.overflow_y_value, 150);
  // clearCurStyle drops the width together with the height, so both are written again.
  content->clearCurStyle();
  content->addCurStyle("width", "50");
  content->addCurStyle("height", "80");
  layout(scroller);
  // Content of 80 is shorter than the view, and the extent is then the view's own 100 and not 80.
  // That keeps the scroll range at 0 instead of -20, and the old position of 150 follows it down.
  EXPECT_EQ(data.overflow_y_maxHeight, 100);
  EXPECT_EQ(data.overflow_y_maxScrollTop, 0);
  EXPECT_EQ(data.overflow_y_value, 0);
  EXPECT_EQ(lines("overflow").size(), 3u) << "one line for every layout of a scrolling div";
}

TEST_F(LayoutPassTest, NestedScrollersAndAbsoluteDescendants) {
  PTDom outer = el("s", "div", nullptr, {{"width", "200"}, {"height", "100"}, {"overflow-y", "auto"}});
  PTDom inner = el("inner", "div", outer, {{"width", "100"}, {"height", "50"}, {"overflow-y", "auto"}});
  el("big", "div", inner, {{"width", "10"}, {"height", "400"}});
  PTDom plain = el("plain", "div", outer, {{"width", "100"}, {"height", "10"}});
  el("abs", "div", plain, {{"position", "absolute"}, {"top", "300"}, {"height", "20"}, {"width", "10"}});
  PTDom horizontal = el("h", "div", nullptr, {{"width", "100"}, {"height", "10"}, {"overflow-x", "auto"}});
  el("wide", "div", horizontal, {{"width", "auto"}, {"height", "5"}});
  el("wider", "div", horizontal, {{"position", "absolute"}, {"left", "0"}, {"width", "900"}, {"height", "5"}});
  layoutPage();
  EXPECT_EQ(inner->drawStyle.domdata.overflow_y_maxHeight, 400);
  // The absolute box sets the extent here: "plain" starts at 50 below the inner scroller, the box
  // is 300 further down and 20 high, so 50 + 300 + 20 = 370. The 400 inside the inner scroller is
  // reached by scrolling that one and must not be added to the outer range.
  EXPECT_EQ(outer->drawStyle.domdata.overflow_y_maxHeight, 370) << "the inner scroller counts with its 50 only";
  // The vertical and horizontal extents follow different rules: an absolute descendant lengthened
  // the outer div above, whereas the 900 wide absolute child here leaves the width at the view's
  // 100.
  EXPECT_EQ(horizontal->drawStyle.domdata.overflow_x_maxWidth, 100) << "absolute children do not widen";
  EXPECT_EQ(horizontal->drawStyle.domdata.overflow_x_maxScrollLeft, 0);
}

TEST_F(LayoutPassTest, LayingOutAFlexItemReflowsItsContainers) {
  PTDom outer = el("outer", "div", nullptr, {{"display", "flex"}, {"width", "400"}, {"height", "100"}});
  PTDom first = el("first", "div", outer, {{"width", "100"}, {"height", "20"}});
  PTDom middle = el("mid", "div", outer, {{"display", "flex"}, {"flex", "1"}, {"height", "50"}});
  PTDom item = el("d_cash_item_x", "div", middle, {{"width", "40"}, {"height", "20"}});
  layoutPage();
  EXPECT_EQ(full(middle), (TAreaView{100, 0, 300, 50}));
  // The sibling's new width is not laid out by itself. The layout of "item" below has to climb
  // over "mid" to "outer" to notice it, and then "mid" gets 400 - 150 = 250 starting at 150.
  first->clearCurStyle();
  first->addCurStyle("width", "150");
  first->addCurStyle("height", "20");
  // The first pass may have logged to the same channel; clearing leaves only what the single call
  // below writes.
  clearLogs();
  layout(item);
  EXPECT_EQ(full(first).width, 150);
  EXPECT_EQ(full(middle), (TAreaView{150, 0, 250, 50}));
  EXPECT_EQ(full(item).left, 150);
  EXPECT_EQ(lines("document_fill"),
            (std::vector<std::string>{"accountDomParam flex子项改算父节点 id=d_cash_item_x parent=mid oldCurTop=0"}));
  // Without reflowParent the item alone is placed again.
  first->clearCurStyle();
  // With a width of 10 a reflow of the containers would move "mid" to 10, so the unchanged 150
  // shows that the containers were left alone.
  first->addCurStyle("width", "10");
  accountDomParam(item->FTreeNodeIndex, false);
  EXPECT_EQ(full(middle).left, 150);
  EXPECT_EQ(full(item).left, 150);
}

TEST_F(LayoutPassTest, HiddenElementsStopTheWalk) {
  PTDom hidden = el("h", "div", nullptr, {{"display", "none"}, {"width", "100"}, {"height", "100"}});
  PTDom child = el("c", "div", hidden, {{"width", "10"}, {"height", "10"}});
  // Marker values that a layout of the child would overwrite. Their survival shows that the walk
  // ended at the hidden parent, which also means that the geometry below a hidden element is stale
  // and must not be relied on.
  child->drawStyle.FFullArea = {1, 2, 3, 4, 5, 6};
  child->drawStyle.FDisplay = "old";
  layoutPage();
  EXPECT_EQ(full(child), (TAreaView{1, 2, 3, 4}));
  EXPECT_EQ(child->drawStyle.FDisplay, "old");
  EXPECT_EQ(full(hidden), (TAreaView{0, 0, 0, 0}));
  // Indexes that name no element must be ignored; returning at all is the check.
  accountDomParam(-1, true);
  accountDomParam(123456, true);
}

TEST_F(LayoutPassTest, BottomAnchoredAbsoluteBox) {
  PTDom parent = el("p", "div", nullptr, {{"position", "absolute"}, {"top", "100"}, {"width", "200"}, {"height", "300"}});
  PTDom box = el("b", "div", parent, {{"position", "absolute"}, {"bottom", "10"}, {"width", "100"}, {"height", "auto"}});
  PTDom content = el("c", "div", box, {{"width", "10"}, {"height", "50"}});
  PTDom fixed = el("f", "div", parent, {{"position", "fixed"}, {"bottom", "10%"}, {"width", "100"}, {"height", "auto"}});
  el("fc", "div", fixed, {{"width", "10"}, {"height", "20"}});
  layoutPage();
  // The parent ends at 100 + 300 = 400, so the box starts at 400 - 10 - 50 = 340. Its height of 50
  // is known only once its child has been laid out, which is why the subtree has to be moved
  // afterwards.
  EXPECT_EQ(full(box), (TAreaView{0, 340, 100, 50}));
  // The bottom field of the area keeps the distance to the parent's lower edge, not a coordinate.
  EXPECT_EQ(box->drawStyle.FFullArea.bottom, 10);
  EXPECT_EQ(full(content).top, 340) << "the subtree moves with it";
  EXPECT_EQ(full(fixed), (TAreaView{0, 250, 100, 20})) << "fixed: 300 - 30 - 20 from the surface's top";
}

TEST_F(LayoutPassTest, ReflowAfterATextChange) {
  PTDom box = el("box", "div", nullptr, {{"width", "200"}, {"height", "200"}});
  PTDom autoDiv = el("auto", "div", box, {{"width", "200"}, {"height", "auto"}, {"font-size", "16"}});
  PTDom leaf = el("leaf", "div", autoDiv, {{"width", "100"}, {"height", "10"}});
  PTDom after = el("after", "div", box, {{"width", "10"}, {"height", "10"}});
  PTDom fixedInner = el("fi", "div", box, {{"width", "100"}, {"height", "50"}});
  PTDom fixedLeaf = el("fl", "div", fixedInner, {{"width", "10"}, {"height", "10"}});
  PTDom absHolder = el("ah", "div", nullptr, {{"height", "auto"}});
  PTDom abs = el("abs", "div", absHolder, {{"position", "absolute"}, {"width", "50"}, {"height", "50"}});
  PTDom absLeaf = el("al", "div", abs, {{"width", "10"}, {"height", "10"}});
  layoutPage();
  EXPECT_EQ(full(after).top, 10);
  // Two lines of 20 come before the leaf of 10, so the auto div grows from 10 to 50. Nothing is
  // laid out by the assignment itself; the call below has to find the auto div above the leaf and
  // start at its parent, since the siblings behind it move too.
  autoDiv->htmltext = "one<br>two";
  EXPECT_TRUE(reflowAutoSizeAncestor(leaf->FTreeNodeIndex));
  EXPECT_EQ(full(autoDiv).height, 50);
  EXPECT_EQ(full(after).top, 50) << "the auto div's parent was laid out";

  // No box above this leaf takes its height from the content, so a text change cannot move
  // anything. The width of 77 is a marker that a layout would set back to 10.
  fixedLeaf->drawStyle.FFullArea.width = 77;
  EXPECT_FALSE(reflowAutoSizeAncestor(fixedLeaf->FTreeNodeIndex));
  EXPECT_EQ(full(fixedLeaf).width, 77) << "nothing was laid out";
  // The holder above "abs" does have an auto height, but an absolute box adds nothing to it, so
  // the search must not go past that box.
  EXPECT_FALSE(reflowAutoSizeAncestor(absLeaf->FTreeNodeIndex)) << "an absolute box ends the walk";
  EXPECT_FALSE(reflowAutoSizeAncestor(-1));
}

TEST_F(LayoutPassTest, ShrinkWidthAncestorIsLaidOutItself) {
  PTDom holder = el("holder", "div", nullptr, {{"width", "300"}, {"height", "100"}});
  PTDom tip = el("tip", "div", holder, {{"position", "absolute"}, {"width", "auto"}, {"height", "20"},
                                         {"font-size", "16"}}, "ab");
  layoutPage();
  // Two Latin characters at size 16 measure 2 x 8 = 16 and the shrunk width comes out 2 wider.
  // With four characters it is 32 + 2 = 34. The search has to begin at the element itself, because
  // its parent has a fixed size.
  EXPECT_EQ(full(tip).width, 18);
  tip->htmltext = "abcd";
  EXPECT_TRUE(reflowAutoSizeAncestor(tip->FTreeNodeIndex));
  EXPECT_EQ(full(tip).width, 34);
}

TEST_F(LayoutPassTest, ControlsPaintAndTipsFollowTheTag) {
  // The upper-case tag checks that controls are recognised whatever the case of their tag.
  PTDom list = el("l", "LIST", nullptr, {{"width", "100"}, {"height", "50"}, {"cbi-background-over-color", "#eee"}});
  PTDom grid = el("g", "excel", nullptr, {{"width", "100"}, {"height", "50"}});
  PTDom button = el("b", "button", nullptr, {{"width", "100"}, {"height", "20"}, {"b-ico", "save"}});
  PTDom bubble = el("tipbox", "bubble", nullptr, {{"width", "100"}, {"height", "20"}}, "not laid out");
  PTDom div = el("d", "div", nullptr, {{"width", "100"}, {"height", "20"}, {"z-index", "3"}}, "laid out");
  // The caption of a button is taken from its input value, not from its inner text.
  button->base.FInputValue = "保存";
  layoutPage();
  EXPECT_TRUE(list->mouseMoveNeedRepaint);
  EXPECT_EQ(lines("listitem").size(), 1u) << "no grid, no list styles for the grid element";
  EXPECT_EQ(gridStyleReads, 1);
  EXPECT_EQ(button->drawStyle.FButton.text, "保存");
  EXPECT_EQ(page.tipsPlaced, (std::vector<std::string>{"tipbox"}));
  // A bubble is handed to the page for placing and gets no lines of its own, although it has text
  // just as the div below does.
  EXPECT_EQ(bubble->textShow.data.size(), 0);
  EXPECT_EQ(div->textShow.data.size(), 1);
  EXPECT_EQ(div->drawStyle.FZIndex, 3);
  // The logs add up over both passes: one line for the list in the first, then one each for the
  // list and the grid, which makes three.
  hasGrid = true;
  layoutPage();
  EXPECT_EQ(lines("listitem").size(), 3u);
  EXPECT_EQ(grid->drawStyle.FList.itemHeight, 25);
}

TEST_F(LayoutPassTest, TimelineLines) {
  PTDom tl = el("tl", "timeline", nullptr, {{"width", "100"}, {"height", "40"}, {"margin", "5"}});
  layoutPage();
  layoutPage();
  const std::string line =
      "account timeline id=tl label=timeline disp=block pos=relative show=5,5 90x30 work=90x30 full=100x40 "
      "parentW=800x600";
  // Two equal passes leave a single line, because a line equal to the last one is not written
  // again. That memory outlives a pass, so it has to be reset before the same line can appear a
  // second time.
  EXPECT_EQ(lines("意见反馈"), (std::vector<std::string>{line}));
  resetLastTimelineLine();
  layoutPage();
  EXPECT_EQ(lines("意见反馈").size(), 2u);
  tl->addCurStyle("display", "none");
  layoutPage();
  EXPECT_EQ(lines("意见反馈").back(), "account_Position fail id=tl label=timeline");
}

TEST_F(LayoutPassTest, GeometryDiagnosticsOfU0szElements) {
  PTDom parent = el("p", "div", nullptr, {{"width", "300"}, {"height", "200"}});
  el("u0sz_box", "div", parent,
     {{"position", "absolute"}, {"left", "2.5"}, {"top", "3.5"}, {"width", "100.5"}, {"height", "20.5"}});
  el("u0sz_flow", "div", parent, {{"width", "10"}, {"height", "10"}, {"position", "static"}});
  layoutPage();
  // The numbers are printed rounded, with halves going to the even neighbour: 2.5 becomes 2 and
  // 3.5 becomes 4. The distances to the right and bottom are taken from the exact values: 300 -
  // 2.5 - 100.5 = 197 and 200 - 3.5 - 20.5 = 176. The parent is missing here because its id does
  // not mark it for these diagnostics.
  EXPECT_EQ(lines("脚本用例"),
            (std::vector<std::string>{
                "position explicit id=u0sz_box pos=absolute",
                "u0sz id=u0sz_box w=100 h=20 l=2 t=4 r=197 b=176 pos=absolute flex=",
                "position unknown id=u0sz_flow tag=div raw=static -> relative",
                "position explicit id=u0sz_flow pos=relative",
                "u0sz id=u0sz_flow w=10 h=10 l=0 t=0 r=290 b=190 pos=relative flex=",
            }));
}

TEST_F(LayoutPassTest, ShrunkFlexItemsKeepTheLinesOfTheirOwnWidth) {
  // Each text measures 160 at size 16 and is reported 162 wide; the row of 100 shrinks both
  // to 50. Every plan measures the items' content, with and without the pass's plan cache.
  for (const bool cached : {true, false}) {
    // This switch is shared by the whole process, hence the line after the loop that turns the
    // cache on again for the tests that follow.
    SetFlexPlanCacheEnabled(cached);
    const std::string p = cached ? "c" : "l";
    PTDom c = el(p + "row", "div", nullptr, {{"display", "flex"}, {"width", "100"}, {"height", "auto"}});
    PTDom a = el(p + "a", "div", c, {{"height", "auto"}, {"font-size", "16"}}, "aaaaaaaaaaaaaaaaaaaa");
    PTDom b = el(p + "b", "div", c, {{"height", "auto"}, {"font-size", "16"}}, "bbbbbbbbbbbbbbbbbbbb");
    layoutPage();
    for (PTDom item : {a, b}) {
      EXPECT_EQ(full(item).width, 50) << item->base.ID;
      TDivTextCodeShow fresh;
      // The list is managed by hand: Initialize before the layout fills it, then initClear for the
      // lines while the list still exists, and Finalize last.
      fresh.data.Initialize();
      item->layoutHtmlTextInto(fresh, item->drawStyle.FWorkArea.width);
      const std::vector<TLine> expected = linesOf(fresh);
      EXPECT_EQ(linesOf(item->textShow), expected) << item->base.ID;
      // At width 50 six characters of 8 fit on a line, so twenty need four lines (6, 6, 6 and 2)
      // of 20 each, which gives the height of 80 below. Lines kept from the unshrunk width would
      // be a single one.
      EXPECT_EQ(expected.size(), 4u);
      EXPECT_EQ(full(item).height, 80) << "the box is sized for the lines it draws";
      fresh.initClear();
      fresh.data.Finalize();
    }
    EXPECT_EQ(textMaxLineWidth(a), 162);
    EXPECT_EQ(a->textShow.data.size(), 4) << "measuring leaves the element's lines alone";
    // The row is removed so that the second round lays out only its own elements.
    g_domTree.deleteChildNodeAndSelf(c->FTreeNodeIndex);
  }
  SetFlexPlanCacheEnabled(true);
}

}  // namespace
