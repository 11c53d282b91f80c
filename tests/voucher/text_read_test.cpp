// Reading voucher texts into a record: the packed key reader, the compact reader, and random
// vouchers written in both stored forms and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "book_test_fixture.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "voucher/document_read.h"
#include "voucher/document_text.h"

namespace {

using TextReadTest = VoucherBookTest;

// Every field of the record, one per line, so that a difference shows where it lies.
std::string describe(const TDocumentData& d) {
  // Both records are compared through this text, so a field missing here is never checked: add
  // each new record field here as well. Brackets around strings make empty values and stray blanks
  // visible.
  std::string s = "id=" + std::to_string(d.id) + " year=" + std::to_string(d.year) + " month=" +
                  std::to_string(d.month) + " pzz=" + std::to_string(d.document_pzzid) + " no=" +
                  std::to_string(d.document_no) + " clientNo=" + std::to_string(d.document_client_no) +
                  " tick=" + std::to_string(d.tick_count) + "\nwrite=[" + d.time_write + "] " +
                  std::to_string(d.person_write) + "\nverify=[" + d.time_verify + "] " +
                  std::to_string(d.person_verify) + "\ncashier=[" + d.time_cashier + "] " +
                  std::to_string(d.person_cashier) + " need=" + std::to_string(d.need_cashier) + "\naccount=[" +
                  d.time_account + "] " + std::to_string(d.person_account) + " doc=" +
                  std::to_string(d.account_document_id) + "\ntotals=" + std::to_string(d.total_debit_side) + "/" +
                  std::to_string(d.total_credit_side) + " cash=" + std::to_string(d.exist_cash) + " type=" +
                  std::to_string(d.document_type) + " status=" + std::to_string(d.status) + " info=[" +
                  d.status_info + "] verified=" + std::to_string(d.isverifyed) + " cashierStatus=" +
                  std::to_string(d.status_cashier) + " summary=" + std::to_string(d.is_summary) + "\nmodel=[" +
                  d.model_name + "] copy=" + std::to_string(d.document_copy_id) + " updated=[" + d.updated_at +
                  "] index=" + std::to_string(d.fenluIndex) + " hint=[" + d.hint + "]";
  // Lines are listed by position, so a dropped, extra or reordered line shows up as a difference
  // even when the remaining contents agree.
  for (int32_t i = 0; i < d.fenLuCount(); ++i) {
    const TFenLu& l = *d.fenLuAt(i);
    const TFenLuBase& b = l.b;
    s += "\nline " + std::to_string(i) + ": id=" + std::to_string(b.id) + " sn=" + std::to_string(b.code_sn) +
         " code=" + std::to_string(b.code_id) + " J=" + std::to_string(b.money_64_J) + " D=" +
         std::to_string(b.money_64_D) + " cashItem=" + std::to_string(b.cash_item_id) + " num=" +
         std::to_string(b.goods_num) + " price=" + std::to_string(b.goods_price) + " p/c/d/s=" +
         std::to_string(b.person) + "/" + std::to_string(b.coustomer) + "/" + std::to_string(b.department) + "/" +
         std::to_string(b.supplier) + " years=" + std::to_string(b.depreciation_years) + " fa=" +
         std::to_string(b.fa_ledger_id) + " cashier=" + std::to_string(b.cashier_label) + " flag=" +
         std::to_string(b.flag) + "\n  memo=[" + l.memo + "] tick=[" + l.tick_no + "|" + l.tick_time + "] asset=[" +
         l.asset_name + "] title=[" + l.code_title + "] codeText=[" + l.code_text + "] hint=[" + l.hint + "] dims=";
    // The name is printed beside the ids because the readers look it up by item; a wrong or
    // leftover name would otherwise pass unnoticed.
    for (const TDimAccount& dim : l.dims())
      s += "(" + std::to_string(dim.dim_grounp_id) + " " + std::to_string(dim.dim_id) + " " + dim.name + ")";
  }
  return s;
}

// The id and the update stamp come as single letters without a colon, the rest as two-letter keys.
// hdc:99 and hs:5 are present but leave the client number and cashier status at 0, and hu:300 is
// clamped to 255. The index is 0 although the line array is empty.
TEST_F(TextReadTest, PackedReaderTakesTheTwentySevenHeaderKeys) {
  const std::string text =
      "I57|A1714960000|ha:2024|hb:5|hc:3|hd:12|he:4|hf:2024-05-06|hg:7|hh:8|hi:2024-05-21|hj:9|hk:2024-05-22|hl:1|"
      "hm:10|hn:2024-05-23|ho:11|hp:-9223372036854775808|hq:9223372036854775807|hr:1|ht:1|hu:300|hw:退回|jx:1|"
      "hx:1|ja:模板|hz:13|hdc:99|hs:5|fenlu:[]}";
  TDocumentData d;
  std::string heRaw;
  loadDocumentFromKeyText(d, text, &heRaw);
  EXPECT_EQ(describe(d),
            "id=57 year=2024 month=5 pzz=3 no=12 clientNo=0 tick=4\nwrite=[2024-05-06] 7\nverify=[2024-05-21] 8\n"
            "cashier=[2024-05-22] 9 need=1\naccount=[2024-05-23] 10 doc=11\n"
            "totals=-9223372036854775808/9223372036854775807 cash=1 type=1 status=255 info=[退回] verified=1 "
            "cashierStatus=0 summary=1\nmodel=[模板] copy=13 updated=[1714960000] index=0 hint=[]");
  EXPECT_EQ(heRaw, "4");

  // Bytes and words are clamped, integers out of range and non-numbers read as 0.
  loadDocumentFromKeyText(d, "I99999999999|ha:70000|hb:-3|hc:x|fenlu:{\"jf\":1}");
  // The same record is loaded again, so 0 here also shows that the earlier 57 was cleared.
  // 99999999999 does not fit 32 bits and reads as 0, while the year 70000 stops at 65535 and the
  // month -3 at 0.
  EXPECT_EQ(d.id, 0);
  EXPECT_EQ(d.year, 65535);
  EXPECT_EQ(d.month, 0);
  EXPECT_EQ(d.document_pzzid, 0);
  EXPECT_EQ(d.fenLuCount(), 0);  // not an array
  EXPECT_EQ(d.fenluIndex, -1);
}

// Numbers in the lines may come bare or quoted. The first line has only the account id 25, whose
// serial is looked up in the book; the second has a serial as well.
TEST_F(TextReadTest, PackedReaderLines) {
  TDocumentData d;
  loadDocumentFromKeyText(
      d, R"(I5|fenlu:[{"jf":1,"jh":"a","jg":25,"jj":700},{"jx":"18446744073709551615","jg":25,"jj":"-5","jk":2,)"
         R"("jv":[{"gid":7,"did":71},{"gid":7,"did":999}],"ju":258},{"jj":"2.50","jk":3}]})");
  ASSERT_EQ(d.fenLuCount(), 3);
  EXPECT_EQ(d.fenluIndex, 0);
  const TFenLu& a = *d.fenLuAt(0);
  EXPECT_EQ(a.b.code_sn, 5025u);  // from the account id "jg"
  EXPECT_EQ(a.b.code_id, 0);      // never set by this reader
  EXPECT_EQ(a.b.money_64_J, 700);  // no side: a debit
  EXPECT_TRUE(a.b.flag);
  const TFenLu& b = *d.fenLuAt(1);
  EXPECT_EQ(b.b.code_sn, 18446744073709551615ull);  // "jx" wins over "jg"
  EXPECT_EQ(b.b.money_64_D, -5);
  EXPECT_EQ(b.b.money_64_J, 0);
  // The cashier mark wraps to a byte instead of being clamped like the header values: 258 - 256 =
  // 2.
  EXPECT_EQ(b.b.cashier_label, 2);
  const std::vector<TDimAccount> dims = b.dims();
  ASSERT_EQ(dims.size(), 2u);
  EXPECT_EQ(dims[0].name, "华东项目");
  // Item 999 is unknown to the book; the pair is kept and only its name stays empty.
  EXPECT_EQ(dims[1].name, "");
  EXPECT_EQ(d.fenLuAt(2)->b.money_64_J, 0);  // "2.50" is no whole number

  // Without the closing bracket no line is taken, not even the complete first object, yet the
  // header entries before it still count. The three lines of the previous load are gone too.
  loadDocumentFromKeyText(d, "I5|fenlu:[{\"jf\":1}");  // cut short
  EXPECT_EQ(d.id, 5);
  EXPECT_EQ(d.fenLuCount(), 0);
}

TEST_F(TextReadTest, CompactReaderClampsAndLooksUp) {
  TVoucherNewADoc v;
  InitVoucherNewADoc(v, false);
  // Values go in by name through the slot table, bypassing any range check of the record, so sizes
  // that the record's fields cannot hold reach the reader.
  auto set = [&v](const char* name, int64_t value) { v.num[size_t(voucherNewAKeySlot(name))] = value; };
  set("id", 3000000000);
  set("document_no", -3000000000);
  set("document_client_no", 4);
  set("status_cashier", 2);
  set("year", 70000);
  set("month", 300);
  set("isverifyed", 256);
  set("total_debit_side", 5000000000);
  set("total_credit_side", 5000000000);
  set("updated_at", 0);
  // Line numbers are addressed by slot: 8 is the id, 17 the account id, 35 the account serial, 9
  // the amount, 25 the side, 26 the cash item and 34 the cashier mark.
  TVoucherNewAEntry& e = v.entry[size_t(AddVoucherNewAEntry(v, false))];
  e.num[8] = 5000000000;  // id
  e.num[17] = 25;         // account id, no serial: looked up
  e.num[9] = 100;
  e.num[25] = 3;          // no side: no amount
  e.num[26] = -5000000000;
  e.num[34] = 300;        // cashier mark outside a byte
  // Negative groups carry the line's own parties: -4 customer, -3 supplier, -2 person, -1
  // department. Groups 0 and -5 mean nothing to the reader and are dropped, so 7 with 71 is the
  // only real dimension left.
  e.aux = {{-4, 31}, {-3, 9000000000}, {-2, 2}, {-1, 41}, {0, 5}, {-5, 6}, {7, 71}};
  TVoucherNewAEntry& f = v.entry[size_t(AddVoucherNewAEntry(v, false))];
  f.num[17] = 26;
  // An explicit serial beats the lookup: the line keeps 777 next to account id 26.
  f.num[35] = 777;  // both: both kept
  f.num[9] = 40;
  f.num[25] = 2;
  TDocumentData d;
  // The document goes through the encoder first, so the checks below cover encoding and reading
  // together.
  ASSERT_TRUE(loadDocumentFromNewAText(d, EncodeVoucherNewA(v, false)));
  // Two rules for values out of range: 32-bit fields stop at their limit (3000000000 becomes
  // 2147483647), whereas the year 70000, month 300 and verified mark 256 become 0. Totals are
  // 64-bit and keep 5000000000.
  EXPECT_EQ(d.id, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(d.document_no, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(d.document_client_no, 4);
  EXPECT_EQ(d.status_cashier, 2);
  EXPECT_EQ(d.year, 0);
  EXPECT_EQ(d.month, 0);
  EXPECT_EQ(d.isverifyed, 0);
  EXPECT_EQ(d.total_debit_side, 5000000000);
  EXPECT_EQ(d.updated_at, "");
  ASSERT_EQ(d.fenLuCount(), 2);
  const TFenLu& a = *d.fenLuAt(0);
  EXPECT_EQ(a.b.id, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(a.b.code_id, 25);
  EXPECT_EQ(a.b.code_sn, 5025u);
  // The amount 100 was given with side 3, which is neither debit nor credit, so it lands on
  // neither. The second line's side 2 puts its 40 on the credit.
  EXPECT_EQ(a.b.money_64_J, 0);
  EXPECT_EQ(a.b.money_64_D, 0);
  EXPECT_EQ(a.b.cash_item_id, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(a.b.cashier_label, 0);
  EXPECT_EQ(a.b.coustomer, 31);
  EXPECT_EQ(a.b.supplier, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(a.b.person, 2);
  EXPECT_EQ(a.b.department, 41);
  ASSERT_EQ(a.dims().size(), 1u);
  EXPECT_EQ(a.dims()[0].name, "华东项目");
  const TFenLu& b = *d.fenLuAt(1);
  EXPECT_EQ(b.b.code_id, 26);
  EXPECT_EQ(b.b.code_sn, 777u);
  EXPECT_EQ(b.b.money_64_D, 40);

  d.addFenLu();
  // A text with another leading version mark is refused as a whole: the I5 in it is not read, and
  // the record is emptied although it held three lines.
  EXPECT_FALSE(loadDocumentFromNewAText(d, "~2|I5"));
  EXPECT_EQ(d.id, 0);
  EXPECT_EQ(d.fenLuCount(), 0);
}

// ---- round trip ----

class TRandomVoucher {
 public:
  // Equal seeds give equal vouchers, but only while the draws in fill() keep their order; adding
  // or moving one changes everything drawn after it.
  explicit TRandomVoucher(uint64_t seed) : FRandom(seed) {}

  std::string text() {
    // The pieces are the characters that some reader treats as structure, whole tags, control
    // characters, and multi-byte text. Joining up to five of them yields combinations such as a
    // backslash right before a bar.
    static const char* const kPieces[] = {"\"", "\\", "|", "]", "}", "[", "{", "(", ")", "<d>", "</d>", "\t", "\n",
                                          "\x01", "`", ":", ",", ";", "|>", ">", "a", " ", "中文", "😀", "𠀀"};
    std::string s;
    for (int n = int(pick(6)); n > 0; --n) s += kPieces[pick(std::size(kPieces))];
    return s;
  }
  int64_t money() {
    // The smallest value and the one above it are both listed because the compact text returns the
    // same number for the two. Zero is listed twice so that empty and one-sided amounts come up
    // more often.
    static const int64_t kValues[] = {0,     0,      1,     -1,    10000, -5000, 123456789,
                                      std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                      std::numeric_limits<int64_t>::min() + 1};
    return kValues[pick(std::size(kValues))];
  }
  int32_t int32() {
    // The negative entry matters: the key text leaves out most negative numbers, while the compact
    // text keeps them in most fields.
    static const int32_t kValues[] = {0, 0, 3, -2, 41, std::numeric_limits<int32_t>::max()};
    return kValues[pick(std::size(kValues))];
  }
  uint64_t serial() {
    // 9223372036854775807 is the largest serial the compact text can carry; the last value
    // survives only in the key text.
    static const uint64_t kValues[] = {0, 5021, 5999, 9223372036854775807ull, 18446744073709551615ull};
    return kValues[pick(std::size(kValues))];
  }

  // Appends lines to whatever the record already has, so it expects a fresh one. It also fills
  // fields that neither form returns, such as the hints and the account title, so that a reader
  // inventing them would show up.
  void fill(TDocumentData& d) {
    d.id = int32();
    d.year = uint16_t(pick(2) ? 2024 : pick(65536));
    d.month = uint8_t(pick(256));
    d.document_pzzid = int32();
    d.document_no = int32();
    d.document_client_no = int32();
    d.tick_count = int32();
    d.time_write = text();
    d.person_write = int32();
    d.person_verify = int32();
    d.time_verify = text();
    d.person_cashier = int32();
    d.time_cashier = text();
    d.need_cashier = int32();
    d.person_account = int32();
    d.time_account = text();
    d.account_document_id = int32();
    d.total_debit_side = money();
    d.total_credit_side = money();
    d.exist_cash = int32();
    d.document_type = int32();
    d.status = int32_t(pick(7));
    d.status_info = text();
    d.isverifyed = uint8_t(pick(256));
    d.status_cashier = int32();
    d.is_summary = int32();
    d.model_name = text();
    d.document_copy_id = int32();
    static const char* const kUpdated[] = {"", "1714960000", "abc", "-5", "0"};
    // Only the compact text carries the stamp, and only as a nonzero number: "abc" and "0" come
    // back empty, "-5" comes back as it is.
    d.updated_at = kUpdated[pick(std::size(kUpdated))];
    // Gives -1, 0 or 1, although a loaded voucher is expected to have index 0 whatever the source
    // had.
    d.fenluIndex = int32_t(pick(3)) - 1;
    d.hint = text();
    for (int n = int(pick(5)); n > 0; --n) {
      TFenLu& l = *d.addFenLu();
      TFenLuBase& b = l.b;
      b.id = int32();
      b.code_sn = serial();
      // Half of the lines have no account id; the others get one from 21 to 32, which makes the
      // compact form ignore the random serial.
      b.code_id = pick(2) ? 0 : int32_t(21 + pick(12));
      b.money_64_J = money();
      b.money_64_D = money();
      b.cash_item_id = int32();
      b.goods_num = money();
      b.goods_price = money();
      b.person = int32();
      b.coustomer = int32();
      b.department = int32();
      b.supplier = int32();
      b.depreciation_years = int32();
      b.fa_ledger_id = int32();
      b.cashier_label = uint8_t(pick(256));
      // One line in four is unflagged: the key text of all lines still writes it, the compact text
      // skips it.
      b.flag = pick(4) != 0;
      l.memo = text();
      l.code_title = text();
      l.code_text = text();
      // Empty in at least half of the lines, which produces dates without a bill number, a case
      // the two forms treat differently.
      l.tick_no = pick(2) ? text() : "";
      l.tick_time = text();
      l.asset_name = text();
      l.hint = text();
      static const int32_t kItems[] = {71, 72, 999, 0};
      for (int k = int(pick(4)); k > 0; --k) {
        PTDimAccount dim = takeDimAccountFromPool();
        dim->dim_grounp_id = int32_t(1 + pick(9));
        dim->dim_id = kItems[pick(std::size(kItems))];
        // A name that must not come back: the texts carry just the ids, and the reader has to take
        // the name from the book.
        dim->name = "stale";
        l.dim_item.Add(dim);
      }
    }
  }

 private:
  // The remainder is used instead of a standard distribution, whose results may differ between
  // libraries, so a seed gives the same vouchers everywhere. n must not be 0.
  uint64_t pick(uint64_t n) { return FRandom() % n; }
  std::mt19937_64 FRandom;
};

// Repeats the book's names for items 71 and 72 and must stay in step with the fixture. Unknown
// items, such as 999, and item 0 have an empty name.
std::string itemName(int32_t id) { return id == 71 ? "华东项目" : id == 72 ? "华南项目" : ""; }

// Sets all three fields, since a pooled record need not arrive blank; the line then holds the
// pointer.
void addDim(TFenLu& line, int32_t group, int32_t item) {
  PTDimAccount dim = takeDimAccountFromPool();
  dim->dim_grounp_id = group;
  dim->dim_id = item;
  dim->name = itemName(item);
  line.dim_item.Add(dim);
}

// What the key text keeps of a voucher, by the writer's and the reader's rules.
void expectedFromKeyText(const TDocumentData& src, TDocumentData& e) {
  // Fields not assigned here must keep their initial values, so e has to be fresh. The ones
  // wrapped in max are written only when positive: -2 is left out and reads back as 0. Year,
  // month, word and writer are always written and keep their value.
  e.year = src.year;
  e.month = src.month;
  e.document_pzzid = src.document_pzzid;
  e.document_no = std::max(src.document_no, 0);
  e.tick_count = std::max(src.tick_count, 0);
  e.time_write = keyTextHeaderValue(src.time_write);
  e.person_write = src.person_write;
  e.person_verify = std::max(src.person_verify, 0);
  e.time_verify = keyTextHeaderValue(src.time_verify);
  e.person_cashier = std::max(src.person_cashier, 0);
  e.time_cashier = keyTextHeaderValue(src.time_cashier);
  e.person_account = std::max(src.person_account, 0);
  e.time_account = keyTextHeaderValue(src.time_account);
  e.total_debit_side = src.total_debit_side;
  e.total_credit_side = src.total_credit_side;
  e.status = std::max(src.status, 0);
  e.status_info = keyTextHeaderValue(src.status_info);
  e.model_name = keyTextHeaderValue(src.model_name);
  e.document_copy_id = std::max(src.document_copy_id, 0);
  e.fenluIndex = 0;
  for (int32_t i = 0; i < src.fenLuCount(); ++i) {
    const TFenLu& s = *src.fenLuAt(i);
    const TFenLuBase& b = s.b;
    // True when exactly one side is nonzero. Amounts of 500 and 700 on the same line give false,
    // and neither of them is written.
    const bool oneAmount = (b.money_64_J != 0) != (b.money_64_D != 0);
    // Says whether the writer finds anything to write. A line with just a bill date, or with
    // amounts on both sides and nothing else, vanishes, and the lines after it move up.
    const bool written = b.id > 0 || !s.memo.empty() || b.code_sn != 0 || oneAmount || b.cash_item_id > 0 ||
                         !s.tick_no.empty() || b.goods_num != 0 || b.goods_price != 0 || b.person > 0 ||
                         b.coustomer > 0 || b.department > 0 || b.supplier > 0 || b.cashier_label != 0 ||
                         b.depreciation_years > 0 || !s.asset_name.empty() || b.fa_ledger_id > 0 ||
                         s.dim_item.Count() > 0;
    if (!written) continue;
    TFenLu& l = *e.addFenLu();
    // The reader flags each line it loads, even one that was unflagged in the source.
    l.b.flag = true;
    l.b.id = std::max(b.id, 0);
    l.memo = s.memo;
    l.b.code_sn = b.code_sn;
    if (oneAmount) (b.money_64_J != 0 ? l.b.money_64_J : l.b.money_64_D) = b.money_64_J != 0 ? b.money_64_J : b.money_64_D;
    l.b.cash_item_id = std::max(b.cash_item_id, 0);
    // The date depends on the number: without a bill number it is lost. Both go through the
    // full-width conversion, unlike the memo, which is only escaped.
    if (!s.tick_no.empty()) {
      l.tick_no = textToFullWidth(s.tick_no);
      l.tick_time = textToFullWidth(s.tick_time);
    }
    l.b.goods_num = b.goods_num;
    l.b.goods_price = b.goods_price;
    l.b.person = std::max(b.person, 0);
    l.b.coustomer = std::max(b.coustomer, 0);
    l.b.department = std::max(b.department, 0);
    l.b.supplier = std::max(b.supplier, 0);
    l.b.cashier_label = b.cashier_label;
    l.b.depreciation_years = std::max(b.depreciation_years, 0);
    l.asset_name = textToFullWidth(s.asset_name);
    l.b.fa_ledger_id = std::max(b.fa_ledger_id, 0);
    // Pairs are kept as they are, including repeats and item 0, which the compact text drops.
    for (const TDimAccount& dim : s.dims()) addDim(l, dim.dim_grounp_id, dim.dim_id);
  }
}

// The compact text reads numbers as their digits up to the largest Int64, so the smallest
// comes back one above itself; a credit total of 0 is left out as the default beside a debit
// total, and the reader then takes the debit total.
int64_t compactNumber(int64_t v) { return v == std::numeric_limits<int64_t>::min() ? v + 1 : v; }

// The engine is needed because the reader replaces serials by a lookup. As above, e must start out
// empty. Negative header numbers are taken over unchanged, since this form writes them.
void expectedFromCompactText(const TDocumentData& src, TDocumentData& e, TCashData& engine) {
  e.id = src.id;
  e.year = src.year;
  e.month = src.month;
  e.document_pzzid = src.document_pzzid;
  e.document_no = src.document_no;
  e.document_client_no = src.document_client_no;
  e.tick_count = src.tick_count;
  e.time_write = src.time_write;
  e.person_write = src.person_write;
  e.person_verify = src.person_verify;
  e.time_verify = src.time_verify;
  e.person_cashier = src.person_cashier;
  e.time_cashier = src.time_cashier;
  e.need_cashier = src.need_cashier;
  e.person_account = src.person_account;
  e.time_account = src.time_account;
  e.account_document_id = src.account_document_id;
  e.total_debit_side = compactNumber(src.total_debit_side);
  e.total_credit_side = compactNumber(src.total_credit_side == 0 ? src.total_debit_side : src.total_credit_side);
  e.exist_cash = src.exist_cash;
  e.document_type = src.document_type;
  e.status = src.status;
  e.status_info = src.status_info;
  e.isverifyed = src.isverifyed;
  e.status_cashier = src.status_cashier;
  e.is_summary = src.is_summary;
  e.model_name = src.model_name;
  e.document_copy_id = src.document_copy_id;
  int64_t updated = 0;
  // The stamp is parsed and printed again; an unreadable one or 0 leaves the field empty.
  if (TextToInt64(src.updated_at, updated) && updated != 0) e.updated_at = std::to_string(updated);
  e.fenluIndex = 0;
  for (int32_t i = 0; i < src.fenLuCount(); ++i) {
    const TFenLu& s = *src.fenLuAt(i);
    const TFenLuBase& b = s.b;
    if (!b.flag) continue;
    TFenLu& l = *e.addFenLu();
    l.b.flag = true;
    l.b.id = b.id;
    l.memo = s.memo;
    // An account id is written in place of the serial, so the source's own serial is lost and the
    // book's serial for that id comes back. Without an id the serial is written, unless it exceeds
    // the signed range; then it stays 0.
    if (b.code_id > 0) {
      l.b.code_id = b.code_id;
      l.b.code_sn = engine.Id2ClientSn(cs_ac_code, b.code_id);
    } else if (b.code_sn <= uint64_t(std::numeric_limits<int64_t>::max())) {
      l.b.code_sn = b.code_sn;
    }
    // Credit is used only if the debit is 0. With 10000 on debit and -5000 on credit, the debit
    // returns and the credit is lost.
    if (b.money_64_D != 0 && b.money_64_J == 0)
      l.b.money_64_D = compactNumber(b.money_64_D);
    else
      l.b.money_64_J = compactNumber(b.money_64_J);
    l.b.cash_item_id = b.cash_item_id;
    l.tick_no = s.tick_no;
    l.tick_time = s.tick_time;
    l.b.goods_num = compactNumber(b.goods_num);
    l.b.goods_price = compactNumber(b.goods_price);
    l.b.depreciation_years = b.depreciation_years;
    l.asset_name = s.asset_name;
    l.b.fa_ledger_id = b.fa_ledger_id;
    l.b.cashier_label = b.cashier_label;
    // These four travel as pairs with a negative group, and pairs need a positive item, so -2
    // becomes 0 here while the same value in the cash item survives.
    l.b.person = std::max(b.person, 0);
    l.b.coustomer = std::max(b.coustomer, 0);
    l.b.department = std::max(b.department, 0);
    l.b.supplier = std::max(b.supplier, 0);
    // Items with no item id are left out, and a repeated pair is written once.
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const TDimAccount& dim : s.dims()) {
      // The first occurrence decides the position: (7 71), (3 0), (7 71) leaves a single (7 71).
      if (dim.dim_id <= 0 || std::find(seen.begin(), seen.end(), std::pair{dim.dim_grounp_id, dim.dim_id}) != seen.end())
        continue;
      seen.emplace_back(dim.dim_grounp_id, dim.dim_id);
      addDim(l, dim.dim_grounp_id, dim.dim_id);
    }
  }
}

TEST_F(TextReadTest, RandomVouchersComeBackFromBothStoredForms) {
  TRandomVoucher random(20240506);
  for (int round = 0; round < 400; ++round) {
    TDocumentData src, back, expected;
    random.fill(src);

    const std::string key = documentKeyText(src, kShop, false);
    // back is filled twice per round, so the second load must also clear everything the first one
    // left behind.
    loadDocumentFromKeyText(back, key);
    expectedFromKeyText(src, expected);
    ASSERT_EQ(describe(back), describe(expected)) << "round " << round << " key text " << key;

    const std::string compact = documentToVoucherNewAText(src, 0);
    ASSERT_TRUE(loadDocumentFromNewAText(back, compact)) << compact;
    // Reset is required because the compact rules leave some fields unassigned and append lines to
    // what is there.
    expected.init();
    expectedFromCompactText(src, expected, *engine);
    ASSERT_EQ(describe(back), describe(expected)) << "round " << round << " compact " << compact;
  }
}

}  // namespace
