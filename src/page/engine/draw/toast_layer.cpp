// The toast stack: drawn afresh on every frame into the host's toast bitmap, newest on top,
// each toast sliding in from the right over its first 300 ms.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "page/engine/draw/layer_paint.h"
#include "page/engine/draw/overlay_layers.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/paint_util.h"
#include "page/model/font_ico.h"
#include "page/model/page_hooks.h"
#include "page/model/text_fit.h"
#include "platform/bitmaps.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"

// Copies the toasts once, measures the stack, paints it into the host's bitmap and copies that to
// the canvas.
void drawToasts(TWebHtml&, QImage* bmp, QPainter* canvas) {
  if (appClosing.load() || !layerSurfaceExists() || !bmp || !canvas) return;
  const TPageEngineHooks& hooks = PageEngineHooks();
  if (!hooks.overlays.getToastArray || !hooks.hostBitmaps.bmpList) return;
  const std::vector<TToast> toasts = hooks.overlays.getToastArray();
  if (toasts.empty()) return;
  // The height starts at 20 because the first toast is painted at y 20; two toasts of 60 make 140.
  int32_t stackW = 0, stackH = 20;
  for (const TToast& t : toasts) {
    stackW = std::max(stackW, t.width);
    stackH += t.height;
  }
  QImage* stack = hooks.hostBitmaps.bmpList(kWorkBmpToast);
  if (!stack || stackW <= 0) return;
  setBmpCanvasSize(stack, stackW, stackH, false);
  // If the bitmap did not take the wanted size, the frame is skipped, as the copy below counts on
  // it.
  if (stack->width() != stackW || stack->height() != stackH) return;
  stack->fill(Qt::transparent);
  {
    QPainter scene(stack);
    TSceneGuard end(scene);
    if (!scene.isActive()) return;
    scene.setRenderHint(QPainter::Antialiasing);
    const int64_t now = int64_t(TickCount64());
    float y = 20;
    for (const TToast& t : toasts) {
      const float w = float(t.width), h = float(t.height);
      // The eased value is the distance already travelled: a toast 200 wide that has moved 150 is
      // at x 50. What lies beyond the bitmap's right edge is clipped.
      float x = w - float(easeOutCubic300(t.created_at, now, t.width));
      scene.fillRect(QRectF(x, y, w, h), qColor(t.backgroundcolor));
      x += 5;
      if (!t.ico.empty() && g_fontIco) {
        const PTFontIcoUnit icon = g_fontIco->getFontIco(t.ico);
        if (icon && icon->ico) {
          const float side = float(t.icosize);
          drawIcoBitmapTintedRect(&scene, icon->ico.get(), t.icoColor, t.icoColor,
                                  layerRect(x, y + std::round((h - side) / 2), side, side));
          x += side + 5;
        }
      }
      setLayerTextFont(&scene, "宋体", 14, false, t.color);
      // The narrower text width follows the icon's name, so it also applies when the icon itself
      // was not found.
      const float textW = t.ico.empty() ? w : w - 30;
      float ty = y + 10;
      for (const std::string& line : t.texxts) {
        canvasFillText(&scene, layerRect(x, ty, textW, 24), line, false, 1, 0, ta_leading, ta_center);
        ty += 24;
      }
      y += h;
    }
  }
  // Source and target have the same size, so nothing is scaled. With the 20 pixels inside the
  // bitmap the first toast starts 40 below the surface top.
  canvas->drawImage(QRectF(pageSurfaceWidth() - 10 - float(stackW), 20, stackW, stackH), *stack,
                    QRectF(0, 0, stackW, stackH));
}
