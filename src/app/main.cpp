// The program entry: the console log, the application object, the main window (whose
// creation is the start-up of the whole client) and its event loop; then the window's
// destruction (the shut-down) while the application still lives, and the log last.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/console/console_log.h"
#include "app/window/close_signals.h"
#include "app/window/js_edit_form.h"
#include "app/window/main_window.h"
#include "app/window/main_window_services.h"
#include "balance/begin_draft.h"
#include "balance/ac_balance.h"
#include "balance/begin_text.h"
#include "import/import_install.h"
#include "page/engine/engine_install.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/record_pools.h"
#include "pdf/pdf_raster.h"
#include "platform/font_ico_pictures.h"
#include "platform/main_thread_bridge.h"
#include "platform/qt_raster_surface.h"
#include "platform/qt_text_engine.h"
#include "report/driver/report_install.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "builtins/builtins.h"
#include "sheet/draw/excel_painter.h"
#include "sheet/grid/excel_manager.h"
#include "sheet/model/cell_pool.h"
#include "voucher/document_base.h"

namespace {

bool hasText(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Qt aborts without a display; say what is missing instead.
bool displayAvailable() {
  return hasText("QT_QPA_PLATFORM") || hasText("DISPLAY") || hasText("WAYLAND_DISPLAY");
}

}  // namespace

int main(int, char** argv) {
  if (!displayAvailable()) {
    std::fprintf(stderr, "青禾簿 needs a display: set DISPLAY (X11) or WAYLAND_DISPLAY, or QT_QPA_PLATFORM\n");
    return 1;
  }
  SetMainThread();
  CreateConsoleLogBuffer();
  InitCanvasTextSafe();
  SetUpCellPool();
  installExcelHooks();  // the grids reach pages through the page model; the manager comes with the host
  installReportCalc();  // the cache's report loader, the grids' report objects and the cache's grid lookup
  installExcelDrawing();
  SetUpDocumentPool();
  CreateAcBeginDraft();
  CreateAcBalance();
  InstallBeginNewATextHook();  // the cache stages opening balances from the draft's "~2" text
  InitAtferEventList();  // the draw thread's deferred commands
  // Before the socket client exists: the page-call pushes, the cache's current page and the
  // display lists reach the page engine.
  installPageEngineHooks();
  registerScriptBuiltins();
  installImportHooks();  // after the general built-ins, which leave the import's ids alone
  int status = 0;
  {
    // The program reads no command-line arguments, and hands Qt none.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    InstallMainThreadBridge();
    // Services that draw with Qt, installed once the application exists.
    SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
    InstallQtTextEngine();
    InitFontIcoPictures();
    {
      auto form = std::make_unique<TForm1>(DefaultMainWindowServices());
      // The script action editor, hidden until the script built-in that opens it shows it.
      auto jsEdit = std::make_unique<TFrmJsEdit>();
      TCloseOnSignals closeOnSignals(form.get());
      if (!form->StartUp())
        status = 1;
      else if (!form->CloseRequestedDuringStartUp())
        status = app.exec();
    }
    SetPdfRasterSurfaceFactory(nullptr);
    RemoveMainThreadBridge();
  }
  FinalizeAtferEventList();
  FreeAcBalance();
  FreeAcBeginDraft();
  TearDownDocumentPool();
  TearDownCellPool();
  FinalizeCanvasTextSafe();
  LogShutdown();
  ReleaseConsoleLogBuffer();
  return status;
}
