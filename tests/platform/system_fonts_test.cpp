// The installed font families, filtered and ordered the same way on every machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/system_fonts.h"

namespace {

// The result must equal want exactly, order included. Descending means 黑体 (U+9ED1) before 宋体
// (U+5B8B). In the folding row '_' (0x5F) comes before '[' (0x5B), and both come before the
// letters.
TEST(SystemFonts, Ordering) {
  struct Case {
    const char* name;
    std::vector<std::string> in, want;
  };
  const Case cases[] = {
      {"non-Latin first descending, then Latin ascending",
       {"Arial", "宋体", "DejaVu Sans", "黑体", "8514oem", "arial black"},
       {"黑体", "宋体", "8514oem", "Arial", "arial black", "DejaVu Sans"}},
      {"vertical variants skipped", {"@宋体", "宋体", "@Arial", "Arial"}, {"宋体", "Arial"}},
      {"case duplicates keep the first", {"dejavu sans", "DejaVu Sans", "DEJAVU SANS", "Z"}, {"dejavu sans", "Z"}},
      {"case folded before code point order", {"b", "C", "a", "_x", "[y"}, {"_x", "[y", "a", "b", "C"}},
      {"blanks trimmed, empty names dropped", {" Arial ", "", "   ", "\t青\t"}, {"青", "Arial"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(orderSystemFontList(c.in), c.want) << c.name;
}

// Needs both named fonts installed on the machine that runs it; a count of 1 fails for a missing
// family as well as for a repeated one.
TEST(SystemFonts, TheMachinesFamilies) {
  const std::vector<std::string> fonts = GetSystemFontList();
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), "WenQuanYi Zen Hei"), 1);
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), "DejaVu Sans"), 1);
  for (const std::string& f : fonts) {
    EXPECT_FALSE(f.empty());
    EXPECT_NE(f[0], '@');
  }
  // The set compares exact names, so spellings that differ only in case would pass here.
  EXPECT_EQ(std::set<std::string>(fonts.begin(), fonts.end()).size(), fonts.size());
}

}  // namespace
