// The shared INI text: edits keep every line they do not touch.
#include <gtest/gtest.h>

#include <string>

#include "runtime/ini_text.h"

namespace {

const char* const kText =
    "\xEF\xBB\xBF; comment\r\n"
    "[Meta]\r\n"
    "Version = 1.0\r\n"
    "\r\n"
    "[old]\r\n"
    "a=1\r\n"
    "b = 2\r\n"
    "\r\n"
    "[keep]\r\n"
    "a=3\r\n"
    "[OLD]\r\n"
    "c=4\r\n";

TEST(IniText, ReadsWithoutCaseAndKeepsOtherLines) {
  TIniText ini(kText);
  EXPECT_EQ(ini.get("meta", "VERSION").value_or("-"), " 1.0");
  EXPECT_EQ(ini.get("old", "c").value_or("-"), "4");  // a repeated section is read too
  EXPECT_FALSE(ini.get("keep", "b").has_value());
  struct Case {
    std::string value;
    int32_t expected;
  } ints[] = {{"7", 7}, {" +7 ", 7}, {"-3", -3}, {"1.5", 9}, {"", 9}, {"x1", 9}, {"99999999999", 9}};
  for (const Case& c : ints) {
    TIniText one;
    one.set("s", "k", c.value);
    EXPECT_EQ(one.readInt("S", "K", 9), c.expected) << c.value;
  }
  EXPECT_EQ(ini.readInt("s", "missing", 9), 9);
}

TEST(IniText, EraseSectionAndDeleteKey) {
  TIniText ini(kText);
  ini.deleteKey("old", "A");
  ini.deleteKey("keep", "missing");
  EXPECT_EQ(ini.text(), "; comment\n[Meta]\nVersion = 1.0\n\n[old]\nb = 2\n\n[keep]\na=3\n[OLD]\nc=4\n");
  ini.eraseSection("Old");  // every section of the name, trailing blank lines with the last
  EXPECT_FALSE(ini.hasSection("old"));
  EXPECT_EQ(ini.text(), "; comment\n[Meta]\nVersion = 1.0\n\n[keep]\na=3\n");
  ini.eraseSection("keep");
  EXPECT_EQ(ini.text(), "; comment\n[Meta]\nVersion = 1.0\n");
  ini.eraseSection("absent");
  ini.set("new", "k", "v\r\nx=1");  // a line break cannot forge a key
  EXPECT_EQ(ini.text(), "; comment\n[Meta]\nVersion = 1.0\n\n[new]\nk=vx=1\n");
  ini.set("META", "version", "2.0");
  EXPECT_EQ(ini.text(), "; comment\n[Meta]\nversion=2.0\n\n[new]\nk=vx=1\n");
}

}  // namespace
