// Bubble tips: reading their placement styles, placing them next to their targets (an
// element, a list row or a grid cell), the tip store and the click on a tip's button.
// The picture and its drawing are in tip_draw.cpp.
#include <algorithm>

#include "foundation/vek_types.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/tip_cache.h"
#include "page/engine/tip_place.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/list_item.h"
#include "page/model/page_hooks.h"
#include "page/model/style_text.h"
#include "platform/dom_cache.h"
#include "runtime/log.h"
#include "runtime/utf.h"
#include "runtime/strings.h"

namespace {

constexpr const char* kTip = "tip";

// Compares exactly; callers pass words already lowered by the normalize functions.
bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (word == w) return true;
  return false;
}

// Folds letters beyond ASCII too, which asciiSameText is not meant for.
bool sameNoCase(const std::string& a, const std::string& b) { return utf8LowerCase(a) == utf8LowerCase(b); }

// A zero show area is what drawTip tests. FDisplay stays untouched, so a later accountTipPlace can
// bring the tip back once its target is visible again.
void hideTip(TDom* dom) {
  dom->drawStyle.FShowArea = TDomStyleArea();
  dom->drawStyle.FWorkArea = TDomStyleArea();
}

}  // namespace

// ---- styles ----

std::string normalizeTipDir(std::string_view dir) {
  std::string d = trimLower(dir);
  return d.empty() ? "bottom" : d;
}

std::string normalizeTipArrow(std::string_view arrow) {
  std::string a = trimLower(arrow);
  // Makes "top-left" and "topleft" one word; a lone "-" ends up empty and so becomes "topleft".
  a.erase(std::remove(a.begin(), a.end(), '-'), a.end());
  return a.empty() ? "topleft" : a;
}

// Works on normalized words. Words without a horizontal part, such as "top", come back unchanged,
// which is how accountTipPlace notices that a flip had no effect.
std::string mirrorTipHorizontal(const std::string& w) {
  if (w == "right") return "left";
  if (w == "left") return "right";
  if (w == "topright") return "topleft";
  if (w == "topleft") return "topright";
  if (w == "bottomright") return "bottomleft";
  if (w == "bottomleft") return "bottomright";
  return w;
}

std::string mirrorTipVertical(const std::string& w) {
  if (w == "top") return "bottom";
  if (w == "bottom") return "top";
  if (w == "topleft") return "bottomleft";
  if (w == "bottomleft") return "topleft";
  if (w == "topright") return "bottomright";
  if (w == "bottomright") return "topright";
  return w;
}

// Corner words belong to two groups: "topright" is both a right and a top word. The anchor in
// accountTipPlace combines them into the target's corner.
bool tipRightSide(const std::string& w) { return isOneOf(w, {"right", "topright", "bottomright"}); }
bool tipLeftSide(const std::string& w) { return isOneOf(w, {"left", "topleft", "bottomleft"}); }
bool tipBottomSide(const std::string& w) { return isOneOf(w, {"bottom", "bottomleft", "bottomright"}); }
bool tipTopSide(const std::string& w) { return isOneOf(w, {"top", "topleft", "topright"}); }

// Finds the row's position among the shown rows first, then turns it into a rectangle clipped to
// the list. The area is written only on success, so the caller's value survives a false result.
bool tipListRowArea(TDom* target, std::string_view specText, TDomStyleArea& area) {
  const std::string spec(TrimBlanks(specText));
  if (!target || spec.empty()) return false;
  std::string key, value;
  const size_t colon = spec.find(':');
  // Only the first colon splits, so "text:a:b" looks for "a:b". A key other than index, id, code
  // or text matches no row.
  if (colon != std::string::npos) {
    key = trimLower(spec.substr(0, colon));
    value = std::string(TrimBlanks(std::string_view(spec).substr(colon + 1)));
  } else {
    value = spec;
    int32_t n = 0;
    // Without a key, only a number in its plain form is an id: "3" is an id, while "03" is
    // searched as text because it does not print back the same.
    key = TextToInt32(value, n) && std::to_string(n) == value ? "id" : "text";
  }
  // An empty value must stop here: searching for an empty string succeeds in every text and would
  // pick the first row.
  if (value.empty() || !asciiSameText(target->base.LabelName, "list")) return false;

  int32_t row = -1;
  {
    // The guard covers the whole search, as the shown rows and their items are read together; the
    // geometry below needs only the row number.
    TDisplayListGuard lock = displayListGuard();
    TListItemInfoList* list = target->listOfDom();
    if (!list || !list->show.IsLive()) return false;
    const int32_t shown = list->show.Count();
    if (shown < 1) return false;
    if (key == "index") {
      int32_t index = 0;
      if (!TextToInt32(value, index)) return false;
      // The index counts shown rows from 1: "index:3" is row 2.
      row = index - 1;
      if (row < 0 || row >= shown) return false;
    } else {
      int32_t idValue = 0;
      // Keeps "id:abc" from matching an item whose id is 0.
      const bool idReadable = TextToInt32(value, idValue);
      const std::string lowerValue = utf8LowerCase(value);
      for (int32_t i = 0; i < shown && row < 0; ++i) {
        PTListItemInfo item = list->itemByIndex(list->show.GetItem(i));
        if (!item) continue;
        bool match = false;
        // The first matching row wins. A text matches as a whole regardless of case, or as a part
        // with exact case: "Ab" finds "xAby" but not "xaby".
        if (key == "id")
          match = idReadable && item->id == idValue;
        else if (key == "code")
          match = utf8LowerCase(item->code) == lowerValue;
        else if (key == "text")
          match = utf8LowerCase(item->text) == lowerValue || item->text.find(value) != std::string::npos;
        if (match) row = i;
      }
      if (row < 0) return false;
    }
  }
  // From here on the row counts from the first visible one: row 7 with a begin row of 5 becomes 2,
  // and rows scrolled off the top turn negative.
  const int32_t first = target->base.FScrollerInfo.FList_ShowBeginRow;
  if (first > 0) row -= first;
  if (row < 0) return false;

  // The floor of 10 keeps an unset item height from collapsing all rows onto one line.
  const float h = float(std::max(target->drawStyle.FList.itemHeight, 10));
  const TDomStyleArea& s = target->drawStyle.FShowArea;
  const float rowTop = s.top + float(row) * h;
  // A partly visible row is cut to the list. With the list at 100 and 95 high, row 3 of height 30
  // spans 190 to 220 and keeps 190 to 195; less than 1 px counts as hidden.
  if (!(rowTop < s.top + s.height && s.top < rowTop + h)) return false;
  const float top = std::max(rowTop, s.top);
  const float height = std::min(s.top + s.height, rowTop + h) - top;
  if (height < 1 || s.width < 1) return false;
  area = TDomStyleArea();
  area.left = s.left, area.top = top, area.width = s.width, area.height = height;
  return true;
}

bool parseTipCellRef(std::string_view text, int32_t& row, int32_t& col) {
  const std::string t = trimLower(text);
  row = col = 0;
  // The search for "c" starts at 2 so that at least one character lies between the letters. For
  // "r2c3" it finds position 2 and reads "2" and "3".
  const size_t c = t.size() > 2 && t[0] == 'r' ? t.find('c', 2) : std::string::npos;
  if (c != std::string::npos) {
    row = TextToInt32Def(t.substr(1, c - 1), 0);
    col = TextToInt32Def(t.substr(c + 1), 0);
    return row > 0 && col > 0;
  }
  size_t sep = t.find(',');
  // The comma is tried before the colon. Unreadable parts become 0 and fail the final test, so row
  // and col are meaningful only when the result is true.
  if (sep == std::string::npos) sep = t.find(':');
  if (sep == std::string::npos) return false;
  row = TextToInt32Def(TrimBlanks(std::string_view(t).substr(0, sep)), 0);
  col = TextToInt32Def(TrimBlanks(std::string_view(t).substr(sep + 1)), 0);
  return row > 0 && col > 0;
}

// ---- store ----

PTTipCacheDraw TWebHtml::getTipCache(const std::string& id) {
  if (id.empty()) return nullptr;
  PTTipCacheDraw& slot = FTipCache[id];
  if (!slot) {
    // The map holds a raw pointer that stays the same across rebuilds, which lets accountTipPlace
    // keep it while building again. It lives until freeTipCache deletes it.
    slot = new TTipCacheDraw();
    slot->draw.domID = id;
    slot->draw.onlyRepaintVcls.Initialize();
    slot->draw.SelectAffectedCell.Initialize();
  }
  return slot;
}

// Undoes getTipCache: the bitmap and the two initialized members are released before the entry is
// deleted. Pointers obtained earlier are invalid afterwards.
void TWebHtml::freeTipCache() {
  for (auto& [id, entry] : FTipCache) {
    if (!entry) continue;
    releaseCacheBmp(entry->draw.FCacheBmp);
    entry->draw.onlyRepaintVcls.Finalize();
    entry->draw.SelectAffectedCell.Finalize();
    delete entry;
  }
  FTipCache.clear();
}

// ---- placement ----

void TWebHtml::accountTipPlace(TDom* dom) {
  // Placement goes in steps: find the rectangle to aim at, choose the bounds, build with the
  // default arrow, flip once if the picture overflows, clamp, then build again with the arrow
  // moved back onto the target.
  if (!dom || !asciiSameText(dom->base.LabelName, "bubble") || asciiSameText(dom->drawStyle.FDisplay, "none"))
    return;
  const std::string& id = dom->base.ID;
  const TDomStyle& style = dom->drawStyle;
  const std::string& targetID = style.FTipTarget;
  // Repeated failures with the same key log once in a row, since placement can run again and again
  // while the target stays away.
  const auto hide = [&](const std::string& key, const std::string& line) {
    hideTip(dom);
    if (key == FTipHiddenLogged) return;
    FTipHiddenLogged = key;
    WriteLog(line, kTip, 2);
  };

  TDom* target = targetID.empty() ? nullptr : g_domTree.findDomInTree(targetID);
  if (!target || asciiSameText(target->drawStyle.FDisplay, "none") || target->drawStyle.FShowArea.width <= 0 ||
      target->drawStyle.FShowArea.height <= 0) {
    hide(id + "|" + targetID,
         "tip hide id=" + id + " target=" + targetID + " miss=" + vekBoolText(target == nullptr));
    return;
  }
  TDomStyleArea aim = target->drawStyle.FShowArea;
  const std::string cell(TrimBlanks(style.FTipCell));
  const std::string item(TrimBlanks(style.FTipListItem));
  // A cell reference takes precedence over a list item; with neither, the tip aims at the whole
  // target. A part that cannot be found hides the tip instead of falling back to the element.
  if (!cell.empty()) {
    int32_t row = 0, col = 0;
    bool placed = parseTipCellRef(cell, row, col);
    if (placed) {
      // The grid comes from the page the engine currently shows, which need not be this object.
      const std::shared_ptr<TWebHtml> page = engineCurHtml();
      std::shared_ptr<TPageModelGrid> grid = page ? page->getExcelByDomID(target->base.ID) : nullptr;
      placed = grid && grid->getCellScreenArea(row, col, aim);
    }
    if (!placed) {
      hide(id + "|" + targetID + "|cell|" + cell,
           "tip hide id=" + id + " target=" + targetID + " cell=" + cell + " cell miss or offview");
      return;
    }
  } else if (!item.empty()) {
    if (!tipListRowArea(target, item, aim)) {
      hide(id + "|" + targetID + "|" + item,
           "tip hide id=" + id + " target=" + targetID + " list-item=" + item + " item miss or offview");
      return;
    }
  }

  // Bounds: the surface, or the work area when tip and target both lie inside it.
  float A = 0, C = 0, R = pageSurfaceWidth(), B = pageSurfaceHeight();
  if (TDom* work = g_domTree.findDomInTree("workroot")) {
    const TDomStyleArea& w = work->drawStyle.FShowArea;
    if (w.width > 0 && w.height > 0 && g_domTree.isAncestorInTree(work->FTreeNodeIndex, dom->FTreeNodeIndex) &&
        g_domTree.isAncestorInTree(work->FTreeNodeIndex, target->FTreeNodeIndex)) {
      // The work area is cut to the surface, so a work area reaching past the window does not
      // widen the bounds.
      A = std::max(w.left, 0.0f);
      C = std::max(w.top, 0.0f);
      R = std::min(R, w.left + w.width);
      B = std::min(B, w.top + w.height);
    }
  }
  // Keeps the bounds at least 1 px wide and high when the work area lies outside the surface.
  if (A >= R) R = A + 1;
  if (C >= B) B = C + 1;

  std::string dir = normalizeTipDir(style.FTipDir);
  std::string arrow = normalizeTipArrow(style.FTipArrow);
  // Needed before any placing: the picture's size and the arrow's point are known only after a
  // build.
  buildTipBitmap(dom, dir, arrow, 0);
  const auto found = FTipCache.find(id);
  PTTipCacheDraw entry = found == FTipCache.end() ? nullptr : found->second;
  if (!entry || entry->draw.cacheWidth <= 0) return;

  float w = float(entry->draw.cacheWidth), h = float(entry->draw.cacheHeight);
  float ax = 0, ay = 0, x0 = 0, y0 = 0;
  // Captures by reference, so calling it again after a flip uses the new direction and arrow
  // point. A target at 100, 50 sized 80 by 20 with "bottom" anchors at 140, 70; an arrow point at
  // 18, 0 puts the picture at 122, 70.
  const auto anchor = [&] {
    ax = tipRightSide(dir) ? aim.left + aim.width : tipLeftSide(dir) ? aim.left : aim.left + aim.width / 2;
    ay = tipBottomSide(dir) ? aim.top + aim.height : tipTopSide(dir) ? aim.top : aim.top + aim.height / 2;
    x0 = ax - entry->arrowTipX;
    y0 = ay - entry->arrowTipY;
  };
  anchor();
  // Half a pixel of overflow is tolerated so that rounding alone does not flip a tip.
  const bool overRight = x0 + w > R + 0.5f, overLeft = x0 < A - 0.5f;
  const bool overBottom = y0 + h > B + 0.5f, overTop = y0 < C - 0.5f;
  // A tip placed to one side flips only when it overflows that side; on an axis without a side
  // either overflow counts. With "bottom" and "topleft" near the right edge, the direction stays
  // and the arrow becomes "topright", so the box extends to the left.
  const bool flipH = tipRightSide(dir) ? overRight : tipLeftSide(dir) ? overLeft : (overRight || overLeft);
  const bool flipV = tipBottomSide(dir) ? overBottom : tipTopSide(dir) ? overTop : (overBottom || overTop);
  const std::string oldDir = dir, oldArrow = arrow;
  if (flipH) dir = mirrorTipHorizontal(dir), arrow = mirrorTipHorizontal(arrow);
  if (flipV) dir = mirrorTipVertical(dir), arrow = mirrorTipVertical(arrow);
  if (dir != oldDir || arrow != oldArrow) {
    // The mirrored arrow changes the margins and the arrow's point, so size and anchor are taken
    // anew. No second flip is tried; the clamp handles what still overflows.
    buildTipBitmap(dom, dir, arrow, 0);
    w = float(entry->draw.cacheWidth), h = float(entry->draw.cacheHeight);
    anchor();
  }

  x0 = std::max(x0, A);
  y0 = std::max(y0, C);
  if (x0 + w > R) x0 = R - w;
  if (y0 + h > B) y0 = B - h;

  // The arrow points at the anchor also after clamping, 12 px clear of the corners.
  const bool sideArrow = arrow == "left" || arrow == "right";
  // Measured from the box, as buildTipBitmap expects. With the anchor at 198, a 220 wide picture
  // moved from 180 to 140 by a right bound of 360, and boxOx 0, the arrow goes to 58.
  float offset = sideArrow ? ay - y0 - entry->boxOy : ax - x0 - entry->boxOx;
  offset = std::max(offset, 12.0f);
  offset = std::min(offset, (sideArrow ? entry->boxH : entry->boxW) - 12);
  // The offset is at least 12, so it is not taken for the default. It moves only the arrow and not
  // the picture's size, so the clamped position still holds.
  buildTipBitmap(dom, dir, arrow, offset);
  w = float(entry->draw.cacheWidth), h = float(entry->draw.cacheHeight);

  TDomStyle& out = dom->drawStyle;
  // The rectangle covers the whole picture with its arrow and shadow margins; drawTip takes its
  // position from FShowArea.
  for (TDomStyleArea* a : {&out.FShowArea, &out.FFullArea, &out.FWorkArea}) {
    a->left = x0, a->top = y0, a->width = w, a->height = h;
  }
}

namespace {
// The shown tips aiming at the element (id without case) through the given spec field.
void tipsAimingAt(TDom* dom, const std::string& targetID, std::string TDomStyle::*spec, std::vector<TDom*>& out) {
  if (!dom) return;
  const TDomStyle& s = dom->drawStyle;
  // Tips that aim at the element as a whole have an empty spec and are left out: a changed row or
  // cell does not move them.
  if (asciiSameText(dom->base.LabelName, "bubble") && !asciiSameText(s.FDisplay, "none") &&
      sameNoCase(s.FTipTarget, targetID) && !TrimBlanks(s.*spec).empty())
    out.push_back(dom);
  for (int32_t child : g_domTree.childIndexes(dom->FTreeNodeIndex))
    tipsAimingAt(g_domTree.domInTree(child), targetID, spec, out);
}
}  // namespace

void TWebHtml::reaccountTipsForList(const std::string& listDomID) {
  if (listDomID.empty()) return;
  std::vector<TDom*> tips;
  // The tree walk is finished before the first tip is placed. Placing again hides a tip whose row
  // has left the view and shows it once the row is back.
  tipsAimingAt(g_domTree.rootB(), listDomID, &TDomStyle::FTipListItem, tips);
  for (TDom* tip : tips) accountTipPlace(tip);
}

void TWebHtml::reaccountTipsForExcel(const std::string& excelDomID) {
  if (excelDomID.empty()) return;
  std::vector<TDom*> tips;
  // As for lists, but for tips whose cell field is set.
  tipsAimingAt(g_domTree.rootB(), excelDomID, &TDomStyle::FTipCell, tips);
  for (TDom* tip : tips) accountTipPlace(tip);
}

// ---- the button ----

void TWebHtml::tipButtonClick(const std::string& vclID) {
  constexpr std::string_view kSuffix = "_tip_ok";
  // The id must be longer than the suffix, so the tip's id is never empty: "note_tip_ok" gives
  // "note".
  if (vclID.size() <= kSuffix.size() ||
      !asciiSameText(std::string_view(vclID).substr(vclID.size() - kSuffix.size()), kSuffix))
    return;
  const std::string tipID = vclID.substr(0, vclID.size() - kSuffix.size());
  // Works on a copy from the published snapshot, not on the live tree; a tip that is no longer
  // there ends the click.
  const TDom tip = g_domTree.getDomInSnapshot(tipID, true);
  if (tip.isNull()) return;
  TDomEvent event;
  if (tip.getDomEventInSnapshot("clickbubble", event)) {
    const std::string name(TrimBlanks(event.callfunction));
    // A named handler takes over completely: the tip is not hidden here, and closing it is up to
    // the page function.
    if (!name.empty()) {
      callJavaScriptFunction(getOneFunction(name), {tipID});
      return;
    }
  }
  // Without a handler the button just closes the tip. The change is posted, and once it is applied
  // both accountTipPlace and drawTip skip the tip.
  enginePostStyleChange(tipID, "display", "none", scm_account, "tip button hide");
}
