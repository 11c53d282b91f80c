/*
 * Keeps the one process-wide table of setters that the binding code calls through, and plugs the
 * binding mount and patch into the markup code's hooks. The table starts with the markup builder's
 * adder and its other members empty. A reset assigns over the same object, so references taken
 * from BindSetters stay valid and see the defaults again.
 */
#include "page/host/binding/bind_seams.h"

#include <algorithm>
#include <vector>

#include "page/host/binding/bind_mount.h"
#include "page/host/html_host.h"
#include "page/host/markup/markup_parse.h"
#include "page/model/dom_tree.h"

namespace {
// The markup builder's element adder; the element it made is the parent's one child
// whose node index was not there before.
TDom* addElementWithBuilder(TWebHtml&, int32_t parentIndex, const std::string& label, const std::string& openTag,
                            const std::string& inner) {
  THtml* host = g_html.load();
  if (!host) return nullptr;
  const std::vector<int32_t> before = g_domTree.childIndexes(parentIndex);
  buildElement(*host, parentIndex, label, openTag + "</" + label + ">", inner);
  const std::vector<int32_t> after = g_domTree.childIndexes(parentIndex);
  // The list is searched from its end, so if several children are new the last one is answered:
  // {4, 7} before and {4, 7, 9} after gives node 9.
  for (auto it = after.rbegin(); it != after.rend(); ++it)
    if (std::find(before.begin(), before.end(), *it) == before.end()) return g_domTree.domInTree(*it);
  return nullptr;
}

TBindSetters defaults() {
  TBindSetters s;
  s.addElement = addElementWithBuilder;
  return s;
}

TBindSetters& setters() {
  static TBindSetters s = defaults();
  return s;
}
}  // namespace

TBindSetters& BindSetters() { return setters(); }

void ResetBindSetters() { setters() = defaults(); }

void installBindMountHooks() {
  TMarkupBindHooks& h = markupBindHooks();
  h.bindMountFromWeb = [](THtml&, TWebHtml& page) { bindMountFromWeb(&page); };
  h.bindMountWorkRootFromWeb = [](THtml&, TWebHtml& page) { return bindMountWorkRootFromWeb(&page); };
  h.bindPatchFromWeb = [](THtml&, TWebHtml& page) { bindPatchFromWeb(&page); };
}
