#pragma once
// What the data tables ask of the client cache (and of the server for a named first page), behind one small interface so that tests can
// answer from row tables (at once, or later from a thread of their own). The default forwards
// to g_cashData and g_cashDataViews.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One delivered row: its JSON object text and what the delivery filters on.
struct TLayuiSourceRow {
  std::string json;
  std::string text, code;
  bool deletedOrHidden = false;
  int32_t id = 0;
  int32_t parentId = 0;
};
using TLayuiSourceCallback = std::function<void(const std::vector<TLayuiSourceRow>& rows, int32_t code)>;

// The identity of a cached record; id 0 when there is none.
struct TLayuiCachedIdentity {
  int32_t id = 0;
  int32_t parentId = 0;
  std::string code;
};

class TLayuiCacheSource {
 public:
  virtual ~TLayuiCacheSource() = default;
  virtual bool engineExists();
  // One page of a cached table; the callback runs at once or later on another thread, and
  // page may change.
  virtual void getLayuiDataList(const std::string& sceneName, int32_t& page, int32_t limit, const std::string& where,
                                const TLayuiSourceCallback& callback, bool loadAllTreeLevels);
  virtual int32_t getLayuiTableLimitDataCount(int32_t scene, const std::string& key);
  // The scene of the plug-in branch holding the table; 0 when none.
  virtual int32_t plusBranchScene(const std::string& tableName);
  virtual TLayuiCachedIdentity getCashIndexExBySN(int32_t scene, uint64_t sn);
  // 1 for tables whose codes are "-"-separated id paths.
  virtual uint8_t sceneTreeStyle(int32_t scene);
  virtual std::string UserValue(const std::string& key);
  virtual int32_t loggedInUser();
  // The named server call that delivers a first page instead of the cache; its reply goes
  // to the success name "layuiTableGetListData". Its answer, or its failure, ends the ring
  // (0: none); false when the call could not go out.
  virtual bool listDataCall(const std::string& name, const std::string& data, uint64_t ring);
  // Scenes below are cache scene numbers. Fetches answer once, at once or later on the
  // cache's callback thread; the look-ups answer at once from what the cache holds.
  virtual void getSourceDataChild(int32_t scene, int32_t parentId, const TLayuiSourceCallback& callback);
  // The rows of the ids (every live row for none), year 0, no plug-in branch.
  virtual void getSourceData(int32_t scene, const std::vector<int32_t>& ids, const TLayuiSourceCallback& callback);
  // The rows under a code (only the first level when asked), taken under the scene's lock.
  virtual std::vector<TLayuiSourceRow> getChildLevelData(int32_t scene, const std::string& code, bool onlyFirstLevel);
  // Every cached row of the scene, in cache order.
  virtual std::vector<TLayuiSourceRow> getIndexList(int32_t scene);
};

// The source in use (the default while none is set); reset with null.
TLayuiCacheSource& layuiCacheSource();
void setLayuiCacheSource(std::shared_ptr<TLayuiCacheSource> source);

// The loaded workbook's current sheet, as the workbook import answers it; uninstalled an
// empty workbook.
struct TLoadedSheetHooks {
  std::function<int32_t()> rowCount;
  std::function<int32_t()> colCount;
  std::function<std::string(int32_t row, int32_t col)> cellText;  // 1-based
};
void setLoadedSheetHooks(TLoadedSheetHooks hooks);
int32_t loadedSheetRowCount();
int32_t loadedSheetColCount();
std::string loadedSheetCellText(int32_t row, int32_t col);
