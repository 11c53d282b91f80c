/*
 * Small scans over element markup that decide, without building a tree, what a text is and which
 * attributes an opening tag carries. The single-attribute questions all go through the one scan
 * for several words.
 */
#include "page/model/markup_text.h"

#include <algorithm>
#include <array>

#include "runtime/strings.h"

std::string markupTagName(std::string_view text) {
  if (text.empty() || text[0] != '<') return {};
  // The name ends at a space or '>': "<div id=1>" gives "div". With neither, the rest of the text
  // is the name.
  const std::size_t end = text.find_first_of(" >", 1);
  return std::string(text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
}

bool isMarkupContent(std::string_view text) {
  if (text.find('<') == std::string_view::npos) return false;
  // The closing space or '>' is part of the match, so "<divider" is not taken for a div. A bare
  // "<div>" does not count either, though a bare "<excel>" does.
  static constexpr std::array<std::string_view, 11> kOpenings = {
      "<div ", "<image ", "<ico ", "<excel ", "<excel>", "<list ", "<input ", "<chart ", "<chart>",
      "<timeline ", "<timeline>"};
  for (std::string_view opening : kOpenings)
    if (text.find(opening) != std::string_view::npos) return true;
  return false;
}

bool isRichTextLabel(std::string_view labelName, std::string_view innerText) {
  if (asciiSameText(labelName, "bubble")) return true;
  return asciiSameText(labelName, "div") && !isMarkupContent(innerText);
}

bool isListOrTimelineLabel(std::string_view labelName) {
  return asciiSameText(labelName, "list") || asciiSameText(labelName, "timeline");
}

bool hasMarkupAttribute(std::string_view markup, std::string_view word) {
  return markupAttributesPresent(markup, {word}) != 0;
}

bool hasDCAttribute(std::string_view markup) { return hasMarkupAttribute(markup, "DC"); }

// Bit i of the result stands for words[i]: asking `<div DC id="x">` for "id" and "DC" gives 1 + 2
// = 3. Letter case is ignored.
uint32_t markupAttributesPresent(std::string_view markup, std::initializer_list<std::string_view> words) {
  // Every element being built asks for several words: one pass, and a word is only kept
  // while it could still equal one of them.
  size_t longest = 0;
  for (std::string_view w : words) longest = std::max(longest, w.size());
  const std::size_t gt = markup.find('>');
  if (gt != std::string_view::npos) markup = markup.substr(0, gt);
  char collected[64];
  size_t length = 0;  // may pass longest: such a word matches none
  uint32_t found = 0;
  const auto endWord = [&] {
    if (length > 0 && length <= longest && length <= sizeof collected) {
      uint32_t bit = 1;
      for (std::string_view w : words) {
        if (!w.empty() && asciiSameText(std::string_view(collected, length), w)) found |= bit;
        bit <<= 1;
      }
    }
    length = 0;
  };
  bool quoted = false;
  for (char c : markup) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // Quoted values are skipped whole, so a word inside one is never taken for an attribute.
    if (quoted) continue;
    switch (c) {
      case '\t': case '\n': case '\r': case ' ': case '/': case '<': case '=':
        endWord();
        break;
      default:
        if (length < longest && length < sizeof collected) collected[length] = c;
        // Counts on even when the character is not stored. With a longest word of 2, "ids" reaches
        // length 3 and is rejected instead of matching "id".
        ++length;
    }
  }
  // The last word has no separator behind it, since the '>' was cut off.
  endWord();
  return found;
}

std::string normalizeNbsp(std::string_view text) {
  std::string out(text);
  // Each replaced form starts with '&', so a text without one is returned as it is.
  if (out.find('&') == std::string::npos) return out;
  asciiReplaceAllIgnoreCase(out, "&nbsp;", "\u00A0");
  asciiReplaceAllIgnoreCase(out, "&mbsp;", "\u00A0\u00A0");
  asciiReplaceAllIgnoreCase(out, "&#160;", "\u00A0");
  asciiReplaceAllIgnoreCase(out, "&#xA0;", "\u00A0");
  return out;
}
