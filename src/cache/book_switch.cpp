// The user, book and connection context of the engine: the start of a login, the local
// password check, switching the open book and year, the book-entry handshake with its
// generation counter, the reaction to the connection going down and coming back, the entry
// of server pushes, the user's current period and the left menu.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/engine_gate.h"
#include "cache/row_readers.h"
#include "net/resource_cache.h"
#include "net/server_data.h"
#include "net/web_file_info.h"
#include "runtime/clock.h"
#include "runtime/digest.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/text_hash.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kSwitchChannel = "switchbook";
constexpr const char* kEnterChannel = "enterbook";


void switchLog(const std::string& text) { WriteLog(text, kSwitchChannel, 2); }
void enterLog(const std::string& text) { WriteLog(text, kEnterChannel, 2); }

// Both ends count as inside. Callers pass different limits: scenes of a year are loaded for 2001
// to 2999, while the reconnect and the period check accept 2000 to 3000.
bool inYears(int64_t y, int64_t lo, int64_t hi) { return y >= lo && y <= hi; }

// These are compared as prefixes. "(key" has no closing bracket, so it also matches tags that
// carry more text before theirs.
constexpr const char* kPacketTags[] = {"(index)", "(data)", "(nulldata)", "(up)",
                                       "(uperror)", "(key", "(dirty)", "(docindex)"};

bool startsWithPacketTag(std::string_view text) {
  for (const char* tag : kPacketTags)
    if (text.starts_with(tag)) return true;
  return false;
}

// The row of the logged-in user in cs_user (lock held).
TCashDataNode* loggedInUserRow(TCashSceneData& slot) {
  const int32_t user = g_user.load();
  return user > 0 ? slot.getCachIndex(user, false) : nullptr;
}

}  // namespace

// ---- login and the cached users ------------------------------------------------------------

void TCashData::Login() {
  // The clearing happens at once, while the load is put in a queue, so the user-level scenes may
  // stand empty for a while after this returns.
  clearUserPublicScenes();
  queueUserLevelLoad();
}

// Checks a login against the cached users, without asking the server. Returns 1 when the
// password's digest equals the stored one, 2 when it differs, and 3 when the name is blank, not in
// the cache or marked deleted.
uint8_t TCashData::userLogin(const std::string& name, const std::string& password) {
  const std::string account(TrimBlanks(name));
  if (account.empty()) return 3;
  TCashSceneData& slot = FDictIndex[cs_user];
  bool empty;
  {
    // The lock covers just the emptiness test and is released before the load. It is taken again
    // for the lookup, because the row pointer may be used only while the slot is locked.
    std::lock_guard lock(slot.FLock);
    empty = slot.FDataList.empty();
  }
  if (empty) _LoadLocalCashData(cs_user, cs_user, true);
  std::lock_guard lock(slot.FLock);
  const TCashDataNode* row = slot.getCashIndexByText(account, false);
  // clearLocalUserByAccount leaves its row in the list with the deleted flag, so finding a row is
  // not enough. Such an account must answer 3 (unknown), not 2 (wrong password).
  if (!row || (row->d.base.flag & cdf_ClientDeleted)) return 3;
  return getPasswordMd5(password) == row->strValue.fetch_client_ext[0] ? 1 : 2;
}

// Makes a cached account unusable without removing its row: the lookups by name and id are
// dropped, the name and digest blanked and the row flagged as deleted. Other rows keep their
// index, which the dictionaries store.
void TCashData::clearLocalUserByAccount(const std::string& name) {
  const std::string account(TrimBlanks(name));
  if (account.empty()) return;
  TCashSceneData& slot = FDictIndex[cs_user];
  std::lock_guard lock(slot.FLock);
  TCashDataNode* row = slot.getCashIndexByText(account, false);
  if (!row) return;
  // The key is computed from the row's name, so this has to run before fetch_text is cleared
  // below.
  slot.FDictText.erase(getStrHash64(TrimBlanks(row->strValue.fetch_text)));
  auto it = slot.FDictID.find(row->d.base.id);
  // The id may already point to another row, and that row's entry has to stay.
  if (it != slot.FDictID.end() && it->second == row->index) slot.FDictID.erase(it);
  slot.noteKeysChanged();
  row->strValue.fetch_text.clear();
  row->strValue.fetch_client_ext[0].clear();
  row->d.base.flag = cdf_ClientDeleted | cdf_ClientChanged;
  slot.markChanged();
  slot.FLastSaveTick = 0;
}

// Inserts or updates one user from a packed server row. The id in "I" is required, and a row
// without a positive one is ignored. Other missing fields overwrite the cached value with their
// default, so a row without "password" empties the digest that userLogin compares.
void TCashData::UpdateUserInfoToCash(const std::string& value) {
  const int32_t id = rowFieldInt(value, "I", 0);
  if (id <= 0) return;
  TCashSceneData& slot = FDictIndex[cs_user];
  std::lock_guard lock(slot.FLock);
  TCashDataNode* row = slot.getCachIndex(id, false);
  if (!row) row = &slot.appendRow(id);
  row->d.base.id = id;
  row->d.base.sn = rowFieldUInt64(value, "E", 0);
  slot.noteKeysChanged();
  // Assigned rather than or-ed in, so earlier flags on the row, cdf_ClientDeleted among them, are
  // dropped.
  row->d.base.flag = cdf_ServerChanged;
  const std::string text = rowFieldText(value, "T", "");
  const std::string_view oldText = TrimBlanks(row->strValue.fetch_text);
  // On a rename the old name's key must go before fetch_text is replaced, or the old name would
  // still find this row. The names are compared trimmed, as the keys are built, so a change of
  // outer blanks alone keeps the key.
  if (!oldText.empty() && oldText != TrimBlanks(text)) {
    auto it = slot.FDictText.find(getStrHash64(oldText));
    if (it != slot.FDictText.end() && it->second == row->index) slot.FDictText.erase(it);
  }
  row->strValue.fetch_text = text;
  row->d.base.server_updated_at = rowFieldUInt64(value, "A", 0);
  row->strValue.fetch_client_ext[0] = rowFieldText(value, "password", "");
  slot.FDictID[id] = row->index;
  // A blank name gets no key; otherwise all nameless users would share one entry.
  if (const std::string_view trimmed = TrimBlanks(text); !trimmed.empty())
    slot.FDictText[getStrHash64(trimmed)] = row->index;
  if (row->d.base.sn != 0) slot.FDictSn[row->d.base.sn] = row->index;
  slot.markChanged();
}

// ---- book switch ---------------------------------------------------------------------------------

void TCashData::setShopAndYear(int32_t shop_id, uint16_t aYear) {
  // Only logs and pushes a command. FShopID and FYear are not changed here, so a caller can't
  // count on the new book being open on return.
  switchLog("switchdiag-20261020-r1 cache.enqueue from=" + IntText(FShopID.load()) + ":" + IntText(FYear.load()) +
            " to=" + IntText(shop_id) + ":" + IntText(aYear));
  pushCashCommandNoCallback(cdct_setShopAndYear, {IntText(shop_id), IntText(aYear)});
}

// Carries out a switch in a fixed order: save the old book's edits, refuse if some could not be
// stored, set the new ids, empty the affected scenes, load them from disk, then start the
// handshake with the server. With the same book and another year, the public scenes stay and just
// the year's scenes are replaced.
void TCashData::runSetShopAndYearInLink(int32_t B, uint16_t Y) {
  FBookCacheLoading = true;
  // The destructor lowers the flag on each way out, including the refusal below. While it is up,
  // dashboardContextReady answers false, so a dashboard does not read half-loaded scenes.
  struct TLoadingMark {
    std::atomic<bool>& flag;
    ~TLoadingMark() { flag = false; }
  } loading{FBookCacheLoading};

  switchLog("switchdiag cache.begin from=" + IntText(FShopID.load()) + ":" + IntText(FYear.load()) + " to=" + IntText(B) + ":" +
            IntText(Y));
  // Saving comes first, while the slots and FShopID still belong to the old book.
  saveCashScenes(true);
  views().saveDocCover();
  switchLog("switchdiag cache.saved");
  // Emptying a slot whose edit is not in its store would leave that edit to the post queue
  // alone, lost to a kill; and the next load of the slot would not hold it. Such a switch is
  // refused until the store takes the edit.
  if (B != FShopID.load() || Y != FYear.load()) {
    // The check follows what the switch will empty: a new year in the same book endangers the year
    // scenes alone, a new book a wider range.
    const bool bookChanges = B != FShopID.load();
    const TEditWritten kept = bookChanges ? writeUnwrittenEdits(cs_shop_public_begin, cs_gl_simple_end, true)
                                          : writeUnwrittenEdits(cs_shop_year_begin, cs_shop_year_end, false);
    if (!kept.durable) {
      switchLog("switchdiag cache.refused unwritten edit: " + kept.failure);
      // The switch stops before FShopID and FYear are touched, so the book still open is reported
      // again as the current one.
      if (bookChanges) updateCurrentShop(FShopID.load());
      cacheCallJavaScript("toast", {kept.diskFull ? "切换失败：本机磁盘已满，有修改还没存进本机，请清理磁盘后再切换"
                                                  : "切换失败：有修改没能存进本机磁盘，请检查磁盘后再切换",
                                    "2"});
      return;
    }
  }
  // A stash made for the target book and year is kept, because applyCreateStash picks it up after
  // a change of book.
  if (views().hasCreateStashOtherThan(B, Y)) views().clearCreateStash();

  auto loadYear = [&] {
    // The year is read from FYear, not from Y, so FYear has to be set before this is called. Year
    // 0, used when no book is open, loads nothing.
    if (!inYears(FYear.load(), 2001, 2999)) return;
    switchLog("switchdiag cache.load.year.begin");
    _LoadLocalCashData(cs_shop_year_begin, cs_shop_year_end, false);
    switchLog("switchdiag cache.load.year.done");
  };

  if (B == FShopID.load()) {
    if (Y == FYear.load()) {
      // Asking for 0:0 when no book is open reloads the user-level data instead.
      if (B == 0 && Y == 0) {
        Login();
      } else {
        switchLog("switchdiag cache.same-book-year tryFinishEnterBook");
        tryFinishEnterBook(false);
      }
    } else {
      {
        std::lock_guard lock(FPlusBranchLock);
        FActivePlusCid.reset();
      }
      FAcCodeIndexSynced = false;
      // Set before the clearing and loading, since loadYear reads it.
      FYear = Y;
      views().runClearReportViewYearInLink();
      runClearIndexDataInLink(cs_shop_year_begin, cs_shop_year_end);
      loadYear();
      // The false means that the handshake will not send OnShopAndYearChanged for a change of year
      // within the same book.
      if (FShopID.load() > 0) askShopInitThenDiff(FShopID.load(), Y, false);
    }
  } else {
    switchLog("switchdiag cache.clear.begin");
    clearPlusBranches();
    const TCacheVoucherHooks voucher = cacheVoucherHooks();
    if (voucher.resetForShopSwitch) voucher.resetForShopSwitch();
    views().clearDocumentQueryCache();
    FShopSingleUser = -1;
    FAcCodeIndexSynced = false;
    // The ids change after the old book's branches, voucher state and document queries are
    // dropped, and before anything is loaded, because loadYear and the handshake work from them.
    // g_shop is kept equal to FShopID.
    FShopID = B;
    FYear = Y;
    g_shop = B;
    views().runClearReportViewYearInLink();
    runClearIndexDataInLink(cs_shop_public_begin, cs_shop_public_end);
    runClearIndexDataInLink(cs_gl_simple_begin, cs_gl_simple_end);
    runClearIndexDataInLink(cs_shop_year_begin, cs_shop_year_end);
    switchLog("switchdiag cache.clear.done");
    updateCurrentShop(B);
    // Closing the book (B is 0) leaves the emptied scenes empty.
    if (FShopID.load() > 0) {
      switchLog("switchdiag cache.load.public.begin");
      _LoadLocalCashData(cs_shop_public_begin, cs_shop_public_end, false);
      switchLog("switchdiag cache.load.public.done");
      switchLog("switchdiag cache.load.gl.begin");
      _LoadLocalCashData(cs_gl_simple_begin, cs_gl_simple_end, false);
      switchLog("switchdiag cache.load.gl.done");
    }
    loadYear();
    views().applyCreateStash(B, Y);
    // Without a book there is no handshake, so the page is told here. With one it is told at the
    // end of runAfterShopInitInLink, after the differences have been requested.
    if (B <= 0) cacheCallJavaScript("OnShopAndYearChanged", {IntText(B), IntText(Y), ShopValue("shop_name")});
    else askShopInitThenDiff(B, Y, true);
  }
  switchLog("switchdiag cache.done active=" + IntText(FShopID.load()) + ":" + IntText(FYear.load()));
}

// ---- the book-entry handshake ----------------------------------------------------------------------

void TCashData::askShopInitThenDiff(int32_t B, uint16_t Y, bool N) {
  if (B <= 0) return;
  const std::string notify = N ? "1" : "0";
  // The new number makes earlier requests stale. If request 4 is still out when a switch takes
  // number 5, the answer carrying 4 is dropped in runAfterShopInitInLink.
  const int32_t G = ++FShopInitGen;
  // Remembered so that runNetDownInLink can finish this same entry if the connection drops before
  // the answer.
  FShopInitWaitShop = B;
  FShopInitWaitYear = Y;
  FShopInitWaitNotify = N;
  FShopInitStartedTick = TickCount64();
  FShopInitLogTick = FShopInitStartedTick;
  const bool connected = cacheIsClientConnected();
  switchLog("switchdiag init.request gen=" + IntText(G) + " shop=" + IntText(B) + " year=" + IntText(Y) + " notify=" + notify +
            " connected=" + boolText(connected));
  if (connected) {
    // Raised before sending, so that an answer or a disconnect that follows at once finds the
    // entry marked as waiting.
    FShopInitBusy = true;
    // The answer may arrive after the engine is gone. The weak pointer does not keep the gate
    // alive, and an answer that can't lock it is dropped.
    std::weak_ptr<TEngineGate> gate = FGate;
    auto answer = [gate, B, Y, G, notify](const std::string& mode) {
      return [gate, B, Y, G, notify, mode](const std::string& text) {
        if (auto g = gate.lock())
          g->run([&](TCashData& engine) {
            if (mode == "ok") engine.queueAfterShopInit(B, Y, G, "ok", notify, "");
            else engine.queueAfterShopInit(B, Y, G, "fail", "0", text);
          });
      };
    };
    // True means the request is out and one of the two callbacks will carry on. Otherwise the
    // entry goes on below in "local" mode, from what the disk held.
    if (cacheAjax("shop\\intoOnBook", "shopid=" + IntText(B), answer("ok"), answer("fail"), false)) return;
    FShopInitBusy = false;
    enterLog("intoOnBook 未发出，按本地缓存进入 shop=" + IntText(B) + " year=" + IntText(Y));
  } else {
    FShopInitBusy = false;
    enterLog("intoOnBook 网络未连接，按本地缓存进入 shop=" + IntText(B) + " year=" + IntText(Y));
  }
  queueAfterShopInit(B, Y, G, "local", notify, "");
}

void TCashData::queueAfterShopInit(int32_t shop, uint16_t year, int32_t generation, const std::string& mode,
                                   const std::string& notify, const std::string& error) {
  switchLog("switchdiag init.callback.enqueue gen=" + IntText(generation) + " currentGen=" + IntText(FShopInitGen.load()) +
            " shop=" + IntText(shop) + " year=" + IntText(year) + " mode=" + mode + " notify=" + notify +
            " error=" + utf8Copy(error, 0, 500));
  // The order here differs from this method's parameters: notify comes before the generation. The
  // code that unpacks the command depends on it. The error goes whole; just the log line is cut.
  pushCashCommandNoCallback(cdct_afterShopInit, {IntText(shop), IntText(year), notify, IntText(generation), mode, error});
}

// Finishes an entry in one of three modes: "ok" from the server, "local" when it could not be
// asked, "fail" when it refused. The first two request the differences and then, if N is set,
// announce the book to the page.
void TCashData::runAfterShopInitInLink(int32_t B, uint16_t Y, bool N, const std::string& M, int32_t G,
                                       const std::string& E) {
  switchLog("switchdiag init.consume gen=" + IntText(G) + " currentGen=" + IntText(FShopInitGen.load()) + " requested=" +
            IntText(B) + ":" + IntText(Y) + " active=" + IntText(FShopID.load()) + ":" + IntText(FYear.load()) + " mode=" + M +
            " notify=" + boolText(N) + " elapsedMs=" + std::to_string(TickCount64() - FShopInitStartedTick));
  // Tested before any state is touched, so a late answer can't lower FShopInitBusy while a newer
  // request is waiting.
  if (G != FShopInitGen.load()) {
    switchLog("switchdiag init.ignore reason=stale-generation");
    return;
  }
  const bool openBook = B == FShopID.load() && Y == FYear.load();
  if (M == "fail") {
    FShopInitBusy = false;
    enterLog("intoOnBook fail shop=" + IntText(B) + " year=" + IntText(Y) + " " + E);
    // The page hears of a failure only for the book still open, and not if that book and year were
    // already announced. A failed repeat after a reconnect therefore does not disturb a page
    // already working in it.
    if (!(B == FShopInitPageShop && Y == FShopInitPageYear) && openBook) cacheCallJavaScript("OnUserInBook", {"0", E});
    return;
  }
  if (!openBook) {
    switchLog("switchdiag init.ignore reason=changed-book-or-year");
    return;
  }
  FShopInitBusy = false;
  // A "local" finish is not recorded here, because the server has not confirmed the entry.
  if (M == "ok") {
    FShopInitOkShop = B;
    FShopInitOkYear = Y;
  }
  switchLog("switchdiag diff.begin gen=" + IntText(G));
  if (cacheIsClientConnected()) requestOpenBookDiff();
  else enterLog("账套先按本地缓存收尾，差量等网络恢复 shop=" + IntText(B) + " year=" + IntText(Y));
  switchLog("switchdiag diff.done gen=" + IntText(G) + " notify=" + boolText(N));
  if (!N) return;
  // Noted so that a later disconnect or reconnect does not announce the same book and year a
  // second time.
  FShopInitPageShop = B;
  FShopInitPageYear = Y;
  const std::string name = ShopValue("shop_name");
  switchLog("runAfterShopInitInLink shop=" + IntText(B) + " year=" + IntText(Y) + " name=" + name);
  cacheCallJavaScript("OnShopAndYearChanged", {IntText(B), IntText(Y), name});
}

void TCashData::requestOpenBookDiff() {
  if (!cacheIsClientConnected() || FShopID.load() <= 0) return;
  requestSceneRangeDiff(cs_shop_public_begin, cs_shop_public_end);
  requestSceneRangeDiff(cs_gl_simple_begin, cs_gl_simple_end);
  if (inYears(FYear.load(), 2001, 2999)) requestShopYearDifferentialUpdate();
}

// Sends one request for a range of scenes, each as its number and its current update key: scene 12
// with key 5 and scene 14 with key 0 give "12,5;14,0". False means that no book is open for a
// range that needs one, or that the request was not sent.
bool TCashData::requestSceneRangeDiff(int32_t first, int32_t last) {
  const int32_t shop = FShopID.load();
  // Ranges ending below cs_shop_public_begin hold user-level scenes and may be asked for without
  // an open book.
  if (shop <= 0 && last >= cs_shop_public_begin) return false;
  const uint16_t year = FYear.load();
  std::string text;
  for (int32_t s = std::max(first, 0); s <= last && s < kCashSceneCount; ++s) {
    if (isUnknownSceneByIndex(s) || !sceneQualifiesForDiffRequest(s, shop, year)) continue;
    uint64_t key;
    {
      // The lock is held just long enough to copy the key, not while the request is built and
      // sent.
      TCashSceneData& slot = FDictIndex[size_t(s)];
      std::lock_guard lock(slot.FLock);
      key = slot.FUpdateKey;
    }
    if (!text.empty()) text += ';';
    text += IntText(s) + "," + std::to_string(key);
  }
  if (first <= cs_plus_shop_public && last >= cs_plus_shop_public) appendPlusDiffRequest(text, 2);
  if (first <= cs_plus_shop_year && last >= cs_plus_shop_year) appendPlusDiffRequest(text, 3);
  // Nothing to ask counts as success, so runNetUpInLink does not keep the user-level request
  // marked as unsent.
  if (text.empty()) return true;
  return cacheAjax("Cash\\getDifferentialUpdate", cacheServerQueryParams() + "&data=" + text, nullptr, nullptr, true);
}

// ---- connection state ---------------------------------------------------------------------------------

void TCashData::queueResumeAfterNetUp() { pushCashCommandText(cdct_netUp, ""); }

void TCashData::queueOnNetDown() { pushCashCommandText(cdct_netDown, ""); }

// Ends a handshake that was waiting for the server, so that the book still opens from the local
// cache. When none was waiting, just the logged-in user's row is touched.
void TCashData::runNetDownInLink() {
  if (g_user.load() > 0) {
    TCashSceneData& slot = FDictIndex[cs_user];
    std::lock_guard lock(slot.FLock);
    if (TCashDataNode* row = loggedInUserRow(slot)) row->strValue.fetch_client_ext[1].clear();
  }
  if (!FShopInitBusy) return;
  std::string notify = FShopInitWaitNotify ? "1" : "0";
  // A page that already shows this book and year is not told again.
  if (FShopInitPageShop == FShopInitWaitShop && FShopInitPageYear == FShopInitWaitYear) notify = "0";
  // Raised so that a late answer to the lost request is ignored; the local finish carries the new
  // number.
  const int32_t G = ++FShopInitGen;
  FShopInitBusy = false;
  enterLog("intoOnBook 断线，按本地缓存收尾 shop=" + IntText(FShopInitWaitShop) + " year=" + IntText(FShopInitWaitYear));
  queueAfterShopInit(FShopInitWaitShop, FShopInitWaitYear, G, "local", notify, "");
}

// Catches up after a reconnect: first the user and the list of books, then user-level scenes that
// could not be asked for earlier, and last a new handshake for the open book, which leads to its
// own differences.
void TCashData::runNetUpInLink() {
  FShopInitBusy = false;
  const int32_t user = g_user.load();
  if (user > 0) {
    {
      TCashSceneData& slot = FDictIndex[cs_user];
      std::lock_guard lock(slot.FLock);
      if (TCashDataNode* row = loggedInUserRow(slot)) row->strValue.fetch_client_ext[1].clear();
    }
    const std::string account = getUserLoginAccount(user);
    if (!account.empty()) updateUserCashDataFromServer(account);
    updateShopUserCashDataFromServer();
    enterLog("网络恢复，补用户和账套列表差量 user=" + IntText(user));
  }
  // Asked at start-up before the connection came up: the account templates and the other
  // user-level lists would otherwise stay as the disk had them for the whole session.
  if (FUserLevelDiffUnsent) FUserLevelDiffUnsent = !requestSceneRangeDiff(cs_none, cs_shop_public_begin - 1);
  const int32_t shop = FShopID.load();
  const uint16_t year = FYear.load();
  if (shop > 0 && inYears(year, 2000, 3000)) {
    // The earlier confirmation is withdrawn until the new handshake is answered with "ok".
    FShopInitOkShop = 0;
    FShopInitOkYear = 0;
    // The page is told only if the last request wanted it and the page has not yet heard of this
    // book and year.
    const bool notify = FShopInitWaitNotify && (FShopInitPageShop != shop || FShopInitPageYear != year);
    enterLog("网络恢复，补发进账套 shop=" + IntText(shop) + " year=" + IntText(year));
    askShopInitThenDiff(shop, year, notify);
  }
}

// A year of 0 stands for whichever year is open. The answer is false during the whole of a switch,
// even for the book being opened.
bool TCashData::dashboardContextReady(int32_t shopId, uint16_t ayear) {
  if (FBookCacheLoading.load() || shopId <= 0 || shopId != FShopID.load()) return false;
  return ayear == 0 || ayear == FYear.load();
}

// ---- pushes ------------------------------------------------------------------------------------------

std::string TCashData::stampIndexTag(const std::string& text) {
  // Adds "(index)" to text that begins with a bracketed head of exactly six fields:
  // "(1|2|3|4|5|6)x" becomes "(index)(1|2|3|4|5|6)x". Anything else comes back unchanged, so it
  // can be called on text already tagged.
  if (text.empty() || startsWithPacketTag(text) || text.front() != '(') return text;
  const size_t close = text.find(')');
  if (close == std::string::npos || close < 2) return text;
  const std::string head = text.substr(1, close - 1);
  const std::vector<std::string> fields = splitSkipQuoted(head, "|", false);
  if (fields.size() != 6) return text;
  enterLog("sceneVersion stamp (index) scene=" + fields[5] + " head=" + head);
  return "(index)" + text;
}

// Brings a push into tagged form and queues it for cdct_LiteSync. It accepts tagged text, a bare
// six-field head, or JSON whose "data" holds either of these.
void TCashData::serverSendClientSceneVersionUpdateInfo(const std::string& msg) {
  // This marker may stand anywhere in the message. It makes cached pages and resources be checked
  // again, and the message then still goes through the normal path below.
  if (msg.find("(1|1||||2)") != std::string::npos) {
    if (auto files = getWebFileInfo()) files->invalidateAllCachedHtml();
    markResourcesForRecheck();
    const TCachePageHooks pages = cachePageHooks();
    if (TCachePage* page = pages.CurHtml ? pages.CurHtml() : nullptr) page->markPicturesNeedRecheck();
  }
  std::string P;
  if (startsWithPacketTag(msg)) {
    P = msg;
  } else {
    P = stampIndexTag(msg);
    if (!P.starts_with("(index)")) {
      P.clear();
      // Exceptions are switched off, so text that is not JSON gives a discarded value and ends as
      // an empty packet, which is logged and dropped.
      const nlohmann::ordered_json j = nlohmann::ordered_json::parse(msg, nullptr, false);
      if (!j.is_discarded() && j.is_object()) {
        auto it = j.find("data");
        if (it != j.end()) {
          if (it->is_string()) P = it->get<std::string>();
          // An object or array under "data" is passed on as its JSON text. A number, boolean or
          // null leaves P empty.
          if (P.empty() && (it->is_object() || it->is_array())) P = it->dump();
        }
      }
      P = stampIndexTag(P);
    }
  }
  if (P.empty()) {
    enterLog("sceneVersion data empty prefix=" + utf8Copy(msg, 0, 60));
    return;
  }
  pushCashCommandText(cdct_LiteSync, P);
}

// ---- the user's current period and the left menu -------------------------------------------------------

void TCashData::normalizeUserCurPeriod() {
  const uint16_t curYear = UserWord("cur_year");
  const uint8_t curMonth = UserByte("cur_month");
  const int32_t workYear = ShopWord("work_year");
  const int32_t workMonth = ShopWord("work_month");
  const std::string begin = ShopValue("begin_time");
  // Year and month are cut by position: "2026-03-15" gives 2026 and 3. An unreadable date gives 0
  // for both, and then the lower limit below does not apply to a valid year.
  const int32_t beginYear = TextToInt32Def(utf8Copy(begin, 0, 4), 0);
  const int32_t beginMonth = TextToInt32Def(utf8Copy(begin, 5, 2), 0);
  int32_t y = curYear, m = curMonth;
  if (!inYears(y, 2000, 3000)) {
    y = workYear;
    m = workMonth;
  }
  // With the book at 2026-05, a bad month becomes 5 if the user's year is 2026, and 12 if it is
  // 2025.
  if (!inYears(m, 1, 12)) m = y == workYear ? workMonth : 12;
  // A book that begins in 2026-03 moves a user at 2026-01 to month 3. Just the starting year is
  // checked; earlier years are left as they are.
  if (y == beginYear && m < beginMonth) m = beginMonth;
  // Nothing is written when the period was already valid.
  if (y != curYear || m != curMonth) UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, {IntText(y), IntText(m)});
}

// Builds a flat list in tree order, where each entry is followed by its descendants. A parent must
// come before its children in the rows: a row below level 1 whose parent is not yet in the list is
// left out.
void TCashData::updateMenuList(const std::vector<TCashDataNode>& rows) {
  TMenuList menu;
  std::vector<TMenuUnit>& list = menu.list;
  for (const TCashDataNode& row : rows) {
    const std::string text = row.asData(cdt_formatstring, false);
    if (text.empty()) continue;
    const std::vector<std::string> f = splitPackRow(text);
    TMenuUnit unit;
    unit.level = getPackIntInArr(f, "L", 1);
    unit.code = getPackValueInArr(f, "C", "");
    std::vector<TMenuUnit>::iterator at = list.end();
    if (unit.level > 1) {
      auto parent = std::find_if(list.begin(), list.end(), [&](const TMenuUnit& p) {
        return unit.code.starts_with(p.code) && p.level + 1 == unit.level;
      });
      if (parent == list.end()) continue;
      const std::string parentCode = parent->code;
      // The place is the first entry past the parent's branch, so siblings keep their incoming
      // order. With 01, 0101, 02 in the list, 0102 finds parent 01, skips 0101 and goes in before
      // 02.
      at = std::find_if(parent + 1, list.end(), [&](const TMenuUnit& e) { return !e.code.starts_with(parentCode); });
    }
    unit.id = getPackIntInArr(f, "I", 0);
    unit.parent_id = getPackIntInArr(f, "P", 0);
    unit.text = getPackValueInArr(f, "T", "");
    unit.icon = getPackValueInArr(f, "icon", "");
    unit.htmlname = getPackValueInArr(f, "htmlname", "");
    // Text from "//" on is cut off: "a.html//note" becomes "a.html". A name that starts with "//"
    // is kept whole.
    if (const size_t cut = unit.htmlname.find("//"); cut != std::string::npos && cut >= 1)
      unit.htmlname = std::string(TrimBlanks(unit.htmlname.substr(0, cut)));
    unit.sort = getPackIntInArr(f, "O", 0);
    unit.child_count = getPackIntInArr(f, "N", 0);
    list.insert(at, std::move(unit));
  }
  // Counted before the menu is moved away, since the log line below still needs the number.
  const size_t count = list.size();
  setCurrentMenuList(std::move(menu));
  // Empty input still replaces the menu with an empty one, but does not mark a menu list as
  // existing.
  if (!rows.empty()) setMenuListExists(true);
  WriteLog("updateMenuList(list) done: srcCount=" + IntText(int64_t(rows.size())) + " menuCount=" + IntText(int64_t(count)) +
               " g_menuListExist=" + boolText(menuListExists()) + " tick=" + std::to_string(TickCount64()),
           "leftmenu", 2);
}
