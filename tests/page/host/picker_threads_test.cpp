// The shared picker used from two threads at once, as the draw thread (opening, filtering,
// scrolling, painting) and the main thread or the voucher worker (hide, clicks) use it.
#include <QImage>
#include <QPainter>
#include <atomic>
#include <thread>

#include "picker_fixture.h"

namespace {

class PickerThreadsTest : public PickerTest {};

}  // namespace

TEST_F(PickerThreadsTest, HideAndClicksRaceTheDrawThreadsFilterAndPaint) {
  addDom("grid1", "excel")->drawStyle.FList.itemFontColor = 0xFF000000u;
  makeList("tree", generatedTreeJson(300), "code|text(c)");
  FPage->addFunction("onCellPickerItemClick");
  FPage->addFunction("onNeedSelectLeafAccount");
  FGrid.cellRegions = {"grid1_cell_3_2"};
  TPageModelGrid::TLayuiCell cell;
  cell.field = "tree";
  cell.query_field = "code|text(c)";
  cell.onlySelectLeaf = true;
  FGrid.columns[2] = cell;
  const THtmlVcl branch = itemRegion("grid1", "tree", 1), leaf = itemRegion("grid1", "tree", 3);
  THtmlVcl header;
  header.ID = "grid1_cell_1_2";
  header.vclClassify = hvc_excel_cell;

  constexpr int kRounds = 150;
  std::atomic<bool> drawing{true};
  std::thread draw([&] {
    QImage page(800, 600, QImage::Format_ARGB32_Premultiplied);
    const char* queries[] = {"", "1", "10", "yh", "银"};
    for (int i = 0; i < kRounds; ++i) {
      TPiker& p = picker();
      p.layuiEnableComboboxInLink("grid1", "grid1_cell_3_2", 2, po_input, "", -1, -1);
      p.AccountShowLitInLink(queries[i % 5]);
      p.itemMoveToNextInLink();
      TSytleChangeLink scroll;
      scroll.bool_[0] = true;
      scroll.float_[0] = float(i % 7) * 30;
      p.VScroller(0, &scroll);
      FStatus |= StatusBit(esas_pickerShowHide);
      QPainter painter(&page);
      p.draw(&page, &painter);
    }
    drawing = false;
  });
  int clicks = 0;
  while (drawing) {
    TPiker& p = picker();
    p.clickDom(leaf);
    p.clickDom(branch);
    int32_t id = 0;
    std::string text;
    p.getShowIndexValue(id, text);
    (void)p.holdsList("tree");
    p.checkNeedHideThenHide(header);
    p.hide();
    p.VScroller(30, nullptr);
    ++clicks;
  }
  draw.join();
  EXPECT_GT(clicks, 0);
  // The last open and filter ran on the draw thread; the picker is in one piece.
  TPiker& p = picker();
  p.layuiEnableComboboxInLink("grid1", "grid1_cell_3_2", 2, po_input, "", -1, -1);
  EXPECT_EQ(p.FPickerStyle, ps_combobox);
  EXPECT_FALSE(shownIds("tree").empty());
}
