/*
 * Keeps one process-wide record of the current account book, the menu and the page layout values
 * behind a single mutex, and builds request and page texts from it and from the network hooks. The
 * accessors lock, copy and return, so a caller holds a snapshot that later changes do not touch.
 * The mutex is not recursive: code that holds it must not call an accessor again. Each hook is
 * tested before it is called, and an unset one gives an empty text, a zero or no action.
 */
#include "net/server_data.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "net/net_hooks.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
std::mutex gDataLock;
TShop gShop;
TMenuList gMenuList;
bool gMenuListExist = false;
std::map<std::string, std::string> gLayout = {{"main_left_width", "300"}, {"main_top_height", "40"}};

std::string jsonString(const std::string& s) { return '"' + jsonEscapeText(s, jsc_all_unicode) + '"'; }

std::string hookText(const std::function<std::string(const std::string&)>& hook, const std::string& key) {
  return hook ? hook(key) : "";
}

}  // namespace

std::string TShop::keyValue(const std::string& key) const {
  std::string k = utf8LowerCase(TrimBlanks(key));
  if (k == "id") return std::to_string(id);
  if (k == "seller_id") return std::to_string(seller_id);
  if (k == "name") return name;
  if (k == "sn") return sn;
  if (k == "logo_id") return std::to_string(logo_id);
  if (k == "manage_wx_user") return std::to_string(manage_wx_user);
  if (k == "manage_user") return std::to_string(manage_user);
  if (k == "beginusertime") return beginusertime;
  if (k == "is_stop") return std::to_string(is_stop);
  if (k == "workyear") return std::to_string(workYear);
  // workMonth is a uint8_t; to_string promotes it to int, so month 7 gives "7" and not a control
  // character.
  if (k == "workmonth") return std::to_string(workMonth);
  if (k == "fa_simple_retired" || k == "fr") return std::to_string(fa_simple_retired);
  return "";
}

// Takes no lock and calls the hook directly, so it suits a private copy. For the shared record
// updateCurrentShop does the same steps with the hook outside the lock.
void TShop::update(int32_t shop_id) {
  id = shop_id;
  if (NetHooks().requestShopRow) NetHooks().requestShopRow(shop_id);
}

std::string TMenuUnit::asString() const {
  return "id=" + std::to_string(id) + "  parent_id=" + std::to_string(parent_id) + "  code=" + code +
         "  level=" + std::to_string(level) + "  text=" + text + "  icon=" + icon + "  htmlname=" + htmlname +
         "  sort=" + std::to_string(sort) + "  child_count=" + std::to_string(child_count);
}

std::string TMenuUnit::asJsonStr() const {
  return "{\"id\":" + std::to_string(id) + ",\"parent_id\":" + std::to_string(parent_id) +
         ",\"code\":" + jsonString(code) + ",\"level\":" + std::to_string(level) + ",\"text\":" + jsonString(text) +
         ",\"icon\":" + jsonString(icon) + ",\"htmlname\":" + jsonString(htmlname) +
         ",\"sort\":" + std::to_string(sort) + ",\"child_count\":" + std::to_string(child_count) + "}";
}

std::string TMenuList::asJson() const {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ",";
    out += list[i].asJsonStr();
  }
  return out + "]";
}

TShop currentShop() {
  std::lock_guard<std::mutex> g(gDataLock);
  return gShop;
}

// The callback works on the shared record itself while the mutex is held, so it must be short and
// must not call currentShop or another accessor here, which would lock the same mutex twice.
void changeCurrentShop(const std::function<void(TShop&)>& change) {
  std::lock_guard<std::mutex> g(gDataLock);
  change(gShop);
}

void updateCurrentShop(int32_t shop_id) {
  {
    std::lock_guard<std::mutex> g(gDataLock);
    gShop.id = shop_id;
  }
  // The request runs outside the lock: the cache engine may read the record.
  if (NetHooks().requestShopRow) NetHooks().requestShopRow(shop_id);
}

TMenuList currentMenuList() {
  std::lock_guard<std::mutex> g(gDataLock);
  return gMenuList;
}

void setCurrentMenuList(TMenuList list) {
  std::lock_guard<std::mutex> g(gDataLock);
  gMenuList = std::move(list);
}

bool menuListExists() {
  std::lock_guard<std::mutex> g(gDataLock);
  return gMenuListExist;
}

void setMenuListExists(bool exists) {
  std::lock_guard<std::mutex> g(gDataLock);
  gMenuListExist = exists;
}

std::string layoutValue(const std::string& key) {
  std::lock_guard<std::mutex> g(gDataLock);
  auto it = gLayout.find(key);
  return it == gLayout.end() ? "" : it->second;
}

void setLayoutValue(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> g(gDataLock);
  gLayout[key] = value;
}

void resetServerData() {
  std::lock_guard<std::mutex> g(gDataLock);
  gShop.init();
  gMenuList = TMenuList();
  gMenuListExist = false;
  gLayout = {{"main_left_width", "300"}, {"main_top_height", "40"}};
}

std::string buildServerQueryParams() {
  const TNetHooks& h = NetHooks();
  int32_t seller = currentShop().seller_id;
  int32_t shop = h.currentShopId ? h.currentShopId() : 0;
  int32_t user = h.currentUserId ? h.currentUserId() : 0;
  return "token=&seller_id=" + std::to_string(seller) + "&shop_id=" + std::to_string(shop) +
         "&user_id=" + std::to_string(user) + "&month=" + hookText(h.userValue, "cur_month") +
         "&year=" + hookText(h.userValue, "cur_year");
}

bool replacePageTemplateVars(std::string& text) {
  const TNetHooks& h = NetHooks();
  // Without a page the text stays untouched, even where it holds user or book placeholders.
  if (!h.hasCurrentPage || !h.hasCurrentPage()) return false;
  static const std::string kSeparator = "\xEF\xBF\xBD\xEF\xBF\xBD";  // two U+FFFD
  bool result = false;
  std::vector<std::string> unresolved;
  std::string out;
  std::size_t pos = 0;
  // Scanning goes on after each inserted value, so a value holding "{{" is never expanded again.
  for (;;) {
    std::size_t open = text.find("{{", pos);
    if (open == std::string::npos) break;
    // With "{{a}}" at offset 0, close is 3, the key is one character long and pos moves on to 5.
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string::npos) break;  // an unclosed "{{" stays literal
    std::string key = utf8LowerCase(text.substr(open + 2, close - open - 2));
    std::string value;
    if (key.rfind("__user.", 0) == 0) {
      // The prefix is 7 characters long. A name other than "name" inserts an empty text and still
      // counts as a replacement.
      std::string name = key.substr(7);
      if (name == "name") {
        value = h.userName ? h.userName(0) : "";
        if (value.empty()) value = std::to_string(h.currentUserId ? h.currentUserId() : 0);
      }
      result = true;
    } else if (key.rfind("__shop.", 0) == 0) {
      std::string name = key.substr(7);
      if (name == "name") value = hookText(h.shopValue, "shop_name");
      else if (name == "work_month") value = hookText(h.shopValue, "work_month");
      else if (name == "work_date")
        value = hookText(h.shopValue, "work_year") + kSeparator + hookText(h.shopValue, "work_month") + kSeparator;
      result = true;
    } else {
      std::string found;
      if (h.getHtmlValValue && h.getHtmlValValue(key, found)) {
        value = stripQuotes(found);
        result = true;
      } else {
        // An unknown key is parked under a numbered marker and put back after the scan. The
        // closing underscores keep marker 1 from matching inside marker 10. The key was
        // lower-cased above, so "{{Foo}}" comes back as "{{foo}}".
        value = "__REPLACE__" + std::to_string(unresolved.size()) + "__";
        unresolved.push_back(key);
      }
    }
    out.append(text, pos, open - pos);
    out += value;
    pos = close + 2;
  }
  out.append(text, pos, std::string::npos);
  text.swap(out);
  for (std::size_t i = 0; i < unresolved.size(); ++i)
    replaceAllIgnoreCase(text, "__REPLACE__" + std::to_string(i) + "__", "{{" + unresolved[i] + "}}");
  return result;
}

void callPageFunctionFromData(const std::string& text) {
  if (text.empty()) return;
  // The false argument turns a parse error into a discarded value instead of an exception, so bad
  // JSON is ignored like a reply that is not an object.
  auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  auto it = j.find("data");
  std::string data;
  // A string is taken as it is, null counts as empty, and a number, array or object becomes its
  // JSON text.
  if (it != j.end()) data = it->is_string() ? it->get<std::string>() : (it->is_null() ? "" : it->dump());
  // Only the first bar separates: "reload|3|x" calls reload with the single argument "3|x".
  // Without a bar nothing is called.
  std::size_t bar = data.find('|');
  if (bar == std::string::npos) return;
  const TNetHooks& h = NetHooks();
  if (h.hasCurrentPage && h.hasCurrentPage() && h.callPageFunction)
    h.callPageFunction(data.substr(0, bar), {data.substr(bar + 1)});
}

void replaceAllIgnoreCase(std::string& text, const std::string& marker, const std::string& value) {
  if (marker.empty()) return;
  std::string lower = utf8LowerCase(text), lowerMarker = utf8LowerCase(marker);
  // Hits are found in the lower-cased copy but cut out of the original at the same offsets. If
  // lower-casing changed the byte length, those offsets no longer fit, so replaceAllText works on
  // the original text instead.
  if (lower.size() != text.size()) {
    replaceAllText(text, marker, value);
    return;
  }
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = lower.find(lowerMarker, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += value;
    // The search goes on behind the hit in the source text, so a value that contains the marker is
    // not replaced again.
    pos = hit + marker.size();
  }
  out.append(text, pos, std::string::npos);
  text.swap(out);
}
