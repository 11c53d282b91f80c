// Helper program of the cache's kill tests: an engine over a workspace folder saves new
// versions of two slots in a loop and reports each; the test ends it with SIGKILL.
//   cache_kill_helper <workspace> <machine secret> <first version>
// Prints "begin <v>" before a version is saved and "saved <v>" once both slots are on disk.
// Version v gives each slot rows whose texts all say v; their number and length vary with v
// so that saves reuse free space, grow the files and compact them.
//   cache_kill_helper <workspace> <machine secret> edit <text>
// With book 7, year 2024 open and no server, queues a new memo row with that text as a caller
// that waits for it to be on disk (as the voucher editor does), prints "queued", then runs the
// worker's tick every 50 ms as the program does; prints "kept" when told the row is on disk.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "cache/scene_store.h"
#include "cache/disk/disk_key.h"
#include "cache/scenes.h"

namespace {

void say(const std::string& line) {
  const std::string l = line + "\n";
  (void)!::write(1, l.data(), l.size());
}

void fill(TCashSceneData& slot, uint32_t v) {
  std::lock_guard lock(slot.FLock);
  slot.initData();
  const int32_t rows = v % 3 == 0 ? 4 : 20;
  const std::string text = "v" + std::to_string(v) + " " + std::string(40 + v % 150, 'x');
  for (int32_t id = 1; id <= rows; ++id) {
    TCashDataNode& row = slot.appendRow(id);
    row.d.base.sn = uint64_t(id);
    row.strValue.fetch_text = text;
    row.setData("data:" + text);
    row.d.base.flag = cdf_ServerChanged;
    slot.FDictID[id] = row.index;
  }
  slot.FUpdateKey = v;
  slot.markChanged();
}

int editUntilKilled(TCashData& engine, const std::string& text) {
  setCacheServerCalls({[](const std::string&, const std::string&, TCacheReplyPro, TCacheReplyPro, bool) { return false; },
                       [] { return false; }, [] { return std::string(); }});
  engine.FShopID = 7;
  engine.FYear = 2024;
  g_shop = 7;
  for (int32_t s = 0; s < kCashSceneCount; ++s) {
    int32_t shop = 0;
    uint16_t year = 0;
    cashSceneTier(s, 7, 2024, shop, year);
    TCashSceneData& slot = *engine.sceneSlot(s);
    std::lock_guard lock(slot.FLock);
    slot.setBookYear(shop, year);
  }
  engine.updateClientEditDataToCash(cs_ac_memo, 1, "I1000000001|E11|T" + text, false, nullptr,
                                    [](const TEditWritten& w) { say(w.durable ? "kept" : "failed " + w.failure); });
  say("queued");
  for (;;) {
    engine.cashWorkerTick();
    ::usleep(50000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  setCacheFolderTexts(argv[1]);
  CashDiskSetMachineSecretForTest(std::string(argv[2]));
  TCashData engine(false);
  if (argc == 5) return editUntilKilled(engine, argv[4]);
  TCashSceneData& first = *engine.sceneSlot(cs_ac_model);
  TCashSceneData& second = *engine.sceneSlot(cs_plus_group);
  for (uint32_t v = uint32_t(std::stoul(argv[3]));; ++v) {
    say("begin " + std::to_string(v));
    fill(first, v);
    fill(second, v);
    engine.saveCashScenes(true);
    if (first.FNeedSave || second.FNeedSave) {
      say("failed " + std::to_string(v));
      return 1;
    }
    say("saved " + std::to_string(v));
  }
}
