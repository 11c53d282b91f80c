/*
 * Reads voucher rows for their month, word, number and date, and turns such values into display
 * text. Values come from the row's index columns first and from its body text only where a column
 * is empty or not above 0. The row readers take no lock themselves, while docWordText and
 * docLineAuxText look up names in other scenes through the engine, docWordText under that scene's
 * lock.
 */
#include "cache/views/doc_rows.h"

#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "cache/row_readers.h"
#include "runtime/dates.h"
#include "runtime/int_text.h"
#include "runtime/text_fields.h"
#include "runtime/whole_text.h"

int32_t docFieldInt(const std::string& text, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const int32_t v = rowFieldInt(text, key, 0);
    if (v > 0) return v;
  }
  return 0;
}

int32_t docExtInt(const TCashDataNode& row, size_t slot) {
  return TextToInt32Def(row.strValue.fetch_client_ext[slot], 0);
}

TDocIndexTriple docIndexTriple(const TCashDataNode& row) {
  TDocIndexTriple t{docExtInt(row, 0), docExtInt(row, 1), docExtInt(row, 2)};
  for (const std::string* text : {&row.strValue.data_json, &row.strValue.index_more}) {
    // Each source fills only the parts still missing: index values 3, empty, empty with hc 1 in
    // the body and hd 12 in index_more give month 3, word 1, number 12.
    if (t.month > 0 && t.pzz > 0 && t.no > 0) break;
    if (t.month <= 0) t.month = docFieldInt(*text, {"hb", "month"});
    if (t.pzz <= 0) t.pzz = docFieldInt(*text, {"hc", "document_pzzid"});
    if (t.no <= 0) t.no = docFieldInt(*text, {"hd", "document_no", "hdc"});
  }
  return t;
}

// Unlike docIndexTriple it does not look at document_pzzid or at index_more.
int32_t docRowPzz(const TCashDataNode& row) {
  const int32_t p = docExtInt(row, 1);
  return p > 0 ? p : rowFieldInt(row.strValue.data_json, "hc", 0);
}

std::vector<std::string> docIndexInfo(const TCashDataNode& row) {
  return splitSkipQuoted(row.strValue.fetch_client_ext[4], ",", false);
}

std::string docWordText(TCashData& engine, int32_t pzzid, bool bodyFallback) {
  TCashSceneData* types = engine.sceneSlot(cs_ac_document_type);
  if (!types || pzzid <= 0) return {};
  std::lock_guard lock(types->FLock);
  const TCashDataNode* row = types->getCachIndex(pzzid, false);
  if (!row) return {};
  if (!row->strValue.fetch_client_ext[0].empty() || !bodyFallback) return row->strValue.fetch_client_ext[0];
  return rowFieldText(row->strValue.data_json, "pzz", "");
}

std::string docRowWriteDateText(const TCashDataNode& row) {
  const std::vector<std::string> info = docIndexInfo(row);
  if (info.size() > 1 && !info[1].empty()) return info[1];
  return rowFieldText(row.strValue.data_json, "hf", "");
}

std::string docNormalizeDate(const std::string& text) {
  std::string out;
  if (TrimBlanks(text).empty() || !formatDateText(TrimBlanks(text), out, 2)) return {};
  return out.substr(0, 10);
}

std::string docPadNumber(int64_t no, int32_t width) {
  // A negative number counts as 0, so -3 at width 4 gives 0000, and 12 gives 0012.
  std::string s = std::to_string(no < 0 ? 0 : no);
  if (int32_t(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s;
}

std::string docLineAuxText(TCashData& engine, const std::vector<TVoucherNewAAux>& aux) {
  struct TAuxKind {
    int32_t kind;
    TCashSceneStyle scene;
    const char* word;
  };
  // The order of this table is the order of the output, whatever the order of aux. Kinds -1 and -2
  // are both looked up in cs_conf_department and differ only in the word used when no name is
  // found.
  static constexpr TAuxKind kFixed[] = {{-4, cs_conf_custom, "客户"},
                                        {-3, cs_conf_supplier, "供应商"},
                                        {-1, cs_conf_department, "部门"},
                                        {-2, cs_conf_department, "职员"}};
  const auto named = [&engine](TCashSceneStyle scene, int64_t item, const char* word) {
    const int32_t id = item > 0 && item <= INT32_MAX ? int32_t(item) : 0;
    const TCashDataNode row = id > 0 ? engine.getCashIndexExByID(scene, id, true) : TCashDataNode();
    // The row must carry the id asked for and a non-blank name; an item above INT32_MAX becomes id
    // 0 and is written as word and number.
    const std::string name = row.d.base.id == id && id > 0 ? TrimmedText(row.strValue.fetch_text) : std::string();
    return name.empty() ? std::string(word) + " ID：" + IntText(item) : name;
  };
  std::string out;
  const auto add = [&out](const std::string& name) { out += (out.empty() ? "" : "，") + name; };
  for (const TAuxKind& k : kFixed)
    for (const TVoucherNewAAux& a : aux)
      if (a.kind == k.kind && a.item > 0) add(named(k.scene, a.item, k.word));
  for (const TVoucherNewAAux& a : aux)
    if (a.kind > 0 && a.item > 0) add(named(cs_ac_account_item, a.item, "辅助项目"));
  return out;
}
