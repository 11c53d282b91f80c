#include "runtime/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// The process's umask without changing it (umask() would, for every thread at once).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  return 022;
}

mode_t modeFor(const std::string& path, TReplaceFileMode mode) {
  if (mode == rfm_private) return 0600;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 0777;
  return 0666 & ~currentUmask();
}

}  // namespace

std::string ReplaceFileDurably(const std::string& path, std::string_view bytes, TReplaceFileMode mode) {
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return std::string("创建临时文件失败: ") + std::strerror(errno);
  auto fail = [&](const char* what) {
    const std::string msg = std::string(what) + std::strerror(errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return msg;
  };
  if (::fchmod(fd, modeFor(path, mode)) != 0) return fail("设置权限失败: ");
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("写入失败: ");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail("同步失败: ");
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return std::string("关闭失败: ") + std::strerror(errno);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string msg = std::string("改名失败: ") + std::strerror(errno);
    ::unlink(tmp.c_str());
    return msg;
  }
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

