#pragma once
// Number, colour and width texts of the PDF writer and its zlib compression.
#include <cstdint>
#include <string>

#include "page/model/geometry.h"
#include "pdf/pdf_error.h"

// At most four decimals, no trailing zeros or point, never an exponent, "." whatever
// the locale; a value that rounds to zero and a non-finite one give "0".
std::string FormatPdfNumber(double value);
// "r g b" of the colour's channels over 255; alpha ignored.
std::string ColorToPdfRgb(TAlphaColor color);
// value × 1000 / unitsPerEm (1000 when 0), halves to even.
int32_t ToThousandthsEm(int32_t value, int32_t unitsPerEm);
// zlib format at the default level; empty input gives the stream of no data.
TPdfBytes CompressBytes(const TPdfBytes& data);
