// The grids' colour panel on Qt: a TColorPanel over the page surface, hooked into the page
// host's pointer routing while open. Made, shown and freed on the main thread.
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "page/host/html_host.h"
#include "page/host/input/color_panel.h"
#include "page/host/input/color_panel_widget.h"
#include "platform/page_surface.h"
#include "platform/system_fonts.h"
#include "runtime/app_flags.h"
#include "sheet/draw/excel_painter.h"

namespace {

// Wraps one colour panel widget for the grid toolbar and passes its change and double-click events
// on to the callbacks held by the wrapper. The widget has a Qt parent that may destroy it first,
// so it sits in a QPointer, which turns null by itself, and calls on the widget test it
// beforehand. The factory below yields a panel when there is a page surface to carry it, and the
// install function hands that factory and the font list to the toolbar through two globals.
class TQtExcelColorPanel : public TExcelColorPanel {
 public:
  TQtExcelColorPanel(QWidget* parent, int32_t x, int32_t y, int32_t w, int32_t h) : FPanel(new TColorPanel(parent)) {
    FPanel->setVisible(false);
    FPanel->resize(w, h);
    FPanel->move(x, y);
    FPanel->OnChange = [this] {
      if (onChange) onChange();
    };
    FPanel->OnDblClick = [this] {
      if (onClick) onClick();
    };
  }
  ~TQtExcelColorPanel() override {
    if (!FPanel) return;
    // Unhooking comes while the widget still exists, so the page routing keeps no pointer to a
    // deleted panel. The two handlers capture this, so they are cleared as well: a panel left to
    // its window outlives the wrapper.
    unhookColorPanel(FPanel);
    FPanel->OnChange = nullptr;
    FPanel->OnDblClick = nullptr;
    // While the program closes the window takes its children down itself.
    if (!appClosing.load()) delete FPanel.data();
  }
  void place(int32_t x, int32_t y) override {
    if (FPanel) FPanel->move(x, y);
  }
  void setVisible(bool v) override {
    if (FPanel) FPanel->setVisible(v);
  }
  void bringToFront() override {
    if (FPanel) FPanel->raise();
  }
  std::string hint() override { return FHint; }
  void setHint(const std::string& hint) override { FHint = hint; }
  TAlphaColor color() override { return FPanel ? FPanel->color() : 0; }
  void setColor(TAlphaColor c) override {
    if (FPanel) FPanel->setColor(c);
  }
  void hook(std::function<void()> onPick) override {
    if (FPanel) hookColorPanel(FPanel, [onPick](QObject*) { if (onPick) onPick(); });
  }
  void unhook() override {
    if (FPanel) unhookColorPanel(FPanel);
  }
  QWidget* widget() const { return FPanel.data(); }

 private:
  QPointer<TColorPanel> FPanel;
  std::string FHint;
};

}  // namespace

std::unique_ptr<TExcelColorPanel> makeExcelColorPanel(int32_t x, int32_t y, int32_t w, int32_t h) {
  // A widget needs a full QApplication; under a plain core application, or with no page surface,
  // the caller gets null.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  THtml* html = g_html.load();
  QWidget* parent = html ? dynamic_cast<QWidget*>(html->surface()) : nullptr;
  if (!parent) return nullptr;
  return std::make_unique<TQtExcelColorPanel>(parent, x, y, w, h);
}

void installExcelToolbarSeams() {
  g_excelFontFamilies = [] { return GetSystemFontList(); };
  g_excelColorPanelFactory = makeExcelColorPanel;
}

void uninstallExcelToolbarSeams() {
  g_excelFontFamilies = nullptr;
  g_excelColorPanelFactory = nullptr;
}
