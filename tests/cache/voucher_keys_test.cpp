/*
 * Feeds short voucher key texts to the parser and to the helpers that read or edit such texts,
 * then compares the resulting strings, slots and flags. In the texts "~1" starts the compact body,
 * "|" parts the fields, a leading character names the field and ">" opens an entry line. The
 * editing helpers return a text without a body unchanged. Duplicate-key reports depend on a mark
 * kept per thread, so the order of the parses in their test matters.
 */
#include "cache/voucher_keys.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cache/cache_hooks.h"
#include "cache/scene_slot.h"

namespace {

// Captures developer-console lines for the life of the fixture.
class ConsoleCapture {
 public:
  // The hook keeps a pointer to this object, so the destructor must remove it; otherwise a later
  // log line would write into a dead object.
  ConsoleCapture() {
    setCacheConsoleLogHook([this](std::string_view text, uint32_t argb) {
      // Lines may come from another thread, as in the test of the per-thread report.
      std::lock_guard lock(mutex_);
      lines_.emplace_back(text);
      colours_.push_back(argb);
    });
  }
  ~ConsoleCapture() { setCacheConsoleLogHook(nullptr); }
  std::vector<std::string> lines() {
    // Returns a copy made under the lock, so callers can compare it while logging goes on.
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<uint32_t> colours() {
    std::lock_guard lock(mutex_);
    return colours_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<uint32_t> colours_;
};

// A failed parse marks the test as failed but does not stop it; the caller still gets the
// document.
TVoucherNewADoc parsed(const std::string& text) {
  TVoucherNewADoc doc;
  EXPECT_TRUE(parseVoucherNewAText(text, doc)) << text;
  return doc;
}

}  // namespace

TEST(VoucherKeys, KeyTable) {
  struct Case { const char* key; int slot; };
  // Short keys and long names lead to the same slot. Case, surrounding blanks and one trailing
  // colon are ignored, so "HU:" gives 7, but "id::" still has a colon left and gives -1 like an
  // unknown name.
  const Case cases[] = {
      {"i", 8}, {"id", 8}, {"ID", 8}, {"id:", 8}, {" i ", 8}, {"e", 4}, {"client_sn", 4}, {"a", 0}, {"updated_at", 0},
      {"b", 1}, {"client_updated_key", 1}, {"ha", 24}, {"year", 24}, {"hb", 12}, {"month", 12}, {"hc", 26},
      {"document_pzzid", 26}, {"hd", 27}, {"document_no", 27}, {"hdc", 51}, {"document_client_no", 51}, {"he", 31},
      {"tick_count", 31}, {"hf", 28}, {"time_write", 28}, {"hg", 21}, {"person_write", 21}, {"hh", 32},
      {"person_verify", 32}, {"hi", 33}, {"time_verify", 33}, {"hj", 34}, {"person_cashier", 34}, {"hk", 35},
      {"time_cashier", 35}, {"hl", 36}, {"need_cashier", 36}, {"hm", 37}, {"person_account", 37}, {"hn", 38},
      {"time_account", 38}, {"ho", 39}, {"account_document_id", 39}, {"hp", 29}, {"total_debit_side", 29},
      {"hq", 30}, {"total_credit_side", 30}, {"hr", 40}, {"exist_cash", 40}, {"hs", 41}, {"status_cashier", 41},
      {"ht", 16}, {"type", 16}, {"document_type", 16}, {"hu", 7}, {"status", 7}, {"hw", 43},
      {"status_verifyinfo", 43}, {"status_info", 43}, {"hx", 44}, {"is_summary", 44}, {"hy", 45},
      {"document_model_id", 45}, {"hz", 46}, {"document_copy_id", 46}, {"ja", 47}, {"model_name", 47}, {"jb", 48},
      {"model_info", 48}, {"jc", 49}, {"model_info2", 49}, {"jd", 50}, {"fa_info", 50}, {"jx", 42},
      {"isverifyed", 42}, {"HU:", 7}, {"hv", -1}, {"", -1}, {" : ", -1}, {"c", -1}, {"memo", -1}, {"id::", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(voucherNewAKeySlot(c.key), c.slot) << "[" << c.key << "]";

  TVoucherNewADoc doc = parsed("~1|I5|+2024-01-02|#模板");
  // The outputs start with values that no lookup here returns, so the checks prove that each call
  // overwrites them.
  bool isText = true, found = false;
  int64_t number = 99;
  std::string text = "x";
  voucherNewAFieldByKey(doc, "hf", isText, found, number, text);
  EXPECT_TRUE(found);
  EXPECT_TRUE(isText);
  EXPECT_EQ(text, "2024-01-02");
  EXPECT_EQ(number, 0);
  voucherNewAFieldByKey(doc, "id", isText, found, number, text);
  EXPECT_TRUE(found);
  EXPECT_FALSE(isText);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(text, "");
  // An unknown key also resets the number, so the 5 of the previous lookup does not linger.
  voucherNewAFieldByKey(doc, "hv", isText, found, number, text);
  EXPECT_FALSE(found);
  EXPECT_EQ(number, 0);

  EXPECT_EQ(nonZeroIntText(0), "");
  EXPECT_EQ(nonZeroIntText(-12), "-12");
}

TEST(VoucherKeys, BodyOperations) {
  EXPECT_EQ(cutToCompactBody("~1|I5"), "~1|I5");
  EXPECT_EQ(cutToCompactBody("I5|E6|~1|I5|M3"), "~1|I5|M3");
  EXPECT_EQ(cutToCompactBody("x~1|I5"), "~1|I5");  // one character before the body is cut too
  EXPECT_EQ(cutToCompactBody("|~1|I5"), "~1|I5");
  EXPECT_EQ(cutToCompactBody("I5|E6"), "I5|E6");

  // The field goes in by slot order: slot 7 is written as H before I, which is slot 8, while slot
  // 51 goes to the end. Slots 52 and -1 are out of range and change nothing.
  EXPECT_EQ(voucherBodySetNumber("~1|I5", 7, 2), "~1|H2|I5");
  EXPECT_EQ(voucherBodySetNumber("~1|I5", 51, 3), "~1|I5|`3");
  EXPECT_EQ(voucherBodySetNumber("~1|I5", 52, 3), "~1|I5");
  EXPECT_EQ(voucherBodySetNumber("~1|I5", -1, 3), "~1|I5");
  EXPECT_EQ(voucherBodySetNumber("I5|E6", 7, 2), "I5|E6");

  EXPECT_EQ(voucherBodySetNoAndStatus("~1|I5|*3|H1", 9, 2), "~1|H2|I5|*9");
  // Number 0 and status -1 mean keep what is there; the fields are still put in slot order.
  EXPECT_EQ(voucherBodySetNoAndStatus("~1|I5|*3|H1", 0, -1), "~1|H1|I5|*3");
  EXPECT_EQ(voucherBodySetNoAndStatus("T1", 9, 2), "T1");

  EXPECT_EQ(voucherBodySetIds("I1000000001|~1|I1000000001|`17|M3", 42, 77), "I1000000001|~1|E77|I42|M3");
  EXPECT_EQ(voucherBodySetIds("~1|E9|I1|`4", 42, 0), "~1|E9|I42");
  EXPECT_EQ(voucherBodySetIds("~1|I1", 42, 0), "~1|E1|I42");  // the old client_sn stays
  // 2^63 does not fit a signed 64-bit number and is treated like no serial number.
  EXPECT_EQ(voucherBodySetIds("~1|I1", 42, uint64_t(1) << 63), "~1|E1|I42");
  EXPECT_EQ(voucherBodySetIds("I1|E2|M3", 42, 5), "I1|E2|M3");

  // Model name "m", debit total 300, debit lines 100 + 150, a credit line 300.
  EXPECT_TRUE(voucherBodyIncomplete("~1|$300|#m|>J100|>J150|>J300|Z"));
  // 100 + 150 equals the total 250, so the body is complete. The line of 300 carries Z and is left
  // out as credit.
  EXPECT_FALSE(voucherBodyIncomplete("~1|$250|#m|>J100|>J150|>J300|Z"));
  EXPECT_FALSE(voucherBodyIncomplete("I1|~1|$250|#m|>J100|>J150|>J300|Z"));
  EXPECT_TRUE(voucherBodyIncomplete("I1|~1|$260|#m|>J100|>J150|>J300|Z"));
  EXPECT_TRUE(voucherBodyIncomplete("|~1|#model|$100|>I1|J50"));
  EXPECT_FALSE(voucherBodyIncomplete("~1|$300|>J100"));  // no model name
  EXPECT_FALSE(voucherBodyIncomplete("~1|#m|>J100"));    // no debit total
  EXPECT_FALSE(voucherBodyIncomplete("I1|E2"));
  // The sum wraps in 64 bits: twice the largest value gives -2, and adding 1 gives -1, which
  // matches the total.
  EXPECT_FALSE(voucherBodyIncomplete("~1|$-1|#m|>J9223372036854775807|>J9223372036854775807|>J1"));
}

// The entry lines of a key text are the array its "fenlu" member starts with, whatever follows:
// the text's closing "}", or fields an audit in the client appended after it.
TEST(VoucherKeys, FenluLinesAreTheLeadingArray) {
  // The text "a]}[b\"" holds brackets and an escaped quote, so a reader that stops at the first
  // "]" would cut the array short.
  const std::string lines = R"([{"jh":"收到咨询服务费","jx":10021,"jj":2600000,"jk":1},{"jh":"a]}[b\"","jx":10023,"jj":2600000,"jk":2}])";
  std::string audited = "I2013|E12013|month:3|hb:3|hu:1|fenlu:" + lines + "}";
  for (const auto& [field, value] : {std::pair{"hu", "2"}, {"hh", "1"}, {"hi", "2024-03-30 10:00:00"}, {"jx", "1"}})
    TCashSceneData::updateCashData(audited, field, value);
  ASSERT_EQ(audited.substr(audited.size() - 4), "jx:1");  // appended after the lines
  // The count is the number of entry lines expected, 0 meaning that reading must fail. An array
  // without its closing "]" gives 0, not the lines read so far. The 7 added to the found position
  // is the length of "|fenlu:".
  struct TCase {
    std::string part;
    size_t count;
  } cases[] = {{lines, 2},
               {lines + "}", 2},
               {audited.substr(audited.find("|fenlu:") + 7), 2},
               {lines + "|hu:2", 2},
               {"_#3__#1__#5_jj_#5_:5_#2__#4_}|hi:x", 1},
               {lines.substr(0, lines.size() - 1), 0},
               {"{\"jj\":5}", 0},
               {"", 0}};
  for (const TCase& c : cases) {
    nlohmann::ordered_json out;
    EXPECT_EQ(readFenluLines(c.part, out), c.count > 0) << c.part;
    // After a failed read the output need not be an array, so its size is taken only when it is
    // one.
    EXPECT_EQ(out.is_array() ? out.size() : 0u, c.count) << c.part;
  }
}

TEST(VoucherKeys, UsesAcCode) {
  std::vector<uint64_t> asked;
  // The lookup knows one serial number, 555 for id 12, and records each question so that needless
  // ones show.
  TClientSN2Id lookup = [&asked](TCashSceneStyle scene, uint64_t sn) {
    EXPECT_EQ(scene, cs_ac_code);
    asked.push_back(sn);
    return sn == 555 ? 12 : 0;
  };
  // The second line has no usable id, only serial number 555. The value 4294967308 is 2^32 + 12
  // and would turn into 12 if cut to 32 bits.
  const std::string text = "~1|I1|>R7|>R-1|9555|>R4294967308|90";
  EXPECT_FALSE(voucherBodyUsesAcCode(nullptr, text, 7, 0));  // no engine
  EXPECT_TRUE(voucherBodyUsesAcCode(lookup, text, 7, 0));
  EXPECT_TRUE(voucherBodyUsesAcCode(lookup, text, 12, 0));   // through the serial number
  // One question over both calls: id 7 matched in the first line without a lookup, and the search
  // for 12 stopped at the second line.
  EXPECT_EQ(asked, std::vector<uint64_t>{555});
  EXPECT_TRUE(voucherBodyUsesAcCode(lookup, text, 0, 555));  // serial number itself
  EXPECT_FALSE(voucherBodyUsesAcCode(lookup, text, 8, 0));
  EXPECT_FALSE(voucherBodyUsesAcCode(lookup, text, 13, 0));
  EXPECT_FALSE(voucherBodyUsesAcCode(lookup, "~1|>R4294967308", 12, 0));  // out of Integer range reads 0
  // Asking for neither an id nor a serial number matches nothing, even though the last line reads
  // as 0 for both.
  EXPECT_FALSE(voucherBodyUsesAcCode(lookup, text, 0, 0));
  EXPECT_FALSE(voucherBodyUsesAcCode(lookup, "I1|E1", 7, 0));
}

TEST(VoucherKeys, DuplicateKeyShownOncePerThread) {
  ConsoleCapture console;
  TVoucherNewADoc doc;
  const std::string text = "~1|I5|I6|M1|M2";
  ASSERT_TRUE(parseVoucherNewAText(text, doc));
  // The same duplicate keys as in the previous parse are not reported again, so one line covers
  // both calls.
  ASSERT_TRUE(parseVoucherNewAText(text, doc));
  EXPECT_EQ(console.lines(), std::vector<std::string>{"[ERROR] 凭证新A重复键 I,M"});
  EXPECT_EQ(console.colours(), std::vector<uint32_t>{0xFFFF0000u});
  // A new thread starts without a mark and reports once itself, also for two parses.
  std::thread([&] {
    TVoucherNewADoc d;
    parseVoucherNewAText(text, d);
    parseVoucherNewAText(text, d);
  }).join();
  EXPECT_EQ(console.lines().size(), 2u);
  ASSERT_TRUE(parseVoucherNewAText("~1|I5", doc));  // no report, no change of mark
  ASSERT_TRUE(parseVoucherNewAText(text, doc));
  EXPECT_EQ(console.lines().size(), 2u);
  // A different duplicate replaces the mark, so the earlier text counts as new again on the next
  // line: two more reports, four in all.
  ASSERT_TRUE(parseVoucherNewAText("~1|A1|A2", doc));
  ASSERT_TRUE(parseVoucherNewAText(text, doc));
  EXPECT_EQ(console.lines().size(), 4u);
  reportVoucherDuplicateKey("x", "");
  EXPECT_EQ(console.lines().size(), 4u);
  // Reading the header alone still sees a key repeated in a line.
  ASSERT_TRUE(parseVoucherNewAHeader("~1|I5|>M1|M2", doc));
  EXPECT_EQ(console.lines().size(), 5u);
  // M alone differs from the remembered I,M and is therefore reported.
  EXPECT_EQ(console.lines().back(), "[ERROR] 凭证新A重复键 M");
}
