// Serialised text measuring with the fake engine: one lock, one layout per thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "page/model/canvas_text_safe.h"
#include "page/model/text_fit.h"
#include "support/fake_text_engine.h"

namespace {

// Measures and draws text through the shared entry points and then inspects what the fake engine
// recorded: settings, lines, calling thread and layout number. The tests pin down that calls run
// one at a time under a common lock, that each thread gets a layout of its own, and that layouts
// go away on a release, at the thread's end or at tear-down. Where a thread must outlive such an
// event, a condition variable holds it in place.
class CanvasTextSafeTest : public ::testing::Test {
 protected:
  TFakeTextScope text;
  TFakeCanvas canvas{{"宋体", 16}, 0xFF112233u};
  // Must stay below canvas, because members are initialised in the order of declaration and this
  // one is made from it.
  QPainter* painter = FakeCanvas(canvas);

  // Groups the recorded layout numbers by calling thread; a set with two entries means that a
  // thread changed its layout.
  std::map<std::thread::id, std::set<int32_t>> layoutsByThread() {
    std::map<std::thread::id, std::set<int32_t>> out;
    for (const auto& c : text.engine().calls()) out[c.thread].insert(c.layout);
    return out;
  }
};

// A thread that measures on request and stays alive until told to end.
class TMeasuringThread {
 public:
  explicit TMeasuringThread(QPainter* canvas) : FCanvas(canvas), FThread([this] { run(); }) {}
  ~TMeasuringThread() {
    {
      // The flag is set under the lock so that the worker can't miss it between testing its
      // condition and going to sleep.
      std::lock_guard<std::mutex> g(FLock);
      FEnd = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  // Hands over one text and blocks until its width is ready. Waiting releases the lock, which lets
  // the worker run; there is one slot for the text and the result, so one caller at a time.
  float measure(const std::string& text) {
    std::unique_lock<std::mutex> g(FLock);
    FText = text;
    FPending = true;
    FWake.notify_all();
    FWake.wait(g, [this] { return !FPending; });
    return FResult;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> g(FLock);
    while (true) {
      FWake.wait(g, [this] { return FPending || FEnd; });
      // The end is tested before a pending request, so the destructor doesn't wait for another
      // measurement.
      if (FEnd) return;
      FResult = SafeTextWidth(FCanvas, FText);
      FPending = false;
      FWake.notify_all();
    }
  }
  QPainter* FCanvas;
  std::mutex FLock;
  std::condition_variable FWake;
  std::string FText;
  float FResult = 0;
  bool FPending = false, FEnd = false;
  // Declared last because the thread starts in the constructor and uses the members above at once.
  std::thread FThread;
};

TEST_F(CanvasTextSafeTest, MeasuresAndDrawsInTheCanvasFontAndFill) {
  EXPECT_EQ(SafeTextWidth(painter, "ab青"), 8 + 8 + 16);
  TRectF r{10, 20, 50, 60};
  SafeMeasureText(painter, r, "abcdefgh", true, 0, ta_center, ta_trailing);  // 8 x 8 wraps at 40
  // Five characters fit in 40, so eight make two lines of 20; the rectangle keeps its origin and
  // takes the measured size.
  EXPECT_EQ(r, (TRectF{10, 20, 10 + 40, 20 + 2 * 20}));

  text.engine().clearCalls();
  SafeDrawText(painter, TRectF{0, 0, 100, 30}, "ab", false, 0.5f, ta_trailing, ta_center);
  const auto renders = text.engine().renders();
  ASSERT_EQ(renders.size(), 1u);
  const TTextLayoutSettings& s = renders[0].settings;
  EXPECT_EQ(s.font, canvas.font);
  EXPECT_EQ(s.color, 0xFF112233u);
  EXPECT_EQ(s.opacity, 0.5f);
  EXPECT_EQ(renders[0].canvas, painter);
  ASSERT_EQ(renders[0].lines.size(), 1u);
  // Trailing alignment ends the 16 px text at 100, and centring leaves (30 - 20) / 2 = 5 above the
  // line.
  EXPECT_EQ(renders[0].lines[0].x, 100 - 16);
  EXPECT_EQ(renders[0].lines[0].y, (30 - 20) / 2);
}

TEST_F(CanvasTextSafeTest, FillTextDrawsWhatDrawTextDraws) {
  const TRectF r{5, 6, 70, 90};
  // The flags must make no difference, from none set to all bits set.
  for (uint32_t flags : {0u, 1u, 0xFFFFFFFFu}) {
    text.engine().clearCalls();
    SafeDrawText(painter, r, "画 text", true, 0.75f, ta_center, ta_leading);
    SafeFillText(painter, r, "画 text", true, 0.75f, flags, ta_center, ta_leading);
    const auto renders = text.engine().renders();
    ASSERT_EQ(renders.size(), 2u);
    EXPECT_EQ(renders[0].lines.size(), renders[1].lines.size());
    for (std::size_t i = 0; i < renders[0].lines.size(); ++i) {
      EXPECT_EQ(renders[0].lines[i].text, renders[1].lines[i].text);
      EXPECT_EQ(renders[0].lines[i].x, renders[1].lines[i].x);
      EXPECT_EQ(renders[0].lines[i].y, renders[1].lines[i].y);
    }
  }
}

TEST_F(CanvasTextSafeTest, NegativeRectangleMeasuresWithLimitZero) {
  TRectF r{10, 10, 0, -5};  // width -10, height -15
  SafeMeasureText(painter, r, "abc", true, 0, ta_leading, ta_leading);
  const auto calls = text.engine().calls();
  ASSERT_FALSE(calls.empty());
  // Negative sizes are raised to 0 before they reach the layout.
  EXPECT_EQ(calls.front().settings.maxWidth, 0);
  EXPECT_EQ(calls.front().settings.maxHeight, 0);
  // One character per line at a limit of 0.
  EXPECT_EQ(r, (TRectF{10, 10, 18, 10 + 3 * 20}));
}

TEST_F(CanvasTextSafeTest, EmptyTextOrNoCanvasAnswersWithoutTheLock) {
  std::recursive_mutex* lock = TextLayoutLock();
  ASSERT_NE(lock, nullptr);
  // The mutex is recursive, so this thread could still enter it; the calls have to come from
  // another thread to show that they don't take it.
  std::lock_guard<std::recursive_mutex> held(*lock);
  auto other = std::async(std::launch::async, [this] {
    TRectF r{0, 0, 10, 10};
    SafeMeasureText(nullptr, r, "x", false, 0, ta_leading, ta_leading);
    SafeMeasureText(painter, r, "", false, 0, ta_leading, ta_leading);
    SafeDrawText(nullptr, r, "x", false, 1, ta_leading, ta_leading);
    // The last term adds 1 if the rectangle was changed, so a sum of 0 covers the widths and the
    // rectangle together.
    return SafeTextWidth(nullptr, "abc") + SafeTextWidth(painter, "") + (r == TRectF{0, 0, 10, 10} ? 0 : 1);
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(other.get(), 0);
  EXPECT_TRUE(text.engine().calls().empty());
}

TEST_F(CanvasTextSafeTest, ThreadsAreServedOneAfterTheOtherEachWithItsOwnLayout) {
  // Stretches each engine call so that two overlapping ones would show up in mostAtOnce().
  text.engine().callMicroseconds = 20;
  auto work = [this](const std::string& t) {
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(SafeTextWidth(painter, t), 8 * float(t.size()));
      float w, h;
      // Goes through a different function but must use the same lock and the same layout as the
      // line above.
      fitTextToWidth(t + t, 16, false, 20, w, h);
    }
  };
  std::thread a(work, "aaaa"), b(work, "bbbbbb");
  a.join();
  b.join();
  EXPECT_EQ(text.engine().mostAtOnce(), 1);
  const auto byThread = layoutsByThread();
  ASSERT_EQ(byThread.size(), 2u);
  std::set<int32_t> all;
  for (const auto& [thread, layouts] : byThread) {
    EXPECT_EQ(layouts.size(), 1u);
    all.insert(layouts.begin(), layouts.end());
  }
  EXPECT_EQ(all.size(), 2u);
}

TEST_F(CanvasTextSafeTest, ResetGivesEveryThreadANewLayoutAndNeverTouchesTheOld) {
  // Stays alive across the release, so its old layout is dropped from outside and not by the
  // thread's end.
  TMeasuringThread worker(painter);
  SafeTextWidth(painter, "main");
  worker.measure("worker");
  EXPECT_EQ(text.engine().layoutsMade(), 2);

  releaseSharedTextLayouts();
  EXPECT_EQ(text.engine().layoutsAlive(), 0);
  text.engine().clearCalls();
  EXPECT_EQ(SafeTextWidth(painter, "ab"), 16);
  EXPECT_EQ(worker.measure("abc"), 24);
  // The count includes the two released layouts; both threads made a new one on their next call.
  EXPECT_EQ(text.engine().layoutsMade(), 4);
  EXPECT_EQ(text.engine().layoutsAlive(), 2);
  // The first two layouts have the numbers 1 and 2, so a higher number shows that no released one
  // was used.
  for (const auto& c : text.engine().calls()) EXPECT_GT(c.layout, 2);
}

TEST_F(CanvasTextSafeTest, AThreadsLayoutGoesWithTheThread) {
  SafeTextWidth(painter, "main");
  for (int i = 0; i < 3; ++i) std::thread([this] { SafeTextWidth(painter, "short-lived"); }).join();
  // One layout for the main thread and one for each of the three short threads; after the joins
  // only the main thread's is left.
  EXPECT_EQ(text.engine().layoutsMade(), 4);
  EXPECT_EQ(text.engine().layoutsAlive(), 1);
}

TEST_F(CanvasTextSafeTest, AfterTheTearDownNothingIsMeasuredOrDrawn) {
  SafeTextWidth(painter, "before");
  std::thread late;
  std::mutex m;
  std::condition_variable cv;
  bool measured = false, finalized = false;
  late = std::thread([&] {
    SafeTextWidth(painter, "late");  // this thread's layout outlives the tear-down
    std::unique_lock<std::mutex> g(m);
    measured = true;
    cv.notify_all();
    // Keeps the thread, and with it its claim to a layout, alive until the tear-down is over.
    cv.wait(g, [&] { return finalized; });
  });
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return measured; });
  }
  FinalizeCanvasTextSafe();
  EXPECT_EQ(text.engine().layoutsAlive(), 0);
  {
    std::lock_guard<std::mutex> g(m);
    finalized = true;
  }
  cv.notify_all();
  late.join();  // its thread-end clean-up finds nothing to do

  text.engine().clearCalls();
  EXPECT_EQ(TextLayoutLock(), nullptr);
  EXPECT_EQ(GetThreadTextLayout(), nullptr);
  EXPECT_EQ(SafeTextWidth(painter, "abc"), 0);
  TRectF r{1, 2, 30, 40};
  SafeMeasureText(painter, r, "abc", false, 0, ta_leading, ta_leading);
  EXPECT_EQ(r, (TRectF{1, 2, 30, 40}));
  SafeDrawText(painter, r, "abc", false, 1, ta_leading, ta_leading);
  // Starting at -1 shows that the outputs are set to 0 even though nothing is measured.
  float w = -1, h = -1;
  EXPECT_EQ(fitTextToWidth("abc", 16, false, 100, w, h), "");
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // A reset after the tear-down must also pass without reaching the engine.
  ResetThreadTextLayouts();
  EXPECT_TRUE(text.engine().calls().empty());

  InitCanvasTextSafe();  // a later set-up starts clean
  EXPECT_EQ(SafeTextWidth(painter, "abc"), 24);
}

// Uses no fixture, since that would install the fake engine.
TEST(CanvasTextSafeEngine, WithoutAnEngineEveryTextMeasuresZero) {
  InitCanvasTextSafe();
  InstallTextEngine(nullptr);
  TFakeCanvas canvas;
  EXPECT_EQ(SafeTextWidth(FakeCanvas(canvas), "abc"), 0);
  float w = -1, h = -1;
  EXPECT_EQ(fitTextToWidth("abc", 12, false, 0, w, h), "abc");  // a width of 0 fits anywhere
  // The text itself measures 0; the 2 is the margin that fitting adds to a line's width.
  EXPECT_EQ(w, 2);
  FinalizeCanvasTextSafe();
}

}  // namespace
