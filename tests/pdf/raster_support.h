#pragma once
// Raster surfaces for the PDF tests: the recording fake (support/pdf_recording.h) and a
// suite base that runs the Qt surface under a QGuiApplication.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_raster.h"
#include "support/pdf_recording.h"

class QGuiApplication;

class QtSurfaceSuite : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 private:
  static QGuiApplication* FApp;
};
