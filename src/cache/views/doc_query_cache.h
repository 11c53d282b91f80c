#pragma once
// The voucher query cache: the extracted entry lines of vouchers per month, the account index
// over them, the remembered search words, the last entry-line result and the year lists of
// queries over other years; and the one shared answer record of a voucher list request.
//
// FDocQueryLock guards TDocQueryCacheState but the year lists. It is taken before a scene
// slot's lock, never inside one. The flags other threads read are atomics of their own.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cache/cash_types.h"
#include "cache/doc_query_entries.h"

inline constexpr size_t kDocQueryMaxMonths = 24;
inline constexpr size_t kDocQueryExtractBatch = 200;

// One hit of a voucher list query.
struct TDocQueryHit {
  int32_t document_id = 0;
  int32_t fenlu_id = 0;
  uint16_t year = 0;
  uint8_t month = 0;
  int32_t pzz = 0;
  int32_t no = 0;
  std::string memo;
  int32_t code_id = 0;
  uint8_t ld = 0;
  int64_t amount = 0;  // hundredths
  std::vector<TVoucherNewAAux> aux;
};

// The answer closure of one voucher list request, shared by every run and wait that carries
// it: it is called at most once, and a released record is never called.
class TDocQueryAnswer {
 public:
  explicit TDocQueryAnswer(TGetCashDataPro callback) : FCallback(std::move(callback)) {}
  // Calls the closure unless the record was answered or released before.
  void answer(const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg);
  // Drops the closure uncalled.
  void release();
  bool answered() const { return FAnswered.load(); }

 private:
  std::mutex FLock;
  std::atomic<bool> FAnswered{false};
  TGetCashDataPro FCallback;
};
using TDocQueryAnswerRef = std::shared_ptr<TDocQueryAnswer>;

// The record a closure carries: the one it was made from, or a new one around it (none for an
// empty closure).
TDocQueryAnswerRef docQueryAnswerOf(const TGetCashDataPro& callback);
// A closure that answers through the record; re-queued runs carry it, and docQueryAnswerOf
// finds the record again.
TGetCashDataPro docQueryAnswerClosure(const TDocQueryAnswerRef& record);

struct TDocQueryCacheState {
  std::recursive_mutex FDocQueryLock;
  // Month key (year * 100 + month) -> slot; the map order breaks ties on eviction.
  std::map<int32_t, std::unique_ptr<TDocQueryMonthSlot>> FDocQueryMonths;
  // Code key (code_id * 1000000 + month key) -> hits; no list is ever empty.
  std::unordered_map<int64_t, std::vector<TDocQueryCodeHit>> FDocQueryCodes;
  std::vector<std::unique_ptr<TDocQueryHotWord>> FDocQueryHotWords;

  // The last entry-line result.
  std::string FDocQueryLastWhere;
  int32_t FDocQueryLastCount = 0;
  std::vector<TDocQueryHit> FDocQueryLastHits;
  bool FDocQueryLastComplete = false;
  std::string FDocQueryFenluWaitWhere;
  int32_t FDocQueryFenluWaitEpoch = 0;

  // Years other than the open one: voucher index ready, voucher bodies fetched, still to be
  // prepared for the waiting query (in order). Guarded by FDocYearsLock alone, a leaf: the
  // packet apply reads them with a slot's lock held.
  std::mutex FDocYearsLock;
  std::vector<uint16_t> FDocQueryPreparedYears;
  std::vector<uint16_t> FDocQueryFetchDoneYears;
  std::vector<uint16_t> FDocQueryWaitYears;
};

// The query waiting for other years (the engine's worker; the kind is read anywhere).
struct TDocQueryResumeState {
  std::atomic<uint8_t> FDocQueryResumeKind{0};  // 0 none, 1 main, 2 entry-line
  std::string FDocQueryResumeWhere;
  int32_t FDocQueryResumePage = 0;
  int32_t FDocQueryResumeLimit = 0;
  int32_t FDocQueryResumeRetry = 0;
  TDocQueryAnswerRef FDocQueryResumeCallback;
};

// The month of a voucher row: its "month" column when 1 to 12, else "hb" of its body.
int32_t docRowMonth(const TCashDataNode& row);
int32_t docQueryYmKey(uint16_t year, uint8_t month);
int64_t docQueryCodeKey(int32_t codeId, uint16_t year, uint8_t month);
// Trimmed, full-width forms and ideographic spaces folded, blank runs collapsed, lower case.
std::string docQueryNormalizeText(const std::string& text);
