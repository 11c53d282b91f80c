/*
 * Reads decimal text into scaled 64-bit integers, calculates with them and writes them back as
 * digits or as Chinese money text. Text goes through parseScaled, which tries a short plain
 * reading before the full one, and comes out through formatScaled. Arithmetic first brings the
 * object and its argument to the same places, then works on the integers; division and the money
 * text go through double instead. The chained calls change the shared object itself and return it,
 * so a later call sees the places and style left by an earlier one.
 */
#include "runtime/big_number.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {
// The scaled integer at other places: appended zeros or truncated digits; 0 when the
// result leaves the 64-bit range.
int64_t rescaled(int64_t v, int32_t from, int32_t to) {
  if (from < 0) from = 0;
  if (to < 0) to = 0;
  if (v == 0 || from == to) return v;
  const int32_t diff = to > from ? to - from : from - to;
  // 10^18 is the largest power of ten that fits. With a greater difference, scaling up any value
  // but 0 overflows and scaling down leaves nothing, so 0 is the result both ways.
  if (diff > 18) return 0;
  int64_t p = 1;
  for (int32_t i = 0; i < diff; ++i) p *= 10;
  // Integer division drops digits toward zero: -1299 from two places to none gives -12.
  if (to < from) return v / p;
  int64_t out = 0;
  return __builtin_mul_overflow(v, p, &out) ? 0 : out;
}

// Goes through the decimal text rather than dividing by a power of ten. It is written without
// separators and with zero as "0", so that it can be read back as a number.
double asDouble(int64_t value, int32_t places) {
  double d = 0;
  return TextToFloat(formatScaled(value, places, 0, false), d) ? d : 0;
}

// Writes each digit with its unit, then shortens the runs of zeros by replacement. Takes at most
// 15 digits, one for each unit; asBigText keeps larger amounts out.
std::string chineseMoneyText(uint64_t cents) {
  static constexpr std::string_view kDigits[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
  static constexpr std::string_view kUnits[] = {"万", "仟", "佰", "拾", "亿", "仟", "佰", "拾",
                                                "万", "仟", "佰", "拾", "元", "角", "分"};
  const std::string digits = std::to_string(cents);
  // Lines the last digit up with 分. For 100250 the offset is 9, so the text starts as
  // 壹仟零佰零拾贰元伍角零分.
  const std::size_t lead = 15 - digits.size();
  std::string s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    s += kDigits[digits[i] - '0'];
    s += kUnits[lead + i];
  }
  // The order matters, and some rules come twice because shortening a run of zeros brings new
  // pairs together. For a hundred million 元, 壹亿零零零零万 becomes 壹亿零零零万, 壹亿零万, 壹亿万 and at last 壹亿.
  static constexpr std::pair<std::string_view, std::string_view> kRules[] = {
      {"零元", "元"}, {"零拾", "零"}, {"零佰", "零"}, {"零仟", "零"}, {"零万", "万"},
      {"零亿", "亿"}, {"亿万", "亿"}, {"零零零", "零"}, {"零零", "零"}, {"零万", "万"},
      {"零亿", "亿"}, {"亿万", "亿"}, {"零元", "元"},
  };
  for (const auto& [from, to] : kRules) replaceAllText(s, from, to);
  // Looks for 零分 before the next step removes it. 100 cents end as 壹元整, while 105 keep the zero
  // between: 壹元零伍分.
  replaceAllText(s, "零角", s.find("零分") != std::string::npos ? "整" : "零");
  replaceAllText(s, "零分", "");
  if (s.ends_with("角")) s += "整";
  return s;
}

// The plain form: [-]digits[.digits] taken whole, at most 18 digits read (so no overflow).
// False for anything else, which the full reading below decides.
bool parsePlainScaled(std::string_view text, std::size_t keep, int64_t& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  uint64_t v = 0;
  std::size_t digits = 0;
  // May wrap on a long run of digits. This is harmless, as the arithmetic is unsigned and the
  // digit count below then rejects the result.
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) v = v * 10 + static_cast<unsigned>(*p - '0');
  std::size_t fraction = 0;
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (fraction == keep) continue;  // truncated
      v = v * 10 + static_cast<unsigned>(*p - '0');
      ++fraction;
      ++digits;
    }
  }
  // Counts the zeros still to be appended as well, so the value stays below 10^18. Fraction digits
  // cut off are not counted: "12.345" at two places uses four and gives 1234.
  if (p != end || digits + (keep - fraction) > 18) return false;
  for (; fraction < keep; ++fraction) v *= 10;
  out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}
}  // namespace

bool separatorsGroupThousands(std::string_view text) {
  const std::size_t first = text.find(',');
  if (first == std::string_view::npos) return true;
  const std::size_t dot = text.find('.');
  // A "," after the point groups nothing.
  if (dot != std::string_view::npos && dot < text.rfind(',')) return false;
  const std::string_view whole = text.substr(0, dot);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The one run of digits and "," that holds them all.
  std::size_t begin = first, end = first;
  while (begin > 0 && digit(whole[begin - 1])) --begin;
  while (end < whole.size() && (digit(whole[end]) || whole[end] == ',')) ++end;
  // A second run with its own "," further on, as in "1,000 2,000", is refused.
  if (whole.find(',', end) != std::string_view::npos) return false;
  std::size_t digits = 0;
  bool grouped = false;
  for (std::size_t i = begin; i < end; ++i) {
    if (whole[i] != ',') {
      ++digits;
      continue;
    }
    // The first group may have one to three digits and each later one exactly three. "1000,5"
    // fails here with four digits before its ",".
    if (grouped ? digits != 3 : digits < 1 || digits > 3) return false;
    grouped = true;
    digits = 0;
  }
  // The last group has no "," after it to trigger the check in the loop.
  return digits == 3;
}

// One pass over the text with "," passed over, reading as the joined text would be read:
// blanks, one "-", digits and at most one "." in between, blanks at the end. Trailing
// blanks survive into the joined text (which then is no number) unless the fraction they
// follow is cut at places, or dropped whole at places 0 or less.
int64_t parseScaled(std::string_view text, int32_t places, bool isBigNumber) {
  const std::size_t keep = places > 0 ? static_cast<std::size_t>(places) : 0;
  // A scaled integer skips the plain reading, which would accept a "." and append zeros for the
  // places.
  if (int64_t v = 0; !isBigNumber && parsePlainScaled(text, keep, v)) return v;
  if (!separatorsGroupThousands(text)) return 0;
  bool negative = false, dot = false, overflow = false, trailing = false;
  std::size_t body = 0, fractionDigits = 0, kept = 0;  // body: digits and "." seen
  uint64_t magnitude = 0;
  auto push = [&](unsigned d) {
    // Once set, overflow stays set, so the scan can go on to the end and still refuse malformed
    // text.
    overflow |= __builtin_mul_overflow(magnitude, 10u, &magnitude) || __builtin_add_overflow(magnitude, d, &magnitude);
  };
  for (char c : text) {
    if (c == ',') continue;
    const auto u = static_cast<unsigned char>(c);
    if (trailing) {
      if (u > 32) return 0;
    } else if (u <= 32) {
      // Blanks before the sign or first digit are ignored; after either they end the number, and
      // only blanks and "," may follow.
      if (body > 0 || negative) trailing = true;
    } else if (c == '-' && body == 0 && !negative) {
      negative = true;
    } else if (c == '.') {
      if (dot) return 0;
      dot = true;
      ++body;
    } else if (c >= '0' && c <= '9') {
      ++body;
      if (!dot) {
        push(static_cast<unsigned>(c - '0'));
      } else if (++fractionDigits <= keep) {
        push(static_cast<unsigned>(c - '0'));
        ++kept;
      }
    } else {
      return 0;
    }
  }
  if (isBigNumber && dot) return 0;
  // At two places "1.25 " gives 125, because its fraction fills the places, but "1.2 " and "12 "
  // give 0.
  if (trailing && (isBigNumber || !dot || (keep > 0 && fractionDigits < keep))) return 0;
  if (!isBigNumber)
    for (; kept < keep && !overflow && magnitude != 0; ++kept) push(0);
  // The negative side reaches one further, to 2^63, so the smallest int64_t can be read.
  if (overflow || magnitude > (negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX))) return 0;
  // Negated while still unsigned, since 2^63 has no positive int64_t form.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Takes off the currency signs and separators in steps, then lets TextToFloat decide whether the
// rest is a number. "￥1，234.50元" becomes "1,234.50" and then "1234.50". The digits are returned as
// text, so the double used for the check costs no precision.
bool readAmountText(std::string_view text, std::string& number, bool sheetNumber) {
  number.clear();
  std::string_view t = TrimBlanks(text);
  // A copy, used only to see whether the text is nothing but dashes; t keeps its minus sign for
  // "-5".
  std::string_view dashes = t;
  for (std::string_view dash : {std::string_view("-"), std::string_view("—"), std::string_view("－"), std::string_view("–")})
    while (dashes.starts_with(dash)) dashes.remove_prefix(dash.size());
  if (dashes.empty()) return true;
  for (std::string_view sign : {std::string_view("￥"), std::string_view("¥")})
    if (t.starts_with(sign)) t = TrimBlanks(t.substr(sign.size()));
  if (t.ends_with("元")) t = TrimBlanks(t.substr(0, t.size() - std::string_view("元").size()));
  std::string s(t);
  replaceAllText(s, "，", ",");
  // Grouping must be checked while the "," are still there, as removing them would turn "1000,5"
  // into 10005.
  if (s.empty() || !separatorsGroupThousands(s)) return false;
  replaceAllText(s, ",", "");
  double v = 0;
  if (!TextToFloat(s, v) || !std::isfinite(v)) return false;
  if (!sheetNumber && s.find_first_of("eE") != std::string::npos) return false;
  if (s[0] == '+') s.erase(0, 1);
  number = std::move(s);
  return true;
}

bool fractionBeyondPlaces(std::string_view text, int32_t places) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const std::size_t keep = places > 0 ? static_cast<std::size_t>(places) : 0;
  std::size_t seen = 0;
  // At two places "1.2300" passes over its zeros and gives false, while "1.2305" gives true at the
  // 5.
  for (std::size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (++seen > keep && text[i] != '0') return true;
  return false;
}

bool wholeDigitsBeyond(std::string_view text, int32_t digits) {
  int32_t seen = 0;
  for (const char c : text.substr(0, text.find('.'))) {
    // Zeros are skipped only until the first other digit, so "0012,305" counts five digits.
    if (c < '0' || c > '9' || (c == '0' && seen == 0)) continue;
    if (++seen > digits) return true;
  }
  return false;
}

// Places the point by counting digits, without any floating point. -1234567 at two places with
// separators has five whole digits and one ",", giving "-12,345.67"; 5 at three places has no
// whole digit and gives "0.005".
std::string formatScaled(int64_t value, int32_t places, uint8_t zeroStyle, bool useSeparator) {
  const std::size_t n = places > 0 ? static_cast<std::size_t>(places) : 0;
  if (value == 0) {
    if (zeroStyle == 1) return {};
    if (zeroStyle != 2) return "0";
    std::string out(n + 2, '0');
    out[1] = '.';
    return out;
  }
  // Negated as unsigned, because the smallest int64_t has no positive counterpart.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const std::size_t len = static_cast<std::size_t>(written - digits);
  const std::size_t whole = len > n ? len - n : 0;
  const std::size_t groups = useSeparator && whole > 0 ? (whole - 1) / 3 : 0;
  // Sized once and pre-filled with "0", which also pads a fraction longer than the digits.
  std::string out((value < 0 ? 1 : 0) + (whole > 0 ? whole + groups : 1) + 1 + n, '0');
  char* p = out.data();
  if (value < 0) *p++ = '-';
  if (whole == 0) {
    ++p;  // the "0" before the point
  } else {
    for (std::size_t i = 0; i < whole; ++i) {
      // A "," goes in wherever the whole digits still to be written are a multiple of three,
      // except at the start.
      if (groups > 0 && i > 0 && (whole - i) % 3 == 0) *p++ = ',';
      *p++ = digits[i];
    }
  }
  *p++ = '.';
  const std::size_t shown = len - whole;  // fraction digits present; the rest are leading zeros
  std::copy(digits + whole, digits + len, p + (n - shown));
  return out;
}

// TKey is private, so objects come from New and are owned by a shared_ptr, which self() needs for
// shared_from_this.
TBigNumber::TBigNumber(TKey, int64_t scaled, int32_t places) : FOp1(scaled), FDecimalPlaces(places < 0 ? 0 : places) {}

IBigNumber TBigNumber::New(std::string_view v, int32_t aDecimalPlaces, bool isBigNumber) {
  return std::make_shared<TBigNumber>(TKey{}, parseScaled(v, aDecimalPlaces, isBigNumber), aDecimalPlaces);
}

IBigNumber TBigNumber::New(int64_t v, int32_t aDecimalPlaces) {
  return std::make_shared<TBigNumber>(TKey{}, v, aDecimalPlaces);
}

IBigNumber TBigNumber::New(double v, int32_t aDecimalPlaces) { return New(FloatToText15(v), aDecimalPlaces, false); }

IBigNumber TBigNumber::DecimalPlaces(int32_t v) {
  // Only the meaning of the integer changes: 1234 at two places, 12.34, becomes 1.234 at three.
  // rescaleTo is the one that keeps the amount.
  FDecimalPlaces = v < 0 ? 0 : v > 10 ? 10 : v;
  return self();
}

IBigNumber TBigNumber::UseSeparator() {
  FUseSeparator = true;
  return self();
}

IBigNumber TBigNumber::ZeroStyle(uint8_t v) {
  if (v <= 2) FResultZeroStyle = v;
  return self();
}

void TBigNumber::rescaleTo(int32_t places) {
  if (places < 0) places = 0;
  FOp1 = rescaled(FOp1, FDecimalPlaces, places);
  FDecimalPlaces = places;
}

// Only ever raises the places, so aligning drops no digits of the object, though an amount too
// large for the new places becomes 0.
void TBigNumber::alignTo(int32_t aDecimalPlaces) {
  if (aDecimalPlaces > FDecimalPlaces) rescaleTo(aDecimalPlaces);
}

// After alignTo the object has at least the argument's places, so the argument is only scaled up.
// A negative count of places means it is already at the object's.
int64_t TBigNumber::scaledArgument(int64_t scaled, int32_t aDecimalPlaces) const {
  return aDecimalPlaces >= 0 ? rescaled(scaled, aDecimalPlaces, FDecimalPlaces) : scaled;
}

int64_t TBigNumber::argumentAt(std::string_view v, bool isBigNumber, int32_t aDecimalPlaces) {
  // Must come first, since the text is then read at the places the object has now.
  alignTo(aDecimalPlaces);
  if (!isBigNumber) return parseScaled(v, FDecimalPlaces, false);
  return scaledArgument(parseScaled(v, aDecimalPlaces, true), aDecimalPlaces);
}

IBigNumber TBigNumber::combine(int64_t arg, bool subtract) {
  int64_t out = 0;
  const bool overflow = subtract ? __builtin_sub_overflow(FOp1, arg, &out) : __builtin_add_overflow(FOp1, arg, &out);
  FOp1 = overflow ? 0 : out;
  return self();
}

IBigNumber TBigNumber::Add(std::string_view v, bool isBigNumber, int32_t aDecimalPlaces) {
  return combine(argumentAt(v, isBigNumber, aDecimalPlaces), false);
}

IBigNumber TBigNumber::Add(int64_t v, int32_t aDecimalPlaces) {
  // With 12.5 held as 125 at one place, adding 25 at two places first makes it 1250, then 1275.
  alignTo(aDecimalPlaces);
  return combine(scaledArgument(v, aDecimalPlaces), false);
}

IBigNumber TBigNumber::Add(double v, int32_t aDecimalPlaces) { return Add(FloatToText15(v), false, aDecimalPlaces); }

IBigNumber TBigNumber::sub(std::string_view v, bool isBigNumber, int32_t aDecimalPlaces) {
  return combine(argumentAt(v, isBigNumber, aDecimalPlaces), true);
}

IBigNumber TBigNumber::sub(int64_t v, int32_t aDecimalPlaces) {
  alignTo(aDecimalPlaces);
  return combine(scaledArgument(v, aDecimalPlaces), true);
}

IBigNumber TBigNumber::sub(double v, int32_t aDecimalPlaces) { return sub(FloatToText15(v), false, aDecimalPlaces); }

IBigNumber TBigNumber::divideBy(int64_t divisorScaled, int32_t aDecimalPlaces) {
  if (divisorScaled == 0) return self();
  const int32_t resultPlaces = aDecimalPlaces != -1 && aDecimalPlaces > FDecimalPlaces ? aDecimalPlaces : FDecimalPlaces;
  const double quotient = asDouble(FOp1, FDecimalPlaces) / asDouble(divisorScaled, aDecimalPlaces);
  // Reading the quotient's text back cuts it at the result's places: 10.00 divided by 3 is stored
  // as 333 at two places.
  FOp1 = parseScaled(FloatToText15(quotient), resultPlaces, false);
  FDecimalPlaces = resultPlaces < 0 ? 0 : resultPlaces;
  return self();
}

IBigNumber TBigNumber::division(std::string_view v, bool isBigNumber, int32_t aDecimalPlaces) {
  return divideBy(parseScaled(v, aDecimalPlaces, isBigNumber), aDecimalPlaces);
}

IBigNumber TBigNumber::division(int64_t v, int32_t aDecimalPlaces) { return divideBy(v, aDecimalPlaces); }

IBigNumber TBigNumber::division(double v, int32_t aDecimalPlaces) {
  return division(FloatToText15(v), false, aDecimalPlaces);
}

int64_t TBigNumber::asInt64(int32_t aDecimalPlaces) {
  // The digits dropped here are gone for later calls: 1299 at two places asked for at 0 becomes
  // 12, and asString(2) then gives "12.00".
  if (aDecimalPlaces != -1 && aDecimalPlaces != FDecimalPlaces) rescaleTo(aDecimalPlaces);
  return FOp1;
}

std::string TBigNumber::asString(int32_t aDecimalPlaces) {
  if (aDecimalPlaces != -1 && aDecimalPlaces != FDecimalPlaces) rescaleTo(aDecimalPlaces);
  return formatScaled(FOp1, FDecimalPlaces, FResultZeroStyle, FUseSeparator);
}

std::string TBigNumber::asBigText(int32_t aDecimalPlaces) {
  if (aDecimalPlaces != -1 && aDecimalPlaces != FDecimalPlaces) rescaleTo(aDecimalPlaces);
  const double value = asDouble(FOp1, FDecimalPlaces);
  // Cents rounded half to even (the default rounding mode).
  const double cents = std::nearbyint(std::fabs(value) * 100.0);
  // A negative amount that rounds to zero gets no "(负)" of its own: it is empty like zero.
  if (cents < 1 || cents >= 1e15) return {};
  const std::string text = chineseMoneyText(static_cast<uint64_t>(cents));
  return value < 0 ? std::string("(负)").append(text) : text;
}
