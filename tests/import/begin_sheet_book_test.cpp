// The opening-sheet import over a real book: the snapshot from the cache or from a loaded
// draft, item look-ups in the cache, the draft applying a parsed sheet, and applies on
// another thread while parses run.
#include <atomic>
#include <thread>

#include "../balance/draft_fixture.h"
#include "import/begin_sheet.h"
#include "import/import_install.h"
#include "script/js_call.h"
#include "support/script_fixture.h"
#include "support/log_capture.h"
#include "workbook_maker.h"
#include "xlsx/tool_runner.h"

namespace {

class BeginSheetBook : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    bookDates("2024-05-01_2024_5");
    gridFromChart();
    loadWith("");
    events.clear();
  }
  void TearDown() override {
    AcBeginDraft = nullptr;
    DraftTest::TearDown();
  }
  std::string Write(const std::string& ARows) {
    std::string error;
    const std::string file = tmp.file("open.xlsx");
    EXPECT_TRUE(MakeWorkbook(file, {{"期初", ARows}}, &error)) << error;
    return file;
  }
  std::string Parse(const std::string& AFile, const std::vector<TBeginAccSnap>& AAccs, const std::string& AFlags = "|") {
    std::string m, i, s;
    ParseBeginSheetFile(AFile, "", 2024, 1, AAccs, AFlags, m, i, s);
    return s;
  }
  std::vector<TBeginAccSnap> DraftSnap() {
    std::vector<TBeginAccSnap> a;
    std::lock_guard g(draft->FGate);
    draft->CopyAccSnap(a);
    return a;
  }
  TBeginImportWorkspace Workspace() {
    TBeginImportWorkspace c;
    WithBeginImportWorkspace([&](TBeginImportWorkspace& w) { c = w; });
    return c;
  }
  TTempDir tmp;
};

TEST_F(BeginSheetBook, CacheSnapshotAndItems) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  const auto accs = BeginAccSnapFromCache(4000);
  ASSERT_EQ(accs.size(), 12u);
  EXPECT_EQ(BeginAccSnapFromCache(3).size(), 3u);
  EXPECT_EQ(accs[0].Id, "21");
  EXPECT_EQ(accs[0].FullPath, "库存现金");  // no full title: the title
  EXPECT_EQ(accs[0].Fx, 1);
  EXPECT_TRUE(accs[4].Customer && accs[4].Aux);
  EXPECT_EQ(accs[10].DimId, 7);
  // Without a draft the customer is found among the cache's live rows.
  const std::string file = Write("科目编码,科目名称,期初借方,期初贷方\n1122,应收账款,50,\n1122_1,甲公司,30,\n1122_2,丙公司,20,\n"
                                 "6001,主营业务收入,,50\n");
  EXPECT_EQ(Parse(file, accs), "ok");
  const auto w = Workspace();
  ASSERT_EQ(w.ImportAuxLines.size(), 2u);
  EXPECT_EQ(w.ImportAuxLines[0].ItemId, 31);
  EXPECT_FALSE(w.ImportAuxLines[0].AutoNew);
  EXPECT_EQ(w.ImportAuxLines[1].ItemId, 0);
  EXPECT_TRUE(w.ImportAuxLines[1].AutoNew);
}

TEST_F(BeginSheetBook, ParsedSheetIsAppliedByTheDraft) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  AcBeginDraft = draft.get();
  ASSERT_TRUE(draft->IsReady());
  const auto accs = DraftSnap();
  ASSERT_FALSE(accs.empty());
  const std::string file = Write("科目名称,期初借方,期初贷方\n1001 库存现金,100,\n1002 银行存款,,\n100203 银行存款：农业银行,5,\n6001 主营业务收入,,105\n");
  std::string m, i, st;
  ParseBeginSheetFile(file, "", 2024, 1, accs, "|", m, i, st);
  EXPECT_EQ(st, "ok") << m;
  EXPECT_EQ(draft->ApplyImport(), "");
  std::lock_guard g(draft->FGate);
  const auto& rows = draft->FImport.ImportRows;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].AllocCode, "100203");
}

// The workspace is published whole: an apply or a reader on another thread sees either the
// cleared state or a whole result, never a half-written one.
TEST_F(BeginSheetBook, BeginSheetThreadsApplyWhileParsing) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  AcBeginDraft = draft.get();
  const auto accs = DraftSnap();
  const std::string file = Write("科目名称,期初借方,期初贷方\n库存现金,100,\n主营业务收入,,100\n");
  TQuietLog quiet;
  // A fresh draft's workspace was never parsed (no status at all): start from a parsed one.
  ASSERT_EQ(Parse(file, accs), "ok");
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread apply([&] {
    while (!stop.load()) {
      draft->ApplyImport();
      WithBeginImportWorkspace([&](TBeginImportWorkspace& w) {
        const bool cleared = w.ImportRows.empty() && w.ImportStatus == "see";
        const bool whole = w.ImportRows.size() == 2 && w.ImportStatus == "ok" && w.ImportAccounts.size() == accs.size();
        if (!cleared && !whole) ++torn;
      });
    }
  });
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Parse(file, accs), "ok");
  stop = true;
  apply.join();
  EXPECT_EQ(torn.load(), 0);
}

// The draft's built-ins over a loaded draft: row flags, and an apply whose message names the
// fixed assets without a useful life.
class BeginDraftBuiltins : public BeginSheetBook {
 protected:
  void SetUp() override {
    BeginSheetBook::SetUp();
    installImportHooks();
    AcBeginDraft = draft.get();
  }
  std::string Run(const std::string& ACall) { return runOne(f, ACall); }
  TTestPage scriptPage;
  TScriptTestEnv env{&scriptPage};
  TFunction* f = scriptPage.addFunction("function f() {", {});
};

TEST_F(BeginDraftBuiltins, RowFlagsAndApply) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  EXPECT_EQ(Run("beginDraftRowFlags()"), draft->RowFlags(0));
  EXPECT_EQ(Run("beginDraftRowFlags(3, 2)"), draft->RowFlagAt(3, 2));
  EXPECT_EQ(Run("beginDraftLocal(\"have\")"), draft->LocalDraft("have"));
  const std::string file = Write("科目编码,科目名称,期初借方,期初贷方\n160101,设备,1000,\n160101_1,A,600,\n160101_2,B,400,\n"
                                 "6001,主营业务收入,,1000\n");
  std::string m, i, st;
  ParseBeginSheetFile(file, "", 2024, 1, DraftSnap(), "|", m, i, st);
  ASSERT_EQ(st, "ok") << m;
  EXPECT_NE(m.find("<br>以下资产年限为 0，需去辅助弹窗补：A、B"), std::string::npos);
  events.clear();
  EXPECT_EQ(Run("beginDraftApplyImport()"), "");
  EXPECT_EQ(events.named("OnBeginImportApplied"),
            std::vector<std::string>{"OnBeginImportApplied(,已填写到期初表，尚未保存。表里没有的科目保留了原来的期初：1001 库存现金 "
                                     "借100.00、100201 工商银行 借50.00、1122 应收账款 借999.99。以下资产年限为 0，"
                                     "需去辅助弹窗补：A、B)"});
}

// The import fills what the sheet names; an account it does not name keeps its opening, and the
// apply's message names it (a trial balance off by it is then no puzzle).
TEST_F(BeginDraftBuiltins, AnApplyNamesTheOpeningsItKept) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  const std::string file = Write("科目名称,期初借方,期初贷方\n库存现金,100,\n主营业务收入,,100\n");
  std::string m, i, st;
  ParseBeginSheetFile(file, "", 2024, 1, DraftSnap(), "|", m, i, st);
  ASSERT_EQ(st, "ok") << m;
  events.clear();
  EXPECT_EQ(Run("beginDraftApplyImport()"), "");
  // 库存现金 is on the sheet and so not named; the two that kept theirs are, with their amounts.
  EXPECT_EQ(events.named("OnBeginImportApplied"),
            std::vector<std::string>{"OnBeginImportApplied(,已填写到期初表，尚未保存。表里没有的科目保留了原来的期初："
                                     "100201 工商银行 借50.00、1122 应收账款 借999.99)"});
  const TBeginDraftMoney* kept = money(25);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->slot(2), 99999);
}

TEST_F(BeginDraftBuiltins, SecondCallWhileAParseRuns) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  const std::string file = Write("科目名称,期初借方,期初贷方\n库存现金,100,\n主营业务收入,,100\n");
  TLogCapture log;
  {
    // The parse waits for the workspace while the test holds the draft's gate.
    std::lock_guard g(draft->FGate);
    EXPECT_EQ(Run("parseBeginSheet(\"" + file + "\")"), "1");
    EXPECT_EQ(Run("parseBeginSheet(\"" + file + "\")"), "0");
    EXPECT_TRUE(beginSheetBusy());
  }
  joinBeginSheetJobs();
  EXPECT_FALSE(beginSheetBusy());
  const auto done = events.named("OnBeginSheetParsed");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done[0].find(",1,ok)"), std::string::npos) << done[0];
  EXPECT_FALSE(log.has("parseBeginSheet acc fallback cache"));
  EXPECT_TRUE(log.has("期初导入|parseBeginSheet acc n=" + std::to_string(DraftSnap().size())));
}

}  // namespace
