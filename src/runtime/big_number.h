#pragma once
// Money and quantities as signed 64-bit integers scaled by a number of decimal places:
// reading and writing their decimal text, arithmetic with aligned places, and the
// upper-case Chinese money text of vouchers. Bad text reads as 0 and an overflowing
// result becomes 0 (stored data relies on that), so callers cannot tell them from zero.
//
// Used as one chain on a shared object, e.g.
//   TBigNumber::New(cents, 2)->UseSeparator()->asString(-1)      "1,234,567.89"
//   TBigNumber::New(text, 2)->asInt64(-1)                         scaled integer
// Places of -1 mean the object's own places. An object belongs to one thread at a time.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Decimal text at places: [-]digits with at most one "." (either side may be empty), ","
// between thousands passed over, extra fraction digits truncated; 0 for anything else (a ","
// anywhere else among it) or out of range. With isBigNumber the text is the scaled integer itself.
int64_t parseScaled(std::string_view text, int32_t places, bool isBigNumber);
// Whether every "," of the text groups thousands: each stands in the part before the "."
// between digits, with one to three digits before the first and exactly three after each
// ("1,000.5", "12,345,678"; not "1000,5", "1,00", "10,00,000", ",100", "100,"). A text
// without "," passes. "1000,5" read with its "," dropped would be ten times the amount.
bool separatorsGroupThousands(std::string_view text);
// Whether the text's fraction holds a digit other than 0 after its first places digits: what
// parseScaled would cut off. Text without a "." has none.
bool fractionBeyondPlaces(std::string_view text, int32_t places);
// The largest amount a book takes has this many digits before its point (999,999,999,999.99 at
// two places): the grids, totals and 大写 show no more.
inline constexpr int32_t kAmountWholeDigits = 12;
// Whether the text's part before its "." holds more than digits digits, leading zeros and any
// other character (sign, ",") not counted.
bool wholeDigitsBeyond(std::string_view text, int32_t digits);
// The one reading of an amount as people and sheets write it, wherever one is read (typed into
// a voucher, a workbook's cell, the opening-balance sheet): blanks around it, a leading "￥" or
// "¥", a trailing "元", "，" for "," and "," only between thousands, then an optional sign and
// digits with at most one "." (a digit on one side of it). True with number the plain decimal
// text it stands for ("-1234.5": no "+", no ","), or with number empty for text that holds no
// amount (blank, or the dashes a sheet fills an empty amount cell with); false for text that is no
// amount ("１０００", "--5", "(100)", "1000,5"). The exponent form ("1.1E-13") is a number only as
// a spreadsheet writes it, with sheetNumber: typed, "1e3" is no amount.
bool readAmountText(std::string_view text, std::string& number, bool sheetNumber = false);
// Sign, integer part ("," between thousands with useSeparator), ".", places digits; the
// "." is written even at 0 places. Zero as zeroStyle says: 0 "0", 1 "", 2 "0.00…".
std::string formatScaled(int64_t value, int32_t places, uint8_t zeroStyle, bool useSeparator);

class TBigNumber;
using IBigNumber = std::shared_ptr<TBigNumber>;

class TBigNumber : public std::enable_shared_from_this<TBigNumber> {
  struct TKey {
    explicit TKey() = default;
  };

 public:
  static IBigNumber New(std::string_view v, int32_t aDecimalPlaces, bool isBigNumber = false);
  static IBigNumber New(int64_t v, int32_t aDecimalPlaces);
  static IBigNumber New(double v, int32_t aDecimalPlaces);  // through its 15-digit text
  template <std::integral T>
  static IBigNumber New(T v, int32_t aDecimalPlaces) { return New(static_cast<int64_t>(v), aDecimalPlaces); }

  // Sets the places (limited to 0..10) without changing the stored integer.
  IBigNumber DecimalPlaces(int32_t v);
  IBigNumber UseSeparator();
  IBigNumber ZeroStyle(uint8_t v);  // 0, 1 or 2; anything else is ignored

  // Text form: read at the object's places, or with isBigNumber a scaled integer at
  // aDecimalPlaces. The object first moves to aDecimalPlaces when that is greater.
  IBigNumber Add(std::string_view v, bool isBigNumber, int32_t aDecimalPlaces);
  IBigNumber Add(int64_t v, int32_t aDecimalPlaces);
  IBigNumber Add(double v, int32_t aDecimalPlaces);
  template <std::integral T>
  IBigNumber Add(T v, int32_t aDecimalPlaces) { return Add(static_cast<int64_t>(v), aDecimalPlaces); }
  IBigNumber sub(std::string_view v, bool isBigNumber, int32_t aDecimalPlaces);
  IBigNumber sub(int64_t v, int32_t aDecimalPlaces);
  IBigNumber sub(double v, int32_t aDecimalPlaces);
  template <std::integral T>
  IBigNumber sub(T v, int32_t aDecimalPlaces) { return sub(static_cast<int64_t>(v), aDecimalPlaces); }
  // Divides in double precision, truncated at the result's last place (the object's
  // places, or aDecimalPlaces when greater). A zero divisor changes nothing.
  IBigNumber division(std::string_view v, bool isBigNumber, int32_t aDecimalPlaces);
  IBigNumber division(int64_t v, int32_t aDecimalPlaces);
  IBigNumber division(double v, int32_t aDecimalPlaces);
  template <std::integral T>
  IBigNumber division(T v, int32_t aDecimalPlaces) { return division(static_cast<int64_t>(v), aDecimalPlaces); }

  // At other places than the object's, these first rescale the object itself
  // (truncating toward zero when places are dropped).
  int64_t asInt64(int32_t aDecimalPlaces);
  std::string asString(int32_t aDecimalPlaces);
  // "壹仟零贰元伍角整"; negative amounts begin "(负)"; empty for an amount that rounds
  // to zero cents and for amounts of 10^13 or more (the text holds 15 digits of cents).
  std::string asBigText(int32_t aDecimalPlaces);

  TBigNumber(TKey, int64_t scaled, int32_t places);

 private:
  IBigNumber self() { return shared_from_this(); }
  void rescaleTo(int32_t places);
  IBigNumber combine(int64_t arg, bool subtract);
  void alignTo(int32_t aDecimalPlaces);
  int64_t scaledArgument(int64_t scaled, int32_t aDecimalPlaces) const;
  int64_t argumentAt(std::string_view v, bool isBigNumber, int32_t aDecimalPlaces);
  IBigNumber divideBy(int64_t divisorScaled, int32_t aDecimalPlaces);

  int64_t FOp1 = 0;
  int32_t FDecimalPlaces = 0;
  bool FUseSeparator = false;
  uint8_t FResultZeroStyle = 0;
};
