/*
 * Supplies made-up page data to the console window and drives that window from a test. MakePage
 * builds one page and also fills the static functions and the region map of the sources object, so
 * the page and the sources share state. Function lookups hand out descriptions that share the
 * stored variables instead of copying them. ConsoleTest sets up the pool before the element tree,
 * Start opens the window on the sources, and TearDown goes back the other way.
 */
#include "console_fake.h"

#include <QPushButton>
#include <QTabWidget>
#include <QtTest/QTest>

#include "app/console/dom_inspect.h"
#include "page/model/record_pools.h"
#include "runtime/settings.h"

namespace {

// params is a bare pointer to the variables; pin shares their ownership, so params stays valid
// even after the page and its function list are gone.
TConsoleFunction describe(const TFakeFunction& f) {
  TConsoleFunction out;
  out.name = f.name;
  out.statements = f.statements;
  out.params = f.vars.get();
  out.pin = f.vars;
  return out;
}

}  // namespace

std::vector<std::string> TFakeConsolePage::getJsFunctionArray(bool haveStatic) {
  std::vector<std::string> names;
  if (haveStatic && statics)
    for (const TFakeFunction& f : *statics) names.push_back(f.name);
  // Statics come before the page's own functions, and a name held by both is listed twice.
  for (const TFakeFunction& f : functions) names.push_back(f.name);
  return names;
}

// Searches in the opposite order to getJsFunctionArray: for a name held by both, the page's own
// function hides the static one.
std::optional<TConsoleFunction> TFakeConsolePage::getOneFunction(const std::string& name) {
  for (const TFakeFunction& f : functions)
    if (f.name == name) return describe(f);
  if (statics)
    for (const TFakeFunction& f : *statics)
      if (f.name == name) return describe(f);
  return std::nullopt;
}

std::shared_ptr<TFakeConsolePage> TFakeConsoleSources::MakePage(const std::string& file) {
  auto p = std::make_shared<TFakeConsolePage>();
  p->file = file;
  p->data.setStringValue("title", "账簿");
  p->data.setStringValue("user", "{name:\"li\",age:3}");
  p->data.setStringValue("list", "[{code:\"1001\"},{code:\"1002\"}]");
  p->data.setStringValue("total", "12", nullptr, true);
  // The statics belong to the sources, so a second MakePage reuses "shared" instead of listing it
  // twice.
  if (statics.empty()) {
    TFakeFunction s;
    s.name = "shared";
    s.statements = {"var s=1;", "return s;"};
    s.vars->setStringValue("s", "1");
    statics.push_back(s);
  }
  // Points into the sources object, which therefore has to outlive each use of the page's statics.
  p->statics = &statics;
  TFakeFunction f;
  f.name = "onShow";
  f.statements = {"var n=0;", "n=n+1;"};
  f.vars->setStringValue("n", "0");
  f.vars->setStringValue("rows", "[5,6]");
  p->functions.push_back(f);
  p->classes = {{"box", "color:red;padding: 4"}, {"big", "font-size:20;color:blue"}};
  THtmlVcl a;
  a.ID = "vcl_a";
  a.vclClassify = hvc_dom;
  a.domBase.ID = "btn";
  a.domBase.LabelName = "div";
  a.area.left = 1;
  a.area.top = 2;
  a.area.width = 30;
  a.area.height = 40;
  // The empty third value checks that a blank entry keeps its place in the shown list.
  a.value = {"v1", "v2", "", "v4"};
  THtmlVcl b;
  b.ID = "vcl_b";
  // No domBase is filled in here: this is the region without an element.
  b.vclClassify = hvc_list_item;
  p->regions = {a, b};
  regions = {{"vcl_a", a}, {"vcl_b", b}};
  return p;
}

std::vector<TConsoleFunction> TFakeConsoleSources::staticJsFunctions() {
  std::vector<TConsoleFunction> out;
  for (const TFakeFunction& f : statics) out.push_back(describe(f));
  return out;
}

TCashDataNode TFakeConsoleSources::plusBranchNodeById(TCashSceneStyle scene, const std::string& water, int32_t id) {
  for (const TPlusDebugBranch& b : branches)
    if (b.scene == scene && b.water == water)
      for (const TPlusDebugRow& r : b.rows)
        if (r.id == id) return FakeRow(r.id, r.text);
  return {};
}

std::string Lf(std::string text) {
  // Each pass shortens the text by one character, so the loop ends. The search restarts at the
  // front, so "\r\r\n" first becomes "\r\n" and then "\n".
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
  return text;
}

TCashDataNode FakeRow(int32_t id, const std::string& text, const std::string& data) {
  TCashDataNode row;
  row.d.base.id = id;
  row.d.base.sn = 1000 + uint64_t(id);
  row.strValue.fetch_text = text;
  row.setData(data);
  return row;
}

void ConsoleTest::SetUp() {
  WindowTest::SetUp();
  g_cPool.init();
  g_domTree.init();
}

void ConsoleTest::TearDown() {
  // The window goes first, while the tree and the pool it was started on are still up.
  form_.reset();
  g_domTree.Finalize();
  g_cPool.Finalize();
  WindowTest::TearDown();
}

void ConsoleTest::Start() {
  form_ = StartWindow(sources_);
  // A toggle would close a console that the settings already show.
  if (!ConfigIniData.console_show) form_->toggleConsole();
  PumpEvents();
}

PTDom ConsoleTest::add(const std::string& id, const std::string& label, const std::string& parent) {
  // The parent lookup is dereferenced at once, so a parent has to be added before its children.
  const int32_t parentIndex =
      parent.empty() ? g_domTree.rootNodeIndexB() : g_domTree.findDomInTree(parent)->FTreeNodeIndex;
  PTDom d = g_domTree.addChildNULLNode(parentIndex);
  d->base.ID = id;
  d->base.LabelName = label;
  // Comes after the ID is set, because the element is registered by it.
  g_domTree.updateDict(d->FTreeNodeIndex);
  return d;
}

std::vector<std::string> ConsoleTest::Items(const QTreeWidget* tree, int depth) {
  std::vector<std::string> out;
  struct TAt {
    const QTreeWidgetItem* item;
    int level;
  };
  std::vector<TAt> stack;
  // Pushed last to first, so that popping yields the items from top to bottom, each followed by
  // its children.
  for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) stack.push_back({tree->topLevelItem(i), 0});
  while (!stack.empty()) {
    const TAt at = stack.back();
    stack.pop_back();
    out.push_back(std::string(size_t(at.level) * 2, ' ') + Std(at.item->text(0)) + "|" +
                  std::to_string(Tag(at.item)) + "|" + Hint(at.item));
    if (at.level < depth)
      for (int i = at.item->childCount() - 1; i >= 0; --i) stack.push_back({at.item->child(i), at.level + 1});
  }
  return out;
}

// Siblings are visited last first, so among items with equal hints the last one is returned. Reach
// a particular array element through child() instead.
QTreeWidgetItem* ConsoleTest::ItemWithHint(QTreeWidget* tree, const std::string& hint) {
  std::vector<QTreeWidgetItem*> stack;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) stack.push_back(tree->topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    if (Hint(item) == hint) return item;
    for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
  }
  ADD_FAILURE() << "no item with hint " << hint;
  return nullptr;
}

// A click as the user makes it: the tree reports it through its itemClicked signal.
void ConsoleTest::Click(QTreeWidget* tree, QTreeWidgetItem* item) {
  ASSERT_NE(item, nullptr);
  // Made current before the signal, so a handler that asks the tree for its current item gets the
  // clicked one.
  tree->setCurrentItem(item);
  emit tree->itemClicked(item, 0);
}

void ConsoleTest::ClickButton(const char* name) {
  auto* b = form_->findChild<QPushButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  b->click();
}
