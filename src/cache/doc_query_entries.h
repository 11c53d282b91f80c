#pragma once
// The two entry kinds of the voucher query cache: one month's extracted entry lines and one
// frequently searched word with its hits per month. They take no lock; the query cache uses
// them under its own lock.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cache/voucher_text.h"

struct TDocQueryFenluRow {
  int32_t document_id = 0;
  int32_t fenlu_id = 0;
  std::string memo;
  std::string memo_norm;
  int32_t code_id = 0;
  uint8_t ld = 0;  // side
  int64_t amount = 0;
  std::string tick_no;
  std::string code_text;
  std::vector<TVoucherNewAAux> aux;  // the customer, supplier, ... and custom items it names
  int32_t sort_no = 0;
  int32_t source_index = 0;
};

struct TDocQueryCodeHit {
  int32_t document_id = 0;
  int32_t fenlu_id = 0;
};

class TDocQueryMonthSlot {
 public:
  TDocQueryMonthSlot(uint16_t year, uint8_t month);

  uint16_t year;
  uint8_t month;
  uint64_t last_used;  // millisecond tick of the last use
  bool extracted_all = false;
  std::unordered_set<int32_t> extracted_ids;  // vouchers whose lines are in rows
  std::vector<TDocQueryFenluRow> rows;
};

class TDocQueryHotWord {
 public:
  explicit TDocQueryHotWord(std::string word);

  std::string word_norm;
  uint64_t last_used;
  std::unordered_map<int32_t, std::vector<TDocQueryCodeHit>> months;  // by month key
};
