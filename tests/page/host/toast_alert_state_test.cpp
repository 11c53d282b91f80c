// The host's toasts, alert and upload box: what they hold, when the timer asks the draw
// thread for frames (read back from the command queue), the progress step, and the alert
// and upload box written from script threads while the draw thread draws them.
#include <QImage>
#include <QPainter>

#include <atomic>
#include <thread>

#include "host_fixture.h"
#include "net/net_hooks.h"
#include "page/engine/draw/overlay_layers.h"
#include "page/engine/engine_hooks.h"
#include "page/model/common_enum.h"
#include "page/model/page_hooks.h"
#include "platform/qt_text_engine.h"
#include "runtime/clock.h"
#include "support/fake_text_engine.h"

namespace {

// Drives a real host over a fake text engine and checks the toasts, alert, progress rings and
// upload box it holds. State goes in through the host's own methods or through the hook tables,
// and is read back as copies or counted in the queue of waiting style changes. Frame requests pile
// up in that queue until a draw cycle takes them, so the tests drain it before an exact count.
// Timing tests move a fake clock by hand; the last test lets script, timer and draw threads work
// on one host at once.
class ToastAlertTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    text = std::make_unique<TFakeTextScope>();
    text->engine().fontOfCanvas = [](QPainter* p) { return TextFontOfPainter(p); };
    text->engine().fillOfCanvas = [](QPainter* p) { return FillColorOfPainter(p); };
  }
  // The base is torn down first, while the fake engine is still installed; the other order would
  // run the host's end without it.
  void TearDown() override {
    HostTest::TearDown();
    text.reset();
  }
  // Counts without taking anything out, so the same entry is seen again until drain() runs.
  size_t waiting(TSytleChangeLinkMode mode) {
    size_t n = 0;
    for (const TSytleChangeLink& c : FHost->waitingStyleChanges()) n += c.mode == mode ? 1 : 0;
    return n;
  }
  // The draw thread takes what is waiting.
  void drain() {
    // The assertion below ends only this helper when it fails, not the test that called it.
    FHost->runDrawCycleOnce();
    pump();
    ASSERT_TRUE(FHost->waitingStyleChanges().empty());
  }

  std::unique_ptr<TFakeTextScope> text;
};

// ---- toasts ----

TEST_F(ToastAlertTest, ToastsKeepTheFiveNewestFirstWithTheLookOfTheirKind) {
  TFakeClock clock;
  THtml& h = *FHost;
  h.AddOneToast("", 1, 3);
  EXPECT_TRUE(h.getToastArray().empty()) << "an empty text is ignored";
  // Six toasts 1 ms apart: t1, the oldest, falls out at the limit of five, and the newest stands
  // at index 0.
  for (int i = 1; i <= 6; ++i) {
    h.AddOneToast("t" + std::to_string(i), 3, 3);
    clock.Advance(1);
  }
  std::vector<std::string> order;
  for (const TToast& t : h.getToastArray()) order.push_back(t.texxts.at(0));
  EXPECT_EQ(order, (std::vector<std::string>{"t6", "t5", "t4", "t3", "t2"}));

  // At size 14 a Latin character is 7 px; a whole line is reported 2 px wider, a cut one a
  // font size wider. 100 characters wrap at 300 into 41 + 41 + 18.
  const std::string hundred(100, 'a');
  // The last three numbers are the expected width, height and timeout; a timeout below 1 is raised
  // to 1, so 0 and -4 are both kept as 1.
  struct TCase {
    const char* name;
    std::string text;
    uint8_t classify;
    int32_t timeout;
    std::string ico;
    TAlphaColor color, background, icoColor;
    int32_t width, height, keptTimeout;
  };
  // Widths are the widest line plus 40 with an icon or 10 without: "ab" is 2 x 7 + 2 = 16. The
  // hundred characters give 41 x 7 + 14 = 301, so 341 and 311 are cut to 340 and 310. Kind 7 is
  // unknown and takes the look of information.
  const std::vector<TCase> cases = {
      {"success", "ab", 1, 3, "info_circle", 0xFF2F855Au, 0xFFF0FFF4u, 0xFF38A169u, 16 + 40, 44, 3},
      {"error", "ab", 2, 0, "exclamation_circle", 0xFFC53030u, 0xFFFFF5F5u, 0xFFE53E3Eu, 16 + 40, 44, 1},
      {"information", "ab", 3, -4, "", 0xFF2C5282u, 0xFFEBF4FFu, 0xFF2B6CB0u, 16 + 10, 44, 1},
      {"an icon caps the width at 340", hundred, 1, 2, "info_circle", 0xFF2F855Au, 0xFFF0FFF4u, 0xFF38A169u, 340, 92,
       2},
      {"without one at 310", hundred, 7, 2, "", 0xFF2C5282u, 0xFFEBF4FFu, 0xFF2B6CB0u, 310, 92, 2},
      {"line-break tags make lines", "a<BR>b<br>c", 3, 2, "", 0xFF2C5282u, 0xFFEBF4FFu, 0xFF2B6CB0u, 9 + 10, 92, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    h.AddOneToast(c.text, c.classify, c.timeout);
    // A new toast goes to the front, so index 0 is the one just added, though the list is still
    // full from the loop above.
    const TToast t = h.getToastArray().at(0);
    EXPECT_EQ(t.classify, c.classify);
    EXPECT_EQ(t.ico, c.ico);
    EXPECT_EQ(t.icosize, 18);
    EXPECT_EQ(t.color, c.color);
    EXPECT_EQ(t.backgroundcolor, c.background);
    EXPECT_EQ(t.icoColor, c.icoColor);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height);
    // Ties the height to the split lines: one line gives 44, three give 92.
    EXPECT_EQ(int32_t(t.texxts.size()) * 24 + 20, c.height);
    EXPECT_EQ(t.timeout, c.keptTimeout);
    EXPECT_EQ(t.created_at, int64_t(clock.Now()));
  }
}

TEST_F(ToastAlertTest, ToastTimerAsksForFramesWhileAToastSlidesInAndWhenOneExpires) {
  TFakeClock clock;
  openMain("main.html");
  // Takes whatever opening the page has queued, so that the counts below belong to the timer.
  drain();
  THtml& h = *FHost;
  h.AddOneToast("x", 1, 0);  // a timeout of 0 lives 1 s
  struct TStep {
    uint64_t advance;
    bool frame;
    size_t toasts;
    const char* why;
  };
  // The advances add up to ages of 0, 100, 299, 300, 1000, 1001 and 1051 ms. Frames stop at
  // exactly 300, and the toast is removed just after 1000, not at it.
  const std::vector<TStep> steps = {
      {0, true, 1, "new"},
      {100, true, 1, "sliding in"},
      {199, true, 1, "299 ms old"},
      {1, false, 1, "300 ms: in place"},
      {700, false, 1, "1000 ms: still alive"},
      {1, true, 0, "expired"},
      {50, false, 0, "nothing left"},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.why);
    clock.Advance(s.advance);
    h.runTimerCycleOnce();
    EXPECT_EQ(waiting(scm_repaint), s.frame ? 1u : 0u);
    EXPECT_EQ(h.getToastArray().size(), s.toasts);
    // Without this, a repaint from one step would still be counted in the next.
    drain();
  }
}

TEST_F(ToastAlertTest, ProgressStepWrapsItsFramesAndDropsEndedRings) {
  TFakeClock clock;
  THtml& h = *FHost;
  const uint64_t id = h.startProgress("", "center", 40, 0, "", 14);
  openMain("main.html");
  drain();
  const auto process = [&] { return h.getProGress().at(0).process; };
  clock.Advance(29);
  h.runProgressAnimations();
  EXPECT_EQ(process(), 0) << "29 ms is not yet a step";
  EXPECT_EQ(waiting(scm_repaint), 0u);
  for (int i = 1; i <= 49; ++i) {
    // The first pass adds 1 ms to the 29 already gone and so reaches the 30 ms step; the others
    // add a whole step each.
    clock.Advance(i == 1 ? 1 : 30);
    h.runProgressAnimations();
  }
  EXPECT_EQ(process(), 49);
  // Forty-nine steps without a drain leave one repaint, so a request is not queued again while one
  // is waiting.
  EXPECT_EQ(waiting(scm_repaint), 1u);
  drain();
  clock.Advance(30);
  h.runProgressAnimations();
  EXPECT_EQ(process(), 0) << "49 wraps to 0";
  drain();

  // The clock stands still from here on, so the frame comes from dropping the ring and not from a
  // step.
  h.endProgress(id);
  h.runProgressAnimations();
  EXPECT_TRUE(h.getProGress().empty());
  EXPECT_EQ(waiting(scm_repaint), 1u) << "a removal asks for a frame";
  drain();
  h.runProgressAnimations();
  EXPECT_EQ(waiting(scm_repaint), 0u);
}

// ---- alert ----

TEST_F(ToastAlertTest, ShowAlertParsesTheOkButtonAndNormalisesTheTags) {
  struct TCase {
    std::string okText;
    std::string caption, jsName;
    TAlphaColor font, over, back, backOver;
  };
  const TAlphaColor grey = 0xFF333333u, white = 0xFFFFFFFFu;
  // Parts are split at "|", trimmed, and their prefixes matched in any case. "@" names the script
  // function, fc_ and foc_ set the text colour and its hover colour, bc_ and boc_ the same for the
  // background. Empty parts are skipped, a lone "@" leaves the name empty, and of several captions
  // the last wins: "A|B" shows B. A short #111 becomes 0xFF111111.
  const std::vector<TCase> cases = {
      {"", "", "", grey, grey, white, white},
      {"好的|@onOk|FC_#ff0000", "好的", "onOk", 0xFFFF0000u, grey, white, white},
      {" fc_#00ff00 | 确认 ", "确认", "", 0xFF00FF00u, grey, white, white},
      {"FOC_#0000ff|Bc_#111|boc_#222|A|B", "B", "", grey, 0xFF0000FFu, 0xFF111111u, 0xFF222222u},
      {"||@|x", "x", "", grey, grey, white, white},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.okText);
    FHost->showAlert("a<BR>b<Span style='x'>c</SPAN><SPAN>d<bR>", "ico", 5, c.okText, "取消|no", true, "T");
    const TAlert a = FHost->Alert();
    EXPECT_TRUE(a.enable);
    EXPECT_EQ(a.text, "a<br>b<span style='x'>c</span><span>d<br>");
    // The raw text is kept beside the parsed fields, while the cancel text is stored here as it
    // was passed.
    EXPECT_EQ(a.buttonOkText, c.okText);
    EXPECT_EQ(a.buttonOKShowText, c.caption);
    EXPECT_EQ(a.buttonOKShowJsName, c.jsName);
    EXPECT_EQ(a.buttonOKFontColor, c.font);
    EXPECT_EQ(a.buttonOKFontOverColor, c.over);
    EXPECT_EQ(a.buttonOKBackGroupColor, c.back);
    EXPECT_EQ(a.buttonOKBackGroupOverColor, c.backOver);
    EXPECT_EQ(a.buttonCancelClick, "取消|no");
    EXPECT_TRUE(a.auto_box_size);
    EXPECT_EQ(a.title, "T");
    EXPECT_EQ(a.timeout, 5);
  }
  // Nothing is drained between the five alerts, so only the presence of a request is checked.
  EXPECT_GE(waiting(scm_alertOpenOrClose), 1u);
  // The click handling's copy and setter, through the engine's hooks.
  TAlert closed = PageEngineHooks().overlays.Alert();
  // This changes a local copy; the host sees it once setAlert writes the whole struct back, which
  // is why the title survives.
  closed.enable = false;
  PageEngineHooks().overlays.setAlert(closed);
  EXPECT_FALSE(FHost->Alert().enable);
  EXPECT_EQ(FHost->Alert().title, "T");
}

// ---- upload box and the server connection's hooks ----

TEST_F(ToastAlertTest, UploadBoxIsShownUpdatedAndClosedWithAFrameEachTime) {
  openMain("main.html");
  drain();
  // The hook and the host's own method, used for the next step, write the same box.
  NetHooks().ShowPostFileProcess("f.txt", 0, 8);
  EXPECT_EQ(waiting(scm_showPostFilePopBox), 1u);
  drain();
  FHost->ShowPostFileProcess("f.txt", 3, 8);
  TPostFilePopBoxInfo info = PageEngineHooks().overlays.postFilePopBoxInfo();
  EXPECT_TRUE(info.enable);
  EXPECT_EQ(info.filename, "f.txt");
  EXPECT_EQ(info.process, 3);
  EXPECT_EQ(info.processtotal, 8);
  EXPECT_EQ(waiting(scm_showPostFilePopBox), 1u);
  drain();
  NetHooks().ClosePostFileProcess();
  EXPECT_FALSE(FHost->postFilePopBoxInfo().enable);
  // Closing clears the enable flag and leaves the file name in place.
  EXPECT_EQ(FHost->postFilePopBoxInfo().filename, "f.txt");
  EXPECT_EQ(waiting(scm_showPostFilePopBox), 1u);

  NetHooks().addOneToast("上传失败", 2, 3);
  ASSERT_EQ(PageEngineHooks().overlays.getToastArray().size(), 1u);
  EXPECT_EQ(FHost->getToastArray().at(0).ico, "exclamation_circle");
  // The hooks must be emptied with the host, or a later call would reach a destroyed object.
  destroyHost();
  EXPECT_FALSE(NetHooks().addOneToast) << "the host took its hooks with it";
  EXPECT_FALSE(NetHooks().ShowPostFileProcess);
  EXPECT_FALSE(PageEngineHooks().overlays.Alert);
  // Gives the fixture a host again before its tear-down.
  makeHost();
}

// Alerts, toasts and upload steps from script threads while the draw thread draws them.
using ToastAlertThreadsTest = ToastAlertTest;

TEST_F(ToastAlertThreadsTest, OverlaysWrittenFromScriptThreadsWhileTheDrawThreadDraws) {
  std::shared_ptr<TWebHtml> page = openMain("main.html");
  THtml& h = *FHost;
  constexpr int kWrites = 300;
  std::atomic<int> writersLeft{2};
  std::atomic<int> frames{0};
  std::thread drawThread([&] {
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    // Runs at least 20 frames even when the writers finish first, which the check on the frame
    // count relies on.
    for (int i = 0; writersLeft.load() > 0 || i < 20; ++i) {
      h.addAccountStatus(StatusBit(esas_alertShowHide));
      image.fill(Qt::black);
      QPainter p(&image);
      drawAlert(*page, &image, &p);
      drawToasts(*page, &image, &p);
      drawPostFilePopBox(*page, &image, &p);
      p.end();
      // Keeps the fake engine's call record from growing through the whole run.
      if (i % 5 == 0) text->engine().clearCalls();
      ++frames;
    }
  });
  std::vector<std::thread> scripts;
  // The index is captured by value because the loop moves on while the thread is starting.
  for (int t = 0; t < 2; ++t)
    scripts.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string n = std::to_string(t) + "-" + std::to_string(i);
        // The counters vary the text length by 0 to 39 characters and switch the cancel button,
        // auto size and title on and off, so the layout keeps changing under the draw thread.
        h.showAlert("第" + n + "条提示，文字足够长以便换行显示在提示框里" + std::string(size_t(i % 40), 'x'), "", 0,
                    "确定" + n + "|@ok|fc_#123", i % 2 ? "取消|no" : "", i % 3 != 0, i % 2 ? "" : "标题");
        h.ShowPostFileProcess("file-" + n + ".txt", i % 9, 8);
        if (i % 5 == 0) h.ClosePostFileProcess();
        if (i % 7 == 0) h.AddOneToast("toast " + n, uint8_t(1 + i % 3), 1);
        if (i % 11 == 0) {
          // Reading and writing back are two calls, so an alert shown by the other thread in
          // between can be overwritten; the checks at the end do not look at alert contents.
          TAlert a = h.Alert();
          a.enable = false;
          h.setAlert(a);
        }
        if (i % 20 == 0) std::this_thread::yield();
      }
      // Ends the draw and timer loops once both scripts are done, so it has to come after the last
      // write.
      --writersLeft;
    });
  std::thread timer([&] {
    for (int i = 0; i < 2000 && writersLeft.load() > 0; ++i) {
      h.runTimerCycleOnce();
      std::this_thread::yield();
    }
  });
  // The scripts are joined first, since the other two threads wait for them to finish.
  for (std::thread& s : scripts) s.join();
  timer.join();
  drawThread.join();
  EXPECT_GE(frames.load(), 20);
  EXPECT_LE(h.getToastArray().size(), 5u);
}

}  // namespace
