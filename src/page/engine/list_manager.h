#pragma once
// The display-list manager: named lists of pooled item records that drop-down lists,
// comboboxes, picker trees, menu lists and grid columns show. A list is built from a JSON
// array text, from an element's "list-item-text" style, or from a tokenised list text;
// building works out the child counts, and the list keeps lookups (ids, formatted texts,
// ancestors, search texts) rebuilt on demand per list version. Check-box trees keep a
// three-state mark per item.
//
// One global manager with explicit init and Finalize (the page host). List records never
// move until Finalize and are kept in creation order. Every operation takes the display-list
// lock (page/model/list_item.h); code elsewhere that walks a list's items holds guard()
// for the walk. Nothing is called out under the lock: the page callbacks of a style-text
// build are queued after it is released.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/vek_pool.h"
#include "page/model/list_item.h"

// One search field of the picker: a field name and whether its pinyin initials count too.
struct TQueryListItemField {
  std::string field;
  bool chinese = false;
};
// "name|code(c)|title(C)": split at "|", trimmed, empty parts skipped, "(c)" in any case
// marks a Chinese field.
std::vector<TQueryListItemField> parseQueryFields(std::string_view queryField);

// The items of a JSON array text: null elements skipped, every other element read as an
// object, a later element with an id seen before dropped. take() gives the reset record to
// fill for each kept element. notJson: nothing taken.
enum class TListJsonShape { notJson, notArray, array };
TListJsonShape readListItemsJson(std::string_view text, const std::function<TListItemInfo*()>& take);

class TListItemManager {
 public:
  TListItemManager() = default;
  ~TListItemManager();
  TListItemManager(const TListItemManager&) = delete;
  TListItemManager& operator=(const TListItemManager&) = delete;

  void init();
  void Finalize();
  TDisplayListGuard guard() { return displayListGuard(); }

  PTListItemInfo getOnePointer();
  void returnOnePointer(PTListItemInfo node);
  PTListItemInfoList findList(const std::string& listkey);
  // Made when missing; emptied and marked changed (scene, region id, format and query field kept).
  PTListItemInfoList createList(const std::string& listkey);
  // The key is lower-cased first; the dictionary itself compares exactly.
  bool existListItem(const std::string& listkey);
  int32_t getListShowCount(const std::string& listkey);

  // From a JSON array text (a tokenised text goes to m7bUpdateListItem). A text that is not
  // JSON leaves the list empty without raising its version.
  PTListItemInfoList updateListItem(const std::string& listkey, const std::string& jsonstring, int32_t sceneIndex,
                                    const std::string& vclID, const std::string& item_format,
                                    const std::string& queryField);
  // From an item style text "id_1 text1, id_2 text2"; then queues the page's
  // "OnInputComboboxListSetDoneByStyleItem_" + domid and "OnInputComboboxListSetDoneByStyleItem".
  PTListItemInfoList UpdateListItemByStyleString(const std::string& domid, const std::string& listkey,
                                                 const std::string& itemstyle);
  // Copies of the records, as parsed and counted beforehand (a tokenised list's slot).
  PTListItemInfoList applyComboRecords(const std::string& listkey, const std::vector<TListItemInfo>& items,
                                       int32_t sceneIndex, const std::string& vclID, const std::string& item_format,
                                       const std::string& queryField);
  void reUpdateItemChildCount(PTListItemInfoList list);
  void reUpdateItemChildCountLegacy(PTListItemInfoList list);

  void clearItemInfoSource(PTListItemInfoList list);  // items back to the pool, lookups stale
  void ensureAncestorIndex(PTListItemInfoList list, const std::string& codeformat);
  void ensureQueryCache(PTListItemInfoList list, const std::string& queryField);
  void buildListQueryCache(PTListItemInfoList list, const std::string& queryField);
  std::string cachedHzToPy(const std::string& s);

  // Toggles one item of a check-box tree and marks its ancestors; the checked ids.
  std::string listItemCheckByID(const std::string& listkey, int32_t id);
  std::string listItemCheckAll(const std::string& listkey, bool checkAll);
  // " [key ptr=… n=… t0=…]" for the opening-balance import's lists; "(none)" without any.
  std::string dumpKeysForBeginImport();

  size_t pinyinCacheSize();
  int32_t pooledInUse();  // item records lent to lists

 private:
  // Under the lock.
  PTListItemInfoList findOrCreate(const std::string& listkey);
  // Found or made, emptied and given the build's settings (a query field only when set).
  PTListItemInfoList startBuild(const std::string& listkey, int32_t sceneIndex, const std::string& vclID,
                                const std::string& item_format, const std::string& queryField);

  bool FLive = false;
  TVekPool<PTListItemInfo> FPoolListItemInfo;
  std::vector<std::pair<std::string, std::unique_ptr<TListItemInfoList>>> FLists;  // creation order
  std::unordered_map<std::string, PTListItemInfoList> FListItemDict;
  std::unordered_map<std::string, std::string> FPinyinCache;
};

// The one manager of the program.
TListItemManager& ListItemManager();

// Installs the page model's display-list hooks (findList and the two check operations).
void installDisplayListHooks();
