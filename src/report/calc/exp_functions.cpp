/*
 * Computes the calculator's library functions from a finished list of argument values.
 * ExpApplyFunction turns the lower-case name into an id and passes a TCall, which bundles
 * arguments, message text and result, to the group that handles it. A group ends with done, which
 * stores the result, or fail, which adds a message; a few cases return false silently. The results
 * are not tested for being finite here, as the evaluator does that when it pushes them. The two
 * tax functions are inverses of each other above the tax-free amount.
 */
#include "report/calc/exp_functions.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace {
constexpr double kPi15 = 3.14159265358979;  // degrad and raddeg keep the 15-digit value
constexpr double kPi = 3.141592653589793;

enum class TFn {
  Sqrt, Abs, Exp, Power, Sin, Cos, Tan, ArcSin, ArcCos, ArcTan, DegRad, RadDeg, CosTh, STria,
  SCirc, SEllip, SRect, SPoly, Log2, Log10, LogN, Ln, Int, Trunc, Round, RoundTo, Frac, Mod, If,
  Max, Min, Sum, Avg, StdDev, Sn, Sqn, InTax, ArcInTax, PDisPlanes, PDisSpace, PLine, PPlanes,
};

// The lookup is case-sensitive, so keys must be lower case, as in "logn". They point to string
// literals, which live as long as the program.
const std::unordered_map<std::string_view, TFn>& functionIds() {
  static const std::unordered_map<std::string_view, TFn> ids = {
      {"sqrt", TFn::Sqrt}, {"abs", TFn::Abs}, {"exp", TFn::Exp}, {"power", TFn::Power},
      {"sin", TFn::Sin}, {"cos", TFn::Cos}, {"tan", TFn::Tan}, {"arcsin", TFn::ArcSin},
      {"arccos", TFn::ArcCos}, {"arctan", TFn::ArcTan}, {"degrad", TFn::DegRad},
      {"raddeg", TFn::RadDeg}, {"costh", TFn::CosTh}, {"s_tria", TFn::STria},
      {"s_circ", TFn::SCirc}, {"s_ellip", TFn::SEllip}, {"s_rect", TFn::SRect},
      {"s_poly", TFn::SPoly}, {"log2", TFn::Log2}, {"log10", TFn::Log10}, {"logn", TFn::LogN},
      {"ln", TFn::Ln}, {"int", TFn::Int}, {"trunc", TFn::Trunc}, {"round", TFn::Round},
      {"roundto", TFn::RoundTo}, {"frac", TFn::Frac}, {"mod", TFn::Mod}, {"if", TFn::If},
      {"max", TFn::Max}, {"min", TFn::Min}, {"sum", TFn::Sum}, {"avg", TFn::Avg},
      {"stddev", TFn::StdDev}, {"sn", TFn::Sn}, {"sqn", TFn::Sqn}, {"intax", TFn::InTax},
      {"arcintax", TFn::ArcInTax}, {"pdisplanes", TFn::PDisPlanes},
      {"pdisspace", TFn::PDisSpace}, {"p_line", TFn::PLine}, {"p_planes", TFn::PPlanes},
  };
  return ids;
}

bool isInteger(double v) { return std::trunc(v) == v; }
// A double-to-integer conversion is defined only inside the 64-bit range.
bool fitsInt64(double v) { return v >= -9223372036854775808.0 && v < 9223372036854775808.0; }

bool triangle(double a, double b, double c) {
  // The strict comparisons also refuse flat triangles: 1, 2, 3 fails because 3 < 1 + 2 is false.
  return a > 0 && b > 0 && c > 0 && a < b + c && b < a + c && c < a + b;
}

// Holds references only, so it must not outlive the call it was made for. x() needs at least one
// argument, which ExpApplyFunction ensures before it builds one.
struct TCall {
  const std::vector<double>& args;
  std::string& err;
  double& result;
  double x() const { return args[0]; }
  // Result of a call whose check failed: the message ends the evaluation.
  bool fail(std::string_view message) const {
    ExpAddMessage(err, message);
    return false;
  }
  bool done(double v) const {
    result = v;
    return true;
  }
};

bool listFunction(TFn fn, const TCall& c) {
  const auto& a = c.args;
  // The extremes start from the first value, which relies on the list not being empty.
  double sum = 0, mx = a[0], mn = a[0];
  for (double v : a) {
    sum += v;
    mx = std::max(mx, v);
    mn = std::min(mn, v);
  }
  const double n = static_cast<double>(a.size());
  switch (fn) {
    case TFn::Max: return c.done(mx);
    case TFn::Min: return c.done(mn);
    case TFn::Sum: return c.done(sum);
    case TFn::Avg: return c.done(sum / n);
    default: break;
  }
  const double mean = sum / n;
  double squares = 0;
  for (double v : a) squares += (v - mean) * (v - mean);
  // Divides by n - 1, the sample form: for 1, 2, 3 the mean is 2, the squares add up to 2, and the
  // result is sqrt(2 / 2) = 1.
  return c.done(std::sqrt(squares / (n - 1)));  // one value: 0/0, a silent failure
}

bool fixedCount(TFn fn, const TCall& c) {
  // Each case that reads arguments by index tests the size first, and the || keeps the later tests
  // from running on a short list.
  const auto& a = c.args;
  switch (fn) {
    case TFn::CosTh: {
      if (a.size() != 3 || !triangle(a[0], a[1], a[2])) return c.fail("三边不能构成一个三角形 !");
      // Law of cosines for the angle opposite the third side: 3, 4, 5 gives (9 + 16 - 25) / 24 =
      // 0, a right angle. The next test catches very thin triangles that rounding has pushed to 1
      // or -1.
      const double r = (a[0] * a[0] + a[1] * a[1] - a[2] * a[2]) / (2 * a[0] * a[1]);
      if (r >= 1 || r <= -1) return c.fail("三边不能构成一个三角形!");
      return c.done(r);
    }
    case TFn::STria: {
      if (a.size() != 3 || !triangle(a[0], a[1], a[2])) return c.fail("三边不能构成一个三角形 !");
      // Heron's formula on half the perimeter: for 3, 4, 5 it is 6, and sqrt(6 * 3 * 2 * 1) = 6.
      const double s = (a[0] + a[1] + a[2]) * 0.5;
      return c.done(std::sqrt(s * (s - a[0]) * (s - a[1]) * (s - a[2])));
    }
    case TFn::PDisPlanes:
      if (a.size() != 4) return c.fail("平面两点坐标有误 !");
      return c.done(std::sqrt((a[2] - a[0]) * (a[2] - a[0]) + (a[3] - a[1]) * (a[3] - a[1])));
    case TFn::PDisSpace:
      if (a.size() != 6) return c.fail("空间两点坐标有误 !");
      return c.done(std::sqrt((a[3] - a[0]) * (a[3] - a[0]) + (a[4] - a[1]) * (a[4] - a[1]) +
                              (a[5] - a[2]) * (a[5] - a[2])));
    case TFn::PLine:
      if (a.size() != 5) return c.fail("参数输入有误 !");
      // Distance of the point (a[0], a[1]) from the line a[2]*x + a[3]*y + a[4] = 0: 1, 1, 3, 4, 3
      // gives 10 / 5 = 2. If a[2] and a[3] are both 0, the quotient is not finite and the
      // evaluator fails without a message.
      return c.done(std::fabs(a[2] * a[0] + a[3] * a[1] + a[4]) / std::sqrt(a[2] * a[2] + a[3] * a[3]));
    case TFn::PPlanes:
      if (a.size() != 7) return c.fail("参数输入有误 !");
      return c.done(std::fabs(a[3] * a[0] + a[4] * a[1] + a[5] * a[2] + a[6]) /
                    std::sqrt(a[3] * a[3] + a[4] * a[4] + a[5] * a[5]));
    case TFn::Sn:
      if (a.size() != 3 || !(a[2] > 0) || !isInteger(a[2])) return c.fail("等差数列参数输入有误 !");
      // Arguments are first term, difference and number of terms: 1, 2, 3 gives 3 + 3 * 2 * 2 / 2
      // = 9, which is 1 + 3 + 5.
      return c.done(a[2] * a[0] + a[2] * (a[2] - 1) * a[1] / 2);
    case TFn::Sqn:
      if (a.size() != 3 || a[1] == 1 || !(a[2] > 0) || !isInteger(a[2]))
        return c.fail("等比数列参数输入有误，公比不能为1 !");
      // Arguments are first term, ratio and number of terms: 1, 2, 3 gives (1 - 8) / (1 - 2) = 7.
      // A ratio of 1 would make this 0 / 0, hence the test above.
      return c.done(a[0] * (1 - std::pow(a[1], a[2])) / (1 - a[1]));
    default: return c.done(0);
  }
}

bool twoValue(TFn fn, const TCall& c) {
  const bool hasY = c.args.size() >= 2;
  const double x = c.x(), y = hasY ? c.args[1] : 0;
  switch (fn) {
    case TFn::Power:
      if (!hasY) return c.fail("函数参数有误!");
      return c.done(std::pow(x, y));
    case TFn::LogN:
      if (!hasY) return c.fail("对数函数值有误!");
      if (!(x > 0 && x != 1 && y > 0)) return c.fail("对数函数值与底数必须大于0，且底数不能等于1!");
      // The base comes first: logN(2,8) is 3. Base 1 is refused above because its logarithm is the
      // divisor.
      return c.done(std::log(y) / std::log(x));
    case TFn::RoundTo: {
      if (!hasY || !isInteger(y) || !(y > -15 && y < 15)) return c.fail("数据约位数有误!");
      const int digits = static_cast<int>(y);
      // The sign of y picks the side of the point: roundto(3.14159,-2) rounds 314.159 and gives
      // 3.14, while roundto(1234,2) rounds 12.34 and gives 1200. Using a positive power in both
      // directions keeps the scale a whole number; 0.01 has no exact double.
      const double scale = std::pow(10.0, std::abs(digits));
      if (digits < 0) return c.done(std::nearbyint(x * scale) / scale);
      return c.done(std::nearbyint(x / scale) * scale);
    }
    case TFn::Mod: {
      if (!hasY) return c.fail("输入数据有误!");
      if (!isInteger(x) || !isInteger(y) || !(y > 0)) return c.fail("求余必须为正整数!");
      if (!fitsInt64(x) || !fitsInt64(y)) return false;
      // y > 0 rules out division by zero. The remainder takes the sign of x, so mod(-7,3) is -1.
      return c.done(static_cast<double>(static_cast<int64_t>(x) % static_cast<int64_t>(y)));
    }
    case TFn::SEllip:
      if (!hasY) return c.fail("椭圆参数有误！");
      if (x <= 0 || y <= 0) return c.fail("椭圆长短半轴值必须为正数！");
      return c.done(kPi * x * y);
    case TFn::SRect:
      if (!hasY) return c.fail("矩形长宽有误！");
      if (x <= 0 || y <= 0) return c.fail("矩形长宽必须为正数！");
      return c.done(x * y);
    case TFn::SPoly:
      if (!hasY || !(x > 0 && y >= 3 && isInteger(y))) return c.fail("正多边形参数有误！");
      // x is the side length and y the number of sides: 2 and 4 give 4 / 4 * 4 * 1 = 4, the area
      // of a square.
      return c.done(y / 4 * x * x * (1 / std::tan(kPi / y)));
    default: return c.done(0);
  }
}

bool oneValue(TFn fn, const TCall& c) {
  const double x = c.x();
  switch (fn) {
    case TFn::Abs: return c.done(std::fabs(x));
    case TFn::Sin: return c.done(std::sin(x));
    case TFn::Cos: return c.done(std::cos(x));
    case TFn::Tan: return c.done(std::tan(x));
    case TFn::ArcTan: return c.done(std::atan(x));
    case TFn::DegRad: return c.done(x * kPi15 / 180);
    case TFn::RadDeg: return c.done(x * 180 / kPi15);
    case TFn::Int: return c.done(std::trunc(x));
    case TFn::Trunc:
      // int and trunc both cut towards zero, but only trunc goes through a 64-bit integer and so
      // fails, without a message, on larger values.
      if (!fitsInt64(x)) return false;
      return c.done(static_cast<double>(static_cast<int64_t>(x)));
    // In the default rounding mode a half goes to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4.
    case TFn::Round: return c.done(std::nearbyint(x));
    case TFn::Frac: return c.done(x - std::trunc(x));
    case TFn::Exp: return c.done(std::exp(x));
    case TFn::InTax: return c.done(IncomeTax(x));
    case TFn::Sqrt:
      if (x < 0) return c.fail("根号内必须为正数!");
      return c.done(std::sqrt(x));
    case TFn::ArcSin:
      if (x < -1 || x > 1) return c.fail("反正弦函数值必须在-1到1之间!");
      return c.done(std::asin(x));
    case TFn::ArcCos:
      if (x < -1 || x > 1) return c.fail("反余弦函数值必须在-1到1之间!");
      return c.done(std::acos(x));
    case TFn::Log2:
    case TFn::Log10:
    case TFn::Ln:
      if (x <= 0) return c.fail("对数函数值必须大于0!");
      return c.done(fn == TFn::Log2 ? std::log2(x) : fn == TFn::Log10 ? std::log10(x) : std::log(x));
    case TFn::ArcInTax:
      // Zero tax belongs to every salary up to 3500, so there is no single salary to return.
      if (x <= 0) return c.fail("未交个人所得税时无法反算工资！");
      return c.done(SalaryFromTax(x));
    case TFn::SCirc:
      if (x <= 0) return c.fail("圆半径必须为正数！");
      return c.done(kPi * x * x);
    default: return twoValue(fn, c);
  }
}
}  // namespace

void ExpAddMessage(std::string& errorText, std::string_view message) {
  errorText += message;
  errorText += ';';
}

double IncomeTax(double salary) {
  const double t = salary - 3500;
  if (t <= 0) return 0;
  if (t <= 1500) return t * 0.03;
  if (t <= 4500) return t * 0.1 - 105;
  if (t <= 9000) return t * 0.2 - 555;
  if (t <= 35000) return t * 0.25 - 1005;
  if (t <= 55000) return t * 0.3 - 2755;
  if (t <= 80000) return t * 0.35 - 5505;
  return t * 0.45 - 13505;
}

// The limits are the taxes that IncomeTax gives at its bracket ends, such as 4500 * 0.1 - 105 =
// 345, so the two functions must change together. A tax of 745 leads back to (745 + 555) / 0.2 +
// 3500 = 10000.
double SalaryFromTax(double tax) {
  if (tax <= 0) return 0;
  if (tax <= 45) return tax / 0.03 + 3500;
  if (tax <= 345) return (tax + 105) / 0.1 + 3500;
  if (tax <= 1245) return (tax + 555) / 0.2 + 3500;
  if (tax <= 7745) return (tax + 1005) / 0.25 + 3500;
  if (tax <= 13745) return (tax + 2755) / 0.3 + 3500;
  if (tax <= 22495) return (tax + 5505) / 0.35 + 3500;
  return (tax + 13505) / 0.45 + 3500;
}

bool ExpApplyFunction(std::string_view lowerName, const std::vector<double>& args, double& result,
                      std::string& errorText) {
  const auto& ids = functionIds();
  const auto it = ids.find(lowerName);
  if (it == ids.end() || args.empty()) {
    // An unknown name or an empty list counts as success with the value 0, so callers must check
    // the name beforehand, as the evaluator does.
    result = 0;
    return true;
  }
  const TCall call{args, errorText, result};
  const TFn fn = it->second;
  switch (fn) {
    case TFn::If: {
      if (args.size() < 2 || args.size() > 3) return call.fail("IF参数个数须为2或3!");
      // Both branches were evaluated before the call, so if(1,2,1/0) still fails on the division.
      // With two arguments a false condition gives 0.
      return call.done(args[0] != 0 ? args[1] : (args.size() == 3 ? args[2] : 0));
    }
    case TFn::Max:
    case TFn::Min:
    case TFn::Sum:
    case TFn::Avg:
    case TFn::StdDev: return listFunction(fn, call);
    case TFn::CosTh:
    case TFn::STria:
    case TFn::PDisPlanes:
    case TFn::PDisSpace:
    case TFn::PLine:
    case TFn::PPlanes:
    case TFn::Sn:
    case TFn::Sqn: return fixedCount(fn, call);
    default: return oneValue(fn, call);
  }
}
