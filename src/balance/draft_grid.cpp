// The draft on the opening-balance grid: the host grid, accounts the grid shows, the row
// flags, the fill with subtree sums, the tree order of the rows and the rows JSON.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "balance/begin_draft.h"
#include "cache/cache_hooks.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

using json = nlohmann::ordered_json;

namespace {

constexpr const char* kDraftGridDraft = "期初草稿";
constexpr const char* kDraftGridAuxChannel = "期初辅助";

void draftGridLogDraft(const std::string& text) { WriteLog(text, kDraftGridDraft, 2); }

// A missing key and a null both read as empty text; a value that is not a string comes back as its
// JSON form, so the number 12 gives "12".
std::string fieldText(const json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

int32_t fieldInt(const json& row, const char* key) { return getJsonInt(&row, key, 0); }

// A text as the lists carry it: line breaks become blanks (the JSON writer escapes the rest).
std::string listText(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Looks at the account's stored settings and at the kinds opened in the draft. For is_fixed_assets
// just the value 1 counts here; 2 and 3, the kinds FaAccountList asks for, do not.
bool hasDetail(const TBeginDraftCode& c) {
  return c.account_department == 1 || c.account_person == 1 || c.account_customer == 1 || c.account_supplier == 1 ||
         c.is_fixed_assets == 1 || c.open_dept || c.open_person || c.open_customer || c.open_supplier || c.open_fa;
}

// Leaves "id" to the caller: a row read from the grid already has it, and an appended row sets it
// first.
void writeCodeFields(json& row, const TBeginDraftCode& c, const std::string& dims) {
  row["code"] = c.code;
  row["title"] = c.title;
  row["level"] = c.level;
  row["parent_id"] = c.parent_id;
  row["child_count"] = c.child_count;
  row["fx"] = c.fx;
  // Written as text because a 64-bit number above 2^53 would lose digits as a JavaScript number.
  row["client_sn"] = std::to_string(c.sn);
  row["is_stop"] = c.is_stop;
  // A stored setting and a kind opened in the draft look the same to the page: account_department
  // 0 with open_dept set still shows 1.
  row["account_department"] = c.account_department == 1 || c.open_dept ? 1 : 0;
  row["account_person"] = c.account_person == 1 || c.open_person ? 1 : 0;
  row["account_customer"] = c.account_customer == 1 || c.open_customer ? 1 : 0;
  row["account_supplier"] = c.account_supplier == 1 || c.open_supplier ? 1 : 0;
  row["is_fixed_assets"] = c.is_fixed_assets;
  row["dim_item"] = dims;
  row["is_number_price"] = c.is_number_price;
  row["paper_type"] = c.paper_type;
}

}  // namespace

// Tries the grid of the page named by FHostWork first and falls back to the current page. The
// result can be null at any of these steps, so callers test it before use.
std::shared_ptr<TPageModelGrid> TAcBeginDraft::HostExcel() {
  if (!FHostWork.empty())
    if (std::shared_ptr<TPageModelGrid> g = pageGridGetExcel(FHostWork, "excel")) return g;
  if (!pageHostExists()) return nullptr;
  const std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  if (!page) return nullptr;
  // Without this test the draft could be written into the "excel" grid of a different page that
  // happens to be current.
  if (!FHostWork.empty() && page->GetworkName() != FHostWork) return nullptr;
  return pageGridGetExcel("", "excel");
}

// Adds accounts that the grid shows and FCodes lacks; accounts already known are left as they are.
// It takes no lock itself, and FillExcelFromDraft calls it while holding FGate. The push_back can
// move FCodes, so references into it must not be held across this call.
void TAcBeginDraft::SyncCodesFromGrid() {
  const std::shared_ptr<TPageModelGrid> grid = HostExcel();
  if (!grid) {
    WriteLog("fa sync excel nil host=" + FHostWork, kDraftGridAuxChannel, 2);
    return;
  }
  int32_t added = 0;
  const int32_t n = grid->getLayuiDataListCount();
  for (int32_t i = 0; i < n; ++i) {
    json row;
    if (!grid->getLayuiJsonFromDataListRow(i, row) || !row.is_object()) continue;
    const int32_t id = fieldInt(row, "id");
    // Rows without a positive id are skipped. A second row with the same id is skipped too,
    // because the index is rebuilt after each addition and already finds the first.
    if (id <= 0 || CodeIndexById(id) >= 0) continue;
    TBeginDraftCode c;
    c.id = id;
    std::string sn(TrimBlanks(fieldText(row, "client_sn")));
    if (sn.empty()) sn = std::string(TrimBlanks(fieldText(row, "sn")));
    c.sn = uint64_t(strToInt64Ex(sn, 0));
    c.code = std::string(TrimBlanks(fieldText(row, "code")));
    c.title = std::string(TrimBlanks(fieldText(row, "title")));
    c.level = fieldInt(row, "level");
    c.parent_id = fieldInt(row, "parent_id");
    c.fx = fieldInt(row, "fx");
    c.is_stop = fieldInt(row, "is_stop");
    c.child_count = fieldInt(row, "child_count");
    c.is_fixed_assets = fieldInt(row, "is_fixed_assets");
    if (c.is_fixed_assets == 0) c.is_fixed_assets = fieldInt(row, "fa");
    c.paper_type = fieldInt(row, "paper_type");
    // A negative paper_type means the row gives no usable value: the cached field is asked next,
    // and 0 is the last resort.
    if (c.paper_type < 0) c.paper_type = TextToInt32Def(TrimBlanks(CacheField(cs_ac_code, id, "paper_type")), 0);
    if (c.paper_type < 0) c.paper_type = 0;
    c.is_number_price = fieldInt(row, "is_number_price");
    // Inheriting works only from a parent already in FCodes, either known before or added from an
    // earlier row of this loop.
    const int32_t p = c.parent_id > 0 ? CodeIndexById(c.parent_id) : -1;
    if (p >= 0) {
      const TBeginDraftCode& parent = FCodes[size_t(p)];
      // Zero counts as "not given" for these fields. A row with level 0 under a parent of level 2
      // becomes level 3; without a known parent it becomes level 1.
      if (c.is_fixed_assets == 0) c.is_fixed_assets = parent.is_fixed_assets;
      if (c.fx == 0) c.fx = parent.fx;
      if (c.level <= 0) c.level = parent.level + 1;
    } else if (c.level <= 0) {
      c.level = 1;
    }
    FCodes.push_back(c);
    // Rebuilt inside the loop so that the duplicate test and the parent lookup of the next row see
    // this account.
    RebuildIndex();
    ++added;
    WriteLog("fa sync add id=" + IntText(id) + " code=" + c.code + " title=" + LogData(c.title) + " ifa=" + IntText(c.is_fixed_assets) +
                 " parent=" + IntText(c.parent_id),
             kDraftGridAuxChannel, 2);
  }
  if (added > 0) {
    // A new account can turn a former leaf into a parent, and RowFlags and BalanceCheck tell
    // leaves by child_count.
    RecountChildren();
    WriteLog("fa sync addN=" + IntText(added) + " nCode=" + IntText(int64_t(FCodes.size())), kDraftGridAuxChannel, 2);
  }
}

// Returns the ids of the accounts of the asked kind and of those below them as "|5|9|"; a kind
// other than 2 or 3 gives just "|". The same set also goes to the page storage as a JSON list with
// its own levels and parents.
std::string TAcBeginDraft::FaAccountList(int32_t kind) {
  std::string result = "|";
  if (kind != 2 && kind != 3) return result;
  SyncCodesFromGrid();
  // Runs parallel to FCodes by position, so it is sized after the sync and FCodes must not change
  // until the list is built.
  std::vector<bool> marked(FCodes.size(), false);
  for (size_t i = 0; i < FCodes.size(); ++i) {
    const TBeginDraftCode& c = FCodes[i];
    const char cls = CodeClassChar(int32_t(i));
    // The class test applies to this first pass only; accounts reached through a marked parent
    // below are taken whatever their class or kind.
    if (c.id > 0 && c.is_stop != 1 && c.is_fixed_assets == kind && cls != '2' && cls != '3' && cls != '4') {
      marked[i] = true;
      result += IntText(c.id) + "|";
    }
  }
  auto isMarkedId = [&](int32_t id) {
    const int32_t p = id > 0 ? CodeIndexById(id) : -1;
    return p >= 0 && marked[size_t(p)];
  };
  // Repeats until a pass marks nothing, because a child may stand before its parent in FCodes.
  // With the order grandchild, child, marked parent, the first pass marks the child, the second
  // the grandchild, and the third ends the loop. A stopped account is not marked and so does not
  // pass the mark on.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < FCodes.size(); ++i) {
      const TBeginDraftCode& c = FCodes[i];
      if (marked[i] || c.id <= 0 || c.is_stop == 1 || !isMarkedId(c.parent_id)) continue;
      marked[i] = true;
      result += IntText(c.id) + "|";
      changed = true;
    }
  }
  json list = json::array();
  for (size_t i = 0; i < FCodes.size(); ++i) {
    if (!marked[i]) continue;
    const TBeginDraftCode& c = FCodes[i];
    const bool parentMarked = isMarkedId(c.parent_id);
    // Counts marked children only, so the number fits this list and not the whole chart of
    // accounts.
    int32_t children = 0;
    for (size_t k = 0; k < FCodes.size(); ++k)
      if (marked[k] && FCodes[k].parent_id == c.id) ++children;
    // The level is one plus the number of marked ancestors. Unmarked ancestors add nothing but the
    // walk goes on through them: marked top, unmarked middle, this account gives 2. The limit of
    // 16 steps ends the walk if parent links form a circle.
    int32_t level = 1;
    int32_t at = c.parent_id;
    for (int step = 0; step < 16 && at > 0; ++step) {
      const int32_t p = CodeIndexById(at);
      if (p < 0) break;
      if (marked[size_t(p)]) ++level;
      at = FCodes[size_t(p)].parent_id;
    }
    const std::string title(TrimBlanks(c.title));
    const std::string full(TrimBlanks(FullTitle(int32_t(i))));
    const std::string cachedFull(TrimBlanks(CacheField(cs_ac_code, c.id, "title_full")));
    std::string text = title;
    // An entry at the top of this list has no parent in it to give context, so it shows its full
    // title; under a marked parent the short title is enough.
    if (!parentMarked) text = !cachedFull.empty() ? cachedFull : !full.empty() ? full : title;
    const std::string titleFull = !full.empty() ? full : !cachedFull.empty() ? cachedFull : text;
    json item;
    item["id"] = c.id;
    item["text"] = listText(text);
    item["code"] = listText(c.code);
    item["title_full"] = listText(titleFull);
    item["fulltitle"] = listText(titleFull);
    item["level"] = level;
    // A parent outside the list becomes 0, so no entry points at an id the list does not hold.
    item["parent_id"] = parentMarked ? c.parent_id : 0;
    item["child_count"] = children;
    list.push_back(std::move(item));
  }
  const std::string listJson = list.dump();
  // Without a page host or a storage hook the JSON list is dropped, and the caller still gets the
  // id pack.
  if (pageHostExists())
    if (const auto setStorage = cachePageHooks().setStorage) setStorage("begin_draft_list_fa" + IntText(kind), listJson, true);
  WriteLog("fa ifa pack want=" + IntText(kind) + " nCode=" + IntText(int64_t(FCodes.size())) + " pack=" + result +
               " json=" + LogData(listJson, 280),
           kDraftGridAuxChannel, 2);
  return result;
}

// The four flags are leaf, has details, has no amount, stopped. "1|0|1|0" is an active leaf
// without details or amounts. The last result is kept for one row and one thread, so code that
// changes the draft must clear it, as FillExcelFromDraft and NotifyChanged do.
std::string TAcBeginDraft::RowFlags(int32_t showIndex) {
  std::lock_guard g(FGate);
  const std::string none = "0|0|0|0";
  const std::shared_ptr<TPageModelGrid> grid = HostExcel();
  if (!grid) {
    ClearFlagCache();
    return none;
  }
  if (FFlagCacheIndex == showIndex && FFlagCacheThread == std::this_thread::get_id()) return FFlagCacheValue;
  json row;
  if (!grid->getLayuiJsonFromShowListRow(showIndex, row) || !row.is_object()) {
    ClearFlagCache();
    return none;
  }
  const int32_t id = fieldInt(row, "id");
  const int32_t ci = CodeIndexById(id);
  if (ci < 0) return none;
  const TBeginDraftCode& c = FCodes[size_t(ci)];
  const bool leaf = c.child_count < 1;
  bool aux = false;
  // A parent account reports 0 for details even when it has settings of its own; for a leaf the
  // stored settings, the opened kinds and existing detail rows are tried in turn.
  if (leaf) {
    const std::string dims(TrimBlanks(c.dim_item));
    aux = hasDetail(c) || (!dims.empty() && dims != "0") || !TrimBlanks(c.open_dim).empty();
    for (size_t i = 0; !aux && i < FAux.size(); ++i) aux = FAux[i].code_sn == c.sn;
  }
  // Parents report "no amount" without a look at FMoney. A leaf does so when it has no money row
  // or when slots 2, 3, 6 and 7 are all zero.
  bool noAmount = !leaf;
  if (leaf) {
    const int32_t mi = MoneyIndexBySn(c.sn);
    noAmount = mi < 0 || (FMoney[size_t(mi)].slot(2) == 0 && FMoney[size_t(mi)].slot(3) == 0 &&
                          FMoney[size_t(mi)].slot(6) == 0 && FMoney[size_t(mi)].slot(7) == 0);
  }
  const std::string flags = std::string(leaf ? "1" : "0") + "|" + (aux ? "1" : "0") + "|" + (noAmount ? "1" : "0") +
                            "|" + (c.is_stop == 1 ? "1" : "0");
  FFlagCacheIndex = showIndex;
  FFlagCacheValue = flags;
  FFlagCacheThread = std::this_thread::get_id();
  draftGridLogDraft("RowFlags calc idx=" + IntText(showIndex) + " id=" + IntText(id) + " code=" + c.code +
           " child=" + IntText(c.child_count) + " au=" + IntText(c.account_customer) + " fa=" + IntText(c.is_fixed_assets) +
           " flags=" + flags);
  return flags;
}

// Asking for flags 0 to 3 of one row in turn computes them once, since RowFlags answers the later
// calls from its cache. An index outside 0 to 3 and a missing part both read as "0".
std::string TAcBeginDraft::RowFlagAt(int32_t showIndex, int32_t which) {
  if (which < 0 || which > 3) return "0";
  const std::vector<std::string> parts = splitAtChar(RowFlags(showIndex), '|');
  if (size_t(which) >= parts.size()) return "0";
  const std::string flag(TrimBlanks(parts[size_t(which)]));
  return flag.empty() ? "0" : flag;
}

// Scans the whole of FMoney on each call, so it suits single questions; BuildSubtreeSums serves a
// fill of many rows. Slots 1, 5 and 9 are not summed and give 0.
int64_t TAcBeginDraft::SubtreeSumDirect(const std::string& code, int32_t slot) {
  if (code.empty() || slot < 1 || slot > 12 || slot == 1 || slot == 5 || slot == 9) return 0;
  const std::string format = CodeFormat();
  int64_t sum = 0;
  for (const TBeginDraftMoney& m : FMoney) {
    const int32_t ci = CodeIndexBySn(m.code_sn);
    if (ci < 0) continue;
    const std::string& c = FCodes[size_t(ci)].code;
    if (c == code || IsDescendantCode(c, code, format)) sum += m.slot(slot);
  }
  return sum;
}

// Adds each money row to its own code and to its ancestors in one pass. With 100 on 1001 and 50 on
// its child 100101, the table holds 150 for 1001 and 50 for 100101. It does not follow later
// changes, so the callers build, use and drop it under a single hold of FGate.
void TAcBeginDraft::BuildSubtreeSums() {
  FSums.clear();
  FSumsFormat = CodeFormat();
  for (const TBeginDraftMoney& m : FMoney) {
    const int32_t ci = CodeIndexBySn(m.code_sn);
    if (ci < 0) continue;
    const std::string& c = FCodes[size_t(ci)].code;
    if (c.empty()) continue;
    auto add = [&](const std::string& key) {
      std::array<int64_t, 12>& s = FSums[key];
      for (size_t k = 0; k < 12; ++k) s[k] += m.data[k];
    };
    add(c);
    // Ancestor codes are text prefixes of the code.
    for (size_t len = 1; len < c.size(); ++len) {
      const std::string prefix = c.substr(0, len);
      // For 100101 the prefixes "1" to "10010" are tried, and only those that the code format
      // accepts as an ancestor receive the amount.
      if (IsDescendantCode(c, prefix, FSumsFormat)) add(prefix);
    }
  }
  FSumsValid = true;
}

// Reads the table while it is valid and otherwise computes directly, with the same answer. A code
// absent from the table has no money in its subtree, hence 0.
int64_t TAcBeginDraft::SubtreeSum(const std::string& code, int32_t slot) {
  if (!FSumsValid) return SubtreeSumDirect(code, slot);
  if (code.empty() || slot < 1 || slot > 12 || slot == 1 || slot == 5 || slot == 9) return 0;
  const auto it = FSums.find(code);
  return it == FSums.end() ? 0 : it->second[size_t(slot - 1)];
}

std::string TAcBeginDraft::AmountText(int64_t value, int32_t places) const {
  return TBigNumber::New(value, places)->asString(-1);
}

// The balances d4 and e4 follow the direction of the account. With s2 = 30 and s3 = 100, fx 2
// gives 70 and any other fx gives -70. Money and quantity use their own numbers of places.
void TAcBeginDraft::FillRowAmounts(json& row, const std::string& code, int32_t fx) {
  const int64_t s2 = SubtreeSum(code, 2), s3 = SubtreeSum(code, 3), s6 = SubtreeSum(code, 6),
                s7 = SubtreeSum(code, 7);
  row["d2"] = AmountText(s2, FPlacesMoney);
  row["d3"] = AmountText(s3, FPlacesMoney);
  row["e2"] = AmountText(s6, FPlacesNumber);
  row["e3"] = AmountText(s7, FPlacesNumber);
  row["d4"] = AmountText(fx == 2 ? s3 - s2 : s2 - s3, FPlacesMoney);
  row["e4"] = AmountText(fx == 2 ? s7 - s6 : s6 - s7, FPlacesNumber);
}

void TAcBeginDraft::FillExcelFromDraft() {
  std::shared_ptr<TPageModelGrid> grid;
  {
    std::lock_guard g(FGate);
    ClearFlagCache();
    grid = HostExcel();
    if (!grid) {
      draftGridLogDraft("FillExcel excel=nil");
      return;
    }
    // Must come before the sums: a money row finds its code through FCodes, so an account known
    // only to the grid would be left out of them.
    SyncCodesFromGrid();
    BuildSubtreeSums();
    const int32_t n = grid->getLayuiDataListCount();
    std::unordered_map<int32_t, bool> shown;
    for (int32_t i = 0; i < n; ++i) {
      json row;
      if (!grid->getLayuiJsonFromDataListRow(i, row) || !row.is_object()) continue;
      const int32_t id = fieldInt(row, "id");
      // Remembers the ids the grid already has, so a new account appended by an earlier fill is
      // updated in place and not appended again.
      shown[id] = true;
      const int32_t ci = CodeIndexById(id);
      if (ci < 0) continue;
      const TBeginDraftCode& c = FCodes[size_t(ci)];
      // The row read from the grid is changed in place, which keeps its other fields.
      writeCodeFields(row, c, EffectiveDims(c));
      FillRowAmounts(row, c.code, c.fx);
      grid->setLayuiJsonFromDataListRow(i, row);
    }
    int32_t appended = 0;
    for (const TBeginDraftCode& c : FCodes) {
      if (!c.pending_new || shown.count(c.id)) continue;
      json row;
      row["id"] = c.id;
      writeCodeFields(row, c, EffectiveDims(c));
      // Its sums now, not at some later fill: a restored draft would otherwise show a new
      // account blank while its parent already counts it.
      FillRowAmounts(row, c.code, c.fx);
      // The appended row carries its fields in the grid's own order.
      json ordered;
      // The ordered JSON type keeps insertion order, so this list decides it. A field added to
      // writeCodeFields must be added here too, or appended rows lose it.
      for (const char* key : {"id", "client_sn", "code", "title", "level", "parent_id", "child_count", "fx", "is_stop",
                              "account_department", "account_person", "account_customer", "account_supplier",
                              "is_fixed_assets", "dim_item", "paper_type", "is_number_price", "d2", "d3", "e2", "e3",
                              "d4", "e4"})
        ordered[key] = row[key];
      grid->appendLayuiDataRow(ordered);
      ++appended;
    }
    if (appended > 0) {
      // Collects the ancestors of the new accounts so that their branches are opened. A new
      // account under 40, which lies under 7, gives "|40|7|".
      std::string pack = "|";
      for (const TBeginDraftCode& c : FCodes) {
        if (!c.pending_new) continue;
        int32_t at = c.parent_id;
        for (int step = 0; step < 20 && at > 0; ++step) {
          const std::string key = "|" + IntText(at) + "|";
          // The ancestors of an id already in the pack were walked when it was added. The bars
          // around the number keep 12 from matching inside 112.
          if (pack.find(key) != std::string::npos) break;
          pack += IntText(at) + "|";
          const int32_t p = CodeIndexById(at);
          if (p < 0) break;
          at = FCodes[size_t(p)].parent_id;
        }
      }
      ReorderDraftGridRows(*grid, pack);
    }
    FSumsValid = false;
    FSums.clear();
    draftGridLogDraft("compactM3a fillExcel money=" + IntText(int64_t(FMoney.size())) + " aux=" + IntText(int64_t(FAux.size())));
    draftGridLogDraft("FillExcel rows=" + IntText(grid->getLayuiDataListCount()) + " money=" + IntText(int64_t(FMoney.size())) +
             " codes=" + IntText(int64_t(FCodes.size())));
  }
  // The grid is told to show its rows after FGate is released, so a RowFlags call from another
  // thread does not wait for the drawing. The shared pointer declared outside the block keeps the
  // grid alive until here.
  grid->LayuiShowDataListSetToCellInfo(-1, true);
}

// Reads all rows, walks them as a tree with each parent before its children, and writes them back
// only if the walk produced exactly as many rows as the grid has. Ids in expandedPack mark the
// rows to open.
void ReorderDraftGridRows(TPageModelGrid& grid, const std::string& expandedPack) {
  const int32_t n = grid.getLayuiDataListCount();
  if (n <= 0) return;
  struct TCopy {
    json row;
    bool present = false;
    bool visited = false;
    int32_t id = 0, parent = 0;
    std::string code;
  };
  std::vector<TCopy> copies(static_cast<size_t>(n));
  std::unordered_map<int32_t, std::vector<size_t>> byId;
  for (int32_t i = 0; i < n; ++i) {
    TCopy& c = copies[size_t(i)];
    json row;
    // An unreadable row stays absent from the walk; the count test at the end then leaves the
    // whole grid as it was.
    if (!grid.getLayuiJsonFromDataListRow(i, row) || !row.is_object()) continue;
    c.row = std::move(row);
    c.present = true;
    c.id = fieldInt(c.row, "id");
    c.parent = fieldInt(c.row, "parent_id");
    c.code = fieldText(c.row, "code");
    byId[c.id].push_back(size_t(i));
  }
  // The exchange sort of the original: an unstable order among equal codes that the page
  // has always shown.
  auto exchangeSort = [&](std::vector<size_t>& list) {
    // Codes compare as text, so 1001 comes before 100101 and that before 1002. Equal codes can
    // change places: B(1), B(2), A ends as A, B(2), B(1).
    for (size_t j = 0; j + 1 < list.size(); ++j)
      for (size_t k = j + 1; k < list.size(); ++k)
        if (copies[list[k]].code < copies[list[j]].code) std::swap(list[j], list[k]);
  };
  std::unordered_map<int32_t, std::vector<size_t>> children;
  std::vector<size_t> roots;
  for (size_t i = 0; i < copies.size(); ++i) {
    const TCopy& c = copies[i];
    if (!c.present) continue;
    // A row whose parent is not in the grid becomes a root, so it keeps a place in the order.
    if (c.parent <= 0 || !byId.count(c.parent))
      roots.push_back(i);
    else
      children[c.parent].push_back(i);
  }
  exchangeSort(roots);
  std::string seen = "|";
  std::vector<json> out;
  std::function<void(size_t, int32_t, int32_t)> visit = [&](size_t i, int32_t level, int32_t depth) {
    // Returns before the row is marked visited, so a row below the depth limit is still picked up
    // by the final sweep.
    if (depth > 24) return;
    TCopy& c = copies[i];
    if (!c.present || c.visited) return;
    c.visited = true;
    if (c.id > 0) {
      const std::string key = "|" + IntText(c.id) + "|";
      // A second row with the same id is not put out, which makes the result too short and so
      // cancels the reorder.
      if (seen.find(key) != std::string::npos) return;
      seen += IntText(c.id) + "|";
    }
    std::vector<size_t> kids;
    if (c.id > 0)
      if (const auto it = children.find(c.id); it != children.end())
        for (size_t k : it->second)
          if (k != i) kids.push_back(k);
    exchangeSort(kids);
    c.row["level"] = level;
    // Here child_count is just a yes or no, not the number of children.
    c.row["child_count"] = kids.empty() ? 0 : 1;
    c.row["excepand"] = c.id > 0 && expandedPack.find("|" + IntText(c.id) + "|") != std::string::npos ? 1 : 0;
    out.push_back(c.row);
    for (size_t k : kids) visit(k, level + 1, depth + 1);
  };
  for (size_t r : roots) visit(r, 1, 0);
  // Rows whose parents form a circle are reached from no root. This sweep takes them up at level
  // 1, and the visited marks keep the others from coming twice.
  for (size_t i = 0; i < copies.size(); ++i) visit(i, 1, 0);
  // Writing a shorter list would lose rows. Ten rows of which two share an id give nine, and
  // nothing is written.
  if (int32_t(out.size()) != n) {
    draftGridLogDraft("FillExcel reorder skip out=" + IntText(int64_t(out.size())) + " n=" + IntText(n));
    return;
  }
  for (int32_t i = 0; i < n; ++i) grid.setLayuiJsonFromDataListRow(i, out[size_t(i)]);
  draftGridLogDraft("FillExcel reorder n=" + IntText(n));
}

// Sets amounts only and leaves the other fields of the rows alone. Text that does not parse, is
// not an array or is an empty array comes back unchanged, because outJson starts as a copy of the
// input.
void TAcBeginDraft::FillRowsJson(const std::string& rowsJson, std::string& outJson) {
  outJson = rowsJson;
  std::lock_guard g(FGate);
  json rows = json::parse(rowsJson, nullptr, false);
  if (rows.is_discarded() || !rows.is_array() || rows.empty()) return;
  BuildSubtreeSums();
  for (json& row : rows) {
    if (row.is_null() || !row.is_object()) continue;
    // The direction comes from the row, not from FCodes. A row without a code has no subtree and
    // gets zero amounts.
    FillRowAmounts(row, fieldText(row, "code"), getJsonByte(&row, "fx", 0));
  }
  FSumsValid = false;
  FSums.clear();
  outJson = rows.dump();
}

void TAcBeginDraft::NotifyChanged(const std::string& kind) {
  {
    std::lock_guard g(FGate);
    // Cleared before the page is told, so flags it asks for in answer are computed anew; the lock
    // is released before the call.
    ClearFlagCache();
  }
  callJavaScript("OnBeginDraftChanged", {kind});
}
