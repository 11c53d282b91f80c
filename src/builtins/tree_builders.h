#pragma once
// Compact list texts from server pages (account packs, gap rows, "#"/"^" records, type letters)
// turned into the JSON item arrays the drawn pickers and list elements read.
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/scenes.h"

// The read-only cache view the builders need. Rows by position hide deleted and dropped rows,
// so a deleted account never reaches a picker.
class TListRowSource {
 public:
  virtual ~TListRowSource() = default;
  // The field of the row whose id is id; "" when there is none.
  virtual std::string byId(TCashSceneStyle scene, int32_t id, std::string_view key) = 0;
  // The field of the row at pos; "" past the end and for a deleted or dropped row.
  virtual std::string atPos(TCashSceneStyle scene, int32_t pos, std::string_view key) = 0;
  // Positions held by the scene, deleted rows included.
  virtual int32_t positions(TCashSceneStyle scene) = 0;
};

// The living cache engine's rows; empty answers while there is none.
TListRowSource& cacheListRowSource();

std::string expandAcCodePack(TListRowSource& src, const std::string& pack);
std::string acCodePackToTreeJson(TListRowSource& src, const std::string& pack);
bool acCodeHasChildren(TListRowSource& src, int32_t id);
bool acCodePrefAllowed(TListRowSource& src, const std::string& preferred, const std::string& pack);
std::string faGapRowsToJson(const std::string& text);
std::string auxRecordsToJson(const std::string& text);
std::string auxTypeLettersToJson(TListRowSource& src, const std::string& text);
std::string auxTypeCustomGroupsToJson(TListRowSource& src, const std::string& selected);
std::string timelineRecordsToJson(const std::string& text);
