/*
 * Renders bound markup into the global element tree and records what the binding hands to its
 * setters. compile parses markup into a node tree that the page then owns, setData refills the
 * page's data, and mount or patch renders the one with the other, so both must be set before
 * mount. The recording setters also store values on the elements, which lets a later patch compare
 * against what the last one left there.
 */
#include "bind_fixture.h"

#include "page/engine/binding/bind_runtime.h"
#include "page/engine/binding/bind_template.h"
#include "page/engine/web_html.h"
#include "page/host/binding/bind_seams.h"
#include "page/model/dom_tree.h"
#include "runtime/strings.h"


void BindTest::SetUp() {
  HostTest::SetUp();
  installBindRuntimeHooks();  // data changes reach the page's dirty paths
  page = openMain("bound.html");
  TBindSetters& s = BindSetters();
  s.setDomStyleOnDom = [this](TWebHtml&, TDom* d, const std::string& key, const std::string& value,
                              std::string& accountDomID) {
    FSets.push_back(d->base.ID + " " + key + "=" + value);
    if (key == "display") d->drawStyle.FDisplay = value;
    // With the flag on, "width" set on "e" answers "e" for layout, while a key that begins with
    // "color" leaves accountDomID as it was.
    if (styleAnswersLayout && key.rfind("color", 0) != 0) accountDomID = d->base.ID;
    return true;
  };
  s.setInputValue = [this](TWebHtml&, const std::string& id, const std::string& value) {
    FSets.push_back("input " + id + "=" + value);
    if (TDom* d = g_domTree.findDomInTree(id)) d->base.FInputValue = value;
    if (onInputChanged) onInputChanged(id, value);
  };
  s.setHtmlText = [this](TWebHtml&, const std::string& id, const std::string& value) {
    FSets.push_back("text " + id + "=" + value);
    if (TDom* d = g_domTree.findDomInTree(id)) d->htmltext = value;
  };
}

void BindTest::TearDown() {
  // The setters capture this fixture by pointer, so they must not outlive it.
  ResetBindSetters();
  page.reset();
  HostTest::TearDown();
}

void BindTest::compile(const std::string& markup) {
  std::vector<TBindNode> list;
  size_t pos = 0;
  bindParseTemplate(markup, pos, "", list);
  TBindTreePtr root(new TBindNode(), [](TBindNode* n) { delete n; });
  root->tagName = "#root";
  root->children = std::move(list);
  // Asked in a statement of its own because argument order is unspecified: inside the next call,
  // root could already have been moved from.
  const bool ready = root->subtreeNeedsBinding();
  page->bindSetCompiled(std::move(root), ready);
}

void BindTest::setData(const std::string& members) {
  page->FJsData()->clear();
  page->FJsData()->parse(nullptr, members, false);
}

TBindRenderStats BindTest::mount() {
  g_domTree.clearTree();
  TBindRenderStats stats;
  bindMountFromWeb(page.get(), &stats);
  return stats;
}

TBindRenderStats BindTest::patch() {
  TBindRenderStats stats;
  bindPatchFromWeb(page.get(), &stats);
  return stats;
}

TDom* BindTest::dom(const std::string& id) { return g_domTree.findDomInTree(id); }

std::vector<int32_t> BindTest::childNodes(const std::string& id) {
  // An unknown id gives -1 and so an empty list, which looks the same as an element without
  // children.
  const int32_t parent = id.empty() ? g_domTree.rootNodeIndexB() : (dom(id) ? dom(id)->FTreeNodeIndex : -1);
  return parent < 0 ? std::vector<int32_t>{} : g_domTree.childIndexes(parent);
}

std::vector<std::string> BindTest::childIds(const std::string& id) {
  std::vector<std::string> out;
  for (int32_t n : childNodes(id)) out.push_back(g_domTree.domInTree(n)->base.ID);
  return out;
}

std::vector<std::string> BindTest::childTexts(const std::string& id) {
  std::vector<std::string> out;
  for (int32_t n : childNodes(id)) out.push_back(g_domTree.domInTree(n)->htmltext);
  return out;
}

std::string BindTest::classes(const std::string& id) {
  std::string out;
  TDom* d = dom(id);
  for (int32_t i = 0; d && i < d->classNames.size(); ++i) out += (out.empty() ? "" : " ") + d->classNames.GetItem(i);
  return out;
}

std::vector<std::string> BindTest::sets() { return FSets; }
void BindTest::clearSets() { FSets.clear(); }
