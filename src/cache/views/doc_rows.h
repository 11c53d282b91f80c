#pragma once
// Readers of a voucher row of cs_ac_document_main shared by the numbering, browse lists and
// date rules: its index values with their fallbacks into the body and the extra index text.
// The caller holds the slot's lock or works on a copy.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <vector>

#include "cache/cash_node.h"
#include "cache/voucher_text.h"

class TCashData;

// The first of the keys that gives a value above 0 in the text; 0 when none does.
int32_t docFieldInt(const std::string& text, std::initializer_list<std::string_view> keys);
// Index value i as an integer; 0 when empty or not a number.
int32_t docExtInt(const TCashDataNode& row, size_t slot);

// Month, voucher word and number: the index values, then the body, then the extra index text.
struct TDocIndexTriple {
  int32_t month = 0;
  int32_t pzz = 0;
  int32_t no = 0;
};
TDocIndexTriple docIndexTriple(const TCashDataNode& row);

// Marks that take a voucher out of the numbering: deleted here, dropped, removed by the server.
inline bool docRowGone(const TCashDataNode& row) { return (row.d.base.flag & 0x1840) != 0; }

// The voucher's word id: index value 1, else "hc" of the body.
int32_t docRowPzz(const TCashDataNode& row);
// The write date: the second index-info field, else "hf" of the body; not normalised.
std::string docRowWriteDateText(const TCashDataNode& row);
// A date or date-time text as "YYYY-MM-DD"; empty when it is none.
std::string docNormalizeDate(const std::string& text);
// The number left-padded with "0" to width digits; a longer number is not cut.
std::string docPadNumber(int64_t no, int32_t width);
// The index info of index value 4 split at ",".
std::vector<std::string> docIndexInfo(const TCashDataNode& row);
// The text of a voucher word: its column "pzz", with bodyFallback else "pzz" of its body;
// empty when the word is missing. Takes the word scene's lock.
std::string docWordText(TCashData& engine, int32_t pzzid, bool bodyFallback);

// The names of an entry line's auxiliary items, as the voucher page's panel shows them: customer,
// supplier, department, person, then the custom groups' items in the line's order, "，" between.
// An item the cache cannot name is written by its id, never left out: paper that drops a
// customer reads as a line without one. Takes the scenes' locks.
std::string docLineAuxText(TCashData& engine, const std::vector<TVoucherNewAAux>& aux);
