// The PDF exports end to end. A 100-page ledger drawn and saved as 150 dpi page images,
// against img2pdf wrapping the same page images (rendered from our file by pdftoppm) into
// a PDF: time and bytes per page as ratios (ours / img2pdf), and peak resident memory after
// 100 and 500 pages (flat is the goal). A voucher list of 200,000 rows up to its 500-page
// answer, against one paging pass over precomputed row heights (the floor).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_raster.h"
#include "platform/qt_raster_surface.h"
#include "builtins/pdf/doc_list_pdf.h"
#include "builtins/pdf/ledger_pdf.h"
#include "builtins/pdf/pdf_export.h"

namespace {
using json = nlohmann::ordered_json;

json LedgerRows(int count) {
  json rows = json::array();
  for (int i = 0; i < count; ++i) {
    json r = json::object();
    r["memo"] = "收到货款 客户" + std::to_string(i % 97) + " 发票" + std::to_string(100000 + i);
    r["document_no"] = "记" + std::to_string(1000 + i);
    r["year"] = 2024;
    r["month"] = 1 + i % 12;
    r["day"] = 1 + i % 28;
    r["jie"] = (i % 3) ? 123456 + i : 0;
    r["dai"] = (i % 3) ? 0 : 65432 + i;
    r["yue"] = 1000000 + i * 10;
    r["yue_abs"] = 1000000 + i * 10;
    r["jd_str"] = "借";
    r["book_line"] = 0;
    rows.push_back(std::move(r));
  }
  return rows;
}

TLedgerPdfJob LedgerJob(const std::string& file) {
  TLedgerPdfJob job;
  job.outFile = file;
  job.bookstyle = 2;
  job.bookName = "明细账";
  job.codeText = "1122：应收账款";
  job.titleName = job.codeText + job.bookName;
  job.year = 2024;
  job.limit = 33;
  return job;
}

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

std::string Folder() {
  const std::string dir = (std::filesystem::temp_directory_path() / "qh_pdf_export_bench").string();
  std::filesystem::create_directories(dir);
  return dir;
}

void BM_LedgerExport(benchmark::State& state) {
  const std::string dir = Folder();
  const json rows = LedgerRows(33 * 100);
  TLedgerPdfJob job = LedgerJob(dir + "/ours.pdf");
  std::string error;
  auto ours = [&] { writeLedgerPdf(job, rows, error); };
  for (auto _ : state) ours();
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double pages = job.pageCount;
  state.counters["pages"] = pages;
  state.counters["rss_mb_100_pages"] = PeakRssMb();
  if (std::system(("pdftoppm -r 150 -png '" + dir + "/ours.pdf' '" + dir + "/pg'").c_str()) != 0 ||
      std::system("command -v img2pdf >/dev/null") != 0) {
    state.SkipWithError("pdftoppm or img2pdf missing");
    return;
  }
  const std::string peer = "img2pdf '" + dir + "'/pg-*.png -o '" + dir + "/peer.pdf'";
  state.counters["ratio_time_per_page"] =
      MedianRatio(ours, [&] { benchmark::DoNotOptimize(std::system(peer.c_str())); }, {.calls = 1, .pairs = 3});
  state.counters["ratio_bytes_per_page"] =
      double(std::filesystem::file_size(dir + "/ours.pdf")) / double(std::filesystem::file_size(dir + "/peer.pdf"));
  // Five times the pages: a flat peak means pages are not all held as images at once.
  const json more = LedgerRows(33 * 500);
  writeLedgerPdf(job, more, error);
  state.counters["rss_mb_500_pages"] = PeakRssMb();
  std::filesystem::remove_all(dir);
}

json DocRows(int count) {
  json rows = json::array();
  for (int i = 0; i < count; ++i) {
    json r = json::object();
    r["id"] = i + 1;
    r["year"] = 2024;
    r["date_text"] = "2024-03-05";
    r["document_char"] = "记" + std::to_string(i + 1);
    r["memo"] = "支付货款";
    r["code_text"] = "2202 应付账款";
    r["jie"] = "1,234.56";
    r["status_text"] = "待审核";
    rows.push_back(std::move(r));
  }
  return rows;
}

void BM_DocListUpTo500Pages(benchmark::State& state) {
  const json rows = DocRows(200000);
  TDocListPdfJob job;
  job.fenlu = true;
  std::string error;
  auto ours = [&] { benchmark::DoNotOptimize(drawDocList(job, rows, error)); };
  for (auto _ : state) ours();
  if (error.empty()) state.SkipWithError("no 500-page answer");
  // The floor: paging over heights known beforehand, stopping at the same page.
  const std::vector<int32_t> heights(rows.size(), 28);
  auto floor = [&] {
    std::vector<int32_t> starts{0};
    int32_t used = 0;
    for (size_t i = 0; i < heights.size(); ++i) {
      if (used > 0 && used + heights[i] > 656) {
        if (starts.size() >= 500) break;
        starts.push_back(int32_t(i));
        used = 0;
      }
      used += heights[i];
    }
    benchmark::DoNotOptimize(starts);
  };
  state.counters["ratio_vs_floor"] = MedianRatio(ours, floor, {.calls = 1, .pairs = 5});
}

BENCHMARK(BM_LedgerExport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DocListUpTo500Pages)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
