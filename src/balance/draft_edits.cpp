// Amounts typed on the grid or handed in by the opening-balance sheet, the page auxiliary
// pack ("#" items of "^" fields) and the pick lists of the auxiliary pop-up.
#include <nlohmann/json.hpp>
#include <set>

#include "balance/begin_draft.h"
#include "cache/cache_hooks.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

using json = nlohmann::ordered_json;

namespace {

constexpr const char* kDraftEditsDraft = "期初草稿";
constexpr const char* kDraftEditsAuxChannel = "期初辅助";


// Turns text into the integer form the slots hold. amount() below goes the other way, so both must
// be given the same number of places for a field.
int64_t draftEditsScaled(const std::string& text, int32_t places) { return TBigNumber::New(text, places)->asInt64(-1); }
std::string amount(int64_t v, int32_t places) { return TBigNumber::New(v, places)->asString(-1); }

// A name inside the pack: "#" and "^" would split it.
std::string packName(const std::string& name) {
  // The replacement is one-way: "A#1" goes out as "A 1" and is read back from the pack in that
  // form.
  std::string out = name;
  for (char& c : out)
    if (c == '#' || c == '^') c = ' ';
  return out;
}

void storage(const std::string& key, const std::string& value, bool persist) {
  if (const auto set = cachePageHooks().setStorage) set(key, value, persist);
}

}  // namespace

// Stores an amount typed on a visible row of the host grid. The result is "" in all cases; a
// missing grid, an unknown row, a parent account or a column other than d2, d3, e2 and e3 ends the
// call without notifying or saving.
std::string TAcBeginDraft::SetMoney(int32_t showIndex, int32_t col, const std::string& value) {
  {
    std::lock_guard g(FGate);
    const std::shared_ptr<TPageModelGrid> grid = HostExcel();
    if (!grid) return {};
    json row;
    if (!grid->getLayuiJsonFromShowListRow(showIndex, row) || !row.is_object()) return {};
    const int32_t ci = CodeIndexById(getJsonInt(&row, "id", 0));
    if (ci < 0 || FCodes[size_t(ci)].child_count > 0) return {};
    const std::string field = grid->getLayuiColFieldByCol(col);
    // Slots count four to a letter, so d2 is 2 and e2 is 4 + 2 = 6. The e columns use the number
    // places and the d columns the money places.
    int slot = 0, places = 0;
    if (field == "d2" || field == "d3") slot = field == "d2" ? 2 : 3, places = FPlacesMoney;
    else if (field == "e2" || field == "e3") slot = field == "e2" ? 6 : 7, places = FPlacesNumber;
    else return {};
    const int64_t v = draftEditsScaled(value, places);
    TBeginDraftMoney& m = FMoney[size_t(EnsureMoney(FCodes[size_t(ci)].id, FCodes[size_t(ci)].sn))];
    m.slot(slot) = v;
    // Slots 9 to 12 are the f group, which is reset whenever a d or e amount is typed here.
    for (int k = 9; k <= 12; ++k) m.slot(k) = 0;
  }
  NotifyChanged("money");
  AutoSaveLocalDraft();
  return {};
}

// Like SetMoney, but it can name the account directly, also accepts f2 and f3, and saves without
// calling NotifyChanged. False means nothing was stored.
bool TAcBeginDraft::ApplyCellMoney(int32_t codeId, int32_t excelRow, int32_t acol, const std::string& value) {
  {
    std::lock_guard g(FGate);
    const std::shared_ptr<TPageModelGrid> grid = HostExcel();
    if (!grid) return false;
    int32_t id = codeId;
    // Without a usable id the account is taken from the grid row.
    if (id <= 0) {
      json row;
      const int32_t dataIndex = grid->excelRowIndexToLayuiDataIndex(excelRow);
      // A negative data index falls back to the position in the shown list: with 2 header rows,
      // excel row 5 becomes 5 - 2 - 1 = 2.
      const bool found = dataIndex < 0
                             ? grid->getLayuiJsonFromShowListRow(excelRow - grid->getLayuiHeaderRowCount() - 1, row)
                             : grid->getLayuiJsonFromDataListRow(dataIndex, row);
      if (!found || !row.is_object()) return false;
      id = getJsonInt(&row, "id", 0);
    }
    const int32_t ci = CodeIndexById(id);
    if (ci < 0 || FCodes[size_t(ci)].child_count > 0) return false;
    const std::string field = grid->getLayuiColFieldByCol(acol);
    static const std::pair<const char*, int> fields[] = {{"d2", 2}, {"d3", 3}, {"e2", 6}, {"e3", 7}, {"f2", 10}, {"f3", 11}};
    int slot = 0;
    for (const auto& [name, s] : fields)
      if (field == name) slot = s;
    // Slot 0 does not exist, so it marks a column that cannot be edited.
    if (slot == 0) return false;
    const int32_t places = slot == 6 || slot == 7 ? FPlacesNumber : FPlacesMoney;
    TBeginDraftMoney& m = FMoney[size_t(EnsureMoney(FCodes[size_t(ci)].id, FCodes[size_t(ci)].sn))];
    m.slot(slot) = draftEditsScaled(value, places);
    // Slots 10 and 11 must survive here, since f2 and f3 can be typed through this method; only
    // the other two of the group are reset.
    m.slot(9) = 0;
    m.slot(12) = 0;
  }
  AutoSaveLocalDraft();
  return true;
}

// Stores sheet amounts on a leaf account, looked up by id and then by serial. A miss or a parent
// is logged and skipped. Nothing is saved or announced here, so that is left to the caller.
void TAcBeginDraft::ApplyMoneyByCodeId(int32_t codeId, double debit, double credit, const std::string& codeText,
                                       uint64_t codeSn) {
  std::lock_guard g(FGate);
  int32_t ci = CodeIndexById(codeId);
  if (ci < 0) ci = CodeIndexBySn(codeSn);
  if (ci < 0) {
    WriteLog("compactM3a money miss id=" + IntText(codeId) + " sn=" + std::to_string(codeSn) + " code=" + codeText, kDraftEditsDraft,
             2);
    return;
  }
  // A parent shows the sums of its subtree: money of its own would be counted twice.
  if (FCodes[size_t(ci)].child_count > 0) {
    WriteLog("compactM3a money parent id=" + IntText(FCodes[size_t(ci)].id), kDraftEditsDraft, 2);
    return;
  }
  // Going through text with four places keeps binary noise out of the conversion: 0.1 + 0.2 is
  // held as 0.30000000000000004 but passes on as 0.3.
  const int64_t d2 = draftEditsScaled(FloatToPlacesText(debit, 4, false), FPlacesMoney);
  const int64_t d3 = draftEditsScaled(FloatToPlacesText(credit, 4, false), FPlacesMoney);
  // The zeros overwrite e2 and e3, so quantities entered earlier do not stay beside the new
  // amounts.
  SetMoneySlots(ci, d2, d3, 0, 0);
}

// Takes a position in FCodes, not an account id, and ignores one out of range. Slots 1, 4, 5 and 8
// keep their values. The method takes no lock itself; ApplyMoneyByCodeId calls it under FGate.
void TAcBeginDraft::SetMoneySlots(int32_t index, int64_t d2, int64_t d3, int64_t e2, int64_t e3) {
  if (index < 0 || size_t(index) >= FCodes.size()) return;
  TBeginDraftMoney& m = FMoney[size_t(EnsureMoney(FCodes[size_t(index)].id, FCodes[size_t(index)].sn))];
  m.slot(2) = d2;
  m.slot(3) = d3;
  m.slot(6) = e2;
  m.slot(7) = e3;
  for (int k = 9; k <= 12; ++k) m.slot(k) = 0;
}

// Fills a line from the split fields: 2 type, 3 item, 4 to 12 the nine amounts, 13 the name, and
// 14 to 17 the extra values of type -5. The caller must make sure there are at least 13 fields and
// set code_id and code_sn itself.
void TAcBeginDraft::ReadPackItem(const std::vector<std::string>& f, TBeginDraftAux& line) {
  auto i32 = [&](size_t k) { return k < f.size() ? TextToInt32Def(TrimBlanks(f[k]), 0) : 0; };
  line.aux_type = i32(2);
  line.item_id = i32(3);
  line.item_name = f.size() > 13 ? std::string(TrimBlanks(f[13])) : std::string();
  if (line.aux_type == -5) {
    line.fa_years = i32(14);
    line.fa_code1602_id = i32(15);
    line.fa_expense_id = i32(16);
    line.fa_accum = f.size() > 17 ? draftEditsScaled(f[17], FPlacesMoney) : 0;
    // A negative accumulated amount is stored as 0.
    if (line.fa_accum < 0) line.fa_accum = 0;
  }
  for (size_t k = 0; k < 9; ++k) {
    // Indexes 3 to 5 are e1 to e3, fields 7 to 9 of the item, and use the number places.
    const int32_t places = k >= 3 && k <= 5 ? FPlacesNumber : FPlacesMoney;
    line.v[k] = draftEditsScaled(f[4 + k], places);
  }
  // The f values are not taken from the page; AuxPackOfCode likewise writes three zeros in their
  // place.
  line.v[6] = line.v[7] = line.v[8] = 0;
}

// Replaces the auxiliary lines of all accounts with those of the pack and returns the resulting
// pack. Items that are too short or have no positive account id are left out, so a pack without
// one usable item empties the list.
std::string TAcBeginDraft::ApplyPageAuxPack(const std::string& pagePack) {
  std::string result;
  {
    std::lock_guard g(FGate);
    // A blank pack is a plain query: it returns the present lines and neither changes nor saves
    // the draft.
    if (TrimBlanks(pagePack).empty()) return AuxPack();
    FAux.clear();
    for (const std::string& raw : splitAtChar(pagePack, '#')) {
      const std::string item(TrimBlanks(raw));
      if (item.empty()) continue;
      const std::vector<std::string> f = splitAtChar(item, '^');
      if (f.size() <= 12) continue;
      const int32_t codeId = TextToInt32Def(TrimBlanks(f[0]), 0);
      if (codeId <= 0) continue;
      TBeginDraftAux line;
      line.code_id = codeId;
      ReadPackItem(f, line);
      const int32_t ci = CodeIndexById(codeId);
      // The serial of a known account wins over the one in the pack. The pack's own serial passes
      // through a signed number, matching the cast in AuxPackOfCode.
      line.code_sn = ci >= 0 ? FCodes[size_t(ci)].sn : uint64_t(TextToInt64Def(TrimBlanks(f[1]), 0));
      FAux.push_back(std::move(line));
    }
    SumAllAuxHosts();
    result = AuxPack();
    WriteLog("compactM3a pageAux n=" + IntText(int64_t(FAux.size())), kDraftEditsDraft, 2);
  }
  AutoSaveLocalDraft();
  return result;
}

// Writes the account's lines in the field order that ReadPackItem expects, so a change to one
// needs the same change to the other. The result is "" when the account has no lines.
std::string TAcBeginDraft::AuxPackOfCode(int32_t codeId) {
  std::string out;
  for (const TBeginDraftAux& a : FAux) {
    if (a.code_id != codeId) continue;
    out += "#" + IntText(a.code_id) + "^" + IntText(int64_t(a.code_sn)) + "^" + IntText(a.aux_type) + "^" + IntText(a.item_id);
    for (size_t k = 0; k < 6; ++k) out += "^" + amount(a.v[k], k < 3 ? FPlacesMoney : FPlacesNumber);
    out += "^0^0^0^" + packName(a.item_name);
    // Fields 14 to 17 exist only for type -5, the one type for which ReadPackItem looks at them.
    if (a.aux_type == -5)
      out += "^" + IntText(a.fa_years) + "^" + IntText(a.fa_code1602_id) + "^" + IntText(a.fa_expense_id) + "^" +
             amount(a.fa_accum, FPlacesMoney);
  }
  return out;
}

// Groups lines by account in order of first appearance: lines of accounts 5, 8, 5 come out as both
// lines of 5, then the line of 8.
std::string TAcBeginDraft::AuxPack() {
  std::string out;
  std::set<int32_t> seen;
  for (const TBeginDraftAux& a : FAux)
    if (seen.insert(a.code_id).second) out += AuxPackOfCode(a.code_id);
  return out;
}

// Builds the JSON list of one scene. Customers and suppliers of typ 1 come as a tree together with
// the groups above them; other lists are flat and limited to the given typ and, when positive, the
// given parent.
std::string TAcBeginDraft::PickListJson(TCashSceneStyle scene, int32_t typ, int32_t parentId) {
  std::vector<std::string> items;
  auto item = [&](const TBeginDraftItem& it, int32_t level, int32_t parent, int32_t children) {
    std::string text = it.text;
    if (scene == cs_conf_department && typ == 0) text = IndentByLevel(text, it.level);
    // "type" is the requested typ, so in a tree the groups above an item carry it too, whatever
    // their own typ is.
    items.push_back("{\"id\":" + IntText(it.id) + ",\"text\":\"" + BeginDraftJsonEscape(text) + "\",\"type\":\"" +
                    IntText(typ) + "\",\"level\":" + IntText(level) + ",\"parent_id\":" + IntText(parent) +
                    ",\"child_count\":" + IntText(children) + ",\"code\":\"" + BeginDraftJsonEscape(it.code) + "\"}");
  };
  const bool tree = typ == 1 && (scene == cs_conf_custom || scene == cs_conf_supplier);
  if (tree) {
    std::vector<size_t> ofScene;
    std::unordered_map<int32_t, size_t> firstById;
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].scene == scene) {
        ofScene.push_back(i);
        firstById.try_emplace(FItems[i].id, i);
      }
    // Only groups that lead to a typ 1 item are shown: each such item marks itself and then its
    // ancestors. The 12 steps also end a walk through parent ids that form a loop.
    std::vector<bool> included(FItems.size(), false);
    for (size_t i : ofScene) {
      if (FItems[i].typ != 1) continue;
      included[i] = true;
      int32_t parent = FItems[i].parent_id;
      for (int step = 0; step < 12 && parent >= 1; ++step) {
        const auto it = firstById.find(parent);
        if (it == firstById.end()) break;
        included[it->second] = true;
        parent = FItems[it->second].parent_id;
      }
    }
    std::unordered_map<int32_t, bool> includedId;
    for (size_t i : ofScene)
      if (included[i]) includedId[FItems[i].id] = true;
    // An item whose parent is not shown moves to the top level under parent 0, so it is not lost
    // from the tree.
    auto shownParent = [&](size_t i) { return includedId.count(FItems[i].parent_id) ? FItems[i].parent_id : 0; };
    std::unordered_map<int32_t, std::vector<size_t>> kids;
    for (size_t i : ofScene)
      if (included[i]) kids[shownParent(i)].push_back(i);
    // Children are grouped by parent id, so two items sharing an id would both list the same
    // children; this set lets each be written once.
    std::set<size_t> written;
    // Writes a parent before its children and counts levels from 1 by actual depth, not by the
    // stored level.
    std::function<void(int32_t, int32_t)> emit = [&](int32_t parent, int32_t level) {
      const auto it = kids.find(parent);
      if (it == kids.end()) return;
      for (size_t i : it->second) {
        if (!written.insert(i).second) continue;
        const auto own = kids.find(FItems[i].id);
        // Counts the direct children that are shown, unlike the flat list below, which counts all
        // items of the scene.
        item(FItems[i], level, parent, own == kids.end() ? 0 : int32_t(own->second.size()));
        if (FItems[i].id != parent) emit(FItems[i].id, level + 1);
      }
    };
    emit(0, 1);
  } else {
    for (const TBeginDraftItem& it : FItems) {
      if (it.scene != scene || it.typ != typ) continue;
      if (parentId > 0 && it.parent_id != parentId) continue;
      // The stored level is used only in an unfiltered list and for items with a parent. Items
      // listed under one parent, and persons, stay at level 1.
      int32_t level = it.parent_id != 0 && parentId < 1 ? it.level : 1;
      if (scene == cs_conf_department && typ == 2) level = 1;
      if (level < 1) level = 1;
      // The typ is not compared, so the count for a department includes persons that have it as
      // parent.
      int32_t children = 0;
      for (const TBeginDraftItem& o : FItems)
        if (o.scene == scene && o.parent_id == it.id) ++children;
      item(it, level, it.parent_id, children);
    }
  }
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

// Publishes the lists under fixed storage keys, built from FItems as it stands, so a caller that
// needs fresh archives must reload them first. Without a page host nothing is written.
void TAcBeginDraft::StorePickLists() {
  if (!pageHostExists()) return;
  storage("begin_draft_list_dept", PickListJson(cs_conf_department, 0, 0), true);
  storage("begin_draft_list_person", PickListJson(cs_conf_department, 2, 0), true);
  storage("begin_draft_list_supplier", PickListJson(cs_conf_supplier, 1, 0), true);
  storage("begin_draft_list_custom", PickListJson(cs_conf_custom, 1, 0), true);
  storage("begin_draft_list_dimgroups", PickListJson(cs_ac_account_item, 0, 0), true);
  int32_t groups = 0;
  std::string names = "|";
  std::set<int32_t> groupIds;
  for (const TBeginDraftItem& it : FItems)
    if (it.scene == cs_ac_account_item && it.typ == 0) {
      ++groups;
      // Groups 3 "Project" and 5 "Region" give "|3,Project|5,Region|".
      names += IntText(it.id) + "," + it.text + "|";
      groupIds.insert(it.id);
    }
  storage("begin_draft_dim_group_n", IntText(groups), true);
  storage("begin_draft_dim_groups", names, true);
  // Each group also gets a list of its own, so group 3 is stored under begin_draft_list_dim_3.
  for (int32_t id : groupIds) storage("begin_draft_list_dim_" + IntText(id), PickListJson(cs_ac_account_item, 1, id), true);
}

// Attaches the pick lists to the grid of the pop-up page. SetAux calls it for GET, after the items
// have been reloaded.
void TAcBeginDraft::BindAuxColumns() {
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  const std::string work = page ? page->GetworkName() : std::string();
  std::shared_ptr<TPageModelGrid> grid;
  // The grid is taken only when the current page is known to differ from the draft's host page;
  // otherwise "excel" could be the host's own grid, and the lists would land there.
  if (!work.empty() && !FHostWork.empty() && asciiLowerCase(work) != asciiLowerCase(FHostWork))
    grid = pageGridGetExcel("", "excel");
  if (!grid) {
    WriteLog("aux bind skip work=" + work + " host=" + FHostWork + " excel=0", kDraftEditsAuxChannel, 2);
    return;
  }
  int32_t customerCol = 0;
  const auto get = cachePageHooks().getStorage;
  // Entries have the form name~column, so "customer~4|dept~5" gives customerCol 4. Without the
  // storage hook the text is empty and the column stays 0.
  for (const std::string& entry : splitAtChar(get ? get("begin_aux_cols") : std::string(), '|')) {
    const size_t tilde = entry.find('~');
    if (tilde == std::string::npos) continue;
    const std::string name = asciiLowerCase(TrimBlanks(entry.substr(0, tilde)));
    if (name == "customer" || name == "custom") customerCol = TextToInt32Def(TrimBlanks(entry.substr(tilde + 1)), 0);
  }
  auto bound = [&](const std::string& field, int32_t col, const std::string& list) {
    // Parsing serves only to count the entries for the log. With exceptions turned off, malformed
    // text yields no array and is logged as n=0.
    const json parsed = json::parse(list, nullptr, false);
    const size_t n = parsed.is_array() ? parsed.size() : 0;
    WriteLog("aux bind field=" + field + " col=" + IntText(col) + " n=" + IntText(int64_t(n)) + " json=" + LogData(list, 180),
             kDraftEditsAuxChannel, 2);
  };
  const std::string customers = PickListJson(cs_conf_custom, 1, 0);
  grid->SetExcelColComboboxList(customers, "customer_id", int32_t(cs_conf_custom));
  // The customer list is bound by field name and, when storage gave a column number, by that
  // number as well. The other three lists are bound by name alone and log column 0.
  if (customerCol > 0) grid->SetExcelColComboboxList(customers, customerCol, int32_t(cs_conf_custom));
  bound("customer_id", customerCol, customers);
  const std::string suppliers = PickListJson(cs_conf_supplier, 1, 0);
  grid->SetExcelColComboboxList(suppliers, "supplier_id", int32_t(cs_conf_supplier));
  bound("supplier_id", 0, suppliers);
  const std::string depts = PickListJson(cs_conf_department, 0, 0);
  grid->SetExcelColComboboxList(depts, "dept_id", int32_t(cs_conf_department));
  bound("dept_id", 0, depts);
  const std::string persons = PickListJson(cs_conf_department, 2, 0);
  grid->SetExcelColComboboxList(persons, "person_id", int32_t(cs_conf_department));
  bound("person_id", 0, persons);
}
