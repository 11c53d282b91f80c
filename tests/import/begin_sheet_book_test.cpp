// The opening-sheet import over a real book: the snapshot from the cache or from a loaded
// draft, item look-ups in the cache, the draft applying a parsed sheet, and applies on
// another thread while parses run.
#include <atomic>
#include <thread>

#include "../balance/draft_fixture.h"
#include "import/begin_sheet.h"
#include "support/log_capture.h"
#include "workbook_maker.h"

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
  if (PeerPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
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
  if (PeerPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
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
  if (PeerPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  AcBeginDraft = draft.get();
  const auto accs = DraftSnap();
  const std::string file = Write("科目名称,期初借方,期初贷方\n库存现金,100,\n主营业务收入,,100\n");
  TQuietLog quiet;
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

}  // namespace
