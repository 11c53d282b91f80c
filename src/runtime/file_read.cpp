#include "runtime/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
struct TFileReadFd {
  int fd;
  ~TFileReadFd() {
    if (fd >= 0) ::close(fd);
  }
};

template <typename TBuffer>
TFileReadResult readInto(const std::string& path, TBuffer& bytes, uint64_t maxBytes) {
  bytes.clear();
  auto fail = [&bytes](TFileReadStatus status, int error = 0) {
    bytes.clear();
    return TFileReadResult{status, error};
  };
  // Non-blocking so that a pipe without a writer is refused instead of waited for; reads
  // of a regular file ignore the flag.
  TFileReadFd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return fail(frs_cannot_open, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(frs_cannot_read, errno);
  if (!S_ISREG(st.st_mode)) return fail(frs_not_regular);
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return fail(frs_too_large);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  char more[65536];
  for (;;) {
    // Past the size first seen, a small buffer tells the end from a file still growing
    // without moving the whole content for an empty read.
    const bool full = got == bytes.size();
    const ssize_t n = full ? ::read(f.fd, more, sizeof more)
                           : ::read(f.fd, reinterpret_cast<char*>(bytes.data()) + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(frs_cannot_read, errno);
    if (n == 0) break;
    if (full) bytes.insert(bytes.end(), more, more + n);
    got += static_cast<std::size_t>(n);
    if (got > maxBytes) return fail(frs_too_large);
  }
  bytes.resize(got);
  return {};
}
}  // namespace

TFileReadResult ReadFileBytes(const std::string& path, std::string& bytes, uint64_t maxBytes) {
  return readInto(path, bytes, maxBytes);
}

TFileReadResult ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes) {
  return readInto(path, bytes, maxBytes);
}
