// "tipbox.ini" read and written with the shared INI text against QSettings in INI format on
// the same file. Reading: load the file and look up one flag. Writing: load, set the version
// and a flag, replace the file crash-safely (ours: ReplaceFileDurably; QSettings: its atomic
// save on sync). Each iteration times both sides back to back, alternating which goes first;
// the counters give each side per call and ratio = ours / QSettings. QSettings keeps parsed
// files in a process-wide cache checked against the file's time stamp, so its read parses
// again only after a write; ours reads and parses the file on every call.
#include <benchmark/benchmark.h>

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_timing.h"
#include "runtime/file_read.h"
#include "runtime/file_replace.h"
#include "runtime/ini_text.h"

namespace {

// A file as an older client left it after a few versions, with the current section.
std::string sampleIni() {
  std::string text = "[meta]\nversion=1.0.0.33\n";
  for (int v = 20; v <= 33; ++v) {
    text += "\n[1.0.0." + std::to_string(v) + "]\n";
    for (int k = 0; k < 6; ++k) text += "tip_" + std::to_string(k) + "=1\n";
  }
  text += "startup_disclaimer=1\n";
  return text;
}

std::string benchFile() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/tipbox_bench_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    return std::string(dir ? dir : "/tmp") + "/tipbox.ini";
  }();
  return path;
}

void resetFile() {
  const std::string err = ReplaceFileDurably(benchFile(), sampleIni());
  if (!err.empty()) std::abort();
}

bool oursRead() {
  std::string bytes;
  ReadFileBytes(benchFile(), bytes);
  return TIniText(bytes).readInt("1.0.0.33", "startup_disclaimer", 0) != 0;
}

bool qtRead() {
  QSettings ini(QString::fromStdString(benchFile()), QSettings::IniFormat);
  return ini.value(QStringLiteral("1.0.0.33/startup_disclaimer"), 0).toInt() != 0;
}

void oursWrite() {
  std::string bytes;
  ReadFileBytes(benchFile(), bytes);
  TIniText ini(bytes);
  ini.set("meta", "version", "1.0.0.33");
  ini.set("1.0.0.33", "report_disclaimer", "1");
  ReplaceFileDurably(benchFile(), ini.text());
}

void qtWrite() {
  QSettings ini(QString::fromStdString(benchFile()), QSettings::IniFormat);
  ini.setValue(QStringLiteral("meta/version"), QStringLiteral("1.0.0.33"));
  // A changed value each time, so that QSettings has something to save.
  static int flag = 0;
  ini.setValue(QStringLiteral("1.0.0.33/report_disclaimer"), 1 + (++flag % 2));
  ini.sync();
}

void BM_TipBoxIniRead(benchmark::State& state) {
  resetFile();
  TAlternatingTimer timer;
  for (auto _ : state) timer.Run([] { benchmark::DoNotOptimize(oursRead()); }, [] { benchmark::DoNotOptimize(qtRead()); });
  ReportPerIteration(state, timer.OursSeconds, timer.PeerSeconds, "ours_us", "qsettings_us", "ratio", 1e6);
}

void BM_TipBoxIniWrite(benchmark::State& state) {
  resetFile();
  TAlternatingTimer timer;
  for (auto _ : state) timer.Run(oursWrite, qtWrite);
  ReportPerIteration(state, timer.OursSeconds, timer.PeerSeconds, "ours_us", "qsettings_us", "ratio", 1e6);
}

}  // namespace

BENCHMARK(BM_TipBoxIniRead)->UseRealTime();
BENCHMARK(BM_TipBoxIniWrite)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(benchFile()).parent_path());
  return 0;
}
