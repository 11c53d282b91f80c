#pragma once
// The console's tests: fake sources with a small page (data with arrays and watched values, a
// static and a page function, regions, class styles), cache rows and branches and a voucher
// text; and a fixture that starts the window on them with the element tree of the page model.
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/window/console_sources.h"
#include "page/model/dom_tree.h"
#include "window_fixture.h"

struct TFakeFunction {
  std::string name;
  std::vector<std::string> statements;
  std::shared_ptr<TJsValue> vars = std::make_shared<TJsValue>();
};

class TFakeConsolePage : public TConsolePage {
 public:
  std::string file = "demo.html";
  TJsValue data;
  std::vector<TFakeFunction> functions;  // the page's own
  std::vector<TFakeFunction>* statics = nullptr;
  std::map<std::string, std::string> classes;  // class -> style text
  THtmlVclArray regions;

  std::string Ffilename() override { return file; }
  TJsValue* FJsData() override { return &data; }
  PTJsValueUnit JsDataRoot() override { return data.FRoot; }
  std::vector<std::string> getJsFunctionArray(bool haveStatic) override;
  std::optional<TConsoleFunction> getOneFunction(const std::string& name) override;
  std::string copyClassStyleList(const std::string& className) override {
    const auto it = classes.find(className);
    return it == classes.end() ? std::string() : it->second;
  }
  THtmlVclArray GetvclList() override { return regions; }
};

class TFakeConsoleSources : public TConsoleSources {
 public:
  struct TFetch {
    TCashSceneStyle scene = cs_none;
    std::vector<int32_t> ids;
    TGetCashDataPro callback;
  };

  std::shared_ptr<TFakeConsolePage> page;  // null: no page
  std::vector<TFakeFunction> statics;
  std::map<std::string, THtmlVcl> regions;
  std::string storage, edit;
  std::atomic<int> repaints{0};
  std::map<int, std::vector<TCashDataNode>> rows;  // by scene
  std::map<int, std::string> business;
  std::vector<TPlusDebugBranch> branches;
  std::mutex fetchLock;
  std::vector<TFetch> fetches;
  std::optional<std::string> document;
  std::optional<int32_t> documentBefore;

  // The default page: data with a plain value, an object, an array of objects and a watched
  // value; a static function and a page function with variables; classes; two regions.
  std::shared_ptr<TFakeConsolePage> MakePage(const std::string& file = "demo.html");

  std::shared_ptr<TConsolePage> CurHtml() override { return page; }
  std::vector<TConsoleFunction> staticJsFunctions() override;
  THtmlVcl getHtmlVcl(const std::string& id) override {
    const auto it = regions.find(id);
    return it == regions.end() ? THtmlVcl() : it->second;
  }
  std::string storageAsString() override { return storage; }
  std::string domEditAsString() override { return edit; }
  void postRepaint() override { ++repaints; }
  std::vector<TCashDataNode> getIndexList(TCashSceneStyle scene) override {
    const auto it = rows.find(scene);
    return it == rows.end() ? std::vector<TCashDataNode>() : it->second;
  }
  TCashDataNode getCashIndexExByID(int32_t scene, int32_t id, bool) override {
    for (const TCashDataNode& r : getIndexList(static_cast<TCashSceneStyle>(scene)))
      if (r.d.base.id == id) return r;
    return {};
  }
  std::string bussinessDataAsString(TCashSceneStyle scene) override { return business[scene]; }
  std::vector<TPlusDebugBranch> copyPlusDebugBranches() override { return branches; }
  TCashDataNode plusBranchNodeById(TCashSceneStyle scene, const std::string& water, int32_t id) override;
  void getSourceData(TCashSceneStyle scene, const std::vector<int32_t>& ids, TGetCashDataPro callback, uint16_t,
                     const std::string&) override {
    std::lock_guard<std::mutex> g(fetchLock);
    fetches.push_back({scene, ids, std::move(callback)});
  }
  std::optional<std::string> asCurDocumentString() override { return document; }
  std::optional<int32_t> FDocumentIDBeforEdit() override { return documentBefore; }
};

// A text as a memo shows it: CR LF becomes LF.
std::string Lf(std::string text);

// A cached row with an id, a text and a data text.
TCashDataNode FakeRow(int32_t id, const std::string& text, const std::string& data = "{}");

class ConsoleTest : public WindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The window on the fake sources, console shown.
  void Start();
  // A live element under parent ("" for the root), registered by id; publish() takes the snapshot.
  PTDom add(const std::string& id, const std::string& label = "div", const std::string& parent = "");
  void publish() { g_domTree.TakeSnapshot(); }

  static std::string Text(const QPlainTextEdit* memo) { return Std(memo->toPlainText()); }
  static std::string Hint(const QTreeWidgetItem* item) { return Std(item->data(0, TForm1::kHintRole).toString()); }
  static int Tag(const QTreeWidgetItem* item) { return item->data(0, TForm1::kTagRole).toInt(); }
  // "text|tag|hint" of the top items (and, with depth, their children, indented by two blanks).
  static std::vector<std::string> Items(const QTreeWidget* tree, int depth = 0);
  QTreeWidgetItem* ItemWithHint(QTreeWidget* tree, const std::string& hint);
  void Click(QTreeWidget* tree, QTreeWidgetItem* item);
  void ClickButton(const char* name);

  std::shared_ptr<TFakeConsoleSources> sources_ = std::make_shared<TFakeConsoleSources>();
  std::unique_ptr<TForm1> form_;
};
