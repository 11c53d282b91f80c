#pragma once
// Window tests that draw real pages: what the program entry sets up before its window, and
// structural checks on the grabbed surface (never a pixel golden).
#include <QImage>

#include <cstdlib>

#include "page/engine/engine_hooks.h"
#include "page/engine/engine_install.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "page/model/value_types.h"
#include "platform/font_ico_pictures.h"
#include "platform/qt_text_engine.h"
#include "window_fixture.h"

inline bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Some pixel inside the box has (about) the colour.
inline bool boxHolds(const QImage& image, const TDomStyleArea& box, QRgb color) {
  for (int y = int(box.top); y < int(box.top + box.height) && y < image.height(); ++y)
    for (int x = int(box.left); x < int(box.left + box.width) && x < image.width(); ++x)
      if (x >= 0 && y >= 0 && near(image.pixel(x, y), color, 24)) return true;
  return false;
}

class PageWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    InitCanvasTextSafe();
    InitAtferEventList();
    installPageEngineHooks();
    InstallQtTextEngine();
    InitFontIcoPictures();
  }
  void TearDown() override {
    ResetPageEngineHooks();
    ResetPageModelHooks();
    FinalizeAtferEventList();
    FinalizeCanvasTextSafe();
    WindowTest::TearDown();
  }
};
