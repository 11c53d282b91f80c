/*
 * Runs PDF exports on worker threads, with at most one of each kind at a time. An entry function
 * checks its arguments, claims the kind's busy flag and passes its work to startPdfExportThread.
 * Inside the thread, runPdfExportWork turns exceptions into a message, clears the flag and calls
 * the page back. Threads stay in a shared list until a later start or waitForPdfExports joins
 * them.
 */
#include "builtins/pdf/pdf_export.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "pdf/pdf_error.h"
#include "runtime/file_failure.h"
#include "runtime/log.h"
#include "builtins/builtins.h"
#include "page/model/page_callback.h"
#include "pdf/pdf_canvas.h"

namespace {
// Indexed by TPdfExportKind, as gBusy is, so the rows must keep the enumerators' order and both
// arrays must grow together.
const TPdfExportInfo kInfo[] = {
    {"正在导出上一份账簿，请稍候", "账簿打印", "OnLedgerPrintDone", "printLedgerToPdf error "},
    {"正在导出上一份凭证列表，请稍候", "凭证列表导出", "OnDocumentListPrintDone", "printDocumentListToPdf error "},
    {"正在导出上一份表格，请稍候", "Layui导出", "OnLayuiDataListPrintDone", "printLayuiDataListToPdf error "},
    {"正在导出上一份卡片，请稍候", "fa_card_pdf", "OnFaCardPrintDone", "printFaCardToPdf error "},
};
std::atomic<bool> gBusy[4];

// The flag is shared with the thread's lambda, so the worker can set it without touching the list
// entry.
struct TExportThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};
std::mutex gThreadsLock;
std::list<TExportThread> gThreads;
std::atomic<bool> gSynchronous{false};
std::atomic<bool> gStopping{false};

std::mutex gSaveLock;
TPdfExportSaveMode gSaveMode;

// Finished entries are moved out under the lock and joined after it is released. A worker starting
// another export from its callback does not join itself, because its flag is set only after its
// work returns.
void joinFinished() {
  std::list<TExportThread> finished;
  {
    std::lock_guard<std::mutex> g(gThreadsLock);
    for (auto it = gThreads.begin(); it != gThreads.end();) {
      if (it->done->load()) {
        auto next = std::next(it);
        finished.splice(finished.end(), gThreads, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (TExportThread& t : finished) t.thread.join();
}
}  // namespace

const TPdfExportInfo& pdfExportInfo(TPdfExportKind kind) { return kInfo[kind]; }

bool pdfExportEntryArgs(TPdfExportKind kind, TFunction* func, const std::string& callText, size_t minArgs,
                        const char* fewMessage, std::vector<std::string>& args, std::string& result) {
  result.clear();
  if (pdfExportBusy(kind)) {
    result = kInfo[kind].busyMessage;
    return false;
  }
  args = builtinArgs(func, callText);
  if (args.size() < minArgs) {
    result = fewMessage;
    return false;
  }
  if (args[0].empty()) {
    result = "没有文件路径与名称";
    return false;
  }
  return true;
}

// Compare and exchange lets just one of two simultaneous callers win; the loser must not run the
// work.
bool pdfExportTryBegin(TPdfExportKind kind) {
  bool expected = false;
  return gBusy[kind].compare_exchange_strong(expected, true);
}

bool pdfExportBusy(TPdfExportKind kind) { return gBusy[kind].load(); }

void runPdfExportWork(TPdfExportKind kind, const std::string& outFile,
                      const std::function<void(std::string& error)>& body) {
  const TPdfExportInfo& info = kInfo[kind];
  std::string error;
  try {
    body(error);
  } catch (const EVEKPdfError& e) {
    WriteLog(std::string(info.errorPrefix) + e.what(), info.channel, 2);
    error = pdfExportFailureText(e, outFile);
  } catch (const std::exception& e) {
    WriteLog(std::string(info.errorPrefix) + e.what(), info.channel, 2);
    error = pdfExportFailureText(e, outFile);
  } catch (...) {
    error = "生成PDF时出错";
    WriteLog(info.errorPrefix + error, info.channel, 2);
  }
  // Cleared first: the page may start the next export from its done callback.
  gBusy[kind] = false;
  callJavaScript(info.doneCallback, {error, outFile});
}

// A non-zero error code is explained as a file failure. Otherwise text with a byte of 0x80 or
// above is passed on, while a plain ASCII one such as "bad font" becomes the general message.
std::string pdfExportFailureText(const std::exception& e, const std::string& outFile) {
  if (const auto* pdf = dynamic_cast<const EVEKPdfError*>(&e); pdf && pdf->ErrorCode() != 0)
    return fileWriteFailureReason(pdf->ErrorCode(), outFile);
  // The writer's own refusals are English and meant for the log; a Chinese text is the export's own.
  const std::string text = e.what();
  const bool chinese = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return chinese ? text : "生成PDF时出错";
}

// In synchronous mode the work, callback included, is done before this returns.
void startPdfExportThread(std::function<void()> work) {
  if (gSynchronous.load()) {
    work();
    return;
  }
  joinFinished();
  // Held until the thread is assigned, so waitForPdfExports cannot take and join a half-made
  // entry.
  std::lock_guard<std::mutex> g(gThreadsLock);
  TExportThread& t = gThreads.emplace_back();
  t.thread = std::thread([work = std::move(work), done = t.done] {
    work();
    *done = true;
  });
}

void setPdfExportThreadsSynchronousForTest(bool synchronous) { gSynchronous = synchronous; }

// Blocks until the listed workers end, with pdfExportsStopping true meanwhile. It must not be
// called from a worker, which would then join itself.
void waitForPdfExports() {
  gStopping = true;
  std::list<TExportThread> all;
  {
    std::lock_guard<std::mutex> g(gThreadsLock);
    all.swap(gThreads);
  }
  for (TExportThread& t : all) t.thread.join();
  gStopping = false;
}

bool pdfExportsStopping() { return gStopping.load(); }

TPdfExportSaveMode pdfExportSaveMode() {
  std::lock_guard<std::mutex> g(gSaveLock);
  return gSaveMode;
}

void setPdfExportSaveModeForTest(TPdfExportSaveMode mode) {
  std::lock_guard<std::mutex> g(gSaveLock);
  gSaveMode = mode;
}

void savePdfExport(TVEKPdfCanvas& canvas, const std::string& outFile) {
  const TPdfExportSaveMode mode = pdfExportSaveMode();
  canvas.SaveToFile(outFile, mode.mode, mode.dpi);
}

std::string pdfExportWatermarkText(int32_t shopId) {
  return "本文件为客户端本机导出<br>仅供内部留存，禁止对外传播与分发<br>账套 ID：" + std::to_string(shopId);
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t pdfUnits(double x) { return static_cast<int32_t>(std::nearbyint(x)); }
