// The hover hint: the hovered element's hint text in a small box beside the pointer, kept in
// its draw slot until the text changes.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "page/engine/draw/layer_paint.h"
#include "page/engine/draw/overlay_layers.h"
#include "page/engine/paint_util.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/dom_cache.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"

namespace {

// Index into g_domCacheDraw. The slot keeps both the painted box and, in keystring, the hint it
// was painted for.
constexpr int kHintSlot = 15;
constexpr float kHintFont = 12, kHintWrap = 300;

// Early exits are worth a line only while the program closes.
void exitLine(const char* text) {
  if (appClosing.load()) WriteLog(text, "关窗绘制", 2);
}

// Without the hook the pointer counts as being at 0.
float mouseX() { return g_pageModelHooks.FMouseX ? g_pageModelHooks.FMouseX() : 0; }
float mouseY() { return g_pageModelHooks.FMouseY ? g_pageModelHooks.FMouseY() : 0; }

// Paints the hint into the slot; false when there is nothing to show.
bool buildHint(PTDomCacheDraw slot, QPainter* canvas, const std::string& hint) {
  // Works in two stages: the caller's canvas is used only to measure, then a second painter draws
  // the box into the slot's bitmap. drawHint copies that bitmap to the page.
  float lineH = 0;
  {
    TPainterStateGuard keep(canvas);
    setLayerTextFont(canvas, "宋体", kHintFont, false, 0xFF000000u);
    // The probe is far taller than one line, so its height does not limit the measurement. The
    // call shrinks it to the text, and its height becomes the line height.
    TRectF probe{0, 0, kHintWrap, 100000};
    SafeMeasureText(canvas, probe, "高", false, 0, ta_leading, ta_leading);
    lineH = probe.Height();
  }
  float widest = 0;
  const std::vector<std::string> lines = wrapTextLines(hint, kHintFont, false, kHintWrap, widest);
  if (lines.empty()) return false;
  const float W = hintBoxWidth(widest), H = hintBoxHeight(lineH, int32_t(lines.size()));
  ensureDcCacheBmpSize(slot, int32_t(std::round(W)), int32_t(std::round(H)));
  // The bitmap is checked after the resize, because painting into a missing or too small one would
  // lose part of the box.
  if (!slot->FCacheBmp || slot->cacheWidth <= 0 || slot->cacheHeight <= 0 ||
      slot->FCacheBmp->width() < slot->cacheWidth || slot->FCacheBmp->height() < slot->cacheHeight)
    return false;
  QPainter scene(slot->FCacheBmp.get());
  // Declared after scene, so it is destroyed first, while the painter still exists.
  TSceneGuard end(scene);
  if (!scene.isActive()) return true;  // the cached picture stays
  scene.setRenderHint(QPainter::Antialiasing);
  // Source mode replaces the old pixels. With the usual SourceOver a transparent fill would change
  // nothing, and the previous hint would show through at the edges.
  scene.setCompositionMode(QPainter::CompositionMode_Source);
  scene.fillRect(slot->FCacheBmp->rect(), Qt::transparent);
  scene.setCompositionMode(QPainter::CompositionMode_SourceOver);
  scene.setPen(QPen(QColor(30, 159, 255), 1));
  scene.setBrush(Qt::white);
  scene.drawRect(QRectF(0, 0, W, H));
  setLayerTextFont(&scene, "宋体", kHintFont, false, 0xFF000000u);
  // Rows are lineH + 5 apart after a margin of 5: with a line height of 15 they start at 5, 25 and
  // 45.
  for (size_t i = 0; i < lines.size(); ++i)
    canvasFillText(&scene, layerRect(5, float(i) * (lineH + 5) + 5, W - 10, lineH + 5), lines[i], false, 1, 0,
                   ta_leading, ta_center);
  // Set only after painting, so a build for a new hint that stopped earlier is not taken for a
  // finished one.
  slot->keystring = hint;
  return true;
}

}  // namespace

void drawHint(TWebHtml&, QImage* bmp, QPainter* canvas) {
  if (!bmp || !canvas) return exitLine("drawHint退出:画布空");
  if (!layerSurfaceExists()) return exitLine("drawHint退出:父控件空");
  if (appClosing.load()) return exitLine("drawHint退出:AppExitFlag");
  const THtmlVcl over = g_htmlVcls ? g_htmlVcls->getVclOverSafeCopy() : THtmlVcl();
  if (over.ID.empty() || over.domBase.ID.empty()) return exitLine("drawHint退出:VCL空");
  // The region holds only a copy of the element's data, so the element is looked up again by ID
  // and may be gone by now.
  const PTDom dom = g_domTree.findDomInTree(over.domBase.ID);
  if (!dom) return exitLine("drawHint退出:DOM空");
  const std::string hint = dom->drawStyle.hint;
  if (hint.empty()) return exitLine("drawHint退出:hint空");

  PTDomCacheDraw slot = &g_domCacheDraw[kHintSlot];
  // The hint text alone is the key, so two elements with the same hint share one picture.
  const bool cached = hint == slot->keystring && slot->FCacheBmp && slot->FCacheBmp->width() >= 1;
  if (!cached && !buildHint(slot, canvas, hint)) return;
  if (!slot->FCacheBmp) return;
  // The bitmap may be larger than the painted box, and the smaller value keeps the copied part
  // inside both.
  const int32_t w = std::min(slot->cacheWidth, slot->FCacheBmp->width());
  const int32_t h = std::min(slot->cacheHeight, slot->FCacheBmp->height());
  if (w <= 0 || h <= 0) return;
  float x = mouseX(), y = mouseY() + 10;
  // A box that would come within 10 of the right edge moves to the left of the pointer: on a
  // surface 1000 wide, a box of 120 at 900 would end at 1020, so it starts at 780.
  if (x + float(w) > pageSurfaceWidth() - 10) x -= float(w);
  if (y + float(h) > pageSurfaceHeight() - 10) y -= float(h);
  canvas->drawImage(QRectF(x, y, w, h), *slot->FCacheBmp, QRectF(0, 0, w, h));
}
