/*
 * Carries out the store's file actions with POSIX calls and turns their failures into exceptions.
 * The open calls of TPosixOps hand out TPosixFile objects, each owning one descriptor until it is
 * destroyed. D05Ops picks the layer on every call, and D05ForceFolder works through it, so an
 * installed test layer sees those steps too.
 */
#include "cache/disk/disk_fileops.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

[[noreturn]] void D05RaiseSystemError(const std::string& path, int err) {
  throw TD05IoError(path + ": " + std::strerror(err));
}

namespace {

class TPosixFile final : public TD05File {
 public:
  TPosixFile(std::string path, int fd) : TD05File(std::move(path)), fd_(fd) {}
  ~TPosixFile() override { ::close(fd_); }

  size_t readAt(int64_t offset, void* buf, size_t n) override {
    return untilDone(n, [&](size_t done) {
      // Each round continues where the last one stopped: if 60 of 100 bytes arrived, the next call
      // asks for 40 at offset + 60. The descriptor's own file position is not used.
      return ::pread(fd_, static_cast<char*>(buf) + done, n - done, offset + static_cast<int64_t>(done));
    });
  }

  size_t writeAt(int64_t offset, const void* buf, size_t n) override {
    return untilDone(n, [&](size_t done) {
      return ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, offset + static_cast<int64_t>(done));
    });
  }

  int64_t length() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) D05RaiseSystemError(path(), errno);
    return st.st_size;
  }

  void flush() override {
    if (::fsync(fd_) != 0) D05RaiseSystemError(path(), errno);
  }

 private:
  // Repeats a positioned transfer until n bytes moved or it moves none (end of file),
  // retrying interruptions; once(done) transfers from done on.
  template <typename TOnce>
  size_t untilDone(size_t n, TOnce once) {
    size_t done = 0;
    while (done < n) {
      const ssize_t r = once(done);
      if (r < 0) {
        if (errno == EINTR) continue;
        D05RaiseSystemError(path(), errno);
      }
      // A transfer of nothing ends the loop, so the caller gets a short count and not an
      // exception.
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

  int fd_;
};

std::unique_ptr<TD05File> OpenPosix(const std::string& path, int flags) {
  int fd;
  // The mode 0600 takes effect only when O_CREAT makes a new file; an existing file keeps its
  // permissions.
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) D05RaiseSystemError(path, errno);
  return std::make_unique<TPosixFile>(path, fd);
}

class TPosixOps final : public TD05FileOps {
 public:
  std::unique_ptr<TD05File> openRead(const std::string& path) override { return OpenPosix(path, O_RDONLY); }
  std::unique_ptr<TD05File> openReadWrite(const std::string& path) override { return OpenPosix(path, O_RDWR); }
  std::unique_ptr<TD05File> create(const std::string& path) override {
    return OpenPosix(path, O_RDWR | O_CREAT | O_TRUNC);
  }
  bool exists(const std::string& path) override {
    struct stat st {};
    // lstat does not follow links, so a symbolic link with a missing target still exists here. Any
    // failure, not just a missing entry, answers false.
    return ::lstat(path.c_str(), &st) == 0;
  }
  void rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) D05RaiseSystemError(to, errno);
  }
  void remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) D05RaiseSystemError(path, errno);
  }
  void makeFolder(const std::string& path) override {
    // EEXIST is accepted because another process may create the folder between the caller's exists
    // test and this call.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) D05RaiseSystemError(path, errno);
  }
  std::vector<std::string> listFolder(const std::string& path) override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (!dir) {
      if (errno == ENOENT) return names;
      D05RaiseSystemError(path, errno);
    }
    while (dirent* e = ::readdir(dir)) {
      // Copied at once, since the next readdir may overwrite the entry.
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
  }
  void syncFolder(const std::string& path) override {
    std::string p = path.empty() ? "." : path;
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) D05RaiseSystemError(p, errno);
    int rc = ::fsync(fd);
    // Saved before close, which may change errno.
    int err = errno;
    ::close(fd);
    if (rc != 0) D05RaiseSystemError(p, err);
  }
};

std::atomic<TD05FileOps*> g_testOps{nullptr};

}  // namespace

void TD05FileOps::removeFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) D05RaiseSystemError(path, errno);
}

TD05FileOps& D05PosixOps() {
  static TPosixOps ops;
  return ops;
}

TD05FileOps& D05Ops() {
  // The acquire load pairs with the release store in D05SetFileOpsForTest, so a thread that sees
  // the new layer also sees it fully built.
  TD05FileOps* t = g_testOps.load(std::memory_order_acquire);
  return t ? *t : D05PosixOps();
}

void D05SetFileOpsForTest(TD05FileOps* ops) { g_testOps.store(ops, std::memory_order_release); }

std::string D05FolderOf(const std::string& path) {
  size_t p = path.find_last_of('/');
  // Keeps the slash: "a/b.dat" gives "a/", and "/x" gives "/".
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

void D05ForceFolder(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // Ends the recursion at an existing folder, at the root, or at the empty parent of a relative
  // path.
  if (f.empty() || f == "/" || D05Ops().exists(f)) return;
  std::string parent = D05FolderOf(f);
  // Parents come first, because makeFolder creates a single level. For "/a/b/c" with only "/a"
  // present, b is made and "/a/" synced, then c is made and "/a/b/" synced.
  D05ForceFolder(parent);
  D05Ops().makeFolder(f);
  D05Ops().syncFolder(parent);
}
