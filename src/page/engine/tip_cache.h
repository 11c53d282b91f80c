#pragma once
// The cached picture of one bubble tip and where its parts lie inside the bitmap.
#include <string>

#include "page/model/value_types.h"
#include "platform/dom_cache.h"

struct TTipCacheDraw {
  TDomCacheDraw draw;         // keystring: the signature of the last build
  TDomStyleArea buttonArea;   // inside the bitmap; zeros without a button
  bool hasButton = false;
  float arrowTipX = 0, arrowTipY = 0;  // the arrow's point
  float boxOx = 0, boxOy = 0;          // the box's top-left corner
  float boxW = 0, boxH = 0;
};
