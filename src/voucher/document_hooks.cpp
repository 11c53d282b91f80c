/*
 * Connects the cache and the page model to one voucher worker through closures that share
 * ownership of an anchor and reach the worker only through anchor->with. Hooks that return a value
 * start from a local set to false or 0, which is what the caller gets if the body does not run.
 * Installing publishes the worker in g_documentThread and fills both hook tables; removal retires
 * the anchor first, then clears the tables only if that pointer still names the same worker.
 */
#include "voucher/document_hooks.h"

#include "cache/cache_hooks.h"
#include "page/model/page_hooks.h"
#include "voucher/document_anchor.h"
#include "voucher/document_thread.h"

std::shared_ptr<TDocumentTHreadAnchor> installDocumentThreadHooks(TDocumentTHread* worker) {
  auto anchor = std::make_shared<TDocumentTHreadAnchor>();
  anchor->worker = worker;
  g_documentThread = worker;

  TCacheVoucherHooks cache;
  cache.workerEnabled = [anchor] {
    bool on = false;
    anchor->with([&on](TDocumentTHread& w) { on = w.FEnable.load(); });
    return on;
  };
  cache.DocumentWorkDateChanged = [anchor] { anchor->with([](TDocumentTHread& w) { w.DocumentWorkDateChanged(); }); };
  cache.resetForShopSwitch = [anchor] { anchor->with([](TDocumentTHread& w) { w.resetForShopSwitch(); }); };
  cache.notifyShopSingleUserReady = [anchor] {
    anchor->with([](TDocumentTHread& w) { w.notifyShopSingleUserReady(); });
  };
  cache.curID = [anchor] {
    int32_t id = 0;
    anchor->with([&id](TDocumentTHread& w) { id = w.curID(); });
    return id;
  };
  // The write-back calls this under the voucher table's lock, which a save takes under the
  // voucher lock: waiting here for the voucher lock would hold both the save and the cache.
  cache.reShowThisDocumentWhenServerUpdated = [anchor](int32_t oldId, int32_t newId, int32_t number) {
    anchor->with([=](TDocumentTHread& w) {
      // The three numbers are copied into the posted job because it may run after this hook has
      // returned and its arguments are gone.
      w.post([&w, oldId, newId, number] { w.reShowThisDocumentWhenServerUpdated(oldId, newId, number); });
    });
  };
  cache.voucherRowChanged = [anchor](int32_t id, bool byChoice) {
    anchor->with([=](TDocumentTHread& w) { w.voucherRowChanged(id, byChoice); });
  };
  setCacheVoucherHooks(std::move(cache));

  TPageModelHooks& m = g_pageModelHooks;
  m.voucherWorkerEnabled = [anchor] {
    bool on = false;
    anchor->with([&on](TDocumentTHread& w) { on = w.FEnable.load(); });
    return on;
  };
  m.voucherMemoWatch = [anchor](const std::string& tag, int32_t row, int32_t col, const std::string& text,
                                int32_t key) {
    anchor->with([&](TDocumentTHread& w) { w.memoWatch(tag, row, col, text, key); });
  };
  m.voucherTextChanged = [anchor](const std::string& vclID, const std::string& value) {
    anchor->with([&](TDocumentTHread& w) { w.TextChanged(vclID, value); });
  };
  return anchor;
}

void removeDocumentThreadHooks(TDocumentTHread* worker, TDocumentTHreadAnchor& anchor) {
  // Retiring comes before the ownership test, so this worker is cut off even when the early return
  // below leaves the tables filled. If worker B was installed after worker A, removing A fails the
  // exchange and B keeps its hooks.
  anchor.retire();
  TDocumentTHread* expected = worker;
  if (!g_documentThread.compare_exchange_strong(expected, nullptr)) return;  // a newer worker owns them
  setCacheVoucherHooks({});
  g_pageModelHooks.voucherWorkerEnabled = nullptr;
  g_pageModelHooks.voucherMemoWatch = nullptr;
  g_pageModelHooks.voucherTextChanged = nullptr;
}
