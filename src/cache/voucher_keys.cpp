/*
 * Finds voucher header fields by key and reads, checks and rewrites voucher bodies in the compact
 * text form that starts with "~1|". The body functions decode the text into a TVoucherNewADoc,
 * whose header and lines are arrays indexed by slot number; the setters change a few slots and
 * encode the whole document again. A setter returns its input unchanged when the text cannot be
 * decoded. Decoding goes through two parse wrappers that also log duplicate keys, remembering the
 * last report per thread. Lines kept as escaped JSON are read separately by readFenluLines.
 */
#include "cache/voucher_keys.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "cache/cache_hooks.h"
#include "runtime/strings.h"

namespace {

// One header field: its short key, one or two long names, and its index in the document's num or
// txt array. The header rule of the slot decides which array holds the value.
struct TVoucherKey {
  std::string_view key;
  std::string_view name1;
  std::string_view name2;
  int slot;
};

// Keys are compared after lower-casing, so entries must be written in lower case. An empty second
// name means there is none.
constexpr TVoucherKey kVoucherKeys[] = {
    {"i", "id", "", 8},
    {"e", "client_sn", "", 4},
    {"a", "updated_at", "", 0},
    {"b", "client_updated_key", "", 1},
    {"ha", "year", "", 24},
    {"hb", "month", "", 12},
    {"hc", "document_pzzid", "", 26},
    {"hd", "document_no", "", 27},
    {"hdc", "document_client_no", "", 51},
    {"he", "tick_count", "", 31},
    {"hf", "time_write", "", 28},
    {"hg", "person_write", "", 21},
    {"hh", "person_verify", "", 32},
    {"hi", "time_verify", "", 33},
    {"hj", "person_cashier", "", 34},
    {"hk", "time_cashier", "", 35},
    {"hl", "need_cashier", "", 36},
    {"hm", "person_account", "", 37},
    {"hn", "time_account", "", 38},
    {"ho", "account_document_id", "", 39},
    {"hp", "total_debit_side", "", 29},
    {"hq", "total_credit_side", "", 30},
    {"hr", "exist_cash", "", 40},
    {"hs", "status_cashier", "", 41},
    {"ht", "type", "document_type", 16},
    {"hu", "status", "", 7},
    {"hw", "status_verifyinfo", "status_info", 43},
    {"hx", "is_summary", "", 44},
    {"hy", "document_model_id", "", 45},
    {"hz", "document_copy_id", "", 46},
    {"ja", "model_name", "", 47},
    {"jb", "model_info", "", 48},
    {"jc", "model_info2", "", 49},
    {"jd", "fa_info", "", 50},
    {"jx", "isverifyed", "", 42},
};

// The header slots below repeat numbers from the table above, so the two must change together.
constexpr int kSlotUpdatedAt = 0;
constexpr int kSlotStatus = 7;
constexpr int kSlotId = 8;
constexpr int kSlotClientSn = 4;
constexpr int kSlotDocumentNo = 27;
constexpr int kSlotDebitTotal = 29;
constexpr int kSlotModelName = 47;
constexpr int kSlotClientNo = 51;
// From here on the numbers index the num array of a voucher line, which is numbered apart from the
// header: 35 is time_cashier there and the code's sn here.
constexpr int kLineAmount = 9;
constexpr int kLineCodeId = 17;
constexpr int kLineSide = 25;
constexpr int kLineCodeSn = 35;

// Trims blanks and control characters, lower-cases ASCII and then drops one trailing colon, so "
// Document_No: " becomes "document_no".
std::string normalisedKey(std::string_view key) {
  while (!key.empty() && uint8_t(key.front()) <= ' ') key.remove_prefix(1);
  while (!key.empty() && uint8_t(key.back()) <= ' ') key.remove_suffix(1);
  std::string k(key);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (k.ends_with(':')) k.pop_back();
  return k;
}

// One per thread, so it needs no lock. Only the latest report is remembered; two texts reported in
// turn are logged each time.
thread_local std::string t_lastDuplicateMark;

}  // namespace

// Short keys and long names lead to the same slot: "HD" and "document_no:" both give 27. The
// result is -1 when nothing matches.
int voucherNewAKeySlot(std::string_view key) {
  std::string k = normalisedKey(key);
  if (k.empty()) return -1;
  for (const TVoucherKey& e : kVoucherKeys)
    if (k == e.key || k == e.name1 || (!e.name2.empty() && k == e.name2)) return e.slot;
  return -1;
}

// The outputs are reset first, so an unknown key leaves found false, the number 0 and the text
// empty.
void voucherNewAFieldByKey(const TVoucherNewADoc& doc, std::string_view key, bool& isText, bool& found,
                           int64_t& number, std::string& text) {
  isText = false;
  found = false;
  number = 0;
  text.clear();
  int slot = voucherNewAKeySlot(key);
  if (slot < 0) return;
  found = true;
  // Rule 4 marks the slots whose value is in txt; the others are read from num.
  if (voucherNewAHeaderRule(slot) == 4) {
    isText = true;
    text = doc.txt[size_t(slot)];
  } else {
    number = doc.num[size_t(slot)];
  }
}

std::string nonZeroIntText(int64_t value) { return value == 0 ? std::string() : std::to_string(value); }

bool isVoucherNewAText(std::string_view text) { return IsVoucherNewAText(text); }

namespace {
// The length of the JSON array at the start of the text (brackets inside strings skipped); npos
// when the text does not start with a whole one.
size_t leadingArrayEnd(std::string_view text) {
  if (text.empty() || text[0] != '[') return std::string_view::npos;
  // Both bracket kinds share one counter, since the parser checks the pairing later. In
  // [{"a":"]"}],"jx":1} the quoted bracket is skipped and the result is 11.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Steps over the escaped character, so that an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}
}  // namespace

// True only if the result is an array; other valid JSON stays in out but gives false. The text is
// taken by value because the placeholders are replaced in place.
bool readFenluLines(std::string part, nlohmann::ordered_json& out, std::string* unescaped) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"_#1_", "{"}, {"_#2_", "}"}, {"_#3_", "["}, {"_#4_", "]"}, {"_#5_", "\""}};
  for (const auto& [from, to] : kEscapes) replaceAllText(part, from, to);
  // Parsing without exceptions: bad input gives a discarded value, which leads to the second
  // attempt on the leading array.
  out = nlohmann::ordered_json::parse(part, nullptr, false);
  // Key texts are written as "…|fenlu:[…]}", and fields a later edit added (an audit's "hi",
  // "jx") come after it: the lines are the array the member starts with, up to its own end.
  if (out.is_discarded()) {
    const size_t end = leadingArrayEnd(part);
    if (end != std::string::npos) {
      nlohmann::ordered_json lines = nlohmann::ordered_json::parse(std::string_view(part).substr(0, end), nullptr, false);
      if (lines.is_array()) out = std::move(lines);
    }
  }
  // Comes last because it moves the text away. The caller gets all of it with the placeholders
  // replaced, including anything after the array.
  if (unescaped) *unescaped = std::move(part);
  return out.is_array();
}

// Cuts at the first marker wherever it stands; text without one is returned whole.
std::string cutToCompactBody(const std::string& text) {
  size_t at = text.find("~1|");
  return at != std::string::npos && at >= 1 ? text.substr(at) : text;
}

// Stricter than cutToCompactBody: the marker must open the text or follow a "|". For "a~1|b|~1|c"
// the result is 6, not 1.
size_t compactBodyStart(std::string_view text) {
  for (size_t at = text.find("~1|"); at != std::string_view::npos; at = text.find("~1|", at + 1))
    if (at == 0 || text[at - 1] == '|') return at;
  return std::string_view::npos;
}

// Duplicate keys do not make the parse fail; they are only logged, and only if decoding succeeded.
bool parseVoucherNewAText(std::string_view text, TVoucherNewADoc& doc) {
  std::string report;
  bool ok = DecodeVoucherNewA(text, doc, report, false);
  if (ok && !report.empty()) reportVoucherDuplicateKey(text, report);
  return ok;
}

bool parseVoucherNewAHeader(std::string_view text, TVoucherNewADoc& doc) {
  std::string report;
  bool ok = DecodeVoucherNewAHeader(text, doc, report, false);
  if (ok && !report.empty()) reportVoucherDuplicateKey(text, report);
  return ok;
}

void reportVoucherDuplicateKey(std::string_view text, std::string_view keys) {
  if (keys.empty()) return;
  // Text and keys together identify a report, so parsing the same body repeatedly logs it once.
  std::string mark(text);
  mark += '\x01';
  mark += keys;
  if (mark == t_lastDuplicateMark) return;
  t_lastDuplicateMark = std::move(mark);
  cacheConsoleLog("[ERROR] 凭证新A重复键 " + std::string(keys), 0xFFFF0000u);
}

std::string voucherBodySetNumber(const std::string& text, int32_t slot, int64_t value) {
  // Only the header's 52 numeric slots can be set; anything beyond leaves the text as it is.
  if (slot < 0 || slot >= kVoucherHeaderSlots) return text;
  TVoucherNewADoc doc;
  if (!parseVoucherNewAText(text, doc)) return text;
  doc.num[size_t(slot)] = value;
  return EncodeVoucherNewA(doc, false);
}

// A value of 0 or less leaves its field alone: number 5 with status 0 changes only the number.
std::string voucherBodySetNoAndStatus(const std::string& text, int32_t documentNo, int32_t status) {
  TVoucherNewADoc doc;
  if (!parseVoucherNewAText(text, doc)) return text;
  if (documentNo > 0) doc.num[kSlotDocumentNo] = documentNo;
  if (status > 0) doc.num[kSlotStatus] = status;
  return EncodeVoucherNewA(doc, false);
}

// Whatever precedes the body is kept. The id is always written and the client number cleared,
// while an sn of 0 or beyond the signed range leaves the stored one.
std::string voucherBodySetIds(const std::string& text, int32_t id, uint64_t sn) {
  size_t at = text.find("~1|");
  if (at == std::string::npos) return text;
  TVoucherNewADoc doc;
  if (!parseVoucherNewAText(std::string_view(text).substr(at), doc)) return text;
  doc.num[kSlotId] = id;
  if (sn >= 1 && sn <= uint64_t(std::numeric_limits<int64_t>::max())) doc.num[kSlotClientSn] = int64_t(sn);
  doc.num[kSlotClientNo] = 0;
  return text.substr(0, at) + EncodeVoucherNewA(doc, false);
}

// Returns 0 for a missing or unreadable body and for a stored key that is not positive.
uint64_t voucherBodyUpdatedAt(const std::string& text) {
  const size_t at = text.find("~1|");
  TVoucherNewADoc doc;
  if (at == std::string::npos || !parseVoucherNewAHeader(std::string_view(text).substr(at), doc)) return 0;
  const int64_t key = doc.num[kSlotUpdatedAt];
  return key > 0 ? uint64_t(key) : 0;
}

std::string voucherBodySetUpdatedAt(const std::string& text, uint64_t key) {
  const size_t at = text.find("~1|");
  TVoucherNewADoc doc;
  // The position is tested first because substr throws on npos. A key beyond the signed range
  // would turn negative in the slot, so it is refused.
  if (at == std::string::npos || key > uint64_t(std::numeric_limits<int64_t>::max()) ||
      !parseVoucherNewAText(std::string_view(text).substr(at), doc))
    return text;
  doc.num[kSlotUpdatedAt] = int64_t(key);
  return text.substr(0, at) + EncodeVoucherNewA(doc, false);
}

// An unreadable body counts as not incomplete.
bool voucherBodyIncomplete(const std::string& text) {
  TVoucherNewADoc doc;
  return parseVoucherNewAText(cutToCompactBody(text), doc) && voucherDocIncomplete(doc);
}

// Judges only vouchers with a model name and a nonzero debit total. Lines of 100 and 50 on side 1
// and 150 on side 2 match a total of 150; without the line of 50 the sum is 100 and the voucher is
// incomplete.
bool voucherDocIncomplete(const TVoucherNewADoc& doc) {
  if (doc.txt[kSlotModelName].empty()) return false;
  // Wrapping sum: a corrupt body must not overflow into undefined behaviour.
  uint64_t sum = 0;
  for (const TVoucherNewAEntry& line : doc.entry)
    if (line.num[kLineSide] != 2) sum += uint64_t(line.num[kLineAmount]);
  int64_t debit = doc.num[kSlotDebitTotal];
  return debit != 0 && uint64_t(debit) != sum;
}

bool voucherBodyUsesAcCode(const TClientSN2Id& clientSN2Id, std::string_view text, int32_t codeId, uint64_t codeSn) {
  // Without the look-up function the answer is false at once, even for lines that carry the id
  // itself.
  if (!clientSN2Id) return false;
  TVoucherNewADoc doc;
  if (!parseVoucherNewAText(text, doc)) return false;
  for (const TVoucherNewAEntry& line : doc.entry) {
    int64_t rawId = line.num[kLineCodeId];
    // An id outside 32 bits becomes 0, meaning none. Plain truncation would turn 4294967301 into 5
    // and match another code.
    int32_t lineId = rawId >= std::numeric_limits<int32_t>::min() && rawId <= std::numeric_limits<int32_t>::max()
                         ? int32_t(rawId) : 0;
    int64_t lineSn = line.num[kLineCodeSn];
    if (codeSn != 0 && lineSn > 0 && uint64_t(lineSn) == codeSn) return true;
    if (codeId > 0 && lineId == codeId) return true;
    // Only a line without an id of its own is resolved through its sn: with codeId 12, a line with
    // id 0 and sn 900 matches if the look-up gives 12 for 900.
    if (codeId > 0 && lineId <= 0 && lineSn > 0 && clientSN2Id(cs_ac_code, uint64_t(lineSn)) == codeId) return true;
  }
  return false;
}
