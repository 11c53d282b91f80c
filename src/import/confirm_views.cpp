// What the account-map screen shows: field values, grid rows, sibling choice lists and the
// detail blocks with example rows, for unmatched accounts and list auxiliary items.
#include <string>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// Id of the extra choice that asks for a new sub-account. It shares the id field with real
// template accounts, so it has to stay clear of their ids.
constexpr int32_t kChoiceNew = 900000001;
constexpr const char* kCreateNewText = "上面的都不符合，我要新建这个子科目";
constexpr const char* kDetailLineOpen =
    "<div style=\"position:relative;left:0;top:0;width:100%;height:24;line-height:24;\">";
constexpr const char* kDetailOpen = "<div style=\"position:relative;left:0;top:0;width:100%;\">";

// Makes field lookups tolerant of case and outer blanks: " Src_Code " finds src_code. The keys
// compared against must therefore be lower case.
std::string pageKey(std::string_view AKey) { return asciiLowerCase(TrimBlanks(AKey)); }

// The text is escaped but the member name is written as it stands, so names have to be plain
// literals that need no escaping.
std::string jsonMember(const char* AName, std::string_view AText) {
  return std::string("\"") + AName + "\":\"" + TExcelACParser::JsonEscapeText(AText) + "\"";
}

std::string numMember(const char* AName, int64_t AValue) {
  return std::string("\"") + AName + "\":" + std::to_string(AValue);
}

std::string fullNameOf(const TExcelACUnmatchedAcc& AAcc) {
  return AAcc.SrcFullName.empty() ? AAcc.SrcName : AAcc.SrcFullName;
}

// Marks after which a detail line may be cut. They stay at the end of the line they close.
bool isBreakChar(char32_t c) {
  return c == U' ' || c == U'/' || c == U'、' || c == U'。' || c == U'，' || c == U'：' || c == U'；';
}

}  // namespace

// Breaks text into lines of at most 24 width units and puts each in its own block of fixed height.
// Code points from 127 up count 1, the others 0.6, so 24 Chinese characters fill a line and the
// 25th opens the next. Working on code points keeps a multi-byte character from being cut in two.
// Empty text gives an empty result, which callers use to leave a line out.
std::string TExcelACParser::WrapDetailText(std::string_view AText) {
  const std::u32string cps = utf8CodePoints(AText);
  std::string out;
  auto emit = [&](size_t AFrom, size_t ATo) {
    if (ATo <= AFrom) return;
    std::string line;
    for (size_t k = AFrom; k < ATo; ++k) utf8Append(line, cps[k]);
    out += kDetailLineOpen + HtmlEscapeText(line) + "</div>";
  };
  size_t start = 0;
  float sum = 0;
  for (size_t k = 0; k < cps.size();) {
    const float w = cps[k] >= 127 ? 1.0f : 0.6f;
    // The sum stays single precision; the comparison adds in double (39 ASCII letters fit).
    if (static_cast<double>(sum) + static_cast<double>(w) > 24.0 && k > start) {
      size_t end = k;
      // Looks back over at most eight characters for a mark to cut after. With start 0 and k 24 it
      // tries positions 23 down to 16; a mark at 20 makes the line end at 21. Without one the line
      // is cut at k.
      for (size_t j = k - 1, looked = 0; j > start && looked < 8; --j, ++looked)
        if (isBreakChar(cps[j])) {
          end = j + 1;
          break;
        }
      emit(start, end);
      start = end;
      // Scanning resumes at the cut, so characters carried over to the new line are measured again
      // from a sum of zero. Since end lies beyond start, each cut makes progress.
      k = end;
      sum = 0;
      continue;
    }
    sum += w;
    ++k;
  }
  emit(start, cps.size());
  return out;
}

std::string TExcelACParser::SampleLineText(int32_t AN, std::string_view AMemo, std::string_view AAccount) {
  const std::string_view memo = TrimBlanks(AMemo), acc = TrimBlanks(AAccount);
  // A sample with neither memo nor account yields no text and so no line, not a bare number. With
  // both, the result reads like "1. 摘要：a；科目：b".
  if (memo.empty() && acc.empty()) return {};
  std::string s = std::to_string(AN) + ". ";
  if (!memo.empty()) s += "摘要：" + std::string(memo);
  if (!memo.empty() && !acc.empty()) s += "；";
  if (!acc.empty()) s += "科目：" + std::string(acc);
  return s;
}

// ---- unmatched accounts ----

std::string TExcelACParser::UnmatchedField(int32_t AIndex, const std::string& AKey) {
  TExcelACUnmatchedAcc u;
  // An index without an entry gives empty text, the same answer as an unknown key, so a caller
  // cannot tell the two apart.
  if (!FUnmatched.TryGetItem(AIndex, u)) return {};
  const std::string key = pageKey(AKey);
  if (key == "src_code") return u.SrcCode;
  if (key == "src_name" || key == "src_full_name" || key == "src_fullname") return fullNameOf(u);
  if (key == "src_leaf") return u.SrcName;
  if (key == "parent_name") return u.ParentName;
  if (key == "parent_code") return u.ParentCode;
  if (key == "parent_id") return std::to_string(u.ParentId);
  if (key == "amount") return FloatToPlacesText(u.Amount, 2, false);
  // The choice is worked out from the index by AccMapChoiceId rather than read from the copied
  // entry.
  if (key == "choice_id" || key == "choiceid") return std::to_string(AccMapChoiceId(AIndex));
  if (key == "handled") return u.Handled ? "1" : "0";
  if (key == "auto_new" || key == "autonew") return u.AutoNew ? "1" : "0";
  if (key == "src_from" || key == "srcfrom") return BeginSourceText(u.SrcFrom);
  return {};
}

std::string TExcelACParser::asUnmatchedRowJson(int32_t AIndex) {
  TExcelACUnmatchedAcc u;
  if (!FUnmatched.TryGetItem(AIndex, u)) return "{}";
  const std::string choice = AccMapChoiceText(AIndex);
  // id counts from 1 for display, while map_idx counts from 0 and is the index the other methods
  // take.
  std::string s = "{" + numMember("id", AIndex + 1) + "," + numMember("map_idx", AIndex);
  s += "," + jsonMember("src_code", u.SrcCode) + "," + jsonMember("src_name", u.SrcName) + "," +
       jsonMember("src_full_name", fullNameOf(u)) + "," + jsonMember("parent_name", u.ParentName);
  s += "," + numMember("parent_id", u.ParentId) + "," + jsonMember("parent_code", u.ParentCode);
  s += "," + jsonMember("choice_text", choice);
  s += "," + numMember("need_decide", NeedsUserDecision(u) ? 1 : 0) + "," + numMember("handled", u.Handled ? 1 : 0) +
       "," + numMember("auto_new", u.AutoNew ? 1 : 0);
  // The tag here follows Handled and shows the chosen text once handled. The grid in
  // asAccMapLayuiJson bases its tag on NeedsUserDecision instead, so the two can differ for one
  // entry.
  s += "," + jsonMember("tag_text", u.Handled ? choice : "") + "," +
       jsonMember("tag_class", u.Handled ? "acc-map-tag-done" : "acc-map-tag-need");
  s += "," + jsonMember("src_from", BeginSourceText(u.SrcFrom)) + "}";
  return s;
}

std::string TExcelACParser::asUnmatchedAccountJson() {
  std::string s = "[";
  // An entry that cannot be read still contributes an empty object, which keeps the commas valid
  // and the array positions equal to the indexes.
  for (int32_t i = 0; i < FUnmatched.Count(); ++i) s += (i ? "," : "") + asUnmatchedRowJson(i);
  return s + "]";
}

// Any value other than 1 is stored as 0, which shows all entries.
void TExcelACParser::SetAccMapFilter(int32_t AFilter) { FAccMapFilter = AFilter == 1 ? 1 : 0; }

// Besides building the grid, this stores the filter, and the loop tests the stored, normalised
// value rather than the argument.
std::string TExcelACParser::asAccMapLayuiJson(int32_t AFilter) {
  SetAccMapFilter(AFilter);
  std::string s = "[";
  bool first = true;
  TExcelACUnmatchedAcc u;
  for (int32_t i = 0; i < FUnmatched.Count(); ++i) {
    if (!FUnmatched.TryGetItem(i, u)) continue;
    const bool need = NeedsUserDecision(u);
    if (FAccMapFilter == 1 && !need) continue;
    const std::string full = fullNameOf(u), choice = AccMapChoiceText(i), from = BeginSourceText(u.SrcFrom);
    const char* tag = need ? "待确定" : "可新建";
    // Entries may be skipped, so the comma depends on what was already written and not on i. When
    // entry 0 is filtered out, the first row written carries id 2 and map_idx 1, so the index
    // still points into FUnmatched.
    if (!first) s += ",";
    first = false;
    // Each row is written at level 1 under parent 0, which makes the grid flat; the account's real
    // parent is not passed here.
    s += "{" + numMember("id", i + 1) + ",\"level\":1,\"parent_id\":0," + numMember("map_idx", i) + "," +
         jsonMember("src_code", u.SrcCode) + "," + jsonMember("src_full_name", full) + "," +
         jsonMember("choice_text", choice) + "," + numMember("need_decide", need ? 1 : 0) + "," +
         jsonMember("tag_text", tag) + "," + jsonMember("tag_class", need ? "acc-map-tag-need" : "acc-map-tag-new") +
         "," + jsonMember("src_from", from) + "," +
         jsonMember("text", std::string("[") + tag + "] " + full + " · " + from + "    " + choice) + "}";
  }
  return s + "]";
}

// Lists the template children of a parent and closes with the create-new choice. As that choice
// follows in any case, each child can end with a comma, and a parent without children still gives
// a valid array of one.
std::string TExcelACParser::TemplateChildListJson(int32_t AParentId) {
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  TemplateChildList(AParentId, ids, texts);
  std::string s = "[";
  for (size_t k = 0; k < ids.size(); ++k)
    s += "{" + numMember("id", ids[k]) + "," + jsonMember("text", texts[k]) + "},";
  return s + "{" + numMember("id", kChoiceNew) + "," + jsonMember("text", kCreateNewText) + "}]";
}

std::string TExcelACParser::asUnmatchedSiblingsJson(int32_t AParentId) { return TemplateChildListJson(AParentId); }

std::string TExcelACParser::asUnmatchedSiblingsByIndex(int32_t AIndex) {
  const int32_t pid = UnmatchedParentIdAt(AIndex);
  std::string s = TemplateChildListJson(pid);
  WriteLog(FormatText("AccMapSiblings idx=%d pid=%d jsonLen=%d", AIndex, pid, static_cast<int64_t>(s.size())),
           "excel_acc_map", kImportLogLevel);
  return s;
}

// Finds the longest child list among the level 1 template accounts. The create-new choice is not
// included, unlike in UnmatchedSiblingCount.
int32_t TExcelACParser::MaxTemplateSiblingCount() {
  int32_t best = 0;
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  TExcelACAccount a;
  for (int32_t i = 0; i < FBook.Accounts.Count(); ++i) {
    if (!FBook.Accounts.TryGetItem(i, a) || !a.FromTemplate || a.Level != 1) continue;
    TemplateChildList(a.Id, ids, texts);
    best = std::max(best, static_cast<int32_t>(ids.size()));
  }
  return best;
}

int32_t TExcelACParser::UnmatchedSiblingCount(int32_t AIndex) {
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  TemplateChildList(UnmatchedParentIdAt(AIndex), ids, texts);
  // One more than the children, for the create-new choice that UnmatchedSiblingField serves at the
  // last position.
  return static_cast<int32_t>(ids.size()) + 1;
}

std::string TExcelACParser::UnmatchedSiblingField(int32_t AIndex, int32_t AItem, const std::string& AField) {
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  TemplateChildList(UnmatchedParentIdAt(AIndex), ids, texts);
  const bool wantId = pageKey(AField) == "id";
  const int32_t n = static_cast<int32_t>(ids.size());
  // With three children, items 0 to 2 are the children, item 3 is the create-new choice and item 4
  // gives empty text. A field other than id returns the text. This order has to match
  // UnmatchedSiblingCount.
  if (AItem >= 0 && AItem < n) return wantId ? std::to_string(ids[size_t(AItem)]) : texts[size_t(AItem)];
  if (AItem == n) return wantId ? std::to_string(kChoiceNew) : kCreateNewText;
  return {};
}

std::string TExcelACParser::UnmatchedDetailHtml(int32_t AIndex) {
  TExcelACUnmatchedAcc u;
  if (!FUnmatched.TryGetItem(AIndex, u)) return {};
  std::string s = WrapDetailText(fullNameOf(u)) + WrapDetailText("来源：" + BeginSourceText(u.SrcFrom));
  if (!u.ParentName.empty()) s += WrapDetailText("上级科目：" + u.ParentName);
  s += WrapDetailText("Excel 中出现过这类科目，例如：");
  // Missing samples vanish here, because SampleLineText returns empty text and WrapDetailText
  // makes no line of it. The introducing line above stays even then.
  s += WrapDetailText(SampleLineText(1, u.SampleMemo1, u.SampleAcc1));
  s += WrapDetailText(SampleLineText(2, u.SampleMemo2, u.SampleAcc2));
  return kDetailOpen + s + "</div>";
}

// ---- list auxiliary items ----

bool TExcelACParser::ListHasConfirmedAux() {
  TExcelACListAuxItem item;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k)
    if (FListAuxItems.TryGetItem(k, item) && item.Kind == lakConfirmed) return true;
  return false;
}

int32_t TExcelACParser::ListAuxFirstPendingIndex() {
  TExcelACListAuxItem item;
  for (int32_t k = 0; k < FListAuxItems.Count(); ++k)
    if (FListAuxItems.TryGetItem(k, item) && IsListAuxPending(item)) return k;
  // -1 says that no item is pending, as 0 is a valid index.
  return -1;
}

std::string TExcelACParser::ListAuxField(int32_t AIndex, const std::string& AKey) {
  TExcelACListAuxItem item;
  if (!FListAuxItems.TryGetItem(AIndex, item)) return {};
  const std::string key = pageKey(AKey);
  if (key == "code") return item.Code;
  if (key == "name" || key == "src_name") return item.Name;
  if (key == "title" || key == "src_full_name") return ListAuxDisplayName(item);
  if (key == "gl" || key == "gl_names") return ListAuxAccountsText(item.GlHeads);
  // kind and choice both come from AuxType: the first is the token for code, the second the label
  // for the user, which also needs the group name.
  if (key == "kind") return AuxTypeToken(item.AuxType);
  if (key == "choice") return AuxTypeLabel(item.AuxType, item.CustomGroupName);
  if (key == "handled") return item.AuxHandled ? "1" : "0";
  if (key == "hit") return std::to_string(item.HitCount);
  if (key == "sample1") return item.SampleMemo1;
  if (key == "sampleacc1") return item.SampleAcc1;
  if (key == "sample2") return item.SampleMemo2;
  if (key == "sampleacc2") return item.SampleAcc2;
  return {};
}

std::string TExcelACParser::ListAuxDetailHtml(int32_t AIndex) {
  TExcelACListAuxItem item;
  if (!FListAuxItems.TryGetItem(AIndex, item)) return {};
  constexpr const char* kAsk = "请确认这项辅助核算的类型。";
  std::string s = WrapDetailText(ListAuxDisplayName(item));
  const std::string gl = ListAuxAccountsText(item.GlHeads);
  if (!gl.empty()) s += WrapDetailText("曾出现在 " + gl);
  // With no counted entry the line asks for the type instead of announcing examples.
  s += WrapDetailText(item.HitCount < 1 ? std::string(kAsk)
                                        : "共 " + std::to_string(item.HitCount) + " 笔分录用到这项辅助，例如：");
  s += WrapDetailText(SampleLineText(1, item.SampleMemo1, item.SampleAcc1));
  s += WrapDetailText(SampleLineText(2, item.SampleMemo2, item.SampleAcc2));
  if (s.empty()) s = WrapDetailText(kAsk);
  return kDetailOpen + s + "</div>";
}

std::string TExcelACParser::ListAuxChoiceText(int32_t AIndex) {
  TExcelACListAuxItem item;
  if (!FListAuxItems.TryGetItem(AIndex, item)) return {};
  return AuxTypeLabel(item.AuxType, item.CustomGroupName);
}

std::string TExcelACParser::SetListAuxChoice(int32_t AIndex, const std::string& AToken) {
  // A refused choice gives empty text; otherwise the item is read again, so the label reflects
  // what was actually stored.
  return ApplyListAuxChoice(AIndex, AToken, true) ? ListAuxChoiceText(AIndex) : std::string();
}

int32_t TExcelACParser::ListCustomGroupCount() {
  // Must come before the count, since it may add the built-in group.
  EnsureListCustomGroupBase();
  return FListCustomGroups.Count();
}

int32_t TExcelACParser::ListAuxSiblingCount(int32_t) {
  EnsureListCustomGroupBase();
  // Four fixed types, the custom groups, and one entry for making a new group while the limit
  // allows it: with one group and room left, 6. The index is ignored because the choices are the
  // same for each item.
  return 4 + FListCustomGroups.Count() + (ListCustomGroupLimitAllows() ? 1 : 0);
}

// Serves the positions counted by ListAuxSiblingCount: 0 to 3 are the fixed types, then the
// groups, then the new-group entry. With two groups these are items 4 and 5, and item 6 makes a
// new one. Both methods have to change together.
std::string TExcelACParser::ListAuxSiblingField(int32_t, int32_t AItem, const std::string& AField) {
  EnsureListCustomGroupBase();
  static const char* const kTokens[4] = {"dept", "person", "supplier", "customer"};
  static const char* const kLabels[4] = {"部门", "人员", "供应商", "客户"};
  const std::string field = pageKey(AField);
  const bool wantToken = field == "id" || field == "token";
  if (AItem < 0) return {};
  if (AItem < 4) return wantToken ? kTokens[AItem] : kLabels[AItem];
  const int32_t g = FListCustomGroups.Count();
  TExcelACCustomGroup group;
  // The token carries the group's id, not its position, so it does not shift when the list order
  // changes.
  if (AItem < 4 + g && FListCustomGroups.TryGetItem(AItem - 4, group))
    return wantToken ? "custom:" + std::to_string(group.Id) : "自定义/" + group.Name;
  if (AItem == 4 + g && ListCustomGroupLimitAllows()) return wantToken ? "newcustom" : "新建自定义分组";
  return {};
}
