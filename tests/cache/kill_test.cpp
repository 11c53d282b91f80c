// A program that saves slots in a loop is killed at random moments; after each kill a fresh
// engine loads every slot at a version the program saved (or began to save), and the load
// deletes no data or index file.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "cache/scene_store.h"
#include "store_fixture.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using TKill = CacheStoreTest;

// The version the rows of a slot carry ("v<n> ..."), 0 for an empty slot, -1 when they differ.
int64_t slotVersion(TCashSceneData& slot) {
  std::lock_guard lock(slot.FLock);
  int64_t version = 0;
  for (const TCashDataNode& row : slot.FDataList) {
    const std::string& t = row.strValue.fetch_text;
    const int64_t v = std::stoll(t.substr(1, t.find(' ') - 1));
    if (version != 0 && v != version) return -1;
    version = v;
    if (row.strValue.data_json != "data:" + t) return -1;
  }
  return version;
}

TEST_F(TKill, SlotsLoadASavedVersionAfterTheProgramIsKilled) {
  std::mt19937 rng(20261212);
  uint32_t next = 1;
  int64_t saved = 0;  // the last version reported as saved by any run
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TChildProcess child = SpawnChild("cache_kill_helper", {dir.path(), "machine-A", std::to_string(next)});
    std::string out = ReadChild(child, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 600));
    ::kill(child.pid, SIGKILL);
    out += ReadChild(child, -1);
    WaitChild(child);
    int64_t begun = saved;
    std::istringstream lines(out);
    for (std::string word, value; lines >> word >> value;) {
      ASSERT_NE(word, "failed") << value;
      if (word == "begin") begun = std::stoll(value);
      if (word == "saved") saved = std::stoll(value);
    }
    next = uint32_t(begun + 1);

    const std::vector<std::string> before = filesBelow(cashFolder());
    TFailingOps ops;
    D05SetFileOpsForTest(&ops);
    restart();
    engine->_LoadLocalCashData(cs_ac_model, cs_ac_model, false);
    engine->_LoadLocalCashData(cs_plus_group, cs_plus_group, false);
    D05SetFileOpsForTest(nullptr);
    // Finishing an interrupted replacement removes its own leftovers (".new", ".d05-old",
    // the journal); a data or index file is never removed.
    auto isPair = [](const std::string& f) { return f.ends_with(".cdd") || f.ends_with(".cdi"); };
    for (const std::string& f : ops.removed) EXPECT_FALSE(isPair(f)) << f;
    const std::vector<std::string> after = filesBelow(cashFolder());
    for (const std::string& f : before) {
      if (!isPair(f)) continue;
      bool kept = std::find(after.begin(), after.end(), f) != after.end();
      for (const std::string& a : after) kept |= a.rfind("quarantine/", 0) == 0 && a.ends_with("/" + f);
      EXPECT_TRUE(kept) << f;
    }
    for (TCashSceneStyle scene : {cs_ac_model, cs_plus_group}) {
      const bool quarantined = fs::exists(cashFolder() + "quarantine");
      const int64_t v = slotVersion(slot(scene));
      EXPECT_NE(v, -1) << int(scene);
      if (v == 0) {
        EXPECT_TRUE(saved == 0 || quarantined) << int(scene);
      } else {
        EXPECT_GE(v, saved) << int(scene);
        EXPECT_LE(v, begun) << int(scene);
        EXPECT_EQ(slot(scene).FUpdateKey, uint64_t(v));
      }
    }
  }
  EXPECT_GT(saved, 0);
}

// A new row whose caller waits for it to be on disk (the voucher editor's save while the server
// is away) is killed with its program at several moments after it was queued: once the caller
// was told it is kept, a fresh engine loads it and queues it for posting; before that it may
// be there or not.
TEST_F(TKill, AnEditToldKeptSurvivesAKillAtAnyMoment) {
  openBook(7, 2024);
  int kept = 0;
  for (const int delayMs : {0, 1, 5, 20, 50, 100, 250, 300, 600}) {
    SCOPED_TRACE("kill after " + std::to_string(delayMs) + " ms");
    TTempDir round;
    setCacheFolderTexts(round.path());
    const std::string text = "offline " + std::to_string(delayMs);
    TChildProcess child = SpawnChild("cache_kill_helper", {round.path(), "machine-A", "edit", text});
    std::string out;
    for (int i = 0; i < 100 && out.find("queued") == std::string::npos; ++i) out += ReadChild(child, 100);
    ASSERT_NE(out.find("queued"), std::string::npos) << out;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child.pid, SIGKILL);
    out += ReadChild(child, -1);
    WaitChild(child);
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    const bool told = out.find("kept") != std::string::npos;
    kept += told ? 1 : 0;

    restart();
    engine->_LoadLocalCashData(cs_shop_public_begin, cs_shop_public_end, false);
    const TCashDataNode row = engine->getCashIndexExByID(cs_ac_memo, 1000000001, true);
    if (told) {
      EXPECT_EQ(row.strValue.fetch_text, text);
      ASSERT_EQ(queue().size(), 1u);
      EXPECT_EQ(queue()[0].d.base.sn, 11u);
    } else if (row.d.base.id != 0) {
      EXPECT_EQ(row.strValue.fetch_text, text);
    }
    restart();  // the engine of this round goes while its folder is still there
  }
  setCacheFolderTexts(dir.path());
  restart();
  EXPECT_GT(kept, 0);
}

}  // namespace
