/*
 * Feeds page texts from memory to the page engine and turns the live tree it builds into short
 * strings that tests can compare. Setup puts a lookup in FPageFiles where the engine opens page
 * files, so a text must be in that map before its page is opened. Script calls are noted and still
 * run, grid binds are noted and go no further, and console lines are kept with their colour. The
 * helpers that describe elements read the global g_domTree, so they show whatever the last build
 * or refresh left there.
 */
#include "markup_fixture.h"

#include "net/net_hooks.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/engine_install.h"
#include "page/engine/script/js_calls.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "runtime/strings.h"

void MarkupTest::SetUp() {
  HostTest::SetUp();
  // The hooks are installed first, so that the recorders assigned below are not overwritten by the
  // install.
  installPageEngineHooks();
  PageEngineHooks().pageFiles.openHtml = [this](const std::string& name, uint8_t,
                                                std::function<void(const std::string&)> deliver) {
    auto it = FPageFiles.find(name);
    if (it == FPageFiles.end()) return false;
    // The text is delivered before the hook returns, so the page has its markup as soon as the
    // open call comes back.
    deliver(it->second);
    return true;
  };
  PageEngineHooks().engine.callJavaScriptFunction = [this](TWebHtml& page, TFunction* fun,
                                                           const std::vector<std::string>& args) {
    // Noted before the call, so a function run from inside another one is listed after its caller.
    FFunctionsRun.push_back(fun->name);
    callJavaScriptFunction(page, fun, args);
  };
  g_pageModelHooks.bindExcel = [this](const std::string& domID) { FBoundGrids.push_back(domID); };
  FHost->FOnHtmlConsoleLog = [this](const std::string& text, TAlphaColor color) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", color);
    // The separator is a multi-byte character, so its byte length is added to step past it whole.
    FConsole.push_back(std::string(hex) + " " + text.substr(text.find("：") + std::string("：").size()));
  };
}

void MarkupTest::TearDown() {
  resetMarkupBindHooks();
  HostTest::TearDown();
  NetHooks() = TNetHooks();
}

std::string MarkupTest::crlfPage(const std::vector<std::string>& script, const std::vector<std::string>& style,
                                 const std::vector<std::string>& markup) {
  const auto lines = [](const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& line : list) out += line + "\r\n";
    return out;
  };
  return "<script>\r\n" + lines(script) + "</script>\r\n<style>\r\n" + lines(style) + "</style>\r\n<html>\r\n" +
         lines(markup) + "</html>\r\n";
}

std::shared_ptr<TWebHtml> MarkupTest::openPage(const std::string& fileName, const std::string& text) {
  FPageFiles[fileName] = text;
  return openMain(fileName);
}

std::shared_ptr<TWebHtml> MarkupTest::openMarkup(const std::string& markup) {
  // The map's size numbers the file: with one page already held the next is page1.html, so
  // reopening never reuses the earlier text.
  return openPage("page" + std::to_string(FPageFiles.size()) + ".html", "<html>" + markup + "</html>");
}

std::vector<std::string> MarkupTest::childrenOf(const std::string& id) {
  std::vector<std::string> out;
  PTDom dom = id == kRootDomID ? g_domTree.rootB() : g_domTree.findDomInTree(id);
  // A missing element gives a one-entry list, which a test can tell from an element without
  // children.
  if (!dom) return {"(missing " + id + ")"};
  for (int32_t index : g_domTree.childIndexes(dom->FTreeNodeIndex))
    if (PTDom child = g_domTree.domInTree(index)) out.push_back(child->base.LabelName + "#" + child->base.ID);
  return out;
}

std::vector<std::string> MarkupTest::childrenOfRoot() { return childrenOf(kRootDomID); }

std::string MarkupTest::describeDom(const std::string& id) {
  PTDom d = g_domTree.findDomInTree(id);
  if (!d) return "(missing " + id + ")";
  std::string s = d->base.LabelName + "#" + d->base.ID;
  if (!d->base.Name.empty()) s += " name=" + d->base.Name;
  if (d->classNames.size()) {
    s += " class=";
    for (int32_t i = 0; i < d->classNames.size(); ++i) s += (i ? "," : "") + d->classNames.at(i);
  }
  if (d->code_style.size()) {
    s += " style=";
    for (int32_t i = 0; i < d->code_style.size(); ++i)
      if (PTStyle st = d->code_style.at(i)) s += st->key + ":" + st->code_value + ";";
  }
  // The number after the slash is the event's modifier value, as in @click/3.
  for (int32_t i = 0; i < d->domEvent.size(); ++i)
    if (PTDomEvent e = d->domEvent.at(i)) s += " @" + e->name + "/" + std::to_string(e->modify) + "=" + e->callfunction;
  if (d->DC) s += " DC";
  if (d->drawStyle.FMouseDrag) s += " drag";
  if (!d->htmltext.empty()) s += " text=" + d->htmltext;
  return s;
}

int32_t MarkupTest::treeSize() {
  int32_t count = 0;
  // An explicit stack keeps deep trees off the call stack; the root is pushed but not counted.
  std::vector<int32_t> stack{g_domTree.rootNodeIndexB()};
  while (!stack.empty()) {
    const int32_t index = stack.back();
    stack.pop_back();
    for (int32_t child : g_domTree.childIndexes(index)) {
      ++count;
      stack.push_back(child);
    }
  }
  return count;
}

void MarkupTest::setPageData(TWebHtml& page, const std::string& members) { page.FJsData()->parse(nullptr, members, false); }
