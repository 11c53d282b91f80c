/*
 * Gives the table file tests a fixed clock, helpers that save and load tables through files, and a
 * check by a Python script run as a child process. PeerCheck and PeerCraft build a shell command
 * and hand it to Run, which gathers the output; both treat a non-zero status as a test failure.
 * Fingerprint and Reseal work on image bytes in memory.
 */
#include "support/test_paths.h"
#include "wqf_support.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/datetime.h"

namespace {
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }
std::string PeerScript() { return std::string(QhTestSourceDir()) + "/tests/peer/wqf_file.py"; }

// Returns the wait status from pclose, not the exit code: a script that exits with 1 gives 256. -1
// also stands for a failed popen.
int Run(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p);
}
}  // namespace

void WqfTest::SetUp() {
  SheetTest::SetUp();
  SetNowForTest([] { return EncodeDateTime(2024, 5, 6, 7, 8, 9); });
}

void WqfTest::TearDown() {
  SetNowForTest(nullptr);
  SheetTest::TearDown();
}

std::string WqfTest::save(TExcelTable& t, const std::string& name, const std::string& filename) {
  TMemoryStream ms;
  EXPECT_TRUE(t.getTableMemoryStream(&ms, true, filename));
  const std::string path = dir.file(name);
  WriteWholeFile(path, std::string(ms.Bytes().begin(), ms.Bytes().end()));
  return path;
}

std::string WqfTest::load(TExcelTable& t, const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  TMemoryStream ms(TBytes(bytes.begin(), bytes.end()));
  return t.loadFromStream(&ms);
}

nlohmann::json PeerCheck(const std::string& path) {
  std::string out;
  const int rc = Run(Python() + " " + PeerScript() + " check '" + path + "' 2>&1", out);
  EXPECT_EQ(rc, 0) << "the Python reader rejects " << path << ": " << out;
  // EXPECT_EQ does not leave the function, so error text must be kept away from the parser, which
  // would throw on it.
  if (rc != 0) return nlohmann::json::object();
  return nlohmann::json::parse(out);
}

void PeerCraft(const std::string& kind, const std::string& in, const std::string& out) {
  std::string text;
  const int rc = Run(Python() + " " + PeerScript() + " craft " + kind + " '" + in + "' '" + out + "' 2>&1", text);
  ASSERT_EQ(rc, 0) << kind << ": " << text;
}

std::string Fingerprint(TExcelTable& t) {
  TMemoryStream ms;
  t.getTableMemoryStream(&ms, false, "fingerprint");
  std::string f(ms.Bytes().begin(), ms.Bytes().end());
  f += "|" + t.FFileName + "|" + std::to_string(t.FSI);
  for (const auto& s : t.FSheets) f += "|" + std::to_string(s.FHand);
  return f;
}

// The digest covers the bytes after the header and is stored as four 8-byte groups, each reversed:
// for g = 1, b = 0, byte 48 takes md[15]. An image shorter than the header is left as it is.
void Reseal(TBytes& image) {
  if (image.size() < kWqfHeaderSize) return;
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(image.data() + kWqfHeaderSize, image.size() - kWqfHeaderSize, md);
  for (size_t g = 0; g < 4; ++g)
    for (size_t b = 0; b < 8; ++b) image[40 + 8 * g + b] = md[8 * g + 7 - b];
  std::fill(image.begin() + 72, image.begin() + 104, 0);
}
