// Cache reads and a few cache controls for page scripts.
#include <memory>
#include <string>

#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "page/host/html_host.h"
#include "page/model/page_callback.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"
#include "builtins/server_seam.h"
#include "script/fix_table.h"

namespace {
// The pointer is loaded anew at each call and may be null, so each handler keeps one local copy
// and tests that.
TCashData* cash() { return g_cashData.load(); }
TCashDataViews* views() { return g_cashDataViews.load(); }

// -1 for a name that is no scene or a reserved placeholder.
int usableScene(std::string_view name, bool trim = true) {
  const int scene = cashSceneByScriptName(name, trim);
  return scene < 0 || isUnknownSceneByIndex(scene) ? -1 : scene;
}

// Asks for read access only. The handlers that take a table name call this before they look for a
// plug-in branch or a scene.
bool readAllowed(const std::string& table) {
  std::string message;  // a refused read stays silent
  return fixTableAccessAllowed(table, false, message);
}

// Null means the table belongs to no plug-in branch, and callers then try the name as a scene. The
// scene and water outputs are required by the call but not used here.
std::shared_ptr<TCashSceneData> branchOf(TCashData* c, const std::string& table) {
  TCashSceneStyle scene = cs_none;
  std::string water;
  return c->plusBranchForTable(table, scene, water);
}

// Keeps a value with line breaks on one log line.
std::string oneLine(std::string text) {
  for (char& ch : text)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return text;
}

void getCashDataValue(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashDataViews* v = views();
  if (a.size() < 4 || !v) return;
  const int scene = usableScene(a[0]);
  // cs_none is refused along with the negative answer; the result then stays as it came.
  if (scene <= cs_none) return;
  result = v->getKeyValue(TCashSceneStyle(scene), a[1], a[2], a[3]);
  // Only this scene is logged, with the length and at most the first 80 bytes of the value.
  if (asciiSameText(a[0], "plus_soft"))
    WriteLog("GetCashDataValue id=" + a[2] + " key=" + a[3] + " ret_len=" + std::to_string(result.size()) +
                 " head=" + oneLine(utf8Copy(result, 0, 80)),
             "plus_detail", 2);
}

// Reads by position instead of by id. A plug-in branch is looked up before the scenes, so it wins
// when a name fits both.
void getCashDataValueByIndex(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  TCashDataViews* v = views();
  if (a.size() < 3 || !c || !v) return;
  // The default of -1 makes an unreadable index fail the test below instead of reading row 0.
  const int32_t index = builtinInt(a, 1, -1);
  const std::string key(TrimBlanks(a[2]));
  const std::string table(TrimBlanks(a[0]));
  if (index < 0 || key.empty() || !readAllowed(table)) return;
  // The shared pointer holds the branch for as long as the view works on the raw pointer.
  if (auto branch = branchOf(c, table)) {
    result = v->getCashDataValueByIndex(branch.get(), index, key);
    return;
  }
  const int scene = usableScene(table);
  if (scene >= 0) result = v->getCashDataValueByIndex(TCashSceneStyle(scene), index, key);
}

// Starts a fetch of one row and returns at once. The script gets no result here; it passes a
// callback name as the third argument and reads the cache when that is called.
void prepareCashData(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.size() < 2 || !c) return;
  const int scene = usableScene(a[0]);
  if (scene < 0) return;
  const int32_t id = builtinInt(a, 1);
  // Leaves without calling the callback, so a page must not wait for one after passing an id of 0
  // or less.
  if (id <= 0) {
    WriteLog("PrepareCashData skip id<=0 scene=" + a[0] + " raw=" + a[1], "plus_detail", 2);
    return;
  }
  const std::string callback(TrimBlanks(builtinArg(a, 2)));
  THtml* host = g_html.load();
  // Taken now, on the calling thread, and copied into the lambda, so the worker need not touch the
  // host object.
  const bool hadPage = host && host->CurHtml() != nullptr;
  WriteLog("PrepareCashData scene=" + a[0] + " id=" + std::to_string(id) + " cb=" + callback, "plus_detail", 2);
  // Runs on the cache's worker: only logs and queues the page call.
  c->getSourceData(
      TCashSceneStyle(scene), {id},
      [id, callback, hadPage](const std::vector<TCashDataNode>& rows, int32_t code, const std::string&) {
        // A failed or empty answer brings no rows, and front() on an empty vector is undefined.
        const size_t len = rows.empty() ? 0 : rows.front().strValue.data_json.size();
        WriteLog("PrepareCashData done id=" + std::to_string(id) + " code=" + std::to_string(code) +
                     " n=" + std::to_string(rows.size()) + " json_len=" + std::to_string(len),
                 "plus_detail", 2);
        // Called whatever the code says, and without arguments: the page has to look in the cache
        // to learn whether the row is there.
        if (!callback.empty() && hadPage) callJavaScript(callback, {});
      },
      0, "");
}

void cashDataAsJsonString(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.empty() || !c) return;
  const std::string table(TrimBlanks(a[0]));
  if (!readAllowed(table)) return;
  const std::string row = builtinArg(a, 1);
  // The branch only decides the path here; the packing call gets the row text alone.
  if (branchOf(c, table)) {
    result = c->CashPlusPackAsJsonString(row);
    WriteLog("plus json name=" + a[0] + " len=" + std::to_string(result.size()) + " data=" + LogData(result, 160),
             "plus_save", 2);
    return;
  }
  const int scene = usableScene(table);
  if (scene >= 0) result = c->CashDataAsJsonString(TCashSceneStyle(scene), row);
}

void cashIndexAsJsonArrayString(std::string& result, TFunction* func, const std::string& callText) {
  // Preset so that a script can parse the answer even when the scene is unknown or the cache is
  // missing.
  result = "[]";
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.empty() || !c) return;
  const int scene = usableScene(a[0]);
  if (scene >= 0) result = c->CashIndexDataAsJsonArrayString(TCashSceneStyle(scene), builtinFlag(a, 1), "", 0);
}

// Two lists are built afresh on each call and stored under their own keys; other keys are only
// read from what was stored before.
void getBusinessCashDataValue(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashDataViews* v = views();
  if (a.size() < 2 || !v) return;
  const int scene = usableScene(a[0]);
  if (scene < 0) return;
  if (scene == cs_user_soft && asciiSameText(a[1], "user_soft_list")) {
    result = v->getUserSoftListJson();
    // Stored so that a later read of the business value finds the same list the script was just
    // given.
    v->setBuinessValue(cs_user_soft, "user_soft_list", result);
  } else if (scene == cs_plus_soft && asciiSameText(a[1], "plus_excel_list")) {
    result = v->getPlusListJsonArray(1);
    v->setBuinessValue(cs_plus_soft, "plus_excel_list", result);
  } else {
    std::string value;
    // The result is replaced only when the key was found, which keeps an absent value apart from
    // an empty one.
    if (v->getBuinessValue(TCashSceneStyle(scene), a[1], value, false)) result = value;
  }
}

void updateCashData(std::string& result, TFunction* func, const std::string& callText) {
  builtinArgs(func, callText);
  result = "同步更新数据是空的";
}

void getAllListFromCash(std::string& result, TFunction* func, const std::string& callText) {
  builtinArgs(func, callText);
  result = "[]";
}

void getCashDataCount(std::string& result, TFunction* func, const std::string& callText) {
  result = "0";
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.empty() || !c) return;
  // With the table name alone, stopped rows count too. Once a second argument is given, only "1"
  // includes them.
  const bool haveIsStop = a.size() == 1 || builtinFlag(a, 1);
  // A missing level is passed as -1, while one that is there but unreadable becomes 0.
  const int32_t maxLevel = a.size() < 3 ? -1 : builtinInt(a, 2, 0);
  const std::string table(TrimBlanks(a[0]));
  if (!readAllowed(table)) return;
  if (auto branch = branchOf(c, table)) {
    result = std::to_string(c->getCashDataCount(branch.get(), haveIsStop, maxLevel));
    return;
  }
  const int scene = usableScene(a[0], false);
  if (scene >= 0) result = std::to_string(c->getCashDataCount(scene, haveIsStop, maxLevel));
}

// Sends the update keys of the plug-in and user-soft scenes to the server. The names come as one
// comma-separated argument, and the request carries "scene,key" pairs joined with ";".
void cashVersionToServerByUpdateTime(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.empty() || !c) return;
  std::string entries;
  for (const std::string& part : splitAtChar(a[0], ',')) {
    const int scene = usableScene(part);
    // Other scenes in the list are passed over without an error, as are unknown names, which
    // arrive here as -1.
    if (scene != cs_plus_soft && scene != cs_user_soft) continue;
    if (!entries.empty()) entries += ";";
    entries += std::to_string(scene) + "," + std::to_string(c->getSceneUpdateKey(TCashSceneStyle(scene)));
  }
  // No usable name means no request at all.
  if (entries.empty()) return;
  WriteLog("plus_soft getDifferentialUpdate data=" + entries, "plus_save", 2);
  builtinAjax("Cash\\getDifferentialUpdate", builtinServerQueryParams() + "&data=" + entries, nullptr, nullptr, true);
}

void getSceneUpdateKey(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.empty() || !c) return;
  const int scene = usableScene(a[0]);
  if (scene >= 0) result = std::to_string(c->getSceneUpdateKey(TCashSceneStyle(scene)));
}

// The key goes through builtinId, so text that is no unsigned 64-bit number is stored as 0.
void setSceneUpdateKey(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.size() < 2 || !c) return;
  const int scene = usableScene(a[0]);
  if (scene >= 0) c->setSceneUpdateKey(TCashSceneStyle(scene), builtinId(a, 1));
}

// Turns the serial number a client gave a row into the row's id. "0" also covers an unknown scene
// and a missing argument.
void dataSnToId(std::string& result, TFunction* func, const std::string& callText) {
  result = "0";
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.size() < 2 || !c) return;
  const int scene = usableScene(a[0]);
  if (scene >= 0) result = std::to_string(c->ClientSN2Id(TCashSceneStyle(scene), builtinId(a, 1)));
}

void getCashSceneYear(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashData* c = cash();
  if (a.empty() || !c) return;
  const int scene = usableScene(a[0]);
  if (scene >= 0) result = std::to_string(c->getSceneYear(TCashSceneStyle(scene)));
}

// Takes no arguments and does nothing while there is no cache; the same holds for abandonCashSync.
void retryCashSync(std::string&, TFunction*, const std::string&) {
  if (TCashData* c = cash()) c->retryCashSync();
}

void abandonCashSync(std::string&, TFunction*, const std::string&) {
  if (TCashData* c = cash()) c->abandonCashSync();
}
}  // namespace

// Ties the script-side ids to the handlers above. A handler left out of this table cannot be
// reached from a script.
std::vector<TBuiltinEntry> cacheDataBuiltins() {
  return {{fn_getCashDataValue, getCashDataValue},
          {fn_getCashDataValueByIndex, getCashDataValueByIndex},
          {fn_prepareCashData, prepareCashData},
          {fn_CashDataAsJsonString, cashDataAsJsonString},
          {fn_CashIndexAsJsonArrayString, cashIndexAsJsonArrayString},
          {fn_getBusinessCashDataValue, getBusinessCashDataValue},
          {fn_updateCashData, updateCashData},
          {fn_getAllListFromCash, getAllListFromCash},
          {fn_getCashDataCount, getCashDataCount},
          {fn_cashVersionToServerByUpdateTime, cashVersionToServerByUpdateTime},
          {fn_getSceneUpdateKey, getSceneUpdateKey},
          {fn_setSceneUpdateKey, setSceneUpdateKey},
          {fn_dataSnToId, dataSnToId},
          {fn_getCashSceneYear, getCashSceneYear},
          {fn_retryCashSync, retryCashSync},
          {fn_abandonCashSync, abandonCashSync}};
}
