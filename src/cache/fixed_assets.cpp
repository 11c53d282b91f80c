// Fixed-asset ledger look-ups of the simple fixed-asset mode: typed reads of the open book's
// ledger, movement, voucher header and voucher word rows, a ledger's cost and depreciation
// from its movements, the ledger a voucher line or the opening balances created, and the pick
// lists of ledgers. They write nothing; every read goes through the cache's locked look-ups.
#include "cache/cash_engine.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "script/fa_trace.h"

namespace {

// Answers questions about fixed-asset ledgers from cached rows and keeps nothing between calls. A
// ledger's origin is the trace text in its data field, read by faNodeText and split by
// parseFaLedgerTrace, while its amounts are summed from the movement rows by faSumMv. The finders
// and the pick list start from liveLedgerIds and then look up field by field for every id. Text
// that is not a number reads as 0, so a zero id, amount or date also stands for a missing one.
int64_t intOf(std::string_view text) { return TextToInt64Def(TrimBlanks(text), 0); }

}  // namespace

// The setting's text and its presence are passed on separately, so the rule can tell a missing
// setting from an empty one.
bool TCashData::shopUseSimpleFaDep() {
  std::string setting;
  bool present = false;
  configUseSimpleFaDep(setting, present);
  return shopUseSimpleFaDepRule(shopFaSimpleRetiredValue(), setting, present);
}

int64_t TCashData::faNodeInt(TCashSceneStyle scene, int32_t id, const std::string& key) {
  return intOf(views().getKeyValue(scene, "id", std::to_string(id), key));
}

// Returns the trimmed field; for a ledger's data field without a trace it searches the row's
// stored text as well.
std::string TCashData::faNodeText(TCashSceneStyle scene, int32_t id, const std::string& key) {
  std::string text(TrimBlanks(views().getKeyValue(scene, "id", std::to_string(id), key)));
  if (scene != cs_fa_ledger || !asciiSameText(key, "data") || text.find("src:") != std::string::npos) return text;
  // The trace may sit inside the row's stored text after other fields.
  const TCashDataNode row = getCashIndexExByID(scene, id, true);
  // index_more is searched only when data_json is empty; the two are not combined.
  const std::string& stored = row.strValue.data_json.empty() ? row.strValue.index_more : row.strValue.data_json;
  const size_t at = stored.find("src:");
  if (at == std::string::npos) return text;
  const std::string_view trimmed = TrimBlanks(stored);
  if (trimmed.starts_with("src:")) return std::string(trimmed);
  // Drops what stands before the trace and keeps all that follows it: "a|src:doc" gives "src:doc".
  return stored.substr(at);
}

// A ledger counts as live when its id is positive and both deleted_at and plus_id read as 0.
std::vector<int32_t> TCashData::liveLedgerIds() {
  std::vector<int32_t> ids;
  const TSceneSlotView* view = FDictIndex[cs_fa_ledger].view();
  for (const TCashDataNode& row : getIndexList(cs_fa_ledger))
    if (row.d.base.id > 0 && intOf(getCashNodeFieldValue(view, row, "deleted_at")) == 0 &&
        intOf(getCashNodeFieldValue(view, row, "plus_id")) == 0)
      ids.push_back(row.d.base.id);
  return ids;
}

// Both sums are cleared first, so a ledger id of 0 or less yields zeros and not the caller's old
// values. With original-cost movements of 5000 from voucher 7 and 300 from voucher 9, excludeDoc 9
// gives 5000 and excludeDoc 0 gives 5300.
void TCashData::faSumMv(int32_t ledgerId, int32_t excludeDoc, int64_t& origNow, int64_t& accumNow) {
  origNow = 0;
  accumNow = 0;
  if (ledgerId <= 0) return;
  const TSceneSlotView* view = FDictIndex[cs_fa_ledger_mv].view();
  for (const TCashDataNode& row : getIndexList(cs_fa_ledger_mv)) {
    if (row.d.base.id <= 0 || intOf(getCashNodeFieldValue(view, row, "deleted_at")) != 0) continue;
    if (intOf(getCashNodeFieldValue(view, row, "ledger_id")) != ledgerId) continue;
    if (excludeDoc > 0 && intOf(getCashNodeFieldValue(view, row, "doc")) == excludeDoc) continue;
    const int64_t type = intOf(getCashNodeFieldValue(view, row, "mv_type"));
    const int64_t amount = intOf(getCashNodeFieldValue(view, row, "amount"));
    // The two tests are independent, and amounts are added with their stored sign.
    if (faMvCountsToOriginal(type)) origNow += amount;
    if (faMvCountsToAccum(type)) accumNow += amount;
  }
}

// An empty src, or a doc, info or year of 0, is not compared, so fewer arguments make a wider
// search.
int32_t TCashData::faFindLedgerByTrace(const std::string& src, int64_t doc, int64_t info, int32_t year) {
  int32_t found = 0;
  for (int32_t id : liveLedgerIds()) {
    const TFaLedgerTrace t = parseFaLedgerTrace(faNodeText(cs_fa_ledger, id, "data"));
    if (!src.empty() && !asciiSameText(src, t.src)) continue;
    if ((doc > 0 && doc != t.doc) || (info > 0 && info != t.info) || (year > 0 && year != t.year)) continue;
    // A second match makes the answer ambiguous, which is reported as 0 just like no match.
    if (found != 0) return 0;
    found = id;
  }
  return found;
}

int32_t TCashData::faFindUniqueLedgerByDoc(int32_t docId, int32_t year, int64_t absAmt) {
  if (docId <= 0) return 0;
  std::vector<int32_t> candidates;
  for (int32_t id : liveLedgerIds()) {
    const TFaLedgerTrace t = parseFaLedgerTrace(faNodeText(cs_fa_ledger, id, "data"));
    if (asciiSameText(t.src, "doc") && t.doc == docId && (year <= 0 || t.year == year)) candidates.push_back(id);
  }
  // A single candidate is taken without comparing its cost with absAmt; the amount only separates
  // several.
  if (candidates.size() == 1) return candidates[0];
  if (absAmt <= 0) return 0;
  int32_t match = 0;
  for (int32_t id : candidates) {
    int64_t cost = 0, accum = 0;
    // With candidates costing 5000 and 3000, absAmt 3000 picks the second; if both cost 3000 the
    // result is 0.
    faSumMv(id, 0, cost, accum);
    if (cost != absAmt) continue;
    if (match != 0) return 0;
    match = id;
  }
  return match;
}

std::string TCashData::faLedgerPickText(int32_t ledgerId) {
  if (ledgerId <= 0 || faNodeInt(cs_fa_ledger, ledgerId, "deleted_at") != 0) return {};
  const std::string name = faNodeText(cs_fa_ledger, ledgerId, "ext_val_2");
  const TFaLedgerTrace trace = parseFaLedgerTrace(faNodeText(cs_fa_ledger, ledgerId, "data"));
  auto part = [](const std::string& piece) { return piece.empty() ? std::string() : " / " + piece; };
  if (asciiSameText(trace.src, "begin")) {
    int64_t cost = 0, accum = 0;
    faSumMv(ledgerId, 0, cost, accum);
    // An opening ledger whose movements sum to no cost shows the figure from its own ext_val_6.
    if (cost == 0) cost = faNodeInt(cs_fa_ledger, ledgerId, "ext_val_6");
    return "期初来源" + part(name) + part(cost != 0 ? std::to_string(cost) : std::string());
  }
  const int32_t docId = int32_t(trace.doc), lineId = int32_t(trace.info);
  std::string label, memo;
  if (docId > 0) {
    int64_t wordId = faNodeInt(cs_ac_document_main, docId, "document_pzzid");
    // The word id and the number each have a second field, read when the first holds nothing
    // positive.
    if (wordId <= 0) wordId = faNodeInt(cs_ac_document_main, docId, "hc");
    int64_t number = faNodeInt(cs_ac_document_main, docId, "document_no");
    if (number <= 0) number = faNodeInt(cs_ac_document_main, docId, "hd");
    std::string word = faNodeText(cs_ac_document_type, int32_t(wordId), "pzz");
    if (word.empty()) word = faNodeText(cs_ac_document_type, int32_t(wordId), "text");
    // Word "A" with number 12 gives "A-12", and no word gives "12"; without a number the label
    // stays empty even if a word was found.
    if (number > 0) label = word.empty() ? std::to_string(number) : word + "-" + std::to_string(number);
    const TCashDataNode header = getCashIndexExByID(cs_ac_document_main, docId, true);
    std::vector<TDocQueryFenluRow> lines;
    if (header.index >= 0 && views().parseDocumentFenluRows(header.strValue.data_json, docId, lines)) {
      const TDocQueryFenluRow* line = nullptr;
      if (lineId > 0)
        for (const TDocQueryFenluRow& l : lines)
          if (l.fenlu_id == lineId) {
            line = &l;
            break;
          }
      // When the traced line is not found, a memo is taken only from a voucher with a single line,
      // where it cannot belong to another.
      if (!line && lines.size() == 1) line = &lines[0];
      if (line) memo = line->memo;
    }
  }
  return "凭证来源" + part(label) + part(memo) + part(name);
}

std::string TCashData::faLedgerPickListJson(std::string& beginJson, std::string& docJson) {
  std::string all = "[";
  beginJson = "[";
  docJson = "[";
  auto add = [](std::string& list, const std::string& object) {
    if (list.size() > 1) list += ',';
    list += object;
  };
  for (int32_t id : liveLedgerIds()) {
    int64_t cost = 0, accum = 0;
    faSumMv(id, 0, cost, accum);
    // Tested on the movements alone, so an opening ledger with only ext_val_6 filled is not
    // listed.
    if (cost <= 0) continue;
    const std::string text = faLedgerPickText(id);
    if (text.empty()) continue;
    const std::string object = "{\"id\":" + std::to_string(id) + ",\"text\":\"" + escapeJsonText(text) + "\"}";
    add(all, object);
    const bool fromBegin = asciiSameText(parseFaLedgerTrace(faNodeText(cs_fa_ledger, id, "data")).src, "begin");
    // Any origin other than "begin", including a ledger without a trace, goes to the voucher list.
    add(fromBegin ? beginJson : docJson, object);
  }
  all += "]";
  beginJson += "]";
  docJson += "]";
  return all;
}
