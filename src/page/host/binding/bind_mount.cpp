/*
 * Renders a page's template tree into live elements, either building them anew or patching those
 * already there. renderTree and the work-area mount each create a render state, make it current
 * for the thread through TRenderScope, and hand the nodes to TRenderer. There renderChild sends
 * each node down the path for lists, condition chains, wrappers or plain elements, and patchNode
 * falls back to mountNode when it finds no element. The attribute functions reach the same state
 * through bindRenderStateFor. Input values set inside a list are held until the outermost list has
 * released the value store.
 */
#include "page/host/binding/bind_mount.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "page/engine/binding/bind_expr.h"
#include "page/engine/binding/bind_template.h"
#include "page/engine/web_html.h"
#include "page/host/binding/bind_attrs.h"
#include "page/host/binding/bind_render_state.h"
#include "page/host/binding/bind_seams.h"
#include "page/model/dom.h"
#include "page/model/dom_tree.h"
#include "page/model/markup_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "script/js_value.h"
#include "script/js_value_unit.h"

namespace {
constexpr const char* kChannel = "绑定";
thread_local TBindRenderState* tRender = nullptr;

// Directives that never reach an element's opening tag, removed in this order.
constexpr const char* kDirectiveAttrs[] = {"v-for",  "v-if",    "v-else-if", "v-else",       "v-show",
                                           "v-once", "v-html",  "v-model",   "v-model.trim", "v-model.number",
                                           ":key",   ":class",  ":style",    ":title",       ":hint",
                                           ":read-only", ":disabled", ":item"};

bool isConditional(const TBindNode& node) { return node.hasIf || node.hasElseIf || node.hasElse; }
bool isWrapper(const TBindNode& node) { return node.isTemplate || node.isInclude; }

// Counts the node itself as well, so a leaf gives 1. For a removal it has to run before the nodes
// are deleted.
int32_t countSubtree(int32_t index) {
  int32_t n = 1;
  for (int32_t child : g_domTree.childIndexes(index)) n += countSubtree(child);
  return n;
}

// The list an element is rendered into. Elements that a wrapper (template, include
// without ":item") mounts for one list item all carry the item's key; those without an
// id of their own are told apart by their order, which cursor counts.
struct TListCtx {
  std::string id, pid, key;
  TDom* known = nullptr;     // the list's element for key, found before the render
  int32_t* cursor = nullptr;  // set inside a wrapper of a list item
};

// The value store's lock for one list, and the list nesting the held inputs wait on.
class TListRenderGuard {
 public:
  TListRenderGuard(TWebHtml* web, TBindRenderState& state) : FState(state) {
    if (web->hasJsDataRoot()) {
      FStore = web->FJsData();
      FStore->lockForBind(false);
    }
    // Lists nest, so this is a counter and not a flag: an inner list that ends leaves it above
    // zero, and held inputs keep waiting for the outer one.
    ++FState.forDepth;
  }
  ~TListRenderGuard() {
    if (FStore) FStore->unlockForBind();
    --FState.forDepth;
  }
  TListRenderGuard(const TListRenderGuard&) = delete;
  TListRenderGuard& operator=(const TListRenderGuard&) = delete;

 private:
  TBindRenderState& FState;
  TJsValue* FStore = nullptr;
};

class TRenderer {
 public:
  TRenderer(TWebHtml* web, TBindRenderState& state) : FWeb(web), FState(state) {}

  // With anchors, each node is given the id of the next sibling in the template, which renderFor
  // uses to place a list in front of it. That id is interpolated without scopes, so only the
  // top-level calls ask for anchors.
  void renderChildren(int32_t parent, const std::vector<TBindNode>& nodes, const TBindScopes& scopes, bool patch,
                      const TListCtx& list, bool withAnchors) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      std::string anchor;
      if (withAnchors && i + 1 < nodes.size()) anchor = bindInterpolate(FWeb, nodes[i + 1].idTemplate, {});
      renderChild(parent, nodes[i], scopes, patch, anchor, int32_t(i), list);
    }
  }

  void renderChild(int32_t parent, const TBindNode& node, const TBindScopes& scopes, bool patch,
                   const std::string& anchor, int32_t pos, const TListCtx& list) {
    // v-html content may mount v-html content again: nesting is capped like the compile's.
    if (FState.depth >= kBindMaxNesting) {
      // Logged once per render; the node is skipped and its siblings go on.
      if (!FState.depthLogged) {
        TDom* at = g_domTree.domInTree(parent);
        WriteLog("绑定 嵌套超过 512 层，已停止 " + (at ? at->base.ID : std::string()), kChannel, 2);
        FState.depthLogged = true;
      }
      return;
    }
    ++FState.depth;
    renderChildAt(parent, node, scopes, patch, anchor, pos, list);
    --FState.depth;
  }

  // Runs after the list guard is gone. The queue is swapped out first, so values queued while the
  // setters run go to a fresh list instead of changing the one being walked.
  void flushHeldInputs() {
    std::vector<TBindHeldInput> held;
    held.swap(FState.heldInputs);
    const auto& set = BindSetters().setInputValue;
    for (const TBindHeldInput& h : held) {
      TDom* dom = g_domTree.domInTree(h.treeNodeIndex);
      // The element may have been removed since its value was queued, or its index may now belong
      // to another, so the id has to match as well.
      if (set && dom && dom->base.ID == h.domID) set(*FWeb, h.domID, h.value);
    }
  }

 private:
  // Chooses the path for one node. v-for is tested before the conditions because a row's v-if is
  // evaluated per item inside renderForLocked, where the item is in scope.
  void renderChildAt(int32_t parent, const TBindNode& node, const TBindScopes& scopes, bool patch,
                     const std::string& anchor, int32_t pos, const TListCtx& list) {
    if (node.isInclude && !node.includeItemExpr.empty()) {
      // The extra level goes onto a copy of the scopes, so the item is visible to the include's
      // children and not to its siblings.
      TBindScopes inner = scopes;
      TBindScope level;
      level.includeName = "item";
      {
        TScriptStoreGuard g;
        level.includeNode = bindResolvePath(FWeb, node.includeItemExpr, scopes);
      }
      level.forData = bindAbsolutePath(node.includeItemExpr, scopes);
      inner.push_back(std::move(level));
      renderWrapped(parent, node, inner, patch, list);
    } else if (node.hasFor) {
      renderFor(parent, node, scopes, patch, anchor);
    } else if (isConditional(node)) {
      renderIfChain(parent, node, scopes, patch, list);
    } else if (patch) {
      patchNode(parent, node, scopes, list, pos);
    } else {
      mountNode(parent, node, scopes, list);
    }
  }

  // The children of a wrapper under the wrapper's own parent; inside a list item they
  // carry the item's list id and key, so that a patch finds them again.
  void renderWrapped(int32_t parent, const TBindNode& node, const TBindScopes& scopes, bool patch,
                     const TListCtx& list) {
    // One counter serves all elements the wrapper mounts for an item. A wrapper nested in another
    // keeps the outer counter, so numbering runs on across both; known is cleared because one
    // element can't stand for several.
    int32_t cursor = 0;
    TListCtx inner = list;
    inner.known = nullptr;
    if (!inner.key.empty() && !inner.cursor) inner.cursor = &cursor;
    renderChildren(parent, node.children, scopes, patch, inner, false);
  }

  // Directives are cut from the template text before values are filled in, so a value that happens
  // to contain a directive's name is left whole.
  std::string renderOpenTag(const TBindNode& node, const TBindScopes& scopes) {
    std::string tag = node.openTag;
    for (const char* name : kDirectiveAttrs) bindRemoveAttr(tag, name);
    return bindInterpolate(FWeb, tag, scopes);
  }

  // Leaves the tag alone when the value is empty or the attribute already has one. Otherwise the
  // closing bracket is taken off, the attribute appended and the bracket put back, so the tag must
  // end with it.
  static void addTagAttr(std::string& tag, const char* name, const std::string& value) {
    if (value.empty() || !bindGetAttr(tag, name).empty()) return;
    if (!tag.empty()) tag.pop_back();
    tag += std::string(" ") + name + "=\"" + value + "\">";
  }

  // The order matters: bindApplyShow comes after the styles, so the display it sets replaces a
  // bound one.
  void applyAttributes(TDom* dom, const TBindNode& node, const TBindScopes& scopes, bool patch) {
    bindApplyClass(FWeb, dom, node, scopes);
    bindApplyStyles(FWeb, dom, node, scopes, patch);
    bindApplyShow(FWeb, dom, node, scopes);
    bindApplyModel(FWeb, dom, node, scopes);
  }

  // Reports the parent for a new layout, because adding or removing a child changes the space
  // around it; a node without a parent reports itself.
  void markAffected(TDom* dom) {
    FWeb->FBindPatchStruct = true;
    if (asciiSameText(dom->base.LabelName, "excel")) FWeb->FBindPatchExcel = true;
    TDom* parent = g_domTree.ParentForDomInTree(dom->FTreeNodeIndex);
    bindAddPatchAffect(FWeb, parent ? parent->base.ID : dom->base.ID);
    FWeb->markDCDirtyFromDomID(dom->base.ID, true, true, false);
  }

  void removeElement(TDom* dom) {
    // Marking and counting read the element, its parent and its children, so both come before the
    // deletion.
    markAffected(dom);
    FState.deleted += countSubtree(dom->FTreeNodeIndex);
    g_domTree.deleteChildNodeAndSelf(dom->FTreeNodeIndex);
  }

  // Creates the element for a node, applies its attributes and renders its children. Wrappers
  // create no element of their own and pass their children straight on to the same parent.
  void mountNode(int32_t parent, const TBindNode& node, const TBindScopes& scopes, const TListCtx& list) {
    if (isWrapper(node)) {
      renderWrapped(parent, node, scopes, false, list);
      return;
    }
    // A conditional element is found again by id alone, so one without an id is refused here; no
    // later patch could match or remove it.
    if (isConditional(node) && asciiLowerCase(node.openTag).find("id=\"") == std::string::npos) {
      WriteLog("绑定 v-if 缺少 id " + node.tagName, kChannel, 2);
      return;
    }
    std::string tag = renderOpenTag(node, scopes);
    addTagAttr(tag, "vfor_id", list.id);
    addTagAttr(tag, "vfor_pid", list.pid);
    const std::string inner = bindInterpolate(FWeb, node.innerSrc, scopes);
    const bool imageView = asciiSameText(node.tagName, "imageview");
    const bool rich = isRichTextLabel(node.tagName, inner);
    // The setter gets raw source for an imageview and interpolated text for a leaf or rich text.
    // Otherwise the content is empty, because the child nodes are rendered separately below and
    // would appear twice.
    const std::string given = imageView ? node.innerSrc : (node.children.empty() || rich) ? inner : std::string();
    const auto& add = BindSetters().addElement;
    TDom* dom = add ? add(*FWeb, parent, node.tagName, tag, given) : nullptr;
    if (!dom) return;
    // Counts the subtree and not just one, so nodes the setter made beneath the element are
    // included. The children rendered below add their own counts.
    FState.created += countSubtree(dom->FTreeNodeIndex);
    if (!list.id.empty()) dom->vforID = list.id;
    if (!list.pid.empty()) dom->vforPID = list.pid;
    // Patches look up a row's element by this key together with vforID.
    if (!list.key.empty()) dom->bindKey = list.key;
    applyAttributes(dom, node, scopes, false);
    if (node.hasHtml) renderHtml(dom, node, scopes, false);
    else if (!node.children.empty() && !imageView && !rich)
      renderChildren(dom->FTreeNodeIndex, node.children, scopes, false, TListCtx(), false);
    // Set after the content is rendered, so the first render is complete; patchNode then returns
    // early for this element.
    if (node.hasOnce) dom->bindOnceFrozen = true;
    markAffected(dom);
  }

  TDom* childAt(int32_t parent, int32_t pos) {
    const std::vector<int32_t> kids = g_domTree.childIndexes(parent);
    return pos >= 0 && size_t(pos) < kids.size() ? g_domTree.domInTree(kids[size_t(pos)]) : nullptr;
  }

  // The element of this list item that a node without an id stands for.
  TDom* findByKey(int32_t parent, const TListCtx& list) {
    // Without a wrapper one key stands for one element, and the lookup made before the render
    // already found it.
    if (list.known && !list.cursor) return list.known;
    // Inside a wrapper the cursor says how many matching elements to pass over. With two unnamed
    // divs for key "7", the first call skips none and gets the first div, and the second call
    // skips one and gets the second.
    int32_t skip = list.cursor ? (*list.cursor)++ : 0;
    for (int32_t index : g_domTree.childIndexes(parent)) {
      TDom* d = g_domTree.domInTree(index);
      if (!d || d->bindKey != list.key || (!list.id.empty() && d->vforID != list.id)) continue;
      if (list.cursor && isUserDomID(d->base.ID)) continue;  // an element with an id of its own
      if (skip-- == 0) return d;
    }
    return nullptr;
  }

  // Looks for the element by id, then by list key, then by position, and mounts a new one if
  // nothing matches. An element found is updated in place, so it keeps its identity in the tree.
  void patchNode(int32_t parent, const TBindNode& node, const TBindScopes& scopes, const TListCtx& list,
                 int32_t pos) {
    if (isWrapper(node)) {
      renderWrapped(parent, node, scopes, true, list);
      return;
    }
    const std::string id = bindInterpolate(FWeb, node.idTemplate, scopes);
    TDom* dom = nullptr;
    if (!id.empty()) dom = g_domTree.findDomInTree(id);
    if (dom || isConditional(node)) {
      // conditional elements are matched by id only
    } else if (!list.key.empty()) {
      // An id built from changed data finds nothing; the key still names the row. Inside a
      // wrapper the key names the item, not which of its elements this one is.
      if (id.empty() || !list.cursor) dom = findByKey(parent, list);
    } else if (id.empty() && pos >= 0) {
      dom = childAt(parent, pos);
    }
    if (!dom) {
      mountNode(parent, node, scopes, list);
      return;
    }
    // A frozen element keeps its attributes, text and children from the first render, so nothing
    // below may run for it.
    if (dom->bindOnceFrozen) return;
    const bool imageView = asciiSameText(node.tagName, "imageview");
    const bool braces = node.innerSrc.find("{{") != std::string::npos;
    const std::string inner = braces ? bindInterpolate(FWeb, node.innerSrc, scopes) : node.innerSrc;
    const bool rich = isRichTextLabel(node.tagName, inner);
    // Text is set again only if the template has placeholders and the result differs from the
    // current text. Elements filled by child nodes or by v-html are left out, since setting text
    // would compete with that content.
    if (braces && (node.children.empty() || rich) && !imageView && !node.hasHtml && inner != dom->htmltext)
      if (const auto& set = BindSetters().setHtmlText) set(*FWeb, dom->base.ID, inner);
    applyAttributes(dom, node, scopes, true);
    if (!node.hasHtml) {
      if (!node.children.empty() && !imageView && !rich)
        renderChildren(dom->FTreeNodeIndex, node.children, scopes, true, TListCtx(), false);
    } else if (bindDepsDirty(FWeb, node.htmlExpr, scopes)) {
      renderHtml(dom, node, scopes, true);
    }
    if (node.hasOnce) dom->bindOnceFrozen = true;
  }

  // Renders the first branch whose condition holds, or the v-else branch, and on a patch removes
  // the elements of the others. Conditions after the chosen branch aren't evaluated.
  void renderIfChain(int32_t parent, const TBindNode& node, const TBindScopes& scopes, bool patch,
                     const TListCtx& list) {
    std::vector<const TBindNode*> candidates{&node};
    for (const TBindNode& e : node.elseChain) candidates.push_back(&e);
    const TBindNode* chosen = nullptr;
    for (const TBindNode* c : candidates)
      if (c->hasElse || bindIsTruthy(bindEvalText(FWeb, c->ifExpr, scopes))) {
        chosen = c;
        break;
      }
    if (chosen) {
      if (patch) patchNode(parent, *chosen, scopes, list, 0);
      else mountNode(parent, *chosen, scopes, list);
    }
    // A mount renders into fresh content, so there are no elements of other branches to clear.
    if (!patch) return;
    // Branches often share one id; the chosen branch's element is never removed.
    const std::string keep = chosen ? bindInterpolate(FWeb, chosen->idTemplate, scopes) : std::string();
    auto removeById = [&](const std::string& idTemplate) {
      const std::string id = bindInterpolate(FWeb, idTemplate, scopes);
      if (id.empty() || id == keep) return;
      TDom* dom = g_domTree.findDomInTree(id);
      // An id that names the element being rendered into, or one of its ancestors, is left.
      if (dom && dom->FTreeNodeIndex != parent && !g_domTree.isAncestorInTree(dom->FTreeNodeIndex, parent))
        removeElement(dom);
    };
    for (const TBindNode* c : candidates) {
      if (c == chosen) continue;
      // A template has no element of its own, so its direct children are looked up by their ids
      // instead.
      if (c->isTemplate)
        for (const TBindNode& child : c->children) removeById(child.idTemplate);
      else
        removeById(c->idTemplate);
    }
  }

  // Uses the key expression if there is one, then the interpolated id, then the position. A key
  // taken from the position follows the place and not the item: after a removal at the front, the
  // item now at 0 reuses the element of the old first row.
  std::string itemKey(const TBindNode& node, const TBindScopes& scopes, int32_t p) {
    std::string key;
    if (!node.forKey.empty()) key = bindEvalText(FWeb, node.forKey, scopes);
    else if (std::string id = bindInterpolate(FWeb, node.idTemplate, scopes); !id.empty()) key = std::move(id);
    else key = std::to_string(p);
    return std::string(TrimBlanks(key));
  }

  void renderFor(int32_t parent, const TBindNode& node, const TBindScopes& scopes, bool patch,
                 const std::string& anchor) {
    TDom* parentDom = g_domTree.domInTree(parent);
    if (!parentDom) return;
    {
      // The inner block ends the guard before the depth is tested, so the held inputs are sent
      // with the store unlocked and only after the outermost list.
      TListRenderGuard guard(FWeb, FState);
      renderForLocked(parent, parentDom, node, scopes, patch, anchor);
    }
    if (FState.forDepth == 0) flushHeldInputs();
  }

  // Renders one list in stages: index the existing rows by key, patch or mount a row per item,
  // remove the rows whose key didn't come up, and put the rest in order. A missing or empty array
  // leaves no rendered keys, so a patch then removes every row of the list.
  void renderForLocked(int32_t parent, TDom* parentDom, const TBindNode& node, const TBindScopes& scopes,
                       bool patch, const std::string& anchor) {
    PTJsValueUnit array = bindResolvePath(FWeb, node.forData, scopes);
    if (array && array->model != jvm_array) {
      WriteLog("绑定 v-for 不是数组 " + node.forData, kChannel, 2);
      array = nullptr;
    }
    const std::string listPID = node.vforPID.empty() ? parentDom->base.ID : node.vforPID;
    // Without an id of its own a list is named by its parent and data path, such as "box|rows",
    // which keeps lists from different paths under one parent apart.
    const std::string listID = node.vforID.empty() ? listPID + "|" + node.forData : node.vforID;
    const bool wrapper = isWrapper(node);

    std::unordered_map<std::string, TDom*> byKey;
    if (patch)
      for (int32_t index : g_domTree.childIndexes(parent)) {
        TDom* d = g_domTree.domInTree(index);
        if (!d || d->vforID != listID) continue;
        const std::string key = d->bindKey.empty() ? "#" + d->base.ID : d->bindKey;
        // emplace keeps the first element for a repeated key. Under a wrapper several elements
        // share one key by design, so no message is logged there.
        if (!byKey.emplace(key, d).second && !wrapper && !d->bindKey.empty())
          WriteLog("绑定 key 重复 " + key, kChannel, 2);
      }

    std::vector<std::string> rendered;
    std::unordered_set<std::string> renderedSet;
    if (!array || array->data.empty()) {
      WriteLog("绑定 v-for 0 项 " + node.forData, kChannel, 2);
    } else {
      // The pointers are copied and their generations noted, because expressions evaluated during
      // the loop may change the array or free its items.
      const std::vector<PTJsValueUnit> items = array->data;
      std::vector<uint32_t> generations;
      generations.reserve(items.size());
      for (PTJsValueUnit item : items) generations.push_back(item ? item->generation : 0);
      TBindNode copy = node;
      // The flags are cleared on a copy so that a row is neither looped again nor treated as a
      // conditional element, which would need an id and couldn't be found by key.
      copy.hasFor = copy.hasIf = copy.hasElseIf = false;
      for (size_t p = 0; p < items.size(); ++p) {
        PTJsValueUnit item = items[p];
        // An item that was freed, or whose node has been reused since the loop began, no longer
        // matches its noted generation and is skipped.
        if (!item || !isValidJsValueUnit(item) || item->generation != generations[p]) continue;
        TBindScopes inner = scopes;
        inner.push_back({node.forItem, node.forIndex, item, int32_t(p), node.forData, "", nullptr});
        if ((node.hasIf || node.hasElseIf) && !bindIsTruthy(bindEvalText(FWeb, node.ifExpr, inner))) continue;
        const std::string key = itemKey(node, inner, int32_t(p));
        // The first item with a key wins. Rendering a second one would patch the same element
        // again with other data.
        if (renderedSet.count(key)) {
          WriteLog("绑定 v-for key 重复，跳过 " + listID + " key=" + key, kChannel, 2);
          continue;
        }
        rendered.push_back(key);
        TListCtx ctx{listID, listPID, key, nullptr, nullptr};
        const auto found = byKey.find(key);
        if (patch && found != byKey.end()) {
          ctx.known = found->second;
          patchNode(parent, copy, inner, ctx, 0);
        } else {
          mountNode(parent, copy, inner, ctx);
        }
        renderedSet.insert(key);
      }
    }
    if (!patch) return;

    const std::vector<int32_t> kids = g_domTree.childIndexes(parent);
    // Goes through a copy of the index list, so deletions don't disturb the walk, and looks each
    // node up again in case it is gone.
    for (size_t i = kids.size(); i-- > 0;) {
      TDom* d = g_domTree.domInTree(kids[i]);
      if (d && d->vforID == listID && (d->bindKey.empty() || !renderedSet.count(d->bindKey))) removeElement(d);
    }
    orderList(parent, parentDom, listID, rendered, wrapper, anchor);
  }

  // Moves the list's elements into the order of the rendered keys, in front of the
  // anchor element when there is one.
  void orderList(int32_t parent, TDom* parentDom, const std::string& listID, const std::vector<std::string>& keys,
                 bool wrapper, const std::string& anchor) {
    // Built from the tree after the removals, so it also holds the rows mounted in this pass.
    std::unordered_map<std::string, std::vector<int32_t>> groups;
    for (int32_t index : g_domTree.childIndexes(parent)) {
      TDom* d = g_domTree.domInTree(index);
      if (d && d->vforID == listID) groups[d->bindKey].push_back(index);
    }
    TDom* anchorDom = anchor.empty() ? nullptr : g_domTree.findDomInTree(anchor);
    // The anchor must be a sibling outside the list. One that belongs to the list would itself be
    // moved, and one under another parent can't mark a place here.
    if (anchorDom && (anchorDom->vforID == listID || g_domTree.ParentForDomInTree(anchorDom->FTreeNodeIndex) != parentDom))
      anchorDom = nullptr;
    int32_t previous = -1;
    for (const std::string& key : keys) {
      const auto group = groups.find(key);
      if (group == groups.end()) continue;
      const size_t count = wrapper ? group->second.size() : 1;
      for (size_t i = 0; i < count; ++i) {
        const int32_t index = group->second[i];
        // The first element goes in front of the anchor and each later one behind its predecessor.
        // For keys a, b, c that gives a, b, c, anchor. Without an anchor the first element stays
        // where it is and the others gather behind it.
        if (previous >= 0) g_domTree.moveChildAfter(index, previous);
        else if (anchorDom) g_domTree.moveChildBefore(index, anchorDom->FTreeNodeIndex);
        previous = index;
      }
    }
  }

  // Parses the expression's value as a template and mounts the result as children. Parsing and the
  // tag check come before any deletion, so a refused value leaves the present content in place.
  void renderHtml(TDom* dom, const TBindNode& node, const TBindScopes& scopes, bool patch) {
    const std::string value = bindEvalText(FWeb, node.htmlExpr, scopes);
    std::vector<TBindNode> parsed;
    bool allowed = true;
    try {
      size_t pos = 0;
      bindParseTemplate(value, pos, "", parsed);
      for (const TBindNode& n : parsed) allowed = allowed && htmlTagsAllowed(n);
    } catch (const std::exception&) {
      allowed = false;
    }
    if (!allowed) {
      WriteLog("绑定 v-html 含有不允许的标签", kChannel, 2);
      return;
    }
    if (patch) {
      for (int32_t child : g_domTree.childIndexes(dom->FTreeNodeIndex)) FState.deleted += countSubtree(child);
      g_domTree.deleteChildNode(dom->FTreeNodeIndex);
    }
    // Rendered as a mount even during a patch, because the old children have just been deleted.
    renderChildren(dom->FTreeNodeIndex, parsed, scopes, false, TListCtx(), false);
    markAffected(dom);
  }

  // Accepts a node only if its own tag, all its descendants and all its else branches are on the
  // list. Names are compared exactly, so a tag in another case is refused.
  static bool htmlTagsAllowed(const TBindNode& n) {
    static const char* const kAllowed[] = {"div", "image", "ico", "list", "input"};
    bool ok = false;
    for (const char* t : kAllowed) ok = ok || n.tagName == t;
    if (!ok) return false;
    for (const TBindNode& c : n.children)
      if (!htmlTagsAllowed(c)) return false;
    for (const TBindNode& c : n.elseChain)
      if (!htmlTagsAllowed(c)) return false;
    return true;
  }

  TWebHtml* FWeb;
  TBindRenderState& FState;
};

// Makes state the render of this thread for its lifetime.
class TRenderScope {
 public:
  // Clears the page's result fields at the start and not at the end, so the caller can read them
  // after the render. The affected list thereby starts empty together with the state's set, as
  // bindAddPatchAffect needs.
  TRenderScope(TWebHtml* web, TBindRenderState& state) : FPrevious(tRender) {
    state.web = web;
    tRender = &state;
    web->FBindPatchAffect.clear();
    web->FBindPatchStruct = false;
    web->FBindPatchExcel = false;
  }
  // Puts back the previous state, so a render started within another one on the same thread
  // doesn't leave it without its own.
  ~TRenderScope() { tRender = FPrevious; }
  TRenderScope(const TRenderScope&) = delete;
  TRenderScope& operator=(const TRenderScope&) = delete;

 private:
  TBindRenderState* FPrevious;
};

void report(const TBindRenderState& state, TBindRenderStats* stats) {
  if (stats) *stats = {state.created, state.deleted};
}

void renderTree(TWebHtml* web, bool patch, TBindRenderStats* stats) {
  if (!web) return;
  TBindRenderState state;
  // Read before the render touches any data. Taken afterwards, the value could cover marks for
  // changes this pass never saw.
  const uint64_t marks = web->FBindDirtyMarks.load();
  {
    TRenderScope scope(web, state);
    if (web->FBindTree) {
      TRenderer renderer(web, state);
      renderer.renderChildren(g_domTree.rootNodeIndexB(), web->FBindTree->children, {}, patch, TListCtx(), true);
    }
  }
  // A script on another thread may change the data while the patch runs: what it marked stays
  // for the pass its change asked for.
  if (patch) web->bindClearDirtyServed(marks);
  report(state, stats);
}
}  // namespace

// Gives null outside a render and also while this thread renders a different page, so callers need
// a path that works without a state.
TBindRenderState* bindRenderStateFor(TWebHtml* web) { return tRender && tRender->web == web ? tRender : nullptr; }

void bindSetInputValue(TWebHtml* web, TDom* dom, const std::string& value) {
  if (!web || !dom) return;
  // Within a list the value is queued with the element's index and id, because the setter is to
  // run after the list has released the store's lock.
  if (TBindRenderState* state = bindRenderStateFor(web); state && state->forDepth > 0) {
    state->heldInputs.push_back({dom->FTreeNodeIndex, dom->base.ID, value});
    return;
  }
  if (const auto& set = BindSetters().setInputValue) set(*web, dom->base.ID, value);
}

void bindMountFromWeb(TWebHtml* web, TBindRenderStats* stats) { renderTree(web, false, stats); }

void bindPatchFromWeb(TWebHtml* web, TBindRenderStats* stats) { renderTree(web, true, stats); }

// Rebuilds the contents of the work area while the element itself stays. Both the live element and
// its template node are looked up before anything is deleted, so a false result leaves the page
// unchanged. Dirty marks aren't cleared here, unlike in a full patch.
bool bindMountWorkRootFromWeb(TWebHtml* web, TBindRenderStats* stats) {
  if (!web || !web->FBindTreeReady.load() || !web->FBindTree) return false;
  TDom* root = g_domTree.findDomInTree("workroot");
  if (!root) {
    WriteLog("绑定 找不到 workroot DOM", kChannel, 2);
    return false;
  }
  const TBindNode* node = nullptr;
  if (!web->FBindTree->findByIdTemplate("workroot", node) || !node) {
    WriteLog("绑定 树里没有 workroot", kChannel, 2);
    return false;
  }
  TBindRenderState state;
  {
    TRenderScope scope(web, state);
    // Counted before deleteChildNode, as the nodes can't be counted afterwards.
    for (int32_t child : g_domTree.childIndexes(root->FTreeNodeIndex)) state.deleted += countSubtree(child);
    g_domTree.deleteChildNode(root->FTreeNodeIndex);
    TRenderer renderer(web, state);
    renderer.renderChildren(root->FTreeNodeIndex, node->children, {}, false, TListCtx(), true);
  }
  report(state, stats);
  return true;
}
