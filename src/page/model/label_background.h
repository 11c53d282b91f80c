#pragma once
// Irregular label outlines painted instead of an element's rectangular background:
// 1 torn paper edge, 2 ticket with serrated sides, 3 rough patch.
#include <cstdint>
#include <string_view>

#include "page/model/geometry.h"

// 1, 2 or 3; every other number and every text that is no number gives 1.
// (Callers store 0, an ordinary background, for an empty value.)
uint8_t ParseLabelBackgroundStyle(std::string_view text);
// Not closed explicitly; empty for a rect without width or height. Styles other
// than 2 and 3 give the style-1 outline.
TPolygon BuildLabelPolygon(const TRectF& rect, uint8_t style);
