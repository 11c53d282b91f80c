/*
 * Turns style text into numbers and yes/no answers for layout. Lengths go through
 * calcStyleExpression, which strips px units, resolves percentages against a base the caller
 * passes and hands calc() arithmetic to ExpCalc; spans and box sides are built on top of it.
 * Questions about an element read its style through getStyleInTree or the drawStyle fields. No
 * state is kept between calls.
 */
#include "page/model/style_value.h"

#include <array>
#include <charconv>
#include <vector>

#include "page/model/dom.h"
#include "page/model/layout_read.h"
#include "page/model/style_text.h"
#include "report/calc/exp_calc.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {
// A failed parse gives 0, whatever TextToFloat left in v.
double readNumber(std::string_view text) {
  double v = 0;
  return TextToFloat(text, v) ? v : 0;
}

// The space counts too, so in "50% - 10" the first piece ends in its percent sign when it is
// flushed.
bool isCalcSeparator(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')' || c == ' ';
}

std::string ownValue(TDom* dom, std::string_view key, std::string_view defaultValue = "") {
  return std::string(TrimBlanks(dom->getStyleInTree(key, defaultValue, false)));
}
}  // namespace

std::string shortestFloatText(float value) {
  char buf[32];
  // to_chars writes no terminator, so r.ptr marks the end of the text.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string shortestDoubleText(double value) {
  // The longest shortest-form double has 24 characters ("-2.2250738585072014e-308"), so the buffer
  // always suffices and the error code is not consulted.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// Removes "px" in either case where a digit stands before it, spaces between allowed: "10 px" and
// "10PX" both give "10", while "apx" stays. The remaining text keeps its case.
std::string stripPxUnits(std::string_view text) {
  std::string s(text);
  if (text.find_first_of("pP") == std::string_view::npos) return s;
  // The search runs on this copy and the cuts are made in both strings, so one index stays valid
  // for both.
  std::string low = asciiLowerCase(text);
  size_t i = 0;  // 0-based position of a candidate "p"
  while (i + 1 < s.size()) {
    if (i >= 1 && low[i] == 'p' && low[i + 1] == 'x') {
      size_t k = i;
      while (k > 0 && low[k - 1] == ' ') --k;
      if (k > 0 && low[k - 1] >= '0' && low[k - 1] <= '9') {
        s.erase(k, i + 2 - k);
        low.erase(k, i + 2 - k);
        i = k;
        continue;
      }
    }
    ++i;
  }
  return s;
}

// With base 200, "50%" gives 100, and "calc(50% - 10px)" is rewritten to "100 - 10" and gives 90.
// Blank text and a failed calculation give 0.
float calcStyleExpression(std::string_view text, float base) {
  std::string t(TrimBlanks(text));
  if (t.empty()) return 0;
  t = std::string(TrimBlanks(stripPxUnits(asciiLowerCase(t))));
  if (t.rfind("calc(", 0) == 0) {
    // Drops "calc(" and the last character, the closing bracket; the size test keeps the unsigned
    // subtraction from wrapping on a bare "calc(".
    const std::string expr(TrimBlanks(std::string_view(t).substr(5, t.size() > 5 ? t.size() - 6 : 0)));
    std::string out, piece;
    auto flush = [&] {
      if (!piece.empty() && piece.back() == '%')
        out += FloatToText15(readNumber(std::string_view(piece).substr(0, piece.size() - 1)) * base / 100.0);
      else
        out += piece;
      piece.clear();
    };
    for (char c : expr) {
      if (isCalcSeparator(c)) {
        flush();
        out += c;
      } else {
        piece += c;
      }
    }
    // No separator follows the last piece, so it must be flushed here.
    flush();
    double v = 0;
    std::string error;
    return ExpCalc(out, v, error) ? static_cast<float>(v) : 0.0f;
  }
  if (t.back() == '%') return static_cast<float>(readNumber(std::string_view(t).substr(0, t.size() - 1)) * base / 100.0);
  return static_cast<float>(readNumber(t));
}

// Percentages in all three texts refer to extent. A size wins over an end when a start is given
// too. With origin 0 and extent 200, size "50" and end "10%" give position 200 - 20 - 50 = 130;
// start "10" and end "20" without a size give length 170.
void resolveSpan(std::string_view start, std::string_view size, std::string_view end, float origin, float extent,
                 float& position, float& length) {
  auto calc = [extent](std::string_view x) { return double(calcStyleExpression(x, extent)); };
  if (!size.empty()) {
    // The length is set first because the end-anchored position subtracts it.
    length = static_cast<float>(calc(size));
    if (!start.empty())
      position = static_cast<float>(double(origin) + calc(start));
    else if (!end.empty())
      position = static_cast<float>(double(origin) + extent - calc(end) - length);
    else
      position = origin;
  } else if (!start.empty() && !end.empty()) {
    position = static_cast<float>(double(origin) + calc(start));
    length = static_cast<float>(double(extent) - calc(start) - calc(end));
  } else {
    // Without a size, one edge alone does not define a span.
    position = origin;
    length = 0;
  }
}

// Any word but the three accepted ones is logged and becomes "relative"; empty text does so
// without that log line. The id prefix test below adds tracing and leaves the result alone.
std::string normalizePosition(std::string_view raw, std::string_view id, std::string_view tag) {
  const std::string r = asciiLowerCase(TrimBlanks(raw));
  std::string result = "relative";
  if (r == "relative" || r == "absolute" || r == "fixed") {
    result = r;
  } else if (!r.empty()) {
    WriteLog("position unknown id=" + std::string(id) + " tag=" + std::string(tag) + " raw=" + r + " -> relative",
             "脚本用例", 2);
  }
  if (id.rfind("u0sz", 0) == 0) {
    if (!r.empty())
      WriteLog("position explicit id=" + std::string(id) + " pos=" + result, "脚本用例", 2);
    else
      WriteLog("position default-relative id=" + std::string(id) + " tag=" + std::string(tag), "脚本用例", 2);
  }
  return result;
}

std::string getDomPosition(TDom* dom) {
  if (!dom) return "relative";
  return normalizePosition(dom->getStyleInTree("position", "", false), dom->base.ID, dom->base.LabelName);
}

bool isAutoValue(std::string_view text) { return asciiSameText(TrimBlanks(text), "auto"); }

bool isPercentLength(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  return !t.empty() && t.back() == '%' && asciiLowerCase(t).find("calc(") == std::string::npos;
}

// Decides by exclusion: it does not check that the text is a number.
bool isFixedLength(std::string_view text) {
  const std::string t = asciiLowerCase(TrimBlanks(text));
  return !t.empty() && t != "auto" && t.find("calc(") == std::string::npos && t.back() != '%';
}

bool isPlainNumber(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty() || t.back() == '%') return false;
  if (asciiSameText(t, "auto") || asciiSameText(t, "none") || asciiSameText(t, "initial")) return false;
  double v = 0;
  return TextToFloat(t, v);
}

// An unset display reads as "block", so such an element is in flow unless its position takes it
// out.
bool isInFlow(TDom* dom) {
  if (!dom) return false;
  if (asciiLowerCase(ownValue(dom, "display", "block")) == "none") return false;
  const std::string pos = getDomPosition(dom);
  return pos != "absolute" && pos != "fixed";
}

// FPosition is compared exactly, so it needs the lower-case form that normalizePosition returns;
// FDisplay may be in either case.
bool isInFlowComputed(const TDom* dom) {
  if (!dom) return false;
  if (asciiSameText(dom->drawStyle.FDisplay, "none")) return false;
  return dom->drawStyle.FPosition != "absolute" && dom->drawStyle.FPosition != "fixed";
}

// Vertical sides resolve against heightBase and horizontal ones against widthBase, so a single
// "10%" with bases 200 wide and 100 high gives 10 above and below, 20 left and right. Four values
// run clockwise from the top.
bool readBoxShorthand(std::string_view text, float widthBase, float heightBase, float& top, float& right,
                      float& bottom, float& left) {
  std::string v(text);
  replaceAllText(v, "  ", " ");
  const std::vector<std::string> p = splitAtChar(v, ' ');
  if (p.size() == 1) {
    top = bottom = calcStyleExpression(p[0], heightBase);
    left = right = calcStyleExpression(p[0], widthBase);
  } else if (p.size() == 2) {
    top = bottom = calcStyleExpression(p[0], heightBase);
    left = right = calcStyleExpression(p[1], widthBase);
  } else if (p.size() == 4) {
    top = calcStyleExpression(p[0], heightBase);
    right = calcStyleExpression(p[1], widthBase);
    bottom = calcStyleExpression(p[2], heightBase);
    left = calcStyleExpression(p[3], widthBase);
  } else {
    return false;
  }
  return true;
}

void readBoxSides(TDom* dom, std::string_view key, float widthBase, float heightBase, float& top, float& right,
                  float& bottom, float& left) {
  // Zeroed before the null test, so the caller gets defined sides even without an element or with
  // a shorthand that is refused.
  top = right = bottom = left = 0;
  if (!dom) return;
  const TElementStyles styles(dom);
  auto value = [&](std::string_view k) { return std::string(TrimBlanks(styles.own(k))); };
  if (const std::string v = value(key); !v.empty()) readBoxShorthand(v, widthBase, heightBase, top, right, bottom, left);
  const TBoxSideKeys keys(key);
  // The longhands are read after the shorthand and overwrite it: "margin: 5" with "margin-top: 8"
  // gives 8, 5, 5, 5.
  if (const std::string s = value(keys[0]); !s.empty()) top = calcStyleExpression(s, heightBase);
  if (const std::string s = value(keys[1]); !s.empty()) right = calcStyleExpression(s, widthBase);
  if (const std::string s = value(keys[2]); !s.empty()) bottom = calcStyleExpression(s, heightBase);
  if (const std::string s = value(keys[3]); !s.empty()) left = calcStyleExpression(s, widthBase);
}

TBoxSideKeys::TBoxSideKeys(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kMargin = {"margin-top", "margin-right", "margin-bottom",
                                                              "margin-left"};
  static constexpr std::array<std::string_view, 4> kPadding = {"padding-top", "padding-right", "padding-bottom",
                                                               "padding-left"};
  if (key == "margin") {
    keys_ = kMargin;
  } else if (key == "padding") {
    keys_ = kPadding;
  } else {
    const std::string k(key);
    // built_ must be complete before the views are taken, since assigning to a string afterwards
    // could leave its view dangling.
    built_ = {k + "-top", k + "-right", k + "-bottom", k + "-left"};
    for (size_t i = 0; i < keys_.size(); ++i) keys_[i] = built_[i];
  }
}
