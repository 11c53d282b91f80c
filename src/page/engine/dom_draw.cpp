// Drawing the element tree: transforms, culling, own caches, the box layers (shadow,
// background, border), hit regions, and scroll containers through their canvases.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/vek_types.h"
#include "page/engine/box_shadow.h"
#include "page/engine/diagnostics.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/paint_util.h"
#include "page/engine/web_html.h"
#include "page/model/css_transform.h"
#include "page/model/dom_tree.h"
#include "page/model/scroller_drag.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "platform/dom_cache.h"
#include "platform/model_draw.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

bool displayNone(const TDom* dom) { return asciiSameText(dom->drawStyle.FDisplay, "none"); }

// This must agree with the test of the same name in dc_cache.cpp: here it decides which elements
// are drawn through a canvas, there which canvases are marked dirty.
bool isScrollContainer(const TDom* dom) {
  return dom->base.LabelName == "div" && (dom->drawStyle.overflow_y == "auto" || dom->drawStyle.overflow_x == "auto");
}

bool isTimeline(const TDom* dom) {
  return asciiSameText(dom->base.LabelName, "timeline") || asciiSameText(dom->base.ID, "fb_timeline");
}

float largestRadius(const TBorderRadius& r) {
  return std::max(std::max(r.topleft, r.topright), std::max(r.bottomleft, r.bottomright));
}

QPen borderPen(const TVEKBorderStyle& side, Qt::PenJoinStyle join) {
  QPen pen(qColor(side.Color));
  pen.setWidthF(side.Width);
  pen.setStyle(penStyleOf(side.StrokeDash));
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(join);
  return pen;
}

}  // namespace

// ---- transform ----

void TWebHtml::drawDomWithTransform(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX,
                                    float offsetY) {
  if (!dom) dom = g_domTree.rootB();
  if (!dom || !bmp || !canvas || displayNone(dom)) return;
  const TDomStyleArea& show = dom->drawStyle.FShowArea;
  // The offset is included because the transform origin has to lie in the coordinates the canvas
  // is drawn in.
  const TRectF rect{show.left + offsetX, show.top + offsetY, show.left + offsetX + show.width,
                    show.top + offsetY + show.height};
  TMatrix m;
  if (!CssTransformWithOrigin(dom->drawStyle.transform, dom->drawStyle.FTransformOrigin, rect, m)) {
    DrawDom(dom, bmp, canvas, reDrawLevel, offsetX, offsetY);
    return;
  }
  const QTransform savedCanvas = canvas->transform();
  const TMatrix savedDraw = g_htmlVcls ? g_htmlVcls->DrawMatrix() : TMatrix::Identity();
  const int32_t savedDepth = FTransformDepth;
  // Painter, region matrix and depth are put back together when the scope ends, also on an
  // exception, so siblings do not inherit this transform.
  TScopeExit restore([&] {
    canvas->setTransform(savedCanvas);
    if (g_htmlVcls) g_htmlVcls->setDrawMatrix(savedDraw);
    FTransformDepth = savedDepth;
  });
  // A depth above 0 switches off own caches, the drag blit, work-area patches and culling in
  // DrawDom for this element and its subtree, as they work with untransformed page boxes.
  ++FTransformDepth;
  // Qt applies the left factor first, so the element's transform comes before those already on the
  // canvas. The region matrix below is combined in the same order to keep hits over the pixels.
  canvas->setTransform(qTransform(m) * savedCanvas);
  if (g_htmlVcls) g_htmlVcls->setDrawMatrix(m * savedDraw);
  DrawDom(dom, bmp, canvas, reDrawLevel, offsetX, offsetY);
}

// ---- one element ----

void TWebHtml::DrawDom(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX, float offsetY) {
  if (!dom) dom = g_domTree.rootB();
  if (!dom || !bmp || !canvas) return;
  const std::string& id = dom->base.ID;
  TDomStyle& style = dom->drawStyle;
  const TDomStyleArea& show = style.FShowArea;
  TDom* parent = dom->parentInTree();
  const bool outsideTransform = FTransformDepth == 0;

  if (isTimeline(dom)) {
    // The reasons are gathered for the log alone; the tests that actually skip the element follow
    // below.
    std::string skip;
    if (!FSkipDrawDomID.empty() && asciiSameText(id, FSkipDrawDomID)) skip += " skipDrawID";
    if (!FDrawingOverflowCanvas && show.top + show.height + offsetY < 0) skip += " clipAbove";
    if (!FDrawingOverflowCanvas && parent &&
        show.top + offsetY > parent->drawStyle.FWorkArea.top + parent->drawStyle.FWorkArea.height)
      skip += " clipBelowParent";
    if (id.find("{{") != std::string::npos) skip += " vueId";
    if (displayNone(dom)) skip += " displayNone";
    if (!parent) skip += " parentNil";
    logDiagnosticOnce("DrawDom label=" + dom->base.LabelName + " id=" + id + " disp=" + style.FDisplay +
                      " show=" + shortestFloatText(show.left) + "," + shortestFloatText(show.top) + " " +
                      shortestFloatText(show.width) + "x" + shortestFloatText(show.height) +
                      " work=" + shortestFloatText(style.FWorkArea.width) + "x" +
                      shortestFloatText(style.FWorkArea.height) + " off=" + shortestFloatText(offsetX) + "," +
                      shortestFloatText(offsetY) + " skip=" + skip + " file=" + pageFileName());
  }

  if (!FSkipDrawDomID.empty() && asciiSameText(id, FSkipDrawDomID)) return;

  if (outsideTransform) {
    // Until its pixels are captured the dragged element is drawn from the tree.
    const std::string fast = drawDragState().FDragFastDomID;
    if (!fast.empty() && asciiSameText(id, fast) && dragHasPixels(fast)) {
      PTDomCacheDraw entry = getDC(fast);
      blitDC(entry, canvas, dom, offsetX, offsetY);
      if (FupdateVclInThisDraw) replayDCVcls(entry, dom);
      return;
    }
    if (composeDirtyOnlyStep(dom, bmp, canvas, reDrawLevel, offsetX, offsetY)) return;

    // Vertical culling; there is none across.
    if (FDrawingOverflowCanvas) {
      // The offset is minus the container's work origin, so positions are tested against the whole
      // canvas and not the visible window. Content that is scrolled out is still drawn, which lets
      // a later scroll reuse the canvas.
      const float cw = FOverflowCanvasWidth, ch = FOverflowCanvasHeight;
      if ((cw > 1 && show.left + show.width + offsetX < 0) || (cw > 1 && show.left + offsetX > cw) ||
          show.top + show.height + offsetY < 0 || show.top + offsetY > ch)
        return;
    } else {
      if (show.top + show.height + offsetY < 0) return;
      if (parent && parent->drawStyle.FWorkArea.height > 1) {
        const TDomStyleArea& pw = parent->drawStyle.FWorkArea;
        if (show.top + offsetY > pw.top + pw.height) {
          // Elements placed absolute or fixed may lie below their parent's work area and are still
          // drawn, except under a div that scrolls vertically.
          const bool placed = style.FPosition == "absolute" || style.FPosition == "fixed";
          if (!placed) return;
          if (parent->base.LabelName == "div" && asciiSameText(parent->drawStyle.overflow_y, "auto")) return;
        }
      }
    }
  }

  if (id.find("{{") != std::string::npos) return;

  if (outsideTransform && FWrDraw && !asciiSameText(id, "workroot")) {
    // Decision 1 drops the whole subtree, 2 leaves out the element's own box and draws its
    // children, and other values go on to the usual drawing.
    const int32_t decision = workrootPatchDecision(dom);
    if (decision == 1) return;
    if (decision == 2) {
      for (int32_t child : g_domTree.childIndexes(dom->FTreeNodeIndex)) {
        TDom* c = g_domTree.domInTree(child);
        if (c && !displayNone(c)) drawDomWithTransform(c, bmp, canvas, reDrawLevel, offsetX, offsetY);
      }
      return;
    }
  }

  // Own cache: a clean one stands in for the whole subtree.
  PTDomCacheDraw own = nullptr;
  uint64_t savedWrite = 0;
  // Own caches are left out inside a canvas because captureDC reads the page bitmap at page
  // positions, where canvas content is not found. Scroll containers have the canvas of
  // drawOverflowDom instead.
  if (outsideTransform && !FDrawingOverflowCanvas && !isScrollContainer(dom) && !displayNone(dom) &&
      domUsesDC(dom)) {
    PTDomCacheDraw entry = getDC(id);
    if (id == "menulistbox" && LogLevel.load() >= 3)
      WriteLog(std::string("DrawDom menulistbox: needRedraw=") + vekBoolText(!entry || entry->needRedraw) +
                   " cacheW=" +
                   std::to_string(entry && entry->FCacheBmp ? entry->FCacheBmp->width() : -1) +
                   " display=" + style.FDisplay + " tick=" + std::to_string(TickCount64()),
               "leftmenu", 3);
    if (entry && !entry->needRedraw && entry->FCacheBmp && entry->FCacheBmp->width() > 0) {
      if (!(asciiSameText(dom->base.LabelName, "imageview") && FSkipImageViewPaint))
        blitDC(entry, canvas, dom, offsetX, offsetY);
      if (FupdateVclInThisDraw && g_htmlVcls) {
        // A draggable element's regions are shifted by its movement since capture; those of the
        // others still fit and are copied unchanged.
        if (style.FMouseDrag) {
          replayDCVcls(entry, dom);
        } else if (entry->vclLink != 0) {
          const uint64_t target = currentVclLink();
          if (target != 0) g_vcllink.copyFrom(target, entry->vclLink);
        }
      }
      return;
    }
    if (drawWorkrootPatch(dom, bmp, canvas, reDrawLevel, offsetX, offsetY)) return;
    own = entry;
    if (own && FupdateVclInThisDraw && g_htmlVcls && own->vclLink != 0) {
      // The subtree's regions are written to the entry's own list first, so a later frame can
      // reuse them along with the pixels. The list is cleared to keep a redraw from adding them
      // twice.
      savedWrite = g_htmlVcls->VclWriteLink();
      g_vcllink.clearLink(own->vclLink);
      g_htmlVcls->setVclWriteLink(own->vclLink);
    }
  }
  // The subtree's regions go back to the list being written and the element waits for
  // its capture, also when drawing fails on the way.
  TScopeExit complete([&] {
    // This runs on each return below, the scroll container's included. own is null when the
    // element has no cache of its own.
    if (!own) return;
    if (FupdateVclInThisDraw && g_htmlVcls && own->vclLink != 0) {
      // The outer link has to be back before the target is looked up; otherwise the entry's list
      // would be copied onto itself.
      g_htmlVcls->setVclWriteLink(savedWrite);
      const uint64_t target = currentVclLink();
      if (target != 0) g_vcllink.copyFrom(target, own->vclLink);
    }
    // The entry stays dirty until flushDCPendingSnapshot captures it from the finished page. Each
    // id is queued once, and image views are not captured that way.
    if (!asciiSameText(dom->base.LabelName, "imageview") &&
        std::find(FDCPendingSnapshot.begin(), FDCPendingSnapshot.end(), id) == FDCPendingSnapshot.end())
      FDCPendingSnapshot.push_back(id);
  });

  // The box.
  if (asciiSameText(dom->base.LabelName, "bubble")) {
    if (!displayNone(dom) && show.width > 0 && show.height > 0) {
      if (FupdateVclInThisDraw && g_htmlVcls) g_htmlVcls->addOrEditVcl(*dom, offsetX, offsetY);
      drawTip(dom, canvas, offsetX, offsetY);
    }
  } else if (parent && !displayNone(dom)) {
    // The root has no parent and so gets neither box nor region here; its children are drawn all
    // the same.
    if (FupdateVclInThisDraw && g_htmlVcls) {
      // Canvas regions are stored relative to the canvas, which replayOverflowCanvasVcls turns
      // back into page positions; elsewhere the layout position is used as it is.
      if (FDrawingOverflowCanvas)
        g_htmlVcls->addOrEditVcl(*dom, offsetX, offsetY);
      else
        g_htmlVcls->addOrEditVcl(*dom, 0, 0);
    }
    // An element outside the clip has had its region registered above and its children are still
    // visited; just its own painting is left out.
    if (!outsideClip(dom, offsetY)) {
      drawDomBoxShadow(dom, canvas, offsetX, offsetY);
      drawDomBackground(dom, canvas, offsetX, offsetY);
      drawLabel(dom, bmp, canvas, reDrawLevel, offsetX, offsetY);
      drawDomBorder(dom, canvas, offsetX, offsetY);
    }
  }

  // Children in tree order; z-index plays no part.
  const std::vector<int32_t> children = g_domTree.childIndexes(dom->FTreeNodeIndex);
  if (isScrollContainer(dom) && !displayNone(dom)) {
    drawOverflowDom(dom, bmp, canvas, reDrawLevel, offsetX, offsetY, children);
    return;
  }
  for (int32_t index : children) {
    TDom* child = g_domTree.domInTree(index);
    if (!child) continue;
    // Per-frame traces are level 3: a day of frames would fill the default log.
    if (LogLevel.load() >= 3 && (child->base.ID == "have_one_book_box_2" || child->base.ID == "book_list"))
      WriteLog("TWebHtml.DrawDom############## id=" + child->base.ID +
                   "   childdom.drawStyle.FDisplay=" + child->drawStyle.FDisplay,
               "list标签排查", 3);
    if (displayNone(child)) {
      if (isTimeline(child))
        logDiagnosticOnce("DrawDom child skip display=" + child->drawStyle.FDisplay + " id=" + child->base.ID);
      continue;
    }
    drawDomWithTransform(child, bmp, canvas, reDrawLevel, offsetX, offsetY);
  }
}

// ---- box layers ----

void TWebHtml::drawDomBoxShadow(TDom* dom, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || !canvas || asciiSameText(dom->base.LabelName, "bubble")) return;
  const TDomStyle& style = dom->drawStyle;
  const TDomStyleArea& show = style.FShowArea;
  if (TrimBlanks(style.FBoxShadow).empty() || show.width <= 0 || show.height <= 0) return;
  const TBoxShadow s = parseBoxShadow(style.FBoxShadow);
  if (!s.ok) return;
  const float radius = largestRadius(style.FBorderRadius);
  const int32_t layers = shadowLayerCount(s.blur);
  TPainterStateGuard keep(canvas);
  canvas->setPen(Qt::NoPen);
  for (int32_t n = layers; n >= 1; --n) {
    // The box grows by the spread on all four sides, so a spread of 3 makes a 100 wide box 106
    // wide. The corner radius grows with it to keep the corners parallel to the box.
    const double spread = shadowLayerSpread(s.blur, n, layers);
    const QRectF r(double(show.left) + offsetX + s.offsetX - spread, double(show.top) + offsetY + s.offsetY - spread,
                   double(show.width) + 2 * spread, double(show.height) + 2 * spread);
    canvas->setBrush(qColor(shadowLayerColor(s.color, n)));
    if (radius > 0)
      canvas->drawRoundedRect(r, radius + spread, radius + spread);
    else
      canvas->drawRect(r);
  }
}

void TWebHtml::drawDomBackground(TDom* dom, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || !canvas) return;
  const TDomStyle& style = dom->drawStyle;
  TAlphaColor colour = style.FBackgroundColor;
  if (g_htmlVcls) {
    const TCurDomMouseStatus status = g_htmlVcls->CurDomMouseStatus(dom, false);
    if (status == cdms_down_move)
      colour = style.FBackgroundColorMouseDown;
    else if (status == cdms_move)
      colour = style.FBackgroundColorMouseOver;
  }
  // The top byte is alpha. Full transparency ends the method before the label style is considered,
  // so a styled background also needs a visible colour.
  if ((colour >> 24) == 0) return;
  const TDomStyleArea& show = style.FShowArea;
  const QRectF r(show.left + offsetX, show.top + offsetY, show.width, show.height);
  TPainterStateGuard keep(canvas);
  canvas->setPen(Qt::NoPen);
  canvas->setBrush(qColor(colour));
  if (style.FBackgroundLabelStyle != 0) {
    DrawLabelBackground(canvas, TRectF{float(r.left()), float(r.top()), float(r.right()), float(r.bottom())},
                        style.FBackgroundLabelStyle);
    return;
  }
  const TBorderRadius& br = style.FBorderRadius;
  // One radius serves all rounded corners, limited to half the shorter side: radius 30 on a 100 by
  // 40 box becomes 20. Corners with radius 0 stay square.
  const float radius = std::min({largestRadius(br), show.width / 2, show.height / 2});
  if (radius <= 0) {
    canvas->fillRect(r, qColor(colour));
    return;
  }
  canvas->drawPath(roundedCornersPath(r, radius, br.topleft > 0, br.topright > 0, br.bottomleft > 0,
                                      br.bottomright > 0));
}

void TWebHtml::drawDomBorder(TDom* dom, QPainter* canvas, float offsetX, float offsetY) {
  if (!dom || !canvas) return;
  const TDomStyle& style = dom->drawStyle;
  float left = style.FShowArea.left + offsetX, top = style.FShowArea.top + offsetY;
  float width = style.FShowArea.width, height = style.FShowArea.height;
  if (width <= 0 || height <= 0) return;
  // With the title outside, the border encloses the remainder: left 10, width 200 and titleWidth
  // 60 give left 70 and width 140.
  if (dom->base.LabelName == "input" && style.FInput.titleOutBorder) {
    left += style.FInput.titleWidth;
    width -= style.FInput.titleWidth;
  }
  const TVEKBorder& b = style.FBorder;
  const TBorderRadius& br = style.FBorderRadius;
  TPainterStateGuard keep(canvas);
  canvas->setBrush(Qt::NoBrush);
  const float right = left + width, bottom = top + height;
  // Without rounding each side has its own width, colour and dash. The lines run along the box
  // edge, so half of each stroke falls outside the box.
  if (largestRadius(br) <= 0) {
    const struct {
      const TVEKBorderStyle& side;
      QLineF line;
    } sides[] = {{b.left, QLineF(left, top, left, bottom)},
                 {b.top, QLineF(left, top, right, top)},
                 {b.right, QLineF(right, top, right, bottom)},
                 {b.bottom, QLineF(left, bottom, right, bottom)}};
    for (const auto& s : sides) {
      if (s.side.Width <= 0) continue;
      canvas->setPen(borderPen(s.side, Qt::MiterJoin));
      canvas->drawLine(s.line);
    }
    return;
  }
  // A rounded outline is one path with one pen, so the first side with a width, in the order left,
  // top, right, bottom, sets the look of all four.
  const TVEKBorderStyle* side = nullptr;
  for (const TVEKBorderStyle* s : {&b.left, &b.top, &b.right, &b.bottom})
    if (s->Width > 0) {
      side = s;
      break;
    }
  if (!side) return;
  // Moving the path inwards by half the stroke keeps the stroke within the box. For width 2 the
  // inset is 1 and a radius of 8 becomes 7, which keeps the outer curve at 8.
  const float half = side->Width / 2;
  const QRectF r(left + half, top + half, std::max(width - side->Width, 0.0f), std::max(height - side->Width, 0.0f));
  float radius = std::min({largestRadius(br), width / 2, height / 2});
  if (radius > half) radius -= half;
  canvas->setPen(borderPen(*side, Qt::RoundJoin));
  canvas->drawPath(
      roundedCornersPath(r, radius, br.topleft > 0, br.topright > 0, br.bottomleft > 0, br.bottomright > 0));
}

// ---- scroll containers ----

void TWebHtml::drawOverflowDom(TDom* dom, QImage* bmp, QPainter* canvas, int reDrawLevel, float offsetX,
                               float offsetY, const std::vector<int32_t>& childIndexes) {
  if (!dom || !bmp || !canvas) return;
  const std::string& id = dom->base.ID;
  const TDomStyle& style = dom->drawStyle;
  const TDomStyleArea& work = style.FWorkArea;
  const TDomStyleData& data = style.domdata;
  // A container without an id is keyed by its node index, so two of them do not share a canvas.
  const std::string key = id.empty() ? "ovy#" + std::to_string(dom->FTreeNodeIndex) : overflowCanvasKey(id);
  PTDomCacheDraw entry = getDC(key);
  if (!entry) return;

  // Canvas size and scroll, worked out in double and clamped before they become integers.
  const auto whole = [](double v) {
    // At least 1, so the bitmap is not empty; the upper limit keeps the conversion to int32_t in
    // range. 10.6 becomes 11 and 0 becomes 1.
    return int32_t(std::clamp(std::nearbyint(v), 1.0, double(std::numeric_limits<int32_t>::max() / 2)));
  };
  int32_t cw = whole(work.width), ch = whole(work.height);
  float hScroll = 0, vScroll = 0;
  const bool xAuto = style.overflow_x == "auto", yAuto = style.overflow_y == "auto";
  // The canvas covers the larger of window and content on a scrolling axis. The scroll value is
  // held between 0 and its maximum, and a negative maximum counts as 0.
  if (xAuto) {
    cw = std::max(cw, whole(data.overflow_x_maxWidth));
    hScroll = std::clamp(data.overflow_x_value, 0.0f, std::max(0.0f, data.overflow_x_maxScrollLeft));
  }
  if (yAuto) {
    ch = std::max(ch, whole(data.overflow_y_maxHeight));
    vScroll = std::clamp(data.overflow_y_value, 0.0f, std::max(0.0f, data.overflow_y_maxScrollTop));
  }

  // Scrolling alone does not make the canvas stale, since it just moves the source window. A dirty
  // mark, a missing bitmap or a changed size does.
  const bool stale = entry->needRedraw || !entry->FCacheBmp || entry->cacheWidth != cw || entry->cacheHeight != ch ||
                     entry->FCacheBmp->width() < cw || entry->FCacheBmp->height() < ch;
  if (stale) {
    ensureDcCacheBmpSize(entry, cw, ch);
    if (!entry->FCacheBmp || entry->FCacheBmp->width() < cw || entry->FCacheBmp->height() < ch) return;
    // A scroll container can sit inside another one's canvas, so the outer drawing state is saved
    // and put back for the elements that follow.
    const bool savedInCanvas = FDrawingOverflowCanvas;
    const float savedW = FOverflowCanvasWidth, savedH = FOverflowCanvasHeight;
    const TMatrix savedDraw = g_htmlVcls ? g_htmlVcls->DrawMatrix() : TMatrix::Identity();
    const int32_t savedDepth = FTransformDepth;
    const bool regions = FupdateVclInThisDraw && g_htmlVcls && entry->vclLink != 0;
    const uint64_t savedWrite = regions ? g_htmlVcls->VclWriteLink() : 0;
    TScopeExit restore([&] {
      FDrawingOverflowCanvas = savedInCanvas;
      FOverflowCanvasWidth = savedW, FOverflowCanvasHeight = savedH;
      if (g_htmlVcls) g_htmlVcls->setDrawMatrix(savedDraw);
      FTransformDepth = savedDepth;
      if (regions) g_htmlVcls->setVclWriteLink(savedWrite);
    });
    if (regions) {
      // Regions inside the canvas are collected in its own list, in canvas coordinates, and
      // replayed after the blit, also when the canvas is not redrawn.
      g_vcllink.clearLink(entry->vclLink);
      g_htmlVcls->setVclWriteLink(entry->vclLink);
    }
    QPainter scene(entry->FCacheBmp.get());
    TSceneGuard end(scene);
    if (scene.isActive()) {
      scene.setRenderHint(QPainter::Antialiasing);
      scene.resetTransform();
      // Source mode replaces the old pixels, alpha included; with a transparent background
      // SourceOver would leave the previous content showing.
      scene.setCompositionMode(QPainter::CompositionMode_Source);
      scene.fillRect(entry->FCacheBmp->rect(), qColor(style.FBackgroundColor));
      scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
      if (g_htmlVcls) g_htmlVcls->setDrawMatrix(TMatrix::Identity());
      // The canvas has its own coordinates, so a transform around the container must not count
      // here; at depth 0 the children are culled against the canvas size set below.
      FTransformDepth = 0;
      FDrawingOverflowCanvas = true;
      FOverflowCanvasWidth = float(cw), FOverflowCanvasHeight = float(ch);
      if (style.FFa.empty() && dom->textShow.data.size() > 0)
        engineDraw(PageEngineHooks().drawers.drawLabelDiv, *this, dom, entry->FCacheBmp.get(), &scene, -work.left,
                   -work.top);
      for (int32_t index : childIndexes) {
        TDom* child = g_domTree.domInTree(index);
        // The shift by minus the work origin puts the work area's corner at canvas 0,0: with
        // work.left 50 a child at 70 is drawn at 20.
        if (child && !displayNone(child))
          drawDomWithTransform(child, entry->FCacheBmp.get(), &scene, reDrawLevel, -work.left, -work.top);
      }
    }
    entry->needRedraw = false;
    entry->cacheLeft = entry->cacheTop = 0;
  }

  // The visible window, moved back inside the canvas when it would run over.
  double sx = hScroll, sy = vScroll;
  if (sx + work.width > cw) sx = std::max(0.0, double(cw) - work.width);
  // For a canvas 1000 high and a window of 300, a scroll of 800 is moved back to 700.
  if (sy + work.height > ch) sy = std::max(0.0, double(ch) - work.height);
  {
    TPainterStateGuard keep(canvas);
    canvas->setOpacity(1);
    canvas->drawImage(QRectF(work.left + offsetX, work.top + offsetY, work.width, work.height), *entry->FCacheBmp,
                      QRectF(sx, sy, work.width, work.height));
  }
  replayOverflowCanvasVcls(entry->vclLink, dom, offsetX, offsetY);

  const bool regions = FupdateVclInThisDraw && g_htmlVcls;
  // The thumb's region is named after the container with a suffix and carries scroll, maximum and
  // travel, the values that relate a thumb movement to a scroll distance.
  const auto addThumb = [&](const std::string& suffix, THtmlVclClassify kind, const QRectF& thumb, float scroll,
                            float maxScroll, float travel) {
    if (!regions) return;
    THtmlVcl v;
    v.ID = id + suffix;
    v.vclClassify = kind;
    v.domBase = dom->base;
    v.area.left = float(thumb.left()), v.area.top = float(thumb.top());
    v.area.width = float(thumb.width()), v.area.height = float(thumb.height());
    v.setVclScrollerValues(scroll, maxScroll, travel);
    g_htmlVcls->addOrEditVcl(v);
  };
  TPainterStateGuard keep(canvas);
  const TScrollerDragState drag = g_scrollerDrag.get();
  const bool hovered = g_htmlVcls && !id.empty() && g_htmlVcls->mouseInVclArea(id);
  // During a drag the bar stays visible even when the mouse leaves the container.
  const bool dragged = drag.active && !id.empty() && asciiSameText(drag.domID, id);
  if ((hovered || dragged) && data.overflow_y_maxScrollTop > 0.01f) {
    const float x = work.left + offsetX + work.width - 8;
    canvas->fillRect(QRectF(x, work.top + offsetY, 8, work.height), QColor(255, 255, 255, 36));
    // The thumb takes the visible share of the height, at least 15: 300 of 1200 gives 75 and a
    // travel of 225. Half way down, at scroll 450 of 900, it sits 112.5 below the top.
    const float thumbH = std::max(15.0f, work.height / std::max(1.0f, data.overflow_y_maxHeight) * work.height);
    const float travel = work.height - thumbH;
    const float thumbTop = work.top + offsetY + travel * vScroll / data.overflow_y_maxScrollTop;
    const QRectF thumb(x, thumbTop, 8, thumbH);
    canvas->fillRect(thumb, QColor(80, 80, 80, 120));
    addThumb("_overflow_y_scroll_div", hvc_overflow_y_scroll_div, thumb, vScroll, data.overflow_y_maxScrollTop,
             travel);
  }
  if (xAuto && !style.overflow_x_hide_bar && data.overflow_x_maxScrollLeft > 0.01f) {
    const float y = work.top + offsetY + work.height - 8;
    canvas->fillRect(QRectF(work.left + offsetX, y, work.width, 8), QColor(255, 255, 255, 36));
    // The width is also capped at the work area, so travel does not become negative in a container
    // narrower than 15.
    const float thumbW =
        std::min(work.width, std::max(15.0f, work.width / std::max(1.0f, data.overflow_x_maxWidth) * work.width));
    const float travel = work.width - thumbW;
    const float thumbLeft = work.left + offsetX + travel * hScroll / data.overflow_x_maxScrollLeft;
    const QRectF thumb(thumbLeft, y, thumbW, 8);
    canvas->fillRect(thumb, QColor(80, 80, 80, 120));
    addThumb("_overflow_x_scroll_div", hvc_overflow_x_scroll_div, thumb, hScroll, data.overflow_x_maxScrollLeft,
             travel);
  }
}
