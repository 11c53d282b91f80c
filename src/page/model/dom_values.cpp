// What an element shows and holds from its display list: list keys, shown texts by data
// type, placeholder formats, tree show indexes, check marks, typed dates and picked items.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "page/model/dom.h"
#include "page/model/dom_tree.h"
#include "page/model/list_item.h"
#include "page/model/page_hooks.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "runtime/datetime_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using nlohmann::ordered_json;

namespace {
constexpr const char* kSerialInput = "d_sn_1";
constexpr const char* kSheetList = "excel_sheet_list";
constexpr size_t kLoggedValueCharacters = 60;

// Relies on the date types standing next to each other in the enumeration; a type inserted between
// dt_datetime and dt_time would count as a date here.
bool isDateType(TInputDataType t) { return t >= dt_datetime && t <= dt_time; }

// Malformed text gives a discarded value instead of an exception. It is no object, so the
// is_object tests of the callers cover that case too.
ordered_json parseJson(std::string_view text) { return ordered_json::parse(text, nullptr, false); }

// A member's text: strings as they are, integers in decimal, other numbers in their
// shortest round-trip text, Booleans as "true" or "false", objects and arrays as compact
// JSON, null (and a missing member) as "".
std::string jsonValueText(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::string: return v.get_ref<const std::string&>();
    case ordered_json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    // Unsigned numbers have their own case, so values above the signed 64-bit range keep their
    // digits.
    case ordered_json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case ordered_json::value_t::number_float: return shortestDoubleText(v.get<double>());
    case ordered_json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case ordered_json::value_t::object:
    // The replace handler puts a substitute character where the text is not valid UTF-8; the
    // default handler would throw.
    case ordered_json::value_t::array: return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    default: return {};
  }
}

std::string memberText(const ordered_json* jo, const std::string& name) {
  // Also covers discarded and null values, so callers can pass a parse result straight in. The key
  // must match exactly, and names from fillPlaceholders arrive in lower case.
  if (!jo || !jo->is_object()) return {};
  const auto it = jo->find(name);
  return it == jo->end() ? std::string() : jsonValueText(*it);
}

std::string firstMember(const ordered_json* jo, std::initializer_list<const char*> names) {
  // The order of the names is their priority. A member that is missing, null or empty lets the
  // next one have its turn.
  for (const char* name : names)
    if (std::string v = memberText(jo, name); !v.empty()) return v;
  return {};
}

// Fills "[name]" placeholders left to right; the scan goes on after each inserted value,
// so a value is never read as a placeholder, and a "[" without "]" ends it. Empty when no
// placeholder gave a value.
template <class ValueOf>
std::string fillPlaceholders(std::string_view format, ValueOf&& valueOf) {
  // With code "A1" and text "[x]", "[code]-[text]" becomes "A1-[x]": the scan resumes at 2 after
  // the first value and at 6 after the second. If both values are empty the result is empty, not a
  // stray "-"; a format without placeholders gives empty text as well.
  std::string result(format);
  bool any = false;
  for (size_t from = 0;;) {
    const size_t open = result.find('[', from);
    if (open == std::string::npos) break;
    const size_t close = result.find(']', open + 1);
    if (close == std::string::npos) break;
    const std::string value = valueOf(asciiLowerCase(std::string_view(result).substr(open + 1, close - open - 1)));
    if (!value.empty()) any = true;
    result.replace(open, close - open + 1, value);
    from = open + value.size();
  }
  return any ? result : std::string();
}

std::vector<PTListItemInfo> itemsOf(TListItemInfoList* list) {
  // A null list gives an empty vector, so loops need no check of their own. The items still belong
  // to the list, which is why callers hold displayListGuard while they use them.
  return list ? list->list.values() : std::vector<PTListItemInfo>();
}

bool beginsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string pageName(TPageModelPage* page) {
  if (!page) return {};
  // The page's file name is preferred; GetworkName is asked when that is blank.
  std::string name(TrimBlanks(page->pageFileName()));
  if (name.empty()) name = std::string(TrimBlanks(page->GetworkName()));
  return name;
}

std::string firstStyleValue(TPooledHolder<PTStyle>& styles, const char* key) {
  for (int32_t i = 0, n = styles.size(); i < n; ++i)
    if (PTStyle s = styles.at(i); s && s->key == key) return std::string(TrimBlanks(s->code_value));
  return {};
}

// The checked texts of a multi-select combobox; a checked item under a checked ancestor
// (an earlier checked code that begins its own) is left to the ancestor.
std::string checkedTexts(TListItemInfoList* list) {
  TDisplayListGuard g = displayListGuard();
  std::string out;
  std::unordered_set<std::string> checkedCodes;
  for (PTListItemInfo item : itemsOf(list)) {
    if (!item || item->checked != 1) continue;
    bool underChecked = false;
    // Tests each proper prefix of the code: with "01" and "0102" both checked, the prefix "01" is
    // found and the second text is dropped. The full code is not among the prefixes, so two items
    // with equal codes do not hide each other.
    if (!item->code.empty())
      for (size_t n = 1; n < item->code.size() && !underChecked; ++n)
        underChecked = checkedCodes.count(item->code.substr(0, n)) > 0;
    // Entered before the text is tested, so a checked item without text still covers the items
    // below it.
    if (!item->code.empty()) checkedCodes.insert(item->code);
    if (underChecked || item->text.empty()) continue;
    if (!out.empty()) out += ',';
    out += item->text;
  }
  return out;
}

int32_t clampedTimePart(const std::string& time, size_t start) {
  // Reads two characters from a zero-based start: "08:30:15" gives 8, 30 and 15 at 0, 3 and 6.
  // Text that is no number and negative values become 0.
  return std::max(0, TextToInt32Def(utf8Copy(time, start, 2), 0));
}
}  // namespace

std::string TDom::asListKey() {
  // Held as a shared pointer so that the page stays alive while its names are read.
  std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  const std::string& tag = base.LabelName;
  std::string key;
  if (asciiSameText(tag, "list") || asciiSameText(tag, "timeline")) {
    std::string listkey(TrimBlanks(drawStyle.listkey));
    // The computed draw style comes first, then the current styles, then code_style.
    if (listkey.empty()) listkey = firstStyleValue(curStyle, "list-key");
    if (listkey.empty()) listkey = firstStyleValue(code_style, "list-key");
    // On page "home.html", a list with id "L1" and list key "A" ends up as "home.html|l1|a". The
    // id stays part of the key, so two lists on a page can use the same list key.
    key = pageName(page.get()) + "|" + std::string(TrimBlanks(base.ID));
    if (!listkey.empty()) key += "|" + listkey;
  } else if (!drawStyle.listkey.empty()) {
    // Taken without page or id, so elements with the same list key share one list wherever they
    // are.
    key = drawStyle.listkey;
  } else {
    key = page ? page->GetworkName() + "|" + base.ID : base.ID;
  }
  // The whole key is lowered, so ids and list keys that differ just in ASCII case lead to the same
  // list.
  return asciiLowerCase(key);
}

TListItemInfoList* TDom::listOfDom() { return listManagerFindList(asListKey()); }

std::string TDom::getHtmlText(bool onlyText) const {
  (void)onlyText;
  return htmltext;
}

std::string TDom::getShowText() {
  if (base.LabelName != "input") return {};
  // A reference, so the number and combobox cases below also store what they work out. Calling
  // this method can therefore change the element's value.
  std::string& value = base.FInputValue;
  switch (base.FInputDataType) {
    case dt_Integer:
      // Text that is no integer becomes "0", in the stored value as well as on screen.
      value = std::to_string(TextToInt64Def(value, 0));
      return value;
    case dt_float: {
      double v = 0;
      // The shortest round-trip text replaces what was typed, so "1.50" turns into "1.5";
      // unreadable text becomes 0.
      value = shortestDoubleText(TextToFloat(TrimBlanks(value), v) ? v : 0);
      return value;
    }
    case dt_check:
    case dt_picture: return {};
    case dt_color: return value.empty() ? "#000" : value;
    case dt_onoff: return value == "1" || asciiLowerCase(value) == "true" ? "1" : "0";
    case dt_password: {
      std::string dots;
      // One dot for each character and not for each byte, so the number of dots matches what was
      // typed.
      for (size_t n = utf8Length(value); n > 0; --n) dots += "●";
      return dots;
    }
    case dt_combobox: break;
    default: return value;
  }

  const TInputStyle& in = drawStyle.FInput;
  const std::string& ids = base.FInputValueComboboxListItemIDs;
  if (in.item_multiple) {
    if (ids.empty()) return {};
    const std::string texts = checkedTexts(listOfDom());
    // The fixed text stands in when ids are held but the list has no checked text to give, for
    // instance because its items are not there.
    return texts.empty() ? "已勾选" : texts;
  }
  // The ids stand in for an empty value, which the next step then reads as an item id.
  if (value.empty() && !ids.empty()) value = ids;
  // A value that is no JSON is taken as an item id and replaced by that item's data. With ids "7"
  // and no value, value becomes "7", then {"id":7,"text":"Red"}, and "Red" is shown; the next call
  // finds JSON and skips the search. Without a matching item it stays "7" and nothing is shown.
  if (!value.empty() && !isJsonText(value)) {
    const int32_t id = TextToInt32Def(value, 0);
    TListItemInfoList* list = listOfDom();
    TDisplayListGuard g = displayListGuard();
    for (PTListItemInfo item : itemsOf(list))
      if (item && item->id == id) {
        value = item->data;
        break;
      }
  }
  std::string shown;
  if (!value.empty()) {
    const ordered_json row = parseJson(value);
    if (row.is_object()) {
      if (!in.data_format.empty()) {
        shown = getformatText(in.data_format, &row);
        // Reached when no placeholder of the format gave a value. "pzz" is tried in this case
        // alone, not when there is no format.
        if (shown.empty()) shown = firstMember(&row, {"pzz", "text", "name", "title"});
      } else {
        shown = firstMember(&row, {"text", "name", "title"});
      }
    }
  }
  if (base.ID == kSerialInput)
    WriteLog("getShowText d_sn_1 show=" + shown + " type=" + std::to_string(int(base.FInputDataType)) + " fmt=" +
                 in.data_format + " ids=" + ids + " val=" + utf8Copy(value, 0, kLoggedValueCharacters),
             "document_fill", 2);
  return shown;
}

std::string TDom::getformatText(std::string_view format, const ordered_json* jo) {
  if (format.empty() || !jo) return {};
  return fillPlaceholders(format, [&](const std::string& name) {
    if (name != "fulltext") return memberText(jo, name);
    // A row without an id gives 0, for which getFullTextInListItem returns empty text, and the
    // row's own text is used instead.
    std::string full = getFullTextInListItem(TextToInt32Def(memberText(jo, "id"), 0));
    return full.empty() ? firstMember(jo, {"text", "name", "title"}) : full;
  });
}

std::string TDom::getformatText(std::string_view format, const TListItemInfo* item) {
  if (format.empty() || !item) return {};
  bool parsed = false;
  ordered_json data;
  return fillPlaceholders(format, [&](const std::string& name) {
    std::string value;
    if (name == "fulltext") {
      value = getFullTextInListItem(item->id);
      // Tried in this order, each one just while the value is still empty.
      for (const std::string* v : {&item->jsonText, &item->jsonName, &item->jsonTitle})
        if (value.empty()) value = *v;
      return value;
    }
    if (item->tryFieldText(name, value)) return value;
    // The item's data is parsed at most once per call, and not at all when its own fields answer
    // the placeholders. If it is no JSON, data stays null and the placeholder is filled with
    // nothing.
    if (!parsed) {
      parsed = true;
      if (isJsonText(item->data)) data = parseJson(item->data);
    }
    return memberText(&data, name);
  });
}

std::string TDom::getformatText(std::string_view format, const std::string& jsonstr) {
  // Plain text is returned as it stands and the format is not applied.
  if (!isJsonText(jsonstr)) return jsonstr;
  const ordered_json jo = parseJson(jsonstr);
  return getformatText(format, &jo);
}

std::string TDom::getFullTextInListItem(int32_t id) {
  if (id <= 0) return {};
  TListItemInfoList* list = listOfDom();
  TDisplayListGuard g = displayListGuard();
  const std::vector<PTListItemInfo> items = itemsOf(list);
  const auto at = std::find_if(items.begin(), items.end(), [id](PTListItemInfo i) { return i && i->id == id; });
  if (at == items.end()) return {};
  std::string text = (*at)->text;
  int32_t level = (*at)->level;
  std::string code = (*at)->code;
  // Walks back from the item to the nearest earlier item one level up, then on from there. With
  // "Fruit" (01), "Citrus" (0102) and "Lemon" (010203) at levels 1 to 3, Lemon gives
  // "Fruit-Citrus-Lemon". This needs parents to stand before their children; levels with no match
  // leave the path shorter.
  for (auto it = at; it != items.begin() && level > 1;) {
    --it;
    const PTListItemInfo earlier = *it;
    if (!earlier || earlier->level != level - 1) continue;
    // Codes are compared when both are present; otherwise the level alone decides.
    if (!earlier->code.empty() && !code.empty() && !beginsWith(code, earlier->code)) continue;
    text = earlier->text + "-" + text;
    level = earlier->level;
    code = earlier->code;
  }
  return text;
}

void TDom::getFListItemNeedShowItem() {
  TListItemInfoList* list = listOfDom();
  if (!list) return;
  TDisplayListGuard g = displayListGuard();
  // The shown indexes are built anew on each call, so the old ones have to go first.
  list->clearItemInfoShow();
  const std::vector<PTListItemInfo> items = itemsOf(list);
  std::vector<uint8_t> shown(items.size(), 0);
  std::unordered_map<int32_t, std::vector<size_t>> seenAtLevel;  // earlier indexes by level
  for (size_t i = 0; i < items.size(); ++i) {
    const PTListItemInfo item = items[i];
    if (!item) continue;
    if (item->level <= 1) {
      shown[i] = 1;
    } else if (const auto level = seenAtLevel.find(item->level - 1); level != seenAtLevel.end()) {
      // Searched from the nearest earlier item back. Unlike in getFullTextInListItem, the parent
      // needs a code that begins the item's own, so an item without such a parent stays hidden.
      for (auto j = level->second.rbegin(); j != level->second.rend(); ++j) {
        const PTListItemInfo parent = items[*j];
        if (parent->code.empty() || !beginsWith(item->code, parent->code)) continue;
        // Being shown passes down level by level: when "01" is closed, "0102" is hidden, and
        // "010203" is hidden too even if "0102" is marked open.
        shown[i] = parent->excepand && shown[*j];
        break;
      }
    }
    // Null items never get in here, which is why the parent above is used without a test.
    seenAtLevel[item->level].push_back(i);
    if (shown[i]) list->show.Add(int32_t(i));
  }
}

void TDom::accountListStyle(std::string_view logstr) {
  (void)logstr;
  TListItemInfoList* list = listOfDom();
  if (!list || list->list.Count() == 0) return;
  getFListItemNeedShowItem();
  // The count of the whole list, closed branches included; the visible items are the ones in
  // list->show.
  drawStyle.FList.showItemCount = list->list.Count();
}

TListItemInfo* TDom::findItemListNodeByIdInLink(int32_t ID, bool isAllList) {
  TListItemInfoList* list = listOfDom();
  if (!list) return nullptr;
  TDisplayListGuard g = displayListGuard();
  if (isAllList) {
    for (PTListItemInfo item : itemsOf(list))
      if (item && item->id == ID) return item;
    return nullptr;
  }
  // "show" holds positions in the full list, not ids, so each one is resolved through itemByIndex
  // first.
  for (int32_t index : list->show.values())
    if (PTListItemInfo item = list->itemByIndex(index); item && item->id == ID) return item;
  return nullptr;
}

void TDom::listItemExcepandByID(int32_t ID) {
  // Searches the shown items, so an item inside a closed branch cannot be toggled.
  TListItemInfo* item = findItemListNodeByIdInLink(ID, false);
  if (!item) return;
  item->excepand = !item->excepand;
  // The visible set depends on the flag just changed and is worked out again at once.
  accountListStyle("in TDom.listItemExcepandByID");
}

void TDom::listItemCheckByID(int32_t ID) {
  // Without the hook, return before the ids are touched, so the held selection stays.
  if (!g_pageModelHooks.listItemCheckByID) return;
  const std::string ids = listManagerCheckByID(asListKey(), ID);
  base.FInputValueComboboxListItemIDs = ids;
  // Patched at once because form queries such as collectInputs read the ids from the snapshot,
  // which would otherwise lag until the next publication.
  g_domTree.patchInputIdsToSnapshot(base.ID, ids);
  WriteLog("listItemCheckByID id=" + std::to_string(ID) + " ids=" + ids, "凭证列表查询", 2);
  if (base.ID == kSheetList) WriteLog("TDom.listItemCheckByID " + ids, "多选下拉框排查", 2);
}

void TDom::listItemCheckAll(bool checkAll) {
  if (!g_pageModelHooks.listItemCheckAll) return;
  const std::string ids = listManagerCheckAll(asListKey(), checkAll);
  base.FInputValueComboboxListItemIDs = ids;
  g_domTree.patchInputIdsToSnapshot(base.ID, ids);
  if (base.ID == kSheetList) WriteLog("TDom.listItemCheckAll " + ids, "多选下拉框排查", 2);
}

bool TDom::needHideEmptyCombobox() {
  if (base.LabelName != "input" || base.FInputDataType != dt_combobox || !drawStyle.FInput.comboEmptyHide)
    return false;
  TListItemInfoList* list = listOfDom();
  // A list that does not exist counts as empty.
  return !list || list->list.Count() == 0;
}

bool TDom::assignedDateTime(std::string_view v) {
  if (base.LabelName != "input" || !isDateType(base.FInputDataType)) return false;
  // Kept for the return value, which tells whether the stored text changed and not whether the
  // input was valid.
  const std::string old = base.FInputValue;
  TDomDateTime& date = FInputDateValue;
  // Blank text clears the date when null is allowed. Otherwise it goes on below, where missing
  // parts are filled from the held date or the current one.
  if (TrimBlanks(v).empty() && drawStyle.FInput.allowNull) {
    date.init();
    date.isNull = true;
    base.FInputValue.clear();
    return !old.empty();
  }
  const std::string text = normalizeDateTimeText(v, DateSeparator);
  date.isNull = false;
  const size_t blank = text.find(' ');
  const std::string day = text.substr(0, blank);
  const std::string time = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  std::vector<std::string> parts = splitAtChar(day, DateSeparator.front());
  // The configured separator was tried first; these follow until one of them splits the day into
  // three parts.
  for (char sep : {'-', '/', '.'})
    if (parts.size() < 3) parts = splitAtChar(day, sep);
  auto part = [&](size_t i) { return i < parts.size() ? TextToInt32Def(parts[i], 0) : 0; };
  const TDateTimeParts now = DecodeDateTime(NowDateTime());
  // A year outside 2000 to 3000 is ignored and the held one stays.
  if (const int32_t year = part(0); year >= 2000 && year <= 3000) date._year = uint16_t(year);
  int32_t month = part(1);
  // Falls back step by step: a month of 13 gives way to the held month, then to the current one,
  // then to 1. The day below does the same with a range of 1 to 31.
  if (month < 1 || month > 12) month = date._month;
  if (month < 1 || month > 12) month = now.month;
  if (month < 1 || month > 12) month = 1;
  date._month = uint8_t(month);
  int32_t dayOfMonth = part(2);
  if (dayOfMonth < 1 || dayOfMonth > 31) dayOfMonth = date._day;
  if (dayOfMonth < 1 || dayOfMonth > 31) dayOfMonth = now.day;
  if (dayOfMonth < 1 || dayOfMonth > 31) dayOfMonth = 1;
  date._day = uint8_t(dayOfMonth);
  if (!time.empty()) {
    date.hour = uint16_t(clampedTimePart(time, 0));
    // "08:30" has five characters, enough for the minute but not for the second. Parts that are
    // not given keep their earlier values, as does the whole time when the text has none.
    if (utf8Length(time) > 4) date.minute = uint16_t(clampedTimePart(time, 3));
    if (utf8Length(time) > 7) date.second = uint16_t(clampedTimePart(time, 6));
  }
  base.FInputValue = date.asString(base.FInputDataType, drawStyle.FInput.data_format);
  date.YearMonthDayChanged();
  return base.FInputValue != old;
}

void TDom::setInputComboboxValueByID(int32_t id) {
  if (base.LabelName != "input" || base.FInputDataType != dt_combobox || drawStyle.FInput.item_multiple) return;
  // Picking nothing empties this one input completely; other comboboxes keep the id they were
  // given, even 0.
  if (id <= 0 && asciiSameText(base.ID, kSerialInput)) {
    base.FInputValue.clear();
    base.FInputValueComboboxListItemIDs.clear();
    return;
  }
  // Searches the full list, so an item inside a closed branch can be picked too.
  TListItemInfo* item = findItemListNodeByIdInLink(id, true);
  base.FInputValue = item ? item->data : std::string();
  // Kept even when no item was found: the value is then empty, and getShowText can still resolve
  // the id once the list holds that item.
  base.FInputValueComboboxListItemIDs = std::to_string(id);
  if (base.ID == kSheetList) WriteLog("TDom.setInputComboboxValueByID  " + std::to_string(id), "多选下拉框排查", 2);
  if (base.ID == "parent") {
    if (item)
      WriteLog("setInputComboboxValueByID 找到 id=" + std::to_string(id) + " listkey=" + asListKey() +
                   " data长度=" + std::to_string(utf8Length(item->data)),
               "parenttree", 2);
    else
      WriteLog("setInputComboboxValueByID 列表里没找到 id=" + std::to_string(id) + " listkey=" + asListKey() +
                   "（会把input清空）",
               "parenttree", 2);
  }
}
