#pragma once
// Named calls: JSON texts {"f", "d", "user_id"} sent as kind-2 frames, registered under
// their frame reference, matched with the server's replies (and pushes, negative
// references) on the socket client's dispatch thread. The table is also the history the
// developer console shows; entries still waiting for a reply are always kept, answered
// ones up to kAjaxHistoryLimit.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/wire.h"

using TAjaxPro = std::function<void(const std::string&)>;

enum TNetServerWindex : uint8_t {
  nsw_none = 0,
  nsw_heart = 1,
  nsw_menulist = 2,
  nsw_booklist = 3,
  nsw_userconfigVersion = 4,
  nsw_userConfigInfo = 5,
  nsw_clientVersion = 6,
  nsw_sceneVersion = 7,
  nsw_sceneData = 8,
  nsw_dataversion = 9,
  nsw_ajaxWatch = 10,
  nsw_accountPlusTable = 11,
  nsw_clientPostFile = 12,
  nsw_clientComparePublicScene = 13,
  nsw_downFileBYID = 14,
  nsw_callUseJs = 15,
  nsw_shopSingleUser = 16,
  nsw_documentNoRenumber = 17,
};

// Answered entries kept for the console beyond those still waiting.
constexpr std::size_t kAjaxHistoryLimit = 2000;
// ajaxWait's time-out when none (0 or less) is given.
constexpr int32_t kAjaxWaitDefaultMs = 20000;

// A manual-reset event shared by a waiting caller and its message, so a late reply never
// signals an event that is gone.
class TAjaxWaitEvent {
 public:
  void Signal();
  // Waits until signalled or timeoutMs of the clock seam have passed.
  bool Wait(uint64_t timeoutMs);

 private:
  std::mutex FLock;
  std::condition_variable FCv;
  bool FSignalled = false;
};

struct TAjaxMessage {
  int32_t ref = 0;
  uint64_t postTick = 0;
  uint64_t backTick = 0;
  std::string control;
  std::string postData;
  std::string msg;
  uint8_t serverindex = nsw_none;
  int32_t code = 0;
  bool isJavaScript = false;
  TAjaxPro success;
  TAjaxPro error;
  uint64_t progressIDSuccess = 0;
  uint64_t progressIDError = 0;
  std::string successFunction;
  std::string errorFunction;
  std::shared_ptr<TAjaxWaitEvent> waitEv;
  bool replied = false;  // a reply (or the push itself) was handled
  bool errorRan = false;  // the page has been told this call failed: never twice
};

bool ajax(const std::string& control, const std::string& postData, TAjaxPro success = nullptr,
          TAjaxPro error = nullptr, bool markAnswered = false);
std::string ajaxWait(const std::string& control, const std::string& postData, int32_t timeoutMs, int32_t& code);
// True when the call went out. Otherwise (no connection, or the write failed) the call still
// ends: its error function runs soon after, on the main thread, with the reply text of
// kScriptCallUnsentText, and a toast says why; a caller that attached a spinner releases it.
// A failure reply reaches the page once: a code of 601 to 699 by the page's "onAjaxError_" function
// of the code when it has one, every other failure by the error function, with the reply text.
bool jsAjax(const std::string& control, const std::string& postData, const std::string& successFunction,
            const std::string& errorFunction, uint64_t progressIDSuccess, uint64_t progressIDError);

// A script call whose connection went down, or that waited this long, is given up: no reply
// can come for it any more, and a page left waiting would wait for ever.
constexpr uint64_t kScriptCallTimeoutMs = 120000;
// What a page hears of a call given up: as the reply text {"code":0,"msg":...}.
inline constexpr const char* kScriptCallLostText = "连接中断，没有收到服务器的回答";
inline constexpr const char* kScriptCallUnsentText = "连接中断，请求没有发出";
inline constexpr const char* kScriptCallTimeoutText = "等了两分钟，没有收到服务器的回答";
// The "msg" a page's error function gets for a failure reply that is not a JSON object.
inline constexpr const char* kScriptCallUnreadableText = "服务器的回答无法读取";
// Gives up every script call still waiting that was sent waitedMs or more ago (0: every one;
// a watched call only then):
// its error function runs with the reply text, a toast says why, its error loading id is
// released. A reply that still comes later is handled as ever. Returns how many were given up.
std::size_t ajaxFailUnanswered(const std::string& why, uint64_t waitedMs);

// The dispatch thread's entry points.
void ajaxCallBack(int32_t ref, const std::string& text, int32_t netCap);
// For the receive thread while the dispatch thread has nothing queued or running: handles a
// reply (the compact bytes of a kind-2 frame) at once when it answers a caller blocked in
// ajaxWait, since nothing but that caller's wake-up follows from it. False, with nothing done,
// for any other frame, which then goes the dispatch thread's way.
bool ajaxCallBackForWaiter(int32_t ref, const TBytes& buffer, int32_t netCap);
void ajaxFileCallBack(int32_t ref, const std::string& text, const TBytes& bytes);
void serverCallUseJs(const std::string& text);

// A copy of the registered message of a reference; false when there is none.
bool getAjaxMessage(int32_t ref, TAjaxMessage& out);
// The reply's "data" as text: its string, else the JSON of its value; empty without one.
std::string getAjaxDataText(const std::string& replyJson);
// The call text: compact JSON with "f", "d" and "user_id" in that order.
std::string buildAjaxCallText(const std::string& control, const std::string& postData);
// Normalises a received reply text (compact or legacy form by the capability word); the
// paging prefix, when there was one, goes to pageInfo.
std::string normaliseAjaxReply(const std::string& text, int32_t netCap, std::string& pageInfo);
// The table key of a push: server reference minus the push counter, without overflow and
// always negative.
int32_t ajaxPushKey(int32_t serverRef, int32_t counter);

// Console observers, queued to the main thread with a copy of the message.
void setAjaxObservers(std::function<void(const TAjaxMessage&)> onSend, std::function<void(const TAjaxMessage&)> onBack);

// Test seams.
std::size_t ajaxTableSizeForTest();
void resetAjaxTableForTest();
