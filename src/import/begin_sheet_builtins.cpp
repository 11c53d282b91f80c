// parseBeginSheet and the opening-balance draft's built-ins. The parse runs on a thread of
// its own, one at a time; its end reaches the page only through a queued script event.
#include <atomic>
#include <mutex>
#include <thread>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "cache/cash_engine.h"
#include "import/begin_sheet.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "page/model/style_change.h"
#include "runtime/log_privacy.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/js_call.h"

namespace {

// Connects page script calls to the opening-sheet parser and the opening-balance draft. A parse
// call copies the account snapshot and book settings, claims the busy flag and starts a worker
// thread. The worker turns the parser's message into text, status and issue list, then queues an
// event whose callback hands them to the page. The other handlers work directly on the current
// draft and answer through their result string, some also through a page callback. The busy flag
// keeps parses from overlapping, and the job list under its lock keeps finished or running threads
// joinable.
constexpr const char* kLog = "期初导入";
constexpr int32_t kCacheAccountCap = 4000;
constexpr int32_t kEventAliveMs = 60000;
constexpr const char* kNotReady = "期初草稿未就绪";

std::atomic<bool> BeginSheetBusy{false};
std::mutex g_jobsLock;
std::vector<std::thread> g_jobs;

void logLine(const std::string& ALine) { WriteLog(ALine, kLog, kLogDiagnosticLevel); }

std::vector<std::string> argsOf(TFunction* AFunc, const std::string& ACall) {
  return jsEvalArgs(AFunc, ACall, true, false, {}, false);
}
// A missing argument reads as an empty string, so handlers using this cannot tell an omitted
// argument from an empty one.
std::string argAt(const std::vector<std::string>& AArgs, size_t AIndex) {
  return AIndex < AArgs.size() ? AArgs[AIndex] : std::string();
}
int32_t intArg(const std::vector<std::string>& AArgs, size_t AIndex) {
  return TextToInt32Def(TrimBlanks(argAt(AArgs, AIndex)), 0);
}

void completeOnPage(const std::string& AMessage, const std::string& AImportable, const std::string& AStatus,
                    const std::string& AList) {
  // Time passes between queueing the event and running it, so the shutdown and page checks made by
  // the worker are repeated here.
  if (appClosing.load() || !pageHostExists()) return;
  // The issue list is posted before the callback is called, so the post is already made when
  // OnBeginSheetParsed runs.
  pageHostPostStyleChange("issue_list", "", AList, scm_SetMenuList, "parseBeginSheet");
  logLine("parseBeginSheet issue_list jsonLen=" + std::to_string(utf8Length(AList)) + " status=" + AStatus);
  std::shared_ptr<TPageModelPage> page = pageHostCurHtml();
  PTFunction fn = page ? page->getOneFunction("OnBeginSheetParsed") : nullptr;
  if (!fn) {
    // The main page is tried when the current one lacks the callback. Page and function are
    // replaced together because the call below must use the page that owns the function.
    page = pageHostCurMainHtml();
    fn = page ? page->getOneFunction("OnBeginSheetParsed") : nullptr;
  }
  if (fn && page->hasJsData()) page->callJavaScriptFunction(fn, {AMessage, AImportable, AStatus});
}

// std::thread copies its arguments, so these references bind to the thread's own copies and
// outlive the handler that started it. Both catch branches are needed: an exception leaving a
// thread function ends the process.
void parseThread(const std::string& AFile, const std::string& AFlags, const std::vector<TBeginAccSnap>& AAccs,
                 const std::string& AShop, int32_t AYear, int32_t AMonth) {
  std::string message, importable, status = "error", list = "[]";
  try {
    ParseBeginSheetFile(AFile, AShop, AYear, AMonth, AAccs, AFlags, message, importable, status);
  } catch (const std::exception& e) {
    status = "error";
    message = std::string("解析期初数据表失败：") + e.what();
    logLine(std::string("parseBeginSheet ") + e.what());
  } catch (...) {
    status = "error";
    message = "解析期初数据表失败：";
    logLine("parseBeginSheet");
  }
  // From here a new parse may start, even though this result has yet to be queued. Both the normal
  // and the failed path reach this line, so an error does not leave the parser busy.
  BeginSheetBusy = false;
  // The marker is 6 characters long: in "abc|LIST|[...]" it is found at 3, the list starts at 9
  // and the message becomes "abc". Without a marker the list stays the empty array "[]".
  if (const size_t p = message.find("|LIST|"); p != std::string::npos) {
    list = message.substr(p + 6);
    message.erase(p);
  }
  if (appClosing.load() || !pageHostExists() || !g_pageModelHooks.addOneJsEvent) return;
  g_pageModelHooks.addOneJsEvent(
      fn_none, {},
      [message, importable, status, list](const std::vector<std::string>&) {
        completeOnPage(message, importable, status, list);
      },
      kEventAliveMs);
}

// Answers "1" once a thread is started and "0" when the file name is empty or another parse holds
// the busy flag.
void fnParseBeginSheet(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  AResult = "0";
  const auto args = argsOf(AFunc, ACall);
  const std::string file = argAt(args, 0);
  std::string flags = argAt(args, 1);
  // A lone "|" matches none of the parser's flag probes, so it means that no choices have been
  // made.
  if (flags.empty()) flags = "|";
  if (file.empty() || BeginSheetBusy.load()) return;
  std::vector<TBeginAccSnap> accs;
  if (TAcBeginDraft* d = AcBeginDraft.load()) {
    // The gate is held only for the copy; the worker then reads its own snapshot while the draft
    // may go on changing.
    std::lock_guard g(d->FGate);
    d->CopyAccSnap(accs);
  }
  if (accs.empty()) {
    logLine("parseBeginSheet acc fallback cache");
    accs = BeginAccSnapFromCache(kCacheAccountCap);
  }
  logLine("parseBeginSheet acc n=" + std::to_string(accs.size()));
  std::string shop;
  int32_t year = 0, month = 0;
  if (TCashData* engine = g_cashData.load()) {
    shop = engine->ShopValue("shop_name");
    year = engine->ShopWord("begin_year");
    month = engine->ShopWord("begin_month");
  }
  // The earlier load only saves needless work. This exchange is what decides between two callers
  // that both saw the flag clear.
  if (BeginSheetBusy.exchange(true)) return;
  std::vector<std::thread> finished;
  {
    std::lock_guard g(g_jobsLock);
    finished.swap(g_jobs);
    g_jobs.emplace_back(parseThread, file, flags, std::move(accs), shop, year, month);
  }
  // Earlier parses have ended (the busy flag was clear), so these joins return at once.
  for (std::thread& t : finished) t.join();
  AResult = "1";
}

// An empty string from ApplyImport counts as success. The outcome goes both to the script result
// and to OnBeginImportApplied, where a successful import also gets its notes on kept openings and
// zero asset years.
void applyImport(std::string& AResult) {
  AResult.clear();
  TAcBeginDraft* d = AcBeginDraft.load();
  if (!d || !d->IsReady()) {
    AResult = kNotReady;
    callJavaScript("OnBeginImportApplied", {kNotReady, ""});
    return;
  }
  const std::string error = d->ApplyImport();
  AResult = error;
  std::string message;
  if (error.empty()) {
    message = "已填写到期初表，尚未保存";
    std::string zero, kept;
    WithBeginImportWorkspace([&](TBeginImportWorkspace& w) {
      zero = w.ImportZeroYearNote;
      kept = w.ImportKeptNote;
    });
    if (!kept.empty()) message += "。表里没有的科目保留了原来的期初：" + kept;
    if (!zero.empty()) message += "。以下资产年限为 0，需去辅助弹窗补：" + zero;
  }
  callJavaScript("OnBeginImportApplied", {error, message});
}

void fnApplyImport(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  argsOf(AFunc, ACall);
  applyImport(AResult);
}

void fnDraftLoad(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  argsOf(AFunc, ACall);
  AResult.clear();
  if (AcBalance) AcBalance->init();
  if (TAcBeginDraft* d = AcBeginDraft.load()) d->Load();
}

void fnDraftRowFlags(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = argsOf(AFunc, ACall);
  TAcBeginDraft* d = AcBeginDraft.load();
  if (!d) {
    AResult = "0|0|0|0";
    return;
  }
  // With two arguments the flags are asked through RowFlagAt, with fewer through RowFlags.
  AResult = args.size() >= 2 ? d->RowFlagAt(intArg(args, 0), intArg(args, 1)) : d->RowFlags(intArg(args, 0));
}

void fnDraftSetAux(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = argsOf(AFunc, ACall);
  TAcBeginDraft* d = AcBeginDraft.load();
  AResult = d ? d->SetAux(argAt(args, 0)) : std::string();
}

void fnDraftSetMoney(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = argsOf(AFunc, ACall);
  AResult.clear();
  TAcBeginDraft* d = AcBeginDraft.load();
  if (d && args.size() >= 3) AResult = d->SetMoney(intArg(args, 0), intArg(args, 1), args[2]);
}

void fnDraftSave(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  argsOf(AFunc, ACall);
  AResult.clear();
  if (TAcBeginDraft* d = AcBeginDraft.load())
    d->Save();
  else
    callJavaScript("OnBeginSaveDone", {kNotReady, ""});
}

void fnDraftLocal(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = argsOf(AFunc, ACall);
  const std::string command = argAt(args, 0);
  if (TAcBeginDraft* d = AcBeginDraft.load())
    AResult = d->LocalDraft(command);
  else
    AResult = asciiLowerCase(TrimBlanks(command)) == "have" ? "0" : kNotReady;
}

}  // namespace

bool beginSheetBusy() { return BeginSheetBusy.load(); }

void joinBeginSheetJobs() {
  std::vector<std::thread> jobs;
  {
    std::lock_guard g(g_jobsLock);
    // The threads are taken out under the lock but joined outside it, so the lock is not held for
    // the length of a parse.
    jobs.swap(g_jobs);
  }
  for (std::thread& t : jobs)
    if (t.joinable()) t.join();
}

void installBeginSheetHooks() {
  setSystemFunctionHandler(fn_parseBeginSheet, fnParseBeginSheet);
  setSystemFunctionHandler(fn_applyBeginSheetImport, fnApplyImport);
  setSystemFunctionHandler(fn_beginDraftLoad, fnDraftLoad);
  setSystemFunctionHandler(fn_beginDraftRowFlags, fnDraftRowFlags);
  setSystemFunctionHandler(fn_beginDraftApplyImport, fnApplyImport);
  setSystemFunctionHandler(fn_beginDraftSetAux, fnDraftSetAux);
  setSystemFunctionHandler(fn_beginDraftSetMoney, fnDraftSetMoney);
  setSystemFunctionHandler(fn_beginDraftSave, fnDraftSave);
  setSystemFunctionHandler(fn_beginDraftLocal, fnDraftLocal);
}
