#pragma once
// The file operations of the disk store. Every file action of the store (create, open,
// positioned read and write, length, flush, rename, delete, folder creation and listing)
// goes through the installed TD05FileOps, so that a test can fail any one of them or model
// what survives a power cut. The product's layer is POSIX: descriptors O_CLOEXEC, files 0600,
// folders 0700; failures raise TD05IoError with the system's text and the path.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TD05IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises TD05IoError "<path>: <strerror(err)>".
[[noreturn]] void D05RaiseSystemError(const std::string& path, int err);

// One open file. Not shared between threads.
class TD05File {
 public:
  explicit TD05File(std::string path) : path_(std::move(path)) {}
  virtual ~TD05File() = default;
  // Up to n bytes at offset; fewer only at the end of the file.
  virtual size_t readAt(int64_t offset, void* buf, size_t n) = 0;
  // Returns the count written; fewer than n is reported by the caller.
  virtual size_t writeAt(int64_t offset, const void* buf, size_t n) = 0;
  virtual int64_t length() = 0;
  // Makes the file's data durable (fsync).
  virtual void flush() = 0;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class TD05FileOps {
 public:
  virtual ~TD05FileOps() = default;
  virtual std::unique_ptr<TD05File> openRead(const std::string& path) = 0;
  virtual std::unique_ptr<TD05File> openReadWrite(const std::string& path) = 0;
  // Creates or truncates.
  virtual std::unique_ptr<TD05File> create(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // Atomically puts from in place of to; durable only after syncFolder of to's folder.
  virtual void rename(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;
  // Creates one folder (its parent must exist); durable only after syncFolder of the parent.
  virtual void makeFolder(const std::string& path) = 0;
  // Names (not paths) of the entries of a folder; empty when the folder is missing.
  virtual std::vector<std::string> listFolder(const std::string& path) = 0;
  // Makes the folder's entries durable (fsync of the folder).
  virtual void syncFolder(const std::string& path) = 0;
  // Removes an empty folder (rmdir); durable only after syncFolder of the parent.
  virtual void removeFolder(const std::string& path);
};

TD05FileOps& D05Ops();
// Test seam: installs a layer (nullptr restores the POSIX one). The caller keeps ownership.
void D05SetFileOpsForTest(TD05FileOps* ops);
// The POSIX layer, for test layers that wrap it.
TD05FileOps& D05PosixOps();

// Folder part of a path, with its trailing "/" ("" when the path has none).
std::string D05FolderOf(const std::string& path);
// Creates a folder with its missing parents; each new folder is made durable in its parent
// before anything is published inside it.
void D05ForceFolder(const std::string& folder);
