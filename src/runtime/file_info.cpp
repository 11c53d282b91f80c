/*
 * Answers questions about files on disk and builds path texts. The existence checks ask the system
 * by path, while the image and date functions open the file and work on its descriptor, which TFd
 * closes on return or exception. Most failures come back as false, an empty text or kImageNone;
 * only an image file that exists but cannot be opened throws.
 */
#include "runtime/file_info.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// Closes the descriptor on every path out.
struct TFd {
  int fd;
  ~TFd() {
    if (fd >= 0) close(fd);
  }
};

bool fileInfoStartsWith(const unsigned char* head, const char* sig, std::size_t n) { return std::memcmp(head, sig, n) == 0; }
}  // namespace

// As stat follows symbolic links, a link whose target is gone counts as missing here and in the
// two checks below.
bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint8_t getImageFileType(const std::string& fileName) {
  struct stat st{};
  if (stat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return kImageNone;
  TFd f{open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0)
    throw EFileOpenError(std::string("Cannot open file \"").append(fileName).append("\". ").append(std::strerror(errno)));
  unsigned char head[8];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = read(f.fd, head + got, sizeof head - got);
    // A signal may interrupt a read before any data arrives, so it is repeated; a read may also
    // return fewer bytes than asked, hence the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Fewer than eight bytes never match, even where the signature is shorter, so the comparisons
  // below see only bytes that were read.
  if (got < sizeof head) return kImageNone;
  if (fileInfoStartsWith(head, "\x89PNG\r\n\x1A\n", 8)) return kImagePng;
  if (fileInfoStartsWith(head, "\xFF\xD8\xFF", 3)) return kImageJpeg;
  if (fileInfoStartsWith(head, "BM", 2)) return kImageBmp;
  // Four characters cover both GIF87a and GIF89a.
  if (fileInfoStartsWith(head, "GIF8", 4)) return kImageGif;
  return kImageNone;
}

std::string getFileDateText(const std::string& fileName) {
  if (fileName.empty()) return {};
  TFd f{open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return {};
  struct stat st{};
  // Asks the open descriptor rather than the path, so the time belongs to the file that was
  // opened.
  if (fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode)) return {};
  tm local{};
  if (!localtime_r(&st.st_mtime, &local)) return {};
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return {};  // outside what the packed form holds
  // Seven bits hold the year, and seconds are stored in steps of two; the remainder turns a leap
  // second into 0. 2024-03-05 10:20:30 packs to 1483035279.
  const uint32_t packed = static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(local.tm_mon + 1) << 21 |
                          static_cast<uint32_t>(local.tm_mday) << 16 | static_cast<uint32_t>(local.tm_hour) << 11 |
                          static_cast<uint32_t>(local.tm_min) << 5 | static_cast<uint32_t>(local.tm_sec / 2 % 30);
  // Printed as a signed number, so years from 2044 on, which set the top bit, come out negative.
  return std::to_string(static_cast<int32_t>(packed));
}

// The list is empty on every call.
std::vector<std::string> getDiskDriveList() { return {}; }

std::string slashPath(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string backslashPath(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

std::string getLocalAppDataDir() {
  std::string dir;
  // A relative XDG_DATA_HOME is passed over, as the XDG rules require. The home folder comes next,
  // and the user database is asked only when HOME is unset or empty.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.local/share";
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    dir = std::string(pw->pw_dir) + "/.local/share";
  } else {
    return {};
  }
  // Each branch that gets here has left dir non-empty, so back() is valid. The folder is named but
  // not created.
  if (dir.back() != '/') dir += '/';
  return dir;
}
