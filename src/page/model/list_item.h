#pragma once
// The display lists of pickers, comboboxes, lists and trees: one item record and one list
// record, as the element code reads them. The display-list manager of the page engine owns
// the lists and lends them by list key through the page-model hooks; a pointer taken from a
// list is valid until that list is next rebuilt.
//
// One recursive lock guards every list's contents and lookups together with the manager
// (displayListLock). The list operations below take it; code that walks a list's items
// holds it for the walk through displayListGuard(). Nothing that may wait for another
// thread is called while it is held; a page's picker lock comes before it, never after.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/vek_array.h"
#include "page/model/dom_font.h"
#include "page/model/ico_style.h"
#include "page/model/value_types.h"

std::recursive_mutex& displayListLock();
using TDisplayListGuard = std::unique_lock<std::recursive_mutex>;
inline TDisplayListGuard displayListGuard() { return TDisplayListGuard(displayListLock()); }

struct TListItemInfo {
  int32_t id = 0;
  std::string text;
  int32_t level = 0;        // tree level, 1 = top
  int32_t child_count = 0;  // 1 when the list holds a direct child
  int32_t parent_id = 0;
  std::string code;  // a descendant's code begins with its ancestors' codes
  uint64_t client_sn = 0;
  std::string user_code;
  std::string jsonText, jsonName, jsonTitle, jsonTitleFull;  // the raw members
  TDomStyleFont font;     // only its colour is read from the row ("font_color")
  TDomIcoStyle leftico;   // only its name is read from the row ("leftico", else "ico")
  uint8_t checked = 0;    // 0 unchecked, 1 checked, 2 partly checked
  TDomLayout checkedIcoLayout = dl_left;  // set by the list drawers
  bool excepand = false;  // the item's children are shown
  TDomLayout excepandIcoLayout = dl_left;
  TDomIcoStyle excepandIco;
  std::string data;  // the item's row as JSON text; its "child_count" follows child_count
  int32_t handle = 0;
  bool fontColorSet = false;  // font's colour came from "font_color"
  std::string queryMemo;      // lower-cased search text: "|" + value + "|" ...
  std::string queryCode;      // code values for prefix search, joined by "|"
  uint8_t _flag = 0;          // picker search scratch: 1 matched, 2 shown

  void init() { *this = TListItemInfo(); }
  void assigned(const TListItemInfo& v) { *this = v; }
  // The item's own field as text for "id", "code", "text", "name", "title", "title_full",
  // "user_code", "client_sn", "level", "child_count", "parent_id" and "handle" (numbers in
  // decimal); false with value "" for any other key (the caller then looks in data).
  bool tryFieldText(std::string_view key, std::string& value) const;
};
using PTListItemInfo = TListItemInfo*;

struct TListItemInfoList {
  int32_t sceneIndex = 0;  // the cache scene the rows came from; 0 otherwise
  std::string vclID;       // region id of the element or picker showing the list
  std::string item_format;
  std::string query_field;  // kept across rebuilds that pass none
  int32_t listVersion = 0;  // raised by every content change
  int32_t queryCacheVersion = -1;
  std::string selectedVclID;
  TVekArray<PTListItemInfo> list;  // the items in list order
  TVekArray<int32_t> show;         // indexes into list of the shown items, in display order
  // Lookups, each tied to the listVersion it was built for (-1: stale).
  std::unique_ptr<std::unordered_map<std::string, int32_t>> idIndex;
  int32_t idIndexVersion = -1;
  std::unique_ptr<std::unordered_map<std::string, std::string>> showTextCache;
  int32_t showTextCacheVersion = -1;
  std::vector<std::vector<int32_t>> ancestorIdx;  // per item, earlier items above it, nearest first
  int32_t ancestorIdxVersion = -1;
  std::string ancestorIdxFormat;

  // Both arrays live and empty, the lookups stale; scene, region id and format are kept.
  void init();
  void clearItemInfoShow() { show.SetCount(0); }
  // Null when index is outside the list.
  PTListItemInfo itemByIndex(int32_t index);
  void markListChanged();    // listVersion + 1, lookups stale
  void invalidateLookups();  // stale and emptied, kept allocated
  void freeLookups();
  bool hasExpandChild();
  void ensureIdIndex();
  // The first item with that id (decimal text); null for "" or none.
  PTListItemInfo findByIdKey(const std::string& idKey);
  bool peekShowText(const std::string& idKey, const std::string& fmt, std::string& text);
  void putShowText(const std::string& idKey, const std::string& fmt, const std::string& text);
};
using PTListItemInfoList = TListItemInfoList*;
