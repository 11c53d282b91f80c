#include "pdf/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
struct TFd {
  int fd;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fail(const std::string& text, const std::string& fileName, int err) {
  throw EVEKPdfError(text + " \"" + fileName + "\": " + std::strerror(err));
}
}  // namespace

TPdfBytes ReadPdfInputFile(const std::string& fileName, const char* what) {
  TFd f{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) fail("Cannot open file", fileName, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) fail("Cannot read file", fileName, errno);
  if (!S_ISREG(st.st_mode)) fail("Cannot read file", fileName, EISDIR);
  if (static_cast<uint64_t>(st.st_size) > kMaxPdfInputFileBytes)
    throw EVEKPdfError(std::string(what) + " file too large (over 256 MiB): " + fileName);
  TPdfBytes data(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) data.resize(data.size() + 65536);
    const ssize_t n = ::read(f.fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Cannot read file", fileName, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // A file that grows while it is read is held to the same limit.
    if (got > kMaxPdfInputFileBytes)
      throw EVEKPdfError(std::string(what) + " file too large (over 256 MiB): " + fileName);
  }
  data.resize(got);
  return data;
}
