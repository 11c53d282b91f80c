#pragma once
// Shared fixtures of the disk store tests: a test RSA pair and machine secret, a store in a
// fresh folder, rows, and a recording file-ops layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "cache/disk/disk_fileops.h"
#include "cache/disk/disk_format.h"
#include "cache/disk/disk_read.h"
#include "cache/disk/disk_save.h"
#include "disk_passthrough.h"
#include "disk_scenarios.h"
#include "support/temp_dir.h"
#include <gtest/gtest.h>

// A test key pair made once per process with the openssl command.
struct TTestRsa {
  std::string privatePem;  // path
  std::string publicPem;   // path
  std::string blob;        // 283 bytes
};
const TTestRsa& TestRsa();
std::string BlobFromPublicPem(const std::string& pemPath);
// Installs the test public key and the machine secret "test-machine-A".
void InstallTestCrypto(const std::string& secret = "test-machine-A");

class TDiskStoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TCashDiskSaveResult save(const TStoreModel& model, uint64_t updatedKey);
  TTempDir dir_;
  std::string P_;
  std::string I_;
};

// A layer over the POSIX one that calls `before(operation, path)` ahead of every operation
// ("openRead", "openReadWrite", "create", "exists", "rename", "remove", "makeFolder",
// "listFolder", "syncFolder", and "read", "write", "length", "flush" on open files);
// the callback throws to inject a failure.
class TInterceptOps : public TPassThroughOps {
 public:
  std::function<void(const std::string& op, const std::string& path)> before;
  std::unique_ptr<TD05File> openRead(const std::string& path) override;
  std::unique_ptr<TD05File> openReadWrite(const std::string& path) override;
  std::unique_ptr<TD05File> create(const std::string& path) override;
  bool exists(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
  void makeFolder(const std::string& path) override;
  std::vector<std::string> listFolder(const std::string& path) override;
  void syncFolder(const std::string& path) override;
  void call(const std::string& op, const std::string& path) {
    if (before) before(op, path);
  }

 private:
  std::unique_ptr<TD05File> wrap(std::unique_ptr<TD05File> f, const std::string& path) override;
};

// Names in a folder other than the lock folder, sorted.
std::vector<std::string> StoreFolderNames(const std::string& folder);



// The calling thread's fault hook (SetThreadFaultHook): throws `what` at the hit-th passage
// (1-based) of `point`.
void FaultAt(const std::string& point, int hit, std::function<void()> what);
// Runs fn with a counting hook on the calling thread; returns point -> hits, in first-hit order.
std::vector<std::pair<std::string, int>> CountFaultPoints(const std::function<void()>& fn);

// File name -> bytes of a folder (the lock folder left out).
std::map<std::string, std::string> FolderSnapshot(const std::string& folder);
void RestoreSnapshot(const std::string& folder, const std::map<std::string, std::string>& snapshot);
