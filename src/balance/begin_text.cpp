/*
 * Converts balance rows to and from a text whose parts are separated by "|" and marked by their
 * first character or two. Writing leaves out zero and empty fields, apart from the auxiliary type,
 * and reading starts each row from defaults, so the two directions must agree on letters and
 * defaults. The reader moves a cursor through the text and remembers the open row and the open
 * auxiliary part, so the order of the parts matters. The hook chains the prefix test, the parser
 * and the column form, and leaves its output empty when either check refuses the text.
 */
#include "balance/begin_text.h"

#include "cache/views/balance_stage.h"

namespace {

// The position of a letter here fixes its place in the value arrays, for rows in steps of 4 and
// for auxiliary parts in steps of 3, so reordering the letters changes the meaning of stored
// texts.
constexpr char kGroups[] = {'d', 'e', 'f'};

// Puts a backslash before each character the format uses itself, so the code "A|B" is written as
// "A\|B" and readText gives back "A|B".
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == '|' || c == '~') out += '\\';
    out += c;
  }
}

void appendValue(std::string& out, char group, int digit, int64_t value) {
  if (value == 0) return;
  out += '|';
  out += group;
  out += char('0' + digit);
  out += ':';
  out += std::to_string(value);
}

// Row slot (0-based) of a value key, -1 for none.
int rowSlotOf(char letter, char digit) {
  // For example 'e' and '2' give 1 * 4 + 2 - 1 = 5, the sixth value of the row.
  const int d = digit - '0';
  if (d < 1 || d > 4) return -1;
  for (int g = 0; g < 3; ++g)
    if (kGroups[g] == letter) return g * 4 + d - 1;
  return -1;
}

// Auxiliary index of a value key, -1 for none (d4, e4 and f4 have none).
int auxIndexOf(char letter, char digit) {
  // With three values a group, 'f' and '3' give 2 * 3 + 3 - 1 = 8, the last index of v.
  const int d = digit - '0';
  if (d < 1 || d > 3) return -1;
  for (int g = 0; g < 3; ++g)
    if (kGroups[g] == letter) return g * 3 + d - 1;
  return -1;
}

class TReader {
 public:
  explicit TReader(std::string_view text) : s(text) {}

  bool atEnd() const { return pos >= s.size(); }
  char cur() const { return s[pos]; }
  bool continuesWith(std::string_view t) const { return s.substr(pos).starts_with(t); }

  // Characters with the escape rule up to the next unescaped "|" or the end.
  std::string readText() {
    std::string out;
    while (pos < s.size() && s[pos] != '|') {
      // A backslash that ends the text has nothing to escape and is kept as a character.
      if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
      out += s[pos++];
    }
    return out;
  }

  // Saturates above 922337203685477580 and otherwise wraps, so that every signed value the
  // writer writes, the most negative included, reads back exactly.
  bool readNumber(uint64_t& value) {
    value = 0;
    bool negative = false, digits = false;
    // Characters other than digits and a leading minus are skipped, so "1,234" reads as 1234. The
    // part is consumed even without a digit; the caller then gets false and leaves the field at
    // its old value.
    for (char c : readText()) {
      if (c >= '0' && c <= '9') {
        if (value > 922337203685477580ULL)
          value = 9223372036854775807ULL;
        else
          value = value * 10 + uint64_t(c - '0');
        digits = true;
      } else if (c == '-' && !digits && !negative) {
        negative = true;
      }
    }
    if (negative) value = uint64_t(0) - value;
    return digits;
  }

  void skipField() {
    while (pos < s.size() && s[pos] != '|') ++pos;
  }

  std::string_view s;
  size_t pos = 0;
};

}  // namespace

std::string BeginNewARowsToText(const std::vector<TBeginNewARow>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TBeginNewARow& r = rows[i];
    out += i == 0 ? "~2" : "|~2";
    if (r.code_id != 0) out += "|R" + std::to_string(r.code_id);
    if (!r.code.empty()) {
      out += "|C";
      appendEscaped(out, r.code);
    }
    if (r.code_sn != 0) out += "|E" + std::to_string(r.code_sn);
    for (int k = 0; k < 12; ++k) appendValue(out, kGroups[k / 4], k % 4 + 1, r.data[size_t(k)]);
    // Auxiliary parts must follow the fields of their row: once ";" has opened one, the reader
    // gives values to it and ignores R, C and E until the next "~2".
    for (const TBeginNewAAux& a : r.aux) {
      out += "|;Q" + std::to_string(a.aux_type);
      if (a.item_id != 0) out += "|P" + std::to_string(a.item_id);
      for (int k = 0; k < 9; ++k) appendValue(out, kGroups[k / 3], k % 3 + 1, a.v[size_t(k)]);
      if (!a.item_name.empty()) {
        out += "|T";
        appendEscaped(out, a.item_name);
      }
      if (a.fa_years != 0) out += "|Y" + std::to_string(a.fa_years);
      if (a.fa_code1602_id != 0) out += "|U" + std::to_string(a.fa_code1602_id);
      if (a.fa_expense_id != 0) out += "|X" + std::to_string(a.fa_expense_id);
      if (a.fa_accum != 0) out += "|J" + std::to_string(a.fa_accum);
    }
  }
  return out;
}

bool BeginNewATextToRows(std::string_view text, std::vector<TBeginNewARow>& rows) {
  rows.clear();
  if (text.empty()) return true;
  TReader r(text);
  while (!r.atEnd() && (r.cur() == ' ' || r.cur() == '\t')) ++r.pos;
  if (!r.continuesWith("~2")) return false;
  r.pos += 2;
  rows.emplace_back();
  // Points into the last row's aux vector. Growing that vector replaces the pointer and adding a
  // row clears it, so it does not outlive a reallocation.
  TBeginNewAAux* aux = nullptr;
  while (!r.atEnd()) {
    if (r.cur() == '|') {
      ++r.pos;
      if (r.atEnd()) break;
    }
    TBeginNewARow& row = rows.back();
    const char c = r.cur();
    if (r.continuesWith("~2")) {
      r.pos += 2;
      rows.emplace_back();
      aux = nullptr;
    } else if (c == ';') {
      // Only the ";" is consumed, so the "Q" written right behind it is read on the next turn
      // without a "|" between them.
      ++r.pos;
      aux = &row.aux.emplace_back();
    } else if (c >= 'a' && c <= 'z' && r.pos + 1 < r.s.size() && r.s[r.pos + 1] >= '0' && r.s[r.pos + 1] <= '9') {
      const char digit = r.s[r.pos + 1];
      r.pos += 2;
      if (!r.atEnd() && r.cur() == ':') ++r.pos;
      uint64_t value = 0;
      if (!r.readNumber(value)) continue;
      if (aux) {
        const int index = auxIndexOf(c, digit);
        if (index >= 0) aux->v[size_t(index)] = int64_t(value);
      } else {
        const int slot = rowSlotOf(c, digit);
        if (slot >= 0) row.data[size_t(slot)] = int64_t(value);
      }
    } else if (c >= 'A' && c <= 'Z') {
      ++r.pos;
      if (c == 'C' || c == 'T') {
        std::string t = r.readText();
        if (c == 'C' && !aux) row.code = std::move(t);
        if (c == 'T' && aux) aux->item_name = std::move(t);
        continue;
      }
      uint64_t value = 0;
      if (!r.readNumber(value)) continue;
      // Keeping the low 32 bits restores negative ids and types: "-5" arrives as 2^64 - 5 and
      // becomes -5 again.
      const int32_t low = int32_t(uint32_t(value));
      if (!aux) {
        if (c == 'R') row.code_id = low;
        if (c == 'E') row.code_sn = value;
      } else {
        switch (c) {
          case 'Q': aux->aux_type = low; break;
          case 'P': aux->item_id = low; break;
          case 'Y': aux->fa_years = low; break;
          case 'U': aux->fa_code1602_id = low; break;
          case 'X': aux->fa_expense_id = low; break;
          case 'J': aux->fa_accum = int64_t(value); break;
          default: break;
        }
      }
    } else {
      r.skipField();
    }
  }
  return true;
}

bool IsBeginNewAText(std::string_view text) {
  // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
  // otherwise be negative and count as junk.
  auto junk = [](char c) { return uint8_t(c) <= 0x20 || uint8_t(c) == 0x7F; };
  size_t b = 0, e = text.size();
  while (b < e && junk(text[b])) ++b;
  while (e > b && junk(text[e - 1])) --e;
  return e - b >= 2 && text.substr(b, 2) == "~2";
}

// The column order is fixed by position, which is why zero values still take a place as "".
// Auxiliary parts are not carried over.
std::vector<std::string> BeginNewARowToStrings(const TBeginNewARow& row) {
  std::vector<std::string> out;
  out.reserve(15);
  out.push_back(std::to_string(row.code_id));
  out.push_back(row.code);
  out.push_back(std::to_string(row.code_sn));
  for (int64_t v : row.data) out.push_back(v == 0 ? std::string() : std::to_string(v));
  return out;
}

void InstallBeginNewATextHook() {
  setBeginNewATextHook([](const std::string& text, std::vector<std::vector<std::string>>& out) {
    out.clear();
    if (!IsBeginNewAText(text)) return false;
    std::vector<TBeginNewARow> rows;
    // The parser skips only blanks and tabs, so a text with a line break before "~2" passes the
    // test above and is refused here.
    if (!BeginNewATextToRows(text, rows)) return false;
    for (const TBeginNewARow& row : rows) out.push_back(BeginNewARowToStrings(row));
    return true;
  });
}
