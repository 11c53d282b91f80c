// Text fitting, rich text layout and cached picture drawing through the Qt engine, each
// against Qt doing the bare job ("ratio": ours over Qt's; 1.0 = as fast).
//  - fitTextToWidth against QFontMetricsF::horizontalAdvance of the whole text, from 1 and
//    from 4 threads at once (the 4-thread rows show what the one text lock costs: each
//    call's time is what its thread waited and worked);
//  - aaccountHtmlText of 2,000 characters with spans against QTextLayout breaking the same
//    plain text at width 300;
//  - a cached 2,000 x 1,500 picture drawn into 300 x 200 through loadPictureFile against
//    QPainter::drawImage of the full picture with smoothing.
#include <benchmark/benchmark.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <filesystem>

#include "bench/bench_timing.h"
#include "bench/qt_text_main.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "page/model/text_fit.h"
#include "platform/picture_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/utf.h"

namespace {

constexpr float kFontSize = 14;

std::string sampleText(int64_t characters, bool cjk) {
  static const std::string latin = "Voucher 2024-0131 paid to supplier, bank transfer; ";
  static const std::string chinese = "记账凭证银行存款应付账款本期发生额科目余额表总账明细账";
  const std::string& unit = cjk ? chinese : latin;
  std::string out;
  while (int64_t(utf8Length(out)) < characters) out += unit;
  return utf8Copy(out, 0, std::size_t(characters));
}

QFont pageFont() { return MakeTextQFont({"宋体", kFontSize}); }

// args: characters, CJK (0/1), cut at half its width (0/1).
void BM_FitTextToWidth(benchmark::State& state) {
  const std::string text = sampleText(state.range(0), state.range(1) != 0);
  const QString qtext = QString::fromStdString(text);
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  const QFontMetricsF metrics(pageFont(), &device);
  const float whole = float(metrics.horizontalAdvance(qtext));
  const float maxWidth = state.range(2) ? whole / 2 : whole * 2 + 100;
  float w = 0, h = 0;
  int64_t calls = 0;
  const double start = ClockSeconds(TBenchClock::Wall);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fitTextToWidth(text, kFontSize, false, maxWidth, w, h));
    ++calls;
  }
  const double ours = (ClockSeconds(TBenchClock::Wall) - start) / calls;
  const double theirs = SecondsOf([&] { benchmark::DoNotOptimize(metrics.horizontalAdvance(qtext)); }, 200);
  state.counters["ratio"] = benchmark::Counter(ours / theirs, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_FitTextToWidth)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}, {0, 1}})
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

// Plain Latin and CJK text with a bold red span over characters 20 to 39 of every 60.
std::string richText(int characters) {
  const std::string plain = sampleText(characters / 2, false) + sampleText(characters - characters / 2, true);
  std::string out;
  std::size_t pos = 0;
  char32_t cp;
  bool open = false;
  for (int n = 0; utf8Next(plain, pos, cp); ++n) {
    if (n % 60 == 20) out += "<span style=\"color:#c00000;font-bold:1\">", open = true;
    utf8Append(out, cp);
    if (n % 60 == 39) out += "</span>", open = false;
  }
  if (open) out += "</span>";
  return out;
}

std::string withoutTags(const std::string& html) {
  std::string out;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    if (!inTag) out += c;
    if (c == '>') inTag = false;
  }
  return out;
}

void BM_RichTextLayout(benchmark::State& state) {
  g_cPool.init();
  g_domTree.init();
  PTDom d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  d->base.ID = "rich";
  d->base.LabelName = "div";
  d->addCurStyle("font-size", "14");
  d->drawStyle.FWorkArea.width = 300;
  d->htmltext = richText(int(state.range(0)));
  int lines = 0;
  for (auto _ : state) {
    d->aaccountHtmlText();
    lines = d->textShow.data.size();
  }
  state.counters["lines"] = lines;
  const double ours = SecondsOf([&] { d->aaccountHtmlText(); }, 20);
  const QString plain = QString::fromStdString(withoutTags(d->htmltext));
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  const double theirs = SecondsOf(
      [&] {
        QTextLayout layout(plain, pageFont(), &device);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
          line.setLineWidth(300);
        layout.endLayout();
        benchmark::DoNotOptimize(layout.lineCount());
      },
      20);
  ReportRatio(state, ours, theirs);
  g_domTree.Finalize();
  g_cPool.Finalize();
}
BENCHMARK(BM_RichTextLayout)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CachedPictureDraw(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "qh-bench-picture.png").string();
  QImage picture(2000, 1500, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
  picture.save(QString::fromStdString(path), "PNG");
  const QImage full = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&target);
  const TDomStyleArea area{0, 0, 300, 200};
  loadPictureFile(&target, &painter, path, area);  // decodes and makes the copy once
  for (auto _ : state) loadPictureFile(&target, &painter, path, area);
  const double ours = SecondsOf([&] { loadPictureFile(&target, &painter, path, area); }, 50);
  const double theirs = SecondsOf(
      [&] {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, 300, 200), full);
      },
      50);
  ReportRatio(state, ours, theirs);
  painter.end();
  freePictureCaches();
  std::filesystem::remove(path);
}
BENCHMARK(BM_CachedPictureDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunQtTextBenchmarks(argc, argv); }
