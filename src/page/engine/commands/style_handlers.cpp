/*
 * Applies style, text, list and popup-menu commands to elements of the live tree. A single style
 * and a "key:value;" series both end in SCMSetDomStyleOnDom, which writes the element's runtime
 * entry and its parsed draw style; the two callers then patch that style into the snapshot. The
 * outcome comes back as a flag and as accountDomID, which names the element, its parent or
 * nothing. List contents live in the shared list manager and are read and changed under its guard:
 * SCMSetMenuList replaces a list while carrying selection and expansion over, and
 * SCMOpenPopMenuBox fills a list before the picker opens on it.
 */
#include "page/engine/commands/style_handlers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "app/console/dom_inspect.h"
#include "cache/cash_engine.h"
#include "cache/cash_view_hooks.h"
#include "cache/scenes.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/web_html.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/label_background.h"
#include "page/model/layout_pass.h"
#include "page/model/style_text.h"
#include "platform/dom_cache.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// Keys that change how an element is painted but not its box: SCMSetDomStyleOnDom returns false
// for them and clears accountDomID, except for qr-code, which has its own branch and keeps the
// element's id.
constexpr const char* kColourKeys =
    "|color|over-color|down-color|background-color|background-over-color|background-down-color|"
    "background-label-style|title-color|read-only|qr-code|box-shadow|";
// Keys for which SCMSetDomStyleOnDom returns true. Whether accountDomID is then the element or its
// parent depends on the key's own branch.
constexpr const char* kBoxKeys =
    "|left|top|right|bottom|margin|margin-left|margin-right|margin-top|margin-bottom|padding|padding-left|"
    "padding-top|padding-right|padding-bottom|display|list-item|cell|popup-target|width|height|flex|flex-grow|"
    "flex-shrink|flex-basis|justify-content|flex-wrap|border|border-radius|transform|transform-origin|font-style|"
    "font-italic|";

bool inFramedList(const char* list, const std::string& key) {
  // The bars around the key make only whole keys match: "|color|" is not found inside
  // "|background-color|", and "flex" does not hit "flex-grow". A key added to a list must
  // therefore have a bar on both sides.
  return std::string_view(list).find("|" + key + "|") != std::string_view::npos;
}

std::string lengthText(const std::string& text) { return std::to_string(utf8Length(text)); }
std::string head(const std::string& text, size_t count) { return utf8Copy(text, 0, count); }

double numValue(const std::string& value) {
  double v = 0;
  // A text that is no number, such as "auto", gives 0, so the numeric field alone does not tell it
  // from a real zero.
  return TextToFloat(TrimBlanks(value), v) ? v : 0;
}

// The first non-empty runtime entry of that key, updated; a new pooled entry otherwise.
PTStyle writeCurStyle(TDom& dom, const std::string& key, const std::string& value) {
  PTStyle found = nullptr;
  for (int32_t i = 0, n = dom.curStyle.size(); i < n && !found; ++i)
    if (PTStyle s = dom.curStyle.at(i); s && s->key == key) found = s;
  if (!found) {
    found = g_cPool.FPoolStyle.getOnePointer();
    found->init();
    found->key = key;
    dom.curStyle.Add(found);
  }
  // Both text fields get the same value here; the display branch of SCMSetDomStyleOnDom later
  // overwrites code_value alone.
  found->code_value = value;
  found->str_value = value;
  found->num_value = numValue(value);
  return found;
}

std::string parentIdOf(TDom& dom) {
  const PTDom parent = g_domTree.ParentForDomInTree(dom.FTreeNodeIndex);
  return parent ? parent->base.ID : std::string();
}

std::string storageValue(const std::string& key) {
  const auto& get = PageEngineHooks().commands.getStorage;
  return get ? get(key) : std::string();
}

// A missing storage hook, an empty entry or an unreadable text gives 0, which the callers take as
// no shop.
int32_t currentShop() {
  int32_t shop = 0;
  return TextToInt32(storageValue("user_shop_id"), shop) ? shop : 0;
}

// The "value" of the book setting row whose "key" is key; "" without a cache engine.
std::string bookSetting(const std::string& key) {
  TCashData* engine = g_cashData.load();
  return engine ? engine->views().getKeyValue(cs_config_data, "key", key, "value") : std::string();
}

// "shop_id" of an item's row as an integer, or as a text holding one.
int32_t shopIdOfRow(const std::string& data) {
  // The parse throws nothing: malformed row data gives a value that is not an object and so 0.
  const nlohmann::ordered_json row = nlohmann::ordered_json::parse(data, nullptr, false);
  if (!row.is_object() || !row.contains("shop_id")) return 0;
  const nlohmann::ordered_json& v = row["shop_id"];
  // 12, 12.0 and "12" all give 12; a fraction is cut off. A numeric zero falls through to the
  // final 0.
  if (v.is_number_integer()) {
    if (const int64_t n = v.get<int64_t>(); n != 0) return int32_t(n);
  } else if (v.is_number_float()) {
    if (const int64_t n = int64_t(v.get<double>()); n != 0) return int32_t(n);
  }
  if (v.is_string()) return TextToInt32Def(v.get<std::string>(), 0);
  return 0;
}

void logImportList(TWebHtml& page, TDom* dom, const std::string& listKey, const std::string& note) {
  if (const auto& log = PageEngineHooks().commands.logImportListDiag) log("SET", page, dom, listKey, note);
}

}  // namespace

bool SCMSetDomStyle(TWebHtml& page, const std::string& domID, const std::string& key, const std::string& value,
                    std::string& accountDomID) {
  // This preset is what the caller gets with false when the element is missing. For a found
  // element it is cleared and SCMSetDomStyleOnDom fills it.
  accountDomID = domID;
  const std::string k = trimLower(key);
  const PTDom dom = g_domTree.findDomInTree(domID);
  if (k == "qr-code")
    WriteLog("SCMSetDomStyle qr-code id=" + domID + " found=" + boolText(dom) + " valueLen=" + lengthText(value) +
                 " value=" + head(value, 160),
             "login_qr", 2);
  if (dom) {
    accountDomID.clear();
    const bool result = SCMSetDomStyleOnDom(page, dom, k, value, accountDomID);
    markDomInspectDirtyIfSelected(domID);
    // The change was made in the live tree only. Without the patch the readers of the snapshot,
    // such as the click actions and the image view timer, would go on with the old style.
    g_domTree.patchDrawStyleToSnapshot(dom->base.ID);
    return result;
  }
  if (domID.rfind("dashboard_", 0) == 0 && k.rfind("chart-", 0) == 0)
    WriteLog("chartdiag style.DROPPED reason=missing-tree-dom dom=" + domID + " page=" + page.GetworkName() +
                 " key=" + k + " bytes=" + lengthText(value),
             "首页图表", 2);
  if (k == "qr-code") WriteLog("SCMSetDomStyle qr-code 树中找不到DOM id=" + domID, "login_qr", 2);
  if (domID.find("d_cash_item") != std::string::npos)
    WriteLog("SCMSetDomStyle 树中找不到DOM id=" + domID + " key=" + k + " value=" + value, "document_fill", 2);
  return false;
}

// Applies the pairs one after the other. Among the pairs that return true, the last one naming an
// element decides accountDomID: "width:100;display:none" first gives the element's own id and then
// its parent's. The result is true as soon as one pair returned true.
bool SCMSetDomInfos(TWebHtml& page, const std::string& domID, const std::string& pairstr, std::string& accountDomID) {
  accountDomID.clear();
  if (pairstr.empty()) return false;
  const PTDom dom = g_domTree.findDomInTree(domID);
  const bool qr = asciiLowerCase(pairstr).find("qr-code") != std::string::npos;
  if (qr)
    WriteLog("SCMSetDomInfos qr-code id=" + domID + " found=" + boolText(dom) + " pairstr=" + head(pairstr, 240),
             "login_qr", 2);
  if (!dom) {
    if (qr) WriteLog("SCMSetDomInfos qr-code 树中找不到DOM id=" + domID, "login_qr", 2);
    return false;
  }
  bool result = false;
  for (const std::string& part : splitAtChar(pairstr, ';')) {
    const std::string_view pair = TrimBlanks(part);
    // Only the first colon separates key and value, so "a:b:c" sets a to "b:c". A ";" inside a
    // value does cut it, because the series is split there first.
    const size_t colon = pair.find(':');
    if (pair.empty() || colon == std::string_view::npos) continue;
    const std::string k(TrimBlanks(pair.substr(0, colon)));
    if (k.empty()) continue;
    // A fresh text for each pair, so the id left by a pair that returned false, such as a colour,
    // does not replace the one found before.
    std::string ids;
    if (SCMSetDomStyleOnDom(page, dom, k, std::string(TrimBlanks(pair.substr(colon + 1))), ids)) {
      result = true;
      if (!ids.empty()) accountDomID = ids;
    }
  }
  // The mark is only raised here, not taken back when the hover colours become equal to the normal
  // ones again.
  const TDomStyle& ds = dom->drawStyle;
  if (ds.FFont.color_over != ds.FFont.color || ds.FBackgroundColorMouseOver != ds.FBackgroundColor)
    dom->mouseMoveNeedRepaint = true;
  // One patch after the last pair puts the whole series into the snapshot together.
  g_domTree.patchDrawStyleToSnapshot(dom->base.ID);
  return result;
}

// Writes one style into the live element. The caller has to patch the draw style into the snapshot
// afterwards; only the two chart texts are patched here.
bool SCMSetDomStyleOnDom(TWebHtml& page, TDom* dom, const std::string& key, const std::string& value,
                         std::string& accountDomID) {
  if (!dom) return false;
  const std::string& id = dom->base.ID;
  accountDomID = id;
  // SCMSetDomInfos passes keys in the case they were written in, so they are brought to lower case
  // here for the comparisons below.
  const std::string k = trimLower(key);
  if ((id == "dashboard_trend_chart" || id == "dashboard_count_chart" || id == "dashboard_status_chart") &&
      (k == "chart-data" || k == "chart-state"))
    WriteLog("chartdiag style.apply dom=" + id + " page=" + page.GetworkName() + " key=" + k +
                 " value=" + LogData(value, 2500),
             "首页图表", 2);

  // The keys from here to "focus" return early and so leave no entry in the element's runtime
  // styles.
  if (k == "chart-data") {
    dom->chartOption = value;
    g_domTree.patchChartOptionToSnapshot(id, value);
    return true;
  }
  if (k == "chart-state") {
    dom->chartState = value;
    g_domTree.patchChartStateToSnapshot(id, value);
    return true;
  }
  // Replaces the items of the element's list and returns false; no box is marked for layout or
  // drawing here.
  if (k == "setlistitem") {
    ListItemManager().updateListItem(dom->asListKey(), value, 0, "", "", "");
    return false;
  }
  if (k == "focus") {
    if (const auto& focus = PageEngineHooks().commands.focusInputEditor) focus(page, *dom);
    accountDomID.clear();
    return true;
  }

  // From here on the text is also kept as a runtime entry, even for a key that no branch below
  // knows. Such a key returns false with the element's own id.
  PTStyle entry = writeCurStyle(*dom, k, value);
  TDomStyle& ds = dom->drawStyle;
  bool result = false;
  if (k == "display") {
    const std::string display = asciiLowerCase(TrimBlanks(value));
    ds.FDisplay = display;
    // Only code_value takes the trimmed, lower-case form; str_value keeps the text as it was sent.
    entry->code_value = display;
    if (asciiSameText(dom->base.LabelName, "imageview")) {
      // Showing an image view with two or more images puts it on the animation list and "none"
      // takes it off. Showing one with fewer images changes nothing in the list.
      if (display != "none" && dom->FImages.size() > 1)
        page.addImageViewIDToArray(id);
      else if (display == "none")
        page.removeImageViewIDFromArray(id);
    }
    // Hiding or showing an element moves its siblings, so the parent is named for the layout. An
    // element without a parent or with a nameless one names itself.
    const std::string parent = parentIdOf(*dom);
    accountDomID = parent.empty() ? id : parent;
    if (id.find("d_cash_item") != std::string::npos)
      WriteLog("SCMSetDomStyle display id=" + id + " value=" + display + " parent=" + accountDomID +
                   " w=" + FloatToText15(ds.FWorkArea.width) + " h=" + FloatToText15(ds.FWorkArea.height),
               "document_fill", 2);
  } else if (k == "qr-code") {
    ds.qr_code = value;
    WriteLog("SCMSetDomStyle 写入 qr_code id=" + id + " qrLen=" + lengthText(value) + " qr=" + head(value, 160),
             "login_qr", 2);
  } else if (k == "list-item") {
    ds.FTipListItem = std::string(TrimBlanks(value));
  } else if (k == "cell") {
    ds.FTipCell = std::string(TrimBlanks(value));
  } else if (k == "flex" || k == "flex-grow" || k == "flex-shrink" || k == "flex-basis") {
    // The parent shares out the space between its flex children, so it is named and not the
    // element. Without a parent id the root stands in.
    const std::string parent = parentIdOf(*dom);
    accountDomID = parent.empty() ? kRootDomID : parent;
  } else if (inFramedList(kColourKeys, k)) {
    accountDomID.clear();
    if (k == "color") {
      ds.FFont.color = ParseColorText(value);
    } else if (k == "over-color") {
      ds.FFont.color_over = ParseColorText(value);
    } else if (k == "down-color") {
      ds.FFont.color_down = ParseColorText(value);
    } else if (k == "background-color") {
      ds.FBackgroundColor = ParseColorText(value);
    } else if (k == "background-over-color") {
      ds.FBackgroundColorMouseOver = ParseColorText(value);
    } else if (k == "background-down-color") {
      ds.FBackgroundColorMouseDown = ParseColorText(value);
    } else if (k == "background-label-style") {
      // An empty text sets style 0 directly and does not go through the parser.
      ds.FBackgroundLabelStyle = TrimBlanks(value).empty() ? 0 : ParseLabelBackgroundStyle(value);
    } else if (k == "title-color") {
      ds.FInput.titlefont.color = ParseColorText(value);
    } else if (k == "read-only") {
      // "1" and "true" in any case switch it on; every other text, the empty one included,
      // switches it off.
      ds.readOnly = value == "1" || asciiLowerCase(value) == "true";
    } else if (k == "box-shadow") {
      ds.FBoxShadow = std::string(TrimBlanks(value));
    }
  }
  // qr-code sits in the colour list too: its hover check runs although it keeps its element.
  if (inFramedList(kColourKeys, k) &&
      (ds.FFont.color_over != ds.FFont.color || ds.FBackgroundColorMouseOver != ds.FBackgroundColor))
    dom->mouseMoveNeedRepaint = true;

  // These two keys are in neither key list, so the flag and the cleared id are set here. The style
  // goes to the grid registered under the element's id; without one only the runtime entry
  // remains.
  if (k == "drag-size" || k == "remember-col-width") {
    accountDomID.clear();
    result = true;
    if (std::shared_ptr<TPageModelGrid> grid = page.getExcelByDomID(id)) grid->applyDragRememberStyle(k, value);
  }
  // Runs last so that it applies whichever branch was taken: "width" ends as true with the
  // element's id, "flex" as true with the parent's, "color" as false with none.
  if (inFramedList(kBoxKeys, k)) result = true;
  return result;
}

void SCMsetHtmlText(TWebHtml& page, const std::string& domID, const std::string& value) {
  const PTDom dom = g_domTree.findDomInTree(domID);
  if (!dom) return;
  // Set before the reflow, which would otherwise work with the old text. When an auto-size
  // ancestor was laid out again, the drawing is marked dirty from this element; otherwise only the
  // element's own text is worked out anew.
  dom->htmltext = value;
  if (reflowAutoSizeAncestor(dom->FTreeNodeIndex))
    page.markDCDirtyFromDomID(domID, true, true, false);
  else
    dom->aaccountHtmlText();
}

void SCMSetMenuList(TWebHtml& page, const std::string& domID, const std::string& jsonstr) {
  const PTDom dom = g_domTree.findDomInTree(domID);
  const std::string jsonLen = lengthText(jsonstr);
  if (asciiSameText(domID, "fb_timeline")) {
    if (dom)
      WriteLog("SCMSetMenuList fb_timeline found=True label=" + dom->base.LabelName + " jsonLen=" + jsonLen +
                   " head=" + head(jsonstr, 80) + " file=" + page.url(),
               "意见反馈", 2);
    else
      WriteLog("SCMSetMenuList fb_timeline found=False jsonLen=" + jsonLen + " head=" + head(jsonstr, 80) +
                   " file=" + page.url(),
               "意见反馈", 2);
  }
  if (domID == "menulist")
    WriteLog(std::string("SCMSetMenuList menulist: found=") + boolText(dom) + " jsonLen=" + jsonLen +
                 " tick=" + std::to_string(TickCount64()),
             "leftmenu", 2);
  if (!dom) return;

  TListItemManager& lists = ListItemManager();
  const std::string listKey = dom->asListKey();
  const bool issueList = asciiSameText(domID, "issue_list");
  std::string selected;
  std::vector<int32_t> expanded;
  {
    // The old state has to be read before updateListItem replaces the contents. Item ids are kept,
    // not pointers, so that they can be matched with the items of the new list. The selection is
    // remembered for every list, the expansion only for the four named ones.
    TDisplayListGuard g = lists.guard();
    if (PTListItemInfoList old = lists.findList(listKey)) {
      selected = old->selectedVclID;
      if (domID == "menulist" || domID == "info_list" || domID == "info_hint_list" || issueList)
        for (PTListItemInfo item : old->list.values())
          if (item && item->excepand) expanded.push_back(item->id);
    }
  }

  PTListItemInfoList list = lists.updateListItem(listKey, jsonstr, 0, "", "", "");

  if (issueList || asciiSameText(domID, "aux_type_list"))
    logImportList(page, dom, listKey, "jsonLen=" + jsonLen + " head=" + LogData(jsonstr, 60));
  if (asciiSameText(domID, "fa_gap_list")) {
    const int32_t items = list ? list->list.Count() : 0;
    WriteLog("SCMSetMenuList fa_gap_list key=" + listKey + " jsonLen=" + jsonLen + " items=" + std::to_string(items) +
                 " head=" + LogData(jsonstr, 80),
             "期末结账", 2);
  }
  if (domID == "info_list" || domID == "acc_map_sib_list")
    WriteLog("SCMSetMenuList id=" + domID + " key=" + listKey + " jsonLen=" + jsonLen + " head=" + LogData(jsonstr, 60),
             "excel_acc_map", 2);

  // The update can come back without a list. The logs above still run then, but nothing is
  // restored or redrawn.
  if (!list) return;
  // The same form as the row region ids that the click actions select: "info_list" and item 7 give
  // "info_list_listitem_7".
  const std::string selectedPrefix = domID + "_listitem_";
  // Storage and book settings are read before the display-list lock is taken.
  bool openBeginGroup = false;
  if (asciiSameText(domID, "menulist")) {
    const int32_t shop = currentShop();
    // The item with id 21 is opened only when a shop is set, its "tip_begin_" entry is not "1" and
    // the book's mode is "guide" or "lock".
    if (shop > 0 && storageValue("tip_begin_" + std::to_string(shop)) != "1") {
      const std::string mode = bookSetting("begin_balance_mode");
      openBeginGroup = mode == "guide" || mode == "lock";
    }
  }
  const int32_t bookShop = domID == "book_list" ? currentShop() : 0;
  {
    TDisplayListGuard g = lists.guard();
    const std::vector<PTListItemInfo> items = list->list.values();
    // Only items whose id was expanded before are opened. An id that the new list lacks has no
    // effect, and items the new data already opens stay open.
    if (!expanded.empty()) {
      for (PTListItemInfo item : items)
        if (item && std::find(expanded.begin(), expanded.end(), item->id) != expanded.end()) item->excepand = true;
      WriteLog("SCMSetMenuList menulist restore expand=" + std::to_string(expanded.size()) +
                   " tick=" + std::to_string(TickCount64()),
               "leftmenu", 2);
    }
    if (openBeginGroup)
      for (PTListItemInfo item : items)
        if (item && item->id == 21) item->excepand = true;
    // The old selection goes back first, so that the book row or a checked item further down can
    // replace it.
    if (!selected.empty()) list->selectedVclID = selected;
  }
  // Sits between two guard blocks, so the page's draw cache is not asked for while the list guard
  // is held.
  if (domID == "menulist") {
    if (PTDomCacheDraw box = page.getDC("menulistbox")) box->needRedraw = true;
  }
  {
    TDisplayListGuard g = lists.guard();
    const std::vector<PTListItemInfo> items = list->list.values();
    // In "book_list" the first level 1 row of the current shop is selected. The id goes into both
    // the page and the list, because each keeps its own copy of the selection.
    if (bookShop > 0) {
      for (PTListItemInfo item : items)
        if (item && item->level == 1 && shopIdOfRow(item->data) == bookShop) {
          const std::string vcl = selectedPrefix + std::to_string(item->id);
          page.setListItemSelectedID(vcl);
          list->selectedVclID = vcl;
          break;
        }
    }
    // Runs after the two choices above, so the first checked item wins over the restored selection
    // and over the shop's row.
    for (PTListItemInfo item : items)
      if (item && item->checked != 0) {
        list->selectedVclID = selectedPrefix + std::to_string(item->id);
        page.setListItemSelectedID(list->selectedVclID);
        break;
      }
    // Levels 0 and 1 of the issue list are opened whatever was remembered; deeper items keep what
    // the restore above gave them.
    if (issueList)
      for (PTListItemInfo item : items)
        if (item && item->level <= 1) item->excepand = true;
  }
  // The list's style is worked out for the new items before the drawing is marked dirty, and the
  // tips come last because they follow the rows.
  dom->accountListStyle("in scm_SetMenuList");
  page.markDCDirtyFromDomID(domID, true, true, false);
  page.reaccountTipsForList(domID);
  if (domID == "info_list")
    WriteLog("SCMSetMenuList info_list key=" + listKey + " jsonLen=" + jsonLen + " head=" + LogData(jsonstr, 80),
             "excel_acc_map", 2);
}

void SCMOpenPopMenuBox(TWebHtml& page, const TSytleChangeLink& data) {
  (void)page;
  const std::string& vclID = data.strArr[2];
  const std::string& domID = data.strArr[3];
  // The key is the first non-empty of the given list key, the region id and "rightpopmenu". Menus
  // opened with neither of the first two therefore share one list.
  const std::string listKey = !data.strArr[0].empty() ? data.strArr[0] : !vclID.empty() ? vclID : "rightpopmenu";
  ListItemManager().updateListItem(listKey, data.strArr[1], 0, vclID, data.strArr[4], "");
  // Without an element id only the list is filled and no picker opens. With one, the picker finds
  // the list under the same key, which is why the items are stored first.
  if (domID.empty()) return;
  pagePickerLayuiEnableCombobox(domID, vclID, data.int32[2], po_rightPopMenu, listKey, data.int32[0], data.int32[1]);
}
