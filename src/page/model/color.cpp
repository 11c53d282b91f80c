/*
 * Turns colour texts into packed 32-bit values and back. ParseColorText answers from a small
 * per-thread memo where it can and otherwise runs ParseColorTextFresh, which strips and lowers the
 * text, picks the form by its opening characters and packs the channels through ARGBColor. A text
 * that fits no form gives 0, while a channel out of range is held to 0..255 rather than refused.
 * The memo is thread-local, so it needs no lock.
 */
#include "page/model/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "page/model/style_text.h"
#include "runtime/strings.h"

namespace {

// Clamps before narrowing: a bare cast would wrap 300 to 44 instead of holding it at 255.
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Red, green and blue parts: no number reads as 0, then held to a byte.
void ReadRgbParts(const std::string_view* parts, uint8_t rgb[3]) {
  for (int i = 0; i < 3; ++i) rgb[i] = ClampByte(TextToInt32Def(parts[i], 0));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the text is lower-cased before
}

TAlphaColor ParseHashColor(std::string_view hex) {
  int d[8];
  const std::size_t n = hex.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return 0;
  for (std::size_t i = 0; i < n; ++i)
    if ((d[i] = HexValue(hex[i])) < 0) return 0;
  // Alpha starts at 255, so the three- and six-digit forms come out opaque. A short digit is
  // doubled by * 17, as 15 * 17 = 255 and 8 * 17 = 136 (0x88); in the long forms two digits make a
  // byte, so "80" gives 8 * 16 + 0 = 128.
  uint8_t ch[4] = {0, 0, 0, 255};
  if (n <= 4)
    for (std::size_t i = 0; i < n; ++i) ch[i] = static_cast<uint8_t>(d[i] * 17);
  else
    for (std::size_t i = 0; i < n / 2; ++i) ch[i] = static_cast<uint8_t>(d[2 * i] * 16 + d[2 * i + 1]);
  return ARGBColor(ch[0], ch[1], ch[2], ch[3]);
}

bool IsDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A digit string as an integer; false when it is no digit string or does not fit.
bool ReadDigits(std::string_view s, int64_t& v) {
  // The digit test comes first because from_chars would accept a leading minus. An empty string
  // counts as 0, which lets ".5" and "1." through as numbers.
  if (!IsDigits(s)) return false;
  if (s.empty()) return v = 0, true;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

uint8_t ParseColorAlpha(std::string_view part) {
  const std::string_view p = TrimBlanks(part);
  std::size_t mark = p.find('.');
  if (mark == std::string_view::npos) mark = p.find(',');
  if (mark != std::string_view::npos) {
    const std::string_view frac = p.substr(mark + 1);
    int64_t whole = 0, fraction = 0;
    if (ReadDigits(p.substr(0, mark), whole) && ReadDigits(frac, fraction)) {
      const double value = static_cast<double>(whole) +
                           (frac.empty() ? 0.0 : static_cast<double>(fraction) / std::pow(10.0, frac.size()));
      // "0.5" gives 127.5, which rounds to 128 in the default rounding mode. Values outside the
      // open range fall through to the byte reading below.
      if (value > 0 && value < 1) return ClampByte(static_cast<int32_t>(std::nearbyint(value * 255)));
    }
  }
  return ClampByte(TextToInt32Def(p, 0));
}

namespace {
// The comma-separated parts of text into parts (at most kMost); their count, which may be
// more than kMost.
constexpr std::size_t kMostColorParts = 4;
// An empty text still counts as one part, and parts past the fourth are counted but not stored, so
// a caller can refuse "1,2,3,4,5" by its count of 5.
std::size_t SplitColorParts(std::string_view text, std::string_view (&parts)[kMostColorParts]) {
  std::size_t n = 0;
  for (std::size_t start = 0;; ++n) {
    const std::size_t at = text.find(',', start);
    if (n < kMostColorParts) parts[n] = text.substr(start, at == std::string_view::npos ? at : at - start);
    if (at == std::string_view::npos) return n + 1;
    start = at + 1;
  }
}
}  // namespace

namespace {
TAlphaColor ParseColorTextFresh(std::string_view text);

// A layout parses the same few colour texts (mostly the readers' defaults) for every
// element: the last answers per thread, by exact text.
struct TColorMemo {
  static constexpr std::size_t kSlots = 16, kLongest = 31;
  struct TSlot {
    uint8_t size = 0xFF;  // none
    char text[kLongest];
    TAlphaColor color = 0;
  };
  TSlot slots[kSlots];
};
thread_local TColorMemo t_colorMemo;

// Needs at least two characters, since it reads the last but one; ParseColorText sees to that.
// "#FFF" gives 28 + 105 + 350 + 770 + 70 = 1323, which is slot 11.
std::size_t colorMemoSlot(std::string_view t) {
  const auto at = [&](std::size_t i) { return std::size_t(uint8_t(t[i])); };
  return (t.size() * 7 + at(0) * 3 + at(t.size() / 2) * 5 + at(t.size() - 1) * 11 + at(t.size() - 2)) %
         TColorMemo::kSlots;
}
}  // namespace

TAlphaColor ParseColorText(std::string_view text) {
  if (text.size() < 2 || text.size() > TColorMemo::kLongest) return ParseColorTextFresh(text);
  TColorMemo::TSlot& slot = t_colorMemo.slots[colorMemoSlot(text)];
  // The raw text is the key, so "#FFF" and "#fff" are separate entries. Two texts that share a
  // slot replace each other, which costs a fresh parse but not a wrong colour, as both length and
  // bytes are compared. An unused slot's size of 0xFF cannot equal a length of at most 31.
  if (slot.size == text.size() && std::memcmp(slot.text, text.data(), text.size()) == 0) return slot.color;
  slot.color = ParseColorTextFresh(text);
  std::memcpy(slot.text, text.data(), text.size());
  slot.size = uint8_t(text.size());
  return slot.color;
}

namespace {
TAlphaColor ParseColorTextFresh(std::string_view text) {
  // Every element's layout reads several colours: short texts are lowered on the stack.
  const std::string_view t = TrimBlanks(text);
  char small[64];
  std::string large;
  char* out = small;
  if (t.size() > sizeof small) {
    large.resize(t.size());
    out = large.data();
  }
  std::size_t size = 0;
  for (char c : t)
    if (c != ' ') out[size++] = asciiLowerChar(c);
  if (size == 0) return 0;
  const std::string_view v(out, size);
  uint8_t rgb[3];
  std::string_view parts[kMostColorParts];
  if (v.starts_with("rgb(")) {
    // Cuts off the four opening characters and the last one: "rgb(1,2,3)" has 10, so 10 - 5 = 5
    // are kept, "1,2,3". The max keeps the unsigned subtraction from wrapping for a bare "rgb(",
    // which yields one empty part and so 0.
    if (SplitColorParts(v.substr(4, std::max<std::size_t>(v.size(), 5) - 5), parts) != 3) return 0;
    ReadRgbParts(parts, rgb);
    return RGBColor(rgb[0], rgb[1], rgb[2]);
  }
  if (v.starts_with("rgba(")) {
    const std::size_t n = SplitColorParts(v.substr(5, std::max<std::size_t>(v.size(), 6) - 6), parts);
    if (n != 3 && n != 4) return 0;
    ReadRgbParts(parts, rgb);
    const uint8_t a = n == 4 ? ParseColorAlpha(parts[3]) : 255;
    return ARGBColor(rgb[0], rgb[1], rgb[2], a);
  }
  if (v.starts_with("#")) return ParseHashColor(v.substr(1));
  return 0;
}
}  // namespace

TAlphaColor ARGBColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Each byte is widened before its shift, because it would otherwise promote to a signed int,
  // where an alpha of 255 shifted by 24 does not fit. Red at alpha 128 packs to 0x80FF0000.
  return (TAlphaColor(a) << 24) | (TAlphaColor(r) << 16) | (TAlphaColor(g) << 8) | b;
}

TAlphaColor RGBColor(uint8_t r, uint8_t g, uint8_t b) { return ARGBColor(r, g, b, 255); }

// Alpha is printed as a byte, not a fraction: 128 prints as "128", which has no decimal mark and
// so is read back as 128.
std::string ColorToRGBAText(TAlphaColor c) {
  return "RGBA(" + std::to_string((c >> 16) & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) + "," +
         std::to_string(c & 0xFF) + "," + std::to_string(c >> 24) + ")";
}
