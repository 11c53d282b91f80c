/*
 * Answers questions about an account and an entry line for fixed assets, and does the
 * scaled-integer arithmetic for quantities and prices. Account fields are read by id from the
 * cache. The test for a fixed-asset account climbs the parent chain with them, and the line tests
 * add the signs of the two amounts. Nothing is kept between calls. Without the cache engine the
 * lookups give empty text, 0 or false.
 */
#include "voucher/document_fields.h"

#include "cache/cash_engine.h"
#include "cache/schema.h"
#include "cache/views/cash_data_views.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "script/fa_trace.h"

namespace {

std::string keyValue(int32_t id, const std::string& field) {
  TCashDataViews* views = g_cashDataViews.load();
  return views ? views->getKeyValue(cs_ac_code, "id", std::to_string(id), field) : std::string();
}

bool simpleDepOn() {
  TCashData* e = g_cashData.load();
  return e && e->shopUseSimpleFaDep();
}

}  // namespace

// The number 1 at the given places: 2 gives 100. From 19 places on it does not fit and 0 comes
// back, so callers check for a value above 0.
int64_t scaledOne(int32_t places) {
  int64_t v = 1;
  for (int32_t i = 0; i < places; ++i)
    if (__builtin_mul_overflow(v, int64_t(10), &v)) return 0;
  return v;
}

// For example, 5000 at 2 places divided by 4 at 0 places is 12.5, stored as 1250 at 2 places. When
// this returns false, out keeps its old value.
bool scaledQuotient(int64_t dividend, int32_t dividendPlaces, int64_t divisor, int32_t divisorPlaces,
                    int32_t resultPlaces, int64_t& out) {
  // The decimal division leaves the dividend as it is for a zero divisor: that would store an
  // amount as a price.
  if (divisor == 0) return false;
  out = TBigNumber::New(dividend, dividendPlaces)->division(divisor, divisorPlaces)->asInt64(resultPlaces);
  return true;
}

std::string acCodeFieldText(int32_t id, const std::string& field) {
  if (id <= 0) return {};
  TCashData* e = g_cashData.load();
  if (!e) return {};
  const TCashDataNode row = e->getCashIndexExByID(cs_ac_code, id, true);
  if (row.d.base.id <= 0) return {};
  std::string v;
  // The first source with a non-empty value wins. An extension field is asked of the view before
  // the row's data_json, other fields the other way round, and index_more comes last for both.
  const bool ext = g_database.fieldIsExt(cs_ac_code, field);
  if (ext) v = keyValue(id, field);
  if (v.empty()) v = getPackValue(row.strValue.data_json, field, "");
  if (v.empty() && !ext) v = keyValue(id, field);
  if (v.empty()) v = getPackValue(row.strValue.index_more, field, "");
  return v;
}

int32_t acCodeFieldInt(int32_t id, const std::string& field) {
  return TextToInt32Def(TrimBlanks(acCodeFieldText(id, field)), 0);
}

bool faAcCodeLookup(int32_t id, int32_t& parentId, int32_t& kind, std::string& code) {
  if (id <= 0) return false;
  TCashData* e = g_cashData.load();
  if (!e) return false;
  const TCashDataNode row = e->getCashIndexExByID(cs_ac_code, id, true);
  if (row.d.base.id <= 0) return false;
  kind = acCodeFieldInt(id, "is_fixed_assets");
  code = acCodeFieldText(id, "code");
  parentId = row.d.level.parent_id;
  // The row's level data may hold no parent; the parent_id field is then tried, so the climb can
  // go on.
  if (parentId <= 0) parentId = TextToInt32Def(TrimBlanks(acCodeFieldText(id, "parent_id")), 0);
  return true;
}

bool isFixedAssetCode(int32_t id) {
  if (!simpleDepOn()) return false;
  return faCodeChainIsFixedAsset(id, [](int32_t i, int32_t& parent, int32_t& kind, std::string& text) {
    return faAcCodeLookup(i, parent, kind, text);
  });
}

bool isFixedAssetDebitLine(int32_t id, const TFenLu* line) {
  return line && line->b.money_64_J > 0 && isFixedAssetCode(id);
}

bool isFaDecreaseLine(int32_t id, const TFenLu* line) {
  return line && isFixedAssetCode(id) && faIsDecreaseEntry(line->b.money_64_J, line->b.money_64_D);
}

bool faLineTouchesKind(int32_t id, const TFenLu* line) {
  return line && simpleDepOn() &&
         faEntryTouchesKind(acCodeFieldInt(id, "is_fixed_assets"), line->b.money_64_J, line->b.money_64_D);
}

bool isFaLedgerLine(int32_t id, const TFenLu* line) { return isFaDecreaseLine(id, line) || faLineTouchesKind(id, line); }

void fillFaNumAndPrice(TFenLu* line, int32_t id, uint8_t numberPlaces, uint8_t moneyPlaces) {
  if (!isFixedAssetDebitLine(id, line)) return;
  TFenLuBase& b = line->b;
  // Values already on the line are kept; a debit of 6000.00 with neither gets quantity 1 and price
  // 6000.00.
  if (b.goods_num <= 0) b.goods_num = scaledOne(numberPlaces);
  const int64_t debit = b.money_64_J < 0 ? -b.money_64_J : b.money_64_J;
  if (b.goods_num > 0 && debit > 0 && b.goods_price <= 0)
    scaledQuotient(debit, moneyPlaces, b.goods_num, numberPlaces, moneyPlaces, b.goods_price);
}

int32_t findFaLedgerForLine(const TDocumentData& doc, const TFenLu* line) {
  if (!line || !faIsNegativeDebit(line->b.money_64_J)) return 0;
  const int64_t amount = faDecreaseAmount(line->b.money_64_J, line->b.money_64_D);
  // A ledger set on the line wins over searching. After it come the traces by line id, first with
  // the copied voucher and then with 0, and last a unique match by year and amount. 0 means none
  // was found.
  if (line->b.fa_ledger_id > 0) return line->b.fa_ledger_id;
  TCashData* e = g_cashData.load();
  if (!e) return 0;
  int32_t ledger = 0;
  if (line->b.id > 0) {
    if (doc.document_copy_id > 0) ledger = e->faFindLedgerByTrace("doc", doc.document_copy_id, line->b.id, doc.year);
    if (ledger <= 0) ledger = e->faFindLedgerByTrace("doc", 0, line->b.id, doc.year);
  }
  if (ledger <= 0) ledger = e->faFindUniqueLedgerByDoc(doc.document_copy_id, doc.year, amount);
  return ledger > 0 ? ledger : 0;
}
