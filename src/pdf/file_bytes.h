#pragma once
// Whole-file reads of fonts and images with the PDF writer's error texts; a file over the
// limit is refused before it is read.
#include <cstdint>
#include <string>

#include "pdf/pdf_error.h"

constexpr uint64_t kMaxPdfInputFileBytes = uint64_t(256) << 20;

// Raises EVEKPdfError when the file cannot be opened or read, or when it is larger
// than the limit ("<what> file too large (over 256 MiB): <name>").
TPdfBytes ReadPdfInputFile(const std::string& fileName, const char* what);
