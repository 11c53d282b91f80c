#pragma once
// What the developer console's tabs read of other subsystems: the current page, the hit-region
// registry, the page host, the cache engine and the voucher worker. The production sources
// call the landed subsystems; a missing one answers no page, no region, empty texts, no rows
// and no voucher worker. Main thread, except the fetch callback (the cache engine's worker).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/cash_engine.h"
#include "cache/cash_node.h"
#include "cache/cash_types.h"
#include "page/model/html_vcls.h"
#include "script/js_value.h"

// A compiled script function as the console shows it. While `pin` is held the record is not
// handed back to the pools, so that params stays readable; drop it when done.
struct TConsoleFunction {
  std::string name;
  std::vector<std::string> statements;  // the texts of its compiled statements, in order
  TJsValue* params = nullptr;           // its variables; read under lockForBind
  std::shared_ptr<void> pin;
};

// The current page; a reference keeps it alive.
class TConsolePage {
 public:
  virtual ~TConsolePage() = default;
  virtual std::string Ffilename() = 0;
  virtual TJsValue* FJsData() = 0;
  virtual PTJsValueUnit JsDataRoot() = 0;
  // The global function names first when haveStatic.
  virtual std::vector<std::string> getJsFunctionArray(bool haveStatic) = 0;
  // The page's function, else the global one of that name.
  virtual std::optional<TConsoleFunction> getOneFunction(const std::string& name) = 0;
  virtual std::string copyClassStyleList(const std::string& className) = 0;
  virtual THtmlVclArray GetvclList() = 0;
};

// Every member's neutral answer is the base class's: no page, no region, empty texts, no
// rows and no voucher worker.
class TConsoleSources {
 public:
  virtual ~TConsoleSources() = default;

  // ---- page engine ----
  virtual std::shared_ptr<TConsolePage> CurHtml() { return nullptr; }
  // The global function list, in order.
  virtual std::vector<TConsoleFunction> staticJsFunctions() { return {}; }

  // ---- hit-region registry: a record with an empty ID when none ----
  virtual THtmlVcl getHtmlVcl(const std::string& id) { return (void)id, THtmlVcl(); }

  // ---- page host ----
  virtual std::string storageAsString() { return {}; }
  virtual std::string domEditAsString() { return {}; }  // the single edit overlay's asString
  // scm_repaint with no page, element or values (addOneStyleChangeNodeByDomID).
  virtual void postRepaint() {}

  // ---- cache engine ----
  virtual std::vector<TCashDataNode> getIndexList(TCashSceneStyle scene) { return (void)scene, std::vector<TCashDataNode>(); }
  virtual TCashDataNode getCashIndexExByID(int32_t scene, int32_t id, bool lock) {
    return (void)scene, (void)id, (void)lock, TCashDataNode();
  }
  virtual std::string bussinessDataAsString(TCashSceneStyle scene) { return (void)scene, std::string(); }
  virtual std::vector<TPlusDebugBranch> copyPlusDebugBranches() { return {}; }
  virtual TCashDataNode plusBranchNodeById(TCashSceneStyle scene, const std::string& water, int32_t id) {
    return (void)scene, (void)water, (void)id, TCashDataNode();
  }
  // The callback runs later on the engine's worker; never without an engine.
  virtual void getSourceData(TCashSceneStyle scene, const std::vector<int32_t>& ids, TGetCashDataPro callback,
                             uint16_t ayear, const std::string& plusWater) {
    (void)scene, (void)ids, (void)callback, (void)ayear, (void)plusWater;
  }

  // ---- voucher worker: nothing while there is none ----
  virtual std::optional<std::string> asCurDocumentString() { return std::nullopt; }
  virtual std::optional<int32_t> FDocumentIDBeforEdit() { return std::nullopt; }
};

// The landed subsystems, each reached while it lives.
std::shared_ptr<TConsoleSources> DefaultConsoleSources();
