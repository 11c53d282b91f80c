#pragma once
// Base of the test file-ops layers: every operation goes to the POSIX layer unless a
// layer overrides it, and each opened file passes through wrap().
#include <memory>
#include <string>
#include <vector>

#include "cache/disk/disk_fileops.h"

// A file that hands every call to the file it wraps.
class TPassThroughFile : public TD05File {
 public:
  explicit TPassThroughFile(std::unique_ptr<TD05File> inner)
      : TD05File(inner->path()), inner_(std::move(inner)) {}
  size_t readAt(int64_t offset, void* buf, size_t n) override { return inner_->readAt(offset, buf, n); }
  size_t writeAt(int64_t offset, const void* buf, size_t n) override { return inner_->writeAt(offset, buf, n); }
  int64_t length() override { return inner_->length(); }
  void flush() override { inner_->flush(); }

 private:
  std::unique_ptr<TD05File> inner_;
};

class TPassThroughOps : public TD05FileOps {
 public:
  std::unique_ptr<TD05File> openRead(const std::string& path) override {
    return wrap(D05PosixOps().openRead(path), path);
  }
  std::unique_ptr<TD05File> openReadWrite(const std::string& path) override {
    return wrap(D05PosixOps().openReadWrite(path), path);
  }
  std::unique_ptr<TD05File> create(const std::string& path) override {
    return wrap(D05PosixOps().create(path), path);
  }
  bool exists(const std::string& path) override { return D05PosixOps().exists(path); }
  void rename(const std::string& from, const std::string& to) override { D05PosixOps().rename(from, to); }
  void remove(const std::string& path) override { D05PosixOps().remove(path); }
  void makeFolder(const std::string& path) override { D05PosixOps().makeFolder(path); }
  std::vector<std::string> listFolder(const std::string& path) override { return D05PosixOps().listFolder(path); }
  void syncFolder(const std::string& path) override { D05PosixOps().syncFolder(path); }

 protected:
  virtual std::unique_ptr<TD05File> wrap(std::unique_ptr<TD05File> f, const std::string& path) = 0;
};
