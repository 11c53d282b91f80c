/*
 * Checks how voucher numbers are handed out, tested for use, reported as gaps and changed by a
 * renumbering push. The first tests compare with written-out answers. The later ones work out the
 * expected answer a second way: scanNumbers collects the numbers from the slot's rows and
 * plainReport writes the gap report from them. Those tests ask before a change as well as after
 * it, so that an answer kept from the old rows would show. Rows written in place are changed under
 * the slot's FLock, which is released before the numbering is asked.
 */
#include <nlohmann/json.hpp>

#include <functional>
#include <set>

#include "cache/views/doc_rows.h"
#include "cache/voucher_keys.h"
#include "doc_vouchers.h"
#include "net/net_hooks.h"
#include "runtime/json_text.h"

namespace {

using nlohmann::ordered_json;

class DocNumbering : public DocVouchersTest {
 protected:
  // Word 1 of month 5 uses 1, 2, 5 and 9.
  void example() {
    // The arguments are id, month, word and number; where more are given, the seventh is the body
    // text and the eighth the row's marks.
    doc(501, 5, 1, 1);
    doc(502, 5, 1, 2);
    doc(505, 5, 1, 5);
    doc(509, 5, 1, 9);
  }
  // Makes the voucher id the one open in the editor and records each reshow as old>new#number. The
  // reshow hook captures this, so it is good only while the fixture lives.
  void openInEditor(int32_t id) {
    TCacheVoucherHooks hooks;
    hooks.workerEnabled = [] { return true; };
    hooks.curID = [id] { return id; };
    hooks.reShowThisDocumentWhenServerUpdated = [this](int32_t oldId, int32_t newId, int32_t no) {
      reshows.push_back(std::to_string(oldId) + ">" + std::to_string(newId) + "#" + std::to_string(no));
    };
    setCacheVoucherHooks(hooks);
  }
  std::vector<std::string> reshows;
};

TEST_F(DocNumbering, GapReportOfTheExampleByteForByte) {
  example();
  doc(601, 5, 2, 3);  // another word's number is no concern of word 1
  const std::string json = v().getDocumentNoGapInfoJson(1);
  // The numbers 1, 2, 5 and 9 leave two runs, 3 to 4 and 6 to 8. The per-number lists name each
  // gap, ranges holds one object per run, and n0/t0 and n1/t1 repeat the runs as flat members, n
  // being the unpadded first number.
  EXPECT_EQ(json,
            "{\"max\":9,\"gaps\":[3,4,6,7,8],\"texts\":[\"记-0003\",\"记-0004\",\"记-0006\",\"记-0007\",\"记-0008\"],"
            "\"text\":\"记-0003、记-0004、记-0006、记-0007、记-0008\",\"gapcsv\":\"3,4,6,7,8\","
            "\"listtext\":\"id_3 记-0003, id_4 记-0004, id_6 记-0006, id_7 记-0007, id_8 记-0008\","
            "\"ranges\":[{\"id\":1,\"n\":\"3\",\"text\":\"0003 ... 0004\"},{\"id\":2,\"n\":\"6\",\"text\":\"0006 ... "
            "0008\"}],\"rangelist\":\"3|0003 ... 0004;;6|0006 ... 0008\",\"rangetext\":\"0003 ... 0004、0006 ... 0008\","
            "\"n0\":\"3\",\"t0\":\"0003 ... 0004\",\"n1\":\"6\",\"t1\":\"0006 ... 0008\",\"rc\":\"2\",\"hasgap\":1}");
  const ordered_json j = ordered_json::parse(json);
  EXPECT_EQ(j["max"], 9);
  EXPECT_EQ(j["gaps"], ordered_json::parse("[3,4,6,7,8]"));
  EXPECT_EQ(j["texts"][4], "记-0008");
  EXPECT_EQ(j["ranges"][1]["text"], "0006 ... 0008");
  EXPECT_EQ(j["rc"], "2");
  EXPECT_FALSE(j.contains("n2"));
}

TEST_F(DocNumbering, NoVouchersAndNoGaps) {
  // Without ranges the lists stay as empty arrays or texts, but the numbered n and t members are
  // absent altogether.
  const std::string none =
      "{\"max\":0,\"gaps\":[],\"texts\":[],\"text\":\"\",\"gapcsv\":\"\",\"listtext\":\"\",\"ranges\":[],"
      "\"rangelist\":\"\",\"rangetext\":\"\",\"rc\":\"0\",\"hasgap\":0}";
  EXPECT_EQ(v().getDocumentNoGapInfoJson(1), none);
  EXPECT_EQ(v().getNextDocumentNo(1, 5), 1);
  doc(501, 5, 1, 1);
  doc(502, 5, 1, 2);
  EXPECT_EQ(v().getDocumentNoGapInfoJson(1),
            "{\"max\":2,\"gaps\":[],\"texts\":[],\"text\":\"\",\"gapcsv\":\"\",\"listtext\":\"\",\"ranges\":[],"
            "\"rangelist\":\"\",\"rangetext\":\"\",\"rc\":\"0\",\"hasgap\":0}");
}

TEST_F(DocNumbering, NumbersInUseByWordMonthAndMarks) {
  example();
  doc(510, 5, 1, 12, 6);                          // void keeps its number
  doc(511, 5, 1, 20, 1, "", "", 0x40);            // deleted here
  doc(512, 5, 1, 21, 1, "", "", 0x800);           // dropped
  doc(513, 5, 1, 22, 1, "", "", 0x1000);          // removed by the server
  doc(514, 4, 1, 30);                             // another month
  doc(515, 5, 2, 15);                             // another word
  doc(516, 5, 0, 0, 1, "", "I516|hb:5|hc:1|hd:13");  // read from the body
  // Word 1 of month 5 ends at 13, the number read from the body, because the marked 20, 21 and 22
  // do not count. Word 0 means all words, so word 2's 15 leads to 16. Month 0 means all months, so
  // the 30 of month 4 leads to 31.
  struct TCase {
    int32_t pzz, month, next;
  } cases[] = {{1, 5, 14}, {2, 5, 16}, {0, 5, 16}, {1, 4, 31}, {1, 0, 31}};
  for (const TCase& c : cases) EXPECT_EQ(v().getNextDocumentNo(c.pzz, uint8_t(c.month)), c.next) << c.pzz << "/" << c.month;
  // occ counts 1, 2, 5, 9, 12 and 13. The next number follows the largest one and does not fill a
  // gap.
  EXPECT_TRUE(log->has("document_fill|getNextDocumentNo pzz=1 month=5 yearScope=0 maxNo=13 next=14 occ=6"));

  EXPECT_TRUE(v().documentNoExists(1, 12, 0, 5));
  EXPECT_FALSE(v().documentNoExists(1, 20, 0, 5));
  EXPECT_FALSE(v().documentNoExists(1, 5, 505, 5));  // the voucher itself is left out
  // Numbers below 1 are answered as taken although no voucher holds them.
  EXPECT_TRUE(v().documentNoExists(1, 0, 0, 5));
  EXPECT_TRUE(v().documentNoExists(1, -3, 0, 5));

  // Year scope: one list per word over all months.
  config("ac_book_documentNoStyle", "1");
  // The month passed no longer narrows the search: the 30 of month 4 now counts, so 31 follows
  // where it was 14 before.
  EXPECT_EQ(v().getNextDocumentNo(1, 5), 31);
  EXPECT_TRUE(v().documentNoExists(1, 30, 0, 5));
}

TEST_F(DocNumbering, MoreThanTwentyRangesWidthsAndTheOpenVoucher) {
  // The id is 700 plus the number, so the voucher with the largest number, 50, is 750, the one
  // opened below.
  for (int32_t n = 2; n <= 50; n += 2) doc(700 + n, 5, 2, n);  // 25 single gaps 1, 3, ... 49
  ordered_json j = ordered_json::parse(v().getDocumentNoGapInfoJson(2));
  EXPECT_EQ(j["rc"], "25");
  EXPECT_EQ(j["ranges"].size(), 25u);
  // The flat n and t members stop at 20 ranges. The twentieth, index 19, starts at 2 * 19 + 1 =
  // 39, while rc and ranges still tell of all 25.
  EXPECT_EQ(j["n19"], "39");
  EXPECT_EQ(j["t19"], "0039");
  EXPECT_FALSE(j.contains("n20"));
  EXPECT_EQ(j["rangetext"].get<std::string>().rfind("0001、0003、0005", 0), 0u);
  EXPECT_EQ(j["texts"][0], "收-0001");

  // The voucher open in the editor is left out: its own number becomes a gap.
  openInEditor(750);
  j = ordered_json::parse(v().getDocumentNoGapInfoJson(2));
  EXPECT_EQ(j["max"], 48);
  EXPECT_EQ(j["rc"], "24");  // 49 lies above the largest number now

  // The width is a minimum: with the default of 4, 7 is padded and 12345 stays whole. 0 is no
  // number and gives an empty text.
  EXPECT_EQ(v().formatDocumentNoText(12345), "12345");
  EXPECT_EQ(v().formatDocumentNoText(7), "0007");
  EXPECT_EQ(v().formatDocumentNoText(0), "");
  // Here the width is passed directly, and 0 means no padding.
  EXPECT_EQ(docPadNumber(7, 0), "7");
  EXPECT_EQ(docPadNumber(12345, 0), "12345");
  // A stored width of 0 reads as the default, as every configuration number does.
  config("ac_book_documentNoLength", "0");
  EXPECT_EQ(v().formatDocumentNoText(7), "0007");
}

TEST_F(DocNumbering, YearScopeWithAllWordsStartsAtTheSmallestNumber) {
  config("ac_book_documentNoStyle", "1");
  doc(801, 5, 1, 7);
  doc(802, 5, 2, 10);
  doc(803, 4, 1, 2);  // another month: all words keep to the current month
  // In month 5 all words together use 7 and 10, and counting starts at 7, so 1 to 6 are no gaps.
  // Word 1 alone uses 2 and 7 over the year and is counted from 1.
  const ordered_json j = ordered_json::parse(v().getDocumentNoGapInfoJson(0));
  EXPECT_EQ(j["gapcsv"], "8,9");
  EXPECT_EQ(j["text"], "0008、0009");  // no word text for all words
  // A single word counts all its months.
  EXPECT_EQ(ordered_json::parse(v().getDocumentNoGapInfoJson(1))["gapcsv"], "1,3,4,5,6");
}

TEST_F(DocNumbering, AStrayNumberIsAnsweredAtOnceWithBoundedLists) {
  doc(901, 5, 1, 1);
  // This opens a single run of 99,999,998 gaps, from 2 to 99999999, which written out number by
  // number would make a huge answer.
  doc(902, 5, 1, 100000000);
  const std::string json = v().getDocumentNoGapInfoJson(1);
  EXPECT_LT(json.size(), 8u * 1000 * 1000);
  const ordered_json j = ordered_json::parse(json);
  EXPECT_EQ(j["max"], 100000000);
  EXPECT_EQ(j["rc"], "1");
  EXPECT_EQ(j["rangetext"], "0002 ... 99999999");
  EXPECT_EQ(j["rangelist"], "2|0002 ... 99999999");
  EXPECT_EQ(j["hasgap"], 1);
  // Only the per-number lists are cut; the range above still covers the whole run. The first
  // 100000 gaps starting at 2 end at 100001.
  EXPECT_EQ(j["gaps"].size(), 100000u);
  EXPECT_EQ(j["texts"].size(), 100000u);
  EXPECT_EQ(j["gaps"].back(), 100001);
  EXPECT_EQ(log->On("document_fill").size(), 1u);
  EXPECT_TRUE(log->has("document_fill|getDocumentNoGapInfoJson gap list cut at 100000"));
}

TEST_F(DocNumbering, WordTextsWithControlCharactersStayValidJson) {
  indexRow(cs_ac_document_type, "I3|E6003|T转|pzz:<d>引\"号\t制</d>");
  // Word 3 uses only 2, so 1 is its one gap, and the quote and tab of the word's text both reach
  // the report.
  doc(101, 5, 3, 2);
  const std::string json = v().getDocumentNoGapInfoJson(3);
  const ordered_json j = ordered_json::parse(json);
  EXPECT_EQ(j["texts"][0], "引\"号\t制-0001");
  EXPECT_EQ(j["text"], "引\"号\t制-0001");
  // The tab is expected in its long escape. Parsing gives the same text for either form, so only
  // the raw answer can show this.
  EXPECT_NE(json.find("\\u0009"), std::string::npos);
}

TEST_F(DocNumbering, RenumberPushChangesTheIndexAndTheBodyOnly) {
  doc(501, 5, 1, 1, 1, "", ViewsTest::compactVoucher(501, 5, {{1, 5001, 100, 1}}));
  doc(502, 5, 1, 2, 1, "", "I502|hb:5|hc:1|hd:2|memo:x");
  doc(503, 0, 1, 3, 1, "", "I503|hc:1|hd:3");  // no valid month
  openInEditor(502);
  // Fills logged while the vouchers were set up must not count among those of the push, which are
  // counted below.
  log->Clear();
  ASSERT_TRUE(NetHooks().applyDocumentNoRenumber);
  // Three items take effect: 501 gets a number and a word, 502 and 503 a number. hd:9 names no
  // voucher, hd:0 is no number and so leaves the 8 of 502 in place, and E99999 belongs to none of
  // the vouchers added here. Blanks and empty items are passed over.
  NetHooks().applyDocumentNoRenumber(
      " E70501|hd:7|hc:2 ; E70502|hd:8 ;; hd:9 ; E70502|hd:0 ; E99999|hd:4 ; E70503|hd:6 ");
  TCashSceneData& s = slot(cs_ac_document_main);
  // Held to the end of the test, because a and b point into the slot's rows.
  std::lock_guard lock(s.FLock);
  const TCashDataNode* a = s.getCachIndex(501, false);
  const TCashDataNode* b = s.getCachIndex(502, false);
  EXPECT_EQ(a->strValue.fetch_client_ext[2], "7");
  EXPECT_EQ(a->strValue.fetch_client_ext[1], "2");
  TVoucherNewADoc body;
  ASSERT_TRUE(parseVoucherNewAText(a->strValue.data_json, body));
  // The compact body is read back to show that the number changed inside it while its one entry
  // line was kept.
  EXPECT_EQ(body.num[size_t(voucherNewAKeySlot("hd"))], 7);
  EXPECT_EQ(body.entry.size(), 1u);
  EXPECT_EQ(b->strValue.fetch_client_ext[2], "8");
  EXPECT_EQ(b->strValue.fetch_client_ext[1], "1");
  EXPECT_EQ(b->strValue.data_json, "I502|hb:5|hc:1|hd:8|memo:x");  // the word stays in the body
  EXPECT_EQ(s.getCachIndex(503, false)->strValue.fetch_client_ext[2], "6");
  // 501 and 503 were renumbered as well, but only the voucher open in the editor is shown again.
  EXPECT_EQ(reshows, std::vector<std::string>{"502>502#8"});
  // Month 5 rebuilt once; the voucher of no month rebuilds nothing.
  const std::vector<std::string> fills = log->On("document_fill");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rfind("setDocumantBuiness month=5 ", 0), 0u);
  // The rebuilt lists follow the new words: 501 went to word 2 with hc:2, and 502 is left alone in
  // word 1.
  EXPECT_EQ(business("document_id_list_5_1"), "502");
  EXPECT_EQ(business("document_id_list_5_2"), "501");
}

TEST_F(DocNumbering, MalformedRenumberItemsChangeNothing) {
  doc(501, 5, 1, 1, 1, "", "I501|hd:1");
  NetHooks().applyDocumentNoRenumber("   ");
  // In turn: a number without a voucher, a voucher twice without a number, a negative number, and
  // a serial of 0.
  NetHooks().applyDocumentNoRenumber("hd:5;E70501;E70501|hd:-2;E0|hd:3");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 501, true).strValue.fetch_client_ext[2], "1");
  EXPECT_TRUE(log->On("document_fill").empty());
  // Another client's voucher under the serial of a new one here the server has not acknowledged
  // numbers only its own row.
  doc(1000000002, 5, 1, 0, 1, "", "I1000000002|hd:0", 0x0414);
  doc(640, 5, 1, 2, 1, "", "I640|hd:2");  // the other's, kept under a serial of this client's
  // Both items carry the serial of 1000000002 but name another row by I. 777 is none of the
  // vouchers added here, so nothing takes the 5; 640 takes the 6, and the new voucher stays
  // without a number.
  NetHooks().applyDocumentNoRenumber("E1000070002|I777|hd:5;E1000070002|I640|hd:6");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 1000000002, true).strValue.fetch_client_ext[2], "");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 640, true).strValue.fetch_client_ext[2], "6");
}

// ---- answers kept between calls ----

// The numbers in use read straight from the slot's rows.
std::vector<int32_t> scanNumbers(TCashSceneData& s, int32_t pzz, int32_t month, bool anyMonth, int32_t excludeId) {
  // The set sorts the numbers and drops repeats, so callers may take the last one as the largest
  // and use binary search on the result.
  std::set<int32_t> used;
  std::lock_guard lock(s.FLock);
  for (const TCashDataNode& row : s.FDataList) {
    if (docRowGone(row) || (excludeId > 0 && row.d.base.id == excludeId)) continue;
    const TDocIndexTriple t = docIndexTriple(row);
    // Word 0 lets every word through, and month 0 or anyMonth every month. A row whose number is
    // not above 0 uses none.
    if (t.no <= 0 || (pzz > 0 && t.pzz != pzz) || (!anyMonth && month != 0 && t.month != month)) continue;
    used.insert(t.no);
  }
  return {used.begin(), used.end()};
}

// The gap report written the plain way: every member its own text, one append per number.
std::string plainReport(const std::vector<int32_t>& used, int32_t start, const std::string& word, int32_t width) {
  auto F = [&](int64_t v) { return docPadNumber(v, width); };
  const std::string w = word.empty() ? "" : word + "-";
  std::vector<std::string> gaps, texts, plain, list, objects, rangeList, rangeText;
  std::string pairs;
  // Starting one below start lets the first number open a gap too: with start 1 and a first number
  // of 3, prev is 0 and the gaps are 1 and 2.
  int64_t prev = int64_t(start) - 1;
  for (int32_t u : used) {
    if (u < start) continue;
    if (u > prev + 1) {
      for (int64_t g = prev + 1; g < u; ++g) {
        gaps.push_back(std::to_string(g));
        // Only the word can hold characters that need escaping; the padded number is digits.
        texts.push_back("\"" + jsonEscapeText(w) + F(g) + "\"");
        plain.push_back(w + F(g));
        list.push_back("id_" + std::to_string(g) + " " + w + F(g));
      }
      // A run of one number is written alone, a longer one by its ends: from 2 to 5 with width 4
      // this gives 0003 ... 0004.
      const std::string r = F(prev + 1) + (prev + 1 == u - 1 ? "" : " ... " + F(u - 1));
      const std::string k = std::to_string(objects.size() + 1), a = std::to_string(prev + 1);
      objects.push_back("{\"id\":" + k + ",\"n\":\"" + a + "\",\"text\":\"" + r + "\"}");
      rangeList.push_back(a + "|" + r);
      rangeText.push_back(r);
      // The range has been added by now, so the size is 1 for the first and the members run from
      // n0 to n19.
      if (objects.size() <= 20)
        pairs += ",\"n" + std::to_string(objects.size() - 1) + "\":\"" + a + "\",\"t" +
                 std::to_string(objects.size() - 1) + "\":\"" + r + "\"";
    }
    prev = u;
  }
  auto join = [](const std::vector<std::string>& v, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
    return out;
  };
  // The reports are compared as text, so the order of the members and the separators matter as
  // much as the values. The largest number comes from the whole list, also when start skips some
  // of it.
  return "{\"max\":" + std::to_string(used.empty() ? 0 : used.back()) + ",\"gaps\":[" + join(gaps, ",") +
         "],\"texts\":[" + join(texts, ",") + "],\"text\":\"" + jsonEscapeText(join(plain, "、")) +
         "\",\"gapcsv\":\"" + join(gaps, ",") + "\",\"listtext\":\"" + jsonEscapeText(join(list, ", ")) +
         "\",\"ranges\":[" + join(objects, ",") + "],\"rangelist\":\"" + join(rangeList, ";;") +
         "\",\"rangetext\":\"" + join(rangeText, "、") + "\"" + pairs + ",\"rc\":\"" +
         std::to_string(objects.size()) + "\",\"hasgap\":" + (objects.empty() ? "0}" : "1}");
}

// Compares what the numbering answers with a fresh scan of the rows, for all words together and
// for three single words, the third with a text that needs escaping.
class DocNumberAnswers : public DocNumbering {
 protected:
  void SetUp() override {
    DocNumbering::SetUp();
    indexRow(cs_ac_document_type, "I3|E6003|T转|pzz:<d>引\"号\t制</d>");
  }
  // The gap report is not given a month, so the expected one is worked out here: the shop's work
  // month, or the user's current month if that is 0.
  int32_t workMonth() {
    const uint8_t m = engine->ShopByte("work_month");
    return m != 0 ? m : engine->UserByte("cur_month");
  }
  // Every answer of the numbering against the rows as they stand now.
  void expectAnswersFollowTheRows(const std::string& when, int32_t openId = 0) {
    SCOPED_TRACE(when);
    TCashSceneData& s = slot(cs_ac_document_main);
    // Both settings are read at each call because the tests change them in between.
    const bool yearScope = engine->configByte("ac_book_documentNoStyle", 0) == 1;
    const int32_t width = engine->configByte("ac_book_documentNoLength", 4);
    for (int32_t pzz : {0, 1, 2, 3}) {
      for (int32_t month : {4, 5}) {
        const std::vector<int32_t> used = scanNumbers(s, pzz, month, yearScope, 0);
        const int32_t largest = used.empty() ? 0 : used.back();
        EXPECT_EQ(v().getNextDocumentNo(pzz, uint8_t(month)), largest + 1) << pzz << "/" << month;
        // Going one past the largest number also asks for each gap and for the first free number,
        // which must all come out as not taken.
        for (int32_t no = 1; no <= largest + 1; ++no)
          EXPECT_EQ(v().documentNoExists(pzz, no, 0, uint8_t(month)), std::binary_search(used.begin(), used.end(), no))
              << pzz << "/" << month << " #" << no;
        // Leaving out 505 frees its number only if no other voucher holds the same one, so the
        // expected numbers are scanned again without it.
        const std::vector<int32_t> others = scanNumbers(s, pzz, month, yearScope, 505);
        for (int32_t no : used)
          EXPECT_EQ(v().documentNoExists(pzz, no, 505, uint8_t(month)), std::binary_search(others.begin(), others.end(), no))
              << pzz << "/" << month << " #" << no << " without 505";
      }
      const bool allWords = pzz < 1;
      // Only the gap report leaves out the voucher open in the editor; the next number and the
      // check for a taken number above still count it.
      const std::vector<int32_t> used = scanNumbers(s, pzz, workMonth(), yearScope && !allWords, openId);
      const int32_t start = yearScope && allWords && !used.empty() ? used.front() : 1;
      EXPECT_EQ(v().getDocumentNoGapInfoJson(pzz), plainReport(used, start, allWords ? "" : docWordText(*engine, pzz, false), width))
          << "word " << pzz;
    }
  }
  // What the numbering would answer for the whole year, all words: a change shows here.
  std::vector<int32_t> allNumbers() { return scanNumbers(slot(cs_ac_document_main), 0, 0, true, 0); }
  // The reference leads into the slot's rows, so the caller must hold FLock while using it.
  TCashDataNode& row(int32_t id) { return *slot(cs_ac_document_main).getCachIndex(id, false); }
};

// Each way the voucher slot changes, asked right after answers were given for the old rows: a
// kept answer that missed the change would hand out a number that is taken.
TEST_F(DocNumberAnswers, FollowEveryWayTheVoucherSlotChanges) {
  example();
  doc(520, 5, 1, 0, 1, "", "I520|hb:5|hc:1");  // numbered by its body only, none yet
  TCashSceneData& s = slot(cs_ac_document_main);
  // The cases run in this order on one book and build on each other: 601 is added, renumbered and
  // removed, 520 gets 50 and later 52 from its body, and clearing the slot has to come last.
  struct TCase {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"stored", [&] {
         {
           std::lock_guard lock(s.FLock);
           s.markChanged();
         }
         // The rows are saved while 501 still has number 1. Loading them two cases later undoes
         // the 61 set in between, which is what makes that load a change.
         engine->saveCashScenes(true);
       }},
      {"index value set without a mark", [&] {
         std::lock_guard lock(s.FLock);
         // Value 2 of a row is its number, so 501 goes from 1 to 61. No markChanged follows, and
         // the answers must change all the same.
         s.setRowClientExt(row(501), 2, "61", 0);
       }},
      {"loaded from the store", [&] { engine->_LoadLocalCashData(cs_ac_document_main, cs_ac_document_main, false); }},
      {"index merge adds", [&] { indexRow(cs_ac_document_main, "I601|E70601|month:5|document_pzzid:1|document_no:40|status:1"); }},
      {"index merge renumbers", [&] { indexRow(cs_ac_document_main, "I601|E70601|month:5|document_pzzid:2|document_no:41|status:1"); }},
      {"index merge removes", [&] { indexRow(cs_ac_document_main, "D601"); }},
      {"renumbering push", [&] { NetHooks().applyDocumentNoRenumber("E70505|hd:44|hc:3"); }},
      {"server write-back", [&] { engine->updateCashData_DocumentMain("I502|E70502|A9|ha:2024|hb:4|hd:70"); }},
      {"body read in without a mark", [&] {
         std::lock_guard lock(s.FLock);
         row(520).setData("I520|hb:5|hc:1|hd:50");
       }},
      {"local delete", [&] { ASSERT_TRUE(engine->runUpdateClientEditDataToCashInLink(cs_ac_document_main, 3, "I509", false, true)); }},
      {"body replaced", [&] { v().replaceDocumentBody(520, "I520|hb:5|hc:1|hd:52"); }},
      {"year scope", [&] { config("ac_book_documentNoStyle", "1"); }},
      {"cleared", [&] {
         std::lock_guard lock(s.FLock);
         s.initData();
       }},
  };
  // Gives the numbering answers for the old rows, which the first change then has to outdate.
  expectAnswersFollowTheRows("before");
  for (TCase& c : cases) {
    const std::vector<int32_t> before = allNumbers();
    c.change();
    // Storing and the year scope leave the rows' numbers alone. Each other case must show in the
    // scan, or it would pass without having tested anything.
    if (std::string(c.name) != "stored" && std::string(c.name) != "year scope")
      EXPECT_NE(allNumbers(), before) << c.name << " changed nothing";
    expectAnswersFollowTheRows(c.name);
  }
  EXPECT_TRUE(allNumbers().empty());
}

// The report against the plain writing over generated books: words with and without text to
// escape, all words, widths, year scope, marks, numbers from bodies, the open voucher.
TEST_F(DocNumberAnswers, ReportEqualsThePlainWritingOverGeneratedBooks) {
  TQuietLog quiet;
  uint32_t x = 12345;
  auto next = [&](uint32_t n) {
    // A fixed seed gives the same books on every run. The unsigned product wraps around, and the
    // shift drops the low bits, which vary least in such a generator. The result lies between 0
    // and n - 1.
    x = x * 1103515245u + 12345u;
    return int32_t((x >> 8) % n);
  };
  for (int round = 0; round < 12; ++round) {
    // The bound is drawn again at each pass and lies between 30 and 69. So the first 30 ids of the
    // round exist for the open voucher below, and the ids stay clear of the next round's.
    for (int32_t i = 0; i < 30 + next(40); ++i) {
      // Every third round draws from 1 to 20, where numbers repeat often; the others go up to 120
      // and leave longer gaps.
      const int32_t id = 1000 + round * 100 + i, no = 1 + next(round % 3 == 0 ? 20 : 120), pzz = 1 + next(3);
      const int32_t month = 4 + next(2);
      // 0 stands three times so that many vouchers keep their number beside those marked as gone.
      const uint16_t marks[] = {0, 0, 0, 0x40, 0x800, 0x1000, 0x4};
      if (next(5) == 0)
        doc(id, month, 0, 0, 1, "", "I" + std::to_string(id) + "|hb:" + std::to_string(month) + "|hc:" +
                                       std::to_string(pzz) + "|hd:" + std::to_string(no));
      else
        doc(id, month, pzz, no, 1, "", "", marks[next(7)]);
    }
    // Every fourth round uses width 1, which pads nothing; the others use 2 to 7.
    config("ac_book_documentNoLength", std::to_string(round % 4 == 3 ? 1 : 2 + next(6)));
    config("ac_book_documentNoStyle", round % 3 == 1 ? "1" : "0");
    int32_t open = 0;
    if (round % 2 == 1) openInEditor(open = 1000 + round * 100 + next(30));
    expectAnswersFollowTheRows("round " + std::to_string(round), open);
    // The next round expects no open voucher, and with the hooks left in place its report would
    // still leave this one out.
    setCacheVoucherHooks({});
  }
}

}  // namespace

// Rows written in place behind a change mark alone, in random order, against the plain scan:
// the numbering reads the slot again after each mark but keeps what did not change, so a
// missed or doubled entry would show as a wrong next number, a taken number or a wrong report.
class DocNumberChanges : public DocNumberAnswers {};

TEST_F(DocNumberChanges, AnswersAfterRandomChangeMarksEqualTheFullScan) {
  TQuietLog quiet;
  TCashSceneData& s = slot(cs_ac_document_main);
  uint32_t x = 777;
  auto next = [&](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return int32_t((x >> 8) % n);
  };
  int32_t nextId = 700;
  for (int32_t i = 0; i < 40; ++i) doc(nextId++, 4 + next(2), 1 + next(3), 1 + next(30));
  // 0 becomes an empty text, which is how a row without a number stands in the index.
  auto text = [](int32_t v) { return v > 0 ? std::to_string(v) : std::string(); };
  for (int step = 0; step < 160; ++step) {
    {
      std::lock_guard lock(s.FLock);
      std::vector<TCashDataNode>& rows = s.FDataList;
      TCashDataNode& r = rows[size_t(next(uint32_t(rows.size())))];
      switch (next(9)) {
        case 0: r.strValue.fetch_client_ext[2] = text(next(35)); break;  // renumbered, or the number dropped
        case 1: r.strValue.fetch_client_ext[1] = text(1 + next(3)); break;
        case 2: r.strValue.fetch_client_ext[0] = text(4 + next(2)); break;
        // 0x40 shifted by 5 is 0x800, so one draw in three flips the first mark and two the
        // second. A second flip of the same mark brings the voucher back.
        case 3: r.d.base.flag ^= uint16_t(0x40 << (next(3) == 0 ? 0 : 5)); break;  // gone, or back
        case 4:  // the number only in the body
          // With the index value emptied, the new body is the only place where the number stands.
          r.strValue.fetch_client_ext[2].clear();
          r.strValue.data_json = "I" + std::to_string(r.d.base.id) + "|hd:" + text(1 + next(35));
          break;
        // The ids and marks stay where they are while index values and bodies change places, so a
        // number may pass to a row marked as gone, or come back from one.
        case 5: std::swap(rows[size_t(next(uint32_t(rows.size())))].strValue, r.strValue); break;
        case 6:
          // Keeping at least 10 rows also keeps next from being called with 0, which would divide
          // by zero.
          if (rows.size() > 10) {  // a row taken out: the rows behind it move up
            rows.erase(rows.begin() + next(uint32_t(rows.size())));
            s.rebuildIdIndex();
          }
          break;
        default: break;  // a mark that changed nothing
      }
      s.markChanged();
    }
    if (next(6) == 0) doc(nextId++, 4 + next(2), 1 + next(3), 1 + next(35));  // an added voucher
    // The full comparison runs at every fourth step and at the last ones. In between, one question
    // per step still makes the numbering take in each mark by itself.
    if (step % 4 == 0 || step > 150) expectAnswersFollowTheRows("step " + std::to_string(step));
    else {
      const std::vector<int32_t> used = scanNumbers(s, 0, 5, false, 0);
      EXPECT_EQ(v().getNextDocumentNo(0, 5), (used.empty() ? 0 : used.back()) + 1) << step;
    }
  }
}

namespace {

TEST(DocIndexValues, ReadAsIntegerTextWithBareDigitsTakenAtOnce) {
  // Blanks around the number and a sign are accepted; other characters, full-width digits among
  // them, make the value 0. Nine digits always fit into 32 bits, ten may not: 1234567890 does,
  // while 2147483648 is one too large and reads as 0.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"", 0},           {"7", 7},           {"007", 7},     {"123456789", 123456789}, {"1234567890", 1234567890},
               {"2147483648", 0}, {"999999999", 999999999}, {" 12 ", 12}, {"9\t", 9}, {"+5", 5}, {"-3", -3},
               {"12a", 0},        {"1 2", 0},         {"１２", 0},    {"-", 0}};
  for (const auto& c : cases) {
    TCashDataNode row;
    row.strValue.fetch_client_ext[2] = c.text;
    EXPECT_EQ(docExtInt(row, 2), c.value) << "\"" << c.text << "\"";
  }
}

}  // namespace
