/*
 * Turns cached template rows into the carry-over documents a report calculation works with. Rows
 * are first read into flat TCarryRaw records, then sorted into documents and lines, and lines are
 * attached through their parent id. A document that got no line that way falls back to the lines
 * in its own JSON body. Expansion then replaces parent-account lines with leaf lines and adds the
 * leaves still missing, and documents left with fewer than two lines are dropped. The order
 * matters: each stage looks at the lines the stage before it left.
 */
#include "report/driver/carry_docs.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "report/driver/cache_rows.h"
#include "report/driver/load_texts.h"
#include "report/driver/report_loader.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "cache/voucher_keys.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"

namespace report_load {

namespace {

void logLoad(const std::string& text) { WriteLog(text, kLoadChannel, 2); }

// A field of a template row: its pair, else its packed data field, else its packed index field.
std::string carryField(const TCashDataNode& row, const std::string& packed, std::string_view name) {
  // The three places are tried in turn, and an empty value counts as missing, so an empty pair
  // does not hide a filled packed field.
  std::string v = pairValue(packed, name);
  if (v.empty()) v = getPackValue(row.strValue.data_json, name, "");
  if (v.empty()) v = getPackValue(row.strValue.index_more, name, "");
  return v;
}

int32_t carryInt(const TCashDataNode& row, const std::string& packed, std::string_view name) {
  return TextToInt32Def(carryField(row, packed, name), 0);
}

void addCarryLine(TReportCarryDocument& doc, const TCarryRaw& raw) {
  TReportCarryFenLu& l = doc.FenLu.emplace_back();
  l.memo = raw.Text;
  l.ac_code_id = raw.CodeId;
  l.ac_code_sn = raw.CodeSn;
  l.ac_code = raw.AcCode;
  l.fx = raw.Fx;
  l.fun = raw.Fun;
  l.parent_fenlu = raw.ParentFenlu;
}

// Text that does not parse as an unsigned number gives 0, which the callers take as "no value".
uint64_t unsignedOf(std::string_view text) {
  uint64_t v = 0;
  return TextToUInt64(TrimBlanks(text), v) ? v : 0;
}

// Strings come back without their quotes and other values as JSON text, so 5 and "5" both read as
// 5 in jsonInt. A missing key and a null both give "".
std::string jsonText(const nlohmann::ordered_json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

int32_t jsonInt(const nlohmann::ordered_json& o, const char* key) { return TextToInt32Def(jsonText(o, key), 0); }

// Only a document without lines takes them from its own "fenlu" body.
void addCarryLinesFromJson(const std::string& text, TReportCarryDocument& doc) {
  if (!doc.FenLu.empty()) return;
  const size_t at = text.find("|fenlu:");
  nlohmann::ordered_json parsed;
  // The 7 skips "|fenlu:" itself. Everything after it is handed over, because the lines are JSON
  // and a "|" inside them must not cut the text, as it would in pairValue.
  if (!readFenluLines(at != std::string::npos ? text.substr(at + 7) : getPackValue(text, "fenlu", ""), parsed)) return;
  for (const nlohmann::ordered_json& o : parsed) {
    if (!o.is_object()) continue;
    TReportCarryFenLu& l = doc.FenLu.emplace_back();
    l.memo = TrimmedText(jsonText(o, "memo"));
    // From here on some fields have a second key, which is read only when the first gives nothing
    // usable: an empty text, an id below 1 or a zero.
    if (l.memo.empty()) l.memo = TrimmedText(jsonText(o, "jh"));
    l.ac_code_id = jsonInt(o, "ac_code_id");
    if (l.ac_code_id < 1) l.ac_code_id = jsonInt(o, "jg");
    l.ac_code = TrimmedText(jsonText(o, "ac_code"));
    l.ac_code_sn = unsignedOf(jsonText(o, "ac_code_sn"));
    l.fx = uint8_t(jsonInt(o, "fx"));
    if (l.fx == 0) l.fx = uint8_t(jsonInt(o, "jk"));
    l.fun = jsonText(o, "fun");
    l.parent_fenlu = uint8_t(jsonInt(o, "parent_fenlu"));
  }
}

// Closes up brackets holding one to four blanks, so that later text searches and replacements meet
// calls written as "()".
std::string tidyFormula(std::string fun) {
  for (const char* blank : {"( )", "(  )", "(   )", "(    )"}) replaceAllText(fun, blank, "()");
  return fun;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  replaceAllText(text, from, to);
  return text;
}

// Works per group of codes starting with "5", keyed by their first four characters. If a document
// has a line for 560101 and the chart also has the leaf 560102 without a line, the 560101 line is
// copied for 560102. Groups that the document does not touch at all get nothing.
void addMissingProfitLossLines(TReportCarryDocument& doc, const std::vector<TAcCodeOverInfo>& codes) {
  if (doc.FenLu.empty()) return;
  std::set<std::string> lineCodes;
  std::vector<std::string> firstLevels;
  for (const TReportCarryFenLu& l : doc.FenLu) {
    const std::string code = TrimmedText(l.ac_code);
    if (code.empty()) continue;
    lineCodes.insert(code);
    if (code.size() > 3 && code[0] == '5') {
      const std::string p = code.substr(0, 4);
      if (std::find(firstLevels.begin(), firstLevels.end(), p) == firstLevels.end()) firstLevels.push_back(p);
    }
  }
  for (const std::string& p : firstLevels) {
    const TReportCarryFenLu* tpl = nullptr;
    // The line to copy must be below the four-character level and must not be an interest account,
    // since those take another side and another formula. A group without such a line is left as it
    // is.
    for (const TReportCarryFenLu& l : doc.FenLu)
      if (l.ac_code.size() > 4 && std::string_view(l.ac_code).starts_with(p) &&
          !containsText(FindAcCodeById(codes, l.ac_code_id).base.title, kInterestTitle)) {
        tpl = &l;
        break;
      }
    if (!tpl) continue;
    const TReportCarryFenLu templateLine = *tpl;  // the vector grows below
    for (const TAcCodeOverBase& leaf : LeafCodesWithPrefix(codes, p)) {
      // Codes already present are passed over, and each added code is recorded below, so no leaf
      // gets a second line here.
      if (lineCodes.count(leaf.code)) continue;
      TReportCarryFenLu copy = templateLine;
      copy.ac_code_id = leaf.id;
      copy.ac_code_sn = leaf.sn;
      copy.ac_code = leaf.code;
      copy.money = 0;
      copy.parent_fenlu = 0;
      copy.accounded = false;
      const std::string own = std::string(kProfitCallHead) + leaf.code + ")";
      if (!containsText(leaf.title, kInterestTitle)) {
        // Swapping the account code keeps the shape of the copied formula. If the result still
        // does not contain the call for this leaf, for example because the copied formula never
        // named its own account, the formula becomes that call times -1.
        copy.fun = replaced(templateLine.fun, templateLine.ac_code, leaf.code);
        if (!containsText(copy.fun, own)) copy.fun = own + "*(-1)";
      } else {
        // An interest leaf gets fx 1 and its plain call, without the sign change other leaves may
        // get.
        copy.fx = 1;
        copy.fun = own;
      }
      doc.FenLu.push_back(std::move(copy));
      lineCodes.insert(leaf.code);
    }
  }
}

}  // namespace

// An account that is itself a leaf matches its own code, so a code without children returns that
// one account. Empty text returns nothing instead of the whole chart.
std::vector<TAcCodeOverBase> LeafCodesWithPrefix(const std::vector<TAcCodeOverInfo>& codes, const std::string& text) {
  std::vector<TAcCodeOverBase> out;
  if (text.empty()) return out;
  for (const TAcCodeOverInfo& a : codes)
    if (!a.have_child && std::string_view(a.base.code).starts_with(text)) out.push_back(a.base);
  return out;
}

// An unknown id gives a default record, so callers can read its code or title without a test.
TAcCodeOverInfo FindAcCodeById(const std::vector<TAcCodeOverInfo>& codes, int32_t id) {
  for (const TAcCodeOverInfo& a : codes)
    if (a.base.id == id) return a;
  return {};
}

TCarryRaw ReadCarryRaw(TCashData& engine, const TCashDataNode& row) {
  TCarryRaw r;
  r.Id = row.d.base.id;
  r.ParentId = row.d.level.parent_id;
  r.Level = row.d.level.level;
  r.Text = row.strValue.fetch_text;
  r.DataJson = packedText(row);
  const std::string& p = r.DataJson;
  r.Classify = carryInt(row, p, "classify");
  r.Sort = carryInt(row, p, "sort");
  r.DocType = carryInt(row, p, "document_type");
  // Two spellings of this field are accepted, the second only when the first gives no positive
  // number; over_month below works the same way.
  if (r.DocType <= 0) r.DocType = carryInt(row, p, "documnet_type_id");
  r.CodeId = carryInt(row, p, "code_id");
  r.CodeSn = unsignedOf(carryField(row, p, "code_sn"));
  r.Fx = uint8_t(carryInt(row, p, "fx"));
  r.ParentFenlu = uint8_t(carryInt(row, p, "parent_fenlu"));
  r.Fun = carryField(row, p, "fun");
  r.OverMonth = carryField(row, p, "over_month");
  if (r.OverMonth.empty()) r.OverMonth = carryField(row, p, "overMonth");
  if (r.AcCode.empty() && r.CodeId > 0) {
    // Under the chart's lock: the worker may be growing the slot.
    const TCashDataNode account = engine.getCashIndexExByID(cs_ac_code, r.CodeId, true);
    // The account code is taken from the chart and not from the row. A serial number found in the
    // row wins over the one in the chart.
    if (account.d.base.id > 0) {
      r.AcCode = account.strValue.level_code;
      if (r.CodeSn == 0) r.CodeSn = account.d.base.sn;
    }
  }
  return r;
}

void ExpandCarryLines(TReportCarryDocument& doc, const std::vector<TAcCodeOverInfo>& codes) {
  std::vector<TReportCarryFenLu> lines;
  // The lines move to a local list and the document is refilled, so nothing is inserted into the
  // vector being walked and the lines keep their order.
  lines.swap(doc.FenLu);
  for (TReportCarryFenLu& line : lines) {
    std::string code = line.ac_code;
    if (code.empty() && line.ac_code_id > 0) {
      const TAcCodeOverInfo acc = FindAcCodeById(codes, line.ac_code_id);
      code = acc.base.code;
      if (line.ac_code_sn == 0) line.ac_code_sn = acc.base.sn;
    }
    line.ac_code = code;
    const std::string formula = tidyFormula(line.fun);
    // A parent line is replaced by one line per leaf, with its own code in the formula swapped for
    // the leaf's. It is never kept itself, so with no matching leaf it disappears.
    if (line.parent_fenlu == 1) {
      for (const TAcCodeOverBase& leaf : LeafCodesWithPrefix(codes, code)) {
        TReportCarryFenLu copy = line;
        copy.ac_code_id = leaf.id;
        copy.ac_code_sn = leaf.sn;
        copy.ac_code = leaf.code;
        copy.fun = replaced(formula, code, leaf.code);
        copy.money = 0;
        copy.parent_fenlu = 0;
        copy.accounded = false;
        if (containsText(leaf.title, kInterestTitle)) {
          copy.fx = 1;
          copy.fun = std::string(kProfitCallHead) + leaf.code + ")";
        }
        doc.FenLu.push_back(std::move(copy));
      }
      continue;
    }
    line.parent_fenlu = 0;
    line.fun = formula;
    // This one account gets a fixed formula when its text contains the profit call; the test runs
    // on the tidied text, as blanks inside the brackets would hide the match.
    if (line.ac_code == "3103" && containsText(formula, kProfitCall560)) line.fun = kCounterTotalCall;
    doc.FenLu.push_back(std::move(line));
  }
  // Runs after the expansion, so leaves that a parent line has just produced count as present.
  addMissingProfitLossLines(doc, codes);
}

void LoadCarryDocs(TCashData& engine, const std::vector<TAcCodeOverInfo>& codes,
                   std::vector<TReportCarryDocument>& docs) {
  docs.clear();
  const int32_t scene = sceneNamed("ac_carry_over_dim");
  if (scene < 0) return;
  const std::vector<TCashDataNode> list = engine.getIndexList(TCashSceneStyle(scene));
  if (list.empty()) return;
  std::vector<TCarryRaw> raws;
  for (const TCashDataNode& row : list)
    if (!excludedRow(row) && row.d.base.id > 0) raws.push_back(ReadCarryRaw(engine, row));
  std::vector<TReportCarryDocument> all;
  std::unordered_map<int32_t, size_t> docOf;
  for (const TCarryRaw& r : raws)
    if (r.isDocument()) {
      TReportCarryDocument& d = all.emplace_back();
      d.name = r.Text;
      d.documnet_type_id = r.DocType;
      d.overMonth = r.OverMonth;
      // Holds an index and not a pointer, because the vector may move its elements while documents
      // are still being added.
      docOf[r.Id] = all.size() - 1;
    }
  // Pointers into raws are fine here, as that list no longer changes.
  std::vector<const TCarryRaw*> lines;
  for (const TCarryRaw& r : raws)
    if (r.isLine()) lines.push_back(&r);
  // Lines go in by their sort number and, where those are equal, by id, whatever the order of the
  // cached rows.
  std::stable_sort(lines.begin(), lines.end(), [](const TCarryRaw* a, const TCarryRaw* b) {
    return a->Sort != b->Sort ? a->Sort < b->Sort : a->Id < b->Id;
  });
  for (const TCarryRaw* l : lines) {
    // A line whose parent is not among the documents is left out, though it still counts as a
    // child in the closing log line.
    const auto it = docOf.find(l->ParentId);
    if (it != docOf.end()) addCarryLine(all[it->second], *l);
  }
  // Comes after the tree lines are attached, because the JSON body is used only by documents that
  // have none.
  for (const TCarryRaw& r : raws)
    if (r.isDocument()) addCarryLinesFromJson(r.DataJson, all[docOf[r.Id]]);
  for (TReportCarryDocument& d : all) ExpandCarryLines(d, codes);
  for (TReportCarryDocument& d : all) {
    // The count is taken after expansion, so a document with a single parent line stays if that
    // line became two or more leaves.
    if (d.FenLu.size() > 1) docs.push_back(std::move(d));
    else logLoad("[E] carry drop " + d.name + " fenlu=" + IntText(int64_t(d.FenLu.size())));
  }
  logLoad("[E] carry tree nodes=" + IntText(int64_t(raws.size())) + " parent=" + IntText(int64_t(all.size())) +
          " child=" + IntText(int64_t(lines.size())) + " keep=" + IntText(int64_t(docs.size())));
}

std::vector<int32_t> ReportCalcCollectCarryDocs(TCashData* engine) {
  std::vector<int32_t> ids;
  const int32_t scene = sceneNamed("ac_carry_over_dim");
  if (!engine || scene < 0) return ids;
  for (const TCashDataNode& row : engine->getIndexList(TCashSceneStyle(scene))) {
    if (excludedRow(row) || row.d.base.id <= 0) continue;
    const TCarryRaw r = ReadCarryRaw(*engine, row);
    // Document rows are not reported. An account id of 0 or less counts as missing just like an
    // empty formula.
    if (r.isLine() && (r.Fun.empty() || r.CodeId <= 0)) ids.push_back(r.Id);
  }
  logLoad("[E] carryNeedBody n=" + IntText(int64_t(ids.size())));
  return ids;
}

}  // namespace report_load
