// Binding grids to page elements, finding them by page and element, freeing them with their
// page, and what a grid taken out answers while another thread still holds it.
#include <thread>

#include "grid_fixture.h"
#include "support/log_capture.h"

namespace {

using GridBinding = GridTest;

TEST_F(GridBinding, ASecondBindKeepsTheGridAndListsTheIdOnce) {
  openPage("main.html");
  current->define("OnExcelFirstBinded");
  current->define("OnExcelBinded");
  const std::shared_ptr<TExcel> grid = bind("g1");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->DictKey(), "main.html|g1");
  EXPECT_EQ(grid->excelDomID(), "g1");
  EXPECT_EQ(current->callNames(), (std::vector<std::string>{"OnExcelFirstBinded", "OnExcelBinded"}));

  grid->FGrid.initTable(1, 3, 2);  // data of the first binding
  g_domTree.findDomInTree("g1")->base.Name = "renamed";
  current->clearCalls();
  EXPECT_EQ(bind("g1"), grid);
  EXPECT_EQ(grid->DomBase().Name, "renamed");
  EXPECT_EQ(grid->FGrid.getRowCountInMain(), 3);
  EXPECT_EQ(current->ExcelDomID(), "g1");
  EXPECT_TRUE(current->calls().empty()) << "the page hears only of the first binding";
}

TEST_F(GridBinding, NothingBindsWithoutPageWorkNameOrElement) {
  element("g1");
  ExcelManager()->bindExcel("g1");  // no page
  openPage("");
  ExcelManager()->bindExcel("g1");  // no work name
  EXPECT_EQ(current->ExcelDomID(), "");
  openPage("main.html");
  ExcelManager()->bindExcel("gone");  // no element
  ExcelManager()->bindExcel("");
  EXPECT_EQ(current->ExcelDomID(), "");
  // A page without the two functions binds all the same.
  EXPECT_NE(bind("g1"), nullptr);
}

TEST_F(GridBinding, FindersByPageAndElement) {
  openPage("main.html");
  const auto a = bind("a"), b = bind("b");
  EXPECT_EQ(current->ExcelDomID(), "a,b");
  EXPECT_EQ(ExcelManager()->curExcel(), a) << "the first listed id";
  EXPECT_EQ(gridOf("b"), b);
  EXPECT_EQ(gridOf("b", "main.html"), b);
  EXPECT_EQ(gridOf("a", "other.html"), nullptr) << "an unknown work name finds nothing";
  THtmlVcl region;
  region.webname = "main.html";
  region.domBase.ID = "b";
  EXPECT_EQ(ExcelManager()->getExcel(region), b);
  // The page-model hooks hand out the registry's entries.
  const auto entry = pageGridGetExcel("main.html", "b");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->FDictKey(), "main.html|b");
  EXPECT_EQ(excelOfEntry(pageGridCurExcel()), a);
  // A child page on top becomes the current one; the main page is still found by name.
  openPage("child.html");
  const auto c = bind("a");
  EXPECT_NE(c, a);
  EXPECT_EQ(ExcelManager()->curExcel(), c);
  EXPECT_EQ(gridOf("a", "main.html"), a);
}

TEST_F(GridBinding, DeletingAPagesGridsFreesThemAndPostsTheirKeys) {
  openPage("main.html");
  const auto a = bind("a");
  bind("b");
  takeQueued();
  TLogCapture log;
  ExcelManager()->deleteHtmlExcel(*current);
  EXPECT_EQ(current->ExcelDomID(), "a,b") << "the ids stay listed";
  EXPECT_EQ(gridOf("a"), nullptr);
  EXPECT_EQ(gridOf("b"), nullptr);
  EXPECT_TRUE(a->disposed());
  std::vector<std::string> keys;
  for (const TSytleChangeLink& c : takeQueued()) {
    EXPECT_EQ(c.mode, scm_ExcelFree);
    keys.push_back(c.strArr[0]);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"main.html|a", "main.html|b"}));
  const std::vector<std::string> lines = log.On("g_vcllink句柄");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("deleteHtmlExcel 1  g_vclLink当前拥有的句柄", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("deleteHtmlExcel 6  g_vclLink当前拥有的句柄", 0), 0u) << lines[1];

  // deleteAllExcel empties the registry and the id list of the current page.
  bind("c");
  ExcelManager()->deleteAllExcel();
  EXPECT_EQ(current->ExcelDomID(), "");
  EXPECT_EQ(gridOf("c"), nullptr);
}

// A grid taken out while a script thread still holds it: posts, commands, a late delivery
// and scrolls do nothing; its hit-region lists are gone from the store.
TEST_F(GridBinding, ADisposedGridAnswersWithNoEffect) {
  openPage("main.html");
  std::shared_ptr<TExcel> held = bind("g1");
  held->FGrid.initTable(1, 5, 5);
  const uint64_t user = held->ExcelVclUserLink(), back = held->ExcelVclBackLink();
  ASSERT_TRUE(g_vcllink.CheckHandleValid(user));
  ASSERT_TRUE(g_vcllink.CheckHandleValid(back));
  held->setRows(9);  // queued before the grid goes
  const TExcelDelivery delivery(held);
  ASSERT_EQ(delivery.grid(), held);

  std::thread page([&] { current->freeExcelByDomID("g1"); });
  page.join();
  EXPECT_TRUE(held->disposed());
  EXPECT_FALSE(g_vcllink.CheckHandleValid(user));
  EXPECT_FALSE(g_vcllink.CheckHandleValid(back));
  EXPECT_EQ(delivery.grid(), nullptr) << "a late delivery finds no grid";

  std::thread script([&] {
    held->setRows(3);
    held->userScrollExcelByPx(1, 40);
    held->nextTick([] { ADD_FAILURE() << "a disposed grid runs no procedure"; });
  });
  script.join();
  EXPECT_EQ(queued().size(), 1u) << "only the command posted before";
  TSytleChangeLink late = takeQueued().front();
  EXPECT_EQ(held->runStyleChangeLink(late), 0);
  late.mode = scm_nexttick;
  late.nextTickPro = [] { ADD_FAILURE() << "applied on a disposed grid"; };
  EXPECT_EQ(held->runStyleChangeLink(late), 0);
  EXPECT_EQ(held->Rows(), 0);
  held.reset();  // the memory goes with the last reference (ASan and LSan watch)
}

// Rebinding an element after its grid was freed makes a new grid; a delivery for the old one
// is dropped even though the key is the same.
TEST_F(GridBinding, ADeliveryForAReplacedGridIsDropped) {
  openPage("main.html");
  const auto first = bind("g1");
  const TExcelDelivery delivery(first);
  current->freeExcelByDomID("g1");
  const auto second = bind("g1");
  ASSERT_NE(second, first);
  EXPECT_EQ(second->DictKey(), first->DictKey());
  EXPECT_EQ(delivery.grid(), nullptr);
  EXPECT_EQ(TExcelDelivery(second).grid(), second);
}

}  // namespace
