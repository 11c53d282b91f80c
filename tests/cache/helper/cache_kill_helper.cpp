// Helper program of the cache's kill test: an engine over a workspace folder saves new
// versions of two slots in a loop and reports each; the test ends it with SIGKILL.
//   cache_kill_helper <workspace> <machine secret> <first version>
// Prints "begin <v>" before a version is saved and "saved <v>" once both slots are on disk.
// Version v gives each slot rows whose texts all say v; their number and length vary with v
// so that saves reuse free space, grow the files and compact them.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cache/cash_engine.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  setCacheFolderTexts(argv[1]);
  CashDiskSetMachineSecretForTest(std::string(argv[2]));
  TCashData engine(false);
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
