#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <sstream>
#include <thread>

#include "page/model/model_draw.h"
#include "page/model/qr_code.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace {

std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  unsigned v;
  while (in >> std::hex >> v) out.push_back(static_cast<uint8_t>(v));
  return out;
}

std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Texts over the capacity edges, levels and versions the decoders check.
struct TextCase {
  std::string text;
  uint8_t level;
  int version;
};

std::vector<TextCase> SymbolCases() {
  return {
      {"HELLO", 1, 1},
      {std::string(14, 'a'), 1, 1},
      {std::string(15, 'b'), 1, 2},
      {"青禾簿记账凭证打印测试", 1, 3},  // 11 CJK characters, 33 bytes
      {"https://example.com/voucher?id=12345&book=7", 0, 3},
      {std::string(60, 'Q'), 3, 7},
      {std::string(180, 'x'), 1, 9},
      {std::string(181, 'y'), 1, 10},
      {"会计凭证 " + std::string(100, '9'), 2, 9},
      {std::string(666, 'z'), 1, 20},
      {std::string(858, 'L'), 0, 20},
  };
}

std::string ToHex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += d[c >> 4], out += d[c & 15];
  return out.empty() ? "-" : out;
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
  EXPECT_EQ(codewords, Hex("40 54 84 54 C4 C4 F0 EC 11 EC 11 EC 11 EC 11 EC "
                           "23 73 23 99 EC 08 C9 F7 37 DF"));
}

TEST(QrEncoder, VersionChoiceAndCapacity) {
  EXPECT_EQ(QrByteCapacity(1, 1), 14);
  EXPECT_EQ(QrByteCapacity(9, 1), 180);
  EXPECT_EQ(QrByteCapacity(10, 1), 213);
  EXPECT_EQ(QrByteCapacity(20, 1), 666);
  struct Case { std::size_t bytes; uint8_t level; int version; };
  const Case cases[] = {{0, 1, 1},     {14, 1, 1},   {15, 1, 2},  {30, 1, 3},  {180, 1, 9},
                        {181, 1, 10},  {666, 1, 20}, {667, 1, 0}, {17, 0, 1},  {7, 3, 1},
                        {8, 3, 2},     {858, 0, 20}, {859, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(QrChooseVersion(c.bytes, c.level), c.version) << c.bytes;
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
  EXPECT_EQ(info.totalCodewords - info.eccCodewords, 4 * 13 + 14);
  const TQrCodeMatrix m = QrEncodeText(std::string(60, 'Q'), 3);
  ASSERT_EQ(m.Size, 45);
  const std::string word = "000111110010010100";  // bit 17 first
  for (int i = 0; i < 18; ++i) {
    const bool bit = word[17 - i] == '1';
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
  for (int k = 1; k < 8; ++k)
    if (QrPenalty(QrBuildMatrix(cw, version, 2, k)) < QrPenalty(QrBuildMatrix(cw, version, 2, best))) best = k;
  EXPECT_EQ(Flatten(QrEncodeText(text, 2)), Flatten(QrBuildMatrix(cw, version, 2, best)));
}

TEST(QrEncoder, ThreadsEncodeTheSameSymbol) {
  const std::string want = Flatten(QrEncodeText("parallel", 1));
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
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
  WriteWholeFile(dir.file("in.txt"), input);
  const std::string script = std::string(QhTestSourceDir()) + "/tests/page/model/qr_reference.py";
  std::istringstream out(RunCapture(Python() + " '" + script + "' < '" + dir.file("in.txt") + "'"));
  std::string line;
  std::size_t i = 0;
  for (; std::getline(out, line) && i < ours.size(); ++i)
    EXPECT_EQ(line, ours[i]) << "case " << i / 8 << " mask " << i % 8;
  EXPECT_EQ(i, ours.size()) << "the reference encoder did not answer every case";
}

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(QColor(0, 0, 255));
  return img;
}

// A real decoder reads every symbol drawn.
TEST(QrDraw, DecoderReadsEverySymbol) {
  TTempDir dir;
  int n = 0;
  for (const TextCase& c : SymbolCases()) {
    const TQrCodeMatrix m = QrEncodeText(c.text, c.level);
    const int px = (m.Size + 8) * 4;
    QImage img = Canvas(px, px);
    {
      QPainter painter(&img);
      DrawQrMatrix(&painter, TRectF{0, 0, float(px), float(px)}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    }
    const std::string file = dir.file("qr" + std::to_string(n++) + ".png");
    ASSERT_TRUE(img.save(QString::fromStdString(file), "PNG"));
    EXPECT_EQ(RunCapture("zbarimg -q --raw '" + file + "' 2>/dev/null"), c.text + "\n")
        << "version " << c.version << " level " << int(c.level);
  }
}

TEST(QrDraw, Geometry) {
  const TQrCodeMatrix m = QrEncodeText("HELLO", 1);
  ASSERT_EQ(m.Size, 21);
  QImage img = Canvas(300, 210);
  {
    QPainter painter(&img);
    painter.setOpacity(0.5);  // symbols are always drawn opaque
    DrawQrMatrix(&painter, TRectF{0, 0, 290, 200}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(painter.opacity(), 0.5);
  }
  const QRgb blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
  // Square of side 200 from x 45 to 245; the first finder starts at 45 + 4 * 200 / 29 - 0.25 = 72.34.
  EXPECT_EQ(img.pixel(44, 10), blue);
  EXPECT_EQ(img.pixel(45, 10), white);
  EXPECT_EQ(img.pixel(244, 10), white);
  EXPECT_EQ(img.pixel(245, 10), blue);
  EXPECT_EQ(img.pixel(100, 0), white);
  EXPECT_EQ(img.pixel(100, 199), white);
  EXPECT_EQ(img.pixel(100, 200), blue);
  // Edges round to whole pixels: 72.34 starts at pixel 72 only because of the 0.25 growth.
  EXPECT_EQ(img.pixel(71, 40), white);
  EXPECT_EQ(img.pixel(72, 40), black);
  EXPECT_EQ(img.pixel(40, 71), blue);
  EXPECT_EQ(img.pixel(80, 26), white);
  EXPECT_EQ(img.pixel(80, 27), black);

  // A negative margin draws as 0: the finder then starts at the square's corner.
  QImage zero = Canvas(300, 210), negative = Canvas(300, 210);
  {
    QPainter a(&zero), b(&negative);
    DrawQrMatrix(&a, TRectF{0, 0, 290, 200}, m, 0, 0xFF000000u, 0xFFFFFFFFu);
    DrawQrMatrix(&b, TRectF{0, 0, 290, 200}, m, -3, 0xFF000000u, 0xFFFFFFFFu);
  }
  EXPECT_EQ(zero, negative);
  EXPECT_EQ(zero.pixel(46, 1), black);
}

TEST(QrDraw, NothingDrawnWithoutCanvasRectOrSymbol) {
  const TQrCodeMatrix m = QrEncodeText("HELLO", 1);
  const QImage before = Canvas(50, 50);
  QImage img = before;
  {
    QPainter painter(&img);
    DrawQrMatrix(&painter, TRectF{10, 10, 10, 40}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    DrawQrMatrix(&painter, TRectF{10, 10, 40, 5}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    DrawQrMatrix(&painter, TRectF{40, 40, 10, 10}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
    DrawQrMatrix(&painter, TRectF{0, 0, 50, 50}, TQrCodeMatrix(), 4, 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_THROW(DrawQrCode(&painter, TRectF{0, 0, 50, 50}, std::string(700, 'a'), 1, 4, 0xFF000000u, 0xFFFFFFFFu),
                 EQrError);
  }
  DrawQrMatrix(nullptr, TRectF{0, 0, 50, 50}, m, 4, 0xFF000000u, 0xFFFFFFFFu);
  DrawQrCode(nullptr, TRectF{0, 0, 50, 50}, "x", 1, 4, 0xFF000000u, 0xFFFFFFFFu);
  EXPECT_EQ(img, before);
  {
    QPainter painter(&img);
    DrawQrCode(&painter, TRectF{0, 0, 50, 50}, "x", 1, 4, 0xFF000000u, 0xFFFFFFFFu);
  }
  EXPECT_NE(img, before);
}

}  // namespace
