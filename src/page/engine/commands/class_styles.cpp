/*
 * Looks up, lists and edits the style entries of a page's named classes, and applies the edits
 * queued by the DOM inspector to elements and classes. Class access goes through one helper that
 * normalises the name, locks the page's class array and hands the found class to a callback.
 * Queued edits are taken in one call, applied in order and answered with the ids of the elements
 * to lay out again. The two look-ups are also offered through engine hooks, which have to be
 * installed before they can be called that way.
 */
#include "page/engine/commands/class_styles.h"

#include <algorithm>

#include "app/console/dom_inspect.h"
#include "cache/settings.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/style_text.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"

namespace {

// The visit runs under the class list's lock, so a compile cannot hand the class back meanwhile.
template <typename Visit>
bool withClass(TWebHtml& page, const std::string& classname, Visit&& visit) {
  const std::string name = trimLower(classname);
  if (name.empty()) return false;
  TVekGuard g(page.FCssClass.FArray);
  PTCssClass found = nullptr;
  if (!page.FCssClass.FindDataValueByStrKey(0, name, found) || !found) return false;
  visit(*found);
  return true;
}

void setStyleValue(TStyle& style, const std::string& value) {
  double num = 0;
  style.code_value = value;
  // A value that does not parse, such as "red", leaves num_value at 0; the other two fields keep
  // the text untrimmed.
  style.num_value = TextToFloat(TrimBlanks(value), num) ? num : 0;
  style.str_value = value;
}

// Sets or deletes the first non-empty entry of that key (exact); a delete empties its slot
// and keeps the list's length, a set without an entry appends one.
void editStyleList(TVekArray<PTStyle>& list, const std::string& key, const std::string& value, bool remove) {
  TVekGuard g(list);
  const int32_t n = list.IsLive() ? list.Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    PTStyle s = list.GetItem(i);
    if (!s || s->key != key) continue;
    if (remove) {
      // The slot is cleared before the entry goes back, so the list holds no pointer to an entry
      // the pool may hand out again.
      list.SetItemLocked(i, nullptr);
      g_cPool.FPoolStyle.returnOnePointer(s);
    } else {
      setStyleValue(*s, value);
    }
    return;
  }
  if (remove) return;
  PTStyle s = g_cPool.FPoolStyle.getOnePointer();
  s->init();
  s->key = key;
  setStyleValue(*s, value);
  // The entry joins the list only once it is filled, under the guard taken at the top.
  list.AddLocked(s);
}

void addOnce(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

}  // namespace

bool getClassStyle(TWebHtml& page, const std::string& classname, const std::string& key, std::string& value) {
  value.clear();
  const std::string k = trimLower(key);
  bool found = false;
  withClass(page, classname, [&](TCssClass& c) {
    c.List.ForEachReverse([&](int32_t, const PTStyle& s) {
      // The walk goes on after a hit, so found keeps the first one: for color:red followed by
      // color:blue the answer is blue.
      if (found || !s || s->key != k) return;
      value = s->code_value;
      found = true;
    });
  });
  return found;
}

bool haveOneStyleInClass(TWebHtml& page, const std::string& classname, const std::string& stylename) {
  const std::string k = trimLower(stylename);
  bool found = false;
  withClass(page, classname, [&](TCssClass& c) {
    c.List.ForEachReverse([&](int32_t, const PTStyle& s) { found = found || (s && s->key == k); });
  });
  return found;
}

std::string copyClassStyleList(TWebHtml& page, const std::string& classname) {
  std::string out;
  withClass(page, classname, [&](TCssClass& c) {
    c.List.ForEach([&](int32_t, const PTStyle& s) {
      // Slots emptied by a delete are null and are skipped, so they leave no stray ";" in the
      // text.
      if (!s || s->key.empty()) return;
      // The placeholders are replaced in a copy; the class keeps its own text.
      std::string value = s->code_value;
      replaceConfigPlaceholders(value);
      if (!out.empty()) out += ";";
      out += s->key + ":" + value;
    });
  });
  return out;
}

bool applyDomInspectEdits(TWebHtml& page, std::vector<std::string>& accountIDs) {
  accountIDs.clear();
  std::vector<TDomInspectEdit> edits;
  if (!takeInspectEdits(edits)) return false;
  for (const TDomInspectEdit& edit : edits) {
    const bool remove = edit.Kind == dieInlineDel || edit.Kind == dieClassDel;
    if (edit.Kind == dieInlineSet || edit.Kind == dieInlineDel) {
      const PTDom dom = g_domTree.findDomInTree(edit.DomID);
      // An edit for an element no longer in the tree is dropped, and the rest still apply.
      if (!dom) continue;
      if (!dom->curStyle.IsLive()) dom->curStyle.Initialize();
      editStyleList(dom->curStyle, edit.Key, edit.Value, remove);
      noteStyleShapeChange();  // the edit took the bare array
      addOnce(accountIDs, edit.DomID);
      markDomInspectDirtyIfSelected(edit.DomID);
    } else {
      // A class edit names no single element, so the root is reported instead, and only if the
      // class was found.
      if (withClass(page, edit.ClassName, [&](TCssClass& c) { editStyleList(c.List, edit.Key, edit.Value, remove); }))
        addOnce(accountIDs, kRootDomID);
    }
  }
  const TDomInspectSelection selected = getInspectSelection();
  // The selected element is marked even if no edit named it, since a class edit may change what it
  // shows.
  if (!selected.domID.empty()) markDomInspectDirtyIfSelected(selected.domID);
  return true;
}

void installClassStyleHooks() {
  TPageEngineHooks::TEngine& e = PageEngineHooks().engine;
  e.getClassStyle = [](TWebHtml& page, const std::string& className, const std::string& key, std::string& value) {
    return getClassStyle(page, className, key, value);
  };
  e.haveOneStyleInClass = [](TWebHtml& page, const std::string& className, const std::string& styleName) {
    return haveOneStyleInClass(page, className, styleName);
  };
}
