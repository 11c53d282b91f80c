// A grid's toolbar through the real program: the offscreen window opens a page from the
// loopback peer with a grid showing its toolbar; clicks on the drawn buttons make a cell
// bold, pick a font size from the drop-down and merge a selected area.
#include <QtTest/QTest>

#include "page/model/dom_tree.h"
#include "page_window_fixture.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel_manager.h"
#include "support/peer_process.h"

namespace {

const char* const kToolbarGridPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<excel id=\"g1\" style=\"position: absolute;left: 10;top: 10;width: 760;height: 520;show-toolbar: 1;\"></excel>\r\n"
    "</div>\r\n"
    "</html>\r\n";

using ToolbarGridPageTest = PageWindowTest;

QPoint centre(const THtmlVcl& v) {
  return QPoint(int(v.area.left + v.area.width / 2), int(v.area.top + v.area.height / 2));
}

// Dark pixels inside the region's area.
int darkPixels(const QImage& img, const THtmlVcl& v) {
  int n = 0;
  for (int y = int(v.area.top) + 2; y < int(v.area.top + v.area.height) - 2; ++y)
    for (int x = int(v.area.left) + 2; x < int(v.area.left + v.area.width) - 2; ++x)
      n += qGray(img.pixel(x, y)) < 128;
  return n;
}

TEST_F(ToolbarGridPageTest, BoldFontSizeAndMergeFromTheDrawnToolbar) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  std::unique_ptr<TPeerClient> client;
  std::shared_ptr<TExcel> grid;
  auto form = StartOnServedGridPage(peer, kToolbarGridPage, "g1", client, grid);
  ASSERT_NE(grid, nullptr);
  grid->setRows(10);
  grid->setCols(5);
  grid->setCellValue(1, 1, "粗体字样");
  grid->TopToolIcoButtonUpdate("fontsize|merger|bold|italic");
  const auto image = [&] { return form->workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32); };
  const auto region = [&](const std::string& id) { return grid->getHtmlVcl(id); };
  ASSERT_TRUE(PumpUntil([&] { return !region("g1_excel_cell_1_1").ID.empty(); }, 20000)) << "the cells were never drawn";
  ASSERT_TRUE(PumpUntil([&] { return !region("g1_toptool_bold").ID.empty(); }, 20000))
      << "the toolbar was never drawn";

  // Bold: a click on the cell, then on the button.
  const THtmlVcl cell = region("g1_excel_cell_1_1");
  ASSERT_TRUE(PumpUntil([&] { return darkPixels(image(), cell) > 0; }, 10000)) << "the cell's text";
  const int plainInk = darkPixels(image(), cell);
  const auto buttonArea = [](const QImage& img, const THtmlVcl& v) {
    return img.copy(int(v.area.left), int(v.area.top), int(v.area.width), int(v.area.height));
  };
  const QImage plainButton = buttonArea(image(), region("g1_toptool_bold"));
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre(cell));
  ASSERT_TRUE(PumpUntil([&] { return grid->row() == 1 && grid->col() == 1; }, 10000)) << "the click selected nothing";
  const THtmlVcl bold = region("g1_toptool_bold");
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre(bold));
  ASSERT_TRUE(PumpUntil([&] { return grid->getCellUser(1, 1).getOnOff(kCellBold); }, 10000)) << "the cell never became bold";
  // The cell changes before the toolbar follows it.
  EXPECT_TRUE(PumpUntil([&] { return grid->getTopToolButton("bold").value == "1"; }, 10000)) << "the button pressed";
  EXPECT_TRUE(PumpUntil([&] { return buttonArea(image(), bold) != plainButton; }, 10000)) << "the button drawn pressed";
  // The in-place editor covers the clicked cell; a click elsewhere shows it as the grid draws it.
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre(region("g1_excel_cell_3_3")));
  ASSERT_TRUE(PumpUntil([&] { return grid->row() == 3 && grid->col() == 3; }, 10000)) << "the click elsewhere";
  EXPECT_TRUE(PumpUntil([&] { return darkPixels(image(), cell) > plainInk; }, 10000)) << "the text drawn bold";
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre(cell));
  ASSERT_TRUE(PumpUntil([&] { return grid->row() == 1 && grid->col() == 1; }, 10000));

  // Font size: the drop-down opens under its box, and a picked size changes the cell.
  const THtmlVcl sizeBox = region("g1_toptool_fontsize");
  ASSERT_FALSE(sizeBox.ID.empty());
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre(sizeBox));
  ASSERT_TRUE(PumpUntil([&] { return !region("g1_toptooldownpop_fontsize").ID.empty(); }, 10000))
      << "the drop-down never opened";
  const THtmlVcl box = region("g1_toptooldownpop_fontsize");
  EXPECT_EQ(box.area.left, sizeBox.area.left);
  EXPECT_EQ(box.area.top, sizeBox.area.top + sizeBox.area.height);
  const TTopToolButtonIco sizes = grid->getTopToolButton("fontsize");
  // A size the box shows (its first 12 entries) other than the cell's.
  TTopToolButtonChild pick;
  for (size_t i = 0; i < sizes.child.size() && i < 12 && pick.id.empty(); ++i)
    if (std::atoi(sizes.child[i].text.c_str()) >= 14) pick = sizes.child[i];
  ASSERT_FALSE(pick.id.empty());
  const THtmlVcl entry = region("g1_toptooldownpop_fontsize_" + pick.id);
  ASSERT_FALSE(entry.ID.empty());
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre(entry));
  EXPECT_TRUE(PumpUntil([&] { return int(grid->getCellUser(1, 1).fontSize) == std::atoi(pick.text.c_str()); }, 10000))
      << "the picked size " << pick.text;
  EXPECT_TRUE(PumpUntil([&] { return region("g1_toptooldownpop_fontsize").ID.empty(); }, 10000)) << "the box closes";

  // Merge: a selected 2 x 2 area becomes one drawn cell.
  grid->setSelectArea(1, 2, 2, 3, "test");
  ASSERT_TRUE(PumpUntil([&] { return grid->selectArea().enable && grid->selectArea().bottom == 3; }, 10000));
  const THtmlVcl lower = region("g1_excel_cell_3_2");
  ASSERT_FALSE(lower.ID.empty());
  // The grid lines between the four cells, before and after.
  const int innerX = int(lower.area.left), innerY = int(lower.area.top);
  const auto innerLines = [&] {
    const QImage img = image();
    return near(img.pixel(innerX, innerY + 10), qRgb(153, 156, 158), 24) ||
           near(img.pixel(innerX + 10, innerY), qRgb(153, 156, 158), 24);
  };
  ASSERT_TRUE(PumpUntil(innerLines, 10000)) << "the lines before the merge";
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre(region("g1_toptool_merger")));
  EXPECT_TRUE(PumpUntil([&] { return grid->getVclByXY(centre(lower).x(), centre(lower).y()).ID == "g1_excel_cell_2_1"; },
                        10000))
      << "the merged area is hit as its first cell";
  const THtmlVcl merged = region("g1_excel_cell_2_1");
  EXPECT_GE(merged.area.width, lower.area.width * 2 - 2);
  EXPECT_GE(merged.area.height, lower.area.height * 2 - 2);
  EXPECT_EQ(grid->getTopToolButton("merger").text, "取消合并");
  EXPECT_TRUE(PumpUntil([&] { return !innerLines(); }, 10000)) << "no grid line runs through the merged cell";
  form.reset();
}

}  // namespace
