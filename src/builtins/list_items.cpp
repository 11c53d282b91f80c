// Combobox and list-item built-ins: they only queue script events or post one style change;
// compact server list texts are rewritten into the pickers' JSON lists first.
#include <string>

#include "cache/cash_engine.h"
#include "page/host/html_host.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"
#include "builtins/tree_builders.h"
#include "script/script_hooks.h"

namespace {
// How long a queued list event may wait, in milliseconds; queue() passes it to the host as the
// event's lifetime.
constexpr int32_t kListEventAliveMs = 5000;
// Scene lists may still be loading into the cache.
constexpr int32_t kSceneListEventAliveMs = 30000;

bool isOneOf(const std::string& id, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (asciiSameText(id, n)) return true;
  return false;
}

// Hands the event to the page host and returns without waiting for it to run. The arguments are
// moved in, so callers must not read their list afterwards. Without a host the event is dropped.
void queue(TFunctionSystemName id, std::vector<std::string> args, int32_t aliveMs) {
  if (THtml* host = g_html.load()) host->addOneJsEvent(id, std::move(args), nullptr, aliveMs);
}

// Turns a compact account list in a[1] into tree JSON, in place, and checks the preselected
// account in a[2]. The caller must guarantee at least two arguments; the third is optional.
void rewriteAccountPicker(std::vector<std::string>& a) {
  TListRowSource& src = cacheListRowSource();
  // The expanded pack is kept in its own variable because a[1] is overwritten on the next line,
  // while the preference check and the log still need the pack.
  const std::string pack = expandAcCodePack(src, a[1]);
  a[1] = acCodePackToTreeJson(src, pack);
  if (a.size() > 2 && !acCodePrefAllowed(src, a[2], pack)) {
    WriteLog("fa gap ifa combobox " + a[0] + " drop non-leaf pref=" + a[2], "期末结账", 2);
    // A preference the pack does not allow is replaced by "0" rather than removed, so the argument
    // positions stay the same for the queued event.
    a[2] = "0";
  }
  WriteLog("fa gap ifa combobox " + a[0] + " pack=" + utf8Copy(pack, 0, 120) + " jsonLen=" +
               std::to_string(a[1].size()) + " head=" + utf8Copy(a[1], 0, 80) +
               " pref=" + (a.size() > 2 ? a[2] : std::string("0")),
           "期末结账", 2);
}

void byDataList(std::string&, TFunction* func, const std::string& text) {
  std::vector<std::string> a = builtinArgs(func, text);
  if (!a.empty()) queue(fn_SetInputComboboxListItemByDataList, std::move(a), kListEventAliveMs);
}

// Queues a list given as text. Two kinds of picker have a[1] replaced first; for other ids the
// script's text goes through unchanged.
void byJsonListString(std::string&, TFunction* func, const std::string& text) {
  std::vector<std::string> a = builtinArgs(func, text);
  if (a.empty()) return;
  // The leading "|" marks the compact form. A text such as "[{...}]" does not start with it and is
  // queued as it came, so ready JSON is not converted twice.
  if (a.size() >= 2 && isOneOf(a[0], {"fa_gap_code1602", "fa_gap_expense", "fac_pick", "dep_pick", "exp_pick"}) &&
      a[1].rfind('|', 0) == 0)
    rewriteAccountPicker(a);
  // For the shop switcher the cache's own list replaces whatever the script passed. Without a
  // cache the script's text is kept.
  if (a.size() >= 2 && asciiSameText(a[0], "shop_name"))
    if (TCashData* cash = g_cashData.load()) a[1] = cash->getUserShopSwitchListJson();
  queue(fn_SetInputComboboxListItemByJsonListString, std::move(a), kListEventAliveMs);
}

// Uses the longer lifetime, 30 seconds against 5 for the other list events, and needs both the
// element and a second argument.
void byScene(std::string&, TFunction* func, const std::string& text) {
  std::vector<std::string> a = builtinArgs(func, text);
  if (a.size() >= 2) queue(fn_SetInputComboboxListItemByScene, std::move(a), kSceneListEventAliveMs);
}

void allItemsCheck(std::string&, TFunction* func, const std::string& text) {
  std::vector<std::string> a = builtinArgs(func, text);
  if (a.size() >= 2) queue(fn_inputAllComboboxItemCheck, std::move(a), kListEventAliveMs);
}

// Sets an element's list at once through a style change instead of a queued event. The id selects
// a possible rewrite of the text to JSON; afterwards the result is posted in the same way for all
// ids.
void setListItems(std::string&, TFunction* func, const std::string& text) {
  std::vector<std::string> a = builtinArgs(func, text);
  // Without a list text there is nothing to show; the element keeps its items.
  if (a.size() < 2) return;
  // The text is copied because the steps below replace it, while id stays a reference into the
  // argument list, which therefore must not be moved or resized here.
  std::string list = a[1];
  const std::string& id = a[0];
  // The "<d>" marker tells raw rows from text that is already JSON. The converted list is also
  // stored in the page's fa_gap_list_json value, so page and element hold the same data.
  if (asciiSameText(id, "fa_gap_list") && list.find("<d>") != std::string::npos) {
    list = faGapRowsToJson(list);
    if (std::shared_ptr<TScriptPage> page = scriptCurHtml()) page->setHtmlValValue(func, "fa_gap_list_json", list);
    WriteLog("fa gap list json len=" + std::to_string(list.size()) + " head=" + utf8Copy(list, 0, 40), "期末结账", 2);
  }
  if (asciiSameText(id, "aux_type_list") && !list.empty()) {
    TListRowSource& src = cacheListRowSource();
    // The first character selects the source: "#" for finished records, "F" for type letters, "N"
    // for custom groups. Other texts pass unchanged. The enclosing test for an empty list makes
    // list[0] valid.
    if (list[0] == '#') {
      list = auxRecordsToJson(list);
    } else if (list[0] == 'F') {
      // The marker letter is cut off, so "FAB" passes "AB".
      list = auxTypeLettersToJson(src, list.substr(1));
    } else if (list[0] == 'N') {
      // Group text counts only after "N#": "N#x" passes "x", while "N" alone or "Nx" passes an
      // empty string.
      list = auxTypeCustomGroupsToJson(src, list.size() > 1 && list[1] == '#' ? list.substr(2) : std::string());
    }
    WriteLog("aux type list json len=" + std::to_string(list.size()) + " head=" + utf8Copy(list, 0, 80), "期初导入",
             2);
  }
  // The prefix test also works on an empty list, which simply does not match and is posted as
  // empty.
  if (asciiSameText(id, "aux_sib_list") && list.rfind('#', 0) == 0) {
    list = auxRecordsToJson(list);
    WriteLog("aux sib list json len=" + std::to_string(list.size()), "期初导入", 2);
  }
  if (isOneOf(id, {"fb_timeline", "use_hist_tl"})) {
    WriteLog("setList " + id + " rawLen=" + std::to_string(list.size()) + " head=" + utf8Copy(list, 0, 80), "意见反馈",
             2);
    // Only the "#" record form is converted; a timeline already in another form is posted as
    // received. The log before and the one inside show the text on both sides of the conversion.
    if (list.rfind('#', 0) == 0) {
      list = timelineRecordsToJson(list);
      WriteLog("setList " + id + " jsonLen=" + std::to_string(list.size()) + " head=" + utf8Copy(list, 0, 80),
               "意见反馈", 2);
    }
  }
  if (THtml* host = g_html.load())
    host->addOneStyleChangeNodeByDomID(id, "", list, scm_SetMenuList, "sysFunOfSetListItemByJsonString");
}
}  // namespace

std::vector<TBuiltinEntry> listItemBuiltins() {
  return {
      {fn_SetInputComboboxListItemByDataList, &byDataList},
      {fn_SetInputComboboxListItemByJsonListString, &byJsonListString},
      {fn_SetInputComboboxListItemByScene, &byScene},
      {fn_inputAllComboboxItemCheck, &allItemsCheck},
      {fn_setListItemByJsonString, &setListItems},
  };
}
