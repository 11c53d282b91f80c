#pragma once
// Typed readers of one field of a row text: a compact voucher text ("~..." ) has its header
// decoded (lines are only read past) and the field found by its voucher key; any other text is
// read as a packed row. The two forms differ
// at the edges: a packed value is clamped to the type, a voucher slot outside the type (or a
// slot holding 0 for rowFieldText) gives the caller's default.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/text_fields.h"

std::string rowFieldText(std::string_view text, std::string_view key, std::string_view dflt);
struct TVoucherNewADoc;
// rowFieldText of a voucher text already decoded (its header at least), the key's slot taken
// from voucherNewAKeySlot once for many rows.
std::string voucherHeaderFieldText(const TVoucherNewADoc& doc, int slot, std::string_view dflt);
int32_t rowFieldInt(std::string_view text, std::string_view key, int32_t dflt);
int64_t rowFieldInt64(std::string_view text, std::string_view key, int64_t dflt);
uint64_t rowFieldUInt64(std::string_view text, std::string_view key, uint64_t dflt);
uint16_t rowFieldWord(std::string_view text, std::string_view key, uint16_t dflt);
uint8_t rowFieldByte(std::string_view text, std::string_view key, uint8_t dflt);
// The voucher slot of the key (found set), a text slot converted to Int64; the caller checks the form.
int64_t rowVoucherNumber(std::string_view text, std::string_view key, int64_t dflt, bool& found);
// The packed field, else the voucher field; empty when neither has it.
std::string rowPackOrFieldText(std::string_view text, std::string_view key);

// Many fields of one text, each answered as the reader of the same name above would (pack
// as getPackValue), with a packed row walked once. The text must outlive the reader.
class TRowFieldReader {
 public:
  explicit TRowFieldReader(std::string_view text);
  std::string text(std::string_view key, std::string_view dflt) const;
  int32_t int32(std::string_view key, int32_t dflt) const;
  uint64_t uint64(std::string_view key, uint64_t dflt) const;
  std::string pack(std::string_view key, std::string_view dflt) const { return FFields.value(key, dflt); }

 private:
  std::string_view FText;
  bool FVoucher;
  TPackFieldViews FFields;
};
