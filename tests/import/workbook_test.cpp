// Loading workbooks, progress and its throttle, the sheet list and sheet choice, the
// company name, and damaged packages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "import_fixture.h"
#include "runtime/clock.h"
#include "xlsx/workbook.h"

namespace {

// One call of the progress callback. The defaulted equality lets a test compare a whole sequence
// of calls at once, and the stream operator makes a mismatch readable.
struct TReport {
  std::string stage;
  int32_t current, total;
  std::string message;
  bool operator==(const TReport&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TReport& r) {
  return os << r.stage << " " << r.current << "/" << r.total << " " << r.message;
}

class Recorder {
 public:
  // The callback holds a pointer to this recorder, so the recorder must outlive any report made
  // through it.
  TExcelACProgressProc proc() {
    return [this](const std::string& s, int32_t c, int32_t t, const std::string& m) { reports.push_back({s, c, t, m}); };
  }
  std::vector<TReport> reports;
};

}  // namespace

TEST_F(ImportTest, LoadsAWorkbookAndListsItsSheets) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"凭证", "日期,摘要\n2023-01-05,提现\n"}, {"Sheet2", "x"}}));
  EXPECT_EQ(parser.FXlsx.SheetCount(), 2);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(parser.FExcelFileName, dir.file("book.xlsx"));
  // Ids in the JSON count from 1, while SetActiveSheet below counts from 0: id 1 is sheet index 0.
  EXPECT_EQ(parser.asSheetNameListJson(), R"([{"id":1,"name":"凭证"},{"id":2,"name":"Sheet2"}])");
  ASSERT_TRUE(parser.SetActiveSheet(0));
  // CellText counts rows and columns from 1, so (2, 2) is the second field of the first row under
  // the header.
  EXPECT_EQ(parser.CellText(2, 2), "提现");
}

TEST_F(ImportTest, FilesThatDoNotLoadLeaveNoSheets) {
  // A missing file, and a text file named .xlsx.
  WriteWholeFile(dir.file("text.xlsx"), "日期,摘要\n2023-01-05,提现\n");
  for (const std::string& name : {dir.file("missing.xlsx"), dir.file("text.xlsx")}) {
    TExcelACParser p;
    // The load may throw or return; either is accepted, and the checks below look only at the
    // state it leaves.
    try {
      p.LoadExcel(name);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(p.FXlsx.SheetCount(), 0) << name;
    TExcelACParseError e;
    ASSERT_EQ(p.FBook.Errors.Count(), 1) << name;
    ASSERT_TRUE(p.FBook.Errors.TryGetItem(0, e));
    EXPECT_EQ(e.Category, 2);
    EXPECT_EQ(e.Level, aelError);
    EXPECT_EQ(e.Message, "无法加载 Excel 文件: " + name);
    EXPECT_EQ(p.asSheetNameListJson(), "[]");
  }
}

TEST_F(ImportTest, ADamagedSheetEntryFailsTheWholeLoad) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"一", "a,b\n1,2\n"}, {"二", "c,d\n3,4\n"}}));
  ASSERT_TRUE(DamageEntry(dir.file("book.xlsx"), "xl/worksheets/sheet2.xml", dir.file("bad.xlsx")));
  // Both sheets are chosen by name, so the empty FParserSheetNames at the end shows that a failed
  // load drops the choice too.
  parser.SetParserSheetNames("一|二");
  EXPECT_ANY_THROW(parser.LoadExcel(dir.file("bad.xlsx")));
  // The first sheet was read before the damage was met; it goes as well.
  EXPECT_EQ(parser.FXlsx.SheetCount(), 0);
  EXPECT_EQ(parser.FXlsx.SheetIndex(), -1);
  EXPECT_FALSE(parser.SetActiveSheet(0));
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Message, "无法加载 Excel 文件: " + dir.file("bad.xlsx"));
  EXPECT_EQ(parser.MustFixErrorCount(), 1);
  EXPECT_TRUE(parser.FParserSheetNames.empty());
}

TEST_F(ImportTest, LoadReportsInOrderAndPassesTheReadersOwn) {
  REQUIRE_PEER();
  std::string error;
  // The reader first loads the file on its own. Its reports are then expected, unchanged and in
  // the same order, between the parser's opening and closing "load" reports.
  ASSERT_TRUE(MakeWorkbook(dir.file("p.xlsx"), {{"一", "a,b\n1,2\n"}, {"二", "c\n"}}, &error)) << error;
  Recorder reader;
  VEKXlsx::TVEKXlsx direct;
  ASSERT_TRUE(direct.LoadFromFile(dir.file("p.xlsx"), reader.proc()));
  ASSERT_FALSE(reader.reports.empty());

  TFakeClock clock;  // no time passes: every report of the load is forced
  Recorder got;
  parser.SetOnProgress(got.proc());
  // This unforced report passes because it is the first, and it starts the throttle's gap. With
  // the clock standing still, any later unforced report would be dropped and the sequences would
  // differ.
  parser.ReportProgress("parse_row", 1, 9, "行", false);
  parser.LoadExcel(dir.file("p.xlsx"));
  std::vector<TReport> expected = {{"parse_row", 1, 9, "行"}, {"load", 0, 1, "正在加载Excel文件..."}};
  expected.insert(expected.end(), reader.reports.begin(), reader.reports.end());
  expected.push_back({"load", 1, 1, "Excel文件加载完成"});
  EXPECT_EQ(got.reports, expected);
}

TEST(ImportProgress, ThrottlesUnforcedReportsByDropping) {
  TExcelACParser p;
  p.ReportProgress("x", 0, 1, "nobody listens", true);  // nothing bound: nothing happens
  TFakeClock clock;
  Recorder got;
  p.SetOnProgress(got.proc());
  p.ReportProgress("parse_row", 1, 0, "a", false);  // the first passes
  clock.Advance(1000);
  p.ReportProgress("parse_row", 2, 0, "b", false);  // dropped
  clock.Advance(799);
  p.ReportProgress("parse_row", 3, 0, "c", false);  // 1799 ms: dropped
  clock.Advance(1);
  p.ReportProgress("parse_row", 4, 0, "d", false);  // 1800 ms: passes
  clock.Advance(100);
  p.ReportProgress("layout", 0, 1, "e", true);  // forced: passes and restarts the gap
  clock.Advance(1790);
  // The clock has advanced 3690 ms by now: 1890 since "d" but only 1790 since "e". The drop
  // therefore proves that the forced report moved the start of the gap.
  p.ReportProgress("parse_row", 5, 0, "f", false);  // within 1800 ms of the forced one
  clock.Advance(5000);  // nothing was held back
  std::string seen;
  for (const TReport& r : got.reports) seen += r.message;
  EXPECT_EQ(seen, "ade");
  // With the callback unbound even a forced report goes nowhere, so the count stays at the three
  // of "ade".
  p.SetOnProgress(nullptr);
  p.ReportProgress("layout", 0, 1, "g", true);
  EXPECT_EQ(got.reports.size(), 3u);
}

// One thread reports without pause while another binds and unbinds the callback. It checks that
// the two can overlap without a crash and that a binding left in place does get called.
TEST(ImportProgress, RebindingWhileAWorkerReports) {
  TExcelACParser p;
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) p.ReportProgress("parse_row", 1, 1, "m", true);
  });
  for (int i = 0; i < 2000; ++i) {
    p.SetOnProgress([&](const std::string&, int32_t, int32_t, const std::string&) { ++calls; });
    p.SetOnProgress(nullptr);
  }
  // This binding stays, because each earlier one may have been removed before the worker got to
  // report. Without it the wait below might never end.
  p.SetOnProgress([&](const std::string&, int32_t, int32_t, const std::string&) { ++calls; });
  while (calls == 0) std::this_thread::yield();
  stop = true;
  // The worker and the callback use p, calls and stop by reference, so the thread has to end
  // before these locals go out of scope.
  worker.join();
  EXPECT_GT(calls.load(), 0);
}

TEST(ImportSheets, SheetListJsonForAnyName) {
  TExcelACParser p;
  EXPECT_EQ(p.asSheetNameListJson(), "[]");
  // Only the first two of the three sheets get a name; the third shows the default, "Sheet" plus
  // its one-based number.
  p.FXlsx.SetSheetCount(3);
  p.FXlsx.SetSheetName(0, "凭证");
  p.FXlsx.SetSheetName(1, "Sheet 2");
  EXPECT_EQ(p.asSheetNameListJson(), R"([{"id":1,"name":"凭证"},{"id":2,"name":"Sheet 2"},{"id":3,"name":"Sheet3"}])");
  const std::vector<std::string> names = {"引\"号", "反\\斜", "换\r\n行", "回\r车", "新\n行", "制\t表", "控\x01制\x1f"};
  p.FXlsx.SetSheetCount(int32_t(names.size()));
  for (size_t i = 0; i < names.size(); ++i) p.FXlsx.SetSheetName(int32_t(i), names[i]);
  const std::string json = p.asSheetNameListJson();
  EXPECT_NE(json.find(R"({"id":3,"name":"换\n行"})"), std::string::npos) << json;
  // With exceptions turned off, bad JSON gives a discarded value, so the test can fail with the
  // text in its message instead of throwing.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json;
  ASSERT_EQ(parsed.size(), names.size());
  // A CR LF pair and a lone CR both come back as a single LF. The quote, backslash, tab and other
  // control characters come back as they were.
  const std::vector<std::string> readBack = {"引\"号", "反\\斜", "换\n行", "回\n车", "新\n行", "制\t表", "控\x01制\x1f"};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(parsed[i]["id"], i + 1);
    EXPECT_EQ(parsed[i]["name"], readBack[i]);
  }
}

// Setting names or indexes to non-blank text clears the other choice, while blank text leaves the
// other alone. Outer blanks are trimmed before storing.
TEST(ImportSheets, ChoiceByNamesOrIndexesTheLastNonEmptyWins) {
  TExcelACParser p;
  p.SetParserSheetNames(" 凭证|科目 ");
  p.SetParserSheetIndex("  ");
  EXPECT_EQ(p.FParserSheetNames, "凭证|科目");
  EXPECT_EQ(p.FParserSheetIndex, "");
  p.SetParserSheetIndex(" 0,2 ");
  EXPECT_EQ(p.FParserSheetIndex, "0,2");
  EXPECT_EQ(p.FParserSheetNames, "");
  p.SetParserSheetNames("");
  EXPECT_EQ(p.FParserSheetIndex, "0,2");
  p.SetParserSheetNames("凭证");
  EXPECT_EQ(p.FParserSheetIndex, "");

  EXPECT_EQ(TExcelACParser::SplitSheetNames(" 凭证 | |科目|"), (std::vector<std::string>{"凭证", "科目"}));
  EXPECT_TRUE(TExcelACParser::SplitSheetNames("  ").empty());
  // Order and repeats are kept, so 0 appears twice. The blank item is skipped silently, while "a"
  // is skipped with one error that carries the bad text in Ref.SheetName.
  EXPECT_EQ(p.SplitSheetIndexes("0,a,2, ,0"), (std::vector<int32_t>{0, 2, 0}));
  TExcelACParseError e;
  ASSERT_EQ(p.FBook.Errors.Count(), 1);
  ASSERT_TRUE(p.FBook.Errors.TryGetItem(0, e));
  EXPECT_EQ(e.Category, 3);
  EXPECT_EQ(e.Level, aelError);
  EXPECT_EQ(e.Ref.SheetName, "a");
  EXPECT_EQ(e.Message, "工作表下标无效: a");

  // Sheets 0 and 2 differ only in case, and sheet 1 has blanks around its name. The lookups ignore
  // ASCII case and outer blanks, take the first match (SHEET1 gives 0, not 2) and do not fold the
  // full-width letter.
  p.FXlsx.SetSheetCount(3);
  p.FXlsx.SetSheetName(0, "Sheet1");
  p.FXlsx.SetSheetName(1, " 凭证 ");
  p.FXlsx.SetSheetName(2, "sheet1");
  const struct {
    const char* name;
    int32_t index;
  } finds[] = {{"SHEET1", 0}, {" sheet1 ", 0}, {"凭证", 1}, {"", -1}, {"Ｓheet1", -1}, {"科目", -1}};
  for (const auto& f : finds) EXPECT_EQ(p.FindSheetIndexByName(f.name), f.index) << f.name;
  EXPECT_TRUE(p.SetActiveSheet(1));
  EXPECT_EQ(p.FActiveSheetName, "凭证");
  EXPECT_EQ(p.FXlsx.SheetIndex(), 1);
  // Index 3 is past the last sheet; the refusal must leave the earlier choice of sheet 1 in place.
  EXPECT_FALSE(p.SetActiveSheet(3));
  EXPECT_EQ(p.FActiveSheetIndex, 1);
}

TEST(ImportCompany, DuplicateBookNameMessage) {
  TExcelACParser p;
  p.FBook.AddError("", 0, 0, 0, aelError, 1, "别的错误");
  // The second call must replace the first message, not add to it. With no company name set, the
  // message shows "-" in its place.
  p.SetShopNameDup(true);
  p.SetShopNameDup(true);
  TExcelACParseError e;
  int32_t dup = 0;
  for (int32_t i = 0; i < p.FBook.Errors.Count(); ++i) {
    if (!p.FBook.Errors.TryGetItem(i, e) || e.Category != 80) continue;
    ++dup;
    EXPECT_EQ(e.Message, "当前账号下已有同名账套「-」，请修改账套名称");
  }
  EXPECT_EQ(dup, 1);
  // The two are the unrelated error filed first and the single duplicate-name message.
  EXPECT_EQ(p.MustFixErrorCount(), 2);
  p.SetUnitName("  甲公司 ");
  // Filing again after the name changes rewrites the message with the trimmed name, so the total
  // stays at two.
  p.SetShopNameDup(true);
  ASSERT_TRUE(p.FBook.Errors.TryGetItem(1, e));
  EXPECT_EQ(e.Message, "当前账号下已有同名账套「甲公司」，请修改账套名称");
  EXPECT_EQ(p.MustFixErrorCount(), 2);
  p.SetShopNameDup(false);
  EXPECT_EQ(p.FBook.Errors.Count(), 1);
  EXPECT_EQ(p.MustFixErrorCount(), 1);
  p.SetShopNameDup(false);
  EXPECT_EQ(p.MustFixErrorCount(), 1);
  // Filing goes on in order after the removals.
  p.FBook.AddError("", 0, 0, 0, aelHint, 4, "提示");
  p.FBook.AddError("", 0, 0, 0, aelError, 1, "错误");
  // The error was filed after the hint yet sits at index 1, right behind the first error: errors
  // are kept ahead of hints.
  ASSERT_TRUE(p.FBook.Errors.TryGetItem(1, e));
  EXPECT_EQ(e.Message, "错误");
}

TEST(ImportCompany, TypedNamesCannotCarryTheSubmissionSeparators) {
  TExcelACParser p;
  // The half-width bar, semicolon and colon turn into their full-width forms, and the outer spaces
  // and tab are trimmed.
  p.SetUnitName("  A|B;C:D公司 \t");
  EXPECT_EQ(p.FBook.UnitName, "A｜B；C：D公司");
  EXPECT_EQ(p.GetUnitName(), "A｜B；C：D公司");
  p.SetUnitName("　甲公司　");  // the ideographic blank is not trimmed
  EXPECT_EQ(p.GetUnitName(), "　甲公司　");
}

TEST_F(ImportTest, ClearForgetsTheWorkbookTemplateAndChoicesButKeepsProgress) {
  REQUIRE_PEER();
  ASSERT_NO_FATAL_FAILURE(Load({{"凭证", "日期,摘要\n"}}));
  Recorder got;
  // From here on the test gives each piece of state a value other than its cleared one, so that
  // the checks after Clear can tell a reset from a value never set.
  parser.SetOnProgress(got.proc());
  parser.SetAccountTemplateJson(R"([{"id":1,"code":"1001","title":"库存现金"}])");
  parser.setAcModelID(7);
  parser.SetParserSheetIndex("0");
  parser.SetUnitName("甲公司");
  parser.FListAuxChoiceMap["C01"] = "dept";
  parser.FBeginGroupPick = 2;
  parser.FOpeningOnly = true;
  parser.FBook.AddError("", 0, 0, 0, aelError, 1, "e");
  parser.Clear();
  EXPECT_EQ(parser.FXlsx.SheetCount(), 0);
  EXPECT_EQ(parser.FBook.Accounts.Count(), 0);
  EXPECT_EQ(parser.FBook.NextAccountId, 1);
  EXPECT_FALSE(parser.FTemplateLoaded);
  EXPECT_EQ(parser.FAcModelID, 0);
  EXPECT_TRUE(parser.FParserSheetIndex.empty());
  EXPECT_TRUE(parser.FBook.UnitName.empty());
  EXPECT_TRUE(parser.FListAuxChoiceMap.empty());
  EXPECT_TRUE(parser.FNameExactIndex.empty());
  EXPECT_EQ(parser.FBeginGroupPick, -1);
  EXPECT_FALSE(parser.FOpeningOnly);
  EXPECT_EQ(parser.MustFixErrorCount(), 0);
  EXPECT_EQ(parser.FBook.VoucherNoMode, avnByMonth);
  EXPECT_EQ(parser.FBook.AccountCodePattern, "42");
  EXPECT_EQ(parser.FActiveSheetIndex, -1);
  // The report is forced so that a drop by the throttle cannot be mistaken for a lost binding.
  parser.ReportProgress("load", 0, 1, "still bound", true);
  ASSERT_FALSE(got.reports.empty());
  EXPECT_EQ(got.reports.back().message, "still bound");
}

// Byte flips and cuts of real workbooks, in the package and inside its parts: every load ends
// loaded or with the category-2 message and no sheets, and every sheet that loads can be
// recognised.
class ImportHostile : public ::testing::Test {
 protected:
  // Loads one damaged file and checks the outcome; true when it loaded.
  bool LoadDamaged(const std::string& APath, const std::string& AWhat) {
    bool raised = false;
    try {
      p.LoadExcel(APath);
    } catch (const std::exception&) {
      raised = true;
    }
    int32_t failures = 0;
    TExcelACParseError e;
    // The parser is shared by all rounds of a test, so a count of exactly one or zero also shows
    // that each load discards the messages of the load before.
    for (int32_t i = 0; i < p.FBook.Errors.Count(); ++i)
      if (p.FBook.Errors.TryGetItem(i, e) && e.Category == 2) ++failures;
    // No sheets means the file was refused, with or without an exception. A load that keeps sheets
    // must neither have thrown nor have filed a category-2 message.
    if (p.FXlsx.SheetCount() == 0) {
      EXPECT_EQ(failures, 1) << AWhat;
      return false;
    }
    EXPECT_FALSE(raised) << AWhat;
    EXPECT_EQ(failures, 0) << AWhat;
    for (int32_t s = 0; s < p.FXlsx.SheetCount(); ++s) {
      EXPECT_TRUE(p.SetActiveSheet(s)) << AWhat;
      // The detected layout is not checked, since damaged cells may look like anything;
      // recognition only has to get through. List preparation runs only for sheets detected as
      // voucher lists.
      p.DetectLayout();
      if (p.FLayout.Kind == askListVoucher) p.PrepareListSheet();
    }
    return true;
  }

  TTempDir dir;
  TExcelACParser p;
};

TEST_F(ImportHostile, FlippedAndCutPackages) {
  REQUIRE_PEER();
  ASSERT_FALSE(LayoutBookPath().empty());
  const std::string good = ReadWholeFile(LayoutBookPath());
  // The fixed seed repeats the same damage on each run. The raw generator output is used with a
  // remainder because the standard fixes its sequence, whereas the results of the distribution
  // classes vary between libraries.
  std::mt19937 random(20260811);
  int refused = 0;
  for (int round = 0; round < 60; ++round) {
    std::string bytes = good;
    // Rounds 2, 5, 8 and so on are cut, which makes 20 of the 60; the other 40 get one to six byte
    // flips.
    if (round % 3 == 2) {
      // The remainder is below the old size, so the file always gets shorter and may end up empty.
      bytes.resize(random() % bytes.size());
    } else {
      const int flips = 1 + int(random() % 6);
      // The mask runs from 1 to 255 and is never 0, so each flip really changes its byte.
      for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= char(1 + random() % 255);
    }
    WriteWholeFile(dir.file("f.xlsx"), bytes);
    refused += !LoadDamaged(dir.file("f.xlsx"), "round " + std::to_string(round));
  }
  // At least one file must be refused, or the refusal checks in LoadDamaged would never have run.
  EXPECT_GT(refused, 0);
}

TEST_F(ImportHostile, DamagedPartsInsideSoundPackages) {
  REQUIRE_PEER();
  ASSERT_FALSE(LayoutBookPath().empty());
  constexpr int kCount = 60;
  ASSERT_TRUE(MakeMutants(LayoutBookPath(), dir.path(), kCount, 7));
  int loaded = 0;
  for (int k = 0; k < kCount; ++k) loaded += LoadDamaged(dir.file("m" + std::to_string(k) + ".xlsx"), "mutant " + std::to_string(k));
  // At least one mutant must load, or the recognition of damaged sheets would go untested. The
  // exact number is not fixed, only recorded in the test report.
  EXPECT_GT(loaded, 0);
  RecordProperty("loaded", loaded);
}
