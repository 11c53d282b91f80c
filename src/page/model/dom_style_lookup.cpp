// Style lookup through runtime styles, the current page's classes and the parents,
// font building and the sibling tests of the layout. Live records, draw thread.
#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <optional>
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

// Which keys an element, or it and its ancestors, may set: one bit per key hash. A layout
// asks ~150 keys of every element and most are set nowhere; an inherited ask otherwise
// climbs to the root for each. A set bit only means "look"; a clear one means "unset".
struct TKeyMask {
  std::array<uint64_t, 4> words{};
  static std::pair<uint32_t, uint64_t> bitOf(uint32_t hash) {
    hash ^= hash >> 15;
    return {(hash >> 6) & 3u, uint64_t(1) << (hash & 63u)};
  }
  void add(uint32_t hash) {
    const auto [w, bit] = bitOf(hash);
    words[w] |= bit;
  }
  bool has(uint32_t hash) const {
    const auto [w, bit] = bitOf(hash);
    return (words[w] & bit) != 0;
  }
  void merge(const TKeyMask& o) {
    for (size_t i = 0; i < words.size(); ++i) words[i] |= o.words[i];
  }
  static TKeyMask all() {
    TKeyMask m;
    m.words.fill(~uint64_t(0));
    return m;
  }
};

// Hashes as the lookups compare keys: ASCII letters without case. The length and four
// letters tell the layout's keys apart well enough; a byte-by-byte hash cost more than the
// climbs it saved.
uint32_t keyHash(std::string_view key) {
  auto at = [&](size_t i) -> uint32_t {
    const char c = key[i];
    return uint8_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  };
  const size_t n = key.size();
  if (n == 0) return 0;
  const uint32_t h = uint32_t(n) ^ at(0) << 8 ^ at(n / 3) << 16 ^ at(n / 2) << 24 ^ at(n - 1) << 4;
  return h * 2654435761u >> 8;
}

// The keys of an element's text font that it inherits (all but the line height, which a
// calc() ties to the element's own height).
constexpr std::string_view kFontKeys[] = {
    "font-family", "font-name",  "font-size", "color",          "color-over", "color-down",     "color-check", "font-bold",
    "bold",        "font-weight", "font-strikeout", "strikeout", "font-underline", "underline", "text-align"};
constexpr size_t kFontKeyCount = std::size(kFontKeys);

struct TPassKeyMasks {
  TKeyMask own;        // runtime styles; every key when the element has classes
  TKeyMask inherited;  // own, and the parents' up to the root's child
};

// Italics and fonts settled in the open pass, by element: both walk the ancestors for many
// keys otherwise, and an element's text is laid out several times in a pass. Elements and
// their styles do not change while a pass lays them out.
struct TPassStyleCache {
  int depth = 0;
  std::unordered_map<const TDom*, bool> italic;
  std::unordered_map<const TDom*, TDomStyleFont> fonts;  // all but the line height
  // The text font's inherited keys, settled from the parent's (kFontKeys order).
  std::unordered_map<const TDom*, std::array<std::optional<std::string>, kFontKeyCount>> fontKeys;
  // Lookups come in runs per element: the last one's masks are kept at hand.
  std::unordered_map<const TDom*, TPassKeyMasks> masks;
  const TDom* lastMasked = nullptr;
  const TPassKeyMasks* lastMasks = nullptr;
  void clear() {
    italic.clear();
    fonts.clear();
    fontKeys.clear();
    masks.clear();
    lastMasked = nullptr;
    lastMasks = nullptr;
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
bool climbsTo(const TDom& dom, PTDom parent) { return parent && parent != &dom && parent->base.ID != kRootDomID; }

// Flat copies (snapshot values) share no pass state: their address says nothing.
bool liveInTree(const TDom& dom) { return dom.FTreeNodeIndex >= 0 && g_domTree.domInTree(dom.FTreeNodeIndex) == &dom; }

// The element's masks in the open pass, built on its first lookup from its parent's;
// null without a pass and for flat copies.
const TPassKeyMasks* passKeyMasks(const TDom& dom) {
  if (!italicCacheOpen()) return nullptr;
  TPassStyleCache& c = t_passStyles;
  if (c.lastMasked == &dom) return c.lastMasks;
  auto it = c.masks.find(&dom);
  if (it == c.masks.end()) {
    if (!liveInTree(dom)) return nullptr;
    TPassKeyMasks m;
    if (dom.classNames.size() > 0) {
      m.own = TKeyMask::all();  // class styles cannot be listed
    } else if (dom.curStyle.size() > 0) {
      const_cast<TDom&>(dom).curStyle.ForEachBreakable([&](int32_t, const PTStyle& s) {
        if (s) m.own.add(keyHash(s->key));
        return true;
      });
    }
    m.inherited = m.own;
    if (PTDom parent = dom.parentInTree(); climbsTo(dom, parent)) {
      const TPassKeyMasks* up = passKeyMasks(*parent);
      m.inherited.merge(up ? up->inherited : TKeyMask::all());
    }
    it = c.masks.emplace(&dom, m).first;
  }
  c.lastMasked = &dom;
  c.lastMasks = &it->second;
  return c.lastMasks;
}
}  // namespace

namespace {
bool displayedNone(const TDom& d) { return trimLower(d.drawStyle.FDisplay) == "none"; }
bool outOfFlow(const TDom& d) { return d.drawStyle.FPosition == "absolute" || d.drawStyle.FPosition == "fixed"; }
bool takesSpace(const TDom& d) { return d.drawStyle.FFullArea.width > 0 || d.drawStyle.FFullArea.height > 0; }
}  // namespace

namespace {
// What each level of a lookup does to the value it answers, whether its own or its
// parent's: config placeholders, px units, and a calc() of a size against this level.
void finishAtLevel(TDom& dom, std::string_view k, bool found, std::string& value, std::string_view defaultValue) {
  if (found) {
    if (g_pageModelHooks.replaceConfigPlaceholders) g_pageModelHooks.replaceConfigPlaceholders(value);
  } else {
    value = defaultValue;
  }
  if (value.find_first_of("pP") != std::string::npos) value = stripPxUnits(value);
  if (value.find("calc(") != std::string::npos && (k == "line-height" || k == "height" || k == "width")) {
    float base = 0;
    if (k == "line-height") {
      base = dom.drawStyle.FWorkArea.height;
    } else {
      PTDom parent = dom.parentInTree();
      if (k == "height")
        base = parent ? parent->drawStyle.FWorkArea.height : pageSurfaceHeight();
      else
        base = parent ? parent->drawStyle.FWorkArea.width : pageSurfaceWidth();
    }
    value = shortestFloatText(calcStyleExpression(value, base));
  }
}

using TFontKeyAnswers = std::array<std::optional<std::string>, kFontKeyCount>;

// The element's inherited font keys in the open pass, each its own value or the parent's
// settled one passed through this level's rules: what a climb to the root answers.
const TFontKeyAnswers* settledFontKeys(TDom& dom) {
  if (!italicCacheOpen() || !liveInTree(dom)) return nullptr;
  if (auto it = t_passStyles.fontKeys.find(&dom); it != t_passStyles.fontKeys.end()) return &it->second;
  const TFontKeyAnswers* up = nullptr;
  if (PTDom parent = dom.parentInTree(); climbsTo(dom, parent) && !(up = settledFontKeys(*parent))) return nullptr;
  TFontKeyAnswers answers;
  for (size_t i = 0; i < kFontKeyCount; ++i) {
    std::string v;
    if (dom.getStyleInTree(kFontKeys[i], v, "", false)) {
      answers[i] = std::move(v);
    } else if (up && (*up)[i]) {
      v = *(*up)[i];
      finishAtLevel(dom, kFontKeys[i], true, v, "");
      answers[i] = std::move(v);
    }
  }
  return &t_passStyles.fontKeys.emplace(&dom, std::move(answers)).first->second;
}
}  // namespace

bool TDom::getStyleInTree(std::string_view key, std::string& value, std::string_view defaultValue,
                          bool useParentParam) {
  value = defaultValue;
  std::string scratch;
  const std::string_view k = normalizedKey(key, scratch);
  bool found = false;
  bool ownMaySet = true, mayInherit = useParentParam;
  if (const TPassKeyMasks* masks = passKeyMasks(*this)) {
    const uint32_t h = keyHash(k);
    ownMaySet = masks->own.has(h);
    mayInherit = useParentParam && masks->inherited.has(h);
  }
  // One lock for the whole scan: lookups run for every key of every element in a layout.
  if (ownMaySet && curStyle.size() > 0)
    curStyle.ForEachBreakable([&](int32_t, const PTStyle& s) {
      if (!s || s->key.size() != k.size() || k.empty() || !asciiSameText(s->key, k)) return true;
      value = s->code_value;
      found = true;
      return false;
    });
  if (!found && ownMaySet && classNames.size() > 0) {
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
  if (!found && mayInherit) {
    PTDom parent = parentInTree();
    if (climbsTo(*this, parent)) {
      std::string v;
      if (parent->getStyleInTree(k, v, "", true)) {
        value = v;
        found = true;
      }
    }
  }
  finishAtLevel(*this, k, found, value, defaultValue);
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
  const TFontKeyAnswers* settled = nullptr;
  auto get = [&](std::string_view key, std::string_view def = "") {
    if (settled)
      for (size_t i = 0; i < kFontKeyCount; ++i)
        if (kFontKeys[i] == key) return (*settled)[i] ? *(*settled)[i] : std::string(def);
    return getStyleInTree(key, def, true);
  };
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
  if (cached) settled = settledFontKeys(*this);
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
