/*
 * Rebuilds a voucher record from either of its two stored text forms. Each reader resets the
 * record, copies the header fields, sets the current line to 0 and then appends one line per
 * stored entry. The key text is a packed row whose lines sit in a JSON array; the compact text is
 * parsed elsewhere into numbered slots that are mapped here. Both share the helpers that turn an
 * account id into its serial and add an auxiliary item with its name, and these give 0 or an empty
 * name when no cache engine is set. The two differ in how they treat out-of-range numbers and the
 * debit or credit mark.
 */
#include "voucher/document_read.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cache/cash_engine.h"
#include "cache/voucher_keys.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/text_fields.h"
#include "voucher/document_compact.h"

namespace {

using json = nlohmann::ordered_json;

// Limits instead of wrapping: 3000000000 becomes 2147483647, where a bare cast would give a
// negative id.
int32_t clampInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Lines refer to accounts by serial; this serves texts that carry only the id. It gives 0, which
// means no account, for an id below 1 or without an engine.
uint64_t accountSerialOf(int32_t codeId) {
  TCashData* engine = g_cashData.load();
  return engine && codeId > 0 ? engine->Id2ClientSn(cs_ac_code, codeId) : 0;
}

std::string itemNameOf(int32_t itemId) {
  TCashData* engine = g_cashData.load();
  return engine ? engine->views().getKeyValue(cs_ac_account_item, "id", std::to_string(itemId), "text") : std::string();
}

// The item comes from the pool and belongs to the line's list once added. Only the ids are stored
// in the text, so the name is looked up anew at each load.
void addDim(TFenLu& line, int32_t group, int32_t item) {
  PTDimAccount d = takeDimAccountFromPool();
  d->dim_grounp_id = group;
  d->dim_id = item;
  d->name = itemNameOf(item);
  line.dim_item.Add(d);
}

// The array at the start of the text; a tail after it (the key text's closing "}") is left.
bool parseFenLuArray(const std::string& text, json& out) {
  // Reading from a stream stops after the first JSON value; json::parse would refuse the text
  // because of its tail.
  std::istringstream in(text);
  try {
    in >> out;
  } catch (const json::exception&) {
    return false;
  }
  return out.is_array();
}

void readKeyTextLine(TFenLu& line, const json& o) {
  TFenLuBase& b = line.b;
  b.flag = true;
  b.id = getJsonInt(&o, "jf", 0);
  line.memo = getJsonText(&o, "jh", "");
  b.code_sn = uint64_t(getJsonInt64Ex(&o, "jx", 0));
  // The serial wins; the account id in "jg" is used only when the line has none.
  if (b.code_sn == 0) {
    const int32_t codeId = getJsonInt(&o, "jg", 0);
    if (codeId > 0) b.code_sn = accountSerialOf(codeId);
  }
  const int64_t amount = getJsonInt64(&o, "jj", 0);
  // Only 2 means credit. With "jj" 10000, a "jk" of 2 fills money_64_D, and any other or missing
  // mark fills money_64_J.
  if (getJsonInt(&o, "jk", 0) == 2)
    b.money_64_D = amount;
  else
    b.money_64_J = amount;
  b.cash_item_id = getJsonInt(&o, "jl", 0);
  line.tick_no = getJsonText(&o, "jm", "");
  line.tick_time = getJsonText(&o, "jn", "");
  b.goods_num = getJsonInt64(&o, "jo", 0);
  b.goods_price = getJsonInt64(&o, "jp", 0);
  b.person = getJsonInt(&o, "jq", 0);
  b.coustomer = getJsonInt(&o, "jr", 0);
  b.department = getJsonInt(&o, "js", 0);
  b.supplier = getJsonInt(&o, "jt", 0);
  b.depreciation_years = getJsonInt(&o, "jy", 0);
  line.asset_name = getJsonText(&o, "jz", "");
  b.fa_ledger_id = getJsonInt(&o, "fa", 0);
  b.cashier_label = uint8_t(getJsonInt(&o, "ju", 0));
  // A missing "jv", or one that is not an array, leaves the line without auxiliary items.
  const auto dims = o.find("jv");
  if (dims != o.end() && dims->is_array())
    for (const json& d : *dims) addDim(line, getJsonInt(&d, "gid", 0), getJsonInt(&d, "did", 0));
}

}  // namespace

// Has no failure result: a missing field reads as 0 or an empty text, so a caller that must know
// whether a voucher was found has to look at the record, for example at its id.
void loadDocumentFromKeyText(TDocumentData& doc, const std::string& text, std::string* heRaw) {
  doc.init();
  const std::vector<std::string> f = splitPackRow(text);
  auto num = [&f](const char* key) { return getPackIntInArr(f, key, 0); };
  auto num64 = [&f](const char* key) { return TextToInt64Def(getPackValueInArr(f, key, ""), 0); };
  // Limits to the byte's range: 300 becomes 255 and -1 becomes 0.
  auto byteOf = [&](const char* key) { return uint8_t(std::clamp<int64_t>(num64(key), 0, 255)); };
  auto textOf = [&f](const char* key) { return getPackValueInArr(f, key, ""); };
  doc.id = num("I");
  doc.year = uint16_t(std::clamp<int64_t>(num64("ha"), 0, 65535));
  doc.month = byteOf("hb");
  doc.document_pzzid = num("hc");
  doc.document_no = num("hd");
  doc.tick_count = num("he");
  doc.time_write = textOf("hf");
  doc.person_write = num("hg");
  doc.person_verify = num("hh");
  doc.time_verify = textOf("hi");
  doc.person_cashier = num("hj");
  doc.time_cashier = textOf("hk");
  doc.need_cashier = byteOf("hl");
  doc.person_account = num("hm");
  doc.time_account = textOf("hn");
  doc.account_document_id = num("ho");
  doc.total_debit_side = num64("hp");
  doc.total_credit_side = num64("hq");
  doc.exist_cash = byteOf("hr");
  doc.document_type = byteOf("ht");
  doc.status = byteOf("hu");
  doc.status_info = textOf("hw");
  // In the header "jx" is the verified mark, while inside a line the same key is the account
  // serial.
  doc.isverifyed = byteOf("jx");
  doc.is_summary = byteOf("hx");
  doc.model_name = textOf("ja");
  doc.document_copy_id = num("hz");
  doc.updated_at = textOf("A");
  // tick_count is 0 both for a missing "he" and for "0"; the raw text lets the caller tell them
  // apart.
  if (heRaw) *heRaw = textOf("he");

  json lines;
  // The header fields stay filled when this returns early.
  if (!parseFenLuArray(textOf("fenlu"), lines)) return;
  doc.fenluIndex = 0;
  for (const json& o : lines) readKeyTextLine(*doc.addFenLu(), o);
}

bool loadDocumentFromNewAText(TDocumentData& doc, const std::string& text) {
  doc.init();
  TVoucherNewADoc v;
  if (!parseVoucherNewAText(text, v)) return false;
  // Gives the slot number of each header field; numbers and texts lie in two separate arrays, so a
  // slot is valid only for its own one.
  const TVoucherHeaderSlots& h = voucherHeaderSlots();
  auto num = [&v](int slot) { return v.num[size_t(slot)]; };
  auto int32At = [&](int slot) { return clampInt32(num(slot)); };
  // Out-of-range values become 0 here, not the nearest limit: a month of 300 gives 0, where the
  // key text reader gives 255.
  auto inRange = [&](int slot, int64_t hi) { return num(slot) >= 0 && num(slot) <= hi ? num(slot) : 0; };
  doc.id = int32At(h.id);
  doc.year = uint16_t(inRange(h.year, 65535));
  doc.month = uint8_t(inRange(h.month, 255));
  doc.document_pzzid = int32At(h.document_pzzid);
  doc.document_no = int32At(h.document_no);
  doc.document_client_no = int32At(h.document_client_no);
  doc.tick_count = int32At(h.tick_count);
  doc.time_write = v.txt[size_t(h.time_write)];
  doc.person_write = int32At(h.person_write);
  doc.person_verify = int32At(h.person_verify);
  doc.time_verify = v.txt[size_t(h.time_verify)];
  doc.person_cashier = int32At(h.person_cashier);
  doc.time_cashier = v.txt[size_t(h.time_cashier)];
  doc.need_cashier = int32At(h.need_cashier);
  doc.person_account = int32At(h.person_account);
  doc.time_account = v.txt[size_t(h.time_account)];
  doc.account_document_id = int32At(h.account_document_id);
  // The totals are 64-bit in the record as well, so they are taken whole, without the 32-bit
  // limit.
  doc.total_debit_side = num(h.total_debit_side);
  doc.total_credit_side = num(h.total_credit_side);
  doc.exist_cash = int32At(h.exist_cash);
  doc.document_type = int32At(h.document_type);
  doc.status = int32At(h.status);
  doc.status_info = v.txt[size_t(h.status_info)];
  doc.isverifyed = uint8_t(inRange(h.isverifyed, 255));
  doc.status_cashier = int32At(h.status_cashier);
  doc.is_summary = int32At(h.is_summary);
  doc.model_name = v.txt[size_t(h.model_name)];
  doc.document_copy_id = int32At(h.document_copy_id);
  // The time is a number in this form and a text in the record; 0 counts as not given and leaves
  // the field as the reset made it.
  if (num(h.updated_at) != 0) doc.updated_at = std::to_string(num(h.updated_at));

  doc.fenluIndex = 0;
  for (const TVoucherNewAEntry& e : v.entry) {
    TFenLu& line = *doc.addFenLu();
    TFenLuBase& b = line.b;
    b.flag = true;
    b.id = clampInt32(e.num[kEntryI]);
    line.memo = e.txt[kEntryG];
    if (e.num[kEntryCodeSn] > 0) b.code_sn = uint64_t(e.num[kEntryCodeSn]);
    // Keeps the account id on the line too, which the key text reader does not do. The id supplies
    // the serial only if the entry brought none.
    if (e.num[kEntryR] > 0) {
      b.code_id = clampInt32(e.num[kEntryR]);
      if (b.code_sn == 0) b.code_sn = accountSerialOf(b.code_id);
    }
    // The mark must be 1 for debit or 2 for credit; with another value the entry's amount is not
    // taken over, unlike in the key text, where all but 2 is debit.
    if (e.num[kEntryZ] == 1) b.money_64_J = e.num[kEntryJ];
    if (e.num[kEntryZ] == 2) b.money_64_D = e.num[kEntryJ];
    b.cash_item_id = clampInt32(e.num[kEntryCashItem]);
    b.fa_ledger_id = clampInt32(e.num[kEntryFaLedger]);
    b.depreciation_years = clampInt32(e.num[kEntryDepreciation]);
    line.tick_no = e.txt[kEntryTickNo];
    line.tick_time = e.txt[kEntryTickTime];
    line.asset_name = e.txt[kEntryAsset];
    b.goods_num = e.num[kEntryGoodsNum];
    b.goods_price = e.num[kEntryGoodsPrice];
    if (e.num[kEntryCashier] >= 0 && e.num[kEntryCashier] <= 255) b.cashier_label = uint8_t(e.num[kEntryCashier]);
    for (const TVoucherNewAAux& a : e.aux) {
      // Negative kinds name the four fixed fields, with the same numbers as lineAuxItems in the
      // printing code. A positive kind is a group id and becomes an item of its own; 0 and other
      // negative kinds are skipped.
      switch (a.kind) {
        case -4: b.coustomer = clampInt32(a.item); break;
        case -3: b.supplier = clampInt32(a.item); break;
        case -2: b.person = clampInt32(a.item); break;
        case -1: b.department = clampInt32(a.item); break;
        default:
          if (a.kind > 0) addDim(line, a.kind, clampInt32(a.item));
      }
    }
  }
  return true;
}
