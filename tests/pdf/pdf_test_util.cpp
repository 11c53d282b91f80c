#include "support/test_paths.h"
#include "pdf_test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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

uint32_t BE32(const TPdfBytes& b, std::size_t at) {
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
    const std::size_t rec = 12 + 16 * std::size_t(i);
    const std::string tag(font.begin() + static_cast<std::ptrdiff_t>(rec), font.begin() + static_cast<std::ptrdiff_t>(rec + 4));
    out.Order.push_back(tag);
    out.Tables[tag] = {rec, BE32(font, rec + 4), BE32(font, rec + 8), BE32(font, rec + 12)};
  }
  return out;
}

int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
