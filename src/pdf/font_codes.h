#pragma once
// The six-letter subset tag of a font, the hexadecimal glyph codes of a text, and the
// ToUnicode CMap that maps those codes back to characters.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/pdf_error.h"

struct TFontRes;

std::string SubsetTag(int32_t ASequence);
// Four uppercase hex digits of the subset's glyph number per code point.
std::string GlyphHexText(const TFontRes& AFont, std::string_view AText);
TPdfBytes BuildToUnicodeCMap(const TFontRes& AFont);
