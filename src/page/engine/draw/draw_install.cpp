#include "page/engine/draw/element_draw.h"
#include "page/engine/draw/list_draw.h"
#include "page/engine/draw/overlay_layers.h"
#include "page/engine/engine_hooks.h"

void installElementDrawers() {
  TPageEngineHooks::TDrawers& d = PageEngineHooks().drawers;
  d.drawLabelList = drawLabelList;
  d.drawLabelTimeline = drawLabelTimeline;
  d.drawLabelImage = drawLabelImg;
  d.drawLabelQr = drawLabelQr;
  d.drawLabelImageView = drawLabelImageView;
  d.drawLabelChart = drawLabelChart;
  d.drawLabelDiv = drawLabelDiv;
  d.drawAlertBox = drawAlert;
  d.drawHint = drawHint;
  d.drawToasts = drawToasts;
}
