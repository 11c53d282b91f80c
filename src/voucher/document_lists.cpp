// The drop-down lists of the voucher page: voucher words, the panel's lists, the auxiliary
// groups and the grid's memo and account columns. Lists reach the page as queued page calls,
// style-change commands and grid commands; nothing here waits or changes the voucher.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "voucher/document_lists.h"
#include "voucher/document_thread.h"

namespace {

// A missing page counts as not having the element, so callers skip the list instead of testing for
// null.
bool pageHas(const std::shared_ptr<TPageModelPage>& page, const std::string& id) {
  return page && page->haveLabelIDInSourceCode(id);
}

// The page reads a list command's value as the list and its extra text as the preselected id.
void postList(const std::string& domID, const std::string& list, const std::string& value, const std::string& tag) {
  pageHostPostStyleChange(domID, "", list, value, scm_SetInputComboboxListItemByJsonListString, tag);
}

// Only the scene name, the target element and the preselected value travel in this call, not the
// list itself. With no hook installed the request is dropped.
void callByScene(const std::string& scene, const std::string& domID, const std::string& value) {
  if (g_pageModelHooks.addOneJsEvent)
    g_pageModelHooks.addOneJsEvent(fn_SetInputComboboxListItemByScene, {scene, domID, value}, nullptr, 0);
}

// Without cash data the result is still a valid empty array, so callers can parse it or post it
// unchecked.
std::string comboList(TCashSceneStyle scene, int32_t kind) {
  TCashData* e = g_cashData.load();
  return e ? e->CashIndexDataAsJsonArrayString(scene, false, "", kind) : std::string("[]");
}

struct TTypeRec {
  int32_t id = 0;
  std::string header;
  // Numeric form of the header, used for sorting so that "10" comes after "2"; a header that is no
  // number counts as 0.
  int32_t headerN = 0;
  std::string title;
};

}  // namespace

// ---- the account list ----

std::string buildVoucherAcCodeComboJson() {
  TCashData* e = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  if (!e) return "[]";
  const std::vector<TCashDataNode> codes = e->getIndexList(cs_ac_code);
  const std::vector<TCashDataNode> typeRows = e->getIndexList(cs_ac_code_type);

  std::unordered_map<int32_t, size_t> position;
  position.reserve(codes.size());
  // A repeated id overwrites the earlier position, so the last row with that id wins; the placing
  // loop below uses this to skip the earlier ones.
  for (size_t i = 0; i < codes.size(); ++i)
    if (!cashNodeIsNull(codes[i])) position[codes[i].d.base.id] = i;
  auto rowOf = [&](int32_t id) -> const TCashDataNode* {
    const auto it = position.find(id);
    return it == position.end() ? nullptr : &codes[it->second];
  };

  std::vector<TTypeRec> types;
  std::string taken = "|";
  for (const TCashDataNode& t : typeRows) {
    if (cashNodeIsNull(t)) continue;
    const std::string header =
        TrimmedText(views ? views->getKeyValue(cs_ac_code_type, "id", IntText(t.d.base.id), "header") : std::string());
    // The bars on both sides make this a whole-word test: "1" is not found inside "|11|". The
    // first type with a given header is kept. With no views every header is empty, so no type
    // survives and all accounts end up in the unplaced list.
    if (header.empty() || taken.find("|" + header + "|") != std::string::npos) continue;
    taken += header + "|";
    types.push_back({t.d.base.id, header, TextToInt32Def(header, 0), TrimmedText(t.strValue.fetch_text)});
  }
  std::stable_sort(types.begin(), types.end(), [](const TTypeRec& a, const TTypeRec& b) {
    return a.headerN != b.headerN ? a.headerN < b.headerN : a.id < b.id;
  });

  // Stop verdicts of this build, per id: a walk up the parents, 24 steps at most, a loop ends it.
  std::unordered_map<int32_t, bool> stopped;
  // An account is left out if it or an ancestor reached by the walk has is_stop equal to 1. A
  // missing parent, a loop or the step limit ends the walk with the verdict "not stopped". Only
  // the starting id is remembered, not the parents passed on the way.
  auto isStopOrUnderStop = [&](int32_t start) {
    const auto known = stopped.find(start);
    if (known != stopped.end()) return known->second;
    bool verdict = false;
    std::string visited = "|";
    int32_t id = start;
    for (int step = 0; step < 24 && id > 0; ++step) {
      if (visited.find("|" + IntText(id) + "|") != std::string::npos) break;
      visited += IntText(id) + "|";
      const TCashDataNode* row = rowOf(id);
      if (!row) break;
      if (row->d.base.is_stop == 1) {
        verdict = true;
        break;
      }
      id = row->d.level.parent_id;
    }
    stopped[start] = verdict;
    return verdict;
  };
  // Builds the path title from the leaf upwards by putting each parent in front: "C" under "B"
  // under "A" becomes "B-C", then "A-B-C". A parent with an empty title adds nothing, but the walk
  // goes on through it. The visited list and the 24-step limit keep a parent loop from hanging it.
  auto titleFull = [&](const TCashDataNode& row) {
    std::string full = row.strValue.fetch_text;
    std::string visited = "|" + IntText(row.d.base.id) + "|";
    int32_t id = row.d.level.parent_id;
    for (int step = 0; step < 24 && id > 0; ++step) {
      if (visited.find("|" + IntText(id) + "|") != std::string::npos) break;
      visited += IntText(id) + "|";
      const TCashDataNode* parent = rowOf(id);
      if (!parent) break;
      if (!parent->strValue.fetch_text.empty()) full = parent->strValue.fetch_text + "-" + full;
      id = parent->d.level.parent_id;
    }
    return full;
  };

  std::vector<std::vector<size_t>> lists(types.size());
  std::vector<size_t> unplaced;
  int64_t placed = 0, leftOut = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const TCashDataNode& row = codes[i];
    if (cashNodeIsNull(row)) continue;
    const auto it = position.find(row.d.base.id);
    // Drops the earlier rows of a repeated id and rows with no code, since a code is needed for
    // both prefix matching and sorting.
    if (it == position.end() || it->second != i || row.strValue.level_code.empty()) continue;
    if (isStopOrUnderStop(row.d.base.id)) {
      ++leftOut;
      continue;
    }
    const std::string& code = row.strValue.level_code;
    size_t best = types.size(), bestLen = 0;
    for (size_t t = 0; t < types.size(); ++t) {
      const std::string& h = types[t].header;
      // The longest matching header wins, and the code must be longer than the header. With
      // headers "1" and "10", code "1001" matches both and goes under "10", while code "10" itself
      // can only go under "1".
      if (code.size() > h.size() && code.compare(0, h.size(), h) == 0 && h.size() > bestLen) {
        best = t;
        bestLen = h.size();
      }
    }
    (best < types.size() ? lists[best] : unplaced).push_back(i);
    ++placed;
  }
  // Codes compare as text, which puts a parent right before its children: "1001", "100101",
  // "1002".
  auto byCode = [&](size_t a, size_t b) { return codes[a].strValue.level_code < codes[b].strValue.level_code; };
  for (auto& l : lists) std::stable_sort(l.begin(), l.end(), byCode);
  std::stable_sort(unplaced.begin(), unplaced.end(), byCode);

  std::string out = "[";
  bool first = true;
  auto sep = [&] {
    if (!first) out += ',';
    first = false;
  };
  // Writes one account object. Text fields must pass through jsonTextEscape because the JSON is
  // joined by hand, and sep has to run first because groups and accounts share one comma state.
  auto account = [&](size_t i, int32_t level) {
    const TCashDataNode& r = codes[i];
    const std::string text = jsonTextEscape(r.strValue.fetch_text);
    sep();
    out += "{\"id\":" + IntText(r.d.base.id) + ",\"client_sn\":" + std::to_string(r.d.base.sn) + ",\"title\":\"" + text +
           "\",\"text\":\"" + text + "\",\"title_full\":\"" + jsonTextEscape(titleFull(r)) + "\",\"user_code\":\"" +
           jsonTextEscape(r.strValue.fetch_user_code) + "\",\"level\":" + IntText(level) + ",\"code\":\"" +
           jsonTextEscape(r.strValue.level_code) + "\",\"parent_id\":" + IntText(r.d.level.parent_id) +
           ",\"child_count\":0}";
  };
  int64_t groups = 0;
  for (size_t t = 0; t < types.size(); ++t) {
    if (lists[t].empty()) continue;
    const std::string title = jsonTextEscape(types[t].title);
    sep();
    // The type's id is negated so that a group row cannot share an id with an account whose id is
    // positive. Widening to 64 bits before the minus keeps the smallest 32-bit value from
    // overflowing.
    out += "{\"id\":" + IntText(-int64_t(types[t].id)) + ",\"client_sn\":0,\"title\":\"" + title + "\",\"text\":\"" +
           title + "\",\"user_code\":\"\",\"level\":1,\"code\":\"" + jsonTextEscape(types[t].header) +
           "\",\"parent_id\":0,\"child_count\":1}";
    ++groups;
    // Accounts under a type sit one level deeper than their own level, since the type row takes
    // level 1: stored level 0 or 1 becomes 2, and 3 becomes 4. Unplaced accounts have no row above
    // them and skip the extra step.
    for (size_t i : lists[t]) account(i, std::max(codes[i].d.level.level, 1) + 1);
  }
  for (size_t i : unplaced) account(i, std::max(codes[i].d.level.level, 1));
  out += "]";
  WriteLog("凭证科目下拉 类型=" + IntText(groups) + " 科目=" + IntText(placed) + " 停用及后代=" + IntText(leftOut), "凭证科目下拉", 2);
  return out;
}

// ---- auxiliary items ----

std::string getAccountItemListJson(int32_t parent) {
  // Parsing with exceptions off turns bad text into a discarded value, which fails the array test
  // and gives an empty list instead of a throw.
  const nlohmann::ordered_json all = nlohmann::ordered_json::parse(comboList(cs_ac_account_item, 0), nullptr, false);
  if (!all.is_array()) return "[]";
  std::string out = "[";
  bool first = true;
  for (nlohmann::ordered_json item : all) {
    if (!item.is_object()) continue;
    const auto pid = item.find("parent_id");
    int64_t p = 0;
    if (pid != item.end()) {
      // The parent id is accepted as a number or as text; a missing or unreadable one counts as 0
      // and so places the item at the top.
      if (pid->is_number()) p = pid->get<int64_t>();
      else if (pid->is_string()) p = TextToInt64Def(pid->get<std::string>(), 0);
    }
    if (p != parent) continue;
    if (parent == 0) {
      const auto type = item.find("type");
      if (type != item.end()) {
        const std::string t = type->is_string() ? type->get<std::string>() : type->dump();
        // At the top level an item stays only if its type is absent or reads as 0, whether written
        // as a number or as text.
        if (TextToInt64Def(TrimmedText(t), 0) != 0) continue;
      }
    } else {
      // Children are handed out as a flat list, so level, parent and child count are rewritten as
      // if each item were a root. The loop variable is a copy, so the parsed list stays as it was.
      item["level"] = 1;
      item["parent_id"] = 0;
      item["child_count"] = 0;
    }
    if (!first) out += ',';
    first = false;
    // Invalid UTF-8 is replaced in the output; the default handler would throw on it and lose the
    // whole list.
    out += item.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  return out + "]";
}

std::string TDocumentTHread::getAccountItemGroupListJson() { return getAccountItemListJson(0); }

std::string TDocumentTHread::getFenLuDimItemValue(int32_t group) {
  // DocumentSetComboboxListItem calls this while it already holds a TDocGuard, so the guard must
  // allow nesting on one thread.
  TDocGuard g(*this);
  if (group <= 0) return {};
  const PTFenLu line = FDocumentData.fenLuAt(FDocumentData.fenluIndex);
  if (!line) return {};
  for (const TDimAccount& d : line->dims())
    if (d.dim_grounp_id == group) return d.dim_id > 0 ? IntText(d.dim_id) : std::string();
  return {};
}

std::vector<int32_t> accountItemGroupIds() {
  std::vector<int32_t> ids;
  const nlohmann::ordered_json groups = nlohmann::ordered_json::parse(getAccountItemListJson(0), nullptr, false);
  if (!groups.is_array()) return ids;
  for (const auto& g : groups) {
    if (!g.is_object()) continue;
    const auto id = g.find("id");
    if (id == g.end()) continue;
    int64_t v = 0;
    if (id->is_number_integer()) v = id->get<int64_t>();
    else if (id->is_string()) v = TextToInt64Def(id->get<std::string>(), 0);
    // An id out of range becomes 0 instead of being cut down to some other valid-looking number.
    // The 0 keeps its place in the list, so callers must skip it, as the loop in
    // DocumentSetComboboxListItem does.
    ids.push_back(v > 0 && v <= INT32_MAX ? int32_t(v) : 0);
  }
  return ids;
}

// ---- the page's lists ----

void TDocumentTHread::DocumentSetComboboxListItem(const std::string& style) {
  TDocGuard g(*this);
  const TVoucherGridRef grid = pageGridCurExcel();
  const std::shared_ptr<TPageModelPage> page = curPage();
  auto wanted = [&style](const char* name) { return style.empty() || style == name; };
  TCashData* e = g_cashData.load();

  if (wanted("sn_1") && pageHas(page, "d_sn_1")) {
    const bool edit = getEditModelStatus();
    const int32_t first = getDefaultPzzId();
    std::string value;
    // The voucher's own type comes first; the default type is offered only in edit mode, and
    // otherwise nothing is preselected.
    if (FDocumentData.document_pzzid > 0) value = IntText(FDocumentData.document_pzzid);
    else if (edit && first > 0) value = IntText(first);
    workerLog("DocumentSetComboboxListItem sn_1 default=" + value + " excelNil=" + boolText(!grid) +
              " edit=" + boolText(edit) + " firstType=" + IntText(first));
    callByScene("ac_document_type", "d_sn_1", value);
  }
  if (style == "view_pzz") {
    TCashDataViews* views = g_cashDataViews.load();
    const std::string list = views && e ? views->getMonthPzzComboJson(e->UserByte("cur_month")) : std::string("[]");
    workerLog("DocumentSetComboboxListItem view_pzz json=" + list + " default=" + IntText(FDocumentData.document_pzzid));
    postList("d_view_pzz", list, IntText(FDocumentData.document_pzzid), "DocumentSetComboboxListItem");
  }
  if (wanted("department") && pageHas(page, "d_department"))
    postList("d_department", comboList(cs_conf_department, 1), "", "DocumentSetComboboxListItem");
  if (wanted("person") && pageHas(page, "d_person")) callByScene("conf_department", "d_person", "");
  if (wanted("coustomer") && pageHas(page, "d_coustomer"))
    postList("d_coustomer", comboList(cs_conf_custom, 2), "", "DocumentSetComboboxListItem");
  if (wanted("supplier") && pageHas(page, "d_supplier"))
    postList("d_supplier", comboList(cs_conf_supplier, 2), "", "DocumentSetComboboxListItem");
  if (wanted("cash_item_id") && pageHas(page, "d_cash_item_id")) callByScene("ac_cashflow", "d_cash_item_id", "");
  if (wanted("account_item_group_list"))
    for (int32_t id : accountItemGroupIds()) {
      if (id <= 0 || !pageHas(page, "d_dim_" + IntText(id))) continue;
      postList("d_dim_" + IntText(id), getAccountItemListJson(id), getFenLuDimItemValue(id), "documentHtmlInit");
    }
  // The lists above go to page elements and are sent even without a grid; only the column lists
  // below depend on one.
  if (!grid) return;
  if (wanted("memo_combobox_list")) grid->SetExcelColComboboxList(comboList(cs_ac_memo, 0), "d_memo", cs_ac_memo);
  if (wanted("code_combobox_list"))
    grid->SetExcelColComboboxList(buildVoucherAcCodeComboJson(), "d_code", cs_ac_code);
}
