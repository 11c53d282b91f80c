// The overlay layers over a page: the alert box, the toast stack, the hover hint, the child
// pop-box frame, the progress rings, the inspector highlight and the upload box, drawn
// offscreen from a fake host state; pixels at computed places, hit regions, and the texts
// the fake engine was asked to draw.
#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>
#include <map>

#include "app/console/dom_inspect.h"
#include "page/engine/draw/overlay_layers.h"
#include "page/engine/draw_fixture.h"
#include "page/model/canvas_text_safe.h"
#include "page/model/common_enum.h"
#include "platform/qt_text_engine.h"
#include "runtime/app_flags.h"

namespace {

// The colour expected in the alert's title band, compared exactly because the sampled pixels lie
// well inside the band.
constexpr QRgb kAccent = 0xFF409EFFu;
// The status bit with which accountStatus asks for the alert box to be drawn anew. Without it the
// drawer shows its cached picture.
constexpr uint32_t kAlertOpened = 1u << esas_alertShowHide;

QImage solid(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

// The largest difference over the four channels, so a limit such as 3 holds for each channel
// separately and a large error in one cannot hide in an average.
int channelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                   std::abs(qAlpha(a) - qAlpha(b))});
}

// Feeds the layer drawers from plain fields: the hooks set in SetUp return these fields at call
// time, so a test changes the host's state by assigning to them before the next paint. Drawers are
// checked by pixels, by the regions they publish and by the calls the fake text engine records.
class OverlayLayerTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // The expected places in the tests are worked out from this 400 x 300 surface; tests that need
    // another size set it themselves.
    surfaceW = 400, surfaceH = 300;
    TPageEngineHooks& h = PageEngineHooks();
    h.overlays.Alert = [this] { return alert; };
    h.overlays.accountStatus = [this] { return status; };
    h.overlays.getToastArray = [this] { return toasts; };
    h.overlays.postFilePopBoxInfo = [this] { return upload; };
    h.overlays.getProGress = [this] { return rings; };
    // Notes the frame index even when the style has no picture, then returns nullptr for it, so a
    // test can check which frame was requested.
    h.overlays.getProgressBitMap = [this](uint8_t style, int32_t index) -> const QImage* {
      frameAsked.push_back(index);
      const auto it = frames.find(style);
      return it == frames.end() ? nullptr : &it->second;
    };
    h.overlays.getProgressColor = [](uint8_t style) { return TAlphaColor(0xFF000000u + style); };
    h.overlays.CurMainHtml = [this] { return mainPage; };
    h.overlays.mainBackdrop = [this]() -> const QImage* { return backdrop.isNull() ? nullptr : &backdrop; };
    h.overlays.consoleShowing = [this] { return console; };
    // Two kinds have a bitmap here, any other gives nullptr. The toast drawer sizes and fills the
    // one it gets, so a test can read toastBmp after painting.
    h.hostBitmaps.bmpList = [this](int32_t kind) -> QImage* {
      return kind == kWorkBmpToast ? &toastBmp : kind == kWorkBmpPostFilePopbox ? &uploadBmp : nullptr;
    };
    mouseX = mouseY = 0;
    followPointer();
    // Slot 15 is the hint's cache and its keystring is the text it was drawn for. The array is
    // global, so a key left by an earlier test would suppress the drawing of an equal text; it is
    // cleared before and after each test.
    g_domCacheDraw[15].keystring.clear();
  }
  void TearDown() override {
    g_domCacheDraw[15].keystring.clear();
    resetDomInspectStateForTest();
    mainPage.reset();
    DrawTest::TearDown();
  }

  // The layer drawn through one painter onto a surface-sized image of the backdrop colour.
  QImage paint(void (*layer)(TWebHtml&, QImage*, QPainter*), QRgb backdropColour = 0xFF000000u) {
    QImage image = solid(int(surfaceW), int(surfaceH), backdropColour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    layer(*page, &image, &p);
    // Ended before the image is returned, so no painter is still open on the pixels that the test
    // reads.
    p.end();
    return image;
  }
  // Matches the whole text. An empty result therefore also serves as proof that a string was not
  // drawn in that exact form.
  std::vector<TFakeTextCall> rendersOf(const std::string& wanted) {
    std::vector<TFakeTextCall> out;
    for (const TFakeTextCall& c : text->engine().renders())
      if (c.settings.text == wanted) out.push_back(c);
    return out;
  }
  // Texts in the order of drawing since the last clearCalls, for checks that nothing else was
  // drawn.
  std::vector<std::string> renderedTexts() {
    std::vector<std::string> out;
    for (const TFakeTextCall& c : text->engine().renders()) out.push_back(c.settings.text);
    return out;
  }
  TAlert alert;
  uint32_t status = 0;
  std::vector<TToast> toasts;
  TPostFilePopBoxInfo upload;
  std::vector<TProgress> rings;
  // Pictures by ring style; a style without an entry makes the hook return nullptr.
  std::map<uint8_t, QImage> frames;
  std::vector<int32_t> frameAsked;
  std::shared_ptr<TWebHtml> mainPage;
  // A null backdrop makes the hook return nullptr, which is how the pop box test gets at the main
  // page's cached pictures.
  QImage backdrop, toastBmp, uploadBmp;
  bool console = false;
};

// ---- alert ----

TEST_F(OverlayLayerTest, AlertLayoutsFollowTheTextTheButtonsAndTheSurface) {
  std::string cjk30;  // 420 px at size 14
  for (int i = 0; i < 30; ++i) cjk30 += "账";
  struct TCase {
    const char* name;
    // The cancel text has the form "caption|function"; only the part before the bar is shown.
    std::string text, ok, cancel, title;
    bool autoSize;
    float surface;
    float boxW, boxH, okW, cancelW;
    // Wrapped body lines in the layout. Span text is expected to give 0 here because
    // alertRichTextLines splits it separately.
    size_t lines;
    bool hasCancel;
    std::string cancelCaption;
  };
  // Widths as the wrapping reports them: a whole line its width + 2, a cut one its width
  // + one font size (cut half a font size clear of the limit).
  const std::vector<TCase> cases = {
      {"a 300-px surface wraps at 260", cjk30, "", "", "", true, 300, 18 * 14 + 14 + 30, 164, 148, 148, 2, false, ""},
      {"a 2000-px surface wraps at 560", cjk30, "", "", "", true, 2000, 422 + 30, 132, 226, 226, 1, false, ""},
      {"spare width goes to both buttons", cjk30, "确定", "取消|doCancel", "", true, 2000, 452, 132, 226, 226, 1, true,
       "取消"},
      {"captions wider than the text widen the box", "ab", "确定确定", "取消取消|fn", "", true, 2000, 192, 132, 96, 96, 1,
       true, "取消取消"},
      {"a cancel text without a bar is all caption", "ab", "确定确定", "关闭关闭", "", true, 2000, 192, 132, 96, 96, 1,
       true, "关闭关闭"},
      {"the fixed box keeps 200 with a title", "任何文字", "确定", "", "提示", false, 800, 300, 200, 150, 150, 1, false,
       ""},
      {"span text gets the 270 box with two lines", "<span>a</span>", "确定", "", "", true, 800, 270, 164, 64, 0, 0,
       false, ""},
      {"span text with a title", "x</soan>", "", "否|n", "提示", false, 800, 270, 204, 0, 48, 0, true, "否"},
  };
  // Tracing the first row: at 260 less 7 a line holds 18 characters, 252 px, reported as 266; plus
  // 30 the box is 296 wide and each button 148. The second line adds 32 to the height, 132 to 164.
  // In the caption rows four characters take 56 px and a button 96, so two buttons set the width
  // at 192. A title adds 40 to a span box, 164 to 204.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAlert a;
    a.text = c.text;
    a.buttonOKShowText = c.ok;
    a.buttonCancelClick = c.cancel;
    a.title = c.title;
    a.auto_box_size = c.autoSize;
    const TAlertLayout l = accountAlertLayout(a, c.surface);
    EXPECT_FLOAT_EQ(l.boxWidth, c.boxW);
    EXPECT_FLOAT_EQ(l.boxHeight, c.boxH);
    EXPECT_FLOAT_EQ(l.okWidth, c.okW);
    EXPECT_FLOAT_EQ(l.cancelWidth, c.cancelW);
    EXPECT_EQ(l.lines.size(), c.lines);
    EXPECT_EQ(l.hasCancel, c.hasCancel);
    EXPECT_EQ(l.cancelCaption, c.cancelCaption);
  }
  TAlert fixed;
  fixed.text = "任何文字";
  fixed.title = "提示";
  // lineHeight is the room for the whole body text in the fixed box, not the height of one line.
  EXPECT_FLOAT_EQ(accountAlertLayout(fixed, 800).lineHeight, 100) << "the title height is not subtracted";
}

TEST_F(OverlayLayerTest, AlertBoxPaintsItsBandBodyAndButtonsAndRegistersTheButtons) {
  alert.enable = true;
  alert.text = "请确认";
  alert.buttonOKShowText = "确定";
  alert.buttonOKFontColor = 0xFF111111u;
  alert.buttonOKFontOverColor = 0xFF222222u;
  struct TCase {
    const char* name;
    std::string title, cancel;
  };
  // The same box with and without its optional parts. The second row must not inherit anything
  // from the first, hence the status, regions and recorded calls set afresh inside the loop.
  for (const TCase& c : std::vector<TCase>{{"title and cancel", "提示", "取消|no"}, {"neither", "", ""}}) {
    SCOPED_TRACE(c.name);
    alert.title = c.title;
    alert.buttonCancelClick = c.cancel;
    status = kAlertOpened;
    resetRegions();
    text->engine().clearCalls();
    const QImage image = paint(drawAlert);
    // The fixed box at ((400 - 300) / 2, (300 - 200) / 2).
    const bool titled = !c.title.empty();
    // y 70 is 20 px below the box's top edge at 50, inside the title band if there is one and in
    // the white body otherwise.
    EXPECT_EQ(px(image, 200, 70), titled ? kAccent : kWhite);
    EXPECT_EQ(px(image, 200, 120), kWhite);
    EXPECT_EQ(px(image, 40, 70), 0xFF000000u) << "outside the box";
    const auto body = rendersOf("请确认");
    ASSERT_EQ(body.size(), 1u);
    // Text positions are relative to the box's own picture, not to the surface. The title band
    // pushes the body down by 40, from 20 to 60.
    EXPECT_FLOAT_EQ(body[0].settings.topLeft.Y, titled ? 60 : 20);
    EXPECT_FLOAT_EQ(body[0].settings.maxHeight, 100);
    EXPECT_EQ(body[0].settings.color, 0xFF333333u);
    const auto ok = rendersOf("确定");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].settings.color, alert.buttonOKFontColor);

    // Regions, unlike the text calls, are in surface coordinates, since the pointer is matched
    // against them: the buttons start at 50 + 200 - 60 = 190.
    const THtmlVcl box = region("alertbox"), okRegion = region("alert_ok"), cancel = region("alert_cancel");
    EXPECT_EQ(box.vclClassify, hvc_alert);
    EXPECT_EQ(box.domBase.ID, g_domTree.rootB()->base.ID);
    EXPECT_FLOAT_EQ(box.area.left, 50);
    EXPECT_FLOAT_EQ(box.area.top, 50);
    EXPECT_FLOAT_EQ(box.area.width, 300);
    EXPECT_FLOAT_EQ(box.area.height, 200);
    EXPECT_EQ(okRegion.vclClassify, hvc_alert_button);
    EXPECT_FLOAT_EQ(okRegion.area.left, 50);
    EXPECT_FLOAT_EQ(okRegion.area.top, 190);
    EXPECT_FLOAT_EQ(okRegion.area.height, 60);
    if (c.cancel.empty()) {
      // A lone OK button takes the full 300; with a cancel button each gets half, and the divider
      // stands where they meet, at 50 + 150 = 200.
      EXPECT_FLOAT_EQ(okRegion.area.width, 300);
      EXPECT_TRUE(cancel.ID.empty());
      EXPECT_EQ(px(image, 200, 230), kWhite) << "no divider";
    } else {
      EXPECT_FLOAT_EQ(okRegion.area.width, 150);
      EXPECT_EQ(cancel.vclClassify, hvc_alert_button);
      EXPECT_FLOAT_EQ(cancel.area.left, 200);
      EXPECT_FLOAT_EQ(cancel.area.top, 190);
      EXPECT_FLOAT_EQ(cancel.area.width, 150);
      EXPECT_NE(px(image, 200, 230), kWhite) << "the divider";
      EXPECT_EQ(rendersOf("取消").size(), 1u);
      // The function name after the bar must not reach the screen.
      EXPECT_TRUE(rendersOf("取消|no").empty());
    }
  }
}

TEST_F(OverlayLayerTest, AlertIsCachedBetweenOpeningsAndItsRegionsPublishedOnEveryFrame) {
  alert.enable = true;
  alert.text = "第一";
  alert.title = "提示";
  status = kAlertOpened;
  // Fills the cache with a titled box; the rest of the test depends on that picture.
  paint(drawAlert);
  // A frame without the status bits shows the cached box, also after the state changed.
  status = 0;
  alert.title = "";
  resetRegions();
  text->engine().clearCalls();
  const QImage cached = paint(drawAlert);
  // The band is still there although the title is now empty, so the picture comes from the cache.
  // No text call may have been made for it either.
  EXPECT_EQ(px(cached, 200, 70), kAccent);
  EXPECT_TRUE(text->engine().renders().empty());
  // The regions were reset before this frame, so they must be published along with a cached
  // picture too; otherwise the buttons could not be clicked after the first frame.
  EXPECT_EQ(region("alert_ok").vclClassify, hvc_alert_button);
  // Disabled: nothing drawn, nothing published.
  alert.enable = false;
  resetRegions();
  const QImage closed = paint(drawAlert);
  EXPECT_EQ(px(closed, 200, 70), 0xFF000000u);
  EXPECT_TRUE(region("alertbox").ID.empty());
}

TEST_F(OverlayLayerTest, AlertHoverRepaintsOnlyTheCaptions) {
  alert.enable = true;
  alert.text = "正文";
  alert.title = "提示";
  alert.buttonOKShowText = "确定";
  alert.buttonCancelClick = "取消|no";
  alert.buttonOKFontColor = 0xFF111111u;
  alert.buttonOKFontOverColor = 0xFF222222u;
  status = kAlertOpened;
  resetRegions();
  // This first drawing publishes the button regions that the hover below is matched against.
  paint(drawAlert);

  // The pointer over OK when the box is drawn again: its caption takes the over colour.
  hover(100, 220);
  ASSERT_EQ(g_htmlVcls->VclOver().ID, "alert_ok");
  text->engine().clearCalls();
  resetRegions();
  paint(drawAlert);
  ASSERT_EQ(rendersOf("确定").size(), 1u);
  EXPECT_EQ(rendersOf("确定")[0].settings.color, 0xFF222222u);

  // Queued hover changes: the two captions again, nothing else.
  PTDomCacheDraw slot = &g_domCacheDraw[14];
  // Copies of the regions published by the last paint, so they carry the real IDs and areas the
  // drawer needs to find its captions.
  THtmlVcl okIn = region("alert_ok"), cancelOut = region("alert_cancel"), box = region("alertbox");
  okIn.mouse_over_status = dmos_mouse_in;
  cancelOut.mouse_over_status = dmos_mouse_out;
  box.mouse_over_status = dmos_mouse_in;
  slot->onlyRepaintVcls.Add(okIn);
  slot->onlyRepaintVcls.Add(cancelOut);
  // The box itself has nothing that reacts to hovering; queued with the buttons, it must add no
  // text call.
  slot->onlyRepaintVcls.Add(box);
  text->engine().clearCalls();
  paint(drawAlert);
  // The slot is global, so entries left in the queue would be repainted by whatever draws the
  // alert next.
  slot->onlyRepaintVcls.Clear();
  // The status bit is still set, yet the body and the title are missing from the calls: queued
  // repaints take the place of a full redraw.
  EXPECT_EQ(renderedTexts(), (std::vector<std::string>{"确定", "取消"}));
  const auto ok = rendersOf("确定");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].settings.color, 0xFF222222u);
  EXPECT_FLOAT_EQ(ok[0].settings.topLeft.X, 0);
  // Relative to the cached picture: 200 - 60 = 140, and the cancel caption starts at half the
  // width, 150.
  EXPECT_FLOAT_EQ(ok[0].settings.topLeft.Y, 140);
  EXPECT_FLOAT_EQ(ok[0].settings.maxWidth, 150);
  const auto cancel = rendersOf("取消");
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0].settings.color, 0xFF333333u) << "the configured default, #333 without a book";
  EXPECT_FLOAT_EQ(cancel[0].settings.topLeft.X, 150);
}

TEST_F(OverlayLayerTest, SpanAlertShowsItsTextInTwoLinesAtMost) {
  std::string cjk60;
  for (int i = 0; i < 60; ++i) cjk60 += "账";
  std::string line1, line2;
  for (int i = 0; i < 18; ++i) line1 += "账";  // 252: half a font size clear of 270
  for (int i = 0; i < 17; ++i) line2 += "账";  // 238 + "..." 21 (+ 2) fits; 18 would not
  EXPECT_EQ(alertRichTextLines("<span style=\"color:red\">" + cjk60 + "</span>"),
            (std::vector<std::string>{line1, line2 + "..."}));
  // Tags are removed and "<br>" starts the second line. A text that fits one line gives one entry,
  // with no empty second one.
  EXPECT_EQ(alertRichTextLines("<span>你好</span><br>再见"), (std::vector<std::string>{"你好", "再见"}));
  EXPECT_EQ(alertRichTextLines("<span>短</span>"), (std::vector<std::string>{"短"}));

  alert.enable = true;
  alert.text = "<span style=\"color:red\">" + cjk60 + "</span>";
  alert.buttonOKShowText = "确定";
  status = kAlertOpened;
  paint(drawAlert);
  const auto first = rendersOf(line1), second = rendersOf(line2 + "...");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_FLOAT_EQ(first[0].settings.topLeft.X, 10);
  EXPECT_FLOAT_EQ(first[0].settings.topLeft.Y, 20);
  // The lines are 32 apart, so the second starts at 20 + 32 = 52.
  EXPECT_FLOAT_EQ(second[0].settings.topLeft.Y, 52);
  EXPECT_EQ(second[0].settings.color, 0xFF333333u);
  // auto_box_size was not set, but the span text still leads to the 270 x 164 box instead of the
  // fixed 300 x 200.
  EXPECT_EQ(g_domCacheDraw[14].FCacheBmp->size(), QSize(270, 164));
}

// ---- toasts ----

TEST_F(OverlayLayerTest, ToastsStackNewestFirstAndSlideIn) {
  TToast a;
  a.texxts = {"ab"};
  a.width = 100, a.height = 44;
  a.backgroundcolor = kRed;
  a.color = 0xFF010203u;
  a.ico = "info_circle", a.icosize = 18, a.icoColor = kBlue;
  // A second old, so the slide-in is over and the toasts stand at their final place.
  a.created_at = int64_t(TickCount64()) - 1000;
  TToast b;
  b.texxts = {"c", "d"};
  b.width = 140, b.height = 68;
  b.backgroundcolor = kGreen;
  b.created_at = a.created_at;
  toasts = {a, b};
  // toasts holds a before b, and the first entry is drawn on top.
  const QImage image = paint(drawToasts);
  // The stack (140 x 132) at (400 - 10 - 140, 20); its first toast 20 lower.
  EXPECT_EQ(toastBmp.size(), QSize(140, 132));
  EXPECT_EQ(px(image, 251, 41), kRed);
  EXPECT_EQ(px(image, 349, 83), kRed);
  EXPECT_EQ(px(image, 355, 50), 0xFF000000u) << "beside the narrower toast";
  EXPECT_EQ(px(image, 251, 84), kGreen);
  EXPECT_EQ(px(image, 389, 151), kGreen);
  EXPECT_EQ(px(image, 250, 39), 0xFF000000u);
  EXPECT_EQ(px(image, 390, 100), 0xFF000000u) << "10 px from the right edge";
  // Texts: after the icon (5 + 18 + 5) and 30 narrower with one; without, 5 in and full width.
  const auto ab = rendersOf("ab");
  ASSERT_EQ(ab.size(), 1u);
  EXPECT_FLOAT_EQ(ab[0].settings.topLeft.X, 28);
  // Relative to the stack's picture: 20 of empty space above the first toast plus 10 inside it.
  EXPECT_FLOAT_EQ(ab[0].settings.topLeft.Y, 30);
  EXPECT_FLOAT_EQ(ab[0].settings.maxWidth, 70);
  EXPECT_EQ(ab[0].settings.color, 0xFF010203u);
  const auto d = rendersOf("d");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].settings.topLeft.X, 5);
  // The second toast starts at 20 + 44 = 64, its texts 10 lower, and each further line is 24 below
  // the one before.
  EXPECT_FLOAT_EQ(d[0].settings.topLeft.Y, 64 + 10 + 24);
  EXPECT_FLOAT_EQ(d[0].settings.maxWidth, 140);
  // The icon is tinted in its colour inside its square (x 255..273, y 53..71 on the surface).
  bool tinted = false;
  for (int y = 53; y < 71; ++y)
    for (int x = 255; x < 273; ++x) tinted |= px(image, x, y) == kBlue;
  EXPECT_TRUE(tinted);

  // 150 ms after it came: the left edge at width - round(width x 0.875).
  TToast young = b;
  young.width = 120;
  young.created_at = int64_t(TickCount64()) - 150;
  toasts = {young};
  const QImage sliding = paint(drawToasts);
  // In numbers: the stack starts at 270, round(105) px are visible, so the first green column is
  // 270 + 120 - 105 = 285.
  const int stackLeft = 400 - 10 - 120, edge = stackLeft + 120 - int(std::lround(120 * 0.875));
  EXPECT_EQ(px(sliding, edge, 60), kGreen);
  EXPECT_EQ(px(sliding, edge - 1, 60), 0xFF000000u);

  // toastBmp still holds the last toast; with an empty list it must not be shown.
  toasts.clear();
  const QImage none = paint(drawToasts);
  EXPECT_EQ(px(none, 380, 60), 0xFF000000u);
}

// ---- hint ----

TEST_F(OverlayLayerTest, HintSitsBesideThePointerAndFlipsAtTheEdges) {
  // Covers the whole surface, so the pointer is over the hinted element at both test points.
  TDom* d = add("h", "div", nullptr, 0, 0, 400, 300);
  d->drawStyle.hint = "aaaa<br>bbbbbb<br>cc";
  // Size 12 in the fake engine: lines 15 high, 6 px a character; the widest line, 36 px, is
  // reported as 38 (whole lines keep 2 px), so the box is 48 x 70.
  struct TCase {
    float mx, my, left, top;
  };
  // The box goes to the pointer's x and 10 below it. At (380, 280) it would reach 428 and 360,
  // past 400 and 300, so it flips on both axes and ends at the pointer's x and at y 290: left 332,
  // top 220.
  for (const TCase& c : std::vector<TCase>{{20, 30, 20, 40}, {380, 280, 380 - 48, 290 - 70}}) {
    SCOPED_TRACE(std::to_string(c.mx));
    // The tree has to be drawn before hovering, as that gives the pointer something to be matched
    // against.
    drawTree();
    hover(c.mx, c.my);
    const QImage image = paint(drawHint);
    // 38 + 10 = 48 wide, and three lines of 15 + 5 plus 10 give a height of 70.
    EXPECT_EQ(g_domCacheDraw[15].cacheWidth, 48);
    EXPECT_EQ(g_domCacheDraw[15].cacheHeight, 70);
    EXPECT_EQ(px(image, int(c.left) + 20, int(c.top) + 35), kWhite);
    EXPECT_EQ(px(image, int(c.left) - 2, int(c.top) + 35), 0xFF000000u);
    EXPECT_EQ(px(image, int(c.left) + 50, int(c.top) + 35), 0xFF000000u);
  }
  // The same sums for other values: 3 x (16 + 5) + 10 = 73 and 36 + 10 = 46.
  EXPECT_FLOAT_EQ(hintBoxHeight(16, 3), 73);
  EXPECT_FLOAT_EQ(hintBoxWidth(36), 46);
}

TEST_F(OverlayLayerTest, HintPictureIsKeptWhileItsTextStays) {
  TDom* d = add("h", "div", nullptr, 0, 0, 400, 300);
  d->drawStyle.hint = "one<br>two";
  drawTree();
  hover(20, 20);
  paint(drawHint);
  EXPECT_EQ(renderedTexts(), (std::vector<std::string>{"one", "two"}));
  const auto first = rendersOf("two");
  EXPECT_FLOAT_EQ(first[0].settings.topLeft.Y, 1 * (15 + 5) + 5);
  text->engine().clearCalls();
  paint(drawHint);
  EXPECT_TRUE(text->engine().renders().empty());
  // The text changes under a resting pointer. The next paint must notice it by comparing with the
  // slot's keystring, without a new hover.
  d->drawStyle.hint = "three";
  paint(drawHint);
  EXPECT_EQ(renderedTexts(), (std::vector<std::string>{"three"}));
  EXPECT_EQ(g_domCacheDraw[15].keystring, "three");
}

TEST_F(OverlayLayerTest, HintExitsAreLoggedOnlyWhileClosing) {
  const auto lines = [this] { return logOn("关窗绘制"); };
  QImage image = solid(400, 300, 0xFF000000u);
  QPainter p(&image);
  // A missing image and painter are allowed and end the call at once, silently unless the
  // application is closing.
  drawHint(*page, nullptr, nullptr);
  drawHint(*page, &image, &p);  // nothing hovered
  EXPECT_TRUE(lines().empty());
  appClosing = true;
  drawHint(*page, nullptr, nullptr);
  drawHint(*page, &image, &p);
  // appClosing is still set for this call, yet it logs a different reason than the one before, so
  // the surface size is examined ahead of the exit flag.
  surfaceW = 0;
  drawHint(*page, &image, &p);
  // A global flag; it is put back so that later tests do not run as if the application were
  // closing.
  appClosing = false;
  EXPECT_EQ(lines(), (std::vector<std::string>{"drawHint退出:画布空", "drawHint退出:AppExitFlag", "drawHint退出:父控件空"}));
}

// ---- child pop box ----

TEST_F(OverlayLayerTest, PopBoxFrameVeilsTheBackdropWithShadowBandAndRegions) {
  page->FIsChildPopBoxHtml = true;
  page->FChildPopBoxWidth = 200, page->FChildPopBoxHeight = 100;
  page->FChildPopBoxLeft = 100, page->FChildPopBoxTop = 100;
  page->FChildPopBoxTitle = "标题";
  // Twice the surface's size, to show the scaling. The target is painted red first, so a part left
  // uncovered would show at once.
  backdrop = solid(800, 600, 0xFF000000u);  // drawn scaled over the whole target
  // Regions are published only in frames that have this flag set; the end of the test clears it to
  // see none appear.
  page->FupdateVclInThisDraw = true;
  resetRegions();
  const QImage image = paint(drawChildPopBoxFrame, kRed);
  // The veil: 177 grey at half alpha over black.
  const QRgb veil = px(image, 10, 10);
  EXPECT_NEAR(qRed(veil), 88, 1);
  EXPECT_EQ(qRed(veil), qGreen(veil));
  EXPECT_EQ(qAlpha(veil), 255);
  // The shadow right of and below the box (right 300, bottom 200): 80, 72, ... 8 away from
  // it; the frame's outline and the white body, one pixel wider than the box, cover the
  // first steps.
  for (int i = 1; i < 10; ++i) {
    SCOPED_TRACE(i);
    // At distance 5 the shadow's alpha is 80 - 40 = 40 of 255; at distance 10 it has faded to
    // nothing, as the pixel at x 310 confirms.
    const double alpha = (80 - 8 * i) / 255.0;
    EXPECT_NEAR(qRed(px(image, 300 + i, 120)), qRed(veil) * (1 - alpha), 1.01);
    // Starts at 2 because the first row under the box is covered by its outline and body.
    if (i >= 2) EXPECT_NEAR(qRed(px(image, 200, 200 + i)), qRed(veil) * (1 - alpha), 1.01);
  }
  EXPECT_EQ(px(image, 310, 150), veil);
  EXPECT_EQ(px(image, 305, 105), veil) << "the right strip starts 10 below the top";
  // In the corner the straight-line distance counts: 3 right and 4 down is 5, so alpha 40. At 9
  // and 9 it is about 12.7, beyond the reach of the shadow.
  EXPECT_NEAR(qRed(px(image, 303, 204)), qRed(veil) * (1 - 40 / 255.0), 1.01) << "corner at distance 5";
  EXPECT_EQ(px(image, 309, 209), veil) << "beyond distance 10";
  // The band in the configured colour ("#aaa" without a book), white below it.
  EXPECT_EQ(px(image, 200, 120), 0xFFAAAAAAu);
  EXPECT_EQ(px(image, 200, 160), kWhite);
  const auto title = rendersOf("标题");
  ASSERT_EQ(title.size(), 1u);
  // The frame draws its title directly on the surface, so the position includes the box's own 100,
  // unlike the texts of the alert.
  EXPECT_FLOAT_EQ(title[0].settings.topLeft.X, 110);
  EXPECT_FLOAT_EQ(title[0].settings.topLeft.Y, 110);
  EXPECT_EQ(title[0].settings.color, 0xFFFFFFFFu);

  const THtmlVcl back = region("childpopbox_back_full"), box = region("childpopbox_box"),
                 close = region("childpopbox_close_topright");
  EXPECT_EQ(back.vclClassify, hvc_childpopbox_back);
  // The background region covers the whole 400 x 300 surface, not just the box, so a click beside
  // the box can be told from one on it.
  EXPECT_FLOAT_EQ(back.area.width, 400);
  EXPECT_FLOAT_EQ(back.area.height, 300);
  EXPECT_EQ(box.vclClassify, hvc_childpopbox_box);
  EXPECT_FLOAT_EQ(box.area.left, 100);
  EXPECT_FLOAT_EQ(box.area.width, 200);
  EXPECT_EQ(close.vclClassify, hvc_childpopbox_close_toprigt);
  // The 30 px button ends flush with the box: 100 + 200 - 30 = 270.
  EXPECT_FLOAT_EQ(close.area.left, 270);
  EXPECT_FLOAT_EQ(close.area.top, 105);
  EXPECT_FLOAT_EQ(close.area.width, 30);
  EXPECT_FLOAT_EQ(close.area.height, 30);

  // Without the close button and without a title the band stays; regions only on rebuilding frames.
  page->FChildPopBoxShowClose = false;
  page->FChildPopBoxTitle.clear();
  resetRegions();
  const QImage plain = paint(drawChildPopBoxFrame, kRed);
  // The band is part of the frame and does not depend on a title or a close button being there.
  EXPECT_EQ(px(plain, 200, 120), 0xFFAAAAAAu);
  EXPECT_TRUE(region("childpopbox_close_topright").ID.empty());
  EXPECT_EQ(region("childpopbox_box").vclClassify, hvc_childpopbox_box);
  page->FupdateVclInThisDraw = false;
  resetRegions();
  paint(drawChildPopBoxFrame, kRed);
  EXPECT_TRUE(regionIDs().empty());
}

TEST_F(OverlayLayerTest, PopBoxWithoutABackdropShowsTheMainPagesCachedPictures) {
  page->FIsChildPopBoxHtml = true;
  page->FChildPopBoxWidth = 200, page->FChildPopBoxHeight = 100;
  mainPage = TWebHtml::Create();
  // Gives the main page a cache slot with a bitmap. The slot's place and size, set below, decide
  // where the picture appears.
  PTDomCacheDraw cached = mainPage->getDC("cached");
  ASSERT_TRUE(cached && cached->FCacheBmp);
  cached->FCacheBmp->fill(kBlue);
  cached->cacheLeft = 10, cached->cacheTop = 10, cached->cacheWidth = 30, cached->cacheHeight = 30;
  // Drawn through the open painter: the picture shows under the veil.
  const QImage image = paint(drawChildPopBoxFrame, kRed);
  const QRgb underVeil = px(image, 20, 20);
  // Half of the veil's 177 plus half of the picture's full blue, about 215; red gets the veil's
  // half alone, about 88.
  EXPECT_NEAR(qBlue(underVeil), 177 / 2 + 255 / 2, 2);
  EXPECT_NEAR(qRed(underVeil), 177 / 2, 2);
  EXPECT_NEAR(qRed(px(image, 60, 20)), 177 / 2 + 255 / 2, 2) << "beside it the page's own backdrop";
  // The cached bitmap is freed before TearDown lets go of the main page.
  mainPage->freeAllDCCache();
}

TEST_F(OverlayLayerTest, PopBoxAlignsToTheSurfaceEdges) {
  page->FIsChildPopBoxHtml = true;
  page->FChildPopBoxWidth = 200, page->FChildPopBoxHeight = 100;
  page->FChildPopBoxShowClose = false;
  backdrop = solid(400, 300, 0xFF000000u);
  struct TCase {
    TDomLayout align;
    int left, top;
  };
  // The 200 x 100 box leaves 200 and 200 free on the 400 x 300 surface. An alignment that names
  // one side centres the other axis: dl_left gives x 0 and y 200 / 2 = 100.
  for (const TCase& c : std::vector<TCase>{{dl_bottomRight, 200, 200}, {dl_topLeft, 0, 0}, {dl_left, 0, 100},
                                           {dl_top, 100, 0}, {dl_center, 100, 100}}) {
    SCOPED_TRACE(int(c.align));
    page->FChildPopBoxAlign = c.align;
    const QImage image = paint(drawChildPopBoxFrame);
    // 20 px down is inside the band and 80 px down inside the white body, so the pair of samples
    // fixes the box's vertical place.
    EXPECT_EQ(px(image, c.left + 100, c.top + 20), 0xFFAAAAAAu);
    EXPECT_EQ(px(image, c.left + 100, c.top + 80), kWhite);
  }
}

// ---- progress rings ----

TEST_F(OverlayLayerTest, FreeRingsArePlacedAndCaptioned) {
  surfaceW = 800, surfaceH = 600;
  // A 10 x 10 picture for a ring of size 40: red at both far corners below shows that it is scaled
  // to the ring.
  frames[0] = solid(10, 10, kRed);
  TDom* host = add("box", "div", nullptr, 100, 50, 200, 100);
  (void)host;
  TProgress centred;
  // process is handed on as the frame index, which frameAsked then shows as 7. The ring's place is
  // (800 - 40) / 2 = 380 and (600 - 40) / 2 = 280.
  centred.layout = "center", centred.size = 40, centred.tick = 1, centred.process = 7;
  centred.text = "加载中", centred.font_size = 14;
  rings = {centred};
  QImage image = paint(drawProgressOverlays);
  EXPECT_EQ(px(image, 380, 280), kRed);
  EXPECT_EQ(px(image, 419, 319), kRed);
  EXPECT_EQ(px(image, 379, 280), 0xFF000000u);
  EXPECT_EQ(px(image, 420, 319), 0xFF000000u);
  EXPECT_EQ(frameAsked, std::vector<int32_t>{7});
  const auto caption = rendersOf("加载中");
  ASSERT_EQ(caption.size(), 1u);
  // Whole text: 42 wide, reserved as 44; centred under the ring.
  EXPECT_FLOAT_EQ(caption[0].settings.topLeft.X, 380 + (40 - 44) / 2.0f);
  EXPECT_FLOAT_EQ(caption[0].settings.topLeft.Y, 320);
  EXPECT_EQ(caption[0].settings.color, 0xFF000000u);

  struct TCase {
    const char* name;
    std::string domid, layout;
    int left, top;
    int x, y;
  };
  // In the element at (100, 50), 200 x 100, the centre gives 100 + 80 = 180 and 50 + 30 = 80,
  // while "abs" adds 5 and 6 to its corner. An ID that is not found falls back to the surface,
  // here its centre.
  for (const TCase& c : std::vector<TCase>{{"centred in the element", "box", "center", 0, 0, 180, 80},
                                           {"offset in the element", "box", "abs", 5, 6, 105, 56},
                                           {"offset on the surface", "", "abs", 5, 6, 5, 6},
                                           {"a missing element counts as none", "gone", "center", 0, 0, 380, 280}}) {
    SCOPED_TRACE(c.name);
    TProgress p;
    p.domid = c.domid, p.layout = c.layout, p.left = c.left, p.top = c.top, p.size = 40, p.tick = 1;
    rings = {p};
    image = paint(drawProgressOverlays);
    EXPECT_EQ(px(image, c.x, c.y), kRed);
    EXPECT_EQ(px(image, c.x + 39, c.y + 39), kRed);
    EXPECT_NE(px(image, c.x + 40, c.y + 40), kRed);
  }
  rings[0].tick = 0;
  image = paint(drawProgressOverlays);
  EXPECT_NE(px(image, 5, 6), kRed) << "an ended ring";
}

TEST_F(OverlayLayerTest, InlineSpinnerPicksItsStyleFromTheBackgroundItSitsOn) {
  // Each style is given its own colour, so one sampled pixel tells which style the drawer picked.
  frames[0] = solid(4, 4, kBlue);   // blue spinner
  frames[2] = solid(4, 4, kWhite);  // white spinner
  TDom* parent = add("p", "div", nullptr, 0, 0, 400, 300);
  TDom* button = add("b", "div", parent, 100, 100, 80, 20);
  TDom* low = add("l", "div", parent, 100, 200, 80, 10);
  struct TCase {
    const char* name;
    TAlphaColor parentBg;
    QRgb spinner;
  };
  // The button has no background, so the parent's decides. 250 in all channels still counts as
  // white and takes the blue spinner; a single channel of 244 is enough for the white one. With no
  // background at all it is treated like white.
  for (const TCase& c : std::vector<TCase>{{"opaque white parent", 0xFFFFFFFFu, kBlue},
                                           {"near white 250,250,250", 0xFFFAFAFAu, kBlue},
                                           {"a green of 244", 0xFFFAF4FAu, kWhite},
                                           {"no background anywhere", 0, kBlue}}) {
    SCOPED_TRACE(c.name);
    parent->drawStyle.FBackgroundColor = c.parentBg;
    TProgress p;
    // An inline spinner names its page as owner along with the element's ID; both have to match.
    p.kind = 1, p.owner = page.get(), p.domid = "b", p.size = 24, p.tick = 1;
    rings = {p};
    const QImage image = paint(drawProgressOverlays, kRed);
    // 24 held to 20 - 4 = 16: x = 100 + 80 - 16 - 4 = 160, y = 100 + (20 - 16) / 2 = 102.
    EXPECT_EQ(px(image, 160, 102), c.spinner);
    EXPECT_EQ(px(image, 175, 117), c.spinner);
    EXPECT_EQ(px(image, 176, 117), kRed);
    EXPECT_EQ(px(image, 160, 118), kRed);
  }
  (void)button;
  (void)low;
  // The element is 10 high, which would leave 10 - 4 = 6 for the spinner, so the lower limit of 8
  // applies and it is centred with 1 px above.
  TProgress small;
  small.kind = 1, small.owner = page.get(), small.domid = "l", small.size = 24, small.tick = 1;
  TProgress foreign = small;
  auto other = TWebHtml::Create();
  // The ID "b" does exist on this page too, so drawing by ID alone would put this spinner into the
  // wrong button.
  foreign.owner = other.get(), foreign.domid = "b";
  rings = {small, foreign};
  const QImage image = paint(drawProgressOverlays, kRed);
  // The limit never falls below 8: x = 100 + 80 - 8 - 4 = 168, y = 200 + 1.
  EXPECT_EQ(px(image, 168, 201), kBlue);
  EXPECT_EQ(px(image, 175, 208), kBlue);
  EXPECT_EQ(px(image, 176, 208), kRed);
  EXPECT_EQ(px(image, 160, 102), kRed) << "another page's spinner";
}

// ---- inspector ----

TEST_F(OverlayLayerTest, InspectorHighlightsTheSelectionClippedByScrollingContainers) {
  page->Ffilename = "draw.html";
  TDom* scroller = add("list", "div", nullptr, 0, 0, 200, 100);
  // A container that scrolls clips what it holds. Scrolled by 50, the item at y 120 to 160 shows
  // at 70 to 110, and its last 10 px fall below the container's end at 100.
  scroller->drawStyle.overflow_y = "auto";
  scroller->drawStyle.domdata.overflow_y_value = 50;
  TDom* item = add("发票", "div", scroller, 10, 120, 50, 40);  // at 70..110 after the scroll
  // Inset by 2 on every side of the 50 x 40 item, so the two outlines lie on separate rows, 70 and
  // 72, and can be told apart.
  item->drawStyle.FWorkArea = {12, 122, 46, 36, 0, 0};
  TDom* gone = add("gone", "div", scroller, 10, 200, 50, 40);  // at 150..190: out of view
  (void)gone;
  // 0x53D1 + 0x7968 = 52537, modulo 5 is 2: "#2196f3".
  EXPECT_EQ(inspectFillColor("发票"), 0xFF2196F3u);
  // The colour index is the sum of the UTF-16 units modulo 5, so an empty ID gives 0. For "e" 101
  // leaves 1, for "b" 98 leaves 3 and for "abc" 294 leaves 4.
  EXPECT_EQ(inspectFillColor(""), 0xFF4CAF50u);
  EXPECT_EQ(inspectFillColor("e"), 0xFFFFC107u);     // 101
  EXPECT_EQ(inspectFillColor("abc"), 0xFF00BCD4u);   // 294
  EXPECT_EQ(inspectFillColor("b"), 0xFF9C27B0u);     // 98
  // The two surrogates sum to 112189, which leaves 4. Counting the code point itself, 128512,
  // would leave 2 and give another colour.
  EXPECT_EQ(inspectFillColor("\xF0\x9F\x98\x80"), 0xFF00BCD4u);  // U+1F600 as 0xD83D + 0xDE00
  // The file has to equal the page's Ffilename, and the ID one of its elements, before anything is
  // highlighted.
  setInspectSelection("draw.html", "发票");

  QImage image = paint(drawDomInspectHighlight, kWhite);
  EXPECT_EQ(px(image, 30, 90), kWhite) << "the console is closed";
  console = true;
  image = paint(drawDomInspectHighlight, kWhite);
  const QRgb tint = px(image, 30, 90);
  // The fill covers white at 22 percent: for red 198.9 + 7.3, about 206.
  EXPECT_NEAR(qRed(tint), 255 * 0.78 + 0x21 * 0.22, 2);
  EXPECT_NEAR(qGreen(tint), 255 * 0.78 + 0x96 * 0.22, 2);
  EXPECT_NEAR(qBlue(tint), 255 * 0.78 + 0xF3 * 0.22, 2);
  EXPECT_EQ(px(image, 30, 104), kWhite) << "cut at the container's bottom";
  // The show area's dashed outline along the top edge (y 70): dashes and gaps.
  int ink = 0, gap = 0;
  // Counts along the edge instead of testing fixed points, as the start of the dash pattern is not
  // assumed. Reddish pixels are dashes; pixels within 3 of the fill colour are gaps.
  for (int x = 12; x < 58; ++x) {
    const QRgb c = px(image, x, 70);
    if (qRed(c) > 200 && qGreen(c) < 150) ++ink;
    if (channelDistance(c, tint) <= 3) ++gap;
  }
  EXPECT_GT(ink, 10);
  EXPECT_GT(gap, 3);
  // The work area's outline in blue, 2 px inside.
  bool blue = false;
  for (int x = 14; x < 56; ++x) blue |= qBlue(px(image, x, 72)) > 200 && qRed(px(image, x, 72)) < 120;
  EXPECT_TRUE(blue);

  // The console stays open, so only the selection can prevent the highlight: once the wrong file,
  // once an element scrolled out of its container.
  for (const auto& [file, id] : std::vector<std::pair<std::string, std::string>>{{"other.html", "发票"},
                                                                                 {"draw.html", "gone"}}) {
    SCOPED_TRACE(file + " " + id);
    setInspectSelection(file, id);
    image = paint(drawDomInspectHighlight, kWhite);
    for (int y = 60; y < 110; y += 7)
      for (int x = 5; x < 65; x += 7) EXPECT_EQ(px(image, x, y), kWhite);
  }
}

// ---- upload box ----

TEST_F(OverlayLayerTest, UploadBoxShowsTheFileAndTheShareSent) {
  upload.enable = true;
  upload.filename = "a.txt";
  upload.process = 3, upload.processtotal = 8;
  const QImage image = paint(drawPostFilePopBox);
  // The box at (400 - 310, 300 - 110); the bar from x 10, 105 px for 3 of 8.
  const QRgb bar = 0xFF2B6CB0u;
  // A full bar is 280 px wide, so 3 of 8 is 105 and it ends at 10 + 105 = 115. The samples at 114
  // and 116 lie on either side of that edge.
  EXPECT_EQ(px(image, 90 + 10, 190 + 80), bar);
  EXPECT_EQ(px(image, 90 + 114, 190 + 80), bar);
  EXPECT_EQ(px(image, 90 + 116, 190 + 80), kWhite);
  EXPECT_EQ(px(image, 90 + 50, 190 + 50), kWhite);
  EXPECT_EQ(px(image, 80, 250), 0xFF000000u);
  // 3 / 8 is 37.5 percent and is shown rounded up to 38.
  EXPECT_EQ(renderedTexts(), (std::vector<std::string>{"文件上传中...", "a.txt", "38%"}));
  EXPECT_EQ(rendersOf("文件上传中...")[0].settings.color, 0xFF212121u);
  EXPECT_FLOAT_EQ(rendersOf("38%")[0].settings.font.size, 10);

  std::string longName;
  for (int i = 0; i < 30; ++i) longName += "账";
  upload.filename = longName;
  text->engine().clearCalls();
  paint(drawPostFilePopBox);
  const std::vector<std::string> texts = renderedTexts();
  ASSERT_EQ(texts.size(), 3u);
  // A name too long for the box is cut and ends in three dots. The comparison of sizes is in
  // bytes, three for each of these characters.
  EXPECT_EQ(texts[1].substr(texts[1].size() - 3), "...");
  EXPECT_LT(texts[1].size(), longName.size());

  // Either condition alone hides the box; with a total of 0 there is no share to work out.
  for (const auto& [enable, total] : std::vector<std::pair<bool, int32_t>>{{false, 8}, {true, 0}}) {
    upload.enable = enable, upload.processtotal = total;
    const QImage none = paint(drawPostFilePopBox);
    EXPECT_EQ(px(none, 90 + 50, 190 + 50), 0xFF000000u);
  }
}

// ---- through the page's frame ----

TEST_F(OverlayLayerTest, PageFramesDrawTheInstalledLayers) {
  // The other tests call a drawer directly. Here the drawers are registered first and then reached
  // through the page's own frame, so the test also covers their registration.
  installOverlayLayerDrawers();
  TToast t;
  t.texxts = {"x"};
  t.width = 100, t.height = 44;
  t.backgroundcolor = kRed;
  t.created_at = int64_t(TickCount64()) - 1000;
  toasts = {t};
  alert.enable = true;
  alert.title = "提示";
  status = kAlertOpened;
  drawFrame();
  // A 100 px toast stands at 400 - 10 - 100 = 290 and y 40, so the sample lies inside it.
  EXPECT_EQ(px(frame, 300, 50), kRed);
  EXPECT_EQ(px(frame, 200, 70), kAccent);
  EXPECT_EQ(region("alertbox").vclClassify, hvc_alert);
}

// ---- with the real text engine ----

TEST_F(OverlayLayerTest, RealFontsInkTheAlertTheToastsAndTheUploadBox) {
  // The fake engine goes first; from here on texts are drawn with real fonts and no calls are
  // recorded.
  text.reset();
  InitCanvasTextSafe();
  InstallQtTextEngine();
  // Undoes the two installations when the test function is left, also after an early return, so
  // that the real engine does not stay installed for later tests.
  struct TEnd {
    ~TEnd() {
      FinalizeCanvasTextSafe();
      InstallTextEngine(nullptr);
    }
  } end;
  // Real glyphs differ between systems, so only the number of dark pixels in an area is compared.
  // A red value under 160 counts as dark, which is why these layers are painted on white.
  const auto darkIn = [](const QImage& image, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += qRed(image.pixel(x, y)) < 160 ? 1 : 0;
    return n;
  };
  alert.enable = true;
  alert.text = "<span>请先保存凭证</span>";
  alert.buttonOKShowText = "确定";
  alert.buttonOKFontColor = 0xFF333333u;
  status = kAlertOpened;
  const QImage a = paint(drawAlert, kWhite);
  // The 270 x 164 box at (65, 68): the body's two-line room and the OK button.
  EXPECT_GT(darkIn(a, QRect(75, 88, 250, 60)), 20);
  EXPECT_GT(darkIn(a, QRect(65, 175, 270, 55)), 10);

  TToast t;
  t.texxts = {"已保存"};
  t.width = 100, t.height = 44;
  t.backgroundcolor = kWhite;
  // Its red value is 0x2F, well under the limit of 160, so this green text counts as ink.
  t.color = 0xFF2F855Au;
  t.created_at = int64_t(TickCount64()) - 1000;
  toasts = {t};
  EXPECT_GT(darkIn(paint(drawToasts, kWhite), QRect(290, 40, 100, 44)), 10);

  upload.enable = true;
  upload.filename = "凭证.xlsx";
  upload.process = 3, upload.processtotal = 8;
  const QImage u = paint(drawPostFilePopBox, kWhite);
  // One strip for the heading and one, 30 px lower, for the file name.
  EXPECT_GT(darkIn(u, QRect(100, 200, 280, 25)), 20);
  EXPECT_GT(darkIn(u, QRect(100, 230, 280, 25)), 10);
}

}  // namespace
