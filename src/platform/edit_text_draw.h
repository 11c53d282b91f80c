#pragma once
// The text being edited in an input, drawn in the edit area on the caller's painter.
#include <cstdint>

#include "page/model/text_engine.h"

class QPainter;
struct THtmlEditInfo;

// A text layout (TDomLayout, dl_left for any value outside the nine) as the horizontal and
// vertical alignment of text in its box.
void layoutTextAlign(uint8_t layout, TTextAlign& h, TTextAlign& v);

// Draws info's text (wrapped into lines of font.lineHeight when wordwarp; a password
// input's text masked, one password character per character) and sets info->cursorX to
// the width of the first textpositon characters of the caret's line. x and y, when not 0,
// replace the text box's left (and its tree indent) and top. Nothing without a painter,
// an edit info or its region id. The painter keeps the edit font and fill colour.
void drawEditInfoText(QPainter* canvas, THtmlEditInfo* info, float x, float y);
