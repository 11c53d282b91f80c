/*
 * Starts and ends the editing of drawn inputs. Opening chooses a picker, the colour panel or plain
 * keyboard focus by the input's data type. In-place editing takes a region id, finds its element
 * or grid cell, checks that it may be edited, and hands text and font to the host's editor.
 * Closing shuts the colour panel, the overlay and the picker, then tells the page's scripts.
 * Elements are read from the snapshot, and the host is reached through hooks that are tested
 * before each call, as they may be unset.
 */
#include "page/engine/commands/input_editing.h"

#include <cmath>

#include "net/net_hooks.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/engine/script/js_vars.h"
#include "page/engine/web_html.h"
#include "page/model/color.h"
#include "page/model/dom_tree.h"
#include "page/model/html_edit_info.h"
#include "page/model/html_vcls.h"
#include "page/model/list_item.h"
#include "page/model/page_hooks.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

TPageEngineHooks::TEditor& editor() { return PageEngineHooks().editor; }

// The host's hook takes precedence; without one the page opens the picker itself.
void openPicker(TWebHtml& page, TPickerPaintInfoType ppit, const TDom& element) {
  if (editor().NeedDrawDomPicker)
    editor().NeedDrawDomPicker(page, true, ppit, element);
  else
    page.NeedDrawDomPicker(true, ppit, &element);
}

// The keyboard goes to the drawn picker through the surface.
void keyinOnSurface(const TDom& element) {
  const TPageEngineHooks::THost& host = PageEngineHooks().host;
  if (host.rememberInputKeyin) host.rememberInputKeyin(element.base.ID);
  if (host.focusSurface) host.focusSurface();
}

// Reads a cell coordinate held as text: "12" gives 12, and text that is not an integer, such as
// "abc", gives -1.
int32_t slotNumber(const std::string& text) {
  double v = 0;
  return isIntText(text) && TextToFloat(text, v) ? int32_t(v) : -1;
}

}  // namespace

void openInputEditor(TWebHtml& page, const TDomBase& domBase) {
  TDom element = g_domTree.getDomInSnapshot(domBase.ID, true);
  if (element.isNull()) return;
  // The type comes from the caller's domBase, while position, style and value come from the
  // snapshot element.
  switch (domBase.FInputDataType) {
    case dt_datetime:
    case dt_date:
    case dt_month:
    case dt_time:
      openPicker(page, ppit_datetime, element);
      keyinOnSurface(element);
      return;
    case dt_combobox: {
      // The snapshot copy carries the computed style; the live tree is the draw thread's.
      std::string text = element.drawStyle.listItemText;
      // Each non-empty match overwrites the one before, so the last list-item-text entry wins, and
      // the drawn style's text serves only when there is none.
      for (const auto& entry : snapshotTextSplit(element.FAddrSnapshotData.FCurStyle, ';', ':'))
        if (entry.size() >= 2 && asciiSameText(entry[0], "list-item-text") && !entry[1].empty()) text = entry[1];
      if (!text.empty()) {
        TListItemInfoList* list = element.listOfDom();
        // Only a missing or empty list is built from the style text, so items already filled in by
        // other means are kept.
        if (!list || list->list.Count() == 0) {
          ListItemManager().UpdateListItemByStyleString(element.base.ID, element.asListKey(), text);
          element.accountListStyle("list-item-text open picker");
        }
      }
      // With the picker held back for an empty list, the keyboard still goes to the surface.
      if (!element.needHideEmptyCombobox()) openPicker(page, ppit_combobox, element);
      keyinOnSurface(element);
      return;
    }
    case dt_color: {
      if (editor().getFocus) editor().getFocus(domBase);
      const std::string value = element.base.FInputValue;
      // An empty value opens the panel on opaque black instead of being parsed.
      const TAlphaColor color = value.empty() ? 0xFF000000u : ParseColorText(value);
      const TDomStyleArea& show = element.drawStyle.FShowArea;
      // The panel is placed at the edit area's left and just under the element: top 100 and height
      // 30 give 130.
      if (editor().colorPanelOpen)
        editor().colorPanelOpen(domBase.ID, color, element.drawStyle.FInput.editArea.left, show.top + show.height);
      return;
    }
    case dt_ico:
      openPicker(page, ppit_ico, element);
      return;
    default:
      if (editor().getFocus) editor().getFocus(domBase);
      return;
  }
}

void setVclEditModel(TWebHtml& page, const std::string& rawVclID) {
  std::string vclID = rawVclID;
  // The close icon's region id is the input's id plus this suffix, so "d_a_input_closeico" is
  // handled as "d_a".
  asciiReplaceAllIgnoreCase(vclID, "_input_closeico", "");
  // The edit info is reset before any check, so each early return below leaves no region id from
  // an earlier edit.
  if (const auto& change = g_pageModelHooks.edit.changeEditInfo) change([](THtmlEditInfo& info) { info.init(); });
  if (!g_htmlVcls) return;
  const THtmlVcl vcl = g_htmlVcls->getHtmlVcl(vclID);
  const std::string& tag = vcl.domBase.LabelName;
  if (vcl.ID.empty() || !vcl.isEdit || vcl.domBase.ID.empty() || !(asciiSameText(tag, "input") || asciiSameText(tag, "excel")))
    return;
  const TDom element = g_domTree.getDomInSnapshot(vcl.domBase.ID, true);
  if (element.isNull()) return;
  const bool isSn2 = asciiSameText(vcl.domBase.ID, "d_sn_2");
  if (isSn2) {
    THtmlEditInfo info;
    // The callback is used here only to copy the edit info out for the log line.
    if (const auto& change = g_pageModelHooks.edit.changeEditInfo) change([&info](THtmlEditInfo& i) { info = i; });
    const std::string editID = editor().editDomID ? editor().editDomID() : std::string();
    WriteLogInfo("setVclEditModel d_sn_2 isEdit=" + std::string(vcl.isEdit ? "True" : "False") +
                     " classify=" + std::to_string(int(vcl.vclClassify)) +
                     " dt=" + std::to_string(int(vcl.domBase.FInputDataType)) +
                     " snapRO=" + (element.drawStyle.readOnly ? "True" : "False") + " editID=" + editID +
                     " enable=" + (info.enable ? "True" : "False"),
                 "document_fill");
  }
  // A read-only element ends the edit here. The one exception is d_sn_2, which goes on when the
  // shop has a single user and the page's htmlmodel value is 1.
  if (element.drawStyle.readOnly) {
    if (!isSn2) return;
    std::string model, json;
    getHtmlValValue(page, nullptr, "htmlmodel", model, json);
    const bool single = NetHooks().isShopSingleUser && NetHooks().isShopSingleUser();
    // The model is compared as text, so both spellings of one are accepted.
    if (single && (model == "1" || model == "1.0")) {
      WriteLogInfo("setVclEditModel d_sn_2 allow single-user edit despite readOnly model=" + model, "document_fill");
    } else {
      WriteLogInfo("setVclEditModel d_sn_2 skip readOnly model=" + model, "document_fill");
      return;
    }
  }
  TDomStyleFont font;
  bool haveFont = false;
  switch (vcl.vclClassify) {
    case hvc_dom: {
      // The region id is recorded for each element region, but only an input of a typed kind gets
      // text, focus and a font. For the others haveFont stays false and the caret set-up at the
      // end is skipped.
      if (const auto& change = g_pageModelHooks.edit.changeEditInfo) change([&vcl](THtmlEditInfo& info) { info.vclID = vcl.ID; });
      const TInputDataType t = vcl.domBase.FInputDataType;
      if (asciiSameText(tag, "input") &&
          (t == dt_text || t == dt_Integer || t == dt_float || t == dt_file || t == dt_password)) {
        font = element.drawStyle.FFont;
        haveFont = true;
        if (editor().setText) editor().setText(vcl.domBase.FInputValue);
        if (editor().getFocus) editor().getFocus(vcl.domBase);
      }
      break;
    }
    case hvc_excel_cell: {
      // The current grid is told the region id, while the cell is read from the grid found by the
      // region's element id.
      if (std::shared_ptr<TPageModelGrid> cur = pageGridCurExcel()) cur->setFEditID(vcl.ID);
      if (const auto& change = g_pageModelHooks.edit.changeEditInfo) change([&vcl](THtmlEditInfo& info) { info.vclID = vcl.ID; });
      // In a cell region value[0] holds the row and value[1] the column, both as text.
      const int32_t row = slotNumber(vcl.value[0]), col = slotNumber(vcl.value[1]);
      std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", vcl.domBase.ID);
      if (!grid) break;
      const TPageGridCell cell = grid->getCellUser(row, col);
      if (cell.isNull) break;
      font.name = cell.fontName;
      font.size = cell.fontSize;
      font.color = cell.fontColor;
      font.bold = cell.getOnOff(16);
      font.italic = cell.getOnOff(32);
      font.underline = cell.getOnOff(64);
      font.strikeOut = cell.getOnOff(128);
      haveFont = true;
      if (editor().setText) editor().setText(grid->getCellShowTextInMain(row, col, grid->FNotShowCellFunction()));
      break;
    }
    case hvc_excel_topEdit_celltext: {
      std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", vcl.domBase.ID);
      if (!grid) break;
      // The region of the top edit line names no cell, so the grid's own current row and column
      // are used.
      const int32_t row = grid->Getrow(), col = grid->Getcol();
      if (grid->getCellUser(row, col).isNull) break;
      font.name = "宋体";
      font.size = 18;
      // The edit line has a fixed look that ignores the cell's font, and one colour for all
      // states, so the text does not change under the mouse.
      font.color = font.color_over = font.color_down = font.color_check = 0xFF333333u;
      font.bold = font.italic = font.underline = font.strikeOut = false;
      font.textWidth = vcl.editarea.width;
      font.textHeight = vcl.editarea.height;
      font.textAlign = dl_left;
      haveFont = true;
      if (editor().setText) editor().setText(grid->getCellShowTextInMain(row, col, false));
      pageOverlayStartCell(vcl.domBase.ID, row, col, vcl);
      break;
    }
    default:
      // Other kinds of region are not edited, yet the edit info has already been reset.
      return;
  }
  if (haveFont && editor().setupFontAndCaret) editor().setupFontAndCaret(font);
}

void EditHide(TWebHtml& page) {
  TPageEngineHooks::TEditor& e = editor();
  if (e.colorPanelIsOpen && e.colorPanelIsOpen() && e.colorPanelClose) e.colorPanelClose();
  // The overlay is asked to drop focus only while the editor names an element being edited.
  if (e.editDomID && !e.editDomID().empty()) pageOverlayLoseFocus(pageOverlayRunningEdit());
  // Only the picker's state changes under the lock: its scripts may call back into the
  // picker, and the main thread's keyboard takes the same lock.
  TDomBase closed;
  bool wasOpen = false;
  {
    std::lock_guard<std::recursive_mutex> g(page.FPickerLock);
    if (page.FPicker.enabled) {
      page.FPicker.enabled = false;
      // Copied under the lock, because FPicker may be opened for another input once the lock is
      // released.
      closed = page.FPicker.domBase;
      wasOpen = true;
    }
  }
  // With no open picker there is nothing to announce, so a repeated call posts no change and runs
  // no script twice.
  if (!wasOpen) return;
  enginePostStyleChange(closed.ID, "", "", scm_pickerOpenOrClose, "TWebHtml.EditHide close ");
  // The scripts get the value the snapshot holds now, not the one in the picker's copy.
  const TDom element = g_domTree.getDomInSnapshot(closed.ID, false);
  if (element.isNull()) return;
  page.callJavaScriptFunctionByName("OnPickerClose", {element.base.ID, element.base.FInputValue});
  // The general function gets id and value; the one named after the element gets the value alone,
  // as its name already tells the id.
  page.callJavaScriptFunctionByName("OnPickerClose_" + element.base.ID, {element.base.FInputValue});
}

void installInputEditingHooks() {
  TPageEngineHooks::TInput& in = PageEngineHooks().input;
  in.EditHide = [](TWebHtml& page) { EditHide(page); };
  in.setVclEditModel = [](TWebHtml& page, const std::string& vclID) { setVclEditModel(page, vclID); };
  in.openInputPicker = [](TWebHtml& page, const TDomBase& base) { openInputEditor(page, base); };
}
