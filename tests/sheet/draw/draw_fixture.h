#pragma once
// Grids drawn with Qt onto offscreen images: the grid fixture's fake page host, the real
// text engine and font, the icon pictures, the page drawing cache and the installed drawing.
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "sheet/draw/excel_painter.h"

class GridDrawTest : public GridTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A grid "g1" of rows x cols shown at (left, top), w x h, on the current page.
  std::shared_ptr<TExcel> grid(int32_t rows, int32_t cols, float left = 10, float top = 20, float w = 400,
                               float h = 300, const std::string& id = "g1");
  // One draw cycle: the flags cleared, `between` (changes of the cycle), the commands, the
  // accounting, then the listed grids drawn in order onto one white page image.
  QImage frame(const std::function<void()>& between = {}, const std::vector<std::string>& ids = {"g1"});
  // Raises flags on the grid as a command of the cycle would.
  static void raise(TExcel& g, std::initializer_list<TStyleAccountStatus> flags);
  // The cell of the live table, made when missing.
  static TCell& cellAt(TExcel& g, int32_t row, int32_t col);
  // Regions of the grid's user list, as "id@left,top,width,height".
  static std::vector<std::string> regions(TExcel& g);

  int32_t pageW = 500, pageH = 400;
};

// Colours as 0xAARRGGBB.
TAlphaColor pixelAt(const QImage& img, int32_t x, int32_t y);
// The box of pixels within the area that differ from `background`; empty when none.
QRect inkBox(const QImage& img, const QRect& area, TAlphaColor background);
