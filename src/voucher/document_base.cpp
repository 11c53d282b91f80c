/*
 * Recycles documents, their lines and the lines' dimension items through the pools in the global
 * DocumentPool, and clears, copies and prints them. A document borrows its lines, and a line
 * borrows its items. Clearing goes down that chain and hands the borrowed objects back; copying
 * clears the target, then borrows fresh objects and fills them. SetUpDocumentPool must run before
 * anything is borrowed. Clearing and destruction also work after a pool is finalized: they then
 * drop the pointers without following them.
 */
#include "voucher/document_base.h"

template class TVekArray<PTDimAccount>;
template class TVekArray<PTFenLu>;
template class TVekArray<PTDocumentData>;
template class TVekPool<PTDimAccount>;
template class TVekPool<PTFenLu>;
template class TVekPool<PTDocumentData>;

TDocuemntPool DocumentPool;

namespace {

// A live array stands for a pool that can still take objects back.
template <typename T>
bool poolLive(TVekPool<T>& pool) {
  return pool.FArray.IsLive();
}

}  // namespace

// There is no live check here, unlike in the return functions, so the pool must be set up first.
PTFenLu takeFenLuFromPool() { return DocumentPool.FPoolFenLu.getOnePointer(); }
PTDimAccount takeDimAccountFromPool() { return DocumentPool.FPoolDimAccount.getOnePointer(); }

// Does nothing for null or once the pool is finalized, when the pointer may already refer to a
// freed line.
void returnFenLuToPool(PTFenLu line) {
  if (line && poolLive(DocumentPool.FPoolFenLu)) DocumentPool.FPoolFenLu.returnOnePointer(line);
}

void returnDimAccountToPool(PTDimAccount item) {
  if (item && poolLive(DocumentPool.FPoolDimAccount)) DocumentPool.FPoolDimAccount.returnOnePointer(item);
}

// Gives each pool its callbacks to create, reset and free an object. The free callbacks take the
// pointer by reference and null it, so the pool's slot holds no dangling address.
void SetUpDocumentPool() {
  TDocuemntPool& p = DocumentPool;
  p.FPoolTDocumentData.Initialize(sl_small);
  p.FPoolTDocumentData.SetCreateNewProc([] { return new TDocumentData(); });
  p.FPoolTDocumentData.SetClearItemDataProc([](PTDocumentData& d) {
    if (d) d->init();
  });
  p.FPoolTDocumentData.SetFreeItemProc([](PTDocumentData& d) {
    delete d;
    d = nullptr;
  });
  p.FPoolDimAccount.Initialize(sl_small);
  p.FPoolDimAccount.SetCreateNewProc([] { return new TDimAccount(); });
  // Assigning a fresh value is enough, as an item borrows nothing from another pool; lines and
  // documents need init to hand back what they hold.
  p.FPoolDimAccount.SetClearItemDataProc([](PTDimAccount& a) {
    if (a) *a = TDimAccount();
  });
  p.FPoolDimAccount.SetFreeItemProc([](PTDimAccount& a) {
    delete a;
    a = nullptr;
  });
  p.FPoolFenLu.Initialize(sl_small);
  p.FPoolFenLu.SetCreateNewProc([] { return new TFenLu(); });
  p.FPoolFenLu.SetClearItemDataProc([](PTFenLu& f) {
    if (f) f->init();
  });
  p.FPoolFenLu.SetFreeItemProc([](PTFenLu& f) {
    delete f;
    f = nullptr;
  });
}

// The order follows the borrowing: a deleted document returns its lines, and a deleted line
// returns its items, so each pool closes after the one whose objects give back to it.
void TearDownDocumentPool() {
  DocumentPool.FPoolTDocumentData.Finalize();
  DocumentPool.FPoolFenLu.Finalize();
  DocumentPool.FPoolDimAccount.Finalize();
}

// ---- TFenLu ----

TFenLu::TFenLu() { dim_item.Initialize(); }

// init must come first, while dim_item can still be walked to return its items.
TFenLu::~TFenLu() {
  init();
  dim_item.Finalize();
}

// Makes the line ready for reuse. Its items are returned, not deleted, because the pool owns them.
void TFenLu::init() {
  b.init();
  memo.clear();
  code_title.clear();
  code_text.clear();
  tick_no.clear();
  tick_time.clear();
  asset_name.clear();
  hint.clear();
  if (!dim_item.IsLive()) return;
  if (poolLive(DocumentPool.FPoolDimAccount))
    VekReturnAllToPool(dim_item, DocumentPool.FPoolDimAccount);
  else
    dim_item.SetCount(0);  // the pool freed every item it lent
}

// A deep copy: the items are newly borrowed, so two lines never share one. Null or the line itself
// changes nothing; without the self test, returning the old items would empty the source too.
void TFenLu::assigned(const TFenLu* src) {
  if (!src || src == this) return;
  b = src->b;
  memo = src->memo;
  code_title = src->code_title;
  code_text = src->code_text;
  tick_no = src->tick_no;
  tick_time = src->tick_time;
  asset_name = src->asset_name;
  hint = src->hint;
  VekReturnAllToPool(dim_item, DocumentPool.FPoolDimAccount);
  for (const TDimAccount& from : src->dims()) {
    PTDimAccount item = takeDimAccountFromPool();
    *item = from;
    dim_item.Add(item);
  }
}

// Returns the items by value, so the result stays valid after the line is cleared. Null entries
// are left out.
std::vector<TDimAccount> TFenLu::dims() const {
  std::vector<TDimAccount> out;
  PTDimAccount item = nullptr;
  for (int32_t i = 0; dim_item.TryGetItem(i, item); ++i)
    if (item) out.push_back(*item);
  return out;
}

// Builds an indented text of several lines; optional fields appear only when set.
std::string TFenLu::asString() const {
  const std::string pad = "        ";
  std::string s = pad + "ID:" + std::to_string(b.id);
  s += "\r\n" + pad + "摘要：" + memo;
  s += "\r\n" + pad + "科目sn：[" + std::to_string(b.code_sn) + "   " + code_title;
  s += "\r\n" + pad + "金额：" + std::to_string(b.money_64_J) + "  / " + std::to_string(b.money_64_D);
  if (b.cash_item_id > 0) s += "\r\n" + pad + "现金流量项目ID：" + std::to_string(b.cash_item_id);
  if (!tick_no.empty()) s += "\r\n" + pad + "票号：" + tick_no + "  票号日期：" + tick_time;
  // Tested against zero rather than for being positive, so a negative quantity is printed as well.
  if (b.goods_num != 0)
    s += "\r\n" + pad + "数量：" + std::to_string(b.goods_num) + "  单价：" + std::to_string(b.goods_price);
  if (b.person > 0) s += "\r\n" + pad + "人员：" + std::to_string(b.person);
  if (b.coustomer > 0) s += "\r\n" + pad + "客户：" + std::to_string(b.coustomer);
  if (b.department > 0) s += "\r\n" + pad + "部门：" + std::to_string(b.department);
  if (b.supplier > 0) s += "\r\n" + pad + "供应商：" + std::to_string(b.supplier);
  if (b.depreciation_years > 0) s += "\r\n" + pad + "折旧年限：" + std::to_string(b.depreciation_years) + "年";
  if (!asset_name.empty()) s += "\r\n" + pad + "资产名称：" + asset_name;
  if (b.fa_ledger_id > 0) s += "\r\n" + pad + "固定资产档案：" + std::to_string(b.fa_ledger_id);
  s += "\r\n" + pad + "自定义辅助核算：";
  // Each item prints as group/id: group 3 with id 12 gives "3/12".
  for (const TDimAccount& d : dims()) s += "    " + std::to_string(d.dim_grounp_id) + "/" + std::to_string(d.dim_id);
  s += "\r\n" + pad + (b.cashier_label == 1 ? "出纳核对无误" : b.cashier_label == 2 ? "出纳核对有误" : "出纳未核对");
  return s;
}

// ---- TDocumentData ----

TDocumentData::TDocumentData() { fenlu.Initialize(); }

TDocumentData::~TDocumentData() {
  init();
  fenlu.Finalize();
}

// Fields are reset one by one here and copied one by one in assigned. A new field belongs in both,
// or a recycled document keeps an old value and a copy loses it.
void TDocumentData::init() {
  id = 0;
  year = 0;
  month = 0;
  document_pzzid = document_no = document_client_no = tick_count = 0;
  time_write.clear();
  person_write = person_verify = 0;
  time_verify.clear();
  person_cashier = 0;
  time_cashier.clear();
  need_cashier = person_account = 0;
  time_account.clear();
  account_document_id = 0;
  total_debit_side = total_credit_side = 0;
  exist_cash = document_type = status = 0;
  status_info.clear();
  isverifyed = 0;
  status_cashier = is_summary = 0;
  model_name.clear();
  document_copy_id = 0;
  updated_at.clear();
  hint.clear();
  clearFenLu();
}

void TDocumentData::clearFenLu() {
  // Reset before the early returns, so the index never points at a line that is gone.
  fenluIndex = -1;
  if (!fenlu.IsLive()) return;
  if (!poolLive(DocumentPool.FPoolFenLu)) {  // the pool freed every line it lent
    fenlu.SetCount(0);
    return;
  }
  PTFenLu line = nullptr;
  for (int32_t i = 0; fenlu.TryGetItem(i, line); ++i)
    if (line) {
      // Clearing the line first sends its items back at once instead of leaving them with an idle
      // line.
      line->init();
      returnFenLuToPool(line);
    }
  fenlu.SetCount(0);
}

// init hands back the target's old lines before the copy; the self test keeps it from wiping the
// source.
void TDocumentData::assigned(const TDocumentData& src) {
  if (&src == this) return;
  init();
  id = src.id;
  year = src.year;
  month = src.month;
  document_pzzid = src.document_pzzid;
  document_no = src.document_no;
  document_client_no = src.document_client_no;
  tick_count = src.tick_count;
  time_write = src.time_write;
  person_write = src.person_write;
  person_verify = src.person_verify;
  time_verify = src.time_verify;
  person_cashier = src.person_cashier;
  time_cashier = src.time_cashier;
  need_cashier = src.need_cashier;
  person_account = src.person_account;
  time_account = src.time_account;
  account_document_id = src.account_document_id;
  total_debit_side = src.total_debit_side;
  total_credit_side = src.total_credit_side;
  exist_cash = src.exist_cash;
  document_type = src.document_type;
  status = src.status;
  status_info = src.status_info;
  isverifyed = src.isverifyed;
  status_cashier = src.status_cashier;
  is_summary = src.is_summary;
  model_name = src.model_name;
  document_copy_id = src.document_copy_id;
  updated_at = src.updated_at;
  // Copied after init, which set it to -1.
  fenluIndex = src.fenluIndex;
  hint = src.hint;
  PTFenLu from = nullptr;
  // A null source entry still adds a line, since TFenLu::assigned ignores null. Positions stay
  // equal, and fenluIndex means the same line in both.
  for (int32_t i = 0; src.fenlu.TryGetItem(i, from); ++i) addFenLu()->assigned(from);
}

// The returned line stays on loan to this document until clearFenLu, so callers must not return it
// themselves.
PTFenLu TDocumentData::addFenLu() {
  PTFenLu line = takeFenLuFromPool();
  fenlu.Add(line);
  return line;
}

// Null comes back both for an index TryGetItem refuses and for an empty entry.
PTFenLu TDocumentData::fenLuAt(int32_t i) const {
  PTFenLu line = nullptr;
  return fenlu.TryGetItem(i, line) ? line : nullptr;
}

int32_t TDocumentData::fenLuCount() const { return fenlu.Count(); }
