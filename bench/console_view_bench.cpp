// The console log view following a busy log at 1920 × 1080: 50,000 stored lines, word wrap
// on, one repaint per batch of 100 new lines; against QPlainTextEdit appending the same lines
// (capped at the same 50,000) with its repaint.
#include <benchmark/benchmark.h>

#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "app/console/console_log.h"
#include "app/window/console_log_view.h"
#include "bench/qt_bench_util.h"
#include "runtime/settings.h"

namespace {

constexpr int kStored = 50000;
constexpr int kBatch = 100;

// Lines of mixed length; every seventh one is long enough to wrap.
std::string line(int i) {
  std::string s = "[" + std::to_string(i) + "] 页面脚本输出 value=" + std::to_string(i * 7919 % 100003);
  if (i % 7 == 0) s += " " + std::string(260, 'w') + " 长行结束";
  return s;
}

void BM_ConsoleLogView(benchmark::State& state) {
  ConfigIniData.console_wordwrap = true;
  auto buffer = TConsoleLogBuffer::Create(false);
  TConsoleLogView view(buffer);
  view.SetSaveSettings([] { return true; });
  view.resize(1920, 1080);
  ShowExposed(view);
  view.SetActive(true);
  for (int i = 0; i < kStored; ++i) buffer->Push(line(i));
  buffer->DrainStepForTest();
  view.RefreshView();
  view.repaint();
  int next = kStored;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) buffer->Push(line(next++));
    buffer->DrainStepForTest();
    view.RefreshView();
    view.repaint();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["painted_rows"] = static_cast<double>(view.LastPaintForTest().size());
}
BENCHMARK(BM_ConsoleLogView)->Unit(benchmark::kMillisecond);

void BM_PlainTextEditAppend(benchmark::State& state) {
  QPlainTextEdit edit;
  edit.setReadOnly(true);
  edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit.setMaximumBlockCount(kStored);
  edit.resize(1920, 1080);
  ShowExposed(edit);
  for (int i = 0; i < kStored; ++i) edit.appendPlainText(QString::fromStdString(line(i)));
  edit.viewport()->repaint();
  int next = kStored;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) edit.appendPlainText(QString::fromStdString(line(next++)));
    edit.viewport()->repaint();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainTextEditAppend)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
