#pragma once
// The real views object on an engine over a store folder of its own, and one deterministic
// book built through the engine's own row routines: book 1234 of user 7, work year 2024,
// month 5, code rule "42", a small chart, two voucher words, vouchers in both body forms,
// opening balances and period-close rows.
#include <memory>
#include <string>
#include <vector>

#include "cache/store_fixture.h"
#include "cache/views/cash_data_views.h"
#include "runtime/log.h"

// Log level 1 while it lives: the threaded tests write no lines.
struct TQuietLog {
  uint8_t saved = LogLevel.load();
  TQuietLog() { LogLevel = 1; }
  ~TQuietLog() { LogLevel = saved; }
};

// The current page as the period close sees it.
class TRecordingPage : public TCachePage {
 public:
  std::string ExcelDomID() override { return {}; }
  std::shared_ptr<TCacheGrid> getExcelByDomID(const std::string&) override { return nullptr; }
  void updateAccountArea() override {}
  std::string workName() override { return name; }
  void setInputValue(const std::string& domId, const std::string& value) override {
    inputs.push_back(domId + "=" + value);
  }
  std::string name;
  std::vector<std::string> inputs;
};

class ViewsTest : public CacheStoreTest {
 protected:
  static constexpr int32_t kShop = 1234;
  static constexpr int32_t kUser = 7;
  static constexpr uint16_t kYear = 2024;
  static constexpr uint8_t kMonth = 5;

  void SetUp() override;
  void TearDown() override;
  // A fresh engine and views object over the same folder (the old ones save as they go).
  void restartViews();

  // ---- the book ----
  // Signs user 7 in and opens book 1234 for 2024 with its settings row and code rule.
  void openTheBook();
  // Merges an index row through the engine's index merge into the slot of the work year.
  void indexRow(TCashSceneStyle scene, const std::string& text);
  // Sets a row's data text through the row's own setter.
  void bodyOf(TCashSceneStyle scene, int32_t id, const std::string& body);
  void chart();         // accounts 1..9 (serial 5000 + id)
  void voucherWords();  // 记, 收
  void vouchers();      // 101 compact (accounts 1, 7), 102 "fenlu" form (accounts 3, 8)
  void balances();      // account 1 with an amount, account 2 all zero
  void closes();        // months 1 and 2 closed, 3 open
  void buildBook();     // all of the above
  // Accounts of cs_ac_code (serial 5000 + id, code type 1).
  struct TAccount {
    int32_t id;
    const char* code;
    int32_t level;
    int32_t parent;
    const char* title;
    const char* more = "";  // further fields, each with its "|"
  };
  void accounts(const std::vector<TAccount>& list);
  // The voucher editor's book, beside the accounts above: accounts 21..31 under rule "42"
  // (serial 5000 + id): cash, a bank with 100201 and the stopped 100202, receivables with
  // customers, goods with quantity and unit, fixed assets (kind 2), payables, revenue, and the
  // expense 6602 with 660201 (department, auxiliary group 7); the words 记 1, 收 2 and 付 3 with
  // their control rules; group 7 with items 71 and 72; customers 31 and 32; persons 7 张会计 and
  // 8 李出纳; money and quantities with 2 places.
  void voucherBook();

  // Vouchers of months 3 to 6 of a year merged into a slot of cs_ac_document_main, ids
  // base + 1 .. base + 9 (base 200 for 2024, 300 for 2023; see kMonthVoucherLines):
  //   +1 month 3 compact, accounts 1 and (id 0, serial 5007)
  //   +2 month 3 "fenlu" form with every escape, one line "2.50" on account 1, memo 发票
  //   +3 month 4 "fenlu" lines "1,234.56", "123", "0.125" on accounts 3, 9, 0 (serial 5008)
  //   +4 month 4 "|fenlu:" holding an object (does not parse)
  //   +5 month 5 body without "|fenlu:"
  //   +6 month 6 with an empty month column ("hb" in the body)
  //   +7, +8, +9 month 6 marked 0x40, 0x800, 0x1000
  void monthVouchers(TCashSceneData& target, uint16_t year);
  static int32_t voucherBase(uint16_t year) { return year == kYear ? 200 : 300; }

  // A compact voucher body with one line per (account id, serial, amount, side).
  struct TLine {
    int32_t codeId;
    uint64_t codeSn;
    int64_t amount;
    int side;
  };
  static std::string compactVoucher(int32_t id, uint8_t month, const std::vector<TLine>& lines,
                                    uint16_t year = kYear);
  static std::string fenluVoucher(int32_t id, uint8_t month, const std::string& fenluJson);

  // The page calls of a name, their arguments joined by ",".
  std::vector<std::string> pageCalls(const std::string& name);
  // The request lists of the "Cash\getDifferentialUpdate" calls, and their full data texts.
  std::vector<std::string> diffLists();
  std::vector<std::string> diffTexts();

  TCashDataViews& v() { return *real; }
  std::unique_ptr<TCashDataViews> real;
};
