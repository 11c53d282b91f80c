// A grid through the real program: the offscreen window opens a page from the loopback peer
// with an "excel" element, the test fills the grid through its page entry, and the drawn
// window shows its lines and texts, answers hit tests at the cells and scrolls on the wheel;
// an empty cell of a grid made by its initialisation text takes what the user types.
#include <QApplication>
#include <QtTest/QTest>

#include "page/host/input/dom_edit.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page_window_fixture.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel_manager.h"
#include "support/peer_process.h"

namespace {

const char* const kFilledGridPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<excel id=\"g1\" style=\"position: absolute;left: 40;top: 40;width: 480;height: 320;\"></excel>\r\n"
    "</div>\r\n"
    "</html>\r\n";

using FilledGridPageTest = PageWindowTest;

TEST_F(FilledGridPageTest, AFilledGridIsDrawnHitAndScrolled) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  std::unique_ptr<TPeerClient> client;
  std::shared_ptr<TExcel> grid;
  auto form = StartOnServedGridPage(peer, kFilledGridPage, "g1", client, grid);
  ASSERT_NE(grid, nullptr);
  const auto image = [&] { return form->workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32); };
  // Row r, column c lies at (40 + 90 (c - 1), 40 + 40 (r - 1)), 90 x 40, without the index.
  // Set up again when a loaded machine let the grid's first layout pass over the set-up (seen
  // in full parallel runs).
  bool laidOut = false;
  for (int attempt = 0; attempt < 4 && !laidOut; ++attempt) {
    grid->setRows(20);
    grid->setCols(5);
    for (int32_t r = 1; r <= 20; ++r) grid->setCellValue(r, 1, "行" + std::to_string(r));
    laidOut = PumpUntil([&] { return grid->getVclByXY(40 + 45, 40 + 40 * 2 + 20).ID == "g1_excel_cell_3_1"; }, 10000);
  }
  ASSERT_TRUE(laidOut) << "the cells were never drawn";
  // The drawn bitmap reaches the window after the regions are published.
  EXPECT_TRUE(PumpUntil([&] { return near(image().pixel(40 + 90, 40 + 60), qRgb(153, 156, 158), 24); }, 10000))
      << "the line between columns 1 and 2";
  const QImage drawn = image();
  bool ink = false;
  for (int y = 40 + 45; y < 40 + 75; ++y)
    for (int x = 40 + 5; x < 40 + 60; ++x) ink |= qGray(drawn.pixel(x, y)) < 128;
  EXPECT_TRUE(ink) << "the text of row 2";
  EXPECT_EQ(grid->getVclByXY(40 + 90 * 4 + 45, 40 + 20).ID, "g1_excel_cell_1_5");

  // A click on cell (2, 2) reaches the grid's routing, which selects the cell.
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, QPoint(40 + 90 + 45, 40 + 40 + 20));
  EXPECT_TRUE(PumpUntil([&] { return grid->row() == 2 && grid->col() == 2; }, 10000)) << "the click selected nothing";

  grid->userScrollExcel(1, -120);  // one notch down
  EXPECT_TRUE(PumpUntil([&] { return grid->getVclByXY(40 + 45, 40 + 5).ID != "g1_excel_cell_1_1"; }, 10000))
      << "the wheel did not scroll the drawn rows";
  form.reset();
}

const char* const kEmptyGridPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<excel id=\"g1\" style=\"position: absolute;left: 40;top: 40;width: 480;height: 320;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "changed:0\r\n"
    "}\r\n"
    "function OnExcelCellValueChanged(r, c, v, old, kind){\r\n"
    "changed=r + \",\" + c + \",\" + v;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

// A grid made by its initialisation text has no cell records: the first click on an empty cell
// still opens the editor, and what the user types reaches the page.
TEST_F(FilledGridPageTest, AnEmptyCellOfANewGridTakesTypedText) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  std::unique_ptr<TPeerClient> client;
  std::shared_ptr<TExcel> grid;
  auto form = StartOnServedGridPage(peer, kEmptyGridPage, "g1", client, grid);
  ASSERT_NE(grid, nullptr);
  // Cell (2, 3) lies at (40 + 90 * 2, 40 + 40), 90 x 40, without the index.
  const QPoint cell(40 + 90 * 2 + 45, 40 + 40 + 20);
  // Set up again when a loaded machine let the grid's first layout pass over the set-up (seen
  // in full parallel runs).
  bool drawn = false;
  for (int attempt = 0; attempt < 4 && !drawn; ++attempt) {
    grid->ExcelInit("rows=6,cols=4");
    drawn = PumpUntil([&] { return grid->getVclByXY(cell.x(), cell.y()).ID == "g1_excel_cell_2_3"; }, 10000);
  }
  ASSERT_TRUE(drawn) << "the cells were never drawn";
  const auto editing = [] {
    TDomEdit* edit = DomEdit.load();
    return edit && edit->isShowing() && edit->editDom().ID == "g1";
  };
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, cell);
  ASSERT_TRUE(PumpUntil(editing, 10000)) << "no editor over the empty cell";
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  QTest::keyClicks(focused, "abc");
  EXPECT_TRUE(PumpUntil([] { return CurPageData("changed") == "2,3,abc"; }, 10000)) << CurPageData("changed");
  EXPECT_TRUE(PumpUntil([&] { return grid->getCellUser(2, 3).FValue == "abc"; }, 10000));
  form.reset();
}

}  // namespace
