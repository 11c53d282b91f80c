// The overlay layers: the alert box's layouts, regions and hover repaints (cached in draw
// slot 14), the toast stack sliding in, and the hover hint's size, flip and cache.
#include "page/engine/draw/overlay_layers.h"

#include <QImage>
#include <QPainter>

#include "page/engine/draw_fixture.h"
#include "page/model/common_enum.h"
#include "runtime/app_flags.h"

namespace {

constexpr QRgb kBackdrop = 0xFF102030u, kAccentPx = 0xFF409EFFu;

class OverlayTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    surfaceW = 800, surfaceH = 600;
    TPageEngineHooks& h = PageEngineHooks();
    h.overlayState.alert = [this](TAlertView& a) {
      a = alert;
      return true;
    };
    h.overlayState.accountStatus = [this] { return status; };
    h.overlayState.toasts = [this] { return toasts; };
    h.hostBitmaps.bmpList = [this](int32_t kind) { return kind == 7 ? &toastBmp : nullptr; };
    g_pageModelHooks.FMouseX = [this] { return mouseX; };
    g_pageModelHooks.FMouseY = [this] { return mouseY; };
    alert.enable = true;
    alert.text = "保存成功";
    alert.buttonOKShowText = "确定";
    alert.buttonOKFontColor = kRed, alert.buttonOKFontOverColor = kBlue;
    status = StatusBit(esas_alertShowHide);
  }
  using TLayer = void (*)(TWebHtml&, TDom*, QImage*, QPainter*, float, float);
  std::vector<TFakeTextCall> paint(TLayer layer) {
    resetRegions();
    text->engine().clearCalls();
    image = QImage(int(surfaceW), int(surfaceH), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgba(kBackdrop));
    {
      QPainter p(&image);
      layer(*page, nullptr, &image, &p, 0, 0);
    }
    return text->engine().renders();
  }
  std::string area(const std::string& id) {
    const THtmlVcl v = region(id);
    if (v.ID.empty()) return "";
    auto n = [](float f) { return std::to_string(int(f)); };
    return n(v.area.left) + "," + n(v.area.top) + "," + n(v.area.width) + "," + n(v.area.height);
  }
  void hoverRegion(const std::string& id, const std::string& owner, float x, float y) {
    resetRegions();
    THtmlVcl v;
    v.ID = id, v.domBase.ID = owner;
    v.area.left = 0, v.area.top = 0, v.area.width = surfaceW, v.area.height = surfaceH;
    g_htmlVcls->addOrEditVcl(v);
    g_htmlVcls->updateNewUserVclList();
    mouseX = x, mouseY = y;
    g_htmlVcls->UserCallMouseOver(0, x, y);
  }
  TAlertView alert;
  uint32_t status = 0;
  std::vector<TToastView> toasts;
  QImage toastBmp, image;
  float mouseX = 0, mouseY = 0;
};

// ---- alert ----

TEST_F(OverlayTest, AlertLayouts) {
  struct Case {
    std::string name;
    float surface;
    bool autoSize;
    std::string title, text, ok, cancel;
    std::string box, okArea, cancelArea;
    std::string firstLine;
    float lineTop, lineHeight;
  };
  const std::string cjk60 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "账";
    return s;
  }();
  const std::vector<Case> cases = {
      {"fixed", 800, false, "", "保存成功", "确定", "", "250,200,300,200", "250,340,300,60", "", "保存成功", 20, 100},
      {"fixed with title", 800, false, "提示", "保存成功", "确定", "取消|doCancel", "250,200,300,200", "250,340,150,60",
       "400,340,150,60", "保存成功", 60, 100},
      // wrapped at 260: lines of 18, 18, 18 and 6 characters, reported 252 + 14 wide
      {"auto on 300", 300, true, "", cjk60, "确定", "稍后", "2,186,296,228", "2,354,148,60", "150,354,148,60",
       cjk60.substr(0, 18 * 3), 20, 32},
      // wrapped at 560: two lines of 39 and 21
      {"auto on 2000", 2000, true, "", cjk60, "确定", "", "705,218,590,164", "705,322,590,60", "",
       cjk60.substr(0, 39 * 3), 20, 32},
      // captions wider than the text widen the box and keep their widths
      {"wide buttons", 800, true, "", "好", "我知道了并且同意", "暂时不要再提醒我|x", "240,234,320,132",
       "240,306,160,60", "400,306,160,60", "好", 20, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    surfaceW = c.surface;
    alert.auto_box_size = c.autoSize;
    alert.title = c.title, alert.text = c.text;
    alert.buttonOKShowText = c.ok, alert.buttonCancelClick = c.cancel;
    const std::vector<TFakeTextCall> r = paint(drawAlert);
    EXPECT_EQ(area("alertbox"), c.box);
    EXPECT_EQ(area("alert_ok"), c.okArea);
    EXPECT_EQ(area("alert_cancel"), c.cancelArea);
    std::vector<std::string> texts;
    for (const TFakeTextCall& call : r) texts.push_back(call.settings.text);
    const size_t body = c.title.empty() ? 0 : 1;
    ASSERT_GT(r.size(), body);
    EXPECT_EQ(r[body].lines.at(0).text, c.firstLine);
    EXPECT_FLOAT_EQ(r[body].settings.topLeft.Y, c.lineTop);
    EXPECT_FLOAT_EQ(r[body].settings.maxHeight, c.lineHeight);
    const std::string cancelCaption = c.cancel.substr(0, c.cancel.find('|'));
    EXPECT_EQ(texts.back(), c.cancel.empty() ? c.ok : cancelCaption) << "the cancel caption before the \"|\"";
  }
  EXPECT_EQ(region("alertbox").domBase.ID, g_domTree.rootB()->base.ID);
  EXPECT_EQ(region("alertbox").vclClassify, hvc_alert);
  EXPECT_EQ(region("alert_ok").vclClassify, hvc_alert_button);
}

TEST_F(OverlayTest, AlertPixelsTitleBandAndDivider) {
  alert.title = "提示";
  alert.buttonCancelClick = "取消|x";
  paint(drawAlert);
  EXPECT_EQ(px(image, 250 + 200, 200 + 20), kAccentPx) << "the title band";
  EXPECT_EQ(px(image, 250 + 100, 200 + 100), kWhite) << "the body";
  EXPECT_EQ(px(image, 249, 300), kBackdrop);
  EXPECT_NE(px(image, 250 + 150, 200 + 170), kWhite) << "the divider between the buttons";
  EXPECT_EQ(px(image, 250 + 100, 200 + 170), kWhite);
}

TEST_F(OverlayTest, HoverRepaintsOnlyTheCaptions) {
  paint(drawAlert);
  g_domCacheDraw[14].FCacheBmp->setPixel(150, 100, kGreen);  // a mark inside the box
  THtmlVcl ok = region("alert_ok");
  ok.mouse_over_status = dmos_mouse_in;
  THtmlVcl other = ok;
  other.ID = "alertbox";
  g_domCacheDraw[14].addOrSetValueForPaintVcl(ok);
  g_domCacheDraw[14].addOrSetValueForPaintVcl(other);
  std::vector<TFakeTextCall> r = paint(drawAlert);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].lines.at(0).text, "确定");
  EXPECT_EQ(r[0].settings.color, kBlue);
  EXPECT_FLOAT_EQ(r[0].settings.topLeft.Y, 140);
  EXPECT_EQ(px(image, 250 + 150, 200 + 100), kGreen) << "drawn again without clearing";
  EXPECT_EQ(regionIDs(), (std::vector<std::string>{"alertbox", "alert_ok"})) << "published on every frame";

  status = 0;
  r = paint(drawAlert);
  EXPECT_TRUE(r.empty()) << "without a status bit the cached box is shown";
  EXPECT_EQ(px(image, 250 + 150, 200 + 100), kGreen);
  EXPECT_EQ(regionIDs().size(), 2u);
  g_domCacheDraw[14].onlyRepaintVcls.Clear();
  alert.enable = false;
  paint(drawAlert);
  EXPECT_EQ(px(image, 400, 300), kBackdrop);
  EXPECT_TRUE(regionIDs().empty());
}

TEST_F(OverlayTest, RichTextAlertShowsItsTextInTwoLines) {
  std::string body = "<span style='color:red'>";
  for (int i = 0; i < 50; ++i) body += "账";
  alert.text = body + "</span>";
  const std::vector<TFakeTextCall> r = paint(drawAlert);
  EXPECT_EQ(area("alertbox"), "265,218,270,164") << "the box keeps its size";
  ASSERT_EQ(r.size(), 3u);
  // 250 wide: 17 characters a line; the second is cut for the dots.
  std::string line;
  for (int i = 0; i < 17; ++i) line += "账";
  EXPECT_EQ(r[0].lines.at(0).text, line);
  EXPECT_FLOAT_EQ(r[0].settings.topLeft.Y, 20);
  EXPECT_FLOAT_EQ(r[1].settings.topLeft.Y, 52);
  const std::string second = r[1].lines.at(0).text;
  EXPECT_EQ(second.substr(second.size() - 3), "...");
  EXPECT_LE(r[1].lines.at(0).width, 250);
  EXPECT_EQ(second.find('<'), std::string::npos);
}

// ---- toasts ----

TEST_F(OverlayTest, ToastsStackAndSlideIn) {
  TToastView young, old;
  young.texxts = {"已保存", "第二行"};
  young.ico = "info_circle", young.icosize = 16, young.icoColor = kWhite;
  young.width = 200, young.height = 68, young.backgroundcolor = kBlue, young.color = kWhite;
  young.created_at = int64_t(TickCount64()) - 150;
  old.texxts = {"旧消息"};
  old.width = 160, old.height = 44, old.backgroundcolor = kGreen;
  old.created_at = int64_t(TickCount64()) - 5000;
  toasts = {young, old};
  const std::vector<TFakeTextCall> r = paint(drawToasts);
  EXPECT_EQ(toastBmp.size(), QSize(200, 20 + 68 + 44));
  const int left = 800 - 10 - 200, edge = 200 - 175;  // 150 ms: 0.875 of the way in
  EXPECT_EQ(px(image, left + edge, 40), kBlue) << "the first toast 40 below the top";
  EXPECT_EQ(px(image, left + edge - 1, 40), kBackdrop);
  EXPECT_EQ(px(image, left + 5, 40 + 68), kGreen) << "the next one right under it, fully in";
  EXPECT_EQ(px(image, left + 161, 40 + 68), kBackdrop);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_FLOAT_EQ(r[0].settings.topLeft.X, float(edge + 5 + 16 + 5));
  EXPECT_FLOAT_EQ(r[0].settings.topLeft.Y, 30);
  EXPECT_FLOAT_EQ(r[1].settings.topLeft.Y, 54);
  EXPECT_FLOAT_EQ(r[0].settings.maxWidth, 170);
  EXPECT_FLOAT_EQ(r[2].settings.topLeft.X, 5);
  EXPECT_FLOAT_EQ(r[2].settings.maxWidth, 160);
  bool icon = false;
  for (int y = 40 + 26; y < 40 + 42; ++y)
    for (int x = left + edge + 5; x < left + edge + 21; ++x) icon = icon || px(image, x, y) == kWhite;
  EXPECT_TRUE(icon);

  toasts.clear();
  paint(drawToasts);
  EXPECT_EQ(px(image, left + 5, 40 + 68), kBackdrop);
}

// ---- hint ----

TEST_F(OverlayTest, HintSizeFlipAndCache) {
  TDom* el = add("el", "div", nullptr, 0, 0, 100, 100);
  el->drawStyle.hint = std::string(120, 'a');  // 6 px a character: 49, 49 and 22, reported 294 + 12
  hoverRegion("el", "el", 100, 100);
  std::vector<TFakeTextCall> r = paint(drawHint);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(g_domCacheDraw[15].cacheWidth, 316);
  EXPECT_EQ(g_domCacheDraw[15].cacheHeight, (15 + 5) * 3 + 10);
  EXPECT_FLOAT_EQ(r[2].settings.topLeft.Y, 2 * 20 + 5);
  EXPECT_EQ(px(image, 101, 111), kWhite);
  EXPECT_EQ(px(image, 99, 111), kBackdrop);
  EXPECT_EQ(px(image, 101, 109), kBackdrop) << "10 below the pointer";

  hoverRegion("el", "el", 700, 560);
  r = paint(drawHint);
  EXPECT_TRUE(r.empty()) << "the cached hint while its text is unchanged";
  EXPECT_EQ(px(image, 391, 501), kWhite) << "flipped left of and above the pointer";
  EXPECT_EQ(px(image, 701, 571), kBackdrop);

  el->drawStyle.hint = "新提示";
  EXPECT_EQ(paint(drawHint).size(), 1u);
  el->drawStyle.hint.clear();
  paint(drawHint);
  EXPECT_EQ(px(image, 702, 571), kBackdrop);
}

TEST_F(OverlayTest, HintExitsAreLoggedOnlyWhileClosing) {
  drawHint(*page, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_TRUE(logOn("关窗绘制").empty());
  appClosing = true;
  drawHint(*page, nullptr, nullptr, nullptr, 0, 0);
  paint(drawHint);
  surfaceW = 0;
  QImage small(10, 10, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&small);
    drawHint(*page, nullptr, &small, &p, 0, 0);
  }
  appClosing = false;
  EXPECT_EQ(logOn("关窗绘制"),
            (std::vector<std::string>{"drawHint退出:画布空", "drawHint退出:AppExitFlag", "drawHint退出:父控件空"}));
}

}  // namespace
