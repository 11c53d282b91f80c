#pragma once
// The ".wqf" table file: a 320-byte header, fixed-size blocks (sheet headers, column
// widths, row heights, 200-byte cell records, merged areas), a string area of compact
// texts named by 64-bit locators (offset within the area << 32 | length), and an optional
// block of user code units. All numbers little-endian; offsets absolute and signed 32-bit,
// so an image stays below 2 GiB. A SHA-256 digest of bytes 320 to the end seals the file.
// The writer and reader are TExcelTable::getTableMemoryStream and ::loadFromStream.
#include <array>
#include <cstdint>
#include <string>

#include "page/model/geometry.h"

class TMemoryStream;

inline constexpr uint64_t kWqfMagic = 0x00AB840313CDEF13;
inline constexpr uint32_t kWqfHeaderSize = 320;
inline constexpr uint32_t kWqfSheetHeaderSize = 32;
inline constexpr uint32_t kWqfCellSize = 200;
inline constexpr uint32_t kWqfMergeSize = 20;
inline constexpr const char* kWqfNotWqfText = "不是wqf格式的文件";
inline constexpr const char* kWqfBadDataText = "文件数据类型不合法";

// Header offsets.
namespace wqf {
inline constexpr uint32_t kFileName = 16, kFileType = 32, kDigest = 40, kCurSheet = 104, kSaveTime = 112,
                          kPassword = 128, kSheets = 136, kWidths = 144, kHeights = 152, kCells = 160,
                          kMerges = 168, kCode = 176, kStrings = 184;
}

// One stored cell, the 200-byte record of the file; texts are locators into the string area.
struct TExcelCellSaveData {
  int32_t row = 0, col = 0;
  int32_t onoff = 0;
  uint32_t border_Number = 0;  // width and dash nibbles: top, right, bottom, left from the top bits down
  TAlphaColor border_top = 0, border_right = 0, border_bottom = 0, border_left = 0;
  TAlphaColor fontColor = 0, backGroundColor = 0;
  int32_t lineHeight = 0;
  int32_t fontSize = 0;
  int64_t fontName = 0, FValue = 0, FFunction = 0;
  std::array<int64_t, 8> FOtherValue{};
  int64_t dataForamt = 0;
  int64_t cellButtonlist = 0;  // always 0: buttons are not stored
  int32_t cellButtonWidth = 0;
  TAlphaColor negative_color = 0;
  int64_t currency_symbol = 0;
  int64_t user_dim_ico = 0;  // always 0: user dimension icons are not stored
  uint16_t FLayuiSet_child_count = 0;
  uint8_t FLayuiSet_level = 0, textAlign = 0, datatype = 0, decimal_places = 0, zero_style = 0;

  void writeTo(uint8_t* p) const;  // 200 bytes
  void readFrom(const uint8_t* p);
};

// Seals an image made by getTableMemoryStream: appends the user code units when the store
// holds any (offsets 176 and 180) and writes the digest. False, with ms emptied, when the
// image would reach the size limit or the units cannot be stored.
bool SealWqfStream(TMemoryStream& ms);

// No image reaches this many bytes (2 GiB); tests lower it. 0 restores the default.
uint64_t WqfImageLimit();
void SetWqfImageLimitForTest(uint64_t bytes);
