#pragma once
// The narrow seam between text measuring (canvas_text_safe.h) and the engine that shapes
// glyphs. The page model sees only this header: the Qt engine lives in platform/ and is
// installed by the program once the GUI application exists; tests install a fake.
//
// A canvas is a QPainter*, opaque here: only the engine reads its font and fill colour.
// Every call into an engine or a layout object is made under the text lock.
#include <cstdint>
#include <memory>
#include <string>

#include "page/model/geometry.h"

class QPainter;

// Alignment of text inside its box, in the order of the original's text alignments.
enum TTextAlign : uint8_t { ta_center, ta_leading, ta_trailing };

struct TTextFont {
  std::string family;  // as the page wrote it ("宋体", "" ...); the engine resolves it
  float size = 12;     // pixels on every screen
  bool bold = false, italic = false, underline = false, strikeOut = false;

  bool operator==(const TTextFont&) const = default;
};

// One configuration of a layout, applied in one update.
struct TTextLayoutSettings {
  TTextFont font;
  std::string text;  // UTF-8
  float maxWidth = 100000, maxHeight = 100000;  // a negative limit counts as 0
  bool wordWrap = false;
  TTextAlign hAlign = ta_leading, vAlign = ta_leading;
  // Read by render only.
  TPointF topLeft;
  TAlphaColor color = 0xFF000000u;
  float opacity = 1;
};

// One thread's layout object; used by that thread only, under the text lock.
class TTextLayoutObject {
 public:
  virtual ~TTextLayoutObject() = default;
  virtual void update(const TTextLayoutSettings& settings) = 0;
  // The laid-out text's extent: the widest line and the sum of the line heights.
  virtual float textWidth() = 0;
  virtual float textHeight() = 0;
  // Draws the lines inside the box at topLeft, placed by the alignments; a null canvas
  // draws nothing.
  virtual void render(QPainter* canvas) = 0;
};

class TTextEngine {
 public:
  virtual ~TTextEngine() = default;
  virtual std::unique_ptr<TTextLayoutObject> createLayout() = 0;
  // The canvas's font and the colour of its fill (never called with a null canvas).
  virtual TTextFont canvasFont(QPainter* canvas) = 0;
  virtual TAlphaColor canvasFillColor(QPainter* canvas) = 0;
};

// Replaces the engine; null installs the default, which measures every text as 0 by 0 and
// draws nothing. Every thread's layout is dropped (a new generation), so no layout of the
// old engine is used again.
void InstallTextEngine(std::shared_ptr<TTextEngine> engine);
