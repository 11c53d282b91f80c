#pragma once
// The voucher book of the numbering, browse-list and date tests: the book of the views
// fixture with its two voucher words and vouchers written straight into the work year's slot.
#include <string>
#include <utility>
#include <vector>

#include "book_fixture.h"

class DocVouchersTest : public ViewsTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A voucher of the work year: index values month, word, number, status and the index info
  // ("other"), a body and the row marks.
  void doc(int32_t id, int32_t month, int32_t pzz, int32_t no, int32_t status = 1, const std::string& other = "",
           const std::string& body = "", uint16_t flag = 0);
  void config(const std::string& key, const std::string& value);
  // The open book's period start, work year and month.
  void shopDate(const std::string& beginTime, int32_t month = kMonth);
  std::string business(const std::string& key);

  // The vouchers of the voucher editor's book (voucherBook), index values and bodies as the
  // server stores them; amounts in cents. Month 5: 501 记-1 compact, balanced (12,345.00), with a customer;
  // 502 记-2 key text, goods with quantity and price; 503 记-3 compact, a red reversal with a
  // department and item 7/71; 504 收-1 key text, void; 505 记-4 compact, carry-over; 506 付-1
  // key text, audited by person 8. Month 4: 401 记-1 compact.
  void voucherSamples();
  struct TSampleLine {
    int32_t codeId;
    int64_t amount;
    int side;  // 1 debit, 2 credit
    std::string memo;
    std::vector<std::pair<int32_t, int64_t>> aux;  // (kind, item)
    int64_t qty = 0, price = 0;
  };
  struct TSampleHead {
    int32_t id, month, pzz, no, status;
    int32_t type = 0;
    std::string date;
    int32_t verifier = 0;
  };
  static std::string compactSample(const TSampleHead& h, const std::vector<TSampleLine>& lines);
};

// The views fixture's book with its chart, words and the vouchers of months 3 to 6 in the
// work year, whose voucher index counts as complete (no query waits for an index page).
class DocQueryBookTest : public ViewsTest {
 protected:
  void SetUp() override;
  // Runs the queued commands until none is left (at most rounds times).
  void runAll(int rounds = 40);
};
