#include "runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace {
// The decimal exponent of a value as the scientific form writes it (after rounding).
int decimalExponent(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string sci(buf, r.ptr);
  return std::atoi(sci.c_str() + sci.find('e') + 1);
}
}  // namespace

std::string FloatToText15(double value, double fixedFrom) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return "0";
  // Integers below 10^15 are their own 15 digits (the common case of script arithmetic)
  // unless a fixed-form threshold above 1 sends small ones to the E form.
  if (!(fixedFrom > 1) && std::fabs(value) < 1e15 && std::trunc(value) == value)
    return std::to_string(static_cast<int64_t>(value));
  const int minExp = fixedFrom > 0 && std::isfinite(fixedFrom) ? decimalExponent(fixedFrom) : -4;
  char buf[64];
  // Scientific form gives the rounded digits and the exponent after rounding.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string sci(buf, r.ptr);
  const auto ePos = sci.find('e');
  int exp = std::atoi(sci.c_str() + ePos + 1);
  std::string mant = sci.substr(0, ePos);
  const bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  if (exp >= minExp && exp < 15) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - static_cast<int>(digits.size())), '0');
    } else {
      out += digits.substr(0, static_cast<std::size_t>(exp + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exp + 1));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'E';
  out += std::to_string(exp);
  return out;
}

namespace {
// For a text that is out of the double range: whether its magnitude is above 1. The
// mantissa has digits and at most one point; the exponent part is "" or "E" + digits.
bool decimalOrderPositive(const std::string& mant, const std::string& expPart) {
  // Order of the first significant digit relative to the point: 123.4 -> 3, 0.01 -> -1.
  const auto point = mant.find('.');
  const std::string intDigits = mant.substr(0, point);
  const auto firstNonZero = intDigits.find_first_not_of('0');
  int64_t order = 0;
  if (firstNonZero != std::string::npos) {
    order = static_cast<int64_t>(intDigits.size() - firstNonZero);
  } else if (point != std::string::npos) {
    const std::string frac = mant.substr(point + 1);
    const auto nz = frac.find_first_not_of('0');
    if (nz == std::string::npos) return false;  // zero never overflows
    order = -static_cast<int64_t>(nz);
  }
  // The exponent may be far beyond any integer type: only its sign and size matter.
  if (expPart.size() > 1) {
    std::size_t i = 1;
    bool negExp = false;
    if (expPart[i] == '+' || expPart[i] == '-') negExp = expPart[i++] == '-';
    while (i < expPart.size() && expPart[i] == '0') ++i;
    const std::string digits = expPart.substr(i);
    if (digits.size() > 12) return !negExp;
    int64_t e = 0;
    for (char c : digits) e = e * 10 + (c - '0');
    order += negExp ? -e : e;
  }
  return order > 0;
}
}  // namespace

bool TextToFloat(std::string_view text, double& out) {
  if (text.empty()) return false;
  std::size_t i = 0;
  bool neg = false;
  if (text[0] == '+' || text[0] == '-') {
    neg = text[0] == '-';
    i = 1;
  }
  // digits [ "." digits ] [ ("E" | "e") [sign] digits ], with a digit before or after the point.
  auto digitsFrom = [&](std::size_t p) {
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    return p;
  };
  const std::size_t intEnd = digitsFrom(i);
  std::size_t p = intEnd, fracBegin = intEnd;
  if (p < text.size() && text[p] == '.') {
    fracBegin = p + 1;
    p = digitsFrom(fracBegin);
  }
  if (intEnd == i && p <= fracBegin) return false;
  const std::size_t mantEnd = p;
  std::size_t expBegin = p;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    std::size_t d = p + 1;
    if (d < text.size() && (text[d] == '+' || text[d] == '-')) ++d;
    const std::size_t end = digitsFrom(d);
    if (end == d) return false;
    expBegin = p;
    p = end;
  }
  if (p != text.size()) return false;
  // Whole numbers of up to 15 digits (counters, sums) are exact in a double: no text round trip.
  if (mantEnd == intEnd && expBegin == p && intEnd > i && intEnd - i <= 15) {
    int64_t n = 0;
    for (std::size_t k = i; k < intEnd; ++k) n = n * 10 + (text[k] - '0');
    const double v = static_cast<double>(n);
    out = neg ? -v : v;
    return true;
  }
  // from_chars does not take "1." or ".5" in every form; write them as "1" and "0.5".
  std::string mant;
  mant.reserve(mantEnd - i + 1);
  if (intEnd == i) mant += '0';
  mant.append(text.substr(i, mantEnd - i));
  if (mant.back() == '.') mant.pop_back();
  std::string expPart(text.substr(expBegin, p - expBegin));
  if (!expPart.empty()) expPart[0] = 'E';
  const std::string full = mant + expPart;
  double v = 0;
  const auto res = std::from_chars(full.data(), full.data() + full.size(), v, std::chars_format::general);
  if (res.ptr != full.data() + full.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports both ends as out of range: underflow reads as 0, overflow fails.
    if (decimalOrderPositive(mant, expPart)) return false;
    v = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  out = neg ? -v : v;
  return true;
}

int64_t decimalHundredthsHalfEven(const std::string& text) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && t.front() == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  const size_t point = t.find('.');
  if (t.empty() || point == std::string_view::npos || t.find('.', point + 1) != std::string_view::npos) return 0;
  const std::string_view whole = t.substr(0, point), fraction = t.substr(point + 1);
  if (whole.empty() && fraction.empty()) return 0;
  for (char c : t)
    if (c != '.' && (c < '0' || c > '9')) return 0;
  // Magnitude in hundredths, kept unsigned so that the lowest value still fits.
  constexpr uint64_t kLimit = uint64_t(INT64_MAX) + 1;
  uint64_t value = 0;
  auto push = [&](char digit) {
    if (value > (kLimit - uint64_t(digit - '0')) / 10) return false;
    value = value * 10 + uint64_t(digit - '0');
    return true;
  };
  for (char c : whole)
    if (!push(c)) return 0;
  for (size_t i = 0; i < 2; ++i)
    if (!push(i < fraction.size() ? fraction[i] : '0')) return 0;
  // The rest decides: above half rounds up, exactly half rounds to the even neighbour.
  const std::string_view rest = fraction.size() > 2 ? fraction.substr(2) : std::string_view();
  bool up = false;
  if (!rest.empty()) {
    if (rest[0] > '5') up = true;
    else if (rest[0] == '5') up = rest.find_first_not_of('0', 1) != std::string_view::npos || (value & 1) != 0;
  }
  if (up) {
    if (value == kLimit) return 0;
    ++value;
  }
  if (negative) return value == kLimit ? INT64_MIN : -int64_t(value);
  return value >= kLimit ? 0 : int64_t(value);
}

std::string FloatToPlacesText(double value, int places, bool fixedPlaces) {
  if (!std::isfinite(value)) return {};
  if (places < 0) places = 0;
  if (places > 18) places = 18;
  // Digits and exponent of the 15-significant-digit form: the decimal the user typed, not the
  // binary neighbour (2.675 rounds to 2.68 here, where printf gives 2.67).
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string sci(buf, r.ptr);
  const auto ePos = sci.find('e');
  const int exp = std::atoi(sci.c_str() + ePos + 1);
  std::string mant = sci.substr(0, ePos);
  const bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;  // d0.d1d2... x 10^exp
  for (char ch : mant)
    if (ch != '.') digits.push_back(ch);
  // Whole digits and exactly `places` fraction digits, plus the first dropped digit.
  std::string whole, fraction;
  auto digitAt = [&](long pos) -> char {  // pos 0 is the units digit, -1 the first fraction digit
    const long idx = long(exp) - pos;
    return idx >= 0 && idx < long(digits.size()) ? digits[size_t(idx)] : '0';
  };
  for (long pos = exp > 0 ? exp : 0; pos >= 0; --pos) whole.push_back(digitAt(pos));
  for (long pos = -1; pos >= -places; --pos) fraction.push_back(digitAt(pos));
  if (digitAt(-places - 1) >= '5') {
    // Half away from zero on the magnitude.
    std::string all = whole + fraction;
    int i = int(all.size()) - 1;
    while (i >= 0 && all[size_t(i)] == '9') all[size_t(i--)] = '0';
    if (i >= 0) ++all[size_t(i)];
    else all.insert(all.begin(), '1');
    whole = all.substr(0, all.size() - fraction.size());
    fraction = all.substr(all.size() - fraction.size());
  }
  const auto firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
  if (!fixedPlaces) {
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  std::string out = neg && !zero ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}
