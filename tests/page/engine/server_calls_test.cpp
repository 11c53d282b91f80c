// Server pushes that name a page function: the new-book note, the catch-up close, the login
// QR kept for the login page, and the import lists' diagnostic dump.
#include <gtest/gtest.h>

#include "cache/cash_engine.h"
#include "net/server_data.h"
#include "page/engine/engine_fixture.h"
#include "page/model/dom_tree.h"
#include "runtime/strings.h"

namespace {

using TLines = std::vector<std::string>;

// Fixture for pushes that name a page function. It swaps the new-book hook for one that records
// "shop/year" in notes, and opens shop 7, so a catch-up push for 7 hits the open book while one
// for 8 misses it.
class ServerCalls : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    PageEngineHooks().cache.noteNewBookCreated = [this](int32_t shop, uint16_t year) {
      notes.push_back(std::to_string(shop) + "/" + std::to_string(year));
    };
    changeCurrentShop([](TShop& shop) { shop.id = 7; });
  }
  void TearDown() override {
    // The current shop outlives a single test, so it is reset here; otherwise shop 7 would still
    // be open for whatever runs next.
    changeCurrentShop([](TShop& shop) { shop.init(); });
    EngineTest::TearDown();
  }
  TLines notes;
};

// The bodies are empty because only the traced call matters. No function called "missing" is
// defined, which is what the dropped-call cases rely on.
const std::string kPageScript =
    "<script>\r\nfunction onCreateNewBook(){\r\n}\r\nfunction onServerSendExcelCreateInfo(){\r\n}\r\n"
    "function known(){\r\n}\r\n</script>";

TEST_F(ServerCalls, PushesAndTheirEffects) {
  // The log cuts param0 by characters, not bytes: each of these takes three bytes in UTF-8, yet
  // 160 of them stay and the two added after them go.
  const std::string cut160 = repeatText("账", 160);
  struct TCase {
    const char* name;
    std::string fun;
    TLines params;
    bool withPage;
    TLines notes, catchUp, calls, qrLog;
  };
  const std::string excel = "onServerSendExcelCreateInfo";
  const std::string done = "补跑结账完成";
  // Each row pairs one push with its effects, and the effects are independent: a refused note
  // still lets the page function run, and a note is taken even with no page. The new-book rows put
  // 2999 inside the year range and 1999 and 3000 outside, while catch-up still accepts 3000 and
  // refuses 3001. Names match in any case and are traced in lower case.
  const std::vector<TCase> cases = {
      {"new book", "onCreateNewBook", {"Y", "12", "2024", "x"}, true, {"12/2024"}, {},
       {"oncreatenewbook(Y,12,2024,x)"}, {}},
      {"new book, y in lower case", "onCreateNewBook", {"y", "12", "2999", "x"}, true, {"12/2999"}, {},
       {"oncreatenewbook(y,12,2999,x)"}, {}},
      {"new book needs four arguments", "onCreateNewBook", {"Y", "12", "2024"}, true, {}, {},
       {"oncreatenewbook(Y,12,2024)"}, {}},
      {"new book stops below 3000", "onCreateNewBook", {"Y", "12", "3000", "x"}, true, {}, {},
       {"oncreatenewbook(Y,12,3000,x)"}, {}},
      {"new book from 2000", "onCreateNewBook", {"Y", "12", "1999", "x"}, true, {}, {},
       {"oncreatenewbook(Y,12,1999,x)"}, {}},
      {"new book of no shop", "onCreateNewBook", {"Y", "abc", "2024", "x"}, true, {}, {},
       {"oncreatenewbook(Y,abc,2024,x)"}, {}},
      {"workbook book created, e in lower case", excel, {"e", "导入完成", "12", "x", "2024", "5"}, true, {"12/2024"},
       {}, {"onserversendexcelcreateinfo(e,导入完成,12,x,2024,5)"}, {}},
      {"catch-up of the open book", excel, {"E", done, "7", "x", "2024", "5"}, true, {},
       {"catchup apply work 2024-5 shop=7"}, {"onserversendexcelcreateinfo(E," + done + ",7,x,2024,5)"}, {}},
      {"catch-up name in another case", "ONSERVERSENDEXCELCREATEINFO", {"E", done, "7", "x", "3000", "12"}, true, {},
       {"catchup apply work 3000-12 shop=7"}, {"onserversendexcelcreateinfo(E," + done + ",7,x,3000,12)"}, {}},
      {"catch-up with e in lower case: neither", excel, {"e", done, "7", "x", "2024", "5"}, true, {}, {},
       {"onserversendexcelcreateinfo(e," + done + ",7,x,2024,5)"}, {}},
      {"catch-up of another book", excel, {"E", done, "8", "x", "2024", "5"}, true, {}, {},
       {"onserversendexcelcreateinfo(E," + done + ",8,x,2024,5)"}, {}},
      {"catch-up month 13", excel, {"E", done, "7", "x", "2024", "13"}, true, {}, {},
       {"onserversendexcelcreateinfo(E," + done + ",7,x,2024,13)"}, {}},
      {"catch-up year 3001", excel, {"E", done, "7", "x", "3001", "1"}, true, {}, {},
       {"onserversendexcelcreateinfo(E," + done + ",7,x,3001,1)"}, {}},
      {"a function the page lacks is dropped", "missing", {cut160 + "尾巴", "b"}, true, {}, {}, {},
       {"applyServerCallUseJs 函数尚未就绪已暂存 fun=missing html=main.html param0=" + cut160}},
      {"without arguments", "missing", {}, true, {}, {}, {},
       {"applyServerCallUseJs 函数尚未就绪已暂存 fun=missing html=main.html param0="}},
      {"no current page", "known", {"1"}, false, {}, {}, {}, {"applyServerCallUseJs CurHtml=nil fun=known"}},
      {"no current page still notes a new book", "onCreateNewBook", {"Y", "5", "2030", ""}, false, {"5/2030"}, {},
       {}, {"applyServerCallUseJs CurHtml=nil fun=onCreateNewBook"}},
  };
  std::shared_ptr<TWebHtml> page = newPage("main.html");
  // The script must be delivered before the loop, since a push whose function the page lacks is
  // logged instead of called.
  deliver(*page, kPageScript, 0, "main.html");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    current = c.withPage ? page : nullptr;
    notes.clear();
    // Notes and trace are emptied for each row, so the exact comparisons below see the effects of
    // this push alone.
    clearTrace();
    applyServerCallUseJs(c.fun, c.params);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(logOn("补跑结账"), c.catchUp);
    EXPECT_EQ(calls(), c.calls);
    // Dropped calls of any function are logged under login_qr, not just those of the QR function,
    // so this column also covers "missing" and "known".
    EXPECT_EQ(logOn("login_qr"), c.qrLog);
  }
}

TEST_F(ServerCalls, LoginQrWaitsForTheLoginPage) {
  // No page at all: the text is kept anyway.
  applyServerCallUseJs("onScanLoginQR", {"first"});
  // Two lines are due: one for the QR text itself, with qrLen=5 for "first", and one because there
  // is no page to call.
  EXPECT_EQ(logOn("login_qr"),
            (TLines{"applyServerCallUseJs onScanLoginQR html=nil loading=False qrLen=5 qr=first funReady=False",
                    "applyServerCallUseJs CurHtml=nil fun=onScanLoginQR"}));

  // The login page is loading and has no script yet.
  std::shared_ptr<TWebHtml> login = newPage("login.html");
  loading = true;
  // At 170 characters the text is longer than the 160 the log shows, so a kept copy that had been
  // cut would be noticed.
  const std::string qr = repeatText("码", 170);
  clearTrace();
  applyServerCallUseJs("onScanLoginQR", {qr});
  const std::string qr160 = repeatText("码", 160);
  EXPECT_EQ(logOn("login_qr"),
            (TLines{"applyServerCallUseJs onScanLoginQR html=login.html loading=True qrLen=170 qr=" + qr160 +
                        " funReady=False",
                    "applyServerCallUseJs 函数尚未就绪已暂存 fun=onScanLoginQR html=login.html param0=" + qr160}));
  EXPECT_TRUE(calls().empty());

  // Its script arrives: the open sequence replays the kept text.
  deliver(*login, "<script>\r\nfunction onScanLoginQR(q){\r\n}\r\n</script>", 0, "login.html");
  // All 170 characters come back, and "first" does not: the later push replaced the earlier kept
  // text.
  EXPECT_EQ(calls(), TLines{"onscanloginqr(" + qr + ")"});
  // Every later page with the function shows it again (the host replays after each load).
  std::shared_ptr<TWebHtml> other = newPage("main.html");
  deliver(*other, "<script>\r\nfunction onScanLoginQR(q){\r\n}\r\n</script>", 0, "main.html");
  EXPECT_EQ(calls().size(), 1u);  // not the login page: the open sequence does not replay
  // Called directly, the replay does not ask for the login page; having the function is enough, so
  // the count goes from 1 to 2.
  replayPendingScanLoginQR();
  EXPECT_EQ(calls().size(), 2u);
  // Replaying does not use the text up; it stays available for the next page.
  EXPECT_EQ(getPendingLoginQr(), qr);
  // A page without the function, or no page: nothing.
  std::shared_ptr<TWebHtml> plain = newPage("plain.html");
  replayPendingScanLoginQR();
  current = nullptr;
  replayPendingScanLoginQR();
  // Still 2 after both replays above, the one on the plain page and the one with no page.
  EXPECT_EQ(calls().size(), 2u);
  // A push while the function is ready runs it at once.
  current = login;
  clearTrace();
  applyServerCallUseJs("onScanLoginQR", {"next"});
  // One call only: the push runs the function directly, and the kept text is not replayed on top
  // of it.
  EXPECT_EQ(calls(), TLines{"onscanloginqr(next)"});
  EXPECT_EQ(logOn("login_qr"), TLines{"applyServerCallUseJs onScanLoginQR html=login.html loading=False qrLen=4 "
                                      "qr=next funReady=True"});
}

TEST_F(ServerCalls, CatchUpMovesTheWorkMonthOfTheCacheEngine) {
  TCashData engine(false);
  // User 9 and shop 7 match the first two fields of the row's fetch_client_ext below, which ties
  // the row to the current user and book.
  g_user = 9;
  g_shop = 7;
  {
    TCashSceneData& slot = *engine.sceneSlot(cs_shop_user);
    // The lock is held while the row is added and filled, and ends with this block, before the
    // engine is asked for values.
    std::lock_guard lock(slot.FLock);
    TCashDataNode& row = slot.appendRow(30);
    row.d.base.sn = 30;
    row.strValue.fetch_text = "七号账套";
    // The third field packs date, year and month with underscores: "2021-03-01_2024_6" gives
    // work_month "6" before the push.
    row.strValue.fetch_client_ext = {"9", "7", "2021-03-01_2024_6", "", ""};
  }
  EXPECT_EQ(engine.ShopValue("work_month"), "6");
  // Year and month are the fifth and sixth arguments; the third, 7, has to be the open shop.
  applyServerCallUseJs("onServerSendExcelCreateInfo", {"E", "补跑结账完成", "7", "x", "2025", "3"});
  EXPECT_EQ(engine.ShopValue("work_year"), "2025");
  EXPECT_EQ(engine.ShopValue("work_month"), "3");
  EXPECT_EQ(engine.getCashIndexExByID(cs_shop_user, 30, true).d.base.flag, cdf_ServerChanged);  // local only
  // The same push moves the user's current year and month along with the shop's.
  EXPECT_EQ(engine.UserValue("cur_year"), "2025");
  EXPECT_EQ(engine.UserValue("cur_month"), "3");
  // Another book's catch-up leaves the settings alone.
  applyServerCallUseJs("onServerSendExcelCreateInfo", {"E", "补跑结账完成", "8", "x", "2026", "4"});
  EXPECT_EQ(engine.ShopValue("work_year"), "2025");
  // These globals are shared with other tests, so they go back to zero.
  g_user = 0;
  g_shop = 0;
}

TEST_F(ServerCalls, ImportListDumpLogsChangesOnce) {
  std::shared_ptr<TWebHtml> page = newPage("begin.html");
  PTDom box = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  box->base.ID = "box";
  g_domTree.updateDict(box->FTreeNodeIndex);
  PTDom list = g_domTree.addChildNULLNode(box->FTreeNodeIndex);
  list->base.ID = "Issue_List";
  list->base.LabelName = "list";
  list->drawStyle.FDisplay = "block";
  // The halves show how the dump rounds: 10.5 becomes 10, 300.5 becomes 300 and 41.5 becomes 42,
  // so a half goes to the even number. 20.4 simply becomes 20.
  list->drawStyle.FShowArea = {10.5f, 20.4f, 300.5f, 41.5f};
  g_domTree.updateDict(list->FTreeNodeIndex);
  PTListItemInfoList items =
      ListItemManager().updateListItem("begin_issue_k", "[{\"id\":1,\"text\":\"甲\"},{\"id\":2,\"text\":\"乙\"}]", 0,
                                       "", "", "");
  // Addresses differ from run to run, so the expected lines are built from the real pointers.
  const std::string ptr = std::to_string(reinterpret_cast<uintptr_t>(items));
  const std::string pagePtr = std::to_string(reinterpret_cast<uintptr_t>(page.get()));

  dumpImportListState("DRAW", page.get(), list, items, "k1", "x=1");
  dumpImportListState("DRAW", page.get(), list, items, "k1", "x=1");  // unchanged: nothing
  const TLines first = logOn("期初导入");
  // An assert rather than an expect, because first[0] is read next and must exist.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], "DRAW id=Issue_List label=list isList=1 key=k1 ptr=" + ptr +
                          " n=2 t0=甲 t1=乙 lk=|issue_list parent=box disp=block selfFile=begin.html curFile=begin.html"
                          " curEq=1 selfPtr=" + pagePtr + " curPtr=" + pagePtr + " area=10,20 300x42 x=1");
  dumpImportListState("SET", page.get(), list, items, "k1", "x=1");  // another tag
  const TLines set = logOn("期初导入");
  // The SET tag adds two lines to the one from DRAW, a state line and then a DICT line, though the
  // state itself is unchanged.
  ASSERT_EQ(set.size(), 3u);
  // The DICT line names the list by the key it was stored under, not by the "k1" passed to the
  // dump.
  EXPECT_EQ(set[2], "DICT  [begin_issue_k ptr=" + ptr + " n=2 t0=甲]");
  current = nullptr;  // no longer the current page
  dumpImportListState("SET", page.get(), list, items, "k1", "x=1");
  // Losing the current page counts as a change, so SET writes its two lines again: 3 + 2 = 5.
  EXPECT_EQ(logOn("期初导入").size(), 5u);
  list->base.ID = "other";
  // The last argument changes to x=2 as well, so the silence comes from the new ID and not from an
  // unchanged state.
  dumpImportListState("SET", page.get(), list, items, "k1", "x=2");
  EXPECT_EQ(logOn("期初导入").size(), 5u);
}

}  // namespace
