#pragma once
// Zip packages made by hand for the reader's tests: every header field is written here,
// so a test can share one compressed stream between entries, declare wrong sizes or damage
// the data.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TRawZipEntry {
  TRawZipEntry(std::string n, std::string d, bool deflated = true, int shared = -1)
      : name(std::move(n)), data(std::move(d)), deflate(deflated), shareWith(shared) {}
  std::string name;
  std::string data;  // uncompressed
  bool deflate = true;
  int shareWith = -1;                     // the directory points at that entry's data instead
  std::optional<uint32_t> declaredSize;   // uncompressed size written in both headers
  bool damage = false;                    // overwrite the middle of the compressed stream
};

std::string CraftZip(const std::vector<TRawZipEntry>& AEntries);

// A package of the given parts, each deflated.
std::string MakePackage(const std::vector<std::pair<std::string, std::string>>& AParts);

// The usual parts of a workbook: the sheet names (in tab order) and one worksheet body
// (the text inside <worksheet>) per sheet, numbered sheet1.xml, sheet2.xml, ...
std::vector<std::pair<std::string, std::string>> WorkbookParts(const std::vector<std::string>& ASheetNames,
                                                               const std::vector<std::string>& ASheetBodies,
                                                               const std::string& ASharedStrings = "",
                                                               const std::string& AStyles = "");
