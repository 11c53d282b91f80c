// Grid built-ins from a script over a real grid: the command each setter posts, the answers
// of the getters from the drawn frame, report recalculation, table files, and what happens
// without a grid.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "datatable_fixture.h"
#include "page/host/host_seams.h"
#include "sheet/grid/excel_report.h"
#include "support/log_capture.h"
#include "builtins/builtins.h"
#include "support/script_fixture.h"

namespace {
// Puts a script page on top of the data-table fixture. run() executes a call inside f and suits
// literal arguments; runCalls() uses g, where page calls among the arguments are executed, so
// mark() can show whether a built-in evaluated its arguments.
class GridBuiltinsTest : public DataTableTest {
 protected:
  TTestPage page;
  std::unique_ptr<TScriptTestEnv> env;
  TFunction* f = nullptr;
  TFunction* g = nullptr;  // runs the page calls among its arguments

  void SetUp() override {
    DataTableTest::SetUp();
    env = std::make_unique<TScriptTestEnv>(&page);
    f = page.addFunction("static function f() {", {});
    g = page.addFunction("function g() {", {});
    // The probe: running it leaves a trace in page.lastLookupText, which the tests clear
    // beforehand and inspect afterwards.
    page.addFunction("function mark() {", {"return 5;"});
    registerScriptBuiltins();
    openPage("main.html");
  }
  void TearDown() override {
    // Reverse order of SetUp: the script environment was built on top of the base fixture, so it
    // goes first.
    env.reset();
    DataTableTest::TearDown();
  }
  std::string run(const std::string& text) { return runOne(f, text); }
  std::string runCalls(const std::string& text) { return runOne(g, text); }
};

// The posted command as "mode ints|flag|text", enough to tell the setters apart.
std::string describe(const TSytleChangeLink& c) {
  // Shows the mode, four integers, the first flag and two strings; commands that differ elsewhere
  // compare equal. The second string is added only when it is not empty, so an empty one looks the
  // same as none. Setting cell 2,3 to "12" ends in "2,3,0,0|0|cell_value|12".
  return std::to_string(int(c.mode)) + " " + std::to_string(c.int32[0]) + "," + std::to_string(c.int32[1]) + "," +
         std::to_string(c.int32[2]) + "," + std::to_string(c.int32[3]) + "|" + (c.bool_[0] ? "1" : "0") + "|" +
         c.strArr[0] + (c.strArr[1].empty() ? "" : "|" + c.strArr[1]);
}
// Builds the expected text through describe() as well, so the tables below name modes by their
// constants and never spell out a number. Omitted integers are zero: {30} reads "30,0,0,0".
std::string cmd(TSytleChangeLinkMode mode, std::array<int32_t, 4> ints = {}, bool flag = false,
                const std::string& text = "", const std::string& text2 = "") {
  TSytleChangeLink c;
  c.mode = mode;
  std::copy(ints.begin(), ints.end(), c.int32.begin());
  c.bool_[0] = flag;
  c.strArr[0] = text;
  c.strArr[1] = text2;
  return describe(c);
}
std::vector<std::string> describeAll(const std::vector<TSytleChangeLink>& commands) {
  std::vector<std::string> out;
  for (const TSytleChangeLink& c : commands) out.push_back(describe(c));
  return out;
}

// Records the report calls the grid hands on.
class TRecordingReport : public TExcelReportDriver {
 public:
  // Holds a reference to the test's own vector, so that vector has to outlive every driver made
  // from it.
  explicit TRecordingReport(std::vector<std::string>& calls) : FCalls(calls) {}
  void AccountPlusTableCallBack(TExcel&, const std::string&, const std::string&, const std::string&) override {}
  void clearWorkPeriodEvalCache() override {}
  void releaseWorkPeriodSnapCtx() override {}
  // Records the plan and the period without calculating. to_string promotes the 8-bit monthID to
  // int, so 24 is printed as a number and not as a character.
  void calcTable(TExcel&, int32_t plusId, uint8_t monthID, const std::string&) override {
    FCalls.push_back("calc " + std::to_string(plusId) + " " + std::to_string(monthID));
  }
  void notifyAccountFunctionDone(TExcel&) override { FCalls.push_back("done"); }

 private:
  std::vector<std::string>& FCalls;
};

TEST_F(GridBuiltinsTest, SettersPostOneCommandEach) {
  // 6 rows by 12 columns; the 12 returns in the excelSelectRow case, whose selection runs from
  // column 1 to the last column.
  sizedGrid(6, 12);
  // Missing arguments are treated differently: ExcelSetRows() posts nothing, while
  // ExcelShowTopToolBar() posts false. "5x" is not read as 5 but posts 0, the number of tool bar
  // lines is held between 0 and 1 (5 becomes 1, -2 becomes 0), and flags accept just 1, not 2 or
  // "true". excelSelectCell takes row then column but posts column first, so (3, 2) becomes {2, 3,
  // 2, 3}.
  struct Case {
    const char* call;
    std::vector<std::string> posted;
  } cases[] = {
      {"ExcelSetRows(30)", {cmd(scm_setRows, {30})}},
      {"ExcelSetCols(\"8\")", {cmd(scm_setCols, {8})}},
      {"ExcelSetFixedRows(2)", {cmd(scm_setFixedRows, {2})}},
      {"ExcelSetFixedCols(\"5x\")", {cmd(scm_setFixedCols, {0})}},
      {"ExcelSetRows()", {}},
      {"ExcelDeleteCol(3)", {cmd(scm_deletecol, {3})}},
      {"ExcelDeleteRow(4)", {cmd(scm_deleterow, {4})}},
      {"ExcelSetTopToolIcoButton()", {cmd(scm_TopToolIcoButtonUpdate)}},
      {"ExcelSetTopToolIcoButton(\"b:bold\")", {cmd(scm_TopToolIcoButtonUpdate, {}, false, "b:bold")}},
      {"ExcelShowTopToolBar(1)", {cmd(scm_setTopToolBarVisible, {}, true)}},
      {"ExcelShowTopToolBar(\"true\")", {cmd(scm_setTopToolBarVisible, {}, false)}},
      {"ExcelShowTopToolBar()", {cmd(scm_setTopToolBarVisible, {}, false)}},
      {"ExcelSetTopToolBarHeight(40)", {cmd(scm_setTopToolBarHeight, {40})}},
      {"ExcelSetTopToolBarLines(5)", {cmd(scm_setTopToolBarLines, {1})}},
      {"ExcelSetTopToolBarLines(-2)", {cmd(scm_setTopToolBarLines, {0})}},
      {"ExcelSetTopToolBarLines(0)", {cmd(scm_setTopToolBarLines, {0})}},
      {"ExcelNotShowCellFunction(1)", {cmd(scm_setShowCellFunction, {}, true)}},
      {"ExcelNotShowCellFunction()", {cmd(scm_setShowCellFunction, {}, false)}},
      {"ExcelSelectRowHeight(33)", {cmd(scm_setSelectAreaRowHeight, {33})}},
      {"ExcelSelectColWidth(90)", {cmd(scm_setSelectAreaColWidth, {90})}},
      {"ExcelReadOnly(1)", {cmd(scm_excelReadOnly, {}, true)}},
      {"ExcelReadOnly(2)", {cmd(scm_excelReadOnly, {}, false)}},
      {"excelScrollToRow(17)", {cmd(scm_scrollToRow, {17})}},
      {"excelSelectCell(3)", {}},
      {"excelSelectCell(3, 2)", {cmd(scm_setSelectArea, {2, 3, 2, 3})}},
      {"excelSelectRow(4)", {cmd(scm_setSelectArea, {1, 4, 12, 4})}},
      {"ExcelSetDataInfo(\"\")", {}},
      {"ExcelSetBorderInfo(\"\")", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.call), "") << c.call;
    // Taking the queue also empties it, so each case is compared with its own commands alone.
    EXPECT_EQ(describeAll(takeQueued()), c.posted) << c.call;
  }
}

TEST_F(GridBuiltinsTest, GettersReadTheDrawnFrame) {
  const auto grid = sizedGrid(7, 4);
  EXPECT_EQ(run("ExcelRows()"), "7");
  EXPECT_EQ(run("ExcelCols()"), "4");
  EXPECT_EQ(run("ExcelFixedRows()"), std::to_string(grid->FixedRows()));
  EXPECT_EQ(run("ExcelFixedCols()"), std::to_string(grid->FixedCols()));
  // A setter only posts: the count is the old one until the command is applied and drawn.
  run("ExcelSetRows(30)");
  EXPECT_EQ(run("ExcelRows()"), "7");
  cycle();
  EXPECT_EQ(run("ExcelRows()"), "30");

  // Written straight into the grid, so it needs a cycle before a getter can see it. The spaces
  // around the value, and those around the element name in the call below, are trimmed.
  grid->setCellValue(2, 3, "  汇总 ");
  cycle();
  EXPECT_EQ(run("getExcelCellValue(\" g1 \", 2, 3)"), "汇总");
  // Rows and columns count from 1, so 0 is refused. A blank or unknown element name, a missing
  // column and an unknown info key also answer with an empty string and raise no error.
  for (const char* call : {"getExcelCellValue(\"g1\", 0, 3)", "getExcelCellValue(\"g1\", 2, 0)",
                           "getExcelCellValue(\" \", 2, 3)", "getExcelCellValue(\"g2\", 2, 3)",
                           "getExcelCellValue(\"g1\", 2)", "ExcelDataInfo(\"\")", "ExcelBorderInfo(\"\")",
                           "ExcelDataInfo(\"no_such_key\")"})
    EXPECT_EQ(run(call), "") << call;
}

TEST_F(GridBuiltinsTest, WithoutAGridNothingHappens) {
  for (const char* call : {"ExcelRows()", "ExcelCols()", "ExcelFixedRows()", "ExcelFixedCols()",
                           "ExcelDataInfo(\"name\")", "ExcelBorderInfo(\"left_width\")", "ExcelToPDF(\"/tmp/x.pdf\")"})
    EXPECT_EQ(run(call), "") << call;
  // These two getters answer "0" without a grid, unlike the ones above, which answer with an empty
  // string.
  EXPECT_EQ(run("ExcelSelectFirstRowHeight()"), "0");
  EXPECT_EQ(run("ExcelSelectFirstColWidth()"), "0");
  for (const char* call : {"ExcelSetCols(4)", "ExcelDeleteRow(1)", "ExcelShowTopToolBar(1)", "excelSelectRow(2)",
                           "ExcelReadOnly(1)", "ExcelSetDataInfo(\"name:x\")"})
    EXPECT_EQ(run(call), "") << call;
  EXPECT_TRUE(takeQueued().empty());

  // The count setters look for the grid before running their arguments; the others after.
  for (const char* setter : {"ExcelSetRows", "ExcelSetCols", "ExcelSetFixedRows", "ExcelSetFixedCols"}) {
    // Cleared on each pass, so a trace left by one setter cannot be charged to the next.
    page.lastLookupText.clear();
    runCalls(std::string(setter) + "(mark())");
    EXPECT_EQ(page.lastLookupText, "") << setter << " ran its argument without a grid";
  }
  page.lastLookupText.clear();
  runCalls("ExcelDeleteRow(mark())");
  // The counterpart: ExcelDeleteRow does run mark() although there is no grid to delete from.
  EXPECT_NE(page.lastLookupText, "");
}

TEST_F(GridBuiltinsTest, CellsRowsAndTableFiles) {
  const auto grid = sizedGrid(5, 5);
  // setExcelCellData trims its field name but setExcelRowInfo passes " font_size" on with the
  // space. A call without a field name posts nothing, and OpenWQFFile needs its second argument to
  // be present, whatever its value: "true" posts the command with the flag off.
  struct Case {
    const char* call;
    std::vector<std::string> posted;
  } cases[] = {
      {"setExcelCellData(2, 3)", {}},
      {"setExcelCellData(2, 3, \" font_name \")", {cmd(scm_setCellInfo, {2, 3}, false, "font_name", "")}},
      {"setExcelCellData(2, 3, \"cell_value\", \"12\")", {cmd(scm_setCellInfo, {2, 3}, false, "cell_value", "12")}},
      {"setExcelRowInfo(4)", {}},
      {"setExcelRowInfo(4, \" font_size\", \"14\")", {cmd(scm_setRowInfo, {4}, false, " font_size", "14")}},
      {"OpenWQFFile(\"/t/a.wqf\")", {}},
      {"OpenWQFFile(\"/t/a.wqf\", \"true\")", {cmd(scm_openWqfFile, {}, false, "/t/a.wqf")}},
      {"OpenWQFFile(\"/t/a.wqf\", 1)", {cmd(scm_openWqfFile, {}, true, "/t/a.wqf")}},
      {"SavePlusFile(\"excel_plus_name=t&plus_id=3\", 0)", {}},
      {"SavePlusFile(\"excel_plus_name=t&plus_id=3\", \"true\")", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.call), "") << c.call;
    EXPECT_EQ(describeAll(takeQueued()), c.posted) << c.call;
  }
  // SavePlusFile with a second argument other than 1 is silent even when a grid exists: no command
  // and no toast.
  EXPECT_TRUE(toasts.empty());

  {
    // The name is written under the grid's lock, and the block ends that lock before the script
    // call reads the name.
    TExcel::TLock g(*grid);
    grid->FGrid.FFileName = "/t/报表.wqf";
  }
  EXPECT_EQ(run("getCurWqfFileName()"), "/t/报表.wqf");
  // An empty dialog answer stands for no file chosen, which the built-in reports as a message and
  // not as an empty string.
  dialogAnswer = "";
  EXPECT_EQ(run("OpenTableFile()"), "没有选择文件");
}

TEST_F(GridBuiltinsTest, TableFileBuiltinsWithoutAGrid) {
  TLogCapture lines;
  // LogLevel is shared by the whole program, so the old value is kept and put back once the log
  // lines have been checked.
  const uint8_t level = LogLevel.load();
  LogLevel = 2;
  EXPECT_EQ(run("SavePlusFile(\"excel_plus_name=t\", 0)"), "");
  EXPECT_TRUE(toasts.empty());
  // With 1 the missing grid is reported to the user by a toast; the call with 0 above stays quiet.
  // The log line is written once over both calls.
  EXPECT_EQ(run("SavePlusFile(\"excel_plus_name=t\", 1)"), "");
  EXPECT_EQ(toasts, std::vector<std::string>{"表格尚未就绪，请稍后重试/2/3"});
  EXPECT_EQ(lines.On("报表右键"), std::vector<std::string>{"SavePlusFile curExcel=nil"});
  LogLevel = level;
  for (const char* call : {"getCurWqfFileName()", "OpenTableFile()", "setExcelCellData(1, 1, \"cell_value\", 2)",
                           "OpenWQFFile(\"/t/a.wqf\", 1)", "saveWqfFile(\"/t/a.wqf\", 0)"})
    EXPECT_EQ(run(call), "") << call;
  EXPECT_TRUE(takeQueued().empty());
  page.lastLookupText.clear();
  runCalls("ExcelInit(mark())");
  EXPECT_EQ(page.lastLookupText, "") << "the option text runs only with a grid";
}

TEST_F(GridBuiltinsTest, AccountFunctionComputesOnlyForReportPeriods) {
  std::vector<std::string> report;
  SetExcelReportDriverFactory([&report](TExcel&) { return std::make_unique<TRecordingReport>(report); });
  // Clears the factory on every way out, including a failed ASSERT. The factory captures the local
  // report vector by reference and would otherwise dangle; since reset is declared after report,
  // it is destroyed first.
  struct Reset {
    ~Reset() { SetExcelReportDriverFactory(nullptr); }
  } reset;
  current->define("OnExcelAccountFunctionDone");
  // Without a grid the page still hears that the calculation is over.
  EXPECT_EQ(run("ExcelAccountFunction(7, 3)"), "");
  // The notice to the page is a queued script event, so it is visible in callNames() only after
  // the queue has run.
  runJsEvents();
  EXPECT_EQ(current->callNames(), std::vector<std::string>{"OnExcelAccountFunctionDone"});
  EXPECT_TRUE(report.empty());

  // A grid made before any report driver was there, or one already freed, cannot calculate:
  // the page hears the end all the same instead of waiting with its ring up.
  SetExcelReportDriverFactory(nullptr);
  sizedGrid(3, 3);
  run("ExcelAccountFunction(7, 3)");
  runJsEvents();
  // callNames() keeps growing through the test: one notice without a grid, a second for the grid
  // without a driver, a third for the freed grid.
  EXPECT_EQ(current->callNames().size(), 2u) << "a grid without a driver left the page waiting";
  SetExcelReportDriverFactory([&report](TExcel&) { return std::make_unique<TRecordingReport>(report); });
  sizedGrid(3, 3)->dispose();
  run("ExcelAccountFunction(7, 3)");
  runJsEvents();
  EXPECT_EQ(current->callNames().size(), 3u) << "a freed grid left the page waiting";
  EXPECT_TRUE(report.empty());

  // A new grid, made while the factory is installed, so this one does have a driver.
  sizedGrid(3, 3);
  // The cases sit on both sides of the accepted periods: 1 and 12, 21 and 24, 31 and 32 calculate,
  // while 0, 13, 20, 25 and 33 go straight to "done". A missing period counts as refused, but an
  // unreadable plan id becomes 0 and is still calculated.
  struct Case {
    const char* args;
    const char* call;
  } cases[] = {{"7, 24", "calc 7 24"}, {"7, 1", "calc 7 1"},   {"7, 12", "calc 7 12"}, {"7, 21", "calc 7 21"},
               {"7, 31", "calc 7 31"}, {"7, 32", "calc 7 32"}, {"7, 13", "done"},      {"7, 20", "done"},
               {"7, 25", "done"},      {"7, 33", "done"},      {"7, 0", "done"},       {"7, -1", "done"},
               {"7", "done"},          {"\"x\", 5", "calc 0 5"}};
  for (const Case& c : cases) {
    report.clear();
    run(std::string("ExcelAccountFunction(") + c.args + ")");
    // Compares the whole list, so a calculated period must not add a "done" of its own, and a
    // refused one must not start a calculation.
    EXPECT_EQ(report, std::vector<std::string>{c.call}) << c.args;
  }
}

TEST_F(GridBuiltinsTest, ParentCodeAndScriptEditor) {
  TLogCapture lines;
  const uint8_t level = LogLevel.load();
  LogLevel = 2;
  // With the format "42" the first level has four digits and the next ones two, so 10020101 splits
  // into 1002, 01 and 01 and loses its last two digits. Without a format the code is cut at its
  // last dash. A top-level code has no parent and gives an empty string.
  struct Case {
    const char* args;
    const char* parent;
  } cases[] = {{"\"100201\", \"42\"", "1002"}, {"\"1002\", \"42\"", ""},       {"\"10020101\", \"42\"", "100201"},
               {"\"a-b-c\"", "a-b"},          {"\"1002\"", ""},                {"\"12-3\", \"\"", "12"}};
  for (const Case& c : cases) {
    lines.Clear();
    EXPECT_EQ(run(std::string("getParentCode(") + c.args + ")"), c.parent) << c.args;
    const std::vector<std::string> logged = lines.On("ac_code_add");
    ASSERT_EQ(logged.size(), 1u) << c.args;
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(logged[0].rfind("[AcCode] GetParentCode in=", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find(std::string(" out=") + c.parent), std::string::npos) << logged[0];
  }
  lines.Clear();
  EXPECT_EQ(run("getParentCode()"), "");
  // A call without a code returns before anything is logged.
  EXPECT_TRUE(lines.On("ac_code_add").empty());
  LogLevel = level;

  std::vector<std::string> keys;
  run("openJavascriptEditBox(\"k1\")");  // uninstalled: nothing
  // The hook captures the local vector by reference, so it is removed again before the test ends.
  // The call without a key does not reach it.
  SetScriptActionEditorHook([&keys](const std::string& key) { keys.push_back(key); });
  run("openJavascriptEditBox()");
  run("openJavascriptEditBox(\"voucher_save\")");
  SetScriptActionEditorHook(nullptr);
  EXPECT_EQ(keys, std::vector<std::string>{"voucher_save"});
}

TEST_F(GridBuiltinsTest, DataTableReads) {
  struct Case {
    const char* call;
    const char* answer;
  };
  // The default depends on the kind of answer: counts and flags give "0", texts an empty string,
  // and a row index "-1", because 0 is a valid index.
  const Case noGrid[] = {{"getLayuiDataListCount()", "0"},
                         {"getLayuiShowListCount()", "0"},
                         {"getLayuiHeaderRowCount()", "0"},
                         {"getLayuiDataForJsonString()", ""},
                         {"getLayuiFieldValueFromDataListRow(0, \"id\")", ""},
                         {"excelRowIndexToLayuiShowIndex(3)", "-1"},
                         {"LayuiHaveRowChecked()", "0"},
                         {"LayuiChexckRowsId(1)", ""},
                         {"LayuiDirectChildTextExists(0, \"a\")", "0"}};
  for (const Case& c : noGrid) EXPECT_EQ(run(c.call), c.answer) << "no grid: " << c.call;

  // A plain grid: no rows, but the text form is still an empty list.
  sizedGrid(8, 3);
  const Case plain[] = {{"getLayuiDataListCount()", "0"},
                        {"getLayuiShowListCount()", "0"},
                        {"getLayuiHeaderRowCount()", "0"},
                        {"getLayuiDataForJsonString()", "[]"},
                        {"excelRowIndexToLayuiShowIndex(3)", "-1"}};
  for (const Case& c : plain) EXPECT_EQ(run(c.call), c.answer) << "plain grid: " << c.call;

  const auto grid = sizedGrid(8, 3);
  // Two header rows put the first data row at Excel row 3. Hence in the table below rows 3 and 5
  // map to indexes 0 and 2, while 2 (header) and 6 (past the last row) give -1.
  makeLayui(*grid, 2, {{"id"}, {"text"}, {"num"}});
  grid->appendLayuiDataRow({{"id", 1}, {"text", "a"}, {"num", 12}, {"check", 1}, {"client_sn", "900"}});
  grid->appendLayuiDataRow({{"id", 2}, {"text", "b"}, {"num", "1.5"}, {"check", 2}});
  grid->appendLayuiDataRow({{"id", 3}, {"text", "c"}, {"num", "word"}});
  // The rows above went into the data list; this call fills the show list, which the show-list
  // getters read.
  grid->AccountShowList();
  // The fallback argument stands in for a missing field, not for a bad row: row -1 answers empty
  // despite "dflt". The integer getter does not round, so "1.5" and "word" give 0. Field "E", in
  // either case, reads client_sn. The child-text search trims its text, respects case and returns
  // the id of the match; naming that id as third argument leaves the row out, so "b" with 2 gives
  // 0.
  const Case table[] = {
      {"getLayuiDataListCount()", "3"},
      {"getLayuiShowListCount()", "3"},
      {"getLayuiHeaderRowCount()", "2"},
      {"getLayuiFieldValueFromDataListRow(0, \"num\")", "12"},
      {"getLayuiFieldValueFromDataListRow(\"x\", \"num\")", ""},
      {"getLayuiFieldValueFromDataListRow(3, \"num\")", ""},
      {"getLayuiFieldValueFromDataListRow(0, \"\")", ""},
      {"getLayuiFieldValueFromDataListRow(0)", ""},
      {"getLayuiFieldValueFromDataListRow(0, \"none\")", ""},
      {"getLayuiFieldValueFromShowListRow(0, \"E\")", "900"},
      {"getLayuiFieldValueFromShowListRow(0, \"e\")", "900"},
      {"getLayuiFieldValueFromShowListRow(1, \"none\", \"dflt\")", "dflt"},
      {"getLayuiFieldValueFromShowListRow(-1, \"text\", \"dflt\")", ""},
      {"getLayuiFieldIntegerFromShowListRow(0, \"num\")", "12"},
      {"getLayuiFieldIntegerFromShowListRow(1, \"num\")", "0"},
      {"getLayuiFieldIntegerFromShowListRow(2, \"num\")", "0"},
      {"getLayuiFieldIntegerFromShowListRow(2, \"none\", \"7\")", "7"},
      {"excelRowIndexToLayuiShowIndex(3)", "0"},
      {"excelRowIndexToLayuiShowIndex(5)", "2"},
      {"excelRowIndexToLayuiShowIndex(2)", "-1"},
      {"excelRowIndexToLayuiShowIndex(6)", "-1"},
      {"excelRowIndexToLayuiShowIndex(0)", "-1"},
      {"excelRowIndexToLayuiShowIndex()", "-1"},
      // "check" 2 counts as checked but is not listed; the flag does not change the list.
      {"LayuiHaveRowChecked()", "1"},
      {"LayuiChexckRowsId()", "1"},
      {"LayuiChexckRowsId(1)", "1"},
      {"LayuiChexckRowsId(\"TRUE\")", "1"},
      {"LayuiDirectChildTextExists(0, \" b \")", "2"},
      {"LayuiDirectChildTextExists(0, \"b\", 2)", "0"},
      {"LayuiDirectChildTextExists(0, \"a\", 0, \" none \")", "1"},
      {"LayuiDirectChildTextExists(0, \"B\")", "0"},
      {"LayuiDirectChildTextExists(0)", "0"},
  };
  for (const Case& c : table) EXPECT_EQ(run(c.call), c.answer) << c.call;
  // Parsing with exceptions off turns bad text into a discarded value, so the ASSERT below fails
  // cleanly instead of the parser throwing.
  const auto rows = nlohmann::ordered_json::parse(run("getLayuiDataForJsonString()"), nullptr, false);
  ASSERT_TRUE(rows.is_array());
  EXPECT_EQ(rows.size(), 3u);

  // Data-list rows count from 0, and the number 5 is read back as the text "5".
  run("setLayuiFieldValueToDataListRow(1, \"text\", 5)");
  EXPECT_EQ(grid->getLayuiFieldValueFromDataListRow(1, "text"), "5");
  run("setLayuiFieldValueToShowListRow(2, \"text\", \"C\")");
  EXPECT_EQ(grid->getLayuiFieldValueFromShowListRow(2, "text", ""), "C");
  run("setLayuiFieldValueToDataListRow(7, \"text\", \"x\")");  // out of range: nothing
  run("setLayuiFieldValueToDataListRow(0, \"\", \"x\")");
  EXPECT_EQ(run("getLayuiDataListCount()"), "3");
}

TEST_F(GridBuiltinsTest, ReShowAsksForTheCurrentPageOnlyWithAGrid) {
  page.lastLookupText.clear();
  runCalls("LayuiReShowCurPage(mark())");
  EXPECT_EQ(page.lastLookupText, "") << "arguments run only with a grid";
  table("scene=ac_code,cell:[field:code,field:title]");
  // Counted after table(), so requests made while the table is set up do not disturb the
  // comparison.
  const size_t before = source->requests().size();
  run("LayuiReShowCurPage(1)");
  EXPECT_EQ(source->requests().size(), before + 1);
}

TEST_F(GridBuiltinsTest, QueryLooksForTheExcelElementFirst) {
  TLogCapture lines;
  const uint8_t level = LogLevel.load();
  LogLevel = 2;
  run("queryInLayuiTable(\"code=1\")");
  sizedGrid(3, 3);
  run("queryInLayuiTable(\"code=2\")");
  // Adds a grid under the element name "excel". From here the query picks it over g1, although g1
  // still exists.
  bind("excel");
  run("queryInLayuiTable()");
  LogLevel = level;
  // "code=1" has six characters, hence len=6, and a missing argument logs len=0. Without a grid
  // there is just the first line, since no LayuiQuery follows.
  EXPECT_EQ(lines.On("凭证列表查询"),
            // A search is the user's: the where clause's length only.
            (std::vector<std::string>{"queryInLayuiTable excel=nil where=<len=6>",
                                      "queryInLayuiTable where=<len=6> excel=g1", "LayuiQuery scene= where=<len=6>",
                                      "queryInLayuiTable where=<len=0> excel=excel", "LayuiQuery scene= where=<len=0>"}));
}

// A small account tree: 1 over 2, 3 alone, 4 over 5.
const char* const kTreeRows[] = {
    R"({"id":1,"code":"1001","text":"现金","level":1,"excepand":1,"child_count":1})",
    R"({"id":2,"code":"100101","text":"人民币","level":2,"parent_id":1})",
    R"({"id":3,"code":"1002","text":"银行","level":1,"child_count":0})",
    R"({"id":4,"code":"2001","text":"借款","level":1,"excepand":1,"child_count":1})",
    R"({"id":5,"code":"200101","text":"短期","level":2,"parent_id":4})",
};

TEST_F(GridBuiltinsTest, DataTableRowEdits) {
  struct Case {
    const char* call;
    std::vector<int32_t> ids;  // the data list afterwards
    const char* text2;         // "text" of row 2 afterwards
  };
  const std::vector<int32_t> all = {1, 2, 3, 4, 5};
  // Deleting 1 takes its child 2 along, whereas deleting 2 and 5 leaves their parents 1 and 4. The
  // added row 6 names 3 as parent and lands directly after it, not at the end. Empty or missing
  // arguments leave the list as it was.
  const Case cases[] = {
      {R"(layuiTableUpdateRow("{\"id\":2,\"code\":\"100101\",\"text\":\"美元\",\"level\":2,\"parent_id\":1}"))", all,
       "美元"},
      {"layuiTableUpdateRow(\"\")", all, "人民币"},
      {"layuiTableDeleteRowById(1)", {3, 4, 5}, ""},
      {"layuiTableDeleteRowById(\"\")", all, "人民币"},
      {"layuiTableDeleteRowById()", all, "人民币"},
      {"LayuiTableDeleteRowByIds(\"2,5\")", {1, 3, 4}, ""},
      {"LayuiTableDeleteRowByIds(\"\")", all, "人民币"},
      {R"(layuiTableAddNewRow("{\"id\":6,\"code\":\"100201\",\"text\":\"工行\",\"level\":2,\"parent_id\":3}"))",
       {1, 2, 3, 6, 4, 5}, "人民币"},
      {"layuiTableAddNewRow(\"\")", all, "人民币"},
  };
  for (const Case& c : cases) {
    // Every case starts from a new grid, since the edits of one case would otherwise change the
    // ids expected by the next. On the first pass there may be no current page yet.
    if (current) current->freeAllExcel();
    const auto grid = table("scene=aux_list,cell:[field:text code_code_format:42]");
    {
      TExcel::TLock l(*grid);
      for (const char* r : kTreeRows) ASSERT_TRUE(grid->FLayuiStyle.jsonItemInsertToDataList(layuiRow(r)));
      // Builds the show list from the five inserted rows before the script edits them.
      grid->FLayuiStyle.AccountShowList(nullptr, true);
    }
    EXPECT_EQ(run(c.call), "") << c.call;
    std::vector<int32_t> now;
    std::string text2;
    {
      TExcel::TLock l(*grid);
      // Copies the ids under the lock; the checks then work on the copy after the lock is
      // released.
      now = ids(grid->FLayuiStyle.dataList);
    }
    // Row 2 is found by its id because insertions and deletions shift positions. If it is gone,
    // text2 stays empty, which is what the deleting cases expect.
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i] == 2) text2 = grid->getLayuiFieldValueFromDataListRow(int32_t(i), "text");
    EXPECT_EQ(now, c.ids) << c.call;
    EXPECT_EQ(text2, c.text2) << c.call;
  }
}

TEST_F(GridBuiltinsTest, AddedRowsHideOtherNodesUnlessToldNot) {
  TLogCapture lines;
  const uint8_t level = LogLevel.load();
  LogLevel = 2;
  // The first text is pasted behind the JSON argument as the optional second one. -1 means that
  // other nodes are hidden: that is the default, and just 0 or "FALSE" turns it off, while "no"
  // does not.
  const std::pair<const char*, const char*> cases[] = {
      {"", "-1"}, {", \"FALSE\"", "0"}, {", 0", "0"}, {", \"no\"", "-1"}, {", 1", "-1"}};
  int32_t id = 10;
  const auto grid = table("scene=ac_code,cell:[field:text code_code_format:42]");
  for (const auto& [second, hidden] : cases) {
    // Ids run from 11 upward, so no case repeats a row. The first argument becomes
    // {"id":11,"code":"1011","text":"t11","level":1}.
    const std::string n = std::to_string(++id);
    run("layuiTableAddNewRow(\"{\\\"id\\\":" + n + ",\\\"code\\\":\\\"10" + n + "\\\",\\\"text\\\":\\\"t" + n +
        "\\\",\\\"level\\\":1}\"" + second + ")");
    const std::vector<std::string> inserted = lines.On("科目树插入");
    ASSERT_FALSE(inserted.empty()) << second;
    // The trailing space ends the number, so an id cannot match the beginning of a longer one.
    EXPECT_NE(inserted.back().find("id=" + n + " "), std::string::npos) << inserted.back();
    EXPECT_NE(inserted.back().find(std::string("是否隐藏其它节点=") + hidden + " "), std::string::npos)
        << second << ": " << inserted.back();
  }
  LogLevel = level;
  // The grid is shared by the five cases, so each has left one row behind.
  EXPECT_EQ(run("getLayuiDataListCount()"), "5");
}

TEST_F(GridBuiltinsTest, QueryAndColumnListsReachTheGrid) {
  TLogCapture lines;
  const uint8_t level = LogLevel.load();
  LogLevel = 2;
  const auto grid = table("scene=ac_code,cell:[field:code,field:title]");
  const size_t before = source->requests().size();
  run("queryInLayuiTable(\"code=1\")");
  LogLevel = level;
  ASSERT_EQ(source->requests().size(), before + 1);
  // The search starts again at page 1, and the request carries the full where clause, unlike the
  // log line checked below.
  EXPECT_EQ(source->requests().back().rfind("ac_code page=1 ", 0), 0u) << source->requests().back();
  EXPECT_NE(source->requests().back().find(" where=code=1"), std::string::npos);
  EXPECT_EQ(lines.On("凭证列表查询").back(), "LayuiQuery scene=ac_code where=<len=6>");  // a search is the user's

  // Drops whatever the table and the query have queued, so the next check sees this built-in
  // alone.
  takeQueued();
  run("SetLayuiColComboboxList(\"[]\", 2)");  // too few arguments
  EXPECT_TRUE(takeQueued().empty());
  // The column and the third argument travel as the two integers, and the list passes on as
  // unparsed text.
  run("SetLayuiColComboboxList(\"[{\\\"id\\\":1}]\", 2, 7)");
  EXPECT_EQ(describeAll(takeQueued()),
            std::vector<std::string>{cmd(scm_setColComboboxListForExcelColIndex, {2, 7}, false, "[{\"id\":1}]")});
}
}  // namespace
