/*
 * Replaces structure characters by other characters and turns the katakana placeholders back.
 * Encoding looks up each byte in a table built from rows of pairs, while decoding searches the
 * placeholder rows directly, so both directions follow the same list. Encoding also reports its
 * time, count and sizes when profiling is on.
 */
#include "runtime/escaping.h"

#include <time.h>

#include <array>

#include "runtime/profiling.h"

namespace {
struct TReplacement {
  std::string_view from, to;
};

// Order matters: rows are applied one after the other over the whole text.
constexpr TReplacement kPlaceholders[] = {
    {"&", "ノ"}, {"\"", "ハ"}, {"/", "バ"}, {"\\", "パ"}, {"<", "フ"}, {">", "ブ"},
    {",", "ウ"}, {";", "ゥ"},  {"|", "ク"}, {"{", "ソ"},  {"}", "ゾ"}, {"[", "ッ"},
    {"]", "ツ"}, {"(", "イ"},  {")", "ア"}, {":", "ミ"},  {"=", "チ"}, {"#", "ナ"},
};

constexpr TReplacement kFullWidth[] = {
    {"|", "｜"}, {":", "："}, {"\"", "”"}, {",", "，"}, {";", "；"}, {"(", "（"},
    {")", "）"}, {"[", "【"}, {"]", "】"}, {"{", "｛"}, {"}", "｝"},
};

// Every row maps one ASCII character to a non-ASCII text, so applying the rows one
// after the other equals one pass over the text in either direction.
struct TAsciiMap {
  // Indexed by the ASCII code; an empty entry means the character stays as it is. The views point
  // into string literals, so they stay valid for the whole run.
  std::array<std::string_view, 128> to{};
  template <std::size_t N>
  explicit TAsciiMap(const TReplacement (&rows)[N]) {
    for (const TReplacement& r : rows) to[static_cast<unsigned char>(r.from[0])] = r.to;
  }
};

std::string mapForward(std::string_view text, const TAsciiMap& map) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are copied untouched. Testing
    // the range first also keeps the index inside the table.
    if (u < 0x80 && !map.to[u].empty())
      out += map.to[u];
    else
      out.push_back(c);
  }
  return out;
}

const TAsciiMap& placeholderMap() {
  // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe.
  static const TAsciiMap map(kPlaceholders);
  return map;
}

// The placeholders are all three-byte UTF-8 sequences beginning 0xE3.
std::string mapBack(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const TReplacement* hit = nullptr;
    if (static_cast<unsigned char>(text[i]) == 0xE3 && text.size() - i >= 3)
      for (const TReplacement& r : kPlaceholders)
        if (text.compare(i, 3, r.to) == 0) {
          hit = &r;
          break;
        }
    if (hit) {
      out += hit->from;
      i += 3;
    } else {
      // Copying a single byte is enough for other characters: continuation bytes lie in
      // 0x80..0xBF, so a match cannot begin in the middle of one.
      out.push_back(text[i++]);
    }
  }
  return out;
}

// The monotonic clock is not moved by changes to the system time, so differences cannot go
// negative.
uint64_t counterNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

std::string encodeSpecialChars(std::string_view text) {
  if (text.empty()) return {};
  // With profiling off, the clock is not read at all.
  if (!m0Enabled()) return mapForward(text, placeholderMap());
  const uint64_t before = counterNs();
  std::string out = mapForward(text, placeholderMap());
  const uint64_t after = counterNs();
  // Nanoseconds are divided down to microseconds.
  m0AddTime(1, (after - before) / 1000);
  m0AddCount(2, 1);
  m0AddBytes(3, static_cast<int64_t>(text.size()));
  m0AddBytes(4, static_cast<int64_t>(out.size()));
  return out;
}

std::string decodeSpecialChars(std::string_view text) { return mapBack(text); }

// One "&" causes the whole value to be encoded, not just that character: "a=1&b" becomes "aチ1ノb",
// while "a=1" stays unchanged.
std::string encodeQueryValue(std::string_view text) {
  return text.find('&') == std::string_view::npos ? std::string(text) : encodeSpecialChars(text);
}

// Uses the same placeholder as the full table, so decodeSpecialChars can undo it.
std::string encodeVerticalBar(std::string_view text) {
  static constexpr TReplacement kBar[] = {{"|", "ク"}};
  static const TAsciiMap map(kBar);
  return mapForward(text, map);
}

// decodeSpecialChars does not reverse this, as none of these full-width forms is a placeholder.
std::string textToFullWidth(std::string_view text) {
  static const TAsciiMap map(kFullWidth);
  return mapForward(text, map);
}
