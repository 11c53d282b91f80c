// Building the element tree of one page of 50, 100, 200 and 300 KB, side by side with
// QTextDocument::setHtml on the same markup (a real markup parser building a document tree).
// Every series reports per page size: its time ("ms"), its time over Qt's ("ratio", medians of
// alternating pairs on the thread's CPU clock) and its growth ("growth": the time per KB over
// that of the 50 KB page; 1.0 is linear).
//
// A further builder joins by adding a series to buildSeries(); it gets the host with a current
// page whose markup is the generated page.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/page_bench_host.h"
#include "bench/page_build_timing.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "platform/page_surface.h"
#include "runtime/log.h"

namespace {

// A ledger-like page: sections of row groups, each row an element with classes, styles, an
// event, two text cells and an input; the nesting stays the same whatever the size.
std::string pageMarkup(int kb) {
  std::string out;
  int n = 0;
  for (int s = 0; out.size() < size_t(kb) * 1024; ++s) {
    out += "<div id=\"s" + std::to_string(s) + "\" class=\"section card\" style=\"padding:4px;margin-top:8px\">";
    for (int g = 0; g < 4; ++g) {
      out += "<div class=\"group\" style=\"display:flex;flex-direction:column\">";
      for (int r = 0; r < 5; ++r, ++n) {
        const std::string id = std::to_string(n);
        out += "<div id=\"r" + id + "\" class=\"row Line\" style=\"height:30px;color:#333333\" @click.stop=\"pick(\\\"" +
               id + "\\\")\"><div class=\"cell\">科目名称 " + id + "</div><div class=\"cell num\">" +
               std::to_string(n * 7) + ".00 元</div><input id=\"in" + id + "\" name=\"amount" + id +
               "\"></input></div>";
      }
      out += "</div>";
    }
    out += "</div>";
  }
  return out;
}

const std::string& markupOf(int kb) {
  static std::map<int, std::string> pages;
  auto it = pages.find(kb);
  if (it == pages.end()) it = pages.emplace(kb, pageMarkup(kb)).first;
  return it->second;
}

THtml& host() {
  static THtml* h = [] {
    return newQuietHost();
  }();
  return *h;
}

struct TBuildSeries {
  std::string name;
  std::function<void(THtml& host, const std::string& markup)> build;
};

std::vector<TBuildSeries>& buildSeries() {
  static std::vector<TBuildSeries> series = {
      {"LegacyBuilder",
       [](THtml& h, const std::string& markup) {
         g_domTree.clearTree();
         buildChildren(h, markup, g_domTree.rootNodeIndexB());
       }},
  };
  return series;
}

void BM_BuildPage(benchmark::State& state, const TBuildSeries* series) {
  THtml& h = host();
  const int kb = int(state.range(0));
  reportPageBuild(state, kb, markupOf(kb), markupOf(50),
                  [&](const std::string& markup) { series->build(h, markup); });
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  // The builders' diagnostic lines would measure the log, not the build.
  SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const TBuildSeries& series : buildSeries())
    benchmark::RegisterBenchmark(("BM_BuildPage/" + series.name).c_str(), BM_BuildPage, &series)
        ->Arg(50)->Arg(100)->Arg(200)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
