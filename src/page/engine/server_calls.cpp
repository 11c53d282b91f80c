/*
 * Carries out calls that the server makes by function name: first the native effects tied to a few
 * names, then the script function of that name on the current page. The native part may move the
 * cash engine to another work month, report a new book to the cache hook and store a login QR
 * text. That text is stored before the page is looked up, so replayPendingScanLoginQR can deliver
 * it once a page has the function. The stored text and the import dump's signatures are
 * process-wide, each under its own lock.
 */
#include "page/engine/server_calls.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "cache/cash_engine.h"
#include "net/server_data.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/script_compile.h"
#include "page/engine/web_html.h"
#include "page/model/dom.h"
#include "page/model/list_item.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
constexpr const char* kQrChannel = "login_qr";
// Matched against the server's parameter, so the wording is data: applyCatchUpClose wants it
// exact, applyServerCallUseJs tests it as a prefix.
constexpr const char* kCatchUpDone = "补跑结账完成";
constexpr size_t kLoggedQrCharacters = 160;

// A single slot: a newer text replaces the older one, and an empty text means nothing is pending.
struct TPendingQr {
  std::mutex lock;
  std::string text;
};
TPendingQr& pendingQr() {
  static TPendingQr qr;
  return qr;
}

// The last logged signature by element ID; elements of different pages with the same ID share one
// entry.
struct TDumpSignatures {
  std::mutex lock;
  std::unordered_map<std::string, std::string> byElement;
};
TDumpSignatures& dumpSignatures() {
  static TDumpSignatures s;
  return s;
}


std::string argAt(const std::vector<std::string>& params, size_t i) {
  return i < params.size() ? params[i] : std::string();
}

// Both sides go through the lookup key, so letter case and anything from the first "(" on do not
// matter.
bool sameFunction(const std::string& fun, std::string_view name) { return jsLookupKey(fun) == jsLookupKey(name); }

std::string pointerText(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
std::string roundedText(float v) { return std::to_string(static_cast<int64_t>(std::nearbyint(double(v)))); }
}  // namespace

void setPendingLoginQr(const std::string& text) {
  TPendingQr& qr = pendingQr();
  std::lock_guard<std::mutex> g(qr.lock);
  qr.text = text;
}

std::string getPendingLoginQr() {
  TPendingQr& qr = pendingQr();
  std::lock_guard<std::mutex> g(qr.lock);
  return qr.text;
}

// Shop, year and month are read from positions 2, 4 and 5. With shop 7 current, "E", the done
// text, "7", "", "2024", "5" sets both the work and the current month to 2024-5.
void applyCatchUpClose(const std::vector<std::string>& params) {
  if (params.size() < 6 || params[0] != "E" || params[1] != kCatchUpDone) return;
  const int32_t shop = TextToInt32Def(params[2], 0);
  const int32_t year = TextToInt32Def(params[4], 0);
  const int32_t month = TextToInt32Def(params[5], 0);
  // Text that is no number became 0 above and is turned away here, as is a result for a shop other
  // than the current one.
  if (shop <= 0 || shop != currentShop().id || year < 2000 || year > 3000 || month < 1 || month > 12) return;
  WriteLog("catchup apply work " + std::to_string(year) + "-" + std::to_string(month) + " shop=" + std::to_string(shop),
           "补跑结账", 2);
  TCashData* engine = g_cashData.load();
  if (!engine) return;
  const std::vector<std::string> values = {std::to_string(year), std::to_string(month)};
  engine->ShopSetValue({"work_year", "work_month"}, values, true);
  engine->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, values);
}

// The native effects come before the page test, so they happen even when no page is open. A call
// whose function the page lacks is only logged; of its parameters just the login QR text is kept.
void applyServerCallUseJs(const std::string& fun, const std::vector<std::string>& params) {
  const bool excelCreateInfo = sameFunction(fun, "onServerSendExcelCreateInfo");
  if (excelCreateInfo) applyCatchUpClose(params);

  int32_t shop = 0, year = 0;
  if (sameFunction(fun, "onCreateNewBook") && params.size() >= 4 && asciiSameText(params[0], "Y")) {
    // The two calls place their values differently: shop and year are at 1 and 2 here, but at 2
    // and 4 in the Excel message.
    shop = TextToInt32Def(params[1], 0);
    year = TextToInt32Def(params[2], 0);
  } else if (excelCreateInfo && params.size() >= 6 && asciiSameText(params[0], "E") &&
             params[1].rfind(kCatchUpDone, 0) != 0) {
    shop = TextToInt32Def(params[2], 0);
    year = TextToInt32Def(params[4], 0);
  }
  // Shop and year stay 0 when neither call matched, which skips the hook. The year range also lets
  // the cast to uint16_t keep the value.
  if (shop > 0 && year >= 2000 && year < 3000)
    if (const auto& note = PageEngineHooks().cache.noteNewBookCreated) note(shop, uint16_t(year));

  // The shared pointer keeps the page alive through the script call, even if another page becomes
  // current meanwhile.
  const std::shared_ptr<TWebHtml> page = engineCurHtml();
  const std::string pageName = page ? page->url() : std::string("nil");
  if (sameFunction(fun, "onScanLoginQR")) {
    const std::string qr = argAt(params, 0);
    setPendingLoginQr(qr);
    WriteLog("applyServerCallUseJs onScanLoginQR html=" + pageName + " loading=" + boolText(engineHtmlIsLoading()) +
                 " qrLen=" + std::to_string(utf8Length(qr)) + " qr=" + utf8Copy(qr, 0, kLoggedQrCharacters) +
                 " funReady=" + boolText(page && page->getOneFunction("onScanLoginQR")),
             kQrChannel, 2);
  }
  if (!page) {
    WriteLog("applyServerCallUseJs CurHtml=nil fun=" + fun, kQrChannel, 2);
    return;
  }
  {
    // Pinned before the lookup, so the record found stays usable until the call has returned.
    TWebHtml::TRunPin pin(*page);
    if (PTFunction f = page->getOneFunction(fun)) {
      page->callJavaScriptFunction(f, params);
      return;
    }
  }
  WriteLog("applyServerCallUseJs 函数尚未就绪已暂存 fun=" + fun + " html=" + pageName +
               " param0=" + utf8Copy(argAt(params, 0), 0, kLoggedQrCharacters),
           kQrChannel, 2);
}

// Covers the case where the QR text arrived before the page had its function. The text is not
// cleared after delivery, so a later replay passes it on again.
void replayPendingScanLoginQR() {
  const std::shared_ptr<TWebHtml> page = engineCurHtml();
  if (!page) return;
  TWebHtml::TRunPin pin(*page);
  PTFunction f = page->getOneFunction("onScanLoginQR");
  const std::string qr = getPendingLoginQr();
  if (!f || qr.empty()) return;
  WriteLog("replayPendingScanLoginQR html=" + page->url() + " qrLen=" + std::to_string(utf8Length(qr)) +
               " qr=" + utf8Copy(qr, 0, kLoggedQrCharacters),
           kQrChannel, 2);
  page->callJavaScriptFunction(f, {qr});
}

// Logs the state of two import lists, and only when it differs from the last one logged for that
// element ID. A null list counts as 0 items, and a null page never equals the current one.
void dumpImportListState(const std::string& tag, TWebHtml* page, TDom* element, TListItemInfoList* list,
                         const std::string& key, const std::string& extra) {
  if (!element) return;
  const std::string id = element->base.ID;
  if (!asciiSameText(id, "issue_list") && !asciiSameText(id, "aux_type_list")) return;
  int32_t count = 0;
  std::string t0, t1;
  if (list) {
    // Count and first texts are read in one hold, so they describe the same state of the list.
    TDisplayListGuard g = displayListGuard();
    count = list->list.Count();
    if (PTListItemInfo item = list->itemByIndex(0)) t0 = item->text;
    if (PTListItemInfo item = list->itemByIndex(1)) t1 = item->text;
  }
  const TDomStyleArea& a = element->drawStyle.FShowArea;
  const std::string area =
      roundedText(a.left) + "," + roundedText(a.top) + " " + roundedText(a.width) + "x" + roundedText(a.height);
  const std::shared_ptr<TWebHtml> current = engineCurHtml();
  const bool curEq = page != nullptr && page == current.get();
  // Only what is joined here can trigger a new log line; a change in t1, the label or the display
  // mode alone does not.
  const std::string signature = tag + "|" + id + "|" + key + "|" + pointerText(list) + "|" + std::to_string(count) +
                                "|" + t0 + "|" + area + "|" + extra + "|" + (curEq ? "1" : "0");
  {
    TDumpSignatures& s = dumpSignatures();
    std::lock_guard<std::mutex> g(s.lock);
    // A first visit creates an empty entry, which no signature equals because of its separators,
    // so the first state is logged.
    std::string& last = s.byElement[id];
    if (last == signature) return;
    last = signature;
  }
  const std::string& label = element->base.LabelName;
  const PTDom parent = element->parentInTree();
  WriteLog(tag + " id=" + id + " label=" + label + " isList=" + (label == "list" || label == "timeline" ? "1" : "0") +
               " key=" + key + " ptr=" + pointerText(list) + " n=" + std::to_string(count) + " t0=" + t0 +
               " t1=" + t1 + " lk=" + element->asListKey() + " parent=" + (parent ? parent->base.ID : "") +
               " disp=" + element->drawStyle.FDisplay + " selfFile=" + (page ? page->url() : "") +
               " curFile=" + (current ? current->url() : "") + " curEq=" + (curEq ? "1" : "0") +
               " selfPtr=" + pointerText(page) + " curPtr=" + pointerText(current.get()) + " area=" + area + " " +
               extra,
           "期初导入", 2);
  // Reached only after a new signature, so a repeated SET does not dump the keys again.
  if (tag == "SET") WriteLog("DICT " + ListItemManager().dumpKeysForBeginImport(), "期初导入", 2);
}

// With the signatures gone, the next dump logs even an unchanged state.
void resetServerCallsForTest() {
  setPendingLoginQr("");
  TDumpSignatures& s = dumpSignatures();
  std::lock_guard<std::mutex> g(s.lock);
  s.byElement.clear();
}
