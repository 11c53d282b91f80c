/*
 * Turns the parts of an opened package into sheets by searching their text for tags instead of
 * building an XML tree. LoadXlsx sets the order: the workbook part, then styles and shared
 * strings, which cells refer to by index, then the relationships, then one TSheetReader per
 * "<sheet " tag. A sheet reader takes layout, rows and merged areas in that order, because
 * dropping covered cells needs both cells and areas in place. String table, styles and progress
 * sink are shared by reference and have to outlive the readers. The cell limit spans the workbook,
 * so each reader is told how many cells the earlier sheets kept.
 */
#include "xlsx/reader.h"

#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "runtime/clock.h"
#include "runtime/file_info.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "xlsx/cell_ref.h"
#include "xlsx/formula_text.h"
#include "xlsx/limits.h"
#include "xlsx/package.h"
#include "xlsx/storage.h"
#include "xlsx/styles_reader.h"
#include "xlsx/xml_text.h"

namespace VEKXlsx {
namespace {

constexpr uint64_t kSharedStringReportMs = 1800;
constexpr uint64_t kRowReportMs = 800;
// Out-of-range cells beyond this number are only counted; Parse sums them up in one closing log
// line.
constexpr int32_t kSkipLinesPerSheet = 100;
constexpr const char* kReadChannel = "excel读取";

std::string text(int64_t v) { return std::to_string(v); }

// Keeps a reference to the callback, which must outlive it. An empty callback makes a call do
// nothing, and the bool test lets callers skip building a message nobody receives.
class TProgress {
 public:
  explicit TProgress(const TVEKXlsxLoadProgressProc& AProc) : FProc(AProc) {}
  explicit operator bool() const { return static_cast<bool>(FProc); }
  void operator()(const std::string& AStage, int64_t ACurrent, int64_t ATotal, const std::string& AMessage) const {
    if (FProc) FProc(AStage, static_cast<int32_t>(ACurrent), static_cast<int32_t>(ATotal), AMessage);
  }

 private:
  const TVEKXlsxLoadProgressProc& FProc;
};

// At most one report per period, the first one always.
class TThrottle {
 public:
  explicit TThrottle(uint64_t APeriodMs) : FPeriod(APeriodMs) {}
  bool Due() {
    const uint64_t now = TickCount64();
    // FReported is needed because FLast starts at 0: a tick count still below the period would
    // otherwise refuse the first report. A refused call leaves FLast alone, so with a period of
    // 800 and a report at 1000, 1799 is refused and 1800 passes.
    if (FReported && now - FLast < FPeriod) return false;
    FReported = true;
    FLast = now;
    return true;
  }

 private:
  uint64_t FPeriod, FLast = 0;
  bool FReported = false;
};

// The text of a string item (<si> or <is>): its <t>, or the <t> of every run.
std::string stringItemText(std::string_view AItem) {
  // Two spellings of the opening tag are tried, the plain one first. The result is still escaped
  // text that points into the item.
  auto runText = [](std::string_view s) {
    std::string_view t = XmlBetween(s, "<t>", "</t>");
    if (t.empty()) t = XmlBetween(s, "<t xml:space=\"preserve\">", "</t>");
    return t;
  };
  // The closing bracket in "<r>" keeps longer tag names that begin with r, such as "<rPh", from
  // counting as a run.
  if (AItem.find("<r>") == std::string_view::npos) return std::string(runText(AItem));
  std::string out;
  std::string_view run;
  // XmlNextElement answers the position to go on from, and 0 ends the walk; the shared string loop
  // relies on the same convention.
  for (std::size_t pos = XmlNextElement(AItem, "r", 0, run); pos != 0; pos = XmlNextElement(AItem, "r", pos, run))
    out += runText(run);
  return out;
}

// Cells name a string by its position here, so an empty item must take a slot too; skipping one
// would shift every later index.
std::vector<std::string> parseSharedStrings(std::string_view AText, const TProgress& AProgress) {
  std::vector<std::string> items;
  TThrottle throttle(kSharedStringReportMs);
  const int64_t limit = XlsxReadLimits().SharedStrings;
  std::string_view inner;
  for (std::size_t pos = XmlNextElement(AText, "si", 0, inner); pos != 0;
       pos = XmlNextElement(AText, "si", pos, inner)) {
    // Tested before the item is added, so exactly the limit is accepted and the next item raises.
    if (static_cast<int64_t>(items.size()) >= limit) throw std::runtime_error("Workbook holds too many shared strings");
    // Entities are resolved only after the tags have been searched; done earlier, a text holding
    // "&lt;/t&gt;" would look like markup and end too soon.
    items.push_back(XmlUnescape(stringItemText(inner)));
    if (AProgress && throttle.Due())
      AProgress("sst", static_cast<int64_t>(items.size()), 0, "正在解析共享字符串 " + text(int64_t(items.size())));
  }
  return items;
}

// "a/./b/../c" as "a/c".
std::string normalisePartName(const std::string& AName) {
  // Kept segments work as a stack: ".." drops the last one and does nothing on an empty stack, so
  // a name cannot climb above the package root. "xl/worksheets/../../../a" ends as "a".
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test includes the end so that the last segment is handled like the others; that pass sets
  // start to size + 1 and ends the loop.
  while (start <= AName.size()) {
    std::size_t slash = AName.find('/', start);
    if (slash == std::string::npos) slash = AName.size();
    const std::string part = AName.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The workbook's relationships: id to the worksheet part it names, or "" for a target
// that is no worksheet (a chart sheet, an external link).
std::unordered_map<std::string, std::string> parseWorkbookRels(std::string_view AText) {
  std::unordered_map<std::string, std::string> rels;
  // The root tag "<Relationships" matches this search as well; it carries no Id and is passed over
  // below.
  for (std::size_t p = AText.find("<Relationship"); p != std::string_view::npos;
       p = AText.find("<Relationship", p + 1)) {
    const std::size_t gt = AText.find('>', p);
    if (gt == std::string_view::npos) break;
    const std::string_view tag = AText.substr(p, gt - p + 1);
    const std::string id = XmlAttr(tag, "Id");
    if (id.empty()) continue;
    const std::string type = XmlAttr(tag, "Type");
    std::string target = XmlAttr(tag, "Target");
    // Comparing only the end of the type accepts both the transitional and the strict namespace of
    // the format.
    const bool worksheet = type.ends_with("/worksheet") && !asciiSameText(XmlAttr(tag, "TargetMode"), "External");
    // A target is relative to the workbook's folder, so "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml"; a leading slash means the package root and is just cut off.
    if (!worksheet || target.empty()) target.clear();
    else target = normalisePartName(target.front() == '/' ? target.substr(1) : "xl/" + target);
    // The first entry wins when an id repeats. Empty targets are stored as well, because LoadXlsx
    // treats a known id without a worksheet differently from an unknown id.
    rels.emplace(id, std::move(target));
  }
  return rels;
}

// Widths of <col> runs, later runs winning. Runs are set column by column as they come
// while that is cheap; past a total span of kDirectSpan columns they move into a segment
// tree in which each run costs O(log columns), so many overlapping runs stay cheap.
class TColumnWidths {
 public:
  // Expects 1 <= AMin <= AMax <= kXlsxMaxCols, which readLayout ensures. An empty FTree means the
  // list is still in use: ten runs of 6000 columns sum to 60000 and stay there, an eleventh makes
  // 66000, above 65536, and moves them all.
  void Assign(int32_t AMin, int32_t AMax, float AWidth) {
    if (FTree.empty()) {
      FRuns.push_back({AMin, AMax, AWidth});
      FSpan += int64_t(AMax) - AMin + 1;
      if (FSpan <= kDirectSpan) return;
      FTree.resize(2 * kXlsxMaxCols);  // a power of two: 2n nodes hold the tree
      // The tree has its size by now, so these calls take the branch below. Replaying in list
      // order gives later runs higher stamps, which keeps them winning.
      for (const TRun& r : FRuns) Assign(r.lo, r.hi, r.width);
      FRuns.clear();
      return;
    }
    // Raised before use, so the first run gets 1 and 0 stays free to mean "no run".
    ++FStamp;
    assign(1, 1, kXlsxMaxCols, AMin, AMax, AWidth);
  }
  // Only one of the two stores holds runs, since the move empties the list. In the list a later
  // run overwrites an earlier one, and a width of 0 or less deletes it through SetColWidth.
  void ApplyTo(TVEKXlsxSheet& ASheet) const {
    for (const TRun& r : FRuns)
      for (int32_t c = r.lo; c <= r.hi; ++c) ASheet.SetColWidth(c, r.width);
    if (!FTree.empty()) apply(ASheet, 1, 1, kXlsxMaxCols, TEntry());
  }

 private:
  static constexpr int64_t kDirectSpan = 1 << 16;
  struct TRun {
    int32_t lo, hi;
    float width;
  };
  struct TEntry {
    uint32_t stamp = 0;  // 0: no run assigned here
    float width = 0;
    bool touched = false;  // a run was assigned here or below
  };
  // Stamps only the nodes that lie wholly inside the run and marks the partly covered ones above
  // them as touched. Older stamps further down are not cleared; apply settles which one counts.
  void assign(std::size_t node, int32_t lo, int32_t hi, int32_t a, int32_t b, float w) {
    if (b < lo || hi < a) return;
    FTree[node].touched = true;
    if (a <= lo && hi <= b) {
      FTree[node].stamp = FStamp;
      FTree[node].width = w;
      return;
    }
    const int32_t mid = (lo + hi) / 2;
    assign(2 * node, lo, mid, a, b, w);
    assign(2 * node + 1, mid + 1, hi, a, b, w);
  }
  // The latest run over each column is the newest one on its path from the root.
  void apply(TVEKXlsxSheet& ASheet, std::size_t node, int32_t lo, int32_t hi, TEntry best) const {
    if (FTree[node].stamp > best.stamp) best = FTree[node];
    // Below an untouched node nothing differs, so its whole range takes one width. The leaf test
    // also stops the descent before child indexes leave the array. Columns that no run reached are
    // left without a width.
    if (!FTree[node].touched || lo == hi) {
      if (best.stamp > 0)
        for (int32_t c = lo; c <= hi; ++c) ASheet.SetColWidth(c, best.width);
      return;
    }
    const int32_t mid = (lo + hi) / 2;
    apply(ASheet, 2 * node, lo, mid, best);
    apply(ASheet, 2 * node + 1, mid + 1, hi, best);
  }
  std::vector<TRun> FRuns;
  int64_t FSpan = 0;
  std::vector<TEntry> FTree;
  uint32_t FStamp = 0;
};

// Made for a single Parse: the row, cell and skip counters start at zero and are not reset.
class TSheetReader {
 public:
  TSheetReader(TVEKXlsxSheet& ASheet, const std::vector<std::string>& AStrings, const TVEKXlsxStyleContext& AStyles,
               const TProgress& AProgress, int32_t AIndex, int32_t ACount, int64_t ACellsBefore, bool AKeepCoveredCells)
      : FSheet(ASheet), FStrings(AStrings), FStyles(AStyles), FProgress(AProgress), FN(AIndex), FCount(ACount),
        FCellsBefore(ACellsBefore), FKeepCoveredCells(AKeepCoveredCells) {}

  void Parse(std::string_view AText) {
    // Read before the search for cells, so a sheet without "<sheetData>" still gets its panes and
    // sizes.
    readLayout(AText);
    report("sheet", FN, FCount, sheetText(" 定位数据"));
    const std::size_t data = AText.find("<sheetData>");
    if (data == std::string_view::npos) return;  // an empty sheet: no cells, no merges
    report("sheet", FN, FCount, sheetText(" 复制数据"));
    // Without the end tag no row is read, though merged areas still are. The 11 is the length of
    // "<sheetData>".
    const std::size_t dataEnd = AText.find("</sheetData>", data);
    const std::string_view rows =
        dataEnd == std::string_view::npos ? std::string_view() : AText.substr(data + 11, dataEnd - data - 11);
    report("sheet_row", 0, 0, sheetText(" 开始扫行"));
    readRows(rows);
    readMerges(AText);
    report("sheet", FN, FCount, "处理合并区 " + counts());
    if (!FKeepCoveredCells) FSheet.PruneNonAnchorMergeCells();
    report("sheet", FN, FCount, "读表完成 " + counts());
    // With 130 skipped cells the log holds 100 single lines and this one, naming the other 30.
    if (FSkipped > kSkipLinesPerSheet)
      WriteLog("跳过超出范围的单元格 Sheet=" + FSheet.Name() + " 另有" + text(FSkipped - kSkipLinesPerSheet) + "个",
               kReadChannel, 2);
  }

 private:
  void report(const std::string& AStage, int64_t ACurrent, int64_t ATotal, const std::string& AMessage) {
    FProgress(AStage, ACurrent, ATotal, AMessage);
  }
  std::string sheetText(const std::string& ATail) const { return "读表" + text(FN) + "/" + text(FCount) + ATail; }
  std::string counts() const { return text(FRows) + "行 " + text(FCells) + "格"; }
  // Rows and cells share one throttle; the message is only made for a report.
  bool rowReportDue() { return FProgress && FRowThrottle.Due(); }

  void readLayout(std::string_view AText) {
    if (const std::size_t pane = AText.find("<pane"); pane != std::string_view::npos) {
      const std::string_view piece = XmlWindow(AText, pane, 200);
      // A split that is missing or no number counts as 0.
      FSheet.SetFreezeCol(TextToInt32Def(XmlAttr(piece, "xSplit"), 0));
      FSheet.SetFreezeRow(TextToInt32Def(XmlAttr(piece, "ySplit"), 0));
    }
    if (const std::size_t format = AText.find("<sheetFormatPr"); format != std::string_view::npos) {
      const std::string height = XmlAttr(XmlWindow(AText, format, 200), "defaultRowHeight");
      double h;
      // Without the attribute the sheet keeps its default height; an unreadable one sets 15
      // points.
      if (!height.empty()) FSheet.SetDefaultRowHeight(TextToFloat(height, h) ? static_cast<float>(h) : 15.0f);
    }
    const std::size_t cols = AText.find("<cols>");
    if (cols == std::string_view::npos) return;
    const std::size_t colsEnd = AText.find("</cols>", cols);
    if (colsEnd == std::string_view::npos) return;
    const std::string_view list = AText.substr(cols, colsEnd - cols);
    TColumnWidths widths;
    for (std::size_t p = list.find("<col "); p != std::string_view::npos; p = list.find("<col ", p)) {
      const std::size_t end = list.find("/>", p);
      if (end == std::string_view::npos) break;
      const std::string_view col = list.substr(p, end - p);
      int32_t lo = TextToInt32Def(XmlAttr(col, "min"), 0);
      int32_t hi = TextToInt32Def(XmlAttr(col, "max"), lo);
      // A missing min becomes 1, and a missing or smaller max becomes min: min 5 with max 3 covers
      // column 5 alone.
      lo = std::max(lo, 1);
      hi = std::max(hi, lo);
      double w;
      if (!TextToFloat(XmlAttr(col, "width"), w)) w = 8.43;
      // Runs starting past the last column are dropped and longer ones cut, which keeps Assign
      // inside the columns its tree covers.
      if (lo <= kXlsxMaxCols) widths.Assign(lo, std::min(hi, kXlsxMaxCols), static_cast<float>(w));
      p = end + 2;
    }
    widths.ApplyTo(FSheet);
  }

  void readRows(std::string_view AData) {
    std::size_t pos = 0;
    while (true) {
      const std::size_t row = AData.find("<row ", pos);
      if (row == std::string_view::npos) break;
      ++FRows;
      if (rowReportDue()) report("sheet_row", FRows, 0, "已读" + text(FRows) + "行 表" + text(FN) + "/" + text(FCount));
      const std::size_t gt = AData.find('>', row);
      // A tag or row body that is cut off ends the reading here; the rows before it stay.
      if (gt == std::string_view::npos) break;
      const std::string_view tag = AData.substr(row, gt - row + 1);
      const std::string height = XmlAttr(tag, "ht");
      if (!height.empty()) {
        // The row number serves the height only; cells place themselves by their own reference, so
        // a row without "r" still delivers them.
        const int32_t r = TextToInt32Def(XmlAttr(tag, "r"), 0);
        double h;
        if (r >= 1 && r <= kXlsxMaxRows) FSheet.SetRowHeight(r, TextToFloat(height, h) ? static_cast<float>(h) : 15.0f);
      }
      // A self-closed row has no "</row>" of its own; searching for one would find the end of a
      // later row and swallow the rows between.
      if (AData[gt - 1] == '/') {
        pos = gt + 1;
        continue;
      }
      const std::size_t close = AData.find("</row>", gt + 1);
      if (close == std::string_view::npos) break;
      readCells(AData.substr(gt + 1, close - gt - 1));
      pos = close + 6;
    }
  }

  void readCells(std::string_view ABody) {
    std::size_t pos = 0;
    while (true) {
      const std::size_t start = ABody.find("<c ", pos);
      if (start == std::string_view::npos) break;
      ++FCells;
      if (rowReportDue()) report("sheet_row", FRows, 0, "已读" + text(FRows) + "行 " + text(FCells) + "格");
      const std::size_t gt = ABody.find('>', start);
      if (gt == std::string_view::npos) break;
      std::size_t end = gt + 1;
      // A self-closed cell, often just a style, ends at its own bracket; searching for "</c>"
      // would run into the next cell.
      if (ABody[gt - 1] != '/') {
        const std::size_t close = ABody.find("</c>", gt + 1);
        if (close == std::string_view::npos) break;
        end = close + 4;
      }
      // The tag goes along separately so that "r", "s" and "t" come from the cell itself and not
      // from a child such as <f t="shared">.
      readCell(ABody.substr(start, gt - start + 1), ABody.substr(start, end - start));
      pos = end;
    }
  }

  void readCell(std::string_view ATag, std::string_view ACell) {
    const std::string ref = XmlAttr(ATag, "r");
    if (ref.empty()) return;
    int32_t row, col;
    ParseCellRef(ref, row, col);
    if (row < 1 || col < 1) return;  // nowhere to place it, as a sheet stores nothing there
    if (row > kXlsxMaxRows || col > kXlsxMaxCols) {
      if (++FSkipped <= kSkipLinesPerSheet)
        WriteLog("跳过超出范围的单元格 Sheet=" + FSheet.Name() + " Ref=" + ref, kReadChannel, 2);
      return;
    }
    const int32_t style = TextToInt32Def(XmlAttr(ATag, "s"), 0);
    const std::string type = XmlAttr(ATag, "t");
    const std::string f = XmlElementText(ACell, "f");
    std::string v = XmlElementText(ACell, "v");
    TVEKXlsxCell cell;
    cell.Init(row, col);
    // The first font is only the base. ApplyCellXf has to run after it so that what the cell's own
    // style sets wins.
    if (!FStyles.Fonts.empty()) {
      const TVEKXlsxFontDef& font = FStyles.Fonts.front();
      cell.FontName = font.Name;
      cell.FontSize = font.Size;
      cell.FontBold = font.Bold;
      cell.FontItalic = font.Italic;
      cell.FontColor = font.Color;
    }
    ApplyCellXf(FStyles, style, cell);
    int32_t index;
    // A formula takes precedence over the cell type: its <v> is the stored result, kept as text
    // and marked calculated. The file format writes formulas without "=", so one is put in front.
    if (!f.empty()) {
      cell.FunctionText = f.front() == '=' ? f : "=" + f;
      cell.Value = std::string(TrimBlanks(v));
      cell.Calculated = true;
    } else if (asciiSameText(type, "s")) {
      // An index that is no number, negative or past the table leaves the raw text: with three
      // strings "2" gives the third, while "3" stays "3".
      const bool shared = TextToInt32(v, index) && index >= 0 && static_cast<std::size_t>(index) < FStrings.size();
      cell.Value = shared ? FStrings[static_cast<std::size_t>(index)] : std::move(v);
    } else if (asciiSameText(type, "inlineStr")) {
      const std::string item = XmlElementText(ACell, "is");
      cell.Value = stringItemText(item.empty() ? ACell : std::string_view(item));
    } else {
      cell.Value = std::move(v);
    }
    // A plain text that reads like a function is adopted as one too, trimmed, while Value keeps
    // the text as it was.
    if (TrimBlanks(cell.FunctionText).empty()) {
      const std::string_view value = TrimBlanks(cell.Value);
      if (IsDollarFunction(value) || value.starts_with('=')) cell.FunctionText = std::string(value);
    }
    FSheet.SetCell(std::move(cell));
    // Checked after storing, so the first cell over the limit raises. A repeated reference
    // replaces its cell and is not counted twice.
    if (FCellsBefore + FSheet.StoredCellCount() > XlsxReadLimits().Cells)
      throw std::runtime_error("Workbook holds more cells than the limit: " + FSheet.Name());
  }

  void readMerges(std::string_view AText) {
    const std::size_t merges = AText.find("<mergeCells");
    if (merges == std::string_view::npos) return;
    const std::size_t mergesEnd = AText.find("</mergeCells>", merges);
    if (mergesEnd == std::string_view::npos) return;
    const std::string_view list = AText.substr(merges, mergesEnd - merges);
    auto inside = [](int32_t r, int32_t c) { return r >= 1 && r <= kXlsxMaxRows && c >= 1 && c <= kXlsxMaxCols; };
    for (std::size_t p = list.find("<mergeCell "); p != std::string_view::npos; p = list.find("<mergeCell ", p + 1)) {
      const std::string ref = XmlAttr(XmlWindow(list, p, 80), "ref");
      const std::size_t colon = ref.find(':');
      // A reference to a single cell is no area. "B2:D5" gives top 2, left 2, bottom 5, right 4.
      if (colon == std::string::npos) continue;
      TIntegerArea area;
      area.enable = true;
      ParseCellRef(std::string_view(ref).substr(0, colon), area.top, area.left);
      ParseCellRef(std::string_view(ref).substr(colon + 1), area.bottom, area.right);
      // An area with a corner out of range is dropped whole. Reversed corners pass here, but such
      // an area contains no position when looked up and is ignored when pruning.
      if (inside(area.top, area.left) && inside(area.bottom, area.right)) FSheet.AddMerge(area);
    }
  }

  TVEKXlsxSheet& FSheet;
  const std::vector<std::string>& FStrings;
  const TVEKXlsxStyleContext& FStyles;
  const TProgress& FProgress;
  const int32_t FN, FCount;
  const int64_t FCellsBefore;
  const bool FKeepCoveredCells;
  int64_t FRows = 0, FCells = 0, FSkipped = 0;
  TThrottle FRowThrottle{kRowReportMs};
};

}  // namespace

bool LoadXlsx(TVEKXlsxStorage& AStorage, const std::string& AFileName, const TVEKXlsxLoadProgressProc& AOnProgress,
              bool AKeepCoveredCells) {
  AStorage.Sheets.clear();
  if (AFileName.empty() || !pathExists(AFileName)) return false;
  const TProgress progress(AOnProgress);
  progress("open", 0, 1, "正在打开Excel文件...");
  TXlsxPackage package;
  if (!package.Open(AFileName)) return false;
  progress("open", 1, 3, "正在读取工作簿结构...");
  const std::string workbook = package.ReadText("xl/workbook.xml");
  if (workbook.empty()) return false;
  progress("sst", 0, 1, "正在读取共享字符串...");
  // Styles and shared strings may be absent: ReadText then answers "" and the load goes on, unlike
  // for the workbook part.
  const TVEKXlsxStyleContext styles = ParseStyles(package.ReadText("xl/styles.xml"));
  const std::vector<std::string> strings = parseSharedStrings(package.ReadText("xl/sharedStrings.xml"), progress);
  struct TReleaseReport {  // also when an error leaves the sheet loop
    const TProgress& progress;
    ~TReleaseReport() { progress("sst", 1, 1, "正在释放共享字符串..."); }
  };
  const std::size_t sheetsAt = workbook.find("<sheets>");
  if (sheetsAt == std::string::npos) {
    // The temporary is destroyed at once, which sends the closing report on this path too.
    TReleaseReport{progress};
    return false;
  }
  const std::size_t sheetsEnd = workbook.find("</sheets>", sheetsAt);
  const std::string_view list = std::string_view(workbook).substr(
      sheetsAt, sheetsEnd == std::string::npos ? std::string::npos : sheetsEnd - sheetsAt);
  int64_t count = 0;
  // Counted ahead so that reports can name a total and the sheet limit is enforced before any
  // sheet is read.
  for (std::size_t p = list.find("<sheet "); p != std::string_view::npos; p = list.find("<sheet ", p + 1)) ++count;
  TReleaseReport release{progress};
  if (count > XlsxReadLimits().Sheets) throw std::runtime_error("Workbook holds more sheets than the limit");
  const std::unordered_map<std::string, std::string> rels =
      parseWorkbookRels(package.ReadText("xl/_rels/workbook.xml.rels"));
  const int32_t total = static_cast<int32_t>(count);
  int64_t cellsBefore = 0;
  int32_t n = 0;
  TForwardSearch nextSlash(list, "/>"), nextGt(list, ">");
  for (std::size_t p = list.find("<sheet "); p != std::string_view::npos; p = list.find("<sheet ", p + 1)) {
    ++n;
    std::string_view tag;
    if (const std::size_t end = nextSlash.From(p); end != std::string_view::npos) tag = list.substr(p, end + 2 - p);
    else if (const std::size_t gt = nextGt.From(p); gt != std::string_view::npos) tag = list.substr(p, gt + 2 - p);
    else tag = XmlWindow(list, p, 256);
    std::string name(TrimBlanks(XmlAttr(tag, "name")));
    // n counts every sheet tag, so a third sheet with a blank name becomes "Sheet3".
    if (name.empty()) name = "Sheet" + text(n);
    const std::string sheetText = "读表" + text(n) + "/" + text(total);
    progress("sheet", n, total, sheetText + " 解压中");
    // Added before its part is read, so when reading raises, the sheet stays in the storage
    // without cells.
    TVEKXlsxSheet* sheet = AStorage.AddSheet(name);
    // The part comes from the sheet's relationship; by position only when there is none.
    std::string partName = "xl/worksheets/sheet" + text(n) + ".xml";
    // An id known to name no worksheet gives an empty part name and so an empty sheet, which keeps
    // the sheet order intact; the positional name would load another sheet's cells.
    const auto rel = rels.find(XmlAttr(tag, "r:id"));
    if (rel != rels.end()) partName = rel->second;
    std::string part = partName.empty() ? std::string() : package.ReadText(partName);
    progress("sheet", n, total, sheetText + " 展开中");
    TSheetReader(*sheet, strings, styles, progress, n, total, cellsBefore, AKeepCoveredCells).Parse(part);
    cellsBefore += sheet->StoredCellCount();
    progress("sheet", n, total, "表" + text(n) + "/" + text(total) + " 已载入，释放XML");
  }
  return !AStorage.Sheets.empty();
}

}  // namespace VEKXlsx
