// printToPdf of a 60-line voucher (ten A5 pages rasterised at 150 dpi by Qt's surface), against
// QPdfWriter with QPainter drawing the same texts and lines at 150 dpi, as a ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <filesystem>

#include "bench/bench_timing.h"
#include "bench/doc_book.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "pdf/pdf_raster.h"
#include "platform/qt_raster_surface.h"
#include "runtime/big_number.h"
#include "voucher/document_base.h"
#include "voucher/document_print.h"
#include "voucher/document_thread.h"

namespace {

// The process id in the name keeps two runs at the same time from writing to the same file.
std::string TempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("qh_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

void BM_VoucherPdf(benchmark::State& state) {
  // QGuiApplication keeps using argc and argv after its constructor, so they are static like the
  // application itself and outlive this call.
  static int argc = 1;
  static char arg0[] = "bench";
  static char* argv[] = {arg0, nullptr};
  static QGuiApplication app(argc, argv);
  SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
  TDocBenchBook book;
  SetUpDocumentPool();
  g_htmlPool = new THtmlPool;
  g_domTree.init();
  {
    TDocumentTHread worker({.startThread = false});
    worker.FDecimalDigitsMoney = 2;
    // The Qt side draws from this data while printToPdf works from the worker's document. Both are
    // filled in one loop below, so that the two sides print the same lines.
    TVoucherPrintData data;
    data.moneyPlaces = 2;
    data.numberText = "0001";
    data.timeWrite = "2024-05-06";
    {
      TDocumentTHread::TDocGuard g(worker);
      worker.FDocumentData.time_write = data.timeWrite;
      worker.FDocumentData.document_no = 1;
      for (int i = 0; i < 60; ++i) {
        PTFenLu l = worker.FDocumentData.addFenLu();
        l->memo = "支付第" + std::to_string(i + 1) + "笔货款，含运费与装卸费";
        l->code_text = "2202";
        l->b.money_64_J = 123456 * (i + 1);
        // These lines carry a debit and no credit, so the last text stays empty.
        data.lines.push_back({l->memo, l->code_text, formatScaled(l->b.money_64_J, 2, 1, true), ""});
      }
    }
    const std::string file = TempFile("voucher.pdf");
    const int32_t pages = voucherPrintPageCount(data.lines.size());
    auto ours = [&] { benchmark::DoNotOptimize(worker.printToPdf(file)); };
    auto qt = [&] {
      // The writer is declared before the painter, so the painter is destroyed first and ends its
      // drawing while the writer still exists.
      QPdfWriter writer(QString::fromStdString(file + ".qt.pdf"));
      writer.setResolution(150);
      // Size and orientation are set before the painter starts, so that the first page already has
      // them.
      writer.setPageSize(QPageSize(QPageSize::A5));
      writer.setPageOrientation(QPageLayout::Landscape);
      QPainter p(&writer);
      // At 150 dots per inch one point is about 2.083 dots, so a length of 72 points becomes 150
      // dots.
      const double scale = 150.0 / 72.0;  // the layout is in points
      p.scale(scale, scale);
      TIntegerArea content;
      // 595 by 420 points is A5 on its side. The margins leave an area from 36 to 559 across and
      // from 14 to 400 down.
      content.setarea(36, 14, 595 - 36, 420 - 20);
      for (int32_t j = 0; j < pages; ++j) {
        // The writer opens with its first page ready, so ten pages need nine calls; a call for
        // page 0 would leave a blank sheet in front.
        if (j > 0) writer.newPage();
        // The page layout is worked out inside the timed call, so its cost counts on the Qt side.
        const TVoucherPrintPage page = layoutVoucherPrintPage(data, j, pages, content);
        for (const TVoucherPrintText& t : page.texts) {
          QFont font(QString::fromStdString(t.font));
          font.setPointSize(t.size);
          font.setBold(t.bold);
          p.setFont(font);
          // QRect takes a width and a height, while the box holds its edges, hence the
          // subtractions.
          p.drawText(QRect(t.box.left, t.box.top, t.box.right - t.box.left, t.box.bottom - t.box.top),
                     (t.wrap ? Qt::TextWordWrap : 0) | Qt::AlignVCenter |
                         (t.layout == xdl_right ? Qt::AlignRight : t.layout == xdl_center ? Qt::AlignHCenter : Qt::AlignLeft),
                     QString::fromStdString(t.text));
        }
        p.drawRect(page.outline.left, page.outline.top, page.outline.right - page.outline.left,
                   page.outline.bottom - page.outline.top);
        // Here an area is read as the two end points of a line, not as a box.
        for (const TIntegerArea& l : page.lines) p.drawLine(l.left, l.top, l.right, l.bottom);
      }
    };
    for (auto _ : state) state.counters["ratio"] = MedianRatio(ours, qt, {.pairs = 3});
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".qt.pdf");
  }
  g_domTree.Finalize();
  delete g_htmlPool;
  g_htmlPool = nullptr;
  TearDownDocumentPool();
  // Clears the factory set at the start, so no later print in this process picks it up.
  SetPdfRasterSurfaceFactory(nullptr);
}
BENCHMARK(BM_VoucherPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
