/*
 * Supplies PDF tests with file access, JPEG encoding, big-endian fields, child processes and a
 * strict reader of PDF structure. The functions keep no state between calls and pass whole buffers
 * or strings. ReadSfntDirectory builds on BE16 and BE32, and both command runners go through
 * runPiped. The readers report bad input by throwing, the runners through their return value.
 */
#include "support/test_paths.h"
#include "pdf_test_util.h"

#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <stdexcept>

std::string FixturePath(const std::string& name) { return std::string(QhTestSourceDir()) + "/tests/fixtures/" + name; }
std::string SyntheticFontPath() { return FixturePath("qh_synthetic.ttf"); }
TPdfBytes SyntheticFontBytes() { return ReadBytes(SyntheticFontPath()); }

TPdfBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return TPdfBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const TPdfBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TPdfBytes WriteJpegRgb(int width, int height, const TPdfBytes& rgb, bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and may replace it as it grows, so mem and size are final
  // only after jpeg_finish_compress, and the caller must free mem.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so it is set first; they also reset the scan script, so
  // progressive mode comes after.
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // rgb must hold width * height * 3 bytes, as rows are addressed without a bounds check.
    JSAMPROW r = const_cast<JSAMPROW>(rgb.data() + std::size_t(c.next_scanline) * std::size_t(width) * 3);
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  TPdfBytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

uint32_t BE32(const TPdfBytes& b, std::size_t at) {
  // at() makes a read past the end throw std::out_of_range.
  return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}
uint16_t BE16(const TPdfBytes& b, std::size_t at) { return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1)); }
void PutBE16(TPdfBytes& b, std::size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<uint8_t>(v);
}
void PutBE32(TPdfBytes& b, std::size_t at, uint32_t v) {
  PutBE16(b, at, static_cast<uint16_t>(v >> 16));
  PutBE16(b, at + 2, static_cast<uint16_t>(v));
}

TTestSfnt ReadSfntDirectory(const TPdfBytes& font) {
  TTestSfnt out;
  const uint16_t count = BE16(font, 4);
  for (uint16_t i = 0; i < count; ++i) {
    // Records of 16 bytes follow a 12-byte header, so record 2 starts at 44: tag at 44, checksum
    // at 48, offset at 52, length at 56.
    const std::size_t rec = 12 + 16 * std::size_t(i);
    const std::string tag(font.begin() + static_cast<std::ptrdiff_t>(rec), font.begin() + static_cast<std::ptrdiff_t>(rec + 4));
    out.Order.push_back(tag);
    out.Tables[tag] = {rec, BE32(font, rec + 4), BE32(font, rec + 8), BE32(font, rec + 12)};
  }
  return out;
}

namespace {
int runPiped(const std::string& shellCommand, std::string& out) {
  out.clear();
  FILE* p = popen(shellCommand.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  // A command ended by a signal has no exit code and gives -1, like a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

int RunCommand(const std::string& command, std::string& output) { return runPiped(command + " 2>&1", output); }

int RunTool(const std::string& command, std::string& out, std::string& err) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array. The descriptor
  // is closed at once because the shell reopens the file by name.
  char errPath[] = "/tmp/qh_tool_err_XXXXXX";
  const int fd = mkstemp(errPath);
  if (fd < 0) return -1;
  close(fd);
  const int status = runPiped(command + " 2>" + errPath, out);
  std::ifstream in(errPath, std::ios::binary);
  err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(errPath);
  return status;
}

std::string Python3() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
    return "";
  } catch (const EVEKPdfError& e) {
    return e.what();
  }
}

TParsedPdf ParsePdf(const std::string& file) {
  TParsedPdf pdf;
  const auto fail = [](const std::string& why) { throw std::runtime_error("bad PDF: " + why); };
  // Searching from the back finds the last startxref.
  const std::size_t start = file.rfind("startxref\n");
  if (start == std::string::npos) fail("no startxref");
  pdf.XrefOffset = std::stoull(file.substr(start + 10));
  std::size_t at = pdf.XrefOffset;
  if (file.compare(at, 5, "xref\n") != 0) fail("startxref does not point at the table");
  at += 5;
  const std::size_t lf = file.find('\n', at);
  const std::string head = file.substr(at, lf - at);
  if (head.rfind("0 ", 0) != 0) fail("table does not start at object 0");
  const int count = std::stoi(head.substr(2));
  at = lf + 1;
  if (file.compare(at, 20, "0000000000 65535 f \n") != 0) fail("free entry");
  at += 20;
  std::vector<std::pair<uint64_t, int>> offsets;
  for (int n = 1; n < count; ++n, at += 20) {
    const std::string entry = file.substr(at, 20);
    // Ten offset digits plus these ten characters make 20. The size is tested first because
    // substr(10) throws on a shorter entry.
    if (entry.size() != 20 || entry.substr(10) != " 00000 n \n") fail("entry " + std::to_string(n));
    const uint64_t offset = std::stoull(entry.substr(0, 10));
    const std::string obj = std::to_string(n) + " 0 obj\n";
    if (file.compare(offset, obj.size(), obj) != 0) fail("offset of object " + std::to_string(n));
    offsets.emplace_back(offset, n);
  }
  if (file.compare(at, 8, "trailer\n") != 0) fail("trailer after the table");
  pdf.Trailer = file.substr(at);
  // Object numbers need not follow file order, so sorting by offset finds each object's successor.
  // With object 1 at 300, object 2 at 15 and the table at 500, object 2 spans 15 to 300 and object
  // 1 spans 300 to 500.
  std::sort(offsets.begin(), offsets.end());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const uint64_t end = i + 1 < offsets.size() ? offsets[i + 1].first : pdf.XrefOffset;
    pdf.Objects[offsets[i].second] = file.substr(offsets[i].first, end - offsets[i].first);
    pdf.FileOrder.push_back(offsets[i].second);
  }
  return pdf;
}
