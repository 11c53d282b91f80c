/*
 * Builds the data folder path, checks outside names purely as text before joining them to a
 * folder, and writes whole files, reporting failures as errno text.
 */
#include "net/net_paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/file_info.h"
#include "runtime/workspace.h"

std::string netDataFolder() {
  std::string ws = WorkspaceFolder();
  return ws.empty() ? std::string() : ws + "data/";
}

bool confinePath(const std::string& folder, std::string_view name, std::string& path) {
  path.clear();
  std::string rel = slashPath(name);
  std::size_t start = rel.find_first_not_of('/');
  if (start == std::string::npos) return false;
  rel.erase(0, start);
  if (rel.find('\0') != std::string::npos) return false;
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (rel.size() >= 2 && isLetter(rel[0]) && rel[1] == ':') return false;
  // Compares whole segments: "a/../b" is refused, "a..b" passes. The <= also visits the empty
  // segment after a trailing "/".
  for (std::size_t pos = 0; pos <= rel.size();) {
    std::size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) slash = rel.size();
    if (rel.compare(pos, slash - pos, "..") == 0) return false;
    pos = slash + 1;
  }
  path = folder + rel;
  return true;
}

std::string writeWholeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before close, which may overwrite errno.
      std::string err = std::strerror(errno);
      ::close(fd);
      return err;
    }
    // write may accept fewer bytes than asked; the loop goes on from there.
    done += std::size_t(n);
  }
  if (::close(fd) != 0) return std::strerror(errno);
  return {};
}
