// Mapping a workbook account to the chart: look-ups, name equivalence with the tax and
// expense aliases, child codes under the book's code format, and the resolution of card and
// list voucher rows, which may create sub-accounts below level-1 template accounts.
#include <algorithm>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// Bounds the climb in TopLevelAccountIndex, so parent links that form a circle cannot keep it
// looping.
constexpr int32_t kTopClimbSteps = 8;

void logMatch(const std::string& ALine) { WriteLog(ALine, kExcelACLog, kImportLogLevel); }
void logTree(const std::string& ALine) { WriteLog(ALine, kListCollectLog, kImportLogLevel); }

bool startsWithIgnoreCase(std::string_view AText, std::string_view APrefix) {
  return AText.size() >= APrefix.size() && asciiSameText(AText.substr(0, APrefix.size()), APrefix);
}

bool bothContain(const std::string& A, const std::string& B, std::initializer_list<std::string_view> AWords) {
  return containsAnyText(A, AWords) && containsAnyText(B, AWords);
}

}  // namespace

// ---- names ----

bool TExcelACParser::SameAccountName(std::string_view A, std::string_view B) {
  // An empty normalised name equals nothing, not even another empty one. The lower-cased copies
  // serve the word tests below, while the direct comparison uses the normalised text as it is.
  const std::string a = asciiLowerCase(NormalizeAccountName(A));
  const std::string b = asciiLowerCase(NormalizeAccountName(B));
  if (a.empty() || b.empty()) return false;
  if (NormalizeAccountName(A) == NormalizeAccountName(B)) return true;
  // The local education surcharge is a tax of its own.
  if (containsText(a, "地方") != containsText(b, "地方") && (containsText(a, "教育") || containsText(b, "教育")))
    return false;
  // Each pair lists wordings of one account, and containing a wording is enough: "应交城建税" and
  // "城市维护建设税" count as the same name.
  return bothContain(a, b, {"城市维护建设税", "城建税"}) || bothContain(a, b, {"城镇土地使用税", "城市土地使用税"}) ||
         bothContain(a, b, {"交际应酬", "业务招待"});
}

// A filled detail is the account itself and the name becomes its parent: name "管理费用" with detail
// "办公费" gives leaf "办公费" and hint "管理费用". Without a detail the name is the leaf and the hint is
// empty, which lets ResolveLeafAccount search the whole chart.
void TExcelACParser::SplitLeafAndParentHint(std::string_view AName, std::string_view ADetail, std::string& ALeaf,
                                            std::string& AParentHint) {
  const std::string_view detail = TrimBlanks(ADetail);
  if (!detail.empty()) {
    ALeaf = std::string(detail);
    AParentHint = std::string(TrimBlanks(AName));
  } else {
    ALeaf = std::string(TrimBlanks(AName));
    AParentHint.clear();
  }
}

// ---- look-ups ----

bool TExcelACParser::FindAccountIndexByName(std::string_view AName, int32_t& AIndex) {
  AIndex = -1;
  const std::string_view name = TrimBlanks(AName);
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && a.Name == name) return AIndex = i, true;
  return false;
}

bool TExcelACParser::FindAccountIndexByLooseName(std::string_view AName, int32_t& AIndex) {
  AIndex = -1;
  const std::string key = NormalizeAccountName(AName);
  if (key.empty()) return false;
  TExcelACAccount a;
  // Two full passes, so that an equal normalised name late in the book still beats an alias that
  // stands earlier. Within a pass the first account in book order wins.
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && NormalizeAccountName(a.Name) == key) return AIndex = i, true;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && SameAccountName(a.Name, key)) return AIndex = i, true;
  return false;
}

bool TExcelACParser::FindChildIndexByName(int32_t AParentId, std::string_view AName, int32_t& AIndex) {
  AIndex = -1;
  const std::string_view name = TrimBlanks(AName);
  if (AParentId <= 0 || name.empty()) return false;
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
    if (FBook.Accounts.TryGetItem(i, a) && a.ParentId == AParentId && a.Name == name) return AIndex = i, true;
  return false;
}

// Cuts one character at a time off the end, so the nearest known prefix wins. With a first level
// of 4, "22210101" is tried as 2221010, 222101, 22210 and 2221. The full code is not tried, and a
// code no longer than the first level has no ancestor. Testing len >= 1 as well keeps a
// first-level width of 0 from reaching an empty prefix.
bool TExcelACParser::FindAncestorIndexByCode(std::string_view ACode, int32_t& AIndex) {
  AIndex = -1;
  const std::string_view code = TrimBlanks(ACode);
  const int32_t w1 = PatternLevelWidth(1);
  const int32_t n = static_cast<int32_t>(utf8Length(code));
  if (n <= w1) return false;
  for (int32_t len = n - 1; len >= w1 && len >= 1; --len)
    if (FindAccountIndexByCode(utf8Copy(code, 0, size_t(len)), AIndex)) return true;
  AIndex = -1;
  return false;
}

// Follows ParentId upwards and returns a position in the book, not an id. If a link is broken or
// the step limit is reached, the result is the highest account reached, so callers cannot take
// level 1 for granted; an unreadable index comes back unchanged.
int32_t TExcelACParser::TopLevelAccountIndex(int32_t AIndex) {
  int32_t at = AIndex;
  TExcelACAccount a;
  for (int32_t step = 0; step < kTopClimbSteps; ++step) {
    if (!FBook.Accounts.TryGetItem(at, a) || a.Level < 2 || a.ParentId <= 0) break;
    int32_t p;
    if (!FindAccountIndexById(a.ParentId, p)) break;
    at = p;
  }
  return at;
}

// Fills two parallel lists, where the same position holds an account's id and its "code name"
// text. Accounts made by AddChildAccount are left out, as they carry FromTemplate = false.
void TExcelACParser::TemplateChildList(int32_t AParentId, std::vector<int32_t>& AIds,
                                       std::vector<std::string>& ATexts) {
  AIds.clear();
  ATexts.clear();
  if (AParentId <= 0) return;
  int32_t pi;
  TExcelACAccount parent;
  const bool known = FindAccountIndexById(AParentId, pi) && FBook.Accounts.TryGetItem(pi, parent);
  size_t childLen = 0;
  if (known) {
    // A child may be known by its code alone, so its exact length is worked out: parent 2221 and a
    // next width of 2 give 6 characters. 222101 then counts as a child, while the grandchild
    // 22210101 does not unless its ParentId says so. A level without a width is taken as 2 wide.
    int32_t w = PatternLevelWidth(parent.Level + 1);
    if (w == 0) w = 2;
    childLen = utf8Length(parent.Code) + size_t(w);
  }
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    if (!FBook.Accounts.TryGetItem(i, a) || !a.FromTemplate || (known && i == pi)) continue;
    const bool byCode = known && a.Code.size() > parent.Code.size() && a.Code.compare(0, parent.Code.size(), parent.Code) == 0 &&
                        utf8Length(a.Code) == childLen;
    if (a.ParentId != AParentId && !byCode) continue;
    AIds.push_back(a.Id);
    ATexts.push_back(a.Code + " " + a.Name);
  }
}

// Looks among template children only. An equal normalised name is taken at once; otherwise the
// alias match with the longest name wins, and on equal length the earlier one stays. AExcluded is
// a book position to skip, and -1 skips nothing.
bool TExcelACParser::FindSimilarChildIndex(int32_t AParentId, std::string_view AName, int32_t AExcluded,
                                           int32_t& AIndex) {
  AIndex = -1;
  const std::string key = NormalizeAccountName(AName);
  if (AParentId <= 0 || key.empty()) return false;
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  TemplateChildList(AParentId, ids, texts);
  std::vector<int32_t> children;
  for (int32_t id : ids) {
    int32_t i;
    if (FindAccountIndexById(id, i) && i != AExcluded) children.push_back(i);
  }
  TExcelACAccount a;
  for (int32_t i : children)
    if (FBook.Accounts.TryGetItem(i, a) && NormalizeAccountName(a.Name) == key) return AIndex = i, true;
  size_t bestLen = 0;
  for (int32_t i : children) {
    if (!FBook.Accounts.TryGetItem(i, a) || !SameAccountName(a.Name, key)) continue;
    const size_t len = utf8Length(a.Name);
    if (AIndex < 0 || len > bestLen) AIndex = i, bestLen = len;
  }
  return AIndex >= 0;
}

bool TExcelACParser::ResolveLeafAccount(std::string_view AName, std::string_view AParentHint, int32_t& AIndex) {
  AIndex = -1;
  if (TrimBlanks(AName).empty()) return false;
  auto isLeaf = [this](int32_t i) {
    TExcelACAccount a;
    return i >= 0 && FBook.Accounts.TryGetItem(i, a) && a.IsLeaf;
  };
  // The parent belongs in the key because the same detail name can stand under several parents
  // with different results.
  const std::string key = NormalizeAccountName(AParentHint) + "|" + NormalizeAccountName(AName);
  if (const auto hit = FNameResolveCache.find(key); hit != FNameResolveCache.end()) {
    // The leaf state is checked again on a hit, since AddChildAccount may have turned the
    // remembered account into a parent. A remembered miss is stored as -1 and fails the same
    // check.
    if (!isLeaf(hit->second)) return false;
    AIndex = hit->second;
    return true;
  }

  int32_t found = -1;
  if (!TrimBlanks(AParentHint).empty()) {
    // With a parent hint only that parent's children count.
    int32_t p, c;
    TExcelACAccount parent;
    if (FindAccountIndexByLooseName(AParentHint, p) && FBook.Accounts.TryGetItem(p, parent) &&
        FindSimilarChildIndex(parent.Id, AName, -1, c) && isLeaf(c))
      found = c;
  } else {
    int32_t i;
    // Tries the name index, then the exact name, then aliases. An index entry that is no longer a
    // leaf does not end the search; it passes on to the next way.
    if (const auto e = FNameExactIndex.find(NormalizeAccountName(AName)); e != FNameExactIndex.end() && isLeaf(e->second))
      found = e->second;
    else if (FindAccountIndexByName(AName, i) && isLeaf(i))
      found = i;
    else {
      // An alias resolves only when exactly one leaf answers to it.
      TExcelACAccount a;
      int32_t hits = 0;
      // Counting stops at the second hit, as two candidates already make the alias ambiguous and
      // leave found at -1.
      for (int32_t k = 0; k < FBook.Accounts.Count() && hits < 2; ++k)
        if (FBook.Accounts.TryGetItem(k, a) && a.IsLeaf && SameAccountName(a.Name, AName)) ++hits, i = k;
      if (hits == 1) found = i;
    }
  }
  FNameResolveCache[key] = found;
  AIndex = found;
  return found >= 0;
}

// The first mapping that fits wins, so the order of the mappings matters. An empty parent on
// either side fits any parent; only two filled, different parents rule a mapping out.
int32_t TExcelACParser::FindNameMapIndex(std::string_view ASrcName, std::string_view AParentName) {
  const std::string src = NormalizeAccountName(ASrcName);
  if (src.empty()) return -1;
  const std::string parent = NormalizeAccountName(AParentName);
  TExcelACNameMapItem m;
  for (int32_t i = 0; i < FNameMaps.Count(); ++i) {
    if (!FNameMaps.TryGetItem(i, m) || NormalizeAccountName(m.SrcName) != src) continue;
    const std::string mapParent = NormalizeAccountName(m.ParentName);
    if (!parent.empty() && !mapParent.empty() && mapParent != parent) continue;
    return i;
  }
  return -1;
}

// ---- children ----

bool TExcelACParser::NextFreeChildCode(int32_t AParentIndex, std::string& ACode) {
  // Returns the lowest unused serial below the parent, not the highest plus one: with 222101,
  // 222102 and 222104 in use, the result is 222103. It fails when the code format has no such
  // level or its serials are used up.
  ACode.clear();
  TExcelACAccount parent;
  if (!FBook.Accounts.TryGetItem(AParentIndex, parent)) return false;
  const int32_t w = PatternLevelWidth(parent.Level + 1);
  if (w == 0) return false;
  // Largest serial of the level: width 2 gives 100 - 1 = 99.
  int64_t top = 1;
  for (int32_t k = 0; k < w; ++k) top *= 10;
  --top;
  // Only the serials in use are collected: a level of width 9 has almost a billion.
  std::vector<int64_t> used;
  const size_t parentLen = utf8Length(parent.Code);
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    if (!FBook.Accounts.TryGetItem(i, a) || a.ParentId != parent.Id || !startsWithIgnoreCase(a.Code, parent.Code))
      continue;
    if (utf8Length(a.Code) != parentLen + size_t(w)) continue;
    int64_t n;
    if (TextToInt64(a.Code.substr(parent.Code.size()), n) && n >= 1 && n <= top) used.push_back(n);
  }
  std::sort(used.begin(), used.end());
  // Duplicates would stop the gap search too early: with 1, 1, 2 the second 1 differs from the
  // expected 2, and the taken serial 2 would be returned.
  used.erase(std::unique(used.begin(), used.end()), used.end());
  int64_t next = 1;
  for (int64_t n : used) {
    if (n != next) break;
    ++next;
  }
  if (next > top) return false;
  ACode = parent.Code + ZeroPadded(std::to_string(next), size_t(w));
  return true;
}

// Appends the account and returns its id, or 0 when the parent cannot be read. It checks neither
// the code nor the name for duplicates; callers must do that first.
int32_t TExcelACParser::AddChildAccount(int32_t AParentIndex, const std::string& ACode, const std::string& AName) {
  TExcelACAccount parent;
  if (!FBook.Accounts.TryGetItem(AParentIndex, parent)) return 0;
  TExcelACAccount a;
  a.Id = FBook.NextAccountId;
  if (FBook.NextAccountId < INT32_MAX) ++FBook.NextAccountId;
  a.Code = ACode;
  a.Name = AName.empty() ? ACode : AName;
  a.ParentId = parent.Id;
  a.ParentCode = parent.Code;
  // Capped because the level is a uint8_t: 255 + 1 would wrap to 0.
  a.Level = parent.Level < 255 ? uint8_t(parent.Level + 1) : uint8_t(255);
  a.IsLeaf = true;
  a.FromTemplate = false;
  a.Fx = parent.Fx;
  a.CashType = parent.CashType;
  a.CashFlow = parent.CashFlow;
  FBook.Accounts.Add(a);
  parent.IsLeaf = false;
  // parent is a local copy, so the cleared leaf mark must be written back. From then on
  // ResolveLeafAccount no longer offers the parent for posting.
  FBook.Accounts.SetItem(AParentIndex, parent);
  const std::string key = NormalizeAccountName(a.Name);
  // emplace keeps an entry that already exists, so an earlier account of the same name stays the
  // indexed one. The position is that of the account just appended.
  if (!key.empty()) FNameExactIndex.emplace(key, FBook.Accounts.Count() - 1);
  return a.Id;
}

bool TExcelACParser::EnsureChild(int32_t AParentIndex, const std::string& AName, int32_t ARow,
                                 const std::string& ACodeHint, int32_t& AId) {
  AId = 0;
  TExcelACAccount parent;
  if (!FBook.Accounts.TryGetItem(AParentIndex, parent)) return false;
  int32_t i;
  TExcelACAccount a;
  // An existing child of that name is reused, so repeated rows with the same detail share the
  // sub-account made by the first of them.
  if (FindChildIndexByName(parent.Id, AName, i) && FBook.Accounts.TryGetItem(i, a)) return AId = a.Id, true;
  const int32_t col = std::max(FLayout.ColAccount, FLayout.ColAccountName);
  const int32_t w = PatternLevelWidth(parent.Level + 1);
  if (w == 0) {
    FBook.AddError(FActiveSheetName, ARow, col, ARow, aelError, 14,
                   FormatText("科目级次超出编码格式(%s)：parent=%s detail=%s", AccountCodeFormat(), parent.Code, AName));
    NoteFailedAccount(parent.Code, parent.Name, AName);
    return false;
  }
  std::string code;
  const std::string hint(TrimBlanks(ACodeHint));
  // The hint is used only if it extends the parent by exactly one level and is still free. Under
  // parent 2221 with width 2, 222105 qualifies and 22210501 does not. Otherwise the next free
  // serial is taken.
  if (!hint.empty() && startsWithIgnoreCase(hint, parent.Code) &&
      utf8Length(hint) == utf8Length(parent.Code) + size_t(w) && !FindAccountIndexByCode(hint, i))
    code = hint;
  else if (!NextFreeChildCode(AParentIndex, code)) {
    FBook.AddError(FActiveSheetName, ARow, col, ARow, aelError, 15,
                   FormatText("科目子级序号超出位数(%d)：parent=%s detail=%s", w, parent.Code, AName));
    NoteFailedAccount(parent.Code, parent.Name, AName);
    return false;
  }
  AId = AddChildAccount(AParentIndex, code, AName);
  logMatch(FormatText("[ExcelAC.Match] EnsureChild CREATE parentIdx=%d parentCode=%s childCode=%s childName=%s id=%d row=%d",
                      AParentIndex, parent.Code, code, AName, AId, ARow));
  return AId > 0;
}

// ---- rows ----

bool TExcelACParser::Match(const std::string& ACode, const std::string& AName, const std::string& ADetail,
                           int32_t ARow, int32_t& AId) {
  // Works from the most explicit source to the least: a name mapping, then an existing leaf, then
  // a new sub-account. AId stays 0 unless an account is found or made.
  AId = 0;
  const std::string code(TrimBlanks(ACode)), name(TrimBlanks(AName)), detail(TrimBlanks(ADetail));
  std::string leaf, hint;
  SplitLeafAndParentHint(name, detail, leaf, hint);
  if (!detail.empty() || containsText(asciiLowerCase(name), "其他应"))
    logMatch(FormatText("[ExcelAC.Match] IN row=%d sheet=%s code=[%s] name=[%s] detail=[%s] leaf=[%s] parentHint=[%s]",
                        ARow, FActiveSheetName, code, name, detail, leaf, hint));
  const int32_t col = std::max(FLayout.ColAccount, FLayout.ColAccountName);
  // Reports the row, notes the failed account and returns false, so a caller can return its result
  // directly. The format must hold three %s, filled with code, name and detail in that order.
  auto fail = [&](int32_t ACategory, const char* AFormat) {
    FBook.AddError(FActiveSheetName, ARow, col, ARow, aelError, ACategory, FormatText(AFormat, code, name, detail));
    NoteFailedAccount(code, name, detail);
    return false;
  };
  constexpr const char* kM10 = "科目无法对应模板：code=%s name=%s detail=%s";
  constexpr const char* kM16 = "禁止新增总账科目，模板中不存在：code=%s name=%s detail=%s";
  if (leaf.empty()) return fail(10, kM10);

  int32_t i;
  TExcelACAccount a;
  const int32_t mi = FindNameMapIndex(leaf, hint);
  TExcelACNameMapItem map;
  if (mi >= 0 && FNameMaps.TryGetItem(mi, map)) {
    if (asciiSameText(TrimBlanks(map.Action), "use")) {
      // The target is sought by id, then by code, then by name. If none leads to an account, the
      // row goes on to the ordinary matching below instead of failing here.
      if ((map.TplId > 0 && FindAccountIndexById(map.TplId, i)) ||
          (!TrimBlanks(map.TplCode).empty() && FindAccountIndexByCode(map.TplCode, i)) ||
          (!TrimBlanks(map.TplName).empty() && ResolveLeafAccount(map.TplName, hint, i))) {
        if (FBook.Accounts.TryGetItem(i, a)) return AId = a.Id, true;
      }
    } else {
      // An action other than "use" creates the account. Its parent comes from the mapping, else
      // from the hint, else from the nearest known prefix of the code.
      if ((!TrimBlanks(map.ParentName).empty() && FindAccountIndexByLooseName(map.ParentName, i)) ||
          (!hint.empty() && FindAccountIndexByLooseName(hint, i)) ||
          (!code.empty() && FindAncestorIndexByCode(code, i)))
        return EnsureChild(TopLevelAccountIndex(i), leaf, ARow, "", AId);
      // A code long enough to hold a level-1 part but leading to no parent would need a new
      // level-1 account, which is refused. A shorter or empty code goes on to the matching by
      // name.
      if (!code.empty() && int32_t(utf8Length(code)) >= PatternLevelWidth(1)) return fail(16, kM16);
    }
  }

  if (ResolveLeafAccount(leaf, hint, i) && FBook.Accounts.TryGetItem(i, a)) return AId = a.Id, true;
  // A new sub-account always goes directly under the level-1 account.
  if ((!hint.empty() && FindAccountIndexByLooseName(hint, i)) || (!code.empty() && FindAncestorIndexByCode(code, i)))
    return EnsureChild(TopLevelAccountIndex(i), leaf, ARow, "", AId);
  return fail(10, kM10);
}

// A name mapping comes first and then the list's code. Names alone decide only when the row has no
// code.
bool TExcelACParser::MatchListAccount(const std::string& ACode, const std::string& AName, const std::string& ADetail,
                                      const std::string& ANamePath, const std::string& ASep,
                                      const std::string& AAuxCand, int32_t ARow, int32_t& AId) {
  AId = 0;
  if (FBook.ListForce42Failed) return false;  // the code format was reported already
  std::string listCode = MapListCode(ACode);
  if (listCode.empty()) listCode = std::string(TrimBlanks(ACode));
  std::vector<std::string> parts;
  CollectListNameParts(ANamePath, ASep, parts);
  // At least one part must remain, because the first and last parts become hint and leaf below.
  if (!TrimBlanks(AAuxCand).empty() && parts.size() >= 2) parts.pop_back();  // the last part names the item
  std::string leaf, hint;
  SplitLeafAndParentHint(AName, ADetail, leaf, hint);
  if (!parts.empty()) {
    // A name path overrides the name and detail columns: "管理费用/办公费/纸张" gives hint "管理费用" and leaf
    // "纸张". The middle parts are used only when the code path is built.
    hint = parts.front();
    leaf = parts.back();
  }

  int32_t i;
  TExcelACAccount a;
  std::vector<std::string> segs;
  const int32_t mi = FindNameMapIndex(leaf, hint);
  TExcelACNameMapItem map;
  if (mi >= 0 && FNameMaps.TryGetItem(mi, map)) {
    if (asciiSameText(TrimBlanks(map.Action), "use")) {
      if ((map.TplId > 0 && FindAccountIndexById(map.TplId, i)) ||
          (!TrimBlanks(map.TplCode).empty() && FindAccountIndexByCode(map.TplCode, i)) ||
          (!TrimBlanks(map.TplName).empty() && ResolveLeafAccount(map.TplName, hint, i))) {
        if (FBook.Accounts.TryGetItem(i, a)) return AId = a.Id, true;
      }
    } else if ((!TrimBlanks(map.ParentName).empty() && FindAccountIndexByLooseName(map.ParentName, i)) ||
               (!hint.empty() && FindAccountIndexByLooseName(hint, i))) {
      const int32_t top = TopLevelAccountIndex(i);
      // With two or more code levels the whole path is built below the mapped top account.
      // Otherwise a single child with the next free code is enough.
      if (SplitCodeByBookPattern(listCode, segs) && segs.size() >= 2)
        return EnsureListCodePath(listCode, AlignNameParts(parts, int32_t(segs.size())), ARow, top, AId);
      return EnsureChild(top, leaf, ARow, "", AId);
    }
  }

  if (!listCode.empty()) {
    if (SplitCodeByBookPattern(listCode, segs)) {
      // A differing number of names is only logged; AlignNameParts fits the names to the code
      // levels, and the code decides the depth.
      if (parts.size() != segs.size())
        logTree(FormatText("[列表建树] 名称段数与级次不符 code=%s segs=%d names=%d path=%s row=%d", listCode,
                           int32_t(segs.size()), int32_t(parts.size()), ANamePath, ARow));
      return EnsureListCodePath(listCode, AlignNameParts(parts, int32_t(segs.size())), ARow, -1, AId);
    }
    const std::string name(TrimBlanks(AName)), detail(TrimBlanks(ADetail));
    // A code that does not fit the book's format ends the row here. It does not fall back to the
    // names, which could post it to another account than the one its code states.
    FBook.AddError(FActiveSheetName, ARow, std::max(FLayout.ColAccount, FLayout.ColAccountName), ARow, aelError, 10,
                   FormatText("科目无法对应模板：code=%s name=%s detail=%s", listCode, name, detail));
    NoteFailedAccount(listCode, name, detail);
    return false;
  }
  if (ResolveLeafAccount(leaf, hint, i) && FBook.Accounts.TryGetItem(i, a)) return AId = a.Id, true;
  return Match(ACode, AName, ADetail, ARow, AId);
}

// Walks the code level by level, reusing known accounts and creating the others, and returns the
// id of the deepest one. With levels 4-2-2, "66020103" becomes 6602, 01 and 03: 6602 must exist,
// while 660201 and 66020103 are added if unknown.
bool TExcelACParser::EnsureListCodePath(const std::string& ACode, const std::vector<std::string>& ANames,
                                        int32_t ARow, int32_t ATopIndex, int32_t& AId) {
  AId = 0;
  std::vector<std::string> segs;
  if (!SplitCodeByBookPattern(ACode, segs)) return false;
  const std::string code(TrimBlanks(ACode));
  const int32_t col = std::max(FLayout.ColAccount, FLayout.ColAccountName);
  auto nameAt = [&](size_t k) { return k < ANames.size() ? std::string(TrimBlanks(ANames[k])) : std::string(); };
  auto noTop = [&] {
    FBook.AddError(FActiveSheetName, ARow, col, ARow, aelError, 16,
                   FormatText("禁止新增总账科目，模板中不存在：code=%s name=%s detail=%s", code, "", ""));
    NoteFailedAccount(code, "", "");
    return false;
  };

  int32_t cur = ATopIndex;
  TExcelACAccount a;
  // A top account given by the caller replaces the first segment, and child codes then start with
  // that account's own code: segments 1133 and 01 below a mapped 1221 give 122101.
  if (ATopIndex < 0) {
    int32_t i;
    if (FindAccountIndexByCode(segs[0], i)) {
      if (FBook.Accounts.TryGetItem(i, a) && a.Level > 1) i = TopLevelAccountIndex(i);
      cur = i;
    } else if (FindAccountIndexByLooseName(nameAt(0), i)) {
      cur = TopLevelAccountIndex(i);
    } else {
      return noTop();
    }
    if (!FBook.Accounts.TryGetItem(cur, a)) return noTop();
    // The path has to start at the code the list states. If the account found carries another
    // code, the first segment must itself be known to the chart, otherwise the row is refused.
    if (a.Code != segs[0] && !FindAccountIndexByCode(segs[0], cur)) return noTop();
  }
  // Read again because cur may have moved to another account just above, or may have come straight
  // from the caller.
  if (!FBook.Accounts.TryGetItem(cur, a)) return false;
  logTree(FormatText("[列表建树] 一级 reuse code=%s name=%s id=%d row=%d", a.Code, a.Name, a.Id, ARow));

  for (size_t k = 1; k < segs.size(); ++k) {
    // a carries the account of the previous level from round to round. It is copied first because
    // the look-up below overwrites it.
    TExcelACAccount parent = a;
    const std::string childCode = parent.Code + segs[k];
    const std::string name = nameAt(k);
    const int32_t level = parent.Level + 1;
    int32_t i;
    // A known code wins over the list's name: the account is reused and keeps the name it has.
    if (FindAccountIndexByCode(childCode, i) && FBook.Accounts.TryGetItem(i, a)) {
      logTree(FormatText("[列表建树] L%d reuse code=%s name=%s id=%d row=%d", level, childCode, a.Name, a.Id, ARow));
      cur = i;
      continue;
    }
    // The width is checked against the parent's real level, not the position in the path, as a
    // mapped top account may sit at another level.
    if (int32_t(utf8Length(segs[k])) != PatternLevelWidth(level)) {
      FBook.AddError(FActiveSheetName, ARow, col, ARow, aelError, 14,
                     FormatText("科目级次超出编码格式(%s)：parent=%s detail=%s", AccountCodeFormat(), parent.Code, name));
      NoteFailedAccount(childCode, name, "");
      return false;
    }
    // A code the chart does not know and no name beside it: the account is named by its
    // code, and the user is told so.
    if (name.empty())
      FBook.AddError(FActiveSheetName, ARow, col, ARow, aelHint, 10,
                     FormatText("科目名称缺失：code=%s 模板和账套中都没有这个编码，新科目暂以编码为名", childCode));
    const int32_t id = AddChildAccount(cur, childCode, name);
    logTree(FormatText("[列表建树] L%d CREATE code=%s name=%s id=%d parent=%s row=%d", level, childCode, name, id,
                       parent.Code, ARow));
    // Moves cur and a to the new account, so that the next segment is added below it.
    if (id <= 0 || !FindAccountIndexById(id, cur) || !FBook.Accounts.TryGetItem(cur, a)) return false;
  }
  AId = a.Id;
  return AId > 0;
}
