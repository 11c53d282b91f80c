#pragma once
// Shared helpers of the PDF writer's tests: fixture and system font paths, a reader of
// sfnt directories independent of the code under test, and child processes.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "page/model/value_types.h"
#include "pdf/pdf_error.h"
#include "support/png_write.h"

std::string FixturePath(const std::string& name);
std::string SyntheticFontPath();
TPdfBytes SyntheticFontBytes();
// Debian font files the tests rely on.
constexpr const char* kWqyZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr const char* kUming = "/usr/share/fonts/truetype/arphic/uming.ttc";
constexpr const char* kUkai = "/usr/share/fonts/truetype/arphic/ukai.ttc";
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuMath = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";

TPdfBytes ReadBytes(const std::string& path);
inline std::string Text(const TPdfBytes& b) { return std::string(b.begin(), b.end()); }
inline TIntegerArea Area(int32_t l, int32_t t, int32_t r, int32_t b) {
  TIntegerArea a;
  a.left = l, a.top = t, a.right = r, a.bottom = b;
  return a;
}
// RGB images written by libjpeg (rows top down, 3 bytes a pixel); WritePngRgb writes PNG.
TPdfBytes WriteJpegRgb(int width, int height, const TPdfBytes& rgb, bool progressive = false);
void WriteBytes(const std::string& path, const TPdfBytes& bytes);

uint32_t BE32(const TPdfBytes& b, std::size_t at);
uint16_t BE16(const TPdfBytes& b, std::size_t at);
void PutBE16(TPdfBytes& b, std::size_t at, uint16_t v);
void PutBE32(TPdfBytes& b, std::size_t at, uint32_t v);

struct TTestTable {
  std::size_t Record = 0;  // offset of the directory record
  uint32_t Checksum = 0, Offset = 0, Length = 0;
};
// The directory of a single-face font file, tag → record, in file order too.
struct TTestSfnt {
  std::vector<std::string> Order;
  std::map<std::string, TTestTable> Tables;
};
TTestSfnt ReadSfntDirectory(const TPdfBytes& font);

// A PDF file read through its cross-reference table (which must be well formed: one
// 20-byte entry per object, each offset at its "N 0 obj\n"): every object's text up to
// the next object or the table, the order of the objects in the file, the trailer.
struct TParsedPdf {
  std::map<int, std::string> Objects;
  std::vector<int> FileOrder;
  uint64_t XrefOffset = 0;
  std::string Trailer;  // from "trailer\n" to the end
};
TParsedPdf ParsePdf(const std::string& file);

// The text of the EVEKPdfError the call raises; "" when it raises none.
std::string ErrorOf(const std::function<void()>& call);

// Output and exit status of a shell command.
int RunCommand(const std::string& command, std::string& output);
std::string Python3();
// Runs a command with its standard output and error output kept apart; the exit status.
int RunTool(const std::string& command, std::string& out, std::string& err);
