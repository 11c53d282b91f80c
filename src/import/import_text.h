#pragma once
// The import's message and log texts are written as the Parts give them, with printf-style
// fields: "%d" (a decimal integer), "%s" (a text as it is) and "%.3f" (a ratio, three places,
// "." as the point). No locale takes part. "%%" is one "%"; any other field is copied as it
// stands and uses no argument. A field without an argument left is dropped.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct TImportTextArg {
  enum TKind : uint8_t { kInt, kText, kFloat } Kind;
  int64_t Int = 0;
  std::string_view Text;
  double Float = 0;

  template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  TImportTextArg(T AValue) : Kind(kInt), Int(static_cast<int64_t>(AValue)) {}
  TImportTextArg(std::string_view AValue) : Kind(kText), Text(AValue) {}
  TImportTextArg(const std::string& AValue) : Kind(kText), Text(AValue) {}
  TImportTextArg(const char* AValue) : Kind(kText), Text(AValue) {}
  TImportTextArg(double AValue) : Kind(kFloat), Float(AValue) {}
};

std::string FormatImportText(std::string_view AFormat, const std::vector<TImportTextArg>& AArgs);

template <typename... TArgs>
std::string FormatText(std::string_view AFormat, const TArgs&... AArgs) {
  return FormatImportText(AFormat, {TImportTextArg(AArgs)...});
}

// Money rounded to the book's places, half to even under the default rounding mode.
double RoundImportMoney(double AValue, int32_t ADecimals);
