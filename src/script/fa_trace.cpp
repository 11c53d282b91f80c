/*
 * Reads the trace text of a fixed-asset ledger into a record and answers small questions about
 * account codes, movement types and entry amounts. The functions keep no state, and the
 * account-code test reaches the code tree only through the resolver it is given.
 */
#include "script/fa_trace.h"

#include "runtime/int_text.h"
#include "runtime/json_text.h"

std::string faTraceField(std::string_view text, std::string_view name) {
  // The colon is part of the search: in "src:doc|doc:812" the name "doc" passes over the value of
  // src and yields "812".
  const std::string head = std::string(name) + ":";
  const size_t at = text.find(head);
  if (at == std::string_view::npos) return {};
  const size_t from = at + head.size();
  const size_t end = text.find('|', from);
  return std::string(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

TFaLedgerTrace parseFaLedgerTrace(std::string_view text) {
  TFaLedgerTrace t;
  t.src = std::string(TrimBlanks(faTraceField(text, "src")));
  t.doc = TextToInt64Def(TrimBlanks(faTraceField(text, "doc")), 0);
  t.info = TextToInt64Def(TrimBlanks(faTraceField(text, "info")), 0);
  t.year = TextToInt32Def(TrimBlanks(faTraceField(text, "year")), 0);
  return t;
}

bool shopUseSimpleFaDepRule(int32_t retired, const std::string& setting, bool present) {
  if (retired != 0) return false;
  return !present || TrimBlanks(setting) != "0";
}

bool faCodeChainIsFixedAsset(int32_t id, const TFaCodeResolver& resolver) {
  if (id <= 0 || !resolver) return false;
  // The bound ends the walk even when the parent ids form a loop.
  for (int lookups = 0; lookups < 16; ++lookups) {
    int32_t parent = 0, mark = 0;
    std::string text;
    if (!resolver(id, parent, mark, text)) return false;
    if (mark == 1) return true;
    // The nearest mark decides, so an ancestor marked 1 above this code no longer counts.
    if (mark >= 2 && mark <= 4) return false;
    if (parent <= 0) return false;
    id = parent;
  }
  return false;
}

bool faMvCountsToOriginal(int64_t t) { return t == 2 || t == 4 || t == 5 || t == 6; }
bool faMvCountsToAccum(int64_t t) { return t == 1 || t == 3; }
bool faIsDecreaseEntry(int64_t debit, int64_t credit) { return credit > 0 || debit < 0; }
bool faIsNegativeDebit(int64_t debit) { return debit < 0; }

int64_t faDecreaseAmount(int64_t debit, int64_t credit) {
  // A negative debit goes before a credit: debit -500 with credit 200 gives 500.
  if (debit < 0) return -debit;
  if (credit > 0) return credit;
  return 0;
}

bool faNeedManualDepConfirm(int32_t v, int64_t debit, int64_t credit) {
  return (v == 2 && credit > 0) || (v == 3 && (debit != 0 || credit != 0));
}

bool faEntryTouchesKind(int32_t v, int64_t debit, int64_t credit) {
  return (v == 4 && (debit != 0 || credit != 0)) || (v == 2 && debit > 0);
}

std::string escapeJsonText(std::string_view text) { return jsonEscapeText(text, jsc_lines_blank); }
