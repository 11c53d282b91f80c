#include <nlohmann/json.hpp>

#include "cache/views/doc_rows.h"
#include "cache/voucher_keys.h"
#include "doc_vouchers.h"
#include "net/net_hooks.h"

namespace {

using nlohmann::ordered_json;

class DocNumbering : public DocVouchersTest {
 protected:
  // Word 1 of month 5 uses 1, 2, 5 and 9.
  void example() {
    doc(501, 5, 1, 1);
    doc(502, 5, 1, 2);
    doc(505, 5, 1, 5);
    doc(509, 5, 1, 9);
  }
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
  struct TCase {
    int32_t pzz, month, next;
  } cases[] = {{1, 5, 14}, {2, 5, 16}, {0, 5, 16}, {1, 4, 31}, {1, 0, 31}};
  for (const TCase& c : cases) EXPECT_EQ(v().getNextDocumentNo(c.pzz, uint8_t(c.month)), c.next) << c.pzz << "/" << c.month;
  EXPECT_TRUE(log->has("document_fill|getNextDocumentNo pzz=1 month=5 yearScope=0 maxNo=13 next=14 occ=6"));

  EXPECT_TRUE(v().documentNoExists(1, 12, 0, 5));
  EXPECT_FALSE(v().documentNoExists(1, 20, 0, 5));
  EXPECT_FALSE(v().documentNoExists(1, 5, 505, 5));  // the voucher itself is left out
  EXPECT_TRUE(v().documentNoExists(1, 0, 0, 5));
  EXPECT_TRUE(v().documentNoExists(1, -3, 0, 5));

  // Year scope: one list per word over all months.
  config("ac_book_documentNoStyle", "1");
  EXPECT_EQ(v().getNextDocumentNo(1, 5), 31);
  EXPECT_TRUE(v().documentNoExists(1, 30, 0, 5));
}

TEST_F(DocNumbering, MoreThanTwentyRangesWidthsAndTheOpenVoucher) {
  for (int32_t n = 2; n <= 50; n += 2) doc(700 + n, 5, 2, n);  // 25 single gaps 1, 3, ... 49
  ordered_json j = ordered_json::parse(v().getDocumentNoGapInfoJson(2));
  EXPECT_EQ(j["rc"], "25");
  EXPECT_EQ(j["ranges"].size(), 25u);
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

  EXPECT_EQ(v().formatDocumentNoText(12345), "12345");
  EXPECT_EQ(v().formatDocumentNoText(7), "0007");
  EXPECT_EQ(v().formatDocumentNoText(0), "");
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
  const ordered_json j = ordered_json::parse(v().getDocumentNoGapInfoJson(0));
  EXPECT_EQ(j["gapcsv"], "8,9");
  EXPECT_EQ(j["text"], "0008、0009");  // no word text for all words
  // A single word counts all its months.
  EXPECT_EQ(ordered_json::parse(v().getDocumentNoGapInfoJson(1))["gapcsv"], "1,3,4,5,6");
}

TEST_F(DocNumbering, AStrayNumberIsAnsweredAtOnceWithBoundedLists) {
  doc(901, 5, 1, 1);
  doc(902, 5, 1, 100000000);
  const std::string json = v().getDocumentNoGapInfoJson(1);
  EXPECT_LT(json.size(), 8u * 1000 * 1000);
  const ordered_json j = ordered_json::parse(json);
  EXPECT_EQ(j["max"], 100000000);
  EXPECT_EQ(j["rc"], "1");
  EXPECT_EQ(j["rangetext"], "0002 ... 99999999");
  EXPECT_EQ(j["rangelist"], "2|0002 ... 99999999");
  EXPECT_EQ(j["hasgap"], 1);
  EXPECT_EQ(j["gaps"].size(), 100000u);
  EXPECT_EQ(j["texts"].size(), 100000u);
  EXPECT_EQ(j["gaps"].back(), 100001);
  EXPECT_EQ(log->On("document_fill").size(), 1u);
  EXPECT_TRUE(log->has("document_fill|getDocumentNoGapInfoJson gap list cut at 100000"));
}

TEST_F(DocNumbering, WordTextsWithControlCharactersStayValidJson) {
  indexRow(cs_ac_document_type, "I3|E6003|T转|pzz:<d>引\"号\t制</d>");
  doc(101, 5, 3, 2);
  const std::string json = v().getDocumentNoGapInfoJson(3);
  const ordered_json j = ordered_json::parse(json);
  EXPECT_EQ(j["texts"][0], "引\"号\t制-0001");
  EXPECT_EQ(j["text"], "引\"号\t制-0001");
  EXPECT_NE(json.find("\\u0009"), std::string::npos);
}

TEST_F(DocNumbering, RenumberPushChangesTheIndexAndTheBodyOnly) {
  doc(501, 5, 1, 1, 1, "", ViewsTest::compactVoucher(501, 5, {{1, 5001, 100, 1}}));
  doc(502, 5, 1, 2, 1, "", "I502|hb:5|hc:1|hd:2|memo:x");
  doc(503, 0, 1, 3, 1, "", "I503|hc:1|hd:3");  // no valid month
  openInEditor(502);
  log->Clear();
  ASSERT_TRUE(NetHooks().applyDocumentNoRenumber);
  NetHooks().applyDocumentNoRenumber(
      " E70501|hd:7|hc:2 ; E70502|hd:8 ;; hd:9 ; E70502|hd:0 ; E99999|hd:4 ; E70503|hd:6 ");
  TCashSceneData& s = slot(cs_ac_document_main);
  std::lock_guard lock(s.FLock);
  const TCashDataNode* a = s.getCachIndex(501, false);
  const TCashDataNode* b = s.getCachIndex(502, false);
  EXPECT_EQ(a->strValue.fetch_client_ext[2], "7");
  EXPECT_EQ(a->strValue.fetch_client_ext[1], "2");
  TVoucherNewADoc body;
  ASSERT_TRUE(parseVoucherNewAText(a->strValue.data_json, body));
  EXPECT_EQ(body.num[size_t(voucherNewAKeySlot("hd"))], 7);
  EXPECT_EQ(body.entry.size(), 1u);
  EXPECT_EQ(b->strValue.fetch_client_ext[2], "8");
  EXPECT_EQ(b->strValue.fetch_client_ext[1], "1");
  EXPECT_EQ(b->strValue.data_json, "I502|hb:5|hc:1|hd:8|memo:x");  // the word stays in the body
  EXPECT_EQ(s.getCachIndex(503, false)->strValue.fetch_client_ext[2], "6");
  EXPECT_EQ(reshows, std::vector<std::string>{"502>502#8"});
  // Month 5 rebuilt once; the voucher of no month rebuilds nothing.
  const std::vector<std::string> fills = log->On("document_fill");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rfind("setDocumantBuiness month=5 ", 0), 0u);
  EXPECT_EQ(business("document_id_list_5_1"), "502");
  EXPECT_EQ(business("document_id_list_5_2"), "501");
}

TEST_F(DocNumbering, MalformedRenumberItemsChangeNothing) {
  doc(501, 5, 1, 1, 1, "", "I501|hd:1");
  NetHooks().applyDocumentNoRenumber("   ");
  NetHooks().applyDocumentNoRenumber("hd:5;E70501;E70501|hd:-2;E0|hd:3");
  EXPECT_EQ(engine->getCashIndexExByID(cs_ac_document_main, 501, true).strValue.fetch_client_ext[2], "1");
  EXPECT_TRUE(log->On("document_fill").empty());
}

}  // namespace
