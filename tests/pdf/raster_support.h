#pragma once
// Raster surfaces for the PDF tests: a recording fake that writes each primitive call
// as a line of text with its exact device numbers and counts the surfaces alive, and
// a suite base that runs the Qt surface under a QGuiApplication.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_raster.h"

class QGuiApplication;

struct TRecordingLog {
  std::vector<std::string> Calls;
  int Alive = 0, MaxAlive = 0, Made = 0;
  // Called before each surface is made, with the count made so far; may throw.
  std::function<void(int made)> BeforeCreate;
  // Calls whose text starts with prefix.
  std::vector<std::string> Starting(const std::string& prefix) const;
};

// Installs a factory of recording surfaces for the life of the object. Read-back
// gives a white bitmap of the surface's size.
class TRecordingSurfaces {
 public:
  TRecordingSurfaces();
  ~TRecordingSurfaces();
  TRecordingLog Log;
};

class QtSurfaceSuite : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 private:
  static QGuiApplication* FApp;
};
