// The data table's check column through the real program: the loopback peer serves a page
// whose grid is a named-call table, and clicks on the drawn check boxes of a row and of the
// header check rows, redraw their boxes and run the page's check function.
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include <map>

#include "page/model/html_vcls.h"
#include "page_window_fixture.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel_manager.h"
#include "support/peer_process.h"

namespace {

const char* const kCheckTablePage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<excel id=\"accounts\" style=\"position: absolute;left: 10;top: 10;width: 600;height: 300;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "checked:0\r\n"
    "}\r\n"
    "function OnLayuiCheckBoxChanged(){\r\n"
    "checked=checked + 1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

TEST_F(NamedCallTableTest, ClicksOnARowsAndTheHeadersCheckBoxesCheckRowsAndRunThePagesFunction) {
  const std::string rows =
      nlohmann::json::array({{{"id", 1}, {"code", "1001"}, {"title", "库存现金"}, {"level", 1}, {"check", 0}},
                             {{"id", 2}, {"code", "1002"}, {"title", "银行存款"}, {"level", 1}, {"check", 0}},
                             {{"id", 3}, {"code", "1122"}, {"title", "应收账款"}, {"level", 1}, {"check", 0}}})
          .dump();
  const std::string page = nlohmann::json{{"code", 200}, {"data", "<1|1>" + rows}}.dump();
  openTable(kCheckTablePage, {page});
  ASSERT_FALSE(HasFatalFailure());
  // A header without its own height is not drawn, and so has no box to click.
  grid->Layuiinit(
      "df=getAccounts,run_now=1,left_ico_width=8,header_rowheight=30,cell:[field:check width:40,field:code,field:title]",
      false);
  ASSERT_TRUE(PumpUntil([&] { return grid->getLayuiShowListCount() == 3; }, 20000)) << "the rows never arrived";

  const auto image = [&] { return form->workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32); };
  // A row's box, found as the pointer finds it.
  const auto box = [&](int32_t row) {
    const std::string id = "accounts_cell_checkbox_" + std::to_string(row) + "_1";
    for (int y = 10; y < 200; y += 2)
      for (int x = 10; x < 60; x += 2)
        if (const THtmlVcl v = grid->getVclByXY(float(x), float(y)); v.ID == id) return v;
    return THtmlVcl();
  };
  ASSERT_TRUE(PumpUntil([&] { return !box(1).ID.empty() && !box(2).ID.empty() && !box(4).ID.empty(); }, 20000))
      << "the check boxes were never drawn";
  // Boxes stay where they are; reading them once keeps the waits below off the region lock
  // the draw thread needs.
  std::map<int32_t, TDomStyleArea> areas;
  for (int32_t row = 1; row <= 4; ++row) areas[row] = box(row).area;
  const auto boxImage = [&](int32_t row) {
    const TDomStyleArea& a = areas[row];
    return image().copy(int(a.left), int(a.top), int(a.width), int(a.height));
  };
  const auto click = [&](int32_t row) {
    const TDomStyleArea& a = areas[row];
    QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(a.left + a.width / 2), int(a.top + a.height / 2)));
  };
  const auto checks = [&] {
    std::string out;
    for (int32_t i = 0; i < 3; ++i) out += grid->getLayuiFieldValueFromDataListRow(i, "check");
    return out;
  };

  const QImage unchecked = boxImage(3);
  click(3);  // the second row
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("checked") == "1"; }, 10000)) << "the page's function never ran";
  EXPECT_EQ(checks(), "010");
  EXPECT_TRUE(PumpUntil([&] { return boxImage(3) != unchecked; }, 10000)) << "the box was not redrawn checked";
  EXPECT_EQ(boxImage(2), boxImage(4)) << "the other rows' boxes stay unchecked";
  const QImage checked = boxImage(3);

  // The header's box checks every row, and a second click unchecks them all.
  const QImage headerUnchecked = boxImage(1);
  click(1);
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("checked") == "2"; }, 10000)) << "the header click ran nothing";
  EXPECT_EQ(checks(), "111");
  EXPECT_TRUE(grid->LayuiHaveRowChecked());
  EXPECT_TRUE(PumpUntil([&] { return boxImage(2) == checked && boxImage(4) == checked; }, 10000))
      << "the rows were not redrawn checked";
  EXPECT_TRUE(PumpUntil([&] { return boxImage(1) != headerUnchecked; }, 10000))
      << "the header's box was not redrawn checked";

  click(1);
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("checked") == "3"; }, 10000));
  EXPECT_EQ(checks(), "000");
  EXPECT_FALSE(grid->LayuiHaveRowChecked());
  EXPECT_TRUE(PumpUntil([&] { return boxImage(1) == headerUnchecked; }, 10000))
      << "the header's box was not redrawn unchecked";

  form.reset();
}

}  // namespace
