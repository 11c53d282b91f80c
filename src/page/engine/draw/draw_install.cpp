/*
 * Puts the element drawers and the list drawer into the hooks of PageEngineHooks(), so that the
 * engine can call them through function slots.
 */
#include "page/engine/draw/element_draw.h"
#include "page/engine/draw/list_draw.h"
#include "page/engine/engine_hooks.h"

#include <cmath>

void installElementDrawers() {
  TPageEngineHooks::TDrawers& d = PageEngineHooks().drawers;
  d.drawLabelList = drawLabelList;
  d.drawLabelTimeline = drawLabelTimeline;
  d.drawLabelImage = drawLabelImg;
  d.drawLabelQr = drawLabelQr;
  d.drawLabelImageView = drawLabelImageView;
  d.drawLabelChart = drawLabelChart;
  d.drawLabelDiv = drawLabelDiv;
  d.drawListBox = [](TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, int32_t kind, float left, float top,
                     float width, float height) {
    // The hook passes floats while drawListBox takes whole numbers. In the default rounding mode
    // nearbyint sends halves to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    drawListBox(page, dom, bmp, canvas, uint8_t(kind), int32_t(std::nearbyint(left)), int32_t(std::nearbyint(top)),
                int32_t(std::nearbyint(width)), int32_t(std::nearbyint(height)));
  };
}
