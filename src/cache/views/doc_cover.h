#pragma once
// The coverage of the open book year's voucher index, kept in the "COV1" file; the schedule
// of differential updates and index pages; the query waiting for an index page; the stash of
// a new book's first scenes.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cache/cash_types.h"
#include "cache/views/doc_query_cache.h"
#include "cache/views/view_years.h"

enum TDocIndexCoverState : uint8_t { dicsUnknown = 0, dicsLoading = 1, dicsPartial = 2, dicsComplete = 3, dicsError = 4 };

struct TDocIndexCoverage {
  int32_t shop_id = 0;
  uint16_t year = 0;
  uint8_t month = 0;  // 0 the whole year
  uint8_t state = dicsUnknown;  // a number read from the file is kept as read
  uint64_t snapshot_key = 0;
  std::string cursor;
  int32_t row_count = 0;
  std::string last_error;  // not stored
  bool filtered = false;   // not stored
  void init() { *this = TDocIndexCoverage(); }
};

// FDocCoverLock is a leaf: nothing else is locked while it is held.
struct TDocCoverState {
  std::recursive_mutex FDocCoverLock;
  int32_t FDocCoverShop = 0;
  uint16_t FDocCoverYear = 0;
  std::array<TDocIndexCoverage, 13> FDocCover;
  bool FDocCoverNeedSave = false;
  bool FDocCoverLegacy = true;
  // Observation ticks beyond the engine's four (TDocIndexObsTicks).
  std::atomic<uint64_t> FDocIndexObsQueryTick{0};  // also set by list requests on any thread
  std::atomic<uint64_t> FDocIndexObsFirstHitTick{0};
};

// The schedule and the index-page wait: the engine's worker only, except the wait flags.
struct TDiffSchedState {
  std::vector<TDiffSchedItem> FDiffSched;
  std::atomic<bool> FDocIndexPageWaiting{false};
  std::atomic<uint8_t> FDocIndexWaitKind{0};
  std::string FDocIndexWaitWhere;
  int32_t FDocIndexWaitPage = 0;
  int32_t FDocIndexWaitLimit = 0;
  int32_t FDocIndexWaitRetry = 0;
  TDocQueryAnswerRef FDocIndexWaitCallback;
  uint16_t FDocIndexWaitYear = 0;
  uint8_t FDocIndexWaitMonth = 0;
  // Index pages asked by their cursor ("year|month|cursor"): an answer whose next cursor is
  // among them comes late, after its successor was asked, and must not ask that page again.
  std::set<std::string> FAskedIndexPages;
  // When the last cache packet was taken in (any thread): answers queued behind a long
  // transfer are late, not lost.
  std::atomic<uint64_t> FLastPacketTick{0};
  // The open year's tables asked by the schedule have not all come yet (read on any thread).
  std::atomic<bool> FYearTablesComing{false};
};

inline constexpr uint64_t kDiffSchedTimeoutMs = 20000;
// Rows per voucher index page: the default, and the most the call takes.
inline constexpr int32_t kDocIndexPageRows = 50;
inline constexpr int32_t kDocIndexPageMaxRows = 100;

// The new-book stash (the engine's worker only). Entries by stash index: cs_ac_code,
// cs_ac_beginbalance, cs_ac_document_type, cs_ac_document_main, cs_ac_over.
struct TCreateStashState {
  int32_t FCreateStashShop = 0;
  uint16_t FCreateStashYear = 0;
  std::array<bool, 5> FCreateStashGot{};
  std::array<TCashViewYearScene, 5> FCreateStashScene;
};

int32_t createStashIndexOfScene(int32_t scene);
std::string diffSchedKey(const TDiffSchedItem& item);
