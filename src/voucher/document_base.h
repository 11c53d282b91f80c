#pragma once
// The voucher records: the header TDocumentData with its entry lines TFenLu (numeric part
// TFenLuBase) and their auxiliary items TDimAccount.
//
// Lines and items are lent by the pools of DocumentPool and owned by whichever list holds
// them: whoever takes one out of its list gives it back (init and clearFenLu do that for
// the whole record). The pools live from SetUpDocumentPool to TearDownDocumentPool; the
// program calls them beside the cell pool's, tests in their fixtures. A record that is
// reset after the tear-down leaves its items alone: the pool has freed them already.
//
// Records have no lock of their own; their lists take the containers' short locks. The
// open voucher is guarded by the voucher worker's lock (document_thread.h).
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/vek_array.h"
#include "foundation/vek_pool.h"

struct TDimAccount {
  int32_t dim_grounp_id = 0;  // the auxiliary group
  int32_t dim_id = 0;         // the chosen item of the group
  std::string name;           // the item's text, filled when a voucher is opened
};
using PTDimAccount = TDimAccount*;

// Cleared and copied as one block.
struct TFenLuBase {
  int32_t id = 0;
  uint64_t code_sn = 0;  // the account's client serial number
  int32_t code_id = 0;
  int64_t money_64_J = 0;  // debit
  int64_t money_64_D = 0;  // credit
  int32_t cash_item_id = 0;
  int64_t goods_num = 0;    // quantity units
  int64_t goods_price = 0;  // money units
  int32_t person = 0;
  int32_t coustomer = 0;
  int32_t department = 0;
  int32_t supplier = 0;
  int32_t depreciation_years = 0;
  int32_t fa_ledger_id = 0;
  uint8_t cashier_label = 0;  // 1 found correct, 2 found wrong, else not looked at
  bool flag = false;          // the line belongs to the stored voucher

  void init() { *this = TFenLuBase(); }
};
static_assert(std::is_trivially_copyable_v<TFenLuBase>);

struct TFenLu {
  TFenLu();
  ~TFenLu();
  TFenLu(const TFenLu&) = delete;
  TFenLu& operator=(const TFenLu&) = delete;

  TFenLuBase b;
  std::string memo, code_title, code_text, tick_no, tick_time, asset_name, hint;
  mutable TVekArray<PTDimAccount> dim_item;  // the list locks itself

  // Clears every field and gives the auxiliary items back.
  void init();
  // A deep copy of src (its own pooled items); nothing for a null source.
  void assigned(const TFenLu* src);
  // The developer dump of the line ("\r\n" between its lines).
  std::string asString() const;
  // A copy of the auxiliary items, in order.
  std::vector<TDimAccount> dims() const;
};
using PTFenLu = TFenLu*;

struct TDocumentData {
  TDocumentData();
  ~TDocumentData();
  TDocumentData(const TDocumentData&) = delete;
  TDocumentData& operator=(const TDocumentData&) = delete;

  int32_t id = 0;
  uint16_t year = 0;
  uint8_t month = 0;
  int32_t document_pzzid = 0;
  int32_t document_no = 0;
  int32_t document_client_no = 0;
  int32_t tick_count = 0;
  std::string time_write;
  int32_t person_write = 0;
  int32_t person_verify = 0;
  std::string time_verify;
  int32_t person_cashier = 0;
  std::string time_cashier;
  int32_t need_cashier = 0;
  int32_t person_account = 0;
  std::string time_account;
  int32_t account_document_id = 0;
  int64_t total_debit_side = 0;
  int64_t total_credit_side = 0;
  int32_t exist_cash = 0;
  int32_t document_type = 0;  // 1 a carry-over voucher
  int32_t status = 0;         // 0 new ... 6 void
  std::string status_info;
  uint8_t isverifyed = 0;
  int32_t status_cashier = 0;
  int32_t is_summary = 0;
  std::string model_name;
  int32_t document_copy_id = 0;
  std::string updated_at;
  mutable TVekArray<PTFenLu> fenlu;  // the list locks itself
  int32_t fenluIndex = -1;
  std::string hint;

  // Every header field cleared, then clearFenLu.
  void init();
  // fenluIndex -1; every line reset and given back; the list emptied.
  void clearFenLu();
  // init, then a deep copy of src (src must be another record).
  void assigned(const TDocumentData& src);
  // A new line from the pool, reset, appended; it belongs to this voucher.
  PTFenLu addFenLu();
  // The line at i (0-based), or null outside the list.
  PTFenLu fenLuAt(int32_t i) const;
  int32_t fenLuCount() const;
};
using PTDocumentData = TDocumentData*;

struct TDocuemntPool {
  TVekPool<PTDocumentData> FPoolTDocumentData;
  TVekPool<PTDimAccount> FPoolDimAccount;
  TVekPool<PTFenLu> FPoolFenLu;
};
extern TDocuemntPool DocumentPool;

void SetUpDocumentPool();
void TearDownDocumentPool();

// A reset line or item from its pool; given back by the list's owner.
PTFenLu takeFenLuFromPool();
PTDimAccount takeDimAccountFromPool();
// Gives a line or item back; nothing once the pools are torn down (they freed it).
void returnFenLuToPool(PTFenLu line);
void returnDimAccountToPool(PTDimAccount item);

// The containers of the records, compiled once in document_base.cpp.
extern template class TVekArray<PTDimAccount>;
extern template class TVekArray<PTFenLu>;
extern template class TVekArray<PTDocumentData>;
extern template class TVekPool<PTDimAccount>;
extern template class TVekPool<PTFenLu>;
extern template class TVekPool<PTDocumentData>;
