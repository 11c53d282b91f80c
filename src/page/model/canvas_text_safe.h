#pragma once
// Text measuring and drawing serialised across threads. Every thread owns one layout
// object of the installed engine (text_engine.h), made on its first call and freed when
// the thread ends; every call takes the one global text lock, configures the calling
// thread's layout in one update and reads or renders it. The same lock serialises the
// resizing and freeing of bitmaps (platform/bitmaps.h).
//
// Set-up and tear-down are explicit: before InitCanvasTextSafe and after
// FinalizeCanvasTextSafe the lock does not exist, every call does nothing and measuring
// gives 0.
#include <cstdint>
#include <mutex>
#include <string_view>

#include "page/model/geometry.h"
#include "page/model/text_engine.h"

class QPainter;

void InitCanvasTextSafe();
void FinalizeCanvasTextSafe();

// The global text lock; null before the set-up and after the tear-down. Callers that
// measure many times in a row take it once around their loop and use GetThreadTextLayout.
std::recursive_mutex* TextLayoutLock();
// The calling thread's layout of the current generation, made on first use; null without
// the lock. Call with the lock held.
TTextLayoutObject* GetThreadTextLayout();
// Rises whenever every layout is dropped (a new engine, the tear-down): what was measured
// under an earlier generation may not hold. Call with the lock held.
int32_t TextLayoutGeneration();
// The canvas's font and fill colour as the engine reads them. Call with the lock held.
TTextFont TextCanvasFont(QPainter* canvas);
TAlphaColor TextCanvasFillColor(QPainter* canvas);

// Width of a single-line text in the canvas's font; 0 for an empty text or no canvas,
// without waiting for the lock.
float SafeTextWidth(QPainter* canvas, std::string_view text);
// Sets rect's right and bottom to the text's measured extent, laid out within rect's size
// (a negative side counts as 0). flags is ignored.
void SafeMeasureText(QPainter* canvas, TRectF& rect, std::string_view text, bool wordWrap, uint32_t flags,
                     TTextAlign hAlign, TTextAlign vAlign);
// Renders the text in rect with the canvas's font and fill colour.
void SafeDrawText(QPainter* canvas, const TRectF& rect, std::string_view text, bool wordWrap, float opacity,
                  TTextAlign hAlign, TTextAlign vAlign);
// The shape of a canvas's fill-text call: SafeDrawText, flags ignored.
void SafeFillText(QPainter* canvas, const TRectF& rect, std::string_view text, bool wordWrap, float opacity,
                  uint32_t flags, TTextAlign hAlign, TTextAlign vAlign);
// Frees every thread's layout and starts a new generation: each thread makes a fresh
// layout on its next call.
void ResetThreadTextLayouts();
