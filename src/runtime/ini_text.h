#pragma once
// An INI text kept line by line, so that a rewrite changes only the keys it sets and keeps
// comments, blank lines and unknown keys. Section and key names compare without ASCII case.
// A UTF-8 byte-order mark is dropped; lines end with LF when written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TIniText {
 public:
  TIniText() = default;
  explicit TIniText(std::string_view bytes);

  // The value of the first such key in the first section that has it; nullopt when none.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // The integer of a key (blanks and a leading "+" allowed); def when missing or not a
  // whole 32-bit integer.
  int32_t readInt(std::string_view section, std::string_view key, int32_t def) const;
  // Replaces the key's value in place, else appends the key to the section, else appends
  // the section (after a blank line). Line breaks in the value are dropped.
  void set(std::string_view section, std::string_view key, std::string_view value);
  // Removes every line of the key in every section of that name.
  void deleteKey(std::string_view section, std::string_view key);
  // Removes every section of that name with its lines; blank lines left at the end of the
  // text go with it.
  void eraseSection(std::string_view section);
  bool hasSection(std::string_view section) const;

  std::string text() const;

 private:
  static bool sectionName(std::string_view line, std::string_view& name);
  static bool keyValue(std::string_view line, std::string_view& key, std::string_view& value);

  std::vector<std::string> FLines;
};
