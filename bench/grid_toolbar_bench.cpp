// The grid toolbar against Qt and the floor; each ratio is our time over the peer's
// (1.0 = as fast, below 1 faster).
// - a repaint of the toolbar with its 24 default buttons at 1,200 pixels wide, against a
//   QToolBar of 24 QToolButtons rendered into a QImage, and against QPainter drawing the
//   same gradient, icons and texts directly (the floor);
// - building and publishing the font-name list of 2,000 families, against nlohmann
//   ordered_json dumping the same names (the floor).
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/grid_draw_world.h"
#include "bench/qt_bench_util.h"
#include "page/engine/list_manager.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/dom_cache.h"
#include "platform/font_ico_pictures.h"
#include "platform/qt_text_engine.h"
#include "sheet/draw/excel_painter.h"
#include "sheet/grid/excel.h"
#include "sheet/model/cell_pool.h"

namespace {

// Each benchmark runs our side in the Google Benchmark loop, then times it again and its peers
// with SecondsOf, and stores the quotients as counters. The toolbar peers take their icon names
// and texts from the buttons the grid built, so all sides draw the same set. The font-list
// benchmark publishes through a global hook, which has to be installed before the first call and
// is reset at the end. main loads the icon pictures before any benchmark runs, because the Qt
// peers look them up in g_fontIco.
constexpr int32_t kW = 1200, kToolH = 100;

// The adjacent literals join into one string, so every line but the last ends in "|" to keep two
// names from fusing. They hold 12 + 8 + 4 = 24 names, the number BM_ToolbarRepaint insists on.
const char* const kDefaultButtons =
    "fontsize|fontcolor|cellcolor|fontsizeadd|fontsizesub|fontname|table|border|fixedcols|fixedrows|warp|merger|"
    "bold|italic|underline|strikeout|textalign_left|textalign_center|textalign_right|textalign_top|"
    "textalign_v_center|textalign_bottom|textalign|datatype";

// A one-cell grid showing the default toolbar, drawn onto a page image of its size.
struct TToolbarScope {
  TToolbarScope() : world(float(kW), float(kToolH + 40)), page(kW, kToolH + 40, QImage::Format_ARGB32_Premultiplied) {
    grid = std::make_shared<TExcel>("bench.html|g1", world.element->base);
    // Held until the constructor ends, so the frame() call below locks the same grid a second time
    // on this thread; TLock has to allow that nesting.
    TExcel::TLock l(*grid);
    grid->FGrid.initTable(1, 1, 1);
    grid->FGrid.createSnapshot();
    PTExcelStyleBase& b = grid->FExcelStyle.b;
    b.showToolBar = true;
    b.HeightToolBarSocure = kToolH;
    b.UserSetTopToolLines = 2;
    TSytleChangeLink ec;
    ec.mode = scm_TopToolIcoButtonUpdate;
    ec.strArr[0] = kDefaultButtons;
    grid->TopToolIcoButtonUpdate("", &ec);
    // The size flags are spent on this first frame, outside any timing; the benchmark later passes
    // only the icon-change flag.
    frame({esas_size, esas_toolBarSize});
  }
  // Lets go of the grid while page and world are still alive, since the grid was built on
  // world.element->base.
  ~TToolbarScope() { grid.reset(); }
  // Clears the pending flags first, so accountExcelStyle() sees just the given ones, and then
  // paints the result. The white fill and both steps count in our time.
  void frame(std::initializer_list<TStyleAccountStatus> flags) {
    TExcel::TLock l(*grid);
    PTExcelStyleBase& b = grid->FExcelStyle.b;
    b.accountStatus.clear();
    b.accountStatus.add(StatusBits(flags));
    grid->accountExcelStyle();
    page.fill(Qt::white);
    QPainter p(&page);
    grid->draw(&p, "g1");
  }
  TGridDrawWorld world;
  std::shared_ptr<TExcel> grid;
  QImage page;
};

// An empty name, a missing registry or a unit without a picture gives a null QIcon, so the button
// stays in the bar without an image. The pixmap conversion happens here, before the peer is timed.
QIcon iconOf(const std::string& name) {
  PTFontIcoUnit unit = g_fontIco && !name.empty() ? g_fontIco->getFontIco(name) : nullptr;
  return unit && unit->ico ? QIcon(QPixmap::fromImage(*unit->ico)) : QIcon();
}

void BM_ToolbarRepaint(benchmark::State& state) {
  TToolbarScope scope;
  std::vector<TTopToolButtonIco> buttons;
  for (int32_t i = 0; i < scope.grid->FToolButton.Count(); ++i) {
    TTopToolButtonGroup group = scope.grid->FToolButton.GetItem(i);
    for (int32_t j = 0; j < group.buttons.Count(); ++j) buttons.push_back(group.buttons.GetItem(j));
  }
  // With another number of buttons the ratios would no longer describe the default toolbar, so the
  // run stops before the peers are built.
  if (buttons.size() != 24) {
    state.SkipWithError("the toolbar does not hold the 24 default buttons");
    return;
  }
  auto ours = [&] {
    scope.frame({esas_toolBarIcoChange});
    benchmark::DoNotOptimize(scope.page.constBits());
  };
  for (auto _ : state) ours();

  QToolBar bar;
  for (const TTopToolButtonIco& b : buttons) {
    // The bar is the parent and deletes the buttons with itself, so the raw pointer needs no
    // delete.
    auto* button = new QToolButton(&bar);
    button->setIcon(iconOf(b.ico));
    button->setText(QString::fromStdString(b.text));
    button->setToolButtonStyle(b.text.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    button->setToolTip(QString::fromStdString(b.hint));
    bar.addWidget(button);
  }
  bar.resize(kW, kToolH);
  ShowExposed(bar);
  QImage qtImg(kW, kToolH, QImage::Format_ARGB32_Premultiplied);
  auto peer = [&] {
    bar.render(&qtImg);
    benchmark::DoNotOptimize(qtImg.constBits());
  };

  // Borrowed pointers into the registry's pictures, which main frees only after the benchmarks. A
  // missing picture is kept as nullptr so that icons[i] and texts[i] belong to the same button.
  std::vector<const QImage*> icons;
  std::vector<QString> texts;
  for (const TTopToolButtonIco& b : buttons) {
    PTFontIcoUnit unit = g_fontIco && !b.ico.empty() ? g_fontIco->getFontIco(b.ico) : nullptr;
    icons.push_back(unit && unit->ico ? unit->ico.get() : nullptr);
    texts.push_back(QString::fromStdString(b.text));
  }
  QImage floorImg(kW, kToolH, QImage::Format_ARGB32_Premultiplied);
  const QFont font = MakeTextQFont(TTextFont{"黑体", 14});
  auto floor = [&] {
    QPainter p(&floorImg);
    QLinearGradient gradient(0, 0, 0, kToolH);
    gradient.setColorAt(0.0, QColor::fromRgba(0xFFF5F9FFu));
    // Over 100 pixels the stops at 0.95 and 0.955 lie at 95 and 95.5, so the light blue turns dark
    // almost at once and leaves a band about five pixels high at the bottom.
    gradient.setColorAt(0.95, QColor::fromRgba(0xFFC8E6FFu));
    gradient.setColorAt(0.955, QColor::fromRgba(0xFF78B4F0u));
    gradient.setColorAt(1.0, QColor::fromRgba(0xFF508CD2u));
    p.fillRect(floorImg.rect(), gradient);
    p.setFont(font);
    p.setPen(QColor(54, 54, 54));
    int32_t x = 30, y = 19;
    for (size_t i = 0; i < icons.size(); ++i) {
      if (icons[i]) p.drawImage(QRect(x + 5, y + 5, 16, 16), *icons[i]);
      int32_t w = 36;
      if (!texts[i].isEmpty()) {
        p.drawText(QRect(x + 26, y, 60, 26), Qt::AlignVCenter | Qt::AlignLeft, texts[i]);
        w += 60;
      }
      x += w;
      // A button advances x by 36, or by 96 with a text. Twelve buttons with texts reach 30 + 12 *
      // 96 = 1182, past 1100, so the next starts at x 30, y 50; 24 bare icons end at 894 and stay
      // in one row.
      if (x > kW - 100) x = 30, y += 31;
    }
    // The painter is still in scope here, so it is ended by hand before the pixels are read.
    p.end();
    benchmark::DoNotOptimize(floorImg.constBits());
  };
  // One untimed render, as our side has already run in the loop above.
  peer();
  // Thread CPU time: waiting for a core on a busy machine counts on neither side.
  const double oursTime = SecondsOf(ours, 200, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_qtoolbar"] = oursTime / SecondsOf(peer, 200, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_qpainter_floor"] = oursTime / SecondsOf(floor, 200, TBenchClock::ThreadCpu);
}
BENCHMARK(BM_ToolbarRepaint)->Unit(benchmark::kMicrosecond);

void BM_FontNameList(benchmark::State& state) {
  std::vector<std::string> names;
  // The three name shapes mix Chinese and ASCII text, and the number makes each name distinct:
  // "思源黑体 0", "Noto Sans 1", "方正书宋_GBK 2", and so on.
  for (int32_t i = 0; i < 2000; ++i)
    names.push_back(i % 3 == 0 ? "思源黑体 " + std::to_string(i) : i % 3 == 1 ? "Noto Sans " + std::to_string(i)
                                                                                 : "方正书宋_GBK " + std::to_string(i));
  ListItemManager().init();
  installDisplayListHooks();
  if (!g_pageModelHooks.updateListItem) {
    state.SkipWithError("no display-list entry");
    return;
  }
  auto ours = [&] {
    const std::string text = fontNameListText(names);
    g_pageModelHooks.updateListItem("excel_toolbutton_fontname", text, 0, "", "[text]", "");
  };
  for (auto _ : state) ours();
  // Builds the text without publishing it, so the gap between the two counters shows what the hook
  // call costs.
  auto build = [&] { benchmark::DoNotOptimize(fontNameListText(names)); };
  auto floor = [&] {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string& n : names) list.push_back(n);
    benchmark::DoNotOptimize(list.dump());
  };
  const double oursTime = SecondsOf(ours, 50, TBenchClock::ThreadCpu);
  const double floorTime = SecondsOf(floor, 50, TBenchClock::ThreadCpu);
  state.counters["ratio_vs_json_dump"] = oursTime / floorTime;
  state.counters["ratio_build_only_vs_json_dump"] = SecondsOf(build, 50, TBenchClock::ThreadCpu) / floorTime;
  // Teardown runs in the reverse order of the set-up: first the hooks, then the list manager.
  ResetPageModelHooks();
  ListItemManager().Finalize();
}
BENCHMARK(BM_FontNameList)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  InitFontIcoPictures();
  // The result is kept so that the icon pictures can be freed before it is returned.
  const int rc = RunQtBenchmarks(argc, argv);
  FinalizeFontIco();
  return rc;
}
