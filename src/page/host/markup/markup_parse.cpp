/*
 * Turns page markup into elements of the global live tree. The legacy builder is a mutual
 * recursion: buildChildren scans one level and sends each element down the v-if, v-for or plain
 * path, and buildElement adds the node and goes back to buildChildren for its inner markup.
 * Parents are handed down as tree node indexes. ParseHtmlDom clears and fills the whole tree,
 * createWorkInStyleLink replaces what is under "workroot", and addDomFromLink only appends. The
 * first two compile the page's binding first and prefer the installed mount hooks when a binding
 * tree is ready.
 */
#include "page/host/markup/markup_parse.h"

#include "net/server_data.h"
#include "page/engine/binding/bind_template.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/host/markup/dom_adder.h"
#include "page/host/markup/legacy_vfor.h"
#include "page/host/markup/markup_split.h"
#include "page/model/dom_tree.h"
#include "page/model/markup_text.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kFeedbackChannel = "意见反馈";

// Constructed on the first call, so code that installs hooks during static initialisation still
// finds a live object.
TMarkupBindHooks& bindHooks() {
  static TMarkupBindHooks hooks;
  return hooks;
}

void applyConfigPlaceholders(std::string& text) {
  if (g_pageModelHooks.replaceConfigPlaceholders) g_pageModelHooks.replaceConfigPlaceholders(text);
}

// Matches the page address or the work name without case; the answer only switches the diagnostic
// log lines on.
bool isFeedbackPage(TWebHtml& page) {
  return asciiLowerCase(page.url()).find("feedback") != std::string::npos ||
         asciiLowerCase(page.GetworkName()).find("feedback") != std::string::npos;
}

void logParseTreeAt(int32_t index, int32_t depth) {
  PTDom dom = g_domTree.domInTree(index);
  if (!dom) return;
  WriteLog("parse树 lv=" + std::to_string(depth) + " <" + dom->base.LabelName + " id=" + dom->base.ID + ">",
           kFeedbackChannel, 2);
  // Tested after the line is written: an element at depth 512 is still logged, its children are
  // not.
  if (depth >= kMarkupMaxNesting) return;
  for (int32_t child : g_domTree.childIndexes(index)) logParseTreeAt(child, depth + 1);
}

}  // namespace

TMarkupBindHooks& markupBindHooks() { return bindHooks(); }
// Assigning a fresh value empties all three functions at once; the call sites here test a hook
// before calling it.
void resetMarkupBindHooks() { bindHooks() = TMarkupBindHooks(); }

void buildChildren(THtml& host, const std::string& code, int32_t parentIndex) {
  if (!host.CurHtml()) return;
  // Lives until the loop below ends, so a buildChildren reached through buildElement counts as one
  // level deeper.
  TMarkupNestingGuard level;
  // Only the content is dropped: the parent was added by the caller and stays in the tree without
  // children.
  if (level.tooDeep()) {
    PTDom parent = g_domTree.domInTree(parentIndex);
    logMarkupNestingCap(parent ? parent->base.ID : std::string());
    return;
  }
  TMarkupLevelScan scan(code);
  std::string label, elementText, inner;
  for (;;) {
    // Has to come before next(), which ends the whole scan at a "<" with no name character after
    // it, as in "<!--".
    scan.skipComment();
    if (!scan.next(label, elementText, inner)) break;
    // The leading blank keeps longer names such as "data-v-if=" from matching. With both present
    // the one written first decides: v-for="…" v-if="…" takes the v-for path.
    const size_t vif = elementText.find(" v-if="), vfor = elementText.find(" v-for=");
    if (vif != std::string::npos && (vfor == std::string::npos || vif < vfor))
      buildVIfElement(host, parentIndex, label, elementText, inner);
    else if (vfor != std::string::npos)
      __parseVForCode(host, parentIndex, label, elementText, inner);
    else
      buildElement(host, parentIndex, label, elementText, inner);
  }
}

bool buildElement(THtml& host, int32_t parentIndex, const std::string& label, const std::string& elementText,
                  const std::string& inner) {
  PTDom dom = __addDom(parentIndex, label, elementText);
  // Without a node the inner markup is skipped as well; the scan goes on with the next sibling.
  if (!dom) return true;
  dom->codeStyle2CurStyle();
  const std::string id = dom->base.ID;
  const int32_t index = dom->FTreeNodeIndex;
  std::string text = inner;
  if (asciiSameText(label, "excel")) {
    if (g_pageModelHooks.bindExcel) g_pageModelHooks.bindExcel(id);
  } else if (asciiSameText(label, "imageview")) {
    if (!text.empty()) {
      // The inner text is a list of frames parted by "|"; blank parts are dropped, so "a.png|
      // |b.png" gives two images.
      for (const std::string& part : splitAtChar(text, '|')) {
        const std::string_view frame = TrimBlanks(part);
        if (!frame.empty()) dom->FImages.emplace_back(frame);
      }
      if (std::shared_ptr<TWebHtml> page = host.CurHtml()) page->FImageViewLabel.Add(id);
    }
    // The frame list is not markup; emptying it makes the return below keep it away from the child
    // builder.
    text.clear();
  }
  if (text.empty()) return true;
  // Rich text stays one string on the element, with its placeholders filled in, and gets no child
  // elements.
  if (isRichTextLabel(label, text)) {
    replacePageTemplateVars(text);
    if (asciiSameText(label, "bubble"))
      WriteLog("tip parse id=" + id + " htmltextLen=" + std::to_string(utf8Length(text)) +
                   " dc=" + (dom->DC ? "True" : "False") + " child=0",
               "tip", 2);
    dom->htmltext = std::move(text);
  } else {
    buildChildren(host, text, index);
  }
  return true;
}

void rebuildChildren(THtml& host, const std::string& code, TDom& element) {
  const int32_t index = element.FTreeNodeIndex;
  g_domTree.deleteChildNode(index);
  buildChildren(host, code, index);
}

void logParseTree(TDom* element, int32_t depth) {
  if (element) logParseTreeAt(element->FTreeNodeIndex, depth);
}

void ParseHtmlDom(THtml& host) {
  std::shared_ptr<TWebHtml> page = host.CurHtml();
  if (!page) return;
  page->FImageViewLabel.Clear();
  std::string code = page->getParseHtmlCode();
  if (page->FIsWorkParentHtml) replaceAllText(code, "[workhtml]", "");
  applyConfigPlaceholders(code);
  const bool feedback = isFeedbackPage(*page);
  if (feedback)
    WriteLog("ParseHtmlDom file=" + page->url() + " work=" + page->GetworkName() + " hasTimeline=" +
                 (asciiLowerCase(code).find("<timeline") != std::string::npos ? "True" : "False") +
                 " codeLen=" + std::to_string(utf8Length(code)) + " head=" + utf8Copy(code, 0, 180),
             kFeedbackChannel, 2);

  // Must run before FBindTreeReady is read, as that flag chooses between the mount and the legacy
  // builder.
  bindCompileFromWeb(page.get());
  const bool bound = page->FBindTreeReady;
  // Filled over the whole text before it is split. The mount receives the page, not this copy, so
  // a bound page has no use for it.
  if (!bound) replacePageTemplateVars(code);
  g_domTree.clearTree();
  if (bound) {
    if (bindHooks().bindMountFromWeb) bindHooks().bindMountFromWeb(host, *page);
  } else {
    buildChildren(host, code, g_domTree.rootNodeIndexB());
  }
  if (feedback) logParseTree(g_domTree.rootB(), 0);

  // Comes after the build so that the script finds the new elements; the flag on the page keeps a
  // later rebuild from calling it again.
  if (page->FIsWorkParentHtml && !page->FWorkOwerHtmlCallCreate) {
    page->callJavaScriptFunctionByName("OnWorkOwerHtmlCreated", {});
    page->FWorkOwerHtmlCallCreate = true;
  }
}

void createWorkInStyleLink(THtml& host, const std::string& code) {
  std::shared_ptr<TWebHtml> page = host.CurHtml();
  if (!page) return;
  PTDom workroot = g_domTree.findDomInTree("workroot");
  if (!workroot) return;
  std::string work = code.empty() ? page->childHtmlCode() : code;
  const auto holdsHostIds = [](const std::string& text) {
    const std::string lower = asciiLowerCase(text);
    return lower.find("id=\"workroot\"") != std::string::npos || lower.find("id=\"soft_update_box\"") != std::string::npos;
  };
  if (holdsHostIds(work)) {
    WriteLog("createWorkInStyleLink reject host html as child len=" + std::to_string(utf8Length(work)), "文件下载", 2);
    // Falls back to the entry before the last one, index 1 of three. Its text is tested too, since
    // host markup under "workroot" would nest the host in itself.
    const std::vector<TWorkHtml> list = page->workHtmnlList();
    if (list.size() < 2) return;
    work = list[list.size() - 2].domstr;
    if (holdsHostIds(work)) return;
  }
  applyConfigPlaceholders(work);
  bindCompileFromWeb(page.get());
  if (page->FBindTreeReady && bindHooks().bindMountWorkRootFromWeb && bindHooks().bindMountWorkRootFromWeb(host, *page))
    return;
  // Looked up again because a mount attempt may have run since the first look-up, which only
  // proved that the element existed.
  if (PTDom root = g_domTree.findDomInTree("workroot")) rebuildChildren(host, work, *root);
}

void addDomFromLink(THtml& host, const TSytleChangeLink& link) {
  PTDom parent = g_domTree.findDomInTree(link.DomID);
  if (!parent) parent = g_domTree.rootB();
  if (!parent) return;
  const int32_t parentIndex = parent->FTreeNodeIndex;
  TMarkupLevelScan scan(link.value);
  std::string label, elementText, inner;
  for (;;) {
    scan.skipComment();
    if (!scan.next(label, elementText, inner)) break;
    const std::string tag = markupTagName(elementText);
    // Added directly, not through buildElement; only the levels below go through buildChildren
    // with its v-if and v-for choice.
    PTDom dom = __addDom(parentIndex, tag, elementText);
    if (!dom) continue;
    dom->codeStyle2CurStyle();
    if (inner.empty()) continue;
    if (isRichTextLabel(tag, inner)) {
      replacePageTemplateVars(inner);
      dom->htmltext = inner;
    } else {
      buildChildren(host, inner, dom->FTreeNodeIndex);
    }
  }
}
