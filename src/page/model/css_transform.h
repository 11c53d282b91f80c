#pragma once
// "transform" and "transform-origin" texts to a matrix relative to the element's box;
// transformed bounds, the point test of transformed hit regions, polygon clipping.
// Only "rotate", "translate", "translateX" and "translateY" are understood.
#include <string_view>

#include "page/model/geometry.h"

// "." decimals whatever the locale; finite and below 1e20 in magnitude. False leaves 0.
bool ParseCssNumber(std::string_view text, float& value);
// "%" of base, "px" or a bare number.
bool ParseCssLength(std::string_view text, float base, float& value);
// "grad", "deg", "rad", "turn"; a bare number only when it is 0. Reduced into (-2 pi, 2 pi).
bool ParseCssAngle(std::string_view text, float& radians);
// Functions separated by white space; the one written last acts first on a point.
// pureTranslate: a lone "translate(...)" function.
bool ParseCssTransform(std::string_view text, float width, float height, TMatrix& matrix, bool& pureTranslate);
// True only for a pure translation, giving its offsets.
bool ParseCssTranslate(std::string_view text, float width, float height, float& dx, float& dy);
bool OriginKeywordOffset(std::string_view word, float size, float& offset);
// The rect's centre unless the text names a valid origin.
void ParseTransformOrigin(std::string_view text, const TRectF& rect, float& x, float& y);
// The full matrix about the origin; false (identity) for a failed text, a pure translation
// (the layout moves those) and a result that is the identity.
bool CssTransformWithOrigin(std::string_view transform, std::string_view origin, const TRectF& rect,
                            TMatrix& matrix);
bool MatrixIsIdentity(const TMatrix& m);
TRectF PolygonBounds(const TPolygon& polygon);
TRectF TransformRect(const TRectF& rect, const TMatrix& matrix);
// For convex outlines of either winding; points within 0.001 of an edge's line count as on it.
bool PointInPolygon(TPointF point, const TPolygon& polygon);
// Sutherland-Hodgman against the left, right, top and bottom edges in turn.
TPolygon ClipPolygonToRect(const TPolygon& polygon, const TRectF& rect);
