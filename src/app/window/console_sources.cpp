/*
 * Adapts the running engine to the interface through which the console reads pages, functions,
 * storage and cash data. CurHtml wraps the current page in an adapter that shares its ownership,
 * so the page stays alive while the console holds it. Calls that need the host, the editor, the
 * cash data or the document thread load a global pointer each time and return an empty result, or
 * do nothing, when it is null. Function descriptions carry a pin that must be kept for as long as
 * their parameters are used.
 */
#include "app/window/console_sources.h"

#include "page/engine/commands/class_styles.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/script_compile.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/input/dom_edit.h"
#include "voucher/document_thread.h"

namespace {

// The function's statement texts; the caller keeps the record pinned.
TConsoleFunction describeFunction(TFunction& f, std::shared_ptr<void> pin) {
  TConsoleFunction out;
  out.name = f.name;
  {
    // The guard covers the whole walk over the list; the texts are put into the result, so they
    // can be read after it is released.
    TVekGuard g(f.list);
    for (PTJSCode line : f.list.values())
      if (line) out.statements.push_back(line->text);
  }
  // This is the address of the record's own parameters, not a copy, so it is valid only while the
  // pin holds the record.
  out.params = &f.params;
  out.pin = std::move(pin);
  return out;
}

class TWebHtmlConsolePage : public TConsolePage {
 public:
  explicit TWebHtmlConsolePage(std::shared_ptr<TWebHtml> page) : FPage(std::move(page)) {}

  std::string Ffilename() override { return FPage->url(); }
  TJsValue* FJsData() override { return FPage->FJsData(); }
  PTJsValueUnit JsDataRoot() override { return FPage->JsDataRoot(); }
  std::vector<std::string> getJsFunctionArray(bool haveStatic) override {
    return FPage->getJsFunctionArray(haveStatic);
  }
  std::optional<TConsoleFunction> getOneFunction(const std::string& name) override {
    // The pin keeps the page too: the record belongs to it.
    struct TPinned {
      // Members are destroyed in reverse order, so the pin is released before the page it refers
      // to. Swapping the two would also build the pin from a page not yet set.
      std::shared_ptr<TWebHtml> page;
      TWebHtml::TRunPin pin;
      explicit TPinned(std::shared_ptr<TWebHtml> p) : page(std::move(p)), pin(*page) {}
    };
    // Pinned before the lookup, so the record is already covered when it is found. If there is no
    // such function, the early return releases the pin.
    auto pinned = std::make_shared<TPinned>(FPage);
    PTFunction f = FPage->getOneFunction(name);
    if (!f) return std::nullopt;
    return describeFunction(*f, std::move(pinned));
  }
  std::string copyClassStyleList(const std::string& className) override {
    // The leading :: selects the free function; without it the name would resolve to this method.
    return ::copyClassStyleList(*FPage, className);
  }
  THtmlVclArray GetvclList() override { return FPage->GetvclList(); }

 private:
  std::shared_ptr<TWebHtml> FPage;
};

class TProductionConsoleSources : public TConsoleSources {
 public:
  std::shared_ptr<TConsolePage> CurHtml() override {
    std::shared_ptr<TWebHtml> page = engineCurHtml();
    if (!page) return nullptr;
    return std::make_shared<TWebHtmlConsolePage>(std::move(page));
  }
  std::vector<TConsoleFunction> staticJsFunctions() override {
    std::vector<TConsoleFunction> out;
    // One pin is taken before the list is read and shared by all the results, so it is released
    // when the last of them goes.
    auto pin = std::make_shared<TStaticJsRunPin>();
    TJsFunctionList& list = ::staticJsFunctions();
    // A name for which no function is found is left out, so the result can be shorter than the
    // list of names.
    for (const std::string& name : list.names())
      if (PTFunction f = findFunctionByName(list, name)) out.push_back(describeFunction(*f, pin));
    return out;
  }

  THtmlVcl getHtmlVcl(const std::string& id) override { return g_htmlVcls ? g_htmlVcls->getHtmlVcl(id) : THtmlVcl(); }

  std::string storageAsString() override {
    // The pointer is loaded once, so the null test and the call use the same value.
    THtml* host = g_html.load();
    return host ? host->storage().storageAsString() : std::string();
  }
  std::string domEditAsString() override {
    TDomEdit* edit = DomEdit.load();
    return edit ? edit->asString() : std::string();
  }
  void postRepaint() override {
    if (THtml* host = g_html.load()) host->addOneStyleChangeNodeByDomID("", "", "", scm_repaint, "");
  }

  std::vector<TCashDataNode> getIndexList(TCashSceneStyle scene) override {
    TCashData* engine = g_cashData.load();
    return engine ? engine->getIndexList(scene) : std::vector<TCashDataNode>();
  }
  TCashDataNode getCashIndexExByID(int32_t scene, int32_t id, bool lock) override {
    TCashData* engine = g_cashData.load();
    return engine ? engine->getCashIndexExByID(scene, id, lock) : TCashDataNode();
  }
  std::string bussinessDataAsString(TCashSceneStyle scene) override {
    TCashData* engine = g_cashData.load();
    return engine ? engine->bussinessDataAsString(scene) : std::string();
  }
  std::vector<TPlusDebugBranch> copyPlusDebugBranches() override {
    TCashData* engine = g_cashData.load();
    return engine ? engine->copyPlusDebugBranches() : std::vector<TPlusDebugBranch>();
  }
  TCashDataNode plusBranchNodeById(TCashSceneStyle scene, const std::string& water, int32_t id) override {
    TCashData* engine = g_cashData.load();
    return engine ? engine->plusBranchNodeById(scene, water, id) : TCashDataNode();
  }
  void getSourceData(TCashSceneStyle scene, const std::vector<int32_t>& ids, TGetCashDataPro callback,
                     uint16_t ayear, const std::string& plusWater) override {
    // Without an engine the callback is destroyed without being called, so a caller cannot count
    // on an answer.
    if (TCashData* engine = g_cashData.load()) engine->getSourceData(scene, ids, std::move(callback), ayear, plusWater);
  }
  std::optional<std::string> asCurDocumentString() override {
    TDocumentTHread* worker = g_documentThread.load();
    // An absent value means that there is no document thread, which the console can tell apart
    // from an empty document text.
    return worker ? std::optional<std::string>(worker->asCurDocumentString()) : std::nullopt;
  }
  std::optional<int32_t> FDocumentIDBeforEdit() override {
    TDocumentTHread* worker = g_documentThread.load();
    return worker ? std::optional<int32_t>(worker->documentIDBeforEdit()) : std::nullopt;
  }
};

}  // namespace

// Each call creates a new object; the class adds no data of its own, so several can be used side
// by side.
std::shared_ptr<TConsoleSources> DefaultConsoleSources() { return std::make_shared<TProductionConsoleSources>(); }
