/*
 * Reads one field out of a row text in either of two forms. Each rowField reader first asks
 * isVoucherNewAText: a packed row goes to the getPack functions, a voucher text has its header
 * decoded and the key looked up there. The narrower numeric readers share voucherNumberIn, which
 * rests on rowVoucherNumber. TRowFieldReader makes the form check once and keeps the split fields
 * for repeated reads.
 */
#include "cache/row_readers.h"

#include <charconv>
#include <limits>

#include "cache/voucher_keys.h"
#include "runtime/int_text.h"
#include "runtime/text_fields.h"

namespace {

// A voucher slot's number when found and within [lo, hi], else the default.
template <typename T>
T voucherNumberIn(std::string_view text, std::string_view key, T dflt, int64_t lo, int64_t hi) {
  // Text that is found but does not convert arrives here as 0 with found set, so it passes as 0
  // wherever lo allows it.
  bool found = false;
  int64_t v = rowVoucherNumber(text, key, 0, found);
  // The range is tested before the cast: 70000 read as a uint16_t gives dflt, not the wrapped
  // 4464.
  return found && v >= lo && v <= hi ? T(v) : dflt;
}

}  // namespace

std::string rowFieldText(std::string_view text, std::string_view key, std::string_view dflt) {
  if (!isVoucherNewAText(text)) return getPackValue(text, key, dflt);
  // Every key names a header slot: the lines are only read past.
  TVoucherNewADoc doc;
  if (!parseVoucherNewAHeader(text, doc)) return std::string(dflt);
  return voucherHeaderFieldText(doc, voucherNewAKeySlot(key), dflt);
}

std::string voucherHeaderFieldText(const TVoucherNewADoc& doc, int slot, std::string_view dflt) {
  if (slot < 0) return std::string(dflt);
  // Rule 4 marks a text slot; other slots are numbers, where 0 turns into empty text and so into
  // dflt.
  std::string value = voucherNewAHeaderRule(slot) == 4 ? doc.txt[size_t(slot)] : nonZeroIntText(doc.num[size_t(slot)]);
  return value.empty() ? std::string(dflt) : value;
}

// found tells only that the key has a slot, not that its text converted.
int64_t rowVoucherNumber(std::string_view text, std::string_view key, int64_t dflt, bool& found) {
  found = false;
  TVoucherNewADoc doc;
  if (!parseVoucherNewAHeader(text, doc)) return dflt;
  bool isText = false;
  int64_t number = 0;
  std::string value;
  voucherNewAFieldByKey(doc, key, isText, found, number, value);
  if (!found) return dflt;
  if (!isText) return number;
  int64_t converted = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), converted);
  // The whole text must be digits with an optional minus: "12a" and empty text give dflt, with
  // found still true.
  return ec == std::errc() && end == value.data() + value.size() ? converted : dflt;
}

int32_t rowFieldInt(std::string_view text, std::string_view key, int32_t dflt) {
  if (!isVoucherNewAText(text)) return getPackInt(text, key, dflt);
  return voucherNumberIn<int32_t>(text, key, dflt, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
}

int64_t rowFieldInt64(std::string_view text, std::string_view key, int64_t dflt) {
  if (!isVoucherNewAText(text)) return getPackInt64(text, key, dflt);
  bool found = false;
  int64_t v = rowVoucherNumber(text, key, dflt, found);
  return found ? v : dflt;
}

uint64_t rowFieldUInt64(std::string_view text, std::string_view key, uint64_t dflt) {
  if (!isVoucherNewAText(text)) return uint64_t(getPackInt64Ex(text, key, int64_t(dflt)));
  // Slot numbers travel as int64_t, so that type's maximum is the upper bound, and negative ones
  // give dflt.
  return voucherNumberIn<uint64_t>(text, key, dflt, 0, std::numeric_limits<int64_t>::max());
}

uint16_t rowFieldWord(std::string_view text, std::string_view key, uint16_t dflt) {
  if (!isVoucherNewAText(text)) return getPackWord(text, key, dflt);
  return voucherNumberIn<uint16_t>(text, key, dflt, 0, 65535);
}

uint8_t rowFieldByte(std::string_view text, std::string_view key, uint8_t dflt) {
  if (!isVoucherNewAText(text)) return getPackByte(text, key, dflt);
  return voucherNumberIn<uint8_t>(text, key, dflt, 0, 255);
}

// The fields are split for a voucher text too, because pack reads them whatever the form.
TRowFieldReader::TRowFieldReader(std::string_view text)
    : FText(text), FVoucher(isVoucherNewAText(text)), FFields(text) {}

std::string TRowFieldReader::text(std::string_view key, std::string_view dflt) const {
  // A voucher text has its header decoded again on each call.
  return FVoucher ? rowFieldText(FText, key, dflt) : FFields.value(key, dflt);
}

int32_t TRowFieldReader::int32(std::string_view key, int32_t dflt) const {
  return FVoucher ? rowFieldInt(FText, key, dflt) : TextToInt32Def(FFields.value(key, {}), dflt);
}

uint64_t TRowFieldReader::uint64(std::string_view key, uint64_t dflt) const {
  return FVoucher ? rowFieldUInt64(FText, key, dflt) : uint64_t(strToInt64Ex(FFields.value(key, {}), int64_t(dflt)));
}

std::string rowPackOrFieldText(std::string_view text, std::string_view key) {
  std::string v = getPackValue(text, key, "");
  // An empty packed value counts as absent. For a packed row the second read repeats the first and
  // stays empty.
  return v.empty() ? rowFieldText(text, key, "") : v;
}
