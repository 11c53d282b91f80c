/*
 * Builds and refreshes the conditional (v-if) and repeated (v-for) elements of a page from its
 * markup text. At build time a condition is tested against the page data, a repeated element is
 * copied for each array item with its {{ }} placeholders filled, and the results go on to
 * buildElement. On refresh, updateVifVfor cuts such elements out of the page's markup one after
 * another, updates, creates or removes their nodes, and leaves the remaining markup to
 * refreshExist. The refresh functions return the ids they affected, and addToIdList merges these
 * without repeats. A page with a ready bind tree skips this pass and uses the result of the bind
 * hook.
 */
#include "page/host/markup/legacy_vfor.h"

#include <vector>

#include "net/server_data.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/markup/dom_adder.h"
#include "page/host/markup/markup_parse.h"
#include "page/host/markup/markup_split.h"
#include "page/model/dom_tree.h"
#include "page/model/markup_text.h"
#include "page/model/page_hooks.h"
#include "page/model/style_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/js_eval.h"
#include "script/js_value.h"
#include "script/js_value_unit.h"

namespace {

constexpr const char* kParseChannel = "dom解析";
constexpr const char* kRefreshChannel = "刷新占位";

// One count per thread, shared by all TMarkupNestingGuard objects on it, so that work on one
// thread does not use up the allowance of another.
thread_local int32_t t_markupDepth = 0;


// The text between the first two double quotes after name (searched without case).
std::string quotedAfterNoCase(std::string_view text, std::string_view name, bool* present = nullptr) {
  // The position comes from the lowered copy but is used on the original text; this works because
  // lowering ASCII letters does not change the length.
  const size_t at = asciiLowerCase(text).find(asciiLowerCase(name));
  // Set as soon as the name is found, so a caller can tell an attribute with an empty value from
  // one that is absent.
  if (present) *present = at != std::string::npos;
  if (at == std::string::npos) return {};
  const size_t q1 = text.find('"', at + name.size());
  if (q1 == std::string_view::npos) return {};
  const size_t q2 = text.find('"', q1 + 1);
  if (q2 == std::string_view::npos) return {};
  return std::string(text.substr(q1 + 1, q2 - q1 - 1));
}

// " v-for=" + quoted value: the value as written and the attribute text; false when no
// quoted value follows.
bool vforAttribute(std::string_view elementText, std::string& raw, std::string& attrText) {
  const size_t at = elementText.find(" v-for=");
  if (at == std::string_view::npos) return false;
  // The 7 is the length of " v-for=", so the search for the opening quote begins right after the
  // equals sign.
  const size_t q1 = elementText.find('"', at + 7);
  if (q1 == std::string_view::npos) return false;
  const size_t q2 = elementText.find('"', q1 + 1);
  if (q2 == std::string_view::npos) return false;
  raw = std::string(elementText.substr(q1 + 1, q2 - q1 - 1));
  // Includes the leading blank, so that the caller can cut the whole attribute out of the tag by
  // text replacement.
  attrText = " v-for=\"" + raw + "\"";
  return true;
}

// "item in list" or "item, index in list"; false when item or list is empty.
bool parseVForSpec(std::string_view vfor, std::string& item, std::string& indexName, std::string& list) {
  // "row, i in rows" gives the item row, the index name i and the list rows; "row in rows" leaves
  // the index name empty.
  const size_t in = vfor.find(" in ");
  if (in == std::string_view::npos) return false;
  list = std::string(TrimBlanks(vfor.substr(in + 4)));
  item = std::string(TrimBlanks(vfor.substr(0, in)));
  indexName.clear();
  if (item.empty() || list.empty()) return false;
  const size_t comma = item.find(',');
  if (comma != std::string::npos) {
    indexName = std::string(TrimBlanks(std::string_view(item).substr(comma + 1)));
    item = std::string(TrimBlanks(std::string_view(item).substr(0, comma)));
  }
  return true;
}

// The page-data array at path with its length; null (0) when missing, not an array or empty.
PTJsValueUnit pageArray(TWebHtml& page, const std::string& path, int32_t& count) {
  count = 0;
  // The guard covers the lookup and the count only and is released on return. Callers therefore
  // use the pointer as a test for null and read the items again by path.
  TScriptStoreGuard g;
  PTJsValueUnit node = page.FJsData()->getPTJsValueUnit(path, nullptr, false, true);
  if (!node || node->model != jvm_array || node->data.empty()) return nullptr;
  count = static_cast<int32_t>(node->data.size());
  return node;
}

// Decides how a condition is evaluated: text with an operator is worked out as an expression or
// comparison, and text without one is looked up as a boolean page value. With logical set, && and
// || count as operators too.
bool hasConditionOperator(std::string_view cond, bool logical) {
  for (std::string_view op : {"==", "<=", ">=", "!=", "<", ">"})
    if (cond.find(op) != std::string_view::npos) return true;
  return logical && (cond.find("&&") != std::string_view::npos || cond.find("||") != std::string_view::npos);
}

// Returns an owning pointer. Callers hold it while they work, so the page object stays alive even
// if the host changes its current page meanwhile.
std::shared_ptr<TWebHtml> currentPage(THtml& host) { return host.CurHtml(); }

std::string refreshExistAt(THtml& host, const std::string& code, const std::string& ownerID);

}  // namespace

// ---- nesting cap ----

TMarkupNestingGuard::TMarkupNestingGuard() { ++t_markupDepth; }
TMarkupNestingGuard::~TMarkupNestingGuard() { --t_markupDepth; }
// The constructor has already counted this level, so the comparison is strict: exactly
// kMarkupMaxNesting levels are allowed and the next one is refused.
bool TMarkupNestingGuard::tooDeep() const { return t_markupDepth > kMarkupMaxNesting; }

void logMarkupNestingCap(const std::string& elementID) {
  WriteLog("嵌套超过 512 层，已停止 " + elementID, kParseChannel, 2);
}

// ---- small texts ----

void addToIdList(std::string& list, const std::string& ids) {
  if (ids.empty()) return;
  // A list may have begun as a single id without a comma: "root" plus "a" must become "root,a,"
  // and not "roota,".
  if (!list.empty() && list.back() != ',') list += ',';
  for (const std::string& piece : splitAtChar(ids, ',')) {
    if (piece.empty()) continue;
    // The commas on both sides make the search match whole ids only. With the list "ab1," the id
    // b1 is not found in ",ab1,", so it is added and the list becomes "ab1,b1,".
    if (("," + list).find("," + piece + ",") == std::string::npos) list += piece + ",";
  }
}

std::string styleAttrText(std::string_view elementText) { return markupQuotedAttrValue(elementText, " style="); }
std::string idAttrValue(std::string_view elementText) { return markupAttrValue(elementText, " id="); }

// Returns true only when the stored text changes, which is how refreshOne learns whether an
// element needs a redraw.
bool setElementStyleValue(TPooledHolder<PTStyle>& list, const std::string& key, const std::string& value) {
  PTStyle entry = nullptr;
  for (int32_t i = 0, n = list.size(); i < n && !entry; ++i)
    if (PTStyle s = list.at(i); s && asciiSameText(s->key, key)) entry = s;
  if (!entry) {
    entry = g_cPool.FPoolStyle.getOnePointer();
    entry->key = trimLower(key);
    // A pooled entry may still hold text from earlier use. Once it is cleared, a new entry with an
    // empty value is added but reports no change.
    entry->code_value.clear();
    list.Add(entry);
  }
  if (entry->code_value == value) return false;
  entry->code_value = value;
  // The other two value fields are reset along with the text, so that they cannot keep a result
  // that belonged to the old one.
  entry->num_value = 0;
  entry->str_value.clear();
  return true;
}

// ---- build time ----

bool buildVIfElement(THtml& host, int32_t parentIndex, const std::string& label, const std::string& elementText,
                     const std::string& inner) {
  // A ">" inside the condition ended the split tag early: the condition then reads empty.
  const std::string cond(TrimBlanks(quotedAfterNoCase(elementText, " v-if=")));
  std::shared_ptr<TWebHtml> page = currentPage(host);
  // An element without a quoted id is not built.
  if (!page || asciiLowerCase(elementText).find(" id=\"") == std::string::npos) return false;
  // A condition with an operator runs as script; a plain name is read from the page data as a
  // boolean.
  const bool holds = hasConditionOperator(cond, true) ? jsEvalCondition(nullptr, cond)
                                                      : page->FJsData()->getBooleanValue(cond);
  if (!holds) return false;
  std::string text = elementText;
  asciiReplaceAllIgnoreCase(text, "v-if=\"" + cond + "\"", "");
  // An element with both attributes has its condition tested once for the whole here, and is then
  // repeated.
  if (text.find("v-for=") != std::string::npos) return __parseVForCode(host, parentIndex, label, text, inner);
  return buildElement(host, parentIndex, label, text, inner);
}

bool __parseVForCode(THtml& host, int32_t parentIndex, const std::string& label, const std::string& elementText,
                     const std::string& inner) {
  WriteLog("__parseVForCode  " + elementText, kParseChannel, 2);
  std::string raw, attrText, item, indexName, list;
  if (!vforAttribute(elementText, raw, attrText)) return false;
  if (!parseVForSpec(TrimBlanks(raw), item, indexName, list)) return false;
  std::shared_ptr<TWebHtml> page = currentPage(host);
  if (!page) return false;
  int32_t count = 0;
  // A null node covers a missing path, a value that is not an array and an empty array; in each
  // case nothing is built and the result is false.
  PTJsValueUnit node = pageArray(*page, list, count);
  if (!node) return false;
  std::string text = elementText;
  // Taken out of the template before any copy is made. A copy that also has v-if goes through
  // buildVIfElement, which would send it back here if it still had its v-for.
  asciiReplaceAllIgnoreCase(text, attrText, "");
  for (int32_t i = 0; i < count; ++i) {
    // The path of one item, such as rows[2] for the third item of rows; item placeholders are
    // looked up below it.
    const std::string path = list + "[" + std::to_string(i) + "]";
    const std::string e = fillVForItem(host, text, node, path, item, indexName, i);
    const std::string in = fillVForItem(host, inner, node, path, item, indexName, i);
    // Tested after filling, so each copy has a condition of its own: {{row.on}} == 1 becomes 1 ==
    // 1 for an item whose on is 1.
    if (e.find(" v-if=") != std::string::npos) buildVIfElement(host, parentIndex, label, e, in);
    else buildElement(host, parentIndex, label, e, in);
  }
  // True means that the list was worked through, even if the conditions of the copies left none of
  // them standing.
  return true;
}

std::string fillVForItem(THtml& host, const std::string& text, TJsValueUnit* listNode, const std::string& itemPath,
                         const std::string& itemName, const std::string& indexName, int32_t index) {
  (void)listNode;  // values are looked up by path: the node may have been replaced meanwhile
  std::shared_ptr<TWebHtml> page = currentPage(host);
  if (!page) return text;
  std::string out = text;
  int32_t replacements = 0;
  size_t open;
  // Each turn searches from the start again, so placeholders inside an inserted value are filled
  // as well. A value that contains its own placeholder would go on forever without the limit
  // below.
  while ((open = out.find("{{")) != std::string::npos) {
    if (replacements == kFillVForMaxReplacements) {
      WriteLog("fillVForItem 占位替换超过 1000 次，已停止 path=" + itemPath, kRefreshChannel, 2);
      break;
    }
    ++replacements;
    const std::string before = out.substr(0, open);
    std::string key, rest;
    const size_t close = out.find("}}", open + 2);
    if (close == std::string::npos) {
      rest = open + 3 <= out.size() ? out.substr(open + 3) : std::string();
    } else {
      // The key is trimmed and lowered, so the item and index names match only if they are in
      // lower case themselves.
      key = trimLower(std::string_view(out).substr(open + 2, close - open - 2));
      rest = out.substr(close + 2);
    }
    std::string value;
    if (!indexName.empty() && key == indexName) {
      value = std::to_string(index);
    } else if (!itemName.empty() && key.rfind(itemName + ".", 0) == 0) {
      // Swaps the item name for the item's path: with the item row at rows[2], the key row.name
      // becomes rows[2].name.
      const std::string path = itemPath + key.substr(itemName.size());
      // Held until the value has been copied out, because the node belongs to the script store.
      TScriptStoreGuard g;
      PTJsValueUnit node = page->FJsData()->getPTJsValueUnit(path, nullptr, false, true);
      // A missing node, or one that is not a plain value, leaves the placeholder empty.
      if (node && node->model == jvm_plain) value = stripQuotes(node->Value);
    } else {
      std::string found, json;
      // Any other key, including the bare item name without a dot, is looked up among the page's
      // values, and gives an empty text when not found.
      if (page->getHtmlValValue(nullptr, key, found, json)) value = stripQuotes(found);
    }
    out = before + value + rest;
  }
  return out;
}

// ---- refresh ----

void markRecheckTree(TDom* element) {
  if (!element) return;
  // An explicit stack in place of recursion, so a deep tree cannot exhaust the call stack.
  std::vector<int32_t> stack{element->FTreeNodeIndex};
  while (!stack.empty()) {
    const int32_t index = stack.back();
    stack.pop_back();
    PTDom dom = g_domTree.domInTree(index);
    if (!dom) continue;
    // Elements with a generated id are not marked, but their children are still visited, since
    // those may have ids of their own.
    if (dom->base.ID.find(kGeneratedDomIDMark) == std::string::npos) dom->reCheckDom = true;
    for (int32_t child : g_domTree.childIndexes(index)) stack.push_back(child);
  }
}

void removeVForCopies(const std::string& parentId, const std::string& vforId) {
  // Children that are not copies have an empty vforID, so an empty vforId would match them and
  // delete them all.
  if (vforId.empty()) return;
  PTDom parent = g_domTree.findDomInTree(parentId);
  if (!parent) return;
  // The list of children is a copy taken before the first deletion, so that removing nodes does
  // not disturb the walk. Only direct children are compared, and each match goes with everything
  // below it.
  const std::vector<int32_t> children = g_domTree.childIndexes(parent->FTreeNodeIndex);
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (PTDom child = g_domTree.domInTree(*it); child && child->vforID == vforId)
      g_domTree.deleteChildNodeAndSelf(*it);
}

// On success before + element + after equals code, which lets the caller go on with before +
// after. On false these three are empty, but kind may already be set.
bool nextVIfVForElement(const std::string& code, std::string& before, std::string& after, std::string& element,
                        uint8_t& kind) {
  before.clear();
  after.clear();
  element.clear();
  kind = 0;
  const size_t vfor = code.find(" v-for="), vif = code.find(" v-if=");
  if (vfor == std::string::npos && vif == std::string::npos) return false;
  size_t at;
  // The attribute that comes first in the text wins, so an outer element is taken before the ones
  // nested in it. When one tag has both, the order in which they are written decides the kind.
  if (vif == std::string::npos || (vfor != std::string::npos && vfor < vif)) {
    at = vfor;
    kind = 2;
  } else {
    at = vif;
    kind = 1;
  }
  // The nearest < before the attribute is taken as the start of its tag; the name then runs to the
  // first blank or >.
  const size_t lt = code.rfind('<', at);
  if (lt == std::string::npos) return false;
  const size_t nameEnd = code.find_first_of(" >", lt + 1);
  const std::string name = code.substr(lt + 1, nameEnd == std::string::npos ? std::string::npos : nameEnd - lt - 1);
  const size_t end = markupElementEnd(code, lt, name);
  if (end == std::string::npos) return false;
  before = code.substr(0, lt);
  element = code.substr(lt, end - lt);
  after = code.substr(end);
  return true;
}

std::string refreshOne(THtml& host, const std::string& label, const std::string& tag, const std::string& inner) {
  // Without a placeholder the element has nothing that page data could change. Callers must
  // therefore pass the tag and inner text as written, not already filled.
  if (tag.find("{{") == std::string::npos && inner.find("{{") == std::string::npos) return {};
  // Both forms are needed: the tag as written shows which styles depend on page data, and the
  // filled one holds their new values.
  std::string tag2 = tag;
  replacePageTemplateVars(tag2);
  const std::string id = idAttrValue(tag2);
  // An id that still contains {{ could not be filled, so no node can be matched to it.
  if (id.empty() || id.find("{{") != std::string::npos) return {};
  PTDom dom = g_domTree.findDomInTree(id);
  WriteLog("refreshOne domID=" + id + " foundDom=" + boolText(dom != nullptr) + " newdom=" + utf8Copy(tag2, 0, 200),
           kRefreshChannel, 2);
  if (!dom) return {};
  bool changed = false;

  const std::vector<std::string> oldParts = splitAtChar(styleAttrText(tag), ';');
  const std::vector<std::string> newParts = splitAtChar(styleAttrText(tag2), ';');
  for (const std::string& part : oldParts) {
    // Only styles written with a placeholder are touched: in width:{{w}};color:red with w at 20,
    // width is set to 20 and color is left alone.
    if (part.find("{{") == std::string::npos) continue;
    const std::vector<std::string> kv = splitAtChar(part, ':');
    if (kv.size() != 2) continue;
    const std::string key(TrimBlanks(kv[0]));
    if (key.empty()) continue;
    for (const std::string& np : newParts) {
      const std::vector<std::string> nkv = splitAtChar(np, ':');
      // The filled part is matched by key and not by position, and the first match is used.
      if (nkv.size() != 2 || !asciiSameText(TrimBlanks(nkv[0]), key)) continue;
      const std::string value(TrimBlanks(nkv[1]));
      WriteLog("refreshOne domID=" + id + " style key=" + key + " newValue=" + value, kRefreshChannel, 2);
      // Two separate statements, because joining the calls with || would skip code_style whenever
      // curStyle had changed.
      if (setElementStyleValue(dom->curStyle, key, value)) changed = true;
      if (setElementStyleValue(dom->code_style, key, value)) changed = true;
      break;
    }
  }

  if (inner.find("{{") != std::string::npos && isRichTextLabel(label, inner)) {
    std::string text = inner;
    replacePageTemplateVars(text);
    const bool div = asciiSameText(label, "div");
    // A div whose filled text is itself markup has its children deleted and built anew, with no
    // comparison to the old ones, so this counts as a change each time.
    if (div && isMarkupContent(text)) {
      const int32_t index = dom->FTreeNodeIndex;
      g_domTree.deleteChildNode(index);
      dom->htmltext.clear();
      buildChildren(host, text, index);
      changed = true;
    } else if (dom->htmltext != text) {
      WriteLog("refreshOne domID=" + id + " htmltext [" + LogData(dom->htmltext) + "] -> [" + LogData(text) + "]",
               kRefreshChannel, 2);
      dom->htmltext = text;
      if (div) dom->aaccountHtmlText();
      changed = true;
    }
  }
  WriteLog("refreshOne domID=" + id + " changed=" + boolText(changed), kRefreshChannel, 2);
  // An empty result tells the caller that nothing changed, and addToIdList then adds nothing.
  return changed ? id : std::string();
}

namespace {

std::string refreshExistAt(THtml& host, const std::string& code, const std::string& ownerID) {
  // Branches without a placeholder are left at once, before they are scanned or counted as a
  // level.
  if (code.find("{{") == std::string::npos) return {};
  TMarkupNestingGuard level;
  if (level.tooDeep()) {
    logMarkupNestingCap(ownerID);
    return {};
  }
  std::string result;
  TMarkupLevelScan scan(code);
  std::string label, tag, inner;
  for (;;) {
    scan.skipComment();
    if (!scan.next(label, tag, inner)) break;
    WriteLog("refreshExist label=" + label + " domBrace=" + boolText(tag.find("{{") != std::string::npos) +
                 " childBrace=" + boolText(inner.find("{{") != std::string::npos) + " dom=" + utf8Copy(tag, 0, 150),
             kRefreshChannel, 2);
    addToIdList(result, refreshOne(host, label, tag, inner));
    // Goes into the children unless this is a div with plain text, which refreshOne has already
    // handled as a whole.
    if (!(asciiSameText(label, "div") && !isMarkupContent(inner)))
      addToIdList(result, refreshExistAt(host, inner, idAttrValue(tag)));
  }
  return result;
}

}  // namespace

std::string refreshExist(THtml& host, const std::string& code) { return refreshExistAt(host, code, ""); }

std::string refreshVIfElement(THtml& host, const std::string& element) {
  std::string label, tagSplit, innerSplit, rest;
  if (!splitFirstElement(element, label, tagSplit, innerSplit, rest)) return {};
  // The split tag is kept with its placeholders for refreshOne, while the filled copy supplies the
  // ids and creates a new node.
  std::string tag = tagSplit;
  replacePageTemplateVars(tag);
  // The condition is read from the element as written (a ">" in it ends the split tag
  // early), then takes the page values as the tag does.
  std::string cond = quotedAfterNoCase(element, " v-if=");
  replacePageTemplateVars(cond);
  cond = std::string(TrimBlanks(cond));
  const std::string id = quotedAfterNoCase(tag, " id=");
  std::shared_ptr<TWebHtml> page = currentPage(host);
  if (id.empty() || !page) return {};

  std::string result;
  // Without a pid a created element goes under the root: a node outside the root would be
  // neither drawn nor cleared with the page.
  int32_t parentIndex = g_domTree.rootNodeIndexB();
  std::string parentID;
  bool hasPid = false;
  const std::string pid = quotedAfterNoCase(tag, " pid=", &hasPid);
  if (hasPid) {
    // If the pid names no node, the root takes its place and is reported as affected.
    if (PTDom parent = g_domTree.findDomInTree(pid)) {
      parentIndex = parent->FTreeNodeIndex;
      parentID = parent->base.ID;
    } else if (PTDom root = g_domTree.rootB()) {
      parentIndex = root->FTreeNodeIndex;
      parentID = root->base.ID;
      result = root->base.ID;
    }
  }

  bool holds;
  if (hasConditionOperator(cond, false)) {
    std::string_view op;
    size_t at = std::string::npos;
    // The two-character operators come first: looking for > first in n>=3 would leave =3 as the
    // right side.
    for (std::string_view candidate : {"==", "!=", ">=", "<=", ">", "<"})
      if ((at = cond.find(candidate)) != std::string::npos) {
        op = candidate;
        break;
      }
    // Both sides are compared as integers; the left one is evaluated as script and the right one
    // is only converted. With n at 5, n >= 3 compares 5 with 3. A side that does not convert
    // counts as -1 on the left and 0 on the right.
    const int32_t left = TextToInt32Def(TrimBlanks(jsEvalExpression(nullptr, TrimBlanks(std::string_view(cond).substr(0, at)), false)), -1);
    const int32_t right = TextToInt32Def(TrimBlanks(std::string_view(cond).substr(at + op.size())), 0);
    if (op == "==") holds = left == right;
    else if (op == "!=") holds = left != right;
    else if (op == ">=") holds = left >= right;
    else if (op == "<=") holds = left <= right;
    else if (op == ">") holds = left > right;
    else holds = left < right;
  } else {
    holds = page->FJsData()->getBooleanValue(cond);
  }

  PTDom existing = g_domTree.findDomInTree(id);
  if (holds && existing) {
    // The node stays and only its values are updated, so the parts with their placeholders are
    // passed on.
    addToIdList(result, refreshOne(host, label, tagSplit, innerSplit));
    // Rich text was already dealt with by refreshOne, so only real child markup is gone through
    // here.
    if (!innerSplit.empty() && !isRichTextLabel(label, innerSplit))
      addToIdList(result, refreshExistAt(host, innerSplit, id));
    return result;
  }
  if (holds) {
    PTDom dom = __addDom(parentIndex, label, tag);
    if (!dom) return result;
    // Replaces a root id noted above: once the node exists, its own id is the one to report.
    result = dom->base.ID;
    dom->codeStyle2CurStyle();
    if (!innerSplit.empty()) {
      std::string text = innerSplit;
      replacePageTemplateVars(text);
      if (isRichTextLabel(label, text)) dom->htmltext = text;
      else buildChildren(host, text, dom->FTreeNodeIndex);
    }
    return result;
  }
  // The parent must be read before the deletion, while the node can still be asked for it. Its id
  // is returned because the removed element no longer exists to be reported.
  if (parentID.empty() && existing)
    if (PTDom parent = existing->parentInTree()) parentID = parent->base.ID;
  g_domTree.deleteChildNodeAndSelf(id);
  return parentID;
}

std::string updateVifVfor(THtml& host, std::string& affected) {
  affected.clear();
  std::shared_ptr<TWebHtml> page = currentPage(host);
  if (!page) return affected;
  // With a bind tree the hook does the patching, and the ids it affected are read from the page;
  // the text pass below is not run.
  if (page->FBindTreeReady) {
    if (markupBindHooks().bindPatchFromWeb) markupBindHooks().bindPatchFromWeb(host, *page);
    affected = page->FBindPatchAffect;
    return affected;
  }
  // This pass re-reads every conditional and repeated block and every template of the page, so
  // it serves every path changed so far. Nothing else empties the list on a page without a bind
  // tree: once a script had changed its data, every later script call (a timer's each second)
  // found it dirty and had the whole page refreshed and drawn again. Emptied before the data is
  // read, so that a change made meanwhile asks for a pass of its own.
  page->bindClearDirty();
  const std::string htmlcode = page->htmlcode();
  WriteLog("updateVifVfor 入口 htmlcodeLen=" + std::to_string(utf8Length(htmlcode)), kRefreshChannel, 2);
  markRecheckTree(g_domTree.rootB());

  std::string withWork = htmlcode;
  if (page->FIsWorkParentHtml) {
    // Only the last work page in the list is put in place of [workhtml].
    const std::vector<TWorkHtml> works = page->workHtmnlList();
    if (!works.empty()) replaceAllText(withWork, "[workhtml]", works.back().domstr);
  }
  // The page keeps the text as it is before the configuration placeholders are replaced; the
  // replacement works on a separate copy.
  page->setHtmlcodeAfterAddWork(withWork);
  std::string code = withWork;
  if (g_pageModelHooks.replaceConfigPlaceholders) g_pageModelHooks.replaceConfigPlaceholders(code);

  std::string before, after, element;
  uint8_t kind = 0;
  while (nextVIfVForElement(code, before, after, element, kind)) {
    // The element is cut out before it is handled, so the text shrinks with each turn and the loop
    // comes to an end.
    code = before + after;
    if (kind == 1) {
      addToIdList(affected, refreshVIfElement(host, element));
      continue;
    }
    const std::string vforId = quotedAfterNoCase(element, " vfor_id=");
    // Without a vfor_id the earlier copies could not be found and removed, so the element is
    // passed over.
    if (vforId.empty()) continue;
    const std::string vforPid = quotedAfterNoCase(element, " vfor_pid=");
    // The parent is listed even if the array is now empty, because losing its copies changes it as
    // well.
    addToIdList(affected, vforPid);
    // Old copies go before new ones are added: an array that shrank from five items to three must
    // not leave two behind, and removing by vfor_id afterwards would take the new copies too.
    removeVForCopies(vforPid, vforId);
    std::string raw, attrText, item, indexName, list;
    if (!vforAttribute(element, raw, attrText) || !parseVForSpec(TrimBlanks(raw), item, indexName, list)) continue;
    if (!indexName.empty()) {
      indexName = asciiLowerCase(indexName);
      item = asciiLowerCase(item);
    }
    int32_t count = 0;
    PTJsValueUnit node = pageArray(*page, list, count);
    // A null node skips the loop, so a missing or empty array ends with the old copies removed and
    // no new ones.
    for (int32_t i = 0; node && i < count; ++i) {
      const std::string e = fillVForItem(host, element, node, list + "[" + std::to_string(i) + "]", item, indexName, i);
      if (e.find(" v-if=") != std::string::npos) {
        // Evaluated on the filled copy, so each item decides for itself whether it is shown.
        addToIdList(affected, refreshVIfElement(host, e));
        continue;
      }
      addToIdList(affected, idAttrValue(e));
      // A copy is added only if the holder named by vfor_pid is in the tree, although its id is
      // already on the list.
      if (PTDom holder = g_domTree.findDomInTree(vforPid)) {
        TSytleChangeLink link;
        link.init();
        link.DomID = holder->base.ID;
        link.value = e;
        addDomFromLink(host, link);
      }
    }
  }
  // The page's remaining markup, up to 400 characters on every refresh: level 3.
  if (LogLevel.load() >= 3)
    WriteLog("updateVifVfor 剩余普通code len=" + std::to_string(utf8Length(code)) + " hasBrace=" +
                 boolText(code.find("{{") != std::string::npos) + " code=" + utf8Copy(code, 0, 400),
             kRefreshChannel, 3);
  // The elements handled by the loop are no longer in the text, so this pass does not refresh them
  // a second time.
  addToIdList(affected, refreshExist(host, code));
  WriteLog("updateVifVfor 结束 result=" + affected, kRefreshChannel, 2);
  return affected;
}
