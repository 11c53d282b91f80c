/*
 * Bytes pass from Write through FBuffer and WriteAll to the descriptor, and Commit drains the
 * buffer before it syncs. FFd and FTemp record what still needs cleaning up, so Abandon can run at
 * any point and more than once. Once the temporary file exists, a failing step up to the rename
 * goes through Fail, which drops the file; Write and Commit then refuse until the next Begin.
 */
#include "runtime/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

constexpr std::size_t kWriteBuffer = 64 * 1024;

std::function<ssize_t(int, const void*, std::size_t)> gWriteForTest;

// The process's umask without changing it (umask() would, for every thread at once).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  // Without a readable Umask line a new document gets 0666 & ~022 = 0644.
  return 022;
}

mode_t modeFor(const std::string& path, TReplaceFileMode mode) {
  if (mode == rfm_private) return 0600;
  struct stat st;
  // stat follows links, so a linked document lends the permission bits of its target.
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 0777;
  return 0666 & ~currentUmask();
}

ssize_t writeSome(int fd, const void* data, std::size_t count) {
  return gWriteForTest ? gWriteForTest(fd, data, count) : ::write(fd, data, count);
}

}  // namespace

void SetFileReplaceWriteForTest(std::function<ssize_t(int fd, const void* data, std::size_t count)> write) {
  gWriteForTest = std::move(write);
}

std::string TDurableFileWriter::Begin(const std::string& path, TReplaceFileMode mode) {
  Abandon();
  FPath = path;
  // mkstemp overwrites the six X in place. The name stays in the target's folder because rename
  // cannot cross file systems.
  FTemp = path + ".XXXXXX";
  FPosition = 0;
  FBuffer.clear();
  FFd = ::mkstemp(FTemp.data());
  if (FFd < 0) {
    FErrno = errno;
    const std::string msg = std::string("创建临时文件失败: ") + std::strerror(FErrno);
    FTemp.clear();
    return msg;
  }
  if (::fchmod(FFd, modeFor(path, mode)) != 0) return Fail("设置权限失败: ");
  return {};
}

std::string TDurableFileWriter::Fail(const char* step) {
  // errno is copied first, since the close and unlink in Abandon may overwrite it.
  FErrno = errno;
  const std::string msg = std::string(step) + std::strerror(FErrno);
  Abandon();
  return msg;
}

void TDurableFileWriter::Abandon() {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (!FTemp.empty()) {
    ::unlink(FTemp.c_str());
    FTemp.clear();
  }
  FBuffer.clear();
}

std::string TDurableFileWriter::WriteAll(std::string_view rest) {
  while (!rest.empty()) {
    const ssize_t n = writeSome(FFd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write sets no errno; EIO gives the message a reason, and returning avoids an
      // endless loop.
      if (n == 0) errno = EIO;
      return Fail("写入失败: ");
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string TDurableFileWriter::Flush() {
  std::string err = WriteAll(FBuffer);
  FBuffer.clear();
  return err;
}

std::string TDurableFileWriter::Write(std::string_view bytes) {
  if (FFd < 0) return "写入失败: 临时文件未打开";
  FPosition += bytes.size();
  // With 60000 bytes held, a piece of 10000 would pass 65536, so the 60000 are written first and
  // the 10000 start a new buffer.
  if (FBuffer.size() + bytes.size() <= kWriteBuffer) {
    FBuffer.append(bytes);
    return {};
  }
  if (std::string err = Flush(); !err.empty()) return err;
  if (bytes.size() <= kWriteBuffer) {
    FBuffer.append(bytes);
    return {};
  }
  return WriteAll(bytes);  // large pieces go straight through
}

std::string TDurableFileWriter::Commit() {
  if (FFd < 0) return "写入失败: 临时文件未打开";
  if (std::string err = Flush(); !err.empty()) return err;
  if (::fsync(FFd) != 0) return Fail("同步失败: ");
  const int fd = FFd;
  // Cleared before close, so that Abandon after a failed close cannot close a number another
  // thread may already have been given.
  FFd = -1;
  if (::close(fd) != 0) return Fail("关闭失败: ");
  if (::rename(FTemp.c_str(), FPath.c_str()) != 0) return Fail("改名失败: ");
  FTemp.clear();
  // "a/b.txt" gives "a/"; a bare "b.txt" gives an empty text (npos + 1 is 0) and so the current
  // folder. Errors from here on are not reported, as the new content is already in place.
  const std::string folder = FPath.substr(0, FPath.rfind('/') + 1);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string ReplaceFileDurably(const std::string& path, std::string_view bytes, TReplaceFileMode mode) {
  TDurableFileWriter writer;
  std::string err = writer.Begin(path, mode);
  if (err.empty()) err = writer.Write(bytes);
  if (err.empty()) err = writer.Commit();
  return err;
}
