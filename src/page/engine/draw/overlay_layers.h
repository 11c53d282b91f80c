#pragma once
// The overlay layers a page paints over its content on the draw thread: the alert box, the
// toast stack, the hover hint, the progress rings, the inspector highlight, the upload box
// and the frame of a child pop box. Each draws through the caller's open painter on the
// target; the cached pictures (alert, hint, toast stack, upload box) get scenes of their own
// on their own bitmaps. installOverlayLayerDrawers puts them into the engine's drawers.
#include <cstdint>
#include <string>
#include <vector>

#include "page/engine/draw/overlay_state.h"

class QImage;
class QPainter;
class TWebHtml;

void drawAlert(TWebHtml& page, QImage* bmp, QPainter* canvas);
void drawToasts(TWebHtml& page, QImage* bmp, QPainter* canvas);
void drawHint(TWebHtml& page, QImage* bmp, QPainter* canvas);
void drawChildPopBoxFrame(TWebHtml& page, QImage* bmp, QPainter* canvas);
void drawProgressOverlays(TWebHtml& page, QImage* bmp, QPainter* canvas);
void drawDomInspectHighlight(TWebHtml& page, QImage* bmp, QPainter* canvas);
void drawPostFilePopBox(TWebHtml& page, QImage* bmp, QPainter* canvas);

void installOverlayLayerDrawers();

// The alert box as laid out for a surface width: box and button sizes, the body lines and
// where they go. A rich text (span tags) lays out no lines; its room holds two lines.
struct TAlertLayout {
  float boxWidth = 0, boxHeight = 0, titleHeight = 0;
  float okWidth = 0, cancelWidth = 0;
  bool hasCancel = false, richText = false;
  std::string cancelCaption;
  std::vector<std::string> lines;
  float lineWidth = 0, lineHeight = 32;
};
TAlertLayout accountAlertLayout(const TAlert& alert, float surfaceWidth);
// The lines a rich alert text shows in its room: tags dropped, at most two lines of 270
// pixels at size 14, the second ending in "..." when text is left over.
std::vector<std::string> alertRichTextLines(const std::string& text);

// The hint box for lines of height lineHeight whose widest is widest pixels.
inline float hintBoxWidth(float widest) { return widest + 10; }
inline float hintBoxHeight(float lineHeight, int32_t lines) { return (lineHeight + 5) * float(lines) + 10; }

// The inspector's fill colour for an element id.
TAlphaColor inspectFillColor(const std::string& domID);
