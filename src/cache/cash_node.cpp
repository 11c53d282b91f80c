/*
 * Clears cached rows, stores their texts, reads their edit flags and writes them out as packed
 * text or JSON. Incoming text passes through setRowTexts, which divides it into an ext part and a
 * data part; setData then keeps the data part, takes its fingerprint and clears the flag word, so
 * flags for a new edit must be set after the texts. On the way out asData chooses a writer by
 * output type and scene, and the JSON writer falls back on the keyed field reader for values it
 * finds in neither text. Field names and packet keys come from the g_database schema and from the
 * row's slot, which may be null.
 */
#include "cache/cash_node.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cache/cache_text.h"
#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "runtime/log.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/switches.h"

namespace {


// Splits at "|" except inside <d>...</d> blocks, so a wrapped value stays one piece (an
// unclosed block runs to the end); texts without blocks split exactly at every "|".
std::vector<std::string> splitKeepingBlocks(std::string_view text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Near the end of the text compare sees fewer than three characters and simply does not match,
    // so no bounds check is needed.
    if (text.compare(i, 3, "<d>") == 0) {
      size_t close = findDataBlockEnd(text, i, false);
      if (close == std::string_view::npos) break;
      // Together with the loop's ++i this moves four characters past close, the length of "</d>".
      i = close + 3;
    } else if (text[i] == '|') {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The tail is added even when it is empty: "a|" gives "a" and "", while an empty text gave no
  // piece at all above.
  parts.emplace_back(text.substr(start));
  return parts;
}

// Members of one JSON object, written in order into one text.
class TJsonMembers {
 public:
  TJsonMembers() : text_("{") {}
  void number(std::string_view name, std::string_view value) {
    open(name);
    text_ += jsonNumberText(value);
  }
  void number(std::string_view name, int64_t value) { number(name, std::to_string(value)); }
  void unsignedNumber(std::string_view name, uint64_t value) { number(name, std::to_string(value)); }
  void string(std::string_view name, const std::string& value) {
    open(name);
    text_ += '"';
    text_ += jsonEscapeRowText(value);
    text_ += '"';
  }
  // Text that already starts with "," (spliced members).
  void raw(const std::string& members) { text_ += members; }
  std::string finish() { return text_ + "}"; }

 private:
  void open(std::string_view name) {
    // The text starts as "{", so a length above 1 means a member is already there and a comma is
    // due. raw makes no such check: at least one member must be written before it, or the object
    // would begin with "{,".
    if (text_.size() > 1) text_ += ',';
    text_ += '"';
    text_ += jsonEscapeRowText(std::string(name));
    text_ += "\":";
  }
  std::string text_;
};

// The row's own scene decides; the slot's scene is asked only when the row's has no table. Index 0
// stands for no table. The result points into g_database.Tables, and rowJson relies on that to get
// the index back by subtraction.
const TDovTable* tableOfRow(const TCashDataNode& row, const TSceneSlotView* engineSlot) {
  uint8_t ix = g_database.getTableIndex(row.sceneIndex);
  if (ix == 0 && engineSlot && engineSlot->FSceneIndex > 0) ix = g_database.getTableIndex(engineSlot->FSceneIndex);
  return ix > 0 && ix < g_database.Tables.size() ? &g_database.Tables[ix] : nullptr;
}

const TDovField* fieldNamed(const TDovTable* table, std::string_view name) {
  if (!table) return nullptr;
  for (const TDovField& f : table->fields)
    if (asciiSameText(f.name, name)) return &f;
  return nullptr;
}

const TExtNameArray& clientExtNames(const TSceneSlotView* slot) {
  // One shared empty array lets a reference be returned without a slot; with a slot, the reference
  // is to the slot's own names and follows their changes.
  static const TExtNameArray none;
  return slot ? slot->FClientExtName : none;
}

// The fixed row fields by key (short and long names), -1 for any other key.
int fixedFieldKind(std::string_view key) {
  // The position in this list is the kind that fixedFieldValue switches on, so both must change
  // together. The match is case-sensitive: "parent_id" and "P" give 8, "p" gives -1.
  static constexpr std::string_view kNames[][4] = {
      {"I", "id"},        {"E", "client_sn"}, {"S", "is_stop"}, {"A", "updated_at"},
      {"T", "text", "name", "title"}, {"U", "user_code"}, {"L", "level"}, {"C", "code"},
      {"P", "parent_id"}, {"F", "parent_client_sn"}, {"N", "child_count"}};
  for (int kind = 0; kind < int(std::size(kNames)); ++kind)
    for (std::string_view name : kNames[kind])
      if (!name.empty() && key == name) return kind;
  return -1;
}

std::string fixedFieldValue(const TCashDataNode& row, int kind) {
  const auto& b = row.d.base;
  const auto& l = row.d.level;
  switch (kind) {
    case 0: return std::to_string(b.id);
    case 1: return std::to_string(b.sn);
    case 2: return std::to_string(b.is_stop);
    case 3: return std::to_string(b.server_updated_at);
    case 4: return row.strValue.fetch_text;
    case 5: return row.strValue.fetch_user_code;
    case 6: return std::to_string(l.level);
    case 7: return row.strValue.level_code;
    case 8: return std::to_string(l.parent_id);
    case 9: return std::to_string(l.p_sn);
    // Kind 10, child_count, lands here along with anything unlisted, so callers must rule out -1
    // first, as the reader does.
    default: return std::to_string(l.child_count);
  }
}

// Here the slot's scene wins and the row's is the fallback, the reverse of tableOfRow.
uint16_t sceneOf(const TSceneSlotView* slot, const TCashDataNode& row) {
  return slot && slot->FSceneIndex > 0 ? uint16_t(slot->FSceneIndex) : row.sceneIndex;
}

bool isTreeOutput(const TDovTable* table, const TCashDataNode& row) {
  return (table && table->treeStyle != 0) || row.sceneIndex == cs_menu_list;
}

std::string voucherHeaderJson(const TCashDataNode& row, const TSceneSlotView* engineSlot) {
  const TCashDataStr& s = row.strValue;
  TJsonMembers json;
  json.number("id", row.d.base.id);
  json.unsignedNumber("client_sn", row.d.base.sn);
  uint16_t year = rowFieldWord(s.data_json, "ha", 0);
  // A missing or implausible "ha" value, anything below 2000, gives way to the slot's year, or to
  // 0 without a slot.
  if (year < 2000) year = engineSlot ? engineSlot->FYear : 0;
  json.number("year", year);
  const char* extNames[] = {"month", "document_pzzid", "document_no", "status"};
  // The first four client-ext texts are taken by position, not by the slot's names, so their order
  // is fixed for this scene.
  for (int i = 0; i < 4; ++i) json.number(extNames[i], s.fetch_client_ext[size_t(i)]);
  // The fifth client-ext text is a comma list. "2,x,5,100.00" gives tick_count 2, time_write "x",
  // person_write 5 and total_debit_side 100.00, and the remaining three members are left out. An
  // eighth piece is ignored here but serves voucherTotalFromClientExt as the credit total.
  std::vector<std::string> pieces = splitPlainText(s.fetch_client_ext[4], ',');
  const char* pieceNames[] = {"tick_count", "time_write", "person_write", "total_debit_side", "type", "is_summary",
                              "isverifyed"};
  for (size_t i = 0; i < pieces.size() && i < 7; ++i) {
    if (i == 1) json.string(pieceNames[i], pieces[i]);
    else json.number(pieceNames[i], pieces[i]);
  }
  json.number("person_verify", rowFieldInt(s.data_json, "hh", 0));
  json.number("person_account", rowFieldInt(s.data_json, "hm", 0));
  // Only an object with members can be spliced in without breaking the list it goes into.
  const std::string& t = s.fetch_text;
  if (t.size() > 2 && t.front() == '{') {
    // With the last argument false a malformed text yields a discarded value instead of an
    // exception, and the header is then written without the extra members.
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(t, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object() && !parsed.empty()) json.raw("," + t.substr(1, t.size() - 2));
  }
  return json.finish();
}

// Names the table loop of rowJson passes over, mainly because they are written separately. The
// bars on both sides force a whole-name match: "|id|" is not found inside "|parent_id|". A new
// entry must be lower case and closed by a bar.
constexpr std::string_view kSkippedTableFields =
    "|id|level|code|parent_id|parent_client_sn|child_count|client_sn|is_stop|updated_at|created_at|user_code|text|"
    "title|name|";

std::string rowJson(const TCashDataNode& row, bool onlyLevelData, const TSceneSlotView* engineSlot) {
  const TCashDataStr& s = row.strValue;
  const TDovTable* table = tableOfRow(row, engineSlot);
  const TExtNameArray& extNames = clientExtNames(engineSlot);
  TJsonMembers json;
  json.number("id", row.d.base.id);
  json.unsignedNumber("client_sn", row.d.base.sn);
  // onlyLevelData governs just this block; the tree members and the table fields further down do
  // not depend on it.
  if (!onlyLevelData) {
    json.number("is_stop", row.d.base.is_stop);
    json.unsignedNumber("updated_at", row.d.base.server_updated_at);
    json.string("user_code", s.fetch_user_code);
    // The display text goes out under the first table field, in table order, that is called text,
    // title or name. If none is found it is left out here, and only the plus scenes below still
    // write it, as "text".
    std::string textKey;
    if (row.sceneIndex == cs_ac_carry_over_dim) textKey = "text";
    else if (table)
      for (const TDovField& f : table->fields)
        if (f.name == "text" || f.name == "title" || f.name == "name") {
          textKey = f.name;
          break;
        }
    if (!textKey.empty()) json.string(textKey, s.fetch_text);
    if (isPlusSceneByIndex(row.sceneIndex)) {
      if (textKey.empty() && !s.fetch_text.empty()) json.string("text", s.fetch_text);
      // The stored code comes first, then "C" in the ext part, then "C" and "code" in the data
      // part; the first non-empty one is used, and with none the member is omitted.
      std::string code = s.level_code;
      if (code.empty()) code = rowFieldText(s.index_more, "C", "");
      if (code.empty()) code = rowFieldText(s.data_json, "C", "");
      if (code.empty()) code = rowFieldText(s.data_json, "code", "");
      if (!code.empty()) json.string("code", code);
      // These members bring their own leading comma, which is valid because id and client_sn were
      // written first.
      json.raw(packedRowAsJsonMembers(s.index_more));
      json.raw(packedRowAsJsonMembers(s.data_json));
    } else if (row.sceneIndex == cs_ac_code) {
      json.raw(packedRowAsJsonMembers(s.index_more));
      json.raw(packedRowAsJsonMembers(s.data_json));
    }
    for (size_t i = 0; i < extNames.size(); ++i)
      if (!extNames[i].empty()) json.string(extNames[i], s.fetch_client_ext[i]);
  }
  if (isTreeOutput(table, row)) {
    json.number("level", row.d.level.level);
    json.string("code", s.level_code);
    json.number("parent_id", row.d.level.parent_id);
    json.unsignedNumber("parent_client_sn", row.d.level.p_sn);
    json.number("child_count", row.d.level.child_count);
  }
  if (!table) return json.finish();
  for (const TDovField& f : table->fields) {
    std::string name = asciiLowerCase(f.name);
    bool isClientExt = false;
    // Unused slot names are empty and must not match. The names are compared with the lower-cased
    // field name, so a slot name containing capitals does not count as already written.
    for (const std::string& e : extNames) isClientExt |= !e.empty() && e == name;
    if (isClientExt || kSkippedTableFields.find("|" + name + "|") != std::string_view::npos) continue;
    // The packet key falls back from the field's own extKey to the schema lookup and finally to
    // the field name, so pk is never empty unless the name is.
    std::string pk = f.extKey;
    if (pk.empty()) pk = g_database.fieldPacketKey(int32_t(table - g_database.Tables.data()), name);
    if (pk.empty()) pk = name;
    // Ext fields are sought first in index_more by packet key, others first in data_json by name.
    // The lines after this try the remaining text and key pairs, then the keyed reader, which also
    // knows fixed fields and voucher totals; the first non-empty value stops the search.
    std::string value = f.isExt ? rowFieldText(s.index_more, pk, "") : rowFieldText(s.data_json, name, "");
    if (value.empty()) value = rowFieldText(s.index_more, pk, "");
    if (value.empty()) value = rowFieldText(s.index_more, name, "");
    if (value.empty()) value = rowFieldText(s.data_json, pk, "");
    if (value.empty()) value = rowFieldText(s.data_json, name, "");
    if (value.empty()) value = getCashNodeFieldValue(engineSlot, row, name);
    if (value.empty() && pk != name) value = getCashNodeFieldValue(engineSlot, row, pk);
    // An integer field without a value becomes 0 through jsonNumberText, any other field an empty
    // string.
    if (asciiLowerCase(f.datatyle) == "integer") json.number(name, value);
    else json.string(name, value);
  }
  return json.finish();
}

std::string rowFormatString(const TCashDataNode& row, bool onlyLevelData, const TSceneSlotView* engineSlot) {
  const bool compact = isM5Enabled();
  const TCashDataStr& s = row.strValue;
  const TDovTable* table = tableOfRow(row, engineSlot);
  std::string out = "I" + std::to_string(row.d.base.id) + "|E" + std::to_string(row.d.base.sn);
  if (!onlyLevelData) {
    if (!compact || row.d.base.is_stop != 0) out += "|S" + std::to_string(row.d.base.is_stop);
    if (!compact || row.d.base.server_updated_at != 0) out += "|A" + std::to_string(row.d.base.server_updated_at);
    if (!compact || !s.fetch_user_code.empty()) out += "|U" + s.fetch_user_code;
    if (!compact || !s.fetch_text.empty()) out += "|T" + s.fetch_text;
    const TExtNameArray& extNames = clientExtNames(engineSlot);
    for (size_t i = 0; i < extNames.size(); ++i) {
      if (extNames[i].empty()) continue;
      const std::string& value = s.fetch_client_ext[i];
      if (compact) {
        if (value.empty()) continue;
        const TDovField* f = fieldNamed(table, extNames[i]);
        // "0" counts as a default only where the schema says INTEGER; in a text field, or one the
        // table does not know, it is kept as a real value.
        if (value == "0" && f && asciiSameText(f->datatyle, "INTEGER")) continue;
      }
      out += "|" + asciiLowerCase(extNames[i]) + ":" + value;
    }
  }
  if (isTreeOutput(table, row)) {
    const TCashDataLevelN& l = row.d.level;
    // Level 1 is dropped along with 0, so a compact text without L does not tell the two apart.
    if (!compact || l.level > 1) out += "|L" + std::to_string(l.level);
    if (!compact || !s.level_code.empty()) out += "|C" + s.level_code;
    if (!compact || l.parent_id > 0) out += "|P" + std::to_string(l.parent_id);
    if (!compact || l.p_sn != 0) out += "|F" + std::to_string(l.p_sn);
    if (!compact || l.child_count != 0) out += "|N" + std::to_string(l.child_count);
  }
  if (!s.index_more.empty()) out += "|" + s.index_more;
  if (!s.data_json.empty()) out += "|" + s.data_json;
  return out;
}

}  // namespace

// ---- the record ---------------------------------------------------------------------------

void TCashDataBaseN::init() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
void TCashDataLevelN::init() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
void TCashDataFetchN::init() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
void TCashDataDataN::init() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// init names every text of the row; a new member must be added there too.
static_assert(sizeof(TCashDataStr) == 15 * sizeof(std::string));

void TCashDataStr::init() {
  // Every new row comes here with its texts empty already: only held memory is given back.
  const auto reset = [](std::string& text) {
    // clear would keep the heap block, while swapping with a temporary frees it. A capacity no
    // larger than an empty string's means there is no block to free.
    if (text.capacity() > std::string().capacity()) std::string().swap(text);
    else text.clear();
  };
  // These five texts and the two arrays of five make up the 15 strings the assertion above counts.
  for (std::string* text : {&fetch_text, &fetch_user_code, &index_more, &level_code, &data_json}) reset(*text);
  for (std::string& text : fetch_ext) reset(text);
  for (std::string& text : fetch_client_ext) reset(text);
}

void TCashDataNode::init() {
  // One memset over the whole of d also reaches the padding between its four parts, which calling
  // their separate init methods would leave untouched.
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  strValue.init();
  index = -1;
  sceneIndex = 0;
  shop_id = 0;
  year = 0;
  // This only forgets the link. A row that still sits in a queue must be taken out before init, or
  // the rows behind it are lost to the queue.
  next = nullptr;
  lastPostToServerTick = 0;
  fetchingTick = 0;
}

namespace {
// Relaxed order is enough for a pure change count. It gives no ordering for the row data itself,
// which still needs the slot's lock.
std::atomic<uint64_t> g_rowWrites{0};
}  // namespace

uint64_t cashRowWrites() { return g_rowWrites.load(std::memory_order_relaxed); }
void noteCashRowWrite() { g_rowWrites.fetch_add(1, std::memory_order_relaxed); }

void TCashDataNode::setData(const std::string& value) {
  noteCashRowWrite();
  strValue.data_json = value;
  // Only the data text is fingerprinted; index_more can change without affecting
  // checkDataIsCanUse.
  d.data.single.hash(value);
  d.data.json = 0;
  d.base.flag = 0;
  fetchingTick = 0;
}

// The bits are tested in order, so a row marked both added and edited reports 1: the add takes
// precedence over the edit, and the edit over the delete.
uint8_t TCashDataNode::isClientEditOption() const {
  uint16_t f = d.base.flag;
  if (f & cdf_ClientAdd) return 1;
  if (f & cdf_ClientEdit) return 2;
  if (f & cdf_ClientDelete) return 3;
  return 0;
}

bool TCashDataNode::isNeedSaveToCash() const {
  return d.base.flag & (cdf_ClientChanged | cdf_ServerChanged | cdf_ClientDeleted | cdf_ServerDropped);
}

// Only the two changed bits are cleared. A row marked cdf_ClientDeleted or cdf_ServerDropped keeps
// answering true to isNeedSaveToCash. The cast brings the complement, computed as int, back to the
// width of the flag word.
void TCashDataNode::setSaveToLocalSuccess() { d.base.flag &= uint16_t(~(cdf_ClientChanged | cdf_ServerChanged)); }

bool TCashDataNode::checkDataIsCanUse() const {
  // A null fingerprint means there is nothing to check the text against, so the row is reported
  // unusable before any comparison.
  if (d.data.single.isNull()) return false;
  return d.data.single.compare(std::string_view(strValue.data_json));
}

bool TCashDataNode::isNeedPostToServer() const {
  // cdf_QueuedForPost is included, so this can be true while isClientEditOption returns 0.
  return d.base.flag & (cdf_ClientAdd | cdf_ClientEdit | cdf_ClientDelete | cdf_QueuedForPost);
}

std::string TCashDataNode::asData(TCashDataTyle cashDataType, bool onlyLevelData) const {
  // The slot may be null; the writers then use the row's own scene and write no client-ext names.
  // Output types other than the two handled below give an empty text.
  const TSceneSlotView* engineSlot = engineSlotOfScene(sceneIndex);
  switch (cashDataType) {
    case cdt_formatstring:
      return rowFormatString(*this, onlyLevelData, engineSlot);
    case cdt_json:
      return sceneIndex == cs_ac_document_main ? voucherHeaderJson(*this, engineSlot)
                                               : rowJson(*this, onlyLevelData, engineSlot);
    default:
      return {};
  }
}

// Walks the value once by the JSON number grammar and rebuilds it in out. "+007.50" loses its sign
// and leading zeros and becomes "7.50"; "12a", "1.", ".5" and "-" break the grammar and become
// "0".
std::string jsonNumberText(std::string_view value) {
  std::string_view v = TrimBlanks(value);
  std::string out;
  size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) {
    if (v[i] == '-') out += '-';
    ++i;
  }
  size_t digits = i;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
  if (i == digits) return "0";
  std::string_view intPart = v.substr(digits, i - digits);
  while (intPart.size() > 1 && intPart.front() == '0') intPart.remove_prefix(1);
  out += intPart;
  if (i < v.size() && v[i] == '.') {
    size_t f = ++i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == f) return "0";
    // f is the first digit after the dot, so f - 1 takes the dot along; trailing zeros are kept.
    out += v.substr(f - 1, i - f + 1);
  }
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    size_t e = i++;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    size_t d = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == d) return "0";
    out += v.substr(e, i - e);
  }
  // Anything left after the number, such as a unit or a second dot, rejects the whole value rather
  // than cutting it short.
  if (i != v.size()) return "0";
  return out == v ? std::string(value) : out;
}

// ---- row text operations ------------------------------------------------------------------

TCashNodeFieldReader::TCashNodeFieldReader(const TSceneSlotView* slot, std::string_view key)
    : FSlot(slot), FKey(key), FFixed(fixedFieldKind(key)), FVoucherSlot(voucherNewAKeySlot(key)) {
  if (slot)
    for (size_t i = 0; i < slot->FClientExtName.size(); ++i)
      if (slot->FClientExtName[i] == key) FExtColumns.push_back(i);
}

void TCashNodeFieldReader::resolveScene(uint16_t scene) {
  // FScene starts at -1, which no 16-bit scene equals, so the first row is always resolved. Rows
  // of the same scene then reuse the key; a reader without a slot resolves again whenever the
  // row's scene changes.
  if (FScene == int32_t(scene)) return;
  FScene = scene;
  FPacketKey = g_database.fieldPacketKey(scene, FKey);
  FIsExt = g_database.fieldIsExt(scene, FKey);
}

// A fixed field is returned at once, even when empty. Other keys go through the client-ext
// columns, the text the schema assigns them to, the other text and last the voucher totals,
// stopping at the first non-empty value. body must belong to this same row, as nothing here checks
// it.
std::string TCashNodeFieldReader::read(const TCashDataNode& row, const TVoucherNewADoc* body) {
  if (FFixed >= 0) return fixedFieldValue(row, FFixed);
  const TCashDataStr& s = row.strValue;
  std::string result;
  for (size_t i : FExtColumns) {
    if (!result.empty()) break;
    result = s.fetch_client_ext[i];
  }
  resolveScene(sceneOf(FSlot, row));
  const std::string& pk = FPacketKey;
  const std::string_view key = FKey;
  bool bodyRead = false;  // a voucher body's header is decoded once per read, not twice
  if (result.empty()) {
    if (FIsExt) {
      result = rowFieldText(s.index_more, pk, "");
      if (result.empty()) result = rowFieldText(s.index_more, key, "");
    } else if (!s.data_json.empty()) {
      result = body ? voucherHeaderFieldText(*body, FVoucherSlot, "") : rowFieldText(s.data_json, key, "");
      // Set even when the lookup found nothing, so that the second try in data_json below is
      // skipped.
      bodyRead = true;
    }
  }
  if (result.empty()) result = rowFieldText(s.index_more, key, "");
  if (result.empty() && !pk.empty() && pk != key) result = rowFieldText(s.index_more, pk, "");
  if (result.empty() && !bodyRead && !s.data_json.empty()) result = rowFieldText(s.data_json, key, "");
  if (result.empty()) result = voucherTotalFromClientExt(FSlot, row, key);
  // The logged pos counts from 1, with 0 for not found: a data text that begins with "info:" logs
  // pos=1.
  if (key == "info") {
    size_t at = s.data_json.find("info:");
    WriteLog("getCashNodeFieldValue info id=" + std::to_string(row.d.base.id) +
                 " json_len=" + std::to_string(s.data_json.size()) +
                 " pos=" + std::to_string(at == std::string::npos ? 0 : at + 1) +
                 " ret_len=" + std::to_string(result.size()),
             "plus_detail", 2);
  }
  return result;
}

std::string getCashNodeFieldValue(const TSceneSlotView* slot, const TCashDataNode& row, std::string_view key) {
  // A reader is built and resolved for this single call; loops over many rows should keep one
  // reader instead.
  return TCashNodeFieldReader(slot, key).read(row);
}

std::string voucherTotalFromClientExt(const TSceneSlotView* slot, const TCashDataNode& row, std::string_view key) {
  // Once a row has its data text the totals are read from there, so the summary column serves only
  // header rows without one.
  if (!row.strValue.data_json.empty() || sceneOf(slot, row) != cs_ac_document_main) return {};
  bool credit = asciiSameText(key, "total_credit_side") || asciiSameText(key, "hq");
  bool debit = asciiSameText(key, "total_debit_side") || asciiSameText(key, "hp");
  if (!credit && !debit) return {};
  std::vector<std::string> pieces = splitPlainText(row.strValue.fetch_client_ext[4], ',');
  std::string result;
  // The credit total is the eighth piece; if that is missing or blank, the fourth, the debit
  // total, stands in. For "1,a,2,50.00" both "hp" and "hq" give "50.00".
  if (credit && pieces.size() >= 8) result = std::string(TrimBlanks(pieces[7]));
  if (result.empty() && pieces.size() >= 4) result = std::string(TrimBlanks(pieces[3]));
  return result;
}

std::string packedRowAsJsonMembers(const std::string& text) {
  static const std::string_view kIndexKeys[] = {"i", "e", "t", "c", "u", "s", "a", "b", "p", "f", "l", "n", "wk"};
  std::string out;
  for (const std::string& piece : splitKeepingBlocks(text)) {
    if (piece.empty()) continue;
    size_t colon = piece.find(':');
    std::string key, value;
    // Without a usable colon the first character is the key: "X12" becomes "X":"12". A lone letter
    // has no value and is dropped.
    if (colon == std::string::npos || colon == 0) {
      if (piece.size() < 2) continue;
      key = piece.substr(0, 1);
      value = piece.substr(1);
    } else {
      key = piece.substr(0, colon);
      value = piece.substr(colon + 1);
    }
    std::string lower = asciiLowerCase(key);
    // A key that opens with a quote comes from JSON text rather than a packed field, and is
    // skipped. The index keys are compared in lower case, so "T" and "t" are both left out:
    // "Tabc|x:1" yields only ,"x":"1". Values are written as strings even when they are numeric.
    bool skip = key.starts_with('"');
    for (std::string_view k : kIndexKeys) skip |= lower == k;
    if (skip) continue;
    out += ",\"" + jsonEscapeRowText(key) + "\":\"" + jsonEscapeRowText(unwrapData(value)) + "\"";
  }
  return out;
}

// Decoding must come first, so that a quote or control character it brings back is still escaped
// for JSON.
std::string jsonEscapeRowText(const std::string& text) { return jsonEscapeText(decodeSpecialChars(text)); }

std::string stripRowIndexFields(const TSceneSlotView* slot, const std::string& text) {
  return stripRowIndexFields(rowIndexFieldKeys(slot), text);
}

std::string stripRowIndexFields(const TPackKeyDeleter& keys, const std::string& text) {
  std::string out = text;
  keys.apply(out);
  return out;
}

TPackKeyDeleter rowIndexFieldKeys(const TSceneSlotView* slot) {
  // Without a slot only these letter keys are removed; a slot adds its non-empty client-ext names.
  std::vector<std::string_view> keys{"I", "E", "A", "B", "P", "F", "S", "L", "C", "T", "U", "N"};
  if (slot)
    for (const std::string& name : slot->FClientExtName)
      if (!name.empty()) keys.push_back(name);
  return TPackKeyDeleter(keys);
}

void splitRowTextByExt(uint16_t scene, const std::string& text, std::string& extPart, std::string& dataPart) {
  // Both outputs are emptied before text is read, so neither may be the same string as text; the
  // callers here pass fresh locals for that reason.
  extPart.clear();
  dataPart.clear();
  if (text.empty()) return;
  int32_t table = g_database.getTableIndex(scene);
  auto append = [](std::string& part, std::string_view piece) {
    if (!part.empty()) part += '|';
    part += piece;
  };
  // A voucher's compact body is no packed text: it stays one data piece, byte for byte (a
  // memo's escaped bar leaves an empty piece, and its fields' letters are no field names).
  const size_t body = compactBodyStart(text);
  // Without a compact body the position is npos: the whole text is then treated as packed, and the
  // final append is skipped.
  const std::string_view packed = std::string_view(text).substr(0, body);
  for (const std::string& piece : splitKeepingBlocks(packed)) {
    if (piece.empty()) continue;
    size_t colon = piece.find(':');
    bool named = colon != std::string::npos && colon >= 1;
    // A piece with a colon is looked up by its lower-cased name, one without by its first
    // character in its own case.
    std::string key = named ? asciiLowerCase(piece.substr(0, colon)) : piece.substr(0, 1);
    if (!key.empty() && g_database.fieldIsExt(table, key)) {
      std::string pk = named ? g_database.fieldPacketKey(table, key) : std::string();
      // Only the name is replaced; the colon and value are kept. With a packet key "dp" for
      // "dept", "dept:7" becomes "dp:7". An unnamed piece has an empty pk and goes in as it is, so
      // substr never sees a missing colon.
      append(extPart, pk.empty() ? piece : pk + piece.substr(colon));
    } else {
      append(dataPart, piece);
    }
  }
  if (body != std::string::npos) append(dataPart, std::string_view(text).substr(body));
}

void setRowTexts(const TSceneSlotView* slot, TCashDataNode* row, const std::string& text) {
  if (!row) return;
  if (!slot) {
    // Without a slot there is no scene to divide by: the whole text becomes data text and
    // index_more keeps its earlier content.
    row->setData(text);
    return;
  }
  std::string ext, data;
  splitRowTextByExt(uint16_t(slot->FSceneIndex), text, ext, data);
  row->strValue.index_more = ext;
  row->setData(data);
}

bool repairAcCodeRowTexts(const TSceneSlotView* slot, TCashDataNode& row) {
  if (!slot || slot->FSceneIndex != cs_ac_code) return false;
  std::string text = row.strValue.index_more;
  // With an empty index_more the joined text starts with a bar; the splitter skips the empty piece
  // this produces.
  if (!row.strValue.data_json.empty()) text += "|" + row.strValue.data_json;
  if (text.empty()) return false;
  std::string ext, data;
  splitRowTextByExt(uint16_t(cs_ac_code), text, ext, data);
  // Leaving early when the division is already right keeps the row's flags and fetch stamp, which
  // setData would clear, and does not move the write counter.
  if (ext == row.strValue.index_more && data == row.strValue.data_json) return false;
  row.strValue.index_more = ext;
  row.setData(data);
  return true;
}

void applyPlusRowCode(uint16_t scene, TCashDataNode& row, const std::string& text) {
  if (!isPlusSceneByIndex(scene)) return;
  std::string code(TrimBlanks(rowFieldText(text, "C", "")));
  if (code.empty()) code = std::string(TrimBlanks(rowFieldText(text, "code", "")));
  // A text without a code leaves the stored one in place, so a partial text does not erase it.
  if (!code.empty()) row.strValue.level_code = code;
}

void copyRowFixedAssetFlag(TCashDataNode& row, const std::string& text) {
  std::string value = rowFieldText(text, "is_fixed_assets", "");
  if (value.empty()) value = rowFieldText(text, "fa", "");
  // An absent flag is not taken as a zero: the row keeps what it has.
  if (value.empty()) return;
  // The value is stored under both the short and the long name, so a lookup by either finds the
  // same one.
  setPackValue(row.strValue.index_more, "fa", value);
  setPackValue(row.strValue.index_more, "is_fixed_assets", value);
}
