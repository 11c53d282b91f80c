// The script-event queue with its thread, the scripts' time-outs and the timer thread.
#include <algorithm>
#include <exception>

#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/utf.h"

namespace {

bool scriptEventsStartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string scriptEventsFirstChars(const std::string& text, size_t count) { return utf8Copy(text, 0, count); }

// Reads the lower-cased text for the "qr-code" tests.
bool mentionsQrCode(const std::string& text) { return utf8LowerCase(text).find("qr-code") != std::string::npos; }

// The changes a script makes to its page's elements, queued until the element is there.
bool changesPageElement(TFunctionSystemName f) {
  // These events are tagged with the page visit they were queued in and are dropped once that
  // visit is over.
  return f == fn_setDomInfo || f == fn_setDomInfos || f == fn_setHtmlText;
}

}  // namespace

// Non-zero only while this thread runs an event tagged with a page visit; being per thread, it
// does not mark changes posted from other threads.
thread_local uint64_t THtml::FPostingVisit = 0;

bool THtml::postedDuringALeftVisit(const TSytleChangeLink& node) const {
  // True for a change posted by an event whose page was left while it ran: posting visit 4 against
  // current visit 5. The three load and close modes are exempt, and with no tagged event running
  // the answer is false.
  return FPostingVisit != 0 && FPostingVisit != FPageVisit.load() && node.mode != scm_LoadHtml &&
         node.mode != scm_LoadWorkHtml && node.mode != scm_closeChildHtml;
}

void THtml::setJsEventBuiltin(TFunctionSystemName name, TJsEventBuiltin handler) {
  FJsEventBuiltins[int(name)] = std::move(handler);
}

void THtml::addOneJsEvent(TFunctionSystemName functionName, std::vector<std::string> param, TJsEventCallback callback,
                          int32_t aliveTime) {
  if (!g_htmlPool) {
    WriteLog("addOneJsEvent 无事件池 kind=" + std::to_string(int(functionName)), "线程管理", 2);
    return;
  }
  pJsEvent event = g_htmlPool->getOnePJsEvent();
  event->created_at = TickCount64();
  // An alive time of 0 or less leaves the value the pooled event already has.
  if (aliveTime > 0) event->aliveTime = aliveTime;
  event->functionSystemName = functionName;
  event->pageVisit = changesPageElement(functionName) ? FPageVisit.load() : 0;
  event->param = std::move(param);
  event->callback = std::move(callback);
  event->next = nullptr;
  const std::vector<std::string>& p = event->param;
  if ((functionName == fn_waitForDomShowed || functionName == fn_setDomInfo) && p.size() >= 2 &&
      scriptEventsStartsWith(p[0], "dashboard_") && (functionName == fn_waitForDomShowed || scriptEventsStartsWith(p[1], "chart-")))
    WriteLog("chartdiag js.enqueue kind=" + std::to_string(int(functionName)) + " dom=" + p[0] + " arg=" + p[1] +
                 " ttlMs=" + std::to_string(event->aliveTime) +
                 " value=" + (p.size() > 2 ? LogData(p[2], 2500) : std::string()),
             "首页图表", 2);
  // Has to come last: once linked, the event can be taken and released by the event thread, so
  // neither it nor p may be read afterwards.
  appendJsEvents(event, event);
}

// Takes a chain already linked from head to tail, with the tail's next null, and hands it to the
// queue. A single event is passed as both ends.
void THtml::appendJsEvents(pJsEvent head, pJsEvent tail) {
  std::lock_guard<std::mutex> g(FJsEventLinkLock);
  if (FJsEventLinkTail)
    FJsEventLinkTail->next = head;
  else
    FJsEventLinkHeader = head;
  FJsEventLinkTail = tail;
}

void THtml::returnJsEvent(pJsEvent event) {
  event->next = nullptr;
  if (g_htmlPool)
    g_htmlPool->returnOnePJsEvent(event);
  else
    delete event;
}

size_t THtml::queuedJsEventCount() {
  std::lock_guard<std::mutex> g(FJsEventLinkLock);
  size_t n = 0;
  for (pJsEvent e = FJsEventLinkHeader; e; e = e->next) ++n;
  return n;
}

// A child page's close drops the queued data-table starts; the other events keep their order.
void THtml::dropJsEventsOf(TFunctionSystemName name) {
  // Dropped events are gathered here and released only after the lock is let go. The rest are
  // relinked in place: A, X, B without X becomes A, B.
  std::vector<pJsEvent> dropped;
  {
    std::lock_guard<std::mutex> g(FJsEventLinkLock);
    pJsEvent head = nullptr, tail = nullptr;
    for (pJsEvent e = FJsEventLinkHeader; e;) {
      pJsEvent next = e->next;
      e->next = nullptr;
      if (e->functionSystemName == name) {
        dropped.push_back(e);
      } else {
        (tail ? tail->next : head) = e;
        tail = e;
      }
      e = next;
    }
    FJsEventLinkHeader = head;
    FJsEventLinkTail = tail;
  }
  for (pJsEvent e : dropped) returnJsEvent(e);
}

void THtml::freeJsEvents() {
  std::lock_guard<std::mutex> g(FJsEventLinkLock);
  for (pJsEvent e = FJsEventLinkHeader; e;) {
    // Read first, because returnJsEvent clears next and gives the event away.
    pJsEvent next = e->next;
    returnJsEvent(e);
    e = next;
  }
  FJsEventLinkHeader = FJsEventLinkTail = nullptr;
}

uint8_t THtml::runJsEventBuiltin(TJsEvent& event) {
  const auto it = FJsEventBuiltins.find(int(event.functionSystemName));
  // A name without a handler answers 0, on which the cycle goes on to the event's callback.
  if (it == FJsEventBuiltins.end() || !it->second) return 0;
  return it->second(*this, event);
}

// Only logs; the caller still has to release the event. An event that matches none of the cases
// expires without a log line.
void THtml::logExpiredJsEvent(const TJsEvent& event, uint64_t now) {
  const std::vector<std::string>& p = event.param;
  const std::string ms = std::to_string(int64_t(now - event.created_at));
  const std::string kind = std::to_string(int(event.functionSystemName));
  const std::string ttl = std::to_string(event.aliveTime);
  if (p.size() >= 2 && scriptEventsStartsWith(p[0], "dashboard_"))
    WriteLog("chartdiag js.TIMEOUT kind=" + kind + " dom=" + p[0] + " arg=" + p[1] + " elapsedMs=" + ms, "首页图表",
             2);
  if (event.functionSystemName == fn_none && p.size() == 3 && p[0] == "_diagnostic_callback")
    WriteLog("diag callback.TIMEOUT event=" + p[1] + " elapsedMs=" + ms, p[2], 2);
  if (event.functionSystemName == fn_SetInputComboboxListItemByDataList && !p.empty() && p[0] == "parent")
    WriteLog("JS事件填充列表 超时丢弃 domID=parent aliveTime=" + ttl + " 已等=" + ms, "parenttree", 2);
  if (event.functionSystemName == fn_setLeftMenu)
    WriteLog("fn_setLeftMenu TIMEOUT dropped after aliveTime, g_menuListExist=" +
                 std::string(FSetLeftMeunSucess.load() ? "True" : "False") +
                 " created_at=" + std::to_string(event.created_at) + " now=" + std::to_string(now),
             "leftmenu", 2);
  if (event.functionSystemName == fn_setDomInfo && p.size() >= 2 && mentionsQrCode(p[1]))
    WriteLog("setDomInfo qr-code TIMEOUT dropped id=" + p[0] + " aliveTime=" + ttl +
                 " value=" + (p.size() > 2 ? scriptEventsFirstChars(p[2], 160) : std::string()),
             "login_qr", 2);
  if (event.functionSystemName == fn_setDomInfos && !p.empty()) {
    std::string values;
    for (size_t i = 1; i < p.size(); ++i)
      if (mentionsQrCode(p[i])) values += scriptEventsFirstChars(p[i], 80) + "|";
    if (!values.empty())
      WriteLog("setDomInfos qr-code TIMEOUT dropped id=" + p[0] + " aliveTime=" + ttl + " value=" + values, "login_qr",
               2);
  }
}

void THtml::runJsEventCycleOnce() {
  const TCycleTurn turn{FJsTurns};
  if (appClosing.load()) return;
  pJsEvent taken = nullptr;
  {
    // Takes the whole queue in one step and lets go of the lock, because handlers and callbacks
    // may queue events themselves and this mutex is not recursive. What they add runs on a later
    // turn.
    std::lock_guard<std::mutex> g(FJsEventLinkLock);
    taken = FJsEventLinkHeader;
    FJsEventLinkHeader = FJsEventLinkTail = nullptr;
  }
  const uint64_t now = TickCount64();
  pJsEvent keepHead = nullptr, keepTail = nullptr;
  while (taken) {
    pJsEvent event = taken;
    taken = event->next;
    event->next = nullptr;
    // With an alive time of 5000 ms an event still runs at 5000 and expires at 5001. A negative
    // one expires at once, before the cast to unsigned could turn it into a huge limit.
    const bool expired = event->aliveTime < 0 || now - event->created_at > uint64_t(event->aliveTime);
    // A visit of 0 binds the event to no page. Expired events skip this test so that they still
    // reach the time-out log.
    if (!expired && event->pageVisit != 0 && event->pageVisit != FPageVisit.load()) {
      returnJsEvent(event);  // its page was left
      continue;
    }
    if (expired) {
      logExpiredJsEvent(*event, now);
      returnJsEvent(event);
      continue;
    }
    ++FWokenJsEvents;
    // The destructor resets the visit on each way out: continue, normal end or exception.
    struct TVisitScope {
      explicit TVisitScope(uint64_t v) { FPostingVisit = v; }
      ~TVisitScope() { FPostingVisit = 0; }
    } visit{event->pageVisit};
    // One raising event loses only itself: it goes back to the pool and the rest run.
    try {
      // Only 2 keeps the event, and its callback then waits as well. After 0 or 1 the callback
      // runs, so an event without a builder consists of its callback alone.
      if (runJsEventBuiltin(*event) == 2) {
        (keepTail ? keepTail->next : keepHead) = event;
        keepTail = event;
        continue;
      }
      if (event->callback) event->callback(event->param);
    } catch (const std::exception& e) {
      WriteLog("脚本的事件 kind=" + std::to_string(int(event->functionSystemName)) + " err=" + e.what(), "线程管理",
               2);
    } catch (...) {
      WriteLog("脚本的事件 kind=" + std::to_string(int(event->functionSystemName)) + " err=unknown", "线程管理", 2);
    }
    returnJsEvent(event);
  }
  // Kept events go behind those queued during this turn, in their own order.
  if (keepHead) appendJsEvents(keepHead, keepTail);
}

// ---- time-outs ----

int32_t THtml::addOneTimeOut(const std::string& jsFun, int32_t internal, bool Duplicate) {
  // The result is the id for clearOneTimeOut, or 0 when nothing was armed: no function, an
  // interval of 0 or less, or a lock not obtained.
  if (jsFun.empty() || internal <= 0) return 0;
  TWebTimeOutUnit unit{0, jsFun, TickCount64(), internal, Duplicate};
  // Notes the page and its script run, by which runDueTimeOuts recognises a time-out whose script
  // has ended.
  if (const std::shared_ptr<TWebHtml> page = CurHtml()) {
    unit.armedOn = page;
    unit.armedRun = page->scriptRun();
    unit.armedOnPage = true;
  }
  TSpinLockGuard g(FWebTimeOutLock);
  if (!g.Held()) return 0;
  unit.id = ++FWebTimeOutUnitRef;
  FWebTimeOutUnit.push_back(std::move(unit));
  return FWebTimeOutUnit.back().id;
}

void THtml::clearOneTimeOut(int32_t hande) {
  if (hande <= 0) return;
  TSpinLockGuard g(FWebTimeOutLock);
  if (!g.Held()) return;
  // Only notes the id, once; runDueTimeOuts erases the unit at the end of its pass.
  if (std::find(FWebClearArray.begin(), FWebClearArray.end(), hande) == FWebClearArray.end())
    FWebClearArray.push_back(hande);
}

void THtml::runDueTimeOuts() {
  std::vector<TWebTimeOutUnit> due;
  std::vector<std::shared_ptr<TWebHtml>> armers;  // let go after the lock: a last one frees its page
  {
    TSpinLockGuard g(FWebTimeOutLock);
    if (!g.Held()) return;
    for (TWebTimeOutUnit& unit : FWebTimeOutUnit) {
      if (unit.armedOnPage) {
        std::shared_ptr<TWebHtml> armer = unit.armedOn.lock();
        // A freed page or a newer script run ends the time-out: it is marked for removal and not
        // run.
        const bool ended = !armer || armer->scriptRun() != unit.armedRun;
        if (armer) armers.push_back(std::move(armer));
        if (ended) {
          if (std::find(FWebClearArray.begin(), FWebClearArray.end(), unit.id) == FWebClearArray.end())
            FWebClearArray.push_back(unit.id);
          continue;
        }
      }
      const uint64_t now = TickCount64();
      // Armed at 1000 with 500, a unit is due from 1500. If the pass comes at 1730, a repeating
      // one restarts from there and is next due at 2230, so missed intervals are not made up.
      if (now < unit.created_at + uint64_t(unit.internal)) continue;
      due.push_back(unit);
      unit.created_at = now;
      if (!unit.Duplicate && std::find(FWebClearArray.begin(), FWebClearArray.end(), unit.id) == FWebClearArray.end())
        FWebClearArray.push_back(unit.id);
    }
  }
  // Script functions run without the lock: they may arm or clear time-outs themselves.
  for (const TWebTimeOutUnit& unit : due) {
    ++FWokenTimeOuts;
    // The current page is read anew for each unit, as a function run before may have led to
    // another page.
    if (const std::shared_ptr<TWebHtml> page = CurHtml()) FPageOps->callEvent(*page, unit.jsFn, {});
    if (!unit.Duplicate) clearOneTimeOut(unit.id);
  }
  TSpinLockGuard g(FWebTimeOutLock);
  if (!g.Held()) return;
  // Erasing comes after the functions have run, so ids they cleared go in the same pass. If the
  // lock is not obtained, the noted ids stay for the next one.
  for (const int32_t id : FWebClearArray)
    FWebTimeOutUnit.erase(std::remove_if(FWebTimeOutUnit.begin(), FWebTimeOutUnit.end(),
                                         [id](const TWebTimeOutUnit& u) { return u.id == id; }),
                          FWebTimeOutUnit.end());
  FWebClearArray.clear();
}

std::vector<TWebTimeOutUnit> THtml::timeOuts() {
  TSpinLockGuard g(FWebTimeOutLock);
  // Gives a copy; an empty result can also mean that the lock was not obtained.
  return g.Held() ? FWebTimeOutUnit : std::vector<TWebTimeOutUnit>();
}

std::vector<int32_t> THtml::clearedTimeOuts() {
  TSpinLockGuard g(FWebTimeOutLock);
  return g.Held() ? FWebClearArray : std::vector<int32_t>();
}

void THtml::runTimerCycleOnce() {
  const TCycleTurn turn{FTimerTurns};
  if (appClosing.load()) return;
  // Without a current page the time-outs stay armed and wait; the storage step below runs either
  // way, but not once the application is closing.
  if (const std::shared_ptr<TWebHtml> page = CurHtml()) {
    ToastRun();
    runDueTimeOuts();
    runProgressAnimations();
    imageViewLabelNeedReDraw(*page);
  }
  FStorage->saveStorageFile();
}
