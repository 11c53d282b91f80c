// The frame pass: the order of its layers, "onShow" once, closing, size changes and picture
// rechecks; and the element setters' commands.
#include <atomic>
#include <fstream>
#include <thread>

#include "cache/cache_hooks.h"
#include "page/engine/draw_fixture.h"
#include "page/model/html_edit_info.h"
#include "page/model/js_frames.h"
#include "runtime/app_flags.h"
#include "runtime/workspace.h"
#include "support/temp_dir.h"

namespace {

// Draws whole frames and checks each one by the ordered list of names that its fake drawers trace.
// SetUp replaces the layer drawers, the picker, the editor and the main backdrop with hooks that
// only add a line, then builds a page with one div and one image view. Tests call clearTrace()
// between frames to judge each frame alone. The cache tests look at the cache entries and redraw
// counts instead, and the setter tests at the queued commands.
class FramePassTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // The call shows up in the trace in lower case, as "call onshow()", which is the spelling the
    // tests compare with.
    page->compileScript("function onShow(){\r\nshown();\r\n}", false);
    TPageEngineHooks& h = PageEngineHooks();
    const auto layer = [this](const std::string& name) {
      return [this, name](TWebHtml&, TDom*, QImage*, QPainter*, float, float) { trace(name); };
    };
    h.drawers.drawChildPopBoxFrame = layer("popBoxFrame");
    h.drawers.drawAlertBox = layer("alert");
    h.drawers.drawProgressOverlays = layer("progress");
    h.drawers.drawHint = layer("hint");
    h.drawers.drawDomInspectOverlay = layer("inspector");
    h.drawers.drawToasts = layer("toasts");
    h.drawers.drawPostFilePopBox = layer("postFile");
    h.drawers.drawLabelDiv = [this](TWebHtml&, TDom* d, QImage*, QPainter*, float, float) {
      trace("element " + d->base.ID);
      // Raises the closing flag in the middle of the element pass, so a test can see which later
      // layers still run.
      if (closeWhileDrawing) appClosing = true;
    };
    h.drawers.drawLabelImageView = layer("imageView");
    h.host.pickerDraw = [this](QImage*, QPainter*) { trace("picker"); };
    g_pageModelHooks.edit.isShowing = [] { return true; };
    g_pageModelHooks.edit.editState = [this](THtmlEditInfo&, std::string&) {
      trace("editor");
      return false;
    };
    h.host.ensureMainBackdropFromShow = [this] { trace("ensureMainBackdrop"); };
    h.host.invalidateMainBackdrop = [this] { trace("invalidateMainBackdrop"); };
    add("content", "div", nullptr, 0, 0, 50, 50);
    TDom* iv = add("iv", "imageview", nullptr, 0, 60, 10, 10);
    iv->FImages = {"a.png", "b.png"};
    iv->DC = true;
    page->FImageViewLabel.Add("iv");
    clearTrace();
  }
  bool closeWhileDrawing = false;
};

TEST_F(FramePassTest, LayersComeInTheirOrderAndOnShowRunsOnceAfterThePaintedFrame) {
  drawFrame();
  EXPECT_EQ(frame.width(), 200);
  EXPECT_EQ(frame.height(), 150);
  // The image view's drawer runs in the element pass (its cache is dirty) and again in its
  // own scene after the first overlays.
  const std::vector<std::string> first = {
      "element content", "imageView", "editor",   "picker",   "alert",    "progress", "imageView",
      "hint",            "inspector", "toasts",   "postFile", "invalidateMainBackdrop", "call onshow()"};
  EXPECT_EQ(traced(), first);
  clearTrace();
  drawFrame();
  const std::vector<std::string> got = traced();
  // The second frame is judged by counts, because only two facts matter here: the script call is
  // not repeated, while an overlay is still painted once.
  EXPECT_EQ(std::count(got.begin(), got.end(), "call onshow()"), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), "toasts"), 1) << "overlays paint on every frame";
}

TEST_F(FramePassTest, AChildPopUpPageKeepsTheMainBackdropAndDrawsItsFrameFirst) {
  page->FIsChildPopBoxHtml = true;
  drawFrame();
  const std::vector<std::string> got = traced();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "ensureMainBackdrop");
  EXPECT_EQ(got[1], "popBoxFrame");
  EXPECT_EQ(got[2], "element content");
  // An ordinary page's frame invalidates the main backdrop near its end, as the first test shows;
  // a child page's frame must not.
  EXPECT_EQ(std::count(got.begin(), got.end(), "invalidateMainBackdrop"), 0);
}

TEST_F(FramePassTest, AClosingProgramGetsNoOverlaysAndNoOnShow) {
  closeWhileDrawing = true;
  drawFrame();
  // The flag goes up while "content" is drawn, yet the image view after it still appears: the
  // element pass runs to its end, and the flag takes effect before the overlays.
  EXPECT_EQ(traced(), (std::vector<std::string>{"element content", "imageView"}));
  EXPECT_FALSE(page->FCallOnShowFlag);
  clearTrace();
  drawFrame();
  EXPECT_TRUE(traced().empty()) << "nothing at all once closing";
  // Each step from here lifts the previous obstacle before setting its own, so an empty trace has
  // just one cause.
  appClosing = false;
  appDrawReady = false;
  drawFrame();
  EXPECT_TRUE(traced().empty()) << "nor before the main window is made";
  appDrawReady = true;
  surfaceW = 0;
  drawFrame();
  EXPECT_TRUE(traced().empty()) << "nor without a surface";
}

TEST_F(FramePassTest, ASizeChangeDirtiesEveryCacheAndForgetsTheDragBackdrop) {
  TDom* cached = add("cached", "div", nullptr, 0, 80, 20, 20);
  cached->DC = true;
  drawFrame();
  ASSERT_NE(entry("cached"), nullptr);
  EXPECT_FALSE(entry("cached")->needRedraw);
  page->changeDragState([](TDragState& d) { d.FDragBackdropReady = d.FDragAncestorsCleared = true; });
  drawFrame();
  EXPECT_FALSE(entry("cached")->needRedraw) << "same size: clean";
  surfaceW = 180.4f;
  page->FupdateVclInThisDraw = false;
  page->Draw(&frame, false, 0);
  EXPECT_EQ(frame.width(), 180);
  EXPECT_EQ(page->FLastDrawWidth, 180);
  EXPECT_FALSE(page->dragState().FDragBackdropReady);
  EXPECT_FALSE(page->dragState().FDragAncestorsCleared);
  EXPECT_FALSE(entry("cached")->needRedraw) << "redrawn and captured in the same frame";
  // The dirtying itself can't be seen from outside, as the same Draw has already redrawn the
  // cache. cacheTop at 80, the element's top, is the mark of the capture.
  EXPECT_EQ(entry("cached")->cacheTop, 80);
}

TEST_F(FramePassTest, ARecheckRedrawsEveryCacheOnce) {
  TDom* cached = add("cached", "div", nullptr, 0, 80, 20, 20);
  cached->DC = true;
  int draws = 0;
  // Counts only "cached", because the page's other div goes through the same drawer. The lambda
  // refers to the local count, so frames must be drawn only while this test runs.
  PageEngineHooks().drawers.drawLabelDiv = [&](TWebHtml&, TDom* d, QImage*, QPainter*, float, float) {
    if (d->base.ID == "cached") ++draws;
  };
  drawFrame();
  drawFrame();
  EXPECT_EQ(draws, 1);
  page->markPicturesNeedRecheck();
  drawFrame();
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(page->FPictureRecheck.load(), 0);
  drawFrame();
  EXPECT_EQ(draws, 2);
  page->cachePage()->markPicturesNeedRecheck();  // the data cache's way in
  drawFrame();
  EXPECT_EQ(draws, 3);
}

TEST_F(FramePassTest, RecheckThreadsMarkWhileFramesAreDrawn) {
  TDom* cached = add("cached", "div", nullptr, 0, 80, 20, 20);
  cached->DC = true;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!stop.load()) page->markPicturesNeedRecheck();
    });
  for (int i = 0; i < 30; ++i) drawFrame();
  stop = true;
  // Joining before the last two frames matters twice: no mark can come in after them, and no
  // thread goes on using the page after the test.
  for (std::thread& t : threads) t.join();
  // The first frame takes up whatever marks are left and the second runs with none pending, after
  // which the state must have settled.
  drawFrame();
  drawFrame();
  EXPECT_FALSE(entry("cached")->needRedraw);
  EXPECT_EQ(page->FPictureRecheck.load(), 0);
}

// ---- setters ----

TEST_F(FramePassTest, SettersQueueTheirCommands) {
  // The key is trimmed and lower-cased (" DISPLAY " gives "display") and then compared whole:
  // "cell" needs account params, "cell-x" does not. "scroll-x" is split: its command carries the
  // key "x", a mode of its own and a log text. setInputValue passes on the mode it is given.
  struct TCase {
    std::function<void(TWebHtml&)> call;
    std::string key;
    TSytleChangeLinkMode mode;
    std::string logText;
  };
  const std::vector<TCase> cases = {
      {[](TWebHtml& p) { p.setDomStyle("e", " DISPLAY ", "v"); }, "display", scm_setDomStyleAndNeedAccountParams, ""},
      {[](TWebHtml& p) { p.setDomStyle("e", "cell", "v"); }, "cell", scm_setDomStyleAndNeedAccountParams, ""},
      {[](TWebHtml& p) { p.setDomStyle("e", "list", "v"); }, "list", scm_setDomStyle, ""},
      {[](TWebHtml& p) { p.setDomStyle("e", "cell-x", "v"); }, "cell-x", scm_setDomStyle, ""},
      {[](TWebHtml& p) { p.setDomStyle("e", "Box-Shadow", "v"); }, "box-shadow", scm_setDomStyleAndNeedRepaint, ""},
      {[](TWebHtml& p) { p.setDomStyle("e", "drag", "v"); }, "drag", scm_setDomStyle, ""},
      {[](TWebHtml& p) { p.setDomStyle("e", "scroll-x", "v"); }, "x", scm_overflow_scroll,
       "TWebHtml.setDomStyle scroll-x"},
      {[](TWebHtml& p) { p.setInputValue("e", "v", scm_setInputValueAndReSetVcl); }, "",
       scm_setInputValueAndReSetVcl, "TWebHtml.setInputValue"},
      {[](TWebHtml& p) { p.setHtmlText("e", "v"); }, "", scm_setHtmlText, "TWebHtml.setHtmlText"},
  };
  for (const TCase& c : cases) {
    clearTrace();
    c.call(*page);
    const std::vector<TQueuedCommand> queued = commands();
    ASSERT_EQ(queued.size(), 1u);
    SCOPED_TRACE(c.key);
    EXPECT_EQ(queued[0].domID, "e");
    EXPECT_EQ(queued[0].key, c.key);
    EXPECT_EQ(queued[0].value, "v");
    EXPECT_EQ(queued[0].mode, c.mode);
    EXPECT_EQ(queued[0].logText, c.logText);
  }
}

TEST_F(FramePassTest, TheEnginesHostEntryTakesTheCommandsOnceInstalled) {
  std::vector<std::string> seen;
  PageEngineHooks().host.addOneStyleChangeNodeByDomID =
      [&](const std::string& id, const std::string& key, const std::string& value, TSytleChangeLinkMode,
          const std::string&) { seen.push_back(id + "|" + key + "|" + value); };
  page->setDomStyle("e", "color", "red");
  EXPECT_EQ(seen, (std::vector<std::string>{"e|color|red"}));
  EXPECT_TRUE(commands().empty());
}

TEST_F(FramePassTest, SetHtmlTextLogsScriptVariablesWhenSampled) {
  TTempWorkspace workspace;
  EnsureWorkspaceFolders();
  // The switch is remembered between calls, so it has to be reset whenever the workspace or the
  // file changes.
  resetScriptVarLogSwitch();
  page->setHtmlText("e", "bookjson.name");
  EXPECT_TRUE(logOn("脚本变量").empty()) << "sampling is off without the switch file";
  {
    // The stream lives in its own block so that the file is closed before the switch is read
    // again.
    std::ofstream(WorkspaceFolder() + "脚本变量_log.on") << "on";
  }
  resetScriptVarLogSwitch();
  page->setHtmlText("e", "plain text");
  page->setHtmlText("e", "bookjson.name");
  page->setHtmlText("e", "the.e.value");
  EXPECT_EQ(logOn("脚本变量"),
            (std::vector<std::string>{"setHtmlText id=e value=bookjson.name", "setHtmlText id=e value=the.e.value"}));
  // Logging is only a side effect: all four calls, logged or not, queued their command.
  EXPECT_EQ(commands().size(), 4u);
  // Resets once more so that the "on" state does not leak into later tests.
  resetScriptVarLogSwitch();
}

}  // namespace
