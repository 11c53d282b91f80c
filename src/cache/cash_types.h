#pragma once
// The cache engine's command records and the closures through which it answers.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cache/cash_node.h"

// Rows (copies), code and message: 0 with an empty message is success, possibly with fewer
// rows than asked; 404 with "网络不畅通" means the request was not sent.
using TGetCashDataPro = std::function<void(const std::vector<TCashDataNode>& rows, int32_t code, const std::string& msg)>;
// After a local edit was applied: row id, edit option, row text.
using TSaveClientDataPro = std::function<void(int32_t id, uint8_t option, const std::string& text)>;
using TCashDataBasePro = std::function<void()>;
// What became of a local edit whose caller waits until it is on disk: applied to the cache,
// and then durably written (its row, and so its post-queue entry, survive a crash). An edit
// whose row could not be written is taken back: its row and queue entry are as before the
// edit, so nothing the caller was told failed is written or posted later; diskFull when the
// file system had no space left.
struct TEditWritten {
  bool applied = false;
  bool durable = false;
  bool diskFull = false;
  std::string failure;  // the store's message when not durable
};
using TEditWrittenPro = std::function<void(const TEditWritten&)>;

enum TCashDataCommandType : uint8_t {
  cdct_none = 0,
  cdct_setShopAndYear = 1,
  cdct_postUpdateKey = 2,
  cdct_LiteSync = 3,
  cdct_updateClientEditDataToCash = 4,
  cdct_getSourceData = 5,
  cdct_getSourceDataChild = 6,
  cdct_ClearIndexData = 7,
  cdct_loadCashData = 8,
  cdct_prepareReportViewYear = 9,
  cdct_clearReportViewYear = 10,
  cdct_extractDocumentQueryFenlu = 11,
  cdct_ensureDocumentQueryMonth = 12,
  cdct_queryDocumentFenlu = 13,
  cdct_queryDocumentMain = 14,
  cdct_afterShopInit = 15,
  cdct_netUp = 16,
  cdct_netDown = 17,
  cdct_requestDocumentIndexPage = 18,
  cdct_newBookCreated = 19,
};
// Channel of the view-year watch lines ("[USE] …", "[SAVE] …"), shared with the view-year code.
inline constexpr const char* kViewYearLogChannel = "viewyear";

// The value's own name ("cdct_LiteSync"); "cdct_" + the number for values outside the list.
std::string cashCommandName(uint8_t kind);

using TCommandValue = std::array<std::string, 6>;

// One queued command: a pooled heap record owned by the engine.
struct TCashDataCommand {
  TCashDataCommandType command = cdct_none;
  TCommandValue value;
  TCashDataBasePro callback_base;
  TGetCashDataPro callback_getData;
  TSaveClientDataPro callback_savedata;
  TEditWrittenPro callback_written;
  TCashDataCommand* next = nullptr;
  // Back to the cleared state; text capacity is kept for reuse.
  void clear();
};

// A waited edit's row and queue entry as they were before it, to take it back with.
struct TWaitedEditBefore {
  int32_t scene = 0;
  int32_t id = 0;
  uint64_t sn = 0;
  bool hadRow = false;
  TCashDataNode row;
  bool hadEntry = false;
  TCashDataNode entry;
};

// A save callback collected by one command run, called after the run's last command.
struct TcallBackList_savetocash {
  TCashDataBasePro pro_base;
  TGetCashDataPro pro_get;
  TSaveClientDataPro pro_save;
  TEditWrittenPro pro_written;
  bool applied = false;
  std::shared_ptr<TWaitedEditBefore> before;  // a waited edit of a scene slot
  std::array<int32_t, 4> arrint{};  // 0 row id, 1 option
  std::array<std::string, 4> arrstr;  // 0 row text
};

// A row fetch waiting for the server's keyed answer. It keeps the scene and the ids it asked
// the server for, so that an expiry can answer the callers waiting for those rows.
struct TGetServerCashDataCallBack {
  int32_t key = 0;
  TGetCashDataPro callback;
  std::vector<TCashDataNode> datalist;
  uint64_t created_at = 0;
  bool finalOnly = false;
  std::vector<TCashDataNode> list;
  int32_t scene = 0;
  std::vector<int32_t> askedIds;
  bool pageArrived = false;
};

// The rows of a fetch that was not answered in time: the pages that came, else none.
inline constexpr int32_t kFetchNotSentCode = 404;
inline constexpr const char* kFetchNotSentMessage = "网络不畅通";

enum TDiffSchedKind : uint8_t { dskSceneDiff = 0, dskDocIndexPage = 1 };

// One item of the tiered differential-update schedule.
struct TDiffSchedItem {
  uint8_t pri = 0;
  TDiffSchedKind kind = dskSceneDiff;
  int32_t shop = 0;
  uint16_t year = 0;
  int32_t scene = 0;
  uint8_t month = 0;
  std::string cursor;
  bool inFlight = false;
  uint64_t flightTick = 0;
  bool done = false;
};
