// The data table's pager and row editing through the real program: the loopback peer serves
// a page whose grid is a named-call table with three pages; clicks on the drawn pager turn
// the page, the page-size text opens its list at its box and an entry sets the size and
// closes it; the page's own functions insert, rename and delete rows. A cached list served by
// the loopback cache server pages through the cache.
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "net/win_client.h"
#include "page/host/html_host.h"
#include "page/model/html_vcls.h"
#include "page/model/page_callback.h"
#include "page_window_fixture.h"
#include "platform/work_surface.h"
#include "runtime/digest.h"
#include "sheet/grid/excel_manager.h"
#include "support/peer_process.h"

namespace {

// turned counts the runs of the page-changed function, so the test can tell a click that did
// something from one that did not.
const char* const kPagedTablePage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<excel id=\"accounts\" style=\"position: absolute;left: 10;top: 10;width: 600;height: 300;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "turned:0\r\n"
    "}\r\n"
    "function OnLayuiPageChanged(){\r\n"
    "turned=turned + 1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

TEST_F(NamedCallTableTest, ClicksOnTheDrawnPagerTurnThePageAndPickAPageSize) {
  const std::string rows =
      nlohmann::json::array({{{"id", 1}, {"code", "1001"}, {"title", "库存现金"}, {"level", 1}},
                             {{"id", 2}, {"code", "1002"}, {"title", "银行存款"}, {"level", 1}}})
          .dump();
  // The prefix announces three pages, though the answer holds just two rows. The checks below
  // therefore follow the page number and the counter, not the row texts.
  const std::string page = nlohmann::json{{"code", 200}, {"data", "<1|3>" + rows}}.dump();
  openTable(kPagedTablePage, {page});
  ASSERT_FALSE(HasFatalFailure());
  // limit=2 matches the two rows served, and is_page=1 asks for the pager that the test clicks.
  // The sizes offered are separated by slashes.
  grid->Layuiinit("df=getAccounts,run_now=1,is_page=1,limit=2,limit_list=2/10/20,cell:[field:code,field:title]",
                  false);
  ASSERT_TRUE(PumpUntil([&] { return grid->getLayuiShowListCount() == 2 && grid->layuiPageCount() == 3; }, 20000))
      << "the first page never arrived";

  // A pager region, found as the pointer finds it.
  const auto region = [&](const std::string& suffix) {
    // Region IDs are the element's ID followed by a suffix, here "accounts" and for example
    // "_layuipage_next".
    const std::string id = "accounts" + suffix;
    // The scan covers the grid's box, x from 10 to 610 and y from 10 to 310, and a little below
    // it. Steps of two pixels keep it short and still meet any region at least two pixels wide and
    // high.
    for (int y = 10; y < 320; y += 2)
      for (int x = 10; x < 610; x += 2)
        if (const THtmlVcl v = grid->getVclByXY(float(x), float(y)); v.ID == id) return v;
    // Not found gives a default region; callers test for its empty ID.
    return THtmlVcl();
  };
  // Clicks the middle of the region, away from edges shared with its neighbours. The cast drops
  // the fraction, so 110.5 becomes 110.
  const auto click = [&](const THtmlVcl& v) {
    QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(v.area.left + v.area.width / 2), int(v.area.top + v.area.height / 2)));
  };
  THtmlVcl next;
  // The condition stores the region it finds in next, so no second scan is needed once the wait
  // ends.
  ASSERT_TRUE(PumpUntil([&] { return !(next = region("_layuipage_next")).ID.empty(); }, 20000))
      << "the pager was never drawn";
  // The bar sits at the grid's bottom edge.
  EXPECT_GT(next.area.top, 250);
  // The grid ends at 10 + 300 = 310; one pixel is allowed for rounding.
  EXPECT_LE(next.area.top + next.area.height, 311);

  click(next);
  // The script's counter is awaited first, and the grid's own page number is read after that.
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("turned") == "1"; }, 10000)) << "the page's function never ran";
  EXPECT_EQ(grid->LayuiPage(), 2);

  // The first button on page 2 goes back; on page 1 it does nothing.
  click(region("_layuipage_first"));
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("turned") == "2"; }, 10000));
  EXPECT_EQ(grid->LayuiPage(), 1);
  click(region("_layuipage_first"));
  // A click that should do nothing leaves no event to wait for. Events are pumped for a while so
  // that an unwanted call would have run before the counter is checked.
  PumpEvents(300);
  EXPECT_EQ(CurPageData("turned"), "2");

  // The page-size text opens its list at it; an entry sets the size and closes the list.
  const THtmlVcl limit = region("_layuipage_limit");
  // The click below uses this region's area, so a region that was not found has to stop the test
  // here.
  ASSERT_FALSE(limit.ID.empty());
  click(limit);
  ASSERT_TRUE(PumpUntil([&] { return grid->drawLimitList(); }, 10000)) << "the page-size list never opened";
  THtmlVcl entry;
  // The open state and the drawn list are awaited apart, because the entry can be found by
  // position only after a draw has registered it.
  ASSERT_TRUE(PumpUntil([&] { return !(entry = region("_layuipagelist_limit_1")).ID.empty(); }, 10000))
      << "the page-size list was never drawn";
  EXPECT_EQ(entry.area.left, limit.area.left) << "the list opens at its box";
  // The size is read from the entry's second value instead of being assumed from limit_list. It
  // must differ from the current 2, or picking it would change nothing.
  const int32_t size = std::stoi(entry.value[1]);
  EXPECT_NE(size, 2);
  click(entry);
  ASSERT_TRUE(PumpUntil([&] { return !grid->drawLimitList(); }, 10000)) << "the list stayed open";
  EXPECT_EQ(grid->LayuiLimit(), size);
  EXPECT_EQ(grid->LayuiPage(), 1);
  // Picking a size runs the same page function as turning a page, so the count goes from 2 to 3.
  ASSERT_TRUE(PumpUntil([&] { return CurPageData("turned") == "3"; }, 10000)) << "a new size reloads";

  form.reset();
}

// The page's functions pass their arguments on to the table built-ins, so the test drives them
// through the script engine instead of calling the grid. checkedIds starts at 0, which is no row's
// ID, so a change can be seen.
const char* const kEditTablePage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<excel id=\"accounts\" style=\"position: absolute;left: 10;top: 10;width: 600;height: 300;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "checkedIds:0\r\n"
    "}\r\n"
    "function addRow(r){\r\n"
    "layuiTableAddNewRow(r, \"0\");\r\n"
    "}\r\n"
    "function updateRow(r){\r\n"
    "layuiTableUpdateRow(r);\r\n"
    "}\r\n"
    "function dropRows(ids){\r\n"
    "LayuiTableDeleteRowByIds(ids);\r\n"
    "}\r\n"
    "function readChecked(){\r\n"
    "checkedIds=LayuiChexckRowsId();\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

TEST_F(NamedCallTableTest, ThePagesFunctionsInsertRenameAndDeleteRowsOfATable) {
  // Only row 2 arrives with check set, and that alone gives the ID list "2" read further down.
  const std::string rows =
      nlohmann::json::array({{{"id", 1}, {"code", "1001"}, {"title", "库存现金"}, {"level", 1}, {"check", 0}},
                             {{"id", 2}, {"code", "1002"}, {"title", "银行存款"}, {"level", 1}, {"check", 1}},
                             {{"id", 3}, {"code", "1122"}, {"title", "应收账款"}, {"level", 1}, {"check", 0}}})
          .dump();
  const std::string page = nlohmann::json{{"code", 200}, {"data", "<1|1>" + rows}}.dump();
  openTable(kEditTablePage, {page});
  ASSERT_FALSE(HasFatalFailure());
  grid->Layuiinit("df=getAccounts,run_now=1,cell:[field:code code_code_format:42 tree:1,field:title]", false);
  ASSERT_TRUE(PumpUntil([&] { return grid->getLayuiShowListCount() == 3; }, 20000)) << "the rows never arrived";
  // Joins code and title of the shown rows, each pair followed by a space. Reading the show list
  // rather than the data list means a row under a closed parent would be absent.
  const auto shown = [&] {
    std::string out;
    for (int32_t i = 0; i < grid->getLayuiShowListCount(); ++i)
      out += grid->getLayuiFieldValueFromShowListRow(i, "code", "") + ":" +
             grid->getLayuiFieldValueFromShowListRow(i, "title", "") + " ";
    return out;
  };

  // Level 2 with parent_id 2 places the row right after 1002 and before 1122, not at the end of
  // the table.
  callJavaScript("addRow", {R"({"id":4,"code":"100201","title":"工商银行","level":2,"parent_id":2})"});
  ASSERT_TRUE(PumpUntil([&] { return grid->getLayuiShowListCount() == 4; }, 10000)) << shown();
  EXPECT_EQ(shown(), "1001:库存现金 1002:银行存款 100201:工商银行 1122:应收账款 ") << "under its parent, which opens";

  // The same ID 4 with a new title replaces the row instead of adding one.
  callJavaScript("updateRow", {R"({"id":4,"code":"100201","title":"工行","level":2,"parent_id":2})"});
  // The row count does not change on an update, so the new title is awaited. The old title does
  // not contain "工行", so it cannot end the wait early.
  ASSERT_TRUE(PumpUntil([&] { return shown().find("工行 ") != std::string::npos; }, 10000)) << shown();
  EXPECT_EQ(shown(), "1001:库存现金 1002:银行存款 100201:工行 1122:应收账款 ");

  callJavaScript("readChecked", {});
  // Any value other than the starting 0 means the function has run; the next line checks which one
  // it is.
  ASSERT_TRUE(PumpUntil([] { return CurPageData("checkedIds") != "0"; }, 10000));
  EXPECT_EQ(CurPageData("checkedIds"), "2");

  // Deleting the parent takes its new child with it.
  callJavaScript("dropRows", {"2,x"});
  // Of "2,x" only 2 names a row, and x removes nothing. Four rows less the parent 2 and its child
  // 4 leave two.
  ASSERT_TRUE(PumpUntil([&] { return grid->getLayuiShowListCount() == 2; }, 10000)) << shown();
  EXPECT_EQ(shown(), "1001:库存现金 1122:应收账款 ");
  // The data list has shrunk as well, so the child is really gone and not just hidden with its
  // parent.
  EXPECT_EQ(grid->getLayuiDataListCount(), 2);

  form.reset();
}

// A cached flat list served by the loopback cache server: the pager offers the pages the
// cache counted, and "next" loads the second page's rows from the cache.
const char* const kVoucherWordsPage =
    "<html>\r\n"
    "<div id=\"words_body\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\">\r\n"
    "<excel id=\"word_table\" style=\"position: absolute;left: 20;top: 20;width: 600;height: 300;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "loaded:0\r\n"
    "}\r\n"
    "function OnLoadHtml(){\r\n"
    "loaded=1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

TEST_F(PageWindowTest, TheDrawnPagersNextButtonLoadsTheSecondPageOfACachedList) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  peer.Send("user 7 zhang " + getPasswordMd5("secret"));
  peer.Send("member 15 7 5 2021-03-01 2024 5 账本五");
  // Makes 25 rows, 字101 to 字125. At ten to a page that is three pages of 10, 10 and 5, and the
  // second one runs from 字111 to 字120.
  for (int32_t id = 101; id <= 125; ++id)
    peer.Send("row 62 5 2024 I" + std::to_string(id) + "|E" + std::to_string(6000 + id) + "|T字" + std::to_string(id));
  peer.Send("webpage " +
            nlohmann::json{{"name", "words.html"}, {"version", "1"}, {"text", kVoucherWordsPage}}.dump());
  peer.Send("sync");
  ASSERT_NE(peer.WaitFor("sync"), "");

  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(AnnouncingServices("Twords.html|C1"));
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));
  ASSERT_TRUE(EnterPeerBook(*engine));
  // ID 125 is the last row sent; asking for the list before it is cached could give fewer rows and
  // a smaller page count.
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_document_type, 125, true).d.base.id == 125; },
                        30000))
      << "the book's voucher words never arrived";

  g_html.load()->nativeToHtml("words.html");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("loaded") == "1"; }, 20000)) << "the page never loaded";
  // The page binds this element itself, so the test waits for the grid instead of binding one.
  const std::shared_ptr<TExcel> grid = WaitForPageGrid("words.html", "word_table");
  ASSERT_NE(grid, nullptr) << "the page never bound its grid";
  grid->Layuiinit("scene=ac_document_type,run_now=1,is_page=1,limit=10,cell:[field:name]", false);
  const auto firstName = [&] { return grid->getLayuiFieldValueFromDataListRow(0, "name"); };
  // Both the rows and the page count are awaited, since the pager needs the count to offer a next
  // page.
  ASSERT_TRUE(PumpUntil([&] { return grid->getLayuiDataListCount() == 10 && grid->layuiPageCount() == 3; }, 20000))
      << "the first page never arrived";
  EXPECT_EQ(firstName(), "字101");

  THtmlVcl next;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // Both loops also test next.ID, so the scan ends at the first hit. The bounds cover the
        // grid's box, which starts at 20, 20 and is 600 by 300.
        for (int y = 20; y < 330 && next.ID.empty(); y += 2)
          for (int x = 20; x < 620 && next.ID.empty(); x += 2)
            if (const THtmlVcl v = grid->getVclByXY(float(x), float(y)); v.ID == "word_table_layuipage_next") next = v;
        return !next.ID.empty();
      },
      20000))
      << "the pager was never drawn";
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(next.area.left + next.area.width / 2), int(next.area.top + next.area.height / 2)));
  // The row count is 10 on both pages and would not show the turn, so the first name is awaited:
  // 字101 gives way to 字111.
  ASSERT_TRUE(PumpUntil([&] { return firstName() == "字111"; }, 20000)) << "the second page never arrived";
  EXPECT_EQ(grid->LayuiPage(), 2);
  EXPECT_EQ(grid->getLayuiDataListCount(), 10);
  // Index 9 is the tenth row, 字120, so the page ends where the third one begins.
  EXPECT_EQ(grid->getLayuiFieldValueFromDataListRow(9, "name"), "字120");
  EXPECT_EQ(grid->layuiPageCount(), 3);
  form.reset();
}

}  // namespace
