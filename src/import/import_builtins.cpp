// The built-ins the import pages call: loading a workbook and parsing it on worker threads,
// the account-mapping screen's reads and choices, the account-map decisions kept in page
// storage, and the new-book call. Workers answer only through queued page callbacks.
//
// Handlers that change the parser wait for its lock; handlers that only read try it and, while
// a job holds it, answer as without a parser, so no script thread waits on a long parse.
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "import/begin_sheet.h"
#include "import/excel_ac_parser.h"
#include "import/import_install.h"
#include "import/import_text.h"
#include "import/loaded_workbook.h"
#include "net/ajax.h"
#include "net/server_data.h"
#include "page/model/page_callback.h"
#include "page/model/page_hooks.h"
#include "page/model/style_change.h"
#include "runtime/escaping.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "script/js_call.h"
#include "sheet/datatable/layui_source.h"

namespace {

// Connects the page script's import calls to a single shared workbook parser, held in g_parser.
// Loading and parsing run as jobs on that parser under its own lock, each kind admitted one at a
// time by a busy flag. A parse first asks the cache for the account template, then either collects
// accounts that need mapping, stops because choices are open, or parses in full. Mapping choices
// live in the parser and are copied to page storage, from where a later parse reads them back. The
// new-book call needs a finished parse without must-fix errors.
constexpr const char* kImportLog = "电子凭证解析";
constexpr const char* kAccMapLog = "excel_acc_map";
constexpr const char* kPendingKey = "excel_acc_map_pending";
// Saved in place of an empty confirmation. Because this text is not empty, LoadAccMapCache finds
// it, so a map saved without rows still counts as a stored map.
constexpr const char* kEmptyMap = "{\"rows\":[],\"aux\":[]}";
// The sibling list answered when no parser can be read. It still holds one entry, whose text says
// that none of the above fits and a new sub-account is wanted, so the page has something to offer.
constexpr const char* kNoChoices = "[{\"id\":900000001,\"text\":\"上面的都不符合，我要新建这个子科目\"}]";

// Creation and freeing against the template callback, which starts a job from the cache's
// worker only while its parser still lives.
std::mutex g_lifeLock;
// Published and withdrawn under g_lifeLock, but read without it by the handlers. Null before
// creation and after freeing, so each reader must test it.
std::atomic<TExcelACParser*> g_parser{nullptr};
// Counts creations: a late template answer names the parser by its generation, since a new
// parser may live at a freed one's address.
std::atomic<uint64_t> g_parserGeneration{0};
// Set by the handler that admits a request, not by the job, so a second request is refused even
// before the first job has started. Every way out of an admitted request has to clear its flag, or
// later requests of that kind would be dropped.
std::atomic<bool> AcLoadBusy{false};
std::atomic<bool> AcParseBusy{false};

void logTo(const char* AChannel, const std::string& ALine) { WriteLog(ALine, AChannel, kImportLogLevel); }

// The login state is shared, so its text is replaced under that object's own lock. An empty text
// clears the last error after a successful parse.
void setLastError(const std::string& AText) {
  TLoginState& s = loginState();
  std::lock_guard<std::recursive_mutex> g(s.FLock);
  s.parserLastError = AText;
}

std::vector<std::string> importBuiltinsArgsOf(TFunction* AFunc, const std::string& ACallText) {
  return jsEvalArgs(AFunc, ACallText, true, false, {}, false);
}

// Scripts may leave out trailing arguments; a missing one reads as an empty string, so callers
// need no size check unless missing and empty mean different things.
std::string argAt(const std::vector<std::string>& AArgs, size_t AIndex) {
  return AIndex < AArgs.size() ? AArgs[AIndex] : std::string();
}

std::string trimmedArg(const std::vector<std::string>& AArgs, size_t AIndex) {
  return std::string(TrimBlanks(argAt(AArgs, AIndex)));
}

std::string lowerArg(const std::vector<std::string>& AArgs, size_t AIndex) {
  return asciiLowerCase(trimmedArg(AArgs, AIndex));
}

// A decimal argument; ADefault when missing or not a number.
int32_t importBuiltinsIntArg(const std::vector<std::string>& AArgs, size_t AIndex, int32_t ADefault) {
  if (AIndex >= AArgs.size()) return ADefault;
  int32_t v;
  return TextToInt32(TrimBlanks(AArgs[AIndex]), v) ? v : ADefault;
}

// The parser for a handler: a writer waits for a running job; a reader gets null (and answers
// the default) when there is no parser or a job holds it.
struct TAccess {
  TExcelACParser* Parser = nullptr;
  // Held as long as the access object lives, so all parser calls a handler makes through it see
  // one unbroken state. Keep the object in scope until the last use of Parser.
  std::unique_lock<std::mutex> Lock;
  explicit TAccess(bool AWait) {
    TExcelACParser* p = g_parser.load();
    if (!p) return;
    Lock = AWait ? std::unique_lock<std::mutex>(p->FParserLock)
                 : std::unique_lock<std::mutex>(p->FParserLock, std::try_to_lock);
    // Parser is filled only once the lock is owned. A null here therefore means either no parser
    // or, for a reader, a busy one, and handlers treat the two alike.
    if (Lock.owns_lock()) Parser = p;
  }
};
struct TReadAccess : TAccess {
  TReadAccess() : TAccess(false) {}
};
struct TWriteAccess : TAccess {
  TWriteAccess() : TAccess(true) {}
};

// The callback is stored in the parser it points to and runs from that parser's work. It goes
// quiet once the parser is stopping, so a job that is being joined sends no more progress to the
// page.
void bindAcParserProgress(TExcelACParser* AParser) {
  AParser->SetOnProgress([AParser](const std::string& AStage, int32_t ACurrent, int32_t ATotal,
                                   const std::string& AMessage) {
    if (AParser->Stopping()) return;
    if (pageHostExists()) pageHostSetProgressText(0, AMessage);
    callJavaScript("onExcelParseProgress", {AStage, std::to_string(ACurrent), std::to_string(ATotal), AMessage});
  });
}

// ---- account-map storage ----

std::string storageGet(const std::string& AKey) {
  const TCachePageHooks h = cachePageHooks();
  return h.getStorage ? h.getStorage(AKey) : std::string();
}

void storageSet(const std::string& AKey, const std::string& AValue) {
  const TCachePageHooks h = cachePageHooks();
  if (h.setStorage) h.setStorage(AKey, AValue, true);
}

// Looks in three places and takes the first text that is not empty: the key of the workbook file,
// the caller's key, then the shared pending key. Since an empty value counts as absent, writing
// empty text is how a stored map is cleared.
std::string LoadAccMapCache(TExcelACParser& AParser, const std::string& AKey) {
  if (!pageHostExists()) return {};
  const std::string fileKey = AParser.AccMapFileCacheKey();
  std::string text;
  if (!fileKey.empty()) text = storageGet(fileKey);
  const std::string key(TrimBlanks(AKey));
  if (text.empty() && !key.empty()) text = storageGet(key);
  if (text.empty()) text = storageGet(kPendingKey);
  return text;
}

// Writes the same text under every key LoadAccMapCache would try for these arguments, so that a
// lookup does not fall through to an older map. Empty keys are skipped.
void SaveAccMapCache(TExcelACParser& AParser, const std::string& AText, const std::string& AKey) {
  if (!pageHostExists()) return;
  const std::string fileKey = AParser.AccMapFileCacheKey();
  if (!fileKey.empty()) storageSet(fileKey, AText);
  const std::string key(TrimBlanks(AKey));
  // The caller's key may be the file key in another letter case; it is then not written a second
  // time.
  if (!key.empty() && !asciiSameText(key, fileKey)) storageSet(key, AText);
  storageSet(kPendingKey, AText);
}

// ---- the loader job ----

void loaderJob(TExcelACParser* AParser, const std::string& AFileName, const std::string& AMode) {
  try {
    // The guard ends with the try block, so the lock is free again before the page is told.
    // Otherwise a page that asks for the sheet list at once could fail the try-lock and get an
    // empty list.
    std::lock_guard<std::mutex> g(AParser->FParserLock);
    if (AParser->FLoadJobHook) AParser->FLoadJobHook();
    // An opening load adds to a workbook that has already been parsed. Without a finished parse
    // the same request falls back to an ordinary load.
    if (AMode == "opening" && AParser->FParsed)
      AParser->LoadExcelOpening(AFileName);
    else
      AParser->LoadExcel(AFileName);
  } catch (const std::exception& e) {
    logTo(kImportLog, "parseAcDocument_LoadFile error file=" + AFileName + " msg=" + e.what());
  } catch (...) {
    // Anything leaving the thread would end the program, and the page would wait forever.
    logTo(kImportLog, "parseAcDocument_LoadFile error file=" + AFileName + " msg=unknown");
  }
  // Cleared after success and failure alike, and before the page callback, so the page may start
  // the next load from that callback. The callback carries no result: a failed load is told in the
  // same way as a good one.
  AcLoadBusy = false;
  if (!AParser->Stopping()) callJavaScript("OnParseAcDocument_LoadFileDone", {});
}

// ---- the template and the parse job ----

struct TParseRequest {
  int32_t TemplateId = 0;
  std::string Sheets;
  std::string Mode;
};

// Turns the packed account list of a template row into the JSON object that SetAccountTemplateJson
// takes. Accounts are separated by semicolons and blank pieces are dropped, so a list shaped like
// "x;;y;" gives two accounts. Missing fields become 0 or empty text.
std::string templateJsonFromRow(const std::string& AData) {
  nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
  for (const std::string& piece : splitAtChar(getPackValue(AData, "accodelist", ""), ';')) {
    if (TrimBlanks(piece).empty()) continue;
    const std::vector<std::string> f = splitPackRow(piece);
    nlohmann::ordered_json a;
    a["id"] = getPackIntInArr(f, "I", 0);
    a["cash_type"] = getPackIntInArr(f, "ct", 0);
    a["code"] = getPackValueInArr(f, "C", "");
    a["fx"] = getPackIntInArr(f, "fx", 0);
    a["is_bank_cash"] = getPackIntInArr(f, "ibc", 0);
    a["title"] = getPackValueInArr(f, "T", "");
    a["is_cash"] = getPackIntInArr(f, "ic", 0);
    accounts.push_back(std::move(a));
  }
  nlohmann::ordered_json o;
  o["accounts"] = std::move(accounts);
  // The replace handler puts a substitute character in place of invalid UTF-8. With the default
  // handler, dump would throw on such a title and the whole parse would fail.
  return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Picks the first entry of level aelError in list order and skips the milder ones; the result is
// empty when there is none. The caller must hold the parser lock.
std::string firstMustFixText(TExcelACParser& AParser) {
  TExcelACParseError e;
  for (int32_t i = 0; i < AParser.FBook.Errors.Count(); ++i)
    if (AParser.FBook.Errors.TryGetItem(i, e) && e.Level == aelError) return e.Message;
  return {};
}

// Runs one parse request on a job thread. The outcome is gathered in callback and params while the
// lock is held and sent only after its release, so the page's follow-up reads are not turned away
// by this job.
void parseJob(TExcelACParser* AParser, const TParseRequest& ARequest, const std::string& AData) {
  std::string callback;
  std::vector<std::string> params;
  {
    std::lock_guard<std::mutex> g(AParser->FParserLock);
    TExcelACParser& p = *AParser;
    // Records a failure both in the parser's error list, where it can hold back the new-book call,
    // and in the login state, and chooses the error callback. Both catch branches end here.
    auto fail = [&](const std::string& AMessage) {
      p.AddRuntimeError(AMessage);
      setLastError(AMessage);
      callback = "OnAcParserError";
      params = {"1"};
    };
    try {
      if (p.FParseJobHook) p.FParseJobHook();
      // This has to be worked out before setAcModelID stores the new id, or the ids would always
      // match and a changed template would never be loaded. When the template is reused, AData is
      // ignored.
      const bool reload = !(p.FTemplateLoaded && p.FAcModelID == ARequest.TemplateId);
      p.setAcModelID(ARequest.TemplateId);
      if (reload) {
        const std::string json = templateJsonFromRow(AData);
        logTo(kImportLog, FormatText("模板科目加载 am_id=%d json_len=%d", ARequest.TemplateId, int64_t(json.size())));
        p.SetAccountTemplateJson(json);
      } else {
        logTo(kImportLog, FormatText("复用已加载模板 am_id=%d", ARequest.TemplateId));
      }
      p.SetParserSheetIndex(ARequest.Sheets);
      if (ARequest.Mode == "collect") {
        p.CollectUnmatchedAccounts();
        // No caller's key exists here, so only the file key and the pending key are tried. The
        // stored choices are applied before counting, so the page is told only what is still open.
        const std::string map = LoadAccMapCache(p, "");
        if (!map.empty()) {
          p.ApplyCachedMapJson(map);
          logTo(kAccMapLog, FormatText("collect apply fileCache pending=%d key=%s jsonLen=%d", p.AccMapUiPendingCount(),
                                       p.AccMapFileCacheKey(), int64_t(map.size())));
        }
        callback = "OnAcParserUnmatched";
        // The gate tests the auxiliary choices alone, while the page receives the wider mapping
        // count. The two numbers may differ, and nothing is parsed on this path.
        params = {std::to_string(p.AccMapUiPendingCount())};
      } else if (const int32_t pending = p.ListAuxPendingCount(); pending >= 1) {
        logTo(kAccMapLog, FormatText("parse blocked auxPending=%d", pending));
        callback = "OnAcParserUnmatched";
        params = {std::to_string(p.AccMapUiPendingCount())};
      } else {
        const std::string map = LoadAccMapCache(p, "");
        // The name map goes in before Parse so that the accounts can be resolved during it. It is
        // handed over even when empty; the stored choices are applied again after Parse only when
        // there is a map.
        p.SetAccountNameMapJson(map);
        p.Parse();
        if (!map.empty()) p.ApplyCachedMapJson(map);
        if (p.HasMustFixErrors()) {
          setLastError(firstMustFixText(p));
          callback = "OnAcParserError";
          params = {"1"};
        } else {
          setLastError("");
          callback = "OnAcParserSuccess";
          // The second value tells the page whether the workbook brought an opening balance.
          params = {"1", p.HasOpeningBalance() ? "1" : "0"};
        }
      }
    } catch (const std::exception& e) {
      logTo(kImportLog, "parseAcDocument_Parser error mode=" + ARequest.Mode + " msg=" + e.what());
      fail(e.what());
    } catch (...) {
      // The must-fix count then blocks a book from a half-finished parse.
      logTo(kImportLog, "parseAcDocument_Parser error mode=" + ARequest.Mode + " msg=unknown");
      fail("解析过程出现未知错误");
    }
  }
  // Released outside the lock and before the callback, so a page that reacts by asking for another
  // parse is admitted. It is released for a stopping parser too, although no callback follows
  // then.
  AcParseBusy = false;
  if (!AParser->Stopping() && !callback.empty()) callJavaScript(callback, params);
}

// The cache's answer, on its worker (or at once without an engine).
void onTemplateRows(TExcelACParser* AParser, uint64_t AGeneration, const TParseRequest& ARequest,
                    const std::vector<TCashDataNode>& ARows) {
  // Held from the check through StartJob. Freeing must take the same lock to withdraw the parser,
  // so either the job is started before that and gets joined, or the check fails and no job
  // starts.
  std::lock_guard<std::mutex> life(g_lifeLock);
  // The order of the tests matters: AParser is dereferenced only after the generation and the
  // address have both matched, since until then it may point to a freed parser.
  if (g_parserGeneration.load() != AGeneration || g_parser.load() != AParser || AParser->Stopping()) {
    AcParseBusy = false;
    return;
  }
  // Exactly one row is a usable answer. No rows, as when there is no cache engine, and several
  // rows are both reported as a template that could not be loaded.
  if (ARows.size() != 1) {
    {
      std::lock_guard<std::mutex> g(AParser->FParserLock);
      AParser->AddRuntimeError("未能加载会计科目模板");
    }
    setLastError("未能加载会计科目模板");
    AcParseBusy = false;
    callJavaScript("OnAcParserError", {"1"});
    return;
  }
  // Copied because ARows is only a reference from the cache callback, while the job may run after
  // that callback has returned.
  const std::string data = ARows[0].strValue.data_json;
  AParser->StartJob([AParser, ARequest, data] { parseJob(AParser, ARequest, data); });
}

// "2,0,x,3" → "1,2"; nothing above 0 gives "0" (the first sheet).
std::string sheetIndexList(const std::string& ANumbers) {
  std::string out;
  for (const std::string& piece : splitAtChar(ANumbers, ',')) {
    const int32_t n = TextToInt32Def(TrimBlanks(piece), 0);
    // The page counts sheets from 1 and the parser from 0. Order and repeats are kept, so "3,1,3"
    // becomes "2,0,2".
    if (n > 0) out += (out.empty() ? "" : ",") + std::to_string(n - 1);
  }
  return out.empty() ? "0" : out;
}

// ---- the voucher-workbook built-ins ----

void fnInit(std::string&, TFunction*, const std::string&) {
  // Waits for a running job instead of clearing the workbook underneath it.
  TWriteAccess a;
  if (!a.Parser) return;
  a.Parser->Clear();
  bindAcParserProgress(a.Parser);
}

void fnLoadFile(std::string&, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  const std::string file = argAt(args, 0), mode = lowerArg(args, 1);
  TExcelACParser* p = g_parser.load();
  // The exchange stands last on purpose: with no parser or no file name it is not reached, so the
  // flag is not left set without a job to clear it. A load asked for while another runs is dropped
  // without an answer.
  if (!p || file.empty() || AcLoadBusy.exchange(true)) return;
  bindAcParserProgress(p);
  p->StartJob([p, file, mode] { loaderJob(p, file, mode); });
}

void fnSheetList(std::string& AResult, TFunction*, const std::string&) {
  TReadAccess a;
  AResult = a.Parser ? a.Parser->asSheetNameListJson() : "[]";
}

// Checks the request, claims the busy flag and asks the cache for the template; the parse itself
// is started by onTemplateRows. The arguments are the template id, the sheet numbers and the mode,
// where a missing mode means "parse" and only "collect" selects another path.
void fnParser(std::string&, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  if (args.empty()) return;
  TExcelACParser* p = g_parser.load();
  if (!p) return;
  TParseRequest req;
  req.TemplateId = TextToInt32Def(TrimBlanks(args[0]), 0);
  // A missing template is reported before the busy flag is claimed, so this way out has nothing to
  // release. The inner block frees the parser lock before the page is called.
  if (req.TemplateId <= 0) {
    {
      std::lock_guard<std::mutex> g(p->FParserLock);
      p->AddRuntimeError("请先选择账套模版");
    }
    setLastError("请先选择账套模版");
    callJavaScript("OnAcParserError", {"1"});
    return;
  }
  req.Mode = args.size() > 2 ? lowerArg(args, 2) : "parse";
  if (AcParseBusy.exchange(true)) return;
  bindAcParserProgress(p);
  req.Sheets = sheetIndexList(argAt(args, 1));
  // Kept with the pointer so that onTemplateRows can tell this parser from a later one. The
  // request is captured by value, because the answer may arrive after this handler has returned.
  const uint64_t generation = g_parserGeneration.load();
  auto callback = [p, generation, req](const std::vector<TCashDataNode>& ARows, int32_t, const std::string&) {
    onTemplateRows(p, generation, req, ARows);
  };
  // No lock may be held here: the callback can run at once on this thread, and it takes g_lifeLock
  // and sometimes the parser lock itself.
  if (TCashData* engine = g_cashData.load())
    engine->getSourceData(cs_ac_model, {req.TemplateId}, callback, 0, "");
  else
    callback({}, 0, "");
}

void fnParsed(std::string& AResult, TFunction*, const std::string&) {
  TReadAccess a;
  AResult = a.Parser && a.Parser->FParsed ? "1" : "0";
}

void fnErrorCount(std::string& AResult, TFunction*, const std::string&) {
  TReadAccess a;
  // A 0 also stands for a missing or busy parser, so it shows a good parse only together with a
  // "1" from fnParsed.
  AResult = std::to_string(a.Parser ? a.Parser->MustFixErrorCount() : 0);
}

// Packs the parsed book under the parser lock, then sends it with the lock released, so the
// network call does not hold up jobs or other handlers. Without a finished parse, or with must-fix
// errors, it returns without telling the page.
void fnCreateNewBook(std::string&, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  std::string text;
  int32_t vouchers = 0;
  {
    TWriteAccess a;
    if (!a.Parser || !a.Parser->FParsed || a.Parser->MustFixErrorCount() > 0) return;
    const std::string mode = args.empty() ? std::string("normal") : lowerArg(args, 0);
    constexpr const char* kPacking = "正在打包提交数据...";
    bindAcParserProgress(a.Parser);
    if (pageHostExists()) pageHostSetProgressText(0, kPacking);
    callJavaScript("onExcelParseProgress", {"submit", "0", "0", kPacking});
    text = a.Parser->asSubmitBookJson();
    // Tested before the mode suffix is added, since the text could not be empty afterwards. The
    // page gets an "N" answer with the reason, and nothing is sent.
    if (text.empty()) {
      logTo(kImportLog, FormatText("createNewBook pack empty ham=%d", a.Parser->FAcModelID));
      callJavaScript("onServerSendExcelCreateInfo",
                     {"N", "打包失败：期初主表与辅助明细合计不一致，或缺少期间/模板，已阻止创建", "0", "", "0", "0"});
      return;
    }
    // Only "skipover" asks for the locked variant; a missing mode counts as "normal" and, like any
    // other text, gets "|hbm:none".
    text += mode == "skipover" ? "|hso:1|hbm:lock" : "|hbm:none";
    vouchers = a.Parser->SubmitVoucherCount();
  }
  // No URL encoding: the server takes the text as it is, with the escaping every query
  // value gets where an "&" would cut it short.
  const bool sent =
      ajax("AcDocument\\postExcelData", buildServerQueryParams() + "&info=" + encodeQueryValue(text),
           [](const std::string& AReply) { callJavaScript("onPostExcelDataSucess", {AReply}); });
  // The page says what went out: a call never sent makes no book, and no answer will come for it.
  callJavaScript("onPostExcelDataSent", {sent ? "1" : "0", std::to_string(vouchers)});
}

// ---- the account-mapping built-ins ----

void fnUnmatchedCount(std::string& AResult, TFunction*, const std::string&) {
  TReadAccess a;
  AResult = std::to_string(a.Parser ? a.Parser->UnmatchedCount() : 0);
}

void fnUnmatchedRow(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  TReadAccess a;
  // A missing or unreadable index becomes -1 and is left to the parser to answer; without any
  // argument the reply is an empty object.
  AResult = a.Parser && !args.empty() ? a.Parser->asUnmatchedRowJson(importBuiltinsIntArg(args, 0, -1)) : "{}";
}

void fnUnmatchedSiblings(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  TReadAccess a;
  AResult = a.Parser ? a.Parser->asUnmatchedSiblingsJson(importBuiltinsIntArg(args, 0, 0)) : kNoChoices;
}

void fnAccMapInit(std::string& AResult, TFunction*, const std::string&) {
  TWriteAccess a;
  if (!a.Parser) {
    AResult = "0";
    return;
  }
  // Takes the waiting access because it sets up the choices inside the parser. The answer is the
  // number of unmatched accounts the page has to walk through.
  a.Parser->InitAccMapChoices();
  AResult = std::to_string(a.Parser->UnmatchedCount());
}

void fnAccMapSiblings(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  TReadAccess a;
  if (!a.Parser) {
    AResult = "0";
    return;
  }
  TExcelACParser& p = *a.Parser;
  // The number of arguments selects the question: none asks for the largest sibling count, one for
  // the count of that unmatched row, and two or more for a field of one sibling, "text" unless a
  // third argument names another.
  if (args.empty()) {
    const int32_t n = p.MaxTemplateSiblingCount();
    AResult = std::to_string(n);
    logTo(kAccMapLog, FormatText("AccMapSiblings max=%d", n));
  } else if (args.size() == 1) {
    const int32_t index = importBuiltinsIntArg(args, 0, -1), n = p.UnmatchedSiblingCount(index);
    AResult = std::to_string(n);
    logTo(kAccMapLog, FormatText("AccMapSiblings idx=%d count=%d", index, n));
  } else {
    const std::string field = args.size() > 2 ? lowerArg(args, 2) : "text";
    AResult = p.UnmatchedSiblingField(importBuiltinsIntArg(args, 0, -1), importBuiltinsIntArg(args, 1, -1), field);
  }
}

void fnAccMapSetChoice(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  if (args.empty()) return;
  TWriteAccess a;
  if (!a.Parser) return;
  const int32_t index = importBuiltinsIntArg(args, 0, -1);
  const std::string raw = trimmedArg(args, 1);
  // What the page sends is first resolved to a choice id for this row, then stored. The stored
  // choice's text goes back to the page, and the log keeps both the raw value and the id.
  const int32_t choice = a.Parser->ResolveAccMapChoiceId(index, raw);
  AResult = a.Parser->SetAccMapChoice(index, choice);
  logTo(kAccMapLog, FormatText("AccMapSetChoice idx=%d raw=%s cid=%d text=%s", index, raw, choice, AResult));
}

void fnAccMapChoice(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  TReadAccess a;
  AResult = a.Parser ? std::to_string(a.Parser->AccMapChoiceId(importBuiltinsIntArg(args, 0, -1))) : "0";
}

void fnAccMapChoiceText(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  TReadAccess a;
  AResult = a.Parser ? a.Parser->AccMapChoiceText(importBuiltinsIntArg(args, 0, -1)) : "新建";
}

// Clears the element and appends one clickable item per choice.
int32_t fillSiblingList(const std::string& ADomId, int32_t ACount, const std::function<std::string(int32_t)>& AText,
                        const char* AIdPrefix, const char* AClick, const char* AClearLog) {
  // Emptied first, because the new items reuse the same ids from 0 upwards and would otherwise
  // stand beside the old ones.
  pageHostPostStyleChange(ADomId, "", "", scm_deleteDom, AClearLog);
  for (int32_t i = 0; i < ACount; ++i) {
    std::string text = AText(i);
    // The text is pasted into markup, so angle brackets are removed to keep an account title from
    // opening a tag: "A<b>" is shown as "Ab". The click passes only the position, so the choice
    // must be looked up in the same order as this list.
    std::erase_if(text, [](char c) { return c == '<' || c == '>'; });
    const std::string n = std::to_string(i);
    pageHostAddChildDomInLink(std::string("<div id=\"") + AIdPrefix + n + "\" pid=\"" + ADomId +
                                  "\" class=\"acc-map-sib-item\" @click.stop=\"" + AClick + "(" + n + ")\">" + text +
                                  "</div>",
                              ADomId);
  }
  return ACount;
}

// Names the kinds that change the parser and so must wait for its lock. A new kind that changes it
// has to be added here, or it would be skipped with the answer "0" whenever a job is running.
bool isFillSetter(const std::string& AKind) {
  static const char* const kSetters[] = {"errhandle", "setunitname", "shopdup", "beginhandled",
                                         "beginset",  "auxset",      "auxnewgroup"};
  for (const char* k : kSetters)
    if (AKind == k) return true;
  return false;
}

// One entry point for many small requests, chosen by the second argument. The first is the target
// element, "info_list" by default; the third is read as an index or as text depending on the kind.
// "0" is the answer until a branch sets another, so it also covers a missing or busy parser.
void fnAccMapFillExcel(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  AResult = "0";
  std::string dom = trimmedArg(args, 0);
  if (dom.empty()) dom = "info_list";
  const std::string kind = args.size() > 1 ? lowerArg(args, 1) : "tree";
  const int32_t index = importBuiltinsIntArg(args, 2, -1);
  // Handled before the parser is asked for, since it only wraps the given text, so it works during
  // a job as well. Angle brackets are removed for the same reason as in fillSiblingList.
  if (kind == "errbox") {
    std::string text = trimmedArg(args, 2);
    std::erase_if(text, [](char c) { return c == '<' || c == '>'; });
    AResult = "<div style=\"position:relative;left:0;top:0;width:100%;height:24;line-height:24;\">" + text + "</div>";
    return;
  }
  TAccess access(isFillSetter(kind));
  if (!access.Parser) return;
  TExcelACParser& p = *access.Parser;
  const std::string fileKey = p.AccMapFileCacheKey();
  auto detailLog = [&](const char* AName) {
    logTo(kAccMapLog, FormatText("%s idx=%d htmlLen=%d", AName, index, int64_t(AResult.size())));
  };
  if (kind == "clearcache") {
    // Overwrites the file key and the pending key with empty text, which LoadAccMapCache treats as
    // absent. Choices already held in the parser are not touched.
    SaveAccMapCache(p, "", "");
    AResult = "1";
    logTo(kAccMapLog, "AccMapClearCache key=" + fileKey);
    return;
  }
  if (kind == "errhandle") p.MarkErrorHandled(index);  // then the default fill, as no later kind matches
  if (kind == "siblings") {
    if (!pageHostExists()) return;
    const int32_t n = fillSiblingList(dom, p.UnmatchedSiblingCount(index),
                                      [&](int32_t i) { return p.UnmatchedSiblingField(index, i, "text"); }, "acc_sib_",
                                      "onAccMapSibPickByIndex", "AccMapClearSib");
    AResult = std::to_string(n);
    logTo(kAccMapLog, FormatText("AccMapFillSiblings dom=%s idx=%d cnt=%d", dom, index, n));
    return;
  }
  if (kind == "unitname") {
    AResult = p.GetUnitName();
  } else if (kind == "setunitname") {
    p.SetUnitName(trimmedArg(args, 2));
    AResult = p.GetUnitName();
  } else if (kind == "shopdup") {
    const std::string flag = args.size() > 2 ? trimmedArg(args, 2) : "0";
    // Only the exact text "1" turns this on; a missing argument or any other text turns it off.
    p.SetShopNameDup(flag == "1");
    AResult = flag;
    logTo(kAccMapLog, "AccMapShopDup flag=" + flag + " unit=" + p.GetUnitName());
  } else if (kind == "beginpending") {
    AResult = p.HasBeginChoicePending() ? "1" : "0";
  } else if (kind == "beginhandled") {
    p.ResolveBeginChoice();
    AResult = "1";
    logTo(kAccMapLog, "AccMapBeginChoice resolved");
  } else if (kind == "beginwork") {
    AResult = p.BeginWorkPending() ? "1" : "0";
  } else if (kind == "begindetail") {
    AResult = p.BeginIssueDetailHtml(index);
  } else if (kind == "beginset") {
    AResult = p.SetBeginIssueChoice(index, importBuiltinsIntArg(args, 3, 0));
  } else if (kind == "force42fail") {
    AResult = p.ListForce42Failed() ? "1" : "0";
  } else if (kind == "hasaux") {
    AResult = p.ListHasConfirmedAux() ? "1" : "0";
  } else if (kind == "auxpending") {
    AResult = std::to_string(p.ListAuxPendingCount());
  } else if (kind == "auxfirst") {
    AResult = std::to_string(p.ListAuxFirstPendingIndex());
  } else if (kind == "auxrow") {
    AResult = p.ListAuxField(index, "title");
  } else if (kind == "auxdetail") {
    AResult = p.ListAuxDetailHtml(index);
    detailLog("AccMapAuxDetail");
  } else if (kind == "mapdetail") {
    AResult = p.UnmatchedDetailHtml(index);
    detailLog("AccMapMapDetail");
  } else if (kind == "auxgl") {
    AResult = p.ListAuxField(index, "gl");
  } else if (kind == "auxset") {
    const std::string token = trimmedArg(args, 3);
    AResult = p.SetListAuxChoice(index, token);
    logTo(kAccMapLog, FormatText("AccMapAuxSet idx=%d tok=%s text=%s", index, token, AResult));
  } else if (kind == "auxnewgroup") {
    const std::string name = trimmedArg(args, 2);
    AResult = std::to_string(p.CreateListCustomGroup(name));
    logTo(kAccMapLog, "AccMapAuxNewGroup name=" + name + " id=" + AResult);
  } else if (kind == "auxgroupcount") {
    AResult = std::to_string(p.ListCustomGroupCount());
  } else if (kind == "auxsibfield") {
    // A missing fourth argument means item 0, the first sibling, while one that is not a number
    // gives -1. Passing args directly could not tell these two cases apart.
    const int32_t item = importBuiltinsIntArg({args.size() > 3 ? args[3] : std::string("0")}, 0, -1);
    AResult = p.ListAuxSiblingField(index, item, "id");
  } else if (kind == "auxsib") {
    if (!pageHostExists()) return;
    const int32_t n = fillSiblingList(dom, p.ListAuxSiblingCount(index),
                                      [&](int32_t i) { return p.ListAuxSiblingField(index, i, "text"); }, "aux_sib_",
                                      "onAuxSibPickByIndex", "AccMapClearAuxSib");
    AResult = std::to_string(n);
    logTo(kAccMapLog, FormatText("AccMapFillAuxSib dom=%s idx=%d cnt=%d", dom, index, n));
  } else if (kind == "result") {
    AResult = p.asParseResultHtml();
    logTo(kAccMapLog, FormatText("AccMapFillResult htmlLen=%d", int64_t(AResult.size())));
  } else {
    // The fallback for "tree", "hinttree", "clear", "errhandle" and unknown kinds. "clear" sends
    // an empty list to blank the element, and only "hinttree" asks the parser for the other form
    // of the tree.
    const std::string list = kind == "clear" ? std::string("[]") : p.asInfoTreeJson(kind == "hinttree" ? 1 : 0);
    if (!pageHostExists()) return;
    pageHostPostStyleChange(dom, "setlistitem", list, scm_SetMenuList, "AccMapFillExcel");
    logTo(kAccMapLog, FormatText("AccMapFillExcel dom=%s kind=%s jsonLen=%d", dom, kind, int64_t(list.size())));
    AResult = "1";
  }
}

void fnAccMapSave(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  TWriteAccess a;
  if (!a.Parser || !pageHostExists()) {
    AResult = "[]";
    return;
  }
  const std::string key = trimmedArg(args, 0);
  std::string text = a.Parser->asAccMapConfirmJson();
  // Keeps "confirmed with nothing to map" apart from "never saved", since an empty text would read
  // back as no stored map.
  if (text.empty()) text = kEmptyMap;
  SaveAccMapCache(*a.Parser, text, key);
  logTo(kAccMapLog,
        FormatText("AccMapSave key=%s jsonLen=%d", a.Parser->AccMapFileCacheKey(), int64_t(text.size())));
  AResult = "1";
}

void fnAccMapHasCache(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  TReadAccess a;
  // Uses the same lookup as applying does, so a "1" may come from the shared pending key as well
  // as from this file's own. A busy parser answers "0" even if a map is stored.
  AResult = a.Parser && pageHostExists() && !LoadAccMapCache(*a.Parser, trimmedArg(args, 0)).empty() ? "1" : "0";
}

void fnAccMapApplyCache(std::string& AResult, TFunction* AFunc, const std::string& ACall) {
  const auto args = importBuiltinsArgsOf(AFunc, ACall);
  AResult = "0";
  TWriteAccess a;
  if (!a.Parser || !pageHostExists()) return;
  const std::string key = trimmedArg(args, 0);
  const std::string text = LoadAccMapCache(*a.Parser, key);
  if (text.empty()) return;
  const int32_t n = a.Parser->ApplyCachedMapJson(text);
  AResult = std::to_string(n);
  // Written back so that a map found only under the caller's key or the pending key is from now on
  // stored under this file's key too.
  SaveAccMapCache(*a.Parser, text, key);
  logTo(kAccMapLog, FormatText("AccMapApplyCache pending=%d key=%s", n, a.Parser->AccMapFileCacheKey()));
}

}  // namespace

// Safe to call repeatedly: an existing parser is returned unchanged. The caller does not own the
// result; freeImportParser deletes it.
TExcelACParser* createImportParser() {
  std::lock_guard<std::mutex> life(g_lifeLock);
  TExcelACParser* p = g_parser.load();
  if (!p) {
    p = new TExcelACParser();
    // Raised before the pointer is published, so a handler that reads the new pointer and then the
    // generation cannot pair the new parser with the old number.
    ++g_parserGeneration;
    g_parser = p;
  }
  return p;
}

void freeImportParser() {
  TExcelACParser* p;
  {
    std::lock_guard<std::mutex> life(g_lifeLock);
    // Withdrawn first, so new handlers find no parser and a late template answer cannot start a
    // job. The lock is dropped before the joins below, so such an answer need not wait for them.
    p = g_parser.exchange(nullptr);
  }
  joinBeginSheetJobs();
  if (!p) return;
  // Set before joining so that running jobs can notice the shutdown. Deletion comes last, because
  // the jobs hold plain pointers to the parser and its lock.
  p->FFreeing = true;
  p->JoinJobs();
  delete p;
  // A template request still out for the freed parser may never be answered (the engine can go
  // first at shut-down); left set, the flag would refuse every parse of the next page host.
  AcLoadBusy = false;
  AcParseBusy = false;
}

// A borrowed pointer, handed out without the parser lock; null when no parser exists. Reading
// parser state through it needs FParserLock, as a job may be changing that state.
TExcelACParser* importParser() { return g_parser.load(); }
bool importLoadBusy() { return AcLoadBusy.load(); }
bool importParseBusy() { return AcParseBusy.load(); }

void installImportHooks() {
  const std::pair<TFunctionSystemName, TSystemFunctionHandler> handlers[] = {
      {fn_parseAcDocument_init, fnInit},
      {fn_ParseAcDocument_LoadFile, fnLoadFile},
      {fn_parseAcDocument_GetSheetNameListJson, fnSheetList},
      {fn_parseAcDocument_Parser, fnParser},
      {fn_parseAcDocument_Parsed, fnParsed},
      {fn_parseAcDocument_ErrorCount, fnErrorCount},
      {fn_parseAcDocument_createNewBook, fnCreateNewBook},
      {fn_parseAcDocument_UnmatchedCount, fnUnmatchedCount},
      {fn_parseAcDocument_UnmatchedRow, fnUnmatchedRow},
      {fn_parseAcDocument_UnmatchedSiblings, fnUnmatchedSiblings},
      {fn_parseAcDocument_AccMapInit, fnAccMapInit},
      {fn_parseAcDocument_AccMapSiblings, fnAccMapSiblings},
      {fn_parseAcDocument_AccMapSetChoice, fnAccMapSetChoice},
      {fn_parseAcDocument_AccMapChoice, fnAccMapChoice},
      {fn_parseAcDocument_AccMapChoiceText, fnAccMapChoiceText},
      {fn_parseAcDocument_AccMapFillExcel, fnAccMapFillExcel},
      {fn_parseAcDocument_AccMapSave, fnAccMapSave},
      {fn_parseAcDocument_AccMapHasCache, fnAccMapHasCache},
      {fn_parseAcDocument_AccMapApplyCache, fnAccMapApplyCache},
  };
  // The handlers are plain functions that look up g_parser on each call, so they can be installed
  // before a parser exists and keep working after it is replaced.
  for (const auto& [id, handler] : handlers) setSystemFunctionHandler(id, handler);
  installBeginSheetHooks();
  // The data table reads a loaded workbook's cells through these.
  setLoadedSheetHooks(LoadedSheetAccessors());
}
