// The voucher page's own actions against the demo server, clicked as a user clicks them: the
// balance check of a save, verifying, printing to PDF and voiding.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "platform/qt_raster_surface.h"
#include "platform/work_surface.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"
#include "support/pdf_recording.h"
#include "voucher/document_thread.h"
#include "xlsx/tool_runner.h"
#include "demo_fixture.h"

namespace {

constexpr const char* kUnbalanced = "凭证借贷方不平衡，请先检查，请更正后再保存";

class DemoVoucherActionsTest : public DemoVoucherTest {
 protected:
  TDocumentTHread& worker() { return *g_documentThread.load(); }
  int32_t openId() {
    TDocumentTHread::TDocGuard g(worker());
    return worker().FDocumentData.id;
  }

  // Waits until the worker's totals are these.
  void expectTotals(int64_t debit, int64_t credit) {
    EXPECT_TRUE(PumpUntil(
        [&] {
          TDocumentTHread::TDocGuard g(worker());
          return worker().FDocumentData.total_debit_side == debit && worker().FDocumentData.total_credit_side == credit;
        },
        20000))
        << WorkerVoucherText();
  }

  // 保存 and the server's number on the page.
  void saveAndNumber(TForm1& form) {
    ClickElement(form, "b_save");
    const bool saved = PumpUntil(
        [this] {
          const std::string sn = DemoInputValue("d_sn_2");
          return openId() > 0 && CurPageData("saved") == "0" && !sn.empty() &&
                 sn.find_first_not_of("0123456789") == std::string::npos;
        },
        30000);
    ASSERT_TRUE(saved) << "saved=" << CurPageData("saved") << " " << CurPageData("save_msg")
                       << " " << WorkerVoucherText();
  }

  // The server's posts of vouchers whose body holds the memo.
  std::vector<nlohmann::json> voucherPosts(const std::string& memo) {
    std::vector<nlohmann::json> out;
    for (const std::string& line : DemoLines("post ")) {
      const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (post.is_object() && post["scene"] == 63 && post["body"].get<std::string>().find(memo) != std::string::npos)
        out.push_back(post);
    }
    return out;
  }

  // Every post of the voucher whose save holds the memo (a verification carries no memo).
  std::vector<nlohmann::json> postsOf(const std::string& memo) {
    const std::vector<nlohmann::json> saves = voucherPosts(memo);
    std::vector<nlohmann::json> out;
    if (saves.empty()) return out;
    for (const std::string& line : DemoLines("post ")) {
      const nlohmann::json post = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (post.is_object() && post["scene"] == 63 && post["sn"] == saves[0]["sn"]) out.push_back(post);
    }
    return out;
  }

  // The stored texts of the live vouchers of the server's state file that hold the memo.
  std::vector<std::string> storedVouchers(const std::string& memo) {
    std::vector<std::string> out;
    for (const nlohmann::json& row : StoredVoucherRows(memo)) out.push_back(row["text"]);
    return out;
  }

  // Waits until the server's state file holds the voucher once, with the status.
  void expectStoredOnceWithStatus(const std::string& memo, int status) {
    const std::string mark = "|H" + std::to_string(status) + "|";
    EXPECT_TRUE(PumpUntil(
        [&] {
          const std::vector<std::string> stored = storedVouchers(memo);
          return stored.size() == 1 && stored[0].find(mark) != std::string::npos;
        },
        20000))
        << (storedVouchers(memo).empty() ? std::string("none stored") : storedVouchers(memo)[0]);
  }
};

TEST_F(DemoVoucherActionsTest, AVoucherIsCheckedSavedVerifiedPrintedOrVoided) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  GrabStep(*form, "voucher");

  // 1. Debit and credit differ: the save is refused with the worker's message, nothing is posted.
  const std::string memo = "DEMO-VERIFY-1";
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, memo, {{"1001", "150.00", ""}, {"6001", "", "120.00"}});
  ASSERT_FALSE(HasFatalFailure());
  expectTotals(15000, 12000);
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([] { return CurPageData("saved") == "1"; }, 20000)) << "saved=" << CurPageData("saved");
  EXPECT_EQ(CurPageData("save_msg"), kUnbalanced);
  GrabStep(*form, "unbalanced");
  ExpectShown(*form, "unbalanced", {"b_save", "d_total_J", "d_total_D", "l_code"});
  EXPECT_EQ(openId(), 0);
  PumpEvents(1500);
  EXPECT_TRUE(voucherPosts(memo).empty());

  // 2. The missing 30.00 entered as a third line balances it: saved, numbered, then 审核.
  EnterVoucherLines(*form, memo, {{"22210102", "", "30.00"}});
  ASSERT_FALSE(HasFatalFailure());
  expectTotals(15000, 15000);
  saveAndNumber(*form);
  ASSERT_FALSE(HasFatalFailure());
  const int32_t verifiedId = openId();
  GrabStep(*form, "saved");
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_verify", kDemoGreen));
  ClickElement(*form, "b_verify");
  EXPECT_TRUE(PumpUntil([] { return CurPageData("verified") == "1"; }, 20000)) << "verified=" << CurPageData("verified");
  EXPECT_TRUE(PumpUntil([] { return DemoDisplayOf("d_lable_2") == "block"; }, 20000)) << WorkerVoucherText();
  EXPECT_TRUE(WaitUntilDrawn(*form, "d_lable_2", kDemoGreen));
  GrabStep(*form, "verified");
  ExpectShown(*form, "verified", {"d_lable_2", "b_verify", "b_pdf"});
  EXPECT_EQ(openId(), verifiedId);
  // The server stores the voucher verified.
  expectStoredOnceWithStatus(memo, 2);

  // 3. 打印PDF of the verified voucher. Its pages are pictures (no text for pdftotext): what
  // they were drawn from is recorded on the way to the program's own raster surface.
  {
    const std::string relative = "out/voucher-verified.pdf", pdf = WorkspaceDir() + relative;
    TRecordingSurfaces drawn(CreateQtRasterSurface);
    g_html.load()->setStorage("demo_pdf_path", pdf, false);
    ClickElement(*form, "b_pdf");
    ASSERT_TRUE(PumpUntil([] { return CurPageData("printed") != "9"; }, 60000));
    EXPECT_EQ(CurPageData("printed"), "0");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    EXPECT_EQ(RunTool(WorkspaceDir(), "qpdf --check " + relative).status, 0);
    const std::string info = RunTool(WorkspaceDir(), "pdfinfo " + relative).output;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       595.276 x 419.528 pts"), std::string::npos) << info;
    std::string texts;
    for (const std::string& call : drawn.Log.Starting("Text ")) texts += call + "\n";
    EXPECT_NE(texts.find("\"" + memo + "\""), std::string::npos) << texts;
    EXPECT_NE(texts.find("\"150.00\""), std::string::npos) << texts;
    EXPECT_NE(texts.find("\"30.00\""), std::string::npos) << texts;
    GrabStep(*form, "printed");
    ExpectShown(*form, "printed", {"b_pdf", "d_lable_2"});
  }

  // 4. Another voucher, saved, then 作废.
  const std::string voidMemo = "DEMO-VOID-1";
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, voidMemo, {{"1001", "88.00", ""}, {"6001", "", "88.00"}});
  ASSERT_FALSE(HasFatalFailure());
  expectTotals(8800, 8800);
  saveAndNumber(*form);
  ASSERT_FALSE(HasFatalFailure());
  GrabStep(*form, "second-saved");
  const int32_t voidedId = openId();
  ClickElement(*form, "b_void");
  EXPECT_EQ(WaitForDemo("void "), "void " + std::to_string(voidedId));
  // The voided voucher is closed; once the server's update of it has come, browsing on with
  // voided vouchers included (含作废) opens it again, now marked void.
  ASSERT_TRUE(PumpUntil([this] { return openId() == 0; }, 20000)) << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil(
      [voidedId] {
        const TCashDataNode row = g_cashData.load()->getCashIndexExByID(cs_ac_document_main, voidedId, true);
        return rowFieldInt(row.strValue.data_json, "hu", 0) == 6;
      },
      20000));
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_seevoid", kDemoGreen));
  ClickElement(*form, "b_seevoid");
  ASSERT_TRUE(PumpUntil([] { return g_cashData.load()->userBoolean("see_void"); }, 20000));
  ClickElement(*form, "b_next");
  EXPECT_TRUE(PumpUntil([&] { return openId() == voidedId; }, 20000)) << WorkerVoucherText();
  // The label counts once it is laid out on screen, not when its style changes.
  EXPECT_TRUE(PumpUntil(
      [] {
        const TDom label = g_domTree.getDomInSnapshot("d_lable_6", true);
        return label.drawStyle.FDisplay == "block" && label.drawStyle.FShowArea.width > 0 &&
               label.drawStyle.FShowArea.height > 0;
      },
      20000))
      << WorkerVoucherText() << " display=" << DemoDisplayOf("d_lable_6");
  GrabStep(*form, "voided");
  ExpectShown(*form, "voided", {"d_lable_6", "b_void", "b_seevoid"});
  expectStoredOnceWithStatus(voidMemo, 6);

  form.reset();
  StopDemo();
  // Each voucher was saved once; the verification is the one further post of the first.
  EXPECT_EQ(postsOf(voidMemo).size(), 1u);
  const std::vector<nlohmann::json> first = postsOf(memo);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]["option"], 1);
  EXPECT_EQ(first[1]["option"], 2);
  EXPECT_NE(first[1]["body"].get<std::string>().find("|is_verify:1|"), std::string::npos) << first[1].dump();
  for (const nlohmann::json& post : first) EXPECT_FALSE(post["duplicate"].get<bool>()) << post.dump();
  EXPECT_EQ(DemoLines("void ").size(), 1u);
}

// A month of the sample book ends with its carry of profit and loss to 本年利润: the last one,
// June's, opens on the voucher page whole, every line and both totals as the server keeps them.
TEST_F(DemoVoucherActionsTest, TheLastClosedMonthsCarryOfProfitAndLossOpensWhole) {
  std::unique_ptr<TForm1> form = StartOnTheVoucherPage();
  ASSERT_TRUE(form && !HasFailure());
  int32_t carryId = 0, lines = 0, number = 0;
  int64_t total = 0;
  for (const nlohmann::json& row : StoredVoucherRows("结转损益")) {
    const std::string text = row["text"];
    if (fieldOf(text, "month:") != "6") continue;
    carryId = row["id"];
    const bool compact = text.find("~1|") != std::string::npos;
    const std::string lineMark = compact ? "|>" : "\"jx\":";
    lines = 0;
    for (size_t at = text.find(lineMark); at != std::string::npos; at = text.find(lineMark, at + 1)) ++lines;
    const std::string head = compact ? text.substr(text.find("~1|")) : text;
    total = std::stoll(fieldOf(head, compact ? "$" : "hp:"));
    number = std::stoi(fieldOf(head, compact ? "*" : "hd:"));
  }
  ASSERT_GT(carryId, 0) << "the sample book has no carry in June";
  ASSERT_GT(lines, 2);
  // The page browses the user's month; the demo's pages offer no period change, so the test
  // makes it, and from the new voucher the page opens on, 下一张 goes to the month's last.
  g_cashData.load()->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, {"2024", "6"});
  ASSERT_TRUE(WaitUntilDrawn(*form, "b_next", kDemoGreen));
  ClickElement(*form, "b_next");
  ASSERT_TRUE(PumpUntil([&] { return openId() == carryId; }, 20000)) << WorkerVoucherText();
  const int32_t profitAccount = accountId("4103");
  const auto shownWhole = [&] {
    TDocumentTHread::TDocGuard g(worker());
    const TDocumentData& d = worker().FDocumentData;
    TCashData* cache = g_cashData.load();
    if (d.total_debit_side != total || d.total_credit_side != total || !cache) return false;
    int shown = 0, profitLines = 0;
    for (int i = 0; i < d.fenLuCount(); ++i) {
      const PTFenLu line = d.fenLuAt(i);
      if (line->b.code_sn == 0) continue;  // the grid's empty rows after the lines
      if (line->memo != "结转损益") return false;
      ++shown;
      profitLines += cache->ClientSN2Id(cs_ac_code, line->b.code_sn) == profitAccount;
    }
    return shown == lines && profitLines == 1;
  };
  EXPECT_TRUE(PumpUntil(shownWhole, 20000)) << lines << " lines of " << total << ": " << WorkerVoucherText();
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::string sn = DemoInputValue("d_sn_2");
        return !sn.empty() && sn.find_first_not_of("0123456789") == std::string::npos && std::stoi(sn) == number;
      },
      20000))
      << DemoInputValue("d_sn_2") << " for " << number;
  // The grid's first row and the debit total are drawn from it.
  const auto drawn = [&] {
    const std::shared_ptr<TExcel> grid = ExcelManager()->getExcel("document.html", "document_table");
    const int row = grid ? grid->getLayuiHeaderRowCount() + 1 : 0;
    std::string shownTotal = DemoTextOf("d_total_J");
    std::erase(shownTotal, ',');
    return grid && grid->getCellSnapshotText(row, 1) == "结转损益" &&
           !DemoCellInk(form->workSurface()->surfaceImage(), DemoCellBox(*grid, "document_table", row, 1)).isEmpty() &&
           shownTotal.find(money(total)) != std::string::npos;
  };
  EXPECT_TRUE(PumpUntil(drawn, 20000)) << DemoTextOf("d_total_J") << " for " << money(total);
  GrabStep(*form, "carry");
  form.reset();
}

}  // namespace
