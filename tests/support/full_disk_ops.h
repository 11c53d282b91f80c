#pragma once
// A file system without space for the disk store and the durable file replacement: while full,
// every write of either fails with ENOSPC (and so does a new folder of the store), as on a full
// disk; files can still be created, opened, read, renamed and removed. Installed for its
// lifetime; the test flips `full`. A file opened through it shares its switch, not the object:
// a worker may still be writing such a file when the test lets the full disk go.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cache/disk/disk_fileops.h"
#include "runtime/file_replace.h"

class TFullDiskOps : public TD05FileOps {
  struct TSwitch {
    std::atomic<bool> full{false};
    std::atomic<int> failedWrites{0};
  };
  std::shared_ptr<TSwitch> switch_ = std::make_shared<TSwitch>();

 public:
  std::atomic<bool>& full = switch_->full;
  std::atomic<int>& failedWrites = switch_->failedWrites;

  TFullDiskOps() {
    D05SetFileOpsForTest(this);
    SetFileReplaceWriteForTest([state = switch_](int fd, const void* data, std::size_t count) -> ssize_t {
      if (state->full) {
        ++state->failedWrites;
        errno = ENOSPC;
        return -1;
      }
      return ::write(fd, data, count);
    });
  }
  ~TFullDiskOps() override {
    D05SetFileOpsForTest(nullptr);
    SetFileReplaceWriteForTest(nullptr);
  }
  TFullDiskOps(const TFullDiskOps&) = delete;
  TFullDiskOps& operator=(const TFullDiskOps&) = delete;

  class TFile : public TD05File {
   public:
    TFile(std::shared_ptr<TSwitch> state, std::unique_ptr<TD05File> inner)
        : TD05File(inner->path()), state_(std::move(state)), inner_(std::move(inner)) {}
    size_t readAt(int64_t offset, void* buf, size_t n) override { return inner_->readAt(offset, buf, n); }
    size_t writeAt(int64_t offset, const void* buf, size_t n) override {
      if (state_->full) {
        ++state_->failedWrites;
        D05RaiseSystemError(path(), ENOSPC);
      }
      return inner_->writeAt(offset, buf, n);
    }
    int64_t length() override { return inner_->length(); }
    void flush() override { inner_->flush(); }

   private:
    std::shared_ptr<TSwitch> state_;
    std::unique_ptr<TD05File> inner_;
  };

  std::unique_ptr<TD05File> openRead(const std::string& path) override { return D05PosixOps().openRead(path); }
  std::unique_ptr<TD05File> openReadWrite(const std::string& path) override {
    return std::make_unique<TFile>(switch_, D05PosixOps().openReadWrite(path));
  }
  std::unique_ptr<TD05File> create(const std::string& path) override {
    return std::make_unique<TFile>(switch_, D05PosixOps().create(path));
  }
  bool exists(const std::string& path) override { return D05PosixOps().exists(path); }
  void rename(const std::string& from, const std::string& to) override { D05PosixOps().rename(from, to); }
  void remove(const std::string& path) override { D05PosixOps().remove(path); }
  void makeFolder(const std::string& path) override {
    if (full) D05RaiseSystemError(path, ENOSPC);
    D05PosixOps().makeFolder(path);
  }
  std::vector<std::string> listFolder(const std::string& path) override { return D05PosixOps().listFolder(path); }
  void syncFolder(const std::string& path) override { D05PosixOps().syncFolder(path); }
};
