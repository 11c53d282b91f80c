/*
 * Works out for each item whether the given items hold a direct child of it, and writes the 0 or 1
 * into both the record and its data text. The sorted pass puts the codes in order so that every
 * code with a given prefix forms one run found by binary search; the legacy pass compares pairs.
 * Both apply the same child rule but write the data text differently: the first edits the number
 * in place where it can, the second parses and dumps the whole object.
 */
#include "page/engine/list_child_count.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "cache/code_levels.h"
#include "runtime/switches.h"

using nlohmann::ordered_json;

namespace {
// Points at the item's own code string, so the codes must not change while a pass runs. The passes
// write only child_count and data.
struct TCodeRec {  // TM7aCodeRec
  int32_t idx;
  const std::string* code;
};

// Equal codes are ordered by index, which makes the sorted order the same on every run.
bool byCode(const TCodeRec& a, const TCodeRec& b) {
  const int c = a.code->compare(*b.code);
  return c != 0 ? c < 0 : a.idx < b.idx;
}

bool hasDash(const std::string& code) { return code.find('-') != std::string::npos; }

// The first entry whose code is not below key.
std::vector<TCodeRec>::const_iterator lowerBound(const std::vector<TCodeRec>& sorted, const std::string& key) {
  return std::lower_bound(sorted.begin(), sorted.end(), key,
                          [](const TCodeRec& r, const std::string& k) { return r.code->compare(k) < 0; });
}

// The object's own "child_count" member: the index of its name's opening quote, or npos.
size_t findOwnMember(const std::string& data) {
  static constexpr std::string_view kName = "\"child_count\":";
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (inString) {
      // Steps over the escaped character, so that \" inside a string does not end it.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      // Depth 1 means a direct member of the outer object, so a "child_count" inside a nested
      // object or array is passed over.
      if (depth == 1 && data.compare(i, kName.size(), kName) == 0) return i;
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::string::npos;
}

// Confirms that the integer ends here: in 1.5 the digit is followed by a point, and the value goes
// to the parsing route.
bool isDelimiter(char c) { return c == ',' || c == '}' || static_cast<unsigned char>(c) <= 0x20; }
}  // namespace

void rewriteDataChildCount(std::string& data, int32_t value) {
  // Parsing without exceptions yields a discarded value for bad text, which is then left
  // untouched. The ordered type keeps the members in their order.
  ordered_json j = ordered_json::parse(data, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  j["child_count"] = value;
  data = j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void setDataChildCount(std::string& data, int32_t value) {
  const std::string number = std::to_string(value);
  if (data.empty()) {
    data = "{\"child_count\":" + number + "}";
    return;
  }
  const size_t member = findOwnMember(data);
  if (member != std::string::npos) {
    size_t start = member + 14;  // after "child_count":
    while (start < data.size() && static_cast<unsigned char>(data[start]) <= 0x20) ++start;
    size_t end = start;
    if (end < data.size() && data[end] == '-') ++end;
    // Marks where the digits begin, so a lone minus sign is not taken for a number.
    const size_t digits = end;
    while (end < data.size() && data[end] >= '0' && data[end] <= '9') ++end;
    if (end > digits && end < data.size() && isDelimiter(data[end])) {
      data.replace(start, end - start, number);
      return;
    }
    // A string, null, Boolean, fraction or anything else: spliced digits would corrupt it.
    rewriteDataChildCount(data, value);
    return;
  }
  size_t close = data.find_last_not_of(" \t\r\n");
  if (close == std::string::npos || data[close] != '}') return;
  size_t before = close;
  while (before > 0 && static_cast<unsigned char>(data[before - 1]) <= 0x20) --before;
  // Decides whether a comma is needed: {"a":1} becomes {"a":1,"child_count":0}, while {} becomes
  // {"child_count":0}.
  const bool hasMembers = before > 0 && data[before - 1] != '{';
  data.insert(close, std::string(hasMembers ? "," : "") + "\"child_count\":" + number);
}

void childCountPassSorted(const std::vector<PTListItemInfo>& items) {
  const int32_t n = int32_t(items.size());
  int32_t maxLevel = 1;
  bool anyDash = false;
  std::vector<TCodeRec> all;
  for (int32_t i = 0; i < n; ++i) {
    const TListItemInfo& item = *items[size_t(i)];
    maxLevel = std::max(maxLevel, item.level);
    if (item.code.empty()) continue;
    anyDash = anyDash || hasDash(item.code);
    all.push_back({i, &item.code});
  }
  std::sort(all.begin(), all.end(), byCode);
  // The two extra places cover level 0 and the level below the deepest one, so looking for
  // children of the deepest items finds an empty bucket.
  std::vector<std::vector<TCodeRec>> buckets(size_t(maxLevel) + 2);
  for (const TCodeRec& r : all) {
    if (hasDash(*r.code)) continue;
    const int32_t level = items[size_t(r.idx)]->level;
    buckets[size_t(std::max(level, 0))].push_back(r);  // already in code order
  }
  for (int32_t i = 0; i < n; ++i) {
    TListItemInfo& item = *items[size_t(i)];
    const std::string& c = item.code;
    bool child = false;
    if (!c.empty()) {
      const bool dashed = hasDash(c);
      if (anyDash || dashed) {
        // Codes below c that use "-" start with c + "-" and lie together in the sorted list. The
        // run also holds deeper descendants, such as A-1-2 for A, which CodeIsChildOf has to sort
        // out.
        const std::string prefix = c + "-";
        for (auto it = lowerBound(all, prefix); it != all.end() && it->code->starts_with(prefix) && !child; ++it)
          child = it->idx != i && CodeIsChildOf(*it->code, c, "") == 1;
      }
      // Without dashes the level decides: code 10 on level 1 has the child 1001 if that item is on
      // level 2. Computing in 64 bits keeps level + 1 from overflowing.
      if (!child && !dashed) {
        const int64_t below = int64_t(item.level) + 1;
        if (below >= 0 && below < int64_t(buckets.size())) {
          const std::vector<TCodeRec>& bucket = buckets[size_t(below)];
          for (auto it = lowerBound(bucket, c); it != bucket.end() && it->code->starts_with(c) && !child; ++it)
            child = it->idx != i && *it->code != c;
        }
      }
    }
    item.child_count = child ? 1 : 0;
    setDataChildCount(item.data, item.child_count);
  }
}

void childCountPassLegacy(const std::vector<PTListItemInfo>& items) {
  for (const PTListItemInfo parent : items) {
    bool child = false;
    const std::string& c = parent->code;
    for (size_t j = 0; j < items.size() && !child && !c.empty(); ++j) {
      const TListItemInfo& other = *items[j];
      const std::string& d = other.code;
      // An equal or shorter code cannot lie below this one, so the costlier tests are skipped.
      if (d == c || d.size() <= c.size()) continue;
      if (!hasDash(c) && !hasDash(d))
        child = int64_t(other.level) == int64_t(parent->level) + 1 && d.starts_with(c);
      else
        child = CodeIsChildOf(d, c, "") == 1;
    }
    parent->child_count = child ? 1 : 0;
    rewriteDataChildCount(parent->data, parent->child_count);
  }
}

void fillChildCounts(const std::vector<PTListItemInfo>& items) {
  if (isM7aEnabled()) childCountPassSorted(items);
  else childCountPassLegacy(items);
}
