// The text forms of a voucher against golden texts, and the key text's resistance to values
// that its readers would take as structure.
#include <gtest/gtest.h>

#include <functional>

#include "book_test_fixture.h"
#include "voucher/document_read.h"
#include "voucher/document_text.h"

namespace {

// Checks the text forms of a voucher record (number text, key text, letter text, compact text and
// developer dump) against fixed strings. full() and dim() build one rich sample shared by the
// table test and the dump test, so changing a field there changes several expected strings at
// once. The table test sends each sample through the six writer calls, while the later tests take
// one rule each: number width, client serial range, structure characters and negative quantities.
// Some results depend on the book settings that the fixture provides, and one test loads the key
// text back to show which values return unchanged.
class TextFormsTest : public VoucherBookTest {
 protected:
  // The line holds the pooled pointer itself. Group 7 with item 71 is written as
  // {"gid":7,"did":71} in the key text, (7 71) in the letter text and ;7.71 in the compact text;
  // the name is in none of them.
  static void dim(TFenLu& line, int32_t group, int32_t item) {
    PTDimAccount d = takeDimAccountFromPool();
    d->dim_grounp_id = group;
    d->dim_id = item;
    line.dim_item.Add(d);
  }
  // Every header field set; a debit, a credit (negative quantity and price, a red reversal's
  // way) and an unflagged line.
  static void full(TDocumentData& d) {
    d.id = 57;
    d.year = 2024;
    d.month = 5;
    d.document_pzzid = 1;
    d.document_no = 7;
    d.tick_count = 2;
    d.time_write = "2024/05/06";
    d.person_write = 7;
    d.person_verify = 8;
    d.time_verify = "2024-05-21 10:00:00";
    d.person_cashier = 8;
    d.time_cashier = "2024-05-22";
    d.need_cashier = 1;
    d.person_account = 7;
    d.time_account = "2024-05-23";
    d.account_document_id = 9;
    // Both totals equal the flagged lines alone, 10000 on each side; the unflagged 100 is not
    // counted.
    d.total_debit_side = 10000;
    d.total_credit_side = 10000;
    d.exist_cash = 1;
    d.status = 1;
    // The parentheses and the bar are separators elsewhere: the key text turns them into
    // full-width forms, and the compact text keeps the parentheses but puts a backslash before the
    // bar.
    d.status_info = "退回(缺票)|补";
    d.isverifyed = 1;
    d.status_cashier = 2;
    d.model_name = "销售<d>";
    d.document_copy_id = 12;
    d.updated_at = "1714960000";
    d.fenluIndex = 0;
    TFenLu& a = *d.addFenLu();
    // This line has both an account id and a serial, so the forms can differ: the compact text
    // writes the id (R25), the key and letter texts write the serial 5025.
    a.b = {.id = 5011, .code_sn = 5025, .code_id = 25, .money_64_J = 10000, .cash_item_id = 3, .coustomer = 31,
           .flag = true};
    a.memo = "收款";
    a.tick_no = "T(1)";
    a.tick_time = "2024:05";
    dim(a, 7, 71);
    TFenLu& b = *d.addFenLu();
    // With no account id here, the compact text falls back to the serial, as 95029. The letter
    // text writes the negative quantity (i-500) but leaves out the negative price.
    b.b = {.id = 5012, .code_sn = 5029, .money_64_D = 10000, .goods_num = -500, .goods_price = -3,
           .department = 41, .cashier_label = 1, .flag = true};
    b.memo = "销售";
    b.asset_name = "车|A";
    TFenLu& c = *d.addFenLu();
    // Left unflagged, so it appears in the key text only when all lines are asked for, and never
    // in the letter or compact text.
    c.b.money_64_J = 100;
    c.memo = "草稿行";
  }
};

// The bare voucher, one of an unknown word with a long number, one numbered on the client
// with a line that carries both amounts, and the full one.
TEST_F(TextFormsTest, EveryFormOfATableOfVouchers) {
  // The strings after build are the expected results in the order the loop checks them: number,
  // word and number, key text with all lines, key text with flagged lines only, letter text,
  // compact text.
  struct TCase {
    const char* name;
    std::function<void(TDocumentData&)> build;
    const char* no;
    const char* wordNo;
    std::string keyAll, keyFlagged, letter, compact;
  };
  // Holds just the two flagged lines without closing brackets, so the full case can end it at once
  // for keyFlagged or append the draft line first for keyAll.
  const std::string v1Lines =
      R"({"jf":5011,"jh":"收款","jx":5025,"jj":10000,"jk":1,"jl":3,"jm":"T（1）","jn":"2024：05","jr":31,)"
      R"("jv":[{"gid":7,"did":71}]},{"jf":5012,"jh":"销售","jx":5029,"jj":10000,"jk":2,"jo":-500,"jp":-3,"js":41,)"
      R"("ju":1,"jz":"车｜A"})";
  // The voucher id 57, the cashier need and status, the accounting document id and the verified
  // mark are set in the sample but have no entry in this header.
  const std::string v1Head =
      "shop_id:1234|year:2024|ha:2024|hb:5|hc:1|hf:2024/05/06|hg:7|hd:7|hu:1|hw:退回（缺票）｜补|he:2|hh:8|"
      "hi:2024-05-21 10:00:00|hj:8|hk:2024-05-22|hm:7|hn:2024-05-23|hp:10000|hq:10000|ja:销售＜d>|hz:12|fenlu:[";
  const TCase cases[] = {
      {"bare",
       [](TDocumentData& d) {
         // A missing number gives the placeholder text, while zero values such as hg:0 and the
         // empty hf: are still written in the key text.
         d.year = 2024;
         d.month = 5;
         d.document_pzzid = 2;
       },
       "[未编号]", "收字第[未编号]号", "shop_id:1234|year:2024|ha:2024|hb:5|hc:2|hf:|hg:0|fenlu:[]}",
       "shop_id:1234|year:2024|ha:2024|hb:5|hc:2|hf:|hg:0|fenlu:[]}", "b2024,c5,d2,", "~1|E88|M5|Y2024|@2"},
      {"unknown word",
       [](TDocumentData& d) {
         // Word 9 has no name in the book, so the word text shrinks to the number and its suffix.
         // Five digits exceed the default width of 4 and are not cut.
         d.year = 2024;
         d.month = 5;
         d.document_pzzid = 9;
         d.document_no = 12345;
         d.status = 3;
         d.status_info = "缺附件";
       },
       "12345", "12345号", "shop_id:1234|year:2024|ha:2024|hb:5|hc:9|hf:|hg:0|hd:12345|hu:3|hw:缺附件|fenlu:[]}",
       "shop_id:1234|year:2024|ha:2024|hb:5|hc:9|hf:|hg:0|hd:12345|hu:3|hw:缺附件|fenlu:[]}",
       "b2024,c5,d9,o12345,", "~1|E88|H3|M5|Y2024|@9|*12345|^缺附件"},
      {"client number",
       [](TDocumentData& d) {
         d.year = 2024;
         d.month = 5;
         d.document_pzzid = 3;
         d.document_client_no = 3;
         TFenLu& l = *d.addFenLu();
         // Amounts on both sides split the forms: the key text writes no amount, the letter text
         // writes both (d500,e700), and the compact text keeps the debit alone (J500).
         l.b = {.code_sn = 5021, .money_64_J = 500, .money_64_D = 700, .goods_num = 100, .goods_price = 50,
                .flag = true};
       },
       "0003", "付字第0003号", R"(shop_id:1234|year:2024|ha:2024|hb:5|hc:3|hf:|hg:0|hdc:3|fenlu:[{"jx":5021,"jo":100,"jp":50}]})",
       R"(shop_id:1234|year:2024|ha:2024|hb:5|hc:3|hf:|hg:0|hdc:3|fenlu:[{"jx":5021,"jo":100,"jp":50}]})",
       "b2024,c5,d3,zc5021,d500,e700,i100,j50,,", "~1|E88|M5|Y2024|@3|`3|>J500|3100|450|95021"},
      {"full", [](TDocumentData& d) { full(d); }, "0007", "记字第0007号",
       v1Head + v1Lines + R"(,{"jh":"草稿行","jj":100,"jk":1}]})", v1Head + v1Lines + "]}",
       "a57,b2024,c5,d1,e2,f2024/05/06,g7,h8,i2024-05-21 10:00:00,j8,k2024-05-22,l7,m2024-05-23,n销售<d>,o7,"
       "za5011,b收款,c5025,d10000,f3,gTイ1ア,h2024:05,l31,z(7 71)|a5012,b销售,c5029,e10000,i-500,m41,o1,,",
       "~1|A1714960000|E88|H1|I57|M5|V7|Y2024|@1|*7|+2024/05/06|$10000|02|18|22024-05-21 10:00:00|38|"
       "42024-05-22|51|67|72024-05-23|89|91|!2|%1|^退回(缺票)\\|补|<12|#销售<d>|>G收款|I5011|J10000|R25|03|1T(1)|"
       "22024:05|;-4.31|;7.71|>G销售|I5012|J10000|Z|3-500|4-3|6车\\|A|81|95029|;-1.41"},
  };
  for (const TCase& c : cases) {
    TDocumentData d;
    c.build(d);
    EXPECT_EQ(documentNoText(d), c.no) << c.name;
    EXPECT_EQ(documentWordNoText(d), c.wordNo) << c.name;
    EXPECT_EQ(documentKeyText(d, kShop, false), c.keyAll) << c.name;
    EXPECT_EQ(documentKeyText(d, kShop, true), c.keyFlagged) << c.name;
    EXPECT_EQ(documentLetterText(d), c.letter) << c.name;
    EXPECT_EQ(documentToVoucherNewAText(d, 88), c.compact) << c.name;
  }
}

// The width is a minimum that pads with zeros: at 6, 12345 becomes 012345 and 7 becomes 000007.
TEST_F(TextFormsTest, NumberWidthComesFromTheBook) {
  TDocumentData d;
  d.document_no = 7;
  EXPECT_EQ(documentNoText(d), "0007");  // the setting absent: 4
  d.document_no = 12345;
  EXPECT_EQ(documentNoText(d), "12345");
  config("ac_book_documentNoLength", "6");
  EXPECT_EQ(documentNoText(d), "012345");
  d.document_no = 7;
  EXPECT_EQ(documentNoText(d), "000007");
}

// The serial is passed unsigned but must fit a signed 64-bit number: 9223372036854775807 is
// written after E, and one more drops the entry.
TEST_F(TextFormsTest, ClientSerialOutsideTheSignedRangeIsLeftOut) {
  TDocumentData d;
  d.id = 5;
  EXPECT_EQ(documentToVoucherNewAText(d, 9223372036854775808ull), "~1|I5");
  EXPECT_EQ(documentToVoucherNewAText(d, 9223372036854775807ull), "~1|E9223372036854775807|I5");
}

TEST_F(TextFormsTest, DeveloperDump) {
  const std::string nl = "\r\n";
  TDocumentData bare;
  bare.year = 2024;
  bare.month = 5;
  bare.document_pzzid = 2;
  bare.status = 3;
  EXPECT_EQ(documentDumpText(bare), "[0]" + nl + "??????收字第[未编号]号(??" "?)" + nl + "???????2024??5??" + nl +
                                        "?????????0   ?????  ?????0" + nl + "?锟斤拷??0   ??????0" + nl +
                                        "????????" "?-1" + nl + "???????????????????" + nl + "?????  ????  锟斤拷????" +
                                        nl + "?????????" + nl + "???0??" "=========");
  TDocumentData d;
  full(d);
  d.is_summary = 1;
  const std::string dump = documentDumpText(d);
  const std::string head = "[57]" + nl + "??????记字第0007号" + nl + "???????2024??5??" + nl +
                           "?????????2   ?????2024/05/06  ?????7" + nl + "?锟斤拷??10000   ??????10000" + nl +
                           "?????????0" + nl + "?????????????????" + nl + "?????  ?????  ?????" + nl +
                           "?????????1714960000" + nl + "???3??" "=========" + nl + "??1???????" + nl;
  ASSERT_TRUE(dump.starts_with(head)) << dump;
  // The expected line texts come from asString() itself, so this pins the framing and order of the
  // lines, not their content. The unflagged third line is dumped too, and nothing follows it.
  EXPECT_NE(dump.find(nl + "??2???????" + nl + d.fenLuAt(1)->asString() + nl + "??3???????" + nl), std::string::npos);
  EXPECT_TRUE(dump.ends_with(d.fenLuAt(2)->asString()));
}

// Values holding what the packed readers take as structure come back whole from the key text.
TEST_F(TextFormsTest, KeyTextKeepsStructureCharactersOutOfItsFields) {
  TDocumentData d;
  d.year = 2024;
  d.month = 5;
  d.time_write = "2024|05(06)";
  d.model_name = "<d>模|板</d>";
  d.status_info = "a\"b`c[d]{e}";
  TFenLu& l = *d.addFenLu();
  l.memo = "a\"b\\c|d]e}<d>f\tg`";
  l.b.money_64_J = 100;
  l.tick_no = "<d>";
  TFenLu& m = *d.addFenLu();
  m.memo = "plain";
  m.b.money_64_D = 100;
  const std::string key = documentKeyText(d, kShop, false);
  // Header values have no escape; their structure characters are replaced for good, so the reader
  // returns the full-width ones.
  EXPECT_NE(key.find("|hf:2024｜05（06）|"), std::string::npos) << key;
  // Line memos are JSON strings and are escaped instead, so the original characters come back.
  // Only the quote, backslash, bar, less-than sign and tab change here; ], } and the backtick
  // stay.
  EXPECT_NE(key.find(R"("jh":"a\u0022b\\c\u007cd]e}\u003cd>f\u0009g`")"), std::string::npos) << key;
  EXPECT_EQ(key.find("<d>"), std::string::npos) << key;

  TDocumentData back;
  loadDocumentFromKeyText(back, key);
  EXPECT_EQ(back.time_write, "2024｜05（06）");
  EXPECT_EQ(back.model_name, "＜d>模｜板＜/d>");
  EXPECT_EQ(back.status_info, "a”b｀c【d】｛e｝");
  ASSERT_EQ(back.fenLuCount(), 2);
  EXPECT_EQ(back.fenLuAt(0)->memo, l.memo);
  EXPECT_EQ(back.fenLuAt(0)->tick_no, "<d>");  // escaped, not converted
  EXPECT_EQ(back.fenLuAt(1)->memo, "plain");
  EXPECT_EQ(back.fenLuAt(1)->b.money_64_D, 100);
}

// A red reversal's negative quantity survives the key text like the compact one.
TEST_F(TextFormsTest, NegativeQuantityIsWritten) {
  TFenLu l;
  l.b.goods_num = -5;
  l.b.goods_price = -3;
  l.b.flag = true;
  EXPECT_EQ(fenLuToJson(l, true), R"({"jo":-5,"jp":-3})");
  EXPECT_EQ(fenLuLetterText(l), "i-5,");
  TFenLu none;
  EXPECT_EQ(fenLuToJson(none, false), "");
  // The key text writes a bill date only beside a bill number, so this line counts as empty there.
  // The letter text writes the date by itself, but only once the line is flagged.
  none.tick_time = "2024-05-01";  // a date without a bill number
  EXPECT_EQ(fenLuToJson(none, false), "");
  EXPECT_EQ(fenLuLetterText(none), "");
  none.b.flag = true;
  EXPECT_EQ(fenLuLetterText(none), "h2024-05-01,");
}

}  // namespace
