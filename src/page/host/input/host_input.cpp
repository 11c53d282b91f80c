/*
 * Connects the page engine to two Qt overlays, a text editor and a colour panel, which are
 * published through the globals DomEdit and ColorPanel. The editor hooks load their global on each
 * call, so one that runs before creation or after release returns an empty answer or does nothing.
 * Opening and closing the panel and input-method recovery go to the main thread with copied
 * arguments, while the other hooks run on the calling thread. Colour changes travel back as posted
 * style changes addressed by an element id, not by a pointer.
 */
#include "page/host/input/host_input.h"

#include <QApplication>
#include <QPointer>

#include "page/engine/engine_hooks.h"
#include "page/host/input/color_panel.h"
#include "page/host/input/color_panel_widget.h"
#include "page/host/input/dom_edit.h"
#include "page/model/color.h"
#include "page/model/page_hooks.h"
#include "platform/page_surface.h"
#include "runtime/main_thread.h"

namespace {


// Control work of other threads goes to the main thread with copies.
void onMain(std::function<void()> call) {
  // On the main thread the call has finished when onMain returns; from another thread it is only
  // queued, so the caller must not count on its effect yet.
  if (IsMainThread())
    call();
  else
    QueueToMainThread(std::move(call));
}

void openColorPanel(const std::string& domID, TAlphaColor color, float x, float y) {
  TColorPanel* panel = ColorPanel;
  if (!panel) return;
  // From here colorPanelIsOpen answers true on any thread for a non-empty id, even before the
  // panel is visible.
  setColorPickDomID(domID);
  panel->setColor(color);
  panel->setToolTip("inputcolor");
  // With this attribute set, Qt would hand mouse events to whatever lies beneath the panel.
  panel->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  panel->move(int(x), int(y));
  panel->show();
  panel->raise();
  hookColorPanel(panel, commitColorPanelPick);
}

void closeColorPanel() {
  setColorPickDomID("");
  if (TColorPanel* panel = ColorPanel) {
    unhookColorPanel(panel);
    panel->hide();
    // Parks the panel left of the -100 limit that colorPanelIsOpen tests; y is kept.
    panel->move(-999, panel->y());
  }
}

}  // namespace

void createHostInputOverlays(TPageSurface* surface) {
  // Widgets need a QApplication: a plain QCoreApplication fails this cast as well.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // A surface that is no QWidget gives a null parent.
  QWidget* widget = dynamic_cast<QWidget*>(surface);
  // 16. The overlay editor.
  auto* edit = new TDomEdit;
  edit->create(widget, surface);
  // Stored only after create returns, so no hook finds an editor that is still being set up.
  DomEdit.store(edit);
  // 17.
  createHostColorPanel(widget);
}

TColorPanel* createHostColorPanel(QWidget* parent) {
  // Far right of the visible area until a colour input opens it.
  auto* panel = new TColorPanel(parent);
  panel->setVisible(false);
  panel->resize(200, 200);
  panel->move(5099, 0);
  // The id is looked up at each change, because one panel serves whichever input is being edited;
  // without an id the change is dropped.
  panel->OnChange = [panel] {
    const std::string id = colorEditDomID();
    if (!id.empty())
      pageHostPostStyleChange(id, "", ColorToRGBAText(panel->color()), scm_setInputValue, "ColorPanel change");
  };
  panel->OnDblClick = [panel] { commitColorPanelPick(panel); };
  // A parent widget can delete the panel first. Clearing the global then keeps
  // freeHostInputOverlays from deleting it twice, and the comparison spares a newer panel.
  QObject::connect(panel, &QObject::destroyed, [panel] {
    if (ColorPanel == panel) ColorPanel = nullptr;
  });
  ColorPanel = panel;
  return panel;
}

void freeHostInputOverlays() {
  // The exchange empties the global before the delete, so a hook that loads it from now on gets
  // null.
  if (TDomEdit* edit = DomEdit.exchange(nullptr)) delete edit;
  if (TColorPanel* panel = ColorPanel) {
    unhookColorPanel(panel);
    // Cleared before the delete, so the destroyed handler finds no match.
    ColorPanel = nullptr;
    delete panel;
  }
  setColorPickDomID("");
}

void installHostEditorHooks() {
  TPageModelEditOverlay& o = g_pageModelHooks.edit;
  o.startCell = [](const std::string& excelDomID, int32_t row, int32_t col, const THtmlVcl& vcl) {
    if (TDomEdit* e = DomEdit.load()) e->getFocus(excelDomID, row, col, vcl);
  };
  o.isShowing = [] {
    TDomEdit* e = DomEdit.load();
    return e && e->isShowing();
  };
  o.getText = [] {
    TDomEdit* e = DomEdit.load();
    return e ? e->getText() : std::string();
  };
  o.runningEdit = [] {
    TDomEdit* e = DomEdit.load();
    return e ? e->runningEdit() : uint64_t(0);
  };
  o.setVclText = [](uint64_t edit, const std::string& text) {
    if (TDomEdit* e = DomEdit.load()) e->setVclText(edit, text);
  };
  o.editInfoText = [] {
    TDomEdit* e = DomEdit.load();
    return e ? e->editInfoText() : std::string();
  };
  o.setSelStart = [](int32_t value) {
    if (TDomEdit* e = DomEdit.load()) e->setSelStart(value);
  };
  o.setSelLength = [](int32_t value) {
    if (TDomEdit* e = DomEdit.load()) e->setSelLength(value);
  };
  o.editDom = [](TDomBase& dom) {
    TDomEdit* e = DomEdit.load();
    // Without an editor, false is returned and dom keeps the caller's value.
    if (!e) return false;
    dom = e->editDom();
    return true;
  };
  o.loseFocus = [](uint64_t edit) {
    if (TDomEdit* e = DomEdit.load()) e->loseFocus(edit);
  };
  o.changeEditInfo = [](const std::function<void(THtmlEditInfo&)>& change) {
    if (TDomEdit* e = DomEdit.load()) e->changeEditInfo(change);
  };
  o.editState = [](THtmlEditInfo& info, std::string& vclID) {
    TDomEdit* e = DomEdit.load();
    if (!e) return false;
    info = e->editInfo();
    vclID = e->vclID();
    return true;
  };
  o.controlShowsText = [] {
    TDomEdit* e = DomEdit.load();
    return e && e->vclClassify() == 1 && e->isShowing();
  };
  o.isEditingExcelCell = [](int32_t row, int32_t col) {
    TDomEdit* e = DomEdit.load();
    return e && e->isEditingExcelCell(row, col);
  };
  o.requestImeRecover = [] {
    onMain([] {
      if (TDomEdit* e = DomEdit.load()) e->requestImeRecover();
    });
  };
  TPageEngineHooks& h = PageEngineHooks();
  h.host.editSetCaret = [](bool cursorStatus, uint64_t cursorTick) {
    if (TDomEdit* e = DomEdit.load())
      e->changeEditInfo([cursorStatus, cursorTick](THtmlEditInfo& info) {
        info.cursorStatus = cursorStatus;
        info.cursorTick = cursorTick;
      });
  };
  h.host.editResetPosition = [] {
    if (TDomEdit* e = DomEdit.load()) e->resetEditPosition();
  };
  h.host.editChanged = [](const std::string& value) {
    TDomEdit* e = DomEdit.load();
    if (!e || !e->FOnEditChanged) return;
    TDomBase dom = e->editDom();
    THtmlVcl none;
    e->FOnEditChanged(dom, none, value);
  };
  h.input.editLoseFocus = [] {
    if (TDomEdit* e = DomEdit.load()) e->loseFocus();
  };
  h.input.pointInColorPanel = [](float x, float y) { return pointInColorPanel(x, y); };
  TPageEngineHooks::TEditor& ed = h.editor;
  ed.getFocus = [](const TDomBase& dom) {
    if (TDomEdit* e = DomEdit.load()) e->getFocus(dom);
  };
  // Only a running edit counts: the element of an ended one stays in the record, and ending
  // it again would write the parked control's old text over the input's later value.
  ed.editDomID = [] {
    TDomEdit* e = DomEdit.load();
    return e && e->editInfo().enable ? e->editDom().ID : std::string();
  };
  ed.setText = [](const std::string& text) {
    if (TDomEdit* e = DomEdit.load()) e->setText(text);
  };
  ed.setupFontAndCaret = [](const TDomStyleFont& font) {
    if (TDomEdit* e = DomEdit.load()) e->setupFontAndCaret(font);
  };
  ed.colorPanelOpen = [](const std::string& domID, TAlphaColor color, float x, float y) {
    // Captured by value, since a queued call can outlive the caller's string.
    onMain([domID, color, x, y] { openColorPanel(domID, color, x, y); });
  };
  ed.colorPanelIsOpen = [] {
    if (!colorPickDomID().empty()) return true;
    // The panel's geometry is the main thread's; elsewhere only the element id counts.
    TColorPanel* panel = ColorPanel;
    return IsMainThread() && panel && panel->isVisible() && panel->x() > -100;
  };
  ed.colorPanelClose = [] { onMain(closeColorPanel); };
}

void resetHostEditorHooks() {
  // The edit and editor tables are emptied whole, but the host and input tables entry by entry,
  // which leaves their other hooks in place. A hook newly installed in those two needs its own
  // line here.
  g_pageModelHooks.edit = {};
  TPageEngineHooks& h = PageEngineHooks();
  h.host.editSetCaret = nullptr;
  h.host.editChanged = nullptr;
  h.host.editResetPosition = nullptr;
  h.input.editLoseFocus = nullptr;
  h.input.pointInColorPanel = nullptr;
  h.editor = {};
}
