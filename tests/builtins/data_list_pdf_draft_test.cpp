// The account export of a data table over the real book and a loaded opening-balance draft:
// the nine fixed columns carry the draft's opening amounts into the written file.
#include <gtest/gtest.h>

#include <filesystem>

#include "balance/ac_balance.h"
#include "draft_fixture.h"
#include "builtins/pdf/data_list_pdf.h"
#include "builtins/pdf/pdf_export.h"
#include "support/temp_dir.h"
#include "xlsx/tool_runner.h"

namespace {

class AcCodePdfOverDraft : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    gridFromChart();
    loadWith("");
    AcBeginDraft = draft.get();
    AcBalance = &sheet;
    setPdfExportSaveModeForTest({xrmNone, 150});
  }
  void TearDown() override {
    setPdfExportSaveModeForTest({});
    AcBalance = nullptr;
    AcBeginDraft = nullptr;
    DraftTest::TearDown();
  }
  TAcBalance sheet;
  TTempDir dir;
};

TEST_F(AcCodePdfOverDraft, TheAccountListCarriesTheDraftsOpeningAmounts) {
  ASSERT_TRUE(draft->IsReady());
  TLayuiPdfJob job;
  job.outFile = dir.file("accounts.pdf");
  job.title = "科目";
  job.cols = layuiAcCodePdfColumns();
  ASSERT_TRUE(pdfExportTryBegin(pek_layui));
  runLayuiAcCodePdf(job, engine->getIndexList(cs_ac_code));
  EXPECT_FALSE(pdfExportBusy(pek_layui));
  ASSERT_TRUE(std::filesystem::exists(job.outFile));
  if (!ToolAvailable("command -v pdftotext")) return;
  const std::string text = RunTool(dir.path(), "pdftotext -enc UTF-8 -layout accounts.pdf -").output;
  for (const char* want : {"编码", "金额借方", "金额贷方", "金额余额", "数量余额", "1001", "库存现金"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  // Account 21 (1001) opens with 100.00 on the debit side in the draft.
  const size_t cash = text.find("库存现金");
  ASSERT_NE(cash, std::string::npos);
  const std::string line = text.substr(cash, text.find('\n', cash) - cash);
  EXPECT_NE(line.find("100"), std::string::npos) << line;
}

}  // namespace
