// Ledger exports through the PDF canvas against Qt doing the same drawing: the vector
// file against QPdfWriter, the 150 dpi raster file per page against QImage + QPainter
// plus zlib's compress2 of the bitmap (the floor), and the peak memory of raster
// exports of 100 and 1,000 pages, each in a child process of its own (the whole run, and
// the save above the pages recorded before it).
// Counters ratio_vs_*: our time (or memory) over the peer's (1.0 = as fast or as small).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_raster.h"
#include "pdf/pdf_sink.h"
#include "platform/qt_raster_surface.h"

namespace {

// A ledger page in canvas units (96 dpi, A4): 40 rows of 8 columns under a title, with
// a rule under every row and between the columns.
constexpr int kRows = 40, kCols = 8, kLeft = 96, kTop = 120, kRowH = 22, kColW = 75;
const char* const kCells[kCols] = {"2024-03-15", "记-0012", "收到货款", "银行存款-工商银行",
                                   "应收账款-华东",  "1,250,000.00", "借",     "3,480,512.66"};

std::string Cell(int page, int row, int col) {
  return col == 1 ? "记-" + std::to_string(page * kRows + row) : kCells[col];
}

TIntegerArea Area(int l, int t, int r, int b) {
  TIntegerArea a;
  a.left = l, a.top = t, a.right = r, a.bottom = b;
  return a;
}

// The ledger as the exports draw it.
void DrawLedger(TVEKPdfCanvas& c, int pages) {
  c.SetHeader("青禾簿", "明细分类账", "{page}/{pages}");
  c.SetFooter("", "第{page}页/共{pages}页", "");
  c.SetFont(ft_size, 12.0);
  c.Stroke().SetColor(0xFF808080);
  c.Stroke().SetThickness(1);
  for (int p = 0; p < pages; ++p) {
    if (p > 0) c.AddPage();
    for (int r = 0; r < kRows; ++r) {
      const int top = kTop + r * kRowH;
      for (int col = 0; col < kCols; ++col)
        c.FillText(Area(kLeft + col * kColW + 2, top, kLeft + (col + 1) * kColW - 2, top + kRowH), Cell(p, r, col),
                   false, 1, xdl_left, xtoClip);
      c.DrawLine(kLeft, top + kRowH, kLeft + kCols * kColW, top + kRowH, 1);
    }
    for (int col = 0; col <= kCols; ++col)
      c.DrawLine(kLeft + col * kColW, kTop, kLeft + col * kColW, kTop + kRows * kRowH, 1);
  }
}

// The same drawing with a QPainter whose units are canvas units.
void PaintLedgerPage(QPainter& p, int page, int pages) {
  QFont font("AR PL UMing CN");
  font.setPixelSize(16);
  p.setFont(font);
  p.setPen(QPen(QColor(128, 128, 128), 1));
  for (int r = 0; r < kRows; ++r) {
    const int top = kTop + r * kRowH;
    p.setPen(Qt::black);
    for (int col = 0; col < kCols; ++col)
      p.drawText(QRectF(kLeft + col * kColW + 2, top, kColW - 4, kRowH), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::fromStdString(Cell(page, r, col)));
    p.setPen(QPen(QColor(128, 128, 128), 1));
    p.drawLine(QLineF(kLeft, top + kRowH, kLeft + kCols * kColW, top + kRowH));
  }
  for (int col = 0; col <= kCols; ++col)
    p.drawLine(QLineF(kLeft + col * kColW, kTop, kLeft + col * kColW, kTop + kRows * kRowH));
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QPointF(48, 40), QStringLiteral("青禾簿"));
  p.drawText(QPointF(360, 40), QStringLiteral("明细分类账"));
  p.drawText(QPointF(700, 40), QString::number(page + 1) + "/" + QString::number(pages));
  p.drawText(QPointF(340, 1074), QString("第%1页/共%2页").arg(page + 1).arg(pages));
}

struct TCountingSink final : TPdfByteSink {
  uint64_t Bytes = 0;
  void Write(const uint8_t*, std::size_t n) override { Bytes += n; }
  uint64_t Position() const override { return Bytes; }
};

QGuiApplication& App() {
  static int argc = 1;
  static char arg0[] = "bench";
  static char* argv[] = {arg0, nullptr};
  static QGuiApplication* app = [] {
    auto* a = new QGuiApplication(argc, argv);
    SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
    return a;
  }();
  return *app;
}

void BM_LedgerVector500Pages(benchmark::State& state) {
  App();
  constexpr int kPages = 500;
  uint64_t ourSize = 0;
  auto ours = [&] {
    TVEKPdfCanvas canvas;
    DrawLedger(canvas, kPages);
    TCountingSink sink;
    canvas.SaveToStream(sink, xrmNone, 150);
    ourSize = sink.Bytes;
  };
  int64_t theirSize = 0;
  auto theirs = [&] {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    writer.setResolution(96);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    for (int page = 0; page < kPages; ++page) {
      if (page > 0) writer.newPage();
      PaintLedgerPage(p, page, kPages);
    }
    p.end();
    theirSize = out.size();
  };
  for (auto _ : state) ours();
  const double mine = SecondsOf(ours), peer = SecondsOf(theirs);
  state.counters["ratio_vs_qpdfwriter"] = mine / peer;
  state.counters["file_MB"] = double(ourSize) / 1e6;
  state.counters["qpdfwriter_file_MB"] = double(theirSize) / 1e6;
}
BENCHMARK(BM_LedgerVector500Pages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LedgerRaster150DpiPerPage(benchmark::State& state) {
  App();
  constexpr int kPages = 10;
  auto ours = [&] {
    TVEKPdfCanvas canvas;
    DrawLedger(canvas, kPages);
    TCountingSink sink;
    canvas.SaveToStream(sink, xrmFullPage, 150);
  };
  auto theirs = [&] {
    for (int page = 0; page < kPages; ++page) {
      QImage image(1240, 1754, QImage::Format_RGB32);
      image.fill(Qt::white);
      {
        QPainter p(&image);
        p.scale(150.0 / 96.0, 150.0 / 96.0);
        PaintLedgerPage(p, page, kPages);
      }
      const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
      uLongf size = compressBound(static_cast<uLong>(rgb.sizeInBytes()));
      std::vector<Bytef> packed(size);
      compress2(packed.data(), &size, rgb.constBits(), static_cast<uLong>(rgb.sizeInBytes()), Z_DEFAULT_COMPRESSION);
      benchmark::DoNotOptimize(size);
    }
  };
  for (auto _ : state) ours();
  const double mine = SecondsOf(ours) / kPages, peer = SecondsOf(theirs) / kPages;
  state.counters["ms_per_page"] = mine * 1e3;
  state.counters["floor_ms_per_page"] = peer * 1e3;
  state.counters["ratio_vs_qimage_compress2"] = mine / peer;
}
BENCHMARK(BM_LedgerRaster150DpiPerPage)->Unit(benchmark::kMillisecond)->Iterations(1);


// ---- peak memory, measured in a child process per page count

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// The child: the ledger, then the raster export to a file; prints the peak resident
// memory of the whole run and of the save alone (the peak is reset after drawing).
int RasterExportChild(int pages) {
  App();
  TVEKPdfCanvas canvas;
  DrawLedger(canvas, pages);
  const long drawn = StatusKb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::string file = "/tmp/qh_pdf_bench_" + std::to_string(::getpid()) + ".pdf";
  canvas.SaveToFile(file, xrmFullPage, 150);
  std::remove(file.c_str());
  std::printf("drawn_kb=%ld save_peak_kb=%ld\n", drawn, StatusKb("VmHWM:"));
  return 0;
}

struct TChildPeak {
  double DrawnMB = 0, SavePeakMB = 0;
};

TChildPeak RunChild(int pages) {
  TChildPeak peak;
  const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --raster-rss=" + std::to_string(pages);
  FILE* p = popen(command.c_str(), "r");
  if (!p) return peak;
  long drawn = 0, save = 0;
  if (std::fscanf(p, "drawn_kb=%ld save_peak_kb=%ld", &drawn, &save) == 2) {
    peak.DrawnMB = drawn / 1024.0;
    peak.SavePeakMB = save / 1024.0;
  }
  pclose(p);
  return peak;
}

void BM_RasterExportPeakMemory(benchmark::State& state) {
  TChildPeak small, large;
  for (auto _ : state) {
    small = RunChild(100);
    large = RunChild(1000);
  }
  state.counters["peak_MB_100"] = small.SavePeakMB;
  state.counters["peak_MB_1000"] = large.SavePeakMB;
  state.counters["ratio_1000_vs_100"] = large.SavePeakMB / small.SavePeakMB;
  // What the recorded pages themselves hold before the save starts.
  state.counters["drawn_MB_100"] = small.DrawnMB;
  state.counters["drawn_MB_1000"] = large.DrawnMB;
  state.counters["save_above_drawn_MB_100"] = small.SavePeakMB - small.DrawnMB;
  state.counters["save_above_drawn_MB_1000"] = large.SavePeakMB - large.DrawnMB;
  state.counters["save_ratio_1000_vs_100"] = (large.SavePeakMB - large.DrawnMB) / (small.SavePeakMB - small.DrawnMB);
}
BENCHMARK(BM_RasterExportPeakMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--raster-rss=", 13) == 0) return RasterExportChild(std::atoi(argv[i] + 13));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
