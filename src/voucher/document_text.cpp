#include "voucher/document_text.h"

#include <charconv>
#include <limits>

#include "cache/cash_engine.h"
#include "cache/views/doc_rows.h"
#include "cache/voucher_keys.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "voucher/document_compact.h"

namespace {

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendUInt(std::string& out, uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string intText(int64_t v) {
  std::string s;
  appendInt(s, v);
  return s;
}

// ---- key text ----

void keyNumber(std::string& out, std::string_view key, int64_t value) {
  out += key;
  appendInt(out, value);
}

// A JSON member; first tells whether a comma goes before it.
void jsonKey(std::string& out, bool& first, std::string_view key) {
  if (!first) out += ',';
  first = false;
  out += '"';
  out += key;
  out += "\":";
}

void jsonNumber(std::string& out, bool& first, std::string_view key, int64_t value) {
  jsonKey(out, first, key);
  appendInt(out, value);
}

void jsonString(std::string& out, bool& first, std::string_view key, std::string_view value) {
  jsonKey(out, first, key);
  out += '"';
  out += jsonEscapeText(value, jsc_packed);
  out += '"';
}

}  // namespace

// ---- number texts ----

std::string documentNoText(const TDocumentData& doc) {
  const int32_t n = doc.document_no > 0 ? doc.document_no : doc.document_client_no;
  if (n <= 0) return "[未编号]";
  TCashData* engine = g_cashData.load();
  return docPadNumber(n, engine ? engine->configByte("ac_book_documentNoLength", 4) : 4);
}

std::string documentWordNoText(const TDocumentData& doc) {
  std::string word;
  if (doc.document_pzzid > 0)
    if (TCashData* engine = g_cashData.load()) word = docWordText(*engine, doc.document_pzzid, true);
  const std::string no = documentNoText(doc) + "号";
  return word.empty() ? no : word + "字第" + no;
}

std::string documentDumpText(const TDocumentData& doc) {
  const std::string nl = "\r\n";
  std::string s = "[" + intText(doc.id) + "]" + nl + "??????" + documentWordNoText(doc);
  if (doc.document_no <= 0) s += "(??" "?)";  // split: "??)" would be a trigraph
  s += nl + "???????" + intText(doc.year) + "??" + intText(doc.month) + "??";
  s += nl + "?????????" + intText(doc.tick_count) + "   ?????" + doc.time_write + "  ?????" +
       intText(doc.person_write);
  s += nl + "?锟斤拷??" + intText(doc.total_debit_side) + "   ??????" + intText(doc.total_credit_side);
  s += nl + "?????????" + intText(doc.fenluIndex);
  s += nl + "?????????????" + (doc.exist_cash == 1 ? "????" : "??????");
  s += nl + "?????" +
       (doc.status == 1 || doc.status == 2 ? "  ?????" : doc.status == 3 ? "  ????" : "  锟斤拷????") +
       (doc.is_summary == 1 ? "  ?????" : "  锟斤拷????");
  s += nl + "?????????" + doc.updated_at;
  const int32_t count = doc.fenLuCount();
  s += nl + "???" + intText(count) + "??" "=========";
  for (int32_t i = 0; i < count; ++i) {
    s += nl + "??" + intText(i + 1) + "???????";
    if (PTFenLu line = doc.fenLuAt(i)) s += nl + line->asString();
  }
  return s;
}

// ---- key text ----

std::string keyTextHeaderValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '|': out += "｜"; break;
      case '"': out += "”"; break;
      case '`': out += "｀"; break;
      case '(': out += "（"; break;
      case ')': out += "）"; break;
      case '[': out += "【"; break;
      case ']': out += "】"; break;
      case '{': out += "｛"; break;
      case '}': out += "｝"; break;
      case '<': out += "＜"; break;
      default: out += c;
    }
  }
  return out;
}

std::string fenLuToJson(const TFenLu& line, bool onlyFlagged) {
  const TFenLuBase& b = line.b;
  if (onlyFlagged && !b.flag) return {};
  std::string out = "{";
  bool first = true;
  if (b.id > 0) jsonNumber(out, first, "jf", b.id);
  if (!line.memo.empty()) jsonString(out, first, "jh", line.memo);
  if (b.code_sn != 0) {
    jsonKey(out, first, "jx");
    appendUInt(out, b.code_sn);
  }
  if ((b.money_64_J != 0) != (b.money_64_D != 0)) {
    jsonNumber(out, first, "jj", b.money_64_J != 0 ? b.money_64_J : b.money_64_D);
    jsonNumber(out, first, "jk", b.money_64_J != 0 ? 1 : 2);
  }
  if (b.cash_item_id > 0) jsonNumber(out, first, "jl", b.cash_item_id);
  if (!line.tick_no.empty()) {
    jsonString(out, first, "jm", textToFullWidth(line.tick_no));
    if (!line.tick_time.empty()) jsonString(out, first, "jn", textToFullWidth(line.tick_time));
  }
  // A red reversal's negative quantity is kept like any other.
  if (b.goods_num != 0) jsonNumber(out, first, "jo", b.goods_num);
  if (b.goods_price != 0) jsonNumber(out, first, "jp", b.goods_price);
  if (b.person > 0) jsonNumber(out, first, "jq", b.person);
  if (b.coustomer > 0) jsonNumber(out, first, "jr", b.coustomer);
  if (b.department > 0) jsonNumber(out, first, "js", b.department);
  if (b.supplier > 0) jsonNumber(out, first, "jt", b.supplier);
  if (b.cashier_label != 0) jsonNumber(out, first, "ju", b.cashier_label);
  if (b.depreciation_years > 0) jsonNumber(out, first, "jy", b.depreciation_years);
  if (!line.asset_name.empty()) jsonString(out, first, "jz", textToFullWidth(line.asset_name));
  if (b.fa_ledger_id > 0) jsonNumber(out, first, "fa", b.fa_ledger_id);
  const std::vector<TDimAccount> dims = line.dims();
  if (!dims.empty()) {
    jsonKey(out, first, "jv");
    out += '[';
    for (size_t i = 0; i < dims.size(); ++i) {
      if (i) out += ',';
      out += "{\"gid\":";
      appendInt(out, dims[i].dim_grounp_id);
      out += ",\"did\":";
      appendInt(out, dims[i].dim_id);
      out += '}';
    }
    out += ']';
  }
  if (first) return {};
  out += '}';
  return out;
}

std::string documentKeyText(const TDocumentData& doc, int32_t shopId, bool onlyFlagged) {
  std::string out;
  out.reserve(160 + size_t(doc.fenLuCount()) * 96);
  keyNumber(out, "shop_id:", shopId);
  keyNumber(out, "|year:", doc.year);
  keyNumber(out, "|ha:", doc.year);
  keyNumber(out, "|hb:", doc.month);
  keyNumber(out, "|hc:", doc.document_pzzid);
  out += "|hf:" + keyTextHeaderValue(doc.time_write);
  keyNumber(out, "|hg:", doc.person_write);
  if (doc.document_no > 0) keyNumber(out, "|hd:", doc.document_no);
  if (doc.document_client_no > 0) keyNumber(out, "|hdc:", doc.document_client_no);
  if (doc.status > 0) keyNumber(out, "|hu:", doc.status);
  if (!doc.status_info.empty()) out += "|hw:" + keyTextHeaderValue(doc.status_info);
  if (doc.tick_count > 0) keyNumber(out, "|he:", doc.tick_count);
  if (doc.person_verify > 0) keyNumber(out, "|hh:", doc.person_verify);
  if (!doc.time_verify.empty()) out += "|hi:" + keyTextHeaderValue(doc.time_verify);
  if (doc.person_cashier > 0) keyNumber(out, "|hj:", doc.person_cashier);
  if (!doc.time_cashier.empty()) out += "|hk:" + keyTextHeaderValue(doc.time_cashier);
  if (doc.person_account > 0) keyNumber(out, "|hm:", doc.person_account);
  if (!doc.time_account.empty()) out += "|hn:" + keyTextHeaderValue(doc.time_account);
  if (doc.total_debit_side != 0) keyNumber(out, "|hp:", doc.total_debit_side);
  if (doc.total_credit_side != 0) keyNumber(out, "|hq:", doc.total_credit_side);
  if (!doc.model_name.empty()) out += "|ja:" + keyTextHeaderValue(doc.model_name);
  if (doc.document_copy_id > 0) keyNumber(out, "|hz:", doc.document_copy_id);
  out += "|fenlu:[";
  bool first = true;
  PTFenLu line = nullptr;
  for (int32_t i = 0; doc.fenlu.TryGetItem(i, line); ++i) {
    if (!line) continue;
    const std::string json = fenLuToJson(*line, onlyFlagged);
    if (json.empty()) continue;
    if (!first) out += ',';
    first = false;
    out += json;
  }
  out += "]}";
  return out;
}

// ---- letter texts ----

std::string fenLuLetterText(const TFenLu& line) {
  const TFenLuBase& b = line.b;
  if (!b.flag) return {};
  std::string out;
  auto field = [&out](char key, int64_t value) {
    out += key;
    appendInt(out, value);
    out += ',';
  };
  if (b.id > 0) field('a', b.id);
  if (!line.memo.empty()) out += "b" + encodeSpecialChars(line.memo) + ",";
  if (b.code_sn != 0) {
    out += 'c';
    appendUInt(out, b.code_sn);
    out += ',';
  }
  if (b.money_64_J != 0) field('d', b.money_64_J);
  if (b.money_64_D != 0) field('e', b.money_64_D);
  if (b.cash_item_id > 0) field('f', b.cash_item_id);
  if (!line.tick_no.empty()) out += "g" + encodeSpecialChars(line.tick_no) + ",";
  if (!line.tick_time.empty()) out += "h" + line.tick_time + ",";
  if (b.goods_num != 0) field('i', b.goods_num);
  if (b.goods_price > 0) field('j', b.goods_price);
  if (b.person > 0) field('k', b.person);
  if (b.coustomer > 0) field('l', b.coustomer);
  if (b.department > 0) field('m', b.department);
  if (b.supplier > 0) field('n', b.supplier);
  if (b.cashier_label != 0) field('o', b.cashier_label);
  const std::vector<TDimAccount> dims = line.dims();
  if (!dims.empty()) {
    out += 'z';
    for (const TDimAccount& d : dims) out += "(" + intText(d.dim_grounp_id) + " " + intText(d.dim_id) + ")";
  }
  return out;
}

std::string documentLetterText(const TDocumentData& doc) {
  std::string out;
  auto number = [&out](char key, int64_t value) {
    out += key;
    appendInt(out, value);
    out += ',';
  };
  auto text = [&out](char key, const std::string& value) {
    if (value.empty()) return;
    out += key;
    out += value;
    out += ',';
  };
  if (doc.id > 0) number('a', doc.id);
  if (doc.year != 0) number('b', doc.year);
  if (doc.month != 0) number('c', doc.month);
  if (doc.document_pzzid > 0) number('d', doc.document_pzzid);
  if (doc.tick_count > 0) number('e', doc.tick_count);
  text('f', doc.time_write);
  if (doc.person_write > 0) number('g', doc.person_write);
  if (doc.person_verify > 0) number('h', doc.person_verify);
  text('i', doc.time_verify);
  if (doc.person_cashier > 0) number('j', doc.person_cashier);
  text('k', doc.time_cashier);
  if (doc.person_account > 0) number('l', doc.person_account);
  text('m', doc.time_account);
  text('n', doc.model_name);
  if (doc.document_no > 0) number('o', doc.document_no);
  std::string lines;
  bool any = false;
  PTFenLu line = nullptr;
  for (int32_t i = 0; doc.fenlu.TryGetItem(i, line); ++i) {
    if (!line || !line->b.flag) continue;
    if (any) lines += '|';
    any = true;
    lines += fenLuLetterText(*line);
  }
  if (any) out += "z" + lines + ",";
  return out;
}

// ---- compact text ----

const TVoucherHeaderSlots& voucherHeaderSlots() {
  static const TVoucherHeaderSlots s = {
      voucherNewAKeySlot("updated_at"),        voucherNewAKeySlot("client_sn"),
      voucherNewAKeySlot("status"),            voucherNewAKeySlot("id"),
      voucherNewAKeySlot("month"),             voucherNewAKeySlot("document_type"),
      voucherNewAKeySlot("person_write"),      voucherNewAKeySlot("year"),
      voucherNewAKeySlot("document_pzzid"),    voucherNewAKeySlot("document_no"),
      voucherNewAKeySlot("time_write"),        voucherNewAKeySlot("total_debit_side"),
      voucherNewAKeySlot("total_credit_side"), voucherNewAKeySlot("tick_count"),
      voucherNewAKeySlot("person_verify"),     voucherNewAKeySlot("time_verify"),
      voucherNewAKeySlot("person_cashier"),    voucherNewAKeySlot("time_cashier"),
      voucherNewAKeySlot("need_cashier"),      voucherNewAKeySlot("person_account"),
      voucherNewAKeySlot("time_account"),      voucherNewAKeySlot("account_document_id"),
      voucherNewAKeySlot("exist_cash"),        voucherNewAKeySlot("status_cashier"),
      voucherNewAKeySlot("isverifyed"),        voucherNewAKeySlot("status_info"),
      voucherNewAKeySlot("is_summary"),        voucherNewAKeySlot("document_copy_id"),
      voucherNewAKeySlot("model_name"),        voucherNewAKeySlot("document_client_no")};
  return s;
}

std::string documentToVoucherNewAText(const TDocumentData& doc, uint64_t clientSn) {
  const TVoucherHeaderSlots& h = voucherHeaderSlots();
  TVoucherNewADoc v;
  InitVoucherNewADoc(v, false);
  v.num[size_t(h.updated_at)] = TextToInt64Def(doc.updated_at, 0);
  if (clientSn >= 1 && clientSn <= uint64_t(std::numeric_limits<int64_t>::max()))
    v.num[size_t(h.client_sn)] = int64_t(clientSn);
  v.num[size_t(h.status)] = doc.status;
  v.num[size_t(h.id)] = doc.id;
  v.num[size_t(h.month)] = doc.month;
  v.num[size_t(h.document_type)] = doc.document_type;
  v.num[size_t(h.person_write)] = doc.person_write;
  v.num[size_t(h.year)] = doc.year;
  v.num[size_t(h.document_pzzid)] = doc.document_pzzid;
  v.num[size_t(h.document_no)] = doc.document_no;
  v.txt[size_t(h.time_write)] = doc.time_write;
  v.num[size_t(h.total_debit_side)] = doc.total_debit_side;
  v.num[size_t(h.total_credit_side)] = doc.total_credit_side;
  v.num[size_t(h.tick_count)] = doc.tick_count;
  v.num[size_t(h.person_verify)] = doc.person_verify;
  v.txt[size_t(h.time_verify)] = doc.time_verify;
  v.num[size_t(h.person_cashier)] = doc.person_cashier;
  v.txt[size_t(h.time_cashier)] = doc.time_cashier;
  v.num[size_t(h.need_cashier)] = doc.need_cashier;
  v.num[size_t(h.person_account)] = doc.person_account;
  v.txt[size_t(h.time_account)] = doc.time_account;
  v.num[size_t(h.account_document_id)] = doc.account_document_id;
  v.num[size_t(h.exist_cash)] = doc.exist_cash;
  v.num[size_t(h.status_cashier)] = doc.status_cashier;
  v.num[size_t(h.isverifyed)] = doc.isverifyed;
  v.txt[size_t(h.status_info)] = doc.status_info;
  v.num[size_t(h.is_summary)] = doc.is_summary;
  v.num[size_t(h.document_copy_id)] = doc.document_copy_id;
  v.txt[size_t(h.model_name)] = doc.model_name;
  v.num[size_t(h.document_client_no)] = doc.document_client_no;

  PTFenLu line = nullptr;
  int32_t written = 0;
  for (int32_t i = 0; doc.fenlu.TryGetItem(i, line); ++i) {
    if (!line || !line->b.flag) continue;
    const TFenLuBase& b = line->b;
    TVoucherNewAEntry& e = v.entry[size_t(AddVoucherNewAEntry(v, false))];
    e.num[kEntryW] = ++written;
    e.num[kEntryI] = b.id;
    e.txt[kEntryG] = line->memo;
    if (b.code_id > 0)
      e.num[kEntryR] = b.code_id;
    else if (b.code_sn >= 1 && b.code_sn <= uint64_t(std::numeric_limits<int64_t>::max()))
      e.num[kEntryCodeSn] = int64_t(b.code_sn);
    const bool credit = b.money_64_D != 0 && b.money_64_J == 0;
    e.num[kEntryJ] = credit ? b.money_64_D : b.money_64_J;
    e.num[kEntryZ] = credit ? 2 : 1;
    e.num[kEntryCashItem] = b.cash_item_id;
    e.txt[kEntryTickNo] = line->tick_no;
    e.txt[kEntryTickTime] = line->tick_time;
    e.num[kEntryGoodsNum] = b.goods_num;
    e.num[kEntryGoodsPrice] = b.goods_price;
    e.num[kEntryDepreciation] = b.depreciation_years;
    e.txt[kEntryAsset] = line->asset_name;
    e.num[kEntryFaLedger] = b.fa_ledger_id;
    e.num[kEntryCashier] = b.cashier_label;
    auto aux = [&e](int32_t kind, int64_t item) {
      if (item > 0) e.aux.push_back({kind, item});
    };
    aux(-1, b.department);
    aux(-2, b.person);
    aux(-3, b.supplier);
    aux(-4, b.coustomer);
    for (const TDimAccount& d : line->dims()) aux(d.dim_grounp_id, d.dim_id);
  }
  return EncodeVoucherNewA(v, false);
}
