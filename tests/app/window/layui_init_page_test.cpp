// A page script that starts its own data table: the offscreen main window against the loopback
// cache server holding a book, the page's "excel" grid set up by the script through the
// script-event thread, and the count the script reads once the rows arrived. Beside it, a
// plug-in page that may not read another plug-in's table, an account picker filled from a pack
// of account ids, and a page that updates a plug-in's record and opens a plug-in the cache lacks.
#include <QApplication>
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "net/server_data.h"
#include "net/win_client.h"
#include "page/engine/list_manager.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/list_item.h"
#include "runtime/digest.h"
#include "builtins/plus_open.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "support/log_capture.h"
#include "support/peer_process.h"
#include "page_window_fixture.h"
#include "platform/work_surface.h"

namespace {

// The script reports its progress through page data: the first callback sets inited, and the
// second stores the row count once the list data is there. The test polls these values from
// outside, so a timeout shows which stage was reached.
const char* const kLayuiInitPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\">\r\n"
    "<excel id=\"excel\" style=\"position: absolute;left: 10;top: 10;width: 600;height: 300;\"></excel>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "inited:0,\r\n"
    "count:0\r\n"
    "}\r\n"
    "function OnLoadHtml(){\r\n"
    "excelLayuiInit(\"scene=ac_code,load_all_tree=1,run_now=1,cell:[field:code code_code_format:42 tree:1,"
    "field:title]\");\r\n"
    "}\r\n"
    "function OnLayuiInitDone(){\r\n"
    "inited=1;\r\n"
    "}\r\n"
    "function OnLayuiGetListDataDone(){\r\n"
    "count=getLayuiDataListCount();\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

TEST_F(PageWindowTest, APageScriptStartsItsAccountTableAndCountsThePeersAccounts) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  const int port = PeerPort(peer);
  ASSERT_GT(port, 0);
  for (const std::string& command : std::vector<std::string>{
           "user 7 zhang " + getPasswordMd5("secret"),
           "member 15 7 5 2021-03-01 2024 5 账本五",
           "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
           "row 60 5 2024 I22|E5022|L1|C1002|P0|T银行存款",
           "row 60 5 2024 I29|E5029|L1|C6001|P0|T主营业务收入",
           "webpage " + nlohmann::json{{"name", "layui_init.html"}, {"version", "1"}, {"text", kLayuiInitPage}}.dump(),
       })
    peer.Send(command);
  peer.Send("sync");
  // Waiting for the answer to "sync" keeps the window from starting while the set-up commands are
  // still on their way.
  ASSERT_NE(peer.WaitFor("sync"), "");

  // The peer's port is known only at run time, so it is written to the endpoint file before
  // StartUp connects.
  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(AnnouncingServices("Tlayui_init.html|C1"));
  ASSERT_TRUE(form->StartUp());
  TCashData* engine = g_cashData.load();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000));
  g_user = 7;
  // The user's record is put into the cache by hand with the same password digest the peer was
  // given, so the login can succeed before any user data has been fetched.
  engine->UpdateUserInfoToCash("I7|E7|Tzhang|A1|password:" + getPasswordMd5("secret"));
  ASSERT_EQ(engine->userLogin("zhang", "secret"), 1);
  engine->updateUserCashDataFromServer("zhang");
  engine->updateShopUserCashDataFromServer();
  // Member record 15 ties user 7 to book 5. The test waits for it before entering the book.
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_shop_user, 15, true).d.base.id == 15; }, 20000));
  engine->UserInBook(5, 2024);
  engine->setShopAndYear(5, 2024);
  // Account 29 was sent last, so its arrival is taken as the sign that the accounts are there. The
  // page is opened after that, and its table finds all three rows.
  ASSERT_TRUE(PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_code, 29, true).d.base.id == 29; }, 30000))
      << "the book's accounts never arrived";

  g_html.load()->nativeToHtml("layui_init.html");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("count") == "3"; }, 20000))
      << "inited=" << CurPageData("inited") << " count=" << CurPageData("count");
  EXPECT_EQ(CurPageData("inited"), "1");
  const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("layui_init.html", "excel");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->getLayuiShowListCount(), 3);
  // Rows count from 0, so row 2 is the third account, the one with code 6001.
  EXPECT_EQ(grid->getLayuiFieldValueFromShowListRow(2, "code", ""), "6001");
  form.reset();
}

// The peer holds book 5 with the accounts given and the pages; the window is started and user 7
// is in the book once its accounts arrived.
std::unique_ptr<TForm1> OpenPeerBook(TPeerProcess& peer, const std::vector<std::string>& accounts,
                                     const std::vector<std::pair<std::string, std::string>>& pages) {
  const int port = PeerPort(peer);
  // Failures are returned as a null pointer because ASSERT macros cannot be used in a function
  // that returns a value. Callers must check the result before going on.
  if (port <= 0) return nullptr;
  peer.Send("user 7 zhang " + getPasswordMd5("secret"));
  peer.Send("member 15 7 5 2021-03-01 2024 5 账本五");
  for (const std::string& row : accounts) peer.Send("row 60 5 2024 " + row);
  std::string versions;
  for (const auto& [name, text] : pages) {
    peer.Send("webpage " + nlohmann::json{{"name", name}, {"version", "1"}, {"text", text}}.dump());
    // Plug-in pages are asked for when opened, without an announcement.
    if (name.rfind("plus/", 0) != 0) versions += (versions.empty() ? "T" : ";T") + name + "|C1";
  }
  peer.Send("sync");
  if (peer.WaitFor("sync").empty()) return nullptr;
  WriteEndpointFile("127.0.0.1", port);
  auto form = std::make_unique<TForm1>(AnnouncingServices(versions));
  if (!form->StartUp()) return nullptr;
  TCashData* engine = g_cashData.load();
  if (!engine || !PumpUntil([] { return getWinClient() && getWinClient()->connected(); }, 20000)) return nullptr;
  if (!EnterPeerBook(*engine)) return nullptr;
  // The list must not be empty. stoi stops at the bar, so "I24|E5024|..." gives 24. The last
  // account is the one waited for, so a test should put the account it depends on most at the end.
  const int32_t last = std::stoi(accounts.back().substr(1));  // "I<id>|..."
  if (!PumpUntil([&] { return engine->getCashIndexExByID(cs_ac_code, last, true).d.base.id == last; }, 30000))
    return nullptr;
  return form;
}

std::string ToastText(const TToast& toast) {
  std::string text;
  for (const std::string& line : toast.texxts) text += line;
  return text;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& head) {
  // Comparing at position 0 makes this a prefix test, for log lines whose tails vary from run to
  // run.
  for (const std::string& line : lines)
    if (line.rfind(head, 0) == 0) return true;
  return false;
}

// The same set-up on a page of the "psi" plug-in group and on a page outside the plug-ins.
std::string PsiTablePage() {
  // Both pages share this text, so their paths are the only difference between the refused and the
  // accepted case. done is set after the call whether or not the set-up was accepted: it shows
  // that the script went on, not that the table exists.
  return "<html>\r\n"
         "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\">\r\n"
         "<excel id=\"excel\" style=\"position: absolute;left: 10;top: 10;width: 600;height: 300;\"></excel>\r\n"
         "</div>\r\n"
         "<script>\r\n"
         "data:{\r\n"
         "done:0\r\n"
         "}\r\n"
         "function OnLoadHtml(){\r\n"
         "excelLayuiInit(\"scene:plus_psi_stock,run_now=1,cell:[field:code,field:title]\");\r\n"
         "done=1;\r\n"
         "}\r\n"
         "</script>\r\n"
         "</html>\r\n";
}

TEST_F(PageWindowTest, APlugInPageMayNotStartATableOverAnotherPlugInsScene) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  auto form = OpenPeerBook(peer, {"I21|E5021|L1|C1001|P0|T库存现金"},
                           {{"plus/html/psi/stock.html", PsiTablePage()}, {"psi_outside.html", PsiTablePage()}});
  ASSERT_NE(form, nullptr) << "the book was never entered";
  // The capture starts once the book is entered, which keeps lines logged during start-up out of
  // the exact comparisons below.
  TLogCapture log;

  g_html.load()->nativeToHtml("plus/html/psi/stock.html");
  // The grid object exists even though its set-up is refused. It is held here so that its state
  // can be checked after the refusal.
  const std::shared_ptr<TExcel> refused = WaitForPageGrid("plus/html/psi/stock.html", "excel");
  ASSERT_NE(refused, nullptr);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") == "1"; }, 20000)) << "the plug-in page's script never ran";
  ASSERT_TRUE(PumpUntil([] { return !g_html.load()->getToastArray().empty(); }, 10000)) << "no toast";
  const TToast toast = g_html.load()->getToastArray().front();
  EXPECT_EQ(ToastText(toast), "同组私表不能直接读取，请走所有者动作");
  EXPECT_EQ(toast.classify, 2);
  EXPECT_EQ(toast.timeout, 3);
  EXPECT_EQ(log.On("plus_save"), std::vector<std::string>{"excelLayuiInit deny scene=plus_psi_stock cp=stock"});
  EXPECT_FALSE(HasLineStarting(log.On("凭证列表查询"), "excelLayuiInit excel="));
  // The condition is never true, so this pumps events for the whole time limit and gives a late
  // set-up the chance to show itself before its absence is checked.
  PumpUntil([] { return false; }, 300);
  EXPECT_FALSE(refused->isLayuiTale()) << "a refused set-up must not reach the grid";

  // The same scene from a page outside "plus/html/" is set up.
  g_html.load()->nativeToHtml("psi_outside.html");
  const std::shared_ptr<TExcel> allowed = WaitForPageGrid("psi_outside.html", "excel");
  ASSERT_NE(allowed, nullptr);
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") == "1"; }, 20000)) << "the outside page's script never ran";
  EXPECT_TRUE(PumpUntil([&] { return allowed->isLayuiTale(); }, 10000)) << "the outside page's table was not set up";
  EXPECT_TRUE(HasLineStarting(log.On("凭证列表查询"), "excelLayuiInit excel=excel work="));
  // The log was not cleared in between, so the one line left is the refusal of the first page.
  EXPECT_EQ(log.On("plus_save").size(), 1u) << "no second refusal";
  form.reset();
}

// The pack names account 21 and the call asks for 23 to be preselected. Account 23 has a child in
// this test's book, which is why the selection is dropped later.
const char* const kAccountPickerPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;background-color: #FFF;\">\r\n"
    "<input id=\"fac_pick\" style=\"position: absolute;left: 20;top: 20;width: 300;height: 30;background-color: #E0F0FF;"
    "data-type: combobox;\"></input>\r\n"
    "</div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "done:0\r\n"
    "}\r\n"
    "function OnLoadHtml(){\r\n"
    "SetInputComboboxListItemByJsonListString(\"fac_pick\", \"|21|\", \"23\");\r\n"
    "done=1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

struct TPickedItem {
  int32_t id, level, parent;
  std::string text;
  // Equality lets whole vectors be compared, and the stream operator below makes a mismatch print
  // as, for example, 23/2/21/ followed by the text.
  bool operator==(const TPickedItem& o) const {
    return id == o.id && level == o.level && parent == o.parent && text == o.text;
  }
  friend std::ostream& operator<<(std::ostream& out, const TPickedItem& i) {
    return out << i.id << "/" << i.level << "/" << i.parent << "/" << i.text;
  }
};

std::vector<TPickedItem> ListItems(const std::string& key) {
  std::vector<TPickedItem> out;
  PTListItemInfoList list = ListItemManager().findList(key);
  if (!list) return out;
  // The guard is taken before the first item is read and held until the function returns, so the
  // list is walked under it. A key without a list gives an empty result and takes no guard.
  TDisplayListGuard g = displayListGuard();
  for (int32_t i = 0; i < list->list.Count(); ++i)
    if (PTListItemInfo item = list->itemByIndex(i)) out.push_back({item->id, item->level, item->parent_id, item->text});
  return out;
}

TEST_F(PageWindowTest, AnAccountPackFillsThePickerWithItsTree) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  // The accounts form the chain 21, 23, 24 beside the separate root 22, which is sent first.
  // Account 24 comes last because OpenPeerBook waits for the last one given.
  auto form = OpenPeerBook(peer,
                           {"I22|E5022|L1|C1002|P0|T银行存款", "I21|E5021|L1|C1001|P0|T库存现金",
                            "I23|E5023|L2|C100101|P21|T零用金", "I24|E5024|L3|C10010101|P23|T备用金一"},
                           {{"fac_pick.html", kAccountPickerPage}});
  ASSERT_NE(form, nullptr) << "the book was never entered";
  TLogCapture log;

  g_html.load()->nativeToHtml("fac_pick.html");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("done") == "1"; }, 20000)) << "the page's script never ran";
  std::string key;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The element and its list key are looked up anew on each try, since both may appear late.
        // The key is kept outside for the checks that follow, and waiting for three items avoids
        // judging a half-filled list.
        PTDom dom = g_domTree.findDomInTree("fac_pick");
        key = dom ? dom->asListKey() : "";
        return !key.empty() && ListItems(key).size() == 3;
      },
      20000))
      << "the picker's list never arrived; key=" << key;
  // The pack's account with its descendants, the other root left out.
  EXPECT_EQ(ListItems(key), (std::vector<TPickedItem>{{21, 1, 0, "1001：库存现金"},
                                                      {23, 2, 21, "100101 零用金"},
                                                      {24, 3, 23, "10010101 备用金一"}}));
  // Account 23 has 24 below it, so it is a branch and is dropped as the preselection, leaving the
  // input's list of chosen ids empty.
  EXPECT_TRUE(HasLineStarting(log.On("期末结账"), "fa gap ifa combobox fac_pick drop non-leaf pref=23"));
  EXPECT_TRUE(g_domTree.getDomInSnapshot("fac_pick", true).base.FInputValueComboboxListItemIDs.empty())
      << "a branch is never the preselected account";

  // Clicked, the picker opens on the pack's root, drawn with its mark for the collapsed branch.
  ASSERT_TRUE(WaitUntilDrawn(*form, "fac_pick", qRgb(0xE0, 0xF0, 0xFF))) << "the input was never drawn";
  // The area is read after the input's background colour has been seen on screen, so the click is
  // aimed at the place where it was really drawn.
  const TDomStyleArea input = g_domTree.getDomInSnapshot("fac_pick", true).drawStyle.FShowArea;
  const QPoint centre(int(input.left + input.width / 2), int(input.top + input.height / 2));
  QTest::mouseMove(form->workSurface(), centre);
  // The pointer is moved and events are pumped before the click, so the page has dealt with the
  // new pointer position when the press comes.
  PumpEvents(100);
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_TRUE(PumpUntil(
      [] {
        // A part that is not there comes back with an empty ID, so this waits until both the
        // root's line and its mark exist.
        return !g_htmlVcls->getHtmlVcl("fac_pick_inputlistitem_21").ID.empty() &&
               !g_htmlVcls->getHtmlVcl("fac_pick_inputlistitemexcepand_21").ID.empty();
      },
      10000))
      << "the picker never showed the root";
  EXPECT_TRUE(g_htmlVcls->getHtmlVcl("fac_pick_inputlistitem_23").ID.empty()) << "children stay folded";

  // The branch's mark, clicked, unfolds it.
  const THtmlVcl mark = g_htmlVcls->getHtmlVcl("fac_pick_inputlistitemexcepand_21");
  // The target is the mark's own area and not the line beside it, since the check is about
  // unfolding the branch.
  const QPoint markCentre(int(mark.area.left + mark.area.width / 2), int(mark.area.top + mark.area.height / 2));
  QTest::mouseMove(form->workSurface(), markCentre);
  PumpEvents(100);
  QTest::mouseClick(form->workSurface(), Qt::LeftButton, Qt::NoModifier, markCentre);
  EXPECT_TRUE(PumpUntil([] { return !g_htmlVcls->getHtmlVcl("fac_pick_inputlistitem_23").ID.empty(); }, 10000))
      << "the clicked mark never unfolded its branch";
  form.reset();
}

// Of the three updates, the first has a file id of 0 and the second lacks the fourth argument;
// neither may reach the server. The third is complete, and its 258 wraps to 2 in a byte, as 258 -
// 256 = 2.
const char* const kPlusInfoPage =
    "<html>\r\n"
    "<div id=\"page\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\"></div>\r\n"
    "<script>\r\n"
    "data:{\r\n"
    "done:0\r\n"
    "}\r\n"
    "function OnLoadHtml(){\r\n"
    "updatePlusInfo(\"9\", \"0\", \"表零\", \"2\");\r\n"
    "updatePlusInfo(\"9\", \"5\", \"表三\");\r\n"
    "updatePlusInfo(\"9\", \"5\", \"表一\", \"258\");\r\n"
    "openOnePlusByPlusID(\"601\");\r\n"
    "done=1;\r\n"
    "}\r\n"
    "</script>\r\n"
    "</html>\r\n";

const char* const kBoardPage =
    "<html>\r\n"
    "<div id=\"board\" style=\"position: absolute;left: 0;top: 0;width: 100%;height: 100%;\"></div>\r\n"
    "</html>\r\n";

// The named calls the peer reported, as (name, data).
struct TPeerCalls {
  // The peer is held by reference and must outlive this object.
  TPeerProcess& peer;
  std::vector<std::pair<std::string, std::string>> calls;
  std::vector<std::string> lines;
  void read() {
    std::string line;
    // This drains what the peer has printed so far and stops when no further line comes. It runs
    // inside the waiting conditions, so the window's events and the peer's output advance
    // together.
    while (peer.ReadLine(line, 5)) {
      // The plain line is kept as well, because requests for page files are reported without the
      // "call " head.
      lines.push_back(line);
      if (line.rfind("call ", 0) != 0) continue;
      // Parsing is told not to throw: broken text gives a discarded value, which is no object and
      // is skipped.
      const nlohmann::json call = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (call.is_object()) calls.emplace_back(call.value("name", ""), call.value("data", ""));
    }
  }
  std::vector<std::string> named(const std::string& name, const std::string& part = "") {
    std::vector<std::string> out;
    // An empty part is found in any text, so leaving it out selects by name alone.
    for (const auto& [n, d] : calls)
      if (n == name && d.find(part) != std::string::npos) out.push_back(d);
    return out;
  }
};

TEST_F(PageWindowTest, APageUpdatesAPlugInsRecordAndOpensAPlugInOnceTheCacheHoldsIt) {
  TPeerProcess peer("cache_server.py", {"serve", "--lifetime", "120"});
  auto form = OpenPeerBook(peer, {"I21|E5021|L1|C1001|P0|T库存现金"},
                           {{"plus_info.html", kPlusInfoPage}, {"plus/html/psi/board.html", kBoardPage}});
  ASSERT_NE(form, nullptr) << "the book was never entered";
  TLogCapture log;
  TPeerCalls peerCalls{peer, {}, {}};
  // The two lines stand for the two looks: the first misses and starts a fetch, the second misses
  // again and ends the attempt. Their order is compared as well.
  const std::vector<std::string> missed = {"OpenOnePlusByPlusID plusid=601 缓存未命中，拉取 cs_plus_soft",
                                           "OpenOnePlusByPlusID plusid=601 缓存未命中"};

  // Plug-in 601 is not in the cache: the cache answers the fetch at once without it, and the
  // call looks once more and gives up.
  g_html.load()->nativeToHtml("plus_info.html");
  ASSERT_TRUE(PumpUntil(
      [&] {
        peerCalls.read();
        return log.On("报表右键").size() >= 2;
      },
      20000))
      << "done=" << CurPageData("done");
  // The comma expression reads the peer and then yields false, so the wait lasts its full time.
  // Late updates or a third log line would be caught by the exact comparisons that follow.
  PumpUntil([&] { return peerCalls.read(), false; }, 400);
  EXPECT_EQ(log.On("报表右键"), missed);
  // Only the complete call with a file id reaches the server, its style cut to a byte.
  const std::vector<std::string> updates = peerCalls.named("plus/updatePlus");
  ASSERT_EQ(updates.size(), 1u);
  // The end of the data is compared, with the requirement that something precedes it; what
  // precedes it is not pinned down. The 2 at the end is the byte left of 258.
  const std::string tail = "&fileID=5&id=9&plusname=表一&style=2";
  EXPECT_TRUE(updates[0].size() > tail.size() && updates[0].ends_with(tail)) << updates[0];

  // Once the server's plug-in list has brought it, the page plug-in opens at the first look.
  peer.Send("row 7 0 0 I601|E5601|T进销存看板|page_type:1|file_path:plus/html/psi/board.html");
  // The row alone is not enough for the window: this command names the same table and book numbers
  // as the row, and the test then waits until record 601 is in the cache.
  peer.Send("dirty 7 0 0");
  TCashData* engine = g_cashData.load();
  ASSERT_TRUE(PumpUntil(
      [&] {
        peerCalls.read();
        return engine->getCashIndexExByID(cs_plus_soft, 601, true).d.base.id == 601;
      },
      20000))
      << "the plug-in list never arrived";
  // The misses from the first attempt are still in the log and would break the check that no miss
  // is logged this time.
  log.Clear();
  OpenOnePlusByPlusID(601, false, true);
  ASSERT_TRUE(PumpUntil(
      [&] {
        peerCalls.read();
        // The peer's report of the file request shows that opening went beyond the cache lookup
        // and really asked for the page named in the record's file_path.
        return HasLineStarting(peerCalls.lines, "webfile plus/html/psi/board.html");
      },
      20000))
      << "the plug-in page was never asked for";
  EXPECT_TRUE(HasLineStarting(log.On("plus_save"), "OpenOnePlusByPlusID html plusid=601 path=plus/html/psi/board.html"));
  EXPECT_FALSE(HasLineStarting(log.On("报表右键"), "OpenOnePlusByPlusID plusid=601 缓存未命中"));
  form.reset();
}

}  // namespace
