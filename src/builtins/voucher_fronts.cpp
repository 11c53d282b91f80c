// Voucher page built-ins: thin fronts to the voucher worker (and a few cache reads). Each
// entry names how many arguments it needs and what it hands on; the worker owns every
// voucher rule and shows its own refusals.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtin_groups.h"
#include "script/script_text.h"
#include "voucher/document_thread.h"

namespace {
using TFrontArgs = std::vector<std::string>;
constexpr const char* kFill = "document_fill";

void fill(const std::string& text) { WriteLog(text, kFill, 2); }

// The worker must be there; answers its default otherwise.
using TWorkerOp = std::function<void(std::string& result, const TFrontArgs& a, TDocumentTHread& w)>;
// Needs no worker.
using TPlainOp = std::function<void(std::string& result, const TFrontArgs& a)>;

// Wraps a worker call as a built-in. needs is the lowest argument count: an op may index a[0] to
// a[needs - 1] directly, and must read later ones through builtinArg, frontNum or the like, which
// take a default or cope with a short list. op and def are moved into the handler because it
// outlives this call.
TSystemFunctionHandler front(size_t needs, TWorkerOp op, std::string def = {}) {
  return [needs, op = std::move(op), def = std::move(def)](std::string& result, TFunction* func,
                                                           const std::string& callText) {
    const TFrontArgs a = builtinArgs(func, callText);
    // Set before the tests, so too few arguments, no worker and an op that leaves result alone all
    // answer def.
    result = def;
    TDocumentTHread* w = g_documentThread.load();
    if (a.size() < needs || !w) return;
    op(result, a, *w);
  };
}

// The same contract without the worker. An op that needs the cache views must test for them
// itself, and def stands when it finds none.
TSystemFunctionHandler plain(size_t needs, TPlainOp op, std::string def = {}) {
  return [needs, op = std::move(op), def = std::move(def)](std::string& result, TFunction* func,
                                                           const std::string& callText) {
    const TFrontArgs a = builtinArgs(func, callText);
    result = def;
    if (a.size() >= needs) op(result, a);
  };
}

// Gives 0 for an argument that is not there, which entries with needs 0 rely on.
int32_t frontNum(const TFrontArgs& a, size_t i) { return builtinInt(a, i, 0); }

// The account id of an entry line's subsidiary pick: the id itself or a JSON object's "code".
int32_t subsidiaryCodeId(const std::string& value) {
  std::string text = value;
  if (isJsonText(text)) {
    // Cleared before parsing, so broken JSON, a non-object or a missing code ends as 0 rather than
    // as digits picked out of the raw text.
    text.clear();
    try {
      const auto j = nlohmann::json::parse(value);
      // A quoted and a bare code give the same id: both "1002" and 1002 become the text 1002.
      // Other kinds of value are dumped as JSON text.
      if (j.is_object() && j.contains("code")) text = j["code"].is_string() ? j["code"].get<std::string>() : j["code"].dump();
    } catch (const std::exception&) {
    }
  }
  return builtinInt({text}, 0, 0);
}
}  // namespace

// Pairs script names with handlers. When changing an entry, keep the number given to front or
// plain above the highest a[i] its lambda indexes directly. The last text, where there is one, is
// the answer when the call cannot run; without it the script gets empty text.
std::vector<TBuiltinEntry> voucherBuiltins() {
  return {
      {fn_DocumentInBusiness, front(1, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         fill("[Script] DocumentInBusiness id=" + std::to_string(frontNum(a, 0)));
         w.documentHtmlInit(frontNum(a, 0));
       })},
      {fn_documentTryShowWhenCacheReady, front(0, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // No argument is required; a call without one passes id 0.
         fill("[Script] TryShowWhenCacheReady id=" + std::to_string(frontNum(a, 0)));
         w.tryShowWhenCacheReady(frontNum(a, 0));
       })},
      {fn_DocumentBussinessEanble, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) {
         fill("[Script] DocumentBussinessEanble");
         w.FEnable.store(true);
       })},
      {fn_DocumentSetComboboxListItem, front(0, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         fill("[Script] DocumentSetComboboxListItem style=" + builtinArg(a, 0));
         w.DocumentSetComboboxListItem(builtinArg(a, 0));
       })},
      {fn_documentCreateNew, front(0, [](std::string& r, const TFrontArgs&, TDocumentTHread& w) {
         fill("[Script] DocumentCreateNew");
         r = w.createNewDocument("");
       })},
      // Without a worker there is no open voucher: the scripts must not read a refusal-free answer as done.
      {fn_DocumentCopyAndCreateDocument,
       front(0, [](std::string& r, const TFrontArgs&, TDocumentTHread& w) { r = w.copyAndCreateNewDocument(); },
             "当前没有打开会计凭证")},
      {fn_DocumentGetNewSnAndSetToDom,
       front(1, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) { w.documentGetNewSnAndSetToDom(frontNum(a, 0)); })},
      {fn_documentSave, front(1, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         fill("[Script] DocumentSave saveType=" + a[0]);
         // The save type is cut to 8 bits, so it must lie within 0 to 255; 257 would arrive as 1.
         w.saveDocument(static_cast<uint8_t>(frontNum(a, 0)));
       })},
      {fn_documentDelete, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) { w.deleteDocument(); })},
      {fn_documentVoid, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) { w.voidDocument(); })},
      {fn_DocumentVerify, front(1, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // Only the first argument is required; the number in third place is 0 when left out.
         w.verifyDocument(static_cast<uint8_t>(frontNum(a, 0)), builtinArg(a, 1), a.size() >= 3 ? frontNum(a, 2) : 0);
       })},
      {fn_docuemntCanEdit,
       front(0, [](std::string& r, const TFrontArgs&, TDocumentTHread& w) { r = w.curDocumentCanEdit(); },
             "当前会计凭证不能编辑")},
      {fn_getDocuemntKeyValue,
       front(1, [](std::string& r, const TFrontArgs& a, TDocumentTHread& w) { r = w.getDocuemntKeyValue(a[0]); })},
      {fn_DocumentDeleteOption, front(0, [](std::string& r, const TFrontArgs&, TDocumentTHread& w) {
         r = std::to_string(int(w.getDocumentDeleteOption()));
       }, "0")},
      {fn_documentSaveDataInCashDone, front(1, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // An id of 0 or less never reaches the worker, and the script is not told.
         if (frontNum(a, 0) > 0) w.SaveDataInCashDone(frontNum(a, 0));
       })},
      {fn_documentPrintToPdf,
       front(1, [](std::string& r, const TFrontArgs& a, TDocumentTHread& w) { r = w.printToPdf(a[0]); }, "没有文件路径")},
      {fn_DocumentUpdateStatus, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) { w.UpdateStatusUI(); })},
      {fn_DocumentCancelEdit, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) {
         fill("[Script] DocumentCancelEdit");
         w.documentCancelEdit();
       })},
      {fn_DocumentAutoIntoEditModel,
       front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) { w.DocumentAutoIntoEditModel(); })},
      {fn_DocumentMoveToFirst, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) { w.DocumentMoveToFirst(); })},
      {fn_documentMoveToPrive, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) { w.DocumentMoveToPrive(); })},
      {fn_documentMoveToNext, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) { w.DocumentMoveToNext(); })},
      {fn_documentMoveToLast, front(0, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // A positive number goes to DocumentBrowseByPzz; 0, a negative number or no argument
         // moves to the last voucher. argc in the log tells a missing argument from a 0 that was
         // passed.
         const int32_t word = jsArgInt(a, 0, 0);
         fill("[Script] documentMoveToLast pzzid=" + std::to_string(word) + " argc=" + std::to_string(a.size()));
         if (word <= 0)
           w.DocumentMoveToLast();
         else
           w.DocumentBrowseByPzz(word);
       })},
      {fn_DocumentCurId,
       front(0, [](std::string& r, const TFrontArgs&, TDocumentTHread& w) { r = std::to_string(w.curID()); }, "0")},
      {fn_DocumentHaveDraft, plain(0, [](std::string& r, const TFrontArgs&) {
         // An answer of 0 means either no draft or no cache views.
         if (TCashDataViews* v = g_cashDataViews.load()) r = v->haveDocumentDraft() ? "1" : "0";
       }, "0")},
      {fn_documentUseDraftEdit, front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) {
         fill("[Script] DocumentUseDraftEdit");
         w.useDraftEdit();
       })},
      {fn_documnetFirstDateNotHaveDocument, [](std::string& r, TFunction*, const std::string&) { r = "0"; }},
      {fn_DocumentTypeSnText, plain(1, [](std::string& r, const TFrontArgs& a) {
         // Without the cache views the answer stays empty. The second argument is optional and
         // falls back to 0.
         if (TCashDataViews* v = g_cashDataViews.load())
           r = v->getDocumentTypeSnText(frontNum(a, 0), static_cast<uint16_t>(jsArgInt(a, 1, 0)));
       })},
      {fn_DocumentOverStatus, front(0, [](std::string& r, const TFrontArgs&, TDocumentTHread& w) {
         r = std::to_string(int(w.getShoptStatus()));
       })},
      {fn_DocumentSetOverStatus, front(1, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         const int32_t s = frontNum(a, 0);
         // Tested before the cast, so a number outside 0 to 2 becomes os_defaultOver and not an
         // undefined status.
         w.setShoptStatus(s >= 0 && s <= 2 ? TOverStatus(s) : os_defaultOver);
       })},
      {fn_DocumentServerOverDone, plain(5, [](std::string&, const TFrontArgs& a) {
         // All five arguments must be there. The call goes to the cache views, so it does not
         // depend on a worker.
         if (TCashDataViews* v = g_cashDataViews.load())
           v->serverDocumentOverDone(frontNum(a, 0), static_cast<uint16_t>(frontNum(a, 1)), static_cast<uint8_t>(frontNum(a, 2)),
                                     builtinId(a, 3), frontNum(a, 4));
       })},
      {fn_DocumentSetInfo, front(2, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // An extra log line for this one key, in any letter case; the edit below runs for every
         // key.
         if (asciiSameText(a[0], "tick_count")) WriteLog("[Tick] DocumentSetInfo val=" + a[1], "票据张数排查", 2);
         w.editInfo(a[0], a[1]);
       })},
      {fn_DocumentSetFenLu, front(2, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // Only the length of the value is logged, not its text; the worker gets it whole.
         fill("[Script] DocumentSetFenLu key=" + a[0] + " valLen=" + std::to_string(a[1].size()));
         w.editFenLu(a[0], a[1]);
       })},
      {fn_documentSetFenLuSubsidiary, front(2, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // A missing row goes on as -1, so it cannot be taken for row 0. The pick may be a bare id
         // or a JSON object.
         w.setFenLuSubsidiary(builtinInt(a, 0, -1), subsidiaryCodeId(a[1]));
       })},
      {fn_DocumentChenckFenLuIndex, front(1, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         const std::string index = std::to_string(frontNum(a, 0));
         fill("[Script] DocumentChenckFenLuIndex row=" + index + " index=" + index);
         w.queueCheckFenLuIndex(frontNum(a, 0), true);
       })},
      {fn_documentAddFenLu, front(0, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         const uint8_t v = builtinFlag(a, 0) ? 1 : 0;
         fill("[Script] DocumentAddFenLu v=" + std::to_string(v));
         w.addFenLu(v);
       })},
      {fn_documentDeleteFenLu, front(0, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // -1 stands for a row that was not given, and the worker receives it as is.
         const int32_t row = builtinInt(a, 0, -1);
         fill("[Script] DocumentDeleteFenLu excelRow=" + std::to_string(row));
         w.deleteFenLu(row);
       })},
      {fn_DocumentCellComboboxListItemClick, front(3, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // The log takes the item through LogData with a limit of 80, while the worker gets the
         // full JSON.
         fill("[Script] DocumentCellComboboxListItemClick row=" + a[0] + " col=" + a[1] + " json=" + LogData(a[2], 80));
         w.DocumentCellComboboxListItemClick(frontNum(a, 0), frontNum(a, 1), a[2]);
       })},
      {fn_DocumentCellKeyUp, front(7, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // Seven arguments must be there, since a[0] to a[6] are indexed. The text in a[3] is
         // logged by length only, and the key in a[4] is cut to 16 bits.
         WriteLog("[Script] DocumentCellKeyUp row=" + a[0] + " col=" + a[1] + " key=" + a[4] +
                      " textLen=" + std::to_string(a[3].size()),
                  "document_edit", 2);
         w.DocumentCellKeyUp(frontNum(a, 0), frontNum(a, 1), a[2], a[3], static_cast<uint16_t>(frontNum(a, 4)), a[5], a[6]);
       })},
      {fn_DocumentMoneyColDoubleClick, front(2, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         w.DocumentMoneyColDoubleClick(frontNum(a, 0), frontNum(a, 1));
       })},
      {fn_documentExcelInCell, front(2, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         const int32_t row = frontNum(a, 0), col = frontNum(a, 1);
         // Rows and columns count from 1 here. The test also turns away 0, the value frontNum
         // falls back to, before anything is logged or sent.
         if (row <= 0 || col <= 0) return;
         fill("[Script] DocumentExcelInCell row=" + std::to_string(row) + " col=" + std::to_string(col));
         w.ExcelInCell(row, col);
       })},
      {fn_DocumentMouseClickOutCell, front(1, [](std::string&, const TFrontArgs& a, TDocumentTHread& w) {
         // Only the log line is shortened; the worker gets the whole text.
         fill("[Script] DocumentMouseClickOutCell vcl=" + utf8Copy(a[0], 0, 60));
         w.mouseClickOutCelsl(a[0]);
       })},
      {fn_DocumentReShowCommonMemoIco,
       front(0, [](std::string&, const TFrontArgs&, TDocumentTHread& w) { w.ReShowCommonMemoIco(); })},
      {fn_DoucmentSetJsValueForCodeDimList, front(0, [](std::string& r, const TFrontArgs&, TDocumentTHread& w) {
         r = w.getAccountItemGroupListJson();
         // Keeps the answer a JSON array when the worker returns nothing; the default given to
         // front does the same for a missing worker.
         if (r.empty()) r = "[]";
         fill("[Script] DoucmentSetJsValueForCodeDimList " + LogData(r, 600));
       }, "[]")},
      {fn_documentCheckNeedSaveMemo, front(0, [](std::string& r, const TFrontArgs&, TDocumentTHread& w) {
         // The worker is asked only if the cache is there and the user's notic_save_memo setting
         // is on; otherwise the answer stays empty.
         TCashData* c = g_cashData.load();
         if (c && c->userBoolean("notic_save_memo")) r = w.getNeedSaveMemoText();
       })},
      {fn_DocumentAddOneMemoInIgnoreCommon, plain(0, [](std::string&, const TFrontArgs&) {})},
  };
}
