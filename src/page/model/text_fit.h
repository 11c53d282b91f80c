#pragma once
// Fitting a text into a width, breaking it into lines, drawing it through the serialised
// text path and easing a slide-in. Measuring runs on the calling thread's own layout under
// the global text lock, so any thread may call these.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/text_engine.h"

// The whole text when it fits maxWidth, else its longest prefix of whole characters whose
// width stays half a font size clear of maxWidth. width and height are what the caller
// should reserve: for the whole text its width raised to a whole number plus 2, for a cut
// prefix its width plus one font size. Empty text (after the entities) gives "" and 0 x 0.
// An empty family is "宋体".
std::string fitTextToWidth(std::string_view text, float fontSize, bool bold, float maxWidth, float& width,
                           float& height, std::string_view fontFamily = "");
// While a pass is open on a thread, fitTextToWidth on that thread keeps every measured
// text's extent by font and text, so a text laid out many times in a pass (repeated
// labels, the prefixes a cut probes) is shaped once. The outermost pass empties the
// cache when it starts and when it ends, and a new text engine drops it; outside a pass
// every text is measured afresh.
class TTextMeasurePass {
 public:
  TTextMeasurePass();
  ~TTextMeasurePass();
  TTextMeasurePass(const TTextMeasurePass&) = delete;
  TTextMeasurePass& operator=(const TTextMeasurePass&) = delete;
};
// Off: every text is measured afresh even inside a pass, as the reference (tests).
void SetTextMeasureCacheEnabled(bool enabled);
// Breaks the text at "<br>" (four spellings), "<b>" and "<B>", then wraps each piece into
// lines of maxWidth; consecutive marks give no empty line, and the rest of a piece of
// which nothing fits is dropped. maxLineWidth is the largest reported line width.
std::vector<std::string> wrapTextLines(std::string_view text, float fontSize, bool bold, float maxWidth,
                                       float& maxLineWidth);
void canvasDrawText(QPainter* canvas, const TRectF& rect, std::string_view text, bool wordWrap, float opacity,
                    TTextAlign hAlign, TTextAlign vAlign);
void canvasFillText(QPainter* canvas, const TRectF& rect, std::string_view text, bool wordWrap, float opacity,
                    uint32_t flags, TTextAlign hAlign, TTextAlign vAlign);
// Position of an ease-out movement of 300 ms towards target; halves go to the even neighbour.
int32_t easeOutCubic300(int64_t startTick, int64_t nowTick, int32_t target);
// Frees the per-thread text layouts (at the main window's destruction).
void releaseSharedTextLayouts();
