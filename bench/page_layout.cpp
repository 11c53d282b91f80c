// The layout pass with the Qt text engine.
//  - accountDomParam on the root of generated pages of 1,000, 5,000 and 20,000 elements
//    (sections of nested divs with rich text, an input with a title, a list, a button and a
//    flex row), against measuring each of the page's texts once with
//    QFontMetricsF::horizontalAdvance ("ratio": ours over that). The goal: 5,000 elements
//    within one 16 ms frame.
//  - One flex row of 100 and of 1,000 content-sized text items (basis auto, no width), with
//    and without wrapping, against the same row of fixed-width items ("ratio"); and the
//    time per item of 1,000 items over that of 100 ("per_item_ratio", near 1 while each
//    container's plan is built once per pass), with "rebuild_ratio_100": 100 items with every
//    plan rebuilt for every item, over the pass's cache.
//  - Three page shapes of 1,000 and 20,000 elements: nested cards, one parent with only
//    text-block children, one wrapping flex container of content-sized items. Each reports
//    "per_element_ratio": the time per element at 20,000 over that at 1,000 (the goal:
//    within 1.3, the pass linear in the page), and "ratio": the 20,000 page over measuring
//    its texts once.
#include <benchmark/benchmark.h>

#include <QFontMetricsF>
#include <QImage>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/qt_text_main.h"
#include "page/model/dom_tree.h"
#include "page/model/flex_layout.h"
#include "page/model/layout_pass.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "platform/qt_text_engine.h"

namespace {

class TBenchPage : public TPageModelPage {
 public:
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  PTFunction getOneFunction(const std::string&) override { return nullptr; }
  void callJavaScriptFunction(PTFunction, const std::vector<std::string>&) override {}
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
  std::string GetworkName() override { return "bench"; }
};

TBenchPage g_page;

// A fresh tree and the hooks of one page on a 1200 x 800 surface.
void freshTree() {
  g_domTree.Finalize();
  g_cPool.Finalize();
  g_cPool.init();
  g_domTree.init();
  ResetPageModelHooks();
  g_pageModelHooks.hostExists = [] { return true; };
  g_pageModelHooks.CurHtml = [] { return borrowedPage(&g_page); };
  g_pageModelHooks.surfaceWidth = [] { return 1200.0f; };
  g_pageModelHooks.surfaceHeight = [] { return 800.0f; };
}

int g_serial = 0;

PTDom el(PTDom parent, const char* tag, std::initializer_list<std::pair<const char*, const char*>> styles,
         std::string html = "") {
  PTDom d = g_domTree.addChildNULLNode(parent ? parent->FTreeNodeIndex : g_domTree.rootNodeIndexB());
  d->base.ID = "e" + std::to_string(++g_serial);
  d->base.LabelName = tag;
  g_domTree.updateDict(d->FTreeNodeIndex);
  for (const auto& [k, v] : styles) d->addCurStyle(k, v);
  d->htmltext = std::move(html);
  return d;
}

const char* const kTexts[] = {
    "本月凭证已全部审核，银行存款余额与对账单一致。",
    "Vouchers for January were posted and numbered; the trial balance agrees.",
    "应收账款<span style=\"color:#c00000;font-bold:1\">逾期 30 天</span>以上的客户共 12 家",
    "管理费用 — 办公用品 1,280.00 元",
};

// Sections of 12 elements until the page holds `elements`.
PTDom buildPage(int elements, std::vector<std::string>& texts) {
  PTDom top = el(nullptr, "div", {{"width", "auto"}, {"height", "auto"}, {"padding", "8"}});
  for (int n = 1, s = 0; n < elements; n += 12, ++s) {
    PTDom section = el(top, "div", {{"width", "auto"}, {"height", "auto"}, {"padding", "4"}, {"margin", "2 0"}});
    const std::string text = kTexts[s % 4];
    el(section, "div", {{"width", "auto"}, {"height", "auto"}, {"font-size", "14"}}, text);
    PTDom input = el(section, "input", {{"width", "auto"}, {"height", "28"}, {"title", "往来单位"}, {"clear-ico", "1"}});
    (void)input;
    el(section, "list", {{"width", "200"}, {"height", "100"}, {"cbi-height", "24"}});
    el(section, "button", {{"width", "80"}, {"height", "28"}, {"b-ico", "save"}});
    PTDom row = el(section, "div", {{"display", "flex"}, {"width", "auto"}, {"height", "auto"}});
    for (int i = 0; i < 4; ++i)
      el(row, "div", {{"flex", "1"}, {"height", "auto"}, {"font-size", "13"}}, kTexts[(s + i) % 4]);
    PTDom nested = el(section, "div", {{"width", "auto"}, {"height", "auto"}, {"padding", "2 6"}});
    el(nested, "div", {{"width", "80%"}, {"height", "auto"}, {"font-size", "12"}}, text);
    texts.push_back(text);
    texts.push_back("往来单位");
    for (int i = 0; i < 4; ++i) texts.push_back(kTexts[(s + i) % 4]);
    texts.push_back(text);
  }
  return top;
}

double horizontalAdvanceOfAll(const std::vector<std::string>& texts) {
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
  }();
  std::vector<QString> qtexts;
  for (const std::string& t : texts) qtexts.push_back(QString::fromStdString(t));
  const QFontMetricsF metrics(MakeTextQFont({"宋体", 14}), &device);
  return SecondsOf(
      [&] {
        double sum = 0;
        for (const QString& t : qtexts) sum += metrics.horizontalAdvance(t);
        benchmark::DoNotOptimize(sum);
      },
      3);
}

void BM_PageLayout(benchmark::State& state) {
  freshTree();
  std::vector<std::string> texts;
  buildPage(int(state.range(0)), texts);
  const int32_t root = g_domTree.rootNodeIndexB();
  for (auto _ : state) accountDomParam(root, true);
  state.counters["elements"] = double(state.range(0));
  const double ours = SecondsOf([&] { accountDomParam(root, true); }, 3);
  ReportRatio(state, ours, horizontalAdvanceOfAll(texts));
  state.counters["frames_of_16ms"] = ours / 0.016;
}
BENCHMARK(BM_PageLayout)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A flex row of n items: content-sized texts, or fixed widths of 60.
PTDom buildRow(int n, bool wrap, bool fixed) {
  freshTree();
  PTDom row = el(nullptr, "div", {{"display", "flex"}, {"width", "1000"}, {"height", "auto"},
                                  {"flex-wrap", wrap ? "wrap" : "nowrap"}});
  for (int i = 0; i < n; ++i) {
    PTDom item = el(row, "div", {{"height", "auto"}, {"font-size", "13"}}, "科目 " + std::to_string(1001 + i));
    if (fixed) item->addCurStyle("width", "60");
  }
  return row;
}

double secondsPerLayout(int n, bool wrap, bool fixed) {
  PTDom row = buildRow(n, wrap, fixed);
  const int32_t index = row->FTreeNodeIndex;
  accountDomParam(index, true);
  const int rounds = n >= 1000 ? 3 : 20;
  return SecondsOf([&] { accountDomParam(index, true); }, rounds);
}

// args: items, wrapping (0/1).
void BM_FlexRowContentSized(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool wrap = state.range(1) != 0;
  PTDom row = buildRow(n, wrap, false);
  const int32_t index = row->FTreeNodeIndex;
  for (auto _ : state) accountDomParam(index, true);
  const double ours = secondsPerLayout(n, wrap, false);
  ReportRatio(state, ours, secondsPerLayout(n, wrap, true));
  state.counters["us_per_item"] = ours / n * 1e6;
}
BENCHMARK(BM_FlexRowContentSized)->ArgsProduct({{100, 1000}, {0, 1}})->Unit(benchmark::kMillisecond);

// args: wrapping (0/1).
void BM_FlexRowPerItemGrowth(benchmark::State& state) {
  const bool wrap = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(secondsPerLayout(100, wrap, false));
  const double small = secondsPerLayout(100, wrap, false) / 100;
  const double large = secondsPerLayout(1000, wrap, false) / 1000;
  state.counters["per_item_ratio"] = large / small;
  SetFlexPlanCacheEnabled(false);
  state.counters["rebuild_ratio_100"] = secondsPerLayout(100, wrap, false) / 100 / small;
  SetFlexPlanCacheEnabled(true);
}
BENCHMARK(BM_FlexRowPerItemGrowth)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

enum TShape { kNestedCards, kFlatTextBlocks, kWrappingFlex };

// A page of `elements` elements of one shape under a fixed-width top element.
PTDom buildShape(TShape shape, int elements, std::vector<std::string>& texts) {
  freshTree();
  PTDom top = el(nullptr, "div", {{"width", "1000"}, {"height", "auto"}});
  if (shape == kWrappingFlex) {
    top->addCurStyle("display", "flex");
    top->addCurStyle("flex-wrap", "wrap");
  }
  for (int n = 1, i = 0; n < elements; ++i) {
    const std::string text = i % 3 ? "科目 " + std::to_string(1001 + i) : kTexts[i % 4];
    texts.push_back(text);
    if (shape == kNestedCards) {
      PTDom card = el(top, "div", {{"width", "auto"}, {"height", "auto"}, {"padding", "4"}, {"margin", "2 0"}});
      PTDom body = el(card, "div", {{"width", "auto"}, {"height", "auto"}, {"padding", "2 6"}});
      PTDom inner = el(body, "div", {{"width", "90%"}, {"height", "auto"}});
      el(inner, "div", {{"width", "auto"}, {"height", "auto"}, {"font-size", "13"}}, text);
      n += 4;
    } else if (shape == kFlatTextBlocks) {
      el(top, "div", {{"width", "auto"}, {"height", "auto"}, {"font-size", "13"}}, text);
      ++n;
    } else {
      el(top, "div", {{"height", "auto"}, {"font-size", "13"}, {"padding", "2 4"}}, text);
      ++n;
    }
  }
  return top;
}

double secondsPerShapeLayout(TShape shape, int elements, double* peer) {
  std::vector<std::string> texts;
  const int32_t index = buildShape(shape, elements, texts)->FTreeNodeIndex;
  accountDomParam(index, true);
  const double ours = SecondsOf([&] { accountDomParam(index, true); }, elements >= 10000 ? 3 : 10);
  if (peer) *peer = horizontalAdvanceOfAll(texts);
  return ours;
}

// args: shape (0 nested cards, 1 flat text blocks, 2 wrapping flex).
void BM_LayoutShapeGrowth(benchmark::State& state) {
  const TShape shape = TShape(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(secondsPerShapeLayout(shape, 1000, nullptr));
  const double small = secondsPerShapeLayout(shape, 1000, nullptr) / 1000;
  double peer = 0;
  const double whole = secondsPerShapeLayout(shape, 20000, &peer);
  state.counters["per_element_ratio"] = whole / 20000 / small;
  state.counters["ms_at_20000"] = whole * 1e3;
  ReportRatio(state, whole, peer);
}
BENCHMARK(BM_LayoutShapeGrowth)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunQtTextBenchmarks(
      argc, argv,
      [] {
        g_cPool.init();
        g_domTree.init();
      },
      [] {
        g_domTree.Finalize();
        g_cPool.Finalize();
      });
}
