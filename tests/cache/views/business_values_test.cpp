/*
 * Checks how the views object reads fields by key name or row number, copies the first and last
 * row, and keeps named text values per scene. The tests start from the open book with its nine
 * accounts. Named values sit in the slot's FBuinessList beside the rows; the accounts' tree order
 * is one of them, built from the rows on demand and then kept as text.
 */
#include <chrono>
#include <future>
#include <thread>

#include "book_fixture.h"

namespace {

class BusinessValues : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    openTheBook();
    chart();
  }
};

TEST_F(BusinessValues, KeyFormsFindRowsAndFields) {
  // In the row whose findkey field equals findvalue, the field named by key is read. With "Code:",
  // "1002" and "T" account 1002 gives its title 银行存款; a name or value that finds nothing gives the
  // empty text.
  struct TCase {
    const char* findkey;
    const char* findvalue;
    const char* key;
    const char* want;
  };
  const TCase cases[] = {
      {"Code:", "1002", "T", "银行存款"},
      {" code ", "100201", "Text:", "工商银行"},
      {"I", "3", "c", "100201"},
      {"id", "9", "P", "8"},
      {"E", "5004", "I", "4"},
      {"client_sn", "5004", "code", "100202"},
      {"t", "办公费", "I", "9"},
      {"code_type", "1", "I", "1"},  // a client-ext column: its first row
      {"E", "five", "I", ""},
      {"Code :", "1002", "T", ""},  // the ":" goes before lower-casing: "code " names nothing
      {"1", "1001", "T", ""},       // a digit
      {"é", "1001", "T", ""},       // an accented letter
      {"fx_rate", "1", "T", ""},    // an extension name the scene does not have
      {"", "1001", "T", ""},
      {"C", "1001", " ", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(v().getKeyValue(cs_ac_code, c.findkey, c.findvalue, c.key), c.want)
        << c.findkey << " " << c.findvalue << " " << c.key;
}

TEST_F(BusinessValues, IndexReadsTakeLettersAndTrimmedNamesOnly) {
  struct TCase {
    int32_t index;
    const char* key;
    const char* want;
  };
  const TCase cases[] = {
      {0, "T", "库存现金"}, {0, "t", "库存现金"}, {2, "Code :", "100201"}, {8, " parent_id:", "8"},
      {0, "1", ""},          {0, "é", ""},        {-1, "T", ""},          {9, "T", ""},  // 9 rows
      {0, "", ""},           {0, "nosuch", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(v().getCashDataValueByIndex(cs_ac_code, c.index, c.key), c.want) << c.index << " " << c.key;
  EXPECT_EQ(v().getCashDataValueByIndex(TCashSceneStyle(cs_max + 1), 0, "T"), "");
  EXPECT_EQ(v().getCashDataValueByIndex(static_cast<TCashSceneData*>(nullptr), 0, "T"), "");
}

TEST_F(BusinessValues, FirstAndLastRowCopies) {
  EXPECT_EQ(v().getCashIndexEx(cs_ac_code, cdit_First, true).d.base.id, 1);
  EXPECT_EQ(v().getCashIndexEx(cs_ac_code, cdit_last, false).d.base.id, 9);
  // The memo scene has no rows here, so the copy is a blank node: id 0 and index -1 tell it from a
  // real row.
  const TCashDataNode empty = v().getCashIndexEx(cs_ac_memo, cdit_last, true);
  EXPECT_EQ(empty.d.base.id, 0);
  EXPECT_EQ(empty.index, -1);
}

TEST_F(BusinessValues, OnePairPerExactKeyAndNoSaveMark) {
  TCashSceneData& s = slot(cs_ac_memo);
  v().setBuinessValue(cs_ac_memo, "limitlist_a", "1");
  v().setBuinessValue(cs_ac_memo, "limitlist_a", "2");
  v().setBuinessValue(cs_ac_memo, "LimitList_a", "3");
  // Three writes leave two pairs: the second replaces "1" by "2" under the same key, while the
  // different case of LimitList_a makes a pair of its own.
  ASSERT_EQ(s.FBuinessList.size(), 2u);
  std::string value;
  EXPECT_TRUE(v().getBuinessValue(cs_ac_memo, "limitlist_a", value, false));
  EXPECT_EQ(value, "2");
  EXPECT_TRUE(v().getBuinessValue(cs_ac_memo, "LimitList_a", value, true));
  EXPECT_EQ(value, "3");
  EXPECT_FALSE(v().getBuinessValue(cs_ac_memo, "LIMITLIST_A", value, false));
  // A failed read also clears the output, which still held "3" from the read before.
  EXPECT_EQ(value, "");
  EXPECT_FALSE(s.FNeedSave);
  v().setBuinessValue(static_cast<TCashSceneData*>(nullptr), "x", "y");  // nothing to do
}

TEST_F(BusinessValues, TreeOrderIsBuiltOnlyOnDemand) {
  std::string value;
  EXPECT_FALSE(v().getBuinessValue(cs_ac_code, "tree_sort", value, false));
  ASSERT_TRUE(v().getBuinessValue(cs_ac_code, "tree_sort", value, true));
  EXPECT_EQ(value.substr(0, value.find(';')), "1,0,1,1001,0");
  // Stored: the next read finds it without building.
  slot(cs_ac_code).FDataList[0].strValue.level_code = "9999";
  // The row now says 9999 but the kept text still says 1001, so equality with the first read shows
  // that nothing was rebuilt.
  std::string again;
  EXPECT_TRUE(v().getBuinessValue(cs_ac_code, "tree_sort", again, false));
  EXPECT_EQ(again, value);
  // An empty stored order is built again when asked to create it.
  v().setBuinessValue(cs_ac_code, "tree_sort", "");
  EXPECT_TRUE(v().getBuinessValue(cs_ac_code, "tree_sort", again, true));
  EXPECT_NE(again.find("1,0,1,9999,0"), std::string::npos);
}

TEST_F(BusinessValues, WriteWhileRowLockHeld) {
  TCashSceneData& s = slot(cs_ac_code);
  std::promise<void> held, release;
  std::thread holder([&] {
    std::lock_guard lock(s.FLock);
    held.set_value();
    release.get_future().wait();
  });
  // Waits until the other thread really owns FLock; otherwise the write could run before the lock
  // is taken and the test would prove nothing.
  held.get_future().wait();
  auto done = std::async(std::launch::async, [&] {
    v().setBuinessValue(cs_ac_code, "limitlist_x", "7");
    std::string value;
    v().getBuinessValue(cs_ac_code, "limitlist_x", value, false);
    return value;
  });
  const bool finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Release and join come before the result is checked: done.get() would wait forever on a write
  // stuck at FLock, and destroying a joinable thread ends the program.
  release.set_value();
  holder.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(done.get(), "7");
}

}  // namespace
