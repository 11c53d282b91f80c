/*
 * Sets up the globals a drawing test needs, places elements in the global tree by hand and draws
 * them, either through the page's Draw or through the tree walk alone. Both drawing paths empty
 * the background region list first, so region() and regionIDs() answer for the latest frame.
 * hover() turns that list into the input list before it sends the pointer event, so a frame has to
 * be drawn before hovering.
 */
#include "page/engine/draw_fixture.h"

#include "page/model/font_ico.h"
#include "platform/font_ico_pictures.h"
#include "platform/qt_text_engine.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"

void DrawTest::SetUpTestSuite() { InitFontIcoPictures(); }
void DrawTest::TearDownTestSuite() { FinalizeFontIco(); }

void DrawTest::SetUp() {
  EngineTest::SetUp();
  fakeClock = std::make_unique<TFakeClock>();
  initHitRegions();
  initDomCache();
  text = std::make_unique<TFakeTextScope>();
  text->engine().fontOfCanvas = [](QPainter* p) { return TextFontOfPainter(p); };
  text->engine().fillOfCanvas = [](QPainter* p) { return FillColorOfPainter(p); };
  // Read at each call: a test that sets surfaceW from 200 to 180 gets the new width on its next
  // draw.
  g_pageModelHooks.surfaceWidth = [this] { return surfaceW; };
  g_pageModelHooks.surfaceHeight = [this] { return surfaceH; };
  appClosing = false;
  appDrawReady = true;
  page = newPage("draw.html");
  clearTrace();
}

void DrawTest::TearDown() {
  // SetUp leaves page and current sharing one object, so both are reset for it to go, while the
  // text scope, cache and regions still exist.
  page.reset();
  current.reset();
  text.reset();
  freeDomCache();
  freeHitRegions();
  appDrawReady = false;
  appClosing = false;
  fakeClock.reset();
  EngineTest::TearDown();
}

TDom* DrawTest::add(const std::string& id, const std::string& tag, TDom* parent, float left, float top, float width,
                    float height) {
  TDom* d = g_domTree.addChildNULLNode(parent ? parent->FTreeNodeIndex : g_domTree.rootNodeIndexB());
  d->base.ID = id;
  d->base.LabelName = tag;
  g_domTree.updateDict(d->FTreeNodeIndex);
  TDomStyleArea a;
  a.left = left, a.top = top, a.width = width, a.height = height;
  d->drawStyle.FShowArea = a;
  d->drawStyle.FWorkArea = a;
  d->drawStyle.FFullArea = a;
  d->drawStyle.FFont.size = 16;
  d->drawStyle.FFont.lineHeight = 20;
  return d;
}

void DrawTest::followPointer() {
  g_pageModelHooks.FMouseX = [this] { return mouseX; };
  g_pageModelHooks.FMouseY = [this] { return mouseY; };
}

void DrawTest::hover(float x, float y) {
  g_htmlVcls->updateNewUserVclList();
  mouseX = x, mouseY = y;
  g_htmlVcls->UserCallMouseOver(0, x, y);
}

void DrawTest::resetRegions() {
  g_htmlVcls->setVclWriteLink(0);
  g_vcllink.clearLink(g_htmlVcls->VclBackgroundUpdate());
}

void DrawTest::drawFrame(bool updateVcl) {
  resetRegions();
  page->Draw(&frame, updateVcl, 0);
}

QImage DrawTest::drawTree(bool updateVcl) {
  resetRegions();
  QImage image(int(surfaceW), int(surfaceH), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  page->FupdateVclInThisDraw = updateVcl;
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    page->drawDomWithTransform(nullptr, &image, &p, 0, 0, 0);
  }
  return image;
}

THtmlVcl DrawTest::region(const std::string& id) { return g_htmlVcls->getHtmlVclInBack(0, id); }

std::vector<std::string> DrawTest::regionIDs() {
  std::vector<std::string> ids;
  for (const THtmlVcl& v : g_vcllink.asArray(g_htmlVcls->VclBackgroundUpdate())) ids.push_back(v.ID);
  return ids;
}

bool DrawTest::anyInk(const QImage& image, const QRect& r) {
  // QRect's bottom() and right() are inclusive, hence <=: a height of 10 from y 0 scans 0 to 9.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return true;
  return false;
}
