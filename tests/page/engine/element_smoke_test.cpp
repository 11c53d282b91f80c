// Smoke images with the real text engine (WenQuanYi Zen Hei): the element drawers put glyph
// ink where their texts belong.
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "page/engine/draw/element_draw.h"
#include "page/engine/draw/empty_data.h"
#include "page/engine/draw/list_draw.h"
#include "page/engine/draw_fixture.h"
#include "platform/qt_text_engine.h"

namespace {

class ElementSmokeTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // Comes after DrawTest::SetUp because that creates the fake text scope; the real engine has to
    // be the later one installed.
    InstallQtTextEngine();
    image = QImage(600, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
  }
  // Pixels inside r that are clearly darker than the white ground.
  int inkIn(const QRect& r) {
    int n = 0;
    // The comparison adds 1 or 0 per pixel. White has gray 255, so the ground never counts, and
    // neither do the faint edges of smoothed glyphs at 160 or above.
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += qGray(image.pixel(x, y)) < 160;
    return n;
  }
  QImage image;
};

TEST_F(ElementSmokeTest, ChartListAndPlacardTexts) {
  TDom* chart = add("c", "chart", nullptr, 0, 0, 600, 300);
  // A state and no series: the word is looked for in x 200 to 399, y 120 to 179, around the centre
  // (300, 150) of the 600 x 300 chart.
  chart->chartOption = R"({"title":"收支趋势","state":"pending"})";
  TDom* lst = add("l", "list", nullptr, 0, 300, 300, 40);
  lst->drawStyle.FList.itemHeight = 20, lst->drawStyle.FList.itemFontSize = 14;
  lst->drawStyle.FList.itemBackgroundColor = kWhite, lst->drawStyle.FList.itemFontColor = 0xFF000000u;
  lst->drawStyle.FBackgroundColor = kWhite;
  PTListItemInfoList list =
      ListItemManager().updateListItem(lst->asListKey(), R"([{"id":1,"text":"银行存款"}])", 0, "", "", "");
  // The 0 is the position of the only item, not its id, which is 1.
  list->show.Add(0);
  {
    QPainter p(&image);
    drawLabelChart(*page, chart, &image, &p, 0, 0);
    drawLabelList(*page, lst, &image, &p, 0, 0);
    drawEmptyDataPlacard(&p, TRectF{300, 300, 600, 400}, "暂无凭证", 1);
  }
  EXPECT_GT(inkIn(QRect(15, 1, 120, 40)), 20) << "the title";
  EXPECT_GT(inkIn(QRect(200, 120, 200, 60)), 0) << "the state word";
  EXPECT_GT(inkIn(QRect(0, 300, 80, 20)), 20) << "the row text";
  // The single row is 20 high and starts at y 300, so the list's remaining band, y 320 to 339, has
  // to stay white.
  EXPECT_EQ(inkIn(QRect(0, 320, 300, 20)), 0) << "no second row";
  // Written only when the variable names a folder, so ordinary runs leave no file. EXPECT checks
  // do not stop the test, so a failing run still saves its image.
  if (const char* dir = std::getenv("QH_SMOKE_IMAGES")) image.save(QString(dir) + "/element_smoke.png");
}

TEST_F(ElementSmokeTest, BarAndRingCardsAndATimeline) {
  TDom* bar = add("b", "chart", nullptr, 0, 0, 300, 260);
  // The data mixes a value below zero with 15000 beside 2 and 4, so the drawer meets both a
  // negative bar and very uneven heights.
  bar->chartOption = R"({"type":"bar","title":"凭证数","categories":["1月","2月","3月"],
      "series":[{"name":"收入","data":[3,5,-2]},{"name":"支出","data":[15000,2,4]}],"caption":"单位:张"})";
  TDom* ring = add("r", "chart", nullptr, 300, 0, 300, 260);
  ring->chartOption = R"({"type":"ring","title":"状态","series":[{"data":[{"name":"已审","value":25},
      {"name":"未审","value":75}]}]})";
  TDom* tl = add("t", "timeline", nullptr, 0, 260, 600, 140);
  tl->drawStyle.FList.itemHeight = 100;
  tl->drawStyle.FBackgroundColor = kWhite;
  PTListItemInfoList list = ListItemManager().updateListItem(
      tl->asListKey(),
      R"([{"id":1,"title":"反馈标题","status_text":"已回复","kind_text":"建议","body":"正文","reply":"回复"}])", 0, "",
      "", "");
  list->show.Add(0);
  {
    QPainter p(&image);
    drawLabelChart(*page, bar, &image, &p, 0, 0);
    drawLabelChart(*page, ring, &image, &p, 0, 0);
    drawLabelTimeline(*page, tl, &image, &p, 0, 0);
  }
  EXPECT_GT(inkIn(QRect(15, 1, 60, 40)), 20) << "the bar card's title";
  EXPECT_GT(inkIn(QRect(36, 260, 200, 20)), 20) << "the timeline title";
  if (const char* dir = std::getenv("QH_SMOKE_IMAGES")) image.save(QString(dir) + "/charts_smoke.png");
}

}  // namespace
