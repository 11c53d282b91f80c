#pragma once
// Packed row texts: "|"-separated fields, a one-letter upper-case key or a lower-case
// name and ":" before each value, "<d>"…"</d>" around values that hold structure
// characters. Example: I1001|T<d>cash|petty</d>|ha:2024.
//
// Top level means outside "…" and `…` stretches, outside (), [] and {} pairs and
// outside <d> blocks; the tags count everywhere, and inside a block nothing else does.
// Nothing here raises: a missing field gives the caller's default.
// Positions are 0-based byte offsets into the UTF-8 text; npos means none.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- splitting (the case flag folds A–Z in tag and separator comparisons) ----

// First top-level occurrence of separator at or after start; sepLen gets its length (0 when none).
std::size_t findTopLevelSeparator(std::string_view text, std::string_view separator, std::size_t start,
                                  bool ignoreCase, std::size_t& sepLen);
// Pieces between top-level separators: n separators give n + 1 pieces, not trimmed.
std::vector<std::string> splitSkipQuoted(std::string_view text, std::string_view separator, bool ignoreCase);
// Takes the next field off the front of text (one leading "|" is dropped first);
// true when the token is not empty.
bool takeNextToken(std::string_view& text, std::string& token);
// With "<d>" at pos: the offset of its matching "</d>"; npos otherwise.
std::size_t findDataBlockEnd(std::string_view text, std::size_t pos, bool ignoreCase);
// The inside of a block opening at the first character (anything after it is dropped);
// otherwise the text unchanged.
std::string unwrapDataBlock(std::string_view text, bool ignoreCase);
std::string unwrapData(std::string_view text);

// ---- reading fields (keys in any case, with or without the trailing ":") ----

// Fields in order, as stored; the first empty field ends the row.
std::vector<std::string> splitPackRow(std::string_view row);
std::string getPackValue(std::string_view row, std::string_view key, std::string_view def);
// The fields of one row walked once, for reading many keys; each answer is getPackValue's.
// Holds views into the row, which must outlive it.
class TPackFieldViews {
 public:
  explicit TPackFieldViews(std::string_view row);
  std::string value(std::string_view key, std::string_view def) const;

 private:
  std::vector<std::string_view> FFields;
};
// Over fields already split; the default is unwrapped as well.
std::string getPackValueInArr(const std::vector<std::string>& fields, std::string_view key, std::string_view def);
int32_t getPackInt(std::string_view row, std::string_view key, int32_t def);
int32_t getPackIntInArr(const std::vector<std::string>& fields, std::string_view key, int32_t def);
int64_t getPackInt64(std::string_view row, std::string_view key, int64_t def);
// Signed, or the full unsigned 64-bit range read back as its two's-complement bits.
int64_t strToInt64Ex(std::string_view text, int64_t def);
int64_t getPackInt64Ex(std::string_view row, std::string_view key, int64_t def);
uint16_t getPackWord(std::string_view row, std::string_view key, uint16_t def);  // clamped
uint8_t getPackByte(std::string_view row, std::string_view key, uint8_t def);    // clamped
bool getPackBool(std::string_view row, std::string_view key);                    // field holds 1

// ---- writing fields ----
// The writers cut the row at "|" outside <d> blocks (quotes and brackets do not
// protect a "|" here). Values are inserted as given: wrap one holding "|" in <d>…</d>.

// Replaces the first field with the key, or appends one.
void setPackValue(std::string& row, std::string_view key, std::string_view value);
void setPackInt(std::string& row, std::string_view key, int32_t value);
// Removes every field with the key and every empty field.
void deletePackValue(std::string& row, std::string_view key);
// Keys prepared once for taking their fields out of many rows: apply does what
// deletePackValue of each key in turn would, in one pass over the row.
class TPackKeyDeleter {
 public:
  explicit TPackKeyDeleter(const std::vector<std::string_view>& keys);
  void apply(std::string& row) const;

 private:
  std::vector<std::string> FKeys;
};
// Returns the value of the last field with the key, as stored (not unwrapped), and
// removes every field with the key and every empty field.
std::string pickPackValue(std::string& row, std::string_view key);
