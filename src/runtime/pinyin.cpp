#include "runtime/pinyin.h"

#include <iconv.h>

#include <algorithm>

#include "runtime/pinyin_table.h"
#include "runtime/utf.h"

namespace {
struct TRange {
  uint16_t last;
  char letter;
};

// GB2312 level 1 is ordered by pinyin: each row ends a letter's range, the first
// starting at 0xB0A1. There are no rows for I, U and V.
constexpr uint16_t kFirstCode = 0xB0A1;
constexpr TRange kRanges[] = {
    {0xB0C4, 'A'}, {0xB2C0, 'B'}, {0xB4ED, 'C'}, {0xB6E9, 'D'}, {0xB7A1, 'E'}, {0xB8C0, 'F'},
    {0xB9FD, 'G'}, {0xBBF6, 'H'}, {0xBFA5, 'J'}, {0xC0AB, 'K'}, {0xC2E7, 'L'}, {0xC4C2, 'M'},
    {0xC5B5, 'N'}, {0xC5BD, 'O'}, {0xC6D9, 'P'}, {0xC8BA, 'Q'}, {0xC8F5, 'R'}, {0xCBF9, 'S'},
    {0xCDD9, 'T'}, {0xCEF3, 'W'}, {0xD1B8, 'X'}, {0xD4D0, 'Y'}, {0xD7F9, 'Z'},
};

// One converter per thread: iconv descriptors are not safe to share.
class TGbkEncoder {
 public:
  TGbkEncoder() : cd_(iconv_open("GBK", "UTF-16LE")) {}
  ~TGbkEncoder() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // The GBK bytes of one BMP code unit; empty when GBK has none.
  std::string_view encode(char16_t unit) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return {};
    char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    char* inp = in;
    size_t inLeft = 2;
    char* outp = out_;
    size_t outLeft = sizeof out_;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return {};
    return std::string_view(out_, sizeof out_ - outLeft);
  }

 private:
  iconv_t cd_;
  char out_[8];
};

}  // namespace

char lookupPinyinInitial(char16_t unit) {
  const TPinyinEntry* end = kPinyinTable + kPinyinTableSize;
  const TPinyinEntry* it =
      std::lower_bound(kPinyinTable, end, unit, [](const TPinyinEntry& e, char16_t u) { return e.code < u; });
  return it != end && it->code == unit ? it->letter : ' ';
}

namespace {
char initialOf(std::string_view gbk, char16_t unit) {
  if (gbk.size() < 2) return ' ';
  const uint16_t code = static_cast<uint16_t>(static_cast<unsigned char>(gbk[0]) << 8 | static_cast<unsigned char>(gbk[1]));
  if (code >= kFirstCode)
    for (const TRange& r : kRanges)
      if (code <= r.last) return r.letter;
  return lookupPinyinInitial(unit);
}
}  // namespace

char getPinyinInitial(std::string_view gbk) {
  if (gbk.size() < 2) return ' ';
  // The per-character table is keyed by code point: decode the GBK bytes back.
  char16_t unit = 0;
  iconv_t cd = iconv_open("UTF-16LE", "GBK");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    char in[2] = {gbk[0], gbk[1]};
    char out[4];
    char* inp = in;
    char* outp = out;
    size_t inLeft = 2, outLeft = sizeof out;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 2)
      unit = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
    iconv_close(cd);
  }
  return initialOf(gbk.substr(0, 2), unit);
}

std::string getPinyinInitials(std::string_view text) {
  thread_local TGbkEncoder encoder;
  std::u16string units = utf8ToUtf16(text);
  for (char16_t& c : units) {
    if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) continue;  // ASCII has no initial
    const char letter = initialOf(encoder.encode(c), c);
    if (letter != ' ') c = static_cast<char16_t>(letter);
  }
  return utf16ToUtf8(units);
}
