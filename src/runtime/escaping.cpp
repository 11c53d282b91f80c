#include "runtime/escaping.h"

#include <time.h>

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

// Every row maps one ASCII character to a non-ASCII one, so applying the rows one
// after the other equals one pass over the text in either direction.
template <std::size_t N>
std::string mapForward(std::string_view text, const TReplacement (&rows)[N]) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    const TReplacement* hit = nullptr;
    if (static_cast<unsigned char>(c) < 0x80)
      for (const TReplacement& r : rows)
        if (r.from[0] == c) {
          hit = &r;
          break;
        }
    if (hit)
      out += hit->to;
    else
      out.push_back(c);
  }
  return out;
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
      out.push_back(text[i++]);
    }
  }
  return out;
}

uint64_t counterNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

std::string encodeSpecialChars(std::string_view text) {
  if (text.empty()) return {};
  if (!m0Enabled()) return mapForward(text, kPlaceholders);
  const uint64_t before = counterNs();
  std::string out = mapForward(text, kPlaceholders);
  const uint64_t after = counterNs();
  m0AddTime(1, (after - before) / 1000);
  m0AddCount(2, 1);
  m0AddBytes(3, static_cast<int64_t>(text.size()));
  m0AddBytes(4, static_cast<int64_t>(out.size()));
  return out;
}

std::string decodeSpecialChars(std::string_view text) { return mapBack(text); }

std::string encodeVerticalBar(std::string_view text) {
  static constexpr TReplacement kBar[] = {{"|", "ク"}};
  return mapForward(text, kBar);
}

std::string textToFullWidth(std::string_view text) { return mapForward(text, kFullWidth); }
