// The builders of the script built-ins that wait for their target: an element the draw
// thread has not published yet, a list whose data has not arrived. Each answers 0 (bad
// arguments), 1 (done) or 2 (not ready: the script-event thread keeps the event).
#include "cache/cash_engine.h"
#include "cache/cash_node.h"
#include "cache/row_readers.h"
#include "cache/scene_slot.h"
#include "cache/scenes.h"
#include "net/server_data.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/script_builders.h"
#include "page/model/dom_tree.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// The event cycle treats only kNotReady differently: after kBadArgs or kDone it calls the event's
// callback and releases the event, while kNotReady keeps it for a later turn until its alive time
// runs out.
constexpr uint8_t kBadArgs = 0, kDone = 1, kNotReady = 2;


// A missing argument reads as an empty string, so optional arguments need no size test.
std::string param(const TJsEvent& event, size_t index) {
  return index < event.param.size() ? event.param[index] : std::string();
}

std::string trimmed(const std::string& text) { return std::string(TrimBlanks(text)); }

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string firstChars(const std::string& text, size_t count) { return utf8Copy(text, 0, count); }

// Asks with false because only presence matters here; the builders that read the drawn style ask
// with true.
bool inSnapshot(const std::string& id) { return !g_domTree.getDomInSnapshot(id, false).isNull(); }

// The element with its computed style; hidden or empty when not displayed or without area.
bool hiddenOrEmpty(const TDom& dom) {
  const TDomStyleArea& a = dom.drawStyle.FShowArea;
  return asciiSameText(dom.drawStyle.FDisplay, "none") || a.width <= 0 || a.height <= 0;
}

std::string areaText(const TDom& dom) {
  const TDomStyleArea& a = dom.drawStyle.FShowArea;
  return FloatToText15(a.width) + "x" + FloatToText15(a.height);
}

std::string ageText(const TJsEvent& event) { return std::to_string(int64_t(TickCount64() - event.created_at)); }

}  // namespace

// A plug-in row's value of a filter key (keys without regard to case).
std::string plusRowFieldText(const TCashDataNode& row, const std::string& key) {
  // The lower-cased copy only selects the special names; another key goes to rowFieldText as it
  // was written, first for data_json, then for index_more.
  const std::string k = asciiLowerCase(key);
  const std::string& data = row.strValue.data_json;
  const std::string& index = row.strValue.index_more;
  if (k == "id") return std::to_string(row.d.base.id);
  if (k == "is_stop") return std::to_string(int(row.d.base.is_stop));
  if (k == "text" || k == "name" || k == "title")
    return row.strValue.fetch_text.empty() ? rowFieldText(data, "T", "") : row.strValue.fetch_text;
  // Stops at the first source that is not empty: level_code, C in data_json, C in index_more.
  if (k == "code") {
    if (!row.strValue.level_code.empty()) return row.strValue.level_code;
    std::string v = rowFieldText(data, "C", "");
    return v.empty() ? rowFieldText(index, "C", "") : v;
  }
  // Unlike is_stop, which reads the row's flag directly, stop prefers the text in either JSON and
  // uses the flag only when both are empty, so the two keys can differ for one row.
  if (k == "stop") {
    std::string v = rowFieldText(data, "stop", "");
    if (v.empty()) v = rowFieldText(index, "stop", "");
    return v.empty() ? std::to_string(int(row.d.base.is_stop)) : v;
  }
  std::string v = rowFieldText(data, key, "");
  return v.empty() ? rowFieldText(index, key, "") : v;
}

// "key=value" parts joined by "&"; a part whose "=" is missing or first is ignored.
bool plusRowMatchesWhere(const TCashDataNode& row, const std::string& filter) {
  // The usable parts must all match. With "id=5&is_stop=0" a row with id 5 and is_stop 1 fails at
  // the second part. A filter made up only of ignored parts matches, as an empty one does.
  if (filter.empty()) return true;
  for (const std::string& part : splitAtChar(filter, '&')) {
    const size_t eq = part.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string key = trimmed(part.substr(0, eq));
    if (key.empty()) continue;
    // Only the first "=" splits, so "name=a=b" compares with "a=b". The comparison is exact, and
    // "code=" selects rows whose code is empty.
    if (plusRowFieldText(row, key) != trimmed(part.substr(eq + 1))) return false;
  }
  return true;
}

std::string plusRowsAsJsonList(TCashSceneData& branch, const std::string& filter) {
  std::vector<TCashDataNode> rows;
  {
    // Rows are copied here and turned into JSON after the lock is released. Rows with an id of 0
    // or less, with flag bit 0x800 or 0x1000, or with is_stop 1 are left out.
    std::lock_guard<std::recursive_mutex> g(branch.FLock);
    for (const TCashDataNode& row : branch.FDataList)
      if (row.d.base.id > 0 && (row.d.base.flag & (0x800 | 0x1000)) == 0 && row.d.base.is_stop != 1 &&
          plusRowMatchesWhere(row, filter))
        rows.push_back(row);
  }
  std::string list = "[";
  bool first = true;
  for (const TCashDataNode& row : rows) {
    const std::string object = row.asData(cdt_json, false);
    // A row whose text is not a JSON object is skipped; the comma depends on first and not on the
    // row's position, so a skipped first row leaves no leading comma.
    if (!startsWith(object, "{")) continue;
    if (!first) list += ",";
    list += object;
    first = false;
  }
  list += "]";
  WriteLog("runJsSetInputComboboxListItemByScene plus n=" + std::to_string(rows.size()) + " where=" + filter +
               " len=" + std::to_string(list.size()),
           "插件列表", 2);
  return list;
}


// Has to run before events of these names are taken from the queue: without a handler
// runJsEventBuiltin answers 0 and the event goes straight to its callback.
void THtml::registerScriptBuilders() {
  const auto add = [this](TFunctionSystemName name, uint8_t (THtml::*builder)(TJsEvent&)) {
    // The stored handler holds only the member pointer; runJsEventBuiltin hands in the host at
    // each call.
    setJsEventBuiltin(name, [builder](THtml& host, TJsEvent& event) { return (host.*builder)(event); });
  };
  add(fn_SetInputComboboxListItemByDataList, &THtml::runJsSetInputComboboxListItemByDataList);
  add(fn_SetInputComboboxListItemByJsonListString, &THtml::runJsSetInputComboboxListItemByJsonListString);
  add(fn_SetInputComboboxListItemByScene, &THtml::runJsSetInputComboboxListItemByScene);
  add(fn_inputAllComboboxItemCheck, &THtml::runJsInputAllComboboxItemCheck);
  add(fn_setLeftMenu, &THtml::runJsSetLeftMenu);
  add(fn_waitForDomShowed, &THtml::runJsWaitForDomShowed);
  add(fn_setDomInfo, &THtml::runJsSetDomInfo);
  add(fn_setDomInfos, &THtml::runJsSetDomInfos);
  add(fn_setHtmlText, &THtml::runJsSetHtmlText);
  add(fn_excelLayuiInit, &THtml::runJsExcelLayuiInit);
}

uint8_t THtml::runJsSetInputComboboxListItemByDataList(TJsEvent& event) {
  if (event.param.empty()) return kBadArgs;
  const std::string id = param(event, 0), key = param(event, 1), op = param(event, 2), keyValue = param(event, 3),
                    defaultValue = param(event, 4);
  if (!inSnapshot(id)) {
    if (id == "parent")
      WriteLog("JS事件填充列表 domID=parent 还没进快照，等下一轮 参数个数=" + std::to_string(event.param.size()),
               "parenttree", 2);
    return kNotReady;
  }
  // The three values travel as one string with fixed places: op "a", keyValue "3" and no default
  // give "a|3|", so empty values keep their separators.
  addOneStyleChangeNodeByDomID(id, key, op + "|" + keyValue + "|" + defaultValue,
                               scm_SetInputComboboxListItemByDataList,
                               "THtml.runJsSetInputComboboxListItemByDataList");
  if (id == "parent")
    WriteLog("JS事件填充列表 已入样式队列 domID=" + id + " key=" + key + " op=" + op + " keyvalue=" + keyValue +
                 " defaultValue=" + defaultValue,
             "parenttree", 2);
  return kDone;
}

uint8_t THtml::runJsSetInputComboboxListItemByJsonListString(TJsEvent& event) {
  if (event.param.empty()) return kBadArgs;
  const std::string id = param(event, 0);
  if (!inSnapshot(id)) return kNotReady;
  // The list text goes on as the script gave it, unparsed, with the default value beside it.
  addOneStyleChangeNodeByDomID(id, "", param(event, 1), param(event, 2), scm_SetInputComboboxListItemByJsonListString,
                               "THtml.runJsSetInputComboboxListItemByJsonListString");
  return kDone;
}

uint8_t THtml::runJsSetInputComboboxListItemByScene(TJsEvent& event) {
  if (event.param.size() < 2) return kBadArgs;
  // The arguments are table, element id, default value and filter, so the id is the second one
  // here and not the first as in the neighbouring builders.
  const std::string id = param(event, 1);
  if (!inSnapshot(id)) return kNotReady;
  const std::string table = trimmed(param(event, 0));
  const std::string filter = trimmed(param(event, 3));
  // With no cache the event ends without touching the element, instead of waiting out its alive
  // time.
  if (!FCashData) return kDone;
  std::string list;
  int scene = cashSceneByScriptName(table);
  // A negative index means the name is no built-in scene, and the plug-in tables are searched
  // instead.
  if (scene >= 0) {
    if (isUnknownSceneByIndex(scene)) return kDone;
    list = FCashData->CashIndexDataAsJsonArrayString(TCashSceneStyle(scene), false, filter, 0);
  } else {
    TCashSceneStyle plusScene = cs_none;
    std::string waterKey;
    const std::shared_ptr<TCashSceneData> branch = FCashData->plusBranchForTable(table, plusScene, waterKey);
    if (!branch) {
      WriteLog("runJsSetInputComboboxListItemByScene 场景未就绪 " + table + " where=" + filter, "插件列表", 2);
      return kNotReady;
    }
    // Carried over so that the empty-list checks below also see the scene of a plug-in table.
    scene = plusScene;
    list = plusRowsAsJsonList(*branch, filter);
  }
  const std::string defaultValue = trimmed(param(event, 2));
  // An empty array counts too, as plusRowsAsJsonList gives "[]" when no row passes.
  const bool empty = list.empty() || list == "[]";
  // An empty list of this scene is not queued: the event waits for rows and is dropped when its
  // alive time ends.
  if (scene == cs_ac_document_type && empty) {
    WriteLog("runJsSetInputComboboxListItemByScene wait empty ac_document_type default=" + defaultValue,
             "document_fill", 2);
    return kNotReady;
  }
  // For this scene only these three elements wait for rows; another element gets the empty list at
  // once.
  if (scene == cs_ac_code && empty &&
      (asciiSameText(id, "docquery_code") || asciiSameText(id, "post_opp") || asciiSameText(id, "post_vat"))) {
    WriteLog("runJsSetInputComboboxListItemByScene wait empty ac_code dom=" + id, "document_fill", 2);
    return kNotReady;
  }
  addOneStyleChangeNodeByDomID(id, "", list, defaultValue, scm_SetInputComboboxListItemByJsonListString,
                               "THtml.runJsSetInputComboboxListItemByJsonListString");
  return kDone;
}

uint8_t THtml::runJsInputAllComboboxItemCheck(TJsEvent& event) {
  if (event.param.size() < 2) return kBadArgs;
  const std::string id = param(event, 0);
  if (!inSnapshot(id)) return kNotReady;
  addOneStyleChangeNodeByDomID(id, "", param(event, 1), scm_InputAllComboboxItemCheck,
                               "THtml.runJsInputAllComboboxItemCheck");
  return kDone;
}

uint8_t THtml::runJsSetLeftMenu(TJsEvent&) {
  // Waits for the menu list, its published element and a displayed area in turn. The list is read
  // only after all three hold, so the queued JSON is as recent as the turn that succeeds.
  if (!menuListExists()) return kNotReady;
  const TDom menu = g_domTree.getDomInSnapshot("menulist", true);
  if (menu.isNull() || hiddenOrEmpty(menu)) return kNotReady;
  const TMenuList list = currentMenuList();
  // Logged before the flag is set below, so firstTime tells the state before this fill.
  WriteLog(std::string("runJsSetLeftMenu enqueue scm_SetMenuList: firstTime=") + boolText(!FSetLeftMeunSucess.load()) +
               " count=" + std::to_string(list.list.size()) + " area=" + areaText(menu) +
               " tick=" + std::to_string(TickCount64()),
           "leftmenu", 2);
  addOneStyleChangeNodeByDomID("menulist", "setlistitem", list.asJson(), scm_SetMenuList, "THtml.setListItem");
  FSetLeftMeunSucess = true;
  return kDone;
}

uint8_t THtml::runJsWaitForDomShowed(TJsEvent& event) {
  if (event.param.size() < 2) return kBadArgs;
  const std::string id = param(event, 0);
  const TDom dom = g_domTree.getDomInSnapshot(id, true);
  // Missing, hidden and zero-sized elements all keep the event waiting, even when the call text
  // turns out to be empty.
  if (dom.isNull() || hiddenOrEmpty(dom)) return kNotReady;
  const std::string call = param(event, 1);
  const std::shared_ptr<TWebHtml> page = CurHtml();
  if (call.empty() || !page) return kDone;
  std::vector<std::string> args;
  // The arguments are cut from the call text: "show('a', 2)" gives a and 2, both as text. Blank
  // brackets leave args empty and do not count as one empty argument.
  if (call.find('(') != std::string::npos) {
    const std::string inner = trimmed(getPairText(call, "(", ")", false));
    if (!inner.empty())
      for (const std::string& part : splitAtChar(inner, ',')) args.push_back(stripQuotes(trimmed(part)));
  }
  if (id == "editpopbox" || call.find("openPopboxed") != std::string::npos)
    WriteLog("waitForDomShowed 回调=" + call + " 实参个数=" + std::to_string(args.size()) +
                 " 实参0=" + (args.empty() ? std::string() : args[0]),
             "parenttree", 2);
  // Declared ahead of the lookup so that the pin spans both finding the function and calling it.
  TWebHtml::TRunPin pin(*page);
  const PTFunction function = page->getOneFunction(call);
  if (startsWith(id, "dashboard_"))
    WriteLog("chartdiag wait.ready dom=" + id + " callback=" + call + " page=" + page->workName() +
                 " found=" + boolText(function != nullptr) + " area=" + areaText(dom) + " elapsedMs=" + ageText(event),
             "首页图表", 2);
  page->callJavaScriptFunction(function, args);
  return kDone;
}

uint8_t THtml::runJsSetDomInfo(TJsEvent& event) {
  if (event.param.size() < 2) return kBadArgs;
  const std::string id = param(event, 0), key = param(event, 1), value = param(event, 2);
  // Worked out before the log, so the log also covers turns on which the event has to wait.
  const bool missing = !inSnapshot(id);
  if (utf8LowerCase(key).find("qr-code") != std::string::npos)
    WriteLog("runJsSetDomInfo qr-code id=" + id + " snapNull=" + boolText(missing) +
                 " valueLen=" + std::to_string(utf8Length(value)) + " value=" + firstChars(value, 160),
             "login_qr", 2);
  if (missing) return kNotReady;
  const std::shared_ptr<TWebHtml> page = CurHtml();
  if (!page) return kDone;
  if (startsWith(id, "dashboard_") && startsWith(key, "chart-"))
    WriteLog("chartdiag style.enqueue dom=" + id + " key=" + key + " page=" + page->workName() +
                 " bytes=" + std::to_string(value.size()) + " elapsedMs=" + ageText(event),
             "首页图表", 2);
  // The normalised key only picks the branch: " Scroll-X " matches scroll-x. That branch sends the
  // key as x, while the others pass the script's own spelling.
  const std::string k = utf8LowerCase(trimmed(key));
  if (k == "scroll-x")
    addOneStyleChangeNodeByDomID(id, "x", value, scm_overflow_scroll, "THtml.runJsSetDomInfo scroll-x");
  else if (k == "drag-size" || k == "remember-col-width")
    addOneStyleChangeNodeByDomID(id, key, value, scm_setDomStyleAndNeedRepaint, "THtml.runJsSetDomInfo drag-remember ");
  else
    addOneStyleChangeNodeByDomID(id, key, value, scm_account, "THtml.runJsSetDomInfo A ");
  return kDone;
}

uint8_t THtml::runJsSetDomInfos(TJsEvent& event) {
  if (event.param.size() < 2) return kBadArgs;
  const std::string id = param(event, 0);
  std::string pairs;
  // Joins the arguments after the id: "a=1" and "b=2" become "a=1;b=2". Empty arguments at the
  // start add no separator, and if all are empty the event ends as bad arguments.
  for (size_t i = 1; i < event.param.size(); ++i) {
    if (!pairs.empty()) pairs += ";";
    pairs += event.param[i];
  }
  if (pairs.empty()) return kBadArgs;
  const bool missing = !inSnapshot(id);
  if (utf8LowerCase(pairs).find("qr-code") != std::string::npos)
    WriteLog("runJsSetDomInfos qr-code id=" + id + " snapNull=" + boolText(missing) +
                 " pairstr=" + firstChars(pairs, 240),
             "login_qr", 2);
  if (missing) return kNotReady;
  // The joined text goes as one change under the key "*", so the pairs are queued together and not
  // one by one.
  if (CurHtml()) addOneStyleChangeNodeByDomID(id, "*", pairs, scm_repaint, "THtml.runJsSetDomInfos");
  return kDone;
}

uint8_t THtml::runJsSetHtmlText(TJsEvent& event) {
  if (event.param.empty()) return kBadArgs;
  const std::string id = param(event, 0);
  if (!inSnapshot(id)) return kNotReady;
  // Goes to the page itself and not through addOneStyleChangeNodeByDomID; without a current page
  // the event simply ends.
  if (const std::shared_ptr<TWebHtml> page = CurHtml()) page->setHtmlText(id, param(event, 1));
  return kDone;
}

uint8_t THtml::runJsExcelLayuiInit(TJsEvent& event) {
  if (event.param.empty()) return kBadArgs;
  std::string gridKey, config;
  bool haveConfig = false, repaint = false;  // the first other argument is the configuration
  // The prefixed argument is the grid key wherever it stands. The first other one is the
  // configuration even if it reads "1"; only after it do "1" or "true" ask for a repaint.
  for (const std::string& arg : event.param) {
    if (utf8Copy(arg, 0, 10) == "@excelkey@") {
      gridKey = utf8Copy(arg, 10);
    } else if (!haveConfig) {
      config = arg;
      haveConfig = true;
    } else if (arg == "1" || utf8LowerCase(arg) == "true") {
      repaint = true;
    }
  }
  if (gridKey.empty() || config.empty()) return kDone;
  // "@excelkey@stock#grid1" gives the page stock and the element grid1. Without "#" hash is npos,
  // so substr takes the whole key as the page name and domID stays empty.
  const size_t hash = gridKey.find('#');
  const std::string workName = gridKey.substr(0, hash);
  const std::string domID = hash == std::string::npos ? std::string() : gridKey.substr(hash + 1);
  const std::shared_ptr<TWebHtml> page = CurHtml();
  // The current page may have changed while the event was queued; a key naming another page ends
  // it here.
  if (!page || page->workName() != workName) return kDone;
  std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel(workName, domID);
  if (!grid) return kDone;
  // The published copy: the live tree belongs to the draw thread.
  const TDom dom = g_domTree.getDomInSnapshot(domID, true);
  if (dom.isNull()) return kDone;
  // A missing element ends the event, but one without a width keeps it, since its layout may still
  // come.
  if (dom.drawStyle.FWorkArea.width <= 0) return kNotReady;
  grid->Layuiinit(config, repaint);
  return kDone;
}
