#pragma once
// A cache engine on the fake clock with recording fakes of the server calls, the page calls
// and the documents-and-views object.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "runtime/clock.h"
#include "support/log_capture.h"

// Records every named call of the cache; the test fires the reply handlers.
class TRecordingServer {
 public:
  struct TCall {
    std::string name;
    std::string data;
    TCacheReplyPro success;
    TCacheReplyPro error;
    bool markAnswered = false;
  };
  TRecordingServer();
  ~TRecordingServer();

  std::vector<TCall> calls();
  TCall call(size_t i);
  size_t count();
  void clear();
  // Fires the success or error handler of call i (on the calling thread).
  void succeed(size_t i, const std::string& reply = "{\"code\":200}");
  void fail(size_t i, const std::string& reply);

  bool connected = true;
  bool accept = true;  // what ajax answers

 private:
  std::mutex FLock;
  std::vector<TCall> FCalls;
};

// Records the page functions the cache calls.
class TPageCalls {
 public:
  TPageCalls();
  ~TPageCalls();
  std::vector<std::pair<std::string, std::vector<std::string>>> calls();

 private:
  std::mutex FLock;
  std::vector<std::pair<std::string, std::vector<std::string>>> FCalls;
};

// Business values kept in the slot's list; "tree_sort" built for test trees (rows ordered by
// code, the fifth part their child count); the tick's periodic steps recorded.
class TFakeViews : public TCashViewHooks {
 public:
  explicit TFakeViews(TCashData& engine) : TCashViewHooks(engine) {}

  void setBuinessValue(TCashSceneStyle scene, const std::string& key, const std::string& value) override;
  bool getBuinessValue(TCashSceneStyle scene, const std::string& key, std::string& value, bool create) override;
  bool sortSceneTree(TCashSceneData& slot, int32_t flags, std::string& text) override;
  bool acCodeSiblingTitleExists(int32_t parentId, const std::string& title, int32_t excludedId,
                                int32_t& foundId) override;
  void runDiffScheduler() override { note("runDiffScheduler"); }
  void saveDocCover() override { note("saveDocCover"); }
  void saveOverlaySlots() override { note("saveOverlaySlots"); }
  void checkReportTableFetchTimeout() override { note("checkReportTableFetchTimeout"); }
  void checkWorkPeriodSnapRetryTimeout() override { note("checkWorkPeriodSnapRetryTimeout"); }
  void tryFinishWorkPeriodSnapRetry() override { note("tryFinishWorkPeriodSnapRetry"); }
  void tryFinishReportTableFetch() override { note("tryFinishReportTableFetch"); }
  void checkViewYearPrepareTimeout() override { note("checkViewYearPrepareTimeout"); }
  void tryFinishViewYearPrepare() override { note("tryFinishViewYearPrepare"); }
  void runClearReportViewYearInLink() override {
    note("runClearReportViewYearInLink");
    if (onClearViewYear) onClearViewYear();
  }
  // Runs inside a book switch, after the open year moved on and before the slots are emptied.
  std::function<void()> onClearViewYear;
  // Records "query <where>"; the test may make it raise or queue another command.
  void runQueryDocumentMainInLink(const std::string& where, int32_t page, int32_t limit, int32_t kind,
                                  const TGetCashDataPro& callback) override;
  std::function<void(const std::string& where)> onQuery;
  void docQueryForgetDocument(int32_t id) override { note("docQueryForgetDocument " + std::to_string(id)); }
  void invalidateDocQueryMonth(uint16_t year, uint8_t month) override {
    note("invalidateDocQueryMonth " + std::to_string(year) + " " + std::to_string(month));
  }

  void loadDocCover(int32_t shop, uint16_t year) override {
    note("loadDocCover " + std::to_string(shop) + " " + std::to_string(year));
  }
  void enqueueShopYearDiffSchedule() override { note("enqueueShopYearDiffSchedule"); }
  // The documents-and-views look-ups as that subsystem answers them, over the real row reader.
  std::string getKeyValue(TCashSceneStyle scene, const std::string& keyField, const std::string& keyValue,
                          const std::string& valueField) override;
  std::string userSoftRowField(const TCashDataNode& row, const std::string& key) override;
  TDocQueryUiState docQueryUiState() override { return queryState; }
  TDocQueryUiState queryState;

  void note(const std::string& what);
  std::vector<std::string> notes();
  void clearNotes();

  // Sibling titles that the fake check reports as taken: (parent, title) -> id.
  std::vector<std::tuple<int32_t, std::string, int32_t>> takenTitles;
  bool recordSteps = true;

 private:
  std::mutex FLock;
  std::vector<std::string> FNotes;
};

class CacheEngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TCashSceneData& slot(TCashSceneStyle scene) { return *engine->sceneSlot(scene); }
  // Appends a row to the engine's slot of the scene and registers its id and serial number.
  TCashDataNode& put(TCashSceneStyle scene, int32_t id, uint64_t sn, const std::string& text = "",
                     const std::string& code = "", int32_t parent = 0, int32_t level = 1);
  // Runs the queued commands (one worker tick with nothing else due).
  void tick() { engine->cashWorkerTick(); }
  // Queues an edit with a recording save callback.
  void edit(TCashSceneStyle scene, uint8_t option, const std::string& text, bool onlyLevel = false);
  // The queue's entries, head first (copies).
  std::vector<TCashDataNode> queue();
  // Opens book and year on the engine: FShopID, FYear, g_shop and every slot's book and year.
  void openBook(int32_t shop, uint16_t year);
  // The page functions called so far, each as "Name(arg,arg)".
  std::vector<std::string> pageCalls();

  std::unique_ptr<TFakeClock> clock;
  std::unique_ptr<TLogCapture> log;
  std::unique_ptr<TRecordingServer> server;
  std::unique_ptr<TPageCalls> pages;
  std::unique_ptr<TCashData> engine;
  std::unique_ptr<TFakeViews> views;
  std::vector<std::string> saved;  // "id|option|text" of every save callback
};
