// What the engine knows of the logged-in user and of the books the user may open: the user's
// and the book list's difference requests, the book-list summary in page storage, the JSON
// lists of the book pages, entering a book, the single-user state, display names of users and
// persons, and the emptying of scene slots.
#include <set>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/scene_store.h"
#include "net/server_data.h"
#include "page/model/style_change.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/profiling.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/function_names.h"

namespace {

constexpr const char* kUsersBooksEnterChannel = "enterbook";
// Client-ext positions of cs_shop_user: "user_id,shop_id,date,ismanage,yd".
constexpr size_t kUid = 0, kShop = 1, kDate = 2, kYd = 4;

void enterLog(const std::string& text) { WriteLog(text, kUsersBooksEnterChannel, 2); }

// Empty text and text that is no integer both read as 0, so the callers below treat 0 as "not
// there" and test years against 2000 instead of checking for a parse error.
int32_t intOf(std::string_view text) { return TextToInt32Def(TrimBlanks(text), 0); }

// Local storage can hold memberships of several users side by side, so each walk over cs_shop_user
// filters with this first. The user id is compared as a number, so blanks around the stored text
// do not matter.
bool ofUser(const TCashDataNode& row, int32_t user) { return intOf(row.strValue.fetch_client_ext[kUid]) == user; }

// A stored text as a bare JSON member: its integer, or 0 when it is empty or no integer, so
// one damaged row never breaks the list it stands in.
std::string bare(std::string_view text) {
  // The parsed number is printed again rather than the text passed through, so blanks or stray
  // characters in the stored text cannot reach the JSON.
  int64_t v = 0;
  return TextToInt64(TrimBlanks(text), v) ? std::to_string(v) : "0";
}

// A book name inside a JSON string: line breaks dropped, the rest escaped.
std::string nameJson(const std::string& name) {
  std::string flat;
  flat.reserve(name.size());
  for (char c : name)
    if (c != '\r' && c != '\n') flat += c;
  return jsonEscapeText(flat);
}

std::string storage(const std::string& key) {
  // The hooks are copied once, so the test and the call use the same function. Without a hook a
  // key reads as empty, which intOf then turns into 0.
  const TCachePageHooks hooks = cachePageHooks();
  return hooks.getStorage ? hooks.getStorage(key) : std::string();
}

void setStorage(const std::string& key, const std::string& value) {
  const TCachePageHooks hooks = cachePageHooks();
  if (hooks.setStorage) hooks.setStorage(key, value, true);
}

// Null when no page hook is installed or the hook has no page to give; callers must test the
// result before they use it.
TCachePage* usersBooksCurrentPage() {
  const TCachePageHooks hooks = cachePageHooks();
  return hooks.CurHtml ? hooks.CurHtml() : nullptr;
}

// The members are pasted into the JSON as they stand. Those written without quotes must already
// hold a number, because an empty one would leave "year":, and break the whole list; text and name
// must already be escaped. Only month may be empty, and its member is then left out.
struct TBookItem {
  std::string id, shopId, year, month, text, name, level, code, workYear, workMonth, isStop, lastUse, docCount,
      docCount1, childCount;
  std::string json() const {
    return "{\"id\":" + id + ",\"shop_id\":" + shopId + ",\"year\":" + year + (month.empty() ? "" : ",\"month\":" + month) +
           ",\"text\":\"" + text + "\",\"unitname\":\"" + name + "\",\"level\":" + level + ",\"code\":\"" + code +
           "\",\"workyear\":" + workYear + ",\"workmonth\":" + workMonth + ",\"is_stop\":" + isStop +
           ",\"last_use_year\":" + lastUse + ",\"doc_count\":" + docCount + ",\"doc_count_1\":" + docCount1 +
           ",\"child_count\":" + childCount + "}";
  }
};

// The level-1 item of a membership row with the year Y and the counts read for it.
TBookItem bookItem(const TCashDataNode& row, const std::string& year, const std::string& workYear,
                   const std::string& workMonth, int32_t lastUse, int32_t docCount, int32_t docCount1) {
  TBookItem item;
  item.id = IntText(row.d.base.id);
  item.shopId = bare(row.strValue.fetch_client_ext[kShop]);
  item.year = bare(year);
  item.text = item.name = nameJson(row.strValue.fetch_text);
  item.level = "1";
  // The row id doubles as the code of the book's item; the year items build theirs from it, as in
  // "12" and "12-2023".
  item.code = IntText(row.d.base.id);
  item.workYear = bare(workYear);
  item.workMonth = bare(workMonth);
  item.isStop = IntText(row.d.base.is_stop);
  item.lastUse = IntText(lastUse);
  item.docCount = IntText(docCount);
  item.docCount1 = IntText(docCount1);
  // A fixed 1, not a count: the year items are added by the caller after this item is built.
  item.childCount = "1";
  return item;
}

}  // namespace

// Only the key "name" is answered, in any letter case. The value is taken from T, then from
// account, then from the id's digits. Empty info gives an empty result and not the id, so a caller
// can tell a person not yet loaded from one without a name.
std::string personInfoValue(const std::string& info, int32_t id, const std::string& key) {
  if (asciiLowerCase(TrimBlanks(key)) != "name" || info.empty() || id <= 0) return {};
  std::string value = rowFieldText(info, "T", "");
  if (value.empty()) value = rowFieldText(info, "account", "");
  if (value.empty()) value = IntText(id);
  return value;
}

// ---- difference requests -------------------------------------------------------------------------

void TCashData::updateUserCashDataFromServer(const std::string& name) {
  // A request goes out only for a user whose row is cached with a server key and whose
  // fetch_client_ext[1] is still empty. That field is the "already asked" mark set by
  // userIsGetDifferentialUpdateUser, so a row is asked about once as long as the mark stands.
  TCashSceneData& slot = FDictIndex[cs_user];
  uint64_t updatedAt = 0;
  {
    std::lock_guard lock(slot.FLock);
    const TCashDataNode* row = slot.getCashIndexByText(name, false);
    if (row && row->strValue.fetch_client_ext[1].empty()) updatedAt = row->d.base.server_updated_at;
  }
  if (updatedAt == 0) return;
  // The mark is set only after the request was accepted. When sending fails the row stays
  // unmarked, and the next call tries again.
  if (!cacheAjax("Cash\\getDifferentialUpdateUser",
                 cacheServerQueryParams() + "&n=" + name + "&a=" + std::to_string(updatedAt), nullptr, nullptr, true))
    return;
  userIsGetDifferentialUpdateUser(name);
}

void TCashData::userIsGetDifferentialUpdateUser(const std::string& userName) {
  TCashSceneData& slot = FDictIndex[cs_user];
  std::lock_guard lock(slot.FLock);
  // The row is looked up afresh by name, since the lock was released while the request was sent
  // and the earlier pointer may no longer hold.
  if (TCashDataNode* row = slot.getCashIndexByText(userName, false)) row->strValue.fetch_client_ext[1] = "1";
}

// Sends the newest server key among this user's cached rows, so that the server answers with what
// changed since. Rows with keys 5 and 9 give a=9; a user without rows gives a=0, the same as a
// whole request.
void TCashData::updateShopUserCashDataFromServer(bool whole) {
  const int32_t user = g_user.load();
  // The exchange both tests and records the user, so two calls for user 7 queue the feedback load
  // once, and a change to user 8 queues it again.
  if (user > 0 && FFeedbackUser.exchange(user) != user)
    pushCashCommandNoCallback(cdct_loadCashData, {"cs_user_feedback", "cs_user_feedback"});
  uint64_t newest = 0;
  int32_t count = 0;
  {
    TCashSceneData& slot = FDictIndex[cs_shop_user];
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList) {
      if (!ofUser(row, user)) continue;
      ++count;
      // Another user's row must not raise this key, or changes to this user's older rows would be
      // left out of the answer.
      newest = std::max(newest, row.d.base.server_updated_at);
    }
  }
  // A row's key says which server version it was, not that its texts still are: a work period
  // written here over it (a close whose answer came twice, by an earlier version) would never
  // be sent again while the server's row stays as it is.
  if (whole) newest = 0;
  const std::string query = cacheServerQueryParams();
  enterLog("updateShopUserCashDataFromServer g_user=" + IntText(user) + " a=" + std::to_string(newest) +
           " local_n=" + IntText(count) + " post=" + query);
  cacheAjax("Cash\\getDifferentialUpdateShopUser", query + "&a=" + std::to_string(newest), nullptr, nullptr, true);
}

// ---- the book list ------------------------------------------------------------------------------

void TCashData::updateUserShopListDataToLocalStorage(bool uselock) {
  // The book that page storage names as the current one. It is kept if the user still has a
  // membership of it and replaced by the first listed book if not.
  const int32_t S = intOf(storage("user_shop_id"));
  const int32_t user = g_user.load();
  int32_t count = 0;
  bool listed = false;
  std::string firstId, firstName, firstDate;
  {
    TCashSceneData& slot = FDictIndex[cs_shop_user];
    std::unique_lock lock(slot.FLock, std::defer_lock);
    // With uselock false the rows are read without taking the lock here, so the caller must
    // already hold it.
    if (uselock) lock.lock();
    for (const TCashDataNode& row : slot.FDataList) {
      if (!ofUser(row, user)) continue;
      ++count;
      const std::string& shop = row.strValue.fetch_client_ext[kShop];
      // A row without a book id still counts towards user_bookcount but can never become the book
      // to fall back on.
      if (firstId.empty() && !shop.empty()) {
        firstId = shop;
        firstName = row.strValue.fetch_text;
        firstDate = row.strValue.fetch_client_ext[kDate];
      }
      if (intOf(shop) == S) listed = true;
    }
  }
  setStorage("user_bookcount", IntText(count));
  enterLog("updateUserShopListDataToLocalStorage bookcount=" + IntText(count) + " storage_shop=" + IntText(S) +
           " matched_storage_shop=" + (listed ? "1" : "0") + " g_user=" + IntText(user) + " first_shop=" + firstId);
  logShopUserState("updateUserShopList");
  // When the user has no usable row there is nothing to fall back on, and the stored book stays as
  // it was although the count is written.
  if (!listed && !firstId.empty()) {
    enterLog("updateUserShopListDataToLocalStorage reset storage_shop " + IntText(S) + " -> " + firstId +
             " name=" + firstName);
    setStorage("user_shop_id", firstId);
    setStorage("user_shop_name", firstName);
    const std::vector<std::string> parts = splitPlainText(firstDate, '_');
    // The date text is begin_year_month: "2021-01-01_2024_5" stores 2024 and 5. With fewer than
    // three parts both keys are emptied, so the period of the former book does not stay beside the
    // new book's name.
    setStorage("user_shop_workyear", parts.size() < 3 ? std::string() : parts[1]);
    setStorage("user_shop_workmonth", parts.size() < 3 ? std::string() : parts[2]);
  }
  cacheCallJavaScript("OnUserShopListInfoIsRady", {});
}

// The text holds the last used year, then one year:count/count1 group per year. For
// "2024;2023:120/4;2024:35/0" and year 2023 the results are 2024, 120 and 4. A year without a
// group leaves both counts 0 while lastUseYear is still filled in.
void TCashData::getShopUserYearDocInfo(const std::string& yd, uint16_t year, int32_t& lastUseYear, int32_t& docCount,
                                       int32_t& docCount1) {
  lastUseYear = docCount = docCount1 = 0;
  // The split text is read at parts[0] without a size check, so an empty text has to leave here.
  if (yd.empty()) return;
  const std::vector<std::string> parts = splitPlainText(yd, ';');
  lastUseYear = intOf(parts[0]);
  int32_t wanted = year;
  // Callers pass 0 when they know no year; the counts are then those of the last used year. In the
  // example text year 0 looks up 2024 and gives 35 and 0.
  if ((wanted < 2000 || wanted > 2999) && lastUseYear > 1999) wanted = lastUseYear;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const std::vector<std::string> pieces = splitPlainText(parts[i], ':');
    if (pieces.size() < 2 || intOf(pieces[0]) != wanted) continue;
    const std::vector<std::string> counts = splitPlainText(pieces[1], '/');
    docCount = counts.empty() ? 0 : intOf(counts[0]);
    docCount1 = counts.size() > 1 ? intOf(counts[1]) : 0;
    return;
  }
}

// Returns 0 when the current page is not the home page, 2 when that page has not published its
// book_list element, and 1 once the list has been built.
uint8_t TCashData::SetUserBookListDataByUserPublicCashBooList() {
  TCachePage* page = usersBooksCurrentPage();
  if (!page || page->fileName() != "home.html") return 0;
  if (!page->hasPublishedElement("book_list")) return 2;
  const int32_t user = g_user.load();
  std::string items;
  {
    TCashSceneData& slot = FDictIndex[cs_shop_user];
    std::lock_guard lock(slot.FLock);
    int32_t position = 0;
    for (const TCashDataNode& row : slot.FDataList) {
      // Counted before the rows are filtered, so the number is the row's place in the slot and
      // differs for each book. The ids of the year items depend on that.
      ++position;
      if (!ofUser(row, user)) continue;
      const std::vector<std::string> parts = splitPlainText(row.strValue.fetch_client_ext[kDate], '_');
      // A book whose date text lacks any of its three parts is left out of this list altogether,
      // unlike in the switch list, which shows it with zeros.
      if (parts.size() != 3) continue;
      const std::string& yd = row.strValue.fetch_client_ext[kYd];
      int32_t lastUse, count, count1;
      getShopUserYearDocInfo(yd, uint16_t(intOf(parts[1])), lastUse, count, count1);
      if (!items.empty()) items += ',';
      items += bookItem(row, parts[1], parts[1], parts[2], lastUse, count, count1).json();
      // "2021-01-01_2024_5" gives B 2021 and W 2024, and so four year items, 2021 to 2024, behind
      // the book's own item.
      const int32_t B = intOf(utf8Copy(parts[0], 0, 4)), W = intOf(parts[1]);
      // An implausible or reversed range leaves the book with its level-1 item alone. The upper
      // bound also keeps a damaged year from producing a huge list.
      if (B < 2000 || B > 2999 || W < 2000 || W > 2999 || B > W) continue;
      for (int32_t y = B; y <= W; ++y) {
        // The counts are read again for each year, and lastUse is overwritten on the way; the
        // book's own item has already been written, so it is not affected.
        getShopUserYearDocInfo(yd, uint16_t(y), lastUse, count, count1);
        TBookItem item = bookItem(row, IntText(y), parts[1], parts[2], y, count, count1);
        // Place and year together form the id: place 3 and 2024 give 32024. Years stay below
        // 10000, so two year items never share an id. The product is taken in 64 bits so that a
        // long list cannot overflow it.
        item.id = IntText(int64_t(position) * 10000 + y);
        item.month = IntText(y);
        item.text = IntText(y) + "年";
        item.level = "2";
        item.code = IntText(row.d.base.id) + "-" + IntText(y);
        item.childCount = "0";
        items += "," + item.json();
      }
    }
  }
  // The page is called after the slot's lock has been released; only the finished text is passed
  // on.
  const TCachePageHooks hooks = cachePageHooks();
  if (hooks.addOneStyleChangeNodeByDomID)
    hooks.addOneStyleChangeNodeByDomID("book_list", "setlistitem", "[" + items + "]", scm_SetMenuList,
                                       "TClientDataCashManager.SetUserBookListDataByUserPublicCashBooList");
  return 1;
}

std::string TCashData::getBookYearJsonByShopID(int32_t shop_id, uint16_t year) {
  const std::string openMonth = IntText(ShopByte("work_month"));
  const int32_t user = g_user.load();
  std::string item;
  {
    TCashSceneData& slot = FDictIndex[cs_shop_user];
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList) {
      if (!ofUser(row, user) || intOf(row.strValue.fetch_client_ext[kShop]) != shop_id) continue;
      std::string workMonth = openMonth;
      int32_t workYear = 0;
      const std::vector<std::string> parts = splitPlainText(row.strValue.fetch_client_ext[kDate], '_');
      if (parts.size() > 2) {
        workYear = intOf(parts[1]);
        workMonth = parts[2];
      }
      // The year asked for wins if it is plausible, then the book's work year, then the last used
      // year below. With year 0, an empty date and "2023;2023:8/1", Y starts as 0, the lookup
      // falls back to 2023 and finds 8 and 1, and both Y and workYear end as 2023.
      int32_t Y = year >= 2000 && year <= 2999 ? year : workYear;
      int32_t lastUse, count, count1;
      getShopUserYearDocInfo(row.strValue.fetch_client_ext[kYd], uint16_t(Y), lastUse, count, count1);
      if ((Y < 2000 || Y > 2999) && lastUse >= 2000) Y = lastUse;
      if (workYear < 2000) workYear = Y;
      item = bookItem(row, IntText(Y), IntText(workYear), workMonth, lastUse, count, count1).json();
      break;  // a user's first membership of the book names it
    }
  }
  // An empty result means that this user has no membership of the book, so the rows are logged to
  // show what was there.
  if (item.empty())
    logShopUserState("getBookYearJsonByShopID.empty shop=" + IntText(shop_id) + " year=" + IntText(year));
  return item;
}

std::string TCashData::getUserShopSwitchListJson() {
  const int32_t user = g_user.load();
  std::string out;
  int32_t n = 0, empty = 0, lastId = 0;
  std::string lastText;
  {
    TCashSceneData& slot = FDictIndex[cs_shop_user];
    std::lock_guard lock(slot.FLock);
    std::set<int32_t> listed;
    for (const TCashDataNode& row : slot.FDataList) {
      if (!ofUser(row, user)) continue;
      // Here id is the book's id, not the row's as in the home page list. The row id steps in only
      // when the row names no book.
      int32_t id = intOf(row.strValue.fetch_client_ext[kShop]);
      if (id <= 0) id = row.d.base.id;
      // A book that occurs in several membership rows is listed once, with the data of its first
      // row.
      if (id <= 0 || !listed.insert(id).second) continue;
      std::string yearText = "0", monthText = "0";
      const std::vector<std::string> parts = splitPlainText(row.strValue.fetch_client_ext[kDate], '_');
      if (parts.size() > 1) yearText = parts[1];
      if (parts.size() > 2) monthText = parts[2];
      int32_t year = intOf(yearText), lastUse, count, count1;
      getShopUserYearDocInfo(row.strValue.fetch_client_ext[kYd], uint16_t(year), lastUse, count, count1);
      if (year < 2000 && lastUse >= 2000) year = lastUse;
      const std::string name = nameJson(row.strValue.fetch_text);
      if (name.empty()) ++empty;
      if (!out.empty()) out += ',';
      out += "{\"id\":" + IntText(id) + ",\"shop_id\":" + IntText(id) + ",\"text\":\"" + name + "\",\"workyear\":" + IntText(year) +
             ",\"workmonth\":" + IntText(intOf(monthText)) + ",\"is_stop\":" + IntText(row.d.base.is_stop) + "}";
      ++n;
      lastId = id;
      lastText = name;
    }
  }
  out = "[" + out + "]";
  WriteLog("getUserShopSwitchListJson n=" + IntText(n) + " lastId=" + IntText(lastId) + " lastText=" + LogData(lastText) +
               " empty=" + IntText(empty) + " json=" + LogData(out, 180),
           "switchbook", 2);
  return out;
}

// ---- entering a book ------------------------------------------------------------------------------------

void TCashData::UserInBook(int32_t shop_id, uint16_t year) {
  // The result is reported only through the page, so without one there is nobody to answer and
  // nothing is started.
  if (!usersBooksCurrentPage()) {
    enterLog("UserInBook skip web=nil shop=" + IntText(shop_id) + " year=" + IntText(year));
    return;
  }
  logShopUserState("UserInBook.before");
  const int32_t user = g_user.load();
  const std::string shopText = IntText(shop_id);
  TCashSceneData& slot = FDictIndex[cs_shop_user];
  // The row pointer found below points into FDataList, so the lock must stay held until its id has
  // been handed to getSourceData.
  std::lock_guard lock(slot.FLock);
  // The logged-in user's own membership: another local user's row never opens the book.
  const TCashDataNode* row = nullptr;
  for (const TCashDataNode& r : slot.FDataList)
    if (ofUser(r, user) && r.strValue.fetch_client_ext[kShop] == shopText) {
      row = &r;
      break;
    }
  if (!row) {
    // These two searches feed the log only and never open a book. intHit shows a row whose book id
    // matches as a number, though its text or its user did not; idHit shows that a row id may have
    // been passed in place of a book id.
    int32_t intHit = -1, idHit = -1;
    for (size_t i = 0; i < slot.FDataList.size(); ++i) {
      const TCashDataNode& r = slot.FDataList[i];
      if (intHit < 0 && intOf(r.strValue.fetch_client_ext[kShop]) == shop_id) intHit = int32_t(i);
      if (idHit < 0 && r.d.base.id == shop_id) idHit = int32_t(i);
    }
    enterLog("UserInBook MISS shop=" + shopText + " year=" + IntText(year) + " find=[" + shopText + "]" +
             " intHit=" + IntText(intHit) + " idHit=" + IntText(idHit) + " n=" + IntText(int64_t(slot.FDataList.size())));
    cacheCallJavaScript("OnUserInBook", {"0", "账套不存在"});
    return;
  }
  enterLog("UserInBook HIT shop=" + shopText + " year=" + IntText(year) + " node_id=" + IntText(row->d.base.id) +
           " ext_shop=[" + row->strValue.fetch_client_ext[kShop] + "]" + " ext_uid=[" +
           row->strValue.fetch_client_ext[kUid] + "]");
  // The callback reads the fields through this view, so the pointer has to remain valid until the
  // fetch answers.
  const TSceneSlotView* view = slot.view();
  getSourceData(
      cs_shop_user, {row->d.base.id},
      [this, shop_id, year, view](const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg) {
        // The page may have been closed while the fetch was under way.
        if (!usersBooksCurrentPage()) return;
        if (rows.size() != 1) {
          // Only a request that was not sent has its own message shown; any other failure gets the
          // fixed text.
          cacheCallJavaScript("OnUserInBook", {"0", code == kFetchNotSentCode ? msg : std::string("没有获取到账套数据")});
          return;
        }
        const TCashDataNode& got = rows[0];
        // Set before the period is worked out, because UserSetValue below reads the book back from
        // g_shop.
        g_shop = shop_id;
        int32_t userYear = UserWord("cur_year");
        int32_t userMonth = UserWord("cur_month") & 0xFF;
        if (userMonth < 1 || userMonth > 12) userMonth = DecodeDateTime(NowDateTime()).month;
        int32_t bookYear = ShopWord("work_year");
        int32_t bookMonth = ShopByte("work_month");
        // The book's period comes from the open-book record, and each missing half is filled from
        // the row's date text: with both unset, "2021-01-01_2024_5" gives 2024 and 5. The year
        // passed by the caller is the last resort.
        if (bookYear < 2000 || bookMonth < 1 || bookMonth > 12) {
          const std::vector<std::string> parts = splitPlainText(got.strValue.fetch_client_ext[kDate], '_');
          if (bookYear < 2000 && parts.size() >= 2) bookYear = intOf(parts[1]);
          if ((bookMonth < 1 || bookMonth > 12) && parts.size() >= 3) bookMonth = intOf(parts[2]);
        }
        if (bookYear < 2000 && year >= 2000) bookYear = year;
        // A user without a stored year in this book starts in the book's period; the month chosen
        // above is replaced only by a valid one.
        if (userYear < 2000 && bookYear >= 2000) {
          userYear = bookYear;
          if (bookMonth >= 1 && bookMonth <= 12) userMonth = bookMonth;
        }
        if (userYear < 2000) {
          cacheCallJavaScript("OnUserInBook", {"0", "账套年度无效"});
          return;
        }
        // A user may stay in a year other than the book's as long as it lies between the first
        // year and the work year. With begin 2021 and work year 2024, a stored 2022 is kept, while
        // 2025 becomes 2024 with the book's month. An empty begin_time reads as 0 and sets no
        // lower limit.
        if (userYear != bookYear) {
          const std::string begin = ShopValue("begin_time");
          const int32_t beginYear = intOf(utf8Copy(begin, 0, 4));
          if (userYear < beginYear || userYear > bookYear) {
            userYear = bookYear;
            userMonth = bookMonth;
          }
        }
        UserSetValue(g_shop.load(), {"cur_year", "cur_month"}, {IntText(userYear), IntText(userMonth)});
        int32_t retired = intOf(getCashNodeFieldValue(view, got, "fa_simple_retired"));
        // A missing field and a stored 0 look the same here, so both lead on to "fr".
        if (retired == 0) retired = intOf(getCashNodeFieldValue(view, got, "fr"));
        changeCurrentShop([retired](TShop& shop) { shop.fa_simple_retired = retired; });
        cacheCallJavaScript("OnUserInBook", {"1", "", IntText(userYear)});
      },
      0, "");
}

void TCashData::tryFinishEnterBook(bool force) {
  if (!FEnterBookWaiting) return;
  // Both row counts are read under their own slot's lock, one after the other and never together,
  // so no lock order arises. The voucher count is used for the log only.
  int32_t acCodeRows, docRows;
  {
    TCashSceneData& codes = FDictIndex[cs_ac_code];
    std::lock_guard lock(codes.FLock);
    acCodeRows = int32_t(codes.FDataList.size());
  }
  {
    TCashSceneData& docs = FDictIndex[cs_ac_document_main];
    std::lock_guard lock(docs.FLock);
    docRows = int32_t(docs.FDataList.size());
  }
  // Rows that arrive for another book or year do not end the wait. The synced flag covers a book
  // whose cs_ac_code slot is really empty, which would otherwise never pass the row test.
  const bool awaited = FShopID.load() == FEnterBookShopId && FYear.load() == FEnterBookYear;
  if (!force && !(awaited && (acCodeRows > 0 || FAcCodeIndexSynced.load()))) return;
  // Cleared before the page is told, so that a further call leaves at the first test and the page
  // hears of each entry once.
  FEnterBookWaiting = false;
  // A tick of 0 means that no measurement is running; it is reset after use so that one entry is
  // not timed twice.
  if (FEnterBookProfileTick != 0 && m0Enabled()) {
    m0AddTime(50, (TickCount64() - FEnterBookProfileTick) * 1000);
    FEnterBookProfileTick = 0;
  }
  const std::string head = "tryFinishEnterBook shop=" + IntText(FEnterBookShopId) + " year=" + IntText(FEnterBookYear) +
                           " force=" + (force ? "1" : "0") + " ac_code_n=" + IntText(acCodeRows);
  const TDocIndexObsTicks obs = views().docIndexObsTicks();
  WriteLog(head + " docN=" + IntText(docRows) + " coverY=" + IntText(views().docCoverYearState()) +
               " coverM=" + IntText(views().docCoverMonthState(views().curWorkMonth())) +
               " acCodeTick=" + std::to_string(obs.acCode) + " enterTick=" + std::to_string(obs.enter),
           "差量分级", 2);
  enterLog(head);
  cacheCallJavaScript("OnUserInBook", {"1", "", IntText(FEnterBookYear)});
}

// ---- single user, names and persons ------------------------------------------------------------------------

bool TCashData::isShopSingleUser() { return FShopSingleUser.load() == 1; }

void TCashData::setShopSingleUser(int32_t v) {
  // Three states are kept: 1 is single user, 0 stays 0, and any other value, such as 2, is stored
  // as -1. isShopSingleUser answers true for 1 alone.
  const int32_t stored = v == 1 ? 1 : (v != 0 ? -1 : 0);
  FShopSingleUser = stored;
  WriteLog("setShopSingleUser v=" + IntText(v) + " store=" + IntText(stored) + " shop=" + IntText(FShopID.load()), "document_fill",
           2);
  if (stored != 1) return;
  const TCacheVoucherHooks voucher = cacheVoucherHooks();
  // Called after the state has been stored, so a listener that asks isShopSingleUser already gets
  // true.
  if (voucher.notifyShopSingleUserReady) voucher.notifyShopSingleUserReady();
}

// Tries the logged-in user's own record, then the person cache, then the login account. The call
// to manager may add a placeholder row and send a request. If that request cannot be sent, manager
// returns the id's digits, and the login account is not tried.
std::string TCashData::UesrName(int32_t user_id) {
  if (user_id <= 0) user_id = g_user.load();
  std::string name;
  if (user_id == g_user.load()) name = UserValue("name");
  if (name.empty()) name = manager(user_id, "name");
  if (name.empty()) name = getUserLoginAccount(user_id);
  return name;
}

std::string TCashData::getUserLoginAccount(int32_t user_id) {
  if (user_id <= 0) user_id = g_user.load();
  // Still not positive after the replacement means that nobody is logged in.
  if (user_id <= 0) return {};
  TCashSceneData& slot = FDictIndex[cs_user];
  std::lock_guard lock(slot.FLock);
  const TCashDataNode* row = slot.getCachIndex(user_id, false);
  // The text is copied into its own string while the lock is held, because the row may change once
  // it is released.
  return row ? std::string(TrimBlanks(row->strValue.fetch_text)) : std::string();
}

// Returns what the cache knows at the moment and asks the server for the rest. For a new person
// the first call adds an empty row, sends the request and returns an empty text; the name can be
// returned once the row has its info.
std::string TCashData::manager(int32_t id, const std::string& key) {
  if (id <= 0 || key.empty()) return {};
  std::string result;
  bool ask = false;
  uint64_t updatedAt = 0;
  {
    TCashSceneData& slot = FDictIndex[cs_person];
    std::lock_guard lock(slot.FLock);
    TCashDataNode* row = slot.getCachIndex(id, false);
    if (row) {
      if (row->strValue.fetch_client_ext[0].empty()) {
        // A row without info is treated like a new one: it is marked as to be asked for, and its
        // key is set to 0 so that the request does not claim to hold a version.
        row->d.base.flag |= cdf_PlaceholderAsked | cdf_ServerChanged;
        row->d.base.server_updated_at = 0;
        slot.markChanged();
      }
    } else {
      row = &slot.appendRow(id);
      // Persons have no serial number of their own here, so the id serves as one. Both
      // dictionaries must receive the new row's index, or a later lookup would miss the row and
      // append a second one.
      row->d.base.sn = uint64_t(id);
      slot.noteKeysChanged();
      row->d.base.flag = cdf_PlaceholderAsked | cdf_ServerChanged;
      slot.FDictID[id] = row->index;
      slot.FDictSn[uint64_t(id)] = row->index;
      slot.markChanged();
    }
    // Taken from the flag and not from the branches above, so a row that already has info but
    // still carries the mark is asked about as well.
    ask = row->d.base.flag & cdf_PlaceholderAsked;
    updatedAt = row->d.base.server_updated_at;
    result = personInfoValue(row->strValue.fetch_client_ext[0], row->d.base.id, key);
  }
  // Sent after the lock is released, in the form id|key|field, for example 15|0|name. If it cannot
  // be sent, the id's digits are returned so that the caller has something to show.
  if (ask && !cacheAjax("cash/getManager", IntText(id) + "|" + std::to_string(updatedAt) + "|" + key, nullptr, nullptr, true))
    result = IntText(id);
  return result;
}

// The lookup of manager without its side effects: no placeholder row, no request, and an empty
// text for a person who is not cached.
std::string TCashData::managerKnown(int32_t id, const std::string& key) {
  if (id <= 0 || key.empty()) return {};
  TCashSceneData& slot = FDictIndex[cs_person];
  std::lock_guard lock(slot.FLock);
  const TCashDataNode* row = slot.getCachIndex(id, false);
  return row ? personInfoValue(row->strValue.fetch_client_ext[0], row->d.base.id, key) : std::string();
}

void TCashData::DocumentIndexCompile() {
  // A remembered voucher is left alone; the rest only finds a first one to show.
  if (UserInteger("lastViewDocumentKey") > 0) return;
  // The stored period is put in order before the month is read from it.
  normalizeUserCurPeriod();
  const uint8_t month = UserByte("cur_month");
  if (month < 1 || month > 12) return;
  views().setDocumantBuiness(month);
  const int32_t id = views().getLastDocumentIdOfMonth(month, false);
  // When the month has no voucher nothing is stored, so the next call looks again.
  if (id > 0) UserSetValue("lastViewDocumentKey", id);
}

// Takes the slot's lock itself, which is why the methods above call it before they lock or after
// their locked block has ended.
void TCashData::logShopUserState(const std::string& tag) {
  TCashSceneData& slot = FDictIndex[cs_shop_user];
  std::lock_guard lock(slot.FLock);
  enterLog("shop_user_state tag=" + tag + " g_user=" + IntText(g_user.load()) + " g_shop=" + IntText(g_shop.load()) +
           " n=" + IntText(int64_t(slot.FDataList.size())) + " storage_shop=" + storage("user_shop_id") +
           " storage_bookcount=" + storage("user_bookcount") + " storage_workyear=" + storage("user_shop_workyear") +
           " storage_yearbegin=" + storage("user_shop_yearbegin"));
  std::string list;
  // At most 20 rows are written out to keep the line short; with 23 rows the list ends in
  // "...more=3".
  for (size_t i = 0; i < slot.FDataList.size() && i < 20; ++i) {
    const TCashDataNode& row = slot.FDataList[i];
    const TExtValueArray& ext = row.strValue.fetch_client_ext;
    list += " [" + IntText(int64_t(i)) + " id=" + IntText(row.d.base.id) + " uid=[" + ext[kUid] + "]" + " shop=[" + ext[kShop] +
            "]" + " date=[" + ext[kDate] + "]" + " text=" + row.strValue.fetch_text + "]";
  }
  if (slot.FDataList.size() > 20) list += " ...more=" + IntText(int64_t(slot.FDataList.size() - 20));
  if (!list.empty()) enterLog("shop_user_list tag=" + tag + list);
}

// ---- emptying slots -------------------------------------------------------------------------------------------

void TCashData::writeDirtySlotBeforeReset(TCashSceneData& slot) {
  // Takes no lock, so the caller must hold the slot's. It must run before initData, while the rows
  // and the slot's shop and year are still there.
  const int32_t scene = slot.FSceneIndex;
  if (isUnknownSceneByIndex(scene) || isPlusSceneByIndex(scene) || isMarkerSceneByIndex(scene)) return;
  // Either the slot's own flag or a single unsaved row is enough; the walk stops at the first such
  // row.
  bool dirty = slot.FNeedSave;
  for (size_t i = 0; !dirty && i < slot.FDataList.size(); ++i) dirty = slot.FDataList[i].isNeedSaveToCash();
  if (!dirty) return;
  int32_t shop = 0;
  uint16_t year = 0;
  cashSceneTier(scene, slot.FShop_id, slot.FYear, shop, year);
  // A slot of a book tier that was never loaded for a book has no store to go to.
  if ((shop != slot.FShop_id || year != slot.FYear) || (slot.FTableType >= 2 && shop <= 0)) return;
  const std::string folder = cashStoreFolder();
  if (folder.empty()) return;
  WriteLog("clear writes unsaved scene=" + IntText(scene) + " shop=" + IntText(shop) + " year=" + IntText(year), "cdd磁盘", 2);
  cashSaveSlotStore(slot, folder + cashSceneFileKey(shop, year, scene) + ".cdd", shop, year);
}

void TCashData::runClearIndexDataInLink(int32_t first, int32_t last) {
  // Both ends belong to the range, and values outside the scene table are cut off, so a caller may
  // pass a wider range.
  for (int32_t s = std::max(first, 0); s <= last && s < kCashSceneCount; ++s) {
    TCashSceneData& slot = FDictIndex[size_t(s)];
    std::lock_guard lock(slot.FLock);
    // Unsaved rows have to reach the disk before initData drops them. The same lock covers both
    // steps, so no edit can slip in between and be lost.
    writeDirtySlotBeforeReset(slot);
    slot.initData();
    // The index is set again after the reset, since the next clearing reads it from the slot to
    // choose the store file.
    slot.setSceneIndex(s);
  }
  // Both comparisons are strict: a range that begins at cs_ac_carry_over_dim or ends at
  // cs_ac_document_type leaves the cover state as it is.
  if (first < cs_ac_carry_over_dim && last > cs_ac_document_type) views().resetDocCover(FShopID.load(), FYear.load());
}

void TCashData::clearUserPublicScenes() {
  // Only queues the clearing, with the range given as scene names; the slots are emptied when the
  // command is carried out.
  pushCashCommandNoCallback(cdct_ClearIndexData, {"cs_none", "cs_shop_public_begin"});
}

// ---- the open-book record ---------------------------------------------------------------------------------

void TCashData::fillShopFromRow(int32_t shopId) {
  const int32_t user = g_user.load();
  int32_t rowId = 0;
  {
    TCashSceneData& slot = FDictIndex[cs_shop_user];
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList)
      if (ofUser(row, user) && intOf(row.strValue.fetch_client_ext[kShop]) == shopId) {
        rowId = row.d.base.id;
        break;
      }
  }
  // Without a membership row of this user for the book the open-book record is left unchanged.
  if (shopId <= 0 || rowId <= 0) return;
  getSourceData(
      cs_shop_user, {rowId},
      [shopId](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
        if (rows.size() != 1) return;
        const TCashDataNode& row = rows[0];
        const std::vector<std::string> parts = splitPlainText(row.strValue.fetch_client_ext[kDate], '_');
        const std::vector<std::string> yd = splitPlainText(row.strValue.fetch_client_ext[kYd], ';');
        changeCurrentShop([&](TShop& shop) {
          // Another book may have been opened while the fetch was under way. The test is made
          // inside the change itself, so a late answer cannot write one book's name and period
          // into another's record.
          if (shop.id != shopId) return;
          shop.name = row.strValue.fetch_text;
          shop.is_stop = row.d.base.is_stop;
          shop.beginusertime = parts.empty() ? std::string() : parts[0];
          // A missing part becomes 0 and does not keep the old value: "2021-01-01_2024" sets work
          // year 2024 and month 0.
          shop.workYear = uint16_t(parts.size() > 1 ? intOf(parts[1]) : 0);
          shop.workMonth = uint8_t(parts.size() > 2 ? intOf(parts[2]) : 0);
          shop.last_use_year = uint16_t(yd.empty() ? 0 : intOf(yd[0]));
          // Emptied first, so that filling the same book again does not list its years twice.
          shop.yeardata.clear();
          for (size_t i = 1; i < yd.size(); ++i) {
            const std::vector<std::string> pieces = splitPlainText(yd[i], ':');
            // Unlike getShopUserYearDocInfo, which stops at one year, this keeps each well-formed
            // group: "2024;2023:120/4;2024:35" gives 2023 with 120 and 4, and 2024 with 35 and 0.
            if (pieces.size() < 2) continue;
            const std::vector<std::string> counts = splitPlainText(pieces[1], '/');
            TShopYearInfo info;
            info.year = uint16_t(intOf(pieces[0]));
            info.doc_count_total = counts.empty() ? 0 : intOf(counts[0]);
            info.doc_count_total_1 = counts.size() > 1 ? intOf(counts[1]) : 0;
            shop.yeardata.push_back(info);
          }
        });
      },
      0, "");
}
