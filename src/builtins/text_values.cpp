// Text, number and date values: pinyin initials, search, substrings, zero fill, file
// extensions, the save dialog, the clock and money display.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "page/model/date_format.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/main_thread.h"
#include "runtime/pinyin.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"

namespace {
void chineseToChar(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (!a.empty()) result = getPinyinInitials(a[0]);
}

void indexOfText(std::string& result, TFunction* func, const std::string& callText) {
  result = "-1";
  const auto a = builtinArgs(func, callText);
  // The text to look for comes first and the text to search second; an empty search text answers
  // -1 instead of matching at 0.
  if (a.size() < 2 || a[0].empty()) return;
  const size_t at = a[1].find(a[0]);
  // find() gives a byte offset, while the page counts characters, so the characters before the
  // match are counted: "a" in "中文a" is at byte 6 but gets index 2.
  if (at != std::string::npos) result = std::to_string(utf8Length(std::string_view(a[1]).substr(0, at)));
}

void substringText(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.empty()) return;
  // A negative start would read before the text.
  const int64_t start = std::max<int64_t>(0, a.size() > 1 ? builtinInt(a, 1, 0) : 0);
  // Here -1 stands for the end of the text, whether the argument is missing or was passed as -1.
  int64_t end = a.size() > 2 ? builtinInt(a, 2, 0) : -1;
  // An end at or before the start yields one character: start 3 with end 2 becomes end 4. It also
  // keeps end - start positive before the cast to size_t.
  if (end != -1 && end <= start) end = start + 1;
  result = end == -1 ? utf8Copy(a[0], size_t(start)) : utf8Copy(a[0], size_t(start), size_t(end - start));
}

void trimText(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (!a.empty()) result = std::string(TrimBlanks(a[0]));
}

void getFixedLongString(std::string& result, TFunction* func, const std::string& callText) {
  result = "-1";
  const auto a = builtinArgs(func, callText);
  if (a.size() < 3) return;
  const int32_t width = builtinInt(a, 1, 0);
  const size_t have = utf8Length(a[2]);
  // Pads with zeros on the left, counted in characters: width 5 and "42" give "00042". Text that
  // is long enough comes back uncut. The width is tested for being positive first, because a
  // negative one would turn into a huge size_t.
  result = width > 0 && have < size_t(width) ? std::string(size_t(width) - have, '0') + a[2] : a[2];
}

void getExtName(std::string& result, TFunction* func, const std::string& callText) {
  result = "-1";
  const auto a = builtinArgs(func, callText);
  if (a.empty()) return;
  const std::string& name = a[0];
  // Searching for the dot and both separators at once finds whichever comes last: "x.tar.gz" gives
  // ".gz", while in "a.b/c" the slash is last and the result is empty.
  const size_t dot = name.find_last_of("./\\");
  result = dot != std::string::npos && name[dot] == '.' ? name.substr(dot) : std::string();
}

void chooseSavePath(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.empty() || a[0].empty()) return;
  const std::string filter = a[0], proposed = builtinArg(a, 1), ext = builtinArg(a, 2);
  std::string chosen;
  // The dialog runs on the main thread. The lambda uses this function's locals by reference, so
  // the call must not return before the lambda has run.
  SynchronizeToMainThread([&] {
    // A cancelled dialog yields an empty path, whatever it may have left in chosen.
    if (!pageFileDialog(true, filter, ext, proposed, chosen)) chosen.clear();
  });
  result = chosen;
}

void nowText(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  // An empty format is treated like a missing one.
  const std::string format = a.empty() || a[0].empty() ? std::string("YYYY-MM-DD HH:mm:ss") : a[0];
  result = FormatDateTimeCodes(format, NowDateTime(), "-", ":");
}

// "yyyy-mm-dd" with an optional blank and "hh:nn:ss", one or two digits per field after the
// year, a real date: whole seconds since 1899-12-30, so two values subtract exactly.
bool parseDateTimeSeconds(std::string_view text, int64_t& seconds) {
  size_t pos = 0;
  // Reads at most maxDigits digits and moves pos past them. A surplus digit is left for the next
  // separator test to fail on: in 2024-123-01 the month stops at 12 and sep('-') then meets the 3.
  // With 4 digits at most, out cannot overflow.
  auto field = [&](size_t minDigits, size_t maxDigits, int& out) {
    size_t n = 0;
    out = 0;
    while (pos < text.size() && n < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
      out = out * 10 + (text[pos++] - '0');
      ++n;
    }
    return n >= minDigits;
  };
  // Moves on only when the character matches.
  auto sep = [&](char c) { return pos < text.size() && text[pos] == c ? (++pos, true) : false; };
  int y = 0, m = 0, d = 0, hh = 0, nn = 0, ss = 0;
  if (!field(4, 4, y) || !sep('-') || !field(1, 2, m) || !sep('-') || !field(1, 2, d)) return false;
  // A date alone counts as midnight, but once anything follows, the full time is required:
  // "2024-01-02 10:30" is refused for its missing seconds.
  if (pos < text.size()) {
    if (!sep(' ') || !field(1, 2, hh) || !sep(':') || !field(1, 2, nn) || !sep(':') || !field(1, 2, ss)) return false;
    if (pos != text.size() || hh > 23 || nn > 59 || ss > 59) return false;
  }
  TDateTime date = 0;
  if (!TryEncodeDateTime(y, m, d, 0, 0, 0, 0, date)) return false;
  // The date was encoded without a time, so the cast gives whole days. 1900-01-01 is day 2, so
  // 1900-01-01 00:01:05 gives 2 * 86400 + 65 = 172865.
  seconds = int64_t(date) * 86400 + hh * 3600 + nn * 60 + ss;
  return true;
}

void secondsApart(std::string& result, TFunction* func, const std::string& callText) {
  result = "0";
  const auto a = builtinArgs(func, callText);
  if (a.size() != 2) return;
  int64_t from = 0, to = 0;
  // Unreadable text raises an error instead of answering "0", which would look like two equal
  // times.
  if (!parseDateTimeSeconds(TrimBlanks(a[0]), from)) throw std::runtime_error("invalid datetime: " + a[0]);
  if (!parseDateTimeSeconds(TrimBlanks(a[1]), to)) throw std::runtime_error("invalid datetime: " + a[1]);
  // Second minus first, so 10:00:00 and 10:01:30 on the same day give 90, and the reverse order
  // gives -90.
  result = std::to_string(to - from);
}

void absValue(std::string& result, TFunction* func, const std::string& callText) {
  result = "0";
  const auto a = builtinArgs(func, callText);
  if (a.size() != 1) return;
  const int64_t v = builtinInt(a, 0, 0);  // widened: the smallest 32-bit value has no 32-bit opposite
  result = std::to_string(v < 0 ? -v : v);
}

void bigNumber2SmallStr(std::string& result, TFunction* func, const std::string& callText) {
  result = "-1";
  const auto a = builtinArgs(func, callText);
  if (a.empty()) return;
  IBigNumber n = TBigNumber::New(builtinInt64(a, 0, 0), a.size() > 1 ? builtinInt(a, 1, 0) : 0);
  // The separator is switched on only by a third argument of 1; any other number leaves it as
  // New() set it.
  if (a.size() > 2 && builtinInt(a, 2, 0) == 1) n->UseSeparator();
  result = n->asString(-1);
}
}  // namespace

std::vector<TBuiltinEntry> textValueBuiltins() {
  return {{fn_ChineseToChar, chineseToChar},   {fn_indexOf, indexOfText},
          {fn_substring, substringText},       {fn_trim, trimText},
          {fn_getFixedLongString, getFixedLongString}, {fn_getExtName, getExtName},
          {fn_chooseSavePath, chooseSavePath}, {fn_now, nowText},
          {fn_secondsApart, secondsApart},     {fn_abs, absValue},
          {fn_bigNumber2SmallStr, bigNumber2SmallStr}};
}
