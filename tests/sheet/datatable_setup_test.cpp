// The data table's set-up from its description text.
#include "datatable_fixture.h"
#include "net/server_data.h"
#include "support/log_capture.h"

namespace {
class DataTableSetup : public DataTableTest {
 protected:
  // Lists the leaf columns from left to right; a group has no entry of its own here.
  static std::vector<std::string> fields(const TExcel& g) {
    std::vector<std::string> out;
    for (const TLayuiCell* c : g.FLayuiStyle.UseCellList) out.push_back(c->field);
    return out;
  }
  // Each merged area of the current sheet is written as (left column,top row)-(right column,bottom
  // row), counted from 1, so a whole header can be compared as one string.
  static std::string merges(TExcel& g) {
    TExcel::TLock lock(g);
    std::string out;
    for (const TMergerCell& m : g.FGrid.FSheets[size_t(g.FGrid.FSI)].FMergeCell)
      out += "(" + std::to_string(m.area.left) + "," + std::to_string(m.area.top) + ")-(" +
             std::to_string(m.area.right) + "," + std::to_string(m.area.bottom) + ") ";
    return out;
  }
};

TEST_F(DataTableSetup, OneDescriptionWithItsColumnsOptionsHeaderAndSheet) {
  // Many values lie outside their range on purpose. The page sizes mix three separators and keep
  // only 10 and 20: 0 and 200 are out of range and abc is no number. Title size 5 and font size 6
  // are raised to 8, icon size 3 to 7.
  const std::string desc =
      "title_size=5,  title_Bold=1,header_rowheight=30,header_line_height=8,row_count=3,height=24,"
      "limit_list=10/20|0;200;abc,scene=ac_code,where=a=1,cell_font_size=12,"
      "cell:[field:code title:编码 width:80 code_code_format:42 tree:1 fb:1,"
      "field:name  title:名称 fontsize:6 icosize:3 datatype:money textclick-underline:false align:RIGHT,"
      "title:金额 cell:[field:d title:借 datatype:nosuch align:nowhere,field:c title:贷 fontcolor:#FF0000]]";
  const auto g = table(desc);
  const TLayuiStyle& l = g->FLayuiStyle;
  EXPECT_TRUE(l.enable);
  EXPECT_EQ(l.title_size, 8);
  EXPECT_TRUE(l.title_Bold);
  EXPECT_EQ(l.header_line_height, 30) << "below 9: the row height";
  EXPECT_EQ(l.limitList, (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(l.scene, "ac_code");
  EXPECT_EQ(l.cell_font_size, 12);
  // The group adds a second header row, and its two inner columns count while the group itself
  // does not: code, name, d and c make 4.
  EXPECT_EQ(l.header_rows, 2);
  EXPECT_EQ(l.colCount, 4);
  EXPECT_EQ(fields(*g), (std::vector<std::string>{"code", "name", "d", "c"}));
  EXPECT_EQ(l.treeCodeFormat, "") << "the group's own column list starts the format afresh";
  const TLayuiCell& code = *l.UseCellList[0];
  EXPECT_TRUE(code.tree && code.fontBold);
  EXPECT_EQ(code.width, 80);
  EXPECT_EQ(code.fontname, "宋体");
  EXPECT_EQ(code.fontcolor, 0xFF000000u);
  EXPECT_TRUE(code.textClickUnderline);
  const TLayuiCell& name = *l.UseCellList[1];
  EXPECT_EQ(name.fontsize, 8);
  EXPECT_EQ(name.icosize, 7);
  EXPECT_EQ(name.datatype, dt_money);
  EXPECT_FALSE(name.textClickUnderline);
  EXPECT_EQ(name.align, dl_right);
  EXPECT_EQ(l.UseCellList[2]->datatype, dt_text) << "a name that names nothing";
  EXPECT_EQ(l.UseCellList[2]->align, dl_left);
  EXPECT_NE(l.UseCellList[3]->fontcolor, 0xFF000000u);
  // The top-level list keeps the group as its third entry, whereas the list of used columns holds
  // the group's two leaves in its place.
  EXPECT_EQ(l.cells[2]->title, "金额");

  TExcel::TLock lock(*g);
  EXPECT_EQ(g->FGrid.getRowCountInMain(), 5) << "row_count + header rows";
  EXPECT_EQ(g->FGrid.getColCountInMain(), 4);
  EXPECT_EQ(g->FGrid.getFixedRowsInMain(), 2);
  EXPECT_EQ(g->FGrid.getRowHeightInMain(1), 30);
  EXPECT_EQ(g->FGrid.getRowHeightInMain(2), 30);
  // Columns 1 and 2 have no group, so their titles reach down over both header rows; the group's
  // title spans columns 3 and 4 in the first row only.
  EXPECT_EQ(merges(*g), "(1,1)-(1,2) (2,1)-(2,2) (3,1)-(4,1) ");
  // A merged title stands in the first cell of its area, and the cells it covers stay empty.
  EXPECT_EQ(rowTexts(*g, 1), (std::vector<std::string>{"编码", "名称", "金额", ""}));
  EXPECT_EQ(rowTexts(*g, 2), (std::vector<std::string>{"", "", "借", "贷"}));
  const TCell* head = g->FGrid.getCellInMain(1, 2, false);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->textAlign, dl_center);
  EXPECT_EQ(head->fontSize, 8);
  EXPECT_TRUE(head->getOnOff(kCellBold));
}

TEST_F(DataTableSetup, EdgeCasesOfTheDescription) {
  struct TCase {
    const char* name;
    std::string desc;
    std::function<void(TExcel&)> check;
  };
  // Two entries need the order of the text: a group's column list clears the code format, so one
  // read after the last group remains. Square brackets delimit the column lists, which is why a
  // value writes them as braces.
  const TCase cases[] = {
      {"header line height of 9 or more is its own", "header_rowheight=30,header_line_height=20,cell:[field:a]",
       [](TExcel& g) { EXPECT_EQ(g.FLayuiStyle.header_line_height, 20); }},
      {"no page size in range: the defaults", "limit_list=0,cell:[field:a]",
       [](TExcel& g) { EXPECT_EQ(g.FLayuiStyle.limitList, (std::vector<int32_t>{5, 10, 15, 20, 30, 50})); }},
      {"a ] before the column list: no columns", "where=x]1,cell:[field:a,field:b]",
       [](TExcel& g) {
         // Without any column there is still one header row.
         EXPECT_EQ(g.FLayuiStyle.colCount, 0);
         EXPECT_EQ(g.FLayuiStyle.header_rows, 1);
       }},
      {"nested groups: header rows sum, the next column at the fourth",
       "cell:[title:G cell:[title:H cell:[field:a,field:b],field:c],field:d title:D]",
       [this](TExcel& g) {
         EXPECT_EQ(g.FLayuiStyle.header_rows, 3);
         EXPECT_EQ(fields(g), (std::vector<std::string>{"a", "b", "c", "d"}));
         // Group G covers columns 1 to 3 in row 1 and H columns 1 and 2 in row 2. Column c starts
         // under G and fills rows 2 and 3, and d, outside both groups, takes all three rows.
         EXPECT_EQ(merges(g), "(1,1)-(3,1) (1,2)-(2,2) (3,2)-(3,3) (4,1)-(4,3) ");
       }},
      {"a group takes the first title of its whole text", "cell:[cell:[field:a title:inner] title:outer]",
       [](TExcel& g) { EXPECT_EQ(g.FLayuiStyle.cells[0]->title, "inner]"); }},
      {"the code format holds when no group follows", "cell:[title:G cell:[field:a],field:b code_code_format:42]",
       [](TExcel& g) { EXPECT_EQ(g.FLayuiStyle.treeCodeFormat, "42"); }},
      {"tree_code_style stands in", "cell:[field:b tree_code_style:-]",
       [](TExcel& g) { EXPECT_EQ(g.FLayuiStyle.treeCodeFormat, "-"); }},
      {"braces become brackets inside a leaf", "cell:[field:a data_format:{x}]",
       [](TExcel& g) { EXPECT_EQ(g.FLayuiStyle.UseCellList[0]->dataformat, "[x]"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The page is dropped with its grids, so no setting of one description reaches the next case.
    current.reset();
    pages.clear();
    const auto g = table(c.desc);
    c.check(*g);
  }
}

TEST_F(DataTableSetup, FixedColumnsAreLimitedToTheColumns) {
  openPage("main.html");
  // Five fixed columns are cut to the three there are, and the -1 given to the second table below
  // becomes 0. Its two right columns fit and stay.
  element("g1")->addCurStyle("fixed-cols", "5");
  element("g2")->addCurStyle("fixed-right-cols", "2");
  g_domTree.findDomInTree("g2")->addCurStyle("fixed-cols", "-1");
  const std::string three = "cell:[field:a,field:b,field:c]";
  for (const char* id : {"g1", "g2"}) {
    const auto g = bind(id);
    g->Layuiinit(three, false);
  }
  // The grids are read only after the commands posted by the set-up have been applied.
  drain();
  const auto g1 = gridOf("g1"), g2 = gridOf("g2");
  EXPECT_EQ(g1->FGrid.getFixedLeftColsInMain(), 3);
  EXPECT_EQ(g1->FGrid.getFixedRightColsInMain(), 0);
  EXPECT_EQ(g2->FGrid.getFixedLeftColsInMain(), 0);
  EXPECT_EQ(g2->FGrid.getFixedRightColsInMain(), 2);
}

TEST_F(DataTableSetup, WidthsWaitForTheDrawnWidthThenShareIt) {
  const auto g = table("cell:[field:a width:50,field:b,field:c]");
  {
    TExcel::TLock lock(*g);
    EXPECT_TRUE(g->FLayuiColWidthPending) << "not laid out yet";
    // Column 1 keeps its 50, which leaves 305 for two columns: 152 each, and the odd pixel goes to
    // the last one, making 153.
    g->FExcelStyle.b.CellsWidthDraw = 355;
    g->accountLayuiTableColWidth();
    EXPECT_FALSE(g->FLayuiColWidthPending);
    EXPECT_EQ(g->FGrid.getColWidthInMain(1), 50);
    EXPECT_EQ(g->FGrid.getColWidthInMain(2), 152);
    EXPECT_EQ(g->FGrid.getColWidthInMain(3), 153);
    // The fixed 50 alone exceeds 30, so nothing is left to share and the open columns fall back to
    // their least width of 40.
    g->FExcelStyle.b.CellsWidthDraw = 30;
    g->accountLayuiTableColWidth();
    EXPECT_EQ(g->FGrid.getColWidthInMain(2), 40) << "fixed widths above the drawn width";
    EXPECT_EQ(g->FGrid.getColWidthInMain(3), 40);
  }
  // The layout pass computes them once the grid has a width.
  g->FExcelStyle.b.CellsWidthDraw = 0;
  // The grid is put back into the state of a table without a drawn width, so that the layout pass
  // itself has to finish the job.
  g->FLayuiColWidthPending = true;
  cycle();
  TExcel::TLock lock(*g);
  EXPECT_FALSE(g->FLayuiColWidthPending);
  // The width the layout gives is not fixed here, so the check only asks for more than the
  // fallback of 40.
  EXPECT_GT(g->FGrid.getColWidthInMain(2), 40);
}

TEST_F(DataTableSetup, TellsThePageAndLoadsTheFirstPage) {
  TLogCapture log;
  openPage("main.html");
  // The page functions are defined before the table is built, because the set-up already calls the
  // first of them.
  current->define("OnLayuiInitDone");
  current->define("OnLayuiFirstDrawDone");
  source->rows["ac_code"] = {sourceRow({{"id", 1}, {"code", "1001"}, {"level", 1}})};
  const auto g = table("scene=ac_code,where=k=v,run_now=1,cell:[field:code]");
  // The first-draw call is not expected yet: it waits in the queue for a layout pass.
  EXPECT_EQ(current->callNames(), (std::vector<std::string>{"OnLayuiInitDone"}));
  EXPECT_EQ(log.On("凭证列表查询"), (std::vector<std::string>{"Layuiinit call OnLayuiInitDone scene=ac_code where=k=v"}));
  // Only the first "=" separates name and value, so the condition is the whole k=v. The
  // description names no page size, and the request then carries limit=0.
  EXPECT_EQ(source->requests(), (std::vector<std::string>{"ac_code page=1 limit=0 where=k=v"}));
  EXPECT_EQ(g->getLayuiDataListCount(), 1);
  cycle();  // the queued first-draw call runs after the layout pass
  EXPECT_EQ(current->callNames(), (std::vector<std::string>{"OnLayuiInitDone", "OnLayuiFirstDrawDone"}));
}

TEST_F(DataTableSetup, ANamedCallInsteadOfTheCache) {
  // The call's parameters come from several places: seller and shop from the current shop, the
  // user and the accounting month and year from the source, page and size from the table, with the
  // condition q=1 appended as it stands.
  changeCurrentShop([](TShop& shop) {
    shop.id = 12;
    shop.seller_id = 7;
  });
  source->user = 99;
  source->userValues = {{"cur_month", "3"}, {"cur_year", "2026"}};
  table("df=listVouchers,scene=ac_code,run_now=1,limit=20,where=q=1,cell:[field:a]");
  EXPECT_EQ(source->calls(), (std::vector<std::string>{
                                 "listVouchers?seller_id=7&shop_id=12&user_id=99&workmonth=3&year=2026&page=1&limit=20&q=1"}));
  EXPECT_TRUE(source->requests().empty()) << "no cache request with a named call";
  // The current shop outlives this test, so it is put back to its initial state for the ones that
  // follow.
  changeCurrentShop([](TShop& shop) { shop.init(); });
}
}  // namespace
