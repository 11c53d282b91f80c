// The page's fast frames at 1920 x 1080, each against its floor (reported as "ratio", ours /
// floor) and against the frame it replaces:
// - a frame from the fast-drag backdrop (the dragged 200 x 200 element moved each time)
//   against one QPainter::drawImage of a 1920 x 1080 image plus one 200 x 200 blit, and
//   against the normal frame of the same page with every cache clean ("ratio_normal");
// - a frame patching one cell of a work area of 1,000 opaque cells against QImage::copy of
//   the whole page, and against the same frame with the patch declined ("ratio_declined").
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "bench/bench_timing.h"
#include "bench/qt_bench_util.h"
#include "bench/page_world.h"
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

constexpr int kWidth = 1920, kHeight = 1080;

struct TPatchWorld {
  TPatchWorld() {
    startPageWorld(kWidth, kHeight);
  }
  ~TPatchWorld() {
    pages.clear();
    endPageWorld();
  }
  TDom* add(const std::string& id, TDom* parent, float l, float t, float w, float h, TAlphaColor c) {
    return addColouredBox(id, parent, l, t, w, h, c);
  }
  // A menu bar of 40 buttons, a cached work area of 1,000 opaque cells (40 x 25) in rows,
  // and a draggable 200 x 200 box with a few boxes inside it.
  void buildPage() {
    TDom* menu = add("menu", nullptr, 0, 0, kWidth, 40, 0xFF303030u);
    menu->DC = true;
    for (int k = 0; k < 40; ++k) add("m" + std::to_string(k), menu, float(k * 48), 5, 44, 30, 0xFF505050u);
    TDom* work = add("workroot", nullptr, 0, 40, kWidth, 1040, 0xFFF0F0F0u);
    work->DC = true;
    for (int r = 0; r < 25; ++r) {
      TDom* row = add("row" + std::to_string(r), work, 0, float(40 + r * 41), kWidth, 41, 0xFFE0E0E0u);
      for (int k = 0; k < 40; ++k)
        add("c" + std::to_string(r) + "_" + std::to_string(k), row, float(k * 48), float(41 + r * 41), 47, 40,
            0xFFFFFFFFu - uint32_t((r * 40 + k) % 64));
    }
    TDom* drag = add("drag", nullptr, 600, 300, 200, 200, 0xFF3366CCu);
    drag->drawStyle.FMouseDrag = true;
    for (int k = 0; k < 4; ++k)
      add("d" + std::to_string(k), drag, float(610 + k * 45), 310, 40, 40, 0xFFFFCC00u);
  }
  std::shared_ptr<TWebHtml> newPage() {
    pages.push_back(TWebHtml::Create());
    return pages.back();
  }
  static void frame(TWebHtml& page, QImage& bmp) {
    g_htmlVcls->setVclWriteLink(0);
    g_vcllink.clearLink(g_htmlVcls->VclBackgroundUpdate());
    page.Draw(&bmp, true, 0);
  }
  std::vector<std::shared_ptr<TWebHtml>> pages;
};

void BM_DragBackdropFrame(benchmark::State& state) {
  TPatchWorld w;
  w.buildPage();
  // Two pages over the one tree: one drags, the other draws normal frames.
  std::shared_ptr<TWebHtml> dragging = w.newPage(), normal = w.newPage();
  QImage dragFrame, normalFrame;
  TPatchWorld::frame(*dragging, dragFrame);
  dragging->prepareMouseDragFast("drag");
  TPatchWorld::frame(*dragging, dragFrame);
  TPatchWorld::frame(*normal, normalFrame);
  TPatchWorld::frame(*normal, normalFrame);
  int step = 0;
  const auto ours = [&] {
    dragging->applyMouseDragCssPos("drag", "pos", std::to_string(600 + (step++ % 50)) + "|300");
    TPatchWorld::frame(*dragging, dragFrame);
  };
  const auto normalPass = [&] { TPatchWorld::frame(*normal, normalFrame); };
  QImage backdrop(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  backdrop.fill(QColor(240, 240, 240));
  QImage element(200, 200, QImage::Format_ARGB32_Premultiplied);
  element.fill(QColor(50, 100, 200));
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  const auto floor = [&] {
    QPainter p(&target);
    p.drawImage(QPointF(0, 0), backdrop);
    p.drawImage(QPointF(600 + (step % 50), 300), element);
  };
  for (auto _ : state) ours();
  if (!dragging->dragState().FDragBackdropReady) state.SkipWithError("the frames were not made from the backdrop");
  const TRatioRuns runs{.calls = 10, .pairs = 7, .clock = TBenchClock::ThreadCpu};
  state.counters["ratio"] = MedianRatio(ours, floor, runs);
  state.counters["ratio_normal"] = MedianRatio(ours, normalPass, runs);
}
BENCHMARK(BM_DragBackdropFrame)->Unit(benchmark::kMicrosecond);

void BM_WorkAreaPatchFrame(benchmark::State& state) {
  TPatchWorld w;
  w.buildPage();
  std::shared_ptr<TWebHtml> page = w.newPage();
  QImage bmp;
  TPatchWorld::frame(*page, bmp);
  TPatchWorld::frame(*page, bmp);
  int turn = 0;
  const auto batch = [&](bool declined) {
    const int n = turn++;
    const std::string id = "c" + std::to_string(n % 25) + "_" + std::to_string((n / 25) % 40);
    g_domTree.findDomInTree(id)->drawStyle.FBackgroundColor = 0xFF000000u | uint32_t(n * 2654435761u >> 8);
    page->beginWorkrootPixelPatch();
    page->markDCDirtyFromDomIDUpTo(id, "workroot");
    if (declined) page->forceWorkrootRepaint();
    TPatchWorld::frame(*page, bmp);
  };
  const auto ours = [&] { batch(false); };
  const auto declined = [&] { batch(true); };
  QImage copy;
  const auto floor = [&] { copy = bmp.copy(); };
  bool composed = true;
  for (auto _ : state) {
    ours();
    composed = composed && page->FComposeDirtyOnly;
  }
  if (!composed) state.SkipWithError("a frame did not start from the composed page");
  const TRatioRuns runs{.calls = 10, .pairs = 7, .clock = TBenchClock::ThreadCpu};
  state.counters["ratio"] = MedianRatio(ours, floor, runs);
  state.counters["ratio_declined"] = MedianRatio(ours, declined, runs);
}
BENCHMARK(BM_WorkAreaPatchFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
