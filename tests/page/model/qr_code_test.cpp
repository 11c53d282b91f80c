/*
 * Checks the QR encoder from its building blocks up to whole symbols. Text becomes a segment, the
 * segment becomes codewords with error correction, and those become one matrix per mask;
 * QrEncodeText does all of this and picks version and mask itself. Results are held against worked
 * byte sequences, capacity limits and the output of a Python script run as a child process.
 * Matrices are compared as flat strings of 0 and 1.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "page/model/qr_code.h"
#include "page/model/qr_test_cases.h"
#include "runtime/hex_text.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace {

using qr_test::Python;
using qr_test::RunCapture;
using qr_test::SymbolCases;
using qr_test::TextCase;

// Reads whitespace-separated hex numbers and stops at the first token that is not one: "10 20 0C"
// gives 16, 32, 12.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  unsigned v;
  while (in >> std::hex >> v) out.push_back(static_cast<uint8_t>(v));
  return out;
}

std::string ToHex(const std::string& bytes) {
  // A dash stands for empty text, so the script's input line keeps its four space-separated
  // fields.
  if (bytes.empty()) return "-";
  return HexBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), false);
}

std::string Flatten(const TQrCodeMatrix& m) {
  std::string s;
  for (const auto& row : m.Modules)
    for (bool b : row) s += b ? '1' : '0';
  return s;
}

TEST(QrEncoder, ReedSolomonWorkedExamples) {
  EXPECT_EQ(QrReedSolomonRemainder(Hex("10 20 0C 56 61 80 EC 11 EC 11 EC 11 EC 11 EC 11"), QrGeneratorPoly(10)),
            Hex("A5 24 D4 C1 ED 36 C7 87 2C 55"));
  const std::string hello = "HELLO";
  const auto codewords = QrBuildCodewords(QrEncodeSegment(hello, 1), 1, 1);
  // Mode 4, length 05 and the bytes 48 45 4C 4C 4F, followed by a zero terminator, pack to 40 54
  // 84 54 C4 C4 F0. EC and 11 alternate up to 16 data codewords, and the last 10 are error
  // correction.
  EXPECT_EQ(codewords, Hex("40 54 84 54 C4 C4 F0 EC 11 EC 11 EC 11 EC 11 EC "
                           "23 73 23 99 EC 08 C9 F7 37 DF"));
}

TEST(QrEncoder, VersionChoiceAndCapacity) {
  // 16 data codewords are 128 bits; less 4 for the mode and 8 for the length, 116 remain, so 14
  // whole bytes. From version 10 the length field takes 16 bits.
  EXPECT_EQ(QrByteCapacity(1, 1), 14);
  EXPECT_EQ(QrByteCapacity(9, 1), 180);
  EXPECT_EQ(QrByteCapacity(10, 1), 213);
  EXPECT_EQ(QrByteCapacity(20, 1), 666);
  struct Case { std::size_t bytes; uint8_t level; int version; };
  // Pairs a limit with the next size up: 14 bytes fit version 1 and 15 need version 2. Version 0
  // means that nothing up to version 20 is large enough.
  const Case cases[] = {{0, 1, 1},     {14, 1, 1},   {15, 1, 2},  {30, 1, 3},  {180, 1, 9},
                        {181, 1, 10},  {666, 1, 20}, {667, 1, 0}, {17, 0, 1},  {7, 3, 1},
                        {8, 3, 2},     {858, 0, 20}, {859, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(QrChooseVersion(c.bytes, c.level), c.version) << c.bytes;
  // 11 characters of 3 UTF-8 bytes make 33 bytes, which needs version 3, so 29 modules a side.
  EXPECT_EQ(QrEncodeText("青禾簿记账凭证打印测试", 1).Size, 17 + 4 * 3);
  EXPECT_EQ(QrEncodeText("", 1).Size, 21);
  try {
    QrEncodeText(std::string(667, 'a'), 1);
    FAIL() << "no exception";
  } catch (const EQrError& e) {
    EXPECT_STREQ(e.what(), "Text too long for QR (bytes=667, ecc=1)");
  }
  EXPECT_THROW(QrEccInfo(0, 1), EQrError);
  try {
    QrEccInfo(21, 1);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "QR version out of range 1..20");
  }
}

TEST(QrEncoder, Version7LevelHBlocksAndVersionWord) {
  const TQrEccInfo info = QrEccInfo(7, 3);
  EXPECT_EQ(info.blocks, 5);
  EXPECT_EQ(info.eccCodewords, 5 * 26);
  // 66 data codewords split unevenly: four blocks of 13 and one of 14.
  EXPECT_EQ(info.totalCodewords - info.eccCodewords, 4 * 13 + 14);
  const TQrCodeMatrix m = QrEncodeText(std::string(60, 'Q'), 3);
  ASSERT_EQ(m.Size, 45);
  const std::string word = "000111110010010100";  // bit 17 first
  for (int i = 0; i < 18; ++i) {
    // The string starts with bit 17, so bit i is at position 17 - i.
    const bool bit = word[17 - i] == '1';
    // Bit 0 maps to a=34, b=0 and bit 17 to a=36, b=5; the second area is the first with row and
    // column swapped.
    const int a = m.Size - 11 + i % 3, b = i / 3;
    EXPECT_EQ(m.Modules[b][a], bit) << "top-right area, bit " << i;
    EXPECT_EQ(m.Modules[a][b], bit) << "bottom-left area, bit " << i;
  }
}

TEST(QrEncoder, MaskChoiceIsLowestPenalty) {
  const std::string text = "Qinghe penalty check";
  const int version = QrChooseVersion(text.size(), 2);
  const auto cw = QrBuildCodewords(QrEncodeSegment(text, version), version, 2);
  int best = 0;
  // The strict comparison keeps the lower mask number on a tie, so the encoder has to settle ties
  // the same way.
  for (int k = 1; k < 8; ++k)
    if (QrPenalty(QrBuildMatrix(cw, version, 2, k)) < QrPenalty(QrBuildMatrix(cw, version, 2, best))) best = k;
  EXPECT_EQ(Flatten(QrEncodeText(text, 2)), Flatten(QrBuildMatrix(cw, version, 2, best)));
}

TEST(QrEncoder, ThreadsEncodeTheSameSymbol) {
  const std::string want = Flatten(QrEncodeText("parallel", 1));
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  // got has its full size before the threads start, so each reference stays valid and each thread
  // writes only its own element.
  for (auto& g : got) threads.emplace_back([&g] { g = Flatten(QrEncodeText("parallel", 1)); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

// Module by module against an independent encoder given the same bytes, version, level and mask.
TEST(QrEncoder, MatchesIndependentEncoderUnderEveryMask) {
  TTempDir dir;
  auto cases = SymbolCases();
  cases.push_back({"", 1, 1});
  std::string input;
  std::vector<std::string> ours;
  for (const TextCase& c : cases) {
    ASSERT_EQ(QrChooseVersion(c.text.size(), c.level), c.version) << c.text.size();
    const auto cw = QrBuildCodewords(QrEncodeSegment(c.text, c.version), c.version, c.level);
    for (int mask = 0; mask < 8; ++mask) {
      input += ToHex(c.text) + " " + std::to_string(c.version) + " " + std::to_string(c.level) + " " +
               std::to_string(mask) + "\n";
      ours.push_back(Flatten(QrBuildMatrix(cw, c.version, c.level, mask)));
    }
  }
  // RunCapture opens the command for reading only, so the script's input comes from a file through
  // shell redirection.
  WriteWholeFile(dir.file("in.txt"), input);
  const std::string script = std::string(QhTestSourceDir()) + "/tests/page/model/qr_reference.py";
  std::istringstream out(RunCapture(Python() + " '" + script + "' < '" + dir.file("in.txt") + "'"));
  std::string line;
  std::size_t i = 0;
  for (; std::getline(out, line) && i < ours.size(); ++i)
    EXPECT_EQ(line, ours[i]) << "case " << i / 8 << " mask " << i % 8;
  // Also catches a script that failed to start, since empty output leaves i at 0.
  EXPECT_EQ(i, ours.size()) << "the reference encoder did not answer every case";
}

}  // namespace
