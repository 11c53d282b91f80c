#pragma once
// The book fixture grown with ledger rows of account 1002 (id 2, debit-normal) and its
// sub-accounts 100201 (3) and 100202 (4), and a worker seam for body fetches.
#include <string>

#include "book_fixture.h"

class LedgerTest : public ViewsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Subledger rows 1001..1007 and general-ledger rows 2001..2005 with their bodies:
  //   1001 opening of 2 (jie 50000); 1002 m1 of 3 jie 10000 ("收\"款\"<TAB>备注", day 5, 记 7);
  //   1003 m3 of 4 dai 3000 (记 12345); 1004 m5 of 2 jie 200 (number 0); 1005 m12 of 3
  //   dai 100 (no day); 1006 m3 of 3 marked 0x4000; 1007 m1 of account 1 (1001).
  //   2001 opening of 2 (jie 800); 2002 m2 jie 100 ("二月"); 2003 m2 dai 40 ("2月月结");
  //   2004 m2 level 2; 2005 m4 dai 10 (no body).
  void ledgerBook();
  void ledgerRow(TCashSceneStyle scene, int32_t id, int32_t codeId, int64_t jie, int64_t dai, int32_t month,
                 int32_t level = 1, const std::string& body = "");
  void setAccountFx(int32_t id, const std::string& fx);

  bool ledger(uint8_t style, int32_t code, uint16_t year, int32_t page, int32_t limit, uint8_t month,
              std::string& pagestr, std::string& msg) {
    return v().getLayuiDataListBookLayuiData(style, code, kShop, year, page, limit, month, pagestr, msg);
  }
  // Each sleep of the caller runs one worker tick on a thread of its own, so that the caller
  // never becomes the worker and the fetch's delivery comes while it polls.
  void tickWhileSleeping();
};

// One line of a ledger page as "style:memo:jie:dai:yue".
std::string ledgerLineSig(const std::string& msg);
