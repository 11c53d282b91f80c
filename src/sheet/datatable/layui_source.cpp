/*
 * Gives the data table its rows, counts and user values from the client cache as plain source
 * rows, so the table never handles cache nodes itself. Methods that need the cache load its global
 * pointer once per call and fall back to an empty or zero result, or to no call at all, when it is
 * null. Nodes pass through sourceRowsOf on their way out, directly for calls that return rows and
 * through forwardRows for those that answer by callback. The source in use and the loaded sheet's
 * hooks can be replaced, each behind its own mutex.
 */
#include "sheet/datatable/layui_source.h"

#include <mutex>

#include "cache/cash_engine.h"
#include "cache/cash_node.h"
#include "cache/schema.h"
#include "cache/views/cash_data_views.h"
#include "net/ajax.h"

namespace {
std::mutex g_sourceLock;
// Null means that the default source is in use.
std::shared_ptr<TLayuiCacheSource> g_source;

TLayuiCacheSource& defaultSource() {
  static TLayuiCacheSource source;
  return source;
}

std::mutex g_sheetLock;
TLoadedSheetHooks g_sheet;

// Returns a copy, so the hooks run with the lock released and may themselves set new hooks without
// a deadlock.
TLoadedSheetHooks sheetHooks() {
  std::lock_guard<std::mutex> g(g_sheetLock);
  return g_sheet;
}

// Deleted, deleting and dropped rows carry only their identity: no page may show them.
TLayuiSourceRow sourceRowOf(const TCashDataNode& n) {
  TLayuiSourceRow r;
  r.id = n.d.base.id;
  r.parentId = n.d.level.parent_id;
  // One of the three flags is enough to hide the row.
  r.deletedOrHidden = (n.d.base.flag & (cdf_ClientDeleted | cdf_ClientDelete | cdf_ServerDropped)) != 0;
  if (!r.deletedOrHidden) {
    r.json = n.asData(cdt_json, false);
    r.text = n.strValue.fetch_text;
    r.code = n.strValue.level_code;
  }
  return r;
}

// Keeps one row per node in the same order, hidden ones included, so callers have to look at
// deletedOrHidden.
std::vector<TLayuiSourceRow> sourceRowsOf(const std::vector<TCashDataNode>& nodes) {
  std::vector<TLayuiSourceRow> rows;
  rows.reserve(nodes.size());
  for (const TCashDataNode& n : nodes) rows.push_back(sourceRowOf(n));
  return rows;
}

TGetCashDataPro forwardRows(const TLayuiSourceCallback& callback) {
  // The callback is captured by value, as the answer may come after the caller's own copy is gone.
  return [callback](const std::vector<TCashDataNode>& nodes, int32_t code, const std::string&) {
    callback(sourceRowsOf(nodes), code);
  };
}
}  // namespace

bool TLayuiCacheSource::engineExists() { return g_cashData.load() != nullptr; }

void TLayuiCacheSource::getLayuiDataList(const std::string& sceneName, int32_t& page, int32_t limit,
                                         const std::string& where, const TLayuiSourceCallback& callback,
                                         bool loadAllTreeLevels) {
  TCashDataViews* views = g_cashDataViews.load();
  // Without views the callback is not run, unlike in getSourceData, which answers with no rows.
  if (!views) return;
  views->getLayuiDataList(
      sceneName, page, limit, where,
      forwardRows(callback), loadAllTreeLevels);
}

int32_t TLayuiCacheSource::getLayuiTableLimitDataCount(int32_t scene, const std::string& key) {
  TCashData* data = g_cashData.load();
  return data ? data->getLayuiTableLimitDataCount(static_cast<TCashSceneStyle>(scene), key) : 0;
}

// Returns 0 both without an engine and for a table that has no such scene; water is only there
// because the call asks for it.
int32_t TLayuiCacheSource::plusBranchScene(const std::string& tableName) {
  TCashData* data = g_cashData.load();
  if (!data) return 0;
  TCashSceneStyle scene{};
  std::string water;
  return data->plusBranchForTable(tableName, scene, water) ? static_cast<int32_t>(scene) : 0;
}

TLayuiCachedIdentity TLayuiCacheSource::getCashIndexExBySN(int32_t scene, uint64_t sn) {
  TCashData* data = g_cashData.load();
  if (!data) return {};
  const TCashDataNode n = data->getCashIndexExBySN(scene, sn, true);
  return {n.d.base.id, n.d.level.parent_id, n.strValue.level_code};
}

uint8_t TLayuiCacheSource::sceneTreeStyle(int32_t scene) {
  // Checked before the cast, which would turn -1 into 65535. The index found is checked again, as
  // it may lie outside the table list.
  if (scene < 0 || scene > 116) return 0;
  const uint8_t index = g_database.getTableIndex(static_cast<uint16_t>(scene));
  return index < g_database.Tables.size() ? g_database.Tables[index].treeStyle : 0;
}

std::string TLayuiCacheSource::UserValue(const std::string& key) {
  TCashData* data = g_cashData.load();
  return data ? data->UserValue(key) : std::string();
}

int32_t TLayuiCacheSource::loggedInUser() { return g_user.load(); }

// False tells the caller that the call did not start, which the set-up code uses to end its ring.
bool TLayuiCacheSource::listDataCall(const std::string& name, const std::string& data, uint64_t ring) {
  return jsAjax(name, data, "layuiTableGetListData", "", ring, ring);
}

void TLayuiCacheSource::getSourceDataChild(int32_t scene, int32_t parentId, const TLayuiSourceCallback& callback) {
  TCashData* data = g_cashData.load();
  // Answers at once on the caller's thread, so code waiting for the callback isn't left hanging.
  if (!data) return callback({}, 0);
  data->getSourceDataChild(static_cast<TCashSceneStyle>(scene), parentId, forwardRows(callback));
}

void TLayuiCacheSource::getSourceData(int32_t scene, const std::vector<int32_t>& ids,
                                      const TLayuiSourceCallback& callback) {
  TCashData* data = g_cashData.load();
  if (!data) return callback({}, 0);
  data->getSourceData(static_cast<TCashSceneStyle>(scene), ids, forwardRows(callback), 0, "");
}

// Unlike the callback methods, this hands its rows back directly.
std::vector<TLayuiSourceRow> TLayuiCacheSource::getChildLevelData(int32_t scene, const std::string& code,
                                                                  bool onlyFirstLevel) {
  TCashData* data = g_cashData.load();
  if (!data) return {};
  return sourceRowsOf(data->getChildLevelData(static_cast<TCashSceneStyle>(scene), code, onlyFirstLevel, true));
}

std::vector<TLayuiSourceRow> TLayuiCacheSource::getIndexList(int32_t scene) {
  TCashData* data = g_cashData.load();
  return data ? sourceRowsOf(data->getIndexList(static_cast<TCashSceneStyle>(scene))) : std::vector<TLayuiSourceRow>{};
}

TLayuiCacheSource& layuiCacheSource() {
  std::lock_guard<std::mutex> g(g_sourceLock);
  // Sources are set between tests only, so the reference outlives its caller's use.
  return g_source ? *g_source : defaultSource();
}

// Passing null brings the default source back.
void setLayuiCacheSource(std::shared_ptr<TLayuiCacheSource> source) {
  std::lock_guard<std::mutex> g(g_sourceLock);
  g_source = std::move(source);
}

// Replaces the whole set at once: a hook left empty in the new one does not keep its old function,
// and its reader falls back to 0 or empty text.
void setLoadedSheetHooks(TLoadedSheetHooks hooks) {
  std::lock_guard<std::mutex> g(g_sheetLock);
  g_sheet = std::move(hooks);
}

int32_t loadedSheetRowCount() {
  const TLoadedSheetHooks h = sheetHooks();
  return h.rowCount ? h.rowCount() : 0;
}

int32_t loadedSheetColCount() {
  const TLoadedSheetHooks h = sheetHooks();
  return h.colCount ? h.colCount() : 0;
}

std::string loadedSheetCellText(int32_t row, int32_t col) {
  const TLoadedSheetHooks h = sheetHooks();
  return h.cellText ? h.cellText(row, col) : std::string();
}
