// The grid's drawing against Qt and the floor; each ratio is our time over the peer's
// (1.0 = as fast, below 1 faster).
// - frames of a 10,000 x 20 sheet in a 1,200 x 800 element (a full repaint, a one-cell dirty
//   repaint, a one-row scroll), against a QTableView over a QStandardItemModel of the same
//   cells rendered into a QImage, and against plain QPainter fills and drawText of the
//   visible cells (the floor);
// - getVclByXY over the regions of a drawn 40 x 20 window, hitting a region near the list's
//   head (the walk starts at the tail), against QTableView::indexAt on the same layout and
//   a backward scan of a std::vector of rectangles (the floor).
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/grid_draw_world.h"
#include "bench/qt_bench_util.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/html_vcl.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/dom_cache.h"
#include "platform/font_ico_pictures.h"
#include "platform/qt_text_engine.h"
#include "sheet/draw/excel_painter.h"
#include "sheet/grid/excel.h"
#include "sheet/model/cell_pool.h"

namespace {

constexpr int32_t kRowHeight = 24, kColWidth = 60;

std::string CellText(int32_t r, int32_t c) { return std::to_string(r * 100 + c); }

// A grid of rows x cols with texts, bound to a w x h element at the page's origin, drawn
// onto a white page image of the same size.
struct TDrawScope {
  TDrawScope(int32_t rows, int32_t cols, int32_t w, int32_t h) : world(float(w), float(h)), page(w, h, QImage::Format_ARGB32_Premultiplied) {
    grid = std::make_shared<TExcel>("bench.html|g1", world.element->base);
    TExcel::TLock l(*grid);
    grid->FGrid.initTable(1, rows, cols);
    for (int32_t r = 1; r <= rows; ++r) grid->FGrid.setOneRowHeight(r, kRowHeight);
    for (int32_t c = 1; c <= cols; ++c) grid->FGrid.setOneColWidth(c, kColWidth);
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) grid->FGrid.getCellInMain(r - 1, c - 1, true)->setValue(CellText(r, c));
    grid->FGrid.createSnapshot();
    grid->accountExcelStyle();
    frame({esas_size});
  }
  ~TDrawScope() { grid.reset(); }
  // One draw cycle with the flags that the cycle's commands would have raised.
  void frame(std::initializer_list<TStyleAccountStatus> flags, int32_t scrollBy = 0) {
    TExcel::TLock l(*grid);
    PTExcelStyleBase& b = grid->FExcelStyle.b;
    b.accountStatus.clear();
    if (scrollBy != 0) {
      b.ScrollerV.FScrollPos += scrollBy;
      b.accountStatus.add(kExcelScrollYFlags);
    }
    b.accountStatus.add(StatusBits(flags));
    grid->accountExcelStyle();
    page.fill(Qt::white);
    QPainter p(&page);
    grid->draw(&p, "g1");
  }
  TGridDrawWorld world;
  std::shared_ptr<TExcel> grid;
  QImage page;
};

struct TQtTable {
  TQtTable(int32_t rows, int32_t cols, int32_t w, int32_t h) : model(rows, cols) {
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) model.setItem(r, c, new QStandardItem(QString::fromStdString(CellText(r + 1, c + 1))));
    view.setModel(&model);
    view.horizontalHeader()->setDefaultSectionSize(kColWidth);
    view.verticalHeader()->setDefaultSectionSize(kRowHeight);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.resize(w, h);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ShowExposed(view);
  }
  QStandardItemModel model;
  QTableView view;
};

// What any grid has to do at least: fill each visible cell, draw its text and its lines.
void FloorFrame(QImage& img, int32_t firstRow, int32_t w, int32_t h) {
  QPainter p(&img);
  p.fillRect(img.rect(), Qt::white);
  p.setPen(QColor(208, 215, 229));
  for (int32_t y = 0, r = firstRow; y < h; y += kRowHeight, ++r)
    for (int32_t x = 0, c = 1; x < w; x += kColWidth, ++c) {
      const QRect cell(x, y, kColWidth, kRowHeight);
      p.drawRect(cell.adjusted(0, 0, -1, -1));
      p.drawText(cell.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(CellText(r, c)));
    }
}

constexpr int32_t kRows = 10000, kCols = 20, kW = 1200, kH = 800;

// kind: 0 full repaint after a resize, 1 one dirty cell, 2 a one-row scroll (down, then up),
// 3 every pane repainted whole without a layout change. A resize and a scroll also rebuild the
// sheet's snapshot after the draw (all 200,000 cells), which kind 3 leaves out.
void BM_GridFrame(benchmark::State& state) {
  const int kind = int(state.range(0));
  TDrawScope scope(kRows, kCols, kW, kH);
  TExcel& g = *scope.grid;
  g.FExcelStyle.b.ScrollerV.FScrollPos = kRows * kRowHeight / 2;
  scope.frame({esas_size}, 0);
  int32_t step = kRowHeight, tick = 0;
  auto ours = [&] {
    if (kind == 0) {
      scope.frame({esas_size});
    } else if (kind == 1) {
      {
        TExcel::TLock l(g);
        const int32_t row = g.FExcelStyle.b.ScrollerAreaBeginRow + 3;
        g.FGrid.getCellInMain(row - 1, 1, true)->setValue(std::to_string(++tick));
        addAffectedCell(g_domCacheDraw[9].SelectAffectedCell, row, 2);
      }
      scope.frame({esas_cellBottomRight});
    } else if (kind == 2) {
      step = -step;
      scope.frame({}, step);
    } else {
      scope.frame({esas_indexTopLeft, esas_indexTop, esas_indexLeft, esas_cellTopLeft, esas_cellTop, esas_cellLeft,
                   esas_cellBottomRight});
    }
    benchmark::DoNotOptimize(scope.page.constBits());
  };
  for (auto _ : state) ours();

  TQtTable qt(kRows, kCols, kW, kH);
  QImage qtImg(kW, kH, QImage::Format_ARGB32_Premultiplied);
  qt.view.verticalScrollBar()->setValue(kRows * kRowHeight / 2);
  int32_t qtStep = kRowHeight, qtTick = 0;
  auto peer = [&] {
    if (kind == 1) {
      const QModelIndex at = qt.view.indexAt(QPoint(kColWidth + 5, 3 * kRowHeight + 5));
      qt.model.setData(at, QString::number(++qtTick));
    } else if (kind == 2) {
      qtStep = -qtStep;
      qt.view.verticalScrollBar()->setValue(qt.view.verticalScrollBar()->value() + qtStep);
    }
    qt.view.viewport()->render(&qtImg);
    benchmark::DoNotOptimize(qtImg.constBits());
  };
  QImage floorImg(kW, kH, QImage::Format_ARGB32_Premultiplied);
  auto floor = [&] {
    FloorFrame(floorImg, kRows / 2, kW, kH);
    benchmark::DoNotOptimize(floorImg.constBits());
  };
  peer();
  // Thread CPU time: waiting for a core on a busy machine counts on neither side.
  const double oursTime = SecondsOf(ours, 40, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_qtableview"] = oursTime / SecondsOf(peer, 40, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_qpainter_floor"] = oursTime / SecondsOf(floor, 40, TBenchClock::ThreadCpu);
}
BENCHMARK(BM_GridFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("kind")->Unit(benchmark::kMicrosecond);

void BM_HitTestNearHead(benchmark::State& state) {
  constexpr int32_t rows = 40, cols = 20, w = cols * kColWidth, h = rows * kRowHeight;
  TDrawScope scope(rows, cols, w, h);
  TExcel& g = *scope.grid;
  const std::vector<THtmlVcl> regions = g_vcllink.asArray(g.ExcelVclUserLink());
  if (regions.size() < size_t(rows * cols)) {
    state.SkipWithError("the drawn grid published too few regions");
    return;
  }
  // The second region registered: near the head, so the walk from the tail crosses them all.
  const THtmlVcl& target = regions[1];
  const float x = target.area.left + target.area.width / 2, y = target.area.top + target.area.height / 2;
  auto ours = [&] { benchmark::DoNotOptimize(g.getVclByXY(x, y)); };
  for (auto _ : state) ours();

  TQtTable qt(rows, cols, w, h);
  const QPoint at{int(x), int(y)};
  auto peer = [&] { benchmark::DoNotOptimize(qt.view.indexAt(at)); };
  struct TRect {
    float left, top, right, bottom;
  };
  std::vector<TRect> rects;
  for (const THtmlVcl& v : regions)
    rects.push_back({v.area.left, v.area.top, v.area.left + v.area.width, v.area.top + v.area.height});
  auto floor = [&] {
    for (size_t i = rects.size(); i-- > 0;)
      if (x >= rects[i].left && x <= rects[i].right && y >= rects[i].top && y <= rects[i].bottom) {
        benchmark::DoNotOptimize(i);
        return;
      }
  };
  const double oursTime = SecondsOf(ours, 20000, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_qtableview_indexat"] = oursTime / SecondsOf(peer, 20000, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_vector_scan"] = oursTime / SecondsOf(floor, 20000, TBenchClock::ThreadCpu);
  state.counters["regions"] = double(regions.size());
}
BENCHMARK(BM_HitTestNearHead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  InitFontIcoPictures();
  const int rc = RunQtBenchmarks(argc, argv);
  FinalizeFontIco();
  return rc;
}
