// The one-scan splitter against the literal marker algorithm it replaces: every opening
// "<name" and closing "</name>" is rewritten to a marker through the whole remaining text,
// the markers are counted, and the outputs are turned back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "page/host/markup/markup_split.h"
#include "runtime/strings.h"

namespace {

// One split result from either algorithm. A failed split keeps the default strings, so equality
// also demands that every output is empty when found is false.
struct TSplit {
  bool found = false;
  std::string label, elementText, inner, rest;
  bool operator==(const TSplit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TSplit& s) {
  return os << (s.found ? "found" : "none") << " label=[" << s.label << "] element=[" << s.elementText
            << "] inner=[" << s.inner << "] rest=[" << s.rest << "]";
}

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

TSplit literalSplit(const std::string& code) {
  TSplit out;
  const size_t p = code.find('<');
  if (p == std::string::npos) return out;
  // The bound keeps the text's last character out of the name: "<div" gives "di", and "<>" gives
  // an empty name.
  size_t e = p + 1;
  while (e + 1 < code.size() && nameChar(code[e])) ++e;
  const std::string name = code.substr(p + 1, e - p - 1);
  const std::string O = "\x01", C = "\x02";
  std::string t = code;
  // No boundary is required after the name, so "<listitem" counts as an opening of "list". With an
  // empty name each "<" is replaced, even the one in "</", so the next call finds no closing and
  // the split fails.
  asciiReplaceAllIgnoreCase(t, "<" + name, O);
  asciiReplaceAllIgnoreCase(t, "</" + name + ">", C);
  const size_t first = t.find(O);
  if (first == std::string::npos) return out;
  const std::string cut = t.substr(first);
  int count = 0;
  size_t end = std::string::npos;
  for (size_t i = 0; i < cut.size(); ++i) {
    if (cut[i] == O[0]) ++count;
    // The cut text begins with an opening marker, so count is at least 1 when a closing is met;
    // closings ahead of that opening were cut away.
    if (cut[i] == C[0] && --count == 0) {
      end = i + 1;
      break;
    }
  }
  if (end == std::string::npos) return out;
  // Markers turn back into the first tag's spelling, whatever case they had: after a first "<DIV",
  // a later "<div>more</div>" returns as "<DIV>more</DIV>".
  const auto back = [&](std::string s) {
    replaceAllText(s, O, "<" + name);
    replaceAllText(s, C, "</" + name + ">");
    return s;
  };
  const std::string elem = cut.substr(0, end);
  const size_t gt = elem.find('>');
  out.found = true;
  out.label = name;
  // The opening tag ends at the first ">", even inside quotes: <div id="x>y">z</div> gives the
  // element <div id="x></div> and the inner text y">z.
  out.elementText = back(gt == std::string::npos ? "" : elem.substr(0, gt + 1)) + "</" + name + ">";
  const std::string noFirst = elem.substr(1);
  const size_t gt2 = noFirst.find('>');
  // Without a ">" the inner text starts right after the name. The element ends in its closing
  // marker, so rfind lands there and the length cannot go negative.
  const size_t from = gt2 == std::string::npos ? 0 : gt2 + 1;
  out.inner = back(noFirst.substr(from, noFirst.rfind(C[0]) - from));
  out.rest = back(cut.substr(end));
  return out;
}

TSplit oneScan(const std::string& code) {
  TSplit out;
  out.found = splitFirstElement(code, out.label, out.elementText, out.inner, out.rest);
  return out;
}

// Random markup: nested elements whose names share prefixes and letter cases, attributes
// with ">" inside quotes, stray closings, unclosed openings and loose text.
class TMarkupGen {
 public:
  explicit TMarkupGen(uint32_t seed) : FRandom(seed) {}
  std::string make(int depth) {
    std::string out;
    // Zero to three pieces, so the result may be empty. Nested calls pass depth - 1, which ends
    // the recursion.
    const int n = pick(4);
    for (int i = 0; i < n; ++i) out += piece(depth);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
  std::string name() {
    static const std::vector<std::string> names = {"div", "DIV", "Div", "list", "listx", "LIST", "li", "a", "a_1", "span"};
    return names[pick(static_cast<int>(names.size()))];
  }
  std::string piece(int depth) {
    switch (pick(10)) {
      case 0: return "text ";
      case 1: return "</" + name() + ">";
      case 2: return "<" + name() + " id=\"x>y\">";
      case 3: return "<" + name();
      // Six picks in ten build an element. One in five lacks its ">", one in six lacks a closing,
      // and half of the closings draw a fresh name that may not match.
      default: {
        const std::string n = name();
        std::string open = "<" + n + (pick(2) ? " class=\"c\"" : "") + (pick(5) ? ">" : "");
        std::string close = pick(6) ? "</" + (pick(2) ? n : name()) + ">" : "";
        return open + (depth > 0 ? make(depth - 1) : "t") + close;
      }
    }
  }
  std::mt19937 FRandom;
};

}  // namespace

TEST(MarkupSplit, SplitsLikeTheLiteralMarkerAlgorithm) {
  const std::vector<std::string> cases = {
      "<div id=\"a\"><div>in</div></div><p>x</p>",
      "text<DIV class=\"c\">a<div>b</DIV></Div>rest <div>more</div>",
      "<list><listitem>x</listitem></list></list>",
      "<div id=\"x>y\">z</div>",
      "<div",
      "<>",
      "</div><div></div>",
      "no element",
      "<a>1</a><A>2</a>",
      "<div</div>",
  };
  for (const std::string& code : cases) EXPECT_EQ(oneScan(code), literalSplit(code)) << code;
}

TEST(MarkupSplit, NestedListCountsLongerNamesAsOpenings) {
  // The count goes to 2 at "<listitem", "</listitem>" does not lower it, and the second "</list>"
  // brings it to 0.
  TSplit s = oneScan("<list id=\"l\"><listitem>a</listitem></list></list>tail");
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.elementText, "<list id=\"l\"></list>");
  EXPECT_EQ(s.inner, "<listitem>a</listitem></list>");
  EXPECT_EQ(s.rest, "tail");
}

TEST(MarkupSplit, RandomMarkupSplitsAsTheReferenceAndNeverCrashes) {
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    TMarkupGen gen(seed);
    const std::string original = gen.make(3);
    std::string code = original;
    // Walk the whole level both ways: the level scan must see the rest as rewritten by
    // every split before it.
    // The outputs are kept from step to step, as a builder walking a level keeps them.
    TMarkupLevelScan scan(original);
    // Because these strings survive between steps, a failing next() has to empty them to equal the
    // expected result.
    TSplit got;
    for (int step = 0; step < 50; ++step) {
      const TSplit expected = literalSplit(code);
      got.found = scan.next(got.label, got.elementText, got.inner);
      got.rest = got.found ? scan.rest() : std::string();
      ASSERT_EQ(got, expected) << "seed " << seed << " step " << step << " code " << code << " original " << original;
      ASSERT_EQ(oneScan(code), expected) << "seed " << seed;
      if (!expected.found) break;
      code = expected.rest;
    }
  }
}

TEST(MarkupSplit, ElementEndCountsNestedOpenings) {
  // The text has 28 characters and the outer closing ends at index 27, so the result is the
  // position just past the element.
  const std::string code = "x<div a><DIV>1</div>2</Div>y";
  EXPECT_EQ(markupElementEnd(code, 1, "div"), code.size() - 1);
  EXPECT_EQ(markupElementEnd("<div><div></div>", 0, "div"), std::string::npos);
  EXPECT_EQ(markupElementEnd("<div></div>", 0, ""), std::string::npos);
}
