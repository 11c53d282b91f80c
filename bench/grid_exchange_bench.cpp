// The grid's shown text, workbook import and PDF output against their floors and Qt; each
// ratio is our time over the peer's (1.0 = as fast, below 1 faster).
// - getCellShowTextInMain over 10,000 data-table cells whose column has a 10,000-item
//   display list, with the compact switch on (id index and show-text cache) and off (a scan
//   per cell), against an std::unordered_map find plus the format of the same items;
// - importing a 50,000-cell workbook into a table, against the workbook library's own
//   LoadFromFile of it;
// - the workbook pass of a sparse sheet back into a table: cell records made and its time;
// - the PDF of a 2,000 x 10 table with Qt's raster surface, against QPdfWriter drawing the
//   same cells and against drawing them straight on the PDF canvas (the floor).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "page/model/dom.h"
#include "page/model/dom_tree.h"
#include "page/model/list_item.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_raster.h"
#include "platform/qt_raster_surface.h"
#include "runtime/switches.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_pool.h"
#include "sheet/model/cell_pool.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"

namespace {

constexpr int32_t kItems = 10000;
const std::string kFormat = "[code] [text]";

std::string TempFile(const std::string& name) {
  return std::filesystem::temp_directory_path().string() + "/qh_grid_bench_" + std::to_string(getpid()) + "_" + name;
}

struct TPools {
  TPools() {
    SetUpCellPool();
    SetUpExcelPool();
    g_cPool.init();
    g_domTree.init();
  }
  ~TPools() {
    g_domTree.Finalize();
    g_cPool.Finalize();
    TearDownExcelPool();
    TearDownCellPool();
  }
};

// A grid in data-table mode with one combobox column over a 10,000-item list.
struct TShownTextScope {
  TShownTextScope() {
    list.init();
    for (int32_t i = 1; i <= kItems; ++i) {
      auto item = std::make_unique<TListItemInfo>();
      item->id = i;
      item->code = std::to_string(100000 + i);
      item->text = "科目" + std::to_string(i);
      item->data = R"({"id":)" + std::to_string(i) + R"(,"code":")" + item->code + R"(","text":")" + item->text + "\"}";
      list.list.Add(item.get());
      items.push_back(std::move(item));
    }
    list.markListChanged();
    g_pageModelHooks.findList = [this](const std::string& key) { return key == "acct" ? &list : nullptr; };
    TDomBase base;
    base.ID = "g1";
    grid = std::make_shared<TExcel>("bench.html|g1", base);
    {
      TExcel::TLock lock(*grid);
      TLayuiStyle& l = grid->FLayuiStyle;
      l.enable = true;
      l.header_rows = 0;
      PTLayuiCell c = ExcelPool()->getOnePTLayuiCellFromPool();
      c->field = "acct";
      c->datatype = dt_combobox;
      c->dataformat = kFormat;
      l.cells.push_back(c);
      l.UseCellList.push_back(c);
    }
    TSytleChangeLink publish;
    publish.mode = scm_accountinfoBegin;
    grid->runStyleChangeLink(publish);
    for (int32_t r = 1; r <= kItems; ++r) {
      TCell cell;
      cell.row = r, cell.col = 1, cell.FValue = std::to_string(1 + (r * 7919) % kItems);
      cells.push_back(cell);
    }
  }
  ~TShownTextScope() {
    grid.reset();
    g_pageModelHooks.findList = nullptr;
    list.freeLookups();
    list.list.Finalize();
    list.show.Finalize();
  }
  TPools pools;
  TListItemInfoList list;
  std::vector<std::unique_ptr<TListItemInfo>> items;
  std::shared_ptr<TExcel> grid;
  std::vector<TCell> cells;
};

void BM_ShownText(benchmark::State& state) {
  const bool indexed = state.range(0) != 0;
  setM8Enabled(indexed);
  TShownTextScope s;
  TDom formatter;
  auto ours = [&] {
    for (const TCell& c : s.cells) benchmark::DoNotOptimize(s.grid->getCellShowTextInMain(c, &formatter, false));
  };
  std::unordered_map<std::string, const TListItemInfo*> byId;
  for (const auto& item : s.items) byId.emplace(std::to_string(item->id), item.get());
  auto floor = [&] {
    for (const TCell& c : s.cells) {
      const auto it = byId.find(c.FValue);
      benchmark::DoNotOptimize(formatter.getformatText(kFormat, it->second));
    }
  };
  for (auto _ : state) ours();
  const double mine = SecondsOf(ours, indexed ? 5 : 1, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_map_and_format"] = mine / SecondsOf(floor, 5, TBenchClock::ThreadCpu);
  setM8Enabled(1);
}
BENCHMARK(BM_ShownText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportWorkbook(benchmark::State& state) {
  TPools pools;
  const std::string file = TempFile("import.xlsx");
  {
    VEKXlsx::TVEKXlsx x;
    x.SetSheetCount(1);
    x.SetSheetIndex(0);
    for (int32_t r = 1; r <= 1000; ++r)
      for (int32_t c = 1; c <= 50; ++c) x.SetCellValue(r, c, c % 3 ? std::to_string(r * c) : "摘要" + std::to_string(r));
    x.SaveToFile(file);
  }
  TExcelTable table;
  auto ours = [&] { table.loadFromFile(file); };
  auto floor = [&] {
    VEKXlsx::TVEKXlsx x;
    benchmark::DoNotOptimize(x.LoadFromFile(file));
  };
  for (auto _ : state) ours();
  state.counters["ratio_vs_LoadFromFile"] = SecondsOf(ours, 3) / SecondsOf(floor, 3);
  std::filesystem::remove(file);
}
BENCHMARK(BM_ImportWorkbook)->Unit(benchmark::kMillisecond)->Iterations(1);

// The report driver's workbook pass over a sparse sheet: one cell in 40 holds a value. The
// counter says how many cell records the table holds afterwards, next to the filled count.
void BM_LoadCellDataSparse(benchmark::State& state) {
  constexpr int32_t kRows = 2000, kCols = 40;
  TPools pools;
  VEKXlsx::TVEKXlsx x;
  x.SetSheetCount(1);
  x.SetSheetIndex(0);
  int32_t filled = 0;
  for (int32_t r = 1; r <= kRows; ++r)
    for (int32_t c = 1; c <= kCols; ++c)
      if ((r * 7 + c) % 40 == 0) x.SetCellValue(r, c, std::to_string(r * c)), ++filled;
  x.Sheet().SetRowCount(kRows);
  x.Sheet().SetColCount(kCols);
  TExcelTable table;
  auto ours = [&] {
    table.initTable(1, kRows, kCols);
    table.loadCellDataFromExcel(&x);
  };
  for (auto _ : state) ours();
  // Read from the slots: reading a cell through the table would give each blank one a record.
  int32_t records = 0;
  for (const auto& row : table.FSheets[0].FGrid)
    for (int32_t slot : row) records += slot >= 0;
  state.counters["cells_filled"] = filled;
  state.counters["cell_records"] = records;
  state.counters["load_ms"] = SecondsOf(ours, 3) * 1000;
}
BENCHMARK(BM_LoadCellDataSparse)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int32_t kPdfRows = 2000, kPdfCols = 10, kPdfRowH = 24, kPdfColW = 90;

std::string PdfCell(int32_t r, int32_t c) { return c == 1 ? "凭证" + std::to_string(r) : std::to_string(r * 100 + c); }

void BM_TablePdf(benchmark::State& state) {
  static int argc = 1;
  static char arg0[] = "bench";
  static char* argv[] = {arg0, nullptr};
  static QGuiApplication app(argc, argv);
  SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
  TPools pools;
  TExcelTable table;
  table.initTable(1, kPdfRows, kPdfCols);
  for (int32_t r = 1; r <= kPdfRows; ++r) {
    table.setOneRowHeight(r, kPdfRowH);
    for (int32_t c = 1; c <= kPdfCols; ++c) table.getCellInMain(r - 1, c - 1, true)->FValue = PdfCell(r, c);
  }
  for (int32_t c = 1; c <= kPdfCols; ++c) table.setOneColWidth(c, kPdfColW);
  table.createSnapshot();
  const std::string file = TempFile("table.pdf");
  auto ours = [&] { benchmark::DoNotOptimize(table.toPdf(file)); };
  // The same cells straight on the canvas: the rows a page holds, then the next page.
  auto floor = [&] {
    TVEKPdfCanvas canvas(pkA4, poLandscape, 0, 0);
    const TIntegerArea box = canvas.MainContentRect();
    int32_t y = box.top;
    canvas.Stroke().SetThickness(1);
    for (int32_t r = 1; r <= kPdfRows; ++r) {
      for (int32_t c = 1; c <= kPdfCols; ++c) {
        const int32_t x = box.left + (c - 1) * kPdfColW;
        canvas.DrawLine(x, y + kPdfRowH, x + kPdfColW, y + kPdfRowH, 1);
        TIntegerArea a;
        a.enable = true, a.left = x + 5, a.top = y + 5, a.right = x + kPdfColW - 5, a.bottom = y + kPdfRowH - 5;
        canvas.FillText(a, PdfCell(r, c), true, 1, xdl_left, xtoClip);
      }
      y += kPdfRowH;
      if (y > box.bottom && r < kPdfRows) {
        canvas.AddPage();
        y = box.top;
      }
    }
    canvas.SaveToFile(file, xrmFullPage, 150);
  };
  auto qt = [&] {
    QPdfWriter writer(QString::fromStdString(file + ".qt.pdf"));
    writer.setResolution(96);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    QPainter p(&writer);
    const int32_t height = writer.height();
    int32_t y = 0;
    for (int32_t r = 1; r <= kPdfRows; ++r) {
      for (int32_t c = 1; c <= kPdfCols; ++c) {
        const int32_t x = (c - 1) * kPdfColW;
        p.drawLine(x, y + kPdfRowH, x + kPdfColW, y + kPdfRowH);
        p.drawText(QRect(x + 5, y + 5, kPdfColW - 10, kPdfRowH - 10), Qt::AlignLeft | Qt::TextWordWrap,
                   QString::fromStdString(PdfCell(r, c)));
      }
      y += kPdfRowH;
      if (y + kPdfRowH > height && r < kPdfRows) {
        writer.newPage();
        y = 0;
      }
    }
  };
  for (auto _ : state) ours();
  const double mine = SecondsOf(ours);
  state.counters["ratio_vs_qpdfwriter"] = mine / SecondsOf(qt);
  state.counters["ratio_vs_canvas"] = mine / SecondsOf(floor);
  SetPdfRasterSurfaceFactory(nullptr);
  std::filesystem::remove(file);
  std::filesystem::remove(file + ".qt.pdf");
}
BENCHMARK(BM_TablePdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
