/*
 * The text is split once into FLines, and every query or edit walks those lines again, with
 * sectionName and keyValue deciding what each line is. Headers are tested before keys, and a flag
 * carries whether the walk is inside the wanted section. No index is kept, so edits have nothing
 * else to update. Names and values found on the way are views into a line and last only until that
 * line changes or moves.
 */
#include "runtime/ini_text.h"

#include <charconv>

#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace {
bool sameName(std::string_view a, std::string_view b) { return asciiSameText(a, b); }
}  // namespace

TIniText::TIniText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  while (!bytes.empty()) {
    const auto nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    FLines.emplace_back(line);
    // A last line without LF ends here. After a final LF the loop ends by itself, so "a=1\n" gives
    // one line, not two.
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
}

std::optional<std::string> TIniText::get(std::string_view section, std::string_view key) const {
  std::string_view current;
  bool inSection = false;
  for (const std::string& line : FLines) {
    if (sectionName(line, current)) {
      // The walk goes on after a section without the key, so a later section of the same name can
      // still supply it.
      inSection = sameName(current, section);
    } else if (inSection) {
      std::string_view k, v;
      if (keyValue(line, k, v) && sameName(k, key)) return std::string(v);
    }
  }
  return std::nullopt;
}

int32_t TIniText::readInt(std::string_view section, std::string_view key, int32_t def) const {
  const auto v = get(section, key);
  if (!v) return def;
  std::string_view s = TrimBlanks(*v);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int32_t out = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be used up: "12x" and the out-of-range "2147483648" both give def.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() ? out : def;
}

void TIniText::set(std::string_view section, std::string_view key, std::string_view value) {
  std::string clean;  // a line break would cut the value and forge the next key
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;
  std::string line = std::string(key) + "=" + clean;
  std::string_view current;
  bool inSection = false;
  std::size_t lastOfSection = 0;
  bool found = false;
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    if (sectionName(FLines[i], current)) {
      // Only the first section of that name is searched or extended. Since get also reads from the
      // top, it finds the line written here before one in a later section.
      if (found) break;
      inSection = sameName(current, section);
      if (inSection) {
        found = true;
        lastOfSection = i;
      }
      continue;
    }
    if (!inSection) continue;
    std::string_view k, v;
    if (keyValue(FLines[i], k, v) && sameName(k, key)) {
      FLines[i] = std::move(line);
      return;
    }
    // Remembers the last line with content, so a new key lands before the blank lines that
    // separate sections: in "[a]", "x=1", "", "[b]" it goes in at index 2.
    if (!TrimBlanks(FLines[i]).empty()) lastOfSection = i;
  }
  if (found) {
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(lastOfSection + 1), std::move(line));
    return;
  }
  if (!FLines.empty() && !TrimBlanks(FLines.back()).empty()) FLines.emplace_back();
  std::string header(1, '[');
  header.append(section).push_back(']');
  FLines.push_back(std::move(header));
  FLines.push_back(std::move(line));
}

void TIniText::deleteKey(std::string_view section, std::string_view key) {
  std::vector<std::string> kept;
  kept.reserve(FLines.size());
  std::string_view current;
  bool inSection = false;
  for (std::string& line : FLines) {
    if (sectionName(line, current)) {
      // Compared before the line moves into kept, as current points into its characters.
      inSection = sameName(current, section);
    } else if (inSection) {
      std::string_view k, v;
      if (keyValue(line, k, v) && sameName(k, key)) continue;
    }
    kept.push_back(std::move(line));
  }
  FLines = std::move(kept);
}

void TIniText::eraseSection(std::string_view section) {
  std::vector<std::string> kept;
  kept.reserve(FLines.size());
  std::string_view current;
  bool inSection = false;
  bool erased = false;
  for (std::string& line : FLines) {
    // A header's name views the line, which moves below: compare before moving.
    if (sectionName(line, current)) {
      inSection = sameName(current, section);
      // Remembered so that a call that matches nothing leaves trailing blank lines alone.
      erased = erased || inSection;
    }
    // Comments between the section's last key and the next header count as its lines and go too;
    // lines before the first header stay.
    if (!inSection) kept.push_back(std::move(line));
  }
  FLines = std::move(kept);
  if (erased)
    while (!FLines.empty() && TrimBlanks(FLines.back()).empty()) FLines.pop_back();
}

bool TIniText::hasSection(std::string_view section) const {
  std::string_view current;
  for (const std::string& line : FLines)
    if (sectionName(line, current) && sameName(current, section)) return true;
  return false;
}

std::string TIniText::text() const {
  std::string out;
  // A last line that had no line end gains one.
  for (const std::string& line : FLines) out += line + "\n";
  return out;
}

// Sets name only when it returns true. Text after the "]" is ignored, so "[ a ] ; note" names "a";
// a "[" without "]" is no header.
bool TIniText::sectionName(std::string_view line, std::string_view& name) {
  line = TrimBlanks(line);
  if (line.size() < 2 || line.front() != '[') return false;
  const auto close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = TrimBlanks(line.substr(1, close - 1));
  return true;
}

bool TIniText::keyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimBlanks(line.substr(0, eq));
  // The value keeps its blanks, so "a = 1" gives the key "a" and the value " 1"; readInt trims
  // them itself.
  value = line.substr(eq + 1);
  return !key.empty();
}
