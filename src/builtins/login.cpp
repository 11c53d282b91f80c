// Login and account built-ins. A server login is held as one pending login under the login
// lock; its generation decides whether a reply, a reconnect or a drop finishes it. The lock is
// never held while a call is sent, a reply is applied or a page function runs, and no log
// line or page call carries a password.
#include "builtins/login.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <climits>
#include <mutex>
#include <string>

#include "cache/cash_engine.h"
#include "page/host/html_host.h"
#include "page/model/page_callback.h"
#include "runtime/digest.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/time_sn.h"
#include "builtins/builtin_groups.h"
#include "builtins/server_seam.h"
#include "script/script_hooks.h"

namespace {
constexpr const char* kLoginChannel = "enterbook";
using TLoginJson = nlohmann::json;

// Overwrites the characters before clearing, because clear() alone only resets the length and
// leaves the old bytes in the buffer. OPENSSL_cleanse is used since a plain memset on a buffer
// nobody reads again may be optimised away.
void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

bool pageOpen() { return scriptCurHtml() != nullptr; }

// A function of the current page, called directly; nothing without a page.
void pageCall(const std::string& name, const std::vector<std::string>& args) {
  // The shared pointer keeps the page alive while its function runs, even if that function opens
  // another page. A page that lacks the named function is skipped silently.
  const std::shared_ptr<TScriptPage> page = scriptCurHtml();
  if (!page) return;
  if (TFunction* f = page->getOneFunction(name)) page->callJavaScriptFunction(f, args);
}

std::string storage(const std::string& key) {
  THtml* host = g_html.load();
  return host ? host->getStorage(key) : std::string();
}

void switchStorage(int32_t user) {
  if (THtml* host = g_html.load()) host->switchStorageUser(user);
}

// A member as text: strings as they are, numbers as written, anything else empty.
std::string member(const TLoginJson& j, const char* key) {
  // An absent key and an explicit null both give an empty text. The number 12 gives "12", so an id
  // reads the same whether it was sent as a number or as a string.
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Goes through the text form, so 5 and "5" both give 5; a missing or unreadable value gives 0,
// which the callers treat as no id or no success.
int64_t memberInt(const TLoginJson& j, const char* key) { return TextToInt64Def(member(j, key), 0); }

// A row value holding "|" is wrapped so it stays one field.
std::string rowValue(const std::string& v) {
  // For example "a|b" becomes "<d>a|b</d>", while "ab" stays as it is.
  return v.find('|') == std::string::npos ? v : "<d>" + v + "</d>";
}

// False means unusable: either the text does not parse, or it parses to something other than an
// object, such as an array. The parser's exception ends here and does not reach the callbacks.
bool parseObject(const std::string& text, TLoginJson& j) {
  try {
    j = TLoginJson::parse(text);
    return j.is_object();
  } catch (const std::exception&) {
    return false;
  }
}

// Builds the "|"-separated row that UpdateUserInfoToCash takes. Id 7 with account bob starts
// "I7|Tbob|E". Values that may contain free text go through rowValue; the id and client_sn do not.
std::string userRow(const TLoginJson& j) {
  return "I" + member(j, "id") + "|T" + rowValue(member(j, "account")) + "|E" + member(j, "client_sn") + "|A" +
         rowValue(member(j, "updated_at")) + "|password:" + rowValue(member(j, "password"));
}

void loginFailed(const std::string& message) { pageCall("OnUserLogin", {"0", message}); }

// Decides a login from the cached users alone, using the verdict userLogin took earlier. An
// unknown account is reported before a wrong password, and success is announced to the page last.
void finishLocally(const std::string& account, bool hadLocal, bool passwordOk) {
  if (!pageOpen()) return;
  if (!hadLocal) return loginFailed("本机没有该账号，请联网后登录");
  if (!passwordOk) return loginFailed("密码错误");
  TCashData* c = g_cashData.load();
  // The earlier verdict carries no id, so the account is looked up again. A missing cache or entry
  // gives 0 and is answered like an unknown account.
  const int32_t id = c ? c->getCashIndexExByText(cs_user, account, true).d.base.id : 0;
  if (id <= 0) return loginFailed("本机没有该账号，请联网后登录");
  // The user and the storage are switched before the shop list is refreshed, so that the refresh
  // works for the new user and not the previous one.
  g_user = id;
  switchStorage(id);
  c->updateUserShopListDataToLocalStorage(true);
  WriteLog("userLogin local account=" + account + " g_user=" + std::to_string(id), kLoginChannel, 2);
  pageCall("OnUserLogin", {"1"});
}

// Applies a login reply from the server or one built from a scanned code. Call it without the
// login lock: it runs page functions and cache updates.
void applyLoginReply(const std::string& text, const std::string& account, bool hadLocal) {
  TLoginJson j;
  TCashData* c = g_cashData.load();
  if (!parseObject(text, j) || !pageOpen() || !c) return;
  // Kept in 64 bits so the range can be tested before narrowing. 4294967297 would otherwise shrink
  // to user 1.
  const int64_t id = memberInt(j, "id");
  // A success that names no user would store nothing and sign in user 0.
  if (memberInt(j, "flag") == 1 && id > 0 && id <= INT32_MAX) {
    // The user's row is stored before the user becomes current, so the steps that follow can find
    // it in the cache.
    c->UpdateUserInfoToCash(userRow(j));
    c->userIsGetDifferentialUpdateUser(member(j, "account"));
    g_user = int32_t(id);
    switchStorage(int32_t(id));
    WriteLog("userLogin before OnUserLogin g_user=" + std::to_string(id) + " login_id=" + member(j, "id") +
                 " storage_shop=" + storage("user_shop_id") + " storage_bookcount=" + storage("user_bookcount"),
             kLoginChannel, 2);
    // Shop data is updated before the page is told, since OnUserLogin may go straight on to the
    // user's books.
    c->updateShopUserCashDataFromServer(true);
    c->updateUserShopListDataToLocalStorage(true);
    WriteLog("userLogin after shopList g_user=" + std::to_string(id) + " storage_shop=" + storage("user_shop_id") +
                 " storage_bookcount=" + storage("user_bookcount"),
             kLoginChannel, 2);
    pageCall("OnUserLogin", {"1"});
    return;
  }
  // A refusal forgets the cached account; a success without a user is only refused.
  if (hadLocal && memberInt(j, "flag") != 1) c->clearLocalUserByAccount(account.empty() ? member(j, "account") : account);
  // The server's own wording is preferred; the fixed text covers a reply without a message,
  // including a success whose id was unusable.
  const std::string message = member(j, "errmsg");
  loginFailed(message.empty() ? "登录校验未通过" : message);
}

// Sends one login attempt and returns whether it went out. The reply handler captures the account,
// the local verdict and the generation by value, but not the password.
bool userLoginSend(const std::string& account, const std::string& password, bool hadLocal, uint64_t generation) {
  const std::string query = builtinServerQueryParams() + "&account=" + encodeQueryValue(account) +
                            "&password=" + encodeQueryValue(password);
  return builtinAjax("user\\userlogin", query, [account, hadLocal, generation](const std::string& reply) {
    TLoginState& s = loginState();
    {
      std::lock_guard<std::recursive_mutex> g(s.FLock);
      // Drops replies to superseded attempts. If attempt 1 is still out when a resend makes the
      // generation 2, the reply to 1 stops here and leaves the pending login and its password for
      // attempt 2.
      if (!s.pending || s.generation != generation) return;
      // Pending is cleared under the lock before the reply is applied, so a connection drop
      // arriving now finds nothing to finish and the page gets one outcome.
      s.pending = false;
      wipe(s.password);
    }
    applyLoginReply(reply, account, hadLocal);
  });
}

// Checks the account against the cache first, then asks the server when connected. If the client
// is offline or the request cannot be sent, the cached verdict decides through finishLocally.
void userLogin(std::string&, TFunction* func, const std::string& callText) {
  std::vector<std::string> a = builtinArgs(func, callText);
  TCashData* c = g_cashData.load();
  if (a.size() < 2 || !pageOpen() || !c) {
    // The arguments include the password, so they are wiped on this early exit as well.
    for (std::string& v : a) wipe(v);
    return;
  }
  const std::string account = a[0];
  // 1 means the account is cached and the password matches, 2 that it is cached but the password
  // does not; other values count as not cached. The verdict is taken now so a later fallback does
  // not need the password.
  const uint8_t local = c->userLogin(account, a[1]);
  const bool hadLocal = local == 1 || local == 2, passwordOk = local == 1;
  TLoginState& s = loginState();
  if (builtinIsClientConnected()) {
    uint64_t generation;
    {
      std::lock_guard<std::recursive_mutex> g(s.FLock);
      // The state is filled in before the request is sent. A reply that came faster than this
      // would find no pending login, or an older generation, and be ignored.
      generation = ++s.generation;
      s.pending = true;
      s.account = account;
      wipe(s.password);
      s.password = a[1];
      s.hadLocal = hadLocal;
      s.passwordOk = passwordOk;
    }
    const bool sent = userLoginSend(account, a[1], hadLocal, generation);
    for (std::string& v : a) wipe(v);
    if (sent) return;
    {
      std::lock_guard<std::recursive_mutex> g(s.FLock);
      // Clears the state only if it still belongs to this attempt; a resend or a newer login has
      // raised the generation and needs its password.
      if (s.generation == generation) {
        s.pending = false;
        wipe(s.password);
      }
    }
    WriteLog("userLogin send fail account=" + account, kLoginChannel, 2);
    return finishLocally(account, hadLocal, passwordOk);
  }
  for (std::string& v : a) wipe(v);
  {
    std::lock_guard<std::recursive_mutex> g(s.FLock);
    s.pending = false;
    // Raising the generation offline as well makes a late reply to an earlier attempt stale, so it
    // cannot override the local result.
    ++s.generation;
    wipe(s.password);
  }
  WriteLog("userLogin offline account=" + account + " had=" + (hadLocal ? "1" : "0") + " pwd=" + (passwordOk ? "1" : "0"),
           kLoginChannel, 2);
  finishLocally(account, hadLocal, passwordOk);
}

// Registers a user on the server and, once a positive id comes back, stores the new user in the
// cache. The page hears the outcome through OnCreateNewUser: "1", or "0" with a message.
void createNewUser(std::string&, TFunction* func, const std::string& callText) {
  std::vector<std::string> a = builtinArgs(func, callText);
  if (a.size() < 2) return;
  const std::string name = a[0];
  std::string password = a[1];
  for (std::string& v : a) wipe(v);
  // "&" separates the query's parameters, so a value containing it would be cut off there and the
  // rest read as another parameter.
  if (name.find('&') != std::string::npos || password.find('&') != std::string::npos) {
    wipe(password);
    return pageCall("OnCreateNewUser", {"0", "用户名和密码不能包含&"});
  }
  // One serial number serves the request and the cached row, so both sides know the new user by
  // the same value.
  const std::string sn = std::to_string(getTimeSn(true));
  // Taken before the password is wiped. The reply handler stores this digest in the cached row and
  // never needs the plain text.
  const std::string digest = getPasswordMd5(password);
  std::string query = builtinServerQueryParams() + "&n=" + name + "&p=" + password + "&sn=" + sn;
  wipe(password);
  const bool sent = builtinAjax(
      "user\\createNewUser", query,
      [name, sn, digest](const std::string& reply) {
        TLoginJson j;
        TCashData* c = g_cashData.load();
        if (!parseObject(reply, j) || memberInt(j, "id") <= 0 || !c)
          return pageCall("OnCreateNewUser", {"0", "无数据返回"});
        c->UpdateUserInfoToCash("I" + member(j, "id") + "|E" + sn + "|T" + rowValue(name) + "|password:" + digest +
                                "|A" + rowValue(member(j, "updated_at")));
        pageCall("OnCreateNewUser", {"1"});
      },
      [](const std::string& message) { pageCall("OnCreateNewUser", {"0", message}); });
  wipe(query);
  // The sign-up page waits for an answer: one that never went out is one too.
  if (!sent) pageCall("OnCreateNewUser", {"0", kScriptCallUnsentText});
}

// Takes its input from the page's login fields, not from the call's arguments, and checks it here
// before anything is sent.
void saveUserLoginAccount(std::string&, TFunction*, const std::string&) {
  THtml* host = g_html.load();
  if (!pageOpen() || !host) return;
  // Only the account is trimmed; spaces in a password are kept as typed.
  const std::string account(TrimBlanks(host->getInputDataByID("login_account")));
  std::string password = host->getInputDataByID("login_password");
  std::string password2 = host->getInputDataByID("login_password2");
  std::string old = host->getInputDataByID("login_password_old");
  // Captures by reference, so it wipes the three originals. It has to run before each way out and,
  // on the sending path, after the query has been built.
  const auto wipeAll = [&] {
    wipe(password);
    wipe(password2);
    wipe(old);
  };
  if (account.empty()) {
    wipeAll();
    return pageCall("OnSaveUserLoginAccount", {"0", "请输入账号"});
  }
  if (password != password2) {
    wipeAll();
    return pageCall("OnSaveUserLoginAccount", {"0", "两次输入的密码不一致"});
  }
  std::string query = builtinServerQueryParams() + "&account=" + encodeSpecialChars(account) + "&password=" +
                      encodeSpecialChars(password) + "&oldPassword=" + encodeSpecialChars(old);
  wipeAll();
  const bool sent = builtinAjax(
      "user/saveLoginAccount", query,
      [](const std::string& reply) {
        TLoginJson j;
        TCashData* c = g_cashData.load();
        if (!parseObject(reply, j) || memberInt(j, "id") <= 0 || !c)
          return pageCall("OnSaveUserLoginAccount", {"0", "无数据返回"});
        c->UpdateUserInfoToCash(userRow(j));
        pageCall("OnSaveUserLoginAccount", {"1"});
      },
      // A refused save (a wrong old password) must not look like a success. The call layer hands
      // over the reply's message; a whole reply object is read for its "msg".
      [](const std::string& reply) {
        TLoginJson j;
        std::string message = parseObject(reply, j) ? member(j, "msg") : reply;
        pageCall("OnSaveUserLoginAccount", {"0", message.empty() ? "无数据返回" : message});
      });
  // The query text contains both passwords, so it is wiped as soon as the send call has returned.
  wipe(query);
  if (!sent) pageCall("OnSaveUserLoginAccount", {"0", "网络不畅通，无法保存账号，请检查网络"});
}

// Signs in with a scanned result, one comma-separated text holding id, account, password and
// update time. It is rebuilt as a login reply so that applyLoginReply handles it like one from the
// server.
void userScanLoginSucess(std::string&, TFunction* func, const std::string& callText) {
  std::vector<std::string> a = builtinArgs(func, callText);
  if (a.empty()) return;
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = a[0].find(',', start);
    // Empty fields are kept, so positions hold: "7,bob,,x" gives four parts with the third empty.
    parts.push_back(a[0].substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (std::string& v : a) wipe(v);
  // Pads a short text with empty parts so indexes 0 to 3 exist; extra parts are kept but not used.
  // A missing id then reads as 0 and is refused later.
  parts.resize(std::max<size_t>(parts.size(), 4));
  nlohmann::ordered_json j;
  j["id"] = TextToInt64Def(parts[0], 0);
  j["account"] = parts[1];
  j["client_sn"] = 0;
  j["updated_at"] = parts[3];
  j["password"] = parts[2];
  j["flag"] = 1;
  std::string text = j.dump();
  for (std::string& p : parts) wipe(p);
  // No local entry was checked here, so hadLocal is false and a refusal clears no cached account.
  applyLoginReply(text, "", false);
  wipe(text);
}

// Opens a book for the current user in a given year. Book, user and year are checked in that
// order, and the first failure is logged and reported to the page.
void userInBook(std::string&, TFunction* func, const std::string& callText) {
  const auto a = builtinArgs(func, callText);
  if (a.size() < 2) {
    WriteLog("sysFunOfUserInBook skip params<2 n=" + std::to_string(a.size()), kLoginChannel, 2);
    return;
  }
  const int32_t book = builtinInt(a, 0, 0);
  const uint16_t year = static_cast<uint16_t>(builtinInt(a, 1, 0));
  const int32_t user = g_user.load();
  WriteLog("sysFunOfUserInBook shop=" + a[0] + " year=" + a[1] + " g_user=" + std::to_string(user) +
               " storage_shop=" + storage("user_shop_id"),
           kLoginChannel, 2);
  const auto refuse = [](const std::string& line, const std::string& message) {
    WriteLog(line, kLoginChannel, 2);
    callJavaScript("OnUserInBook", {"0", message});
  };
  if (book <= 0) return refuse("sysFunOfUserInBook skip shop<=0", "账套无效");
  if (user <= 0) return refuse("sysFunOfUserInBook skip g_user<=0", "用户无效");
  // Both ends are allowed: 2000 and 3000 pass, 1999 and 3001 are refused.
  if (year < 2000 || year > 3000) return refuse("sysFunOfUserInBook skip year=" + std::to_string(year), "账套年度无效");
  if (TCashData* c = g_cashData.load()) c->UserInBook(book, year);
}
}  // namespace

// Sends the waiting login again under a new generation, which makes a reply to the earlier send
// stale. The login stays pending, so a further drop can still finish it locally.
void userLoginResendAfterReconnect() {
  TLoginState& s = loginState();
  std::string account, password;
  bool hadLocal = false;
  uint64_t generation = 0;
  {
    std::lock_guard<std::recursive_mutex> g(s.FLock);
    if (!s.pending) return;
    generation = ++s.generation;
    // The values are copied under the lock because the send runs outside it, where a newer login
    // may already be replacing them.
    account = s.account;
    password = s.password;
    hadLocal = s.hadLocal;
  }
  WriteLog("userLogin resend after reconnect account=" + account, kLoginChannel, 2);
  const bool sent = userLoginSend(account, password, hadLocal, generation);
  wipe(password);
  // An unsent login is deliberately left pending with its password, so the next reconnect can
  // retry it or a drop can settle it.
  if (!sent) WriteLog("userLogin resend not sent account=" + account, kLoginChannel, 2);
}

// Ends a waiting login from the verdict userLogin recorded. It clears pending and raises the
// generation under the lock first, so a late server reply can no longer answer the same login.
void userLoginFallbackLocal() {
  TLoginState& s = loginState();
  std::string account;
  bool hadLocal = false, passwordOk = false;
  {
    std::lock_guard<std::recursive_mutex> g(s.FLock);
    if (!s.pending) return;
    account = s.account;
    hadLocal = s.hadLocal;
    passwordOk = s.passwordOk;
    s.pending = false;
    ++s.generation;
    wipe(s.password);
  }
  WriteLog("userLogin fallback local account=" + account, kLoginChannel, 2);
  finishLocally(account, hadLocal, passwordOk);
}

std::vector<TBuiltinEntry> loginBuiltins() {
  return {
      {fn_userLogin, userLogin},
      {fn_createNewUser, createNewUser},
      {fn_saveUserLoginAccount, saveUserLoginAccount},
      {fn_UserScanLoginSucess, userScanLoginSucess},
      {fn_userInBook, userInBook},
      {fn_updateBookList,
       [](std::string&, TFunction*, const std::string&) {
         if (TCashData* c = g_cashData.load()) c->updateUserShopListDataToLocalStorage(true);
       }},
      {fn_getUserAccount,
       [](std::string& r, TFunction*, const std::string&) {
         if (TCashData* c = g_cashData.load()) r = c->getUserLoginAccount(g_user.load());
       }},
  };
}
