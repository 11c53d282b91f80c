#include "page/engine/page_sections.h"

#include "runtime/utf.h"

namespace {
// The byte offset `characters` code points after pos, clamped to the text.
size_t skipCharacters(std::string_view text, size_t pos, size_t characters) {
  char32_t cp;
  while (characters-- > 0 && utf8Next(text, pos, cp)) {
  }
  return pos;
}

// From `skip` characters after the start of the opening tag to the first closing tag after
// that; absent without the opening tag.
std::optional<std::string> cutSection(std::string_view text, std::string_view open, std::string_view close,
                                      size_t skip) {
  const size_t tag = text.find(open);
  if (tag == std::string_view::npos) return std::nullopt;
  const size_t start = skipCharacters(text, tag, skip);
  const size_t end = text.find(close, start);
  if (end == std::string_view::npos) return std::string();
  return std::string(text.substr(start, end - start));
}

std::optional<std::string> cutMarkup(std::string_view text) {
  constexpr std::string_view kOpen = "<html>", kClose = "</html>";
  const size_t start = text.find(kOpen);
  if (start == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(kClose, start);
  if (close == std::string_view::npos) return std::string();
  const std::string_view whole = text.substr(start, close + kClose.size() - start);
  std::string joined;
  joined.reserve(whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] == '\r' && i + 1 < whole.size() && whole[i + 1] == '\n') {
      ++i;
      continue;
    }
    joined += whole[i];
  }
  // Both tags survive the joining whole: a CR LF pair cannot lie inside either.
  return joined.substr(kOpen.size(), joined.size() - kOpen.size() - kClose.size());
}
}  // namespace

TPageSections cutPageSections(std::string_view text) {
  TPageSections s;
  s.script = cutSection(text, "<script>", "</script>", 9);
  s.style = cutSection(text, "<style>", "</style>", 9);
  s.html = cutMarkup(text);
  return s;
}
