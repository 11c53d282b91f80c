// The engine: its slots after construction, the hooks it installs, the command list, the
// worker tick and destruction.
#include <atomic>
#include <thread>

#include "engine_fixture.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "runtime/log.h"
#include "runtime/thread_manager.h"

namespace {

using TEngine = CacheEngineTest;

// Checks the slot's own fields and, for the scene index and the ext names, also the view handed to
// readers, which must agree with the slot.
TEST_F(TEngine, SlotsAfterConstructionCarryTierFormAndClientExtNames) {
  struct TCase {
    TCashSceneStyle scene;
    uint8_t tier;
    bool onlyIndex;
    TCashDataTyle form;
    TExtNameArray names;
  };
  // Ext names are positional: five places, with empty strings where a scene uses fewer. A pair of
  // empty braces stands for five empty names.
  const TCase cases[] = {
      {cs_user, 1, true, cdt_formatstring, {"password", "", "", "", ""}},
      {cs_shop_user, 1, true, cdt_formatstring, {"user_id", "shop_id", "date", "ismanage", "yd"}},
      {cs_base_config, 1, true, cdt_json, {"key", "value", "", "", ""}},
      {cs_menu_list, 1, true, cdt_formatstring, {"icon", "htmlname", "sort", "", ""}},
      {cs_plus_soft, 1, false, cdt_formatstring, {"status", "sign", "file_path", "setinfonum", "show"}},
      {cs_config_data, 2, false, cdt_formatstring, {"key", "value", "", "", ""}},
      {cs_conf_supplier, 2, false, cdt_formatstring, {"type", "", "", "", ""}},
      {cs_ac_code, 3, false, cdt_formatstring, {"code_type", "title_full", "fx", "", ""}},
      {cs_ac_document_main, 3, false, cdt_formatstring, {"month", "document_pzzid", "document_no", "status", "other"}},
      {cs_fa_ledger_mv, 2, false, cdt_formatstring, {"ledger_id", "year", "month", "mv_type", ""}},
      {cs_shop_year_unkown_4, 0, true, cdt_formatstring, {}},
      {cs_public_base_end, 0, false, cdt_formatstring, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(cashSceneName(c.scene)));
    TCashSceneData& s = slot(c.scene);
    EXPECT_EQ(s.FTableType, c.tier);
    EXPECT_EQ(s.FOnlyIndexData, c.onlyIndex);
    EXPECT_EQ(s.FDataType, c.form);
    EXPECT_EQ(s.FClientExtName, c.names);
    EXPECT_EQ(s.view()->FClientExtName, c.names);
  }
  EXPECT_EQ(slot(cs_ac_code).FTableName, "ac_code");
  EXPECT_EQ(slot(cs_fa_ledger).FTableName, getSceneTableName(cs_fa_ledger));
  EXPECT_EQ(slot(cs_shop_year_unkown_4).FTableName, "");
  EXPECT_EQ(slot(cs_public_base_end).FTableName, "");
  for (int i = 0; i < kCashSceneCount; ++i) {
    EXPECT_EQ(engine->FDictIndex[size_t(i)].FSceneIndex, i);
    EXPECT_EQ(engine->FDictIndex[size_t(i)].view()->FSceneIndex, i);
  }
  // Index-only exactly when the schema table has no data column, apart from the four fixed ones.
  for (TCashSceneStyle scene : {cs_ac_code, cs_ac_subledger, cs_jsfile, cs_conf_unit}) {
    const TDovTable& table = g_database.Tables[g_database.getTableIndex(scene)];
    EXPECT_EQ(slot(scene).FOnlyIndexData, table.FDataSelectField.empty()) << cashSceneName(scene);
  }
  EXPECT_EQ(engine->FShopSingleUser.load(), -1);
}

TEST_F(TEngine, HooksServeTheSlotsAndTheUserWhileTheEngineLives) {
  slot(cs_ac_document_main).setBookYear(12, 2024);
  TCashDataNode row;
  row.sceneIndex = cs_ac_document_main;
  // The values line up with the scene's ext names, month first and document_pzzid second, so the
  // look-up below returns 7.
  row.strValue.fetch_client_ext = {"3", "7", "12", "1", ""};
  const TSceneSlotView* view = engineSlotOfScene(cs_ac_document_main);
  ASSERT_EQ(view, slot(cs_ac_document_main).view());
  EXPECT_EQ(view->FYear, 2024);
  EXPECT_EQ(getCashNodeFieldValue(view, row, "document_pzzid"), "7");

  g_user = 41;
  g_shop = 12;
  const std::string query = buildServerQueryParams();
  EXPECT_NE(query.find("&shop_id=12&user_id=41&"), std::string::npos) << query;
  EXPECT_EQ(g_cashData.load(), engine.get());

  // A year switch publishes a new view; a reader holding the old one still reads a whole record.
  slot(cs_ac_document_main).setBookYear(12, 2025);
  EXPECT_EQ(view->FYear, 2024);
  EXPECT_EQ(engineSlotOfScene(cs_ac_document_main)->FYear, 2025);

  // Destroying the engine has to take its hooks down: the slot look-up then answers null and the
  // query carries 0 for shop and user.
  engine.reset();
  EXPECT_EQ(engineSlotOfScene(cs_ac_document_main), nullptr);
  EXPECT_FALSE(NetHooks().currentUserId);
  EXPECT_FALSE(NetHooks().currentShopId);
  EXPECT_NE(buildServerQueryParams().find("&shop_id=0&user_id=0&"), std::string::npos);
  EXPECT_EQ(g_cashData.load(), nullptr);
}

// Order is promised per pushing thread only. Pushes of different threads may interleave, so the
// check follows one counter per thread.
TEST_F(TEngine, CommandsFromSeveralThreadsRunAtTheNextTickInTheirOrder) {
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i)
        engine->pushCashCommand(cdct_queryDocumentMain, {std::to_string(t) + ":" + std::to_string(i)}, nullptr);
    });
  for (auto& p : producers) p.join();
  // Pushing only queues; no query may have run before the tick.
  EXPECT_TRUE(views->notes().empty());
  views->recordSteps = true;
  // A command queued by a worker of this tick waits for the next one.
  views->onQuery = [this](const std::string& where) {
    // The command 0:0 is pushed once, so one late command is queued, from inside the tick that is
    // running.
    if (where == "0:0") engine->pushCashCommand(cdct_queryDocumentMain, {"late"}, nullptr);
  };
  tick();
  std::vector<int> next(kThreads, 0);
  int queries = 0;
  for (const std::string& n : views->notes()) {
    if (!n.starts_with("query ")) continue;
    ++queries;
    const std::string where = n.substr(6);
    ASSERT_NE(where, "late");
    // The thread number is the first character, which holds while kThreads is at most ten.
    const int t = where[0] - '0';
    // The counter moves on with each query, so a lost, doubled or swapped command of a thread
    // shows.
    EXPECT_EQ(where, std::to_string(t) + ":" + std::to_string(next[size_t(t)]++));
  }
  EXPECT_EQ(queries, kThreads * kEach);
  views->clearNotes();
  tick();
  EXPECT_EQ(views->notes().at(0), "query late");
}

TEST_F(TEngine, APushKeepsSixValuesAndLeavesMissingOnesEmpty) {
  // Eight values go in and six are kept; the last two are cut off.
  engine->pushCashCommandNoCallback(cdct_none, {"0", "1", "2", "3", "4", "5", "6", "7"});
  engine->pushCashCommandNoCallback(cdct_none, {});
  engine->pushCashCommandText(cdct_none, "text");
  std::vector<TCommandValue> values = engine->queuedCommandValues();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], (TCommandValue{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(values[1], TCommandValue{});
  EXPECT_EQ(values[2], (TCommandValue{"text", "", "", "", "", ""}));
}

TEST_F(TEngine, RecordsAreReusedAfterWarmUp) {
  views->recordSteps = false;
  // All n commands of a burst are queued before its tick, so the first burst of 100 needs 100
  // records at once. The 10,000 pushes that follow must get by with those.
  auto burst = [this](int n) {
    for (int i = 0; i < n; ++i)
      engine->pushCashCommand(cdct_queryDocumentMain, {"w", "1", "2", "3", "4", "5"},
                              [](const std::vector<TCashDataNode>&, int32_t, const std::string&) {});
    tick();
  };
  burst(100);
  const size_t warm = engine->commandPoolSize();
  EXPECT_EQ(warm, 100u);
  for (int round = 0; round < 100; ++round) burst(100);
  EXPECT_EQ(engine->commandPoolSize(), warm);
}

TEST_F(TEngine, SaveCallbacksRunAfterEveryCommandOfTheRun) {
  std::vector<std::string> seen;
  // Each callback notes its own id and then the ids found for both rows; a row not applied yet
  // would show as 0.
  auto check = [&](int32_t id, uint8_t, const std::string&) {
    // Both edits are applied before either callback runs.
    seen.push_back(std::to_string(id) + ":" + std::to_string(engine->getCashIndexExByID(cs_ac_memo, 1000000001, true).d.base.id) +
                   "," + std::to_string(engine->getCashIndexExByID(cs_ac_memo, 1000000002, true).d.base.id));
  };
  engine->updateClientEditDataToCash(cs_ac_memo, 1, "I1000000001|E11|Tone", false, check);
  engine->updateClientEditDataToCash(cs_ac_memo, 1, "I1000000002|E12|Ttwo", false, check);
  engine->updateClientEditDataToCash(cs_ac_memo, 2, "I77|E13|Tmissing", false, check);  // fails: dropped
  tick();
  EXPECT_EQ(seen, (std::vector<std::string>{"1000000001:1000000001,1000000002", "1000000002:1000000001,1000000002"}));
  // The edit of the missing row 77 still gets a dispatch line and a worker line, but no applied
  // line.
  EXPECT_EQ(log->On("?").size(), 3u + 2u + 3u);  // three dispatch lines, two applied lines, three worker lines
}

TEST_F(TEngine, DestructionReleasesQueuedCallbacksUncalledAndRunsOnlyTheEdits) {
  // Counts its own destruction. The queued callback holds the only lasting reference, as the local
  // pointer goes at the end of each round, so the count tells when the engine lets go of a
  // callback.
  struct TToken {
    std::atomic<int>* released;
    ~TToken() { ++*released; }
  };
  std::atomic<int> released{0}, called{0};
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<TToken> token(new TToken{&released});
    engine->pushCashCommand(cdct_queryDocumentMain, {"q"},
                            [token, &called](const std::vector<TCashDataNode>&, int32_t, const std::string&) { ++called; });
    std::shared_ptr<TToken> token2(new TToken{&released});
    engine->updateClientEditDataToCash(cs_ac_memo, 1, "I1000000001|E1|Tx", false,
                                       [token2, &called](int32_t, uint8_t, const std::string&) { ++called; });
  }
  EXPECT_EQ(released.load(), 0);
  // Reset here, while the two counters still exist: the tokens write to one of them as they die.
  engine.reset();
  // Three rounds with one query and one edit each make six callbacks, all released and none
  // called.
  EXPECT_EQ(released.load(), 6);
  EXPECT_EQ(called.load(), 0);
  // The query was dropped (the fake notes a run query); the final save ran.
  EXPECT_EQ(views->notes(),
            (std::vector<std::string>{"saveOverlaySlots", "saveDocCover", "runClearReportViewYearInLink"}));
}

TEST_F(TEngine, TheTickRunsItsStepsInOrder) {
  TCacheServerCalls calls;
  calls.isConnected = [] { return true; };
  // Accepts the call and never replies, so the notes show just the order in which the tick reaches
  // its steps.
  calls.ajax = [this](const std::string& name, const std::string&, TCacheReplyPro, TCacheReplyPro, bool) {
    views->note("ajax " + name);
    return true;
  };
  setCacheServerCalls(calls);
  put(cs_ac_memo, 5, 50, "memo").d.base.flag = 0x0424;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 5, true));
  engine->pushCashCommand(cdct_queryDocumentMain, {"first"}, nullptr);
  tick();
  // The queued command comes first. The post goes out only after both saves, and ahead of the
  // timeout checks.
  EXPECT_EQ(views->notes(), (std::vector<std::string>{"query first", "runDiffScheduler", "saveDocCover", "saveOverlaySlots",
                                                      "ajax cash\\clientpostdata", "checkReportTableFetchTimeout",
                                                      "checkWorkPeriodSnapRetryTimeout", "tryFinishWorkPeriodSnapRetry",
                                                      "tryFinishReportTableFetch", "checkViewYearPrepareTimeout",
                                                      "tryFinishViewYearPrepare"}));
}

TEST_F(TEngine, ABookEntryInFlightFor12SecondsLogsItsWaitTwice) {
  engine->FShopInitBusy = true;
  engine->FShopInitGen = 3;
  engine->FShopInitWaitShop = 12;
  engine->FShopInitWaitYear = 2024;
  // Both ticks start at the same moment, so the first wait line is due 5 seconds from here on the
  // fixture's clock.
  engine->FShopInitStartedTick = engine->FShopInitLogTick = TickCount64();
  server->connected = false;
  // 240 ticks of 50 ms make 12 seconds: lines fall due at 5000 and 10000 ms, and 15000 is not
  // reached.
  for (int ms = 0; ms < 12000; ms += 50) {
    clock->Advance(50);
    tick();
  }
  EXPECT_EQ(log->On("switchbook"), (std::vector<std::string>{
                                       "switchdiag init.wait gen=3 shop=12 year=2024 elapsedMs=5000 connected=False",
                                       "switchdiag init.wait gen=3 shop=12 year=2024 elapsedMs=10000 connected=False"}));
}

TEST_F(TEngine, AWorkerThatRaisesLosesOnlyItsOwnCommand) {
  views->takenTitles.clear();
  struct TBoomViews : TFakeViews {
    using TFakeViews::TFakeViews;
    // The cs_ac_code edit below asks for this title check while it is being applied. The two memo
    // edits do not, so only the middle command raises.
    bool acCodeSiblingTitleExists(int32_t, const std::string&, int32_t, int32_t&) override {
      throw std::runtime_error("boom");
    }
  } boom(*engine);
  engine->setViewHooks(&boom);
  edit(cs_ac_memo, 1, "I1000000001|E1|Tfirst");
  edit(cs_ac_code, 1, "I1000000002|E2|Tcash|C1001|L1");
  edit(cs_ac_memo, 1, "I1000000003|E3|Tthird");
  tick();
  // The commands before and after the failed one run in the same tick and report back; the failed
  // one reports nothing and leaves no row.
  EXPECT_EQ(saved, (std::vector<std::string>{"1000000001|1|I1000000001|E1|Tfirst", "1000000003|1|I1000000003|E3|Tthird"}));
  EXPECT_EQ(engine->getIndexByID(cs_ac_code, 1000000002, true), -1);
  EXPECT_EQ(log->On("线程管理"),
            std::vector<std::string>{"TCashData.runCommand cdct_updateClientEditDataToCash 错误 ERROR:boom"});
  // Three edits, three records: the exception must not lose the record of the command it ended.
  EXPECT_EQ(engine->commandPoolSize(), 3u);
  // boom is a local object, so the engine must get the fixture's hooks back before it goes out of
  // scope.
  engine->setViewHooks(views.get());
}

TEST_F(TEngine, IdleReportNamesTheBlockedHeadOncePerSecond) {
  LogLevel = 3;
  put(cs_ac_memo, 5, 55, "memo").d.base.flag = 0x0424;
  engine->addOnePostDataToList(engine->getCashIndexExByID(cs_ac_memo, 5, true));
  engine->FPostToServerData->d.base.flag |= cdf_PostRejected;
  server->connected = false;
  for (int i = 0; i < 50; ++i) {  // 2.5 s
    clock->Advance(50);
    tick();
  }
  // LogLevel is global, so it is put back before the expectations; later tests would otherwise run
  // at level 3.
  LogLevel = 2;
  // The first tick reports, then every 20th after it: ticks 1, 21 and 41 of the 50.
  EXPECT_EQ(log->On("空闲CPU").size(), 3u);  // at 0.05, 1.05 and 2.05 s
  EXPECT_EQ(log->On("空闲CPU").at(0), "空闲CPU cache stillScan waitingUser sn=55");
}

// The once-a-second pace belongs to each engine: a second engine blocked at the same moment
// reports too.
TEST_F(TEngine, IdleReportsOfTwoEnginesKeepTheirOwnPace) {
  LogLevel = 3;
  TCashData other(false);
  // Builds a queued, rejected row in the given engine. Both dictionaries are filled by hand,
  // because appendRow alone does not name the new row in them and the look-up by id needs that.
  const auto block = [](TCashData& e, int32_t id, uint64_t sn) {
    {
      TCashSceneData& s = *e.sceneSlot(cs_ac_memo);
      std::lock_guard lock(s.FLock);
      TCashDataNode& row = s.appendRow(id);
      row.d.base.sn = sn;
      row.d.base.flag = 0x0424;
      s.FDictID[id] = row.index;
      s.FDictSn[sn] = row.index;
    }
    e.addOnePostDataToList(e.getCashIndexExByID(cs_ac_memo, id, true));
    e.FPostToServerData->d.base.flag |= cdf_PostRejected;
  };
  block(*engine, 5, 55);
  block(other, 6, 66);
  server->connected = false;
  // Two ticks each within 100 ms: the first reports and the second falls inside the same second. A
  // pace shared by both engines would swallow the report for serial 66.
  for (int i = 0; i < 2; ++i) {
    clock->Advance(50);
    tick();
    other.cashWorkerTick();
  }
  LogLevel = 2;
  EXPECT_EQ(log->On("空闲CPU"), (std::vector<std::string>{"空闲CPU cache stillScan waitingUser sn=55",
                                                         "空闲CPU cache stillScan waitingUser sn=66"}));
}

TEST(TEngineWorker, TheRegisteredWorkerAppliesEditsAndStopsTouchingTheEngineOnceFreed) {
  TLogCapture log;
  TVekThreadManager manager;
  // Set before the engine is built, because construction with true registers the worker with the
  // global manager.
  GlobalThreadManager = &manager;
  auto engine = std::make_unique<TCashData>(true);
  EXPECT_TRUE(log.has("线程管理|增加一个线程  ?"));
  engine->updateClientEditDataToCash(cs_ac_memo, 1, "I1000000001|E9|Tworker", false, nullptr);
  // Polls for about 2 seconds at least, 400 waits of 5 ms, and leaves as soon as the worker has
  // applied the edit.
  for (int i = 0; i < 400 && engine->getIndexByID(cs_ac_memo, 1000000001, true) < 0; ++i) SleepMs(5);
  EXPECT_GE(engine->getIndexByID(cs_ac_memo, 1000000001, true), 0);
  EXPECT_TRUE(engine->isCashWorkerThread() == false);
  engine.reset();  // the worker keeps running, doing nothing, until the manager stops it
  // Gives the worker time for further rounds after the engine is gone, so that touching it would
  // have a chance to show.
  SleepMs(120);
  // The worker thread has to stop before the global pointer is cleared and the local manager is
  // destroyed.
  manager.Shutdown();
  GlobalThreadManager = nullptr;
}

}  // namespace
