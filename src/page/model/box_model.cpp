/*
 * Turns an element's styles into three nested areas: FFullArea, then FShowArea inside the margins,
 * then FWorkArea inside the padding. account_Position drives this, choosing between the root, a
 * flex item and a positioned or flowing box, and works from the parent's FWorkArea and the
 * previous sibling's FFullArea. Parents therefore have to be placed before their children and
 * earlier siblings before later ones. Auto widths of out-of-flow boxes come from the intrinsic
 * width functions, which measure text and descend through the children. A popup is moved beside
 * its target between the margin and padding steps.
 */
#include "page/model/box_model.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "page/model/css_transform.h"
#include "page/model/dom_tree.h"
#include "page/model/flex_layout.h"
#include "page/model/layout_read.h"
#include "page/model/page_hooks.h"
#include "page/model/paint_styles.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {
// Bounds the climb for percentage heights; beyond it the answer is "not auto".
constexpr int32_t kAncestorLimit = 32;
// Bounds the recursion of the width measuring; deeper content counts as 0.
constexpr int32_t kIntrinsicDepthLimit = 24;
constexpr float kNotLaidOut = 8;        // containing blocks below this are not laid out yet
constexpr float kPopBoxTitleBar = 40;   // a child pop box's title bar ...
constexpr float kPopBoxFrame = 1;       // ... and its frame on every side
constexpr float kInFlowEdge = -999999;  // right and bottom of a box in normal flow

bool isBubble(PTDom dom) { return asciiSameText(dom->base.LabelName, "bubble"); }
// Blank text counts as unset, while "0" counts as set.
bool isSet(std::string_view text) { return !TrimBlanks(text).empty(); }

std::string positionOf(PTDom dom) { return getDomPosition(dom); }

// Stretch-to-pop-box rule for a containing-block extent still below 8.
float popBoxWidthFallback(TPageModelPage* page, float w) {
  // A pop box 400 wide gives 400 - 2 = 398; the max keeps a tiny box from going negative.
  if (page->FIsChildPopBoxHtml && w < kNotLaidOut) return std::max(page->FChildPopBoxWidth - 2 * kPopBoxFrame, 0.0f);
  return w;
}
float popBoxHeightFallback(TPageModelPage* page, float h) {
  // A pop box 300 high gives 300 - 40 - 2 = 258.
  if (page->FIsChildPopBoxHtml && h < kNotLaidOut)
    return std::max(page->FChildPopBoxHeight - kPopBoxTitleBar - 2 * kPopBoxFrame, 0.0f);
  return h;
}

// Insets inner from outer by the key's shorthand and longhands; inner's right and bottom
// keep the right and bottom amounts.
void insetArea(PTDom dom, const char* key, const TDomStyleArea& outer, TDomStyleArea& inner) {
  // The shorthand goes first and the longhands then override single sides. With an outer left of
  // 0, a width of 200 and shorthand amounts of 10, the inner left is 10 and the width 180; a left
  // longhand of 30 then gives left 30 and width 200 + 0 - 30 - 10 = 160.
  const TElementStyles styles(dom);
  inner.assigned(outer);
  inner.right = 0;
  inner.bottom = 0;
  // Vertical amounts are resolved against the outer height, not the width.
  const float wBase = outer.width, hBase = outer.height;
  const std::string shorthand(TrimBlanks(styles.own(key)));
  float top = 0, right = 0, bottom = 0, left = 0;
  if (!shorthand.empty() && readBoxShorthand(shorthand, wBase, hBase, top, right, bottom, left)) {
    inner.left = float(double(outer.left) + left);
    inner.top = float(double(outer.top) + top);
    inner.width = float(double(outer.width) - left - right);
    inner.height = float(double(outer.height) - top - bottom);
    inner.right = right;
    inner.bottom = bottom;
  }
  // Sides are indexed top 0, right 1, bottom 2, left 3.
  const TBoxSideKeys sides(key);
  auto longhand = [&](size_t side, float base, float& value) {
    const std::string v(TrimBlanks(styles.own(sides[side])));
    // A blank longhand reports false and leaves the shorthand's amount in place; a written "0"
    // does override it.
    if (v.empty()) return false;
    value = calcStyleExpression(v, base);
    return true;
  };
  // Each longhand recomputes the size from the final edges, so once after both is the same.
  float v = 0;
  const bool newLeft = longhand(3, wBase, v);
  if (newLeft) inner.left = float(double(outer.left) + v);
  const bool newRight = longhand(1, wBase, v);
  if (newRight) inner.right = v;
  if (newLeft || newRight) inner.width = float(double(outer.width) + outer.left - inner.left - inner.right);
  const bool newTop = longhand(0, hBase, v);
  if (newTop) inner.top = float(double(outer.top) + v);
  const bool newBottom = longhand(2, hBase, v);
  if (newBottom) inner.bottom = v;
  if (newTop || newBottom) inner.height = float(double(outer.height) + outer.top - inner.top - inner.bottom);
}

// Sets all three areas to the same rectangle, so the root's own margin and padding do not count.
// For a child pop box it also stores the box's position on the page record, which account_Position
// reads for elements without a usable parent. On a 1000 by 800 surface a centred 400 by 300 box
// sits at 300, 250, and its content at 301, 291 with a size of 398 by 258.
void placeRoot(PTDom dom, TPageModelPage* page, float availableWidth, float availableHeight) {
  TDomStyle& st = dom->drawStyle;
  if (page->FIsChildPopBoxHtml) {
    const float sw = pageSurfaceWidth(), sh = pageSurfaceHeight();
    const float pw = page->FChildPopBoxWidth, ph = page->FChildPopBoxHeight;
    switch (page->FChildPopBoxAlign) {
      case dl_left: case dl_topLeft: case dl_bottomLeft: page->FChildPopBoxLeft = 0; break;
      case dl_right: case dl_topRight: case dl_bottomRight: page->FChildPopBoxLeft = sw - pw; break;
      default: page->FChildPopBoxLeft = (sw - pw) / 2;
    }
    switch (page->FChildPopBoxAlign) {
      case dl_top: case dl_topLeft: case dl_topRight: page->FChildPopBoxTop = 0; break;
      case dl_bottom: case dl_bottomLeft: case dl_bottomRight: page->FChildPopBoxTop = sh - ph; break;
      default: page->FChildPopBoxTop = (sh - ph) / 2;
    }
    st.FFullArea.left = page->FChildPopBoxLeft + kPopBoxFrame;
    st.FFullArea.top = page->FChildPopBoxTop + kPopBoxTitleBar + kPopBoxFrame;
    st.FFullArea.width = pw - 2 * kPopBoxFrame;
    st.FFullArea.height = ph - kPopBoxTitleBar - 2 * kPopBoxFrame;
  } else {
    st.FFullArea.left = 0;
    st.FFullArea.top = 0;
    st.FFullArea.width = availableWidth;
    st.FFullArea.height = availableHeight;
  }
  st.FShowArea.assigned(st.FFullArea);
  st.FWorkArea.assigned(st.FFullArea);
}

void writeFlexItemLine(PTDom dom, PTDom container) {
  const std::string& id = dom->base.ID;
  // Keeps the log to a few ids, as this is called for each flex item that gets placed.
  if (id != "d_cash_item_id" && id != "d_tick_time" && id != "d_tick_no" && id != "d_number" &&
      id.rfind("d_dim_", 0) != 0)
    return;
  const TDomStyle& st = dom->drawStyle;
  const TDomStyle& cs = container->drawStyle;
  WriteLog("flex子项 id=" + id + " disp=" + st.FDisplay + " flex=" + st.Fflex + " top=" +
               FloatToText15(st.FFullArea.top) + " left=" + FloatToText15(st.FFullArea.left) + " w=" +
               FloatToText15(st.FFullArea.width) + " h=" + FloatToText15(st.FFullArea.height) + " curTop=" +
               FloatToText15(cs.FFlex_curTop) + " rowMax=" + FloatToText15(cs.FFlex_rowMaxHeight) + " pW=" +
               FloatToText15(cs.FWorkArea.width),
           "document_fill", 2);
}

// A rectangle by its edges, in double precision.
struct TEdges {
  double left, top, right, bottom;
  explicit TEdges(const TDomStyleArea& a)
      : left(a.left), top(a.top), right(double(a.left) + a.width), bottom(double(a.top) + a.height) {}
  // Disjoint rectangles leave right below left or bottom below top, which empty() reports as
  // empty.
  void clipTo(const TDomStyleArea& a) {
    const TEdges o(a);
    left = std::max(left, o.left);
    top = std::max(top, o.top);
    right = std::min(right, o.right);
    bottom = std::min(bottom, o.bottom);
  }
  bool empty() const { return right - left <= 0 || bottom - top <= 0; }
};

// A scratch copy of an element's laid-out lines, handed back to the pools at the end.
class TScratchLines {
 public:
  TScratchLines() { FLines.data.Initialize(); }
  // The destructor returns the lines on each way out of the measuring function, clearing them
  // before the list that holds them is finalised.
  ~TScratchLines() {
    FLines.initClear();
    FLines.data.Finalize();
  }
  TDivTextCodeShow& lines() { return FLines; }

 private:
  TDivTextCodeShow FLines;
};

// Widest in-flow child for the intrinsic widths; `deeper` measures an auto-width child.
template <class Deeper>
float widestChild(PTDom dom, Deeper&& deeper) {
  // Takes the widest child rather than a sum. A width that is neither a fixed length nor auto,
  // such as a percentage, adds 0 because there is no container width to resolve it against yet.
  float most = 0;
  const bool flex = trimLower(ownStyle(dom, "display", "block")) == "flex";
  for (int32_t index : TChildIndexList(dom->FTreeNodeIndex)) {
    PTDom child = g_domTree.domInTree(index);
    if (!child || !isInFlow(child)) continue;
    float w = 0;
    TCssFlexSpec spec;
    // In a flex container a definite basis takes precedence over the child's width style.
    if (flex && parseFlexText(getFlexText(child), 0, spec) && !spec.basisAuto) {
      w = spec.basis;
    } else {
      const std::string width(TrimBlanks(ownStyle(child, "width")));
      if (isFixedLength(width))
        w = calcStyleExpression(width, 0);
      else if (isAutoValue(width))
        w = deeper(child);
    }
    most = std::max(most, w);
  }
  return most;
}

// asciiLowerCase without a second string: the read's own copy is lowered.
std::string lowered(std::string s) {
  for (char& c : s) c = asciiLowerChar(c);
  return s;
}
}  // namespace

// ---- the size predicates ----

bool isStretchedHeight(PTDom dom) {
  // Such a box has an auto height, but its top and bottom insets settle it, so the callers treat
  // the height as definite.
  if (!dom || isBubble(dom)) return false;
  if (!isAutoValue(ownStyle(dom, "height"))) return false;
  if (!isOutOfFlowPosition(positionOf(dom))) return false;
  return isSet(ownStyle(dom, "top")) && isSet(ownStyle(dom, "bottom"));
}

// Climbs through percentage heights to the first ancestor that decides. For 50% inside 100% inside
// an auto height the answer is true; a fixed height, a stretched ancestor or the root on the way
// makes it false.
bool percentHeightReachesAuto(PTDom dom) {
  if (!dom) return false;
  PTDom a = dom->parentInTree();
  for (int32_t step = 0; a && step < kAncestorLimit && a->base.ID != kRootDomID; ++step) {
    const std::string h(TrimBlanks(ownStyle(a, "height")));
    if (isAutoValue(h)) return !isStretchedHeight(a);
    if (!isPercentLength(h)) return false;
    a = a->parentInTree();
  }
  return false;
}

bool isAutoHeight(PTDom dom) {
  // A negative memo means not worked out yet in this pass, and a null pointer means there is no
  // memo to use; both fall through to the full computation.
  if (!dom) return false;
  // Asked several times per element in a pass, climbing for a percentage each time.
  if (const int8_t* memo = passMemo(*dom, TPassMemo::autoHeight); memo && *memo >= 0) return *memo == 1;
  bool autoHeight = false;
  if (!isBubble(dom) && !isStretchedHeight(dom)) {
    const std::string h(TrimBlanks(ownStyle(dom, "height")));
    autoHeight = isAutoValue(h) || (isPercentLength(h) && percentHeightReachesAuto(dom));
  }
  if (int8_t* memo = passMemo(*dom, TPassMemo::autoHeight)) *memo = autoHeight ? 1 : 0;
  return autoHeight;
}

bool isAutoWidth(PTDom dom) { return dom && !isBubble(dom) && isAutoValue(ownStyle(dom, "width")); }

// Out of flow with an auto width, unless left and right are both set: those two already fix the
// width.
bool isShrinkWidth(PTDom dom) {
  if (!isAutoWidth(dom) || !isOutOfFlowPosition(positionOf(dom))) return false;
  return !(isSet(ownStyle(dom, "left")) && isSet(ownStyle(dom, "right")));
}

// ---- areas ----

void accountMargin(PTDom dom) { insetArea(dom, "margin", dom->drawStyle.FFullArea, dom->drawStyle.FShowArea); }

void accountPadding(PTDom dom) { insetArea(dom, "padding", dom->drawStyle.FShowArea, dom->drawStyle.FWorkArea); }

bool resolveAutoSize(PTDom dom, float containerWidth, std::string_view left, std::string_view right,
                     std::string_view top, std::string_view bottom, std::string& width, std::string& height) {
  // Reads FPosition from the record, so account_Position has to store the position before calling
  // this.
  if (isBubble(dom)) return false;
  const bool outOfFlow = isOutOfFlowPosition(dom->drawStyle.FPosition);
  if (isAutoValue(height)) {
    // An empty text lets resolveSpan take the height from top and bottom; "0" stands for a height
    // that the content has to decide.
    height = outOfFlow && isSet(top) && isSet(bottom) ? "" : "0";
  } else if (isPercentLength(height) && percentHeightReachesAuto(dom)) {
    height = "0";
  }
  if (!isAutoValue(width)) return false;
  if (!outOfFlow) {
    // In normal flow an auto width fills the container, rounded up: 300.2 becomes "301".
    width = shortestFloatText(std::max(0.0f, std::ceil(containerWidth)));
    return false;
  }
  if (isSet(left) && isSet(right)) {
    width.clear();
    return false;
  }
  // Rounding up keeps a fraction from being cut off the measured text, which could otherwise wrap.
  width = shortestFloatText(std::max(0.0f, std::ceil(std::max(0.0f, shrinkToFitWidth(dom, containerWidth)))));
  return true;
}

// Stores display, position and flex values on the record first, since later steps and the
// children's own calls read them from there. It then finds the outer box, applies the margins,
// places a popup and applies the padding.
bool account_Position(float availableWidth, float availableHeight, PTDom dom) {
  if (!dom) return false;
  // The shared pointer keeps the page alive for the whole call; the raw pointer is just for
  // reading convenience.
  const std::shared_ptr<TPageModelPage> pageRef = pageHostCurHtml();
  TPageModelPage* page = pageRef.get();
  if (!page) return false;
  TDomStyle& st = dom->drawStyle;
  const TElementStyles styles(dom);
  st.FDisplay = trimLower(styles.own("display", "block"));
  if (st.FDisplay == "none") {
    if (dom->base.LabelName == "imageview") accountImageViewFrameRate(dom);
    zeroAreas(st);
    return false;
  }
  if (dom->base.ID == kRootDomID) {
    placeRoot(dom, page, availableWidth, availableHeight);
    return true;
  }

  PTDom parent = dom->parentInTree();
  st.FPosition = getDomPosition(dom);
  st.FFlex_curTop = 0;
  st.FFlex_rowMaxHeight = 0;
  // Uses the parent's stored display, which its own call has to have set already.
  const bool parentFlex = parent && asciiSameText(parent->drawStyle.FDisplay, "flex");
  st.Fflex = parentFlex ? getFlexText(dom) : std::string();
  st.FJustify_content = lowered(styles.own("justify-content", "flex-start"));
  st.FFlex_wrap = lowered(styles.own("flex-wrap", "nowrap"));
  st.transform = lowered(styles.own("transform"));
  st.FTransformOrigin = lowered(styles.own("transform-origin"));
  std::string width = styles.own("width"), height = styles.own("height");
  const std::string left = styles.own("left"), top = styles.own("top");
  const std::string right = styles.own("right"), bottom = styles.own("bottom");
  const bool outOfFlow = isOutOfFlowPosition(st.FPosition);

  if (parentFlex && !outOfFlow) {
    if (!parent->base.ID.empty()) {
      // A height that depends on the content is passed on as 0, so the flex code does not resolve
      // a percentage against an unsettled height.
      if ((isAutoValue(height) || isPercentLength(height)) && isAutoHeight(dom)) height = "0";
      const TDomStyleArea& work = parent->drawStyle.FWorkArea;
      float x = 0, y = 0, w = 0, h = 0;
      accountFlexItem(dom, parent, work.left, work.top, work.width, work.height, height, bottom, x, y, w, h);
      st.FFullArea.left = x;
      st.FFullArea.top = y;
      st.FFullArea.width = w;
      st.FFullArea.height = h;
      writeFlexItemLine(dom, parent);
    }
  } else {
    float x0 = 0, y0 = 0, W = availableWidth, H = availableHeight;
    if (st.FPosition == "fixed") {
      // the surface, whatever the parent
    } else if (parent && !parent->base.LabelName.empty()) {
      const TDomStyleArea& work = parent->drawStyle.FWorkArea;
      x0 = work.left;
      y0 = work.top;
      W = work.width;
      H = work.height;
      // An extent below 8 is taken as not laid out yet and replaced by the available size. A
      // parent with an auto size is left out, because its small extent can be genuine.
      if (W < kNotLaidOut && !isAutoWidth(parent)) W = availableWidth;
      W = popBoxWidthFallback(page, W);
      if (H < kNotLaidOut && !isAutoHeight(parent)) H = availableHeight;
      H = popBoxHeightFallback(page, H);
    } else {
      if (page->FIsChildPopBoxHtml) {
        x0 = page->FChildPopBoxLeft + kPopBoxFrame;
        y0 = page->FChildPopBoxTop + kPopBoxFrame + kPopBoxTitleBar;
      }
      W = popBoxWidthFallback(page, W);
      H = popBoxHeightFallback(page, H);
    }
    const bool shrunk = resolveAutoSize(dom, W, left, right, top, bottom, width, height);
    float x = 0, y = 0, w = 0, h = 0;
    resolveSpan(left, width, right, x0, W, x, w);
    resolveSpan(top, height, bottom, y0, H, y, h);
    // Tries again with the available width when the result is too small to be believed. A shrunk
    // width is exempt, as short text can really be narrower than 8.
    if (w < kNotLaidOut && !shrunk) {
      W = popBoxWidthFallback(page, availableWidth);
      resolveSpan(left, width, right, x0, W, x, w);
    }
    if (h < kNotLaidOut && !isAutoHeight(dom)) {
      H = popBoxHeightFallback(page, availableHeight);
      resolveSpan(top, height, bottom, y0, H, y, h);
    }
    float dx = 0, dy = 0;
    // Comes after the retries because the translation is worked out from the final width and
    // height.
    if (ParseCssTranslate(st.transform, w, h, dx, dy)) {
      x += dx;
      y += dy;
    }
    if (outOfFlow) {
      st.FFullArea.left = x;
      st.FFullArea.top = y;
      st.FFullArea.width = w;
      st.FFullArea.height = h;
      // The right and bottom values are distances to the container's edges: with x0 10, W 500, x
      // 60 and w 100 the right distance is 350.
      st.FFullArea.right = float(double(W) + x0 - x - w);
      st.FFullArea.bottom = float(double(H) + y0 - y - h);
    } else {
      // In normal flow x and y are dropped, so insets and translation do not move the box. It
      // starts at the container's left edge, directly below the previous sibling's outer box.
      PTDom previous = dom->getPreviousRelativeBrother(true);
      st.FFullArea.left = x0;
      st.FFullArea.top =
          previous ? float(double(previous->drawStyle.FFullArea.top) + previous->drawStyle.FFullArea.height) : y0;
      st.FFullArea.width = w;
      st.FFullArea.height = h;
      st.FFullArea.right = kInFlowEdge;
      st.FFullArea.bottom = kInFlowEdge;
    }
  }
  // Margins come first because the popup is placed by FShowArea, and padding comes last because
  // placement can move and shrink that area.
  accountMargin(dom);
  if (placePopupNearTarget(dom)) {
    accountPadding(dom);
    return true;
  }
  // Marked as hidden as well as zeroed, so that a popup aimed at this element or at something
  // inside it is refused too.
  st.FDisplay = "none";
  zeroAreas(st);
  return false;
}

// ---- intrinsic widths ----

float textMaxLineWidth(PTDom dom) {
  if (!dom || (dom->base.LabelName != "div" && dom->base.LabelName != "bubble") || dom->htmltext.empty()) return 0;
  TScratchLines scratch;
  // The width of 10000 is meant to keep lines from wrapping, so the widest line reflects the text
  // and not a container.
  dom->layoutHtmlTextInto(scratch.lines(), 10000);
  float most = 0;
  TPooledHolder<PTDivTextCodeShowLine>& lines = scratch.lines().data;
  for (int32_t i = 0, n = lines.size(); i < n; ++i)
    if (PTDivTextCodeShowLine line = lines.at(i)) most = std::max(most, line->total_text_width);
  return most;
}

// No text is measured at any level, so an auto-width child without sized descendants counts as 0.
// This gives the lower bound in shrinkToFitWidth.
float childrenMaxWidth(PTDom dom, int32_t depth) {
  if (!dom || depth > kIntrinsicDepthLimit) return 0;
  return widestChild(dom, [depth](PTDom child) { return childrenMaxWidth(child, depth + 1); });
}

float contentMaxWidth(PTDom dom, int32_t depth) {
  if (!dom || depth > kIntrinsicDepthLimit) return 0;
  return std::max(textMaxLineWidth(dom),
                  widestChild(dom, [depth](PTDom child) { return contentMaxWidth(child, depth + 1); }));
}

// Fits the content into the room left after margins and padding, but not below the children's
// widths. With 300 available and 20 of margins and padding the room is 280: content of 150 gives
// 170, content of 400 gives 300, and children needing 350 of those 400 give 370, beyond the
// available width.
float shrinkToFitWidth(PTDom dom, float available) {
  float mt, mr, mb, ml, pt, pr, pb, pl;
  readBoxSides(dom, "margin", available, available, mt, mr, mb, ml);
  readBoxSides(dom, "padding", available, available, pt, pr, pb, pl);
  const double a = std::max(0.0, double(ml) + mr + pl + pr);
  const double room = std::max(0.0, double(available) - a);
  double most = contentMaxWidth(dom, 0);
  const double least = childrenMaxWidth(dom, 0);
  if (least > most) most = least;
  const double width = std::max(0.0, std::min(std::max(least, room), most));
  return float(width + a);
}

// ---- popups ----

bool placePopupNearTarget(PTDom dom) {
  TDomStyle& st = dom->drawStyle;
  // Elements that are not popups pass with true and stay untouched; false means a popup that
  // cannot be shown.
  if (dom->base.LabelName != "div" || st.FPosition != "fixed") return true;
  const std::string targetID(TrimBlanks(ownStyle(dom, "popup-target")));
  if (targetID.empty()) return true;
  PTDom target = g_domTree.findDomInTree(targetID);
  const float sw = pageSurfaceWidth(), sh = pageSurfaceHeight();
  if (!target || target == dom || sw <= 0 || sh <= 0 || target->drawStyle.FDisplay == "none") return false;

  TEdges t(target->drawStyle.FShowArea);
  PTDom a = target->parentInTree();
  for (int32_t step = 0; a && step < 4096; ++step, a = a->parentInTree()) {
    if (a->drawStyle.FDisplay == "none") return false;
    // Stored areas do not include scrolling, so each scrolling ancestor shifts the target by its
    // offset and clips it to its content box. A top of 500 scrolled by 450 is seen at 50.
    if (a->drawStyle.overflow_y == "auto") {
      const double scroll = a->drawStyle.domdata.overflow_y_value;
      t.top -= scroll;
      t.bottom -= scroll;
      t.clipTo(a->drawStyle.FWorkArea);
    }
    // A target scrolled fully out of view hides its popup.
    if (t.empty()) return false;
  }

  TEdges v(TDomStyleArea{0, 0, sw, sh, 0, 0});
  if (PTDom parent = dom->parentInTree()) v.clipTo(parent->drawStyle.FShowArea);
  if (v.empty()) return false;
  if (t.right <= v.left || t.left >= v.right || t.bottom <= v.top || t.top >= v.bottom) return false;
  const double width = std::min(v.right - v.left, double(st.FShowArea.width));
  const double height = std::min(v.bottom - v.top, double(st.FShowArea.height));
  if (width <= 0 || height <= 0) return false;
  // Prefers the target's right side with the tops level, then flips. In a view from 0 to 800, a
  // target from 600 to 700 and a popup 150 wide would reach 850, so it goes to 600 - 150 = 450.
  double x = t.right, y = t.top;
  if (x + width > v.right) x = t.left - width;
  if (y + height > v.bottom) y = t.bottom - height;
  // Pulls the popup back inside when neither side has room; it may then cover the target. The size
  // was limited to the view above, so both edges fit.
  x = std::max(std::min(v.right - width, x), v.left);
  y = std::max(std::min(v.bottom - height, y), v.top);
  st.FShowArea.left = float(x);
  st.FShowArea.top = float(y);
  st.FShowArea.width = float(width);
  st.FShowArea.height = float(height);
  // The outer box takes over the placed rectangle, so the margins no longer lie around it.
  st.FFullArea.assigned(st.FShowArea);
  return true;
}
