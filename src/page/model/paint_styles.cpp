/*
 * Turns an element's style entries into the ready-to-draw values of dom->drawStyle.
 * accountNodeParam is the main pass: it fills stacking, colours, font and text fields in turn, and
 * calls the helpers for the labels that need more, namely image views, bubbles and qr elements.
 * accountBorder is a separate pass over borders and corner radii and uses nothing the first one
 * sets. Both write straight into the live element. They raise mouseMoveNeedRepaint when hovering
 * can change the picture, and nothing here lowers it again.
 */
#include "page/model/paint_styles.h"

#include <algorithm>
#include <string>

#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/label_background.h"
#include "page/model/layout_read.h"
#include "page/model/style_text.h"
#include "runtime/cursor_names.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
constexpr int32_t kLeastFramePause = 50;
constexpr size_t kQrLogCharacters = 160;

// A negative radius becomes 0, so the drawing never receives one.
float cornerRadius(std::string_view text) { return std::max(0.0f, styleFloat(text, 0)); }

void readTipKeys(PTDom dom) {
  const TElementStyles styles(dom);
  TDomStyle& st = dom->drawStyle;
  st.FTipTarget = styles.own("target");
  st.FTipListItem = std::string(TrimBlanks(styles.own("list-item")));
  st.FTipCell = std::string(TrimBlanks(styles.own("cell")));
  st.FTipDir = trimLower(styles.own("dir"));
  std::string arrow = trimLower(styles.own("arrow", "topleft"));
  // Dashes are dropped so that "top-left" and "topleft" name the same arrow. An entry made of
  // dashes alone ends up empty and falls back to "topleft" below.
  arrow.erase(std::remove(arrow.begin(), arrow.end(), '-'), arrow.end());
  st.FTipArrow = arrow.empty() ? "topleft" : arrow;
  st.FTipButton = styles.own("button");
  if (!st.FTipButton.empty()) dom->mouseMoveNeedRepaint = true;
}

void logQrLine(PTDom dom) {
  const TDomStyle& st = dom->drawStyle;
  WriteLog("accountDomParam qr id=" + dom->base.ID + " qrLen=" + std::to_string(utf8Length(st.qr_code)) +
               " qr=" + utf8Copy(st.qr_code, 0, kQrLogCharacters) + " font=" + FloatToText15(st.FFont.size) +
               " work=" + FloatToText15(st.FWorkArea.width) + "x" + FloatToText15(st.FWorkArea.height),
           "login_qr", 2);
}
}  // namespace

void accountImageViewFrameRate(PTDom dom) {
  if (dom->base.LabelName != "imageview") return;
  TDomStyle& st = dom->drawStyle;
  // Without an entry the pause is 200. Smaller values are lifted to the floor, so "10" gives 50.
  st.frame_rate = std::max(kLeastFramePause, styleInt(ownStyle(dom, "frame-rate", "200"), 0));
  // The snapshot copy is found by ID, so an element without one keeps the value in its live record
  // only.
  if (!dom->base.ID.empty()) g_domTree.patchImageViewFrameRateToSnapshot(dom->base.ID, st.frame_rate);
}

void accountNodeParam(PTDom dom) {
  const TElementStyles styles(dom);
  TDomStyle& st = dom->drawStyle;
  const int32_t z = styleInt(styles.own("z-index", "0"), 0);
  // Negative stacking values collapse to 0, so an element cannot be pushed below the default
  // level.
  st.FZIndex = z < 1 ? 0 : z;
  st.FCursor = cursorNameToValue(styles.inherited("cursor"));

  std::string loading = styles.own("loading");
  // The second spelling is read only when the first is absent or empty, so "loading" wins if both
  // are set.
  if (loading.empty()) loading = styles.own("loadding");
  loading = trimLower(loading);
  st.FLoadingEnabled = loading == "1" || loading == "true" || loading == "yes" || loading == "on";

  const std::string label = styles.own("background-label-style");
  st.FBackgroundLabelStyle = label.empty() ? 0 : ParseLabelBackgroundStyle(label);
  // The three background states are filled from general to specific. The plain colour sets all
  // three, then the over and down entries each replace their own, so a missing entry keeps the
  // plain colour. All start at 0 to drop what an earlier pass left.
  st.FBackgroundColor = st.FBackgroundColorMouseOver = st.FBackgroundColorMouseDown = 0;
  if (const std::string c = styles.own("background-color"); !c.empty())
    st.FBackgroundColor = st.FBackgroundColorMouseOver = st.FBackgroundColorMouseDown = ParseColorText(c);
  if (const std::string c = styles.own("background-over-color"); !c.empty())
    st.FBackgroundColorMouseOver = ParseColorText(c);
  // Compared after the override, so an over colour equal to the plain one asks for no repaint on
  // mouse moves.
  if (st.FBackgroundColorMouseOver != st.FBackgroundColor) dom->mouseMoveNeedRepaint = true;
  if (const std::string c = styles.own("background-down-color"); !c.empty())
    st.FBackgroundColorMouseDown = ParseColorText(c);

  TDomStyleFont& font = st.FFont;
  font.name = styles.own("font-name");
  if (font.name.empty()) font.name = styles.own("font-family");
  // The floor also covers the missing entry: "0" becomes 8. Line height below follows the same
  // rule.
  font.size = std::max(8.0f, styleFloat(styles.inherited("font-size", "0"), 0));
  // Unlike its neighbours, textAlign is left as it was when there is no entry.
  if (const std::string align = styles.own("text-align"); !align.empty())
    font.textAlign = static_cast<TDomLayout>(DomLayoutFromWord(align));
  font.color = font.color_over = font.color_down = ParseColorText(styles.inherited("color", "rgb(33,33,33)"));
  if (const std::string c = styles.own("over-color"); !c.empty()) {
    font.color_over = ParseColorText(c);
    if (font.color_over != font.color) dom->mouseMoveNeedRepaint = true;
  }
  // Without an entry the pressed colour stays the plain font colour, not the hover one.
  if (const std::string c = styles.own("down-color"); !c.empty()) font.color_down = ParseColorText(c);
  font.bold = flagOne(styles.own("font-bold"));
  font.italic = dom->asFontItalic();
  font.underline = flagOne(styles.own("font-underline"));
  font.strikeOut = flagOne(styles.own("font-strikeOut"));
  font.lineHeight = std::max(8.0f, styleFloat(styles.inherited("line-height", "0"), 0));

  st.url = styles.own("url");
  st.FFa = styles.own("fa");
  st.hint = styles.own("hint");
  if (!st.hint.empty()) dom->mouseMoveNeedRepaint = true;
  st.onOffText = styles.own("onoff-text");
  st.listItemText = styles.own("list-item-text");
  st.readOnly = flagOne(styles.inherited("read-only"));
  st.queryField = styles.own("query-field");
  st.overflow_y = trimLower(styles.own("overflow-y"));
  st.overflow_x = trimLower(styles.own("overflow-x"));
  st.overflow_x_hide_bar = flagOne(styles.own("overflow-x-hide-bar"));
  accountImageViewFrameRate(dom);
  st.listkey = asciiLowerCase(styles.own("list-key"));
  st.qr_code = styles.own("qr-code");
  st.FBoxShadow = std::string(TrimBlanks(styles.own("box-shadow")));
  if (asciiSameText(dom->base.LabelName, "bubble")) readTipKeys(dom);
  // Kept after the assignments above because the log line reads qr_code and the font size from
  // drawStyle.
  if (dom->base.LabelName == "qr") logQrLine(dom);
}

void accountBorder(PTDom dom) {
  const TElementStyles styles(dom);
  TDomStyle& st = dom->drawStyle;
  // Reset first, so a side whose entry has been removed does not keep its earlier border.
  st.FBorder.init();
  std::string border(TrimBlanks(styles.own("border")));
  // A non-empty "border" rules alone: the four side entries are then ignored, even if its text
  // fails to parse, in which case the sides stay as init left them.
  if (!border.empty()) {
    TVEKBorderStyle side;
    if (parseBorderText(border, side)) st.FBorder.left = st.FBorder.top = st.FBorder.right = st.FBorder.bottom = side;
  } else {
    parseBorderText(styles.own("border-right"), st.FBorder.right);
    parseBorderText(styles.own("border-bottom"), st.FBorder.bottom);
    parseBorderText(styles.own("border-left"), st.FBorder.left);
    parseBorderText(styles.own("border-top"), st.FBorder.top);
  }
  TBorderRadius& r = st.FBorderRadius;
  // The common radius goes to all corners first, then single corners override it. With "8" and a
  // top-left entry of "0" the result is 0, 8, 8, 8, since "0" is a non-empty entry.
  r.topleft = r.topright = r.bottomleft = r.bottomright = cornerRadius(styles.own("border-radius", "0"));
  if (const std::string v = styles.own("border-top-left-radius"); !v.empty()) r.topleft = cornerRadius(v);
  if (const std::string v = styles.own("border-top-right-radius"); !v.empty()) r.topright = cornerRadius(v);
  if (const std::string v = styles.own("border-bottom-left-radius"); !v.empty()) r.bottomleft = cornerRadius(v);
  if (const std::string v = styles.own("border-bottom-right-radius"); !v.empty()) r.bottomright = cornerRadius(v);
}

uint8_t BorderDashKind(uint8_t kind) { return kind >= xsdDash && kind <= xsdDashDotDot ? kind : 0; }
