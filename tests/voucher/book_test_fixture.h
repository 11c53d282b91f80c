#pragma once
// The voucher editor's book on the real engine and views (voucherBook and voucherSamples of
// the cache suites' fixtures) with the voucher pools set up.
#include "cache/views/doc_vouchers.h"
#include "voucher/document_base.h"

class VoucherBookTest : public DocVouchersTest {
 protected:
  void SetUp() override {
    DocVouchersTest::SetUp();
    SetUpDocumentPool();
    voucherBook();
    log->Clear();
  }
  void TearDown() override {
    TearDownDocumentPool();
    DocVouchersTest::TearDown();
  }
};
