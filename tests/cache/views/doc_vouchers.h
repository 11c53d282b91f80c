#pragma once
// The voucher book of the numbering, browse-list and date tests: the book of the views
// fixture with its two voucher words and vouchers written straight into the work year's slot.
#include <string>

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
};

// The views fixture's book with its chart, words and the vouchers of months 3 to 6 in the
// work year, whose voucher index counts as complete (no query waits for an index page).
class DocQueryBookTest : public ViewsTest {
 protected:
  void SetUp() override;
  // Runs the queued commands until none is left (at most rounds times).
  void runAll(int rounds = 40);
};
