#pragma once
// The "box-shadow" text of an element or tip, and the layered painting both draw it with:
// a few translucent rounded boxes, widest and faintest first.
#include <cstdint>
#include <string_view>

#include "page/model/geometry.h"

// Offsets and blur are held to this many pixels either way (the largest bitmap side), so
// no size worked out from a shadow can overflow.
inline constexpr float kShadowNumberLimit = 4960;

struct TBoxShadow {
  float offsetX = 0, offsetY = 4, blur = 12;
  TAlphaColor color = 0x2E000000u;  // rgba(0,0,0,0.18)
  bool ok = false;                  // at least two numbers were read
};

// Blanks separate tokens; "rgb(...)"/"rgba(...)" and "#..." give the colour; up to four
// numbers ("px" allowed) are kept: offset x, offset y, blur (not below 0), spread (unused).
// "inset" is passed over. Empty, "none" or fewer than two numbers: ok stays false.
TBoxShadow parseBoxShadow(std::string_view text);
void parseBoxShadow(std::string_view text, float& offsetX, float& offsetY, float& blur, TAlphaColor& colour,
                    bool& ok);

// 1 layer for a blur of 1 or less, else blur / 3 to the nearest integer within 2 .. 5.
int32_t shadowLayerCount(float blur);
// Layer n of `layers` (n = layers is the outermost): how far it reaches past the box.
float shadowLayerSpread(float blur, int32_t n, int32_t layers);
// The shadow colour with its alpha times 0.42 / n, to the nearest integer within 1 .. 255.
TAlphaColor shadowLayerColor(TAlphaColor colour, int32_t n);
