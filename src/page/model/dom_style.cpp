/*
 * Resets, copies and prints the style records of an element. Each reset overwrites the whole
 * record with defaults, so the fields that must survive are taken out first and put back
 * afterwards. Copies start from a plain struct assignment and then redo the parts that have their
 * own copy routine, the element's style passing its input and list records on to theirs.
 */
#include "page/model/dom_style.h"

#include "page/model/color.h"
#include "page/model/record_pools.h"
#include "page/model/style_value.h"
#include "runtime/cursor_names.h"

namespace {
std::vector<TDomIcoStyle> copyIcons(const std::vector<TDomIcoStyle>& from) {
  std::vector<TDomIcoStyle> out(from.size());
  for (size_t i = 0; i < from.size(); ++i) out[i].assigned(from[i]);
  return out;
}
}  // namespace

void TCssClass::clear() { VekReturnAllToPool(List, g_cPool.FPoolStyle); }

std::string TBorderRadius::asString() const {
  return "tl:" + shortestFloatText(topleft) + ", tr:" + shortestFloatText(topright) +
         ", bl:" + shortestFloatText(bottomleft) + ", br:" + shortestFloatText(bottomright);
}

void TListStyle::init() {
  // Read before the reset below, which would set it to 0.
  const int32_t padding = itemPadding;
  *this = TListStyle();
  itemPadding = padding;
}

void TListStyle::assigned(const TListStyle& v) {
  *this = v;
  itemButtons.assign(v.itemButtons.begin(), v.itemButtons.end());
}

void TInputStyle::init() {
  std::string keep = std::move(password_char);
  *this = TInputStyle();
  password_char = std::move(keep);
}

void TInputStyle::assigned(const TInputStyle& v) {
  if (this == &v) return;
  *this = v;
  // Replaces the icons the plain copy just brought over with ones built through
  // TDomIcoStyle::assigned, so it has to come after that copy.
  otherIco = copyIcons(v.otherIco);
}

void TDomStyle::init() {
  // Copied from one default rather than from a fresh temporary: every element reused for
  // a new page is reset here, and the copy writes into the buffers the strings hold.
  static const TDomStyle kDefault;
  // Moved out, not copied, since the assignment below overwrites the sources anyway. FInput is not
  // among the kept fields and its own init is not called, so password_char is emptied here
  // although TInputStyle::init keeps it.
  std::string wrap = std::move(FFlex_wrap), fa = std::move(FFa), itemText = std::move(listItemText);
  const float rowMax = FFlex_rowMaxHeight, curTop = FFlex_curTop;
  const bool firstCol = FFlex_FirstCol;
  TListStyle list = std::move(FList);
  *this = kDefault;
  FFlex_wrap = std::move(wrap);
  FFa = std::move(fa);
  listItemText = std::move(itemText);
  FFlex_rowMaxHeight = rowMax;
  FFlex_curTop = curTop;
  FFlex_FirstCol = firstCol;
  FList = std::move(list);
}

void TDomStyle::assigned(const TDomStyle& v) {
  if (this == &v) return;
  // Without this the whole-struct copy would bring in the source's flag; a style with true keeps
  // true when assigned from one with false.
  const bool firstCol = FFlex_FirstCol;
  *this = v;
  FFlex_FirstCol = firstCol;
  FInput.assigned(v.FInput);
  FList.assigned(v.FList);
}

std::string TDomStyle::asString() const {
  std::string s;
  s += "position：" + FPosition + "\r\n";
  s += "display：" + FDisplay + "\r\n";
  s += "flex：" + Fflex + "\r\n";
  s += "full-area：" + FFullArea.asString() + "\r\n";
  s += "show-area：" + FShowArea.asString() + "\r\n";
  s += "work-area：" + FWorkArea.asString() + "\r\n";
  s += "border-radius：" + FBorderRadius.asString() + "\r\n";
  s += "background-color：" + ColorToRGBAText(FBackgroundColor) + "\r\n";
  s += "background-color-mouse-over：" + ColorToRGBAText(FBackgroundColorMouseOver) + "\r\n";
  s += "background-color-mouse-down：" + ColorToRGBAText(FBackgroundColorMouseDown) + "\r\n";
  s += "z-index：" + std::to_string(FZIndex) + "\r\n";
  s += std::string("mouse-drag：") + (FMouseDrag ? "1" : "0") + "\r\n";
  s += "mouse-drag-id：" + FMouseDragID + "\r\n";
  s += "cursor：" + cursorValueToName(FCursor) + "\r\n";
  s += std::string("loading：") + (FLoadingEnabled ? "True" : "False") + "\r\n";
  // The last line gets no CR LF, so a caller that appends more text must add its own break.
  s += "border：" + FBorder.asString();
  return s;
}
