/*
 * Drives overlays, the in-memory slots that hold another year's tables beside the work year's own,
 * from preparation through packet arrival, saving and reloading to clearing. A request is either
 * queued and then run by tick(), or made at once through the matching InLink method. Rows come in
 * through the engine's packet path, and tests about loading first leave a store on disk and drop
 * the overlay from memory. Outcomes are judged by page calls, difference requests, log lines and
 * slot contents, so those recorders are emptied between steps to keep earlier output from meeting
 * a later check.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "book_fixture.h"
#include "cache/disk/disk_replace.h"
#include "cache/scene_store.h"
#include "net/wire.h"
#include "runtime/digest.h"

namespace {

class ViewYears : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    buildBook();
    // Lines logged during set-up must not satisfy a later log check.
    log->Clear();
  }
  // Rows of another year arriving as a one-page index transfer through the packet apply, which
  // routes them to the overlay, reports the arrival and saves the overlay. The slot that holds
  // them afterwards, null when the packet was dropped.
  TCashSceneData* arrive(int32_t scene, uint16_t year, const std::vector<std::string>& rows) {
    // A row gets a leading ";" only when something precedes it, so one row travels without a
    // separator.
    std::string body;
    for (const std::string& row : rows) body += (body.empty() ? "" : ";") + row;
    // The first two numbers are the page and the page count. With 1|1 the transfer is complete
    // after this one packet, which is what makes the engine save the overlay right away.
    engine->LiteSyncCashData("(index)(1|1|0|" + std::to_string(kShop) + "|" + std::to_string(year) + "|" +
                             std::to_string(scene) + ")" + body);
    TCashSlotHandle overlay = v().viewYearSlotHandle(year, scene);
    // The local handle ends with this call, so the raw pointer is good only while the view still
    // keeps the overlay. Tests that outlive a clear must hold a handle instead.
    return overlay ? overlay.get() : nullptr;
  }
  // Leaves a store of the year's overlay of the scene on disk, and no overlay in memory.
  void storeOverlay(int32_t scene, uint16_t year, const std::vector<std::string>& rows) {
    // The prepare call takes scene names without their three-character prefix, as in "ac_code",
    // hence the substr. Preparation has to come before the rows, because a packet for a year
    // without an overlay is dropped. Passing false leaves the view year unset.
    v().runPrepareReportViewYearInLink(year, std::string(cashSceneName(scene)).substr(3), false);
    arrive(scene, year, rows);
    v().runClearReportViewYearInLink();
    ASSERT_TRUE(std::filesystem::exists(storePath(kShop, year, scene)));
    // Resetting first destroys the old recorder before the new one is constructed. A plain
    // assignment would construct the new one while the old still exists and run the old destructor
    // last.
    pages.reset();
    pages = std::make_unique<TPageCalls>();
    server->clear();
    log->Clear();
  }
  // A null handle counts as 0 rows, so this alone can't tell a missing overlay from an empty one.
  // It takes FLock itself, which is why tests call it before locking the slot.
  size_t rowsOf(const TCashSlotHandle& s) {
    if (!s) return 0;
    std::lock_guard lock(s->FLock);
    return s->FDataList.size();
  }
};

const std::vector<std::string> kOldChart = {"I1|E5001|A7|L1|C1001|P0|T现金|code_type:1",
                                            "I2|E5002|A8|L1|C1002|P0|T银行|code_type:1",
                                            "I3|E5003|A9|L2|C100201|P2|T工行|code_type:1"};

TEST_F(ViewYears, WorkYearNeedsNoOverlayAndOddYearsAreRefused) {
  // A view year is set beforehand so that its fall to 0 is visible: choosing the work year for
  // viewing means having no separate view year.
  v().FViewYear.FReportViewYear = 2023;
  v().prepareReportViewYear(2024, "ac_code", true);
  EXPECT_TRUE(log->has("viewyear|[FLOW] enqueue prepare year=2024 scenes=ac_code setView=1 work=2024 view=2023"));
  // Until here the request is only queued; the view year changes when the queue runs.
  tick();
  EXPECT_EQ(v().reportViewYear(), 0);
  EXPECT_EQ(v().viewYearSlotHandle(2024, cs_ac_code), nullptr);
  EXPECT_TRUE(log->has("报表跨年|查看年=工作年 不建叠加层 year=2024"));
  EXPECT_TRUE(log->has("viewyear|[FLOW] prepare SAME work year=2024 setView=1 shop=1234"));
  // Both years lie outside the accepted range. The page still gets its answer, with 0 for failure,
  // and the view year stays 0.
  v().runPrepareReportViewYearInLink(1999, "ac_code", true);
  v().runPrepareReportViewYearInLink(3001, "ac_code", true);
  EXPECT_EQ(pageCalls("OnReportViewYearReady"), (std::vector<std::string>{"2024,1", "1999,0", "3001,0"}));
  EXPECT_TRUE(log->has("报表跨年|OnReportViewYearReady year=1999 ok=0 viewYear=0 workYear=2024"));
  // Neither the work year nor a refused year leads to a request to the server.
  EXPECT_TRUE(server->calls().empty());
}

TEST_F(ViewYears, PreparationWaitsUntilItsTablesArrive) {
  // The blank after the comma is deliberate: names in the list are trimmed.
  v().prepareReportViewYear(2023, "plus_table_data, ac_over", true);
  tick();
  // Each pair is a scene number and the update key already held. Without stores both keys are 0,
  // which asks for the tables from the start.
  ASSERT_EQ(diffLists(), (std::vector<std::string>{"68,0;65,0"}));
  EXPECT_NE(diffTexts()[0].find("&year=2023&"), std::string::npos);
  EXPECT_TRUE(log->has("报表跨年|查看年准备 year=2023 setView=1 data=68,0;65,0 workYear=2024 waitPlus=1 waitOver=1 "
                       "waitGeneral=0 waitSub=0"));
  EXPECT_TRUE(v().FViewYear.FViewYearPrepareActive);
  // The deadline can be compared exactly because the test clock moves only when it is advanced.
  EXPECT_EQ(v().FViewYear.FViewYearPrepareDeadline, TickCount64() + 15000);
  // The view year is set as soon as preparation starts, not when the tables are in.
  EXPECT_EQ(v().reportViewYear(), 2023);
  arrive(cs_plus_table_data, 2023, {"I1|E1|month:1"});
  tick();
  EXPECT_TRUE(pageCalls("OnReportViewYearReady").empty());
  v().noteViewYearSceneArrived(cs_ac_over, 2022);  // another year's arrival does not count
  EXPECT_TRUE(v().FViewYear.FViewYearPrepareActive);
  // No tick follows. The last awaited arrival ends the wait and calls the page from within the
  // packet's own handling, and it also zeroes the deadline.
  arrive(cs_ac_over, 2023, {"I1|E1|month:1|status:1"});
  EXPECT_EQ(pageCalls("OnReportViewYearReady"), (std::vector<std::string>{"2023,1"}));
  EXPECT_FALSE(v().FViewYear.FViewYearPrepareActive);
  EXPECT_EQ(v().FViewYear.FViewYearPrepareDeadline, 0u);
}

TEST_F(ViewYears, PreparationEndsAfterFifteenSeconds) {
  v().prepareReportViewYear(2023, "plus_table_data,ac_over", false);
  tick();
  const uint64_t deadline = v().FViewYear.FViewYearPrepareDeadline;
  arrive(cs_plus_table_data, 2023, {"I1|E1|month:1"});
  // 14999 ms is one short of the limit. The single millisecond added below brings the clock
  // exactly to the deadline, which already counts as expired.
  clock->Advance(14999);
  tick();
  EXPECT_TRUE(pageCalls("OnReportViewYearReady").empty());
  clock->Advance(1);
  tick();
  // A timeout still reports success to the page, although ac_over never arrived.
  EXPECT_EQ(pageCalls("OnReportViewYearReady"), (std::vector<std::string>{"2023,1"}));
  EXPECT_TRUE(log->has("报表跨年|查看年准备超时 year=2023"));
  EXPECT_FALSE(v().FViewYear.FViewYearPrepareActive);
  // Unlike an arrival, a timeout leaves the old deadline value standing, so FViewYearPrepareActive
  // is the field that tells whether a wait is running.
  EXPECT_EQ(v().FViewYear.FViewYearPrepareDeadline, deadline);
  EXPECT_EQ(v().reportViewYear(), 0);
}

TEST_F(ViewYears, CompleteStoresAnswerAtOnceAndStillAskForDifferences) {
  // The A values 41 and 42 are saved with the overlays and come back below as the keys in the
  // difference request "68,41;65,42".
  storeOverlay(cs_plus_table_data, 2023, {"I1|E1|A41|month:1"});
  storeOverlay(cs_ac_over, 2023, {"I1|E1|A42|month:1|status:1"});
  // Both awaited tables load from disk, so nothing is left to wait for and the page is answered
  // inside this call. The request still goes out to fetch what changed since the stored keys.
  v().runPrepareReportViewYearInLink(2023, "plus_table_data,ac_over", true);
  EXPECT_EQ(pageCalls("OnReportViewYearReady"), (std::vector<std::string>{"2023,1"}));
  EXPECT_EQ(diffLists(), (std::vector<std::string>{"68,41;65,42"}));
  EXPECT_TRUE(log->has("报表跨年|查看年读本地缓存 year=2023 scene=65 rows=1 key=42"));
}

TEST_F(ViewYears, NamesOutsideTheYearTablesAreSkipped) {
  // Of these names only AC_CODE, matched without regard to case, reaches the request as scene 60.
  // The name user is a known scene but not a yearly one, which is logged. The page is answered at
  // once because ac_code is not among the tables a preparation waits for.
  v().runPrepareReportViewYearInLink(2023, " user ,nosuch,AC_CODE,shop_year_unkown_4,,max", false);
  EXPECT_EQ(log->On("报表跨年").front(), "查看年跳过非年度场景 user");
  EXPECT_EQ(diffLists(), (std::vector<std::string>{"60,0"}));
  EXPECT_EQ(pageCalls("OnReportViewYearReady"), (std::vector<std::string>{"2023,1"}));
  EXPECT_EQ(v().reportViewYear(), 0);
  EXPECT_NE(v().viewYearSlotHandle(2023, cs_ac_code), nullptr);
}

TEST_F(ViewYears, LookupsByYear) {
  v().runPrepareReportViewYearInLink(2023, "ac_code", true);
  arrive(cs_ac_code, 2023, kOldChart);
  TCashSceneData* own = engine->sceneSlot(cs_ac_code);
  const TCashSlotHandle overlay = v().viewYearSlotHandle(2023, cs_ac_code);
  ASSERT_NE(overlay, nullptr);
  EXPECT_NE(overlay.get(), own);
  // Year 0 means the year the report shows: the view year while one is set, otherwise the work
  // year, as the last two checks confirm.
  EXPECT_EQ(v().sceneDataForYear(cs_ac_code, 0), overlay.get());
  EXPECT_EQ(v().reportSceneData(cs_ac_code), overlay);
  EXPECT_EQ(v().sceneDataForYear(cs_ac_code, 2024), own);
  EXPECT_EQ(v().sceneDataForYear(cs_ac_code, 2023), overlay.get());
  // A yearly scene without an overlay for the year gives null rather than rows of the wrong year.
  // A scene that is not kept by year, as on the next line, gives the open book's slot even for
  // 2022.
  EXPECT_EQ(v().sceneDataForYear(cs_ac_code, 2022), nullptr);
  EXPECT_EQ(v().sceneDataForYear(cs_ac_huobi, 2022), engine->sceneSlot(cs_ac_huobi));
  EXPECT_EQ(v().viewYearSlotOfScene(2023, cs_ac_code), overlay.get());
  EXPECT_EQ(v().reportSceneYear(), 2023);
  EXPECT_TRUE(log->has("viewyear|[USE] sceneData overlay scene=60 ask=0 cidYear=2023 work=2024 view=2023 shop=1234 "
                       "ptrWork=0"));
  EXPECT_TRUE(log->has("viewyear|[USE] sceneData MISS overlay scene=60 ask=2022 work=2024 view=2023"));
  // Row 3 has parent 2, so the full title joins both titles of the same year's chart, 银行 and 工行.
  // For 2022, which has no overlay, the label is empty.
  EXPECT_EQ(v().acCodeFullTitle(3, true, 2023), "银行-工行");
  EXPECT_EQ(v().acCodeFullTitle(3, true, 2024), "银行存款-工商银行");
  EXPECT_EQ(v().acCodeLabel(3, true, 2022), "");
  // The own slot of a year without the view year set.
  v().FViewYear.FReportViewYear = 0;
  EXPECT_EQ(v().sceneDataForYear(cs_ac_code, 0), own);
  EXPECT_EQ(v().reportSceneYear(), 2024);
}

TEST_F(ViewYears, PacketsGoToTheirYearOrAreDropped) {
  // The view year stays unset here: routing a packet depends on whether an overlay exists, not on
  // which year is being viewed.
  v().runPrepareReportViewYearInLink(2023, "ac_code", false);
  TCashSceneData* overlay = v().viewYearSlotOfScene(2023, cs_ac_code);
  TCashSceneData* own = engine->sceneSlot(cs_ac_code);
  // An empty line means that the case must leave nothing in the log channel, whether the packet is
  // routed or dropped.
  struct TCase {
    int32_t shop;
    uint16_t year;
    int32_t scene;
    TCashSceneData* want;
    const char* line;
  };
  // Shop 0 is taken as the open book, while 999 is refused for a yearly scene. Year 0 is dropped
  // without a line. Scenes not kept by year go to the engine's own slot, and for cs_shop_user even
  // a foreign shop number does not matter.
  const TCase cases[] = {
      {kShop, 2022, cs_ac_code, nullptr, "差量丢弃 非工作年无叠加层 year=2022 scene=60 workYear=2024"},
      {999, 2023, cs_ac_code, nullptr, "差量丢弃 账套不一致 packetShop=999 local=1234"},
      {kShop, 0, cs_ac_code, nullptr, ""},
      {kShop, 2024, cs_ac_code, own, ""},
      {kShop, 2023, cs_ac_code, overlay, ""},
      {0, 2023, cs_ac_code, overlay, ""},
      {kShop, 2023, cs_ac_huobi, engine->sceneSlot(cs_ac_huobi), ""},
      {999, 2023, cs_shop_user, engine->sceneSlot(cs_shop_user), ""},
      {kShop, 2023, 116, nullptr, ""},
  };
  for (const TCase& c : cases) {
    log->Clear();
    EXPECT_EQ(v().overlaySlotForPacket(c.shop, c.year, c.scene), c.want) << c.shop << " " << c.year << " " << c.scene;
    const std::vector<std::string> lines = log->On("报表跨年");
    // An empty string's first character is the terminating zero, so *c.line selects between one
    // expected line and none.
    EXPECT_EQ(lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{})
        << c.shop << " " << c.year << " " << c.scene;
  }
  log->Clear();
  v().overlaySlotForPacket(kShop, 2023, cs_ac_code);
  EXPECT_TRUE(log->has("viewyear|[FLOW] liteSync overlay shop=1234 pktYear=2023 cidYear=2023 scene=60 work=2024 "
                       "view=0 ptrWork=0"));
}

TEST_F(ViewYears, SyncPacketsOfTheViewYearFillAndSaveItsOverlay) {
  v().runPrepareReportViewYearInLink(2023, "ac_code", false);
  TCashSceneData* own = engine->sceneSlot(cs_ac_code);
  // The work year's row count is the control value: rows of another year must not end up in the
  // open book's chart.
  const size_t ownRows = own->FDataList.size();
  const std::string store = storePath(kShop, 2023, cs_ac_code);
  // Completes a packet head after its page numbers, so "(index)(1|2" plus this reads as page 1 of
  // 2 for shop 1234, year 2023 and scene 60.
  const std::string head = "|9|" + std::to_string(kShop) + "|2023|60)";
  // Reads the file anew at each call, so two results can be compared across a write.
  auto bytes = [&] {
    std::ifstream f(store, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  engine->LiteSyncCashData("(index)(1|2" + head + kOldChart[0] + ";" + kOldChart[1]);
  EXPECT_FALSE(std::filesystem::exists(store));  // written once the transfer ends
  engine->LiteSyncCashData("(index)(2|2" + head + kOldChart[2]);
  ASSERT_TRUE(std::filesystem::exists(store));
  const TCashSlotHandle overlay = v().viewYearSlotHandle(2023, cs_ac_code);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(rowsOf(overlay), 3u);
  EXPECT_EQ(own->FDataList.size(), ownRows);

  // A data packet for a row of the overlay writes the overlay again.
  const std::string before = bytes();
  engine->LiteSyncCashData("(data)(1|1" + head + "I2|E5002|T银行|remark:重写");
  // The clock has not moved, so this write comes from the packet itself and not from the delayed
  // save of a tick.
  EXPECT_NE(bytes(), before);
  {
    std::lock_guard lock(overlay->FLock);
    EXPECT_NE(overlay->getCachIndex(2, false)->strValue.data_json.find("重写"), std::string::npos);
  }

  // A year without an overlay is dropped.
  log->Clear();
  engine->LiteSyncCashData("(index)(1|1|9|" + std::to_string(kShop) + "|2022|60)I9|E9|T外年");
  EXPECT_TRUE(log->has("报表跨年|差量丢弃 串年或无叠加层 shop=1234 year=2022 scene=60 workYear=2024 viewYear=0"));
  // The dropped row I9 was not put into the work year's slot as a fallback.
  EXPECT_EQ(own->FDataList.size(), ownRows);
}

// The tree order of a chart of another year or another book stays on the slot that holds it:
// the open book's account picker and account list keep reading their own chart's order.
TEST_F(ViewYears, TreeOrdersOfOtherYearsAndBooksStayOnTheirSlots) {
  auto listAll = [&] {
    std::string ids;
    int32_t page = 0;
    v().getLayuiDataList(
        "ac_code", page, 0, "",
        [&](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
          for (const TCashDataNode& r : rows) ids += (ids.empty() ? "" : ",") + std::to_string(r.d.base.id);
        },
        true);
    // The list is delivered through the callback, so queued work has to run before ids is
    // returned. The locals captured by reference are still alive at that point.
    tick();
    return ids;
  };
  for (int32_t id = 1; id <= 9; ++id) bodyOf(cs_ac_code, id, "I" + std::to_string(id));
  const std::string ownList = listAll();
  ASSERT_EQ(ownList, "1,2,3,4,5,6,7,8,9");
  std::string ownOrder;
  // The order is taken before other charts arrive and serves below as the value that must not
  // change.
  ASSERT_TRUE(v().getBuinessValue(cs_ac_code, "tree_sort", ownOrder, false));

  v().runPrepareReportViewYearInLink(2023, "ac_code", false);
  TCashSceneData* overlay = arrive(cs_ac_code, 2023, kOldChart);
  ASSERT_NE(overlay, nullptr);
  // Book 5678 has the same year as the open book, so only the shop number separates its packet.
  // Its rows go to a stash slot, not to an overlay.
  v().runNewBookCreatedInLink(5678, kYear);
  engine->LiteSyncCashData("(index)(1|1|7|5678|2024|60)I11|E9011|L1|C1001|P0|T新现金;I12|E9012|L1|C1002|P0|T新银行");
  TCashSceneData* stash = v().createStashSlotFor(5678, kYear, cs_ac_code);
  ASSERT_NE(stash, nullptr);

  std::string order;
  EXPECT_TRUE(v().getBuinessValue(cs_ac_code, "tree_sort", order, false));
  EXPECT_EQ(order, ownOrder);
  EXPECT_EQ(listAll(), ownList);
  EXPECT_TRUE(v().getBuinessValue(overlay, "tree_sort", order));
  // Checked against kOldChart, the group 2,1,1,1002,1 carries id 2, position 1, level 1, code 1002
  // and a final 1 because row 3 is its child. Rows without children end in 0.
  EXPECT_EQ(order, "1,0,1,1001,0;2,1,1,1002,1;3,2,2,100201,0");
  EXPECT_TRUE(v().getBuinessValue(stash, "tree_sort", order));
  EXPECT_EQ(order, "11,0,1,1001,0;12,1,1,1002,0");
}

TEST_F(ViewYears, OverlayStoresLoadBackWhole) {
  storeOverlay(cs_ac_code, 2023, kOldChart);
  v().runPrepareReportViewYearInLink(2023, "ac_code", true);
  const TCashSlotHandle s = v().viewYearSlotHandle(2023, cs_ac_code);
  ASSERT_EQ(rowsOf(s), 3u);
  std::lock_guard lock(s->FLock);
  const TCashDataNode& row = s->FDataList[2];
  EXPECT_EQ(row.d.base.id, 3);
  EXPECT_EQ(row.d.base.sn, 5003u);
  EXPECT_EQ(row.strValue.level_code, "100201");
  EXPECT_EQ(row.strValue.fetch_text, "工行");
  EXPECT_EQ(row.strValue.fetch_client_ext[0], "1");
  EXPECT_EQ(row.d.level.parent_id, 2);
  EXPECT_EQ(row.year, 2023);
  // The key of the last stored change survives the round trip, so the request below asks for
  // "60,9" and not for the whole table.
  EXPECT_EQ(s->FUpdateKey, 9u);
  // The lookup by serial number works on a loaded slot too, so loading must rebuild that index
  // along with the rows.
  EXPECT_EQ(s->getCachIndexBySn(5002, false)->d.base.id, 2);
  EXPECT_EQ(diffLists(), (std::vector<std::string>{"60,9"}));
  EXPECT_TRUE(log->has("viewyear|[USE] loadLocal year=2023 hdrYear=2023 hdrShop=1234 scene=60 rows=3 work=2024 "
                       "view=0 file=" +
                       storePath(kShop, 2023, cs_ac_code)));
}

// A parent renamed after its children were stored: their full titles, derived texts written
// only with their own rows, follow the rename once the year's chart is loaded again.
TEST_F(ViewYears, LoadedFullTitlesFollowARenamedParent) {
  v().runPrepareReportViewYearInLink(2023, "ac_code", false);
  arrive(cs_ac_code, 2023, kOldChart);
  // Only the parent is sent again. Row 3 is stored with the full title made from the old name, and
  // the reload has to notice that it no longer fits.
  arrive(cs_ac_code, 2023, {"I2|E5002|A10|L1|C1002|P0|T银行二|code_type:1"});
  v().runClearReportViewYearInLink();
  v().runPrepareReportViewYearInLink(2023, "ac_code", true);
  const TCashSlotHandle s = v().viewYearSlotHandle(2023, cs_ac_code);
  // Still three rows: the second packet updated id 2 in place and did not append a fourth.
  ASSERT_EQ(rowsOf(s), 3u);
  std::lock_guard lock(s->FLock);
  EXPECT_EQ(s->getCachIndex(3, false)->strValue.fetch_client_ext[1], "银行二-工行");
  EXPECT_EQ(s->getCachIndex(1, false)->strValue.fetch_client_ext[1], "现金");
  EXPECT_TRUE(s->FNeedSave);  // the mended title is written back
}

TEST_F(ViewYears, MissingStoreLeavesTheSlotEmpty) {
  // A missing store is no failure: the miss is logged and the overlay starts without rows.
  v().runPrepareReportViewYearInLink(2023, "ac_code", true);
  EXPECT_TRUE(log->has("报表跨年|查看年本地缓存不存在 year=2023 scene=60"));
  EXPECT_TRUE(log->has("viewyear|[USE] loadLocal MISS year=2023 scene=60 work=2024 file=" +
                       storePath(kShop, 2023, cs_ac_code)));
  EXPECT_EQ(rowsOf(v().viewYearSlotHandle(2023, cs_ac_code)), 0u);
}

TEST_F(ViewYears, StoresOfAnotherBookYearOrSceneStayInPlace) {
  struct TCase {
    int32_t shop;
    uint16_t year;
    int32_t scene;
    const char* line;
  };
  const TCase cases[] = {
      {999, 2023, cs_ac_code, "查看年本地缓存头不符 fileShop=999 fileYear=2023 fileScene=60 want=1234_2023_60"},
      {kShop, 2022, cs_ac_code, "查看年本地缓存头不符 fileShop=1234 fileYear=2022 fileScene=60 want=1234_2023_60"},
      {kShop, 2023, cs_ac_over, "查看年本地缓存头不符 fileShop=1234 fileYear=2023 fileScene=65 want=1234_2023_60"},
  };
  for (const TCase& c : cases) {
    // Each case starts from an empty folder, so the file comparison below sees only that case's
    // store.
    std::filesystem::remove_all(cashFolder());
    std::filesystem::create_directories(cashFolder());
    TCashSceneData foreign;
    {
      std::lock_guard lock(foreign.FLock);
      initOverlaySceneData(*engine, foreign, c.scene, c.year);
      foreign.appendRow(1).d.base.sn = 1;
      // The path names book 1234, year 2023 and scene 60, but the header carries the case's
      // values. The header decides whether the store is accepted.
      ASSERT_TRUE(cashDiskWriteCid(foreign, storePath(kShop, 2023, cs_ac_code), c.shop, c.year).ok);
    }
    const std::vector<std::string> before = filesBelow(cashFolder());
    log->Clear();
    server->clear();
    v().runPrepareReportViewYearInLink(2023, "ac_code", false);
    EXPECT_TRUE(log->has("报表跨年|" + std::string(c.line))) << c.line;
    EXPECT_EQ(rowsOf(v().viewYearSlotHandle(2023, cs_ac_code)), 0u);
    // A rejected store is neither deleted, moved nor overwritten. It also contributes no key, so
    // the request that follows starts from 0.
    EXPECT_EQ(filesBelow(cashFolder()), before);
    EXPECT_EQ(diffLists(), (std::vector<std::string>{"60,0"}));
    v().runClearReportViewYearInLink();
  }
}

TEST_F(ViewYears, DamagedImagesLoadNothing) {
  storeOverlay(cs_ac_code, 2023, kOldChart);
  TMemoryStream good;
  ASSERT_TRUE(cashDiskReadScene(storePath(kShop, 2023, cs_ac_code), kShop, 2023, cs_ac_code, good));
  // Recomputes the digest over everything after the 104-byte header and writes it to bytes 56 to
  // 71. Damage to the body then gets past the digest check and reaches the check behind it.
  auto resealed = [](TBytes& b) {
    const std::string d = md5Bytes(std::string_view(reinterpret_cast<const char*>(b.data()) + 104, b.size() - 104));
    std::memcpy(b.data() + 56, d.data(), 16);
  };
  const std::string header = "查看年本地缓存头不符 fileShop=1234 fileYear=";
  struct TCase {
    const char* name;
    std::function<void(TBytes&)> damage;
    std::string line;
  };
  // The digest covers only the body, so header damage needs no resealing. For the year, changing
  // the low byte is enough because 2022 and 2023 share the high byte. A count of 4 no longer
  // agrees with a body of 3 rows. An image of 100 bytes can't hold the header and is refused
  // without a line.
  const TCase cases[] = {
      {"body byte", [](TBytes& b) { b[104 + 300] ^= 0x55; }, "查看年本地缓存MD5不符 year=2023 scene=60"},
      {"digest", [](TBytes& b) { b[60] ^= 1; }, "查看年本地缓存MD5不符 year=2023 scene=60"},
      {"header year", [](TBytes& b) { b[16] = uint8_t(2022 & 0xFF); }, header + "2022 fileScene=60 want=1234_2023_60"},
      {"magic", [](TBytes& b) { b[0] ^= 1; }, header + "2023 fileScene=60 want=1234_2023_60"},
      {"row count", [](TBytes& b) { SetUInt32LE(b.data() + 20, 4); }, header + "2023 fileScene=60 want=1234_2023_60"},
      {"text past the end",
       [&](TBytes& b) {
         // The text is made to start at the image's own length, so its 4 bytes lie wholly beyond
         // the end.
         SetUInt64LE(b.data() + 104 + 112, uint64_t(MakeLocator(uint64_t(b.size()), 4)));
         resealed(b);
       },
       header + "2023 fileScene=60 want=1234_2023_60"},
      {"short", [](TBytes& b) { b.resize(100); }, ""},
  };
  for (const TCase& c : cases) {
    // Damage goes into a copy, so good stays intact for the other cases and for the final load.
    TMemoryStream image(good.Bytes());
    c.damage(image.Bytes());
    TCashSceneData s;
    initOverlaySceneData(*engine, s, cs_ac_code, 2023);
    log->Clear();
    EXPECT_FALSE(v().loadOverlayImage(s, image, 2023, cs_ac_code, "f")) << c.name;
    EXPECT_TRUE(s.FDataList.empty()) << c.name;
    EXPECT_EQ(log->On("报表跨年"), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line})
        << c.name;
  }
  TCashSceneData s;
  initOverlaySceneData(*engine, s, cs_ac_code, 2023);
  // The undamaged image loads under the same call, which shows that the failures above come from
  // the damage.
  EXPECT_TRUE(v().loadOverlayImage(s, good, 2023, cs_ac_code, "f"));
  EXPECT_EQ(s.FDataList.size(), 3u);
}

TEST_F(ViewYears, UnreadableStoreIsQuarantinedAndFetchedAgain) {
  storeOverlay(cs_ac_code, 2023, kOldChart);
  const std::string path = storePath(kShop, 2023, cs_ac_code);
  // Both counts are taken before the damage, as the later checks compare against them.
  const size_t storeFiles = CashDiskStoreFiles(path).size();
  const size_t files = filesBelow(cashFolder()).size();
  {
    // Opening for reading and writing keeps the existing file, so only its first 8 bytes are
    // replaced and the length stays the same.
    std::fstream index(CashDiskIndexPath(path), std::ios::in | std::ios::out | std::ios::binary);
    index.write("garbage!", 8);
  }
  v().runPrepareReportViewYearInLink(2023, "ac_code", true);
  const std::vector<std::string> disk = log->On("cdd磁盘");
  EXPECT_NE(std::find(disk.begin(), disk.end(), "D05 缓存读取失败，按空缓存重拉 " + path), disk.end());
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::vector<std::string> after = filesBelow(cashFolder());
  EXPECT_EQ(after.size(), files);  // moved, none deleted
  size_t moved = 0;
  for (const std::string& f : after) moved += f.starts_with("quarantine/");
  // The store's files move to quarantine together, so no leftover piece can be read with a newly
  // written store.
  EXPECT_EQ(moved, storeFiles);
  EXPECT_EQ(rowsOf(v().viewYearSlotHandle(2023, cs_ac_code)), 0u);
  EXPECT_EQ(diffLists(), (std::vector<std::string>{"60,0"}));
}

TEST_F(ViewYears, SavesWaitHalfASecondAndSkipSlotsTheyMustNotWrite) {
  v().runPrepareReportViewYearInLink(2023, "ac_code", true);
  const TCashSlotHandle s = v().viewYearSlotHandle(2023, cs_ac_code);
  const std::string path = storePath(kShop, 2023, cs_ac_code);
  // Merging directly goes around the packet path, which would have saved at once. The save then
  // hangs on markChanged and the clock.
  for (const std::string& row : kOldChart) engine->mergeIndexRow(kShop, 2023, s.get(), row, true);
  {
    std::lock_guard lock(s->FLock);
    s->markChanged();
  }
  // 499 ms is just short of the half second; one more millisecond makes the next tick write.
  clock->Advance(499);
  tick();
  EXPECT_FALSE(std::filesystem::exists(path));
  clock->Advance(1);
  tick();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(s->FNeedSave);

  // A slot backing off after a failed write waits for its retry time unless forced.
  {
    std::lock_guard lock(s->FLock);
    s->markChanged();
    // The retry time lies 5000 ms ahead. Advancing 1000 ms passes the half-second delay but not
    // the retry time, so only the backoff can hold the save.
    s->FSaveRetryTick = TickCount64() + 5000;
  }
  clock->Advance(1000);
  v().saveOverlaySlots(false);
  EXPECT_TRUE(s->FNeedSave);
  v().saveOverlaySlots(true);
  EXPECT_FALSE(s->FNeedSave);

  log->Clear();
  v().saveOverlaySceneToDisk(engine->sceneSlot(cs_ac_code));
  // These slots belong to no overlay entry. The direct save has to turn them away by their own
  // year and shop, and the engine's slot by its pointer.
  TCashSceneData sameYear, otherBook;
  initOverlaySceneData(*engine, sameYear, cs_ac_code, 2024);
  initOverlaySceneData(*engine, otherBook, cs_ac_code, 2023);
  otherBook.setBookYear(999, 2023);
  v().saveOverlaySceneToDisk(&sameYear);
  v().saveOverlaySceneToDisk(&otherBook);
  EXPECT_EQ(log->On(kViewYearLogChannel),
            (std::vector<std::string>{"[SAVE] skip overlay workPtr scene=60 work=2024",
                                      "[SAVE] skip overlay same work year scene=60 cidYear=2024 work=2024",
                                      "[SAVE] skip overlay shop mismatch scene=60 cidShop=999 shop=1234"}));

  // A slot that no longer matches its entry keeps its changes and is offered again.
  log->Clear();
  {
    std::lock_guard lock(s->FLock);
    // The entry still says 2023 while the slot now says 2022. Writing it would put one year's rows
    // under another year's name.
    s->setBookYear(kShop, 2022);
    s->markChanged();
  }
  // Saving twice gives two identical lines, which proves that a skip does not clear FNeedSave.
  v().saveOverlaySlots(true);
  v().saveOverlaySlots(true);
  EXPECT_EQ(log->On(kViewYearLogChannel),
            std::vector<std::string>(2, "[SAVE] skip overlay year mismatch slot=2023 cidYear=2022 scene=60"));
  {
    std::lock_guard lock(s->FLock);
    s->setBookYear(kShop, 2023);
    s->setSceneIndex(cs_ac_over);
  }
  log->Clear();
  v().saveOverlaySlots(true);
  EXPECT_EQ(log->On(kViewYearLogChannel),
            (std::vector<std::string>{"[SAVE] skip overlay scene mismatch slotYear=2023 slotScene=60 cidScene=65"}));
  EXPECT_TRUE(s->FNeedSave);
  // Puts the scene back so that the slot matches its entry again before the test ends.
  s->setSceneIndex(cs_ac_code);
}

TEST_F(ViewYears, ClearSavesFirstThenForgetsTheYear) {
  v().runPrepareReportViewYearInLink(2023, "ac_code", true);
  TCashSceneData* raw = v().viewYearSlotOfScene(2023, cs_ac_code);
  for (const std::string& row : kOldChart) engine->mergeIndexRow(kShop, 2023, raw, row, true);
  {
    std::lock_guard lock(raw->FLock);
    raw->markChanged();  // too fresh for a tick's save
  }
  // This handle keeps the slot alive past the clear; the raw pointer above gives no such hold.
  const TCashSlotHandle held = v().reportSceneData(cs_ac_code);
  // Set beforehand to show that the clear request resets it. The reset and the new epoch happen at
  // the call, before the queued part runs.
  v().FDocQueryList.FDocQueryUiBusy = true;
  const int32_t epoch = v().FDocQueryList.FDocQueryEpoch.load();
  v().clearReportViewYear();
  EXPECT_EQ(v().FDocQueryList.FDocQueryEpoch.load(), epoch + 1);
  EXPECT_FALSE(v().FDocQueryList.FDocQueryUiBusy.load());
  EXPECT_TRUE(log->has("viewyear|[FLOW] enqueue clear work=2024 view=2023"));
  EXPECT_EQ(engine->queuedCommandValues().back(), (TCommandValue{"", "", "", "", "", ""}));
  tick();
  // The clear forces the save, so rows changed less than half a second ago are not lost with the
  // overlay.
  EXPECT_TRUE(std::filesystem::exists(storePath(kShop, 2023, cs_ac_code)));
  EXPECT_EQ(v().reportViewYear(), 0);
  EXPECT_EQ(v().sceneDataForYear(cs_ac_code, 2023), nullptr);
  EXPECT_EQ(v().reportSceneData(cs_ac_code).get(), engine->sceneSlot(cs_ac_code));
  EXPECT_TRUE(log->has("报表跨年|清理查看年叠加层 workYear=2024"));
  EXPECT_TRUE(log->has("viewyear|[FLOW] clear overlay work=2024 shop=1234"));
  // The held slot lives on with its rows, and is never written again.
  ASSERT_EQ(rowsOf(held), 3u);
  {
    std::lock_guard lock(held->FLock);
    held->FDataList[0].strValue.fetch_text = "changed";
    held->markChanged();
  }
  // Goes past the half-second delay, so a skipped write can't be put down to waiting.
  clock->Advance(1000);
  v().saveOverlaySceneToDisk(held.get());
  v().saveOverlaySlots(true);
  // A write would have reset the flag, so neither the direct call nor the forced pass touched the
  // forgotten slot.
  EXPECT_TRUE(held->FNeedSave);
}

}  // namespace
