#pragma once
// Whole-file reads into memory. Only regular files are read (a folder, pipe or device is
// refused before any read); a size limit is checked against the size on disk first and
// again while reading, so that a file growing under the reader is held to it too.
#include <cstdint>
#include <string>
#include <vector>

enum TFileReadStatus : uint8_t { frs_ok, frs_cannot_open, frs_not_regular, frs_cannot_read, frs_too_large };

struct TFileReadResult {
  TFileReadStatus status = frs_ok;
  int error = 0;  // errno of frs_cannot_open and frs_cannot_read
  bool ok() const { return status == frs_ok; }
};

constexpr uint64_t kNoFileSizeLimit = UINT64_MAX;

// Fills bytes with the whole file; on every failure bytes is left empty. A file larger
// than maxBytes is frs_too_large.
TFileReadResult ReadFileBytes(const std::string& path, std::string& bytes, uint64_t maxBytes = kNoFileSizeLimit);
TFileReadResult ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes,
                              uint64_t maxBytes = kNoFileSizeLimit);
