/*
 * Sends named calls to the server and takes each reply to whoever waits for it: a callback, a
 * blocked thread or a function of the current page. A call enters one locked table under its
 * reference before it is written, so that a fast reply can find it. ajaxCallBack normalises the
 * reply, updates the entry under the lock and then works from a snapshot, because callbacks may
 * start new calls. Replies with a negative reference are server pushes and get an entry of their
 * own. Script calls that stay unanswered are ended by ajaxFailUnanswered, and the replied and
 * errorRan flags keep a failure from reaching the page twice.
 */
#include "net/ajax.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "net/frame.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "net/win_client.h"
#include "runtime/clock.h"
#include "runtime/escaping.h"
#include "runtime/file_info.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/main_thread.h"
#include "runtime/net_cap.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

using json = nlohmann::ordered_json;

namespace {
// The counter runs from 0 to 2147483645 and then starts again, so adding one to it never
// overflows.
constexpr int32_t kPushCounterWrap = 2147483646;

// Shared ownership lets a thread go on using a message after it has been erased from the map. The
// mutex is not recursive, so nothing called under it may lock the table again.
struct TAjaxTable {
  std::mutex lock;
  std::map<int32_t, std::shared_ptr<TAjaxMessage>> messages;
  // The raw pointer is only compared, never followed, since its message may already be gone.
  std::deque<std::pair<int32_t, const TAjaxMessage*>> answered;  // in order of reply
  int32_t pushCounter = 0;
  std::function<void(const TAjaxMessage&)> onSend, onBack;
};

TAjaxTable& table() {
  static TAjaxTable t;
  return t;
}

// Caller holds the lock. Drops the oldest answered entries beyond the bound.
void noteAnswered(TAjaxTable& t, const std::shared_ptr<TAjaxMessage>& m) {
  t.answered.emplace_back(m->ref, m.get());
  while (t.answered.size() > kAjaxHistoryLimit) {
    auto [ref, ptr] = t.answered.front();
    t.answered.pop_front();
    auto it = t.messages.find(ref);
    // The reference may by now belong to another message, so an entry is erased only if it is the
    // one that was answered. Unanswered calls are never dropped by this bound.
    if (it != t.messages.end() && it->second.get() == ptr && it->second->replied) t.messages.erase(it);
  }
}

// A call's send notice is queued before its write, so that a fast reply's notice cannot overtake
// it on the main thread; `dropped` set after a failed write withdraws it.
void queueObserver(bool send, const TAjaxMessage& m, std::shared_ptr<std::atomic<bool>> dropped = nullptr) {
  // Copied under the lock and called without it, so an observer may itself use the table.
  std::function<void(const TAjaxMessage&)> observer;
  {
    std::lock_guard<std::mutex> g(table().lock);
    observer = send ? table().onSend : table().onBack;
  }
  if (!observer) return;
  TAjaxMessage copy = m;
  // The observer gets data only: its copy cannot run the callbacks or wake the waiter, and it does
  // not keep their captures alive in the queue.
  copy.success = nullptr;
  copy.error = nullptr;
  copy.waitEv = nullptr;
  QueueToMainThread([observer, copy, dropped] {
    // The flag is read when the notice runs, not when it is queued, so a write that fails in
    // between still withdraws it.
    if (!dropped || !*dropped) observer(copy);
  });
}

bool hasPage() { return netHasCurrentPage(); }

void callPage(const std::string& name, const std::vector<std::string>& args) { netCallPageFunction(name, args); }

// 0 means no progress display, 1 goes to the general clear hook, and any higher number is handed
// on as the id of a pending one.
void releaseProgress(uint64_t id) {
  if (id == 1) {
    if (NetHooks().clearProgress) NetHooks().clearProgress();
  } else if (id > 1) {
    if (NetHooks().releaseProgressPending) NetHooks().releaseProgressPending(id);
  }
}

// Compact JSON text; asciiOnly writes every non-ASCII character as a \u escape.
std::string dump(const json& j, bool asciiOnly = true) {
  // The replace handler turns invalid UTF-8 into a replacement character; the default would throw
  // on such text.
  return j.dump(-1, ' ', asciiOnly, json::error_handler_t::replace);
}

// Bad input is reported by the result, not by an exception. The target is overwritten even then
// and holds a discarded value.
bool parseJson(const std::string& text, json& out) {
  out = json::parse(text, nullptr, false);
  return !out.is_discarded();
}

// Strings come back without quotes, other values as JSON text, so 12 gives "12". Missing, null and
// non-object input all give empty text, which a caller cannot tell from an empty string.
std::string memberText(const json& j, const char* key, bool asciiOnly = true) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return dump(*it, asciiOnly);
}

bool isCanonicalNumber(const std::string& s) {
  // At most 18 digits always fit a signed 64-bit integer. "0" passes, but "007" does not.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return s.size() == 1 || s[0] != '0';
}

// "<a|b>" at the start of data with two canonical non-negative integers.
bool cutPagingPrefix(std::string& data, std::string& pageInfo) {
  // On false both arguments are unchanged, so callers may go on with the data as it was.
  if (data.size() < 4 || data[0] != '<') return false;
  std::size_t gt = data.find('>');
  if (gt == std::string::npos || gt < 3) return false;
  std::string inner = data.substr(1, gt - 1);
  std::size_t bar = inner.find('|');
  if (bar == std::string::npos || inner.find('|', bar + 1) != std::string::npos) return false;
  if (!isCanonicalNumber(inner.substr(0, bar)) || !isCanonicalNumber(inner.substr(bar + 1))) return false;
  // "<12|340>[1]" leaves "12|340" here and "[1]" in data.
  pageInfo = inner;
  data.erase(0, gt + 1);
  return true;
}

// Only text that looks like an object or array and also parses is embedded as JSON. "[1,2" or "15"
// stays a string.
void putData(json& j, const std::string& data) {
  json parsed;
  if (!data.empty() && (data[0] == '{' || data[0] == '[') && parseJson(data, parsed)) j["data"] = std::move(parsed);
  else j["data"] = data;
}

// Legacy step 1: the parsed reply with its data restored; false when the text is no JSON object.
bool legacyParseFirst(const std::string& text, json& j, std::string& data, std::string& pageInfo) {
  if (!parseJson(text, j) || !j.is_object()) return false;
  data = decodeSpecialChars(memberText(j, "data"));
  cutPagingPrefix(data, pageInfo);
  json parsed;
  // If the data does not parse, the member in j stays as received, paging prefix included, while
  // the data argument already holds the decoded and cut text.
  if (!data.empty() && (data[0] == '{' || data[0] == '[') && parseJson(data, parsed)) j["data"] = std::move(parsed);
  return true;
}

std::string normaliseLegacy(const std::string& received, std::string& pageInfo) {
  json j;
  std::string data;
  if (legacyParseFirst(received, j, data, pageInfo)) {
    // Indexing adds a null member when there is none. That does no harm, because j is then given
    // up and the work goes on from the received text.
    const json& d = j["data"];
    if (d.is_object() || d.is_array()) return dump(j);
  }
  std::string text = decodeSpecialChars(received);
  std::size_t key = text.find("\"data\"");
  if (key != std::string::npos) {
    // Skips the six characters of the quoted key.
    std::size_t p = key + 6;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p < text.size() && text[p] == ':') {
      ++p;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      if (p + 1 < text.size() && text[p] == '"' && text[p + 1] == '<') {
        std::string rest = text.substr(p + 1);
        std::string info;
        if (cutPagingPrefix(rest, info)) {
          pageInfo = info;
          // p stands on the opening quote, which is kept: "data":"<1|20>[5]" becomes "data":"[5]",
          // and the loop below then removes the quotes around the array.
          text = text.substr(0, p) + rest;
        }
      }
    }
  }
  // Text with this separator is passed on whole as a 201 reply by ajaxCallBack, so its quotes must
  // stay.
  if (text.find("|___|") == std::string::npos) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        bool beforeOpen = i + 1 < text.size() && (text[i + 1] == '{' || text[i + 1] == '[');
        bool afterClose = i > 0 && (text[i - 1] == '}' || text[i - 1] == ']');
        // Drops a quote before an opening bracket or after a closing one, so "data":"{"a":1}"
        // becomes "data":{"a":1}. Neighbours are looked up in the input, not in the shortened
        // output.
        if (beforeOpen || afterClose) continue;
      }
      out += c;
    }
    text.swap(out);
  }
  return text;
}

std::string normaliseCompact(const std::string& received, std::string& pageInfo) {
  json j;
  if (!parseJson(received, j) || !j.is_object()) return received;
  // An object's or array's text keeps its characters as they are: the backslashes removed
  // next must be only those the reply itself carried, never escapes written here.
  std::string data = memberText(j, "data", false);
  if (data.find("~1|") == std::string::npos) data = unescapeBackslash(data);
  cutPagingPrefix(data, pageInfo);
  putData(j, data);
  return dump(j);
}

std::shared_ptr<TAjaxMessage> newMessage(const std::string& control, const std::string& postData) {
  auto m = std::make_shared<TAjaxMessage>();
  m->control = control;
  // Kept for the console's network log: no password stays in it.
  m->postData = HideSecretParams(postData);
  return m;
}

// Registers m under ref; false when the reference is taken already.
bool registerMessage(const std::shared_ptr<TAjaxMessage>& m, int32_t ref) {
  std::lock_guard<std::mutex> g(table().lock);
  // Set even when the reference turns out to be taken. The entry then belongs to another call,
  // which is why removal compares the message as well as the reference.
  m->ref = ref;
  m->postTick = TickCount64();
  if (m->code == 200) m->backTick = m->postTick;  // markAnswered
  // emplace leaves an existing entry alone, so a waiting call is never pushed out by a new one.
  return table().messages.emplace(ref, m).second;
}

void unregisterMessage(const std::shared_ptr<TAjaxMessage>& m) {
  std::lock_guard<std::mutex> g(table().lock);
  auto it = table().messages.find(m->ref);
  if (it != table().messages.end() && it->second == m) table().messages.erase(it);
}

// Registers a call about to be written and queues its send notice.
bool registerAndNotify(const std::shared_ptr<TAjaxMessage>& m, int32_t ref,
                       const std::shared_ptr<std::atomic<bool>>& dropped) {
  if (!registerMessage(m, ref)) return false;
  queueObserver(true, *m, dropped);
  return true;
}

// The reply text a page's error function gets for a call that ends without the server's answer.
std::string lostReply(const std::string& why) {
  json j;
  // Code 0 is neither 200 nor 201, so a page that checks the code sees a failure.
  j["code"] = 0;
  j["msg"] = why;
  return dump(j, false);
}

// Takes a registered call out of the waiting ones, unless the keep-alive tick gave it up first;
// true when the caller now owns its end.
bool withdrawUnanswered(const std::shared_ptr<TAjaxMessage>& m, bool registered) {
  std::lock_guard<std::mutex> g(table().lock);
  // Test and set happen under the lock that ajaxFailUnanswered also takes, so only one of the two
  // ends the call.
  if (m->replied) return false;
  m->replied = true;
  if (registered) {
    auto it = table().messages.find(m->ref);
    if (it != table().messages.end() && it->second == m) table().messages.erase(it);
  }
  return true;
}

void logEmptyName() { WriteLog("ajax锟斤拷锟斤拷路锟斤拷锟斤拷锟斤拷锟斤拷", "errorNet", 2); }
}  // namespace

// ---- wait event ---------------------------------------------------------------------------
void TAjaxWaitEvent::Signal() {
  {
    std::lock_guard<std::mutex> g(FLock);
    // The flag stays set, so a signal that comes before Wait begins is not lost.
    FSignalled = true;
  }
  FCv.notify_all();
}

// Returns the flag, not the reason the loop ended, so a signal that arrives right at the deadline
// still counts as an answer.
bool TAjaxWaitEvent::Wait(uint64_t timeoutMs) {
  uint64_t start = TickCount64();
  std::unique_lock<std::mutex> g(FLock);
  // Short real waits against the clock seam, so a test clock can end the wait.
  while (!FSignalled && TickCount64() - start < timeoutMs) FCv.wait_for(g, std::chrono::milliseconds(10));
  return FSignalled;
}

// ---- helpers ------------------------------------------------------------------------------
std::string buildAjaxCallText(const std::string& control, const std::string& postData) {
  json j;
  j["f"] = control;
  j["d"] = postData;
  // Read at the time of the call; 0 stands in when no hook is set.
  j["user_id"] = NetHooks().currentUserId ? NetHooks().currentUserId() : 0;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string getAjaxDataText(const std::string& replyJson) {
  json j;
  if (replyJson.empty() || !parseJson(replyJson, j)) return "";
  return memberText(j, "data");
}

std::string normaliseAjaxReply(const std::string& text, int32_t netCap, std::string& pageInfo) {
  // Cleared first because the normalisers set it only when they find a paging prefix.
  pageInfo.clear();
  return netCapIsCompact(uint32_t(netCap)) ? normaliseCompact(text, pageInfo) : normaliseLegacy(text, pageInfo);
}

int32_t ajaxPushKey(int32_t serverRef, int32_t counter) {
  // The counter keeps repeated pushes apart: server reference -1 gives -1, -2 and -3 for counters
  // 0, 1 and 2. The 64-bit difference cannot overflow.
  int64_t key = int64_t(serverRef) - int64_t(counter);
  // Reference 4 with counter 0 becomes -5, so a push key never meets the reference of a normal
  // call.
  if (key >= 0) key = -1 - key;  // a non-negative server reference still makes a push key
  // Wraps a key below the 32-bit range back to the top of the negative numbers: -2147483649
  // becomes -1.
  if (key < INT32_MIN) key = -1 - ((-1 - key) % 2147483648LL);
  return int32_t(key);
}

void setAjaxObservers(std::function<void(const TAjaxMessage&)> onSend, std::function<void(const TAjaxMessage&)> onBack) {
  std::lock_guard<std::mutex> g(table().lock);
  // Notices already queued hold their own copy of the old observer and still go to it.
  table().onSend = std::move(onSend);
  table().onBack = std::move(onBack);
}

bool getAjaxMessage(int32_t ref, TAjaxMessage& out) {
  std::lock_guard<std::mutex> g(table().lock);
  auto it = table().messages.find(ref);
  if (it == table().messages.end()) return false;
  // Copied under the lock, so the caller gets one consistent state that later replies do not
  // change.
  out = *it->second;
  return true;
}

std::size_t ajaxTableSizeForTest() {
  std::lock_guard<std::mutex> g(table().lock);
  return table().messages.size();
}

void resetAjaxTableForTest() {
  std::lock_guard<std::mutex> g(table().lock);
  table().messages.clear();
  table().answered.clear();
  table().pushCounter = 0;
  table().onSend = nullptr;
  table().onBack = nullptr;
}

// ---- calls --------------------------------------------------------------------------------
bool ajax(const std::string& control, const std::string& postData, TAjaxPro success, TAjaxPro error,
          bool markAnswered) {
  if (control.empty()) {
    logEmptyName();
    return false;
  }
  auto m = newMessage(control, postData);
  m->success = std::move(success);
  m->error = std::move(error);
  // A reply without readable JSON leaves the code as it was, so a call marked this way still ends
  // as a success.
  if (markAnswered) m->code = 200;
  bool registered = false, sent = false;
  // Shared with the queued notice, which may run on the main thread after this function has
  // returned; hence the shared pointer and the atomic.
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  // Registered before the write, so that a fast reply finds its call.
  sendToServerChecked(nw_ajax, buildAjaxCallText(control, postData), sent,
                      [&](int32_t ref) { registered = registerAndNotify(m, ref, dropped); });
  if (!sent) {
    *dropped = true;
    if (registered) unregisterMessage(m);
    return false;
  }
  return true;
}

std::string ajaxWait(const std::string& control, const std::string& postData, int32_t timeoutMs, int32_t& code) {
  // Stays 0 on every path that ends without an answer, which tells a failed call from an empty
  // reply.
  code = 0;
  if (control.empty()) return "";
  if (timeoutMs <= 0) timeoutMs = kAjaxWaitDefaultMs;
  auto m = newMessage(control, postData);
  // Shared with the message, so a reply that comes after the timeout still signals a live object.
  auto event = std::make_shared<TAjaxWaitEvent>();
  m->waitEv = event;
  bool registered = false, sent = false;
  // Registers without a send notice. The reply side returns early for a waiter too, so these calls
  // never reach the observers.
  sendToServerChecked(nw_ajax, buildAjaxCallText(control, postData), sent,
                      [&](int32_t ref) { registered = registerMessage(m, ref); });
  if (!sent || !registered) {
    if (registered) unregisterMessage(m);
    return "";
  }
  if (!event->Wait(uint64_t(timeoutMs))) return "";
  // Locked again because a repeated reply could be writing the same fields.
  std::lock_guard<std::mutex> g(table().lock);
  code = m->code;
  m->waitEv = nullptr;
  return m->msg;
}

bool jsAjax(const std::string& control, const std::string& postData, const std::string& successFunction,
            const std::string& errorFunction, uint64_t progressIDSuccess, uint64_t progressIDError) {
  if (control.empty()) {
    logEmptyName();
    return false;
  }
  if (control.find("checkDocumentNo") != std::string::npos)
    WriteLog("checkDocumentNo post=" + LogData(postData, 400), "document_fill", 2);
  std::string text = buildAjaxCallText(control, postData);
  // The whole call text is kept here, not just the post data; ajaxFailUnanswered later looks in it
  // for the watch marker.
  auto m = newMessage(control, text);
  m->isJavaScript = true;
  m->successFunction = successFunction;
  m->errorFunction = errorFunction;
  m->progressIDSuccess = progressIDSuccess;
  m->progressIDError = progressIDError;
  bool registered = false, sent = false;
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  sendToServerChecked(nw_ajax, text, sent, [&](int32_t r) { registered = registerAndNotify(m, r, dropped); });
  if (sent) return true;
  *dropped = true;
  if (!withdrawUnanswered(m, registered)) return true;  // the keep-alive tick ended it, spinner and all
  // A page that waits for the answer would wait for ever: the call ends as one whose connection
  // went, never inside the script that made it.
  WriteLog("script call not sent ctrl=" + control, "ajax", 2);
  // The name is captured by value, because the caller's string may be gone when the task runs.
  QueueToMainThread([onError = errorFunction] {
    if (NetHooks().addOneToast) NetHooks().addOneToast(kScriptCallUnsentText, 2, 3);
    if (!onError.empty() && hasPage()) callPage(onError, {lostReply(kScriptCallUnsentText)});
  });
  return false;
}

// With waitedMs 0 every pending script call is given up, watched ones included; otherwise only
// those that have waited at least that long. Returns how many were ended.
std::size_t ajaxFailUnanswered(const std::string& why, uint64_t waitedMs) {
  const uint64_t now = TickCount64();
  const std::string reply = lostReply(why);
  // Copies taken under the lock, so that the toasts, page functions and hooks below run without
  // it.
  std::vector<TAjaxMessage> lost;
  {
    std::lock_guard<std::mutex> g(table().lock);
    TAjaxTable& t = table();
    std::vector<std::shared_ptr<TAjaxMessage>> given;
    for (const auto& entry : t.messages) {
      const std::shared_ptr<TAjaxMessage>& m = entry.second;
      if (!m->isJavaScript || m->replied || m->code == 200) continue;
      // The first test guards the unsigned subtraction: a call registered just after now was read
      // would seem to have waited almost for ever. With a limit of 30000, a call posted at 25000
      // stays until 55000.
      if (waitedMs > 0 && (now < m->postTick || now - m->postTick < waitedMs)) continue;
      // A watched call is answered by pushes for as long as it runs: only its connection ends it.
      if (waitedMs > 0 && m->postData.find("&watchfunction=") != std::string::npos) continue;
      given.push_back(m);
    }
    // A second pass is needed because noteAnswered may erase entries from the map, which could
    // break the loop above while it walks it.
    for (const auto& m : given) {
      // Keeps a failing reply that comes late from calling the page's error function a second
      // time.
      m->errorRan = true;
      m->msg = reply;
      m->backTick = now;
      m->replied = true;
      noteAnswered(t, m);
      lost.push_back(*m);
    }
  }
  for (const TAjaxMessage& m : lost) {
    WriteLog("script call given up ref=" + std::to_string(m.ref) + " ctrl=" + m.control + " why=" + why, "ajax", 2);
    if (NetHooks().addOneToast) NetHooks().addOneToast(why, 2, 3);
    if (!m.errorFunction.empty() && hasPage()) callPage(m.errorFunction, {reply});
    releaseProgress(m.progressIDError);
    queueObserver(false, m);
  }
  return lost.size();
}

// ---- replies ------------------------------------------------------------------------------
void ajaxCallBack(int32_t ref, const std::string& text, int32_t netCap) {
  const bool compact = netCapIsCompact(uint32_t(netCap));
  std::string pageInfo;
  std::string reply = normaliseAjaxReply(text, netCap, pageInfo);

  // Read the reply before touching the table, so the lock covers only field updates.
  int32_t code = 0;
  uint8_t serverindex = nsw_none;
  bool hasJson = false;
  json j;
  if (reply.find("|___|") != std::string::npos) {
    // Such a reply is not parsed; it travels whole, without JSON, and 201 marks it as a success.
    code = 201;
  } else if (!reply.empty()) {
    hasJson = parseJson(reply, j);
    if (!hasJson && !compact) {
      std::string data, info;
      // Starts again from the received text, since dropping quotes can break a valid reply: in
      // {"msg":"}"} the quote after the inner bracket is removed and the result no longer parses.
      // The compact route has no such step.
      if (legacyParseFirst(text, j, data, info)) {
        hasJson = true;
        pageInfo = info;
        reply = dump(j);
        WriteLog("ajaxCallBack recover parse-first dataLen=" + std::to_string(utf8Length(data)), "ajax", 2);
      }
    }
    if (hasJson) {
      code = getJsonInt(&j, "code", 0);
      // Only the low byte is kept, so -1 becomes 255; values from 128 up are treated as nsw_none
      // further down.
      serverindex = uint8_t(getJsonInt64(&j, "serverindex", 0) & 0xFF);
    }
  }

  std::shared_ptr<TAjaxMessage> m;
  TAjaxMessage snapshot;
  bool tellError = false;
  {
    std::lock_guard<std::mutex> g(table().lock);
    TAjaxTable& t = table();
    if (ref < 0) {
      m = std::make_shared<TAjaxMessage>();
      // Uses the counter before it moves on, so two pushes with the same server reference get
      // different entries.
      m->ref = ajaxPushKey(ref, t.pushCounter);
      m->code = 200;
      t.pushCounter = t.pushCounter + 1 >= kPushCounterWrap ? 0 : t.pushCounter + 1;
      t.messages[m->ref] = m;  // a colliding old entry is replaced; the push is handled
    } else {
      auto it = t.messages.find(ref);
      // A call that was withdrawn, or has dropped out of the history, has no entry, and its reply
      // is ignored.
      if (it == t.messages.end()) return;
      m = it->second;
    }
    m->msg = reply;
    m->backTick = TickCount64();
    // Without JSON the message keeps the code it had, so a plain-text push stays at 200.
    if (code == 201 || hasJson) {
      m->code = code;
      m->serverindex = serverindex;
    }
    m->replied = true;
    // A script call that fails reaches its page once, whether by this reply, a repeated one, or
    // its giving up before.
    if (m->isJavaScript && m->code != 200 && m->code != 201 && !m->errorRan) {
      m->errorRan = true;
      tellError = !m->errorFunction.empty();
    }
    noteAnswered(t, m);
    // Taken after all field updates and under the lock; everything below reads this copy, so a
    // repeated reply cannot change it halfway.
    snapshot = *m;
  }
  if (m->control.find("checkDocumentNo") != std::string::npos)
    WriteLog("checkDocumentNo back code=" + std::to_string(snapshot.code) + " msg=" + LogData(reply, 300),
             "document_fill", 2);
  if (snapshot.waitEv) {
    // The text and code were stored before this, so the woken ajaxWait finds them. No callback
    // runs for a waiter.
    snapshot.waitEv->Signal();
    return;
  }

  const std::string dataText = hasJson ? memberText(j, "data") : "";
  if (snapshot.code == 200 || snapshot.code == 201) {
    uint8_t index = snapshot.serverindex >= 128 ? uint8_t(nsw_none) : snapshot.serverindex;
    const TNetHooks& h = NetHooks();
    switch (index) {
      case nsw_none:
        if (snapshot.code == 200 && snapshot.isJavaScript && !snapshot.successFunction.empty() && hasPage()) {
          if (snapshot.successFunction == "layuiTableGetListData") {
            if (h.layuiGetListDataCallBack) h.layuiGetListDataCallBack(pageInfo, reply);
          } else {
            callPage(snapshot.successFunction, {reply});
          }
        } else if (snapshot.success) {
          // A 200 hands over only the data text, on the thread that handles the reply. A 201 hands
          // over the whole reply, on the main thread.
          if (snapshot.code == 200) {
            snapshot.success(dataText);
          } else {
            TAjaxPro success = snapshot.success;
            SynchronizeToMainThread([success, reply] { success(reply); });
          }
        }
        break;
      case nsw_clientVersion:
        callPage("OnClientVersion", {hasJson ? dataText : reply});
        break;
      case nsw_sceneVersion:
        if (h.sceneVersionUpdate) h.sceneVersionUpdate(hasJson ? getAjaxDataText(reply) : reply);
        break;
      case nsw_ajaxWatch:
        callPageFunctionFromData(reply);
        break;
      case nsw_accountPlusTable:
        if (h.AccountPlusTableCallBack) h.AccountPlusTableCallBack(reply);
        break;
      case nsw_clientPostFile:
        if (h.postFileToServerCallBack) h.postFileToServerCallBack(reply);
        break;
      case nsw_callUseJs:
        serverCallUseJs(reply);
        break;
      case nsw_shopSingleUser:
        if (hasJson) {
          int32_t value = 0;
          std::string d = getAjaxDataText(reply);
          auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), value);
          // The entire text must be a number: "12x" would otherwise pass as 12, because from_chars
          // stops at the first other character.
          if (ec != std::errc() || end != d.data() + d.size()) value = 0;
          if (h.setShopSingleUser) h.setShopSingleUser(value);
          if (hasPage() && h.isShopSingleUser && h.isShopSingleUser()) callPage("onShopSingleUserReady", {});
        }
        break;
      case nsw_documentNoRenumber:
        if (hasJson && h.applyDocumentNoRenumber) h.applyDocumentNoRenumber(dataText);
        break;
      default:
        break;
    }
    // A reply routed by its server index still tells the calling script that it is done, but
    // without arguments, since the route above took the content.
    if (index != nsw_none && !snapshot.successFunction.empty()) callPage(snapshot.successFunction, {});
    releaseProgress(snapshot.progressIDSuccess);
  } else {
    const std::string msgText = hasJson ? memberText(j, "msg") : "";
    if (snapshot.code >= 501 && snapshot.code <= 599) {
      WriteLog("toast classify=2 code=" + std::to_string(snapshot.code) + " ctrl=" + snapshot.control +
                   " text=" + msgText,
               "toast", 2);
      if (NetHooks().addOneToast) NetHooks().addOneToast(msgText, 2, 3);
    }
    // A page waiting for the answer would wait for ever unless it hears of the failure: by its
    // own function for the code when it has one, otherwise by the call's error function.
    bool told = false;
    if (snapshot.code >= 601 && snapshot.code <= 699)
      told = netCallPageFunction("onAjaxError_" + std::to_string(snapshot.code), {reply});
    if (tellError && !told && hasPage()) {
      // The page's error function is given a JSON object in any case; an unreadable reply is
      // replaced by a made-up one with code 0.
      const bool replyObject = hasJson && j.is_object();
      callPage(snapshot.errorFunction, {replyObject ? reply : lostReply(kScriptCallUnreadableText)});
    }
    if (snapshot.error) {
      TAjaxPro error = snapshot.error;
      SynchronizeToMainThread([error, msgText] { error(msgText); });
    }
    releaseProgress(snapshot.progressIDError);
  }
  queueObserver(false, snapshot);
}

// True means the reply has been handled here. False leaves it to the caller, as for pushes and for
// calls nobody blocks on.
bool ajaxCallBackForWaiter(int32_t ref, const TBytes& buffer, int32_t netCap) {
  if (ref < 0) return false;
  {
    std::lock_guard<std::mutex> g(table().lock);
    auto it = table().messages.find(ref);
    // Only a signalled waiter clears its event, and the signal comes from this thread or from
    // an idle dispatch thread: the message stays synchronous until ajaxCallBack has run.
    if (it == table().messages.end() || !it->second->waitEv) return false;
  }
  // Runs after the lock is released, because ajaxCallBack takes the same mutex.
  ajaxCallBack(ref, DecodeCompactText(buffer), netCap);
  return true;
}

void ajaxFileCallBack(int32_t, const std::string& text, const TBytes& bytes) {
  json j;
  if (!parseJson(text, j) || getJsonInt(&j, "code", 0) != 200) return;
  const std::vector<std::string> parts = splitAtChar(memberText(j, "data"), '|');
  // The second part is the path and the third the version. With fewer than three parts both stay
  // empty.
  const std::string path = backslashPath(parts.size() >= 3 ? parts[1] : "");
  std::string version = parts.size() >= 3 ? parts[2] : "";
  const TNetHooks& h = NetHooks();
  bool stored;
  if (bytes.empty()) {
    WriteLog("ajaxFileCallBack empty file=" + path + " ver=" + version, "ajax", 2);
    // An empty body counts as stored: nothing is saved, yet the version is still aligned. The
    // redraw below is skipped, as no content has changed.
    stored = true;
  } else {
    // Without a save hook the file counts as not stored, so its download mark is reset and the
    // version is left alone.
    stored = h.saveDownFileToDisk && h.saveDownFileToDisk(path, version, bytes);
    WriteLog("ajaxFileCallBack file=" + path + " ver=" + version + " bytes=" + std::to_string(bytes.size()) +
                 " saved=" + (stored ? "True" : "False"),
             "ajax", 2);
  }
  if (!stored) {
    if (h.resetDownloadMark) h.resetDownloadMark(path);
    return;
  }
  if (h.alignResourceVersion) h.alignResourceVersion(path, version);
  if (!hasPage()) return;
  // Compares with backslashes, which works because backslashPath was applied to the path before.
  // These files get their own notice instead of a redraw, even when the body was empty.
  if (path.rfind("plus\\wqf\\", 0) == 0) {
    if (h.notifyPlusFileReady) h.notifyPlusFileReady(path);
  } else if (!bytes.empty() && h.redrawCurrentPage) {
    h.redrawCurrentPage();
  }
}

void serverCallUseJs(const std::string& text) {
  json j;
  if (text.empty() || !parseJson(text, j)) return;
  std::string data = memberText(j, "data");
  std::vector<std::string> args = splitAtChar(data, '|');
  // The first part is the name and the rest are its arguments: "a|1|2" gives a with 1 and 2. It is
  // moved out before the erase that shifts the others down.
  const std::string name = std::move(args.front());
  args.erase(args.begin());
  if (NetHooks().applyServerCallUseJs) NetHooks().applyServerCallUseJs(name, args);
  // The page gets the data undivided, whether or not the hook is set.
  callPage("onServerSendData", {data});
}
