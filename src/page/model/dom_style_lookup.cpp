// Style lookup through runtime styles, the current page's classes and the parents,
// font building and the sibling tests of the layout. Live records, draw thread.
#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <vector>

#include "page/model/color.h"
#include "page/model/dom.h"
#include "page/model/dom_tree.h"
#include "page/model/layout_read.h"
#include "page/model/page_hooks.h"
#include "page/model/style_key_mask.h"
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

// The key trimmed, as lookups compare it: the key itself when it needs no trim, so that the
// lookups of a layout allocate nothing for it. Its case is left to the comparisons (the
// hash, the record scan, the level rules), which ignore it; class styles get it lowered.
std::string_view normalizedKey(std::string_view key, std::string& scratch) {
  // Untrimmed ends are what TrimBlanks would cut: bytes up to the space.
  if (key.empty() || (uint8_t(key.front()) > ' ' && uint8_t(key.back()) > ' ')) return key;
  scratch = trimLower(key);
  return scratch;
}

// The keys of an element's text font that it inherits (all but the line height, which a
// calc() ties to the element's own height).
constexpr std::string_view kFontKeys[] = {
    "font-family", "font-name",  "font-size", "color",          "color-over", "color-down",     "color-check", "font-bold",
    "bold",        "font-weight", "font-strikeout", "strikeout", "font-underline", "underline", "text-align"};
constexpr size_t kFontKeyCount = std::size(kFontKeys);
constexpr std::array<uint32_t, kFontKeyCount> kFontKeyHashes = [] {
  std::array<uint32_t, kFontKeyCount> h{};
  for (size_t i = 0; i < kFontKeyCount; ++i) h[i] = styleKeyHash(kFontKeys[i]);
  return h;
}();

struct TPassKeyMasks {
  TKeyMask own;        // runtime styles; every key when the element has classes
  TKeyMask inherited;  // own, and the parents' up to the root's child
};

// An element's slot, by tree node index: lookups alternate between an element and its
// parents, which a hash by address answered slowly. Its italic and memos count only for
// the pass that stamped it, its masks while the style-shape stamp they were built under
// holds (most passes follow no edit, and building them missed on every style record);
// both only for the element it names, so no pass clears the table.
struct TPassSlot {
  const TDom* dom = nullptr;
  uint32_t pass = 0;
  int8_t italic = -1;  // unknown, false, true
  std::array<int8_t, size_t(TPassMemo::count)> memos{};  // as italic
  bool masked = false;
  uint64_t maskStamp = 0;
  TPassKeyMasks masks;
};
constexpr int32_t kSlotLimit = 1 << 22;  // beyond: the element takes the unslotted path

// The text font's inherited keys, settled from the parent's (kFontKeys order).
struct TFontKeyAnswer {
  bool set = false;
  std::string value;
};
using TFontKeyAnswers = std::array<TFontKeyAnswer, kFontKeyCount>;

// An element's font and settled font keys in the open pass, by tree node index beside its
// slot. Kept from pass to pass so that their strings are refilled in place: a table by
// address cost a node, a hash and the strings' allocations per element and pass.
struct TPassFontSlot {
  const TDom* dom = nullptr;
  uint32_t fontPass = 0;  // the pass `font` belongs to; 0: none
  uint32_t keysPass = 0;  // the pass `keys` belong to; 0: none
  TDomStyleFont font;     // all but the line height
  TFontKeyAnswers keys;
};

// Italics and fonts settled in the open pass, by element: both walk the ancestors for many
// keys otherwise, and an element's text is laid out several times in a pass. Elements and
// their styles do not change while a pass lays them out.
struct TPassStyleCache {
  int depth = 0;
  uint32_t pass = 0;
  std::vector<TPassSlot> slots;
  std::vector<TPassFontSlot> fontSlots;
};
thread_local TPassStyleCache t_passStyles;
// The open pass of this thread, or null: read on every lookup, and a constant-initialised
// pointer costs no thread-local init call.
thread_local TPassStyleCache* t_openPass = nullptr;
std::atomic<bool> g_italicCacheEnabled{true};

TPassStyleCache* openPass() {
  return t_openPass && g_italicCacheEnabled.load(std::memory_order_relaxed) ? t_openPass : nullptr;
}
}  // namespace

TStyleLookupPass::TStyleLookupPass() {
  TPassStyleCache& c = t_passStyles;
  if (c.depth++ == 0) {
    if (++c.pass == 0) {  // stamps wrapped: old slots could pass for this pass's
      c.slots.clear();
      c.fontSlots.clear();
      c.pass = 1;
    }
    t_openPass = &c;
  }
}

TStyleLookupPass::~TStyleLookupPass() {
  TPassStyleCache& c = t_passStyles;
  if (--c.depth == 0) t_openPass = nullptr;
}

void SetStyleLookupCacheEnabled(bool enabled) { g_italicCacheEnabled.store(enabled, std::memory_order_relaxed); }

namespace {
bool climbsTo(const TDom& dom, PTDom parent) { return parent && parent != &dom && parent->base.ID != kRootDomID; }

// Flat copies (snapshot values) share no pass state: their address says nothing.
bool liveInTree(const TDom& dom) { return dom.FTreeNodeIndex >= 0 && g_domTree.domInTree(dom.FTreeNodeIndex) == &dom; }

// The element's slot in the open pass, stamped on first use; null for flat copies and
// indexes past the limit.
TPassSlot* passSlot(TPassStyleCache& c, const TDom& dom) {
  const int32_t index = dom.FTreeNodeIndex;
  if (index < 0 || index >= kSlotLimit) return nullptr;
  if (size_t(index) < c.slots.size()) {
    TPassSlot& slot = c.slots[size_t(index)];
    if (slot.pass == c.pass && slot.dom == &dom) return &slot;
  }
  if (!liveInTree(dom)) return nullptr;
  if (size_t(index) >= c.slots.size()) c.slots.resize(std::max(size_t(index) + 1, c.slots.size() * 2));
  TPassSlot& slot = c.slots[size_t(index)];
  if (slot.dom != &dom) {
    slot.dom = &dom;
    slot.masked = false;
  }
  slot.pass = c.pass;
  slot.italic = -1;
  slot.memos.fill(-1);
  return &slot;
}

// The element's masks in the open pass, built on its first lookup from its parent's;
// null without a pass and for flat copies.
const TPassKeyMasks* passKeyMasks(TPassStyleCache& c, const TDom& dom, uint64_t stamp) {
  TPassSlot* slot = passSlot(c, dom);
  if (!slot) return nullptr;
  if (slot->masked && slot->maskStamp == stamp) return &slot->masks;
  TPassKeyMasks m;
  if (dom.classNames.size() > 0) {
    m.own = TKeyMask::all();  // class styles cannot be listed
  } else if (dom.curStyle.size() > 0) {
    const_cast<TDom&>(dom).curStyle.ForEachBreakable([&](int32_t, const PTStyle& s) {
      if (s) m.own.add(styleKeyHash(s->key));
      return true;
    });
  }
  m.inherited = m.own;
  if (PTDom parent = dom.parentInTree(); climbsTo(dom, parent)) {
    const TPassKeyMasks* up = passKeyMasks(c, *parent, stamp);
    m.inherited.merge(up ? up->inherited : TKeyMask::all());
  }
  // The parent's slot may have moved the table: find ours again.
  slot = &c.slots[size_t(dom.FTreeNodeIndex)];
  slot->masks = m;
  slot->masked = true;
  slot->maskStamp = stamp;
  return &slot->masks;
}

// passKeyMasks, with masks that still hold answered inline: every lookup asks. A slot that
// names this address under an unchanged stamp names this live element (any removal or
// record reuse raised the stamp), so a flat copy never matches it.
inline const TPassKeyMasks* knownKeyMasks(TPassStyleCache& c, const TDom& dom) {
  const uint64_t stamp = styleShapeStamp();
  const int32_t index = dom.FTreeNodeIndex;
  if (index >= 0 && size_t(index) < c.slots.size()) {
    const TPassSlot& slot = c.slots[size_t(index)];
    if (slot.dom == &dom && slot.masked && slot.maskStamp == stamp) return &slot.masks;
  }
  return passKeyMasks(c, dom, stamp);
}
}  // namespace

void warmStyleLookup(const TDom& dom) {
  const TPassStyleCache* c = openPass();
  const int32_t index = dom.FTreeNodeIndex;
  if (!c || index < 0) return;
  auto warm = [](const void* p, size_t bytes) {
    const char* b = static_cast<const char*>(p);
    for (size_t o = 0; o < bytes; o += 64) __builtin_prefetch(b + o, 1, 3);
  };
  if (size_t(index) < c->slots.size()) warm(&c->slots[size_t(index)], sizeof(TPassSlot));
  if (size_t(index) < c->fontSlots.size()) warm(&c->fontSlots[size_t(index)], sizeof(TPassFontSlot));
}

int8_t* passMemo(const TDom& dom, TPassMemo which) {
  TPassStyleCache* c = openPass();
  TPassSlot* slot = c ? passSlot(*c, dom) : nullptr;
  return slot ? &slot->memos[size_t(which)] : nullptr;
}

TElementStyles::TElementStyles(PTDom dom) : FDom(dom) {
  if (TPassStyleCache* c = openPass())
    if (const TPassKeyMasks* m = knownKeyMasks(*c, *dom)) {
      FOwn = m->own;
      FInherited = m->inherited;
      FKnown = true;
    }
}

namespace {
bool displayedNone(const TDom& d) { return trimLower(d.drawStyle.FDisplay) == "none"; }
bool outOfFlow(const TDom& d) { return d.drawStyle.FPosition == "absolute" || d.drawStyle.FPosition == "fixed"; }
bool takesSpace(const TDom& d) { return d.drawStyle.FFullArea.width > 0 || d.drawStyle.FFullArea.height > 0; }
}  // namespace

namespace {
// stripPxUnits only changes a text with a "px" in it: most answers have none.
bool holdsPxPair(std::string_view v) {
  for (size_t i = v.find_first_of("pP"); i != std::string_view::npos && i + 1 < v.size();
       i = v.find_first_of("pP", i + 1))
    if (v[i + 1] == 'x' || v[i + 1] == 'X') return true;
  return false;
}

// px units, and a calc() of a size against this level: what each level does to the value
// it answers, whether its own, its parent's or the caller's default.
void unitsAndCalcAtLevel(TDom& dom, std::string_view k, std::string& value) {
  if (holdsPxPair(value)) value = stripPxUnits(value);
  if (value.find("calc(") == std::string::npos) return;
  const bool lineHeight = asciiSameText(k, "line-height"), height = asciiSameText(k, "height");
  if (lineHeight || height || asciiSameText(k, "width")) {
    float base = 0;
    if (lineHeight) {
      base = dom.drawStyle.FWorkArea.height;
    } else {
      PTDom parent = dom.parentInTree();
      if (height)
        base = parent ? parent->drawStyle.FWorkArea.height : pageSurfaceHeight();
      else
        base = parent ? parent->drawStyle.FWorkArea.width : pageSurfaceWidth();
    }
    value = shortestFloatText(calcStyleExpression(value, base));
  }
}

// A found value at a level: config placeholders first.
void finishFoundAtLevel(TDom& dom, std::string_view k, std::string& value) {
  if (g_pageModelHooks.replaceConfigPlaceholders) g_pageModelHooks.replaceConfigPlaceholders(value);
  unitsAndCalcAtLevel(dom, k, value);
}

// The element's value for a normalised key, through its parents when asked, finished at
// every level; value is undefined when nothing sets the key. Defaults are the callers'
// business, so a missed lookup copies nothing.
bool lookupAtLevel(TDom& dom, TPassStyleCache* pass, std::string_view k, uint32_t hash, std::string& value,
                   bool useParentParam) {
  bool found = false;
  bool ownMaySet = true, mayInherit = useParentParam;
  if (pass)
    if (const TPassKeyMasks* masks = knownKeyMasks(*pass, dom)) {
      ownMaySet = masks->own.has(hash);
      mayInherit = useParentParam && masks->inherited.has(hash);
    }
  if (!ownMaySet && !mayInherit) return false;
  // One lock for the whole scan: lookups run for every key of every element in a layout.
  if (ownMaySet && dom.curStyle.size() > 0)
    dom.curStyle.ForEachBreakable([&](int32_t, const PTStyle& s) {
      if (!s || s->key.size() != k.size() || k.empty() || !asciiSameText(s->key, k)) return true;
      value = s->code_value;
      found = true;
      return false;
    });
  if (!found && ownMaySet && dom.classNames.size() > 0) {
    if (std::shared_ptr<TPageModelPage> page = pageHostCurHtml()) {
      const std::string keyText = asciiLowerCase(k);
      for (int32_t i = dom.classNames.size() - 1; i >= 0 && !found; --i) {
        std::string v;
        if (page->getClassStyle(dom.classNames.at(i), keyText, v)) {
          value = std::move(v);
          found = true;
        }
      }
    }
  }
  if (!found && mayInherit) {
    PTDom parent = dom.parentInTree();
    if (climbsTo(dom, parent) && lookupAtLevel(*parent, pass, k, hash, value, true)) found = true;
  }
  if (found) finishFoundAtLevel(dom, k, value);
  return found;
}

bool lookupInTree(TDom& dom, std::string_view k, std::string& value, bool useParentParam) {
  TPassStyleCache* pass = openPass();
  return lookupAtLevel(dom, pass, k, pass ? styleKeyHash(k) : 0, value, useParentParam);
}

// The element's font slot in the open pass, its stamps cleared when it last served another
// element; null without a pass and for flat copies. May move every font slot.
TPassFontSlot* passFontSlot(TPassStyleCache& c, const TDom& dom) {
  if (!passSlot(c, dom)) return nullptr;
  const size_t index = size_t(dom.FTreeNodeIndex);
  if (index >= c.fontSlots.size()) c.fontSlots.resize(std::max(index + 1, c.fontSlots.size() * 2));
  TPassFontSlot& f = c.fontSlots[index];
  if (f.dom != &dom) {
    f.dom = &dom;
    f.fontPass = f.keysPass = 0;
  }
  return &f;
}

// The element's inherited font keys in the open pass, each its own value or the parent's
// settled one passed through this level's rules: what a climb to the root answers. The
// answer lives in the element's font slot until a later slot lookup moves the slots.
const TFontKeyAnswers* settledFontKeys(TDom& dom) {
  TPassStyleCache* c = openPass();
  if (!c) return nullptr;
  if (TPassFontSlot* f = passFontSlot(*c, dom); !f) {
    return nullptr;
  } else if (f->keysPass == c->pass) {
    return &f->keys;
  }
  int32_t upIndex = -1;
  if (PTDom parent = dom.parentInTree(); climbsTo(dom, parent)) {
    if (!settledFontKeys(*parent)) return nullptr;
    upIndex = parent->FTreeNodeIndex;
  }
  // The parent's settle may have moved the slots: both are found again by index.
  TPassFontSlot& f = *passFontSlot(*c, dom);
  const TFontKeyAnswers* up = upIndex >= 0 ? &c->fontSlots[size_t(upIndex)].keys : nullptr;
  // Own asks only: they neither climb nor move the slots, so the masks stay where they are.
  const TPassKeyMasks* masks = knownKeyMasks(*c, dom);
  for (size_t i = 0; i < kFontKeyCount; ++i) {
    TFontKeyAnswer& a = f.keys[i];
    const uint32_t hash = kFontKeyHashes[i];
    a.set = (!masks || masks->own.has(hash)) && lookupAtLevel(dom, c, kFontKeys[i], hash, a.value, false);
    if (!a.set && up && (*up)[i].set) {
      a.value = (*up)[i].value;
      finishFoundAtLevel(dom, kFontKeys[i], a.value);
      a.set = true;
    }
  }
  f.keysPass = c->pass;
  return &f.keys;
}
}  // namespace

bool TDom::getStyleInTree(std::string_view key, std::string& value, std::string_view defaultValue,
                          bool useParentParam) {
  std::string scratch;
  const std::string_view k = normalizedKey(key, scratch);
  std::string v;
  if (lookupInTree(*this, k, v, useParentParam)) {
    value = std::move(v);
    return true;
  }
  value = defaultValue;
  unitsAndCalcAtLevel(*this, k, value);
  return false;
}

std::string TDom::getStyleInTree(std::string_view key, std::string_view defaultValue, bool useParentParam) {
  // Most asks are of keys set nowhere: answered before any key or value text is built.
  if (TPassStyleCache* c = openPass(); c && !key.empty() && uint8_t(key.front()) > ' ' && uint8_t(key.back()) > ' ')
    if (const TPassKeyMasks* masks = knownKeyMasks(*c, *this))
      if (!(useParentParam ? masks->inherited : masks->own).has(styleKeyHash(key))) return std::string(defaultValue);
  std::string scratch, v;
  if (!lookupInTree(*this, normalizedKey(key, scratch), v, useParentParam)) return std::string(defaultValue);
  return v;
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
  TPassStyleCache* c = openPass();
  auto answer = [&](bool italic) {
    if (c)
      if (TPassSlot* slot = passSlot(*c, *this); slot && slot->italic < 0) slot->italic = italic ? 1 : 0;
    return italic;
  };
  PTDom d = this;
  for (int step = 0; d && step < kParentLimit; ++step) {
    if (c && d != this)
      if (TPassSlot* slot = passSlot(*c, *d); slot && slot->italic >= 0) return answer(slot->italic == 1);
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
        if (kFontKeys[i] == key) return (*settled)[i].set ? (*settled)[i].value : std::string(def);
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
  TPassStyleCache* const pass = openPass();
  TPassFontSlot* slot = pass ? passFontSlot(*pass, *this) : nullptr;
  if (slot && slot->fontPass == pass->pass) {
    fontstyle = slot->font;
    lineHeight();
    return;
  }
  if (slot) settled = settledFontKeys(*this);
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
  // The settle may have moved the slots since.
  if (slot && (slot = passFontSlot(*pass, *this))) {
    slot->font = fontstyle;
    slot->fontPass = pass->pass;
  }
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
