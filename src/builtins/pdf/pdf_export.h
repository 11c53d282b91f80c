#pragma once
// What the four PDF exports share: one busy flag per export, the worker's frame (the
// error text, the error line, the flag cleared before the done callback), the export
// threads, the save settings and the document watermark.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "pdf/pdf_types.h"

class TVEKPdfCanvas;
struct TFunction;

enum TPdfExportKind : uint8_t { pek_ledger, pek_docList, pek_layui, pek_faCard };

struct TPdfExportInfo {
  const char* busyMessage;
  const char* channel;
  const char* doneCallback;
  const char* errorPrefix;
};
const TPdfExportInfo& pdfExportInfo(TPdfExportKind kind);

// The first entry steps of every export: its busy message, the evaluated arguments (fewer
// than minArgs: fewMessage), an empty path. False with result set when refused.
bool pdfExportEntryArgs(TPdfExportKind kind, TFunction* func, const std::string& callText, size_t minArgs,
                        const char* fewMessage, std::vector<std::string>& args, std::string& result);

// Takes the export's flag; false when an export of that kind already runs.
bool pdfExportTryBegin(TPdfExportKind kind);
bool pdfExportBusy(TPdfExportKind kind);

// The worker frame: runs body (which sets the error text for its own early stops),
// turns an exception into the error text and the export's error line, clears the flag
// and only then queues the done callback with [error, outFile].
void runPdfExportWork(TPdfExportKind kind, const std::string& outFile,
                      const std::function<void(std::string& error)>& body);

// What the page is told of a failed export: a file that could not be written says why in the
// user's words (the writer's English stays in the log).
std::string pdfExportFailureText(const std::exception& e, const std::string& outFile);

// One thread per started export; finished threads are joined at the next start.
void startPdfExportThread(std::function<void()> work);
// Tests: run the work on the calling thread.
void setPdfExportThreadsSynchronousForTest(bool synchronous);
// Shut-down: tells waiting exports to give up and waits for every export thread.
void waitForPdfExports();
bool pdfExportsStopping();

// How the exports save: every page one image at 150 dpi; tests switch to the vector mode.
struct TPdfExportSaveMode {
  TVEKPdfRasterMode mode = xrmFullPage;
  double dpi = 150;
};
TPdfExportSaveMode pdfExportSaveMode();
void setPdfExportSaveModeForTest(TPdfExportSaveMode mode);
void savePdfExport(TVEKPdfCanvas& canvas, const std::string& outFile);

std::string pdfExportWatermarkText(int32_t shopId);
// Canvas numbers to the nearest integer, halves to even.
int32_t pdfUnits(double x);
