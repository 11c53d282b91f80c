// QR encoding against libqrencode and colour parsing against QColor. Each benchmark of
// ours also times the other side over the same work and reports ours / theirs as "ratio".
#include <benchmark/benchmark.h>

#include <QColor>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "page/model/color.h"
#include "page/model/qr_code.h"

#ifdef QH_HAVE_QRENCODE
#include <qrencode.h>
#endif

namespace {

std::string QrText(int version) {
  // Level H capacity: version 1 holds 7 bytes, version 20 holds 382.
  return version == 1 ? std::string("QH-0001") : std::string(382, 'v');
}

void BM_QrEncodeText(benchmark::State& state) {
  const std::string text = QrText(static_cast<int>(state.range(0)));
  auto ours = [&] { benchmark::DoNotOptimize(QrEncodeText(text, 3)); };
  for (auto _ : state) ours();
#ifdef QH_HAVE_QRENCODE
  int widths = 0;  // keeps the calls; DoNotOptimize on the pointer itself miscompiles with GCC
  auto theirs = [&] {
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()),
                                     reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_H);
    if (code) widths += code->width;
    QRcode_free(code);
  };
  ReportRatio(state, SecondsOf(ours, 50), SecondsOf(theirs, 50));
  benchmark::DoNotOptimize(widths);
#endif
}
BENCHMARK(BM_QrEncodeText)->Arg(1)->Arg(20);

const std::vector<std::string>& ColorTexts() {
  static const std::vector<std::string> texts = {"#fff",  "#1a2b3c", "#11223344", "#abc8",
                                                 "rgb(33,33,33)", "rgba(255,0,0,0.5)", " RGB( 1, 2, 3 ) ",
                                                 "rgba(0,0,0,128)"};
  return texts;
}

// The whole mix; the ratio compares only the "#" forms, the ones QColor reads.
void BM_ParseColorText(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& t : ColorTexts()) benchmark::DoNotOptimize(ParseColorText(t));
  std::vector<std::string> hash;
  std::vector<QString> qhash;
  for (const std::string& t : ColorTexts())
    if (t[0] == '#') hash.push_back(t), qhash.push_back(QString::fromStdString(t));
  const double ours = SecondsOf(
      [&] {
        for (const std::string& t : hash) benchmark::DoNotOptimize(ParseColorText(t));
      },
      20000);
  const double theirs = SecondsOf(
      [&] {
        for (const QString& t : qhash) benchmark::DoNotOptimize(QColor::fromString(t).rgba());
      },
      20000);
  ReportRatio(state, ours, theirs);
}
BENCHMARK(BM_ParseColorText);

}  // namespace

BENCHMARK_MAIN();
