/*
 * Lays out an element and then its subtree in one recursive walk over the live tree. On the way
 * down each element takes its available size from its parent's work area, settles its own areas,
 * styles and text, and then visits its children. On the way back up, automatic heights are taken
 * from the finished children and scroll ranges from the finished heights, so these steps cannot be
 * reordered. All areas share one coordinate system, which is why moving an element means moving
 * its whole subtree.
 */
#include "page/model/layout_pass.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "page/model/box_model.h"
#include "page/model/control_styles.h"
#include "page/model/dom_tree.h"
#include "page/model/flex_layout.h"
#include "page/model/kept_text_lines.h"
#include "page/model/layout_read.h"
#include "page/model/page_hooks.h"
#include "page/model/paint_styles.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "page/model/text_fit.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
constexpr int32_t kAncestorLimit = 32;
// A width or height below this counts as not laid out yet and makes availableSize look for a
// substitute.
constexpr float kNotLaidOut = 8;
constexpr float kPopBoxChrome = 40 + 2;  // title bar and frame of a child pop box

std::mutex g_timelineLock;
std::string g_lastTimelineLine;

std::string num(double v) { return FloatToText15(v); }

bool isTimeline(PTDom dom) {
  return asciiSameText(dom->base.LabelName, "timeline") || asciiSameText(dom->base.ID, "fb_timeline");
}

// Layout runs often, so a line equal to the last one is dropped. The last line is shared by all
// timelines: two that alternate with different geometry are logged each time.
void logTimeline(PTDom dom, float W, float H) {
  const TDomStyle& st = dom->drawStyle;
  const std::string line = "account timeline id=" + dom->base.ID + " label=" + dom->base.LabelName + " disp=" +
                           st.FDisplay + " pos=" + st.FPosition + " show=" + num(st.FShowArea.left) + "," +
                           num(st.FShowArea.top) + " " + num(st.FShowArea.width) + "x" + num(st.FShowArea.height) +
                           " work=" + num(st.FWorkArea.width) + "x" + num(st.FWorkArea.height) + " full=" +
                           num(st.FFullArea.width) + "x" + num(st.FFullArea.height) + " parentW=" + num(W) + "x" +
                           num(H);
  {
    // The lock covers only the compare and store; the log is written after it is released.
    std::lock_guard<std::mutex> g(g_timelineLock);
    if (line == g_lastTimelineLine) return;
    g_lastTimelineLine = line;
  }
  WriteLog(line, "意见反馈", 2);
}

// The available size for an element: its parent's work area, else the pop box or the surface.
void availableSize(PTDom dom, PTDom parent, TPageModelPage* page, float& W, float& H) {
  const bool popBox = page && page->FIsChildPopBoxHtml;
  if (parent) {
    W = parent->drawStyle.FWorkArea.width;
    H = parent->drawStyle.FWorkArea.height;
  } else if (popBox) {
    W = page->FChildPopBoxWidth;
    H = page->FChildPopBoxHeight;
  } else {
    W = pageSurfaceWidth();
    H = pageSurfaceHeight();
  }
  (void)dom;
  // Substitutes apply only when a side is under 8. The surface replaces both sides at once, under
  // a parent without an ID; the pop box then fills only a side that is still too small. A box 300
  // high gives 300 - 42 = 258.
  if (W >= kNotLaidOut && H >= kNotLaidOut) return;
  if (parent && parent->base.ID.empty()) {
    W = pageSurfaceWidth();
    H = pageSurfaceHeight();
  }
  if (popBox && W < kNotLaidOut) W = std::max(page->FChildPopBoxWidth - 2, 0.0f);
  if (popBox && H < kNotLaidOut) H = std::max(page->FChildPopBoxHeight - kPopBoxChrome, 0.0f);
}

// An in-flow item of a flex container hands its layout to the container.
bool reflowsContainer(PTDom dom, PTDom parent) {
  // An unset display reads as "block"; only a display set to blank text falls back to the parent's
  // computed one.
  std::string display = trimLower(ownStyle(parent, "display", "block"));
  if (display.empty()) display = parent->drawStyle.FDisplay;
  return asciiSameText(display, "flex") && !isOutOfFlowPosition(getDomPosition(dom));
}

bool hasLines(PTDom dom) { return dom->textShow.data.size() > 0; }

// Asks for every cache line of an element's record ahead of its use: a layout reads and
// writes all over the ~5 KB record, and waiting on each line in turn cost more than its work.
void warmRecord(const TDom* dom) {
  if (!dom) return;
  const char* b = reinterpret_cast<const char*>(dom);
  // Steps by 64 bytes, one prefetch per cache line, with write intent because the layout stores
  // into the record. The style entries below are only read.
  for (size_t o = 0; o < sizeof(TDom); o += 64) __builtin_prefetch(b + o, 1, 3);
}

// The same for its style entries, which every lookup of a key it sets scans in turn.
void warmStyleEntries(PTDom dom) {
  if (dom->curStyle.size() == 0) return;
  dom->curStyle.ForEachBreakable([](int32_t, const PTStyle& s) {
    if (s) {
      const char* b = reinterpret_cast<const char*>(s);
      for (size_t o = 0; o < sizeof(TStyle); o += 64) __builtin_prefetch(b + o, 0, 3);
    }
    return true;
  });
}
}  // namespace

void resetLastTimelineLine() {
  std::lock_guard<std::mutex> g(g_timelineLock);
  g_lastTimelineLine.clear();
}

// Settles position, border, control styles, text and paint parameters in that order, then the
// children, then whatever depends on the children. A failed position returns before any of the
// later steps, so the subtree keeps its previous geometry.
void accountDomParam(int32_t index, bool reflowParent) {
  if (index < 0) return;
  PTDom dom = g_domTree.domInTree(index);
  if (!dom) return;
  warmRecord(dom);
  warmStyleEntries(dom);
  warmKeptTextLines(dom);
  // The passes live until this call returns, so the calls for the children nest inside them and
  // share the style lookups settled by the outermost one.
  TFlexPlanPass pass;
  TTextMeasurePass measured;
  TStyleLookupPass lookups;
  // Has to follow the opening of the lookup pass, since it warms what the open pass keeps.
  warmStyleLookup(*dom);
  PTDom parent = dom->parentInTree();
  if (reflowParent && parent && reflowsContainer(dom, parent)) {
    // Logged before the container is laid out again, so the value shown is the one from the
    // previous layout.
    if (dom->base.ID.find("d_cash_item") != std::string::npos)
      WriteLog("accountDomParam flex子项改算父节点 id=" + dom->base.ID + " parent=" + parent->base.ID +
                   " oldCurTop=" + num(parent->drawStyle.FFlex_curTop),
               "document_fill", 2);
    // The container's own walk comes back to this element as a child, so nothing is left to do
    // here afterwards.
    accountDomParam(parent->FTreeNodeIndex, true);
    return;
  }
  // Holding the shared pointer keeps the page alive for the rest of this call, while only the raw
  // pointer is passed on.
  std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  float W = 0, H = 0;
  availableSize(dom, parent, page.get(), W, H);
  const std::string& tag = dom->base.LabelName;
  if (tag == "input") accountInputVerify(dom);
  if (!account_Position(W, H, dom)) {
    if (isTimeline(dom))
      WriteLog("account_Position fail id=" + dom->base.ID + " label=" + tag, "意见反馈", 2);
    return;
  }
  if (isTimeline(dom)) logTimeline(dom, W, H);
  accountBorder(dom);
  dom->mouseMoveNeedRepaint = false;
  if (tag == "input") {
    account_Input(dom);
    accountListItemStyle(dom, false);
  }
  if (tag == "excel" && pageGridParseCurExcelStyle()) accountListItemStyle(dom, true);
  if (asciiSameText(tag, "list") || asciiSameText(tag, "timeline")) accountListItemStyle(dom, true);
  if (tag == "button") accountButtonStyle(dom);
  const bool bubble = asciiSameText(tag, "bubble");
  // A bubble skips the ordinary text layout here and is placed after its node parameters, and only
  // when there is a page.
  if (!bubble) dom->aaccountHtmlText();
  accountNodeParam(dom);
  if (bubble && page) page->accountTipPlace(dom);
  // The children read this element's work area as their available size, so it must be settled by
  // now. They pass false: with true, a flex item would send the walk back to its container without
  // end.
  for (int32_t child : TChildIndexList(dom->FTreeNodeIndex)) accountDomParam(child, false);
  // Needs the children's final areas; the scroll extents after it need the height set here.
  accountAutoHeight(dom);
  if (tag == "div" && dom->drawStyle.overflow_y == "auto") accountDomOverFlowY(index);
  if (tag == "div" && dom->drawStyle.overflow_x == "auto") accountDomOverFlowX(index);
  logDiagnosticGeometry(dom);
}

// Makes the height follow the content: the element's own text first, the in-flow children below
// it. With text 20 high and children of 30 and 40 stacked from the work area's top, the children
// move down by 20, the last one ends at 90, and the work height becomes 90.
void accountAutoHeight(PTDom dom) {
  TDomStyle& st = dom->drawStyle;
  if (!isAutoHeight(dom) || st.FDisplay == "none") return;
  const float t = dom->base.LabelName == "div" && !dom->htmltext.empty() ? textContentHeight(dom) : 0;
  std::vector<PTDom> inFlow;
  for (int32_t index : TChildIndexList(dom->FTreeNodeIndex))
    if (PTDom child = g_domTree.domInTree(index); child && isInFlowComputed(child)) inFlow.push_back(child);
  // The children were laid out from the top of the work area, as if there were no text.
  // Out-of-flow children are not in the list and stay where they are.
  if (t > 0.5f)
    for (PTDom child : inFlow) shiftDomY(child, t);
  double a = t;
  for (PTDom child : inFlow)
    a = std::max(a, double(child->drawStyle.FFullArea.top) + child->drawStyle.FFullArea.height - st.FWorkArea.top);
  const float c = float(std::max(a, 0.0));

  PTDom parent = dom->parentInTree();
  // The width base is kept at 1 or more; without a parent the height base is 0.
  const float wBase = std::max(st.FFullArea.width, 1.0f);
  const float hBase = parent ? parent->drawStyle.FWorkArea.height : 0;
  float pt, pr, pb, pl, mt, mr, mb, ml;
  readBoxSides(dom, "padding", wBase, hBase, pt, pr, pb, pl);
  readBoxSides(dom, "margin", wBase, hBase, mt, mr, mb, ml);
  st.FWorkArea.height = c;
  // Negative padding and margins count as zero. A content height of 90 with padding 5 + 5 and
  // margins 8 + 8 gives a show height of 100 and a full height of 116.
  st.FShowArea.height = float(double(c) + std::max(pt, 0.0f) + std::max(pb, 0.0f));
  st.FFullArea.height = float(double(st.FShowArea.height) + std::max(mt, 0.0f) + std::max(mb, 0.0f));

  if (isOutOfFlowPosition(st.FPosition)) {
    float y0 = 0, Hc = 0;
    if (st.FPosition == "absolute") {
      if (parent) {
        y0 = parent->drawStyle.FWorkArea.top;
        Hc = parent->drawStyle.FWorkArea.height;
      }
    } else {
      Hc = parent ? parent->drawStyle.FWorkArea.height : pageSurfaceHeight();
    }
    const std::string bottom(TrimBlanks(ownStyle(dom, "bottom")));
    // An element held by its bottom alone was placed before its height was known, so it moves now.
    // With a base top of 100, a base height of 400, bottom 10 and a full height of 116, its top
    // becomes 100 + 400 - 10 - 116 = 374.
    if (TrimBlanks(ownStyle(dom, "top")).empty() && !bottom.empty()) {
      const double target = double(y0) + Hc - calcStyleExpression(bottom, Hc) - st.FFullArea.height;
      shiftDomY(dom, float(target - st.FFullArea.top));
    }
    // Recomputed after the move, from the new top and height; in the example above it comes back
    // to 10.
    st.FFullArea.bottom = float(double(Hc) + y0 - st.FFullArea.top - st.FFullArea.height);
  }
  // Only raises the container's row height; a shorter item leaves it as it is.
  if (parent && asciiSameText(parent->drawStyle.FDisplay, "flex") && isInFlow(dom))
    parent->drawStyle.FFlex_rowMaxHeight = std::max(parent->drawStyle.FFlex_rowMaxHeight, st.FFullArea.height);
}

void shiftDomY(PTDom dom, float dy) {
  // Ends the recursion at a missing element, and skips shifts too small to see together with their
  // walk through the subtree.
  if (!dom || std::fabs(dy) < 0.01f) return;
  TDomStyle& st = dom->drawStyle;
  st.FFullArea.top += dy;
  st.FShowArea.top += dy;
  st.FWorkArea.top += dy;
  if (dom->base.LabelName == "input") {
    st.FInput.titleArea.top += dy;
    st.FInput.editArea.top += dy;
    st.FInput.leftIco.area.top += dy;
  }
  // Every child moves, out-of-flow ones too. Text lines need no shift, because their tops count
  // from the work area's top.
  for (int32_t index : TChildIndexList(dom->FTreeNodeIndex)) shiftDomY(g_domTree.domInTree(index), dy);
}

// The lowest bottom over all lines, whatever their order; 0 without lines.
float textContentHeight(PTDom dom) {
  float most = 0;
  TPooledHolder<PTDivTextCodeShowLine>& lines = dom->textShow.data;
  for (int32_t i = 0, n = lines.size(); i < n; ++i)
    if (PTDivTextCodeShowLine line = lines.at(i)) most = std::max(most, line->top + line->maxLineHeigh);
  return most;
}

// Searches from the end and passes over trailing lines that have neither height nor pieces, so an
// empty last line adds nothing.
float lastTextLineBottom(PTDom dom) {
  TPooledHolder<PTDivTextCodeShowLine>& lines = dom->textShow.data;
  for (int32_t i = lines.size() - 1; i >= 0; --i) {
    PTDivTextCodeShowLine line = lines.at(i);
    if (line && (line->maxLineHeigh > 0 || line->lines.size() > 0)) return line->top + line->maxLineHeigh;
  }
  return 0;
}

void ensureDivTextLines(PTDom node, float width) {
  if (node->base.LabelName != "div" || node->htmltext.empty()) return;
  TDomStyleArea& work = node->drawStyle.FWorkArea;
  // Existing lines are kept only if the work area has a usable width; otherwise they are laid out
  // again at the caller's width.
  if (hasLines(node) && work.width >= 1) return;
  if (work.width < 1) {
    // The width is only borrowed for the text layout and put back, so the element's geometry stays
    // as the layout left it.
    const float kept = work.width;
    work.width = width;
    node->aaccountHtmlText();
    work.width = kept;
  } else {
    node->aaccountHtmlText();
  }
}

// Raises h to the lowest point found in the subtree, measured from top; h never shrinks. A box
// whose top is 150 and height 300 reaches 350 when top is 100. Hidden elements drop out with all
// their children.
void accountScrollContentHeight(PTDom node, PTDom scroller, float top, float width, float& h) {
  if (!node || node->drawStyle.FDisplay == "none") return;
  const TDomStyle& st = node->drawStyle;
  // A nested scrolling div counts with its own box only, because its content scrolls inside it.
  if (node != scroller && node->base.LabelName == "div" && st.overflow_y == "auto") {
    h = float(std::max(double(h), double(st.FFullArea.top) + st.FFullArea.height - top));
    return;
  }
  ensureDivTextLines(node, width);
  if (node != scroller) h = float(std::max(double(h), double(st.FFullArea.top) + st.FFullArea.height - top));
  h = float(std::max(double(h), double(st.FWorkArea.top) + lastTextLineBottom(node) - top));
  for (int32_t index : TChildIndexList(node->FTreeNodeIndex))
    accountScrollContentHeight(g_domTree.domInTree(index), scroller, top, width, h);
}

void accountDomOverFlowY(int32_t index) {
  PTDom dom = g_domTree.domInTree(index);
  if (!dom || dom->base.LabelName != "div" || dom->drawStyle.overflow_y != "auto") return;
  TDomStyle& st = dom->drawStyle;
  // Starting from the visible height keeps the content height from falling below it, so the scroll
  // range is never negative.
  float h = st.FWorkArea.height;
  accountScrollContentHeight(dom, dom, st.FWorkArea.top, st.FWorkArea.width, h);
  TDomStyleData& data = st.domdata;
  data.overflow_y_maxHeight = h;
  data.overflow_y_maxScrollTop = std::max(0.0f, h - st.FWorkArea.height);
  // The scroll offset survives a new layout but is pulled back when the content shrinks: at a work
  // height of 400, content going from 1000 to 700 lowers the limit from 600 to 300, and an offset
  // of 500 becomes 300.
  data.overflow_y_value = std::clamp(data.overflow_y_value, 0.0f, data.overflow_y_maxScrollTop);
  WriteLog("accountDomOverFlowY id=" + dom->base.ID + " workH=" + num(st.FWorkArea.height) + " maxH=" +
               num(data.overflow_y_maxHeight) + " maxST=" + num(data.overflow_y_maxScrollTop) +
               " childs=" + std::to_string(dom->childCount()) + " textLines=" +
               std::to_string(dom->textShow.data.size()) + " htmlLen=" + std::to_string(utf8Length(dom->htmltext)),
           "overflow", 2);
}

// Unlike the vertical extent, this looks at direct children only and not at text. With the work
// area at left 10 and 300 wide, a child at 250 that is 120 wide gives a content width of 360 and a
// scroll limit of 60.
void accountDomOverFlowX(int32_t index) {
  PTDom dom = g_domTree.domInTree(index);
  if (!dom || dom->base.LabelName != "div" || dom->drawStyle.overflow_x != "auto") return;
  TDomStyle& st = dom->drawStyle;
  double w = st.FWorkArea.width;
  for (int32_t child : TChildIndexList(dom->FTreeNodeIndex)) {
    PTDom c = g_domTree.domInTree(child);
    if (!c || c->drawStyle.FDisplay == "none" || isOutOfFlowPosition(c->drawStyle.FPosition)) continue;
    w = std::max(w, double(c->drawStyle.FFullArea.left) + c->drawStyle.FFullArea.width - st.FWorkArea.left);
  }
  TDomStyleData& data = st.domdata;
  data.overflow_x_maxWidth = float(w);
  data.overflow_x_maxScrollLeft = std::max(0.0f, float(w) - st.FWorkArea.width);
  data.overflow_x_value = std::clamp(data.overflow_x_value, 0.0f, data.overflow_x_maxScrollLeft);
}

bool reflowAutoSizeAncestor(int32_t index) {
  PTDom cur = g_domTree.domInTree(index);
  PTDom r = nullptr;
  for (int32_t step = 0; cur && step < kAncestorLimit && cur->base.ID != kRootDomID; ++step) {
    // Overwritten on the way up, so the highest match wins.
    if (isAutoHeight(cur) || isShrinkWidth(cur)) r = cur;
    // Tested after the element itself was considered: an out-of-flow element may be the answer,
    // but its size does not affect the flow above it.
    if (isOutOfFlowPosition(getDomPosition(cur))) break;
    cur = cur->parentInTree();
  }
  if (!r) return false;
  PTDom parent = r->parentInTree();
  // An in-flow element that changes size moves its siblings, so its parent is laid out; an
  // out-of-flow one is laid out alone.
  if (!isOutOfFlowPosition(getDomPosition(r)) && parent)
    accountDomParam(parent->FTreeNodeIndex, true);
  else
    accountDomParam(r->FTreeNodeIndex, true);
  return true;
}

void logDiagnosticGeometry(PTDom dom) {
  // rfind with position 0 matches only at the start of the ID.
  if (dom->base.ID.rfind("u0sz", 0) != 0) return;
  const TDomStyle& st = dom->drawStyle;
  const TDomStyleArea& f = st.FFullArea;
  double rightGap = 0, bottomGap = 0;
  if (PTDom parent = dom->parentInTree()) {
    const TDomStyleArea& w = parent->drawStyle.FWorkArea;
    // Gaps run from the element's full area to its parent's work area; both stay 0 without a
    // parent.
    rightGap = (double(w.left) + w.width) - (double(f.left) + f.width);
    bottomGap = (double(w.top) + w.height) - (double(f.top) + f.height);
  }
  auto whole = [](double v) { return std::to_string(int64_t(std::nearbyint(v))); };
  WriteLog("u0sz id=" + dom->base.ID + " w=" + whole(f.width) + " h=" + whole(f.height) + " l=" + whole(f.left) +
               " t=" + whole(f.top) + " r=" + whole(rightGap) + " b=" + whole(bottomGap) + " pos=" + st.FPosition +
               " flex=" + st.Fflex,
           "脚本用例", 2);
}
