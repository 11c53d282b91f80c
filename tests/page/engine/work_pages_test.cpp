// Work pages: their order, the refusals while a page loads, the address of a new one, the
// work name; and the dispatch of grid and list clicks.
#include "page/engine/dispatch_fixture.h"
#include "page/engine/engine_fixture.h"
#include "script/script_hooks.h"

namespace {

// Checks how a page keeps its list of work pages and how it passes on clicks in grids and lists.
// The last entry of the list is the page being shown, so showing a page means moving it to the end
// and queuing a reload. Opening a new one goes through the host's loading flag, which lets one
// load run at a time. The second half sends region ids into the click methods and reads which
// handler, command or grid received them. The hooks are global and hold pointers into the running
// test, so they are set up for each test.
std::vector<std::string> names(TWebHtml& page) {
  std::vector<std::string> out;
  for (const TWorkHtml& w : page.workHtmnlList()) out.push_back(w.htmlname);
  return out;
}

// The functions are empty because the tests look only at which of them get called. Two names
// differ by one letter and both have to stay: moving a page calls onWorfkHtmlListChanged, while
// adding one that is already last calls onWorkHtmlListChanged.
constexpr const char* kWorkScript =
    "function OnLeaveWorkHtml(){\r\n}\r\n"
    "function onWorfkHtmlListChanged(){\r\n}\r\n"
    "function onWorkHtmlListChanged(){\r\n}\r\n"
    "function onWorkHtmlListChangedError(a){\r\n}\r\n";

}  // namespace

// Fixture with one loaded page, a script that has the list callbacks, and a host whose loading
// flag the tests can set.
class WorkPagesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Sets the flag and reports whether it was free before, so the first caller gets true and a
    // second gets false until the flag is cleared.
    PageEngineHooks().host.beginHtmlLoading = [this] {
      const bool was = loading;
      loading = true;
      trace("begin loading");
      return !was;
    };
    TScriptHooks s;
    s.consoleLog = [this](const std::string& text) { trace("console " + text); };
    installScriptPageHooks(s);
    page = newPage("main/report.html");
    page->compileScript(kWorkScript, false);
    // Compiling and loading leave lines of their own, which would otherwise show up in the first
    // comparison.
    clearTrace();
  }
  void TearDown() override {
    // The installed hook holds a pointer to this fixture, so it is replaced before the fixture
    // goes away. The page is released next, while the base fixture is still set up.
    installScriptPageHooks(TScriptHooks());
    page.reset();
    EngineTest::TearDown();
  }
  // Picks the reloads of the work area out of the queue and returns their log texts, which name
  // the method that asked for them.
  std::vector<std::string> loadCommands() {
    std::vector<std::string> out;
    for (const TQueuedCommand& c : commands())
      if (c.mode == scm_LoadWorkHtml) out.push_back(c.logText);
    return out;
  }
  std::shared_ptr<TWebHtml> page;
};

// A valid index reloads the work area even when the page is already last and the order stays as it
// is. While a page loads, the list is left alone and the script gets the error callback with 1. An
// index of 3 or -1 in a list of three does nothing at all.
TEST_F(WorkPagesTest, ShowingAWorkPageMovesItLastAndAlwaysReloadsTheWorkArea) {
  struct TCase {
    int32_t index;
    bool isaddnew, loading;
    std::vector<std::string> order, calls;
    // How many reload commands are expected, 0 or 1.
    size_t reloads;
  };
  const std::vector<std::string> abc{"a.html", "b.html", "c.html"};
  const TCase cases[] = {
      {0, false, false, {"b.html", "c.html", "a.html"}, {"onleaveworkhtml()", "onworfkhtmllistchanged()"}, 1},
      {1, true, false, {"a.html", "c.html", "b.html"}, {"onleaveworkhtml()", "onworfkhtmllistchanged()"}, 1},
      {2, false, false, abc, {}, 1},
      {2, true, false, abc, {"onworkhtmllistchanged()"}, 1},
      {0, false, true, abc, {"onworkhtmllistchangederror(1)"}, 0},
      {3, true, false, abc, {}, 0},
      {-1, true, false, abc, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " isaddnew " + std::to_string(c.isaddnew) + " loading " +
                 std::to_string(c.loading));
    // The list is set anew for each case, since the case before may have reordered it.
    page->setWorkHtmnlList({{"a.html", "", "", ""}, {"b.html", "", "", ""}, {"c.html", "", "", ""}});
    loading = c.loading;
    clearTrace();
    page->UpdateCurWorkHtml(c.index, c.isaddnew);
    EXPECT_EQ(names(*page), c.order);
    EXPECT_EQ(calls(), c.calls);
    // Builds a list with as many copies of the text as reloads are expected, so 0 gives an empty
    // list and checks that none was queued.
    EXPECT_EQ(loadCommands(), std::vector<std::string>(c.reloads, "TWebHtml.UpdateCurWorkHtml"));
  }
}

// The address gets ".html" unless it already ends so in either case. "rep/ab.htm" does not, and
// becomes "rep/ab.htm.html".
TEST_F(WorkPagesTest, ANewWorkPageOpensItsHtmlFileUnlessAPageIsLoading) {
  struct TCase {
    std::string url, opens;
  };
  for (const TCase& c : {TCase{"rep/x", "rep/x.html"}, TCase{"rep/X.HTML", "rep/X.HTML"},
                         TCase{"rep/ab.htm", "rep/ab.htm.html"}, TCase{"报表", "报表.html"}}) {
    SCOPED_TRACE(c.url);
    opened.clear();
    // The open before left the flag set, as nothing in this test finishes a load. Without this
    // line the second address would be refused.
    loading = false;
    clearTrace();
    page->addOpenNewWorkHtml(c.url);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(c.opens, uint8_t(1)));
    EXPECT_TRUE(loading);
    EXPECT_EQ(calls(), std::vector<std::string>{"onleaveworkhtml()"});
    EXPECT_EQ(logOn("打开页面调试"),
              (std::vector<std::string>{"TWebHtml.addOpenNewWorkHtml  url=" + c.url, "in code call webFileInfo.openHtml"}));
  }
  // The trace is cleared at the start of a round, so after the loop it still holds the lines of
  // the last address.
  const std::vector<std::string> t = traced();
  EXPECT_NE(std::find(t.begin(), t.end(), "console in addOpenNewWorkHtml url=报表"), t.end());

  // A second page while the first loads is refused; so is one whose load cannot start.
  opened.clear();
  clearTrace();
  // The flag is still set from the last round, so this call is refused. The leave callback has run
  // by then, and the error callback follows it.
  page->addOpenNewWorkHtml("rep/y");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(calls(), (std::vector<std::string>{"onleaveworkhtml()", "onworkhtmllistchangederror(1)"}));
  EXPECT_EQ(logOn("打开页面调试"), std::vector<std::string>{"TWebHtml.addOpenNewWorkHtml  url=rep/y"});

  loading = false;
  // The host is free here but the opening itself fails, so the flag that was just taken has to be
  // given back. Otherwise later opens would be refused.
  openStarts = false;
  page->addOpenNewWorkHtml("rep/z");
  EXPECT_FALSE(loading) << "a load that did not start leaves the host free";
}

// With no work pages the name is that of the page's own file. Otherwise it is the last entry's, so
// moving "b.html" to the end changes the name as well.
TEST_F(WorkPagesTest, TheWorkNameIsTheShownWorkPageElseTheFileName) {
  EXPECT_EQ(page->workName(), "main/report.html");
  EXPECT_EQ(page->getWorkHtmlIndex("a.html"), -1);
  page->setWorkHtmnlList({{"a.html", "", "", ""}, {"b.html", "", "", ""}, {"a.html", "", "", ""}});
  EXPECT_EQ(page->workName(), "a.html");
  EXPECT_EQ(page->getWorkHtmlIndex("a.html"), 2) << "the last entry of that name";
  EXPECT_EQ(page->getWorkHtmlIndex("A.html"), -1) << "names compare exactly";
  page->UpdateCurWorkHtml(1, false);
  EXPECT_EQ(page->workName(), "b.html");
}

// A grid that notes the clicks it is given.
class TClickGrid : public TModelGrid {
 public:
  // Notes the region's id and does nothing else, which shows both that the grid was reached and
  // with which region.
  void clickEvent(const THtmlVcl& vcl) override { clicked.push_back(vcl.ID); }
  std::vector<std::string> clicked;
};

// Fixture for the click tests. Its three input hooks write their name and the id to the trace, so
// a test can see which handler was chosen.
class GridListClickTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    TPageEngineHooks::TInput& in = PageEngineHooks().input;
    in.SelfListItemClick = [this](TWebHtml&, const std::string& id) { trace("SelfListItemClick " + id); };
    in.selfListItemBtnClick = [this](TWebHtml&, const std::string& id) { trace("selfListItemBtnClick " + id); };
    in.selfInputListItemClick = [this](TWebHtml&, const std::string& id) { trace("selfInputListItemClick " + id); };
  }
  // Clears the trace first, so what it returns was caused by this one click.
  std::vector<std::string> after(const std::string& vclID) {
    clearTrace();
    page->selfListClickEvent(vclID);
    return events();
  }
};

// The button, check and expand ids have no region here and are routed by their text alone. A plain
// item needs its region, so "L_listitem_99" does nothing.
TEST_F(GridListClickTest, ListRegionsGoToTheirHandlerByWhatTheIdHolds) {
  TDom* list = add("L", "list", nullptr, 0, 0, 100, 100);
  TDom* single = add("S", "input", nullptr, 0, 0, 100, 20);
  single->base.FInputDataType = dt_combobox;
  TDom* multi = add("M", "input", nullptr, 0, 30, 100, 20);
  multi->base.FInputDataType = dt_combobox;
  // This flag is the one difference between the inputs S and M, and it changes what a click on an
  // item does.
  multi->drawStyle.FInput.item_multiple = true;
  addRegion("L_listitem_7", hvc_list_item, list);
  addRegion("S_inputlistitem_3", hvc_list_item, single);
  addRegion("M_inputlistitem_1", hvc_list_item, multi);
  addRegion("M_inputlistitem_2", hvc_list_item, multi);
  publish();
  // The item JSON travels in the region's first value.
  {
    // getHtmlVcl gives a copy, so the changed region has to be put back with addOrEditVcl. A
    // child_count of 2 makes this item a branch, and 0 makes the other one a leaf.
    THtmlVcl v = g_htmlVcls->getHtmlVcl("M_inputlistitem_1");
    v.value[0] = "{\"id\":1,\"child_count\":2}";
    g_htmlVcls->addOrEditVcl(v);
    THtmlVcl leaf = g_htmlVcls->getHtmlVcl("M_inputlistitem_2");
    leaf.value[0] = "{\"id\":2,\"child_count\":0}";
    g_htmlVcls->addOrEditVcl(leaf);
    // The two unchanged regions are put in again as well, so that the list made current by the
    // update holds them beside the changed ones.
    g_htmlVcls->addOrEditVcl(g_htmlVcls->getHtmlVcl("L_listitem_7"));
    g_htmlVcls->addOrEditVcl(g_htmlVcls->getHtmlVcl("S_inputlistitem_3"));
    g_htmlVcls->updateNewUserVclList();
  }
  struct TCase {
    std::string vclID;
    std::vector<std::string> events;
  };
  const TCase cases[] = {
      {"L_listitembtn_7_btn_0", {"selfListItemBtnClick L_listitembtn_7_btn_0"}},
      {"L_listitemcheck_7", {"post vcl=L_listitemcheck_7 mode" + std::to_string(int(scm_ListItemCheckClick)) +
                                 " key= value= |TWebHtml.selfListClickEvent A|"}},
      {"L_listitemexcepand_7", {"post vcl=L_listitemexcepand_7 mode" + std::to_string(int(scm_ListItemExcapendClick)) +
                                    " key= value= |TWebHtml.selfListClickEvent B|"}},
      {"L_listitem_7", {"SelfListItemClick L_listitem_7"}},
      {"S_inputlistitem_3", {"selfInputListItemClick S_inputlistitem_3"}},
      // Several items allowed: a branch toggles, a leaf is left to the picker's own click.
      {"M_inputlistitem_1", {"post vcl=M_inputlistitem_1 mode" + std::to_string(int(scm_ListItemExcapendClick)) +
                                 " key= value= |TWebHtml.selfListClickEvent multi expand|"}},
      {"M_inputlistitem_2", {}},
      {"L_listitem_99", {}},  // no such region
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.vclID);
    EXPECT_EQ(after(c.vclID), c.events);
  }
}

// The click looks up the region, takes the element it belongs to, and asks for the grid by work
// name and element id.
TEST_F(GridListClickTest, AGridRegionClickGoesToTheGridOfItsElementOnThisPage) {
  TDom* sheet = add("sheet", "excel", nullptr, 0, 0, 100, 100);
  addRegion("sheet_cell_1_1", hvc_excel_cell, sheet);
  publish();
  TClickGrid clickGrid;
  std::vector<std::string> asked;
  g_pageModelHooks.getExcel = [&](const std::string& workName, const std::string& domID) -> std::shared_ptr<TPageModelGrid> {
    asked.push_back(workName + "|" + domID);
    // The grid is a local object, so the shared pointer must not own it. Other ids get no grid.
    return borrowedGrid(domID == "sheet" ? &clickGrid : nullptr);
  };
  page->selfExcelClickEvent("sheet_cell_1_1");
  page->selfExcelClickEvent("nowhere");
  EXPECT_EQ(clickGrid.clicked, std::vector<std::string>{"sheet_cell_1_1"});
  // A single entry shows that "nowhere" was dropped when its region was not found, before any grid
  // was asked for.
  EXPECT_EQ(asked, std::vector<std::string>{page->workName() + "|sheet"});
}
