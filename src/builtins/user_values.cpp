// User, book and storage values: thin fronts to the cache and the page host.
#include <string>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "net/server_data.h"
#include "page/host/html_host.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"
#include "voucher/document_thread.h"

namespace {
// May be null; callers keep the result in a local, so the test and the use see the same pointer.
TCashData* userCash() { return g_cashData.load(); }

// Stored text is read the way a script argument is, as a list of one, with 0 for the default.
int32_t storageInt(THtml* host, const std::string& key) {
  return builtinInt({host->getStorage(key)}, 0, 0);
}

void setUserBookList(std::string&, TFunction*, const std::string&) {
  if (THtml* host = g_html.load()) host->addOneJsEvent(fn_setUserBookListDataByUserPublicCashBooList, {}, nullptr, 0);
}

// The year is looked for in page storage, then in the user's cur_year, then in the book's
// work_year; the last is handed on without a range test. Without a positive stored book id no JSON
// is fetched.
void getBookYearJson(std::string& result, TFunction*, const std::string&) {
  THtml* host = g_html.load();
  TCashData* c = userCash();
  if (!host || !c) return;
  const int32_t book = storageInt(host, "user_shop_id");
  uint16_t year = static_cast<uint16_t>(storageInt(host, "user_shop_workyear"));
  if (year < 2000 || year >= 3000) {
    year = c->UserWord("cur_year");
    if (year < 2000 || year > 2999) year = c->ShopWord("work_year");
  }
  if (book > 0) result = c->getBookYearJsonByShopID(book, year);
  // An empty object is handed to the script as empty text.
  if (result == "{}") result.clear();
  WriteLog("getBookYearJson shop_id=" + std::to_string(book) + " year=" + std::to_string(year) +
               " storage_shop=" + host->getStorage("user_shop_id") + " g_user=" + std::to_string(g_user.load()) +
               " json=" + utf8Copy(result, 0, 300),
           "enterbook", 2);
}

// Takes the date from the second argument; the first must be there but is not read. 2024-03-15
// stores cur_year 2024 and cur_month 3.
void setUserInfo(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  TCashData* c = userCash();
  if (a.empty() || !c) return;
  const std::string date = builtinArg(a, 1);
  // Kept in 16 and 8 bits before the range checks, as the stored values are.
  const auto year = static_cast<uint16_t>(builtinInt({date.substr(0, 4)}, 0, 0));
  // The length test keeps substr from starting past the end, which would throw; a date without a
  // month reads as 0 and is refused below.
  const auto month = static_cast<uint8_t>(builtinInt({date.size() > 5 ? date.substr(5, 2) : std::string()}, 0, 0));
  if (year < 2000 || year > 2999 || month < 1 || month > 12) return;
  // Both keys go in one call, after both values have passed, so a bad month never leaves a new
  // year behind.
  c->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"},
                  std::vector<std::string>{std::to_string(year), std::to_string(month)});
}

// The key is lowered here, while getUserInfo passes its key on as written.
void setUserKeyValue(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (TCashData* c = userCash(); c && !a.empty()) c->UserSetValue(asciiLowerCase(a[0]), builtinArg(a, 1));
}

void getUserInfo(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (TCashData* c = userCash(); c && !a.empty()) result = c->UserValue(a[0]);
}

void updateCurShopInfo(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.size() < 2) return;
  const int32_t book = builtinInt(a, 0);
  const auto year = static_cast<uint16_t>(builtinInt(a, 1));
  if (book <= 0 || year < 2000 || year > 3000) return;
  WriteLog("switchdiag updateCurShopInfo.begin requested=" + a[0] + ":" + a[1], "switchbook", 2);
  updateCurrentShop(book);
  // The book is read back after the update, so the year is set for the book that is really
  // current, even if that is not the requested one.
  const int32_t actual = currentShop().id;
  WriteLog("switchdiag updateCurShopInfo.shopUpdated actual=" + std::to_string(actual), "switchbook", 2);
  if (TCashData* c = userCash()) c->setShopAndYear(actual, year);
}

// The history is a comma list of two-part entries divided by a bar, and only the page part is
// used. Titles and icons come from the current menus, so a page no menu names is left out. Without
// a cache or a history the answer is still an array, [].
void getUserHistoryListJson(std::string& result, TFunction*, const std::string&) {
  TCashData* c = userCash();
  const std::string history = c ? c->UserValue("history") : std::string();
  std::string items;
  if (!history.empty()) {
    const TMenuList menus = currentMenuList();
    const auto pieces = splitAtChar(history, ',');
    // i is the place in the history, so skipped entries leave gaps in the ids: if only the second
    // of two pages is in the menus, its id is 1.
    for (size_t i = 0; i < pieces.size(); ++i) {
      const auto parts = splitAtChar(pieces[i], '|');
      if (parts.size() != 2) continue;
      const std::string page = asciiLowerCase(parts[0]);
      for (const TMenuUnit& m : menus.list) {
        if (asciiLowerCase(m.htmlname) != page) continue;
        if (!m.text.empty()) {
          if (!items.empty()) items += ",";
          // Server texts may hold quotes or line breaks: escaped, so the page's list parses.
          items += "{\"id\":" + std::to_string(i) + ",\"url\":\"" + jsonEscapeText(parts[0]) + "\",\"title\":\"" +
                   jsonEscapeText(m.text) + "\",\"ico\":\"" + jsonEscapeText(m.icon) + "\"}";
        }
        // The first menu with this page decides, even when its blank text means nothing is added.
        break;
      }
    }
  }
  result = "[" + items + "]";
}

void getShopInfo(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (TCashData* c = userCash(); c && !a.empty()) result = c->ShopValue(a[0]);
}

void managerValue(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (TCashData* c = userCash(); c && a.size() >= 2) result = c->manager(builtinInt(a, 0), a[1]);
}

void setStorage(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* host = g_html.load(); host && !a.empty()) host->setStorage(a[0], builtinArg(a, 1), builtinFlag(a, 2));
}

void getStorage(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (THtml* host = g_html.load(); host && !a.empty()) result = host->getStorage(a[0]);
}

void bookConfig(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (TCashData* c = userCash(); c && !a.empty()) result = c->configValue(a[0], "");
}

void getUserShopSwitchList(std::string& result, TFunction*, const std::string&) {
  if (TCashData* c = userCash()) result = c->getUserShopSwitchListJson();
}

// Edit mode alone is not enough: the current page's name must also contain document.html, in any
// letter case. The null tests come first because the later ones call through both pointers.
void getDocumentEditModelStatus(std::string& result, TFunction*, const std::string&) {
  TDocumentTHread* worker = g_documentThread.load();
  THtml* host = g_html.load();
  const bool edit = worker && host && worker->getEditModelStatus() &&
                    asciiLowerCase(host->getCurHtmlName()).find("document.html") != std::string::npos;
  result = edit ? "1" : "0";
}

void isShopSingleUser(std::string& result, TFunction*, const std::string&) {
  TCashData* c = userCash();
  result = c && c->isShopSingleUser() ? "1" : "0";
}

void getDocumentNoGapInfo(std::string& result, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (TCashDataViews* v = g_cashDataViews.load()) result = v->getDocumentNoGapInfoJson(builtinInt(a, 0));
}
}  // namespace

// The functions above are private to this file, so a script reaches one only through its pair
// here.
std::vector<TBuiltinEntry> userValueBuiltins() {
  return {{fn_setUserBookListDataByUserPublicCashBooList, setUserBookList},
          {fn_getBookYearJsonByUserLastUseBookID, getBookYearJson},
          {fn_setUserInfo, setUserInfo},
          {fn_setUserKeyValue, setUserKeyValue},
          {fn_getUserInfo, getUserInfo},
          {fn_updateCurShopInfo, updateCurShopInfo},
          {fn_getUserHistoryListJson, getUserHistoryListJson},
          {fn_getShopInfo, getShopInfo},
          {fn_manager, managerValue},
          {fn_setStorage, setStorage},
          {fn_getStorage, getStorage},
          {fn_bookConfig, bookConfig},
          {fn_getUserShopSwitchList, getUserShopSwitchList},
          {fn_getDocumentEditModelStatus, getDocumentEditModelStatus},
          {fn_isShopSingleUser, isShopSingleUser},
          {fn_getDocumentNoGapInfo, getDocumentNoGapInfo}};
}
