/*
 * Pins down the exact results of small XML string helpers that work on raw text rather than a
 * parsed tree: escaping, attribute and element lookup, character windows and UTF-8 repair. Lookups
 * report a miss as an empty string, so absent and empty look alike. Element iteration instead
 * passes a position from call to call, with 0 meaning nothing more was found.
 */
#include <gtest/gtest.h>

#include "xlsx/xml_text.h"

using namespace VEKXlsx;

TEST(XmlText, EscapeAndUnescape) {
  EXPECT_EQ(XmlEscape("a<b & \"c\""), "a&lt;b &amp; &quot;c&quot;");
  EXPECT_EQ(XmlUnescape("a&lt;b &amp; &quot;c&quot;"), "a<b & \"c\"");
  EXPECT_EQ(XmlEscape("it's 中文 >"), "it's 中文 &gt;");
  // Characters XML 1.0 forbids are dropped; tab, line feed and carriage return stay.
  EXPECT_EQ(XmlEscape(std::string("a\x01" "b\x0B\x0C\x1F\t\n\r", 10) + "\xEF\xBF\xBE\xEF\xBF\xBF" + "c"), "ab\t\n\rc");
  // The explicit length 3 keeps the embedded NUL in the input; built from the bare literal, the
  // string would end after x.
  EXPECT_EQ(XmlEscape(std::string("x\0y", 3)), "xy");
  EXPECT_EQ(XmlEscape("bad \xC3 byte"), "bad \xEF\xBF\xBD byte");

  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"&amp;lt;", "&lt;"},          // one level only
      {"&#20013;&#x4E2D;&#x4e2d;", "中中中"},
      {"&apos;x&apos;", "'x'"},
      {"&#65;&#x42;", "AB"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      {"&#0; &#xD800; &#x110000; &#99999999999;", "&#0; &#xD800; &#x110000; &#99999999999;"},
      {"&#; &#x; &#65 &amp &unknown; &", "&#; &#x; &#65 &amp &unknown; &"},
      {"&#X41;", "&#X41;"},
      {"&lt;&lt;&gt;", "<<>"},
  };
  // Streaming the input names the failing row, since all rows share one assertion.
  for (const auto& c : cases) EXPECT_EQ(XmlUnescape(c.in), c.out) << c.in;
}

TEST(XmlText, Attributes) {
  const std::string cell = "<c r=\"B2\" s=\"3\" t=\"s\">";
  // The letter s is both an attribute name and the value of t here, so a lookup must not confuse
  // the two.
  EXPECT_EQ(XmlAttr(cell, "t"), "s");
  EXPECT_EQ(XmlAttr(cell, "s"), "3");
  EXPECT_EQ(XmlAttr(cell, "r"), "B2");
  EXPECT_EQ(XmlAttr(cell, "x"), "");
  // Whole names only: customHeight and customWidth no longer answer for ht and width.
  EXPECT_EQ(XmlAttr("<row r=\"1\" customHeight=\"1\" ht=\"20\">", "ht"), "20");
  EXPECT_EQ(XmlAttr("<row r=\"1\" customHeight=\"1\">", "ht"), "");
  EXPECT_EQ(XmlAttr("<col min=\"1\" customWidth=\"1\" width=\"12.5\"/>", "width"), "12.5");
  // Whitespace around the equals sign is accepted, and the value comes back already unescaped.
  EXPECT_EQ(XmlAttr("<a\n name = \"A&amp;B\"/>", "name"), "A&B");
  EXPECT_EQ(XmlAttr("name=\"first\"", "name"), "first");
  EXPECT_EQ(XmlAttr("<a b='1'/>", "b"), "");
  // With no closing quote, the value runs to the end of the input.
  EXPECT_EQ(XmlAttr("<a b=\"open", "b"), "open");
  EXPECT_EQ(XmlAttr("<x r:id=\"rId3\" id=\"7\"/>", "r:id"), "rId3");
  EXPECT_EQ(XmlAttr("<x r:id=\"rId3\" id=\"7\"/>", "id"), "7");
}

TEST(XmlText, ElementsAndBetween) {
  EXPECT_EQ(XmlBetween("<t>x</t>", "<t>", "</t>"), "x");
  EXPECT_EQ(XmlBetween("<t>x", "<t>", "</t>"), "");
  // Searching from offset 1 skips the only opening marker, which starts at 0.
  EXPECT_EQ(XmlBetween("<t>x</t>", "<t>", "</t>", 1), "");

  EXPECT_EQ(XmlElementText("<c r=\"A1\"><f>SUM(A1:A2)</f><v>3</v></c>", "f"), "SUM(A1:A2)");
  EXPECT_EQ(XmlElementText("<c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>4</v></c>", "f"), "");
  EXPECT_EQ(XmlElementText("<c><font/><f>1</f></c>", "f"), "1");
  EXPECT_EQ(XmlElementText("<c><v>a &amp; b</v></c>", "v"), "a & b");
  EXPECT_EQ(XmlElementText("<c><v>no end", "v"), "");
  EXPECT_EQ(XmlElementText("<v", "v"), "");

  const std::string sst = "<sst><si><t>a</t></si><si><t>b</t></si></sst>";
  std::string_view inner;
  const std::size_t first = XmlNextElement(sst, "si", 0, inner);
  EXPECT_EQ(inner, "<t>a</t>");
  // rfind with position 0 is a prefix test: the returned offset lands exactly on the next item.
  EXPECT_EQ(sst.substr(first).rfind("<si>", 0), 0u);
  const std::size_t second = XmlNextElement(sst, "si", first, inner);
  EXPECT_EQ(inner, "<t>b</t>");
  EXPECT_EQ(XmlNextElement(sst, "si", second, inner), 0u);

  // A self-closing <si/> is an empty item; the items after it keep their own texts.
  const std::string gaps = "<si><t>a</t></si><si/><si attr=\"1\"/><si><t>d</t></si>";
  std::vector<std::string> items;
  for (std::size_t p = XmlNextElement(gaps, "si", 0, inner); p != 0; p = XmlNextElement(gaps, "si", p, inner))
    items.emplace_back(inner);
  EXPECT_EQ(items, (std::vector<std::string>{"<t>a</t>", "", "", "<t>d</t>"}));

  // A longer tag name still runs to the next closing tag of the one asked for, and a
  // phonetic run after the last text run finds none.
  const std::string runs = "<r><t>a</t></r><rPh sb=\"0\"><t>x</t></rPh>";
  std::size_t p = XmlNextElement(runs, "r", 0, inner);
  EXPECT_EQ(inner, "<t>a</t>");
  EXPECT_EQ(XmlNextElement(runs, "r", p, inner), 0u);
  // The result is the offset just past the closing tag: 6 for <rPh/>, 3 for <r>, 8 for the inner
  // text and 4 for </r> make 21.
  EXPECT_EQ(XmlNextElement("<rPh/><r><t>z</t></r>", "r", 0, inner), 21u);
}

TEST(XmlText, WindowAndValidUtf8) {
  // Start and count are in characters, not bytes: the three taken here occupy seven bytes.
  EXPECT_EQ(XmlWindow("ab中文cd", 1, 3), "b中文");
  EXPECT_EQ(XmlWindow("abc", 5, 3), "");
  EXPECT_EQ(XmlValidUtf8("ok 中"), "ok 中");
  // The split literals stop the hex escapes from absorbing the letter b. Each byte of the
  // truncated sequence E4 B8 gets its own replacement character, hence two at the end.
  EXPECT_EQ(XmlValidUtf8("a\xFF" "b\xE4\xB8"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}
