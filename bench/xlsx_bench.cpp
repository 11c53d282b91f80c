// The workbook library against reference programs doing the same work in one process:
//  - loading a 100,000 x 20 workbook with a large shared-string table, against libzip and
//    libxml2's xmlTextReader walking the same cells (ratio_vs_libxml2, and the peak memory of
//    each in a child process: peak_mib, peak_mib_libxml2, peak_ratio_vs_libxml2; and the heap
//    the loaded book keeps per stored cell: bytes_per_cell);
//  - saving the same 2 million cells, against libxlsxwriter (ratio_vs_libxlsxwriter);
//  - accountFunction on N SUMs over 100-cell ranges plus a 32-link bottom-up chain, against a
//    plain loop computing the same sums (ratio_vs_loop; it should grow little from 1,000 to
//    10,000).
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <malloc.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "xlsx/sheet.h"
#include "xlsx/workbook.h"

namespace {

using namespace VEKXlsx;

constexpr int kRows = 100000, kCols = 20;

// Every fourth cell a number, the rest texts of which most are distinct.
std::string CellText(int r, int c) {
  if (c % 4 == 0) return std::to_string((r * 7919 + c * 104729) % 1000003) + "." + std::to_string(r % 100);
  if (c % 4 == 1) return "科目" + std::to_string(c);  // repeats: a short shared-string run
  return "客户名称 " + std::to_string(r) + "-" + std::to_string(c);
}

// A folder of this run, removed at exit (the name outlives every static destructor).
const std::string& Folder() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/qh-bench-xlsx-XXXXXX";
    auto* d = new std::string(std::string(::mkdtemp(tmpl)) + "/");
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return d;
  }();
  return *dir;
}

TVEKXlsx& BigBook() {
  static TVEKXlsx* book = [] {
    auto* b = new TVEKXlsx();
    b->SetSheetCount(1);
    TVEKXlsxSheet& s = b->Sheet();
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        TVEKXlsxCell cell;
        cell.Init(r, c);
        cell.Value = CellText(r, c);
        s.SetCell(std::move(cell));
      }
    return b;
  }();
  return *book;
}

const std::string& BigFile() {
  static const std::string path = [] {
    const std::string p = Folder() + "big.xlsx";
    BigBook().SaveToFile(p);
    return p;
  }();
  return path;
}

// The peak resident memory (VmHWM of /proc/self/status, MiB) of this process so far.
double PeakOfThisProcess() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  double kib = 0;
  while (f && std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf", &kib) == 1) break;
  if (f) std::fclose(f);
  return kib / 1024.0;
}

// What a fresh run of this program prints for one load (see main).
double LoadOnce(const char* what) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 0;
  self[n] = 0;
  const std::string command = std::string("'") + self + "' --qh-load-once " + what + " '" + BigFile() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  double value = 0;
  if (pipe && std::fscanf(pipe, "%lf", &value) != 1) value = 0;
  if (pipe) ::pclose(pipe);
  return value;
}

// The peak memory of one load by ours or the peer, each in a fresh run of this program,
// less that of a run that loads nothing.
double PeakMiB(const char* which) { return LoadOnce(which) - LoadOnce("none"); }

std::string ZipEntry(zip_t* z, const char* name) {
  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat(z, name, 0, &st);
  std::string data(st.size, '\0');
  zip_file_t* f = zip_fopen(z, name, 0);
  zip_fread(f, data.data(), st.size);
  zip_fclose(f);
  return data;
}

// The reference reader: the shared strings and every cell's value, by a streaming XML parser.
size_t LibxmlWalk(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  std::vector<std::string> strings;
  {
    const std::string sst = ZipEntry(z, "xl/sharedStrings.xml");
    xmlTextReaderPtr reader = xmlReaderForMemory(sst.data(), int(sst.size()), nullptr, nullptr, 0);
    while (xmlTextReaderRead(reader) == 1)
      if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_TEXT) {
        const xmlChar* v = xmlTextReaderConstValue(reader);
        strings.emplace_back(reinterpret_cast<const char*>(v));
      }
    xmlFreeTextReader(reader);
  }
  std::vector<std::pair<std::string, std::string>> cells;  // reference, value
  {
    const std::string sheet = ZipEntry(z, "xl/worksheets/sheet1.xml");
    xmlTextReaderPtr reader = xmlReaderForMemory(sheet.data(), int(sheet.size()), nullptr, nullptr, 0);
    std::string ref;
    bool shared = false;
    while (xmlTextReaderRead(reader) == 1) {
      if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
        const xmlChar* name = xmlTextReaderConstLocalName(reader);
        if (xmlStrEqual(name, BAD_CAST "c")) {
          xmlChar* r = xmlTextReaderGetAttribute(reader, BAD_CAST "r");
          xmlChar* t = xmlTextReaderGetAttribute(reader, BAD_CAST "t");
          ref = reinterpret_cast<const char*>(r);
          shared = t && xmlStrEqual(t, BAD_CAST "s");
          xmlFree(r);
          xmlFree(t);
        }
      } else if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_TEXT) {
        std::string v(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader)));
        cells.emplace_back(ref, shared ? strings[std::stoul(v)] : v);
      }
    }
    xmlFreeTextReader(reader);
  }
  zip_close(z);
  return cells.size();
}

void BM_LoadWorkbook(benchmark::State& state) {
  const std::string& path = BigFile();
  auto ours = [&] {
    TVEKXlsx book;
    book.LoadFromFile(path);
    benchmark::DoNotOptimize(book.Sheet().StoredCellCount());
  };
  auto peer = [&] { benchmark::DoNotOptimize(LibxmlWalk(path)); };
  for (auto _ : state) ours();
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  state.counters["ratio_vs_libxml2"] = SecondsOf(ours) / SecondsOf(peer);
  const double peak = PeakMiB("ours"), peerPeak = PeakMiB("libxml2");
  state.counters["peak_mib"] = peak;
  state.counters["peak_mib_libxml2"] = peerPeak;
  state.counters["peak_ratio_vs_libxml2"] = peak / peerPeak;
  state.counters["bytes_per_cell"] = LoadOnce("ours-kept");
}

void LibxlsxwriterSave(const std::string& path) {
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const std::string text = CellText(r, c);
      if (c % 4 == 0) worksheet_write_number(ws, lxw_row_t(r - 1), lxw_col_t(c - 1), std::stod(text), nullptr);
      else worksheet_write_string(ws, lxw_row_t(r - 1), lxw_col_t(c - 1), text.c_str(), nullptr);
    }
  workbook_close(wb);
}

void BM_SaveWorkbook(benchmark::State& state) {
  TVEKXlsx& book = BigBook();
  const std::string path = Folder() + "saved.xlsx";
  auto ours = [&] { book.SaveToFile(path); };
  for (auto _ : state) ours();
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  // The peer is timed with the same cell texts made on the fly, as the writer reads them.
  state.counters["ratio_vs_libxlsxwriter"] = SecondsOf(ours) / SecondsOf([&] { LibxlsxwriterSave(Folder() + "lxw.xlsx"); });
}

// N SUMs over 100-cell ranges of column A, and in column C a chain written bottom-up.
void FillSums(TVEKXlsxSheet& s, int n) {
  for (int r = 1; r <= n + 99; ++r) s.SetCellValue(r, 1, std::to_string(r % 97) + ".25");
  for (int r = 1; r <= n; ++r)
    s.SetCellFunction(r, 2, "=SUM(A" + std::to_string(r) + ":A" + std::to_string(r + 99) + ")");
  for (int r = 1; r <= 32; ++r) s.SetCellFunction(r, 3, "=C" + std::to_string(r + 1) + "+1");
  s.SetCellValue(33, 3, "1");
}

void BM_AccountFunction(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TVEKXlsxSheet s("S");
    FillSums(s, n);
    state.ResumeTiming();
    s.accountFunction();
    benchmark::DoNotOptimize(s.GetCellValue(1, 2));
  }
  state.SetItemsProcessed(state.iterations() * n);
  std::vector<double> a(size_t(n) + 99);
  std::vector<double> sums(static_cast<size_t>(n));
  for (int r = 1; r <= n + 99; ++r) a[size_t(r - 1)] = r % 97 + 0.25;
  const double floor = SecondsOf(
      [&] {
        for (int i = 0; i < n; ++i) {
          double sum = 0;
          for (int k = 0; k < 100; ++k) sum += a[size_t(i + k)];
          sums[size_t(i)] = sum;
        }
        double chain = 1;
        for (int k = 0; k < 32; ++k) chain += 1;
        benchmark::DoNotOptimize(sums.data());
        benchmark::DoNotOptimize(chain);
      },
      50);
  TVEKXlsxSheet s("S");
  FillSums(s, n);
  state.counters["ratio_vs_loop"] = SecondsOf([&] { s.accountFunction(); }) / floor;
}

BENCHMARK(BM_LoadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AccountFunction)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--qh-load-once") {  // a child of PeakMiB
    const std::string which = argv[2], path = argv[3];
    if (which == "ours") {
      TVEKXlsx book;
      book.LoadFromFile(path);
    } else if (which == "ours-kept") {  // heap bytes the loaded book holds per stored cell
      const size_t before = mallinfo2().uordblks;
      TVEKXlsx book;
      book.LoadFromFile(path);
      const double cells = double(book.Sheet().StoredCellCount());
      std::printf("%.1f\n", (double(mallinfo2().uordblks) - double(before)) / cells);
      return 0;
    } else if (which == "libxml2") {
      LibxmlWalk(path);
    }
    std::printf("%.1f\n", PeakOfThisProcess());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
