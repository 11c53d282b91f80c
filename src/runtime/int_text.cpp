/*
 * Parses and pads decimal text. The three TextTo functions share parseInt, which tries a short
 * loop for plain digits and leaves blanks, signs and longer texts to from_chars; out is written
 * only on success.
 */
#include "runtime/int_text.h"

#include <charconv>

std::string_view TrimBlanks(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

namespace {
template <typename T>
bool parseInt(std::string_view text, T& out, bool allowMinus) {
  // Bare digits, by far the most common text, are read at once while they cannot overflow.
  if (!text.empty() && text.size() <= 9) {
    // Nine digits reach at most 999999999, below the 32-bit limit of 2147483647.
    T v = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      // Characters below "0" wrap to large unsigned values, so one comparison rejects both sides.
      const unsigned digit = unsigned(static_cast<unsigned char>(text[i])) - unsigned('0');
      if (digit > 9) break;
      v = T(v * 10 + T(digit));
    }
    if (i == text.size()) {
      out = v;
      return true;
    }
  }
  text = TrimBlanks(text);
  const bool plus = !text.empty() && text[0] == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty()) return false;
  // A "-" after a removed "+" fails here, so "+-5" is not read as -5.
  if (text[0] == '-' && (plus || !allowMinus)) return false;
  // from_chars takes a "-" but no "+"; a second sign must fail.
  if (text.size() > 1 && text[0] == '-' && (text[1] < '0' || text[1] > '9')) return false;
  T v{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  out = v;
  return true;
}
}  // namespace

bool TextToInt32(std::string_view text, int32_t& out) { return parseInt(text, out, true); }
bool TextToInt64(std::string_view text, int64_t& out) { return parseInt(text, out, true); }
bool TextToUInt64(std::string_view text, uint64_t& out) { return parseInt(text, out, false); }

std::string ZeroPadded(std::string digits, std::size_t width) {
  // The zeros go in after a leading "-": ("-42", 6) gets three at position 1 and becomes "-00042".
  if (digits.size() < width) digits.insert(digits.rfind('-', 0) == 0 ? 1 : 0, width - digits.size(), '0');
  return digits;
}
