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
//  - With litehtml installed, BM_PageLayout also reports "litehtml_ratio": our pass over
//    litehtml's render(width) of the same page written as HTML with the same styles, its
//    texts measured through the same QFontMetricsF (interleaved timings of thread CPU time;
//    parsing the document is not timed, as building our tree is not).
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

#ifdef QH_HAVE_LITEHTML
#include <litehtml/litehtml.h>

#include <QHash>
#include <memory>
#endif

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

// The 96-dpi device both sides measure against.
const QImage& measureDevice() {
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
  }();
  return device;
}

#ifdef QH_HAVE_LITEHTML
// Our markup's own bold switch in CSS terms.
std::string cssText(std::string text) {
  const std::string ours = "font-bold:1", css = "font-weight:bold";
  for (std::size_t at = text.find(ours); at != std::string::npos; at = text.find(ours, at + css.size()))
    text.replace(at, ours.size(), css);
  return text;
}

// buildPage's page as HTML. The input is a 28-pixel box holding its title, the list and the
// button boxes of their sizes; litehtml 0.6 has no flex, so the row of four equal flex items
// is a table row of four equal cells.
std::string pageHtml(int elements) {
  std::string html =
      "<html><body style=\"margin:0\"><div style=\"padding:8px\">";
  for (int n = 1, s = 0; n < elements; n += 12, ++s) {
    const std::string text = cssText(kTexts[s % 4]);
    html += "<div style=\"padding:4px;margin:2px 0\">";
    html += "<div style=\"font-size:14px\">" + text + "</div>";
    html += "<div style=\"height:28px\">往来单位</div>";
    html += "<div style=\"width:200px;height:100px\"></div>";
    html += "<div style=\"width:80px;height:28px\"></div>";
    html += "<div style=\"display:table;width:100%;table-layout:fixed\"><div style=\"display:table-row\">";
    for (int i = 0; i < 4; ++i)
      html += "<div style=\"display:table-cell;width:25%;font-size:13px\">" + cssText(kTexts[(s + i) % 4]) + "</div>";
    html += "</div></div>";
    html += "<div style=\"padding:2px 6px\"><div style=\"width:80%;font-size:12px\">" + text + "</div></div>";
    html += "</div>";
  }
  return html + "</div></body></html>";
}

// The smallest container litehtml lays out with: fonts are the Qt text engine's fonts, text
// widths come from QFontMetricsF; nothing is drawn.
class TQtMeasureContainer : public litehtml::document_container {
 public:
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int weight, litehtml::font_style italic,
                                 unsigned int, litehtml::font_metrics* fm) override {
    TTextFont font{"宋体", float(size)};
    font.bold = weight >= 600;
    font.italic = italic == litehtml::fontStyleItalic;
    FFonts.push_back(std::make_unique<QFontMetricsF>(MakeTextQFont(font), &measureDevice()));
    const QFontMetricsF& m = *FFonts.back();
    if (fm) {
      fm->ascent = int(m.ascent() + 0.5);
      fm->descent = int(m.descent() + 0.5);
      fm->height = int(m.height() + 0.5);
      fm->x_height = int(m.xHeight() + 0.5);
      fm->draw_spaces = italic == litehtml::fontStyleItalic;
    }
    return FFonts.size();
  }
  void delete_font(litehtml::uint_ptr) override {}
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
    return int(FFonts[font - 1]->horizontalAdvance(QString::fromUtf8(text)) + 0.5);
  }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                 const litehtml::position&) override {}
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 12; }
  const litehtml::tchar_t* get_default_font_name() const override { return "宋体"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
    sz.width = sz.height = 0;
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
  void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, 1200, 800); }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = 1200;
    media.height = media.device_height = 800;
    media.color = 8;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "zh";
    culture = "CN";
  }

 private:
  std::vector<std::unique_ptr<QFontMetricsF>> FFonts;
};

// The display of the elements the page uses; the library ships no default sheet.
constexpr const char* kMasterCss =
    "html,body,div{display:block} span{display:inline} head,style,script{display:none}";

struct TLitehtmlPeer {
  explicit TLitehtmlPeer(int elements) {
    context.load_master_stylesheet(kMasterCss);
    document = litehtml::document::createFromString(pageHtml(elements).c_str(), &container, &context);
  }
  void render() { document->render(1200); }
  TQtMeasureContainer container;
  litehtml::context context;
  litehtml::document::ptr document;
};
#endif

double horizontalAdvanceOfAll(const std::vector<std::string>& texts, TBenchClock clock = TBenchClock::Wall) {
  std::vector<QString> qtexts;
  for (const std::string& t : texts) qtexts.push_back(QString::fromStdString(t));
  const QFontMetricsF metrics(MakeTextQFont({"宋体", 14}), &measureDevice());
  return SecondsOf(
      [&] {
        double sum = 0;
        for (const QString& t : qtexts) sum += metrics.horizontalAdvance(t);
        benchmark::DoNotOptimize(sum);
      },
      3, clock);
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
#ifdef QH_HAVE_LITEHTML
  TLitehtmlPeer peer(int(state.range(0)));
  peer.render();
  if (!peer.document || peer.document->height() <= 0) {
    state.SkipWithError("litehtml laid out nothing");
    return;
  }
  // Thread CPU time: the machine's load reaches neither side.
  state.counters["litehtml_ratio"] =
      MedianRatio([&] { accountDomParam(root, true); }, [&] { peer.render(); },
                  {.calls = state.range(0) >= 20000 ? 1 : 3,
                   .pairs = state.range(0) >= 20000 ? 5 : 7,
                   .clock = TBenchClock::ThreadCpu});
#endif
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
  // Thread CPU time, the median of several timings: a growth ratio of two timings taken apart
  // is what the machine's load skews most.
  std::vector<double> timings;
  for (int i = 0; i < 5; ++i)
    timings.push_back(
        SecondsOf([&] { accountDomParam(index, true); }, elements >= 10000 ? 3 : 10, TBenchClock::ThreadCpu));
  const double ours = Median(timings);
  if (peer) *peer = horizontalAdvanceOfAll(texts, TBenchClock::ThreadCpu);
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
