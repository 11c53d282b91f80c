// The statements of the closed year before the work year, picked on the pages' year input: the
// figures come from the results the server kept at that year's closes, and picking the work year
// again brings the work year's own figures back.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "page/host/html_host.h"
#include "sheet/grid/excel.h"
#include "demo_fixture.h"

namespace {

constexpr int kAssetsRow = 24, kClaimsRow = 48, kNetProfitRow = 14, kEndCol = 2, kYearCol = 3;
constexpr int kWorkYear = 2024, kPastYear = 2023;

// Credit less debit over the accounts under the prefixes, months from..to (0 is the opening).
int64_t CreditNet(const TSampleBook& book, const std::vector<std::string>& prefixes, int from, int to) {
  int64_t sum = 0;
  for (const auto& [key, dc] : book.amounts) {
    if (key.second < from || key.second > to) continue;
    const std::string code = book.codeOf(key.first);
    for (const std::string& p : prefixes)
      if (code.rfind(p, 0) == 0) {
        sum += dc.second - dc.first;
        break;
      }
  }
  return sum;
}

class DemoReportYearTest : public DemoReportTest {
 protected:
  // Credit less debit of the past year's opening balances under the prefixes, from the server's
  // state file.
  int64_t PastOpeningCreditNet(const std::vector<std::string>& prefixes) {
    const nlohmann::json state = ReadDemoState(WorkspaceDir() + "demo/book.db");
    EXPECT_TRUE(state.is_object());
    if (!state.is_object()) return 0;
    std::map<int64_t, std::string> codeOf;
    for (const auto& t : state["tables"])
      if (t[0] == 60 && t[1] == kDemoBook && t[2] == kPastYear)
        for (const auto& row : t[3]) codeOf[row["id"].get<int64_t>()] = fieldOf(row["text"].get<std::string>(), "C");
    int64_t sum = 0;
    for (const auto& t : state["tables"])
      if (t[0] == 61 && t[1] == kDemoBook && t[2] == kPastYear)
        for (const auto& row : t[3]) {
          if (row["deleted"].get<bool>()) continue;
          const std::string text = row["text"].get<std::string>();
          const std::string code = codeOf[std::stoll(fieldOf(text, "code_id:"))];
          for (const std::string& p : prefixes)
            if (code.rfind(p, 0) == 0) {
              const std::string debit = fieldOf(text, "d2:"), credit = fieldOf(text, "d3:");
              sum += (credit.empty() ? 0 : std::stoll(credit)) - (debit.empty() ? 0 : std::stoll(debit));
              break;
            }
        }
    return sum;
  }

  std::shared_ptr<TExcel> ShowStatement(TForm1& form, const std::string& page) {
    g_html.load()->nativeToHtml(page);
    if (!WaitUntilDrawn(form, "querybtn", kDemoGreen)) {
      ADD_FAILURE() << page << " was never drawn";
      return nullptr;
    }
    std::shared_ptr<TExcel> grid = WaitForPageGrid(page, "report");
    if (!grid || !PumpUntil([] { return CurPageData("done") != "0"; }, 30000)) {
      ADD_FAILURE() << page << " never calculated";
      return nullptr;
    }
    return grid;
  }

  // Year and month typed, 查询 clicked; waits until the page has read the total row of that
  // period from the grid, a computed number. Returns it in cents.
  int64_t Pick(TForm1& form, TExcel& grid, int year, int month, int row, int col, const std::string& pageVar) {
    const std::string before = CurPageData("done");
    TypeInto(form, "year", std::to_string(year));
    TypeIntoFilled(form, "month", std::to_string(month));
    ClickElement(form, "querybtn");
    std::string shown;
    const bool done = PumpUntil(
        [&] {
          shown = grid.getCellSnapshotText(row, col);
          return CurPageData("done") != before && CurPageData("year") == std::to_string(year) &&
                 CurPageData("shown_month") == std::to_string(month) && !shown.empty() &&
                 shown.find_first_not_of("-0123456789") == std::string::npos && CurPageData(pageVar) == shown;
        },
        40000);
    EXPECT_TRUE(done) << year << "-" << month << " was never shown; status " << DemoTextOf("status") << " grid "
                      << shown;
    return done ? std::stoll(shown) : 0;
  }

  int64_t Cents(TExcel& grid, int row, int col) {
    const std::string text = grid.getCellSnapshotText(row, col);
    EXPECT_TRUE(!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos) << text;
    return text.empty() || text.find_first_not_of("-0123456789") != std::string::npos ? 0 : std::stoll(text);
  }
};

TEST_F(DemoReportYearTest, ThePastYearsStatementsShowItsClosingAndProfitAndTheWorkYearComesBack) {
  const TSampleBook book = ReadSampleBook();
  const std::vector<std::string> assets = {"1", "5"}, claims = {"2", "4", "6"};
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  auto form = OpenBook();
  ASSERT_NE(form, nullptr);

  std::shared_ptr<TExcel> sheet = ShowStatement(*form, "balance_sheet.html");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(DemoInputValue("year"), std::to_string(kWorkYear));
  // 2023's December closes on what 2024 opens with.
  const int64_t pastAssets = Pick(*form, *sheet, kPastYear, 12, kAssetsRow, kEndCol, "total_assets");
  EXPECT_EQ(pastAssets, -CreditNet(book, assets, 0, 0));
  EXPECT_EQ(Cents(*sheet, kClaimsRow, kEndCol), pastAssets) << "资产合计 against 负债和所有者权益合计";
  EXPECT_EQ(Cents(*sheet, kClaimsRow, kEndCol), CreditNet(book, claims, 0, 0));
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "2023 年 12 月末"; }, 10000)) << DemoTextOf("status");
  GrabStep(*form, "balance_sheet_2023");
  // A year the book cannot have is refused on the page; what is shown stays.
  TypeInto(*form, "year", std::to_string(kWorkYear + 1));
  ClickElement(*form, "querybtn");
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status").find("年份应为") == 0; }, 5000)) << DemoTextOf("status");
  EXPECT_EQ(CurPageData("year"), std::to_string(kPastYear));
  // Back in the work year its own figures, its open month included.
  const int64_t workAssets = Pick(*form, *sheet, kWorkYear, book.workMonth, kAssetsRow, kEndCol, "total_assets");
  EXPECT_EQ(workAssets, -CreditNet(book, assets, 0, book.workMonth));
  EXPECT_EQ(Cents(*sheet, kClaimsRow, kEndCol), workAssets);
  EXPECT_NE(workAssets, pastAssets);

  std::shared_ptr<TExcel> income = ShowStatement(*form, "income.html");
  ASSERT_NE(income, nullptr);
  // The year's profit is what 本年利润 and 利润分配 gained over 2023: each closed month carried it there.
  const int64_t pastProfit = CreditNet(book, {"4103", "4104"}, 0, 0) - PastOpeningCreditNet({"4103", "4104"});
  ASSERT_NE(pastProfit, 0);
  EXPECT_EQ(Pick(*form, *income, kPastYear, 12, kNetProfitRow, kYearCol, "net_profit"), pastProfit);
  EXPECT_TRUE(PumpUntil([] { return DemoTextOf("status") == "2023 年 12 月"; }, 10000)) << DemoTextOf("status");
  GrabStep(*form, "income_2023");
  const int64_t workProfit = CreditNet(book, {"4103", "4104", "6"}, 1, book.workMonth);
  EXPECT_EQ(Pick(*form, *income, kWorkYear, book.workMonth, kNetProfitRow, kYearCol, "net_profit"), workProfit);
  form.reset();
}

}  // namespace
