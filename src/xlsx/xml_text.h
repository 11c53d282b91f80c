#pragma once
// The text routines that the workbook reader and writer share in place of an XML parser:
// the writer escapes what it inserts, the reader finds what it needs by substring search.
// Positions are byte offsets into UTF-8 text (the markup searched is ASCII). Searches are
// case-sensitive; comments, CDATA, namespaces and single-quoted values are not understood.
#include <cstddef>
#include <string>
#include <string_view>

namespace VEKXlsx {

// & < > " as entities; characters that XML 1.0 forbids (controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF) are dropped and invalid UTF-8 becomes U+FFFD, so a
// written part always parses.
std::string XmlEscape(std::string_view AText);
// The same, appended to AOut.
void XmlEscapeTo(std::string& AOut, std::string_view AText);
// One left-to-right pass over the five named entities and decimal and hexadecimal
// references of valid code points; anything else stays as it is ("&amp;lt;" gives "&lt;").
std::string XmlUnescape(std::string_view AText);
// The decoded value of the first attribute of exactly that name (preceded by white space
// or the start of the text, then optional blanks, "=", optional blanks and a double
// quote); empty when there is none. The value runs to the next double quote or the end.
std::string XmlAttr(std::string_view AText, std::string_view AName);
// The undecoded text between the first AOpen at or after AStart and the first AClose after
// it; empty when either is missing.
std::string_view XmlBetween(std::string_view AText, std::string_view AOpen, std::string_view AClose,
                            std::size_t AStart = 0);
// The next element "<" + ATag from AStart: answers the offset just after its closing tag
// (0 when there is none) and its undecoded inner text. A start tag of exactly that name
// that ends with "/>" is an element with empty inner text, and the answer is the offset
// after it. A longer tag name that begins with ATag is found too (the start of "<rPh"
// for "r") and runs to the next closing tag of ATag.
std::size_t XmlNextElement(std::string_view AText, std::string_view ATag, std::size_t AStart,
                           std::string_view& AInner);
// The decoded inner text of the first element of exactly that tag name; empty when there
// is none or it is self-closing.
std::string XmlElementText(std::string_view AText, std::string_view ATag, std::size_t AStart = 0);

// Repeated searches for one needle from positions that only move forward answer from the
// last search while they can, so a loop over many elements stays linear even when the
// needle is missing (a damaged or hostile part).
class TForwardSearch {
 public:
  TForwardSearch(std::string_view AText, std::string_view ANeedle) : FText(AText), FNeedle(ANeedle) {}
  // The first occurrence at or after APos; npos when there is none.
  std::size_t From(std::size_t APos) {
    if (FSearched && APos >= FFrom && (FFound == std::string_view::npos || FFound >= APos)) return FFound;
    FSearched = true;
    FFrom = APos;
    FFound = FText.find(FNeedle, APos);
    return FFound;
  }

 private:
  std::string_view FText, FNeedle;
  bool FSearched = false;
  std::size_t FFrom = 0, FFound = std::string_view::npos;
};

// Helpers of the reader: at most ACount characters (code points) from AStart, never
// splitting a sequence; and the text with invalid UTF-8 replaced by U+FFFD.
std::string_view XmlWindow(std::string_view AText, std::size_t AStart, std::size_t ACount);
std::string XmlValidUtf8(std::string&& AText);

}  // namespace VEKXlsx
