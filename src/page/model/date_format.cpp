/*
 * Formats a date-time by walking the format text once and appending to the result. A turn of the
 * loop handles a quoted text, a separator, a plain character or a run of one code letter. The
 * position and the last code letter are carried from turn to turn.
 */
#include "page/model/date_format.h"

#include <algorithm>

#include "runtime/strings.h"

namespace {

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  // Fills up but does not cut: Pad(7, 2) is "07", while Pad(12, 1) stays "12".
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}


}  // namespace

std::string FormatDateTimeCodes(std::string_view format, TDateTime value, std::string_view dateSep,
                                std::string_view timeSep) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string out;
  char lastCode = 0;  // an "m" right after an hour code means minutes
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char lc = asciiLowerChar(c);
    if (c == '"' || c == '\'') {
      const std::size_t close = format.find(c, i + 1);
      // An unclosed quote takes the rest of the format as its text.
      const std::size_t end = close == std::string_view::npos ? format.size() : close;
      out.append(format.substr(i + 1, end - i - 1));
      i = end == format.size() ? end : end + 1;
      continue;
    }
    if (c == '/') {
      out.append(dateSep), ++i;
      continue;
    }
    if (c == ':') {
      out.append(timeSep), ++i;
      continue;
    }
    if (lc != 'y' && lc != 'm' && lc != 'd' && lc != 'h' && lc != 'n' && lc != 's' && lc != 'z') {
      out.push_back(c), ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < format.size() && asciiLowerChar(format[i + run]) == lc) ++run;
    // A longer run is split and its rest read on the next turn: "mmm" is "mm" followed by "m".
    std::size_t used = std::min<std::size_t>(run, lc == 'y' || lc == 'z' ? 4 : 2);
    switch (lc) {
      case 'y':
        out += used >= 3 ? Pad(p.year, 4) : Pad(p.year % 100, 2);
        break;
      case 'm':
        // Separators and copied text leave lastCode alone, so the "mm" of "hh:mm" is still
        // minutes.
        if (lastCode == 'h') out += Pad(p.minute, static_cast<int>(used));
        else out += Pad(p.month, static_cast<int>(used));
        break;
      case 'd': out += Pad(p.day, static_cast<int>(used)); break;
      case 'h': out += Pad(p.hour, static_cast<int>(used)); break;
      case 'n': out += Pad(p.minute, static_cast<int>(used)); break;
      case 's': out += Pad(p.second, static_cast<int>(used)); break;
      case 'z':
        // With 7 milliseconds "zzz" gives "007", while "zz" is two single codes and gives "77".
        used = run >= 3 ? 3 : 1;
        out += used == 3 ? Pad(p.msec, 3) : std::to_string(p.msec);
        break;
    }
    lastCode = lc;
    i += used;
  }
  return out;
}
