/*
 * Reads a box-shadow text into offsets, blur and colour, and works out the layers that imitate the
 * blur. A caller parses first, takes the layer count from the blur, then asks for the spread and
 * colour of each layer n from 1 up to that count.
 */
#include "page/engine/box_shadow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "page/model/color.h"
#include "page/model/css_transform.h"
#include "page/model/style_text.h"
#include "runtime/strings.h"

namespace {

// at must not exceed text.size(), or the unsigned subtraction wraps round.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  return text.size() - at >= word.size() && asciiSameText(text.substr(at, word.size()), word);
}

}  // namespace

TBoxShadow parseBoxShadow(std::string_view text) {
  // Parsed once: every element's bounds ask, most of them without a shadow.
  static const TAlphaColor kDefaultColor = ParseColorText("rgba(0,0,0,0.18)");
  TBoxShadow s;
  s.color = kDefaultColor;
  const std::string_view t = TrimBlanks(text);
  if (t.empty() || asciiSameText(t, "none")) return s;
  float numbers[4] = {};
  int count = 0;
  size_t i = 0;
  while (i < t.size()) {
    if (static_cast<unsigned char>(t[i]) <= 32) {
      ++i;
      continue;
    }
    if (startsWithNoCase(t, i, "rgba") || startsWithNoCase(t, i, "rgb")) {
      // Taken up to the ")" in one go because the colour may contain blanks; without a ")" it
      // takes the rest of the text.
      const size_t close = t.find(')', i);
      const size_t end = close == std::string_view::npos ? t.size() : close + 1;
      s.color = ParseColorText(t.substr(i, end - i));
      i = end;
      continue;
    }
    size_t end = i;
    while (end < t.size() && static_cast<unsigned char>(t[end]) > 32) ++end;
    std::string token(t.substr(i, end - i));
    i = end;
    if (token[0] == '#') {
      s.color = ParseColorText(token);
      continue;
    }
    if (token.size() >= 2 && asciiSameText(std::string_view(token).substr(token.size() - 2), "px"))
      token.resize(token.size() - 2);
    // The count test also protects numbers, which has room for four.
    if (asciiSameText(token, "inset") || count >= 4) continue;
    float v = 0;
    // Page styles come from the server: only finite numbers, held within the limit.
    if (ParseCssNumber(token, v)) numbers[count++] = std::clamp(v, -kShadowNumberLimit, kShadowNumberLimit);
  }
  // The offsets and blur keep their defaults here, though a colour already read stays in s.
  if (count < 2) return s;
  s.offsetX = numbers[0];
  s.offsetY = numbers[1];
  if (count >= 3) s.blur = std::max(numbers[2], 0.0f);
  s.ok = true;
  return s;
}

void parseBoxShadow(std::string_view text, float& offsetX, float& offsetY, float& blur, TAlphaColor& colour,
                    bool& ok) {
  const TBoxShadow s = parseBoxShadow(text);
  offsetX = s.offsetX, offsetY = s.offsetY, blur = s.blur, colour = s.color, ok = s.ok;
}

int32_t shadowLayerCount(float blur) {
  if (blur <= 1) return 1;
  // A blur of 12 gives 4 layers; 20 gives 7, held to 5.
  return std::clamp(int32_t(std::nearbyint(blur / 3)), 2, 5);
}

float shadowLayerSpread(float blur, int32_t n, int32_t layers) {
  // With blur 12 and 4 layers, layer 1 reaches 1.5 and layer 4 reaches 6, half the blur.
  return blur * float(n) / float(layers) * 0.5f;
}

TAlphaColor shadowLayerColor(TAlphaColor colour, int32_t n) {
  // n must be at least 1. Alpha 46 gives 19 for layer 1 and 5 for layer 4.
  const double a = std::nearbyint(double(colour >> 24) * 0.42 / double(n));
  const uint32_t alpha = uint32_t(std::clamp(a, 1.0, 255.0));
  return (colour & 0x00FFFFFFu) | (alpha << 24);
}
