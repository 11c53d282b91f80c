// The auxiliary command of the pop-up page, archive items of the draft (found, created with
// temporary ids), the marks that open an account for a kind, and full account titles.
#include "balance/begin_draft.h"
#include "cache/cache_hooks.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kDraftAuxAuxChannel = "期初辅助";


// The integer at the start of the text (after blanks), 0 when there is none.
int32_t leadingInt(const std::string& text) { return TextToInt32Def(TrimBlanks(text), 0); }

}  // namespace

// Runs one command chosen by the prefix of the pack. Queries return their text, BINDLIST and SUM
// return "1", and the editing commands return "" and set changed. An unknown or incomplete command
// returns "" and alters nothing.
std::string TAcBeginDraft::SetAux(const std::string& pack) {
  std::string result;
  bool changed = false;
  {
    std::lock_guard g(FGate);
    // Items that exist only in the draft outlive a reload of the archives: lines point at them.
    auto reloadItems = [this] {
      std::vector<TBeginDraftItem> pending;
      for (const TBeginDraftItem& it : FItems)
        if (it.pending_new) pending.push_back(it);
      LoadItems();
      for (TBeginDraftItem& it : pending) {
        bool cached = false;
        // A pending item is dropped when the reloaded list already has its scene, typ and trimmed
        // text, so an item that has since reached the archives is not listed twice.
        for (const TBeginDraftItem& o : FItems)
          cached = cached || (o.scene == it.scene && o.typ == it.typ && TrimBlanks(o.text) == TrimBlanks(it.text));
        if (!cached) FItems.push_back(std::move(it));
      }
    };
    if (pack.starts_with("BINDLIST|")) {
      const std::vector<std::string> f = splitAtChar(pack, '|');
      // The form is BINDLIST|kind|column. "BINDLIST|dim_7|4" offers the typ 1 items under parent 7
      // in column 4. An unknown kind binds an empty list, and a column of 0 or less binds nothing
      // but still returns "1".
      if (f.size() >= 3) {
        const std::string kind = asciiLowerCase(TrimBlanks(f[1]));
        const int32_t col = leadingInt(f[2]);
        reloadItems();
        std::string list = "[]";
        int32_t scene = cs_none;
        if (kind == "custom" || kind == "conf_custom") list = PickListJson(cs_conf_custom, 1, 0), scene = cs_conf_custom;
        else if (kind == "supplier" || kind == "conf_supplier")
          list = PickListJson(cs_conf_supplier, 1, 0), scene = cs_conf_supplier;
        else if (kind == "dept" || kind == "conf_department")
          list = PickListJson(cs_conf_department, 0, 0), scene = cs_conf_department;
        else if (kind == "person") list = PickListJson(cs_conf_department, 2, 0), scene = cs_conf_department;
        else if (kind.starts_with("dim_") && kind.size() > 4)
          list = PickListJson(cs_ac_account_item, 1, leadingInt(kind.substr(4))), scene = cs_ac_account_item;
        else if (kind == "fa2" || kind == "fa3") {
          // These lists are not built from FItems; they are read from page storage under
          // begin_draft_list_fa2 or begin_draft_list_fa3, and scene stays cs_none.
          const auto get = cachePageHooks().getStorage;
          list = get ? get("begin_draft_list_fa" + kind.substr(2, 1)) : std::string();
          if (list.empty()) list = "[]";
        }
        std::shared_ptr<TPageModelGrid> grid;
        if (const std::shared_ptr<TPageModelPage> page = pageHostCurHtml()) grid = page->getExcelByDomID("excel");
        if (!grid) grid = pageGridGetExcel("", "excel");
        if (grid && col > 0) grid->SetExcelColComboboxList(list, col, scene);
        WriteLog("aux bindlist kind=" + kind + " col=" + IntText(col) + " json=" + LogData(list, 220), kDraftAuxAuxChannel, 2);
        result = "1";
      }
    } else if (pack.starts_with("GET|")) {
      const int32_t id = leadingInt(pack.substr(4));
      // The items are reloaded first because both the stored lists and the column lists below are
      // built from FItems.
      reloadItems();
      StorePickLists();
      result = AuxPackOfCode(id);
      if (pageHostExists())
        if (const auto set = cachePageHooks().setStorage) set("begin_aux_payload", result, false);
      BindAuxColumns();
    } else if (pack.starts_with("FA|")) {
      result = FaAccountList(leadingInt(pack.substr(3)));
    } else if (pack == "SUM") {
      SumAllAuxHosts();
      result = "1";
    } else if (pack == "LEAF") {
      result = LeafBalanceText();
    } else if (pack == "@") {
      // The bare "@" must be tested before the "@id" form, which would read it as id 0. It clears
      // the money of all accounts, typed amounts included, and not just the auxiliary lines.
      FAux.clear();
      for (TBeginDraftMoney& m : FMoney) m.data.fill(0);
      changed = true;
    } else if (pack.starts_with("@")) {
      const int32_t id = leadingInt(pack.substr(1));
      std::erase_if(FAux, [id](const TBeginDraftAux& a) { return a.code_id == id; });
      const int32_t ci = CodeIndexById(id);
      // The host's amounts come from its lines, so they are summed again after the removal.
      if (ci >= 0) SumAuxToHost(FCodes[size_t(ci)].sn);
      changed = true;
    } else if (pack.starts_with("#") && pack.find('^') != std::string::npos) {
      // The id of the first item names the account for the whole command: "#12^..." replaces the
      // lines of account 12. An id of 0 or less leaves the draft as it is.
      const int32_t id = leadingInt(pack.substr(1, pack.find('^') - 1));
      if (id > 0) {
        ReplaceAccountLines(id, pack);
        changed = true;
      }
    }
  }
  // Notifying and saving wait until the block above has released FGate.
  if (changed) {
    NotifyChanged("aux");
    AutoSaveLocalDraft();
  }
  return result;
}

// Drops the account's lines, then adds one for each usable item, so "#12^" with nothing more
// empties account 12. The id inside each item is not looked at; all new lines get codeId. SetAux
// calls this with FGate held.
void TAcBeginDraft::ReplaceAccountLines(int32_t codeId, const std::string& command) {
  std::erase_if(FAux, [codeId](const TBeginDraftAux& a) { return a.code_id == codeId; });
  const int32_t ci = CodeIndexById(codeId);
  for (const std::string& raw : splitAtChar(command, '#')) {
    const std::string item(TrimBlanks(raw));
    if (item.empty()) continue;
    const std::vector<std::string> f = splitAtChar(item, '^');
    // ReadPackItem reads fields up to index 12 without a check, so shorter items must be skipped
    // here.
    if (f.size() <= 12) continue;
    TBeginDraftAux line;
    line.code_id = codeId;
    // An account that is not in the draft still gets its lines, with serial 0 and no summing.
    line.code_sn = ci >= 0 ? FCodes[size_t(ci)].sn : 0;
    ReadPackItem(f, line);
    FAux.push_back(std::move(line));
  }
  if (ci >= 0) SumAuxToHost(FCodes[size_t(ci)].sn);
}

// Compares trimmed texts, exactly or by asciiSameText. The loop does not stop at a hit, so the
// last of several equal names decides the id, and a match whose id is 0 counts as not found.
bool TAcBeginDraft::FindItem(TCashSceneStyle scene, int32_t typ, const std::string& token, int32_t& id) {
  id = 0;
  const std::string_view t = TrimBlanks(token);
  if (t.empty()) return false;
  bool matched = false;
  for (const TBeginDraftItem& it : FItems) {
    if (it.scene != scene || it.typ != typ) continue;
    const std::string_view text = TrimBlanks(it.text);
    if (text == t || asciiSameText(text, t)) {
      id = it.id;
      matched = true;
    }
  }
  return matched && id != 0;
}

bool TAcBeginDraft::FindItemByAuxType(int32_t auxType, const std::string& token, int32_t& id) {
  id = 0;
  // Type -5 has no archive item to look up; its lines carry the fa_ fields instead.
  if (auxType == -5) return false;
  return FindItem(AuxTypeScene(auxType), AuxTypeItemTyp(auxType), token, id);
}

// Returns the id of the item with this name or adds a pending one. parentId and presetId count
// only for a new item. An empty name never matches, so callers should pass a real one.
int32_t TAcBeginDraft::EnsureItem(TCashSceneStyle scene, int32_t typ, const std::string& name, int32_t parentId,
                                  int32_t presetId) {
  int32_t found = 0;
  if (FindItem(scene, typ, name, found)) return found;
  TBeginDraftItem it;
  it.scene = scene;
  it.id = presetId > 0 ? presetId : NextTempId();
  // Keeps the counter from staying below an id in use: with a preset of 900 and a counter at 500,
  // the counter moves to 900.
  if (it.id >= FNextTempId) FNextTempId = it.id;
  it.parent_id = parentId;
  it.typ = typ;
  it.level = 1;
  it.text = std::string(TrimBlanks(name));
  it.pending_new = true;
  FItems.push_back(it);
  return it.id;
}

// Types -1 to -5 set a flag on the account, and positive types are dimension ids collected in
// open_dim. Zero, other negative types and unknown accounts change nothing.
void TAcBeginDraft::OpenAuxType(int32_t codeId, int32_t auxType) {
  const int32_t ci = CodeIndexById(codeId);
  if (ci < 0) return;
  TBeginDraftCode& c = FCodes[size_t(ci)];
  switch (auxType) {
    case -5: c.open_fa = true; return;
    case -4: c.open_customer = true; return;
    case -3: c.open_supplier = true; return;
    case -2: c.open_person = true; return;
    case -1: c.open_dept = true; return;
    default: break;
  }
  if (auxType <= 0) return;
  const std::string n = IntText(auxType);
  // The commas around both sides make the search match whole ids: adding 2 to "12,5" finds no
  // ",2," in ",12,5," and gives "12,5,2".
  if (c.open_dim.empty())
    c.open_dim = n;
  else if (("," + c.open_dim + ",").find("," + n + ",") == std::string::npos)
    c.open_dim += "," + n;
}

// Joins the account's own dimensions with those opened in the draft, own ones first and without
// repeats: "3,7" and "7,9" give "3,7,9". An own value of "0" stands for none once the draft has
// opened some.
std::string TAcBeginDraft::EffectiveDims(const TBeginDraftCode& code) const {
  const std::string t(TrimBlanks(code.dim_item)), o(TrimBlanks(code.open_dim));
  if (o.empty()) return t;
  if (t.empty() || t == "0") return o;
  std::string result = t;
  for (const std::string& raw : splitAtChar(o, ',')) {
    const std::string e(TrimBlanks(raw));
    if (e.empty()) continue;
    bool present = false;
    for (const std::string& have : splitAtChar(result, ',')) present = present || TrimBlanks(have) == e;
    if (!present) result += "," + e;
  }
  return result;
}

// Climbs from the account through its pending parents to the first one that is not pending, whose
// full title comes from the cache, then appends the pending titles from the top down. Pending "C"
// under pending "B" under a saved "A-A1" gives "A-A1-B-C".
std::string TAcBeginDraft::FullTitle(int32_t index) {
  if (index < 0 || size_t(index) >= FCodes.size()) return {};
  std::vector<std::string> pending;  // nearest first
  int32_t at = index;
  // The limit ends the climb when parent ids form a loop; the result is then empty.
  for (int step = 0; step < 32; ++step) {
    const TBeginDraftCode& c = FCodes[size_t(at)];
    if (!c.pending_new) {
      std::string base = CacheField(cs_ac_code, c.id, "title_full");
      if (base.empty()) base = c.title;
      for (auto it = pending.rbegin(); it != pending.rend(); ++it) base += "-" + *it;
      return base;
    }
    pending.push_back(c.title);
    const int32_t p = c.parent_id > 0 ? CodeIndexById(c.parent_id) : -1;
    // No known parent is left, so the title consists of the pending names alone.
    if (p < 0) {
      std::string out;
      for (auto it = pending.rbegin(); it != pending.rend(); ++it) out += (out.empty() ? "" : "-") + *it;
      return out;
    }
    at = p;
  }
  return {};
}
