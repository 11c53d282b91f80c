// The data-table export from a script over a real grid: the refusals that need a grid, the
// grid's own columns, and the account chart answered before the built-in returns.
#include <gtest/gtest.h>

#include <filesystem>

#include "cache/views/cash_data_views.h"
#include "datatable_fixture.h"
#include "builtins/builtins.h"
#include "builtins/pdf/pdf_export.h"
#include "support/script_fixture.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"

namespace {
// Runs the export built-in as a page script would: print() gives the text returned to the script,
// done() the calls that reached the page afterwards.
class DataListPdfGrid : public DataTableTest {
 protected:
  TTestPage page;
  std::unique_ptr<TScriptTestEnv> env;
  TFunction* f2 = nullptr;
  TTempDir dir;

  void SetUp() override {
    DataTableTest::SetUp();
    env = std::make_unique<TScriptTestEnv>(&page);
    f2 = page.addFunction("function f2() {", {});
    registerScriptBuiltins();
    openPage("main.html");
    current->define("OnLayuiDataListPrintDone");
    setPdfExportSaveModeForTest({xrmNone, 150});
    // Export threads run in place, so the file is written and the export slot free by the time
    // print() returns.
    setPdfExportThreadsSynchronousForTest(true);
  }
  void TearDown() override {
    // The test hooks are global and must be put back, or later tests would run with them. The
    // environment was built on the page, so it goes before the base fixture is taken down.
    setPdfExportThreadsSynchronousForTest(false);
    setPdfExportSaveModeForTest({});
    env.reset();
    DataTableTest::TearDown();
  }
  std::string print(const std::string& file, const std::string& title = "") {
    // The path and title are pasted into script source without escaping, so they must not hold
    // quotes or backslashes.
    return runOne(f2, "printLayuiDataListToPdf(\"" + dir.file(file) + "\", \"" + title + "\")");
  }
  std::vector<TGridPage::TCall> done() {
    // Queued page events have to run first; otherwise the list of calls would still lack the
    // export's answer.
    runJsEvents();
    return current->calls();
  }
};

TEST_F(DataListPdfGrid, RefusalsThatNeedAGrid) {
  sizedGrid(3, 3);
  EXPECT_EQ(print("a/x.pdf"), "当前不是Layui表格");
  table("cell:[field:code,field:name]");
  EXPECT_EQ(print("a/x.pdf"), "没有可导出的数据");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("a"))) << "the folder comes before the rows";
  EXPECT_FALSE(pdfExportBusy(pek_layui));
  // A refusal is told by the return value alone, with no event to the page.
  EXPECT_TRUE(done().empty());
}

TEST_F(DataListPdfGrid, PrintsTheGridsColumnsAndRows) {
  // Of the five columns the check box and the button column are dropped, and the auto column is
  // headed 序号 in place of its own title.
  const auto g = table(
      "cell:[field:check,field:auto title:行,field:code title:编码 width:60,"
      "field:text title:名称 align:right,field:cellbutton title:操作]");
  for (int i = 1; i <= 3; ++i)
    g->appendLayuiDataRow({{"code", "K" + std::to_string(i)}, {"text", "客户" + std::to_string(i)}, {"check", 1}});
  EXPECT_EQ(print("out/客户.xlsx"), "");
  // The .pdf ending is added to a foreign one, not put in its place.
  const std::string file = dir.file("out/客户.xlsx.pdf");
  const auto calls = done();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "OnLayuiDataListPrintDone");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"", file}));
  ASSERT_TRUE(std::filesystem::exists(file));
  if (ToolAvailable("command -v pdftotext")) {
    const std::string text = RunTool(dir.file("out"), "pdftotext -enc UTF-8 -layout 客户.xlsx.pdf -").output;
    for (const char* want : {"数据导出", "序号", "编码", "名称", "K3", "客户2", "第1页/共1页"})
      EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    EXPECT_EQ(text.find("操作"), std::string::npos) << "button columns are not printed";
  }
}

TEST_F(DataListPdfGrid, AccountChartWithoutMatchingRowsAnswersBeforeReturning) {
  table("scene=ac_code,cell:[field:code,field:title]");
  // The export counts as started, so the script gets empty text and the message arrives as the
  // event's first argument.
  EXPECT_EQ(print("c/chart.pdf", "科目"), "");
  const auto calls = done();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"没有可导出的数据", dir.file("c/chart.pdf")}));
  EXPECT_FALSE(pdfExportBusy(pek_layui));
}
}  // namespace
