/*
 * Builds import messages from templates and rounds money. FormatImportText walks the template and
 * hands out arguments in order; appendArg prints each by its own kind as well as by the
 * placeholder, so text goes in whole even at %d.
 */
#include "import/import_text.h"

#include <charconv>
#include <cmath>

namespace {

void appendArg(std::string& out, const TImportTextArg& a, char conv) {
  if (a.Kind == TImportTextArg::kText) {
    out += a.Text;
  } else if (conv == 'f') {
    char buf[64];
    const double v = a.Kind == TImportTextArg::kFloat ? a.Float : static_cast<double>(a.Int);
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    // A number too long for the buffer adds nothing.
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
  } else {
    out += a.Kind == TImportTextArg::kInt ? std::to_string(a.Int) : std::to_string(static_cast<int64_t>(a.Float));
  }
}

}  // namespace

std::string FormatImportText(std::string_view AFormat, const std::vector<TImportTextArg>& AArgs) {
  std::string out;
  out.reserve(AFormat.size() + 16 * AArgs.size());
  size_t next = 0;
  for (size_t i = 0; i < AFormat.size(); ++i) {
    const char c = AFormat[i];
    if (c != '%' || i + 1 >= AFormat.size()) {
      out += c;
      continue;
    }
    const std::string_view rest = AFormat.substr(i + 1);
    size_t used = 0;
    char conv = 0;
    if (rest[0] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (rest[0] == 'd' || rest[0] == 's') {
      used = 1;
      conv = rest[0];
    } else if (rest.substr(0, 3) == ".3f") {
      used = 3;
      conv = 'f';
    }
    // An unknown form such as %5d stays in the text as written and uses up no argument.
    if (!conv) {
      out += c;
      continue;
    }
    // Once the arguments run out, a placeholder simply disappears.
    if (next < AArgs.size()) appendArg(out, AArgs[next++], conv);
    i += used;
  }
  return out;
}

double RoundImportMoney(double AValue, int32_t ADecimals) {
  const double scale = std::pow(10.0, ADecimals);
  // In the default rounding mode ties go to the even digit: 0.125 at 2 decimals gives 12.5, then
  // 0.12.
  return std::nearbyint(AValue * scale) / scale;
}
