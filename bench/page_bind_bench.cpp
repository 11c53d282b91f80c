// The binding mount and patch.
// - BM_BindMountPage/<KB>: building the tree of one bound page of 50, 100, 200 and 300 KB
//   (compile and mount) beside QTextDocument::setHtml on the same markup: "ms", "ratio" (ours
//   over Qt's, medians of alternating pairs on the thread's CPU clock) and "growth" (time per
//   KB over that of the 50 KB page; 1.0 is linear).
// - BM_BindPatchOneRow: a keyed list of 1,000 rows after one row changed, patched in place,
//   against a full remount of the same page: "ratio" (patch over remount) and "created" (the
//   elements the patch created; 0).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/page_bench_host.h"
#include "bench/page_build_timing.h"
#include "page/engine/binding/bind_runtime.h"
#include "page/engine/binding/bind_template.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/binding/bind_mount.h"
#include "page/host/binding/bind_seams.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "platform/page_surface.h"
#include "runtime/log.h"

namespace {

// A ledger-like bound page: sections of row groups, each row with classes, styles, an event,
// two text cells (one with a placeholder) and an input bound to the page data.
std::string pageMarkup(int kb) {
  std::string out;
  int n = 0;
  for (int s = 0; out.size() < size_t(kb) * 1024; ++s) {
    out += "<div id=\"s" + std::to_string(s) + "\" class=\"section card\" style=\"padding:4px;margin-top:8px\">";
    for (int g = 0; g < 4; ++g) {
      out += "<div class=\"group\" style=\"display:flex;flex-direction:column\">";
      for (int r = 0; r < 5; ++r, ++n) {
        const std::string id = std::to_string(n);
        out += "<div id=\"r" + id + "\" class=\"row Line\" style=\"height:30px;color:#333333\" @click.stop=\"pick(" +
               id + ")\"><div class=\"cell\">{{title}} " + id + "</div><div class=\"cell num\">" +
               std::to_string(n * 7) + ".00 元</div><input id=\"in" + id + "\" v-model=\"form.amount\"></input></div>";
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
    installBindRuntimeHooks();
    THtml* html = newQuietHost();
    html->CurHtml()->FJsData()->parse(nullptr, R"(title:"科目", form:{"amount":"1.00"})", false);
    return html;
  }();
  return *h;
}

TWebHtml& page() { return *host().CurHtml(); }

void compileInto(TWebHtml& web, const std::string& markup) {
  std::vector<TBindNode> list;
  size_t pos = 0;
  bindParseTemplate(markup, pos, "", list);
  TBindTreePtr root(new TBindNode(), [](TBindNode* n) { delete n; });
  root->tagName = "#root";
  root->children = std::move(list);
  const bool ready = root->subtreeNeedsBinding();
  web.bindSetCompiled(std::move(root), ready);
}

void mountPage(const std::string& markup) {
  g_domTree.clearTree();
  compileInto(page(), markup);
  bindMountFromWeb(&page());
}

void BM_BindMountPage(benchmark::State& state) {
  host();
  const int kb = int(state.range(0));
  reportPageBuild(state, kb, markupOf(kb), markupOf(50), mountPage);
}

void BM_BindPatchOneRow(benchmark::State& state) {
  host();
  const std::string markup =
      "<div id=\"list\"><div id=\"r{{row.id}}\" class=\"row\" v-for=\"row in rows\" :key=\"row.id\" "
      ":class=\"{'odd': row.odd == 1}\"><div class=\"cell\">{{row.name}}</div>"
      "<div class=\"cell num\">{{row.amount}}</div></div></div>";
  std::string rows = "rows:[";
  for (int i = 0; i < 1000; ++i)
    rows += std::string(i ? "," : "") + "{\"id\":\"" + std::to_string(i) + "\",\"name\":\"科目" + std::to_string(i) +
            "\",\"amount\":\"" + std::to_string(i * 3) + ".00\",\"odd\":\"" + std::to_string(i % 2) + "\"}";
  rows += "]";
  page().FJsData()->parse(nullptr, rows, false);
  mountPage(markup);
  int flip = 0;
  int32_t created = 0;
  const auto patchOne = [&] {
    page().FJsData()->setStringValue("rows[500].name", "改 " + std::to_string(++flip));
    TBindRenderStats stats;
    bindPatchFromWeb(&page(), &stats);
    created += stats.created;
  };
  const auto remount = [&] { mountPage(markup); };
  double ratio = 0;
  for (auto _ : state) ratio = MedianRatio(patchOne, remount, {.pairs = 5, .clock = TBenchClock::ThreadCpu});
  state.counters["ratio"] = ratio;
  state.counters["created"] = created;
  state.counters["patch_ms"] = medianSeconds(patchOne, 5) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  // The builders' diagnostic lines would measure the log, not the build.
  SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("BM_BindMountPage", BM_BindMountPage)
      ->Arg(50)->Arg(100)->Arg(200)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BindPatchOneRow", BM_BindPatchOneRow)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
