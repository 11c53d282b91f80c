// Login, the cached users, switching the open book and year, the book-entry handshake, the
// connection events and the entry of server pushes.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "cache/cash_engine.h"
#include "host_fake.h"
#include "net/resource_cache.h"
#include "net/server_data.h"
#include "runtime/digest.h"
#include "store_fixture.h"
#include "support/full_disk_ops.h"

namespace {

using TLogin = CacheEngineTest;
using TBookSwitch = CacheStoreTest;
using THandshake = CacheEngineTest;
using TPush = CacheEngineTest;

// Joins the fields of a user row with "|": userRow(7, "zhang", "secret") starts with
// I7|E7|Tzhang|A5. The password goes in as its getPasswordMd5 digest, while tests hand the plain
// text to userLogin. The A field ends up as the row's server_updated_at.
std::string userRow(int32_t id, const std::string& account, const std::string& password, uint64_t updated = 5) {
  return "I" + std::to_string(id) + "|E" + std::to_string(id) + "|T" + account + "|A" + std::to_string(updated) +
         "|password:" + getPasswordMd5(password);
}

// userLogin answers 1 for a match, 2 for a known account with a wrong password and 3 when no
// usable account is found. Blanks round the name are dropped before the lookup, so a name of
// blanks alone finds no account.
TEST_F(TLogin, LocalCheckOfAccountAndPassword) {
  engine->UpdateUserInfoToCash(userRow(7, "zhang", "secret"));
  engine->UpdateUserInfoToCash(userRow(8, "li", "pw"));
  {
    TCashSceneData& users = slot(cs_user);
    std::lock_guard lock(users.FLock);
    // The row stays in the list and just its flag changes, so li with the right password must
    // answer 3, the same as an account that was never stored. FLock is held because the row is
    // reached directly in the slot.
    users.getCachIndex(8, false)->d.base.flag |= cdf_ClientDeleted;
  }
  struct TCase {
    std::string name, password;
    uint8_t answer;
  } cases[] = {{"zhang", "secret", 1}, {" zhang ", "secret", 1}, {"zhang", "wrong", 2}, {"nobody", "secret", 3},
               {"   ", "secret", 3},    {"li", "pw", 3}};
  for (const TCase& c : cases) EXPECT_EQ(engine->userLogin(c.name, c.password), c.answer) << "[" << c.name << "]";
}

TEST_F(TLogin, StoredUserIsRenamedAndForgotten) {
  engine->UpdateUserInfoToCash(userRow(7, "zhang", "secret", 12));
  // Id 7 comes again with a new account name, so its one row is overwritten and a lookup by the
  // old name has to miss.
  engine->UpdateUserInfoToCash(userRow(7, "zhang2", "other", 15));
  // Id 0 is not stored: the list still holds one row afterwards.
  engine->UpdateUserInfoToCash("I0|Tnobody");
  TCashDataNode row = engine->getCashIndexExByID(cs_user, 7, true);
  EXPECT_EQ(row.strValue.fetch_text, "zhang2");
  EXPECT_EQ(row.d.base.server_updated_at, 15u);
  EXPECT_EQ(row.d.base.flag, cdf_ServerChanged);
  EXPECT_EQ(engine->getCashIndexExByText(cs_user, "zhang", true).index, -1);
  EXPECT_EQ(engine->userLogin("zhang2", "other"), 1);
  EXPECT_EQ(engine->getUserLoginAccount(7), "zhang2");
  EXPECT_EQ(slot(cs_user).FDataList.size(), 1u);

  // Forgetting a user trims the name too and leaves the row in place, emptied and flagged as
  // deleted. With the name blanked neither lookup nor login finds it, and the changed flag
  // together with FNeedSave marks the deletion as still to be written.
  engine->clearLocalUserByAccount(" zhang2 ");
  EXPECT_EQ(engine->userLogin("zhang2", "other"), 3);
  EXPECT_EQ(engine->getCashIndexExByText(cs_user, "zhang2", true).index, -1);
  const TCashDataNode& gone = slot(cs_user).FDataList[0];
  EXPECT_EQ(gone.d.base.flag, cdf_ClientDeleted | cdf_ClientChanged);
  EXPECT_TRUE(gone.strValue.fetch_text.empty());
  EXPECT_TRUE(gone.strValue.fetch_client_ext[0].empty());
  EXPECT_TRUE(slot(cs_user).FNeedSave);
  EXPECT_EQ(slot(cs_user).FLastSaveTick, 0u);
}

TEST_F(TBookSwitch, EmptyUserSceneIsReadFromTheStoreBeforeTheCheck) {
  engine->UpdateUserInfoToCash(userRow(7, "zhang", "secret"));
  engine->saveCashScenes(true);
  restart();
  EXPECT_TRUE(slot(cs_user).FDataList.empty());
  // The slot is empty after the restart, so the answer 1 needs userLogin itself to load the user
  // store before it compares.
  EXPECT_EQ(engine->userLogin("zhang", "secret"), 1);
  EXPECT_EQ(slot(cs_user).FDataList.size(), 1u);
}

TEST_F(TLogin, LoginClearsAndReloadsTheUserScenesOnlyWithoutABook) {
  // Login queues its work instead of doing it: a clear of the user-level range, then its load. The
  // tick below runs both, so the second Login counts from an empty queue.
  engine->Login();
  std::vector<TCommandValue> queued = engine->queuedCommandValues();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0][0] + ".." + queued[0][1], "cs_none..cs_shop_public_begin");
  tick();
  // Set directly, because setShopAndYear would put work of its own in the queue.
  engine->FShopID = 5;
  engine->FYear = 2024;
  engine->Login();
  EXPECT_EQ(engine->queuedCommandValues().size(), 1u);  // the clear only
}

// ---- book switch ------------------------------------------------------------------------------

struct TSwitchCase {
  // This book and year are opened before the log is cleared, so just the switch to toShop and
  // toYear is on record.
  int32_t fromShop;
  uint16_t fromYear;
  int32_t toShop;
  uint16_t toYear;
  // Compared whole and in order with what the "switchbook" channel logged.
  std::vector<std::string> lines;
};

// Each kind of switch leaves its own sequence, and in all of them the save comes before a slot is
// cleared or loaded. A new book clears and reloads the public, gl and year ranges, another year
// reloads the year range alone, and the same pair loads nothing and sends no request. Years 2000
// and 3000 skip the year load but still send the request.
TEST_F(TBookSwitch, DiagnosticLinesOfEachKindOfSwitch) {
  const std::string enq = "switchdiag-20261020-r1 cache.enqueue ";
  const std::vector<std::string> loadAll = {
      "switchdiag cache.clear.begin",     "switchdiag cache.clear.done",      "switchdiag cache.load.public.begin",
      "switchdiag cache.load.public.done", "switchdiag cache.load.gl.begin",   "switchdiag cache.load.gl.done",
      "switchdiag cache.load.year.begin", "switchdiag cache.load.year.done"};
  // Coming from 0:0 the book itself is new, so the request says notify=1; the cases that change
  // just the year within book 5 say notify=0.
  std::vector<std::string> another = {enq + "from=0:0 to=5:2024", "switchdiag cache.begin from=0:0 to=5:2024",
                                      "switchdiag cache.saved"};
  another.insert(another.end(), loadAll.begin(), loadAll.end());
  another.push_back("switchdiag init.request gen=1 shop=5 year=2024 notify=1 connected=True");
  another.push_back("switchdiag cache.done active=5:2024");
  const TSwitchCase cases[] = {
      {0, 0, 5, 2024, another},
      {5, 2024, 5, 2024,
       {enq + "from=5:2024 to=5:2024", "switchdiag cache.begin from=5:2024 to=5:2024", "switchdiag cache.saved",
        "switchdiag cache.same-book-year tryFinishEnterBook", "switchdiag cache.done active=5:2024"}},
      {5, 2024, 5, 2023,
       {enq + "from=5:2024 to=5:2023", "switchdiag cache.begin from=5:2024 to=5:2023", "switchdiag cache.saved",
        "switchdiag cache.load.year.begin", "switchdiag cache.load.year.done",
        "switchdiag init.request gen=1 shop=5 year=2023 notify=0 connected=True",
        "switchdiag cache.done active=5:2023"}},
      {5, 2024, 5, 2000,
       {enq + "from=5:2024 to=5:2000", "switchdiag cache.begin from=5:2024 to=5:2000", "switchdiag cache.saved",
        "switchdiag init.request gen=1 shop=5 year=2000 notify=0 connected=True",
        "switchdiag cache.done active=5:2000"}},
      {5, 2024, 5, 3000,
       {enq + "from=5:2024 to=5:3000", "switchdiag cache.begin from=5:2024 to=5:3000", "switchdiag cache.saved",
        "switchdiag init.request gen=1 shop=5 year=3000 notify=0 connected=True",
        "switchdiag cache.done active=5:3000"}},
      {0, 0, 0, 0,
       {enq + "from=0:0 to=0:0", "switchdiag cache.begin from=0:0 to=0:0", "switchdiag cache.saved",
        "switchdiag cache.done active=0:0"}},
  };
  for (const TSwitchCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.toShop) + ":" + std::to_string(c.toYear));
    // Restarting for each case begins the generation count again, which is why the expected
    // request lines all say gen=1.
    restart();
    openBook(c.fromShop, c.fromYear);
    log->Clear();
    server->clear();
    engine->setShopAndYear(c.toShop, c.toYear);
    tick();
    EXPECT_EQ(log->On("switchbook"), c.lines);
    EXPECT_EQ(engine->FShopID.load(), c.toShop);
    EXPECT_EQ(engine->FYear.load(), c.toYear);
    EXPECT_FALSE(engine->FBookCacheLoading.load());
    // A handshake is due for a real book unless that book and year are open already: 5:2024 to
    // 5:2024 and 0:0 to 0:0 send nothing.
    const bool handshake = c.toShop > 0 && !(c.fromShop == c.toShop && c.fromYear == c.toYear);
    ASSERT_EQ(server->count(), handshake ? 1u : 0u);
    if (handshake) {
      // The cases with a handshake all go to book 5, and the year is not part of the data sent.
      EXPECT_EQ(server->call(0).data, "shopid=5");
    }
  }
  // Book 0, year 0 again does what the login does.
  std::vector<TCommandValue> queued = engine->queuedCommandValues();
  // This reads the queue left by the last case, so 0:0 to 0:0 has to stay at the end of the table.
  // Entry 0 is the clear and entry 1 the load.
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1][0] + ".." + queued[1][1], "cs_none..cs_shop_public_begin");
}

TEST_F(TBookSwitch, RangesClearedAndLoadedFromTheStores) {
  // Stores on disk: book 5 with rows in its shop-public, simple-ledger and two years' slots.
  auto store = [&](int32_t shop, uint16_t year, TCashSceneStyle scene, int32_t id, const std::string& text) {
    openBook(shop, year);
    TCashSceneData& s = slot(scene);
    {
      std::lock_guard lock(s.FLock);
      s.initData();
      // Stamps the slot with the book and year it will be saved under: table type 1 has no book,
      // and just type 3 has a year. For shop 5 and year 2024 a type 3 slot gets 5:2024 and a type
      // 1 slot 0:0.
      s.setBookYear(s.FTableType == 1 ? 0 : shop, s.FTableType == 3 ? year : 0);
    }
    put(scene, id, uint64_t(id), text).d.base.flag = cdf_ServerChanged;
    s.markChanged();
    engine->saveCashScenes(true);
  };
  store(5, 2024, cs_config_data, 11, "config");
  store(5, 2024, cs_fa_ledger, 21, "ledger");
  store(5, 2024, cs_ac_code, 31, "code 2024");
  store(5, 2023, cs_ac_code, 32, "code 2023");
  restart();
  openBook(0, 0);
  // Put in before the first switch and looked for again after the first and the last one, since a
  // book switch must leave the user-level slots alone.
  put(cs_ac_model, 1, 1, "a user-level row");

  auto texts = [&](TCashSceneStyle scene) {
    std::vector<std::string> out;
    for (const TCashDataNode& row : engine->getIndexList(scene)) out.push_back(row.strValue.fetch_text);
    return out;
  };
  using TTexts = std::vector<std::string>;
  // The report view year's overlays belong to the book and year they were made for.
  auto viewYearClears = [&] {
    // The notes add up over the whole test, so the count grows by one for a switch that changes
    // the book or the year: 1, still 1 for the same pair, then 2.
    const std::vector<std::string> notes = views->notes();
    return std::count(notes.begin(), notes.end(), "runClearReportViewYearInLink");
  };
  engine->setShopAndYear(5, 2024);
  tick();
  EXPECT_EQ(viewYearClears(), 1);
  EXPECT_EQ(texts(cs_config_data), TTexts{"config"});
  EXPECT_EQ(texts(cs_fa_ledger), TTexts{"ledger"});
  EXPECT_EQ(texts(cs_ac_code), TTexts{"code 2024"});
  EXPECT_EQ(texts(cs_ac_model), TTexts{"a user-level row"});
  EXPECT_EQ(g_shop.load(), 5);

  // Another year keeps the shop-public and simple-ledger slots and reloads the year's.
  put(cs_config_data, 12, 12, "in memory only");
  engine->setShopAndYear(5, 2024);
  tick();
  EXPECT_EQ(viewYearClears(), 1);  // the same book and year keep them
  engine->setShopAndYear(5, 2023);
  tick();
  EXPECT_EQ(viewYearClears(), 2);
  // The row added by hand came through the year change, so the shop-public slot was not emptied.
  EXPECT_EQ(texts(cs_config_data), (TTexts{"config", "in memory only"}));
  EXPECT_EQ(texts(cs_ac_code), TTexts{"code 2023"});
  EXPECT_EQ(engine->sceneSlot(cs_ac_code)->FYear, 2023);

  // Years 2000 and 3000 load nothing.
  engine->setShopAndYear(5, 2000);
  tick();
  // The earlier year's rows have to go although nothing replaces them and such a switch logs no
  // clear line.
  EXPECT_TRUE(texts(cs_ac_code).empty());

  // Another book clears every book slot; the user level stays.
  engine->setShopAndYear(6, 2024);
  tick();
  // Book 6 has no stores here, so a row left in these lists could come from book 5 alone.
  EXPECT_TRUE(texts(cs_config_data).empty());
  EXPECT_TRUE(texts(cs_fa_ledger).empty());
  EXPECT_TRUE(texts(cs_ac_code).empty());
  EXPECT_EQ(texts(cs_ac_model), TTexts{"a user-level row"});
}

TEST_F(TBookSwitch, ClearingWritesUnsavedChangesToTheSlotsOwnStore) {
  // A user setting written by a page thread after the switch's save, then the login's clear.
  g_user = 9;
  engine->UserSetValue(9, {"theme"}, {"dark"});
  // Makes sure that something is unwritten; otherwise the clear below would have nothing to lose.
  ASSERT_TRUE(slot(cs_user_actions).FNeedSave);
  engine->Login();
  tick();  // the clear, then the load of the user-level stores
  EXPECT_FALSE(slot(cs_user_actions).FNeedSave);
  // The clear empties the slot, so the value is back because the clear wrote it to the store and
  // the load read it again.
  EXPECT_EQ(engine->UserValue(9, "theme"), "dark");

  // A shop-year slot of book 5 cleared after the engine moved to book 6 goes to book 5's store.
  openBook(5, 2024);
  put(cs_ac_code, 31, 31, "unsaved").d.base.flag = cdf_ServerChanged;
  slot(cs_ac_code).markChanged();
  // The engine's book moves while the slot keeps the book it was filled for. The clear has to take
  // the path from the slot, or the row would land in book 6's store and be lost to book 5.
  engine->FShopID = 6;
  engine->runClearIndexDataInLink(cs_shop_year_begin, cs_shop_year_end);
  EXPECT_TRUE(std::filesystem::exists(storePath(5, 2024, cs_ac_code)));
  EXPECT_FALSE(std::filesystem::exists(storePath(6, 2024, cs_ac_code)));
  openBook(5, 2024);
  engine->_LoadLocalCashData(cs_ac_code, cs_ac_code, false);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_code, 31, true).strValue.fetch_text, "unsaved");
}

// A year switch with an edit not yet written loses nothing. One cut short after the open year
// moved on leaves the year slots holding the year before: an edit there goes to that year's
// store and is there after a kill, the open year's rows go to no slot of it, and the open
// year's store is left as it was.
TEST_F(TBookSwitch, AYearSwitchLosesNoEditAndWritesNoOtherYearsStore) {
  // Without a connection the edits below stay pending, so they have to survive on this machine.
  server->connected = false;
  // Gives each year its own store with one server row, whose text later shows which year was
  // loaded.
  for (const auto& [year, id, text] : {std::tuple{uint16_t(2024), 31, "code 2024"}, {uint16_t(2023), 32, "code 2023"}}) {
    openBook(5, year);
    TCashSceneData& s = slot(cs_ac_code);
    {
      std::lock_guard lock(s.FLock);
      s.initData();
      s.setBookYear(5, year);
    }
    put(cs_ac_code, id, uint64_t(id), text, "88" + std::to_string(id)).d.base.flag = cdf_ServerChanged;
    s.markChanged();
    engine->saveCashScenes(true);
  }
  restart();
  openBook(0, 0);
  using TTexts = std::vector<std::string>;
  auto texts = [&] {
    TTexts out;
    for (const TCashDataNode& row : engine->getIndexList(cs_ac_code)) out.push_back(row.strValue.fetch_text);
    // Sorted so that the comparison does not depend on the order of the rows in the slot.
    std::sort(out.begin(), out.end());
    return out;
  };
  engine->setShopAndYear(5, 2024);
  tick();
  edit(cs_ac_code, 1, "I1000000001|E101|Tpending 2024|C9901|L1|P0");
  tick();
  ASSERT_TRUE(slot(cs_ac_code).FNeedSave);  // still within its half second
  // The timed save is not due yet, so the switch's own save has to write the pending row before
  // the year slots are refilled.
  engine->setShopAndYear(5, 2023);
  tick();
  EXPECT_EQ(texts(), TTexts{"code 2023"});

  // The throw stops the switch after FYear has moved to 2024 and before the year slots are
  // reloaded, which the two asserts below pin down. From here the engine says 2024 while
  // cs_ac_code still holds 2023.
  views->onClearViewYear = [] { throw std::runtime_error("cut short"); };
  engine->setShopAndYear(5, 2024);
  tick();
  views->onClearViewYear = nullptr;
  ASSERT_EQ(engine->FYear.load(), 2024);
  ASSERT_EQ(slot(cs_ac_code).FYear, 2023);
  // A packet for 2024 must find no slot to write into, as the one in memory belongs to 2023.
  EXPECT_EQ(views->overlaySlotForPacket(5, 2024, cs_ac_code), nullptr);
  // Taken before the edit, so a write to the open year's file would show as a difference.
  const std::string openYearStore = storeBytes(storePath(5, 2024, cs_ac_code));
  edit(cs_ac_code, 1, "I1000000002|E102|Tpending 2023|C9902|L1|P0");
  tick();
  // 600 ms takes the clock past the half second, so the next tick writes the slot, and the target
  // has to be the 2023 store.
  clock->Advance(600);
  tick();
  EXPECT_FALSE(slot(cs_ac_code).FNeedSave);
  EXPECT_EQ(storeBytes(storePath(5, 2024, cs_ac_code)), openYearStore);

  killAndRestart();
  // After the kill there is just what reached the disk. Each year is loaded on its own and must
  // show its server row and its own edit, with nothing from the other year.
  for (const auto& [year, want] : {std::pair{uint16_t(2024), TTexts{"code 2024", "pending 2024"}},
                                   {uint16_t(2023), TTexts{"code 2023", "pending 2023"}}}) {
    SCOPED_TRACE(year);
    {
      std::lock_guard lock(slot(cs_ac_code).FLock);
      slot(cs_ac_code).initData();  // a year's pending rows would hold the other's load back
    }
    openBook(5, year);
    engine->_LoadLocalCashData(cs_shop_year_begin, cs_shop_year_end, false);
    EXPECT_EQ(texts(), want);
  }
}

// An edit told kept that the full disk did not take holds the book and the year: a switch would
// empty its slot and leave it to the post queue alone. The switch is refused, saying why, and
// goes ahead once the disk takes the edit; the edit is then in its store after a kill.
TEST_F(TBookSwitch, AnEditNotOnDiskHoldsTheSwitchUntilTheDiskTakesIt) {
  server->connected = false;
  openBook(5, 2024);
  // Done while the disk still takes writes, so the book's own stores are settled and the two edits
  // below are what the full disk holds up.
  engine->saveCashScenes(true);
  auto ops = std::make_unique<TFullDiskOps>();
  ops->full = true;
  edit(cs_ac_code, 1, "I1000000001|E101|Tkept|C9901|L1|P0");
  edit(cs_ac_memo, 1, "I1000000002|E102|Tmemo");
  tick();
  // 2000 ms is well past the half second, so the save has been due. FNeedSave still being set then
  // shows that the disk refused it, not that it was too early.
  clock->Advance(2000);
  tick();
  ASSERT_TRUE(slot(cs_ac_code).FNeedSave);
  // The toast says that the switch failed because the local disk is full and changes are not
  // stored yet, and asks to free space before switching again.
  const std::string refused = "toast(切换失败：本机磁盘已满，有修改还没存进本机，请清理磁盘后再切换,2)";
  for (const auto& [shop, year] : {std::pair{6, uint16_t(2024)}, {5, uint16_t(2023)}}) {
    SCOPED_TRACE(std::to_string(shop) + ":" + std::to_string(year));
    // Remembers how many page calls there were, so the toast of the first attempt cannot be
    // counted for the second.
    const size_t calls = pageCalls().size();
    engine->setShopAndYear(shop, year);
    tick();
    EXPECT_EQ(engine->FShopID.load(), 5);
    EXPECT_EQ(engine->FYear.load(), 2024);
    EXPECT_EQ(engine->getCashIndexExByID(cs_ac_code, 1000000001, true).strValue.fetch_text, "kept");
    EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 1000000002, true).strValue.fetch_text, "memo");
    const std::vector<std::string> now = pageCalls();
    EXPECT_EQ(std::count(now.begin() + std::ptrdiff_t(calls), now.end(), refused), 1);
  }

  ops->full = false;
  // No tick runs between freeing the disk and asking again, so the held edits are written and the
  // book is switched within the one tick below.
  engine->setShopAndYear(6, 2024);
  tick();
  EXPECT_EQ(engine->FShopID.load(), 6);
  killAndRestart();
  openBook(5, 2024);
  engine->_LoadLocalCashData(cs_shop_public_begin, cs_shop_year_end, false);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_code, 1000000001, true).strValue.fetch_text, "kept");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 1000000002, true).strValue.fetch_text, "memo");
  // The server was offline throughout, so both edits are still owed to it. The queue read back
  // after the kill holds 101 and 102, the E fields of the two rows.
  std::vector<uint64_t> queued;
  for (const TCashDataNode& e : queue()) queued.push_back(e.d.base.sn);
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, (std::vector<uint64_t>{101, 102}));
}

// ---- handshake -----------------------------------------------------------------------------------

// Runs the steps; each is followed by two ticks (an answer is queued, then consumed):
// "switch B Y", "ok N" / "fail N text" (the N-th "shop\intoOnBook" call), "down", "up",
// "offline" / "online" (the connection flag), "wait MS" (fake clock, ticking every second).
void runSteps(CacheEngineTest& t, TRecordingServer& server, TCashData& engine, TFakeClock& clock,
              const std::vector<std::string>& steps) {
  // Turns the N-th handshake into its index among all calls the server recorded, since difference
  // requests stand in between. With the calls handshake, diff, diff, handshake, n=1 gives index 3.
  // The name is tested first in the condition, so seen counts handshakes alone.
  auto intoCall = [&](size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < server.count(); ++i)
      if (server.call(i).name == "shop\\intoOnBook" && seen++ == n) return i;
    ADD_FAILURE() << "no handshake call " << n;
    // ADD_FAILURE does not end the function, so an index is still needed and the step goes on with
    // call 0.
    return size_t(0);
  };
  for (const std::string& step : steps) {
    std::istringstream in(step);
    std::string verb;
    in >> verb;
    if (verb == "switch") {
      int32_t shop;
      uint16_t year;
      in >> shop >> year;
      // This just queues the switch; the ticks at the end of the step carry it out.
      engine.setShopAndYear(shop, year);
    } else if (verb == "ok") {
      size_t n;
      in >> n;
      server.succeed(intoCall(n));
    } else if (verb == "fail") {
      size_t n;
      // Read up to the next blank, so the error text in a step has to be a single word.
      std::string text;
      in >> n >> text;
      server.fail(intoCall(n), text);
    } else if (verb == "down") {
      // Raises the event without touching the connection flag, so a full loss is written as
      // "offline" followed by "down".
      engine.queueOnNetDown();
    } else if (verb == "up") {
      engine.queueResumeAfterNetUp();
    } else if (verb == "offline" || verb == "online") {
      server.connected = verb == "online";
    } else if (verb == "wait") {
      uint64_t ms;
      in >> ms;
      // The clock moves 1000 ms at a time with a tick after each move, so timed work comes due on
      // the way. 12000 gives twelve ticks, and 1500 would be rounded up to 2000.
      for (uint64_t done = 0; done < ms; done += 1000) {
        clock.Advance(1000);
        engine.cashWorkerTick();
      }
    }
    engine.cashWorkerTick();
    engine.cashWorkerTick();
  }
  (void)t;
}

struct THandshakeCase {
  std::string name;
  std::vector<std::string> steps;
  // Compared whole, so one page call too many or out of order fails the case, while the lines
  // below just have to be among those logged.
  std::vector<std::string> pageCalls;
  std::vector<std::string> lines;  // must be logged ("channel|text")
  int handshakes;                  // "shop\intoOnBook" calls made
};

// A request gets a new generation number, and its answer is dropped when a newer one exists or its
// book is no longer open. After "switch 5 2024" and "switch 5 2023" the current generation is 2,
// so "ok 0" with generation 1 is stale. A switch to 0:0 sends no request, so there the book check
// catches the answer. When the connection drops, the local finish takes generation 2, which makes
// the late answer stale and keeps the page from being told twice.
TEST_F(THandshake, StateTable) {
  const std::string changed = "OnShopAndYearChanged(5,2024,)";
  const THandshakeCase cases[] = {
      {"ok tells the page and asks the differences", {"switch 5 2024", "ok 0"}, {changed},
       {"switchbook|switchdiag init.consume gen=1 currentGen=1 requested=5:2024 active=5:2024 mode=ok notify=True elapsedMs=0",
        "switchbook|switchdiag diff.begin gen=1", "switchbook|switchdiag diff.done gen=1 notify=True"},
       1},
      {"answer of an older generation", {"switch 5 2024", "switch 5 2023", "ok 0"}, {},
       {"switchbook|switchdiag init.ignore reason=stale-generation"}, 2},
      {"answer for a book no longer open", {"switch 5 2024", "switch 0 0", "ok 0"}, {"OnShopAndYearChanged(0,0,)"},
       {"switchbook|switchdiag init.ignore reason=changed-book-or-year"}, 1},
      {"fail tells the page of a book not yet announced", {"switch 5 2024", "fail 0 stopped"},
       {"OnUserInBook(0,stopped)"}, {"enterbook|intoOnBook fail shop=5 year=2024 stopped"}, 1},
      {"fail after the book was announced tells nothing", {"switch 5 2024", "ok 0", "up", "fail 1 stopped"}, {changed},
       {"enterbook|网络恢复，补发进账套 shop=5 year=2024", "enterbook|intoOnBook fail shop=5 year=2024 stopped"}, 2},
      {"connection lost during the request", {"switch 5 2024", "offline", "down", "ok 0"}, {changed},
       {"enterbook|intoOnBook 断线，按本地缓存收尾 shop=5 year=2024",
        "switchbook|switchdiag init.callback.enqueue gen=2 currentGen=2 shop=5 year=2024 mode=local notify=1 error=",
        "enterbook|账套先按本地缓存收尾，差量等网络恢复 shop=5 year=2024",
        "switchbook|switchdiag init.ignore reason=stale-generation"},
       1},
      {"not connected enters from the local cache", {"offline", "switch 5 2024"}, {changed},
       {"enterbook|intoOnBook 网络未连接，按本地缓存进入 shop=5 year=2024",
        "switchbook|switchdiag init.consume gen=1 currentGen=1 requested=5:2024 active=5:2024 mode=local notify=True elapsedMs=0"},
       0},
      {"connection back repeats the request without telling the page again",
       {"switch 5 2024", "ok 0", "up", "ok 1"}, {changed},
       {"switchbook|switchdiag init.request gen=2 shop=5 year=2024 notify=0 connected=True",
        "switchbook|switchdiag diff.done gen=2 notify=False"},
       2},
      {"the wait is logged every five seconds", {"switch 5 2024", "wait 12000"}, {},
       {"switchbook|switchdiag init.wait gen=1 shop=5 year=2024 elapsedMs=5000 connected=True",
        "switchbook|switchdiag init.wait gen=1 shop=5 year=2024 elapsedMs=10000 connected=True"},
       1},
  };
  for (const THandshakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is torn down and set up by hand so that a case inherits no log lines, server
    // calls or generation numbers from the one before.
    TearDown();
    SetUp();
    runSteps(*this, *server, *engine, *clock, c.steps);
    EXPECT_EQ(pageCalls(), c.pageCalls);
    int handshakes = 0;
    // The comparison adds 1 or 0, so difference requests do not count as handshakes.
    for (const auto& call : server->calls()) handshakes += call.name == "shop\\intoOnBook";
    EXPECT_EQ(handshakes, c.handshakes);
    for (const std::string& line : c.lines) {
      // Split at the first bar: the channel stands before it, and the text after it may hold
      // further bars.
      const size_t bar = line.find('|');
      const std::vector<std::string> logged = log->On(line.substr(0, bar));
      EXPECT_NE(std::find(logged.begin(), logged.end(), line.substr(bar + 1)), logged.end()) << line;
    }
  }
  // Exactly two wait lines in the twelve seconds.
  size_t waits = 0;
  // Reads the log of the case run last, so the waiting case has to stay at the end of the table.
  // Lines are due at 5000 and 10000 ms, and the next would come at 15000.
  for (const std::string& line : log->On("switchbook")) waits += line.starts_with("switchdiag init.wait");
  EXPECT_EQ(waits, 2u);
}

TEST_F(THandshake, OkAsksTheOpenBooksDifferences) {
  // The book is set directly, so no switch sends requests of its own before the one under test.
  engine->FShopID = 5;
  engine->FYear = 2024;
  { std::lock_guard lock(slot(cs_config_data).FLock); slot(cs_config_data).FUpdateKey = 40; }
  { std::lock_guard lock(slot(cs_ac_code).FLock); slot(cs_ac_code).FUpdateKey = 70; }
  engine->requestOpenBookDiff();
  ASSERT_EQ(server->count(), 2u);  // shop-public and simple-ledger; the year goes to the schedule
  const std::string publicData = server->call(0).data;
  EXPECT_TRUE(server->call(0).markAnswered);
  // The list is made of "scene,key" pairs: cs_config_data appears as 30 with the key 40 set above,
  // and slots without a key ask from 0.
  EXPECT_NE(publicData.find("&data=29,0;30,40;31,0;"), std::string::npos) << publicData;
  EXPECT_EQ(publicData.find("41,"), std::string::npos);  // the draft stays local
  EXPECT_EQ(publicData.find("43,"), std::string::npos);  // placeholders are left out
  EXPECT_NE(server->call(1).data.find("&data=88,0;89,0;90,0"), std::string::npos);
  EXPECT_EQ(views->notes().back(), "enqueueShopYearDiffSchedule");
  server->clear();
  // Asked for directly, the year range goes out at once instead of to the schedule. cs_ac_code is
  // 60 with its key 70, and the list jumps from 72 to 86.
  engine->requestSceneRangeDiff(cs_shop_year_begin, cs_shop_year_end);
  EXPECT_NE(server->call(0).data.find("&data=59,0;60,70;61,0;62,0;63,0;64,0;65,0;66,0;67,0;68,0;69,0;70,0;71,0;72,0;86,0"),
            std::string::npos)
      << server->call(0).data;
}

// ---- pushes -----------------------------------------------------------------------------------

TEST_F(TPush, PushesBecomeSyncPacketCommands) {
  // A stamp needs six fields between its brackets. One with a tag such as (data) or (up) is queued
  // as it came, and one without gets (index) put in front. In a JSON message the text under "data"
  // is treated the same way, while an object or array there is queued as JSON text.
  struct TCase {
    std::string msg, queued;  // queued "" when nothing is queued
  } cases[] = {
      {"(data)(1|1|0|5|2024|60)I1|E1", "(data)(1|1|0|5|2024|60)I1|E1"},
      {"(up)(1|1|9|5|2024|60)I1|E1|A9", "(up)(1|1|9|5|2024|60)I1|E1|A9"},
      {"(1|2|33|0|0|7)I1|E1", "(index)(1|2|33|0|0|7)I1|E1"},
      {"(1|2|33|0|0)I1", ""},                    // five fields: no stamp, no JSON
      {"(1|2|33|0|0|7|x)I1", ""},                // seven fields
      {"()(1|1|0|0|0|7)", ""},                   // the first ")" stands before position 3
      {"{\"code\":200,\"data\":\"(up)(1|1|9|5|2024|60)I1|E1|A9\"}", "(up)(1|1|9|5|2024|60)I1|E1|A9"},
      {"{\"code\":200,\"data\":\"(1|1|3|0|0|9)I2|E2\"}", "(index)(1|1|3|0|0|9)I2|E2"},
      {"{\"code\":200,\"data\":{\"a\":1}}", "{\"a\":1}"},
      {"{\"code\":200,\"data\":[1,2]}", "[1,2]"},
      {"{\"code\":200,\"data\":\"\"}", ""},
      {"not json at all", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.msg);
    log->Clear();
    engine->serverSendClientSceneVersionUpdateInfo(c.msg);
    std::vector<TCommandValue> queued = engine->queuedCommandValues();
    if (c.queued.empty()) {
      EXPECT_TRUE(queued.empty());
      // A push that yields nothing queues no command but leaves exactly one line in the log.
      ASSERT_EQ(log->On("enterbook").size(), 1u);
      EXPECT_TRUE(log->On("enterbook")[0].starts_with("sceneVersion data empty prefix="));
    } else {
      ASSERT_EQ(queued.size(), 1u);
      EXPECT_EQ(queued[0][0], c.queued);
    }
    engine->runCommand();  // drops what was queued (the packets' own effects are tested elsewhere)
  }
}

TEST_F(TPush, StampNamesTheSceneAndTheHead) {
  EXPECT_EQ(TCashData::stampIndexTag("(1|1|9|5|2024|63)I1"), "(index)(1|1|9|5|2024|63)I1");
  // Checked before the calls below, which may log to the same channel.
  EXPECT_EQ(log->On("enterbook"), std::vector<std::string>{"sceneVersion stamp (index) scene=63 head=1|1|9|5|2024|63"});
  // A stamp that has its tag already comes back unchanged, so a second pass adds no second tag.
  EXPECT_EQ(TCashData::stampIndexTag("(index)(1|1|9|5|2024|63)"), "(index)(1|1|9|5|2024|63)");
  // Split at each bar this stamp would have seven fields; the quoted bar does not count, which
  // leaves the six that are needed.
  EXPECT_EQ(TCashData::stampIndexTag("(\"a|b\"|1|2|3|4|5)"), "(index)(\"a|b\"|1|2|3|4|5)");  // quotes keep a "|"
  EXPECT_EQ(TCashData::stampIndexTag("()"), "()");
  EXPECT_EQ(TCashData::stampIndexTag(""), "");
}

TEST_F(TPush, PageFileHeaderMakesEveryPageAndPictureCheckedAgain) {
  TFakeHost host;
  // Empty fields count, so 1, 1, three empty ones and 2 make up the six. With scene 2 the push
  // acts on the host at once and is still queued like other pushes.
  engine->serverSendClientSceneVersionUpdateInfo("(1|1||||2)Tlogin.html|C7");
  EXPECT_EQ(host.events(), std::vector<std::string>{"pictures"});
  EXPECT_TRUE(log->has("[资源] reloadhtml 后资源版本待重比"));
  EXPECT_EQ(engine->queuedCommandValues().at(0)[0], "(index)(1|1||||2)Tlogin.html|C7");
  host.clear();
  // Just the scene differs from the push above, and with 3 the host hears nothing.
  engine->serverSendClientSceneVersionUpdateInfo("(1|1||||3)Tlogin.html|C7");
  EXPECT_TRUE(host.events().empty());
}

TEST_F(TPush, ConnectionEventsClearTheUserMarkAndAskAgain) {
  g_user = 7;
  engine->UpdateUserInfoToCash(userRow(7, "zhang", "secret", 12));
  // The first call marks the user's row in its second client field, and the mark holds back the
  // second call. The request ends in a=12, the A stamp of the row stored above.
  engine->updateUserCashDataFromServer("zhang");
  engine->updateUserCashDataFromServer("zhang");  // marked: asked once
  EXPECT_EQ(server->count(), 1u);
  EXPECT_EQ(server->call(0).name, "Cash\\getDifferentialUpdateUser");
  EXPECT_TRUE(server->call(0).data.ends_with("&n=zhang&a=12"));
  // Losing the connection wipes the mark; if it stayed, it would hold back the repeat that is due
  // once the connection returns.
  engine->queueOnNetDown();
  tick();
  EXPECT_TRUE(engine->getCashIndexExByID(cs_user, 7, true).strValue.fetch_client_ext[1].empty());
  server->clear();
  engine->queueResumeAfterNetUp();
  tick();
  std::vector<std::string> names;
  for (const auto& c : server->calls()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Cash\\getDifferentialUpdateUser", "Cash\\getDifferentialUpdateShopUser"}));
  EXPECT_TRUE(log->has("enterbook|网络恢复，补用户和账套列表差量 user=7"));
}

// The user-level lists (account templates among them) are asked at start-up, often before the
// connection is up: the unsent ask is made once the connection comes, and only then.
TEST_F(TPush, AUserLevelDiffThatCouldNotBeSentIsAskedAtNetUp) {
  // Compares the full name, because the user and book-list requests made at net-up begin with the
  // same text.
  auto diffCalls = [&] {
    std::vector<std::string> out;
    for (const auto& c : server->calls())
      if (c.name == "Cash\\getDifferentialUpdate") out.push_back(c.data);
    return out;
  };
  // The load runs while the server takes no calls, so its ask stays unsent and has to be
  // remembered.
  server->accept = false;
  server->connected = false;
  engine->queueUserLevelLoad();
  tick();
  server->accept = true;
  server->connected = true;
  engine->queueResumeAfterNetUp();
  tick();
  std::vector<std::string> asked = diffCalls();
  ASSERT_EQ(asked.size(), 1u);
  // Looks for the scene number right after "=" or ";", so that scene 3 is not found inside "13,".
  // A key cannot match either, as it is followed by ";" and not by a comma.
  auto asks = [](const std::string& data, int scene) {
    const std::string entry = std::to_string(scene) + ",";
    return data.find("=" + entry) != std::string::npos || data.find(";" + entry) != std::string::npos;
  };
  EXPECT_TRUE(asks(asked[0], cs_ac_model)) << asked[0];
  // No book is open, so the ask must not reach into the book scenes.
  EXPECT_FALSE(asks(asked[0], cs_shop_public_begin)) << asked[0];
  server->clear();
  engine->queueResumeAfterNetUp();  // asked once: a later reconnection does not repeat it
  tick();
  EXPECT_TRUE(diffCalls().empty());

  // Sent at the load: net-up does not ask again.
  engine->queueUserLevelLoad();
  tick();
  ASSERT_EQ(diffCalls().size(), 1u);
  server->clear();
  engine->queueResumeAfterNetUp();
  tick();
  EXPECT_TRUE(diffCalls().empty());
}

TEST_F(TLogin, MenuTreeFromMenuRows) {
  // Makes a menu row whose place in the tree is given by its code and level together: the codes
  // grow by two digits a level, as in 10, 1001 and 100101.
  auto row = [](int32_t id, const std::string& code, int32_t level, const std::string& text) {
    TCashDataNode r;
    r.sceneIndex = cs_menu_list;
    r.d.base.id = id;
    r.strValue.level_code = code;
    r.d.level.level = level;
    r.strValue.fetch_text = text;
    return r;
  };
  // The rows come out as one flat list in tree order: "list" with code 100101 moves from last
  // place to right behind its parent 1001. The orphan 3001 has no row 30 above it and is left out,
  // so six rows give five entries.
  engine->updateMenuList({row(1, "10", 1, "books"), row(2, "1001", 2, "vouchers"), row(3, "20", 1, "reports"),
                          row(4, "1002", 2, "ledgers"), row(5, "3001", 2, "orphan"), row(6, "100101", 3, "list")});
  std::vector<std::string> texts;
  for (const TMenuUnit& u : currentMenuList().list) texts.push_back(u.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"books", "vouchers", "list", "ledgers", "reports"}));
  EXPECT_TRUE(menuListExists());
  // Just the start of the line is compared, because the tick value after it is not fixed.
  EXPECT_TRUE(log->On("leftmenu").back().starts_with("updateMenuList(list) done: srcCount=6 menuCount=5 "
                                                     "g_menuListExist=True tick="));
  // The menu is reached through free functions and not through the engine, so it is emptied by
  // hand to keep it from showing up in later tests.
  setMenuListExists(false);
  setCurrentMenuList({});
}

}  // namespace
