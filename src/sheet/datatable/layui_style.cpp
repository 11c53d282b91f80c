/*
 * Supplies the shared readers that turn a JSON row into ids, levels, codes, texts and duplicate
 * keys, plus resets for a column record and for the table's duplicate index. The row readers keep
 * no state and pass missing fields on as 0 or empty text, so callers test for those values. The
 * tree relation and the duplicate keys are built on the simpler readers, so insertion and
 * duplicate checks read a row the same way.
 */
#include "sheet/datatable/layui_style.h"

#include <nlohmann/json.hpp>

#include "cache/code_levels.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"

void TLayuiCell::init() {
  const int32_t keepSize = fontsize;
  // The font has to be taken out before the whole record is overwritten below.
  std::string keepName = std::move(fontname);
  const bool bold = fontBold, italic = fontItalic, underline = fontUnderline, strikeOut = fontStrikeOut;
  *this = TLayuiCell();
  fontsize = keepSize;
  fontname = std::move(keepName);
  fontBold = bold, fontItalic = italic, fontUnderline = underline, fontStrikeOut = strikeOut;
}

void TLayuiStyle::ensureLimitList() {
  if (limitList.empty()) limitList = {5, 10, 15, 20, 30, 50};
}

void TLayuiStyle::freeDupIndex() {
  dupId.reset();
  dupParentKey.reset();
  // No list has size -1, so the next ensureDupIndex is bound to rebuild.
  dupSyncedCount = -1;
}

// ---- row readers ----

std::string getJsonFieldText(const nlohmann::ordered_json* obj, const std::string& name) {
  if (!obj || name.empty() || !obj->is_object()) return {};
  const auto it = obj->find(name);
  if (it == obj->end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

int32_t layuiRowInt(const nlohmann::ordered_json* row, const std::string& name) {
  return getJsonInt(row, name, 0);
}

int32_t layuiRowId(const nlohmann::ordered_json* row) { return layuiRowInt(row, "id"); }

int32_t layuiRowParentId(const nlohmann::ordered_json* row) { return layuiRowInt(row, "parent_id"); }

int32_t layuiRowLevel(const nlohmann::ordered_json* row) {
  const int32_t level = layuiRowInt(row, "level");
  return level < 1 ? 1 : level;
}

std::string layuiRowCode(const nlohmann::ordered_json* row) { return getJsonFieldText(row, "code"); }

std::string layuiRowText(const nlohmann::ordered_json* row) {
  std::string text(TrimBlanks(getJsonFieldText(row, "text")));
  if (text.empty()) text = std::string(TrimBlanks(getJsonFieldText(row, "title")));
  return text;
}

int32_t layuiRowChildOf(const nlohmann::ordered_json* child, const nlohmann::ordered_json* parent,
                        const std::string& treeCodeFormat) {
  if (!child || !parent) return 0;
  const int32_t parentId = layuiRowParentId(child);
  // A parent id overrules the codes: a child with "parent_id" 7 is unrelated to row 9 even if its
  // code lies under that row's code.
  if (parentId > 0) return parentId == layuiRowId(parent) ? 1 : 0;
  const std::string code = layuiRowCode(child), parentCode = layuiRowCode(parent);
  if (code.empty() || parentCode.empty()) return 0;
  return CodeIsChildOf(code, parentCode, treeCodeFormat);
}

std::string layuiDupKeyCode(int32_t parentId, const std::string& code) {
  // For parent 12, code "7" gives "12\tc7" and text "7" gives "12\tt7", so the two cannot collide.
  return std::to_string(parentId) + "\tc" + code;
}

std::string layuiDupKeyText(int32_t parentId, const std::string& text) {
  return std::to_string(parentId) + "\tt" + text;
}

std::vector<std::string> layuiRowDupParentKeys(const nlohmann::ordered_json* row) {
  std::vector<std::string> keys;
  const int32_t parentId = layuiRowParentId(row);
  // Rows without a parent id therefore count as duplicates by id alone.
  if (parentId <= 0) return keys;
  const std::string code = layuiRowCode(row);
  if (!code.empty()) keys.push_back(layuiDupKeyCode(parentId, code));
  const std::string text = layuiRowText(row);
  if (!text.empty()) keys.push_back(layuiDupKeyText(parentId, text));
  return keys;
}
