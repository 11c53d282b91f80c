/*
 * Turns a grid description into an offscreen image that tests can measure pixel by pixel. The icon
 * pictures are set up once per suite, while the text engine, drawing cache and drawing are set up
 * for each test and taken down again with it. A test builds a grid, runs draw cycles on it through
 * the shared managers, and then reads pixels or the grid's region list.
 */
#include "draw_fixture.h"

#include <QPainter>

#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/font_ico.h"
#include "platform/dom_cache.h"
#include "platform/font_ico_pictures.h"
#include "platform/qt_text_engine.h"

void GridDrawTest::SetUpTestSuite() { InitFontIcoPictures(); }
void GridDrawTest::TearDownTestSuite() { FinalizeFontIco(); }

void GridDrawTest::SetUp() {
  GridTest::SetUp();
  InitCanvasTextSafe();
  InstallQtTextEngine();
  initDomCache();  // the pane dirty lists are its slots from here on
  installExcelDrawing();
}

void GridDrawTest::TearDown() {
  // The pages drop their grids while the drawing and the cache are still in place.
  for (auto& page : pages) page->freeAllExcel();
  uninstallExcelDrawing();
  freeDomCache();
  GridTest::TearDown();
  FinalizeCanvasTextSafe();
}

std::shared_ptr<TExcel> GridDrawTest::grid(int32_t rows, int32_t cols, float left, float top, float w, float h,
                                           const std::string& id) {
  if (!current) openPage("main.html");
  TDom* d = element(id, "excel", "", w, h);
  d->drawStyle.FShowArea.left = left;
  d->drawStyle.FShowArea.top = top;
  const auto g = bind(id, w, h);
  {
    TExcel::TLock l(*g);
    g->FGrid.initTable(1, rows, cols);
    g->FGrid.createSnapshot();
  }
  g_domTree.TakeSnapshot();
  return g;
}

QImage GridDrawTest::frame(const std::function<void()>& between, const std::vector<std::string>& ids) {
  ExcelManager()->InitExcelStyleAccount();
  if (between) between();
  // Draining before the accounting lets flags raised in `between` count in this same frame.
  drain();
  ExcelManager()->accountExcelStyleData();
  QImage img(pageW, pageH, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is returned.
    QPainter p(&img);
    for (const std::string& id : ids)
      if (const auto g = gridOf(id)) g->draw(&p, id);
  }
  ExcelManager()->accountAfter();
  return img;
}

void GridDrawTest::raise(TExcel& g, std::initializer_list<TStyleAccountStatus> flags) {
  g.FExcelStyle.b.accountStatus.add(StatusBits(flags));
}

TCell& GridDrawTest::cellAt(TExcel& g, int32_t row, int32_t col) {
  // Callers count from 1 and the table from 0, so A1 is cellAt(g, 1, 1) and becomes (0, 0).
  return *g.FGrid.getCellInMain(row - 1, col - 1, true);
}

std::vector<std::string> GridDrawTest::regions(TExcel& g) {
  std::vector<std::string> out;
  for (const THtmlVcl& v : g_vcllink.asArray(g.ExcelVclUserLink())) {
    const auto n = [](float f) { return std::to_string(int(f)); };
    out.push_back(v.ID + "@" + n(v.area.left) + "," + n(v.area.top) + "," + n(v.area.width) + "," + n(v.area.height));
  }
  return out;
}

TAlphaColor pixelAt(const QImage& img, int32_t x, int32_t y) { return TAlphaColor(img.pixel(x, y)); }

QRect inkBox(const QImage& img, const QRect& area, TAlphaColor background) {
  // A null QRect united with a pixel gives that pixel, so no ink leaves the box empty.
  QRect box;
  for (int32_t y = area.top(); y <= area.bottom(); ++y)
    for (int32_t x = area.left(); x <= area.right(); ++x)
      if (pixelAt(img, x, y) != background) box |= QRect(x, y, 1, 1);
  return box;
}
