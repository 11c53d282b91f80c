/*
 * Runs one Qt application per suite and installs the Qt surface factory, which is cleared before
 * the application is deleted.
 */
#include "raster_support.h"

#include <QGuiApplication>

#include "platform/qt_raster_surface.h"

QGuiApplication* QtSurfaceSuite::FApp = nullptr;

void QtSurfaceSuite::SetUpTestSuite() {
  // QGuiApplication keeps referring to argc and argv, so they must outlive this call.
  static int argc = 1;
  static char arg0[] = "test_pdf";
  static char* argv[] = {arg0, nullptr};
  FApp = new QGuiApplication(argc, argv);
  SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
}

void QtSurfaceSuite::TearDownTestSuite() {
  SetPdfRasterSurfaceFactory(nullptr);
  delete FApp;
  FApp = nullptr;
}
