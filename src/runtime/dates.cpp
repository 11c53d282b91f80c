/*
 * Recognises loosely written dates and prints them in fixed forms. A text is cut at its first
 * space, then three readers try the date part in turn: digit runs taken as year, month, day;
 * pieces around one separator, with the year first or last; and bare numbers. The first reader to
 * find a date in range wins, so their order decides how an ambiguous text is read. A reader that
 * fails may leave values in the TParsedDate they share, and the next one overwrites them.
 */
#include "runtime/dates.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace {
struct TParsedDate {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasTime = false;
};

struct TDateParts {
  std::string_view date, time;
  bool hasTime = false;
};

// Only the first space counts; whatever follows it, further spaces included, is the time part.
TDateParts splitAtSpace(std::string_view text) {
  const std::size_t sp = text.find(' ');
  if (sp == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, sp), text.substr(sp + 1), true};
}

// Maximal runs of ASCII digits; a run too long for 32 bits reads as 0.
std::vector<int32_t> splitDigitRuns(std::string_view s) {
  std::vector<int32_t> runs;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] < '0' || s[i] > '9') {
      ++i;
      continue;
    }
    const std::size_t b = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    int32_t v = 0;
    if (std::from_chars(s.data() + b, s.data() + i, v).ec != std::errc()) v = 0;
    runs.push_back(v);
  }
  return runs;
}

int32_t expandYear(int32_t y) {
  if (y >= 100) return y;
  return y >= 30 ? 1900 + y : 2000 + y;
}

bool isValidDate(const TParsedDate& d) {
  return d.year >= 1900 && d.year <= 2100 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month);
}

bool isValidTime(const TParsedDate& d) {
  return d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 59;
}

// Fields without a digit run stay zero, so "8:30" reads as 08:30:00, and runs after the third are
// ignored. Ranges are not checked here; valid() does that afterwards.
void readTime(const TDateParts& parts, TParsedDate& d) {
  d.hasTime = parts.hasTime;
  d.hour = d.minute = d.second = 0;
  if (!parts.hasTime || parts.time.empty()) return;
  const std::vector<int32_t> t = splitDigitRuns(parts.time);
  if (t.size() > 0) d.hour = t[0];
  if (t.size() > 1) d.minute = t[1];
  if (t.size() > 2) d.second = t[2];
}

bool valid(const TParsedDate& d) { return isValidDate(d) && (!d.hasTime || isValidTime(d)); }

// Takes the runs strictly as year, month, day and lets the range check turn away other orders.
// "01/02/2024" becomes year 2001, month 2, day 2024 and is left to the next reader, while
// "01/02/24" is accepted here as 2001-02-24.
bool parseDateByMarks(const TDateParts& parts, TParsedDate& d) {
  std::string date(parts.date);
  replaceAllText(date, "年", "-");
  replaceAllText(date, "月", "-");
  replaceAllText(date, "日", "");
  replaceAllText(date, "号", "");
  const std::vector<int32_t> n = splitDigitRuns(date);
  if (n.size() >= 3) {
    d.year = expandYear(n[0]);
    d.month = n[1];
    d.day = n[2];
    readTime(parts, d);
    return valid(d);
  }
  if (n.size() == 2) {
    // Year and month alone stand for the first of that month. The time fields are set to zero, so
    // checking the date is enough.
    d = TParsedDate{expandYear(n[0]), n[1], 1, 0, 0, 0, parts.hasTime};
    return isValidDate(d);
  }
  return false;
}

// Tries one separator at a time; one that gives no valid date only moves the search on to the
// next.
bool parseDateBySeparator(const TDateParts& parts, TParsedDate& d) {
  for (char sep : {'-', '/', '.', '\\'}) {
    if (parts.date.find(sep) == std::string_view::npos) continue;
    // The first three pieces and what separates them.
    std::size_t cut = 0;
    int found = 0;
    for (std::size_t i = 0; i < parts.date.size() && found < 3; ++i)
      if (parts.date[i] == sep && ++found == 3) cut = i;
    // Two separators are needed for three pieces. With a third one the text is cut there:
    // "01-02-2024-7" is read as "01-02-2024".
    if (found < 2) continue;
    const std::vector<int32_t> n = splitDigitRuns(found == 3 ? parts.date.substr(0, cut) : parts.date);
    if (n.size() < 3) continue;
    const int32_t a = n[0], b = n[1], c = n[2];
    if (a >= 32 && a <= 2100) {
      d.year = expandYear(a), d.month = b, d.day = c;
    } else if (c >= 32 && c <= 2100) {
      // The year is last, as in "1/2/99", which gives 1999-01-02. A first number of 1..12 is taken
      // as the month; "15/1/2024" has 15 there, so it becomes the day.
      d.year = expandYear(c);
      if (a >= 1 && a <= 12)
        d.month = a, d.day = b;
      else
        d.day = a, d.month = b;
    } else {
      d.year = expandYear(a), d.month = b, d.day = c;
    }
    readTime(parts, d);
    if (valid(d)) return true;
  }
  return false;
}

// Reads compact dates of eight or six digits, or three runs divided by other characters.
bool parseDateByNumbers(const TDateParts& parts, TParsedDate& d) {
  const std::vector<int32_t> n = splitDigitRuns(parts.date);
  if (n.size() == 1) {
    const int32_t v = n[0];
    if (v >= 10000000 && v <= 99999999)
      d.year = v / 10000;
    else if (v >= 100000 && v <= 999999)
      d.year = expandYear(v / 10000);
    else
      return false;
    // The last four digits hold month and day: for 20240115 the remainder is 115, giving month 1
    // and day 15.
    d.month = v % 10000 / 100;
    d.day = v % 100;
  } else if (n.size() >= 3) {
    d.year = n[0] >= 1000 && n[0] <= 2100 ? n[0] : expandYear(n[0]);
    d.month = 10 * (n[1] / 100) + n[1] % 100;
    d.day = 10 * (n[2] / 100) + n[2] % 100;
  } else {
    return false;
  }
  readTime(parts, d);
  return valid(d);
}

bool parseDate(std::string_view text, TParsedDate& d) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  const TDateParts parts = splitAtSpace(text);
  return parseDateByMarks(parts, d) || parseDateBySeparator(parts, d) || parseDateByNumbers(parts, d);
}
}  // namespace

// The output is cleared first, so a refused text cannot leave an earlier result in it. Parsing has
// bounded every field by then, which keeps the longest form well within the buffer.
bool formatDateText(std::string_view text, std::string& out, uint8_t mode) {
  out.clear();
  TParsedDate d;
  if (!parseDate(text, d)) return false;
  char buf[48];
  switch (mode) {
    case 1:
      std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", d.year, d.month, d.day, d.hour, d.minute,
                    d.second);
      break;
    case 3:
      if (d.hasTime)
        std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", d.hour, d.minute, d.second);
      else
        std::snprintf(buf, sizeof buf, "00:00:00");
      break;
    case 4:
      std::snprintf(buf, sizeof buf, "%.4d-%.2d", d.year, d.month);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d", d.year, d.month, d.day);
  }
  out = buf;
  return true;
}

// The day of the text is replaced by the length of its month: "2024-2" gives "2024-02-29".
std::string getMonthEndText(std::string_view text) {
  TParsedDate d;
  if (!parseDate(text, d)) return {};
  char buf[24];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d", d.year, d.month, DaysInMonth(d.year, d.month));
  return buf;
}

// Works on the characters alone, without parsing or padding: "2024年1月15日" with "/" gives
// "2024/1/15". A mark that already equals the separator is left alone.
std::string formatDateSeparator(std::string_view text, std::string_view separator) {
  std::string s(text);
  replaceAllText(s, "年", separator);
  replaceAllText(s, "月", separator);
  replaceAllText(s, "日", "");
  if (separator != "/") replaceAllText(s, "/", separator);
  if (separator != "-") replaceAllText(s, "-", separator);
  return s;
}
