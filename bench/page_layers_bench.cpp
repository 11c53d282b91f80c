// Element drawers of the page, each against Qt doing the same on its own (reported as
// "ratio", ours / Qt):
// - one frame of a list element over 50,000 rows with 20 visible, against a QListView over
//   a QStringListModel of the same rows rendered into a QImage of the same size;
// - the 200 laid-out text runs of a div through the serialised text path, against
//   QPainter::drawText of the same runs and fonts straight onto the same image.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStringListModel>

#include "bench/bench_timing.h"
#include "bench/qt_bench_util.h"
#include "bench/page_world.h"
#include "page/engine/draw/element_draw.h"
#include "page/engine/draw/list_draw.h"
#include "page/engine/list_manager.h"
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

// 400 / 20 puts 20 rows in the box. The box size also sizes the images and the list view, so both
// sides paint equal areas.
constexpr int kRows = 50000, kRowHeight = 20, kBoxW = 400, kBoxH = 400;

// Owns the global page state for one benchmark run. The destructor undoes the constructor in
// reverse; page needs the explicit reset because members are destroyed only after the destructor
// body, which would be after endPageWorld().
struct TLayerWorld {
  TLayerWorld() {
    startPageWorld(kBoxW, kBoxH);
    ListItemManager().init();
    page = TWebHtml::Create();
  }
  ~TLayerWorld() {
    page.reset();
    ListItemManager().Finalize();
    endPageWorld();
  }
  // Hangs an element under the root, filling in ID and tag before updateDict is called for its
  // node. The three areas are set to the box by hand, as no layout pass is run here.
  TDom* add(const std::string& id, const std::string& tag) {
    TDom* d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    d->base.ID = id;
    d->base.LabelName = tag;
    g_domTree.updateDict(d->FTreeNodeIndex);
    TDomStyleArea a;
    a.width = kBoxW, a.height = kBoxH;
    d->drawStyle.FShowArea = d->drawStyle.FWorkArea = d->drawStyle.FFullArea = a;
    return d;
  }
  std::shared_ptr<TWebHtml> page;
};

// Row 0 gives "科目 1001 银行存款". The text holds no quotes or backslashes, so it can go into the JSON
// below unescaped.
std::string rowText(int i) { return "科目 " + std::to_string(1001 + i) + " 银行存款"; }

void BM_ListFrame50000Rows(benchmark::State& state) {
  TLayerWorld w;
  TDom* list = w.add("ledger", "list");
  TListStyle& ls = list->drawStyle.FList;
  ls.itemHeight = kRowHeight, ls.itemFontSize = 13;
  ls.itemBackgroundColor = 0xFFFFFFFFu, ls.itemFontColor = 0xFF333333u;
  list->drawStyle.FBackgroundColor = 0xFFFFFFFFu;
  std::string json = "[";
  QStringList rows;
  for (int i = 0; i < kRows; ++i) {
    json += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i + 1) + ",\"text\":\"" + rowText(i) + "\"}";
    rows << QString::fromStdString(rowText(i));
  }
  PTListItemInfoList items = ListItemManager().updateListItem(list->asListKey(), json + "]", 0, "", "", "");
  // Every row is listed in its original order. These entries are indexes from 0, while the JSON
  // ids start at 1.
  for (int i = 0; i < kRows; ++i) items->show.Add(i);
  // The first row and the pixel offset must describe the same position: row 25,000 at 20 pixels
  // each is offset 500,000.
  list->base.FScrollerInfo.FList_ShowBeginRow = kRows / 2;
  list->base.FScrollerInfo.FList_ScorllerY = kRows / 2 * kRowHeight;
  QImage frame(kBoxW, kBoxH, QImage::Format_ARGB32_Premultiplied);
  // Rewinds the write link and clears the background link before each draw, so repeated calls
  // start alike instead of building on the previous frame.
  const auto ours = [&] {
    g_htmlVcls->setVclWriteLink(0);
    g_vcllink.clearLink(g_htmlVcls->VclBackgroundUpdate());
    w.page->FupdateVclInThisDraw = true;
    QPainter p(&frame);
    drawLabelList(*w.page, list, &frame, &p, 0, 0);
  };
  QStringListModel model(rows);
  QListView view;
  view.setModel(&model);
  // Lets Qt take one item's size for all rows rather than measuring 50,000 of them.
  view.setUniformItemSizes(true);
  view.resize(kBoxW, kBoxH);
  // Starts Qt at the same middle row as the list element.
  view.scrollTo(model.index(kRows / 2), QAbstractItemView::PositionAtTop);
  QImage peer(kBoxW, kBoxH, QImage::Format_ARGB32_Premultiplied);
  const auto qt = [&] { view.render(&peer); };
  for (auto _ : state) ours();
  state.counters["ratio"] = MedianRatio(ours, qt, {.calls = 5, .pairs = 7, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_ListFrame50000Rows)->Unit(benchmark::kMicrosecond);

void BM_DivText200Runs(benchmark::State& state) {
  TLayerWorld w;
  TDom* div = w.add("notes", "div");
  struct TRun {
    QRectF box;
    TTextFont font;
    std::string text;
  };
  std::vector<TRun> runs;
  // 50 lines of 4 runs make the 200. Lines are 8 pixels apart, so the last starts at 392 and ends
  // at 400, just inside the box.
  for (int l = 0; l < 50; ++l) {
    PTDivTextCodeShowLine line = g_cPool.FPoolDivTextCodeShowLine.getOnePointer();
    line->top = float(l * 8), line->maxLineHeigh = 8, line->total_text_width = 380;
    div->textShow.data.Add(line);
    for (int k = 0; k < 4; ++k) {
      PTDivText run = g_cPool.FPoolDivText.getOnePointer();
      run->text = k % 2 ? "合计 12,345.60" : "Balance " + std::to_string(l);
      run->left = float(k * 95);
      // The fourth run of each line changes font, so both sides have to switch fonts within a
      // line.
      run->font.name = k == 3 ? "黑体" : "宋体";
      run->font.size = 12, run->font.lineHeight = 8, run->font.textHeight = 8, run->font.textWidth = 90;
      run->font.textAlign = dl_topLeft;
      line->lines.Add(run);
      // Copies the position, font and text so that the Qt side draws the same content without
      // reading the pooled records.
      runs.push_back({QRectF(run->left, line->top, 120, 8), TTextFont{run->font.name, 12}, run->text});
    }
  }
  QImage image(kBoxW, kBoxH, QImage::Format_ARGB32_Premultiplied);
  const auto ours = [&] {
    QPainter p(&image);
    drawLabelDiv(*w.page, div, &image, &p, 0, 0);
  };
  const auto qt = [&] {
    QPainter p(&image);
    for (const TRun& r : runs) {
      p.setFont(MakeTextQFont(r.font));
      p.setPen(QColor(0x21, 0x21, 0x21));
      p.drawText(r.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(r.text));
    }
  };
  for (auto _ : state) ours();
  // Timed apart from the loop above, which runs only our side.
  state.counters["ratio"] = MedianRatio(ours, qt, {.calls = 5, .pairs = 7, .clock = TBenchClock::ThreadCpu});
}
BENCHMARK(BM_DivText200Runs)->Unit(benchmark::kMicrosecond);

}  // namespace

// QListView needs a QApplication before it is constructed, which the stock BENCHMARK_MAIN does not
// create.
int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
