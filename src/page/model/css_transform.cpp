/*
 * Turns the texts of transform and transform-origin into a 2D matrix and does the geometry that
 * goes with it: bounds, hit tests and clipping. A transform text is trimmed and lower-cased, then
 * cut into functions and arguments, whose numbers end up in ParseCssNumber. The matrices act on
 * row vectors, with the offsets in m31 and m32, so the left factor of a product is applied first.
 * Nothing is shared between calls.
 */
#include "page/model/css_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "page/model/style_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

bool IsCssBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Runs of separators collapse because an empty piece is not stored: "10px, 20px" gives two pieces,
// and so does "10px,,20px".
std::vector<std::string> SplitCssArgs(std::string_view s, bool commaToo) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (IsCssBlank(c) || (commaToo && c == ',')) {
      if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Cuts in place and only on a match, so a caller can try one unit after another on the same
// string.
bool EndsWithCut(std::string& s, std::string_view suffix) {
  if (!s.ends_with(suffix)) return false;
  s.resize(s.size() - suffix.size());
  return true;
}

}  // namespace

bool ParseCssNumber(std::string_view text, float& value) {
  value = 0;
  double v = 0;
  // The bound is checked while the number is still a double; below 1e20 the cast to float cannot
  // overflow.
  if (!TextToFloat(text, v) || !std::isfinite(v) || std::fabs(v) >= 1e20) return false;
  value = static_cast<float>(v);
  return true;
}

bool ParseCssLength(std::string_view text, float base, float& value) {
  std::string s = asciiLowerCase(TrimBlanks(text));
  if (EndsWithCut(s, "%")) {
    if (!ParseCssNumber(s, value)) return false;
    // With base 200, "50%" gives 200 * 50 / 100 = 100.
    value = base * value / 100;
    return true;
  }
  // The result is ignored because the unit is optional: "12px" and "12" both go on as "12".
  EndsWithCut(s, "px");
  return ParseCssNumber(s, value);
}

bool ParseCssAngle(std::string_view text, float& radians) {
  radians = 0;
  std::string s = asciiLowerCase(TrimBlanks(text));
  constexpr double pi = std::numbers::pi;
  // Unit factors are single precision, as the angle they scale.
  float factor = 0;
  // "grad" has to be tried before "rad", which it ends with; otherwise "100grad" would be cut to
  // "100g", which is no number. As it is, it gives 100 * pi / 200, a quarter turn.
  if (EndsWithCut(s, "grad")) factor = static_cast<float>(pi / 200);
  else if (EndsWithCut(s, "deg")) factor = static_cast<float>(pi / 180);
  else if (EndsWithCut(s, "rad")) factor = 1;
  else if (EndsWithCut(s, "turn")) factor = static_cast<float>(2 * pi);
  float number = 0;
  if (!ParseCssNumber(s, number)) return false;
  if (factor == 0 && number != 0) return false;
  // fmod keeps the sign: "450deg" becomes a quarter turn and "-450deg" a quarter turn the other
  // way.
  radians = static_cast<float>(std::fmod(static_cast<double>(number) * factor, 2 * pi));
  return true;
}

// After a false result matrix may still hold the functions read before the bad one, and
// pureTranslate may be true, so callers must test the result first.
bool ParseCssTransform(std::string_view text, float width, float height, TMatrix& matrix, bool& pureTranslate) {
  matrix = TMatrix::Identity();
  pureTranslate = false;
  const std::string s = asciiLowerCase(TrimBlanks(text));
  if (s.empty() || s == "none") return false;
  std::size_t pos = 0;
  int count = 0;
  for (;;) {
    while (pos < s.size() && IsCssBlank(s[pos])) ++pos;
    if (pos >= s.size()) break;
    const std::size_t nameStart = pos;
    while (pos < s.size() && s[pos] >= 'a' && s[pos] <= 'z') ++pos;
    const std::string name = s.substr(nameStart, pos - nameStart);
    // The name scan stops at a digit or a blank, so "rotate3d(" and "rotate (" both fail here.
    if (pos >= s.size() || s[pos] != '(') return false;
    const std::size_t close = s.find(')', pos);
    if (close == std::string::npos) return false;
    const auto args = SplitCssArgs(TrimBlanks(std::string_view(s).substr(pos + 1, close - pos - 1)), true);
    pos = close + 1;
    TMatrix m;
    if (name == "rotate") {
      float angle = 0;
      if (args.size() != 1 || !ParseCssAngle(args[0], angle)) return false;
      m = TMatrix::Rotation(angle);
    } else if (name == "translate" || name == "translatex" || name == "translatey") {
      const bool two = name == "translate";
      if (args.empty() || args.size() > (two ? 2u : 1u)) return false;
      float dx = 0, dy = 0;
      if (name == "translatey") {
        if (!ParseCssLength(args[0], height, dy)) return false;
      } else {
        if (!ParseCssLength(args[0], width, dx)) return false;
        if (args.size() == 2 && !ParseCssLength(args[1], height, dy)) return false;
      }
      m = TMatrix::Translation(dx, dy);
    } else {
      return false;
    }
    // The new function goes on the left: "translate(10px) rotate(90deg)" becomes rotation *
    // translation, so a point is turned first and then moved.
    matrix = m * matrix;
    // A second function of whatever kind clears this again. A lone "translatex(...)" does not
    // count as pure either, so CssTransformWithOrigin keeps it as a matrix.
    pureTranslate = count == 0 && name == "translate";
    ++count;
  }
  return count > 0;
}

bool ParseCssTranslate(std::string_view text, float width, float height, float& dx, float& dy) {
  dx = dy = 0;
  TMatrix m;
  bool pure = false;
  if (!ParseCssTransform(text, width, height, m, pure) || !pure) return false;
  dx = m.m31;
  dy = m.m32;
  return true;
}

bool OriginKeywordOffset(std::string_view word, float size, float& offset) {
  if (word == "left" || word == "top") return offset = 0, true;
  if (word == "center") return offset = size / 2, true;
  if (word == "right" || word == "bottom") return offset = size, true;
  return ParseCssLength(word, size, offset);
}

void ParseTransformOrigin(std::string_view text, const TRectF& rect, float& x, float& y) {
  x = rect.Left + rect.Width() / 2;
  y = rect.Top + rect.Height() / 2;
  const auto pieces = SplitCssArgs(asciiLowerCase(TrimBlanks(text)), false);
  if (pieces.empty() || pieces.size() > 2) return;
  // A single word is paired with "center". The swap below then puts the horizontal word first:
  // "top" becomes "center", "top", and "bottom right" becomes "right", "bottom".
  std::string a = pieces[0], b = pieces.size() == 2 ? pieces[1] : "center";
  auto vertical = [](const std::string& w) { return w == "top" || w == "bottom"; };
  auto horizontal = [](const std::string& w) { return w == "left" || w == "right"; };
  if (vertical(a) || horizontal(b)) std::swap(a, b);
  // A word still on the wrong axis means both name the same axis, as in "left right"; the centre
  // set above then stands.
  if (vertical(a) || horizontal(b)) return;
  float ox = 0, oy = 0;
  if (!OriginKeywordOffset(a, rect.Width(), ox) || !OriginKeywordOffset(b, rect.Height(), oy)) return;
  x = rect.Left + ox;
  y = rect.Top + oy;
}

bool CssTransformWithOrigin(std::string_view transform, std::string_view origin, const TRectF& rect,
                            TMatrix& matrix) {
  bool pure = false;
  if (!ParseCssTransform(transform, rect.Width(), rect.Height(), matrix, pure) || pure) {
    matrix = TMatrix::Identity();
    return false;
  }
  float ox = 0, oy = 0;
  ParseTransformOrigin(origin, rect, ox, oy);
  // Moves the origin to zero, transforms and moves back, so a rotation leaves the origin point
  // where it was.
  matrix = TMatrix::Translation(-ox, -oy) * matrix * TMatrix::Translation(ox, oy);
  return !MatrixIsIdentity(matrix);
}

bool MatrixIsIdentity(const TMatrix& m) {
  auto near = [](float v, float want) { return std::fabs(v - want) <= 1e-6f; };
  return near(m.m11, 1) && near(m.m22, 1) && near(m.m12, 0) && near(m.m21, 0) && near(m.m31, 0) && near(m.m32, 0);
}

TRectF PolygonBounds(const TPolygon& polygon) {
  if (polygon.empty()) return {};
  TRectF r{polygon[0].X, polygon[0].Y, polygon[0].X, polygon[0].Y};
  for (const TPointF& p : polygon) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

TRectF TransformRect(const TRectF& rect, const TMatrix& matrix) {
  if (MatrixIsIdentity(matrix)) return rect;
  // The result is the upright box around the four moved corners, so it can grow: a 100 by 100
  // square turned by 45 degrees gives a box about 141.4 wide.
  return PolygonBounds({matrix.Apply({rect.Left, rect.Top}), matrix.Apply({rect.Right, rect.Top}),
                        matrix.Apply({rect.Right, rect.Bottom}), matrix.Apply({rect.Left, rect.Bottom})});
}

bool PointInPolygon(TPointF p, const TPolygon& polygon) {
  if (polygon.size() < 3) return false;
  int sign = 0;
  TPointF s = polygon.back();
  for (const TPointF& e : polygon) {
    // The sign tells on which side of the edge from s to e the point lies, and inside a convex
    // outline the signs agree. For the square (0,0), (10,0), (10,10), (0,10) and the point (5,5),
    // each edge gives 50.
    const double c = (double(e.X) - s.X) * (double(p.Y) - s.Y) - (double(e.Y) - s.Y) * (double(p.X) - s.X);
    // Advanced before the skip below, so the next edge still starts at the right corner.
    s = e;
    if (std::fabs(c) <= 0.001) continue;
    const int cs = c > 0 ? 1 : -1;
    if (sign == 0) sign = cs;
    else if (cs != sign) return false;
  }
  return sign != 0;
}

TPolygon ClipPolygonToRect(const TPolygon& polygon, const TRectF& rect) {
  TPolygon out = polygon;
  // Each pass clips what the pass before it left. Stopping on an empty outline keeps in.back()
  // valid.
  for (int edge = 0; edge < 4 && !out.empty(); ++edge) {
    auto dist = [&](const TPointF& p) -> float {
      switch (edge) {
        case 0: return p.X - rect.Left;
        case 1: return rect.Right - p.X;
        case 2: return p.Y - rect.Top;
        default: return rect.Bottom - p.Y;
      }
    };
    const TPolygon in = std::move(out);
    out.clear();
    TPointF s = in.back();
    float ds = dist(s);
    for (const TPointF& e : in) {
      const float de = dist(e);
      if ((ds >= 0) != (de >= 0)) {
        // The two distances lie on different sides of zero, so the divisor is not 0. With ds = -10
        // and de = 30, t is 0.25, a quarter of the way from s to e.
        const float t = ds / (ds - de);
        out.push_back({s.X + (e.X - s.X) * t, s.Y + (e.Y - s.Y) * t});
      }
      if (de >= 0) out.push_back(e);
      s = e;
      ds = de;
    }
  }
  return out;
}
