/*
 * Turns a workbook storage into the bytes of an xlsx package and puts them in place of the target
 * file. SaveXlsx first builds the worksheets, and these fill two tables shared by all sheets, the
 * distinct texts and the cell styles. Cells refer to both by index, so the styles and shared
 * strings parts can be built only after the last sheet. The finished parts go through libzip into
 * a memory buffer, and the file is touched only once that has succeeded. Part names, relationship
 * ids and content types come from separate builders and must agree with one another.
 */
#include "xlsx/writer.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "runtime/file_replace.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "xlsx/cell_ref.h"
#include "xlsx/formula_text.h"
#include "xlsx/storage.h"
#include "xlsx/style_book.h"
#include "xlsx/xml_text.h"

namespace VEKXlsx {
namespace {

// One hook for the whole process, with no lock around it; while it is empty, faultPoint does
// nothing.
std::function<void(std::string_view)> gSaveFault;

constexpr zip_uint32_t kDeflateLevel = 6;  // zlib's usual balance of size and time
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kOfficeRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";

// An exception from the hook ends SaveXlsx before ReplaceFileDurably runs, since both stages come
// earlier there.
void faultPoint(std::string_view AStage) {
  if (gSaveFault) gSaveFault(AStage);
}

// Writes a decimal point whatever the locale, so 12.5 gives 12.50. The largest double has 309
// digits before the point, which together with sign, point and decimals fits the buffer.
std::string fixed2(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

// A function text that IsDollarFunction accepts does not count as a formula; such a cell is
// written as text or number through cellText.
bool hasFormula(const TVEKXlsxCell& c) {
  const std::string_view f = TrimBlanks(c.FunctionText);
  return !f.empty() && !IsDollarFunction(f);
}

// A blank value falls back to the function text, which is how a dollar function without a value
// reaches the file. The reference points into the cell and lasts no longer than it.
const std::string& cellText(const TVEKXlsxCell& c) { return TrimBlanks(c.Value).empty() ? c.FunctionText : c.Value; }

// The file format needs a point as decimal separator, so 1,5 is written as 1.5.
std::string numberText(std::string_view AText) {
  std::string t(TrimBlanks(AText));
  std::replace(t.begin(), t.end(), ',', '.');
  return t;
}

class TSharedStrings {
 public:
  int32_t IndexOf(const std::string& AText) {
    // The size before the insertion becomes the index of a new text, so the texts a, b, a give 0,
    // 1, 0, and the index equals the position in FItems.
    const auto [it, added] = FIndex.try_emplace(AText, static_cast<int32_t>(FItems.size()));
    if (added) FItems.push_back(&it->first);
    return it->second;
  }
  std::string BuildXml() const {
    const std::string m = std::to_string(FItems.size());
    std::size_t size = 256;
    // 16 is the length of the four tags around each text; escaping can still make the string grow
    // beyond this.
    for (const std::string* text : FItems) size += text->size() + 16;
    std::string x = kDeclaration;
    x.reserve(size);
    x += std::string("<sst xmlns=\"") + kMainNs + "\" count=\"" + m + "\" uniqueCount=\"" + m + "\">";
    for (const std::string* text : FItems) {
      x += "<si><t>";
      XmlEscapeTo(x, *text);
      x += "</t></si>";
    }
    return x + "</sst>";
  }

 private:
  std::unordered_map<std::string, int32_t> FIndex;
  std::vector<const std::string*> FItems;  // keys of FIndex, whose addresses stay put
};

// Each part name here must match the name SaveXlsx gives that part in the package, apart from the
// leading slash; sheets count from 1.
std::string buildContentTypesXml(int32_t n) {
  std::string x = kDeclaration;
  x += std::string("<Types xmlns=\"") + kContentTypesNs + "\">\n";
  x += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n";
  x += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n";
  x += "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>\n";
  x += "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>\n";
  x += "<Override PartName=\"/xl/sharedStrings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  for (int32_t i = 1; i <= n; ++i)
    x += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
         ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  return x + "</Types>";
}

// Targets are relative to the folder of the part that owns the relationships, hence
// xl/workbook.xml from the root but styles.xml from the workbook. Nothing is escaped here, so id
// and target must be free of markup characters.
std::string relationship(const std::string& AId, const char* AType, const std::string& ATarget) {
  return "<Relationship Id=\"" + AId + "\" Type=\"" + kOfficeRelNs + "/" + AType + "\" Target=\"" + ATarget + "\"/>";
}

std::string buildRootRelsXml() {
  return std::string(kDeclaration) + "<Relationships xmlns=\"" + kPackageRelNs + "\">\n" +
         relationship("rId1", "officeDocument", "xl/workbook.xml") + "\n</Relationships>";
}

// The relationship id of sheet i must be the one buildWorkbookRelsXml gives to worksheet i, or
// names would be paired with the wrong contents. Sheet names are free text and so need escaping.
std::string buildWorkbookXml(const TVEKXlsxStorage& AStorage) {
  std::string x = kDeclaration;
  x += std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kOfficeRelNs + "\">\n";
  x += "<fileVersion appName=\"xl\" lastEdited=\"5\" lowestEdited=\"5\" rupBuild=\"9302\"/>\n";
  x += "<workbookPr defaultThemeVersion=\"124226\"/>\n";
  x += "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"28800\" windowHeight=\"15240\"/></bookViews>\n";
  x += "<sheets>";
  for (int32_t i = 1; i <= AStorage.Count(); ++i)
    x += "<sheet name=\"" + XmlEscape(AStorage.Sheets[size_t(i - 1)]->Name()) + "\" sheetId=\"" + std::to_string(i) +
         "\" r:id=\"rId" + std::to_string(i) + "\"/>";
  return x + "</sheets></workbook>";
}

// Sheets take the ids from rId1 up, then come styles and shared strings: with three sheets these
// two are rId4 and rId5. Sheets stay first so that buildWorkbookXml can derive their ids from the
// position alone.
std::string buildWorkbookRelsXml(int32_t n) {
  std::string x = std::string(kDeclaration) + "<Relationships xmlns=\"" + kPackageRelNs + "\">";
  for (int32_t i = 1; i <= n; ++i)
    x += relationship("rId" + std::to_string(i), "worksheet", "worksheets/sheet" + std::to_string(i) + ".xml");
  x += relationship("rId" + std::to_string(n + 1), "styles", "styles.xml");
  x += relationship("rId" + std::to_string(n + 2), "sharedStrings", "sharedStrings.xml");
  return x + "</Relationships>";
}

// Joins neighbouring columns of the same width into one entry: columns 2, 3 and 4 at width 10 and
// column 5 at 12 give the ranges 2 to 4 and 5 to 5. Runs are found by looking at the next item
// only, so the items must be sorted first.
std::string buildColsXml(TVEKXlsxSheet& ASheet) {
  std::vector<TVEKXlsxColWidthItem> items = ASheet.ColWidths().values();
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.Col < b.Col; });
  std::string x = "<cols>";
  for (std::size_t i = 0; i < items.size();) {
    std::size_t j = i + 1;
    // Each width is compared with the first of the run, not with the previous one, so small
    // differences cannot add up. The 64-bit sum avoids overflow at the largest column number.
    while (j < items.size() && int64_t(items[j].Col) == int64_t(items[j - 1].Col) + 1 &&
           std::abs(items[j].Width - items[i].Width) < 0.001)
      ++j;
    x += "<col min=\"" + std::to_string(items[i].Col) + "\" max=\"" + std::to_string(items[j - 1].Col) + "\" width=\"" +
         fixed2(items[i].Width) + "\" customWidth=\"1\"/>";
    i = j;
  }
  return x + "</cols>";
}

void appendInt(std::string& x, int64_t v) {
  char buf[24];
  x.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// A text the shared-string table holds: neither a formula cell's nor a number.
const std::string* sharedText(const TVEKXlsxCell& c) {
  if (hasFormula(c)) return nullptr;
  const std::string& t = cellText(c);
  return t.empty() || IsNumericText(t) ? nullptr : &t;
}

// The start tag stays open after the style because each branch below may still add a type
// attribute before closing it.
void appendCell(std::string& x, const TVEKXlsxCell& c, int32_t AStyle, TSharedStrings& AStrings) {
  x += "<c r=\"";
  x += ColIndexToLetters(c.Col);
  appendInt(x, c.Row);
  x += "\" s=\"";
  appendInt(x, AStyle);
  x += '"';
  if (hasFormula(c)) {
    std::string_view f = TrimBlanks(c.FunctionText);
    // The file stores a formula without its equals sign: =A1+B1 is written as A1+B1.
    if (f.starts_with('=')) f.remove_prefix(1);
    const bool value = !TrimBlanks(c.Value).empty();
    // Without a type attribute a reader takes the cached result as a number, so a text result has
    // to be marked as str.
    x += !value || IsNumericText(c.Value) ? "><f>" : " t=\"str\"><f>";
    XmlEscapeTo(x, f);
    x += "</f>";
    if (value) {
      x += "<v>";
      XmlEscapeTo(x, c.Value);
      x += "</v>";
    }
    x += "</c>";
    return;
  }
  const std::string& t = cellText(c);
  if (t.empty()) {
    x += "/>";
  } else if (IsNumericText(t)) {
    x += "><v>";
    x += numberText(t);
    x += "</v></c>";
  } else {
    x += " t=\"s\"><v>";
    appendInt(x, AStrings.IndexOf(t));
    x += "</v></c>";
  }
}

// The schema fixes the order dimension, views, columns, rows, merges, so a new element must go in
// at its proper place. Visiting the cells also adds to AStrings and ABook, which makes the order
// of the calls decide the indexes.
std::string buildSheetXml(TVEKXlsxSheet& ASheet, TSharedStrings& AStrings, TStyleBook& ABook) {
  std::string x = kDeclaration;
  x.reserve(static_cast<std::size_t>(ASheet.StoredCellCount()) * 64 + 4096);
  x += std::string("<worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kOfficeRelNs + "\">";
  if (ASheet.RowCount() > 0 && ASheet.ColCount() > 0)
    x += "<dimension ref=\"A1:" + ColIndexToLetters(ASheet.ColCount()) + std::to_string(ASheet.RowCount()) + "\"/>";
  x += "<sheetViews><sheetView workbookViewId=\"0\"";
  if (ASheet.FreezeRow() > 0 || ASheet.FreezeCol() > 0) {
    // The first cell that scrolls: with one frozen row and no frozen column this is A2.
    const std::string topLeft = ColIndexToLetters(ASheet.FreezeCol() + 1) + std::to_string(int64_t(ASheet.FreezeRow()) + 1);
    x += "><pane xSplit=\"" + std::to_string(ASheet.FreezeCol()) + "\" ySplit=\"" + std::to_string(ASheet.FreezeRow()) +
         "\" topLeftCell=\"" + topLeft + "\" activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"bottomRight\" "
         "activeCell=\"" + topLeft + "\" sqref=\"" + topLeft + "\"/></sheetView></sheetViews>";
  } else {
    x += "/></sheetViews>";
  }
  if (ASheet.ColWidths().Count() > 0) x += buildColsXml(ASheet);
  x += "<sheetData>";
  const bool merged = ASheet.Merges().Count() > 0;
  int32_t row = 0;
  // Relies on the cells coming row by row. A row is closed when the row number changes, so going
  // back to an earlier one would open it twice. Row 0 means that none is open yet, which works
  // because the visit starts at row 1.
  ASheet.VisitStoredCellsIn(1, 1, INT32_MAX, INT32_MAX, [&](const TVEKXlsxCell& c) {
    if (c.Row != row) {
      if (row != 0) x += "</row>";
      row = c.Row;
      x += "<row r=\"";
      appendInt(x, row);
      x += '"';
      const float height = ASheet.GetRowHeight(row);
      if (height > 0) x += " ht=\"" + fixed2(height) + "\" customHeight=\"1\"";
      x += '>';
    }
    TIntegerArea area;
    // Of a merged area only the top left cell is written. The row is already open here, so a row
    // whose stored cells are all covered still appears with its height.
    if (merged && ASheet.FindMergeAt(c.Row, c.Col, area) && !(area.top == c.Row && area.left == c.Col)) {
      // Not written, but its text still takes its place in the table, as every cell's does.
      if (const std::string* t = sharedText(c)) AStrings.IndexOf(*t);
      return true;
    }
    appendCell(x, c, ABook.AddFromCell(c) + 1, AStrings);
    return true;
  });
  if (row != 0) x += "</row>";
  x += "</sheetData>";
  if (merged) {
    const std::vector<TIntegerArea> merges = ASheet.Merges().values();
    x += "<mergeCells count=\"" + std::to_string(merges.size()) + "\">";
    for (const TIntegerArea& a : merges)
      x += "<mergeCell ref=\"" + ColIndexToLetters(a.left) + std::to_string(a.top) + ":" + ColIndexToLetters(a.right) +
           std::to_string(a.bottom) + "\"/>";
    x += "</mergeCells>";
  }
  return x + "</worksheet>";
}

struct TZipSourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// Ends the life of AError, so callers must not use it again. The reason is copied first because
// its text can belong to the error object.
[[noreturn]] void zipFailed(const char* AWhat, zip_error_t* AError) {
  const std::string reason = zip_error_strerror(AError);
  zip_error_fini(AError);
  throw std::runtime_error(std::string("Cannot build the workbook package (") + AWhat + "): " + reason);
}

// The package in memory: the parts in the given order, each deflated.
std::string buildPackage(const std::vector<std::pair<std::string, std::string>>& AParts) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, TZipSourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) zipFailed("buffer", &error);
  zip_source_keep(buffer.get());  // the archive releases its hold on close; the bytes are read after
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  if (!archive) {
    // A failed open leaves the source with the caller: this gives back the hold added by
    // zip_source_keep, and the unique_ptr releases the other.
    zip_source_free(buffer.get());
    zipFailed("open", &error);
  }
  for (const auto& [name, text] : AParts) {
    // The final 0 leaves the bytes owned by AParts. libzip reads them in zip_close, so they must
    // stay unchanged until then.
    zip_source_t* part = zip_source_buffer(archive, text.data(), text.size(), 0);
    const zip_int64_t index = part ? zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
      // Once zip_file_add succeeds the archive owns the source; freeing it here as well would
      // release it twice.
      if (part && index < 0) zip_source_free(part);
      // The codes are copied out first because zip_discard destroys the archive along with its
      // error.
      zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), zip_error_code_system(zip_get_error(archive)));
      zip_discard(archive);
      zipFailed(name.c_str(), &error);
    }
  }
  if (zip_close(archive) != 0) {
    zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), zip_error_code_system(zip_get_error(archive)));
    // A failed zip_close leaves the archive allocated, so it still has to be discarded.
    zip_discard(archive);
    zipFailed("close", &error);
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer.get(), &st) != 0 || zip_source_open(buffer.get()) != 0) {
    zip_error_set(&error, ZIP_ER_READ, 0);
    zipFailed("read", &error);
  }
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), st.size);
  zip_source_close(buffer.get());
  // A short read counts as a failure too, so a truncated package cannot reach the file.
  if (read < 0 || static_cast<zip_uint64_t>(read) != st.size) {
    zip_error_set(&error, ZIP_ER_READ, 0);
    zipFailed("read", &error);
  }
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

bool IsNumericText(std::string_view AText) {
  const std::string_view trimmed = TrimBlanks(AText);
  // The character list keeps out words such as inf and nan before the conversion sees them.
  if (trimmed.empty() || trimmed.find_first_not_of("0123456789+-.,eE") != std::string_view::npos) return false;
  const std::string t = numberText(trimmed);
  double v;
  if (!TextToFloat(t, v)) return false;
  std::string_view m = t;
  if (!m.empty() && (m.front() == '+' || m.front() == '-')) m.remove_prefix(1);
  // Digits of the exponent do not count towards the limit: 1.5e10 leaves 1.5.
  m = m.substr(0, m.find_first_of("eE"));
  if (m.size() >= 2 && m[0] == '0' && m[1] >= '0' && m[1] <= '9') return false;  // "0012" is a code, not 12
  int32_t digits = 0;
  bool significant = false;
  for (char c : m) {
    if (c < '0' || c > '9') continue;
    // Leading zeros are skipped but later ones count: 0.00120 has three digits, while 1 followed
    // by fifteen zeros has sixteen and stays text.
    significant = significant || c != '0';
    if (significant) ++digits;
  }
  return digits <= 15;
}

void SetXlsxSaveFaultForTest(std::function<void(std::string_view stage)> AFault) { gSaveFault = std::move(AFault); }

void SaveXlsx(TVEKXlsxStorage& AStorage, const std::string& AFileName) {
  // A workbook needs at least one sheet. The added one remains in the storage after saving.
  if (AStorage.Count() == 0) AStorage.AddSheet("Sheet1");
  // The shared-string table lists the texts of all cells in the order they come, sheet by
  // sheet, row by row; writing the sheets meets them in that order.
  TSharedStrings strings;
  TStyleBook book;
  std::vector<std::pair<std::string, std::string>> parts;
  const int32_t n = AStorage.Count();
  std::vector<std::string> sheets;
  // Fills strings and book, so it must finish before either BuildXml below is called.
  for (const auto& sheet : AStorage.Sheets) sheets.push_back(buildSheetXml(*sheet, strings, book));
  faultPoint("sheets");
  parts.emplace_back("[Content_Types].xml", buildContentTypesXml(n));
  parts.emplace_back("_rels/.rels", buildRootRelsXml());
  parts.emplace_back("xl/workbook.xml", buildWorkbookXml(AStorage));
  parts.emplace_back("xl/_rels/workbook.xml.rels", buildWorkbookRelsXml(n));
  parts.emplace_back("xl/styles.xml", book.BuildXml());
  parts.emplace_back("xl/sharedStrings.xml", strings.BuildXml());
  for (int32_t i = 0; i < n; ++i)
    parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", std::move(sheets[size_t(i)]));
  sheets.clear();
  const std::string bytes = buildPackage(parts);
  // Frees the uncompressed parts before the file is written; bytes does not depend on them.
  parts.clear();
  faultPoint("package");
  const std::string error = ReplaceFileDurably(AFileName, bytes, rfm_document);
  if (!error.empty()) throw std::runtime_error("Cannot write the workbook file " + AFileName + ": " + error);
}

}  // namespace VEKXlsx
