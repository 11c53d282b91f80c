#pragma once
// Style reads and value rules shared by the layout files: own and inherited lookups, the
// integer, number, flag and layout readings of style texts, and the three-piece border text.
#include <cstdint>
#include <string>
#include <string_view>

#include "page/model/dom.h"
#include "page/model/style_key_mask.h"
#include "page/model/style_text.h"

// The element's own value (runtime styles, then classes); def when unset.
std::string ownStyle(PTDom dom, std::string_view key, std::string_view def = "");
// Continues through the ancestors below the root when the element has none.
std::string inheritedStyle(PTDom dom, std::string_view key, std::string_view def = "");
// While a pass is open on a thread, an element's italic and text font (which walk the
// ancestors) are settled once; a line height is asked afresh, since a calc() of it follows
// the element's height. The outermost pass empties the cache when it starts and when it
// ends. Styles must not change while it is open.
class TStyleLookupPass {
 public:
  TStyleLookupPass();
  ~TStyleLookupPass();
  TStyleLookupPass(const TStyleLookupPass&) = delete;
  TStyleLookupPass& operator=(const TStyleLookupPass&) = delete;
};
// Off: every italic and font walks the ancestors, as the reference (tests).
void SetStyleLookupCacheEnabled(bool enabled);
// Asks for what the open pass keeps of the element ahead of its lookups; changes nothing.
void warmStyleLookup(const TDom& dom);
// Answers about an element that follow from styles alone, kept for the open pass.
enum class TPassMemo : uint8_t { autoHeight, count };
// The element's memo in the open pass (-1 unknown, 0 false, 1 true); null without a pass,
// with the cache off, and for flat copies. Invalidated by any later lookup: read, then
// compute, then ask again to store.
int8_t* passMemo(const TDom& dom, TPassMemo which);
// An element's reads for one step of a pass, as ownStyle and inheritedStyle answer them:
// a key the open pass knows the element (and, inherited, its ancestors) sets nowhere
// answers its default at once. Outside a pass, or with the cache off, every read looks up.
// Holds what the pass knew when it was made: make one per step, not across passes.
class TElementStyles {
 public:
  explicit TElementStyles(PTDom dom);
  // Inlined at every call so that a literal key's hash folds to a constant.
  [[gnu::always_inline]] std::string own(std::string_view key, std::string_view def = "") const {
    if (FKnown && setNowhere(FOwn, key)) return std::string(def);
    return ownStyle(FDom, key, def);
  }
  [[gnu::always_inline]] std::string inherited(std::string_view key, std::string_view def = "") const {
    if (FKnown && setNowhere(FInherited, key)) return std::string(def);
    return inheritedStyle(FDom, key, def);
  }

 private:
  // A key with blank ends is trimmed and lowered before it is hashed: looked up instead.
  [[gnu::always_inline]] static bool setNowhere(const TKeyMask& mask, std::string_view key) {
    return !key.empty() && uint8_t(key.front()) > ' ' && uint8_t(key.back()) > ' ' && !mask.has(styleKeyHash(key));
  }
  PTDom FDom;
  bool FKnown = false;
  TKeyMask FOwn, FInherited;
};
bool isOutOfFlowPosition(std::string_view position);  // "absolute" or "fixed"
// All three areas to zero, right and bottom included.
void zeroAreas(TDomStyle& style);

int32_t styleInt(std::string_view text, int32_t def);
float styleFloat(std::string_view text, float def);
bool flagOne(std::string_view text);        // exactly "1"
bool flagOneOrTrue(std::string_view text);  // "1", or "true" once lower-cased
// The layout named "dl_" + text; def for an empty text and for a name that names none.
TDomLayout layoutOrDefault(std::string_view text, TDomLayout def);

// A border text of exactly three pieces (after one pass that halves double spaces, and
// lower-cased): a float text is the width, a piece that is no stroke name the colour, any
// other piece the stroke. False (side untouched) for another count.
bool parseBorderText(std::string_view text, TVEKBorderStyle& side);
