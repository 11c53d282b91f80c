/*
 * Runs three threads against one views object for 300 rounds. The test thread extracts a fixed set
 * of vouchers and asks for month slots, a second thread forgets and invalidates vouchers of the
 * same book, and a third polls the export busy flag. The checks come after both threads are
 * joined, so they see a settled state.
 */
#include <atomic>
#include <thread>

#include "book_fixture.h"
#include "runtime/log.h"

namespace {

class DocQueryThreads : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    openTheBook();
    chart();
    monthVouchers(slot(cs_ac_document_main), kYear);
  }
  TQuietLog quiet;
};

// The voucher worker forgets and invalidates vouchers while the engine's worker extracts and
// fills months up to eviction, and an export thread polls its busy flag.
TEST_F(DocQueryThreads, ForgetAndInvalidateRaceWithExtractionAndEviction) {
  const int32_t b = voucherBase(kYear);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> busySeen{0};
  std::thread voucherWorker([&] {
    for (int i = 0; !stop.load(); ++i) {
      v().docQueryForgetDocument(b + 1 + i % 9);
      v().invalidateDocQueryMonth(kYear, uint8_t(3 + i % 4));
    }
  });
  std::thread exporter([&] {
    while (!stop.load())
      if (v().documentListExportBusy()) ++busySeen;
  });
  for (int round = 0; round < 300; ++round) {
    v().FDocQueryList.FDocQueryUiBusy = round % 2 == 0;
    v().runExtractDocumentQueryFenluInLink({b + 1, b + 2, b + 3, b + 5, b + 6}, kYear);
    std::lock_guard lock(v().FDocQuery.FDocQueryLock);
    // The slots are asked for under FDocQueryLock. Round 8 gives the years 2024, 2000 and 2001;
    // over 25 rounds each of the months 1 to 3 meets all 25 years, which makes 75 different slots.
    for (int m = 0; m < 3; ++m) v().docQueryMonthSlotFor(uint16_t(2000 + (round * 3 + m) % 25), uint8_t(1 + m));
  }
  stop = true;
  voucherWorker.join();
  exporter.join();
  std::lock_guard lock(v().FDocQuery.FDocQueryLock);
  EXPECT_LE(v().FDocQuery.FDocQueryMonths.size(), kDocQueryMaxMonths);
  for (const auto& [key, hits] : v().FDocQuery.FDocQueryCodes) EXPECT_FALSE(hits.empty());
}

}  // namespace
