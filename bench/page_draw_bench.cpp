// Page drawing, each against its floor (reported as "ratio", ours / floor):
// - one frame of a generated 2,000-element page with 30 cached subtrees: all caches clean,
//   one dirty, and every cache dropped before the frame; the floor is a plain QPainter pass
//   filling the same 2,000 boxes into a QImage;
// - capturing and blitting a 400 x 960 block against QImage::copy and QPainter::drawImage;
// - building a tip's picture on a cache miss against painting its box, arrow and text
//   with QPainter directly.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "bench/bench_timing.h"
#include "bench/qt_bench_util.h"
#include "bench/page_world.h"
#include "page/engine/tip_cache.h"
#include "page/engine/web_html.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "platform/dom_cache.h"
#include "platform/qt_text_engine.h"
#include "runtime/app_flags.h"

namespace {

// Side of the square page and of the images in pixels; the generated boxes and the captured block
// are laid out for 1000.
constexpr int kSide = 1000;

// Holds a page world for the length of one benchmark and records each added box twice, as an
// element of the tree and as a plain rectangle with its colour, so that floorPass can fill the
// very boxes the page draws.
struct TPageWorld {
  TPageWorld() {
    startPageWorld(kSide, kSide);
    page = TWebHtml::Create();
  }
  ~TPageWorld() {
    // The page goes first, while the world it was created in still stands: the reverse of the
    // constructor's order.
    page.reset();
    endPageWorld();
  }
  // l and t are page coordinates even for a child, since the same numbers go into boxes. boxes and
  // colours grow together and share one index; an element added by another way would be missing
  // from the floor.
  TDom* add(const std::string& id, TDom* parent, float l, float t, float w, float h, TAlphaColor c) {
    TDom* d = addColouredBox(id, parent, l, t, w, h, c);
    boxes.push_back(QRectF(l, t, w, h));
    colours.push_back(c);
    return d;
  }
  // 30 cached panels of 1 + 39 boxes, and 800 plain boxes: 2,000 elements.
  void buildPage() {
    int n = 0;
    for (int p = 0; p < 30; ++p) {
      const float left = float((p % 6) * 160), top = float((p / 6) * 190);
      TDom* panel = add("panel" + std::to_string(p), nullptr, left, top, 150, 180, 0xFFEEEEEEu);
      panel->DC = true;
      // Six children to a row, 24 apart. The last, k = 38, is in column 2 of row 6 and ends 68
      // across and 164 down, inside the 150 x 180 panel.
      for (int k = 0; k < 39; ++k)
        add("p" + std::to_string(p) + "_" + std::to_string(k), panel, left + float(k % 6) * 24,
            top + float(k / 6) * 24, 20, 20, 0xFF000000u | uint32_t(k * 5000 + p));
    }
    // Forty to a row with rows only 2 apart, so the 20-high boxes overlap. They start at 960,
    // below the last panels, which end at 760 + 180 = 940.
    for (; n < 800; ++n)
      add("plain" + std::to_string(n), nullptr, float(n % 40) * 25, 960 + float(n / 40) * 2, 20, 20,
          0xFF336699u);
  }
  std::shared_ptr<TWebHtml> page;
  std::vector<QRectF> boxes;
  std::vector<TAlphaColor> colours;
  QImage frame;
};

void floorPass(TPageWorld& w, QImage& image) {
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (size_t i = 0; i < w.boxes.size(); ++i) p.fillRect(w.boxes[i], QColor::fromRgba(w.colours[i]));
}

// Mode 0 leaves the caches as they are, 1 marks one dirty, 2 drops them before each frame. The
// Draw ahead of the loop keeps the cost of the first frame out of the timing. turn lives outside
// the lambda, so the ratio runs go on where the loop stopped.
void frameBench(benchmark::State& state, int mode) {
  TPageWorld w;
  w.buildPage();
  w.page->Draw(&w.frame, true, 0);
  int turn = 0;
  const auto frame = [&] {
    // Hits one child of one panel and moves to the next panel each frame: turn 31 gives "p1_3".
    if (mode == 1) w.page->markDCDirtyFromDomID("p" + std::to_string(turn++ % 30) + "_3", true, true, false);
    if (mode == 2) w.page->invalidateAllDC();
    g_htmlVcls->setVclWriteLink(0);
    g_vcllink.clearLink(g_htmlVcls->VclBackgroundUpdate());
    w.page->Draw(&w.frame, true, 0);
  };
  for (auto _ : state) frame();
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  state.counters["ratio"] = MedianRatio(frame, [&] { floorPass(w, image); },
                                        {.calls = 3, .pairs = 7, .clock = TBenchClock::ThreadCpu});
}

void BM_FrameCachesClean(benchmark::State& state) { frameBench(state, 0); }
void BM_FrameOneCacheDirty(benchmark::State& state) { frameBench(state, 1); }
void BM_FrameEveryCacheDropped(benchmark::State& state) { frameBench(state, 2); }
BENCHMARK(BM_FrameCachesClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOneCacheDirty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameEveryCacheDropped)->Unit(benchmark::kMillisecond);

void BM_CaptureAndBlit(benchmark::State& state) {
  TPageWorld w;
  TDom* block = w.add("block", nullptr, 100, 20, 400, 960, 0xFF112233u);
  QImage pageBitmap(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  pageBitmap.fill(QColor(10, 20, 30, 200));
  QImage target(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  // Fetched once, so the look-up by id stays out of the timed capture and blit.
  PTDomCacheDraw entry = w.page->getDC("block");
  const auto ours = [&] {
    w.page->captureDC(entry, &pageBitmap, block);
    QPainter p(&target);
    w.page->blitDC(entry, &p, block, 0, 0);
  };
  const auto floor = [&] {
    // The rectangle the block was added with; change both together, or the two sides move
    // different numbers of pixels.
    const QImage copy = pageBitmap.copy(100, 20, 400, 960);
    QPainter p(&target);
    p.drawImage(QPointF(100, 20), copy);
  };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, floor,
                                        {.calls = 20, .pairs = 7, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_CaptureAndBlit)->Unit(benchmark::kMicrosecond);

void BM_TipBuildOnMiss(benchmark::State& state) {
  TPageWorld w;
  TDom* tip = w.add("tip", nullptr, 0, 0, 0, 0, 0);
  tip->base.LabelName = "bubble";
  tip->htmltext = "Tips follow their targets";
  tip->drawStyle.FFont.size = 12;
  float offset = 20;
  const auto ours = [&] {
    // Goes 21, 22 and on to 151, then back to 20, so two calls in a row never ask for the same
    // offset.
    offset = offset > 150 ? 20 : offset + 1;  // a new signature: a miss every time
    w.page->buildTipBitmap(tip, "bottom", "topleft", offset);
  };
  QImage image(260, 80, QImage::Format_ARGB32_Premultiplied);
  const auto floor = [&] {
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(30, 159, 255));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0, 8, 220, 36), 6, 6);
    // The arrow's base lies on the top edge of the box at y = 8: offset 20 gives (20,0), (12,8),
    // (28,8). offset is shared with the other lambda, so the arrow stands where the last built tip
    // had it.
    const QPointF tri[3] = {{offset, 0}, {offset - 8, 8}, {offset + 8, 8}};
    p.drawPolygon(tri, 3);
    p.setFont(MakeTextQFont(TTextFont{"宋体", 12}));
    p.setPen(Qt::black);
    p.drawText(QRectF(10, 18, 200, 20), Qt::AlignLeft | Qt::AlignTop, "Tips follow their targets");
  };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, floor,
                                        {.calls = 50, .pairs = 7, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_TipBuildOnMiss)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
