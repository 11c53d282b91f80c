#pragma once
// The empty-data placard of div texts and data tables: a drawn picture of an empty box with
// a caption under it. Any thread that owns the painter.
#include <string>

#include "page/model/geometry.h"

class QPainter;

// The 200 x 168 picture scaled by the smaller of `scale` (0 or less counts as 1) and what
// fits rect, centred in it, with the trimmed text ("没有找到数据" when empty) under it.
// Nothing without a canvas or for an empty rectangle.
void drawEmptyDataPlacard(QPainter* canvas, const TRectF& rect, const std::string& text, float scale);
// The picture alone in its own units (200 x 168), at the painter's current matrix.
void drawEmptyDataPicture(QPainter* canvas);
