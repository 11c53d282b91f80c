/*
 * Assembles zip packages in memory, byte by byte, so that tests can feed the reader both proper
 * and deliberately wrong files. CraftZip writes a local header and body per entry while noting
 * offsets and sizes, then builds the central directory from those notes and closes with the end
 * record. MakePackage wraps it for ordinary deflated parts, and WorkbookParts supplies the XML
 * parts for such a package.
 */
#include "package_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace {

// Zip fields are little-endian, so the low byte goes first; bits above 16 are dropped.
void put16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// One deflate state for every entry of a package: setting one up costs more than a small part.
class TDeflater {
 public:
  TDeflater() {
    // The negative window size selects raw deflate with no zlib header or checksum, which is what
    // a zip entry holds.
    if (deflateInit2(&FZ, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
  }
  ~TDeflater() { deflateEnd(&FZ); }
  std::string operator()(const std::string& data) {
    // Clears the previous entry's state and sets total_out back to 0, which the final resize
    // relies on.
    deflateReset(&FZ);
    // deflateBound gives the worst-case size, so a single call with Z_FINISH can complete the
    // stream.
    std::string out(deflateBound(&FZ, data.size()), '\0');
    FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    FZ.avail_in = static_cast<uInt>(data.size());
    FZ.next_out = reinterpret_cast<Bytef*>(out.data());
    FZ.avail_out = static_cast<uInt>(out.size());
    deflate(&FZ, Z_FINISH);
    out.resize(FZ.total_out);
    return out;
  }

 private:
  z_stream FZ{};
};

struct TWritten {
  uint32_t offset, crc, compressed, size;
  uint16_t method;
};

// The fields the local and the central header share: version needed to extract through the
// extra field's length.
void putCommon(std::string& s, const TWritten& w, const std::string& name) {
  put16(s, 20);
  put16(s, 0x0800);  // UTF-8 names
  put16(s, w.method);
  put16(s, 0);
  // The DOS date packs month and day as month * 32 + day, so 0x21 is month 1, day 1; zero would be
  // no valid date.
  put16(s, 0x21);
  put32(s, w.crc);
  put32(s, w.compressed);
  put32(s, w.size);
  put16(s, uint32_t(name.size()));
  put16(s, 0);
}

}  // namespace

std::string CraftZip(const std::vector<TRawZipEntry>& AEntries) {
  std::string zip, central;
  std::vector<TWritten> written;
  TDeflater rawDeflate;
  for (const TRawZipEntry& e : AEntries) {
    if (e.shareWith >= 0) {
      // Copies the record of an earlier entry and writes no data, so the directory will list a
      // second name at the same offset. The index must point backwards, or at() throws; pushing a
      // record here keeps written in step with AEntries.
      written.push_back(written.at(size_t(e.shareWith)));
      continue;
    }
    std::string body = e.deflate ? rawDeflate(e.data) : e.data;
    // Overwrites four bytes from a third of the way in, for instance bytes 4 to 7 of 12. The
    // length is unchanged, and more than 4 bytes are needed for the range to fit.
    if (e.damage && body.size() > 4)
      for (size_t i = body.size() / 3; i < body.size() / 3 + 4; ++i) body[i] = char(0xFF);
    // The offset is taken before the header is appended. The checksum covers the undamaged,
    // uncompressed data, and a declared size replaces only the uncompressed size.
    TWritten w{uint32_t(zip.size()), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()))),
               uint32_t(body.size()), e.declaredSize.value_or(uint32_t(e.data.size())), uint16_t(e.deflate ? 8 : 0)};
    put32(zip, 0x04034b50);
    putCommon(zip, w, e.name);
    zip += e.name + body;
    written.push_back(w);
  }
  for (size_t i = 0; i < AEntries.size(); ++i) {
    const TWritten& w = written[i];
    const std::string& name = AEntries[i].name;
    put32(central, 0x02014b50);
    put16(central, 20);  // made by
    putCommon(central, w, name);
    put16(central, 0);  // comment
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, w.offset);
    central += name;
  }
  // Must be read before the directory is appended, since the end record points to its start.
  const uint32_t centralAt = uint32_t(zip.size());
  zip += central;
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  // The count appears twice, for this disk and in total; both are 16-bit fields, so 65535 entries
  // is the limit.
  put16(zip, uint32_t(AEntries.size()));
  put16(zip, uint32_t(AEntries.size()));
  put32(zip, uint32_t(central.size()));
  put32(zip, centralAt);
  put16(zip, 0);
  return zip;
}

std::string MakePackage(const std::vector<std::pair<std::string, std::string>>& AParts) {
  std::vector<TRawZipEntry> entries;
  for (const auto& [name, data] : AParts) entries.push_back({name, data});
  return CraftZip(entries);
}

// Names and bodies go in as they are, so callers must pass text already escaped for XML. Shared
// strings and styles are left out when empty, and no relationship parts are made.
std::vector<std::pair<std::string, std::string>> WorkbookParts(const std::vector<std::string>& ASheetNames,
                                                               const std::vector<std::string>& ASheetBodies,
                                                               const std::string& ASharedStrings,
                                                               const std::string& AStyles) {
  std::string sheets;
  for (size_t i = 0; i < ASheetNames.size(); ++i)
    sheets += "<sheet name=\"" + ASheetNames[i] + "\" sheetId=\"" + std::to_string(i + 1) + "\"/>";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook><sheets>" + sheets + "</sheets></workbook>"}};
  if (!ASharedStrings.empty()) parts.push_back({"xl/sharedStrings.xml", "<sst>" + ASharedStrings + "</sst>"});
  if (!AStyles.empty()) parts.push_back({"xl/styles.xml", "<styleSheet>" + AStyles + "</styleSheet>"});
  for (size_t i = 0; i < ASheetBodies.size(); ++i)
    parts.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                     "<?xml version=\"1.0\"?><worksheet>" + ASheetBodies[i] + "</worksheet>"});
  return parts;
}
