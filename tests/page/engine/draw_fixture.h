#pragma once
// Drawing tests of the page: the engine fixture plus the hit-region registry, the bitmap
// pool, the icon pictures, a surface of a chosen size and the fake text engine reading real
// painters (size 16: 8 px per Latin character, lines 20 high). Live elements are added by
// hand with their areas set.
#include <QColor>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "page/engine/engine_fixture.h"
#include "page/engine/tip_cache.h"
#include "page/model/html_vcls.h"
#include "platform/dom_cache.h"
#include "runtime/clock.h"
#include "support/fake_text_engine.h"

class DrawTest : public EngineTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A live element under parent (the root when null) with its show and work area.
  TDom* add(const std::string& id, const std::string& tag, TDom* parent, float left, float top, float width,
            float height);
  // A frame of the current page drawn by Draw into `frame`.
  void drawFrame(bool updateVcl = true);
  // The element tree alone drawn into a fresh transparent image of the surface's size.
  QImage drawTree(bool updateVcl = true);
  // The regions recorded by the frame (the background list), by id; empty region if none.
  THtmlVcl region(const std::string& id);
  std::vector<std::string> regionIDs();
  // Starts a frame's region recording: background list emptied, write list unset.
  void resetRegions();
  // Lets the page model read the pointer from mouseX / mouseY.
  void followPointer();
  // Records the frame's regions into the input list and moves the pointer over (x, y).
  void hover(float x, float y);
  TDomCacheDraw* entry(const std::string& key) { return page->findDC(key); }

  static QRgb px(const QImage& image, int x, int y) { return image.pixel(x, y); }
  // Whether any pixel inside the rectangle differs from fully transparent.
  static bool anyInk(const QImage& image, const QRect& r);

  std::shared_ptr<TWebHtml> page;
  QImage frame;
  float surfaceW = 200, surfaceH = 150;
  float mouseX = -1, mouseY = -1;  // off the page until hover()
  std::unique_ptr<TFakeTextScope> text;
  std::unique_ptr<TFakeClock> fakeClock;
};

// A grid that records its draws: its hit box is (3, 4, 50, 60); cells up to row and
// column 3 are visible, each 20 wide and 10 high at (column x 20, row x 10).
class TRecordingGrid : public TModelGrid {
 public:
  void draw(QPainter*, const std::string& domID, int32_t level) override {
    drawn.push_back(domID + "@" + std::to_string(level));
  }
  TDomStyleArea getVclBoxArea() override { return {3, 4, 50, 60, 0, 0}; }
  bool getCellScreenArea(int32_t row, int32_t col, TDomStyleArea& area) override {
    if (row > 3 || col > 3) return false;
    area = {float(col * 20), float(row * 10), 20, 10, 0, 0};
    return true;
  }
  std::vector<std::string> drawn;
};

// Colours as QRgb (alpha first) for pixel checks.
constexpr QRgb kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
