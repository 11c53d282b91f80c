/*
 * Converts between code lengths and levels by adding up the rule's digits. CodeLevelLength goes
 * from level to length and CodeLevel goes back; the parent and child tests combine these with text
 * prefixes. Lengths count characters, not bytes.
 */
#include "cache/code_levels.h"

#include <algorithm>
#include <limits>

#include "runtime/utf.h"

namespace {

// Width of the 1-based level under the rule: its digit, the last digit for deeper levels.
int32_t widthAt(std::string_view rule, size_t level) {
  // Callers must pass a non-empty rule and a level of at least 1, or the index would wrap below
  // zero.
  char c = rule[std::min(level, rule.size()) - 1];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

int32_t dashParts(std::string_view code) { return int32_t(std::count(code.begin(), code.end(), '-')) + 1; }

}  // namespace

int32_t CodeLevelLength(int32_t level, std::string_view rule) {
  if (rule.empty() || level <= 0) return 0;
  int64_t sum = 0;
  size_t inRule = std::min<size_t>(size_t(level), rule.size());
  for (size_t i = 1; i <= inRule; ++i) sum += widthAt(rule, i);
  // Levels past the rule repeat its last digit: under "42", level 3 is 4 + 2 + 2 = 8.
  sum += int64_t(size_t(level) - inRule) * widthAt(rule, rule.size());
  return int32_t(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

int32_t CodeLevelWidth(int32_t level, std::string_view rule) {
  if (rule.empty() || level <= 0) return 0;
  if (level == 1) return CodeLevelLength(1, rule);
  return CodeLevelLength(level, rule) - CodeLevelLength(level - 1, rule);
}

int32_t CodeLevel(std::string_view code, std::string_view rule) {
  if (code.find('-') != std::string_view::npos) return dashParts(code);
  if (rule.empty()) return 1;
  const int64_t length = int64_t(utf8Length(code));
  int32_t level = 0;
  int64_t sum = 0;
  for (size_t next = 1;; ++next) {
    int32_t width = widthAt(rule, next);
    // A zero width past the rule's end would repeat forever: the level reached is the answer.
    if (next > rule.size() && width == 0) return level;
    sum += width;
    // Only completed levels count: under "42", 7 characters pass 4 and 6 but not 8, giving level
    // 2; 3 characters give level 0.
    if (sum > length) return level;
    ++level;
  }
}

std::string CodeParent(std::string_view code, std::string_view rule) {
  if (!rule.empty()) {
    int32_t level = CodeLevel(code, rule);
    if (level <= 1) return {};
    return utf8Copy(code, 0, size_t(CodeLevelLength(level - 1, rule)));
  }
  size_t lastDash = code.rfind('-');
  if (lastDash == std::string_view::npos) return {};
  return std::string(code.substr(0, lastDash));
}

bool CodeUnderParent(std::string_view code, std::string_view parent, bool anyDepth, std::string_view rule) {
  if (parent.empty()) return !code.empty() && CodeLevel(code, rule) == 1;
  if (!code.starts_with(parent)) return false;
  // With anyDepth the parent's own code passes too.
  if (anyDepth) return true;
  return CodeLevel(code, rule) == CodeLevel(parent, rule) + 1;
}

int32_t CodeIsChildOf(std::string_view code, std::string_view parent, std::string_view rule) {
  if (rule.empty()) {
    // Requiring the dash keeps "1-10" from counting as a child of "1-1".
    if (code.size() <= parent.size() || !code.starts_with(parent) || code[parent.size()] != '-') return 0;
    return dashParts(code) == dashParts(parent) + 1 ? 1 : 2;
  }
  if (parent.empty() || code == parent || !code.starts_with(parent)) return 0;
  return CodeLevel(code, rule) == CodeLevel(parent, rule) + 1 ? 1 : 2;
}
