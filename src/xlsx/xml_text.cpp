/*
 * Escapes text for XML and picks values out of XML by plain string search, without building a
 * tree. A missing item gives an empty result, or 0 where an offset is returned, so an empty text
 * alone does not tell whether the item was there. Attribute and element text come back as decoded
 * copies. The functions that return views point into the caller's text, still escaped, and are
 * valid only as long as it is. To walk a list, pass the offset from XmlNextElement as the next
 * start.
 */
#include "xlsx/xml_text.h"

#include <cstdint>

#include "runtime/utf.h"

namespace VEKXlsx {
namespace {

// Control characters count as space too. Without the cast, a byte from 0x80 up would be negative
// where char is signed and would pass as space.
bool isXmlSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool forbiddenInXml(char32_t cp) {
  return (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE || cp == 0xFFFF;
}

// Decodes the reference or entity that starts with "&" at i into out; answers its length,
// 0 when it is none that is decoded.
std::size_t decodeEntity(std::string_view s, std::size_t i, std::string& out) {
  static constexpr struct {
    std::string_view name;
    char ch;
  } kNamed[] = {{"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}};
  const std::string_view rest = s.substr(i);
  for (const auto& e : kNamed)
    if (rest.starts_with(e.name)) {
      out.push_back(e.ch);
      return e.name.size();
    }
  if (!rest.starts_with("&#")) return 0;
  std::size_t j = 2;
  // Only a lower-case x marks hexadecimal: &#x41; gives 4 * 16 + 1 = 65, adds the letter A and
  // answers the length 6.
  const bool hex = j < rest.size() && rest[j] == 'x';
  if (hex) ++j;
  const std::size_t digitsStart = j;
  uint32_t cp = 0;
  for (; j < rest.size(); ++j) {
    const char c = rest[j];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    // The largest value multiplied here is 0x10FFFF, which still fits 32 bits, so a long run of
    // digits cannot wrap round to a valid character.
    if (cp <= 0x10FFFF) cp = cp * (hex ? 16u : 10u) + d;  // past the range it stays invalid
  }
  if (j == digitsStart || j >= rest.size() || rest[j] != ';') return 0;
  // Zero and the surrogate range are no characters. Nothing has been added to out yet, so the
  // caller can keep the ampersand as plain text.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  utf8Append(out, cp);
  return j + 1;
}

}  // namespace

std::string XmlEscape(std::string_view AText) {
  std::string out;
  out.reserve(AText.size() + AText.size() / 8);
  XmlEscapeTo(out, AText);
  return out;
}

// The result fits element text and attributes in double quotes; apostrophes stay as they are, so
// it must not be put in single quotes. Characters below 0x20 other than tab, line feed and
// carriage return are dropped.
void XmlEscapeTo(std::string& out, std::string_view AText) {
  std::size_t i = 0;
  while (i < AText.size()) {
    const char c = AText[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t start = i;
      char32_t cp;
      utf8Next(AText, i, cp);
      if (cp == 0xFFFE || cp == 0xFFFF) continue;
      if (i - start == 1) utf8Append(out, 0xFFFD);  // a byte that starts no valid sequence
      else out.append(AText.substr(start, i - start));
      continue;
    }
    ++i;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (!forbiddenInXml(static_cast<unsigned char>(c))) out.push_back(c);
    }
  }
}

// Works in one pass and does not look at decoded text again, so &amp;lt; becomes &lt; and not a
// bare bracket.
std::string XmlUnescape(std::string_view AText) {
  std::size_t amp = AText.find('&');
  if (amp == std::string_view::npos) return std::string(AText);
  std::string out(AText.substr(0, amp));
  out.reserve(AText.size());
  while (amp < AText.size()) {
    const std::size_t used = decodeEntity(AText, amp, out);
    // An ampersand that starts nothing known is kept, and the scan moves on by one character, so
    // the loop always advances.
    std::size_t next = amp + (used ? used : 1);
    if (!used) out.push_back('&');
    const std::size_t following = AText.find('&', next);
    const std::size_t end = following == std::string_view::npos ? AText.size() : following;
    out.append(AText.substr(next, end - next));
    amp = end;
  }
  return out;
}

// The name must stand at the start or after space, so a search for id passes over r:id and finds a
// later id. Only values in double quotes are recognised.
std::string XmlAttr(std::string_view AText, std::string_view AName) {
  if (AName.empty()) return {};
  for (std::size_t p = AText.find(AName); p != std::string_view::npos; p = AText.find(AName, p + 1)) {
    if (p > 0 && !isXmlSpace(AText[p - 1])) continue;
    std::size_t q = p + AName.size();
    while (q < AText.size() && isXmlSpace(AText[q])) ++q;
    if (q >= AText.size() || AText[q] != '=') continue;
    ++q;
    while (q < AText.size() && isXmlSpace(AText[q])) ++q;
    if (q >= AText.size() || AText[q] != '"') continue;
    ++q;
    std::size_t end = AText.find('"', q);
    // With no closing quote the value runs to the end of the text.
    if (end == std::string_view::npos) end = AText.size();
    return XmlUnescape(AText.substr(q, end - q));
  }
  return {};
}

// AClose is searched only behind AOpen, so an earlier one does not matter; if either is absent the
// result is empty.
std::string_view XmlBetween(std::string_view AText, std::string_view AOpen, std::string_view AClose,
                            std::size_t AStart) {
  if (AStart > AText.size()) return {};
  const std::size_t open = AText.find(AOpen, AStart);
  if (open == std::string_view::npos) return {};
  const std::size_t from = open + AOpen.size();
  const std::size_t close = AText.find(AClose, from);
  if (close == std::string_view::npos) return {};
  return AText.substr(from, close - from);
}

// Answers the offset just behind the element. 0 can mean none because a found element always ends
// later than that. The inner text stops at the first closing tag, so elements nested in one of the
// same name are not matched up.
std::size_t XmlNextElement(std::string_view AText, std::string_view ATag, std::size_t AStart,
                           std::string_view& AInner) {
  AInner = {};
  if (AStart > AText.size() || ATag.empty()) return 0;
  const std::string start = "<" + std::string(ATag);
  const std::size_t open = AText.find(start, AStart);
  if (open == std::string_view::npos) return 0;
  const std::size_t afterName = open + start.size();
  const std::size_t gt = AText.find('>', open);
  if (gt != std::string_view::npos && gt >= afterName && AText[gt - 1] == '/' &&
      (AText[afterName] == '/' || AText[afterName] == '>' || isXmlSpace(AText[afterName])))
    return gt + 1;  // self-closing, exactly the tag asked for
  const std::string closing = "</" + std::string(ATag) + ">";
  const std::size_t close = AText.find(closing, open);
  if (close == std::string_view::npos || gt == std::string_view::npos) return 0;
  // AInner stays empty when the first closing bracket belongs to the end tag itself.
  if (gt < close) AInner = AText.substr(gt + 1, close - gt - 1);
  return close + closing.size();
}

// Looks at the first element with exactly this name; if that one is self-closing or has no end
// tag, the result is empty and no later element is tried.
std::string XmlElementText(std::string_view AText, std::string_view ATag, std::size_t AStart) {
  if (AText.empty() || ATag.empty() || AStart >= AText.size()) return {};
  const std::string open = "<" + std::string(ATag);
  std::size_t p = AText.find(open, AStart);
  while (p != std::string_view::npos) {
    const std::size_t after = p + open.size();
    if (after >= AText.size()) return {};
    const char c = AText[after];
    // The character after the name decides the match: a search for r must not stop at rPr.
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>') break;
    p = AText.find(open, p + 1);
  }
  if (p == std::string_view::npos) return {};
  const std::size_t gt = AText.find('>', p + open.size());
  if (gt == std::string_view::npos || AText[gt - 1] == '/') return {};
  const std::string closing = "</" + std::string(ATag) + ">";
  const std::size_t close = AText.find(closing, gt + 1);
  if (close == std::string_view::npos) return {};
  return XmlUnescape(AText.substr(gt + 1, close - gt - 1));
}

// ACount is in characters, not bytes: the inner loop takes in the continuation bytes (binary
// 10xxxxxx), so the window does not end inside a character. A two-byte letter counts as one.
std::string_view XmlWindow(std::string_view AText, std::size_t AStart, std::size_t ACount) {
  if (AStart >= AText.size()) return {};
  std::size_t end = AStart;
  for (std::size_t n = 0; n < ACount && end < AText.size(); ++n) {
    ++end;
    while (end < AText.size() && (static_cast<unsigned char>(AText[end]) & 0xC0) == 0x80) ++end;
  }
  return AText.substr(AStart, end - AStart);
}

std::string XmlValidUtf8(std::string&& AText) {
  std::size_t i = 0;
  char32_t cp;
  while (i < AText.size()) {
    if (static_cast<unsigned char>(AText[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    utf8Next(AText, i, cp);
    // Advancing by more than one byte means that a valid sequence was read; a single step from a
    // byte of 0x80 or more means a broken one.
    if (i - start > 1) continue;
    // Invalid from here on: rebuild the rest through the shared decoder.
    std::string out = AText.substr(0, start);
    out.reserve(AText.size() + 16);
    i = start;
    while (utf8Next(AText, i, cp)) utf8Append(out, cp);
    return out;
  }
  // Text without a broken sequence is moved out unchanged, with no rebuilding.
  return std::move(AText);
}

}  // namespace VEKXlsx
