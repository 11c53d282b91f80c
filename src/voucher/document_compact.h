#pragma once
// The slots of the compact "~1" voucher text that the voucher's writer and reader share.
#include <cstddef>

// Header slots by the cache's field names.
struct TVoucherHeaderSlots {
  int updated_at, client_sn, status, id, month, document_type, person_write, year, document_pzzid, document_no,
      time_write, total_debit_side, total_credit_side, tick_count, person_verify, time_verify, person_cashier,
      time_cashier, need_cashier, person_account, time_account, account_document_id, exist_cash, status_cashier,
      isverifyed, status_info, is_summary, document_copy_id, model_name, document_client_no;
};
const TVoucherHeaderSlots& voucherHeaderSlots();

// Entry slots by their keys: "A".."Z" are 0..25, "0".."9" are 26..35.
constexpr size_t kEntryG = 6;       // memo
constexpr size_t kEntryI = 8;       // line id
constexpr size_t kEntryJ = 9;       // amount
constexpr size_t kEntryR = 17;      // account id
constexpr size_t kEntryW = 22;      // running number
constexpr size_t kEntryZ = 25;      // side: 1 debit, 2 credit
constexpr size_t kEntryCashItem = 26;
constexpr size_t kEntryTickNo = 27;
constexpr size_t kEntryTickTime = 28;
constexpr size_t kEntryGoodsNum = 29;
constexpr size_t kEntryGoodsPrice = 30;
constexpr size_t kEntryDepreciation = 31;
constexpr size_t kEntryAsset = 32;
constexpr size_t kEntryFaLedger = 33;
constexpr size_t kEntryCashier = 34;
constexpr size_t kEntryCodeSn = 35;  // account serial, written only without an account id
