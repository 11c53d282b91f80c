#pragma once
// A small QR encoder: one byte-mode segment of UTF-8 text, versions 1 to 20, the four
// error-correction levels (0 L, 1 M, 2 Q, 3 H). The smallest version that holds the text
// and the mask with the lowest penalty are chosen. Thread-safe: no shared mutable state.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct TQrCodeMatrix {
  int32_t Size = 0;  // modules per side, 17 + 4 x version
  std::vector<std::vector<bool>> Modules;  // [row][column], true = dark
};

using TBitBuf = std::vector<bool>;

struct TQrEccInfo {
  int32_t totalCodewords = 0;
  int32_t eccCodewords = 0;  // all blocks together
  int32_t blocks = 0;
};

class EQrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws EQrError "Text too long for QR (bytes=%d, ecc=%d)".
TQrCodeMatrix QrEncodeText(const std::string& text, uint8_t level);

// The named steps, callable on their own. Throws EQrError "QR version out of range 1..20".
TQrEccInfo QrEccInfo(int32_t version, uint8_t level);
int32_t QrByteCapacity(int32_t version, uint8_t level);
// 0 when no version up to 20 holds the bytes.
int32_t QrChooseVersion(std::size_t byteCount, uint8_t level);
TBitBuf QrEncodeSegment(const std::string& bytes, int32_t version);
// Terminator, padding, blocks, error correction and interleaving.
std::vector<uint8_t> QrBuildCodewords(const TBitBuf& bits, int32_t version, uint8_t level);
// The monic generator of the given degree, leading 1 left out, highest power first.
std::vector<uint8_t> QrGeneratorPoly(int32_t degree);
std::vector<uint8_t> QrReedSolomonRemainder(const std::vector<uint8_t>& data, const std::vector<uint8_t>& generator);
bool QrMaskBit(int32_t mask, int32_t row, int32_t column);
int32_t QrPenalty(const TQrCodeMatrix& matrix);
// mask 0..7 builds with that mask; -1 chooses the lowest penalty (the lower mask on ties).
TQrCodeMatrix QrBuildMatrix(const std::vector<uint8_t>& codewords, int32_t version, uint8_t level,
                            int32_t mask = -1);
