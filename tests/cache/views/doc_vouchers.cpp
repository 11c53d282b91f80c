#include "doc_vouchers.h"

void DocVouchersTest::SetUp() {
  ViewsTest::SetUp();
  openTheBook();
  voucherWords();
  log->Clear();
}

void DocVouchersTest::TearDown() {
  setCacheVoucherHooks({});
  ViewsTest::TearDown();
}

void DocVouchersTest::doc(int32_t id, int32_t month, int32_t pzz, int32_t no, int32_t status,
                          const std::string& other, const std::string& body, uint16_t flag) {
  TCashSceneData& s = slot(cs_ac_document_main);
  std::lock_guard lock(s.FLock);
  TCashDataNode* row = s.getCachIndex(id, false);
  if (!row) row = &s.appendRow(id);
  row->d.base.sn = uint64_t(70000 + id);
  s.rebuildIdIndex();
  row = s.getCachIndex(id, false);
  const std::string values[5] = {month > 0 ? std::to_string(month) : "", pzz > 0 ? std::to_string(pzz) : "",
                                 no > 0 ? std::to_string(no) : "", std::to_string(status), other};
  for (int32_t i = 0; i < 5; ++i) s.setRowClientExt(*row, i, values[i], 0);
  row->setData(body);
  row->d.base.flag = flag;
}

void DocVouchersTest::config(const std::string& key, const std::string& value) {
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
  server->clear();
  log->Clear();
}

void DocQueryBookTest::runAll(int rounds) {
  for (int i = 0; i < rounds && !engine->queuedCommandTypes().empty(); ++i) engine->runCommand();
}
