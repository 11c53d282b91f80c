/*
 * Completes and reshapes hand-typed date-time texts, parses the fixed 19-character form and writes
 * UTC stamps. Normalising first turns the Chinese marks and both usual separators into one
 * notation, then makes sure there is a space between date and time, and finally repairs the date
 * piece by piece. Whatever is missing or unusable is taken from TNow, which reads the clock each
 * time one is constructed.
 */
#include "runtime/datetime_text.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
// There is at least one piece, and neighbouring separators give an empty one. An empty separator
// would match everywhere, so it leaves the text whole.
std::vector<std::string> cutAt(const std::string& text, std::string_view sep) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t p = text.find(sep); !sep.empty() && p != std::string::npos; p = text.find(sep, from)) {
    pieces.push_back(text.substr(from, p - from));
    from = p + sep.size();
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

std::string twoDigits(int v) { return ZeroPadded(std::to_string(v), 2); }

std::string joinPieces(const std::vector<std::string>& pieces, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += sep;
    out += pieces[i];
  }
  return out;
}

// Decodes the clock once, so a date and a time taken from the same object belong to the same
// moment.
struct TNow {
  TDateTimeParts p = DecodeDateTime(NowDateTime());
  std::string date(std::string_view sep) const {
    return std::to_string(p.year) + std::string(sep) + twoDigits(p.month) + std::string(sep) + twoDigits(p.day);
  }
  std::string time() const {
    std::string out = twoDigits(p.hour);
    out += ':';
    out += twoDigits(p.minute);
    out += ':';
    out += twoDigits(p.second);
    return out;
  }
};
}  // namespace

std::string normalizeDateTimeText(std::string_view text, std::string_view separator) {
  std::string s(TrimBlanks(text));
  if (s.empty()) {
    // One object serves both halves, so they cannot fall on either side of midnight.
    const TNow now;
    return now.date(separator).append(" ").append(now.time());
  }
  const std::string sep(separator);
  replaceAllText(s, "年", sep);
  replaceAllText(s, "月", sep);
  replaceAllText(s, "日", "");
  replaceAllText(s, "时", ":");
  replaceAllText(s, "分", ":");
  replaceAllText(s, "秒", "");
  replaceAllText(s, "-", sep);
  replaceAllText(s, "/", sep);
  replaceAllText(s, "  ", " ");

  // A text without a space is either a date, which gets the current time, or a time, which gets
  // today in front. A colon marks the time and the separator marks the date: "8时30分" has become
  // "8:30:" and counts as a time.
  if (s.find(' ') == std::string::npos) {
    if (s.find(':') == std::string::npos)
      s.append(" ").append(TNow().time());
    else if (sep.empty() || s.find(sep) == std::string::npos)
      s = TNow().date(sep).append(" ").append(s);
  }
  // Still without a space when the text held both a colon and the separator; the split below needs
  // one.
  if (s.find(' ') == std::string::npos) s.append(" ").append(TNow().time());

  const std::size_t space = s.find(' ');
  std::string date = s.substr(0, space);
  std::string time = s.substr(space + 1);
  // Marks at the end of a text leave a loose separator or colon: "2024年3月" is now "2024-3-" and
  // has to become "2024-3" to count as two pieces.
  if (!date.empty() && !sep.empty() && date.ends_with(sep)) date.erase(date.size() - sep.size());
  if (!time.empty() && time.back() == ':') time.pop_back();

  std::vector<std::string> pieces = cutAt(date, sep);
  if (pieces.size() == 2) {
    const int32_t year = TextToInt32Def(pieces[0], 0);
    // Year and month alone take today's day of the month.
    if (year >= 2000 && year <= 3000) pieces.push_back(twoDigits(TNow().p.day));
    date = joinPieces(pieces, sep);
  } else if (pieces.size() == 3) {
    // Any first piece below 2000 gives way to the current year, and so does one that is not a
    // number, since it reads as 0.
    if (TextToInt32Def(pieces[0], 0) < 2000) pieces[0] = std::to_string(TNow().p.year);
    date = joinPieces(pieces, sep);
  } else {
    date = TNow().date(sep);
  }

  // Cut again because the branches above may have rebuilt the date; this pass pads month and day
  // to two digits.
  pieces = cutAt(date, sep);
  if (pieces.size() > 2) {
    const TNow now;
    if (TextToInt32Def(pieces[0], 0) < 2000) pieces[0] = std::to_string(now.p.year);
    int32_t month = TextToInt32Def(pieces[1], 0);
    if (month < 1 || month > 12) month = now.p.month;
    if (month < 1 || month > 12) month = 1;
    int32_t day = TextToInt32Def(pieces[2], 0);
    if (day <= 0) day = now.p.day;
    if (day <= 0) day = 1;
    date = pieces[0] + sep + twoDigits(month) + sep + twoDigits(day);
  }
  return date.append(" ").append(time);
}

TDateTime parseDateTimeDef(std::string_view text, TDateTime def) {
  std::vector<std::size_t> at;  // byte offset of each code point, then the end
  std::size_t pos = 0;
  char32_t cp;
  while (at.size() < 20) {
    at.push_back(pos);
    if (!utf8Next(text, pos, cp)) break;
  }
  // Nineteen characters give twenty offsets, the last being the end of the text. A longer text
  // stops short of its end, and a shorter one yields fewer offsets.
  if (at.size() != 20 || at.back() != text.size()) return def;
  auto field = [&](int first, int count, uint16_t& out) {
    int32_t v;
    if (!TextToInt32(text.substr(at[first], at[first + count] - at[first]), v)) return false;
    out = static_cast<uint16_t>(v);  // a negative field wraps and fails the range test
    return true;
  };
  uint16_t y, mo, d, h, mi, s;
  if (!field(0, 4, y) || !field(5, 2, mo) || !field(8, 2, d) || !field(11, 2, h) || !field(14, 2, mi) ||
      !field(17, 2, s))
    return def;
  if (!(y > 1900 && y < 3000 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 && s < 60)) return def;
  TDateTime out = def;
  // The test above lets 2023-02-31 through; the encoder knows the month lengths and refuses it.
  return TryEncodeDateTime(y, mo, d, h, mi, s, 0, out) ? out : def;
}

// Fixed-width fields from the largest unit down make text order follow time order. 1500 gives
// "19700101-000001-500".
std::string utcStampText(int64_t unixMs) {
  const time_t seconds = time_t(unixMs / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, int(unixMs % 1000));
  return text;
}
