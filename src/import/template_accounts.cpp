// The chart template and the account store: loading, look-ups by id and code, the
// exact-name index, leaf flags and the account class heads.
#include <nlohmann/json.hpp>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "import/template_json.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using nlohmann::ordered_json;

namespace {

// A code's first digit, once.
void addHead(std::string& AHeads, char AFirst) {
  if (AFirst >= '0' && AFirst <= '9' && AHeads.find(AFirst) == std::string::npos) AHeads += AFirst;
}

}  // namespace

// Replaces the whole chart in one pass: rows are read first, missing parents are then found by
// code, levels and leaf flags follow, and the class heads and name index come last, from the
// finished list. Blank text empties the chart without an error; text that does not parse, or holds
// no account list, also empties it but adds one.
void TExcelACParser::SetAccountTemplateJson(const std::string& AJson) {
  FBook.Accounts.Clear();
  FBook.NextAccountId = 1;
  FTemplateLoaded = false;
  // The store's positions change: cached look-ups must not lead to other accounts.
  ClearNameCaches();
  if (TrimBlanks(AJson).empty()) {
    LoadTemplateDimGroups(nullptr);
    return;
  }
  // With exceptions switched off, malformed JSON comes back as a discarded value, which has to be
  // tested before any other use.
  const ordered_json value = ordered_json::parse(AJson, nullptr, false);
  if (value.is_discarded()) {
    LoadTemplateDimGroups(nullptr);
    FBook.AddError("", 0, 0, 0, aelError, 1, "会计科目模板 JSON 解析失败");
    return;
  }
  const ordered_json* list = nullptr;
  if (value.is_array())
    list = &value;
  else if (value.is_object())
    if (const auto a = value.find("accounts"); a != value.end() && a->is_array()) list = &*a;
  if (!list) {
    LoadTemplateDimGroups(nullptr);
    FBook.AddError("", 0, 0, 0, aelError, 1, "会计科目模板 JSON 缺少 accounts 数组");
    return;
  }

  for (const ordered_json& e : *list) {
    if (!e.is_object()) continue;
    TExcelACAccount a;
    a.IsLeaf = true;
    a.FromTemplate = true;
    a.Id = TemplateJsonInt(e, "id");
    a.Code = TemplateJsonText(e, "code");
    a.Name = TemplateJsonText(e, "title");
    if (a.Name.empty()) a.Name = TemplateJsonText(e, "name");
    a.ParentId = TemplateJsonInt(e, "parent_id");
    a.Fx = TemplateJsonInt(e, "fx");
    a.CashType = TemplateJsonInt(e, "cash_type");
    a.CashFlow = TemplateJsonInt(e, "cash_flow");
    a.IsCash = TemplateJsonInt(e, "is_cash");
    a.IsBankCash = TemplateJsonInt(e, "is_bank_cash");
    a.IsFixedAssets = TemplateJsonInt(e, "isfixedassets");
    // NextAccountId moves past each id given, and a row without one takes the current value: ids
    // 5, none, 3 become 5, 6, 3 and leave 7 as the next. At INT32_MAX the counter stays put
    // instead of overflowing.
    if (a.Id >= 1) {
      if (FBook.NextAccountId <= a.Id) FBook.NextAccountId = a.Id == INT32_MAX ? INT32_MAX : a.Id + 1;
    } else {
      a.Id = FBook.NextAccountId;
      if (FBook.NextAccountId < INT32_MAX) ++FBook.NextAccountId;
    }
    // The id was settled above, so a row dropped for its empty code still uses up its number.
    if (a.Code.empty()) continue;
    a.Level = 1;
    FBook.Accounts.Add(a);
  }

  // Parents by code prefix, longest first, for accounts without a parent id.
  const int32_t w = PatternLevelWidth(1);
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    if (!FBook.Accounts.TryGetItem(i, a) || a.ParentId >= 1) continue;
    const int32_t n = static_cast<int32_t>(utf8Length(a.Code));
    // With a first level of 4 digits, code 100201 tries 10020, then 1002, and stops at the first
    // hit, so the nearest ancestor wins. Prefixes shorter than the first level are not tried.
    for (int32_t len = n - 1; len >= w && len >= 1; --len) {
      int32_t p;
      if (!FindAccountIndexByCode(utf8Copy(a.Code, 0, size_t(len)), p)) continue;
      TExcelACAccount parent;
      if (FBook.Accounts.TryGetItem(p, parent)) {
        a.ParentId = parent.Id;
        FBook.Accounts.SetItem(i, a);
      }
      break;
    }
  }

  // Levels in list order, each from its parent's level as computed so far.
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    // An account whose parent id leads nowhere stays at level 1.
    if (!FBook.Accounts.TryGetItem(i, a) || a.ParentId < 1) continue;
    int32_t p;
    TExcelACAccount parent;
    if (!FindAccountIndexById(a.ParentId, p) || !FBook.Accounts.TryGetItem(p, parent)) continue;
    a.ParentCode = parent.Code;
    // Level is held to one byte: below a parent at 255 it stays 255 rather than wrapping to 0.
    a.Level = parent.Level < 255 ? uint8_t(parent.Level + 1) : uint8_t(255);
    FBook.Accounts.SetItem(i, a);
    if (FBook.Accounts.TryGetItem(p, parent)) {  // read again: it may be the account itself
      parent.IsLeaf = false;
      FBook.Accounts.SetItem(p, parent);
    }
  }

  FTemplateLoaded = FBook.Accounts.Count() > 0;
  // The heads are taken from top-level accounts, so the parent ids and levels above must be in
  // place first.
  if (FTemplateLoaded) ComputeAcClassHeads();
  RebuildNameExactIndex();
  LoadTemplateDimGroups(&value);
}

// ---- code format and look-ups ----

int32_t TExcelACParser::PatternLevelWidth(int32_t ALevel) const {
  // Each character of the format is the digit count of one level, and levels past its end reuse
  // the last one: "422" gives 4, 2, 2 and again 2 for level 4. A character outside 1 to 9 gives 0.
  if (ALevel < 1) return 0;
  const std::string pattern = AccountCodeFormat();
  const char c = size_t(ALevel) <= pattern.size() ? pattern[size_t(ALevel) - 1] : pattern.back();
  return c >= '1' && c <= '9' ? c - '0' : 0;
}

// The common form for comparing names: ASCII and full-width spaces go, inner ones included, so "管理
// 费用" equals "管理费用". Letter case is kept.
std::string TExcelACParser::NormalizeAccountName(std::string_view AName) {
  std::string s(TrimBlanks(AName));
  replaceAllText(s, " ", "");
  replaceAllText(s, "　", "");
  return s;
}

// Asks the store's key index first and scans the list when that gives no usable position. AIndex
// is -1 whenever the result is false; a position found holds only until accounts are deleted or
// reloaded.
bool TExcelACParser::FindAccountIndexById(int32_t AId, int32_t& AIndex) {
  AIndex = -1;
  if (AId <= 0) return false;
  if (FBook.Accounts.FindDataIndexByIntKey(0, AId, AIndex) && AIndex >= 0 && AIndex < FBook.Accounts.Count())
    return true;
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && a.Id == AId) return AIndex = i, true;
  AIndex = -1;
  return false;
}

// Works like FindAccountIndexById. The argument is trimmed but the stored code is compared as it
// stands, case included.
bool TExcelACParser::FindAccountIndexByCode(std::string_view ACode, int32_t& AIndex) {
  AIndex = -1;
  const std::string code(TrimBlanks(ACode));
  if (code.empty()) return false;
  if (FBook.Accounts.FindDataIndexByStrKey(0, code, AIndex) && AIndex >= 0 && AIndex < FBook.Accounts.Count())
    return true;
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && a.Code == code) return AIndex = i, true;
  AIndex = -1;
  return false;
}

void TExcelACParser::RebuildNameExactIndex() {
  ClearNameCaches();
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    if (!FBook.Accounts.TryGetItem(i, a)) continue;
    const std::string key = NormalizeAccountName(a.Name);
    // emplace leaves an existing entry alone, so of two accounts with the same normalized name the
    // earlier one keeps it.
    if (!key.empty()) FNameExactIndex.emplace(key, i);
  }
}

// Has to run whenever account positions change, since the index stores positions and not ids.
void TExcelACParser::ClearNameCaches() {
  FNameExactIndex.clear();
  FNameResolveCache.clear();
}

// ---- leaf flags and class heads ----

void TExcelACParser::RecomputeLeafFlags() {
  // Works in two passes: the first marks the position of each account named as a parent, the
  // second writes the flags that differ. A parent id that finds no account marks nothing.
  const int32_t n = FBook.Accounts.Count();
  std::vector<bool> parent(size_t(n), false);
  TExcelACAccount a;
  for (int32_t i = 0; i < n; ++i) {
    int32_t p;
    if (FBook.Accounts.TryGetItem(i, a) && a.ParentId > 0 && FindAccountIndexById(a.ParentId, p) && p < n)
      parent[size_t(p)] = true;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!FBook.Accounts.TryGetItem(i, a)) continue;
    const bool leaf = !parent[size_t(i)];
    if (a.IsLeaf == leaf) continue;
    a.IsLeaf = leaf;
    FBook.Accounts.SetItem(i, a);
  }
}

bool TExcelACParser::IsPnLAccountName(std::string_view AName) {
  const std::string t = asciiLowerCase(TrimBlanks(AName));
  if (t.empty()) return false;
  if (containsAnyText(t, {"收入", "成本", "费用", "管理费用", "销售费用", "财务费用", "研发费用", "营业外", "投资收益",
                      "所得税费用", "税金及附加", "资产减值", "信用减值", "资产处置", "公允价值"}))
    return true;
  // A name with 损益 counts unless it speaks of a transfer: 以前年度损益调整 passes, 结转损益 does not.
  return containsText(t, "损益") && !containsText(t, "结转");
}

bool TExcelACParser::IsEquityAccountName(std::string_view AName) {
  const std::string t = asciiLowerCase(TrimBlanks(AName));
  return !t.empty() && containsAnyText(t, {"实收资本", "股本", "资本公积", "盈余公积", "本年利润", "利润分配",
                                       "未分配利润", "所有者权益", "股东权益", "库存股"});
}

// Gathers the first digits of top-level codes by what the names say: 5001 主营业务收入 adds 5 to the
// profit-and-loss heads, 3001 实收资本 adds 3 to the equity heads. One digit can end up in both lists.
void TExcelACParser::ComputeAcClassHeads() {
  FPnLCodeHeads.clear();
  FEquityCodeHeads.clear();
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    if (!FBook.Accounts.TryGetItem(i, a) || !(a.ParentId <= 0 || a.Level <= 1)) continue;
    const std::string_view code = TrimBlanks(a.Code);
    if (code.empty() || TrimBlanks(a.Name).empty()) continue;
    if (IsPnLAccountName(a.Name)) addHead(FPnLCodeHeads, code.front());
    if (IsEquityAccountName(a.Name)) addHead(FEquityCodeHeads, code.front());
  }
  // A chart whose names match none of the words still gets one head for each class.
  if (FPnLCodeHeads.empty()) FPnLCodeHeads = "5";
  if (FEquityCodeHeads.empty()) FEquityCodeHeads = "3";
  WriteLog(FormatText("[ExcelAC.AcClass] PnLHeads=%s EquityHeads=%s", FPnLCodeHeads, FEquityCodeHeads), kExcelACLog,
           kImportLogLevel);
}
