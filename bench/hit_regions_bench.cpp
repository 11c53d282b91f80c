// Hit tests and look-ups of the hit-region registry, and call frames of page functions,
// each against the least a plain C++ structure would do, reported as "ratio" (ours / plain).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "page/model/html_vcls.h"
#include "page/model/js_frames.h"

namespace {

THtmlVcl regionAt(int i) {
  THtmlVcl v;
  v.ID = "r" + std::to_string(i);
  v.domBase.ID = "e" + std::to_string(i);
  v.vclClassify = hvc_dom;
  v.area.left = float(i % 100) * 20;
  v.area.top = float(i / 100) * 20;
  v.area.width = 18;
  v.area.height = 18;
  return v;
}

// A registry holding one frame of n regions in a grid of 100 columns.
struct TFrameFixture {
  explicit TFrameFixture(int n) {
    initHitRegions();
    for (int i = 0; i < n; ++i) {
      g_htmlVcls->addOrEditVcl(regionAt(i));
      rects.push_back(regionAt(i).area.asRectF());
    }
    g_htmlVcls->updateNewUserVclList();
  }
  ~TFrameFixture() { freeHitRegions(); }
  std::vector<TRectF> rects;
};

// The point lies in region 1, near the head: the walk from the tail passes them all.
constexpr float kHitX = 25, kHitY = 5;

void BM_GetVclByXY(benchmark::State& state) {
  TFrameFixture frame(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(g_htmlVcls->getVclByXY(kHitX, kHitY));
  const double ours = SecondsOf([] { benchmark::DoNotOptimize(g_htmlVcls->getVclByXY(kHitX, kHitY)); }, 200);
  const double plain = SecondsOf([&] {
    for (size_t i = frame.rects.size(); i-- > 0;) {
      const TRectF& r = frame.rects[i];
      if (kHitX >= r.Left && kHitX <= r.Right && kHitY >= r.Top && kHitY <= r.Bottom) {
        benchmark::DoNotOptimize(i);
        break;
      }
    }
  }, 200);
  state.counters["ratio"] = ours / plain;
}
BENCHMARK(BM_GetVclByXY)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_GetHtmlVcl(benchmark::State& state) {
  const int n = int(state.range(0));
  TFrameFixture frame(n);
  std::unordered_map<std::string, THtmlVcl> map;
  for (int i = 0; i < n; ++i) map.emplace("r" + std::to_string(i), regionAt(i));
  const std::string id = "r" + std::to_string(n / 2);
  for (auto _ : state) benchmark::DoNotOptimize(g_htmlVcls->getHtmlVcl(id));
  const double ours = SecondsOf([&] { benchmark::DoNotOptimize(g_htmlVcls->getHtmlVcl(id)); }, 20000);
  const double plain = SecondsOf([&] {
    THtmlVcl copy = map.find(id)->second;
    benchmark::DoNotOptimize(copy);
  }, 20000);
  state.counters["ratio"] = ours / plain;
}
BENCHMARK(BM_GetHtmlVcl)->Arg(1000)->Arg(10000);

void BM_JsFramePushPop(benchmark::State& state) {
  TFunction fun;
  fun.js2 = true;
  auto call = [&fun] {
    pushJsFrame(&fun);
    TJsValue* vars = currentFrameVars(&fun);
    vars->setStringValue("a", "1");
    vars->setStringValue("b", "2");
    popJsFrame();
  };
  for (auto _ : state) call();
  const double ours = SecondsOf(call, 20000);
  const double plain = SecondsOf([] {
    TJsValue vars;
    vars.setStringValue("a", "1");
    vars.setStringValue("b", "2");
    benchmark::DoNotOptimize(vars.FRoot);
  }, 20000);
  state.counters["ratio"] = ours / plain;
  freeAllJsFrames();
}
BENCHMARK(BM_JsFramePushPop);

}  // namespace

BENCHMARK_MAIN();
