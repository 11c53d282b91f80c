// Style lookup through runtime styles, the current page's classes and the parents,
// font building and the sibling tests of the layout. Live records, draw thread.
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "page/model/color.h"
#include "page/model/dom.h"
#include "page/model/dom_tree.h"
#include "page/model/layout_read.h"
#include "page/model/page_hooks.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "runtime/strings.h"

namespace {
constexpr int kParentLimit = 4096;  // deeper than any page; ends a broken parent chain
constexpr int32_t kSiblingLimit = 1 << 24;  // ends a broken sibling chain

// Visits the earlier siblings of dom, nearest first, until visit returns true. Step by
// step: a walk that stops early must not cost a copy of a wide parent's child list.
template <typename Visit>
void walkEarlierSiblings(const TDom& dom, Visit visit) {
  int32_t steps = 0;
  for (int32_t i = g_domTree.prevSiblingIndex(dom.FTreeNodeIndex); i >= 0 && steps < kSiblingLimit;
       i = g_domTree.prevSiblingIndex(i), ++steps)
    if (visit(g_domTree.domInTree(i))) return;
}

// The key as lookups compare it (trimmed, lower case): the key itself when it already is,
// so that the lookups of a layout allocate nothing for it.
std::string_view normalizedKey(std::string_view key, std::string& scratch) {
  bool plain = TrimBlanks(key).size() == key.size();
  for (std::size_t i = 0; plain && i < key.size(); ++i) plain = !(key[i] >= 'A' && key[i] <= 'Z');
  if (plain) return key;
  scratch = trimLower(key);
  return scratch;
}

// Italics and fonts settled in the open pass, by element: both walk the ancestors for many
// keys otherwise, and an element's text is laid out several times in a pass. Elements and
// their styles do not change while a pass lays them out.
struct TPassStyleCache {
  int depth = 0;
  std::unordered_map<const TDom*, bool> italic;
  std::unordered_map<const TDom*, TDomStyleFont> fonts;  // all but the line height
  void clear() {
    italic.clear();
    fonts.clear();
  }
};
thread_local TPassStyleCache t_passStyles;
std::atomic<bool> g_italicCacheEnabled{true};

bool italicCacheOpen() { return t_passStyles.depth > 0 && g_italicCacheEnabled.load(std::memory_order_relaxed); }
}  // namespace

TStyleLookupPass::TStyleLookupPass() {
  if (t_passStyles.depth++ == 0) t_passStyles.clear();
}

TStyleLookupPass::~TStyleLookupPass() {
  if (--t_passStyles.depth == 0) t_passStyles.clear();
}

void SetStyleLookupCacheEnabled(bool enabled) { g_italicCacheEnabled.store(enabled, std::memory_order_relaxed); }

namespace {
bool displayedNone(const TDom& d) { return trimLower(d.drawStyle.FDisplay) == "none"; }
bool outOfFlow(const TDom& d) { return d.drawStyle.FPosition == "absolute" || d.drawStyle.FPosition == "fixed"; }
bool takesSpace(const TDom& d) { return d.drawStyle.FFullArea.width > 0 || d.drawStyle.FFullArea.height > 0; }
}  // namespace

bool TDom::getStyleInTree(std::string_view key, std::string& value, std::string_view defaultValue,
                          bool useParentParam) {
  value = defaultValue;
  std::string scratch;
  const std::string_view k = normalizedKey(key, scratch);
  bool found = false;
  // One lock for the whole scan: lookups run for every key of every element in a layout.
  if (curStyle.size() > 0)
    curStyle.ForEachBreakable([&](int32_t, const PTStyle& s) {
      if (!s || s->key.size() != k.size() || k.empty() || !asciiSameText(s->key, k)) return true;
      value = s->code_value;
      found = true;
      return false;
    });
  if (!found && classNames.size() > 0) {
    if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml()) {
      const std::string keyText(k);
      for (int32_t i = classNames.size() - 1; i >= 0 && !found; --i) {
        std::string v;
        if (page->getClassStyle(classNames.at(i), keyText, v)) {
          value = v;
          found = true;
        }
      }
    }
  }
  if (!found && useParentParam) {
    PTDom parent = parentInTree();
    if (parent && parent != this && parent->base.ID != kRootDomID) {
      std::string v;
      if (parent->getStyleInTree(k, v, "", true)) {
        value = v;
        found = true;
      }
    }
  }
  if (found) {
    if (g_pageModelHooks.replaceConfigPlaceholders) g_pageModelHooks.replaceConfigPlaceholders(value);
  } else {
    value = defaultValue;
  }
  if (value.find_first_of("pP") != std::string::npos) value = stripPxUnits(value);
  if (value.find("calc(") != std::string::npos && (k == "line-height" || k == "height" || k == "width")) {
    float base = 0;
    if (k == "line-height") {
      base = drawStyle.FWorkArea.height;
    } else {
      PTDom parent = parentInTree();
      if (k == "height")
        base = parent ? parent->drawStyle.FWorkArea.height : pageSurfaceHeight();
      else
        base = parent ? parent->drawStyle.FWorkArea.width : pageSurfaceWidth();
    }
    value = shortestFloatText(calcStyleExpression(value, base));
  }
  return found;
}

std::string TDom::getStyleInTree(std::string_view key, std::string_view defaultValue, bool useParentParam) {
  std::string v;
  return getStyleInTree(key, v, defaultValue, useParentParam) ? v : std::string(defaultValue);
}

bool TDom::getCurStyle(std::string_view styleName, PTStyle& style) {
  const std::string k = trimLower(styleName);
  for (int32_t i = 0, n = curStyle.size(); i < n; ++i) {
    PTStyle s = curStyle.at(i);
    if (s && s->key == k) {
      style = s;
      return true;
    }
  }
  style = nullptr;
  return false;
}

void TDom::codeStyle2CurStyle() {
  clearCurStyle();
  for (int32_t i = 0, n = code_style.size(); i < n; ++i)
    if (PTStyle s = code_style.at(i)) {
      PTStyle c = g_cPool.FPoolStyle.getOnePointer();
      c->assigned(*s);
      curStyle.Add(c);
    }
}

PTDom TDom::findDomInMeAndParentHaveOneSetStyle(std::string_view styleName) {
  const std::string name(styleName);
  PTDom d = this;
  for (int step = 0; d && step < kParentLimit; ++step) {
    PTStyle s;
    if (d->getCurStyle(name, s)) return d;
    if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml())
      for (int32_t i = d->classNames.size() - 1; i >= 0; --i)
        if (page->haveOneStyleInClass(d->classNames.at(i), name)) return d;
    d = d->parentInTree();
  }
  return nullptr;
}

bool TDom::asFontItalic() {
  const bool cached = italicCacheOpen();
  auto answer = [&](bool italic) {
    if (cached) t_passStyles.italic.emplace(this, italic);
    return italic;
  };
  PTDom d = this;
  for (int step = 0; d && step < kParentLimit; ++step) {
    if (cached && d != this)
      if (auto it = t_passStyles.italic.find(d); it != t_passStyles.italic.end()) return answer(it->second);
    const std::string t = trimLower(d->getStyleInTree("font-style", "", false));
    if (t == "normal") return answer(false);
    if (t == "italic" || t == "oblique") return answer(true);
    std::string v = d->getStyleInTree("font-italic", "", false);
    if (v.empty()) v = d->getStyleInTree("italic", "", false);
    if (!v.empty()) return answer(v == "1");
    d = d->parentInTree();
  }
  return answer(false);
}

void TDom::asFontStyle(TDomStyleFont& fontstyle) {
  auto get = [this](std::string_view key, std::string_view def = "") { return getStyleInTree(key, def, true); };
  auto firstOf = [&](std::string_view a, std::string_view b) {
    std::string v = get(a);
    return v.empty() ? get(b) : v;
  };
  // A calc() line height follows the element's own height, which the pass changes: always asked.
  auto lineHeight = [&] {
    if (const std::string v = get("line-height"); !v.empty())
      fontstyle.lineHeight = float(std::max(8, TextToInt32Def(v, 0)));
  };
  const bool cached = italicCacheOpen();
  if (cached)
    if (auto it = t_passStyles.fonts.find(this); it != t_passStyles.fonts.end()) {
      fontstyle = it->second;
      lineHeight();
      return;
    }
  fontstyle.init();
  if (const std::string name = firstOf("font-family", "font-name"); !name.empty()) fontstyle.name = name;
  fontstyle.size = float(std::max(8, TextToInt32Def(get("font-size"), 0)));
  const TAlphaColor c = ParseColorText(get("color", "rgb(33,33,33)"));
  fontstyle.color = fontstyle.color_over = fontstyle.color_down = fontstyle.color_check = c;
  if (const std::string v = get("color-over"); !v.empty()) fontstyle.color_over = ParseColorText(v);
  if (const std::string v = get("color-down"); !v.empty()) fontstyle.color_down = ParseColorText(v);
  if (const std::string v = get("color-check"); !v.empty()) fontstyle.color_check = ParseColorText(v);
  std::string bold = firstOf("font-bold", "bold");
  if (bold.empty()) {
    bold = get("font-weight");
    int32_t weight = 0;
    if (TextToInt32(bold, weight) && weight >= 400) bold = "1";
  }
  if (!bold.empty()) fontstyle.bold = bold == "1";
  fontstyle.italic = asFontItalic();
  if (const std::string v = firstOf("font-strikeout", "strikeout"); !v.empty()) fontstyle.strikeOut = v == "1";
  if (const std::string v = firstOf("font-underline", "underline"); !v.empty()) fontstyle.underline = v == "1";
  if (const std::string v = get("text-align"); !v.empty())
    fontstyle.textAlign = static_cast<TDomLayout>(DomLayoutFromWord(v));
  if (cached) t_passStyles.fonts.emplace(this, fontstyle);
  lineHeight();
}

PTDom TDom::getPreviousRelativeBrother(bool checkDisplay) {
  PTDom found = nullptr;
  if (!parentInTree()) return nullptr;
  walkEarlierSiblings(*this, [&](PTDom b) {
    if (!b || b->drawStyle.FPosition != "relative") return false;
    if (checkDisplay && (displayedNone(*b) || !takesSpace(*b))) return false;
    found = b;
    return true;
  });
  return found;
}

PTDom TDom::getPreviousFlexeBrother() {
  PTDom parent = parentInTree(), found = nullptr;
  if (!parent) return nullptr;
  const bool parentFlex = asciiSameText(parent->drawStyle.FDisplay, "flex");
  walkEarlierSiblings(*this, [&](PTDom b) {
    if (!b || displayedNone(*b) || outOfFlow(*b)) return false;
    if ((b->drawStyle.Fflex.empty() && !parentFlex) || !takesSpace(*b)) return false;
    found = b;
    return true;
  });
  return found;
}

bool TDom::isLastFlex() {
  PTDom parent = parentInTree();
  if (!parent || parent->drawStyle.FDisplay != "flex") return false;
  int32_t steps = 0;
  for (int32_t i = g_domTree.lastChildIndex(parent->FTreeNodeIndex); i >= 0 && steps < kSiblingLimit;
       i = g_domTree.prevSiblingIndex(i), ++steps) {
    PTDom b = g_domTree.domInTree(i);
    if (!b || displayedNone(*b) || outOfFlow(*b)) continue;
    return b == this;
  }
  return false;
}
