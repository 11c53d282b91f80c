#include "xlsx/package.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

#include "runtime/file_info.h"
#include "runtime/strings.h"
#include "xlsx/limits.h"
#include "xlsx/xml_text.h"

namespace VEKXlsx {
namespace {

std::string entryKey(std::string_view AName) {
  return slashPath(asciiLowerCase(AName));
}

[[noreturn]] void fail(const std::string& AWhat, std::string_view AName) {
  throw std::runtime_error(AWhat + ": " + std::string(AName));
}

struct TZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

TXlsxPackage::~TXlsxPackage() {
  if (FZip) zip_discard(FZip);
}

bool TXlsxPackage::Open(const std::string& AFileName) {
  int error = 0;
  FZip = zip_open(AFileName.c_str(), ZIP_RDONLY, &error);
  if (!FZip) return false;
  const zip_int64_t count = zip_get_num_entries(FZip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(FZip, static_cast<zip_uint64_t>(i), 0);
    if (name) FEntries.emplace(entryKey(name), static_cast<uint64_t>(i));
  }
  return true;
}

std::string TXlsxPackage::ReadText(std::string_view AName) {
  const auto found = FEntries.find(entryKey(AName));
  if (!FZip || found == FEntries.end()) return {};
  const TXlsxReadLimits& limits = XlsxReadLimits();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(FZip, found->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    fail("Workbook part cannot be read", AName);
  // The declared size is checked before anything is allocated, and the bytes are counted
  // while they are inflated, since a damaged or hostile entry may declare less.
  if (st.size > limits.PartBytes) fail("Workbook part is larger than the limit", AName);
  if (FInflated + st.size > limits.InflatedBytes) fail("Workbook inflates past the limit", AName);
  std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(FZip, found->second, 0));
  if (!file) fail(std::string("Workbook part cannot be opened (") + zip_strerror(FZip) + ")", AName);
  // Sized once from the declared size so a large part is not copied while it grows; a
  // deflated entry cannot honestly inflate past about 1032 times its compressed bytes, so a
  // small entry declaring a huge size reserves no more than that.
  uint64_t expected = std::min<uint64_t>(st.size, 16u << 20);
  if (st.valid & ZIP_STAT_COMP_SIZE)
    expected = std::max(expected, std::min<uint64_t>(st.size, st.comp_size * 1100 + (1u << 16)));
  std::string data;
  data.reserve(static_cast<std::size_t>(expected));
  char buffer[1 << 16];
  uint64_t total = 0;
  while (true) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) fail(std::string("Workbook part is damaged (") + zip_file_strerror(file.get()) + ")", AName);
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > st.size) fail("Workbook part is larger than it declares", AName);
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (total != st.size) fail("Workbook part is shorter than it declares", AName);
  FInflated += total;
  return XmlValidUtf8(std::move(data));
}

}  // namespace VEKXlsx
