/*
 * Reduces font names to short keys and finds a font file on disk for the built-in ones.
 * ResolveSystemFontFile expects a key in the form NormalizeFontAlias returns, takes its candidate
 * names from a fixed table and tries them place by place until isGlyfFontFile accepts one. The
 * places come from the environment at each call, unless gSearchForTest holds a replacement; that
 * variable is process-wide and has no lock.
 */
#include "pdf/pdf_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "runtime/file_info.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"

namespace fs = std::filesystem;

std::string NormalizeFontAlias(std::string_view AAlias) {
  const std::string_view t = TrimBlanks(AAlias);
  if (t.empty()) return "song";
  // The Chinese names match as prefixes, so a longer name starting with 宋体 also gives "song". The
  // Latin names below must match whole: " SimHei " becomes "simhei" and gives "hei", while "Arial"
  // falls through as "arial".
  if (t.starts_with("宋体")) return "song";
  if (t.starts_with("仿宋")) return "fangsong";
  if (t.starts_with("黑体")) return "hei";
  const std::string lower = asciiLowerCase(t);
  if (lower == "simsun" || lower == "song" || lower == "songti") return "song";
  if (lower == "fangsong" || lower == "simfang" || lower == "fs") return "fangsong";
  if (lower == "simhei" || lower == "hei" || lower == "heiti" || lower == "black") return "hei";
  return lower;
}

bool ParseBoolText(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  // Every other text, blank included, counts as false.
  return t == "1" || asciiSameText(t, "true") || asciiSameText(t, "yes") || t == "是";
}

namespace {
std::optional<TPdfFontSearch> gSearchForTest;

// Candidates of one key, best first; the order decides which font wins when several are installed.
struct TKeyFiles {
  std::string_view Key;
  std::vector<std::string_view> Windows;  // by name, in order
  std::vector<std::string_view> Debian;   // relative to a font folder, in order
};

const std::vector<TKeyFiles>& keyFiles() {
  // Names are compared case-sensitively below the font folders, hence the two spellings of some
  // files. Later entries can be another typeface, such as simsun.ttc for "fangsong".
  static const std::vector<TKeyFiles> files = {
      {"song",
       {"simsun.ttc", "simsun.ttf", "SimSun.ttc", "msyh.ttc"},
       {"truetype/arphic/uming.ttc", "truetype/wqy/wqy-zenhei.ttc"}},
      {"fangsong",
       {"simfang.ttf", "SIMFANG.TTF", "simsun.ttc"},
       {"truetype/arphic/ukai.ttc", "truetype/arphic/uming.ttc", "truetype/wqy/wqy-zenhei.ttc"}},
      {"hei", {"simhei.ttf", "SIMHEI.TTF", "msyhbd.ttc", "msyh.ttc"}, {"truetype/wqy/wqy-zenhei.ttc"}},
  };
  return files;
}

std::string joinPath(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// A TrueType file, or a collection whose first face is one: what the subsetter reads.
bool isGlyfFontFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return false;
  // Reads a big-endian 32-bit value; a file too short for it fails here and is rejected.
  auto u32At = [&](long at, uint32_t& v) {
    uint8_t b[4];
    if (std::fseek(f.get(), at, SEEK_SET) != 0 || std::fread(b, 1, 4, f.get()) != 4) return false;
    v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
  };
  uint32_t tag = 0;
  if (!u32At(0, tag)) return false;
  // In a collection the face count is at offset 8 and the first face's offset at 12. The tag is
  // read again from that face, so the final test serves both kinds of file. The upper limit keeps
  // the offset positive where long has 32 bits.
  if (tag == 0x74746366 /* "ttcf" */) {
    uint32_t count = 0, first = 0;
    if (!u32At(8, count) || count == 0 || !u32At(12, first) || first > 0x7FFFFFFF || !u32At(long(first), tag)) return false;
  }
  return tag == 0x00010000 || tag == 0x74727565 /* "true" */;
}

// The first file of each wanted name below folder, walking sorted entries depth first
// without following links to folders.
void findBelow(const std::string& folder, const std::vector<std::string_view>& names,
               std::map<std::string, std::string, std::less<>>& found) {
  // A folder that is missing or can't be read gives no entries instead of an exception.
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec))
    entries.push_back(*it);
  // Directory iteration has no defined order; sorting makes the same file win on every run.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  for (const auto& e : entries) {
    std::error_code ec2;
    // Skipping linked folders also keeps a link to a parent from recursing without end.
    if (e.is_directory(ec2) && !e.is_symlink(ec2)) {
      findBelow(e.path().string(), names, found);
    } else {
      const std::string name = e.path().filename().string();
      if (std::find(names.begin(), names.end(), name) != names.end() && !found.count(name))
        found.emplace(name, e.path().string());
    }
  }
}
}  // namespace

TPdfFontSearch DefaultPdfFontSearch() {
  TPdfFontSearch s;
  if (const char* root = std::getenv("SystemRoot")) s.SystemRoot = root;
  const std::string data = getLocalAppDataDir();
  if (!data.empty()) s.Folders.push_back(data + "fonts");
  if (const char* home = std::getenv("HOME"); home && *home) s.Folders.push_back(joinPath(home, ".fonts"));
  s.Folders.push_back("/usr/local/share/fonts");
  s.Folders.push_back("/usr/share/fonts");
  return s;
}

void SetPdfFontSearchForTest(std::optional<TPdfFontSearch> search) { gSearchForTest = std::move(search); }

std::string ResolveSystemFontFile(std::string_view AKey) {
  const auto& all = keyFiles();
  const auto key = std::find_if(all.begin(), all.end(), [&](const TKeyFiles& k) { return k.Key == AKey; });
  // An unknown key ends here, before the disk is touched.
  if (key == all.end()) return {};
  const TPdfFontSearch search = gSearchForTest ? *gSearchForTest : DefaultPdfFontSearch();
  if (!search.SystemRoot.empty()) {
    // The trailing slash lets the file names be appended directly.
    const std::string folder = joinPath(search.SystemRoot, "Fonts/");
    for (auto name : key->Windows)
      if (isGlyfFontFile(folder + std::string(name))) return folder + std::string(name);
  }
  // Each folder tree is walked once for all names, with one map per folder to keep the folders'
  // order.
  std::vector<std::map<std::string, std::string, std::less<>>> below(search.Folders.size());
  for (std::size_t i = 0; i < search.Folders.size(); ++i) findBelow(search.Folders[i], key->Windows, below[i]);
  // The name outranks the folder: for "song", a simsun.ttc in the last folder beats an msyh.ttc in
  // the first.
  for (auto name : key->Windows)
    for (const auto& found : below) {
      const auto it = found.find(name);
      if (it != found.end() && isGlyfFontFile(it->second)) return it->second;
    }
  for (auto rel : key->Debian)
    for (const auto& folder : search.Folders)
      if (isGlyfFontFile(joinPath(folder, rel))) return joinPath(folder, rel);
  return {};
}
