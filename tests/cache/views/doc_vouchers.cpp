/*
 * Builds the voucher books used by the numbering, browse-list, date and query tests. Rows go
 * straight into the slot of the work year, each with index values and a body. The bodies come in
 * two forms, a compact one encoded by compactSample and a key text written out by hand, so that
 * readers of both are exercised. DocQueryBookTest instead takes the ready-made vouchers of the
 * views fixture and marks the index of the year complete.
 */
#include "doc_vouchers.h"

#include "cache/voucher_keys.h"
#include "cache/voucher_text.h"

void DocVouchersTest::SetUp() {
  ViewsTest::SetUp();
  openTheBook();
  voucherWords();
  log->Clear();
}

void DocVouchersTest::TearDown() {
  // Hooks set by a test are taken out before the base fixture goes down, so none outlives the
  // objects it may refer to.
  setCacheVoucherHooks({});
  ViewsTest::TearDown();
}

void DocVouchersTest::doc(int32_t id, int32_t month, int32_t pzz, int32_t no, int32_t status,
                          const std::string& other, const std::string& body, uint16_t flag) {
  TCashSceneData& s = slot(cs_ac_document_main);
  std::lock_guard lock(s.FLock);
  // An existing row with this id is reused, so a second call for the same id rewrites the voucher
  // and adds no duplicate.
  TCashDataNode* row = s.getCachIndex(id, false);
  if (!row) row = &s.appendRow(id);
  row->d.base.sn = uint64_t(70000 + id);
  s.rebuildIdIndex();
  // The row is looked up again once the index is rebuilt, so that the writes below go through the
  // current index and not through the earlier pointer.
  row = s.getCachIndex(id, false);
  // A month, word or number of 0 or less is stored as empty text, which stands for a missing
  // value. The status is written even when it is 0.
  const std::string values[5] = {month > 0 ? std::to_string(month) : "", pzz > 0 ? std::to_string(pzz) : "",
                                 no > 0 ? std::to_string(no) : "", std::to_string(status), other};
  for (int32_t i = 0; i < 5; ++i) s.setRowClientExt(*row, i, values[i], 0);
  row->setData(body);
  row->d.base.flag = flag;
}

void DocVouchersTest::config(const std::string& key, const std::string& value) {
  // The counter is static and runs on across tests, so each call gets a row id of its own,
  // starting at 41, and setting a key twice adds a second row.
  static int32_t next = 40;
  ++next;
  indexRow(cs_config_data, "I" + std::to_string(next) + "|E" + std::to_string(next) + "|key:" + key + "|value:" + value);
}

void DocVouchersTest::shopDate(const std::string& beginTime, int32_t month) {
  indexRow(cs_shop_user, "I11|E11|T测试账套|user_id:7|shop_id:1234|date:" + beginTime + "_2024_" +
                             std::to_string(month) + "|ismanage:1");
}

std::string DocVouchersTest::business(const std::string& key) {
  std::string value;
  v().getBuinessValue(cs_ac_document_main, key, value, false);
  return value;
}

void DocQueryBookTest::SetUp() {
  ViewsTest::SetUp();
  openTheBook();
  chart();
  voucherWords();
  v().loadDocCover(kShop, kYear);
  v().markDocCoverYearComplete(kYear, 1, 0);
  monthVouchers(slot(cs_ac_document_main), kYear);
  // Cleared last, so that the tests see just their own requests and log lines and none from
  // building the book.
  server->clear();
  log->Clear();
}

void DocQueryBookTest::runAll(int rounds) {
  // A command may queue further ones, so the queue is asked again before each run; the bound keeps
  // a command that requeues itself from looping forever.
  for (int i = 0; i < rounds && !engine->queuedCommandTypes().empty(); ++i) engine->runCommand();
}

std::string DocVouchersTest::compactSample(const TSampleHead& h, const std::vector<TSampleLine>& lines) {
  TVoucherNewADoc doc;
  InitVoucherNewADoc(doc, false);
  auto set = [&doc](const char* name, int64_t v) { doc.num[size_t(voucherNewAKeySlot(name))] = v; };
  set("id", h.id);
  set("year", kYear);
  set("month", h.month);
  set("document_pzzid", h.pzz);
  set("document_no", h.no);
  set("status", h.status);
  set("type", h.type);
  set("person_write", 7);
  set("person_verify", h.verifier);
  doc.txt[size_t(voucherNewAKeySlot("time_write"))] = h.date;
  int64_t debit = 0, credit = 0;
  for (const TSampleLine& l : lines) {
    TVoucherNewAEntry& e = doc.entry[size_t(AddVoucherNewAEntry(doc, false))];
    // A slot number is the position of the key character in A to Z followed by the digits: R is
    // 17, Z is 25, and 3 is 26 + 3 = 29.
    e.num[17] = l.codeId;  // R
    e.num[9] = l.amount;   // J
    e.num[25] = l.side;    // Z
    e.txt[6] = l.memo;     // G
    e.num[29] = l.qty;     // 3
    e.num[30] = l.price;   // 4
    for (const auto& [kind, item] : l.aux) e.aux.push_back({kind, item});
    (l.side == 2 ? credit : debit) += l.amount;
  }
  set("total_debit_side", debit);
  set("total_credit_side", credit);
  return EncodeVoucherNewA(doc, false);
}

void DocVouchersTest::voucherSamples() {
  auto put = [this](const TSampleHead& h, const std::string& body) {
    doc(h.id, h.month, h.pzz, h.no, h.status, "", body);
  };
  put({501, 5, 1, 1, 1, 0, "2024-05-06"},
      compactSample({501, 5, 1, 1, 1, 0, "2024-05-06"},
                    {{25, 1234500, 1, "销售货款", {{-4, 31}}}, {29, 1234500, 2, "销售货款", {}}}));
  put({502, 5, 1, 2, 1, 0, "2024-05-07"},
      "shop_id:1234|year:2024|ha:2024|hb:5|hc:1|hf:2024-05-07|hg:7|hd:2|hu:1|hp:10000|hq:10000|fenlu:["
      "{\"jf\":5021,\"jh\":\"购入商品\",\"jx\":5026,\"jj\":10000,\"jk\":1,\"jo\":500,\"jp\":2000},"
      "{\"jf\":5022,\"jh\":\"购入商品\",\"jg\":28,\"jj\":10000,\"jk\":2}]}");
  put({503, 5, 1, 3, 1, 0, "2024-05-08"},
      compactSample({503, 5, 1, 3, 1, 0, "2024-05-08"},
                    {{31, -5000, 1, "冲销办公费", {{-1, 41}, {7, 71}}}, {23, -5000, 2, "冲销办公费", {}}}));
  put({504, 5, 2, 1, 6, 0, "2024-05-09"},
      "shop_id:1234|year:2024|ha:2024|hb:5|hc:2|hf:2024-05-09|hg:7|hd:1|hu:6|hw:重复录入|fenlu:["
      "{\"jh\":\"收回货款\",\"jx\":5021,\"jj\":3000,\"jk\":1},"
      "{\"jh\":\"收回货款\",\"jx\":5025,\"jj\":3000,\"jk\":2,\"jr\":32}]}");
  // The type is given just in the second head: doc() takes no type, so the 1 reaches the voucher
  // through its compact body alone.
  put({505, 5, 1, 4, 1, 0, "2024-05-31"},
      compactSample({505, 5, 1, 4, 1, 1, "2024-05-31"},
                    {{29, 10000, 1, "结转收入", {}}, {30, 10000, 2, "结转收入", {}}}));
  put({506, 5, 3, 1, 2, 0, "2024-05-20"},
      "shop_id:1234|year:2024|ha:2024|hb:5|hc:3|hf:2024-05-20|hg:7|hd:1|hu:2|hh:8|hi:2024-05-21 10:00:00|jx:1|"
      "fenlu:[{\"jh\":\"支付货款\",\"jx\":5028,\"jj\":8000,\"jk\":1},"
      "{\"jh\":\"支付货款\",\"jx\":5023,\"jj\":8000,\"jk\":2}]}");
  put({401, 4, 1, 1, 1, 0, "2024-04-30"},
      compactSample({401, 4, 1, 1, 1, 0, "2024-04-30"},
                    {{21, 2000, 1, "提现", {}}, {23, 2000, 2, "提现", {}}}));
}
