#pragma once
// An engine over a store folder of its own (a fresh temporary workspace), with the machine
// secret set and file-ops and fault seams restored afterwards; restart() replaces the engine
// by a fresh one over the same folder (the old one saves as it goes).
#include <optional>
#include <string>
#include <vector>

#include "cache/disk/disk_fileops.h"
#include "cache/disk/disk_replace.h"
#include "engine_fixture.h"
#include "support/temp_dir.h"

class CacheStoreTest : public CacheEngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void restart();
  // restart() as after a kill: what the slots hold and have not written is gone before the
  // engine's final save. The queue must have been run (tick()).
  void killAndRestart();
  // A store's data and index files, byte for byte ("" for a missing file).
  std::string storeBytes(const std::string& dataPath) const;
  // The store folder ("<workspace>/data/cash/") and a store's data path in it.
  std::string cashFolder() const;
  std::string storePath(int32_t book, uint16_t year, int32_t scene) const;
  // Every file below the folder, as paths relative to it, sorted.
  std::vector<std::string> filesBelow(const std::string& folder) const;
  // The request text of the last "Cash\getDifferentialUpdate" call (after "&data="), or none.
  std::optional<std::string> lastDiffRequest();

  TTempDir dir;
};

// File-ops layer that fails chosen operations on paths containing a text.
class TFailingOps : public TD05FileOps {
 public:
  std::string match;       // the path part that fails
  int failReads = 0;       // openRead failures still to give
  int failRenameAt = 0;    // the n-th move into quarantine fails (0: none)
  bool failEveryRename = false;  // every move into quarantine fails
  int quarantineRenames = 0;
  int reads = 0;           // openRead calls on matching paths

  std::unique_ptr<TD05File> openRead(const std::string& path) override;
  std::unique_ptr<TD05File> openReadWrite(const std::string& path) override { return D05PosixOps().openReadWrite(path); }
  std::unique_ptr<TD05File> create(const std::string& path) override { return D05PosixOps().create(path); }
  bool exists(const std::string& path) override { return D05PosixOps().exists(path); }
  void rename(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
  void makeFolder(const std::string& path) override { D05PosixOps().makeFolder(path); }
  std::vector<std::string> listFolder(const std::string& path) override { return D05PosixOps().listFolder(path); }
  void syncFolder(const std::string& path) override { D05PosixOps().syncFolder(path); }

  std::vector<std::string> removed;  // every file removed through the layer
};
