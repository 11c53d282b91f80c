// The console's network log: 20,000 entries appended and a reply colouring the first, shown;
// against a QListWidget with an item widget of two labels per entry.
#include <benchmark/benchmark.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>

#include <string>

#include "app/window/net_log.h"
#include "bench/qt_bench_util.h"

namespace {

// Times the same list of log entries built in two ways: a model with a delegate that paints the
// rows, and a widget with two labels for each row. Both build everything afresh in each iteration,
// recolour the first entry as a reply would, and end with a forced paint. No ratio is computed, so
// the two reported times are compared by the reader.
constexpr int kEntries = 20000;

void BM_NetLogModel(benchmark::State& state) {
  for (auto _ : state) {
    QListView list;
    TNetLogModel model;
    list.setModel(&model);
    // A view does not own its delegate, so the list is passed as parent to have it deleted.
    list.setItemDelegate(new TNetLogDelegate(&list));
    // Lets the view measure one row and use that size for all.
    list.setUniformItemSizes(true);
    list.resize(400, 800);
    // Shown before filling, so the appends reach a visible view, unlike in the widget case.
    ShowExposed(list);
    for (int i = 1; i <= kEntries; ++i) {
      TNetLogEntry e;
      e.Title = "Cash/getDifferentialUpdate";
      e.TitleColor = 0xAA333333;
      e.Detail = "请求中...";
      e.DetailColor = 0xAA444444;
      model.Append(std::to_string(i), std::move(e));
    }
    // Rows are appended under the bare number but looked up by the prefixed name.
    model.Update(model.FindRow("netListBoxItem_1"), [](TNetLogEntry& e) {
      e.Detail = "200   [15毫秒]";
      e.DetailColor = e.TitleColor = 0xFF008000;
    });
    // Paints at once, so the cost falls inside the iteration instead of waiting for the event
    // loop.
    list.viewport()->repaint();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_NetLogModel)->Unit(benchmark::kMillisecond);

void BM_ListWidgetWithLabels(benchmark::State& state) {
  for (auto _ : state) {
    // Filled while hidden, its fastest use: with the list on screen every item widget
    // relays the list out, and 20,000 of them take minutes.
    QListWidget list;
    list.resize(400, 800);
    for (int i = 1; i <= kEntries; ++i) {
      const QString ref = QString::number(i);
      auto* item = new QListWidgetItem(&list);
      // The list does not take a row's height from its item widget, so it is given here.
      item->setSizeHint(QSize(0, 30));
      auto* box = new QWidget;
      box->setObjectName("netListBoxItem_" + ref);
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(0, 0, 0, 0);
      auto* title = new QLabel("Cash/getDifferentialUpdate", box);
      title->setObjectName("TitleLabel_" + ref);
      auto* detail = new QLabel("请求中...", box);
      detail->setObjectName("DetailLabel_" + ref);
      detail->setFixedWidth(100);
      row->addWidget(title, 1);
      row->addWidget(detail);
      list.setItemWidget(item, box);
    }
    QWidget* first = list.itemWidget(list.item(0));
    // Found through the object name given while filling; item 0 is entry 1.
    auto* detail = first->findChild<QLabel*>("DetailLabel_1");
    detail->setText("200   [15毫秒]");
    detail->setStyleSheet("color: #008000");
    first->findChild<QLabel*>("TitleLabel_1")->setStyleSheet("color: #008000");
    ShowExposed(list);
    list.viewport()->repaint();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListWidgetWithLabels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
