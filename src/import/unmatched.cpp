// Workbook accounts without a chart leaf: the collection, the rule that creates most of them
// without asking, the user's choices, the name maps the parse consults, and the account-map
// JSON the pages keep per workbook file.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "import/excel_ac_parser.h"
#include "runtime/json_text.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

// Stands in ChoiceId for "create a new account" and is no account id, so code that looks up a
// choice has to test for it first.
constexpr int32_t kChoiceNew = 900000001;
constexpr const char* kAccMapLog = "excel_acc_map";
// ResolveAccMapChoiceId compares the user's text with this whole sentence, so a changed wording is
// no longer recognized as the choice to create.
constexpr const char* kCreateNewText = "上面的都不符合，我要新建这个子科目";

void logTo(const char* AChannel, const std::string& ALine) { WriteLog(ALine, AChannel, kImportLogLevel); }

// Identity of an unmatched account: "管理 费用" and "差旅费" give "管理费用|差旅费", so spacing does not split
// entries. Two empty names give just "|".
std::string unmatchedKey(std::string_view AParent, std::string_view ALeaf) {
  return TExcelACParser::NormalizeAccountName(AParent) + "|" + TExcelACParser::NormalizeAccountName(ALeaf);
}

// A text member: strings trimmed, numbers their JSON text, null or absent empty.
std::string jsonText(const nlohmann::ordered_json& ARow, const char* AName) {
  const auto it = ARow.find(AName);
  if (it == ARow.end() || it->is_null()) return {};
  if (it->is_string()) return std::string(TrimBlanks(it->get_ref<const std::string&>()));
  return std::string(TrimBlanks(it->dump()));
}

// An absent member, null, a Boolean or text that is no number gives 0, which ApplyCachedMapJson
// takes as no template id.
int32_t jsonInt(const nlohmann::ordered_json& ARow, const char* AName) {
  const auto it = ARow.find(AName);
  if (it == ARow.end()) return 0;
  if (it->is_number_integer()) return static_cast<int32_t>(it->get<int64_t>());
  if (it->is_number()) return static_cast<int32_t>(it->get<double>());
  if (it->is_string()) return TextToInt32Def(TrimBlanks(it->get_ref<const std::string&>()), 0);
  return 0;
}

}  // namespace

// ---- the collection ----

void TExcelACParser::CollectUnmatchedAccounts() {
  // Without an opening workbook the collection starts from nothing. With one loaded, the accounts
  // and opening data already gathered are kept and the scan adds to them; only the counters,
  // caches and log keys below are reset in both cases.
  if (!OpeningWorkbookLoaded()) {
    FUnmatched.Clear();
    FBook.ClearErrors();
    FUnmatchedKeyIndex.clear();
    FBeginChoiceResolved = false;
    FCollectSawBeginSheet = false;
    FBeginGroups.Clear();
    FBeginRows.Clear();
    FBeginIssues.Clear();
    FBeginUnitName.clear();
    FBeginYear = 0;
    FBeginMonth = 0;
    FBeginGroupPick = -1;
    FBeginSourceChoice = 0;
    FBeginBlocked = FBeginCompanyOk = FBeginPeriodOk = false;
    FBeginAnswers.clear();
    TExcelACAccount a;
    // Runs backwards because a deletion shifts the positions after it. Accounts that did not come
    // from the template are dropped, so the names are compared with the bare chart.
    for (int32_t i = FBook.Accounts.Count() - 1; i >= 0; --i)
      if (FBook.Accounts.TryGetItem(i, a) && !a.FromTemplate) FBook.Accounts.Delete(i);
  }
  // The deletions may have moved accounts, so cached positions are void.
  ClearNameCaches();
  FCollectScanRows = 0;
  FCollectMatched = 0;
  resetProgressThrottle();
  FCollectLogKeys.clear();
  ResetListCodeState();
  ReportProgress("collect", 0, 1, "正在对照科目名称", true);
  // A template account may have just lost its children, so the leaf flags are worked out again
  // before rows are matched.
  RecomputeLeafFlags();
  // A missing template, an empty chart or a workbook without sheets skips only the scan; the steps
  // after it still run, so the lists and counts are brought up to date anyway.
  const bool canScan = FTemplateLoaded && FBook.Accounts.Count() > 0 && FXlsx.SheetCount() > 0;
  if (canScan)
    ForEachSelectedSheet(true, false);
  else
    logTo(kExcelACLog, FormatText("[ExcelAC.Collect] SKIP enum tpl=%s acc=%d sheets=%d", boolText(FTemplateLoaded),
                                  FBook.Accounts.Count(), FXlsx.SheetCount()));
  AnalyzeListAccountCodes();
  MatchBeginRows();
  BuildBeginIssues();
  // Choices are set before the list is put in order, and ordering rebuilds the key index, so the
  // index ends up fitting the final positions.
  InitAccMapChoices();
  OrderUnmatchedByDecision();
  if (!OpeningWorkbookLoaded() && !FCollectSawBeginSheet && canScan) SyncBeginChoiceError();
  ReportProgress("collect", 1, 1, "科目对照完成", true);
  const std::string summary =
      FormatText("[ExcelAC.Collect] scan=%d matched=%d unmatched=%d pending=%d auxPending=%d", FCollectScanRows,
                 FCollectMatched, FUnmatched.Count(), AccMapUiPendingCount(), ListAuxPendingCount());
  logTo(kExcelACLog, summary);
  logTo(kAccMapLog, summary);
  TExcelACUnmatchedAcc u;
  // The limit applies to positions looked at, not lines written: automatic entries among the first
  // 40 use up places without being logged.
  for (int32_t i = 0; i < std::min<int32_t>(40, FUnmatched.Count()); ++i)
    if (FUnmatched.TryGetItem(i, u) && !u.AutoNew)
      logTo(kExcelACLog, FormatText("[ExcelAC.Collect] U%d %s | %s", i, u.ParentName, u.SrcName));
}

// Takes one workbook row to one of three ends: it matches a template leaf and is only counted, it
// joins an entry with the same parent and leaf, or it becomes a new entry. A row without a leaf
// name is ignored. FUnmatchedKeyIndex must agree with the positions in FUnmatched, because the
// merge goes straight to the stored position.
void TExcelACParser::CollectRowAccount(const std::string& ACode, const std::string& AName, const std::string& ADetail,
                                       double ADebit, double ACredit, const std::string& AMemo, uint8_t ASrcFrom) {
  std::string leaf, hint;
  SplitLeafAndParentHint(AName, ADetail, leaf, hint);
  if (leaf.empty()) return;
  int32_t hit;
  if (ResolveLeafAccount(leaf, hint, hit)) {
    ++FCollectMatched;
    TExcelACAccount a;
    LogCollectDecision("不收集", hint, leaf,
                       FBook.Accounts.TryGetItem(hit, a) ? "命中模板末级 " + a.Code + " " + a.Name : "命中模板末级");
    return;
  }
  const std::string code(TrimBlanks(ACode));
  int32_t pi = -1;
  // The parent named in the row goes first; the code's ancestors are tried only when there is no
  // such name or it finds nothing. A failed look-up may leave a value in pi, hence the resets to
  // -1.
  if (hint.empty() || !FindAccountIndexByLooseName(hint, pi)) {
    pi = -1;
    if (!code.empty() && !FindAncestorIndexByCode(code, pi)) pi = -1;
  }
  TExcelACAccount parent;
  // The entry records the top of the branch, even when the name or code led to an account further
  // down.
  const bool hasParent = pi >= 0 && FBook.Accounts.TryGetItem(TopLevelAccountIndex(pi), parent);
  // Picks the parent's name by the same order as u.ParentName below. RebuildUnmatchedKeyIndex
  // builds its keys from ParentName, so the two must stay alike or later rows would miss their
  // entry.
  const std::string key = unmatchedKey(hint.empty() && hasParent ? parent.Name : hint, leaf);
  // Both sides count by size and do not cancel out: debit 100 and credit -30 give 130.
  const double amount = std::abs(ADebit) + std::abs(ACredit);

  TExcelACUnmatchedAcc u;
  if (const auto at = FUnmatchedKeyIndex.find(key); at != FUnmatchedKeyIndex.end() && FUnmatched.TryGetItem(at->second, u)) {
    // Later rows add their amount but fill the code and full name only where these are still
    // empty, so the first value found stays.
    u.Amount += amount;
    if (u.SrcCode.empty()) u.SrcCode = code;
    if (u.SrcFullName.empty()) u.SrcFullName = BuildSourceFullName(AName, ADetail, leaf, u.ParentName);
    NoteAuxSample(u.SampleMemo1, u.SampleAcc1, u.SampleMemo2, u.SampleAcc2, AMemo,
                  ListAccountDisplayText(ACode, AName, ADetail, u.SrcFullName));
    u.SrcFrom = MergeBeginSource(u.SrcFrom, ASrcFrom);
    FUnmatched.SetItem(at->second, u);
    return;
  }
  u.init();
  u.SrcCode = code;
  u.SrcName = leaf;
  u.ParentName = !hint.empty() ? hint : hasParent ? parent.Name : std::string();
  if (hasParent) u.ParentId = parent.Id, u.ParentCode = parent.Code;
  u.SrcFullName = BuildSourceFullName(AName, ADetail, leaf, u.ParentName);
  u.Amount = amount;
  u.SrcFrom = ASrcFrom;
  NoteAuxSample(u.SampleMemo1, u.SampleAcc1, u.SampleMemo2, u.SampleAcc2, AMemo,
                ListAccountDisplayText(ACode, AName, ADetail, u.SrcFullName));
  FUnmatched.Add(u);
  // The entry was just added at the end, so its position is the count less one.
  FUnmatchedKeyIndex[key] = FUnmatched.Count() - 1;
}

// Joins name and detail with a dash, or takes whichever is present, or else the leaf. Name 管理费用
// with detail 差旅费 gives 管理费用-差旅费.
std::string TExcelACParser::BuildSourceFullName(std::string_view AName, std::string_view ADetail,
                                                std::string_view ALeaf, std::string_view AParentName) {
  const std::string name(TrimBlanks(AName)), detail(TrimBlanks(ADetail)), leaf(TrimBlanks(ALeaf));
  std::string s = !name.empty() && !detail.empty() ? name + "-" + detail : !name.empty() ? name : !detail.empty() ? detail : leaf;
  // A text that says no more than the leaf gets its parent in front: 差旅费 under 管理费用 becomes
  // 管理费用-差旅费. When leaf and parent have the same name nothing is added, which avoids a doubled
  // name.
  if (!AParentName.empty() && !ALeaf.empty() && NormalizeAccountName(s) == NormalizeAccountName(ALeaf) &&
      NormalizeAccountName(s) != NormalizeAccountName(AParentName))
    s = std::string(AParentName) + "-" + std::string(ALeaf);
  if (s.empty()) s = leaf;
  // One separator for all spellings; ResolveUnmatchedParentId relies on it when it cuts the parent
  // off at the last dash.
  for (const char* sep : {"_", "—", "/", "／"}) replaceAllText(s, sep, "-");
  return s;
}

// ---- the rule ----

bool TExcelACParser::HasTemplateChildren(int32_t AParentId) {
  // Uses the same child list as HasSimilarTemplateChild, so a parent without children here has
  // nothing to compare there either.
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  TemplateChildList(AParentId, ids, texts);
  return !ids.empty();
}

// Compares the whole normalized name, so 其他费用 is generic while 其他应收款 is not.
bool TExcelACParser::IsGenericOtherName(std::string_view AName) {
  const std::string n = NormalizeAccountName(AName);
  for (const char* w : {"其他", "其它", "其他费", "其它费", "其他费用", "其它费用"})
    if (n == w) return true;
  return false;
}

bool TExcelACParser::HasSimilarTemplateChild(int32_t AParentId, std::string_view AName) {
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  TemplateChildList(AParentId, ids, texts);
  const bool srcGeneric = IsGenericOtherName(AName);
  int32_t i;
  TExcelACAccount a;
  for (int32_t id : ids) {
    if (!FindAccountIndexById(id, i) || !FBook.Accounts.TryGetItem(i, a)) continue;
    // A catch-all child such as 其他 is compared only with a source name that is itself generic.
    // Otherwise a specific name could be held back for a question because of the catch-all.
    if (TrimBlanks(a.Name).empty() || (IsGenericOtherName(a.Name) && !srcGeneric)) continue;
    if (SameAccountName(a.Name, AName)) return true;
  }
  return false;
}

// Keeps the recorded parent as long as it has template children. Otherwise it looks for the parent
// by name and takes the top of that branch; if this fails too, the recorded id is returned
// unchanged, which may be 0.
int32_t TExcelACParser::ResolveUnmatchedParentId(const TExcelACUnmatchedAcc& AAcc) {
  int32_t id = AAcc.ParentId;
  std::string parentName = AAcc.ParentName;
  if (parentName.empty()) {
    // Without a parent name, everything before the last dash serves: 管理费用-办公费-纸张 gives 管理费用-办公费. A
    // dash in first place leaves no parent and is ignored.
    const size_t dash = AAcc.SrcFullName.rfind('-');
    if (dash != std::string::npos && dash > 0) parentName = AAcc.SrcFullName.substr(0, dash);
  }
  int32_t pi;
  TExcelACAccount top;
  if ((id <= 0 || !HasTemplateChildren(id)) && !parentName.empty() && FindAccountIndexByLooseName(parentName, pi) &&
      FBook.Accounts.TryGetItem(TopLevelAccountIndex(pi), top))
    id = top.Id;
  return id;
}

int32_t TExcelACParser::UnmatchedParentIdAt(int32_t AIndex) {
  TExcelACUnmatchedAcc u;
  return FUnmatched.TryGetItem(AIndex, u) ? ResolveUnmatchedParentId(u) : 0;
}

// The user is asked only when the parent has a template child of the same or a similar name. With
// no parent, no children or no such child, the account is created without a question. A blank name
// is never created automatically.
bool TExcelACParser::IsAutoNewCandidate(const TExcelACUnmatchedAcc& AAcc) {
  if (TrimBlanks(AAcc.SrcName).empty()) return false;
  const int32_t p = ResolveUnmatchedParentId(AAcc);
  if (p <= 0 || !HasTemplateChildren(p)) return true;
  return !HasSimilarTemplateChild(p, AAcc.SrcName);
}

// Repeats the tests of IsAutoNewCandidate in the same order to put the decision into words. A
// change to one needs the same change in the other, or the log will give a false reason.
std::string TExcelACParser::UnmatchedReason(const TExcelACUnmatchedAcc& AAcc) {
  if (TrimBlanks(AAcc.SrcName).empty()) return "名称为空";
  const int32_t p = ResolveUnmatchedParentId(AAcc);
  if (p <= 0) return "找不到对应总账，按新建不收集";
  if (!HasTemplateChildren(p)) return "总账下没有模板子科目，按新建不收集";
  return HasSimilarTemplateChild(p, AAcc.SrcName) ? "模板子科目有同名或别名，待确认"
                                                  : "模板子科目中没有该名称或别名，按新建不收集";
}

void TExcelACParser::InitAccMapChoices() {
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i)
    if (FUnmatched.TryGetItem(i, u)) {
      // Earlier choices are wiped, the user's included, before the rule runs over the whole list.
      u.ChoiceId = 0;
      u.Handled = u.AutoNew = false;
      FUnmatched.SetItem(i, u);
    }
  ApplyAutoNewRules();
}

void TExcelACParser::ApplyAutoNewRules() {
  int32_t autoCount = 0, pending = 0;
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i) {
    if (!FUnmatched.TryGetItem(i, u)) continue;
    const int32_t pid = ResolveUnmatchedParentId(u);
    const std::string reason = UnmatchedReason(u);
    // The rule writes over any choice already present, which is why InitAccMapChoices clears the
    // entries first.
    if (IsAutoNewCandidate(u)) {
      u.ChoiceId = kChoiceNew;
      u.Handled = u.AutoNew = true;
      FUnmatched.SetItem(i, u);
      ++autoCount;
      LogCollectDecision("不收集", u.ParentName, u.SrcName, reason);
    } else {
      ++pending;
      LogCollectDecision("收集", u.ParentName, u.SrcName, reason);
      logTo(kAccMapLog, FormatText("[ExcelAC.Collect] keep pid=%d parent=%s leaf=%s reason=%s", pid, u.ParentName,
                                   u.SrcName, reason));
    }
  }
  // The name maps are derived from the choices, so they are rebuilt once after the loop, when the
  // automatic ones are set.
  RebuildNameMapsFromChoices();
  // This pending figure comes from AccMapUiPendingCount and also covers auxiliary and opening
  // questions, so it can be higher than the local count of accounts in the line after it.
  const std::string line = FormatText("[ExcelAC.Collect] autoNew=%d pending=%d", autoCount, AccMapUiPendingCount());
  logTo(kExcelACLog, line);
  logTo(kAccMapLog, line);
  logTo(kListCollectLog, "[科目收集] 汇总 命中模板行=" + std::to_string(FCollectMatched) + " 自动新建科目=" +
                             std::to_string(autoCount) + " 待确认科目=" + std::to_string(pending) + " 扫描行=" +
                             std::to_string(FCollectScanRows));
}

// Writes each parent and leaf pair once per collection: an account found in 500 rows gives one
// line, and the first decision is the one logged. A pair of empty names is skipped.
void TExcelACParser::LogCollectDecision(std::string_view ADecision, std::string_view AParent, std::string_view ALeaf,
                                        std::string_view AReason) {
  const std::string key = unmatchedKey(AParent, ALeaf);
  if (key == "|" || !FCollectLogKeys.insert(key).second) return;
  logTo(kListCollectLog, "[科目收集] " + std::string(ADecision) + " parent=" + std::string(AParent) +
                             " leaf=" + std::string(ALeaf) + " reason=" + std::string(AReason));
}

void TExcelACParser::OrderUnmatchedByDecision() {
  std::vector<TExcelACUnmatchedAcc> list;
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i)
    if (FUnmatched.TryGetItem(i, u)) list.push_back(u);
  std::vector<char> needs;
  for (const auto& a : list) needs.push_back(NeedsUserDecision(a) ? 1 : 0);
  // The rule is evaluated once per account, before any account moves.
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Positions are sorted instead of accounts, and the order within each group is kept: needs 0, 1,
  // 0, 1 gives positions 1, 3, 0, 2.
  std::stable_partition(order.begin(), order.end(), [&](size_t i) { return needs[i] != 0; });
  for (size_t i = 0; i < order.size(); ++i) FUnmatched.SetItem(int32_t(i), list[order[i]]);
  // The accounts have moved, so the old key positions would merge rows into the wrong entries.
  RebuildUnmatchedKeyIndex();
}

void TExcelACParser::RebuildUnmatchedKeyIndex() {
  FUnmatchedKeyIndex.clear();
  TExcelACUnmatchedAcc u;
  // If two entries share a key, the later position takes it.
  for (int32_t i = 0; i < FUnmatched.Count(); ++i)
    if (FUnmatched.TryGetItem(i, u)) FUnmatchedKeyIndex[unmatchedKey(u.ParentName, u.SrcName)] = i;
}

// Adds an account met outside the collection, with no amount, and decides it on the spot, as
// ApplyAutoNewRules does not run here. If the row matches a template leaf after all, nothing is
// added.
void TExcelACParser::NoteFailedAccount(const std::string& ACode, const std::string& AName, const std::string& ADetail) {
  CollectRowAccount(ACode, AName, ADetail, 0, 0, "", 0);
  std::string leaf, hint;
  SplitLeafAndParentHint(AName, ADetail, leaf, hint);
  if (leaf.empty()) return;
  const std::string nLeaf = NormalizeAccountName(leaf), nHint = NormalizeAccountName(hint);
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i) {
    if (!FUnmatched.TryGetItem(i, u) || NormalizeAccountName(u.SrcName) != nLeaf) continue;
    // An empty parent on either side matches any parent; two different names rule the entry out.
    if (!nHint.empty() && !u.ParentName.empty() && NormalizeAccountName(u.ParentName) != nHint) continue;
    // Entries already decided are left alone, so a repeated failure does not undo a choice.
    if (u.Handled || (u.AutoNew && u.ChoiceId > 0)) continue;
    if (IsAutoNewCandidate(u)) {
      u.ChoiceId = kChoiceNew;
      u.AutoNew = u.Handled = true;
    } else {
      u.ChoiceId = 0;
      u.AutoNew = false;
    }
    FUnmatched.SetItem(i, u);
  }
}

// ---- choices ----

int32_t TExcelACParser::ResolveAccMapChoiceId(int32_t AIndex, const std::string& AValue) {
  // Turns what the user picked or typed into a choice id. The words for creating come first, then
  // a number as an account id, then the code and name of a template child of the recorded parent.
  // Text that fits none of these gives 0.
  const std::string value(TrimBlanks(AValue));
  if (value.empty()) return 0;
  if (value == "新建" || value == kCreateNewText || asciiSameText(value, "900000001")) return kChoiceNew;
  int32_t n = TextToInt32Def(value, 0), ai;
  if (n == kChoiceNew) return kChoiceNew;
  // A positive number that is no known id becomes 0 and goes on to the comparisons below, where
  // the same digits can still match a code.
  int32_t result = n > 0 ? (FindAccountIndexById(n, ai) ? n : 0) : n;
  if (result > 0) return result;
  TExcelACUnmatchedAcc u;
  const int32_t p = FUnmatched.TryGetItem(AIndex, u) ? u.ParentId : 0;
  if (p > 0) {
    TExcelACAccount a;
    for (int32_t i = 0; i < FBook.Accounts.Count(); ++i)
      if (FBook.Accounts.TryGetItem(i, a) && a.FromTemplate && a.ParentId == p &&
          (value == a.Code + " " + a.Name || value == a.Name || value == a.Code))
        return a.Id;
  }
  // Reached when the full text matched no child exactly: "660201 差旅费" is split at the first space,
  // and the name is tried before the code. A code hit counts only directly under the same parent.
  if (const size_t blank = value.find(' '); blank != std::string::npos) {
    const std::string code(TrimBlanks(std::string_view(value).substr(0, blank)));
    const std::string name(TrimBlanks(std::string_view(value).substr(blank + 1)));
    TExcelACAccount a;
    int32_t ci;
    if (!name.empty() && FindSimilarChildIndex(p, name, -1, ci) && FBook.Accounts.TryGetItem(ci, a)) return a.Id;
    if (!code.empty() && FindAccountIndexByCode(code, ci) && FBook.Accounts.TryGetItem(ci, a) && a.ParentId == p)
      return a.Id;
  }
  return result;
}

// A positive id stores the choice and settles the errors about that account; zero or less takes
// the choice back. Both ways end in a rebuild of the name maps, so the parse sees the change.
// Returns the text to show, empty after clearing or for a bad index.
std::string TExcelACParser::SetAccMapChoice(int32_t AIndex, int32_t AChoiceId) {
  TExcelACUnmatchedAcc u;
  if (!FUnmatched.TryGetItem(AIndex, u)) return {};
  if (AChoiceId > 0) {
    u.ChoiceId = AChoiceId;
    u.Handled = true;
    FUnmatched.SetItem(AIndex, u);
    TExcelACParseError e;
    // One choice may answer several messages, so the whole error list is searched.
    for (int32_t i = 0; i < FBook.Errors.Count(); ++i)
      if (FBook.Errors.TryGetItem(i, e) && !e.Handled && ErrorConcernsUnmatched(e, u)) {
        e.Handled = true;
        FBook.Errors.SetItem(i, e);
      }
    RebuildNameMapsFromChoices();
    const std::string text = AccMapChoiceText(AIndex);
    logTo(kAccMapLog, FormatText("[ExcelAC.AccMap] SetChoice idx=%d cid=%d text=%s name=%s", AIndex, AChoiceId, text,
                                 u.SrcFullName));
    return text;
  }
  u.ChoiceId = 0;
  u.Handled = false;
  FUnmatched.SetItem(AIndex, u);
  RebuildNameMapsFromChoices();
  logTo(kAccMapLog, FormatText("[ExcelAC.AccMap] SetChoice clear idx=%d name=%s", AIndex, u.SrcFullName));
  return {};
}

int32_t TExcelACParser::AccMapChoiceId(int32_t AIndex) {
  TExcelACUnmatchedAcc u;
  return FUnmatched.TryGetItem(AIndex, u) && u.ChoiceId > 0 ? u.ChoiceId : 0;
}

std::string TExcelACParser::AccMapChoiceText(int32_t AIndex) {
  TExcelACUnmatchedAcc u;
  if (!FUnmatched.TryGetItem(AIndex, u) || !u.Handled || u.ChoiceId <= 0) return {};
  // Tested before the look-up because the value for a new account is not an id in the chart.
  if (u.ChoiceId == kChoiceNew) return "新建";
  int32_t i;
  TExcelACAccount a;
  if (FindAccountIndexById(u.ChoiceId, i) && FBook.Accounts.TryGetItem(i, a)) return "对应模板科目 " + a.Code + " " + a.Name;
  return {};
}

// Restricted to the error level, so choosing an account does not settle messages of other levels.
// Category 16 counts only if its text mentions 科目.
bool TExcelACParser::IsAccountError(const TExcelACParseError& AError) {
  if (AError.Level != aelError) return false;
  switch (AError.Category) {
    case 10: case 14: case 15: case 17: case 45: return true;
    case 16: return containsText(AError.Message, "科目");
    default: return false;
  }
}

// The link is by text alone: a message must contain the source name or full name exactly as
// stored, so message wording has to keep these names unchanged.
bool TExcelACParser::ErrorConcernsUnmatched(const TExcelACParseError& AError, const TExcelACUnmatchedAcc& AAcc) {
  if (!IsAccountError(AError)) return false;
  if (!AAcc.SrcName.empty() && containsText(AError.Message, AAcc.SrcName)) return true;
  return !AAcc.SrcFullName.empty() && AAcc.SrcFullName != AAcc.SrcName && containsText(AError.Message, AAcc.SrcFullName);
}

// Builds FNameMaps entirely from the decided entries, so rows loaded by SetAccountNameMapJson are
// lost here.
void TExcelACParser::RebuildNameMapsFromChoices() {
  FNameMaps.Clear();
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i) {
    if (!FUnmatched.TryGetItem(i, u) || TrimBlanks(u.SrcName).empty() || !u.Handled || u.ChoiceId <= 0) continue;
    TExcelACNameMapItem m;
    m.SrcName = u.SrcName;
    m.ParentName = u.ParentName;
    int32_t ai;
    TExcelACAccount a;
    // A chosen id that no longer finds an account falls through to "new" instead of leaving the
    // name without a rule.
    if (u.ChoiceId != kChoiceNew && FindAccountIndexById(u.ChoiceId, ai) && FBook.Accounts.TryGetItem(ai, a)) {
      m.Action = "use";
      m.TplId = a.Id;
      m.TplCode = a.Code;
      m.TplName = a.Name;
    } else {
      m.Action = "new";
    }
    FNameMaps.Add(m);
  }
}

// ---- the account-map JSON ----

std::string TExcelACParser::AccMapFileCacheKey() const {
  // The key holds just the lower-cased file name: /data/Book1.XLSX gives excel_acc_map|book1.xlsx.
  // A workbook moved to another folder keeps its stored choices, and files of the same name share
  // them.
  std::string_view name = TrimBlanks(FExcelFileName);
  if (name.empty()) return {};
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
  name = TrimBlanks(name);
  return "excel_acc_map|" + asciiLowerCase(name);
}

// Writes the decided accounts and the confirmed auxiliary items; open questions are left out.
// ApplyCachedMapJson reads the result back, so the member names must match those in
// SetAccountNameMapJson.
std::string TExcelACParser::asAccMapConfirmJson() {
  // Names read back exactly: a stored decision must meet its name again, a carriage return
  // included.
  auto text = [](std::string_view s) { return "\"" + jsonEscapeText(s, jsc_escaped) + "\""; };
  std::string rows, aux;
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i) {
    if (!FUnmatched.TryGetItem(i, u) || !u.Handled || u.ChoiceId < 1) continue;
    int32_t ai;
    TExcelACAccount a;
    // Follows RebuildNameMapsFromChoices: a choice whose account cannot be found is written as
    // "new", and the reset on the next line keeps template data out of such a row.
    const bool use = u.ChoiceId != kChoiceNew && FindAccountIndexById(u.ChoiceId, ai) && FBook.Accounts.TryGetItem(ai, a);
    if (!use) a.init();
    if (!rows.empty()) rows += ",";
    rows += "{\"src_code\":" + text(u.SrcCode) + ",\"src_name\":" + text(u.SrcName) + ",\"parent_name\":" +
            text(u.ParentName) + ",\"action\":" + text(use ? "use" : "new") + ",\"tpl_id\":" + std::to_string(a.Id) +
            ",\"tpl_code\":" + text(a.Code) + ",\"tpl_name\":" + text(a.Name) + ",\"choice_id\":\"" +
            std::to_string(u.ChoiceId) + "\"}";
  }
  TExcelACListAuxItem x;
  for (int32_t i = 0; i < FListAuxItems.Count(); ++i) {
    if (!FListAuxItems.TryGetItem(i, x) || !x.AuxHandled || x.Kind != lakConfirmed) continue;
    if (!aux.empty()) aux += ",";
    aux += "{\"code\":" + text(x.Code) + ",\"name\":" + text(x.Name) + ",\"kind\":" + text(AuxTypeToken(x.AuxType)) +
           ",\"group_id\":" + std::to_string(x.CustomGroupId) + ",\"group_name\":" + text(x.CustomGroupName) + "}";
  }
  return "{\"rows\":[" + rows + "],\"aux\":[" + aux + "]}";
}

// Accepts a bare array or an object with a "rows" array. The old maps go first, so blank or
// malformed text leaves none, and no error is raised.
void TExcelACParser::SetAccountNameMapJson(const std::string& AJson) {
  FNameMaps.Clear();
  const std::string_view text = TrimBlanks(AJson);
  if (text.empty()) return;
  const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) return;
  const nlohmann::ordered_json* rows = nullptr;
  if (doc.is_array())
    rows = &doc;
  else if (doc.is_object())
    if (const auto it = doc.find("rows"); it != doc.end() && it->is_array()) rows = &*it;
  if (!rows) return;
  for (const auto& row : *rows) {
    if (!row.is_object()) continue;
    TExcelACNameMapItem m;
    m.SrcName = jsonText(row, "src_name");
    // A row without a source name could match no account, so it is dropped.
    if (m.SrcName.empty()) continue;
    m.ParentName = jsonText(row, "parent_name");
    m.Action = jsonText(row, "action");
    m.TplId = jsonInt(row, "tpl_id");
    m.TplCode = jsonText(row, "tpl_code");
    m.TplName = jsonText(row, "tpl_name");
    FNameMaps.Add(m);
  }
}

// Replays stored decisions on the accounts still open and returns how many questions remain. Must
// run after the collection, which fills FUnmatched and wipes earlier choices.
int32_t TExcelACParser::ApplyCachedMapJson(const std::string& AJson) {
  SetAccountNameMapJson(AJson);
  // SetAccMapChoice rebuilds FNameMaps; the look-ups below go to the stored rows.
  std::vector<TExcelACNameMapItem> cached;
  TExcelACNameMapItem m;
  for (int32_t i = 0; i < FNameMaps.Count(); ++i)
    if (FNameMaps.TryGetItem(i, m)) cached.push_back(m);
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i) {
    // Automatic entries and those already decided take precedence over the stored file.
    if (!FUnmatched.TryGetItem(i, u) || u.AutoNew || (u.Handled && u.ChoiceId > 0)) continue;
    // FindNameMapIndex searches FNameMaps, so the stored rows are put back before each search.
    // They go in the order of cached, which lets the position found be used in both.
    FNameMaps.Clear();
    for (const auto& row : cached) FNameMaps.Add(row);
    const int32_t at = FindNameMapIndex(u.SrcName, u.ParentName);
    if (at < 0) continue;
    m = cached[size_t(at)];
    // A stored "use" with template id 57 chooses 57; any other action, or a "use" without an id,
    // chooses a new account.
    SetAccMapChoice(i, asciiSameText(m.Action, "use") && m.TplId > 0 ? m.TplId : kChoiceNew);
  }
  // The loop can end with stored rows still in FNameMaps, so the maps are derived once more from
  // the actual choices.
  RebuildNameMapsFromChoices();
  ApplyCachedAuxChoices(AJson);
  return AccMapUiPendingCount();
}

// ---- open questions and messages ----

int32_t TExcelACParser::AccMapUiPendingCount() {
  // Adds up all that still waits for the user: 2 open accounts, 1 auxiliary item, a pending
  // opening choice, no opening issues and a blocked opening give 2 + 1 + 1 + 0 + 1 = 5.
  int32_t n = 0;
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i)
    if (FUnmatched.TryGetItem(i, u) && !u.Handled && !u.AutoNew) ++n;
  return n + ListAuxPendingCount() + (HasBeginChoicePending() ? 1 : 0) + PendingBeginIssueCount() +
         (FBeginBlocked ? 1 : 0);
}

// Sets the flag but no choice: an entry with ChoiceId 0 stops counting as pending, yet stays out
// of the name maps and the stored JSON, which both ask for a positive id.
void TExcelACParser::MarkAllUnmatchedHandled() {
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i)
    if (FUnmatched.TryGetItem(i, u)) {
      u.Handled = true;
      FUnmatched.SetItem(i, u);
    }
}

// Only entries of error level can be marked; for others, or a bad index, the result is false and
// nothing changes.
bool TExcelACParser::MarkErrorHandled(int32_t AIndex) {
  TExcelACParseError e;
  if (!FBook.Errors.TryGetItem(AIndex, e) || e.Level != aelError) return false;
  e.Handled = true;
  FBook.Errors.SetItem(AIndex, e);
  return true;
}

// Blank messages are dropped, so a caller can pass on an empty result without adding an empty
// error.
void TExcelACParser::AddRuntimeError(const std::string& AMsg) {
  if (TrimBlanks(AMsg).empty()) return;
  FBook.AddError("", 0, 0, 0, aelError, 1, AMsg);
}
