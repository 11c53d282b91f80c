#pragma once
// Bitmap routines of the drawing code. A bitmap is a QImage in Format_ARGB32_Premultiplied
// owned through std::unique_ptr; a 0 x 0 bitmap is an empty image. Resizing and freeing
// take the global text lock (canvas_text_safe.h), so no bitmap changes under a text
// measurement or drawing of another thread.
#include <cstdint>
#include <memory>

#include "page/model/geometry.h"

class QImage;
class QPainter;

// The largest side of a drawing surface.
inline constexpr int32_t kMaxCanvasSide = 4960;

// Clears the reference first, then frees the bitmap under the text lock (without it once
// the lock is gone). Nothing for null.
void SafeFreeBitmap(std::unique_ptr<QImage>& bitmap);
void freeBitmapLocked(std::unique_ptr<QImage>& bitmap);

// Nothing unless 0 < w, h <= 4960. growOnly never shrinks: the new size is the larger of
// the current and the requested one in each direction. A resized bitmap starts
// transparent. A bitmap with an active painter, or one whose allocation fails, keeps its
// size; the failure is logged on "document_fill".
void setBmpCanvasSize(QImage* bitmap, int32_t w, int32_t h, bool growOnly);

// Recolours a one-colour icon: every pixel whose red, green or blue differs by more than 5
// from the top-left pixel becomes colour, every other one transparent; the result is drawn
// scaled to the box without smoothing. The target is a painter in use on the surface;
// nothing is drawn for a missing target or icon, or when the box starts at the surface's
// right edge. colour2 is not used.
void drawIcoBitmapTinted(QPainter* target, const QImage* icon, TAlphaColor colour, TAlphaColor colour2, float left,
                         float top, float width, float height);
void drawIcoBitmapTintedRect(QPainter* target, const QImage* icon, TAlphaColor colour, TAlphaColor colour2,
                             const TRectF& rect);
void drawIcoBitmapTintedRectSimple(QPainter* target, const QImage* icon, TAlphaColor colour, const TRectF& rect);

// A w x h copy whose every pixel is the per-channel average of the source pixels it covers
// (integer division of rows and columns, at least one each). Null for no source, an empty
// one, a side of 0 or less, or pixels that are not 32-bit.
std::unique_ptr<QImage> downscaleBitmap(const QImage* source, int32_t w, int32_t h);
