/*
 * Exercises the runtime helpers in separate suites: text conversion, day-count dates, the tick
 * clock, calls handed to the main thread, and workspace folders. The later suites depend on set-up
 * order: the fake clock and temporary workspace must be alive while they are read, and the main
 * thread is named before work is queued to it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/main_thread.h"
#include "runtime/utf.h"
#include "runtime/workspace.h"
#include "support/temp_dir.h"

TEST(Utf, RoundTripsAcrossPlanes) {
  const std::string s = "a青\xF0\x9F\x98\x80z";  // BMP and a non-BMP character
  const std::u16string w = utf8ToUtf16(s);
  ASSERT_EQ(w.size(), 5u);  // the emoji takes a surrogate pair
  EXPECT_EQ(w[2], 0xD83D);
  EXPECT_EQ(utf16ToUtf8(w), s);
  // Positions count code points, not bytes or UTF-16 units, and start at zero: (1, 2) skips the
  // "a" and takes two characters. With no count the rest is copied.
  EXPECT_EQ(utf8Length(s), 4u);
  EXPECT_EQ(utf8Copy(s, 1, 2), "青\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8Copy(s, 3), "z");
  EXPECT_EQ(utf8Copy(s, 9, 2), "");
}

TEST(Utf, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xC3", u"\uFFFD"},                // truncated sequence
      {"\xE9\x9D", u"\uFFFD\uFFFD"},      // truncated three-byte form
      {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong slash
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xFFx", u"\uFFFDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.in.size();
  EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(DateTime, EncodesAndDecodesTheDayCount) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 12, 10), 45636.0);
  const TDateTime t = EncodeDateTime(2024, 2, 29, 23, 59, 59, 999);
  const TDateTimeParts p = DecodeDateTime(t);
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 23);
  EXPECT_EQ(p.minute, 59);
  EXPECT_EQ(p.second, 59);
  EXPECT_EQ(p.msec, 999);
  // Sunday counts as 1, so Tuesday is 3.
  EXPECT_EQ(DecodeDateTime(EncodeDateTime(2024, 12, 10)).dayOfWeek, 3);  // a Tuesday
  // The 5 is a marker: a refused date must leave the output untouched.
  TDateTime out = 5;
  EXPECT_FALSE(TryEncodeDateTime(2023, 2, 29, 0, 0, 0, 0, out));
  EXPECT_EQ(out, 5);
  // Before the epoch the fraction is the time of day by magnitude.
  const TDateTimeParts q = DecodeDateTime(EncodeDateTime(1899, 12, 29, 6));
  // Six hours into day -1 is stored as -1.25; flooring it would give 28 December at 18:00.
  EXPECT_EQ(q.day, 29);
  EXPECT_EQ(q.hour, 6);
}

TEST(Clock, FakeClockDrivesTickAndSleep) {
  {
    TFakeClock clock(5000);
    EXPECT_EQ(TickCount64(), 5000u);
    SleepMs(250);
    EXPECT_EQ(TickCount64(), 5250u);
    clock.Advance(10);
    EXPECT_EQ(TickCount64(), 5260u);
  }
  const uint64_t a = TickCount64();
  EXPECT_GT(a, 0u);
  EXPECT_LE(a, TickCount64());
}

TEST(MainThread, QueuedAndSynchronizedCallsRunOnTheMainThread) {
  SetMainThread();
  const uint32_t main = CurrentThreadId();
  std::atomic<uint32_t> ranOn{0};
  std::atomic<bool> workerDone{false};
  // The worker stays in SynchronizeToMainThread until its call has run, so this thread must serve
  // the queue before joining; joining first would leave both waiting.
  std::thread worker([&] {
    SynchronizeToMainThread([&] { ranOn = CurrentThreadId(); });
    workerDone = true;
  });
  while (!workerDone) ServeMainThreadQueue(1);
  worker.join();
  EXPECT_EQ(ranOn.load(), main);

  int ran = 0;
  QueueToMainThread([&] { ++ran; });
  QueueToMainThread([] { throw std::runtime_error("bad call"); });  // logged, not fatal
  QueueToMainThread([&] { ++ran; });
  // The throwing call counts as served and does not stop the one behind it: 3 served, 2
  // increments.
  EXPECT_EQ(ServeMainThreadQueue(0), 3);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(PendingMainThreadCalls(), 0u);
}

TEST(Workspace, FollowsXdgDataHome) {
  TTempWorkspace ws;
  EXPECT_EQ(WorkspaceFolder(), ws.root() + "青禾簿/");
  EXPECT_EQ(EnsureWorkspaceFolders(), ws.root() + "青禾簿/");
  EXPECT_TRUE(ForceDirectories(ws.root() + "青禾簿/log/a/b/"));
}
