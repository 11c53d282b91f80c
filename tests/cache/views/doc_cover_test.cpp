/*
 * Checks the coverage records that tell how completely the vouchers of a book's year and its
 * months are held. setDocCover and markDocCoverYearComplete change the records in memory, a later
 * tick writes them to a text file, and loadDocCover replaces them with what that file says. The
 * tests compare the same state through docCoverRecord, the file's text and the log. The last two
 * tests turn to the status texts and row counts, and to the work month.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "book_fixture.h"
#include "runtime/file_replace.h"

namespace {

// Each test starts with the book open, vouchers in the main slot and coverage loaded once. The log
// is cleared last, so its entries come from the test body and not from the setup.
class DocCover : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    openTheBook();
    monthVouchers(slot(cs_ac_document_main), kYear);
    v().loadDocCover(kShop, kYear);
    log->Clear();
  }
  void TearDown() override {
    // Puts the real write back even when a test ends early at a failed ASSERT; the failing
    // replacement would otherwise outlive its test.
    SetFileReplaceWriteForTest(nullptr);
    ViewsTest::TearDown();
  }
  std::string path() { return cashFolder() + "1234_2024_63.cov"; }
  // A file that cannot be opened reads as an empty string, so a test that needs the file to exist
  // has to check for that.
  std::string fileText() {
    std::ifstream in(path(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void writeFile(const std::string& text) {
    std::filesystem::create_directories(cashFolder());
    std::ofstream(path(), std::ios::binary) << text;
  }
  // Index 0 is the year as a whole, 1 to 12 are the months.
  std::vector<int> states() {
    std::vector<int> out;
    for (uint8_t i = 0; i <= 12; ++i) out.push_back(v().docCoverRecord(i).state);
    return out;
  }
  bool legacy() {
    std::lock_guard lock(v().FDocCoverData.FDocCoverLock);
    return v().FDocCoverData.FDocCoverLegacy;
  }
  static std::string record(const std::string& body) {
    std::string lines;
    for (int i = 0; i <= 12; ++i) lines += "m" + std::to_string(i) + "=" + (i == 5 ? body : "0|0|0|") + "\r\n";
    return lines;
  }
};

TEST_F(DocCover, NothingIsWrittenUntilTheFirstChangeThenAllSeventeenLines) {
  EXPECT_EQ(states(), std::vector<int>(13, 0));
  EXPECT_TRUE(legacy());
  // Loading alone is no change, so this tick has nothing to write.
  tick();
  EXPECT_FALSE(std::filesystem::exists(path()));

  v().setDocCover(kYear, 5, dicsComplete, 0, 10, "", "", false);
  EXPECT_TRUE(log->has("差量分级|cover set year=2024 month=5 state=3 rows=10 filt=0"));
  tick();
  // A record line is state|key|rows|cursor, so 3|0|10| is a complete month with key 0, ten rows
  // and no cursor. The literal is split after the mark because the C of COV1 is a hex digit and
  // would be read as part of the last escape.
  EXPECT_EQ(fileText(), "\xEF\xBB\xBF" "COV1\r\nshop=1234\r\nyear=2024\r\nlegacy=0\r\n" + record("3|0|10|"));

  v().setDocCover(kYear, 5, dicsPartial, 41, 57, "next-7", "lost", true);
  tick();
  v().loadDocCover(kShop, kYear);
  const TDocIndexCoverage r = v().docCoverRecord(5);
  // Shop, year and month are not in the record line; they come from the arguments of the load and
  // the number of the line.
  EXPECT_EQ((std::vector<uint64_t>{r.state, r.snapshot_key, uint64_t(r.row_count), uint64_t(r.shop_id), r.year, r.month}),
            (std::vector<uint64_t>{dicsPartial, 41, 57, 1234, 2024, 5}));
  EXPECT_EQ(r.cursor, "next-7");
  EXPECT_EQ(r.last_error, "");  // never stored
  EXPECT_FALSE(r.filtered);
  EXPECT_FALSE(legacy());
  EXPECT_TRUE(log->has("差量分级|cover loaded shop=1234 year=2024 y=0 m=2"));
  // A key of 0 keeps the one recorded before.
  v().setDocCover(kYear, 5, dicsComplete, 0, 58, "", "", false);
  EXPECT_EQ(v().docCoverRecord(5).snapshot_key, 41u);
  // Another year, or a month beyond 12, records nothing.
  v().setDocCover(2023, 6, dicsComplete, 1, 1, "", "", false);
  v().setDocCover(kYear, 13, dicsComplete, 1, 1, "", "", false);
  EXPECT_EQ(v().docCoverRecord(6).state, dicsUnknown);
}

TEST_F(DocCover, ReadsEveryLineEndWithOrWithoutTheMark) {
  // Month 4 has too few fields and stays unknown. Month 5 has one too many, so its cursor ends at
  // the next bar, as abc. Month 6 keeps state 7 while its unreadable key becomes 0. Month 7 is
  // trimmed and split at the first equals sign, which leaves c=d whole. m13, mx, m and junk name
  // no record and are passed over.
  const std::string lines[] = {"COV1", "shop=9", "year=1999", "legacy=1", "m3=3|41|57|", "m13=3|1|1|", "m4=3|1",
                               "m5=3|7|9|abc|def", "m6=7|x|y|", "mx=3|1|1|", "m=3|1|1|", " m7 = 2|5|6|c=d ", "junk"};
  for (const char* mark : {"", "\xEF\xBB\xBF"})
    for (const char* end : {"\r\n", "\n", "\r"}) {
      std::string text = mark;
      for (const std::string& line : lines) text += line + end;
      text.resize(text.size() - std::strlen(end));  // the last line may end without one
      writeFile(text);
      v().loadDocCover(kShop, kYear);
      SCOPED_TRACE(std::string("mark ") + (*mark ? "yes" : "no") + " end " + std::to_string(std::strlen(end)));
      EXPECT_EQ(states(), (std::vector<int>{0, 0, 0, 3, 0, 3, 7, 2, 0, 0, 0, 0, 0}));
      EXPECT_EQ(v().docCoverRecord(5).cursor, "abc");
      EXPECT_EQ(v().docCoverRecord(7).cursor, "c=d");
      EXPECT_EQ(v().docCoverRecord(6).snapshot_key, 0u);
      EXPECT_EQ(v().docCoverRecord(3).shop_id, 1234);  // the caller's book and year
      EXPECT_EQ(v().docCoverRecord(3).year, 2024);
      EXPECT_TRUE(legacy());
      // A state outside 0..4 is neither unknown nor complete.
      EXPECT_FALSE(v().docCoverMonthComplete(kYear, 6));
    }
}

TEST_F(DocCover, ForeignOrEmptyFilesLeaveEverythingUnknown) {
  const size_t rows = slot(cs_ac_document_main).FDataList.size();
  // An empty file, a different header, and the right header on the second line. Each is refused
  // whole: the complete month 3 in the second text is not taken over.
  for (const std::string& text : {std::string(), std::string("COV2\r\nm3=3|1|1|\r\n"), std::string("\r\nCOV1\r\n")}) {
    writeFile(text);
    log->Clear();
    v().loadDocCover(kShop, kYear);
    EXPECT_EQ(states(), std::vector<int>(13, 0));
    EXPECT_TRUE(legacy());
    EXPECT_TRUE(log->has("差量分级|cover corrupt treat unknown shop=1234 year=2024"));
  }
  std::filesystem::remove(path());
  v().loadDocCover(kShop, kYear);
  EXPECT_TRUE(log->has("差量分级|cover miss file=" + path() + " treat unknown"));
  EXPECT_EQ(slot(cs_ac_document_main).FDataList.size(), rows);
  // A failed load marks nothing as changed, so the tick must not create a file of unknown records.
  tick();
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(DocCover, AFailedWriteKeepsTheOldFileAndIsTriedOnEveryTick) {
  v().setDocCover(kYear, 3, dicsComplete, 5, 2, "", "", false);
  tick();
  const std::string before = fileText();
  ASSERT_FALSE(before.empty());
  SetFileReplaceWriteForTest([](int, const void*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  });
  v().setDocCover(kYear, 4, dicsComplete, 5, 3, "", "", false);
  log->Clear();
  // One change and two ticks must give two attempts, so a failure has to leave the change pending.
  // The tick after the hook is removed then stores month 4 without another setDocCover.
  tick();
  tick();
  size_t fails = 0;
  for (const std::string& line : log->On("差量分级")) fails += line.starts_with("cover save fail ");
  EXPECT_EQ(fails, 2u);
  EXPECT_EQ(fileText(), before);
  SetFileReplaceWriteForTest(nullptr);
  tick();
  EXPECT_NE(fileText().find("m4=3|5|3|\r\n"), std::string::npos);
  log->Clear();
  tick();
  EXPECT_FALSE(log->has("cover save fail"));
}

TEST_F(DocCover, ACursorWithALineBreakCannotForgeAMonth) {
  // Written as it is, this cursor would put m6=3|9|0| on a line of its own, and the next load
  // would take month 6 for complete.
  v().setDocCover(kYear, 5, dicsPartial, 9, 3, "abc\r\nm6=3|9|0|", "", false);
  v().setDocCover(kYear, 7, dicsPartial, 9, 3, "tab\there", "", false);
  v().setDocCover(kYear, 8, dicsPartial, 9, 3, "a|b", "", false);
  tick();
  EXPECT_TRUE(log->has("差量分级|cover cursor not stored month=5"));
  EXPECT_TRUE(log->has("差量分级|cover cursor not stored month=7"));
  EXPECT_EQ(v().docCoverRecord(5).cursor, "abc\r\nm6=3|9|0|");  // kept in memory
  const std::string text = fileText();
  // Just the cursor is dropped: state 2, key 9 and three rows are still stored for month 5.
  EXPECT_NE(text.find("m5=2|9|3|\r\nm6=0|0|0|\r\n"), std::string::npos);
  EXPECT_NE(text.find("m8=2|9|3|a|b\r\n"), std::string::npos);
  v().loadDocCover(kShop, kYear);
  EXPECT_EQ(v().docCoverRecord(6).state, dicsUnknown);
  EXPECT_EQ(v().docCoverRecord(5).cursor, "");
  EXPECT_EQ(v().docCoverRecord(8).cursor, "a");  // a "|" is still cut on reading
}

TEST_F(DocCover, CompletenessRowCountsAndStateTexts) {
  v().setDocCover(kYear, 3, dicsComplete, 1, 2, "", "", false);
  v().setDocCover(kYear, 5, dicsComplete, 1, 1, "", "", false);
  // Months 3 and 5 are complete and 4 is not, so the range has a gap. The last argument is the
  // number of rows at hand: with none, the text depends on the connection; with four it is
  // partial.
  EXPECT_EQ(v().docCoverStateText(kYear, 3, 5, 0), "syncing");
  server->connected = false;
  EXPECT_EQ(v().docCoverStateText(kYear, 3, 5, 0), "incomplete");
  EXPECT_EQ(v().docCoverStateText(kYear, 3, 5, 4), "partial");
  EXPECT_EQ(v().docCoverStateText(kYear, 0, 3, 0), "incomplete");
  EXPECT_EQ(v().docCoverStateText(kYear, 3, 3, 2), "complete");
  EXPECT_FALSE(v().docCoverYearComplete(kYear));
  EXPECT_EQ(v().docCoverStateText(kYear, 6, 2, 2), "partial");  // an empty range asks for the year

  v().markDocCoverYearComplete(kYear, 77, 12);
  EXPECT_EQ(states(), std::vector<int>(13, 3));
  EXPECT_EQ(v().docCoverRecord(0).row_count, 12);
  EXPECT_EQ(v().docCoverRecord(3).row_count, 2);  // a month complete before keeps its count
  EXPECT_EQ(v().docCoverRecord(3).snapshot_key, 1u);
  // Month 4 was unknown and takes the year's key 77, while month 3 was complete and stays at key
  // 1.
  EXPECT_EQ(v().docCoverRecord(4).snapshot_key, 77u);
  EXPECT_EQ(v().docCoverStateText(kYear, 3, 5, 0), "complete_empty");
  EXPECT_EQ(v().docCoverStateText(kYear, 0, 13, 3), "complete");
  EXPECT_TRUE(v().docCoverMonthComplete(kYear, 0));

  // Another year is judged by the prepared list.
  EXPECT_FALSE(v().docCoverYearComplete(2023));
  v().markDocCoverYearComplete(2023, 1, 1);
  EXPECT_TRUE(v().docCoverYearComplete(2023));
  EXPECT_TRUE(v().docCoverMonthComplete(2023, 4));
  EXPECT_EQ(v().docCoverRecord(0).snapshot_key, 77u);

  // Rows deleted here but not yet posted count; dropped and removed rows do not.
  EXPECT_EQ(v().countDocRowsOfMonth(kYear, 6), 2);
  EXPECT_EQ(v().countDocRowsOfMonth(kYear, 3), 2);
  EXPECT_EQ(v().countDocRowsOfMonth(kYear, 0), 7);
  EXPECT_EQ(v().countDocRowsOfMonth(2023, 3), 0);  // no overlay
  // A window of months counts in one pass what the months count one by one.
  for (const auto& [first, last] : {std::pair{1, 12}, {3, 6}, {4, 5}, {6, 6}, {7, 3}}) {
    int32_t each = 0;
    for (int32_t m = first; m <= last; ++m) each += v().countDocRowsOfMonth(kYear, m);
    if (last < first) each = v().countDocRowsOfMonth(kYear, 0);
    EXPECT_EQ(v().countDocRowsInMonths(kYear, first, last), each) << first << "-" << last;
    EXPECT_EQ(v().countDocRowsInMonths(kYear, first, last, 1), std::min(each, 1)) << first << "-" << last;
  }

  // An empty text is not passed to the page, so two notifications make one call.
  v().notifyDocumentIndexCover("");
  v().notifyDocumentIndexCover("syncing");
  EXPECT_EQ(pageCalls("OnDocumentIndexCover"), std::vector<std::string>{"syncing"});
}

TEST_F(DocCover, WorkingMonthFromTheUserThenTheBook) {
  EXPECT_EQ(v().curWorkMonth(), 5);
  engine->UserSetValue(std::string("cur_month"), std::string("9"));
  EXPECT_EQ(v().curWorkMonth(), 9);
  // 13 is no month, so the user's value is passed over and the book's month 5 counts again.
  engine->UserSetValue(std::string("cur_month"), std::string("13"));
  EXPECT_EQ(v().curWorkMonth(), 5);
  // The date field now ends in month 0, which is no month either; with the user's 13 still set,
  // the result falls to 1.
  indexRow(cs_shop_user, "I11|E11|T测试账套|user_id:7|shop_id:1234|date:2023-01-01_2024_0|ismanage:1");
  EXPECT_EQ(v().curWorkMonth(), 1);
}

}  // namespace
