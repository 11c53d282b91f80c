#pragma once
// The thumb of a drawn scroll bar.
#include "page/model/geometry.h"

class QPainter;

// A rounded rectangle (radius 4) in rgb(187,190,196) at opacity 0.7; nothing without a painter.
void drawScrollerThumb(QPainter* canvas, const TRectF& rect);
