#pragma once
// Page markup into the live element tree, and the legacy refresh of v-if, v-for and
// placeholders. Every operation works on the host's current page (CurHtml) and the global
// live tree, on the draw thread while it applies the style-change commands: scm_LoadHtml and
// scm_closeChildHtml (ParseHtmlDom), scm_LoadWorkHtml (createWorkInStyleLink), scm_addDom
// (addDomFromLink) and scm_vifvfor (updateVifVfor). Nothing happens without a current page.
//
// Pages whose markup compiles to a binding tree are mounted and patched by the binding
// instead, through markupBindHooks().
#include <cstdint>
#include <functional>
#include <string>

class THtml;
class TWebHtml;
struct TDom;
struct TSytleChangeLink;

// Elements nested deeper than this are not built (nor refreshed); the line
// "嵌套超过 512 层，已停止 " + the id of the element at the cap goes to "dom解析".
inline constexpr int32_t kMarkupMaxNesting = 512;

// The binding mount and patch, installed by the binding. Uninstalled: a page with a binding
// tree builds no elements, the work area falls back to the legacy builder, and a patch
// reports nothing.
struct TMarkupBindHooks {
  // Builds the whole tree of the page from its binding tree (the tree was cleared).
  std::function<void(THtml& host, TWebHtml& page)> bindMountFromWeb;
  // Mounts the work page under "workroot"; false when it could not.
  std::function<bool(THtml& host, TWebHtml& page)> bindMountWorkRootFromWeb;
  // Patches the bound elements in place; leaves the changed ids in page.FBindPatchAffect.
  std::function<void(THtml& host, TWebHtml& page)> bindPatchFromWeb;
};
TMarkupBindHooks& markupBindHooks();
void resetMarkupBindHooks();

// Rebuilds the whole tree from the current page's markup (with its work page put in);
// runs "OnWorkOwerHtmlCreated" once per work parent page.
void ParseHtmlDom(THtml& host);
// Rebuilds the children of "workroot" from code (empty: the shown work page's markup).
// Markup holding the host's own ids ("workroot", "soft_update_box") is refused.
void createWorkInStyleLink(THtml& host, const std::string& code);
// Appends the markup link.value under the element link.DomID (the root when there is none).
// The v-if and v-for of its top-level elements are not evaluated.
void addDomFromLink(THtml& host, const TSytleChangeLink& link);
// Re-evaluates v-if, v-for and placeholders against the page data and patches the tree;
// the comma-terminated list of the ids of changed elements, also left in affected.
std::string updateVifVfor(THtml& host, std::string& affected);

// ---- the builder's steps ----
// Builds every element of code under the tree node parentIndex.
void buildChildren(THtml& host, const std::string& code, int32_t parentIndex);
// Always true.
bool buildElement(THtml& host, int32_t parentIndex, const std::string& label, const std::string& elementText,
                  const std::string& inner);
// Deletes the element's children and builds code under it.
void rebuildChildren(THtml& host, const std::string& code, TDom& element);
// Diagnostics of the feedback page: one line per element from element down.
void logParseTree(TDom* element, int32_t depth);
