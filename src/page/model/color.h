#pragma once
// The one colour parser of the program and the colour constructors and printer.
// 0 (transparent black) is both "no colour" and the answer to every text not accepted.
#include <cstdint>
#include <string>
#include <string_view>

#include "page/model/geometry.h"

// "rgb(r,g,b)", "rgba(r,g,b,a)", "#rgb", "#rgba", "#rrggbb", "#rrggbbaa"; case and blanks
// do not matter; no colour names. Never throws.
TAlphaColor ParseColorText(std::string_view text);
// The alpha part of "rgba(": a fraction strictly between 0 and 1 scales to 0..255,
// anything else is read as a byte value.
uint8_t ParseColorAlpha(std::string_view part);
TAlphaColor ARGBColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
TAlphaColor RGBColor(uint8_t r, uint8_t g, uint8_t b);
// "RGBA(r,g,b,a)", read back to the same colour by ParseColorText.
std::string ColorToRGBAText(TAlphaColor color);
