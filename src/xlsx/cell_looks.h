#pragma once
// The distinct looks of a sheet's cells. A look is every field of a cell record but its
// position, value, formula and calculated flag; a sheet stores each look once and its cells
// refer to it by index, which keeps a large sheet small. Indexes stay valid until Clear.
// Not locked: the sheet that owns the table guards it.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "xlsx/cell.h"

namespace VEKXlsx {

class TVEKXlsxCellLooks {
 public:
  TVEKXlsxCellLooks();
  // The index of the record's look, added when new. Numbers compare by their bits, so a
  // record reads back exactly as it was stored.
  uint32_t Intern(const TVEKXlsxCell& ACell);
  // The look as a record whose position, value, formula and flag are empty.
  const TVEKXlsxCell& At(uint32_t AIndex) const { return FLooks[AIndex]; }
  // Only the look of a record made by Init is left (index 0).
  void Clear();

 private:
  void add(const TVEKXlsxCell& ACell, std::size_t AHash);

  std::vector<TVEKXlsxCell> FLooks;
  std::unordered_multimap<std::size_t, uint32_t> FIndex;  // hash -> index
  uint32_t FLast = 0;  // neighbouring cells mostly share a look
};

}  // namespace VEKXlsx
