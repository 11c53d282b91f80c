#pragma once
// Crash-safe replacement of a whole file: a temporary file beside it, fsync, rename
// over the old one, fsync of the folder. A reader sees the old file or the new one,
// never a mix; the old file stays untouched when anything fails.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// rfm_private: mode 0600 (settings, caches). rfm_document: a user's document keeps the
// mode of the file it replaces, and a new one gets 0666 less the process's umask.
enum TReplaceFileMode : uint8_t { rfm_private, rfm_document };

// Returns an error text (Chinese step name and the system's reason), empty on success.
std::string ReplaceFileDurably(const std::string& path, std::string_view bytes,
                               TReplaceFileMode mode = rfm_private);

// The streaming form, for files too large to hold whole: Begin creates the temporary
// file, Write appends through a small buffer, Commit syncs it and renames it over the
// target. Every failing step removes the temporary file and returns its error text;
// so do Abandon and the destructor of a writer that was not committed. One thread.
class TDurableFileWriter {
 public:
  TDurableFileWriter() = default;
  ~TDurableFileWriter() { Abandon(); }
  TDurableFileWriter(const TDurableFileWriter&) = delete;
  TDurableFileWriter& operator=(const TDurableFileWriter&) = delete;

  std::string Begin(const std::string& path, TReplaceFileMode mode = rfm_private);
  std::string Write(std::string_view bytes);
  std::string Commit();
  void Abandon();
  // Bytes accepted by Write since Begin.
  uint64_t Position() const { return FPosition; }
  bool IsOpen() const { return FFd >= 0; }
  // errno of the step whose error text was returned last; 0 before any failure.
  int LastErrno() const { return FErrno; }

 private:
  std::string WriteAll(std::string_view bytes);
  std::string Flush();
  std::string Fail(const char* step);

  std::string FPath, FTemp;
  int FFd = -1;
  uint64_t FPosition = 0;
  std::string FBuffer;
  int FErrno = 0;
};

// Test seam: the temporary files are written through this call instead of write(2)
// (same contract: bytes written, or -1 with errno). nullptr restores write(2).
void SetFileReplaceWriteForTest(std::function<ssize_t(int fd, const void* data, std::size_t count)> write);
