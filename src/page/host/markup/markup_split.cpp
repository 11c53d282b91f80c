/*
 * Cuts markup into elements by matching tag names and counting openings against closings, without
 * building a syntax tree. TMarkupLevelScan moves a position over one borrowed text, which must
 * outlive the scan, and each next() resumes after the element before it. The source is never
 * rewritten: the spellings of earlier tag names are kept in FNames and applied to whatever is
 * copied out. Once a tag fails to close the scan is over for good, while markupElementEnd does the
 * same count without that state.
 */
#include "page/host/markup/markup_split.h"

#include <algorithm>

#include "runtime/strings.h"

namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "<" + name at i, letters without case.
bool openingAt(std::string_view code, size_t i, std::string_view name) {
  // The size test comes first, so the comparisons below never read past the end of the text.
  if (i + 1 + name.size() > code.size() || code[i] != '<') return false;
  for (size_t k = 0; k < name.size(); ++k)
    if (asciiLowerChar(code[i + 1 + k]) != asciiLowerChar(name[k])) return false;
  return true;
}

// "</" + name + ">" at i, letters without case.
bool closingAt(std::string_view code, size_t i, std::string_view name) {
  if (i + 3 + name.size() > code.size() || code[i] != '<' || code[i + 1] != '/') return false;
  for (size_t k = 0; k < name.size(); ++k)
    if (asciiLowerChar(code[i + 2 + k]) != asciiLowerChar(name[k])) return false;
  return code[i + 2 + name.size()] == '>';
}

}  // namespace

std::string TMarkupLevelScan::normalizedCopy(size_t begin, size_t end) const {
  std::string out;
  appendNormalized(out, begin, end);
  return out;
}

void TMarkupLevelScan::appendNormalized(std::string& out, size_t begin, size_t end) const {
  // Where the copy starts in out: source position s lands at at + s - begin, whatever the caller's
  // buffer already held.
  const size_t at = out.size();
  out.append(FCode.substr(begin, end - begin));
  if (FNames.empty()) return;
  // A rewritten tag may begin before the copy (the name of an opening, say).
  size_t longest = 0;
  for (const std::string& name : FNames) longest = std::max(longest, name.size());
  for (size_t i = begin > longest + 2 ? begin - longest - 2 : 0; i < end; ++i) {
    i = FCode.find('<', i);
    if (i >= end) break;
    // Runs oldest to newest, so where two names cover the same letters the latest spelling is the
    // one that stays.
    for (const std::string& name : FNames) {
      size_t from = 0;
      if (openingAt(FCode, i, name)) from = i + 1;
      else if (closingAt(FCode, i, name)) from = i + 2;
      else continue;
      // Writes only the letters that fall inside the copied range; a tag may begin before it or
      // run past its end.
      for (size_t k = 0; k < name.size() && from + k < end; ++k)
        if (from + k >= begin) out[at + from + k - begin] = name[k];
    }
  }
}

bool TMarkupLevelScan::next(std::string& label, std::string& elementText, std::string& inner) {
  label.clear();
  elementText.clear();
  inner.clear();
  if (FDone) return false;
  const size_t p = FCode.find('<', FPos);
  if (p == std::string_view::npos) {
    FDone = true;
    return false;
  }
  // The name never takes the text's last character.
  size_t e = p + 1;
  while (e + 1 < FCode.size() && isNameChar(FCode[e])) ++e;
  // A "<" followed by no name character ends the scan, not just this element.
  if (e == p + 1) {
    FDone = true;
    return false;
  }
  // Read through the earlier spellings: after a "div", a following "<DIV" gives the name "div".
  const std::string name = normalizedCopy(p + 1, e);
  // Siblings mostly share their tag: then the latest name only takes this spelling (a name
  // appears once, so there is no other to remove).
  if (!FNames.empty() && asciiSameText(FNames.back(), name)) {
    FNames.back() = name;
  } else {
    // Drops the old spelling and appends the new one, which keeps each name once and in the order
    // of its latest split.
    FNames.erase(std::remove_if(FNames.begin(), FNames.end(),
                                [&](const std::string& n) { return asciiSameText(n, name); }),
                 FNames.end());
    FNames.push_back(name);
  }

  size_t firstGt = std::string_view::npos, lastClose = std::string_view::npos;
  int64_t count = 0;
  size_t i = p;
  while (i < FCode.size()) {
    // Once the first ">" is known only "<" matters: jumped to rather than walked over.
    if (firstGt != std::string_view::npos) {
      i = FCode.find('<', i);
      if (i == std::string_view::npos) break;
    }
    const char c = FCode[i];
    if (c == '<') {
      if (closingAt(FCode, i, name)) {
        // In "<b>x<b>y</b></b>" the count goes 1, 2, 1, 0, so the last closing is the one that
        // matches.
        if (--count == 0) {
          lastClose = i;
          break;
        }
        i += name.size() + 3;
        continue;
      }
      if (openingAt(FCode, i, name)) {
        ++count;
        i += name.size() + 1;
        continue;
      }
    } else if (c == '>' && firstGt == std::string_view::npos) {
      firstGt = i;
    }
    ++i;
  }
  if (lastClose == std::string_view::npos) {
    FDone = true;
    return false;
  }
  // Written into the callers' buffers: a level's elements come through here one by one.
  label = name;
  if (firstGt != std::string_view::npos) {
    appendNormalized(elementText, p, firstGt + 1);
    appendNormalized(inner, firstGt + 1, lastClose);
  } else {
    // No ">" came before the closing tag: "<b</b>" gives an empty inner and an elementText of just
    // "</b>".
    appendNormalized(inner, p + 1 + name.size(), lastClose);
  }
  elementText.append("</").append(name).append(">");
  // The 3 stands for "</" and ">" around the name.
  FPos = lastClose + name.size() + 3;
  return true;
}

std::string TMarkupLevelScan::rest() const { return FPos < FCode.size() ? normalizedCopy(FPos, FCode.size()) : ""; }

void TMarkupLevelScan::skipComment() {
  // Loops over comments that follow one another, dropping text in front of them. An unclosed
  // comment moves the position to the end, where next() finds nothing.
  while (!FDone) {
    const size_t p = FCode.find('<', FPos);
    if (p == std::string_view::npos || FCode.compare(p, 4, "<!--") != 0) return;
    const size_t end = FCode.find("-->", p + 4);
    FPos = end == std::string_view::npos ? FCode.size() : end + 3;
  }
}

size_t markupElementEnd(std::string_view code, size_t start, std::string_view name) {
  if (name.empty()) return std::string_view::npos;
  int64_t count = 0;
  size_t i = start;
  while ((i = code.find('<', i)) != std::string_view::npos) {
    if (closingAt(code, i, name)) {
      // For "<b></b>" from 0 the closing is at 3, and 3 + 1 + 3 gives 7, just past it.
      if (--count == 0) return i + name.size() + 3;
      i += name.size() + 3;
      continue;
    }
    if (openingAt(code, i, name)) {
      ++count;
      i += name.size() + 1;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

bool splitFirstElement(const std::string& code, std::string& label, std::string& elementText, std::string& inner,
                       std::string& rest) {
  TMarkupLevelScan scan(code);
  if (!scan.next(label, elementText, inner)) {
    rest.clear();
    return false;
  }
  rest = scan.rest();
  return true;
}
