#pragma once
// The three sections of a page file, found by their literal tags (case-sensitive, first
// occurrence in the whole text, any order):
// - script: from 9 characters after the start of "<script>" (the tag and the one character
//   after it) to just before the first "</script>" after that;
// - style: from 9 characters after the start of "<style>" (the tag and the two characters
//   after it) to just before the first "</style>" after that;
// - markup: from "<html>" to the end of the first "</html>" after it, with every CR LF pair
//   removed and the two tags dropped.
// A missing tag leaves its section absent; a section without its closing tag, or whose start
// lies beyond the text, is present and empty. Offsets count characters (code points).
#include <optional>
#include <string>
#include <string_view>

struct TPageSections {
  std::optional<std::string> script;  // as cut; the caller substitutes placeholders
  std::optional<std::string> style;
  std::optional<std::string> html;
};

TPageSections cutPageSections(std::string_view text);
