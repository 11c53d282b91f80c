// Scene persistence: rows packed for the store, slots saved and loaded back by a fresh engine,
// pending edits surviving a restart, the save schedule and back-off, quarantine of stores
// that do not read, and the final save when the engine goes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cache/disk/disk_key.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_save.h"
#include "cache/plus_branch.h"
#include "cache/post_queue.h"
#include "cache/row_readers.h"
#include "cache/scene_store.h"
#include "net/wire.h"
#include "store_fixture.h"
#include "support/full_disk_ops.h"

namespace {

namespace fs = std::filesystem;
using TStore = CacheStoreTest;

TCashDataNode& addRow(TCashSceneData& slot, int32_t id, uint64_t sn, const std::string& text = "") {
  std::lock_guard lock(slot.FLock);
  TCashDataNode& row = slot.appendRow(id);
  row.d.base.sn = sn;
  row.strValue.fetch_text = text;
  slot.FDictID[id] = row.index;
  if (sn) slot.FDictSn[sn] = row.index;
  return row;
}

int64_t locatorAt(const std::string& node, size_t offset) {
  int64_t v;
  std::memcpy(&v, node.data() + offset, 8);
  return v;
}

void overwrite(const std::string& path, int64_t offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string packedNode(TCashDataNode row) {
  std::string node, plain;
  packCashDataNode(row, node, plain);
  return node + plain;
}

TEST_F(TStore, AFreshEngineLoadsWhatWasSaved) {
  TCashSceneData& s = slot(cs_shop_user);
  TCashDataNode& full = addRow(s, 1000000007, 71, "名称𠀀");
  full.strValue.level_code = "C-代码-𝄞";
  full.strValue.fetch_user_code = "u1";
  for (size_t k = 0; k < 5; ++k) {
    full.strValue.fetch_ext[k] = "ext " + std::to_string(k);
    full.strValue.fetch_client_ext[k] = "客户 " + std::to_string(k) + " 😀";
  }
  full.strValue.index_more = "ha:2024|x:<d>a|b</d>";
  full.setData("数据 𝄞|T:x");
  full.d.base.is_stop = 1;
  full.d.base.server_updated_at = 123;
  full.d.base.client_updated_at = 456;
  full.d.base.append_data[0] = 1;
  full.d.level.level = 2;
  full.d.level.parent_id = 5;
  full.d.level.p_sn = 55;
  full.d.level.child_count = 1;
  full.d.base.flag = cdf_ServerChanged;
  addRow(s, 5, 0);                                        // no texts at all
  addRow(s, 6, 60, "dropped").d.base.flag = cdf_ServerDropped;  // never stored
  addRow(s, 1000000009, 90, "本地");
  s.FUpdateKey = 777;
  s.FMaxID = 1000000009;
  s.markChanged();
  std::vector<TCashDataNode> expected;
  for (const TCashDataNode& row : s.FDataList)
    if (!(row.d.base.flag & cdf_ServerDropped)) expected.push_back(row);

  engine->saveCashScenes(true);
  EXPECT_FALSE(s.FNeedSave);
  EXPECT_EQ(s.FDataList[0].d.base.flag, 0);  // write bits cleared by the save
  restart();
  engine->_LoadLocalCashData(cs_shop_user, cs_shop_user, false);

  TCashSceneData& loaded = slot(cs_shop_user);
  ASSERT_EQ(loaded.FDataList.size(), 3u);
  for (size_t i = 0; i < expected.size(); ++i) {
    TCashDataNode want = expected[i];
    want.strValue.fetch_ext = {};  // not read back
    want.d.base.flag = 0;          // the write bit stays behind
    EXPECT_EQ(packedNode(loaded.FDataList[i]), packedNode(want)) << i;
    EXPECT_EQ(loaded.FDataList[i].index, int32_t(i));
    EXPECT_EQ(loaded.FDictID.at(want.d.base.id), int32_t(i));
  }
  EXPECT_EQ(loaded.FDictSn.count(0), 0u);
  EXPECT_EQ(loaded.FDictSn.at(90), 2);
  EXPECT_EQ(loaded.FUpdateKey, 777u);
  EXPECT_EQ(loaded.FMaxID, 1000000009);
  EXPECT_FALSE(loaded.FNeedSave);
  std::lock_guard lock(loaded.FLock);
  EXPECT_EQ(loaded.getCashIndexByText("本地", false)->d.base.id, 1000000009);
  EXPECT_EQ(loaded.getCashIndexByCode("C-代码-𝄞", false)->d.base.id, 1000000007);
  EXPECT_EQ(loaded.getCashIndexByClientExt(2, "客户 2 😀", false)->d.base.id, 1000000007);
}

TEST_F(TStore, PackedRowsAndImages) {
  // A row without texts packs to an empty pool with every locator 0.
  std::string node, plain;
  packCashDataNode(TCashDataNode(), node, plain);
  EXPECT_EQ(node.size(), 288u);
  EXPECT_TRUE(plain.empty());
  for (size_t offset : kCashNodeLocatorOffsets) EXPECT_EQ(locatorAt(node, offset), 0) << offset;

  // In the image, the second row's locators are moved by the first row's pool.
  TCashSceneData& s = slot(cs_ac_model);
  addRow(s, 1, 11, "ten chars!");
  TCashDataNode& second = addRow(s, 2, 22, "twenty characters...");
  second.strValue.level_code = "0102";
  s.markChanged();
  engine->saveCashScenes(true);
  std::string firstNode, firstPlain, secondNode, secondPlain;
  packCashDataNode(s.FDataList[0], firstNode, firstPlain);
  packCashDataNode(s.FDataList[1], secondNode, secondPlain);
  TMemoryStream image;
  ASSERT_TRUE(cashDiskReadScene(storePath(0, 0, cs_ac_model), 0, 0, cs_ac_model, image));
  uint64_t key = 0;
  int32_t rows = 0;
  ASSERT_TRUE(cashSceneImageUsable(image, cs_ac_model, key, rows));
  EXPECT_EQ(rows, 2);
  const std::string bytes(image.Bytes().begin(), image.Bytes().end());
  const std::string imageSecond = bytes.substr(104 + 288, 288);
  for (size_t offset : {size_t(80), size_t(112)}) {
    const int64_t packed = locatorAt(secondNode, offset);
    EXPECT_EQ(LocatorOffset(locatorAt(imageSecond, offset)), LocatorOffset(packed) + firstPlain.size()) << offset;
    EXPECT_EQ(LocatorLength(locatorAt(imageSecond, offset)), LocatorLength(packed));
  }
  EXPECT_EQ(ReadCompactText(&image, locatorAt(imageSecond, 112), 104 + 2 * 288), "twenty characters...");
  image.Bytes()[200] ^= 1;
  EXPECT_FALSE(cashSceneImageUsable(image, cs_ac_model, key, rows));  // the digest notices
}

TEST_F(TStore, ARowDroppedByTheServerLeavesTheStoreAndComesBackWhenWrittenAgain) {
  TCashSceneData& s = slot(cs_ac_model);
  for (int32_t id : {1, 2, 3}) addRow(s, id, uint64_t(id) * 10, "r" + std::to_string(id));
  s.FDataList[1].d.base.flag = cdf_ServerDropped;
  s.markChanged();
  engine->saveCashScenes(true);
  const std::string P = storePath(0, 0, cs_ac_model);
  EXPECT_EQ(CashDiskLoadAll(P, 0, 0, cs_ac_model, 288).rows.size(), 2u);
  s.FDataList[1].d.base.flag = cdf_ServerChanged;
  s.markChanged();
  engine->saveCashScenes(true);
  EXPECT_EQ(CashDiskLoadAll(P, 0, 0, cs_ac_model, 288).rows.size(), 3u);
}

TEST_F(TStore, SlotsAreWrittenHalfASecondAfterTheirLastChangeOrAtOnceWhenForced) {
  TCashSceneData& s = slot(cs_ac_model);
  addRow(s, 1, 11, "a");
  const std::string P = storePath(0, 0, cs_ac_model);
  s.markChanged();
  tick();
  clock->Advance(400);
  tick();
  EXPECT_FALSE(fs::exists(P));
  s.markChanged();  // a burst goes on: the hold starts again
  clock->Advance(400);
  tick();
  EXPECT_FALSE(fs::exists(P));
  clock->Advance(200);
  tick();
  EXPECT_TRUE(fs::exists(P));
  EXPECT_FALSE(s.FNeedSave);

  addRow(slot(cs_plus_group), 2, 22, "b");
  slot(cs_plus_group).markChanged();
  engine->saveCashScenes(true);
  EXPECT_TRUE(fs::exists(storePath(0, 0, cs_plus_group)));
}

TEST_F(TStore, LoadingARange) {
  // Missing files: nothing loads, every qualifying scene is asked for from key 0.
  engine->_LoadLocalCashData(cs_jsfile, cs_user_soft, true);
  EXPECT_EQ(lastDiffRequest(), "2,0;3,0;5,0;6,0;7,0;8,0");

  // A saved key is asked for from where the store stands; loaded page files tell the
  // page-file cache their versions.
  slot(cs_plus_group).FUpdateKey = 41;
  addRow(slot(cs_plus_group), 1, 11, "g");
  slot(cs_plus_group).markChanged();
  addRow(slot(cs_jsfile), 2, 22, "home.html").strValue.level_code = "v7";
  slot(cs_jsfile).markChanged();
  engine->saveCashScenes(true);
  restart();
  std::vector<std::string> versions;
  setCacheWebVersionHook([&](const std::string& info, bool isPublic) {
    versions.push_back(info + (isPublic ? " public" : ""));
  });
  engine->_LoadLocalCashData(cs_jsfile, cs_plus_group, true);
  setCacheWebVersionHook(nullptr);
  EXPECT_EQ(lastDiffRequest(), "2,0;3,0;5,0;6,41");
  EXPECT_EQ(slot(cs_plus_group).FDataList.size(), 1u);
  EXPECT_EQ(versions, std::vector<std::string>{"Thome.html|Cv7"});

  // A slot holding an unsent row is left alone, and nothing at all is asked for.
  server->clear();
  slot(cs_plus_group).FDataList[0].d.base.flag = cdf_QueuedForPost | cdf_ClientEdit;
  engine->_LoadLocalCashData(cs_jsfile, cs_user_soft, true);
  EXPECT_FALSE(lastDiffRequest().has_value());
  EXPECT_TRUE(log->has("cdd磁盘|D05 reload deferred: unsaved/unsynced memory retained scene=6"));
  EXPECT_TRUE(log->has("cdd磁盘|D05 automatic rebuild deferred until local content is recovered"));
  EXPECT_EQ(slot(cs_plus_group).FDataList.size(), 1u);
}

TEST_F(TStore, TheShopYearRangeOfAYearBefore2000LoadsNothing) {
  openBook(7, 1999);
  g_user = 9;
  engine->UserSetValue(7, {"cur_year"}, {"1999"});
  put(cs_ac_code, 1, 11, "kept");
  views->clearNotes();
  engine->_LoadLocalCashData(cs_shop_year_begin, cs_shop_year_end, true);
  EXPECT_TRUE(views->notes().empty());  // no coverage load, no schedule
  EXPECT_EQ(slot(cs_ac_code).FDataList.size(), 1u);  // no slot was reset

  openBook(7, 2024);
  engine->_LoadLocalCashData(cs_shop_year_begin, cs_shop_year_end, true);
  EXPECT_EQ(views->notes(), (std::vector<std::string>{"loadDocCover 7 2024", "enqueueShopYearDiffSchedule"}));
}

TEST_F(TStore, TheShopYearScheduleIsAskedForWithinTheYearsOfBooks) {
  openBook(7, 2024);
  put(cs_ac_document_main, 1, 1).d.base.flag = 0;
  slot(cs_ac_document_main).FUpdateKey = 5;
  engine->requestShopYearDifferentialUpdate();
  EXPECT_EQ(views->notes(), std::vector<std::string>{"enqueueShopYearDiffSchedule"});
  EXPECT_TRUE(log->has("差量分级|requestShopYearDifferentialUpdate sched shop=7 year=2024 month=1 coverY=0 docKey=5 localN=1"));
  views->clearNotes();
  openBook(7, 3001);
  engine->requestShopYearDifferentialUpdate();
  openBook(0, 2024);
  engine->requestShopYearDifferentialUpdate();
  EXPECT_TRUE(views->notes().empty());
}

TEST_F(TStore, BookRowsGiveTheirBooksFirstWorkingPeriods) {
  g_user = 9;
  TCashSceneData& s = slot(cs_shop_user);
  auto book = [&](int32_t id, const std::string& shop, const std::string& date) {
    TCashDataNode& row = addRow(s, id, uint64_t(id), "book " + shop);
    row.strValue.fetch_client_ext = {"9", shop, date, "", ""};
  };
  book(1, "7", "2020-01-01_2024_3");
  book(2, "8", "2020-01-01_2023");          // two parts
  book(3, "10", "2020-01-01_2025_6");       // already set below
  book(4, "11", "2020-01-01_2025_6_extra"); // four parts
  s.markChanged();
  engine->saveCashScenes(true);
  restart();
  g_user = 9;  // a new engine starts with nobody logged in
  engine->UserSetValue(10, {"cur_year", "cur_month"}, {"2022", "5"});
  engine->_LoadLocalCashData(cs_shop_user, cs_shop_user, false);
  EXPECT_EQ(engine->UserValue(7, "cur_year"), "2024");
  EXPECT_EQ(engine->UserValue(7, "cur_month"), "3");
  EXPECT_EQ(engine->UserValue(8, "cur_year"), "");
  EXPECT_EQ(engine->UserValue(10, "cur_work_date"), "2022-05-01");
  EXPECT_EQ(engine->UserValue(11, "cur_year"), "");
  EXPECT_TRUE(engine->queuedCommandValues().empty());  // no book switch for another book's year
}

TEST_F(TStore, PendingEditsSurviveARestartAndAreQueuedOnce) {
  server->connected = false;
  openBook(7, 2024);
  put(cs_ac_memo, 5, 55, "old5");
  put(cs_ac_memo, 6, 66, "old6");
  TCashDataNode& code = put(cs_ac_code, 8, 88, "code8", "1001");
  code.setData("keep:me");
  TCashDataNode& person = put(cs_person, 3, 33, "person");
  person.d.base.flag = cdf_QueuedForPost | cdf_ClientEdit | cdf_ClientChanged;
  slot(cs_person).markChanged();
  edit(cs_ac_memo, 1, "I1000000001|E11|Tnew");
  edit(cs_ac_memo, 2, "I5|E55|Tedited");
  edit(cs_ac_memo, 3, "I6|E66");
  edit(cs_ac_code, 2, "I8|E88|L2|C100101|P0", true);
  put(cs_ac_huobi, 4, 44, "yuan").d.base.flag = cdf_ServerChanged;
  slot(cs_ac_huobi).markChanged();
  tick();
  std::vector<TCashDataNode> before = queue();
  ASSERT_EQ(before.size(), 4u);
  engine->saveCashScenes(true);

  restart();
  engine->_LoadLocalCashData(cs_none, cs_public_base_end, false);
  engine->_LoadLocalCashData(cs_shop_public_begin, cs_shop_public_end, false);
  engine->_LoadLocalCashData(cs_shop_year_begin, cs_shop_year_end, false);
  std::vector<TCashDataNode> after = queue();
  ASSERT_EQ(after.size(), 4u);
  // Slot order of cs_ac_memo (the stored rows first, the add last), then cs_ac_code.
  const uint64_t order[] = {55, 66, 11, 88};
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].d.base.sn, order[i]);
    const TCashDataNode* was = nullptr;
    for (const TCashDataNode& b : before)
      if (b.d.base.sn == order[i]) was = &b;
    ASSERT_NE(was, nullptr);
    EXPECT_EQ(after[i].isClientEditOption(), was->isClientEditOption()) << i;
    EXPECT_EQ(after[i].d.base.client_updated_at, was->d.base.client_updated_at) << i;
    EXPECT_EQ(after[i].d.base.flag & cdf_IndexOnlyEdit, was->d.base.flag & cdf_IndexOnlyEdit) << i;
    EXPECT_EQ(buildPostBody(after[i]), buildPostBody(*was)) << i;
  }
  EXPECT_EQ(engine->getCashIndexExByID(cs_person, 3, true).d.base.flag, 0);

  // A second load leaves the pending slots alone and queues nothing more.
  engine->_LoadLocalCashData(cs_shop_public_begin, cs_shop_public_end, false);
  EXPECT_EQ(queue().size(), 4u);
  // A row that only the store had to be written for does not hold its slot back.
  log->Clear();
  engine->_LoadLocalCashData(cs_ac_huobi, cs_ac_huobi, false);
  engine->_LoadLocalCashData(cs_ac_huobi, cs_ac_huobi, false);
  EXPECT_FALSE(log->has("reload deferred"));
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_huobi, 4, true).d.base.flag, 0);
}

// The text and flag word of a row as its store holds it; "" when the store lacks the row.
std::string storedRow(const std::string& path, int32_t shop, uint16_t year, int32_t scene, int32_t id) {
  TMemoryStream image;
  if (!cashDiskReadScene(path, shop, year, scene, image)) return "";
  const uint32_t n = GetUInt32LE(image.Bytes().data() + 20);
  for (uint32_t i = 0; i < n; ++i) {
    TCashDataNode row;
    cashImageRowRead(image, i, GetUInt64LE(image.Bytes().data() + 32), row);
    if (row.d.base.id == id) return row.strValue.fetch_text + " " + std::to_string(row.d.base.flag);
  }
  return "";
}

// A book switch cut short leaves the year slots holding the year before while another is open:
// what the user edits there goes to that year's own store, never to the open year's, and is
// there after a kill when that year is open again. A slot that holds no book's year has no
// store: its edit stays marked unsaved and holds the posts back.
TEST_F(TStore, AYearSlotHoldingAnotherYearIsWrittenToThatYearsStoreAndSurvivesAKill) {
  server->connected = false;
  openBook(7, 2024);
  put(cs_ac_code, 41, 41, "open year", "8801");
  slot(cs_ac_code).markChanged();
  engine->saveCashScenes(true);
  {
    std::lock_guard lock(slot(cs_ac_code).FLock);
    slot(cs_ac_code).initData();
  }
  openBook(7, 2023);
  put(cs_ac_code, 31, 31, "year before", "8802");
  slot(cs_ac_code).markChanged();
  engine->saveCashScenes(true);
  engine->FYear = 2024;
  const std::string openYearStore = storeBytes(storePath(7, 2024, cs_ac_code));

  TCashSceneData& s = slot(cs_ac_code);
  edit(cs_ac_code, 1, "I1000000001|E11|Tedited|C9901|L1|P0");
  tick();
  clock->Advance(600);
  tick();
  EXPECT_FALSE(s.FNeedSave);
  EXPECT_FALSE(s.FPostUnsaved);
  EXPECT_TRUE(engine->saveUnpostedEdits());
  EXPECT_EQ(storedRow(storePath(7, 2023, cs_ac_code), 7, 2023, cs_ac_code, 1000000001).substr(0, 6), "edited");
  EXPECT_EQ(storeBytes(storePath(7, 2024, cs_ac_code)), openYearStore);

  killAndRestart();
  auto texts = [&] {
    std::vector<std::string> out;
    for (const TCashDataNode& row : engine->getIndexList(cs_ac_code)) out.push_back(row.strValue.fetch_text);
    std::sort(out.begin(), out.end());
    return out;
  };
  engine->_LoadLocalCashData(cs_shop_year_begin, cs_shop_year_end, false);
  EXPECT_EQ(texts(), std::vector<std::string>{"open year"});
  EXPECT_TRUE(queue().empty());
  openBook(7, 2023);
  engine->_LoadLocalCashData(cs_shop_year_begin, cs_shop_year_end, false);
  EXPECT_EQ(texts(), (std::vector<std::string>{"edited", "year before"}));
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].d.base.sn, 11u);
  EXPECT_EQ(queue()[0].year, 2023);

  // Emptied and never loaded again: no book's year, no store.
  const std::vector<std::string> files = filesBelow(cashFolder());
  engine->FYear = 2024;
  TCashSceneData& emptied = slot(cs_ac_code);
  {
    std::lock_guard lock(emptied.FLock);
    emptied.initData();
  }
  log->Clear();
  edit(cs_ac_code, 1, "I1000000002|E12|Tnowhere|C9902|L1|P0");
  tick();
  for (int i = 0; i < 10; ++i) {
    clock->Advance(200);
    tick();
  }
  engine->saveCashScenes(true);
  EXPECT_TRUE(emptied.FNeedSave);
  EXPECT_TRUE(emptied.FPostUnsaved);
  EXPECT_FALSE(engine->saveUnpostedEdits());
  EXPECT_EQ(filesBelow(cashFolder()), files);
  // Told, but not on every pass of the worker.
  const std::vector<std::string> lines = log->On("报表跨年");
  const auto skips = std::count(lines.begin(), lines.end(), "落盘跳过 非工作年 scene=60 cidYear=0 workYear=2024");
  EXPECT_GE(skips, 1);
  EXPECT_LE(skips, 3);
}

// After a crash the store's pending rows are posted again: a post must never carry a newer
// edit than the store, or the older one would be posted over it after a restart.
TEST_F(TStore, AnEditIsInTheStoreBeforeItsPostLeaves) {
  openBook(7, 2024);
  put(cs_ac_memo, 5, 55, "old");
  engine->saveCashScenes(true);
  const std::string P = storePath(7, 0, cs_ac_memo);
  auto posts = [&] {
    std::vector<std::string> bodies;
    for (const auto& c : server->calls())
      if (c.name == "cash\\clientpostdata") bodies.push_back(c.data.substr(c.data.find("_@@_") + 4));
    return bodies;
  };
  // Posted in the tick of the edit, not half a second later: the slot is written first.
  edit(cs_ac_memo, 2, "I5|E55|Tfirst");
  tick();
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_NE(posts()[0].find("|Tfirst"), std::string::npos);
  EXPECT_EQ(storedRow(P, 7, 0, cs_ac_memo, 5), "first " + std::to_string(0x0424));
  EXPECT_FALSE(slot(cs_ac_memo).FNeedSave);

  // While the store cannot be written nothing is posted, not even other entries: they may
  // depend on the held one. The failing store keeps its retry delay.
  int attempts = 0;
  D05SetFaultHookForTest([&](const std::string& point, const std::string& path) {
    if (point != "save-validated" || path != P) return;
    ++attempts;
    throw TD05IoError("injected write error");
  });
  edit(cs_ac_memo, 2, "I5|E55|Tsecond");
  edit(cs_ac_huobi, 1, "I1000000001|E77|Tyen");
  for (int i = 0; i < 10; ++i) {
    clock->Advance(50);
    tick();
  }
  EXPECT_EQ(posts().size(), 1u);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(storedRow(P, 7, 0, cs_ac_memo, 5), "first " + std::to_string(0x0424));
  D05SetFaultHookForTest(nullptr);
  clock->Advance(600);  // the retry delay of one second has passed
  tick();
  ASSERT_EQ(posts().size(), 2u);
  EXPECT_NE(posts()[1].find("|Tsecond"), std::string::npos);
  EXPECT_EQ(storedRow(P, 7, 0, cs_ac_memo, 5), "second " + std::to_string(0x0424));
  tick();
  EXPECT_EQ(posts().size(), 3u);
}

TEST_F(TStore, TheEngineSavesWhatItStillHoldsWhenItGoes) {
  server->connected = false;
  openBook(7, 2024);
  put(cs_ac_memo, 5, 55, "old5");
  addRow(slot(cs_ac_model), 1, 11, "dirty").d.base.flag = cdf_ServerChanged;
  slot(cs_ac_model).markChanged();
  std::shared_ptr<TCashSceneData> branch = engine->ensurePlusBranch(cs_plus_shop_public, "fa_7", 7, 0);
  ASSERT_TRUE(branch);
  {
    std::lock_guard lock(branch->FLock);
    branch->appendRow(1000000001).d.base.sn = 5;
    branch->FDataList.back().d.base.flag = cdf_ServerChanged;
    branch->markChanged();
  }
  branch.reset();
  std::atomic<int> called{0};
  engine->updateClientEditDataToCash(cs_ac_memo, 2, "I5|E55|Tlast edit", false,
                                     [&](int32_t, uint8_t, const std::string&) { ++called; });
  restart();
  EXPECT_EQ(called.load(), 0);
  engine->_LoadLocalCashData(cs_none, cs_public_base_end, false);
  engine->_LoadLocalCashData(cs_shop_public_begin, cs_shop_public_end, false);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_model, 1, true).strValue.fetch_text, "dirty");
  const TCashDataNode edited = engine->getCashIndexExByID(cs_ac_memo, 5, true);
  EXPECT_EQ(edited.strValue.fetch_text, "last edit");
  EXPECT_EQ(edited.isClientEditOption(), 2);
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].d.base.sn, 55u);
  branch = engine->ensurePlusBranch(cs_plus_shop_public, "fa_7", 7, 0);
  ASSERT_TRUE(branch);
  EXPECT_EQ(engine->plusNodeById(branch.get(), 1000000001).d.base.sn, 5u);
}

// ---- save failures -----------------------------------------------------------------------------

TEST_F(TStore, AFailedSaveBacksOffUpToAMinuteAndASuccessResetsTheDelay) {
  TCashSceneData& s = slot(cs_ac_model);
  addRow(s, 1, 11, "a");
  s.markChanged();
  const std::string P = storePath(0, 0, cs_ac_model);
  bool fail = true;
  std::vector<uint64_t> attempts;
  D05SetFaultHookForTest([&](const std::string& point, const std::string& path) {
    if (point != "save-validated" || path != P) return;
    attempts.push_back(clock->Now());
    if (fail) throw TD05IoError("injected write error");
  });
  const uint64_t start = clock->Now();
  for (int step = 0; step < 2000; ++step) {  // 200 s in ticks of 100 ms
    clock->Advance(100);
    engine->saveCashScenes(false);
  }
  std::vector<uint64_t> gaps;
  for (size_t i = 1; i < attempts.size(); ++i) gaps.push_back((attempts[i] - attempts[i - 1] + 50) / 100 * 100);
  EXPECT_EQ(attempts.front() - start, 500u);
  EXPECT_EQ(gaps, (std::vector<uint64_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
  EXPECT_EQ(log->On("cdd磁盘").size(), attempts.size());  // one line per attempt, none per tick
  EXPECT_TRUE(s.FNeedSave);

  // A forced save does not wait; a success resets the delay.
  attempts.clear();
  engine->saveCashScenes(true);
  EXPECT_EQ(attempts.size(), 1u);
  fail = false;
  engine->saveCashScenes(true);
  EXPECT_FALSE(s.FNeedSave);
  EXPECT_EQ(s.FSaveRetryDelay, 0u);
  fail = true;
  s.markChanged();
  clock->Advance(600);
  engine->saveCashScenes(false);
  EXPECT_EQ(s.FSaveRetryDelay, 1000u);
}

TEST_F(TStore, AStoreDamagedAfterLoadingIsQuarantinedAtTheNextSaveAndWrittenAfresh) {
  TCashSceneData& s = slot(cs_ac_model);
  for (int32_t id : {1, 2, 3}) addRow(s, id, uint64_t(id), "row " + std::to_string(id));
  s.markChanged();
  engine->saveCashScenes(true);
  const std::string P = storePath(0, 0, cs_ac_model);
  overwrite(P, 40, std::string(64, '\x5A'));
  s.FDataList[0].strValue.fetch_text = "changed";
  s.FDataList[0].d.base.flag = cdf_ClientChanged;
  s.markChanged();
  engine->saveCashScenes(true);
  EXPECT_FALSE(s.FNeedSave);
  EXPECT_TRUE(log->has("D05 缓存读取失败，已移入隔离区以便重拉 " + P + " -> "));
  const TCashDiskLoadResult fresh = CashDiskLoadAll(P, 0, 0, cs_ac_model, 288);
  ASSERT_TRUE(fresh.ok) << fresh.message;
  EXPECT_EQ(fresh.rows.size(), 3u);
  EXPECT_EQ(filesBelow(cashFolder() + "quarantine/").size(), 2u);  // the damaged pair
}

TEST_F(TStore, AStoreThatCannotBeMovedAsideIsNotWrittenUntilAMoveSucceeds) {
  TCashSceneData& s = slot(cs_ac_model);
  addRow(s, 1, 1, "one");
  s.markChanged();
  engine->saveCashScenes(true);
  const std::string P = storePath(0, 0, cs_ac_model);
  overwrite(P, 40, std::string(64, '\x5A'));
  TFailingOps ops;
  ops.failEveryRename = true;
  D05SetFileOpsForTest(&ops);
  restart();
  engine->_LoadLocalCashData(cs_ac_model, cs_ac_model, true);
  EXPECT_TRUE(slot(cs_ac_model).FStoreBlocked);
  EXPECT_TRUE(log->has("D05 缓存隔离失败，文件保留原处 " + P));
  EXPECT_EQ(lastDiffRequest(), "3,0");
  const std::vector<std::string> damaged = filesBelow(cashFolder());
  addRow(slot(cs_ac_model), 2, 2, "from the server");
  slot(cs_ac_model).markChanged();
  engine->saveCashScenes(true);
  EXPECT_EQ(filesBelow(cashFolder()), damaged);  // nothing written over the damaged store
  EXPECT_TRUE(slot(cs_ac_model).FNeedSave);
  ops.failEveryRename = false;
  engine->saveCashScenes(true);
  EXPECT_FALSE(slot(cs_ac_model).FNeedSave);
  EXPECT_FALSE(slot(cs_ac_model).FStoreBlocked);
  EXPECT_TRUE(CashDiskLoadAll(P, 0, 0, cs_ac_model, 288).ok);
}

// ---- edits written through, and a full disk ------------------------------------------------------

// A caller that waits for its edit hears of it once the row is in the store (not half a second
// later, when a crash could still lose it); on a full disk it hears that, the edit is taken back
// from the cache and its queue, and once there is space again the next edit it waits for is
// written at once, past the failed store's retry delay.
TEST_F(TStore, AnEditWaitedOnIsOnDiskWhenItsCallerHearsSoAndAFullDiskIsToldAsSuch) {
  server->connected = false;
  openBook(7, 2024);
  put(cs_ac_memo, 5, 55, "stored");
  engine->saveCashScenes(true);
  const std::string P = storePath(7, 0, cs_ac_memo);
  std::vector<TEditWritten> heard;
  auto stored = [&] {
    const std::string row = storedRow(P, 7, 0, cs_ac_memo, 1000000001);
    return row.substr(0, row.find(' '));
  };
  auto waitedEdit = [&](uint8_t option, const std::string& text) {
    engine->updateClientEditDataToCash(cs_ac_memo, option, text, false, nullptr,
                                       [&](const TEditWritten& w) { heard.push_back(w); });
  };

  waitedEdit(1, "I1000000001|E11|Tfirst");
  tick();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].applied && heard[0].durable) << heard[0].failure;
  EXPECT_EQ(stored(), "first");

  auto ops = std::make_unique<TFullDiskOps>();
  ops->full = true;
  waitedEdit(2, "I1000000001|E11|Tsecond");
  tick();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_TRUE(heard[1].applied);
  EXPECT_FALSE(heard[1].durable);
  EXPECT_TRUE(heard[1].diskFull) << heard[1].failure;
  EXPECT_GT(ops->failedWrites, 0);
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 1000000001, true).strValue.fetch_text, "first");
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_NE(buildPostBody(queue()[0]).find("Tfirst"), std::string::npos);
  // The periodic saves meanwhile fail too, and the draft's store, which is new, is not taken
  // for a damaged one: nothing goes to quarantine, and no data file without index is left.
  put(cs_ac_docment_draft, 1, 1, "draft");
  slot(cs_ac_docment_draft).markChanged();
  for (int i = 0; i < 30; ++i) {
    clock->Advance(1000);
    engine->saveCashScenes(false);
  }
  EXPECT_FALSE(fs::exists(storePath(7, 2024, cs_ac_docment_draft)));
  EXPECT_FALSE(fs::exists(cashFolder() + "quarantine"));
  EXPECT_EQ(stored(), "first");

  ops->full = false;
  waitedEdit(2, "I1000000001|E11|Tthird");
  tick();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_TRUE(heard[2].durable) << heard[2].failure;
  EXPECT_EQ(stored(), "third");
  ops.reset();
  engine->saveCashScenes(true);
  EXPECT_TRUE(fs::exists(storePath(7, 2024, cs_ac_docment_draft)));
  EXPECT_FALSE(fs::exists(cashFolder() + "quarantine"));

  // An edit that could not be applied is answered as such, and nothing is written for it.
  waitedEdit(2, "I999|E999|Tnobody");
  tick();
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_FALSE(heard[3].applied);
  EXPECT_FALSE(heard[3].durable);

  restart();
  engine->_LoadLocalCashData(cs_shop_public_begin, cs_shop_public_end, false);
  const TCashDataNode row = engine->getCashIndexExByID(cs_ac_memo, 1000000001, true);
  EXPECT_EQ(row.strValue.fetch_text, "third");
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].d.base.sn, 11u);
}

// An edit waited on that the disk did not take is taken back, whatever comes after: its row and
// its queue entry are as before it, so it is never posted, neither once the disk has space nor
// at a switch, a reconnect or a restart. An edit on disk is not taken back for another store's
// failure, and a switch queued behind an edit finds it settled.
TEST_F(TStore, AWaitedEditTheDiskRefusedIsNeverPosted) {
  struct TCase {
    const char* name;
    uint8_t option;
    const char* text;
  } cases[] = {
      {"a new row", 1, "I1000000001|E11|Tdiscarded"},
      {"an edit of a stored row", 2, "I5|E55|Tdiscarded"},
      {"an edit of a row still to be posted", 2, "I6|E66|Tdiscarded"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    server->connected = false;
    openBook(7, 2024);
    put(cs_ac_memo, 5, 55, "stored");
    put(cs_ac_memo, 6, 66, "stored");
    slot(cs_ac_memo).markChanged();
    engine->saveCashScenes(true);
    edit(cs_ac_memo, 2, "I6|E66|Tqueued");
    tick();
    const std::vector<TCashDataNode> queuedBefore = queue();
    const std::vector<TCashDataNode> rowsBefore = engine->getIndexList(cs_ac_memo);
    std::vector<TEditWritten> heard;
    auto ops = std::make_unique<TFullDiskOps>();
    ops->full = true;
    engine->updateClientEditDataToCash(cs_ac_memo, c.option, c.text, false, nullptr,
                                       [&](const TEditWritten& w) { heard.push_back(w); });
    tick();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].applied);
    EXPECT_FALSE(heard[0].durable);
    EXPECT_TRUE(heard[0].diskFull) << heard[0].failure;
    const std::vector<TCashDataNode> rows = engine->getIndexList(cs_ac_memo);
    ASSERT_EQ(rows.size(), rowsBefore.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].d.base.id, rowsBefore[i].d.base.id);
      EXPECT_EQ(rows[i].strValue.fetch_text, rowsBefore[i].strValue.fetch_text);
      EXPECT_EQ(rows[i].d.base.flag, rowsBefore[i].d.base.flag);
    }
    ASSERT_EQ(queue().size(), queuedBefore.size());
    for (size_t i = 0; i < queuedBefore.size(); ++i)
      EXPECT_EQ(buildPostBody(queue()[i]), buildPostBody(queuedBefore[i]));

    // Space again, the connection back, another book and back, a restart: nothing posted
    // carries the edit, and what was queued before it is posted as it was.
    auto posts = [&] {
      std::vector<std::string> bodies;
      for (const auto& call : server->calls())
        if (call.name == "cash\\clientpostdata") bodies.push_back(call.data.substr(call.data.find("_@@_") + 4));
      return bodies;
    };
    ops.reset();
    server->connected = true;
    for (int i = 0; i < 3; ++i) {
      clock->Advance(1000);
      tick();
    }
    engine->queueOnNetDown();
    engine->queueResumeAfterNetUp();
    tick();
    engine->setShopAndYear(8, 2024);
    tick();
    EXPECT_EQ(engine->FShopID.load(), 8);
    engine->setShopAndYear(7, 2024);
    tick();
    restart();
    engine->_LoadLocalCashData(cs_shop_public_begin, cs_shop_public_end, false);
    for (int i = 0; i < 3; ++i) {
      clock->Advance(11000);
      tick();
    }
    EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 1000000001, true).d.base.id, 0);
    bool queuedPosted = false;
    for (const std::string& body : posts()) {
      EXPECT_EQ(body.find("discarded"), std::string::npos) << body;
      queuedPosted |= body.find("|Tqueued") != std::string::npos;
    }
    EXPECT_TRUE(queuedPosted);
    for (const TCashDataNode& row : engine->getIndexList(cs_ac_memo))
      EXPECT_NE(row.strValue.fetch_text, "discarded");

    // Fresh for the next case.
    server->clear();
    killAndRestart();
    fs::remove_all(cashFolder());
  }
}

TEST_F(TStore, AWaitedEditIsJudgedByItsOwnStoreAndSettledBeforeASwitch) {
  server->connected = false;
  openBook(7, 2024);
  put(cs_ac_memo, 5, 55, "stored");
  put(cs_ac_huobi, 4, 44, "yuan");
  engine->saveCashScenes(true);
  std::vector<TEditWritten> heard;
  auto waitedEdit = [&](const std::string& text) {
    engine->updateClientEditDataToCash(cs_ac_memo, 2, text, false, nullptr,
                                       [&](const TEditWritten& w) { heard.push_back(w); });
  };

  // Another store fails in the same run: the waited edit is on disk and said so.
  const std::string other = storePath(7, 0, cs_ac_huobi);
  D05SetFaultHookForTest([&](const std::string& point, const std::string& path) {
    if (point == "save-validated" && path == other) throw TD05IoError("injected write error");
  });
  edit(cs_ac_huobi, 2, "I4|E44|Tyen");
  waitedEdit("I5|E55|Tkept");
  tick();
  D05SetFaultHookForTest(nullptr);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].durable) << heard[0].failure;
  EXPECT_EQ(storedRow(storePath(7, 0, cs_ac_memo), 7, 0, cs_ac_memo, 5).substr(0, 5), "kept ");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_memo, 5, true).strValue.fetch_text, "kept");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_huobi, 4, true).strValue.fetch_text, "yen");

  // A switch queued behind a waited edit on a full disk: the edit is taken back first, so the
  // switch finds nothing unwritten of it and goes ahead.
  auto ops = std::make_unique<TFullDiskOps>();
  clock->Advance(2000);
  tick();
  ops->full = true;
  waitedEdit("I5|E55|Tdiscarded");
  engine->setShopAndYear(8, 2024);
  tick();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[1].durable);
  EXPECT_EQ(engine->FShopID.load(), 8);
  for (const TCashDataNode& e : queue()) EXPECT_EQ(buildPostBody(e).find("discarded"), std::string::npos);
}

// An edit waited on outside the open year's fixed slots: a plug-in table's row is in its
// branch's store when its caller hears it is kept, and so is a row in a year slot that holds
// another year than the open one, in that year's store; a year slot that holds no book's year
// has no store, and its caller is told the edit is not kept.
TEST_F(TStore, AnEditWaitedOnOutsideTheYearSlotsIsOnDiskWhenToldOrToldNotKept) {
  server->connected = false;
  struct TCase {
    const char* name;
    TCashSceneStyle scene;
    std::string text;
    int32_t slotShop;    // for a fixed slot: the book and year it holds (-1: the open ones)
    uint16_t slotYear;
    std::string store;   // the store the row must be in when told kept ("" when not kept)
    uint16_t storeYear;  // the year the store's head carries
  } cases[] = {
      {"a public plug-in table", cs_plus_shop_public, "I1000000001|E11|wk:fa_3|Tlathe", -1, 0,
       plusBranchFileName(cs_plus_shop_public, 7, 2024, "fa_3"), 0},
      {"a plug-in table of the year", cs_plus_shop_year, "I1000000002|E12|wk:fy_4|Tmill", -1, 0,
       plusBranchFileName(cs_plus_shop_year, 7, 2024, "fy_4"), 2024},
      {"the open year's slot", cs_ac_code, "I1000000003|E13|Tdesk|C9901|L1|P0", -1, 0, storePath(7, 2024, cs_ac_code),
       2024},
      {"a year slot holding another year", cs_ac_code, "I1000000004|E14|Tchair|C9902|L1|P0", 7, 2023,
       storePath(7, 2023, cs_ac_code), 2023},
      {"a year slot holding no book's year", cs_ac_code, "I1000000005|E15|Tstool|C9903|L1|P0", 0, 0, "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server->connected = false;
    openBook(7, 2024);
    if (c.slotShop >= 0) {
      std::lock_guard lock(slot(c.scene).FLock);
      slot(c.scene).setBookYear(c.slotShop, c.slotYear);
    }
    const int32_t id = rowFieldInt(c.text, "I", 0);
    const std::string title = rowFieldText(c.text, "T", "");
    const std::vector<std::string> filesBefore = filesBelow(cashFolder());
    const std::string openYearStore = storeBytes(storePath(7, 2024, c.scene));
    std::vector<TEditWritten> heard;
    std::string storedWhenHeard;
    engine->updateClientEditDataToCash(c.scene, 1, c.text, false, nullptr, [&](const TEditWritten& w) {
      heard.push_back(w);
      if (!c.store.empty()) storedWhenHeard = storedRow(c.store, 7, c.storeYear, c.scene, id);
    });
    tick();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].applied);
    if (c.store.empty()) {
      EXPECT_FALSE(heard[0].durable);
      EXPECT_FALSE(heard[0].diskFull);
      EXPECT_EQ(filesBelow(cashFolder()), filesBefore);
      EXPECT_EQ(storeBytes(storePath(7, 2024, c.scene)), openYearStore);
      continue;
    }
    EXPECT_TRUE(heard[0].durable) << heard[0].failure;
    EXPECT_EQ(storedWhenHeard.substr(0, storedWhenHeard.find(' ')), title);
  }
}

// ---- quarantine ----------------------------------------------------------------------------------

struct TQuarantineCase {
  const char* name;
  std::function<void(TStore& t, const std::string& P, TFailingOps& ops)> damage;
  bool moved;     // the store's files go to quarantine
  bool keyToo;    // with the key and every other store of the folder
  bool loads;     // the rows still load
};

TEST_F(TStore, StoresThatDoNotReadGoToQuarantineAndNothingIsDeleted) {
  const std::vector<TQuarantineCase> cases = {
      {"corrupt data", [](TStore&, const std::string& P, TFailingOps&) { overwrite(P, 40, std::string(64, 'Z')); },
       true, false, false},
      {"corrupt index",
       [](TStore&, const std::string& P, TFailingOps&) { overwrite(CashDiskIndexPath(P), 30, std::string(16, 'Z')); },
       true, false, false},
      {"foreign journal",
       [](TStore&, const std::string& P, TFailingOps&) { WriteWholeFile(P + ".d05-journal", std::string(256, 'J')); },
       true, false, false},
      {"another machine's key",
       [](TStore&, const std::string&, TFailingOps&) { CashDiskSetMachineSecretForTest(std::string("machine-B")); },
       true, true, false},
      {"data without index", [](TStore&, const std::string& P, TFailingOps&) { fs::remove(CashDiskIndexPath(P)); },
       true, false, false},
      {"a store that decrypts but names other rows",
       [](TStore&, const std::string& P, TFailingOps&) {
         TCashDiskInRow row;
         row.id = 1;
         row.sn = 1;
         row.keep = row.writeBlob = true;
         row.node.assign(288, '\0');
         row.node[0] = 2;  // the node says id 2
         fs::remove(P);
         fs::remove(CashDiskIndexPath(P));
         ASSERT_TRUE(CashDiskSave(P, 0, 0, cs_ac_model, 1, 288, {row}).ok);
       },
       true, false, false},
      {"an input/output error on the first read only",
       [](TStore&, const std::string&, TFailingOps& ops) {
         ops.match = "0_0_3.cdd";
         ops.failReads = 1;
       },
       false, false, true},
      {"an input/output error on both reads",
       [](TStore&, const std::string&, TFailingOps& ops) {
         ops.match = "0_0_3.cdd";
         ops.failReads = 2;
       },
       true, false, false},
      {"no machine secret", [](TStore&, const std::string&, TFailingOps&) { CashDiskSetMachineSecretForTest(std::string()); },
       false, false, false},
  };
  for (const TQuarantineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    fs::remove_all(cashFolder());
    SetUp();
    for (int32_t id : {1, 2}) addRow(slot(cs_ac_model), id, uint64_t(id), "row");
    addRow(slot(cs_plus_group), 1, 1, "other store");
    slot(cs_ac_model).markChanged();
    slot(cs_plus_group).markChanged();
    engine->saveCashScenes(true);
    const std::string P = storePath(0, 0, cs_ac_model);
    TFailingOps ops;
    c.damage(*this, P, ops);
    // Leftovers of interrupted replacements belong to the set as well.
    for (const std::string& leftover : {P + ".new", P + ".d05-old", CashDiskIndexPath(P) + ".d05-old"})
      WriteWholeFile(leftover, "leftover");
    const std::vector<std::string> before = filesBelow(cashFolder());
    D05SetFileOpsForTest(&ops);
    restart();
    engine->_LoadLocalCashData(cs_ac_model, cs_ac_model, true);
    D05SetFileOpsForTest(nullptr);

    EXPECT_EQ(slot(cs_ac_model).FDataList.size(), c.loads ? 2u : 0u);
    EXPECT_EQ(lastDiffRequest(), "3,0");  // the store was saved with key 0 as well
    EXPECT_TRUE(ops.removed.empty());
    const std::vector<std::string> after = filesBelow(cashFolder());
    if (!c.moved) {
      EXPECT_EQ(after, before);
      continue;
    }
    // Every file of the set (every file of the folder when the key went) is still there,
    // now inside one quarantine set; the other files stay where they were.
    std::vector<std::string> setFiles, otherFiles;
    for (const std::string& f : before) (c.keyToo || f.rfind("0_0_3.", 0) == 0 ? setFiles : otherFiles).push_back(f);
    std::vector<std::string> moved, stayed;
    std::string set;
    for (const std::string& f : after) {
      if (f.rfind("quarantine/", 0) != 0) {
        stayed.push_back(f);
        continue;
      }
      const std::string inside = f.substr(11);
      set = inside.substr(0, inside.find('/'));
      moved.push_back(inside.substr(inside.find('/') + 1));
    }
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(moved, setFiles);
    EXPECT_EQ(stayed, otherFiles);
    EXPECT_TRUE(set.ends_with(c.keyToo ? "_cdd.key" : "_0_0_3.cdd")) << set;

    // The next save makes a fresh store (and a fresh key after the key was lost).
    addRow(slot(cs_ac_model), 7, 7, "from the server");
    slot(cs_ac_model).markChanged();
    engine->saveCashScenes(true);
    const TCashDiskLoadResult fresh = CashDiskLoadAll(P, 0, 0, cs_ac_model, 288);
    EXPECT_TRUE(fresh.ok) << fresh.message;
    EXPECT_TRUE(fs::exists(cashFolder() + "cdd.key"));
  }
}

TEST_F(TStore, OnlyTheNewestThreeSetsOfAStoreAreKept) {
  const std::string P = storePath(0, 0, cs_ac_model);
  std::vector<std::string> sets;
  for (int round = 0; round < 5; ++round) {
    addRow(slot(cs_ac_model), round + 1, uint64_t(round + 1), "r");
    slot(cs_ac_model).markChanged();
    engine->saveCashScenes(true);
    overwrite(P, 40, std::string(64, 'Z'));
    restart();
    engine->_LoadLocalCashData(cs_ac_model, cs_ac_model, false);
    sets.clear();
    for (const auto& e : fs::directory_iterator(cashFolder() + "quarantine")) sets.push_back(e.path().filename());
    EXPECT_EQ(sets.size(), size_t(std::min(round + 1, 3)));
  }
  for (const std::string& set : sets) EXPECT_TRUE(set.ends_with("_0_0_3.cdd")) << set;
  EXPECT_TRUE(log->has("D05 隔离区旧文件已清理 "));
}

}  // namespace
