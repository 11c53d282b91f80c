/*
 * Builds the small account books the view tests run on and connects the real views to the engine.
 * Rows go in as the cache takes them: an index text is merged first, then the body is set on the
 * row that merge created. buildBook opens a book and fills it with a few accounts, vouchers,
 * balances and closes; voucherBook and monthVouchers supply richer data for a book that is already
 * open. The helpers at the end turn recorded page and server calls into plain strings to compare.
 */
#include "book_fixture.h"

#include "cache/scene_store.h"
#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"

void ViewsTest::SetUp() {
  CacheStoreTest::SetUp();
  // The views take the engine by reference and the engine gets a plain pointer back, so the base
  // class must have created the engine first.
  real = std::make_unique<TCashDataViews>(*engine);
  engine->setViewHooks(real.get());
}

void ViewsTest::TearDown() {
  // The test hooks go first, so that a fault set up by a test cannot strike while the engine is
  // destroyed or in a later test.
  D05SetFileOpsForTest(nullptr);
  D05SetFaultHookForTest(nullptr);
  setCachePageHooks({});
  // The engine holds a plain pointer to the real views, so it is destroyed while they still exist.
  engine.reset();
  real.reset();
  CacheStoreTest::TearDown();
}

// Acts like a program restart: everything held in memory is lost. No rows are added here, so
// whatever a test finds afterwards came from the store.
void ViewsTest::restartViews() {
  // Shop and year live in the engine, so they are copied before it is destroyed.
  const int32_t shop = engine->FShopID.load();
  const uint16_t year = engine->FYear.load();
  engine.reset();
  real.reset();
  views.reset();
  engine = std::make_unique<TCashData>(false);
  views = std::make_unique<TFakeViews>(*engine);
  real = std::make_unique<TCashDataViews>(*engine);
  engine->setViewHooks(real.get());
  // A book is opened again only if one was open before.
  if (shop != 0 || year != 0) openBook(shop, year);
}

void ViewsTest::openTheBook() {
  g_user = kUser;
  openBook(kShop, kYear);
  indexRow(cs_shop_user, "I11|E11|T测试账套|user_id:7|shop_id:1234|date:2023-01-01_2024_5|ismanage:1");
  indexRow(cs_config_data, "I21|E21|key:ac_book_bm|value:42");
}

void ViewsTest::indexRow(TCashSceneStyle scene, const std::string& text) {
  TCashSceneData& s = slot(scene);
  // A failed assertion leaves only this helper, not the test that called it; the row text in the
  // message tells which row was refused.
  ASSERT_TRUE(engine->mergeIndexRow(kShop, s.FYear, &s, text, true)) << text;
}

void ViewsTest::bodyOf(TCashSceneStyle scene, int32_t id, const std::string& body) {
  TCashSceneData& s = slot(scene);
  std::lock_guard lock(s.FLock);
  // The row must already exist, so indexRow comes before bodyOf. The lookup gets false here
  // because FLock is already held; the tests pass true where they do not hold it.
  TCashDataNode* row = s.getCachIndex(id, false);
  ASSERT_NE(row, nullptr) << id;
  row->setData(body);
}

// The serial is always 5000 plus the id, which the vouchers and tests rely on. {3, "100201", 2, 2,
// "工商银行"} becomes "I3|E5003|L2|C100201|P2|T工商银行|code_type:1". Extra fields are appended as they
// are, so they must bring their own leading "|".
void ViewsTest::accounts(const std::vector<TAccount>& list) {
  for (const TAccount& a : list)
    indexRow(cs_ac_code, "I" + std::to_string(a.id) + "|E" + std::to_string(5000 + a.id) + "|L" +
                             std::to_string(a.level) + "|C" + a.code + "|P" + std::to_string(a.parent) + "|T" +
                             a.title + "|code_type:1" + a.more);
}

void ViewsTest::chart() {
  // Accounts 3 and 4 lie under 2, and 9 under 8; the others are at the top with parent 0.
  accounts({
      {1, "1001", 1, 0, "库存现金"}, {2, "1002", 1, 0, "银行存款"},   {3, "100201", 2, 2, "工商银行"},
      {4, "100202", 2, 2, "建设银行"}, {5, "1122", 1, 0, "应收账款"}, {6, "2202", 1, 0, "应付账款"},
      {7, "6001", 1, 0, "主营业务收入"}, {8, "6602", 1, 0, "管理费用"}, {9, "660201", 2, 8, "办公费"},
  });
}

void ViewsTest::voucherWords() {
  indexRow(cs_ac_document_type, "I1|E6001|T记|pzz:记");
  indexRow(cs_ac_document_type, "I2|E6002|T收|pzz:收");
}

// Encodes a voucher in the compact form. A line may name its account by id, by serial or by both;
// 0 leaves that one out.
std::string ViewsTest::compactVoucher(int32_t id, uint8_t month, const std::vector<TLine>& lines, uint16_t year) {
  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  doc.num[size_t(voucherNewAKeySlot("id"))] = id;
  doc.num[size_t(voucherNewAKeySlot("year"))] = year;
  doc.num[size_t(voucherNewAKeySlot("month"))] = month;
  for (const TLine& l : lines) {
    // The reference is used up before the next entry is added, because adding may move the
    // entries.
    TVoucherNewAEntry& e = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
    e.num[17] = l.codeId;
    e.num[35] = int64_t(l.codeSn);
    e.num[9] = l.amount;
    e.num[25] = l.side;
  }
  return EncodeVoucherNewA(doc, false);
}

std::string ViewsTest::fenluVoucher(int32_t id, uint8_t month, const std::string& fenluJson) {
  // The lines go in without escaping or checking, so a test can pass a list, a single object or
  // text with a stray closing brace.
  return "I" + std::to_string(id) + "|hb:" + std::to_string(month) + "|fenlu:" + fenluJson;
}

// One voucher in each form. 101 is compact and uses accounts 1 and 7; 102 has JSON lines that name
// account 3 as text and account 8 as a number, so readers must accept both.
void ViewsTest::vouchers() {
  indexRow(cs_ac_document_main, "I101|E7101|month:5|document_pzzid:1|document_no:1|status:1");
  bodyOf(cs_ac_document_main, 101, compactVoucher(101, 5, {{1, 5001, 10000, 1}, {7, 5007, 10000, 2}}));
  indexRow(cs_ac_document_main, "I102|E7102|month:5|document_pzzid:1|document_no:2|status:1");
  bodyOf(cs_ac_document_main, 102,
         fenluVoucher(102, 5, "[{\"jg\":\"3\",\"jx\":\"5003\",\"jj\":\"5.00\"},{\"jg\":8,\"jx\":5008}]"));
}

// Account 1 has a non-zero balance, while account 2 has a row with nothing but zeros. That
// difference decides whether a balance counts as occupying the account.
void ViewsTest::balances() {
  indexRow(cs_ac_beginbalance, "I201|E8201|code_id:1|code_sn:5001");
  bodyOf(cs_ac_beginbalance, 201, "code_id:1|money_jie:0|money_yu:12000");
  indexRow(cs_ac_beginbalance, "I202|E8202|code_id:2|code_sn:5002");
  bodyOf(cs_ac_beginbalance, 202, "code_id:2|money_jie:0|money_dai:0|d2:0");
}

void ViewsTest::closes() {
  indexRow(cs_ac_over, "I301|E9301|month:1|status:1");
  indexRow(cs_ac_over, "I302|E9302|month:2|status:1");
  indexRow(cs_ac_over, "I303|E9303|month:3|status:0");
}

// Fills the given slot with nine vouchers numbered from the year's base, so several years can be
// filled without sharing a slot.
void ViewsTest::monthVouchers(TCashSceneData& target, uint16_t year) {
  const int32_t b = voucherBase(year);
  auto add = [&](int32_t id, const std::string& month, const std::string& body, uint16_t flag) {
    const std::string y = std::to_string(year);
    ASSERT_TRUE(engine->mergeIndexRow(kShop, year, &target,
                                      "I" + std::to_string(id) + "|E" + std::to_string(70000 + id) +
                                          (month.empty() ? "" : "|month:" + month) +
                                          "|document_pzzid:1|document_no:" + std::to_string(id % 100) + "|status:1",
                                      true));
    std::lock_guard lock(target.FLock);
    TCashDataNode* row = target.getCachIndex(id, false);
    ASSERT_NE(row, nullptr);
    row->setData(body);
    // Set after the body, so the row ends up with exactly this flag.
    row->d.base.flag = flag;
  };
  // The second line has account id 0 and can be found only through serial 5007.
  add(b + 1, "3", compactVoucher(b + 1, 3, {{1, 5001, 2500, 1}, {0, 5007, 2500, 2}}, year), 0);
  add(b + 2, "3",
      "I" + std::to_string(b + 2) +
          "|hb:3|fenlu:_#3__#1__#5_jf_#5_:5,_#5_jj_#5_:_#5_2.50_#5_,_#5_jg_#5_:1,_#5_jk_#5_:1,"
          "_#5_jh_#5_:_#5_ 发票 _#5__#2__#4_",
      0);
  // The amounts differ in form: a thousands comma, no decimals, and three decimals. The last line
  // names its account by serial alone.
  add(b + 3, "4",
      fenluVoucher(b + 3, 4,
                   "[{\"jf\":31,\"jj\":\"1,234.56\",\"jg\":3,\"jk\":1},"
                   "{\"jf\":32,\"jj\":\"123\",\"jg\":9,\"jk\":2},"
                   "{\"jf\":33,\"jj\":\"0.125\",\"jg\":0,\"jx\":\"5008\",\"jk\":2}]"),
      0);
  // The next three are odd shapes: a single object in place of a list, a body without lines, and
  // an index text without a month, where only the body's hb:6 gives it.
  add(b + 4, "4", fenluVoucher(b + 4, 4, "{\"jf\":41}"), 0);
  add(b + 5, "5", "I" + std::to_string(b + 5) + "|hb:5|memo:no lines", 0);
  add(b + 6, "", fenluVoucher(b + 6, 6, "[{\"jf\":61,\"jj\":\"1.00\",\"jg\":2}]"), 0);
  // Three vouchers of month 6 that differ in their flag. 0x1000 is 4096, the flag staging puts on
  // balance rows it does not rewrite.
  add(b + 7, "6", fenluVoucher(b + 7, 6, "[{\"jf\":71,\"jg\":2}]"), 0x40);
  add(b + 8, "6", fenluVoucher(b + 8, 6, "[{\"jf\":81,\"jg\":2}]"), 0x800);
  add(b + 9, "6", fenluVoucher(b + 9, 6, "[{\"jf\":91,\"jg\":2}]"), 0x1000);
}

// A second chart with ids 21 to 31, clear of the ids 1 to 9 in chart(), though several codes are
// the same. It does not open a book itself.
void ViewsTest::voucherBook() {
  accounts({
      {21, "1001", 1, 0, "库存现金"},
      {22, "1002", 1, 0, "银行存款"},
      {23, "100201", 2, 22, "工商银行"},
      {24, "100202", 2, 22, "建设银行", "|S1"},
      {25, "1122", 1, 0, "应收账款", "|account_customer:1"},
      {26, "1405", 1, 0, "库存商品", "|is_number_price:1|number_unit:件"},
      {27, "1601", 1, 0, "固定资产", "|is_fixed_assets:2"},
      {28, "2202", 1, 0, "应付账款", "|account_supplier:1"},
      {29, "6001", 1, 0, "主营业务收入"},
      {30, "6602", 1, 0, "管理费用"},
      {31, "660201", 2, 30, "办公费", "|account_department:1|dim_item:7"},
  });
  indexRow(cs_ac_document_type, "I1|E6001|T记|pzz:记");
  indexRow(cs_ac_document_type, "I2|E6002|T收|pzz:收|control_type:1|control_code:1001,1002");
  indexRow(cs_ac_document_type, "I3|E6003|T付|pzz:付|control_type:2|control_code:1001,1002");
  indexRow(cs_ac_account_item, "I7|E6107|L1|P0|T项目");
  indexRow(cs_ac_account_item, "I71|E6171|L2|P7|T华东项目");
  indexRow(cs_ac_account_item, "I72|E6172|L2|P7|T华南项目");
  indexRow(cs_conf_custom, "I31|E6231|T甲公司");
  indexRow(cs_conf_custom, "I32|E6232|T乙公司");
  for (const auto& [id, name] : {std::pair<int32_t, const char*>{7, "张会计"}, {8, "李出纳"}}) {
    TCashSceneData& s = slot(cs_person);
    std::lock_guard lock(s.FLock);
    TCashDataNode& row = s.appendRow(id);
    row.d.base.sn = uint64_t(id);
    row.strValue.fetch_client_ext[0] = std::string("T") + name;
    // These rows are appended directly and not merged from an index text, so the id index must be
    // rebuilt before a lookup by id can find them.
    s.rebuildIdIndex();
  }
  int32_t next = 900;  // clear of the ids DocVouchersTest::config counts up from 41
  for (const char* key : {"decimal_digits_money", "decimal_digits_number"}) {
    const std::string id = std::to_string(++next);
    indexRow(cs_config_data, "I" + id + "|E" + id + "|key:" + key + "|value:2");
  }
}

void ViewsTest::buildBook() {
  // Comes first, because the steps after it write into the slots of the open book.
  openTheBook();
  chart();
  voucherWords();
  vouchers();
  balances();
  closes();
}

std::vector<std::string> ViewsTest::pageCalls(const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [n, args] : pages->calls()) {
    if (n != name) continue;
    std::string joined;
    // Arguments are joined with commas, so {"a", "b"} gives "a,b", and a call without arguments
    // gives an empty string rather than no entry.
    for (size_t i = 0; i < args.size(); ++i) joined += (i ? "," : "") + args[i];
    out.push_back(joined);
  }
  return out;
}

std::vector<std::string> ViewsTest::diffTexts() {
  std::vector<std::string> out;
  for (const auto& c : server->calls())
    if (c.name == "Cash\\getDifferentialUpdate") out.push_back(c.data);
  return out;
}

std::vector<std::string> ViewsTest::diffLists() {
  std::vector<std::string> out;
  for (const std::string& data : diffTexts()) {
    const size_t at = data.find("&data=");
    // The 6 is the length of "&data=". A request without that part gives an empty string, so entry
    // i here still belongs to entry i of diffTexts.
    out.push_back(at == std::string::npos ? std::string() : data.substr(at + 6));
  }
  return out;
}
