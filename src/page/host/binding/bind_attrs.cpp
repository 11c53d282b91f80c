/*
 * Computes the bound classes, styles, visibility and input value of one element and applies them.
 * The compute functions turn template expressions into text, and the apply functions compare or
 * combine that with what the element remembers from the previous render. Style changes go through
 * setStyle, which passes the id reported by the engine's setter to bindAddPatchAffect. During a
 * render that function shares the render state's set of ids with the mount code, so both feed one
 * list without repeats.
 */
#include "page/host/binding/bind_attrs.h"

#include "page/engine/web_html.h"
#include "page/host/binding/bind_render_state.h"
#include "page/host/binding/bind_seams.h"
#include "page/model/dom.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "script/js_value_unit.h"

namespace {
std::string lowerTrim(std::string_view s) { return asciiLowerCase(TrimBlanks(s)); }

void appendWord(std::string& list, std::string_view word) {
  if (!list.empty()) list += ' ';
  list += word;
}

// Sets one style through the engine's setter; the id it answers joins the affected list
// when withAffect.
void setStyle(TWebHtml* web, TDom* dom, const std::string& key, const std::string& value, bool withAffect) {
  const auto& set = BindSetters().setDomStyleOnDom;
  if (!set) return;
  // Filled in by the setter; if it stays empty, bindAddPatchAffect ignores it.
  std::string accountDomID;
  set(*web, dom, key, value, accountDomID);
  if (withAffect) bindAddPatchAffect(web, accountDomID);
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& piece : splitAtChar(text, ' '))
    if (std::string w = lowerTrim(piece); !w.empty()) out.push_back(std::move(w));
  return out;
}
}  // namespace

void bindAddPatchAffect(TWebHtml* web, const std::string& id) {
  if (!web || id.empty()) return;
  std::string& list = web->FBindPatchAffect;
  if (TBindRenderState* state = bindRenderStateFor(web)) {
    // During a render the set decides whether the id is new. Outside one, the list text is
    // searched with commas around both sides, so that "a1" isn't found inside "a12".
    if (!state->affected.insert(id).second) return;
  } else if (("," + list + ",").find("," + id + ",") != std::string::npos) {
    return;
  }
  if (!list.empty()) list += ',';
  list += id;
}

// Kind 2 takes each class whose expression is truthy, and kind 1 evaluates a single expression;
// other kinds give no classes. A kind 1 path that resolves to an array contributes its plain
// items, and anything else is split as text at blanks.
std::string bindComputeClass(TWebHtml* web, const TBindNode& node, const TBindScopes& scopes) {
  std::string out;
  if (node.classKind == 2) {
    for (const TBindClassObj& c : node.classObjs)
      if (bindIsTruthy(bindEvalText(web, c.expr, scopes))) appendWord(out, c.cls);
    return out;
  }
  if (node.classKind != 1) return out;
  {
    // The guard covers the time in which the array's nodes are read. The values are copied into
    // out before it is released.
    TScriptStoreGuard g;
    PTJsValueUnit array = bindResolvePath(web, node.classExpr, scopes);
    if (array && array->model == jvm_array) {
      for (PTJsValueUnit child : array->data)
        if (child && child->model == jvm_plain) appendWord(out, asciiLowerCase(stripQuotes(child->Value)));
      return out;
    }
  }
  for (const std::string& w : splitWords(bindEvalText(web, node.classExpr, scopes))) appendWord(out, w);
  return out;
}

// Pairs keep their source order and repeated keys stay in the list, so when bindApplyStyles sets
// them in turn the last one is the last to reach the element.
std::vector<TBindStyleKV> bindComputeStyles(TWebHtml* web, const TBindNode& node, const TBindScopes& scopes) {
  std::vector<TBindStyleKV> pairs;
  auto add = [&pairs](std::string_view key, std::string value) {
    std::string k = lowerTrim(key);
    if (!k.empty()) pairs.push_back({std::move(k), std::move(value)});
  };
  if (node.styleKind == 2) {
    for (const TBindStyleKV& kv : node.styleObjs) add(kv.key, bindEvalText(web, kv.expr, scopes));
  } else if (node.styleKind == 1) {
    bool fromObject = false;
    {
      TScriptStoreGuard g;
      PTJsValueUnit object = bindResolvePath(web, node.styleExpr, scopes);
      if (object && object->model == jvm_object) {
        fromObject = true;
        for (PTJsValueUnit child : object->data)
          if (child) add(child->key, bindScalarOf(web, child, child->key));
      }
    }
    // An object, even an empty one, has settled the result; the text form is tried only when the
    // path gave no object.
    if (!fromObject)
      for (const std::string& piece : splitAtChar(bindEvalText(web, node.styleExpr, scopes), ';')) {
        // Only the first colon separates key from value, so "a: x:y" gives the key "a" and the
        // value "x:y". Pieces without a colon are skipped.
        const size_t colon = piece.find(':');
        if (colon == std::string::npos) continue;
        add(piece.substr(0, colon), std::string(TrimBlanks(std::string_view(piece).substr(colon + 1))));
      }
  }
  return pairs;
}

std::string bindStaticStyleValue(std::string_view staticStyle, std::string_view key) {
  const std::string wanted = asciiLowerCase(key);
  for (const std::string& piece : splitAtChar(staticStyle, ';')) {
    const size_t colon = piece.find(':');
    if (colon == std::string::npos) continue;
    if (lowerTrim(std::string_view(piece).substr(0, colon)) == wanted)
      return std::string(TrimBlanks(std::string_view(piece).substr(colon + 1)));
  }
  return {};
}

void bindAddClass(TDom* dom, const std::string& cls) {
  if (!dom || cls.empty()) return;
  for (int32_t i = 0; i < dom->classNames.size(); ++i)
    if (dom->classNames.GetItem(i) == cls) return;
  dom->addClassName(cls);
}

void bindRemoveClass(TDom* dom, const std::string& cls) {
  if (!dom || cls.empty()) return;
  for (int32_t i = 0; i < dom->classNames.size(); ++i)
    if (dom->classNames.GetItem(i) == cls) {
      dom->classNames.Delete(i);
      return;
    }
}

// Takes off the classes remembered from the last run before adding the current ones. If the last
// run set "a b" and this one gives "b c", a and b are removed, then b and c are added.
void bindApplyClass(TWebHtml* web, TDom* dom, const TBindNode& node, const TBindScopes& scopes) {
  if (!web || !dom) return;
  for (const std::string& cls : splitWords(dom->bindDynClass)) bindRemoveClass(dom, cls);
  const std::string now = bindComputeClass(web, node, scopes);
  for (const std::string& cls : splitWords(now)) bindAddClass(dom, cls);
  dom->bindDynClass = now;
}

// Collects the keys bound in this run, resets those no longer bound when patching, sets the
// current values, and then remembers the keys for the next patch.
void bindApplyStyles(TWebHtml* web, TDom* dom, const TBindNode& node, const TBindScopes& scopes, bool patch) {
  if (!web || !dom) return;
  const std::vector<TBindStyleKV> bound = bindComputeStyles(web, node, scopes);
  std::vector<TBindStyleKV> placeholders;
  for (const TBindStyleKV& kv : node.styleMustache) placeholders.push_back({kv.key, bindEvalText(web, kv.expr, scopes)});

  std::string keys;
  for (const TBindStyleKV& kv : bound) keys += "|" + kv.key;
  for (const TBindStyleKV& kv : placeholders) keys += "|" + kv.key;
  if (!node.attrTitle.empty()) keys += "|title";
  if (!node.attrHint.empty()) keys += "|hint";
  if (!node.attrReadOnly.empty()) keys += "|read-only";
  if (!node.attrDisabled.empty()) keys += "|disabled";

  if (patch) {
    const std::string within = "|" + keys + "|";
    // With "|color|width" remembered and just "|color" bound now, width goes back to its value in
    // the static style, or to an empty value if it isn't named there. The bars around each key
    // keep "width" from matching inside "max-width".
    for (const std::string& piece : splitAtChar(dom->bindDynStyleKeys, '|')) {
      const std::string key(TrimBlanks(piece));
      if (key.empty() || within.find("|" + key + "|") != std::string::npos) continue;
      setStyle(web, dom, key, bindStaticStyleValue(node.staticStyle, key), true);
    }
  }
  // A bound pair is set after a placeholder of the same key, so it wins.
  for (const TBindStyleKV& kv : placeholders) setStyle(web, dom, kv.key, kv.expr, true);
  for (const TBindStyleKV& kv : bound) setStyle(web, dom, kv.key, kv.expr, true);
  if (!node.attrTitle.empty()) setStyle(web, dom, "title", bindEvalText(web, node.attrTitle, scopes), true);
  if (!node.attrHint.empty()) setStyle(web, dom, "hint", bindEvalText(web, node.attrHint, scopes), true);
  auto flag = [&](const std::string& expr) { return bindIsTruthy(bindEvalText(web, expr, scopes)) ? "1" : "0"; };
  // The two flags are passed as "1" or "0" and, unlike the styles above, add nothing to the
  // affected list.
  if (!node.attrReadOnly.empty()) setStyle(web, dom, "read-only", flag(node.attrReadOnly), false);
  if (!node.attrDisabled.empty()) setStyle(web, dom, "disabled", flag(node.attrDisabled), false);
  dom->bindDynStyleKeys = keys;
}

// Showing prefers the display named in the static style, then the one remembered when the element
// was hidden. If neither exists, the display is left alone.
void bindApplyShow(TWebHtml* web, TDom* dom, const TBindNode& node, const TBindScopes& scopes) {
  if (!web || !dom || !node.hasShow) return;
  if (bindIsTruthy(bindEvalText(web, node.showExpr, scopes))) {
    std::string display = bindStaticStyleValue(node.staticStyle, "display");
    if (display.empty()) display = dom->bindTplDisplay;
    if (!display.empty()) setStyle(web, dom, "display", display, true);
    return;
  }
  // A remembered value isn't replaced, because on a later patch FDisplay may already hold the
  // "none" set here.
  if (dom->bindTplDisplay.empty()) dom->bindTplDisplay = dom->drawStyle.FDisplay;
  setStyle(web, dom, "display", "none", true);
}

// Stores on the element where its input value comes from, then brings the shown value in line with
// the data. It applies to input tags only.
void bindApplyModel(TWebHtml* web, TDom* dom, const TBindNode& node, const TBindScopes& scopes) {
  if (!web || !dom || node.vmodelPath.empty() || !asciiSameText(node.tagName, "input")) return;
  dom->bindVModelPath = bindAbsolutePath(node.vmodelPath, scopes);
  if (dom->bindVModelPath.empty()) dom->bindVModelPath = node.vmodelPath;
  dom->bindVModelTrim = node.vmodelTrim;
  dom->bindVModelNumber = node.vmodelNumber;
  std::string value;
  bool found = false;
  {
    TScriptStoreGuard g;
    if (PTJsValueUnit data = bindResolvePath(web, node.vmodelPath, scopes)) {
      found = true;
      // The node's address is stored together with its generation, so that a later reader can tell
      // whether the address still refers to the same value.
      dom->bindVModelNode = reinterpret_cast<uintptr_t>(data);
      dom->bindVModelGen = data->generation;
      value = bindScalarOf(web, data, node.vmodelPath);
    }
  }
  if (!found) {
    // Cleared so that a node from an earlier render doesn't stay linked once the path resolves to
    // nothing.
    dom->bindVModelNode = 0;
    dom->bindVModelGen = 0;
    value = bindEvalText(web, node.vmodelPath, scopes);
  }
  // An unchanged value isn't set again. Inside a list bindSetInputValue only queues the value
  // until the list is finished.
  if (stripQuotes(dom->base.FInputValue) != value) bindSetInputValue(web, dom, value);
}
