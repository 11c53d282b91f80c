// Cutting a page file into its script, style and markup sections.
#include <gtest/gtest.h>

#include <optional>

#include "page/engine/page_sections.h"

namespace {

using TOpt = std::optional<std::string>;
// Marks a section whose opening tag is not in the text. It differs from an empty string, which
// stands for a section that was opened but yielded nothing, and comparing optionals keeps the two
// apart.
const TOpt kAbsent = std::nullopt;

TEST(PageSections, Table) {
  struct TCase {
    const char* name;
    std::string text;
    TOpt script, style, html;
  };
  // The skip after an opening tag is counted in characters, not bytes, so one CJK character counts
  // as one. Script skips one: after CR LF the LF remains, after a lone LF nothing does. Style
  // skips two, exactly a CR LF. Markup skips nothing but drops each CR LF pair, so a lone CR or LF
  // survives.
  const std::vector<TCase> cases = {
      {"markup over CR LF lines", "<html>\r\n<div>a</div>\r\n<p>b</p>\r\n</html>", kAbsent, kAbsent,
       "<div>a</div><p>b</p>"},
      {"a lone CR or LF stays", "<html>\n<div>\r</div>\r\n</html>", kAbsent, kAbsent, "\n<div>\r</div>"},
      {"script on its tag's line loses its first character (CJK)", "<script>函var a=1;</script>", "var a=1;",
       kAbsent, kAbsent},
      {"script after a line break keeps the LF of the CR LF", "<script>\r\nvar a=1;\r\n</script>", "\nvar a=1;\r\n",
       kAbsent, kAbsent},
      {"style on its tag's line loses two characters (CJK)", "<style>样式.a{\r\n}</style>", kAbsent, ".a{\r\n}",
       kAbsent},
      {"style after a line break starts on the next line", "<style>\r\n.a{\r\n}</style>", kAbsent, ".a{\r\n}",
       kAbsent},
      {"no closing tags: present and empty", "<script>\r\nf();<style>\r\n.a{}<html><div>", "", "", ""},
      {"a closing tag inside the skipped characters", "<script></script>", "", kAbsent, kAbsent},
      {"the start lies beyond the text", "<style>x", kAbsent, "", kAbsent},
      {"no sections", "plain text </script></style></html>", kAbsent, kAbsent, kAbsent},
      {"tags are case-sensitive", "<SCRIPT>\r\nf();</SCRIPT><Html>x</Html>", kAbsent, kAbsent, kAbsent},
      {"any order, first occurrence",
       "<html><b>x</b></html><style>\r\n.c{}</style><script>\nf();</script><script>\ng();</script>", "f();",
       ".c{}", "<b>x</b>"},
      {"markup between the tags only", "before<html>\r\n<i>in</i></html>after", kAbsent, kAbsent, "<i>in</i>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TPageSections s = cutPageSections(c.text);
    EXPECT_EQ(s.script, c.script);
    EXPECT_EQ(s.style, c.style);
    EXPECT_EQ(s.html, c.html);
  }
}

}  // namespace
