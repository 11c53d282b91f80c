#pragma once
// Row lists of a page: the list element and the drop-down rows of a combobox input, both
// painted from the element's display list into an off-screen bitmap that is then copied
// onto the page, with a hit region for the box, every drawn row, its check box, expand
// icon and buttons, the scroll thumb and the combobox icon. Draw thread only.
#include <cstdint>
#include <string>

class QImage;
class QPainter;
class TWebHtml;
struct TDom;

// Which work bitmap a box of rows is painted in (the host's numbering).
inline constexpr uint8_t kListItemBox = 5;       // a list element
inline constexpr uint8_t kInputComboboxBox = 6;  // a combobox drop-down

// A list element at its show area (plus the offsets) on the page bitmap.
void drawLabelList(TWebHtml& page, TDom* dom, QImage* bmp, QPainter* canvas, float offsetX, float offsetY);
// The box of rows with its top-left corner at (x, y), w x h pixels of the destination.
// canvas is the painter open on dest; null opens one for the copy. The hit regions lie at
// the drawn place less (shiftX, shiftY): the part of the offsets the registry's drawing
// matrix already accounts for.
void drawListItems(TWebHtml& page, TDom* dom, QImage* dest, QPainter* canvas, uint8_t kind, int32_t x, int32_t y,
                   int32_t w, int32_t h, float shiftX = 0, float shiftY = 0);
// The same routine under the name the page's combobox drawing uses.
inline void drawListBox(TWebHtml& page, TDom* dom, QImage* dest, QPainter* canvas, uint8_t kind, int32_t x, int32_t y,
                        int32_t w, int32_t h) {
  drawListItems(page, dom, dest, canvas, kind, x, y, w, h);
}

// Logs the text on "意见反馈" unless it is the text logged last by this routine.
void logFeedbackChanged(const std::string& text);
