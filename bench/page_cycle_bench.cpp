// One draw cycle of the page host over a page of 2,000 positioned boxes with texts, against
// QGraphicsScene rendering 2,000 equivalent boxes and texts into a QImage of the same size
// (reported as "ratio", ours / Qt):
// - the cycle after one element changed its background (the peer changes one item's brush
//   and renders the scene again); with argument 1 every frame is drawn in full (the host's
//   page calls ignore that only background colours changed), with argument 2 the element
//   tree is written back from its snapshot and published again whole, for comparison;
// - the first cycle after the page's load: the markup built into elements, laid out and
//   drawn (the peer builds the scene's items and renders them).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/record_pools.h"
#include "platform/page_surface.h"
#include "platform/qt_text_engine.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"

namespace {

constexpr int kWidth = 1000, kHeight = 800, kCols = 40, kRows = 50;
constexpr int kBoxW = 24, kBoxH = 15, kFontPx = 11;

class TNullSurface : public TPageSurface {
 public:
  float surfaceWidth() const override { return kWidth; }
  float surfaceHeight() const override { return kHeight; }
  void showImage(const QImage&) override {}
  void setCursorCode(TCursor) override {}
  TCursor cursorCode() const override { return 0; }
  void setCanFocus(bool) override {}
  void setInput(TPageSurfaceInput) override {}
};

uint32_t colourOf(int i) { return 0xFF000000u | uint32_t((i * 2654435761u) & 0x00FFFFFFu); }

std::string hexColour(uint32_t argb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", argb & 0xFFFFFFu);
  return text;
}

std::string pageMarkup() {
  std::string markup = "<html>\r\n";
  for (int i = 0; i < kCols * kRows; ++i)
    markup += "<div id=\"e" + std::to_string(i) + "\" style=\"position: absolute;left: " +
              std::to_string((i % kCols) * 25) + ";top: " + std::to_string((i / kCols) * 16) +
              ";width: " + std::to_string(kBoxW) + ";height: " + std::to_string(kBoxH) +
              ";background-color: " + hexColour(colourOf(i)) + ";font-size: " + std::to_string(kFontPx) +
              ";\">" + std::to_string(i % 100) + "</div>\r\n";
  return markup + "</html>\r\n";
}

// Page calls that never let a frame repaint only the changed boxes.
class TFullFrameOps : public THostPageOps {
 public:
  void limitDrawTo(TWebHtml&, const std::vector<std::string>&) override {}
};

// The host on a surface that shows nothing, its page, and the handler of the one change the
// benchmark makes (the background of an element, applied to the live element and its
// published copy, as the page's own handler does).
struct THostWorld {
  explicit THostWorld(bool fullFrames = false) {
    SetLogSinkForTest([](std::string_view, std::string_view, uint8_t) {});
    InitCanvasTextSafe();
    InstallQtTextEngine();
    g_htmlPool = new THtmlPool;
    InitAtferEventList();
    appDrawReady = true;
    appClosing = false;  // the host of an earlier benchmark set it at its end
    PageEngineHooks().pageFiles.openHtml = [](const std::string&, uint8_t, std::function<void(const std::string&)>) {
      return false;
    };
    THtml::TOptions options;
    options.startThreads = false;
    if (fullFrames) options.pageOps = std::make_shared<TFullFrameOps>();
    options.dispatch = [](THtml& host, TDrawCycle& cycle, TSytleChangeLink& c) {
      if (c.mode == scm_LoadHtml) {
        ParseHtmlDom(host);
        cycle.pageLoaded = true;
        cycle.layoutIds = kRootDomID;  // a new tree is laid out from the root
      } else if (c.mode == scm_setDomStyle) {
        if (PTDom dom = g_domTree.findDomInTree(c.DomID)) {
          dom->drawStyle.FBackgroundColor = uint32_t(std::stoul(c.value));
          g_domTree.patchDrawStyleToSnapshot(c.DomID);  // as the page's style handler does
        }
      }
    };
    host = std::make_unique<THtml>(&surface, options);
    page = TWebHtml::Create();
    host->addHistoryHtml("cycle.html", page);
    host->setCurHtmlIndex(0);
    page->OpenHtmlCallBack(pageMarkup());
    host->runDrawCycleOnce();
  }
  ~THostWorld() {
    page.reset();
    host.reset();
    FinalizeAtferEventList();
    delete g_htmlPool;
    g_htmlPool = nullptr;
    FinalizeCanvasTextSafe();
    SetLogSinkForTest(nullptr);
  }
  TNullSurface surface;
  std::unique_ptr<THtml> host;
  std::shared_ptr<TWebHtml> page;
};

// The same boxes and texts as items of a scene.
struct TScenePeer {
  void build() {
    scene = std::make_unique<QGraphicsScene>(0, 0, kWidth, kHeight);
    rects.clear();
    QFont font;
    font.setPixelSize(kFontPx);
    for (int i = 0; i < kCols * kRows; ++i) {
      const qreal x = (i % kCols) * 25, y = (i / kCols) * 16;
      QGraphicsRectItem* r = scene->addRect(x, y, kBoxW, kBoxH, Qt::NoPen, QBrush(QColor::fromRgba(colourOf(i))));
      QGraphicsSimpleTextItem* t = scene->addSimpleText(QString::number(i % 100), font);
      t->setPos(x, y);
      rects.push_back(r);
    }
  }
  void render() {
    image.fill(Qt::white);
    QPainter p(&image);
    scene->render(&p, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
  }
  std::unique_ptr<QGraphicsScene> scene;
  std::vector<QGraphicsRectItem*> rects;
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
};

// The page must be on the surface, or the cycles would measure nothing.
bool pageBuilt(benchmark::State& state) {
  const TDom last = g_domTree.getDomInSnapshot("e" + std::to_string(kCols * kRows - 1), true);
  if (last.isNull() || last.drawStyle.FShowArea.width <= 0) {
    state.SkipWithError("the page was not built");
    return false;
  }
  return true;
}

void BM_CycleAfterOneElementChanged(benchmark::State& state) {
  THostWorld w(state.range(0) == 1);
  if (!pageBuilt(state)) return;
  g_domTree.FCopyChangedOnly = state.range(0) != 2;
  TScenePeer peer;
  peer.build();
  int turn = 0;
  const auto ours = [&] {
    const int i = turn++ % (kCols * kRows);
    w.host->addOneStyleChangeNodeByDomID("e" + std::to_string(i), "background-color",
                                         std::to_string(colourOf(i + turn)), scm_setDomStyle, "bench");
    w.host->runDrawCycleOnce();
  };
  const auto qt = [&] {
    const int i = turn++ % (kCols * kRows);
    peer.rects[size_t(i)]->setBrush(QColor::fromRgba(colourOf(i + turn)));
    peer.render();
  };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, qt, {.calls = 3, .pairs = 7, .clock = TBenchClock::ThreadCpu});
  g_domTree.FCopyChangedOnly = true;
}
BENCHMARK(BM_CycleAfterOneElementChanged)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FirstCycleAfterLoad(benchmark::State& state) {
  THostWorld w;
  if (!pageBuilt(state)) return;
  TScenePeer peer;
  const auto ours = [&] {
    w.host->addOneStyleChangeNode(scm_LoadHtml);
    w.host->runDrawCycleOnce();
  };
  const auto qt = [&] {
    peer.build();
    peer.render();
  };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, qt, {.calls = 1, .pairs = 5, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_FirstCycleAfterLoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
