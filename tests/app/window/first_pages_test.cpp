// The first page on screen: the main window started without a server draws the placeholder
// page into its surface. Structural checks on the grabbed surface, never a pixel golden.
#include <QImage>

#include <functional>

#include "page/engine/engine_hooks.h"
#include "page/engine/engine_install.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "page/model/record_pools.h"
#include "platform/font_ico_pictures.h"
#include "platform/qt_text_engine.h"
#include "platform/work_surface.h"
#include "runtime/settings.h"
#include "window_fixture.h"

namespace {

// The element of the snapshot whose own text is text; null when none.
TDom findByText(const TDom& from, const std::string& text, int depth = 0) {
  if (from.notNull() && from.getHtmlText(true) == text) return from;
  if (depth > 32) return {};
  for (const TDom& child : g_domTree.childDomsInSnapshot(from.base.ID)) {
    TDom found = findByText(child, text, depth + 1);
    if (found.notNull()) return found;
  }
  return {};
}

bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Some pixel inside the box has (about) the colour.
bool boxHolds(const QImage& image, const TDomStyleArea& box, QRgb color) {
  for (int y = int(box.top); y < int(box.top + box.height) && y < image.height(); ++y)
    for (int x = int(box.left); x < int(box.left + box.width) && x < image.width(); ++x)
      if (x >= 0 && y >= 0 && near(image.pixel(x, y), color, 24)) return true;
  return false;
}

class FirstPagesTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // What the program entry sets up before its window.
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

TEST_F(FirstPagesTest, WithoutAServerThePlaceholderPageIsDrawn) {
  WriteEndpointFile("127.0.0.1", 1);  // port 1 refuses
  TMainWindowServices services = DefaultMainWindowServices();
  services.createWinClient = nullptr;
  services.showMessage = [](QWidget*, const std::string&) {};
  auto form = std::make_unique<TForm1>(services);
  ASSERT_TRUE(form->StartUp());

  const char* texts[] = {"欢迎使用青禾簿", "当前未连接到服务器，请先检查你的网络", "网络畅通后，将自动正常进入软件"};
  const QRgb colors[] = {qRgb(0x33, 0x33, 0x33), qRgb(0x66, 0x66, 0x66), qRgb(204, 153, 0)};
  const auto drawn = [&] {
    if (findByText(g_domTree.snapshotRoot(), texts[2]).isNull()) return false;
    const QImage& image = form->workSurface()->surfaceImage();
    return !image.isNull() && boxHolds(image, findByText(g_domTree.snapshotRoot(), texts[0]).drawStyle.FShowArea,
                                       colors[0]);
  };
  ASSERT_TRUE(PumpUntil(drawn, 20000)) << "the placeholder page was never drawn";
  const QImage image = form->workSurface()->surfaceImage().convertToFormat(QImage::Format_ARGB32);
  for (int i = 0; i < 3; ++i) {
    const TDom dom = findByText(g_domTree.snapshotRoot(), texts[i]);
    ASSERT_TRUE(dom.notNull()) << texts[i];
    const TDomStyleArea& box = dom.drawStyle.FShowArea;
    EXPECT_GT(box.width, 0) << texts[i];
    EXPECT_GT(box.height, 0) << texts[i];
    EXPECT_GE(box.left, 0) << texts[i];
    EXPECT_GE(box.top, 0) << texts[i];
    EXPECT_LE(box.left + box.width, image.width()) << texts[i];
    EXPECT_LE(box.top + box.height, image.height()) << texts[i];
    EXPECT_TRUE(boxHolds(image, box, colors[i])) << texts[i];
    // The page background around the text's line.
    EXPECT_TRUE(near(image.pixel(int(box.left) - 3, int(box.top + box.height / 2)), qRgb(255, 255, 255), 8))
        << texts[i];
  }
  form.reset();
}

}  // namespace
