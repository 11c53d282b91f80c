/*
 * Converts between UTF-8, UTF-16 and code points, with one decoder, utf8Next, and one encoder,
 * utf8Append, under nearly all of it. The decoder moves at least one byte forward whenever it
 * returns true, so the loops over it end on any input. Bad input turns into U+FFFD instead of an
 * error, so a round trip does not restore such bytes.
 */
#include "runtime/utf.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

bool utf8Next(std::string_view s, std::size_t& pos, char32_t& cp) {
  if (pos >= s.size()) return false;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  }
  int extra;
  char32_t value;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1; value = b0 & 0x1F; minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2; value = b0 & 0x0F; minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3; value = b0 & 0x07; minimum = 0x10000;
  } else {
    cp = kReplacement;
    ++pos;
    return true;
  }
  // The last byte needed is at pos + extra. In a cut-off sequence only the lead byte is consumed:
  // E4 B8 at the end gives two U+FFFD, one for each byte.
  if (pos + extra >= s.size()) {
    cp = kReplacement;
    ++pos;
    return true;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      cp = kReplacement;
      ++pos;
      return true;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 decodes to 0,
  // below its minimum of 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    cp = kReplacement;
    ++pos;
    return true;
  }
  cp = value;
  pos += extra + 1;
  return true;
}

void utf8Append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one unit; four bytes give two.
  out.reserve(s.size());
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(s, pos, cp)) {
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Only a high unit directly followed by a low one is joined; a lone surrogate goes on to
    // utf8Append, which replaces it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    utf8Append(out, c);
  }
  return out;
}

std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0, pos = 0;
  char32_t cp;
  while (utf8Next(s, pos, cp)) ++n;
  return n;
}

std::u32string utf8CodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(s, pos, cp)) out.push_back(cp);
  return out;
}

std::size_t utf8ByteOffset(std::string_view s, std::size_t cpIndex) {
  std::size_t pos = 0;
  char32_t cp;
  for (std::size_t i = 0; i < cpIndex && utf8Next(s, pos, cp); ++i) {
  }
  return pos;
}

std::string utf8Copy(std::string_view s, std::size_t start, std::size_t count) {
  const std::size_t from = utf8ByteOffset(s, start);
  const std::string_view rest = s.substr(from);
  // The count is measured from the start of rest, so start + count is never summed and cannot
  // overflow.
  const std::size_t len = count == std::string::npos ? rest.size() : utf8ByteOffset(rest, count);
  return std::string(rest.substr(0, len));
}

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace {
locale_t caseLocale() {
  // Built once, on first use, and kept for the life of the process. With the "C" fallback only
  // ASCII letters change case.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

// Each code point maps to exactly one, so "ß" cannot become "SS". The byte length may still
// change, and each invalid byte comes out as a three-byte U+FFFD.
template <typename Map>
std::string mapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  char32_t cp;
  const locale_t loc = caseLocale();
  while (utf8Next(s, pos, cp)) utf8Append(out, static_cast<char32_t>(map(static_cast<wint_t>(cp), loc)));
  return out;
}
}  // namespace

std::string utf8LowerCase(std::string_view s) { return mapCase(s, towlower_l); }
std::string utf8UpperCase(std::string_view s) { return mapCase(s, towupper_l); }
