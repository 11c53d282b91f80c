// Timelines (rows, texts, empty picture, box and thumb regions), QR codes (side, decoded
// symbol, failures and their log lines) and pictures from the resource folder (names that
// would leave it are refused).
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "net/net_paths.h"
#include "net/resource_cache.h"
#include "page/engine/draw/element_draw.h"
#include "page/engine/draw_fixture.h"
#include "support/temp_dir.h"

namespace {

// Draws single elements into an in-memory picture and checks three results: the recorded text
// calls, the registered pointer regions and the pixels. Derived fixtures must call this SetUp
// first, since it creates the picture that paint() draws on.
class ElementDrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    followPointer();
    image = QImage(300, 400, QImage::Format_ARGB32_Premultiplied);
  }
  using TDrawer = void (*)(TWebHtml&, TDom*, QImage*, QPainter*, float, float);
  // Wipes regions, recorded texts and pixels before drawing, so what a test reads afterwards stems
  // from the last call alone. Log lines are not cleared, which lets tests draw twice and count
  // them. updateVcl set to false draws without registering regions.
  std::vector<TFakeTextCall> paint(TDrawer drawer, TDom* d, bool updateVcl = true) {
    resetRegions();
    text->engine().clearCalls();
    image.fill(Qt::transparent);
    page->FupdateVclInThisDraw = updateVcl;
    QPainter p(&image);
    drawer(*page, d, &image, &p, 0, 0);
    return text->engine().renders();
  }
  // The smallest rectangle holding every non-transparent pixel.
  QRect inked() {
    // Starts as a null rectangle, which the union ignores, so an empty picture gives back a null
    // rectangle.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y))) r |= QRect(x, y, 1, 1);
    return r;
  }
  QImage image;
};

// ---- timeline ----

class TimelineDrawTest : public ElementDrawTest {
 protected:
  // The item height of 40 is chosen below 48 so that rows fall back to 96. The white background
  // gives the pixel tests a known color.
  void SetUp() override {
    ElementDrawTest::SetUp();
    tl = add("tl", "timeline", nullptr, 10, 10, 150, 300);
    tl->drawStyle.FList.itemHeight = 40;
    tl->drawStyle.FBackgroundColor = kWhite;
  }
  // Joins the objects into a JSON array, builds the list under the timeline's own key, and then
  // enters every index into show in order, so that all rows count as visible.
  PTListItemInfoList rows(const std::vector<std::string>& objects) {
    std::string json = "[";
    for (size_t i = 0; i < objects.size(); ++i) json += (i ? "," : "") + objects[i];
    PTListItemInfoList list = ListItemManager().updateListItem(tl->asListKey(), json + "]", 0, "", "", "");
    for (int i = 0; i < list->list.Count(); ++i) list->show.Add(i);
    return list;
  }
  TDom* tl;
};

// Row one has every text, but its reply gives way to the detail. Row two has no title, so the time
// becomes the heading at 96, with the body 40 below and the reply, for want of a detail, 60 below.
// Row three has only its plain text, used both as heading at 192 and as second line at 212.
TEST_F(TimelineDrawTest, RowTextsTheirFallbacksAndRowHeight) {
  PTListItemInfoList list = rows({
      R"({"id":1,"title":"T1","status_text":"S1","kind_text":"K1","body":"B1","detail":"D1","reply":"R1"})",
      R"({"id":2,"time":"10:30","body":"B2","reply":"R2"})",
      R"({"id":3})",
  });
  // The third object carries no texts at all, so the fallback is put directly into the item.
  list->itemByIndex(2)->text = "plain";
  const std::vector<TFakeTextCall> r = paint(drawLabelTimeline, tl);
  std::vector<std::string> seen;
  for (const TFakeTextCall& c : r)
    seen.push_back(c.lines.at(0).text + "@" + std::to_string(int(c.settings.topLeft.Y)) + "/" +
                   std::to_string(int(c.settings.font.size)) + (c.settings.font.bold ? "b" : ""));
  // Rows of 96 (an item height below 48), texts in the timeline's own bitmap.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"T1@0/13b", "S1@0/12", "K1  T1@20/12", "B1@40/12", "D1@60/12", "10:30@96/13b",
                                      "B2@136/12", "R2@156/12", "plain@192/13b", "plain@212/12"}));
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[1].settings.hAlign, ta_trailing) << "the status sits at the right";
  // Text positions count from the timeline's left edge, so the status box starts at 64. The pixel
  // checks below use the page picture and add the timeline's offset of 10.
  EXPECT_FLOAT_EQ(r[1].settings.topLeft.X, 150 - 86);
  const QRgb rail = px(image, 10 + 18, 10 + 50);
  EXPECT_TRUE(qRed(rail) < 250 && qRed(rail) == qGreen(rail) && qGreen(rail) == qBlue(rail)) << "the grey rail";
  // The second row begins at 96, and the dot's inside is probed 9 further down.
  EXPECT_EQ(px(image, 10 + 18, 10 + 96 + 9), kWhite) << "inside the dot";
  EXPECT_EQ(regionIDs(), (std::vector<std::string>{"tl_timelineitem_box"}));
}

// Begins drawing at row index 4, so t5 sits exactly at the top; the scroll offset of 330 moves the
// thumb but does not shift the rows by a fraction.
TEST_F(TimelineDrawTest, BoxAndThumbRegionsScrollByWholeRows) {
  std::vector<std::string> objects;
  for (int i = 1; i <= 10; ++i)
    objects.push_back("{\"id\":" + std::to_string(i) + ",\"title\":\"t" + std::to_string(i) + "\"}");
  rows(objects);
  tl->base.FScrollerInfo.FList_ShowBeginRow = 4;
  tl->base.FScrollerInfo.FList_ScorllerY = 330;
  paint(drawLabelTimeline, tl);
  EXPECT_EQ(regionIDs(), (std::vector<std::string>{"tl_timelineitem_box"})) << "no thumb while not active";
  // The thumb is registered only while the pointer is over the timeline.
  hover(50, 50);
  const std::vector<TFakeTextCall> r = paint(drawLabelTimeline, tl);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].lines.at(0).text, "t5");
  EXPECT_FLOAT_EQ(r[0].settings.topLeft.Y, 0);
  const THtmlVcl box = region("tl_timelineitem_box"), thumb = region("tl_timelineitem_scroller_div");
  EXPECT_EQ(box.vclClassify, hvc_list_pickerbox);
  EXPECT_EQ((std::vector<float>{box.area.left, box.area.top, box.area.width, box.area.height}),
            (std::vector<float>{10, 10, 150, 300}));
  // 960 of content in 300: thumb 93.75, halfway through the 660 of scroll.
  EXPECT_EQ(thumb.vclClassify, hvc_list_scroller);
  EXPECT_FLOAT_EQ(thumb.area.left, 10 + 140);
  // The thumb has 300 - 93.75 = 206.25 to travel, and half of that is 103.125. It is inset by 2 at
  // both ends, which leaves a height of 89.75.
  EXPECT_FLOAT_EQ(thumb.area.top, 10 + 103.125f + 2);
  EXPECT_FLOAT_EQ(thumb.area.height, 89.75f);
  // Packs the expected scroll offset, range and travel with the same function, so the test does
  // not depend on the format of the packed value.
  THtmlVcl values;
  values.setVclScrollerValues(330, 660, 300 - 93.75f);
  EXPECT_EQ(thumb.value, values.value);
  paint(drawLabelTimeline, tl, false);
  EXPECT_TRUE(regionIDs().empty());
}

// Without rows the timeline shows a picture and the trimmed text of its empty-text style.
TEST_F(TimelineDrawTest, EmptyTimelineAndItsLogLine) {
  tl->addCurStyle("empty-text", "  暂无反馈 ");
  const std::vector<TFakeTextCall> r = paint(drawLabelTimeline, tl);
  paint(drawLabelTimeline, tl);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].lines.at(0).text, "暂无反馈");
  // The picture and text form a block 118 high, centred in 300: 10 + 91 = 101, which puts the text
  // at 197.
  const int oy = 10 + (300 - 118) / 2;
  EXPECT_FLOAT_EQ(r[0].settings.topLeft.Y, float(oy + 96));
  EXPECT_FLOAT_EQ(r[0].settings.maxWidth, 150 - 16 - 16);
  EXPECT_TRUE(anyInk(image, QRect(10 + 5 + 71, oy + 10, 54, 57))) << "the empty picture";
  const std::string line = "drawLabelTimeline id=tl empty=True area=10,10 150x300 key=" + tl->asListKey();
  EXPECT_EQ(logOn("意见反馈"), std::vector<std::string>{line}) << "logged once while it does not change";
}

// A timeline without any size takes it from the popup it is in: 300 - 24 = 276 wide and 400 - 96 =
// 304 high. The result is stored on the element, and the border is set to 0 there as well.
TEST_F(TimelineDrawTest, ZeroBoxFallsBackToTheChildPopBox) {
  tl->drawStyle.FShowArea.width = tl->drawStyle.FShowArea.height = 0;
  tl->drawStyle.FWorkArea.width = tl->drawStyle.FWorkArea.height = 0;
  page->FIsChildPopBoxHtml = true;
  page->FChildPopBoxWidth = 300, page->FChildPopBoxHeight = 400;
  tl->drawStyle.FBorder.top.Width = 2;
  paint(drawLabelTimeline, tl);
  EXPECT_EQ(region("tl_timelineitem_box").area.width, 276);
  EXPECT_EQ(region("tl_timelineitem_box").area.height, 304);
  EXPECT_EQ(tl->drawStyle.FShowArea.width, 276) << "written back";
  EXPECT_EQ(tl->drawStyle.FBorder.top.Width, 0) << "drawn without a border";
}

// ---- QR codes ----

class QrDrawTest : public ElementDrawTest {
 protected:
  void SetUp() override {
    ElementDrawTest::SetUp();
    qr = add("login_qr_box", "qr", nullptr, 100, 100, 60, 60);
    qr->drawStyle.FFont.size = 12;
  }
  TDom* qr;
};

// The side is the smaller of width and height, or the font size if that is larger, and anything
// below 80 becomes 200. The square is centred on the work area even when it is bigger: a 60 box at
// 100 has its centre at 130, so a side of 200 starts at 30.
TEST_F(QrDrawTest, SideRuleAndCentring) {
  struct Case {
    float w, h, font;
    QRect square;
  };
  const std::vector<Case> cases = {
      {60, 60, 12, QRect(30, 30, 200, 200)},   // below 80: 200
      {300, 250, 12, QRect(25, 0, 250, 250)},  // the smaller side, centred
      {60, 60, 90, QRect(85, 85, 90, 90)},     // the font size when larger
  };
  qr->drawStyle.qr_code = "https://example.invalid/login?code=42";
  for (const Case& c : cases) {
    qr->drawStyle.FWorkArea.left = qr->drawStyle.FWorkArea.top = 100;
    qr->drawStyle.FWorkArea.width = c.w, qr->drawStyle.FWorkArea.height = c.h;
    // The large box moves to the corner because at 100 it would run past the edge of the 300 wide
    // picture.
    if (c.w == 300) qr->drawStyle.FWorkArea.left = qr->drawStyle.FWorkArea.top = 0;
    qr->drawStyle.FFont.size = c.font;
    paint(drawLabelQr, qr);
    EXPECT_EQ(inked(), c.square) << c.w << "x" << c.h;
  }
}

// Reads the drawn code back with an external decoder, so it checks the symbol itself and not just
// its size. The test is skipped where the tool is not installed.
TEST_F(QrDrawTest, TheDrawnSymbolDecodes) {
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg is not installed";
  const std::string payload = "qhlogin:7f3a9c-2024-login";
  qr->drawStyle.qr_code = payload;
  paint(drawLabelQr, qr);
  // The drawing lies on a transparent picture, so it is copied onto white first to give the
  // decoder a light surround.
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  {
    // The inner block ends this painter before the picture is saved.
    QPainter p(&flat);
    p.drawImage(0, 0, image);
  }
  TTempDir dir;
  const std::string file = dir.file("qr.png");
  ASSERT_TRUE(flat.save(QString::fromStdString(file), "PNG"));
  std::string out;
  if (FILE* pipe = popen(("zbarimg --raw -q '" + file + "' 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  EXPECT_EQ(out, payload);
  EXPECT_EQ(logOn("login_qr"),
            (std::vector<std::string>{"drawLabelQr ok id=login_qr_box qrLen=" + std::to_string(payload.size()) +
                                      " size=200 font=12 work=60x60 qr=" + payload}));
}

// Covers a text too long to encode and an empty one. Both put a message in place of the code, but
// a failure is logged on every draw, while the empty state is logged again only when its line
// would differ.
TEST_F(QrDrawTest, FailuresAndEmptyTextsAndTheirLogLines) {
  qr->drawStyle.qr_code = std::string(5000, '7');
  std::vector<TFakeTextCall> r = paint(drawLabelQr, qr);
  paint(drawLabelQr, qr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].lines.at(0).text, "二维码绘制失败");
  EXPECT_EQ(r[0].settings.hAlign, ta_center);
  EXPECT_FLOAT_EQ(r[0].settings.maxWidth, 200);
  std::vector<std::string> lines = logOn("login_qr");
  ASSERT_EQ(lines.size(), 2u) << "every time";
  EXPECT_EQ(lines[0].rfind("drawLabelQr 绘制失败 id=login_qr_box err=", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" qrLen=5000 qr=" + std::string(160, '7')), std::string::npos);
  // The character before the last 160 is the equals sign, which proves that the 5000 digits were
  // cut to exactly 160.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 161), "=" + std::string(160, '7'));

  qr->drawStyle.qr_code.clear();
  qr->drawStyle.FDisplay = "flex";
  r = paint(drawLabelQr, qr);
  paint(drawLabelQr, qr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].lines.at(0).text, "二维码更新中...");
  EXPECT_FLOAT_EQ(r[0].settings.topLeft.Y, 110);
  // The font size is part of the logged line, so changing it is enough to bring a second one.
  qr->drawStyle.FFont.size = 14;
  paint(drawLabelQr, qr);
  lines = logOn("login_qr");
  // Skips the two failure lines from the first half of the test.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"drawLabelQr 空码 id=login_qr_box font=12 work=60x60 display=flex",
                                      "drawLabelQr 空码 id=login_qr_box font=14 work=60x60 display=flex"}))
      << "only when the key changes";
}

// ---- pictures ----

class PictureDrawTest : public ElementDrawTest {
 protected:
  // The resource cache is global, so it is cleared before and after each test; otherwise a request
  // made by one test would show up in the next.
  void SetUp() override {
    ElementDrawTest::SetUp();
    resetResourceCacheForTest();
    pic = add("pic", "img", nullptr, 20, 20, 40, 30);
  }
  void TearDown() override {
    resetResourceCacheForTest();
    ElementDrawTest::TearDown();
  }
  // Stores a small solid red PNG below the file folder of the net data, creating missing
  // directories. A failed save ends only this helper, and the test goes on to fail at its pixel
  // check.
  void putPicture(const std::string& relative) {
    const std::string path = netDataFolder() + "file/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(path), "PNG"));
  }
  TTempWorkspace workspace;
  TDom* pic;
};

TEST_F(PictureDrawTest, PicturesComeFromTheResourceFolder) {
  putPicture("pics/a.png");
  for (const std::string url : {"pics/a.png", "/pics/a.png"}) {
    pic->drawStyle.url = url;
    paint(drawLabelImg, pic);
    // The centre of the 40 by 30 box at 20,20. The next check looks one pixel left of the box,
    // where nothing may be drawn.
    EXPECT_EQ(px(image, 40, 35), kRed) << url << ": a leading / stays inside the folder";
    EXPECT_EQ(qAlpha(px(image, 19, 35)), 0);
  }
  pic->drawStyle.url = "pics/missing.png";
  paint(drawLabelImg, pic);
  EXPECT_FALSE(anyInk(image, image.rect()));
  TDownWebFileMessage entry;
  // The table stores names with backslashes, so the lookup has to use them although the URL was
  // written with a slash.
  EXPECT_TRUE(copyResourceEntry("pics\\missing.png", entry)) << "a missing file is asked for";
}

// An ordinary missing file enters the request table, as the test above shows, so an empty table is
// what tells refusal from a mere failure to find the picture.
TEST_F(PictureDrawTest, NamesLeavingTheFolderAreRefused) {
  putPicture("x.png");
  for (const std::string url : {"../x.png", "pics/../../x.png", "C:/x.png"}) {
    for (TDrawer drawer : {TDrawer(drawLabelImg), TDrawer(drawLabelImageView)}) {
      pic->drawStyle.url = url;
      // The two drawers take the name from different fields, so both are filled and the loop can
      // treat them alike.
      pic->FImages = {url};
      paint(drawer, pic);
      paint(drawer, pic);
      EXPECT_FALSE(anyInk(image, image.rect())) << url;
    }
  }
  EXPECT_TRUE(copyResourceTable().empty()) << "nothing requested";
  const std::vector<std::string> lines = logOn("文件下载");
  // Three names, two drawers and two draws make twelve attempts, yet a name is reported just once.
  ASSERT_EQ(lines.size(), 3u) << "one line per name";
  EXPECT_NE(lines[0].find("..\\x.png"), std::string::npos) << lines[0];
}

// Only the first of the two frames exists on disk, so the view shows both a finished picture and
// one still to be downloaded.
TEST_F(PictureDrawTest, ImageViewFramesAndTheirStates) {
  putPicture("v/1.png");
  TDom* view = add("view", "imageview", nullptr, 20, 20, 40, 30);
  view->FImages = {"v/1.png", "v/2.png"};
  // Lies beyond the two frames, so the draw has to start over at 0 before it picks a picture.
  view->FImageIndex = 5;
  paint(drawLabelImageView, view);
  EXPECT_EQ(view->FImageIndex, 0) << "past the last frame starts again at 0";
  EXPECT_EQ(view->FImageLastTick, TickCount64());
  EXPECT_EQ(px(image, 40, 35), kRed);
  view->FImageIndex = 1;
  paint(drawLabelImageView, view);
  paint(drawLabelImageView, view);
  EXPECT_FALSE(anyInk(image, image.rect())) << "a frame not yet downloaded draws nothing";
  const std::vector<std::string> lines = logOn("文件下载");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "imageview[view]需要下载v/1.png");
  EXPECT_EQ(lines.back(), "imageview[view]正在下载v/2.png") << "logged on every draw while it downloads";
}

}  // namespace
