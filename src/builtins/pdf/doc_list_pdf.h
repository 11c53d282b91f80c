#pragma once
// printDocumentListToPdf: the vouchers or entry lines of a voucher-list query, the cache
// answering on its own thread while the export thread waits.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_node.h"
#include "page/model/value_types.h"
#include "script/js_call.h"

class TVEKPdfCanvas;

struct TDocListPdfJob {
  std::string outFile;
  std::string where;
  std::string shopName;
  int32_t shopId = 0;
  int32_t year = 0;  // the work year, for a query that names none
  uint8_t digits = 2;
  bool fenlu = false;
  bool grouped = false;
};

// Where the cache's answer meets the waiting export: the first finish wins; a box given
// up after a time-out lives on in the callback's share and is read by nobody.
class TDocExportBox {
 public:
  void finish(std::vector<TCashDataNode> rows, std::string err);
  // True when finished within ms (or until stopped); false on time-out or shut-down.
  bool wait(uint64_t ms);
  std::vector<TCashDataNode> rows;
  std::string err;

 private:
  std::atomic<int32_t> sealed{0};
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
};

struct TDocPdfCol {
  std::string title, field;
  int32_t srcW = 0;
  TVEKDomLayout align = xdl_center;
  bool wrap = true;
};

std::vector<TDocPdfCol> docListColumns(bool fenlu, bool grouped);
bool docListSpanColumn(const TDocPdfCol& col, bool grouped);
// Column edges from L to R, proportional to srcW (at least 40 each).
std::vector<int32_t> docListPdfColumnEdges(std::vector<TDocPdfCol>& cols, int32_t L, int32_t R);
std::string docStatusText(int32_t status);
// Money of a row: a scaled integer, or a decimal text rounded half away from zero.
std::string docListMoneyText(const std::string& text, uint8_t digits, bool blankZero);
std::string docListWhereValue(const std::string& where, const std::string& key, const std::string& op);
std::string docListPeriodText(const std::string& where);
// The period of the job's query, in the work year when the query names no year.
std::string docListJobPeriodText(const TDocListPdfJob& job);
bool docListSameVoucher(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b, bool grouped);
// The printed rows of the cached rows (ids above 0), with the texts the export adds.
nlohmann::ordered_json docListRows(const std::vector<TCashDataNode>& rows, uint8_t digits);

// Draws the rows on a new canvas; empty canvas and error set past 500 pages.
std::unique_ptr<TVEKPdfCanvas> drawDocList(const TDocListPdfJob& job, const nlohmann::ordered_json& rows,
                                           std::string& error);
// The worker's body.
void runDocListPdfJob(const TDocListPdfJob& job, std::string& error);
void printDocumentListToPdfBuiltin(std::string& result, TFunction* func, const std::string& callText);

// The longest wait for the cache's answer; tests shorten it.
void setDocListPdfWaitMsForTest(uint64_t ms);
