// A data table over the real cache engine and views, on the test book of the cache suite.
#include "cache/views/book_fixture.h"
#include "datatable_fixture.h"

namespace {
// The cache suite's book, run inside a grid test.
struct TBook : ViewsTest {
  using ViewsTest::SetUp;
  using ViewsTest::TearDown;
  using ViewsTest::openTheBook;
  using ViewsTest::chart;
  using ViewsTest::bodyOf;
  using ViewsTest::indexRow;
  using ViewsTest::tick;
  void TestBody() override {}
};

class DataTableBook : public DataTableTest {
 protected:
  void SetUp() override {
    DataTableTest::SetUp();
    setLayuiCacheSource(nullptr);  // the engine and views themselves
    book.SetUp();
    book.openTheBook();
    book.chart();
    for (int32_t id = 1; id <= 9; ++id) book.bodyOf(cs_ac_code, id, "I" + std::to_string(id));
  }
  void TearDown() override {
    book.TearDown();
    DataTableTest::TearDown();
  }
  TBook book;
};

TEST_F(DataTableBook, AnAccountTreeLoadsItsFirstPageIntoCells) {
  const auto g = table("scene=ac_code,load_all_tree=1,run_now=1,cell:[field:code code_code_format:42 tree:1,field:title]");
  book.tick();
  drain();
  EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(g->getLayuiShowListCount(), 6) << "collapsed parents hide their children";
  EXPECT_EQ(layuiRowInt(g->getLayuiJsonFromDataListRow(1).get(), "child_count"), 1);
  EXPECT_EQ(rowTexts(*g, 2), (std::vector<std::string>{"1001", "库存现金"}));
  EXPECT_EQ(rowTexts(*g, 3), (std::vector<std::string>{"1002", "银行存款"}));
  EXPECT_EQ(rowTexts(*g, 7), (std::vector<std::string>{"6602", "管理费用"}));
  TExcel::TLock lock(*g);
  EXPECT_EQ(g->FGrid.getRowCountInMain(), 7);
}
// A flat list pages through the cache: its page count comes from the count the cache stored
// beside the list, and the pager's next button loads the second page's rows.
TEST_F(DataTableBook, AFlatListPagesThroughTheCache) {
  for (int32_t id = 101; id <= 125; ++id) {
    book.indexRow(cs_ac_document_type,
                  "I" + std::to_string(id) + "|E" + std::to_string(6000 + id) + "|T字" + std::to_string(id));
    book.bodyOf(cs_ac_document_type, id, "I" + std::to_string(id));
  }
  const auto g = table("scene=ac_document_type,is_page=1,limit=10,run_now=1,cell:[field:name]");
  book.tick();
  drain();
  std::vector<int32_t> first, second;
  for (int32_t id = 101; id <= 110; ++id) first.push_back(id);
  for (int32_t id = 111; id <= 120; ++id) second.push_back(id);
  EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), first);
  EXPECT_EQ(g->layuiPageCount(), 3);
  EXPECT_EQ(g->LayuiPage(), 1);

  const THtmlVcl next = regionOf("g1_layuipage_next", "g1", hvc_LayuiPage);
  g_htmlVcls->addOrEditVcl(next);
  g_htmlVcls->updateNewUserVclList();
  g->clickEvent(next);
  for (int pass = 0; pass < 4; ++pass) {
    drain();
    book.tick();
  }
  drain();
  EXPECT_EQ(g->LayuiPage(), 2);
  EXPECT_EQ(ids(g->getLayuiDataListJsonArray()), second);
  EXPECT_EQ(g->layuiPageCount(), 3);
  EXPECT_EQ(rowTexts(*g, 2), (std::vector<std::string>{"字111"}));
}
}  // namespace
