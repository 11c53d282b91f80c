/*
 * Encodes a byte string as a QR module grid. QrEncodeText runs the whole chain: it picks the
 * smallest fitting version, writes the bit segment, adds padding and Reed-Solomon codewords, then
 * draws the matrix with the cheapest mask. Version and level index the constant tables, and
 * QrEccInfo checks both before they are read. The fixed patterns are drawn first and flagged as
 * function modules, because data placement and masking use those flags to know which modules to
 * leave alone. Working grids are local to each call; only compile-time constants are shared.
 */
#include "page/model/qr_code.h"

#include <array>
#include <cstdlib>

namespace {

// The column count of the tables below. A higher limit needs a new entry in each of them, and the
// range text in QrEccInfo changed to match.
constexpr int kMaxVersion = 20;

// Per level L, M, Q, H and version 1..20: error-correction codewords per block and block count.
constexpr uint8_t kEccPerBlock[4][kMaxVersion] = {
    {7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28}};
constexpr uint8_t kEccBlocks[4][kMaxVersion] = {
    {1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8},
    {1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16},
    {1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20},
    {1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25}};
// Data and error-correction codewords together. Version 1 at level 0 has 26, of which 7 are
// correction, leaving 19 for data.
constexpr int16_t kTotalCodewords[kMaxVersion] = {26,  44,  70,  100, 134, 172, 196, 242, 292, 346,
                                                  404, 466, 532, 581, 655, 733, 815, 901, 991, 1085};
// Centre coordinates of the alignment patterns, used for both rows and columns. Version 1 has
// none.
const char* const kAlignment[kMaxVersion] = {
    "",          "6,18",        "6,22",        "6,26",        "6,30",        "6,34",        "6,22,38",
    "6,24,42",   "6,26,46",     "6,28,50",     "6,30,54",     "6,32,58",     "6,34,62",     "6,26,46,66",
    "6,26,48,70", "6,26,50,74", "6,30,54,78", "6,30,56,82", "6,30,58,86", "6,34,62,90"};

// GF(256) over x^8 + x^4 + x^3 + x^2 + 1, built at compile time so no thread ever races on it.
struct TGf {
  // Twice the cycle length, so the sum of two logarithms, at most 254 + 254 = 508, indexes it
  // without a modulo.
  std::array<uint8_t, 512> exp{};
  std::array<uint8_t, 256> log{};
  // Walks the powers of 2: each step doubles x and folds it back below 256 with 0x11D when bit 8
  // appears. log[0] keeps its default and means nothing, since zero is no power of 2.
  constexpr TGf() {
    int x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = static_cast<uint8_t>(x);
      log[x] = static_cast<uint8_t>(i);
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
  }
};
constexpr TGf kGf;

// Multiplies by adding logarithms: for 2 and 128 they are 1 and 7, and exp[8] is 29. Zero has no
// logarithm and must be answered beforehand.
uint8_t GfMul(uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return kGf.exp[kGf.log[a] + kGf.log[b]];
}

// 15-bit format words (level bits L 01, M 00, Q 11, H 10), BCH-coded and masked.
constexpr uint32_t FormatWord(uint8_t level, int mask) {
  constexpr uint32_t levelBits[4] = {1, 0, 3, 2};
  const uint32_t data = (levelBits[level] << 3) | static_cast<uint32_t>(mask);
  uint32_t rem = data;
  // Polynomial division one bit at a time: whenever the bit about to leave the 10-bit remainder is
  // set, the generator is XORed in, which also clears that bit.
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  return ((data << 10) | rem) ^ 0x5412;
}
// 18-bit version words, versions 7 and above.
constexpr uint32_t VersionWord(int version) {
  uint32_t rem = static_cast<uint32_t>(version);
  // The same division with a 12-bit remainder. For version 7 it leaves 0xC94, placed behind the 6
  // version bits.
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
  return (static_cast<uint32_t>(version) << 12) | rem;
}
// Known words checked at compile time, so a slip in either division stops the build. With level 1
// and mask 0 the data bits are all zero and only the final XOR value remains.
static_assert(VersionWord(7) == 0b000111110010010100);
static_assert(FormatWord(1, 0) == 0b101010000010010);

// Flat row-major working grid: the dark flags and the function-module flags.
struct TModuleGrid {
  int size = 0;
  std::vector<uint8_t> dark, isFunction;
  explicit TModuleGrid(int n) : size(n), dark(std::size_t(n) * n), isFunction(std::size_t(n) * n) {}
  // Overwrites whatever was there, so where patterns overlap the one drawn last wins. The caller
  // must keep row and col inside the grid.
  void setFunction(int row, int col, bool isDark) {
    dark[std::size_t(row) * size + col] = isDark;
    isFunction[std::size_t(row) * size + col] = 1;
  }
};

std::vector<int> AlignmentCoordinates(int version) {
  std::vector<int> out;
  const char* p = kAlignment[version - 1];
  while (*p) {
    char* end = nullptr;
    out.push_back(static_cast<int>(std::strtol(p, &end, 10)));
    // strtol stops at the comma or at the terminator. Stepping over the comma only keeps the loop
    // from running past the end.
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

// Draws by ring distance from the centre: 0 and 1 are the dark core, 2 is light, 3 is the dark
// frame and 4 the light separator. The part of the separator that falls outside the grid is
// skipped.
void DrawFinder(TModuleGrid& g, int centreRow, int centreCol) {
  for (int dr = -4; dr <= 4; ++dr)
    for (int dc = -4; dc <= 4; ++dc) {
      const int r = centreRow + dr, c = centreCol + dc;
      if (r < 0 || r >= g.size || c < 0 || c >= g.size) continue;
      const int dist = std::max(std::abs(dr), std::abs(dc));
      g.setFunction(r, c, dist != 2 && dist != 4);
    }
}

// Writes the 15 bits twice. The first copy bends around the top-left finder and jumps over row 6
// and column 6, which belong to the timing lines. The second is split between the right end of row
// 8 and the lower end of column 8.
void WriteFormat(TModuleGrid& g, uint8_t level, int mask) {
  const uint32_t bits = FormatWord(level, mask);
  auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
  const int n = g.size;
  for (int i = 0; i <= 5; ++i) g.setFunction(i, 8, bit(i));
  g.setFunction(7, 8, bit(6));
  g.setFunction(8, 8, bit(7));
  g.setFunction(8, 7, bit(8));
  for (int i = 9; i < 15; ++i) g.setFunction(8, 14 - i, bit(i));
  for (int i = 0; i < 8; ++i) g.setFunction(8, n - 1 - i, bit(i));
  for (int i = 8; i < 15; ++i) g.setFunction(n - 15 + i, 8, bit(i));
  g.setFunction(n - 8, 8, true);  // the dark module
}

void WriteVersion(TModuleGrid& g, int version) {
  if (version < 7) return;
  const uint32_t bits = VersionWord(version);
  for (int i = 0; i < 18; ++i) {
    const bool b = ((bits >> i) & 1) != 0;
    // The bits fill two 6 by 3 areas that mirror each other across the diagonal, beside the
    // top-right and bottom-left finders.
    const int a = g.size - 11 + i % 3, c = i / 3;
    g.setFunction(c, a, b);
    g.setFunction(a, c, b);
  }
}

TModuleGrid QrDrawFunctionPatterns(int version) {
  TModuleGrid g(17 + 4 * version);
  const int n = g.size;
  // Timing lines come first and run the full length; the finders then overwrite their ends.
  for (int i = 0; i < n; ++i) {
    g.setFunction(6, i, i % 2 == 0);
    g.setFunction(i, 6, i % 2 == 0);
  }
  DrawFinder(g, 3, 3);
  DrawFinder(g, 3, n - 4);
  DrawFinder(g, n - 4, 3);
  const std::vector<int> pos = AlignmentCoordinates(version);
  const int count = static_cast<int>(pos.size());
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j) {
      // These three pairs would land on the finders. Version 7 has three coordinates, so 9 pairs
      // leave 6 patterns.
      if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0)) continue;
      for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
          g.setFunction(pos[i] + dr, pos[j] + dc, std::max(std::abs(dr), std::abs(dc)) != 1);
    }
  WriteFormat(g, 0, 0);  // reserves the areas; the real word is written per mask
  WriteVersion(g, version);
  return g;
}

void QrPlaceData(TModuleGrid& g, const std::vector<uint8_t>& codewords, int mask) {
  const std::size_t totalBits = codewords.size() * 8;
  std::size_t i = 0;
  const int n = g.size;
  for (int right = n - 1; right >= 1; right -= 2) {
    // Column 6 is the vertical timing line. Stepping to 5 makes the remaining pairs 5-4, 3-2 and
    // 1-0.
    if (right == 6) right = 5;
    // Gives the zigzag from the column number alone. In version 1, column 20 goes up, 18 down, 8
    // up, and 5 down after the skip, so the directions still alternate.
    const bool upward = ((right + 1) & 2) == 0;
    for (int vert = 0; vert < n; ++vert) {
      const int row = upward ? n - 1 - vert : vert;
      for (int j = 0; j < 2; ++j) {
        const int col = right - j;
        const std::size_t at = std::size_t(row) * n + col;
        if (g.isFunction[at]) continue;
        // Free modules left over after the last codeword count as 0 bits, but are masked like the
        // others.
        bool bit = false;
        if (i < totalBits) {
          bit = ((codewords[i >> 3] >> (7 - (i & 7))) & 1) != 0;
          ++i;
        }
        g.dark[at] = bit != QrMaskBit(mask, row, col);
      }
    }
  }
}

TModuleGrid BuildWithMask(const TModuleGrid& functions, const std::vector<uint8_t>& codewords, int version,
                          uint8_t level, int mask) {
  // Starts from the unmasked pattern grid each time, so trying one mask leaves no trace in the
  // next.
  TModuleGrid g = functions;
  QrPlaceData(g, codewords, mask);
  WriteFormat(g, level, mask);
  WriteVersion(g, version);
  return g;
}

TQrCodeMatrix ToMatrix(const TModuleGrid& g) {
  TQrCodeMatrix m;
  m.Size = g.size;
  m.Modules.assign(g.size, std::vector<bool>(g.size));
  for (int r = 0; r < g.size; ++r)
    for (int c = 0; c < g.size; ++c) m.Modules[r][c] = g.dark[std::size_t(r) * g.size + c];
  return m;
}

// Adds up three costs: long runs of one colour, 2 by 2 blocks of one colour, and a dark share away
// from half. Lower is better.
int32_t PenaltyOf(const std::vector<uint8_t>& dark, int n) {
  auto at = [&](int r, int c) { return dark[std::size_t(r) * n + c]; };
  int32_t score = 0;
  for (int pass = 0; pass < 2; ++pass)  // rows, then columns
    for (int a = 0; a < n; ++a) {
      int run = 0;
      uint8_t colour = 0;
      for (int b = 0; b < n; ++b) {
        const uint8_t cur = pass == 0 ? at(a, b) : at(b, a);
        if (b > 0 && cur == colour) {
          ++run;
          continue;
        }
        // A run of 5 costs 3 and each further module 1 more, so 7 costs 5. The same test follows
        // the inner loop because a run reaching the edge meets no colour change.
        if (run >= 5) score += run - 2;
        run = 1;
        colour = cur;
      }
      if (run >= 5) score += run - 2;
    }
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c + 1 < n; ++c) {
      const uint8_t v = at(r, c);
      // Blocks may overlap: a 3 by 3 area of one colour holds four and costs 12.
      if (at(r, c + 1) == v && at(r + 1, c) == v && at(r + 1, c + 1) == v) score += 3;
    }
  int64_t darkCount = 0;
  for (uint8_t d : dark) darkCount += d;
  // Whole-number division here and in steps of 5 below: 54 percent costs nothing, 57 percent costs
  // 10. An empty grid counts as balanced.
  const int64_t percent = n > 0 ? 100 * darkCount / (int64_t(n) * n) : 50;
  return score + static_cast<int32_t>(10 * (std::llabs(percent - 50) / 5));
}

void CheckLevel(uint8_t level) {
  if (level > 3) throw EQrError("QR error-correction level out of range 0..3");
}

}  // namespace

TQrEccInfo QrEccInfo(int32_t version, uint8_t level) {
  if (version < 1 || version > kMaxVersion) throw EQrError("QR version out of range 1..20");
  CheckLevel(level);
  const int blocks = kEccBlocks[level][version - 1];
  return {kTotalCodewords[version - 1], kEccPerBlock[level][version - 1] * blocks, blocks};
}

// Subtracts the 4 mode bits and the length field, then rounds down to whole bytes. Version 1 at
// level 0 has 19 data codewords: (152 - 4 - 8) / 8 = 17 bytes.
int32_t QrByteCapacity(int32_t version, uint8_t level) {
  const TQrEccInfo info = QrEccInfo(version, level);
  const int countBits = version <= 9 ? 8 : 16;
  return (8 * (info.totalCodewords - info.eccCodewords) - 4 - countBits) / 8;
}

int32_t QrChooseVersion(std::size_t byteCount, uint8_t level) {
  for (int v = 1; v <= kMaxVersion; ++v)
    if (static_cast<std::size_t>(QrByteCapacity(v, level)) >= byteCount) return v;
  return 0;
}

// Writes mode, length and bytes, highest bit first. The length is not checked against the field
// here, so the version must be one that holds the bytes, as QrChooseVersion returns.
TBitBuf QrEncodeSegment(const std::string& bytes, int32_t version) {
  TBitBuf bits;
  auto append = [&](uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
  };
  append(0b0100, 4);
  append(static_cast<uint32_t>(bytes.size()), version <= 9 ? 8 : 16);
  for (unsigned char c : bytes) append(c, 8);
  return bits;
}

std::vector<uint8_t> QrBuildCodewords(const TBitBuf& bits, int32_t version, uint8_t level) {
  const TQrEccInfo info = QrEccInfo(version, level);
  const int dataCodewords = info.totalCodewords - info.eccCodewords;
  const std::size_t capacity = static_cast<std::size_t>(dataCodewords) * 8;
  if (bits.size() > capacity) throw EQrError("QR data longer than the version holds");
  TBitBuf stream = bits;
  // Up to four zero bits end the data, fewer when less room is left, then zeros fill the last
  // byte. One byte "A" in version 1 takes 20 bits, grows to 24 and gives 0x40, 0x14, 0x10.
  stream.resize(stream.size() + std::min<std::size_t>(4, capacity - stream.size()), false);
  stream.resize((stream.size() + 7) / 8 * 8, false);
  std::vector<uint8_t> data(stream.size() / 8);
  for (std::size_t i = 0; i < stream.size(); ++i)
    if (stream[i]) data[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  // The XOR flips pad between 0xEC and 0x11 until the data codewords are full.
  for (uint8_t pad = 0xEC; data.size() < static_cast<std::size_t>(dataCodewords); pad ^= 0xEC ^ 0x11)
    data.push_back(pad);

  const int blocks = info.blocks, eccLen = info.eccCodewords / blocks;
  // Blocks differ by at most one codeword, the shorter ones first. Version 5 at level 2 has 62
  // data codewords in 4 blocks: 15, 15, 16, 16.
  const int shortLen = dataCodewords / blocks, shortBlocks = blocks - dataCodewords % blocks;
  const std::vector<uint8_t> generator = QrGeneratorPoly(eccLen);
  std::vector<std::vector<uint8_t>> dataBlocks, eccBlocks;
  for (int b = 0, k = 0; b < blocks; ++b) {
    const int len = shortLen + (b < shortBlocks ? 0 : 1);
    dataBlocks.emplace_back(data.begin() + k, data.begin() + k + len);
    eccBlocks.push_back(QrReedSolomonRemainder(dataBlocks.back(), generator));
    k += len;
  }
  std::vector<uint8_t> out;
  out.reserve(info.totalCodewords);
  // Runs one index past the short length to collect the last codeword of the longer blocks; the
  // size test skips the short ones.
  for (int i = 0; i <= shortLen; ++i)
    for (const auto& blk : dataBlocks)
      if (i < static_cast<int>(blk.size())) out.push_back(blk[i]);
  for (int i = 0; i < eccLen; ++i)
    for (const auto& blk : eccBlocks) out.push_back(blk[i]);
  return out;
}

std::vector<uint8_t> QrGeneratorPoly(int32_t degree) {
  if (degree < 1 || degree > 255) throw EQrError("QR generator degree out of range");
  std::vector<uint8_t> result(degree);
  result[degree - 1] = 1;
  uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    // Multiplies the polynomial by (x + root) in place. Going upwards matters: result[j + 1] must
    // still hold its old value when it is added. Degree 2 goes from 0, 1 to 1, 1 and then to 3, 2.
    for (int j = 0; j < degree; ++j) {
      result[j] = GfMul(result[j], root);
      if (j + 1 < degree) result[j] ^= result[j + 1];
    }
    root = GfMul(root, 2);
  }
  return result;
}

// Long division kept in a register as long as the generator, which must not be empty because
// front() is read for each byte. Empty data gives all zeros.
std::vector<uint8_t> QrReedSolomonRemainder(const std::vector<uint8_t>& data, const std::vector<uint8_t>& generator) {
  std::vector<uint8_t> rem(generator.size());
  for (uint8_t b : data) {
    const uint8_t factor = b ^ rem.front();
    rem.erase(rem.begin());
    rem.push_back(0);
    for (std::size_t i = 0; i < rem.size(); ++i) rem[i] ^= GfMul(generator[i], factor);
  }
  return rem;
}

bool QrMaskBit(int32_t mask, int32_t i, int32_t j) {
  switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    // True means the module is flipped. The sum in mask 5 is zero only when i * j is divisible by
    // 6. An unknown mask flips nothing.
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    default: return false;
  }
}

int32_t QrPenalty(const TQrCodeMatrix& m) {
  std::vector<uint8_t> dark;
  dark.reserve(std::size_t(m.Size) * m.Size);
  for (const auto& row : m.Modules)
    for (bool d : row) dark.push_back(d);
  return PenaltyOf(dark, m.Size);
}

TQrCodeMatrix QrBuildMatrix(const std::vector<uint8_t>& codewords, int32_t version, uint8_t level, int32_t mask) {
  const TQrEccInfo info = QrEccInfo(version, level);
  if (codewords.size() != static_cast<std::size_t>(info.totalCodewords))
    throw EQrError("QR codeword count does not match the version");
  const TModuleGrid functions = QrDrawFunctionPatterns(version);
  // A mask outside 0..7, not just -1, leads to the search below.
  if (mask >= 0 && mask <= 7) return ToMatrix(BuildWithMask(functions, codewords, version, level, mask));
  int best = 0;
  int32_t bestPenalty = 0;
  for (int k = 0; k < 8; ++k) {
    const int32_t p = PenaltyOf(BuildWithMask(functions, codewords, version, level, k).dark, functions.size);
    // The strict comparison keeps the lower mask on a tie.
    if (k == 0 || p < bestPenalty) best = k, bestPenalty = p;
  }
  return ToMatrix(BuildWithMask(functions, codewords, version, level, best));
}

TQrCodeMatrix QrEncodeText(const std::string& text, uint8_t level) {
  CheckLevel(level);
  const int version = QrChooseVersion(text.size(), level);
  if (version == 0)
    throw EQrError("Text too long for QR (bytes=" + std::to_string(text.size()) + ", ecc=" + std::to_string(level) +
                   ")");
  return QrBuildMatrix(QrBuildCodewords(QrEncodeSegment(text, version), version, level), version, level);
}
