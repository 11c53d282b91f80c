#pragma once
// The small value routines every layout step shares: px stripping, percentages and
// calc() lengths, size-text classes, the position keyword, four-sided shorthands and
// start/size/end spans. None raises: unreadable numbers read 0.
#include <array>
#include <string>
#include <string_view>

struct TDom;

std::string stripPxUnits(std::string_view text);
// Percent pieces inside calc() are replaced whole ("50%" never inside "150%").
float calcStyleExpression(std::string_view text, float base);
void resolveSpan(std::string_view start, std::string_view size, std::string_view end, float origin, float extent,
                 float& position, float& length);
std::string normalizePosition(std::string_view raw, std::string_view id, std::string_view tag);
std::string getDomPosition(TDom* dom);
bool isAutoValue(std::string_view text);
bool isPercentLength(std::string_view text);
bool isFixedLength(std::string_view text);
bool isPlainNumber(std::string_view text);
bool isInFlow(TDom* dom);
bool isInFlowComputed(const TDom* dom);
// A four-sided shorthand already trimmed: one, two or four values (after one pass that halves
// double spaces); false, sides untouched, for any other count.
bool readBoxShorthand(std::string_view text, float widthBase, float heightBase, float& top, float& right,
                      float& bottom, float& left);
// The longhand keys of a box shorthand, [0] top, [1] right, [2] bottom, [3] left: literals
// for "margin" and "padding" (asked for every element), built for any other key.
class TBoxSideKeys {
 public:
  explicit TBoxSideKeys(std::string_view key);
  TBoxSideKeys(const TBoxSideKeys&) = delete;  // the keys may view built_
  TBoxSideKeys& operator=(const TBoxSideKeys&) = delete;
  std::string_view operator[](size_t side) const { return keys_[side]; }

 private:
  std::array<std::string, 4> built_;
  std::array<std::string_view, 4> keys_;
};
void readBoxSides(TDom* dom, std::string_view key, float widthBase, float heightBase, float& top, float& right,
                  float& bottom, float& left);
// The shortest decimal text of a Single ("150", "12.5").
std::string shortestFloatText(float value);
// The shortest decimal text that reads back as the same double ("0.1", "1e+20").
std::string shortestDoubleText(double value);
