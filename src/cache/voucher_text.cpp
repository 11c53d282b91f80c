/*
 * Turns a voucher document into one line of "|"-separated fields and reads such a line back in a
 * single forward pass. Both directions are driven by the same two rule tables: the encoder drops a
 * value that its slot's rule counts as default, and the decoder restores it from the initial
 * values or, where the default is another slot, when a section ends. A change to a rule, key or
 * initial value must therefore be made on both sides. levelOption changes what an absent L means,
 * so text should be decoded with the setting it was encoded with.
 */
#include "cache/voucher_text.h"

#include <charconv>
#include <limits>

namespace {

// The position is the slot: character i stands for slot 26 + i, so "$" is 29 and ";" is 30.
// Reordering the string would change the meaning of stored texts. ">" and "|" are absent because
// they mark lines and fields.
constexpr std::string_view kHeaderSymbols = "@*+$;0123456789!%^?=<#[]'`";

// Indexed by slot, and read by appendField to decide on writing and by readField to choose between
// text, number and skipping.
constexpr int kHeaderRules[kVoucherHeaderSlots] = {
    1, 1, 4, 0, 7, 1, 4, 1, 1, 3, 4, 9, 1, 1, 4, 2, 1, 1, 6, 4, 4, 1, 1, 1, 1, 1,  // A..Z
    1, 1, 4, 3, 10, 1, 1, 4, 1, 4, 1, 1, 4, 1, 1, 1, 1, 4, 1, 1, 1, 4, 4, 1, 1, 1};
constexpr int kEntryRules[kVoucherEntrySlots] = {
    1, 1, 4, 0, 7, 1, 4, 1, 1, 3, 4, 9, 1, 1, 4, 2, 1, 1, 6, 4, 4, 1, 8, 1, 1, 5,  // A..Z
    1, 4, 4, 3, 3, 1, 4, 1, 1, 1};

constexpr int kSlotE = 4;
constexpr int kSlotI = 8;
constexpr int kSlotL = 11;
constexpr int kSlotW = 22;
constexpr int kSlotZ = 25;
constexpr int kVoucherTextSlotDebitTotal = 29;
constexpr int kSlotCreditTotal = 30;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

int headerSlotOfKey(char key) {
  if (key >= 'A' && key <= 'Z') return key - 'A';
  // A second spelling of the credit total on input; the encoder writes this slot as ";".
  if (key == '&') return kSlotCreditTotal;
  size_t at = kHeaderSymbols.find(key);
  return at == std::string_view::npos ? -1 : 26 + int(at);
}

int entrySlotOfKey(char key) {
  if (key >= 'A' && key <= 'Z') return key - 'A';
  if (key >= '0' && key <= '9') return 26 + (key - '0');
  return -1;
}

void voucherTextAppendNumber(std::string& out, int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// Backslash before every backslash and "|". In the header a ">" right after a "|" is escaped
// as well: the decoder ends a header text there otherwise.
void appendEscaped(std::string& out, std::string_view text, bool header) {
  // Holds the source character, not the backslash just written, so "a|>b" in a header becomes
  // "a\|\>b".
  char prev = 0;
  for (char c : text) {
    if (c == '\\' || c == '|' || (header && c == '>' && prev == '|')) out += '\\';
    out += c;
    prev = c;
  }
}

// Whether the slot is written and, if so, its field (key included).
void appendField(std::string& out, bool& first, char key, int rule, int64_t value, const std::string& text,
                 int64_t ruleRef, bool levelOption, bool header) {
  bool write;
  switch (rule) {
    case 1: case 3: case 6: write = value != 0; break;
    case 2: write = value > 0; break;
    case 4: write = !text.empty(); break;
    case 5: write = value != 1; break;
    // ruleRef is the value the decoder fills in by itself, so an equal value can be left out.
    case 7: case 8: case 10: write = value != 0 && value != ruleRef; break;
    case 9: write = levelOption ? value > 1 : value != 0; break;
    default: write = false; break;
  }
  if (!write) return;
  if (!first) out += '|';
  first = false;
  out += key;
  if (rule == 4) appendEscaped(out, text, header);
  else if ((rule == 5 && value == 2) || (rule == 6 && value == 1)) return;
  else voucherTextAppendNumber(out, value);
}

// Upper bound of the entry lines of a text: every line starts with a ">" right after a "|".
size_t lineCountBound(std::string_view text) {
  size_t n = 0;
  for (size_t at = text.find("|>"); at != std::string_view::npos; at = text.find("|>", at + 2)) ++n;
  return n;
}

class TDecoder {
 public:
  // With headerOnly the lines are read past: their keys still count for the report, but no
  // line is built.
  TDecoder(std::string_view text, TVoucherNewADoc& doc, std::string& report, bool levelOption, bool headerOnly)
      : s_(text), doc_(doc), report_(report), level_(levelOption), headerOnly_(headerOnly) {}

  void run() {
    pos_ = 3;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '>') {
        // Must come before the new line is added: it still needs the old line_ and seen_, and
        // growing the vector may move the line that line_ points to.
        finishSection();
        inLine_ = true;
        if (!headerOnly_) line_ = &doc_.entry[size_t(AddVoucherNewAEntry(doc_, level_))];
        seen_.fill(false);
        ++pos_;
        if (pos_ >= s_.size()) break;
        if (s_[pos_] == '|') {
          ++pos_;
          continue;
        }
        c = s_[pos_];
      }
      ++pos_;
      if (c == '|') continue;
      // Inside a line both characters open an auxiliary item, which may occur many times; in the
      // header they name slot 30.
      if (inLine_ && (c == ';' || c == '&')) readAux();
      else readField(c);
      if (pos_ < s_.size() && s_[pos_] == '|') ++pos_;
    }
    finishSection();
  }

 private:
  // Reads one character of a value: false at the end of the value. An unescaped "|" ends it;
  // a backslash is dropped and the next character taken as it is.
  bool readChar(char& out, bool& escaped) {
    if (pos_ >= s_.size() || s_[pos_] == '|') return false;
    escaped = false;
    // A lone backslash at the very end of the text has nothing to escape and is kept as a
    // character.
    if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) {
      ++pos_;
      escaped = true;
    }
    out = s_[pos_++];
    return true;
  }

  // The text value into out, or past it when out is null.
  void readText(std::string* out) {
    if (out) out->clear();
    bool lastWasEscapedBar = false;
    for (;;) {
      // In the header an escaped bar followed by a plain ">" ends the value and starts the first
      // line: "x\|>I5" gives the text "x|" and then a line with I = 5.
      if (!inLine_ && lastWasEscapedBar && pos_ < s_.size() && s_[pos_] == '>') break;
      char c;
      bool escaped;
      if (!readChar(c, escaped)) break;
      if (out) *out += c;
      lastWasEscapedBar = escaped && c == '|';
    }
  }

  // Digits anywhere in the value, clamped at the largest Int64; other characters passed over.
  int64_t readNumber(bool stopAtDot, bool& hadDigit) {
    hadDigit = false;
    bool negative = false;
    int64_t v = 0;
    for (;;) {
      if (stopAtDot && pos_ < s_.size() && s_[pos_] == '.') break;
      char c;
      bool escaped;
      if (!readChar(c, escaped)) break;
      if (c >= '0' && c <= '9') {
        int d = c - '0';
        // Testing before multiplying avoids overflow, and once clamped the value stays clamped.
        // The largest magnitude is kInt64Max, so the negation below cannot overflow either.
        v = v > (kInt64Max - d) / 10 ? kInt64Max : v * 10 + d;
        hadDigit = true;
      } else if (c == '-' && !hadDigit) {
        negative = true;
      }
    }
    return negative ? -v : v;
  }

  void readField(char key) {
    int slot = inLine_ ? entrySlotOfKey(key) : headerSlotOfKey(key);
    int rule = slot < 0 ? 0 : inLine_ ? kEntryRules[slot] : kHeaderRules[slot];
    // Unknown keys and rule 0 slots are read past without being reported, which keeps the position
    // right for the next field.
    if (rule == 0) {
      readText(nullptr);
      return;
    }
    // A repeat is reported but still stored, so the last value wins: "~1|I5|I7" reports "I" and
    // leaves 7. Since the check is by slot, ";" followed by "&" in the header also counts as a
    // repeat.
    if (seen_[size_t(slot)]) {
      if (!report_.empty()) report_ += ',';
      report_ += key;
    }
    seen_[size_t(slot)] = true;
    if (rule == 4) {
      readText(inLine_ ? (line_ ? &line_->txt[size_t(slot)] : nullptr) : &doc_.txt[size_t(slot)]);
      return;
    }
    bool hadDigit;
    int64_t v = readNumber(false, hadDigit);
    if (!hadDigit) v = rule == 5 ? 2 : rule == 6 ? 1 : 0;
    if (!inLine_) doc_.num[size_t(slot)] = v;
    else if (line_) line_->num[size_t(slot)] = v;
  }

  // Reads "kind.item": ";3.12" gives 3 and 12, ";3" gives item 0, and ";.7" gives kind 0. The
  // value is consumed even when no line is being built, so reading continues at the next field.
  void readAux() {
    bool kindDigit = false, itemDigit = false;
    int64_t kind = readNumber(true, kindDigit);
    int64_t item = 0;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      item = readNumber(false, itemDigit);
    }
    if ((!kindDigit && !itemDigit) || !line_) return;
    TVoucherNewAAux a;
    if (kindDigit) {
      constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
      a.kind = int32_t(kind < lo ? lo : kind > hi ? hi : kind);
    }
    a.item = itemDigit ? item : 0;
    line_->aux.push_back(a);
  }

  // Fills defaults that depend on other slots, which is possible only once the whole section is
  // read, as fields may come in any order. "~1|I12|$500" ends with E = 12 and a credit total of
  // 500; an explicit "E0" stays 0 because the slot was seen.
  void finishSection() {
    if (!inLine_) {
      if (headerDone_) return;
      headerDone_ = true;
      if (!seen_[kSlotE]) doc_.num[kSlotE] = doc_.num[kSlotI];
      if (!seen_[kSlotCreditTotal]) doc_.num[kSlotCreditTotal] = doc_.num[kVoucherTextSlotDebitTotal];
      return;
    }
    if (line_ && !seen_[kSlotE]) line_->num[kSlotE] = line_->num[kSlotI];
  }

  std::string_view s_;
  TVoucherNewADoc& doc_;
  std::string& report_;
  bool level_;
  bool headerOnly_;
  size_t pos_ = 0;
  bool inLine_ = false;                // past the header
  TVoucherNewAEntry* line_ = nullptr;  // the line being read; null in the header and when reading past lines
  bool headerDone_ = false;
  // Shared by the header and the lines and cleared at each ">", so repeats are judged per section;
  // the header's size also covers the fewer entry slots.
  std::array<bool, kVoucherHeaderSlots> seen_{};
};

}  // namespace

int voucherNewAHeaderRule(int slot) { return slot >= 0 && slot < kVoucherHeaderSlots ? kHeaderRules[slot] : 0; }
int voucherNewAEntryRule(int slot) { return slot >= 0 && slot < kVoucherEntrySlots ? kEntryRules[slot] : 0; }

char voucherNewAHeaderKey(int slot) {
  if (slot < 0 || slot >= kVoucherHeaderSlots) return 0;
  return slot < 26 ? char('A' + slot) : kHeaderSymbols[size_t(slot - 26)];
}

char voucherNewAEntryKey(int slot) {
  if (slot < 0 || slot >= kVoucherEntrySlots) return 0;
  return slot < 26 ? char('A' + slot) : char('0' + slot - 26);
}

bool IsVoucherNewAText(std::string_view text) { return !text.empty() && text[0] == '~'; }

void InitVoucherNewADoc(TVoucherNewADoc& doc, bool levelOption) {
  doc.num.fill(0);
  for (std::string& t : doc.txt) t.clear();
  doc.entry.clear();
  if (levelOption) doc.num[kSlotL] = 1;
}

// These values match what the entry rules leave out, so an untouched line at its own position is
// encoded as a bare ">".
void InitVoucherNewAEntry(TVoucherNewAEntry& line, int32_t position, bool levelOption) {
  line.num.fill(0);
  for (std::string& t : line.txt) t.clear();
  line.aux.clear();
  line.num[kSlotZ] = 1;
  line.num[kSlotW] = position > 0 ? position : 1;
  if (levelOption) line.num[kSlotL] = 1;
}

// Growing the vector can invalidate pointers to earlier lines, hence the index as result.
int32_t AddVoucherNewAEntry(TVoucherNewADoc& doc, bool levelOption) {
  TVoucherNewAEntry& line = doc.entry.emplace_back();
  InitVoucherNewAEntry(line, int32_t(doc.entry.size()), levelOption);
  return int32_t(doc.entry.size()) - 1;
}

std::string EncodeVoucherNewA(const TVoucherNewADoc& doc, bool levelOption) {
  std::string out = "~1";
  out.reserve(64 + doc.entry.size() * 48);
  for (int i = 0; i < kVoucherHeaderSlots; ++i) {
    bool first = false;  // every header field is preceded by "|"
    int64_t ref = kHeaderRules[i] == 10 ? doc.num[kVoucherTextSlotDebitTotal] : doc.num[kSlotI];
    appendField(out, first, voucherNewAHeaderKey(i), kHeaderRules[i], doc.num[size_t(i)], doc.txt[size_t(i)], ref,
                levelOption, true);
  }
  for (size_t j = 0; j < doc.entry.size(); ++j) {
    const TVoucherNewAEntry& line = doc.entry[j];
    out += "|>";
    bool first = true;
    for (int i = 0; i < kVoucherEntrySlots; ++i) {
      int rule = kEntryRules[i];
      // Rule 8 compares with the line's 1-based position: W = 3 is omitted on the third line but
      // written as "W3" on the second.
      int64_t ref = rule == 8 ? int64_t(j + 1) : rule == 10 ? doc.num[kVoucherTextSlotDebitTotal] : line.num[kSlotI];
      appendField(out, first, voucherNewAEntryKey(i), rule, line.num[size_t(i)], line.txt[size_t(i)], ref,
                  levelOption, false);
    }
    for (size_t k = 0; k < line.aux.size(); ++k) {
      const TVoucherNewAAux& a = line.aux[k];
      bool repeat = false;
      // Only the first of equal kind and item pairs is written, in the original order: (1,5),
      // (2,7), (1,5) becomes ";1.5|;2.7".
      for (size_t e = 0; e < k && !repeat; ++e) repeat = line.aux[e].kind == a.kind && line.aux[e].item == a.item;
      if (repeat) continue;
      if (!first) out += '|';
      first = false;
      out += ';';
      voucherTextAppendNumber(out, a.kind);
      out += '.';
      voucherTextAppendNumber(out, a.item);
    }
  }
  return out;
}

namespace {
// The outputs are cleared before the text is examined, so text must not view a string held in doc
// or duplicates.
bool decode(std::string_view text, TVoucherNewADoc& doc, std::string& duplicates, bool levelOption, bool headerOnly) {
  InitVoucherNewADoc(doc, levelOption);
  duplicates.clear();
  // "~1" alone is a valid empty voucher, while "~12" is refused because a bar must follow the
  // version digit.
  if (text.size() < 2 || text[0] != '~' || text[1] != '1' || (text.size() >= 3 && text[2] != '|')) return false;
  if (!headerOnly) doc.entry.reserve(lineCountBound(text));
  TDecoder(text, doc, duplicates, levelOption, headerOnly).run();
  return true;
}
}  // namespace

bool DecodeVoucherNewA(std::string_view text, TVoucherNewADoc& doc, std::string& duplicates, bool levelOption) {
  return decode(text, doc, duplicates, levelOption, false);
}

bool DecodeVoucherNewAHeader(std::string_view text, TVoucherNewADoc& doc, std::string& duplicates, bool levelOption) {
  return decode(text, doc, duplicates, levelOption, true);
}
