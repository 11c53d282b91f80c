/*
 * Keeps the display lists by key and fills them from JSON rows, style strings or ready records.
 * The items come from one pool: a rebuild returns a list's old items first, then takes new ones,
 * counts children where needed, marks the list changed and builds its query cache. The work is
 * done under the display list guard, which methods take again when they call each other, so it has
 * to allow nested use by one thread. Derived data such as the ancestor index and the query cache
 * carries the list version it was built for and is rebuilt when that no longer matches.
 */
#include "page/engine/list_manager.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "cache/code_levels.h"
#include "page/engine/list_child_count.h"
#include "page/engine/list_tokens.h"
#include "page/model/color.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/pinyin.h"
#include "runtime/profiling.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using nlohmann::ordered_json;

namespace {
// A member exactly as the row has it (strings as their text, other values as JSON, null and
// absent as ""), without the text-name-title rule of getJsonText.
std::string ownMemberText(const ordered_json& obj, const char* key) {
  if (!obj.is_object()) return {};
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_string()) return it->get_ref<const std::string&>();
  return it->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Fills one pooled item from a JSON row. Some members are read twice: through getJsonText with its
// own rules for the item, and as the row has them for the query cache.
void fillListItem(TListItemInfo& item, const ordered_json& element, int32_t id) {
  const ordered_json* obj = &element;
  item.id = id;
  item.text = getJsonText(obj, "text", "");
  item.level = getJsonInt(obj, "level", 0);
  // Levels start at 1, so a missing, zero or negative level counts as the top level.
  if (item.level <= 0) item.level = 1;
  item.child_count = getJsonInt(obj, "child_count", 0);
  item.code = getJsonText(obj, "code", "");
  item.client_sn = static_cast<uint64_t>(getJsonInt64Ex(obj, "client_sn", 0));
  item.user_code = ownMemberText(element, "user_code");
  item.jsonText = ownMemberText(element, "text");
  item.jsonName = ownMemberText(element, "name");
  item.jsonTitle = ownMemberText(element, "title");
  item.jsonTitleFull = ownMemberText(element, "title_full");
  item.leftico.name = getJsonText(obj, "leftico", "");
  // "ico" is only the fallback for a row that has no "leftico".
  if (item.leftico.name.empty()) item.leftico.name = getJsonText(obj, "ico", "");
  item.parent_id = getJsonInt(obj, "parent_id", 0);
  // The whole row is kept as text, so members without a field of their own can still be queried
  // later. The child-count pass writes its result into this text as well.
  item.data = element.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  item.handle = getJsonInt(obj, "handle", 0);
  const std::string color = getJsonText(obj, "font_color", "");
  // The flag tells a colour given by the row from the item's own default; without one the font
  // colour is not touched.
  item.fontColorSet = !color.empty();
  if (item.fontColorSet) item.font.color = ParseColorText(color);
  item.checked = static_cast<uint8_t>(getJsonInt(obj, "checked", 0));
  item.excepand = false;
}

uint64_t nowMicros() { return m0NowMicros(); }

// The result is a separate vector of pointers, so the list itself may be cut or refilled while a
// caller loops over it.
std::vector<PTListItemInfo> itemsOf(PTListItemInfoList list) { return list->list.values(); }

std::string joinIds(const std::vector<int32_t>& ids) {
  std::string out;
  for (int32_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}
}  // namespace

// Splits a text such as "name(c)|code" into fields: here name with the chinese flag set and code
// without it. Parts are trimmed, and empty ones between two bars or at the ends are dropped.
std::vector<TQueryListItemField> parseQueryFields(std::string_view queryField) {
  std::vector<TQueryListItemField> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = queryField.find('|', start);
    const std::string_view part =
        TrimBlanks(queryField.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (!part.empty()) {
      TQueryListItemField f;
      // The suffix is compared without regard to case and cut off the field name. It makes the
      // query cache add the pinyin initials of the value.
      f.chinese = part.size() >= 3 && asciiSameText(part.substr(part.size() - 3), "(c)");
      f.field = std::string(f.chinese ? part.substr(0, part.size() - 3) : part);
      fields.push_back(std::move(f));
    }
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

// The caller supplies the records through take, which is called once for each accepted row and
// must return a usable item. That way the same reader can fill items from different sources. The
// result tells text that is not JSON from JSON that is not an array.
TListJsonShape readListItemsJson(std::string_view text, const std::function<TListItemInfo*()>& take) {
  const ordered_json parsed = ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return TListJsonShape::notJson;
  if (!parsed.is_array()) return TListJsonShape::notArray;
  std::unordered_set<int32_t> seen;
  for (const ordered_json& element : parsed) {
    if (element.is_null()) continue;
    const int32_t id = getJsonInt(&element, "id", 0);
    // The first row with an id wins and later ones are ignored. Rows without an id all read as 0,
    // so only the first of those is taken.
    if (!seen.insert(id).second) continue;
    fillListItem(*take(), element, id);
  }
  return TListJsonShape::array;
}

// ---- the manager ----

TListItemManager& ListItemManager() {
  // Built on the first call and destroyed at exit, which is when the destructor below runs.
  static TListItemManager manager;
  return manager;
}

TListItemManager::~TListItemManager() {
  // At exit, when the host did not finalise: no other thread is left, and the lock and the
  // token table may be gone already.
  if (!FLive) return;
  for (auto& [key, list] : FLists) {
    list->list.Finalize();
    list->show.Finalize();
  }
  FPoolListItemInfo.Finalize();
}

void TListItemManager::init() {
  TDisplayListGuard g = guard();
  // A second call while the manager is live does nothing, so the pool keeps its items and its
  // procedures.
  if (FLive) return;
  FPoolListItemInfo.Initialize(sl_small);
  FPoolListItemInfo.SetCreateNewProc([] { return new TListItemInfo(); });
  FPoolListItemInfo.SetClearItemDataProc([](PTListItemInfo& item) {
    if (item) item->init();
  });
  FPoolListItemInfo.SetFreeItemProc([](PTListItemInfo& item) {
    delete item;
    item = nullptr;
  });
  FLive = true;
  m7bInitTable();
}

// Takes down in order: items go back to the pool, then the lists and the dictionaries are emptied,
// and the pool goes last because the lists point to its items. The inner block releases the guard
// before the token table is freed. A call when the manager is not live returns without doing
// anything.
void TListItemManager::Finalize() {
  {
    TDisplayListGuard g = guard();
    if (!FLive) return;
    for (auto& [key, list] : FLists) {
      clearItemInfoSource(list.get());
      list->freeLookups();
      list->list.Finalize();
      list->show.Finalize();
    }
    FLists.clear();
    // The dictionary holds plain pointers to lists owned by FLists, so the two are cleared
    // together under the same guard.
    FListItemDict.clear();
    FPinyinCache.clear();
    FPoolListItemInfo.Finalize();
    FLive = false;
  }
  m7bFreeTable();
}

// The caller holds the item until it hands it back through returnOnePointer or adds it to a list,
// whose clearing then returns it.
PTListItemInfo TListItemManager::getOnePointer() {
  TDisplayListGuard g = guard();
  return FPoolListItemInfo.getOnePointer();
}

void TListItemManager::returnOnePointer(PTListItemInfo node) {
  if (!node) return;
  TDisplayListGuard g = guard();
  FPoolListItemInfo.returnOnePointer(node);
}

// Looks the key up exactly as given and returns null for an unknown one. The guard ends with the
// call, so the caller needs its own guard to keep the list from changing while it uses it.
PTListItemInfoList TListItemManager::findList(const std::string& listkey) {
  TDisplayListGuard g = guard();
  const auto it = FListItemDict.find(listkey);
  return it == FListItemDict.end() ? nullptr : it->second;
}

// Creating a list changes both containers without taking the guard here, so callers must hold it
// already.
PTListItemInfoList TListItemManager::findOrCreate(const std::string& listkey) {
  if (PTListItemInfoList found = findList(listkey)) return found;
  auto list = std::make_unique<TListItemInfoList>();
  list->init();
  PTListItemInfoList made = list.get();
  // FLists owns the list through a unique_ptr, so the address kept in the dictionary stays valid
  // when FLists grows.
  FLists.emplace_back(listkey, std::move(list));
  FListItemDict.emplace(listkey, made);
  return made;
}

// Common start of a rebuild: the list is found or made, emptied and given its new settings. It
// does not mark the list changed; the caller does that once the items are in. The guard must be
// held from before this call until then, or another thread could meet a half-filled list.
PTListItemInfoList TListItemManager::startBuild(const std::string& listkey, int32_t sceneIndex,
                                                const std::string& vclID, const std::string& item_format,
                                                const std::string& queryField) {
  PTListItemInfoList list = findOrCreate(listkey);
  clearItemInfoSource(list);
  list->selectedVclID.clear();
  list->item_format = item_format;
  list->vclID = vclID;
  list->sceneIndex = sceneIndex;
  // An empty query field keeps the one set earlier, so a refresh need not repeat it.
  if (!queryField.empty()) list->query_field = queryField;
  return list;
}

PTListItemInfoList TListItemManager::createList(const std::string& listkey) {
  TDisplayListGuard g = guard();
  PTListItemInfoList list = findOrCreate(listkey);
  clearItemInfoSource(list);
  list->selectedVclID.clear();
  list->markListChanged();
  return list;
}

bool TListItemManager::existListItem(const std::string& listkey) {
  TDisplayListGuard g = guard();
  return FListItemDict.count(utf8LowerCase(listkey)) > 0;
}

int32_t TListItemManager::getListShowCount(const std::string& listkey) {
  TDisplayListGuard g = guard();
  PTListItemInfoList list = findList(listkey);
  return list ? list->show.Count() : 0;
}

void TListItemManager::clearItemInfoSource(PTListItemInfoList list) {
  if (!list) return;
  TDisplayListGuard g = guard();
  // Items go back to the pool from list alone, and show is simply cut to 0. After this the pool
  // may give the same records out for other rows, so no one may keep item pointers across a clear.
  for (PTListItemInfo item : itemsOf(list)) FPoolListItemInfo.returnOnePointer(item);
  list->list.SetCount(0);
  list->show.SetCount(0);
  list->invalidateLookups();
}

PTListItemInfoList TListItemManager::updateListItem(const std::string& listkey, const std::string& jsonstring,
                                                    int32_t sceneIndex, const std::string& vclID,
                                                    const std::string& item_format, const std::string& queryField) {
  // A token stands for rows kept elsewhere and is not JSON, so it must be sorted out before any
  // parsing and before the list is emptied.
  if (isM7bToken(jsonstring)) return m7bUpdateListItem(listkey, jsonstring, sceneIndex, vclID, item_format, queryField);
  // Read once, so that all the time stamps of one call are either taken or left out together.
  const bool profiling = m0Enabled();
  const uint64_t started = profiling ? nowMicros() : 0;
  TDisplayListGuard g = guard();
  PTListItemInfoList list = startBuild(listkey, sceneIndex, vclID, item_format, queryField);
  // Each item is added to the list before the reader fills it. The guard held here keeps others
  // that take it from seeing the unfinished item.
  const TListJsonShape shape = readListItemsJson(jsonstring, [&] {
    PTListItemInfo item = FPoolListItemInfo.getOnePointer();
    list->list.Add(item);
    return item;
  });
  // The list has been emptied by now, so text that is not JSON leaves no rows. JSON that is not an
  // array goes on as an empty list.
  if (shape == TListJsonShape::notJson) return list;
  const uint64_t parsed = profiling ? nowMicros() : 0;
  // The order matters: the child counts rewrite the data text that the query cache may parse, and
  // the cache stamps itself with the list version, so it is built after the list has been marked
  // changed.
  fillChildCounts(itemsOf(list));
  const uint64_t counted = profiling ? nowMicros() : 0;
  list->markListChanged();
  if (!list->query_field.empty()) buildListQueryCache(list, list->query_field);
  if (profiling) {
    const uint64_t done = nowMicros();
    // Slot 20 takes the whole call, 21 the time up to the end of reading and 22 the child counts.
    // Slot 23 takes the rest, and only when a query field is set, since without one no cache is
    // built.
    m0AddTime(20, done - started);
    m0AddTime(21, parsed - started);
    m0AddTime(22, counted - parsed);
    if (!list->query_field.empty()) m0AddTime(23, done - counted);
    m0AddCount(24, 1);
    m0AddCount(25, list->list.Count());
  }
  return list;
}

PTListItemInfoList TListItemManager::UpdateListItemByStyleString(const std::string& domid, const std::string& listkey,
                                                                 const std::string& itemstyle) {
  PTListItemInfoList list = nullptr;
  {
    // The guard covers only this block. The script callbacks below run without it, so a callback
    // that comes back to the lists does not do so under this lock.
    TDisplayListGuard g = guard();
    list = findOrCreate(listkey);
    clearItemInfoSource(list);
    // An empty style leaves an empty list and returns from here, without the two script callbacks.
    if (itemstyle.empty()) {
      list->markListChanged();
      return list;
    }
    size_t start = 0;
    // Items are separated by commas and their words by blanks. "id_5 Apple, id_6 Pear" gives two
    // items, the first with id 5, text Apple and the data {"id":5,"text":"Apple"}.
    for (;;) {
      const size_t comma = itemstyle.find(',', start);
      const std::string_view itemText = TrimBlanks(std::string_view(itemstyle).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!itemText.empty()) {
        PTListItemInfo item = FPoolListItemInfo.getOnePointer();
        std::string members;
        size_t from = 0;
        for (;;) {
          const size_t blank = itemText.find(' ', from);
          const std::string_view word = TrimBlanks(
              itemText.substr(from, blank == std::string_view::npos ? std::string_view::npos : blank - from));
          if (!word.empty()) {
            if (!members.empty()) members += ',';
            if (word.rfind("id_", 0) == 0) {
              // An id that is not a number becomes 0, and the data text receives that same value,
              // so record and data agree.
              item->id = TextToInt32Def(word.substr(3), 0);
              members += "\"id\":" + std::to_string(item->id);
            } else {
              item->text = std::string(word);
              // Escaped: a quote or backslash in a word would corrupt every reader of data.
              members += "\"text\":\"" + jsonEscapeText(word) + "\"";
            }
          }
          if (blank == std::string_view::npos) break;
          from = blank + 1;
        }
        // An entry with only an id, or with no usable word, is not shown. Its item must go back to
        // the pool, as no list would return it later.
        if (item->text.empty()) {
          FPoolListItemInfo.returnOnePointer(item);
        } else {
          item->data = "{" + members + "}";
          item->client_sn = 0;
          item->user_code.clear();
          // These items do not pass through fillListItem, so the fields the query cache reads are
          // set by hand: the text is the only searchable member.
          item->jsonText = item->text;
          item->jsonName.clear();
          item->jsonTitle.clear();
          item->jsonTitleFull.clear();
          list->list.Add(item);
        }
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    list->markListChanged();
  }
  callJavaScript("OnInputComboboxListSetDoneByStyleItem_" + domid, {});
  callJavaScript("OnInputComboboxListSetDoneByStyleItem", {domid});
  return list;
}

// Fills the list from finished records, copying each into a pooled item, so the caller keeps its
// own vector. No child-count pass runs here; the records bring their values with them.
PTListItemInfoList TListItemManager::applyComboRecords(const std::string& listkey,
                                                       const std::vector<TListItemInfo>& items, int32_t sceneIndex,
                                                       const std::string& vclID, const std::string& item_format,
                                                       const std::string& queryField) {
  TDisplayListGuard g = guard();
  PTListItemInfoList list = startBuild(listkey, sceneIndex, vclID, item_format, queryField);
  for (const TListItemInfo& from : items) {
    PTListItemInfo item = FPoolListItemInfo.getOnePointer();
    item->assigned(from);
    list->list.Add(item);
  }
  list->markListChanged();
  if (!list->query_field.empty()) buildListQueryCache(list, list->query_field);
  return list;
}

void TListItemManager::reUpdateItemChildCount(PTListItemInfoList list) {
  if (!list) return;
  TDisplayListGuard g = guard();
  fillChildCounts(itemsOf(list));
}

// Runs the pairwise pass whatever the switch says, whereas reUpdateItemChildCount lets the switch
// choose.
void TListItemManager::reUpdateItemChildCountLegacy(PTListItemInfoList list) {
  if (!list) return;
  TDisplayListGuard g = guard();
  childCountPassLegacy(itemsOf(list));
}

void TListItemManager::ensureAncestorIndex(PTListItemInfoList list, const std::string& codeformat) {
  if (!list) return;
  TDisplayListGuard g = guard();
  const std::vector<PTListItemInfo> items = itemsOf(list);
  // The index is reused only if the list version, the code format and the number of items all
  // match; a different format can give the same codes other ancestors.
  if (list->ancestorIdxVersion == list->listVersion && list->ancestorIdxFormat == codeformat &&
      list->ancestorIdx.size() == items.size())
    return;
  list->ancestorIdx.assign(items.size(), {});
  for (size_t i = 0; i < items.size(); ++i) {
    // Items on level 1 have no ancestors and keep an empty entry, so the index still has one entry
    // per item.
    if (items[i]->level <= 1) continue;
    // Walks back from the item, so the indices are stored in falling order, with the nearest
    // ancestor first. Only earlier items are examined: a parent placed after its child is not
    // found.
    for (size_t n = i; n-- > 0;)
      if (CodeUnderParent(items[i]->code, items[n]->code, true, codeformat))
        list->ancestorIdx[i].push_back(int32_t(n));
  }
  list->ancestorIdxVersion = list->listVersion;
  list->ancestorIdxFormat = codeformat;
}

void TListItemManager::ensureQueryCache(PTListItemInfoList list, const std::string& queryField) {
  if (!list) return;
  TDisplayListGuard g = guard();
  // A rebuild happens when another field list is asked for or when the list has changed since the
  // last build. An empty queryField does not by itself count as another one.
  if ((!queryField.empty() && queryField != list->query_field) || list->queryCacheVersion != list->listVersion)
    buildListQueryCache(list, queryField);
}

// Gives each item two search texts: queryCode with its codes and queryMemo with all the other
// fields. With no fields the items are left alone, but the list still gets its new version stamp.
void TListItemManager::buildListQueryCache(PTListItemInfoList list, const std::string& queryField) {
  if (!list) return;
  TDisplayListGuard g = guard();
  list->query_field = queryField;
  const std::vector<TQueryListItemField> fields = parseQueryFields(queryField);
  if (!fields.empty()) {
    for (PTListItemInfo item : itemsOf(list)) {
      // Each value ends with a bar and the text starts with one, so values never run into each
      // other: two values a and b give "|a|b|".
      item->queryMemo = "|";
      item->queryCode.clear();
      ordered_json data;
      // The data text is parsed at most once per item, and only when a field is not among the
      // members kept in the record.
      bool parsed = false;
      for (const TQueryListItemField& f : fields) {
        std::string value;
        // These values come from the record, which spares the parsing. The comparison is exact, so
        // "Code" goes to the data text here, yet the check below, which ignores case, still files
        // it under queryCode.
        if (f.field == "code") value = item->code;
        else if (f.field == "user_code") value = item->user_code;
        else if (f.field == "text") value = item->jsonText;
        else if (f.field == "name") value = item->jsonName;
        else if (f.field == "title") value = item->jsonTitle;
        else {
          if (!parsed) {
            parsed = true;
            if (!item->data.empty()) data = ordered_json::parse(item->data, nullptr, false);
          }
          value = getJsonText(&data, f.field, "");
        }
        if (asciiSameText(f.field, "code") || asciiSameText(f.field, "user_code")) {
          if (value.empty()) continue;
          if (item->queryCode.empty()) item->queryCode = value;
          else if (("|" + item->queryCode + "|").find("|" + value + "|") == std::string::npos)
            item->queryCode += "|" + value;
          continue;
        }
        item->queryMemo += value + "|";
        if (f.chinese) item->queryMemo += cachedHzToPy(value) + "|";
      }
      // Only queryMemo is put in lower case, so a search in it has to use lower-case text.
      // queryCode keeps its case.
      item->queryMemo = utf8LowerCase(item->queryMemo);
    }
  }
  list->queryCacheVersion = list->listVersion;
}

// The initials are computed once per distinct text and kept until Finalize, so rebuilding a list
// with the same names costs only lookups.
std::string TListItemManager::cachedHzToPy(const std::string& s) {
  if (s.empty()) return {};
  TDisplayListGuard g = guard();
  const auto it = FPinyinCache.find(s);
  if (it != FPinyinCache.end()) return it->second;
  return FPinyinCache.emplace(s, getPinyinInitials(s)).first->second;
}

size_t TListItemManager::pinyinCacheSize() {
  TDisplayListGuard g = guard();
  return FPinyinCache.size();
}

int32_t TListItemManager::pooledInUse() {
  TDisplayListGuard g = guard();
  // Before init and after Finalize the pool is not in use and the answer is 0.
  return FLive ? FPoolListItemInfo.GetCount() - FPoolListItemInfo.GetIdleCount() : 0;
}

// ---- check-box trees ----

std::string TListItemManager::listItemCheckByID(const std::string& listkey, int32_t id) {
  // Toggles one item and carries the mark down to its descendants and up to its ancestors. It
  // relies on list order: descendants must directly follow their ancestor, as each run ends at the
  // first code that does not start with the ancestor's. The marks are 0 open, 1 checked and 2
  // partly checked.
  TDisplayListGuard g = guard();
  PTListItemInfoList list = findList(listkey);
  if (!list) return {};
  const std::vector<PTListItemInfo> items = itemsOf(list);
  size_t at = 0;
  while (at < items.size() && items[at]->id != id) ++at;
  if (at < items.size()) {
    TListItemInfo& toggled = *items[at];
    // Only an open item becomes checked; a checked or partly checked one is cleared.
    const uint8_t mark = toggled.checked == 0 ? 1 : 0;
    toggled.checked = mark;
    // An item without a code is toggled alone, since an empty prefix would match every item after
    // it.
    if (!toggled.code.empty()) {
      for (size_t k = at + 1; k < items.size() && items[k]->code.starts_with(toggled.code); ++k)
        items[k]->checked = mark;
      // Ancestors from the nearest back: each from the run of its descendants after it.
      for (size_t a = at; a-- > 0;) {
        TListItemInfo& ancestor = *items[a];
        if (!toggled.code.starts_with(ancestor.code)) continue;
        // A partly checked item counts as both open and checked. Marks 1 and 0 below an ancestor
        // therefore give 2, all 1 gives 1 and all 0 gives 0. Going from the nearest ancestor
        // outwards matters, because the run of an outer ancestor includes the inner ones, whose
        // marks must be up to date by then.
        bool someOpen = false, someChecked = false;
        for (size_t k = a + 1; k < items.size() && items[k]->code.starts_with(ancestor.code); ++k) {
          const uint8_t m = items[k]->checked;
          someOpen = someOpen || m == 0 || m == 2;
          someChecked = someChecked || m == 1 || m == 2;
        }
        ancestor.checked = someOpen && someChecked ? 2 : (someChecked ? 1 : 0);
      }
    }
  }
  list->markListChanged();
  // The result lists every checked item of the list, not just those changed now. Partly checked
  // ones are left out.
  std::vector<int32_t> ids;
  for (PTListItemInfo item : items)
    if (item->checked == 1) ids.push_back(item->id);
  return joinIds(ids);
}

std::string TListItemManager::listItemCheckAll(const std::string& listkey, bool checkAll) {
  TDisplayListGuard g = guard();
  PTListItemInfoList list = findList(listkey);
  if (!list) return {};
  std::vector<int32_t> ids;
  for (PTListItemInfo item : itemsOf(list))
    if (item->id > 0) {
      item->checked = checkAll ? 1 : 0;
      ids.push_back(item->id);
    }
  list->markListChanged();
  // Clearing all marks returns an empty text, although ids has been collected.
  return checkAll ? joinIds(ids) : std::string();
}

std::string TListItemManager::dumpKeysForBeginImport() {
  TDisplayListGuard g = guard();
  std::string out;
  for (const auto& [key, list] : FLists) {
    bool wanted = false;
    // A list is reported when its key contains one of these parts anywhere.
    for (const char* part : {"issue_list", "aux_type_list", "begin_issue", "begin_aux"})
      wanted = wanted || key.find(part) != std::string::npos;
    if (!wanted) continue;
    // An empty list has no first item, so its first text is printed as empty.
    const PTListItemInfo first = list->itemByIndex(0);
    out += " [" + key + " ptr=" + std::to_string(reinterpret_cast<uintptr_t>(list.get())) +
           " n=" + std::to_string(list->list.Count()) + " t0=" + (first ? first->text : std::string()) + "]";
  }
  return out.empty() ? "(none)" : out;
}

// Lets the page model reach the lists through function hooks instead of calling the manager
// directly. Nothing is captured: each call fetches the manager anew. The two update hooks drop the
// returned list, so a caller that needs it has to ask findList.
void installDisplayListHooks() {
  g_pageModelHooks.findList = [](const std::string& key) { return ListItemManager().findList(key); };
  g_pageModelHooks.listItemCheckByID = [](const std::string& key, int32_t id) {
    return ListItemManager().listItemCheckByID(key, id);
  };
  g_pageModelHooks.listItemCheckAll = [](const std::string& key, bool checkAll) {
    return ListItemManager().listItemCheckAll(key, checkAll);
  };
  g_pageModelHooks.updateListItem = [](const std::string& key, const std::string& json, int32_t scene,
                                       const std::string& vclID, const std::string& format, const std::string& query) {
    ListItemManager().updateListItem(key, json, scene, vclID, format, query);
  };
  g_pageModelHooks.createList = [](const std::string& key) { return ListItemManager().createList(key); };
  g_pageModelHooks.getOnePointer = [] { return ListItemManager().getOnePointer(); };
  g_pageModelHooks.reUpdateItemChildCount = [](TListItemInfoList* list) {
    ListItemManager().reUpdateItemChildCount(list);
  };
  g_pageModelHooks.clearItemInfoSource = [](TListItemInfoList* list) { ListItemManager().clearItemInfoSource(list); };
  g_pageModelHooks.isM7bToken = [](const std::string& text) { return isM7bToken(text); };
  g_pageModelHooks.m7bUpdateListItem = [](const std::string& key, const std::string& text, int32_t scene,
                                          const std::string& vclID, const std::string& format,
                                          const std::string& query) {
    m7bUpdateListItem(key, text, scene, vclID, format, query);
  };
  g_pageModelHooks.m7bDiscard = [](const std::string& token) { m7bDiscard(token); };
}
