/*
 * Turns a table's sheets into one binary image and builds them again from such an image. The
 * writer collects texts in a shared string area, where records refer to them by locator, gathers
 * the sheets' headers, sizes, cells and merges into one block per kind, and lays the blocks out
 * behind a fixed header that holds their offsets and counts. Sealing then appends the user script
 * code and stamps the digest. The reader checks the digest and the whole layout before it builds
 * anything, and replaces the table's sheets at the end. Blocks carry no mark of where a sheet
 * begins, so writer and reader must walk the sheets in the same order.
 */
#include "sheet/model/table_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/console/user_js_code.h"
#include "foundation/vek_array.h"
#include "foundation/vek_hash.h"
#include "net/wire.h"
#include "page/model/date_format.h"
#include "runtime/datetime.h"
#include "runtime/log.h"
#include "runtime/rounding.h"
#include "sheet/model/cell_pool.h"
#include "sheet/model/sheet_table.h"

template class TVekArray<TExcelCellSaveData>;

namespace {

// Images must stay below this limit, so the largest is 2147483647 bytes and its offsets still fit
// the signed 32-bit header fields.
constexpr uint64_t kDefaultImageLimit = uint64_t{1} << 31;
std::atomic<uint64_t> gImageLimit{kDefaultImageLimit};

// ---- little-endian fields ----

void put32(uint8_t* p, int64_t v) { SetUInt32LE(p, static_cast<uint32_t>(v)); }
void put64(uint8_t* p, int64_t v) { SetUInt64LE(p, static_cast<uint64_t>(v)); }
// Sizes and offsets are read as signed, so a field with its top bit set turns negative and fails
// the range checks in TWqfLayout.
int32_t get32(const uint8_t* p) { return static_cast<int32_t>(GetUInt32LE(p)); }
int64_t get64(const uint8_t* p) { return static_cast<int64_t>(GetUInt64LE(p)); }

void append32(TBytes& out, int64_t v) {
  uint8_t b[4];
  put32(b, v);
  out.insert(out.end(), b, b + 4);
}

// ---- border nibbles: top, right, bottom, left from the top bits down, width then dash ----

uint32_t sideNibbles(const TVEKBorderStyle& side) {
  // A width of 2 with dash value 1 gives 0x21. The width is rounded and each part keeps four bits,
  // so widths 0 to 15 survive a round trip.
  return (static_cast<uint32_t>(RoundToInt32(side.Width)) & 0xF) << 4 | (static_cast<uint32_t>(side.StrokeDash) & 0xF);
}

uint32_t borderNumber(const TVEKBorder& b) {
  // A top side of 0x21 and a right side of 0x10, with the other two 0, give 0x21100000.
  return sideNibbles(b.top) << 24 | sideNibbles(b.right) << 16 | sideNibbles(b.bottom) << 8 | sideNibbles(b.left);
}

void readSide(TVEKBorderStyle& side, uint32_t nibbles, TAlphaColor color) {
  // The shift binds before the mask: 0x21 gives width 2 and dash 1.
  side.Width = static_cast<float>(nibbles >> 4 & 0xF);
  side.StrokeDash = static_cast<TVEKStrokeDash>(nibbles & 0xF);
  side.Color = color;
}

// ---- digest: SHA-256 of bytes 320.. as four little-endian 64-bit words, then 32 zero bytes ----

TVekHash bodyDigest(const TBytes& image) {
  TVekHash h;
  // The image must be at least kWqfHeaderSize long, or the length passed here wraps round. The
  // digest field lies in the header, outside the hashed bytes, so storing the digest does not
  // change it.
  h.hash(std::string_view(reinterpret_cast<const char*>(image.data()) + kWqfHeaderSize,
                          image.size() - kWqfHeaderSize));
  return h;
}

void writeDigest(TBytes& image) {
  const TVekHash h = bodyDigest(image);
  for (size_t w = 0; w < 4; ++w) put64(image.data() + wqf::kDigest + 8 * w, h.data[w]);
  std::memset(image.data() + wqf::kDigest + 32, 0, 32);
}

// A file without a digest never loads.
bool digestMatches(const TBytes& image) {
  const TVekHash h = bodyDigest(image);
  bool stored = false;
  for (size_t w = 0; w < 4; ++w) {
    const int64_t word = get64(image.data() + wqf::kDigest + 8 * w);
    // Stays false when the four stored words are all zero, as they are in an image that was not
    // signed.
    stored = stored || word != 0;
    if (word != h.data[w]) return false;
  }
  return stored;
}

// "dir/name.ext" -> "name".
std::string bareFileName(const std::string& filename) {
  const size_t slash = filename.find_last_of("/\\");
  std::string name = slash == std::string::npos ? filename : filename.substr(slash + 1);
  // Cuts at the last dot: "a.b.ext" gives "a.b", ".ext" gives an empty name, and a name without a
  // dot is kept whole.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// The writer's local array of cell records, finalised on every path.
struct TSaveRecords {
  TVekArray<TExcelCellSaveData> list;
  TSaveRecords() { list.Initialize(); }
  ~TSaveRecords() { list.Finalize(); }
};

}  // namespace

uint64_t WqfImageLimit() { return gImageLimit.load(); }
// Passing 0 brings the default limit back.
void SetWqfImageLimitForTest(uint64_t bytes) { gImageLimit.store(bytes ? bytes : kDefaultImageLimit); }

// ---- the cell record ----

void TExcelCellSaveData::writeTo(uint8_t* p) const {
  // Clears the bytes that no field covers, so the same cell gives the same record and the same
  // digest. The target must have room for kWqfCellSize bytes.
  std::memset(p, 0, kWqfCellSize);
  put32(p + 0, row);
  put32(p + 4, col);
  put32(p + 8, onoff);
  put32(p + 12, border_Number);
  put32(p + 16, border_top);
  put32(p + 20, border_right);
  put32(p + 24, border_bottom);
  put32(p + 28, border_left);
  put32(p + 32, fontColor);
  put32(p + 36, backGroundColor);
  put32(p + 40, lineHeight);
  put32(p + 44, fontSize);
  put64(p + 48, fontName);
  put64(p + 56, FValue);
  put64(p + 64, FFunction);
  for (size_t i = 0; i < 8; ++i) put64(p + 72 + 8 * i, FOtherValue[i]);
  put64(p + 136, dataForamt);
  put64(p + 144, cellButtonlist);
  put32(p + 152, cellButtonWidth);
  put32(p + 156, negative_color);
  put64(p + 160, currency_symbol);
  put64(p + 168, user_dim_ico);
  // Low byte first: a count of 300 (0x012C) is stored as 0x2C, then 0x01.
  p[176] = static_cast<uint8_t>(FLayuiSet_child_count);
  p[177] = static_cast<uint8_t>(FLayuiSet_child_count >> 8);
  p[178] = FLayuiSet_level;
  p[179] = textAlign;
  p[180] = datatype;
  p[181] = decimal_places;
  p[182] = zero_style;
}

// Mirror of writeTo, with the same offsets; a field moved in one must move in the other. Nothing
// is validated here: loadFromStream checks row and column, and TWqfLayout the locators.
void TExcelCellSaveData::readFrom(const uint8_t* p) {
  row = get32(p + 0);
  col = get32(p + 4);
  onoff = get32(p + 8);
  border_Number = GetUInt32LE(p + 12);
  border_top = GetUInt32LE(p + 16);
  border_right = GetUInt32LE(p + 20);
  border_bottom = GetUInt32LE(p + 24);
  border_left = GetUInt32LE(p + 28);
  fontColor = GetUInt32LE(p + 32);
  backGroundColor = GetUInt32LE(p + 36);
  lineHeight = get32(p + 40);
  fontSize = get32(p + 44);
  fontName = get64(p + 48);
  FValue = get64(p + 56);
  FFunction = get64(p + 64);
  for (size_t i = 0; i < 8; ++i) FOtherValue[i] = get64(p + 72 + 8 * i);
  dataForamt = get64(p + 136);
  cellButtonlist = get64(p + 144);
  cellButtonWidth = get32(p + 152);
  negative_color = GetUInt32LE(p + 156);
  currency_symbol = get64(p + 160);
  user_dim_ico = get64(p + 168);
  FLayuiSet_child_count = static_cast<uint16_t>(p[176] | p[177] << 8);
  FLayuiSet_level = p[178];
  textAlign = p[179];
  datatype = p[180];
  decimal_places = p[181];
  zero_style = p[182];
}

// ---- writing ----

namespace {

// Collects the string area; a non-empty text that cannot be stored, or an area reaching
// the image limit, fails the whole image.
struct TStringArea {
  TMemoryStream area;
  uint64_t limit;
  bool ok = true;
  int64_t add(std::string_view text) {
    // After one failure further texts get locator 0 without being stored, so callers need not test
    // each call and can look at ok once at the end.
    if (text.empty() || !ok) return 0;
    const int64_t locator = AppendCompactText(&area, text);
    // Locator 0 stands for an empty text, so receiving it for a text that is not empty means the
    // text was not stored.
    if (locator == 0 || area.Size() >= limit) ok = false;
    return locator;
  }
};

// Flattens a live cell into a fixed-size record, adding its texts to the shared area. Row and
// column come from the grid position, not from the cell's own fields.
TExcelCellSaveData cellRecord(const TCell& cell, int32_t row, int32_t col, TStringArea& texts) {
  TExcelCellSaveData d;
  d.row = row;
  d.col = col;
  // This flag is not kept in the file; readCell masks it out again on the way in.
  d.onoff = cell.boolInfo & ~kCellDimIcoOverride;
  d.border_Number = borderNumber(cell.border);
  d.border_top = cell.border.top.Color;
  d.border_right = cell.border.right.Color;
  d.border_bottom = cell.border.bottom.Color;
  d.border_left = cell.border.left.Color;
  d.fontColor = cell.fontColor;
  d.backGroundColor = cell.backGroundColor;
  d.lineHeight = cell.lineHeight;
  // The file holds whole font sizes, so a fraction is lost on saving.
  d.fontSize = RoundToInt32(cell.fontSize);
  d.fontName = texts.add(cell.fontName);
  d.FValue = texts.add(cell.FValue);
  d.FFunction = texts.add(cell.FFunction);
  for (size_t i = 0; i < 8; ++i) d.FOtherValue[i] = texts.add(cell.FOtherValue[i]);
  d.dataForamt = texts.add(cell.dataForamt);
  d.cellButtonWidth = cell.cellButtonWidth;
  d.negative_color = cell.negative_color;
  d.currency_symbol = texts.add(cell.currency_symbol);
  d.FLayuiSet_child_count = cell.FLayuiSet_child_count;
  d.FLayuiSet_level = cell.FLayuiSet_level;
  d.textAlign = static_cast<uint8_t>(cell.textAlign);
  d.datatype = static_cast<uint8_t>(cell.datatype);
  d.decimal_places = cell.decimal_places;
  d.zero_style = cell.zero_style <= 2 ? cell.zero_style : 0;
  return d;
}

}  // namespace

// Builds the image in two steps: it gathers each kind of block separately, then checks the total
// and joins them in ms. Nothing is put into ms before that check, so it is empty after a failure.
// Without sign the digest stays zero, and loadFromStream refuses the image until SealWqfStream has
// run.
bool TExcelTable::getTableMemoryStream(TMemoryStream* ms, bool sign, const std::string& filename) {
  if (!ms) return false;
  TBytes& out = ms->Bytes();
  out.clear();
  TStringArea texts{TMemoryStream(), WqfImageLimit()};
  uint8_t header[kWqfHeaderSize] = {};
  put64(header, static_cast<int64_t>(kWqfMagic));
  header[8] = 1;
  header[wqf::kCurSheet] = static_cast<uint8_t>(FSI);
  put64(header + wqf::kSaveTime, texts.add(FormatDateTimeCodes("yyyymmddhhnnss", NowDateTime(), "")));
  put64(header + wqf::kPassword, texts.add(FPassWord));
  put64(header + wqf::kFileName, texts.add(bareFileName(filename)));

  TBytes sheetHeaders, widths, heights, merges;
  TSaveRecords records;
  for (const TExcelTaleSheet& sheet : FSheets) {
    const TExcelTaleSheetBase& base = sheet.base;
    uint8_t sh[kWqfSheetHeaderSize] = {};
    put64(sh, texts.add(sheet.FName));
    put32(sh + 8, base.rowCount());
    put32(sh + 12, base.colCount());
    put32(sh + 16, base.FFixedRowsCount);
    put32(sh + 20, base.FFixedLeftColsCount);
    put32(sh + 28, static_cast<int64_t>(sheet.FMergeCell.size()));
    // Widths and heights of all sheets run on in one block each. The reader finds a sheet's share
    // by counting off the column and row counts from the sheet headers before it.
    for (int32_t w : base.FColWidth) append32(widths, w);
    for (int32_t h : base.FRowHeight) append32(heights, h);
    int32_t cellCount = 0;
    TCell blank;
    for (size_t r = 0; r < sheet.FGrid.size(); ++r)
      for (size_t c = 0; c < sheet.FGrid[r].size(); ++c) {
        const TCell* cell = slotCell(sheet.FGrid[r][c], int32_t(r) + 1, int32_t(c) + 1, blank);
        // Cells still at their default are left out; after loading, their grid slots hold -1.
        if (!cell || cell->isDefault) continue;
        records.list.Add(cellRecord(*cell, int32_t(r) + 1, int32_t(c) + 1, texts));
        ++cellCount;
      }
    // The count is known only after the grid walk, so this field is filled in last, just before
    // the header is copied out.
    put32(sh + 24, cellCount);
    sheetHeaders.insert(sheetHeaders.end(), sh, sh + kWqfSheetHeaderSize);
    for (const TMergerCell& m : sheet.FMergeCell) {
      uint8_t rec[kWqfMergeSize] = {};
      rec[0] = m.area.enable ? 1 : 0;
      put32(rec + 4, m.area.left);
      put32(rec + 8, m.area.top);
      put32(rec + 12, m.area.right);
      put32(rec + 16, m.area.bottom);
      merges.insert(merges.end(), rec, rec + kWqfMergeSize);
    }
    // Ends the work early once a text has failed, instead of going through the remaining sheets.
    if (!texts.ok) return false;
  }

  // Widened to 64 bits before multiplying, so a large number of cells cannot wrap round and slip
  // under the limit.
  const uint64_t cellBytes = uint64_t(records.list.Count()) * kWqfCellSize;
  const uint64_t total = kWqfHeaderSize + sheetHeaders.size() + widths.size() + heights.size() + cellBytes +
                         merges.size() + texts.area.Size();
  if (!texts.ok || total >= WqfImageLimit()) return false;

  out.reserve(total);
  out.assign(header, header + kWqfHeaderSize);
  // Records a block's offset and item count in the header, then appends its bytes. The offset is
  // the image size before the append, so the order matters: with a 320-byte header and two sheets,
  // the first entry becomes 320 and 2.
  auto block = [&](uint32_t at, const TBytes& bytes, uint64_t count) {
    put32(out.data() + at, static_cast<int64_t>(out.size()));
    put32(out.data() + at + 4, static_cast<int64_t>(count));
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  block(wqf::kSheets, sheetHeaders, FSheets.size());
  block(wqf::kWidths, widths, widths.size() / 4);
  block(wqf::kHeights, heights, heights.size() / 4);
  // Cells are written straight into the image, which saves a second copy of what is usually the
  // largest block, but the header entry has the same form as the others.
  put32(out.data() + wqf::kCells, static_cast<int64_t>(out.size()));
  put32(out.data() + wqf::kCells + 4, records.list.Count());
  out.resize(out.size() + cellBytes);
  // The image has just grown by cellBytes, so its size minus cellBytes is where the cell block
  // starts; record 2 lies two record sizes after that.
  for (int32_t i = 0; i < records.list.Count(); ++i)
    records.list.GetItem(i).writeTo(out.data() + out.size() - cellBytes + uint64_t(i) * kWqfCellSize);
  block(wqf::kMerges, merges, merges.size() / kWqfMergeSize);
  // Locators count from the start of this block, so texts could be gathered before its place in
  // the image was known. Its count is in bytes.
  block(wqf::kStrings, texts.area.Bytes(), texts.area.Size());
  // An empty code entry that points at the end of the image; SealWqfStream replaces it when there
  // is user code.
  put32(out.data() + wqf::kCode, static_cast<int64_t>(out.size()));
  put32(out.data() + wqf::kCode + 4, 0);
  if (sign) writeDigest(out);
  return true;
}

// Completes an image from getTableMemoryStream by appending the user code, if any, and storing the
// digest. When it returns false the image is emptied, so no partial file can be written from it.
bool SealWqfStream(TMemoryStream& ms) {
  TBytes& image = ms.Bytes();
  if (image.size() < kWqfHeaderSize) {
    image.clear();
    return false;
  }
  if (UserJsCode().count() > 0) {
    TBytes code;
    try {
      UserJsCode().saveToStream(&code);
    } catch (const std::runtime_error&) {
      image.clear();
      return false;
    }
    if (image.size() + code.size() >= WqfImageLimit()) {
      image.clear();
      return false;
    }
    // Both fields are set before the insert, while the image size is still the offset at which the
    // code will start.
    put32(image.data() + wqf::kCode, static_cast<int64_t>(image.size()));
    put32(image.data() + wqf::kCode + 4, static_cast<int64_t>(code.size()));
    image.insert(image.end(), code.begin(), code.end());
  }
  // Comes last because the digest covers the appended code too.
  writeDigest(image);
  return true;
}

bool TExcelTable::writeWqfStream(const std::string& filename, uint8_t /*style*/, TMemoryStream& ms) {
  // Sealing is skipped when building fails, and ms is then already empty.
  return getTableMemoryStream(&ms, false, filename) && SealWqfStream(ms);
}

// ---- reading ----

namespace {

// A block of the file: count items of size bytes at offset.
struct TBlock {
  int64_t offset = 0;
  int64_t count = 0;
};

// The text bytes a file may have decoded, as a multiple of its size (each byte decodes to
// at most one character).
constexpr int64_t kWqfDecodeBudget = 64;

// Every offset and count of a file, checked against its size before anything is built, and
// the text its locators name bounded, so that a damaged or hostile file allocates no more
// than its own size suggests.
class TWqfLayout {
 public:
  // Holds a reference to the bytes, which must outlive this object. They must also contain a full
  // header, and check() must succeed before the accessors are used, since those do no range checks
  // of their own on the index.
  explicit TWqfLayout(const TBytes& f) : f_(f), size_(static_cast<int64_t>(f.size())) {}

  bool check() {
    const uint8_t* h = f_.data();
    sheets_ = block(h + wqf::kSheets, kWqfSheetHeaderSize);
    widths_ = block(h + wqf::kWidths, 4);
    heights_ = block(h + wqf::kHeights, 4);
    cells_ = block(h + wqf::kCells, kWqfCellSize);
    merges_ = block(h + wqf::kMerges, kWqfMergeSize);
    strings_ = block(h + wqf::kStrings, 1);
    const TBlock code = block(h + wqf::kCode, 1);
    if (!ok_ || (code.count > 0 && !inside(code, 1))) return false;
    text(get64(h + wqf::kSaveTime));
    text(get64(h + wqf::kPassword));
    text(get64(h + wqf::kFileName));
    int64_t rows = 0, cols = 0, cells = 0;
    for (int64_t k = 0; k < sheets_.count && ok_; ++k) {
      const uint8_t* sh = sheetHeader(k);
      const int64_t r = get32(sh + 8), c = get32(sh + 12), cellCount = get32(sh + 24);
      text(get64(sh));
      // The product is computed in 64 bits, so it cannot overflow. With no columns it is 0
      // whatever the row count, which is then bounded by the heights block below.
      ok_ = ok_ && r >= 0 && c >= 0 && c <= kMaxSheetCols && r * c <= kMaxSheetSlots && cellCount >= 0 &&
            get32(sh + 28) >= 0;
      rows += r;
      cols += c;
      cells += cellCount;
    }
    // Each sheet's counts may look right while together they claim more than the blocks hold, so
    // the sums are compared. This has to precede the loop below, which reads that many cell
    // records.
    ok_ = ok_ && rows <= heights_.count && cols <= widths_.count && cells <= cells_.count;
    for (int64_t i = 0; i < cells && ok_; ++i) {
      const uint8_t* rec = cell(i);
      // Offsets of the locators that readCell decodes, apart from the eight of FOtherValue. A new
      // text field must be added here too, or its decoded size escapes the budget.
      for (uint32_t at : {48u, 56u, 64u, 136u, 160u}) text(get64(rec + at));
      for (uint32_t i8 = 0; i8 < 8; ++i8) text(get64(rec + 72 + 8 * i8));
    }
    // Other writers may share bytes between texts, so texts may add up to more than the
    // string area; a bound on what they decode still refuses a small file that would
    // decode to a huge one.
    return ok_ && textBytes_ <= kWqfDecodeBudget * size_;
  }

  const uint8_t* sheetHeader(int64_t k) const { return f_.data() + sheets_.offset + k * kWqfSheetHeaderSize; }
  const uint8_t* cell(int64_t i) const { return f_.data() + cells_.offset + i * kWqfCellSize; }
  const uint8_t* merge(int64_t i) const { return f_.data() + merges_.offset + i * kWqfMergeSize; }
  int32_t width(int64_t i) const { return get32(f_.data() + widths_.offset + 4 * i); }
  int32_t height(int64_t i) const { return get32(f_.data() + heights_.offset + 4 * i); }
  int64_t sheetCount() const { return sheets_.count; }
  int64_t mergeCount() const { return merges_.count; }
  // A locator's text: empty unless its length is above 0 and it lies inside the file.
  std::string textAt(int64_t locator) const {
    if (!readable(locator)) return {};
    return DecodeCompactText(f_.data() + strings_.offset + LocatorOffset(locator), size_t(LocatorLength(locator)));
  }

 private:
  TBlock block(const uint8_t* at, int64_t itemSize) {
    TBlock b{get32(at), get32(at + 4)};
    ok_ = ok_ && inside(b, itemSize);
    return b;
  }
  bool inside(const TBlock& b, int64_t itemSize) const {
    // TBlock holds 64-bit values, so a 32-bit count times the record size cannot overflow. An
    // empty block also needs an offset at or behind the header.
    return b.count >= 0 && b.offset >= kWqfHeaderSize && b.offset + b.count * itemSize <= size_;
  }
  bool readable(int64_t locator) const {
    const int32_t length = LocatorLength(locator);
    return length > 0 && strings_.offset + int64_t{LocatorOffset(locator)} + length <= size_;
  }
  void text(int64_t locator) {
    // Uses the same test as textAt, so a locator that would decode to an empty text costs nothing.
    // With a budget of 64, a file of 1000 bytes may name up to 64000 bytes of text.
    if (readable(locator)) textBytes_ += LocatorLength(locator);
  }

  const TBytes& f_;
  const int64_t size_;
  bool ok_ = true;
  int64_t textBytes_ = 0;
  TBlock sheets_, widths_, heights_, cells_, merges_, strings_;
};

// Sheets being loaded: their cells go back to the pool unless the load commits them.
struct TFreshSheets {
  std::vector<TExcelTaleSheet> sheets;
  bool committed = false;
  // Covers an early exit or an exception during loading. After a commit the vector holds the
  // table's former sheets, whose cells were already released, so releasing again must be avoided.
  ~TFreshSheets() {
    if (!committed)
      for (auto& s : sheets) s.releaseCells();
  }
};

// Copies a record into a pool cell and decodes its texts. The caller has already checked row and
// column against the sheet, so the narrowing of the column loses nothing.
void readCell(const TWqfLayout& file, const TExcelCellSaveData& d, TCell& cell) {
  cell.row = d.row;
  cell.col = static_cast<uint16_t>(d.col);
  cell.boolInfo = d.onoff & ~kCellDimIcoOverride;
  cell.zero_style = d.zero_style;
  cell.textAlign = static_cast<TDomLayout>(d.textAlign);
  cell.FLayuiSet_level = d.FLayuiSet_level;
  cell.datatype = static_cast<TInputDataType>(d.datatype);
  cell.decimal_places = d.decimal_places;
  readSide(cell.border.top, d.border_Number >> 24 & 0xFF, d.border_top);
  readSide(cell.border.right, d.border_Number >> 16 & 0xFF, d.border_right);
  readSide(cell.border.bottom, d.border_Number >> 8 & 0xFF, d.border_bottom);
  readSide(cell.border.left, d.border_Number & 0xFF, d.border_left);
  cell.fontColor = d.fontColor;
  cell.backGroundColor = d.backGroundColor;
  cell.lineHeight = d.lineHeight;
  cell.fontSize = static_cast<float>(d.fontSize);
  cell.fontName = file.textAt(d.fontName);
  cell.FValue = file.textAt(d.FValue);
  cell.FFunction = file.textAt(d.FFunction);
  for (size_t i = 0; i < 8; ++i) cell.FOtherValue[i] = file.textAt(d.FOtherValue[i]);
  cell.dataForamt = file.textAt(d.dataForamt);
  cell.cellButtonWidth = d.cellButtonWidth;
  cell.negative_color = d.negative_color;
  cell.currency_symbol = file.textAt(d.currency_symbol);
  cell.FLayuiSet_child_count = d.FLayuiSet_child_count;
  // The file supplies nothing for these two, so whatever the cell held before is dropped.
  cell.user_dim_ico.clear();
  cell.cellDimIcoList.clear();
}

}  // namespace

// Replaces the table's sheets with those in ms and returns an empty text, or returns a message and
// leaves the table as it was. The size test comes first because the magic number and the digest
// are read from the header.
std::string TExcelTable::loadFromStream(const TMemoryStream* ms) {
  if (!ms || ms->Size() < kWqfHeaderSize) return kWqfNotWqfText;
  const TBytes& f = ms->Bytes();
  if (GetUInt64LE(f.data()) != kWqfMagic) return kWqfNotWqfText;
  if (f.size() >= WqfImageLimit() || f[wqf::kFileType] > 2 || !digestMatches(f)) return kWqfBadDataText;
  TWqfLayout file(f);
  if (!file.check()) return kWqfBadDataText;

  TFreshSheets fresh;
  fresh.sheets.resize(size_t(file.sheetCount()));
  // Positions in the shared blocks, carried on from sheet to sheet: if the first sheet has 3 rows
  // and the second 2, they take heights 0 to 2 and 3 to 4.
  int64_t nextHeight = 0, nextWidth = 0, nextCell = 0, nextMerge = 0;
  for (int64_t k = 0; k < file.sheetCount(); ++k) {
    const uint8_t* sh = file.sheetHeader(k);
    TExcelTaleSheet& sheet = fresh.sheets[size_t(k)];
    TExcelTaleSheetBase& base = sheet.base;
    const int32_t rows = get32(sh + 8), cols = get32(sh + 12);
    sheet.FName = file.textAt(get64(sh));
    // std::clamp needs its lower bound not above its upper one; check() has already refused
    // negative row and column counts.
    base.FFixedRowsCount = std::clamp(get32(sh + 16), 0, rows);
    WriteLog("TExcelTable.loadFromStream " + std::to_string(base.FFixedRowsCount), "FFixedRowsCount", 2);
    base.FFixedLeftColsCount = std::clamp(get32(sh + 20), 0, cols);
    base.FFixedRightColsCount = 0;
    base.FRowHeight.resize(size_t(rows));
    for (int32_t r = 0; r < rows; ++r) base.FRowHeight[size_t(r)] = file.height(nextHeight++);
    base.FColWidth.resize(size_t(cols));
    for (int32_t c = 0; c < cols; ++c) base.FColWidth[size_t(c)] = file.width(nextWidth++);
    base.sizesChanged();
    sheet.FGrid.assign(size_t(rows), std::vector<int32_t>(size_t(cols), -1));
    const int32_t mergeCount = get32(sh + 28);
    // check() does not compare the sum of the merge counts with the merge block, so the loop also
    // stops at the end of that block.
    for (int32_t m = 0; m < mergeCount && nextMerge < file.mergeCount(); ++m) {
      const uint8_t* rec = file.merge(nextMerge++);
      TMergerCell merged;
      // Bytes 4 to 19 hold left, top, right and bottom; the enable byte at 0 is not read.
      merged.area.setarea(get32(rec + 4), get32(rec + 8), get32(rec + 12), get32(rec + 16));
      sheet.FMergeCell.push_back(merged);
    }
    const int32_t cellCount = get32(sh + 24);
    for (int32_t i = 0; i < cellCount; ++i) {
      TExcelCellSaveData d;
      // The position moves on even if the record is then skipped, which keeps the following sheets
      // lined up with their own cells.
      d.readFrom(file.cell(nextCell++));
      // A record outside its sheet is dropped without failing the load.
      if (d.row < 1 || d.row > rows || d.col < 1 || d.col > cols) continue;
      // Refers to the grid entry itself. A second record for the same position finds the slot
      // filled and overwrites that cell instead of taking another from the pool.
      int32_t& slot = sheet.FGrid[size_t(d.row) - 1][size_t(d.col) - 1];
      PTCell cell = nullptr;
      if (slot < 0)
        cell = CellPool().getOnePointer(slot);
      else
        CellPool().nodeByIndex(slot, cell);
      if (cell) readCell(file, d, *cell);
    }
  }

  // FHand is not in the file, so it is carried over by sheet position; sheets beyond the old count
  // keep their initial value.
  for (size_t k = 0; k < fresh.sheets.size() && k < FSheets.size(); ++k) fresh.sheets[k].FHand = FSheets[k].FHand;
  // The old cells go back to the pool before the swap; afterwards FSheets would name the new
  // sheets.
  for (auto& sheet : FSheets) sheet.releaseCells();
  FSheets.swap(fresh.sheets);
  fresh.committed = true;
  const int32_t stored = f[wqf::kCurSheet];
  // A stored index past the end falls back to the last sheet: 5 with three sheets becomes 2.
  FSI = stored < getSheetCountInMain() ? stored : getSheetCountInMain() - 1;
  FFileName = file.textAt(get64(f.data() + wqf::kFileName));
  FPassWord = file.textAt(get64(f.data() + wqf::kPassword));
  // Called once the sheets, the current index and the names are all in place.
  sheetsChanged();
  return {};
}
