// Account-code built-ins: a new code for the chart page, and the cache's title and
// deletion checks in the page's answer forms.
#include "builtins/account_codes.h"

#include <algorithm>
#include <string>

#include "cache/cash_engine.h"
#include "cache/code_levels.h"
#include "cache/views/cash_data_views.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "builtins/builtin_groups.h"

namespace {
// Both log lines of AllocAcCode and the one of getNewAcCode go to this channel, so one request can
// be followed from its ids to the code it got.
constexpr const char* kChannel = "ac_code_add";

// Empty text is refused as well, so the std::stoull call in AllocAcCode gets at least one digit
// and nothing else, and does not throw.
bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Fills up with zeros on the left: 7 at width 2 gives "07". A number longer than the width comes
// back uncut.
std::string padded(uint64_t n, int32_t width) {
  std::string text = std::to_string(n);
  if (int32_t(text.size()) < width) text.insert(0, size_t(width) - text.size(), '0');
  return text;
}

// Negative ids count as 0. With neither a parent nor a type the result stays as it came, and
// nothing is logged.
void getNewAcCode(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  const int32_t parentId = std::max(builtinInt(a, 0, 0), 0);
  const int32_t typeId = std::max(builtinInt(a, 1, 0), 0);
  if (parentId <= 0 && typeId <= 0) return;
  WriteLog("[AcCode] GetNewAcCode in parentId=" + std::to_string(parentId) + " typeId=" + std::to_string(typeId),
           kChannel, 2);
  result = AllocAcCode(parentId, typeId);
}

// The answer is the id the view writes to existId, not a yes or no, so the page can name the
// account that holds the title. "0" stands for no match, too few arguments or a cache that is not
// there yet.
void siblingTitleExists(std::string& result, TFunction* func, const std::string& callText) {
  result = "0";
  const auto a = builtinArgs(func, callText);
  TCashDataViews* v = g_cashDataViews.load();
  if (a.size() < 2 || !v) return;
  int32_t existId = 0;
  if (v->acCodeSiblingTitleExists(builtinInt(a, 0, 0), std::string(TrimBlanks(a[1])), builtinInt(a, 2, 0), existId))
    result = std::to_string(existId);
}

// Answers four flags in the order allowed, beginUsed, fenluUsed, draftUsed; "1|0|0|0" lets the
// account be deleted. The preset "0|0|0|0" means that a missing argument or cache refuses the
// deletion.
void deleteOccupyCheck(std::string& result, TFunction* func, const std::string& callText) {
  result = "0|0|0|0";
  const auto a = builtinArgs(func, callText);
  TCashData* c = g_cashData.load();
  TCashDataViews* v = g_cashDataViews.load();
  if (a.empty() || !c || !v) return;
  const int32_t id = builtinInt(a, 0, 0);
  bool beginUsed = false, fenluUsed = false, draftUsed = false;
  const bool allowed = v->acCodeDeleteOccupyCheck(id, beginUsed, fenluUsed, draftUsed);
  const std::string code = c->getCashIndexExByID(cs_ac_code, id, true).strValue.level_code;
  // The log writes true as "-1", while the page's answer below writes it as "1"; keep the two
  // lambdas apart.
  const auto logFlag = [](bool b) { return std::string(b ? "-1" : "0"); };
  WriteLog("科目删除占用：科目ID=" + std::to_string(id) + " 编码=" + code + " 期初占用=" + logFlag(beginUsed) +
               " 分录占用=" + logFlag(fenluUsed) + " 草稿占用=" + logFlag(draftUsed) + " 是否允许删=" + logFlag(allowed),
           "科目删除占用", 2);
  const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  result = flag(allowed) + "|" + flag(beginUsed) + "|" + flag(fenluUsed) + "|" + flag(draftUsed);
}
}  // namespace

// Sorts, then walks with the next wanted number. For {4, 1, 2, 2} want goes 1, 2, 3; the second 2
// is below want and is passed over, and 4 ends the walk with 3.
uint64_t smallestFreeNumber(std::vector<uint64_t>& used, uint64_t max) {
  std::sort(used.begin(), used.end());
  uint64_t want = 1;
  for (uint64_t n : used) {
    if (n > want) break;
    if (n == want) {
      // Tested before the step up, so a full range ends with 0 and want cannot run past max.
      if (want == max) return 0;
      ++want;
    }
  }
  return want <= max ? want : 0;
}

// Finds the parent code and its header, works out the width of the next level, then takes the
// lowest free number among the children. A gap left by a deleted account is therefore filled
// before the range grows.
std::string AllocAcCode(int32_t parentId, int32_t typeId) {
  TCashData* c = g_cashData.load();
  TCashDataViews* v = g_cashDataViews.load();
  if ((parentId <= 0 && typeId <= 0) || !c || !v) return {};
  const std::string rule = c->configValue("ac_book_bm", "42");
  std::string header, parentCode;
  int32_t parentLevel = 0;
  // With a type given, the parent only counts when its code starts with the type's header,
  // otherwise the new code goes to the top of the type. Without a type, the parent's first
  // character becomes the header.
  const auto takeParent = [&](bool sameHeaderOnly) {
    if (parentId <= 0) return;
    const TCashDataNode row = c->getCashIndexExByID(cs_ac_code, parentId, true);
    const std::string& code = row.strValue.level_code;
    if (row.d.base.id == 0 || code.empty()) return;
    // Header is not empty here: this mode is entered only after the type's header was found.
    if (sameHeaderOnly && code[0] != header[0]) return;
    parentCode = code;
    parentLevel = row.d.level.level;
    if (!sameHeaderOnly) header = code.substr(0, 1);
  };
  if (typeId <= 0) {
    takeParent(false);
  } else {
    header = v->getKeyValue(cs_ac_code_type, "id", std::to_string(typeId), "header");
    if (!header.empty()) takeParent(true);
  }
  // Neither the type nor the parent gave a header, so the last account type in the cache supplies
  // it.
  if (header.empty()) {
    const TCashDataNode last = v->getCashIndexEx(cs_ac_code_type, cdit_last, true);
    if (last.d.base.id != 0)
      header = v->getKeyValue(cs_ac_code_type, "id", std::to_string(last.d.base.id), "header");
  }
  if (header.empty()) return {};
  // No parent was taken, so the header alone serves as the parent code for the level and the child
  // search.
  if (parentLevel == 0) parentCode = header;

  const int32_t level = CodeLevel(parentCode, rule) + 1;
  const int32_t width = CodeLevelWidth(level, rule);
  const std::string prefix = level > 1 ? parentCode : header;
  // Nineteen digits are the most a 64-bit count holds.
  const int32_t W = std::clamp(level > 1 ? width : width - 1, 1, 19);
  // Ends as W nines, so W=3 gives 999. Nineteen nines still fit in uint64_t, twenty would not.
  uint64_t max = 1;
  for (int32_t i = 0; i < W; ++i) max *= 10;
  --max;

  std::vector<uint64_t> used;
  for (const TCashDataNode& row : c->getChildLevelData(cs_ac_code, parentCode, true, true)) {
    const std::string& code = row.strValue.level_code;
    // Codes of another length, or with letters in the tail, take no number of this series and must
    // not block one.
    if (code.size() != prefix.size() + size_t(W)) continue;
    const std::string_view part = std::string_view(code).substr(prefix.size());
    if (!allDigits(part)) continue;
    const uint64_t n = std::stoull(std::string(part));
    if (n >= 1 && n <= max) used.push_back(n);
  }
  const uint64_t n = smallestFreeNumber(used, max);
  if (n == 0) {
    WriteLog("[AcCode] AllocAcCode out empty: no free seq W=" + std::to_string(W), kChannel, 2);
    return {};
  }
  const std::string result = prefix + padded(n, W);
  WriteLog("[AcCode] AllocAcCode out code=" + result + " N=" + std::to_string(n) + " level=" + std::to_string(level),
           kChannel, 2);
  return result;
}

std::vector<TBuiltinEntry> accountCodeBuiltins() {
  return {{fn_GetNewAcCode, getNewAcCode},
          {fn_AcCodeSiblingTitleExists, siblingTitleExists},
          {fn_AcCodeDeleteOccupyCheck, deleteOccupyCheck}};
}
