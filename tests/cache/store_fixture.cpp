/*
 * Runs a cache engine over a temporary store folder, imitates an orderly restart and a kill over
 * that folder, and lets tests look at the files left there. A kill is a restart whose slots were
 * emptied first, so the old engine's last save has nothing new to write. TFailingOps sits in front
 * of the Posix file layer and throws on chosen reads and renames.
 */
#include "store_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cache/disk/disk_key.h"
#include "cache/scene_store.h"
#include "cache/scenes.h"

void CacheStoreTest::SetUp() {
  CashDiskSetMachineSecretForTest(std::string("machine-A"));
  setCacheFolderTexts(dir.path());
  CacheEngineTest::SetUp();
}

void CacheStoreTest::TearDown() {
  // Layers and hooks of a test body are gone before the engine's final save.
  D05SetFileOpsForTest(nullptr);
  D05SetFaultHookForTest(nullptr);
  // This still saves, so the folder and the secret are withdrawn only afterwards.
  CacheEngineTest::TearDown();
  setCacheFolderTexts("");
  CashDiskSetMachineSecretForTest(std::nullopt);
}

void CacheStoreTest::restart() {
  // Read before the reset, since the new engine starts without an open book.
  const int32_t shop = engine->FShopID.load();
  const uint16_t year = engine->FYear.load();
  // The old engine goes first: it must finish saving before a new one uses the same folder, and it
  // still has views as its hooks while doing so.
  engine.reset();
  views.reset();
  engine = std::make_unique<TCashData>(false);
  views = std::make_unique<TFakeViews>(*engine);
  engine->setViewHooks(views.get());
  if (shop != 0 || year != 0) openBook(shop, year);
}

void CacheStoreTest::killAndRestart() {
  for (int32_t s = 0; s < kCashSceneCount; ++s) {
    TCashSceneData& slot = *engine->sceneSlot(s);
    std::lock_guard lock(slot.FLock);
    slot.initData();
  }
  // These branches are cleared separately from the slots.
  engine->clearPlusBranches();
  restart();
}

// Each file is followed by "|", so two missing files give "||".
std::string CacheStoreTest::storeBytes(const std::string& dataPath) const {
  std::string out;
  for (const std::string& path : {dataPath, CashDiskIndexPath(dataPath)}) {
    std::ifstream in(path, std::ios::binary);
    out += std::string(std::istreambuf_iterator<char>(in), {}) + "|";
  }
  return out;
}

std::string CacheStoreTest::cashFolder() const { return dir.path() + "data/cash/"; }

std::string CacheStoreTest::storePath(int32_t book, uint16_t year, int32_t scene) const {
  return cashFolder() + cashSceneFileKey(book, year, scene) + ".cdd";
}

std::vector<std::string> CacheStoreTest::filesBelow(const std::string& folder) const {
  std::vector<std::string> out;
  namespace fs = std::filesystem;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) {
      const std::string rel = fs::relative(e.path(), folder).string();
      // Lock files are left out, and sorting is needed because directory order is unspecified.
      if (rel.rfind(".d05-locks", 0) != 0) out.push_back(rel);
    }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> CacheStoreTest::lastDiffRequest() {
  std::optional<std::string> found;
  // No early exit, so the last match wins. A call without "&data=" gives an empty text, unlike no
  // call at all.
  for (const auto& c : server->calls())
    if (c.name == "Cash\\getDifferentialUpdate") {
      const size_t at = c.data.find("&data=");
      found = at == std::string::npos ? std::string() : c.data.substr(at + 6);
    }
  return found;
}

std::unique_ptr<TD05File> TFailingOps::openRead(const std::string& path) {
  // With failReads at 2, the first two matching reads throw and the third passes, leaving reads at
  // 3. An empty match turns this off.
  if (!match.empty() && path.find(match) != std::string::npos) {
    ++reads;
    if (failReads > 0) {
      --failReads;
      throw TD05IoError(path + ": injected read error");
    }
  }
  return D05PosixOps().openRead(path);
}

void TFailingOps::rename(const std::string& from, const std::string& to) {
  if (to.find("quarantine") != std::string::npos &&
      (++quarantineRenames == failRenameAt || failEveryRename))
    throw TD05IoError(to + ": injected rename error");
  D05PosixOps().rename(from, to);
}

void TFailingOps::remove(const std::string& path) {
  // Noted before the removal, so an attempt that throws is listed too.
  removed.push_back(path);
  D05PosixOps().remove(path);
}
