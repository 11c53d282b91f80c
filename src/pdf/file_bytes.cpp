/*
 * Turns the outcome of a size-limited file read into either the bytes or an EVEKPdfError that
 * names the file.
 */
#include "pdf/file_bytes.h"

#include <cerrno>
#include <cstring>

#include "runtime/file_read.h"

TPdfBytes ReadPdfInputFile(const std::string& fileName, const char* what) {
  TPdfBytes data;
  const TFileReadResult r = ReadFileBytes(fileName, data, kMaxPdfInputFileBytes);
  auto fail = [&](const char* text, int err) {
    throw EVEKPdfError(std::string(text) + " \"" + fileName + "\": " + std::strerror(err));
  };
  switch (r.status) {
    case frs_ok: return data;
    case frs_cannot_open: fail("Cannot open file", r.error); break;
    // This status is reported with a fixed EISDIR instead of r.error.
    case frs_not_regular: fail("Cannot read file", EISDIR); break;
    case frs_cannot_read: fail("Cannot read file", r.error); break;
    case frs_too_large: break;
  }
  // Reached for frs_too_large: success has returned and fail throws.
  throw EVEKPdfError(std::string(what) + " file too large (over 256 MiB): " + fileName);
}
