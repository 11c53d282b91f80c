/*
 * Exercises a console log buffer with and without its own background draining. Tests that create
 * it with false push messages and then call DrainStepForTest, so the move from the pending list to
 * the stored lines happens at a known moment. Tests that let it drain by itself poll until a line
 * is stored or a notice is queued, then serve the main thread queue by hand to deliver the change
 * notice. Stored lines are read back by sequence number, which Clear does not restart although it
 * restarts line numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/console/console_log.h"
#include "runtime/clock.h"
#include "runtime/main_thread.h"

namespace {
// Sequence 0 lies before the first stored line, so the copy starts at the oldest one. The call
// grows rows as needed but does not shrink it, so the result is cut to the returned count.
std::vector<TConsoleLogItem> allLines(TConsoleLogBuffer& b) {
  std::vector<TConsoleLogItem> rows;
  rows.resize(static_cast<std::size_t>(b.CopyRangeFromSeq(0, TConsoleLogBuffer::kCapacity, rows)));
  return rows;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Polls in real time (the fake clock does not move by itself); fails after ten seconds.
bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last check after the final sleep, so a condition that came true during it still counts.
  return done();
}

int32_t storedCount(TConsoleLogBuffer& b) {
  int32_t count = 0;
  int64_t firstSeq = 0, lastLineNo = 0;
  b.GetState(count, firstSeq, lastLineNo);
  return count;
}
}  // namespace

// A trailing line break adds no empty line, so "x\n" is one line while "x\r\n\r\n" is two. Lengths
// count characters and not bytes: 5000 three-byte characters are cut at 4000 and marked, and
// exactly 4000 stay whole. The kind is looked for near the start: 293 characters plus the seven of
// "[ERROR]" end at 300 and count, 294 push the tag past it and do not. The "青" row has 600 bytes
// before its tag but only 200 characters, so it is still an error.
TEST(ConsoleLogBuffer, SplitsAndClassifiesMessages) {
  struct Case {
    std::string text;
    // 0 means that the caller gave no colour, and the kind then supplies one. A given colour is
    // kept even when the text sets the kind, as in "a warning", and pure red makes a line an error
    // without any keyword.
    uint32_t textColor;
    std::vector<std::string> lines;
    TConsoleLogKind kind;
    uint32_t wantText, wantBack;
  } cases[] = {
      {"a\r\nb\n\nc", 0, {"a", "b", "", "c"}, clkNormal, 0, 0},
      {"", 0, {""}, clkNormal, 0, 0},
      {"x\n", 0, {"x"}, clkNormal, 0, 0},
      {"x\r\n\r\n", 0, {"x", ""}, clkNormal, 0, 0},
      {"a\rb", 0, {"a", "b"}, clkNormal, 0, 0},
      {"a\tb", 0, {"a    b"}, clkNormal, 0, 0},
      {repeat("青", 5000), 0, {repeat("青", 4000) + " …(已截断)"}, clkNormal, 0, 0},
      {repeat("青", 4000), 0, {repeat("青", 4000)}, clkNormal, 0, 0},
      {"plain red", 0xFFFF0000u, {"plain red"}, clkError, 0xFFFF0000u, 0xFFFDECEAu},
      {"[warn] x", 0, {"[warn] x"}, clkWarn, 0xFF8D6E00u, 0xFFFFF8E1u},
      {"a warning", 0xFF000001u, {"a warning"}, clkWarn, 0xFF000001u, 0xFFFFF8E1u},
      {"[Info] y", 0, {"[Info] y"}, clkInfo, 0xFF1565C0u, 0},
      {"boom!!!", 0, {"boom!!!"}, clkError, 0xFFC62828u, 0xFFFDECEAu},
      {"an exception", 0, {"an exception"}, clkError, 0xFFC62828u, 0xFFFDECEAu},
      {"[ERROR]\nsecond", 0, {"[ERROR]", "second"}, clkError, 0xFFC62828u, 0xFFFDECEAu},
      {std::string(293, 'x') + "[ERROR]", 0, {std::string(293, 'x') + "[ERROR]"}, clkError, 0xFFC62828u, 0xFFFDECEAu},
      {std::string(294, 'x') + "[ERROR]", 0, {std::string(294, 'x') + "[ERROR]"}, clkNormal, 0, 0},
      {repeat("青", 200) + "[error]", 0, {repeat("青", 200) + "[error]"}, clkError, 0xFFC62828u, 0xFFFDECEAu},
  };
  auto b = TConsoleLogBuffer::Create(false);
  for (const auto& c : cases) {
    // Also restarts line numbers, which is why every case can expect LineNo 1.
    b->Clear();
    b->Push(c.text, c.textColor, 0, 11.5f, true);
    ASSERT_TRUE(b->DrainStepForTest());
    const auto rows = allLines(*b);
    // Must stop the test on a mismatch, because the loop below indexes c.lines by row.
    ASSERT_EQ(rows.size(), c.lines.size()) << c.text.substr(0, 30);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Text, c.lines[i]) << c.text.substr(0, 30);
      // SubIndex counts the lines inside one message; all of them share the message's LineNo, kind
      // and colours.
      EXPECT_EQ(rows[i].SubIndex, static_cast<int32_t>(i));
      EXPECT_EQ(rows[i].LineNo, 1);
      EXPECT_EQ(rows[i].Kind, c.kind) << c.text.substr(0, 30);
      EXPECT_EQ(rows[i].TextColor, c.wantText) << c.text.substr(0, 30);
      EXPECT_EQ(rows[i].BackColor, c.wantBack) << c.text.substr(0, 30);
      EXPECT_EQ(rows[i].FontSize, 11.5f);
      EXPECT_TRUE(rows[i].Bold);
    }
  }
  EXPECT_FALSE(b->DrainStepForTest());
}

TEST(ConsoleLogBuffer, RingKeepsTheNewestFiftyThousandLines) {
  auto b = TConsoleLogBuffer::Create(false);
  // Drained in two steps: the pending list itself holds at most 50,000 messages.
  for (int i = 1; i <= 50000; ++i) b->Push("m" + std::to_string(i));
  ASSERT_TRUE(b->DrainStepForTest());
  b->Push("m50001");
  ASSERT_TRUE(b->DrainStepForTest());
  int32_t count = 0;
  int64_t firstSeq = 0, lastLineNo = 0;
  b->GetState(count, firstSeq, lastLineNo);
  EXPECT_EQ(count, 50000);
  // 50001 lines went through 50000 places, so the line with sequence 1 was overwritten and counted
  // as dropped.
  EXPECT_EQ(firstSeq, 2);
  EXPECT_EQ(lastLineNo, 50001);
  EXPECT_EQ(b->Dropped(), 1);

  TConsoleLogItem item;
  // Filled beforehand to show that a failed GetBySeq resets the item instead of leaving old
  // contents in it.
  item.Text = "stale";
  EXPECT_FALSE(b->GetBySeq(1, item));  // overwritten
  EXPECT_EQ(item.Text, "");
  EXPECT_EQ(item.Seq, 0);
  EXPECT_FALSE(b->GetBySeq(50002, item));  // not yet stored
  ASSERT_TRUE(b->GetBySeq(2, item));
  EXPECT_EQ(item.Text, "m2");
  ASSERT_TRUE(b->GetBySeq(50001, item));
  EXPECT_EQ(item.Text, "m50001");

  // Older than the oldest starts at the oldest; rows grow but never shrink.
  std::vector<TConsoleLogItem> rows(5);
  rows[4].Text = "kept";
  EXPECT_EQ(b->CopyRangeFromSeq(-100, 3, rows), 3);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].Seq, 2);
  EXPECT_EQ(rows[2].Text, "m4");
  EXPECT_EQ(rows[4].Text, "kept");
  // Ten are asked for, but only 49999, 50000 and 50001 exist from there on.
  EXPECT_EQ(b->CopyRangeFromSeq(49999, 10, rows), 3);
  EXPECT_EQ(rows[2].Seq, 50001);
  EXPECT_EQ(b->CopyRangeFromSeq(50002, 10, rows), 0);
  EXPECT_EQ(b->CopyRangeFromSeq(2, 0, rows), 0);
  EXPECT_EQ(b->CopyRangeFromSeq(2, -1, rows), 0);
}

TEST(ConsoleLogBuffer, ClearRestartsLineNumbersButNotSeq) {
  auto b = TConsoleLogBuffer::Create(false);
  b->Push("a\nb");
  b->Push("c");
  b->DrainStepForTest();
  EXPECT_EQ(b->GetAllText(), "a\r\nb\r\nc\r\n");
  // Still pending when Clear runs, so it never receives a sequence number. The three stored lines
  // used 1 to 3, and "d" below therefore gets 4.
  b->Push("pending, dropped by Clear");
  b->Clear();
  EXPECT_FALSE(b->DrainStepForTest());
  EXPECT_EQ(storedCount(*b), 0);
  EXPECT_EQ(b->GetAllText(), "");
  b->Push("d");
  b->DrainStepForTest();
  const auto rows = allLines(*b);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].LineNo, 1);
  EXPECT_EQ(rows[0].Seq, 4);
}

// The push that finds 50000 messages waiting removes the oldest 5000 first: 50000 - 5000 + 1 =
// 45001, starting at "5000".
TEST(ConsoleLogBuffer, PendingListDropsItsOldestFiveThousand) {
  auto b = TConsoleLogBuffer::Create(false);
  for (int i = 0; i < 50000; ++i) b->Push(std::to_string(i));
  b->Push("last");
  b->DrainStepForTest();
  const auto rows = allLines(*b);
  ASSERT_EQ(rows.size(), 45001u);
  EXPECT_EQ(rows.front().Text, "5000");
  EXPECT_EQ(rows.back().Text, "last");
  // Dropped counts stored lines that were overwritten, not messages lost from the pending list.
  EXPECT_EQ(b->Dropped(), 0);
}

TEST(ConsoleLogBuffer, PendingListDropsOldestInOrderRoundAfterRound) {
  auto b = TConsoleLogBuffer::Create(false);
  int pushed = 0;
  // Each round overfills the list eleven times, so both its free slot and its oldest wrap
  // around its storage; the second round runs on the storage the first handed back.
  for (int round = 0; round < 2; ++round) {
    b->Clear();  // the stored lines of the round before
    const int first = pushed;
    for (int i = 0; i < 50000 + 11 * 5000 + 7; ++i) b->Push("m" + std::to_string(pushed++));
    ASSERT_TRUE(b->DrainStepForTest());
    const auto rows = allLines(*b);
    // 105007 pushes less 60000 removed in blocks of 5000 leave 45007.
    ASSERT_EQ(rows.size(), 45007u) << round;
    const int kept = pushed - 45007;
    EXPECT_GT(kept, first);
    for (std::size_t k = 0; k < rows.size(); ++k)
      ASSERT_EQ(rows[k].Text, "m" + std::to_string(kept + static_cast<int>(k))) << round << " " << k;
    EXPECT_EQ(b->Dropped(), 0);
  }
}

// Makes the test's thread the main thread and empties the queue first, since a call left by an
// earlier test would upset the exact counts of pending calls.
class ConsoleLogWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    while (ServeMainThreadQueue(0) > 0) {
    }
  }
  TFakeClock clock_;
};

TEST_F(ConsoleLogWorker, AtMostOneNoticeOutstanding) {
  auto b = TConsoleLogBuffer::Create(true);
  int changes = 0;
  b->SetOnChanged([&](TConsoleLogBuffer* sender) {
    EXPECT_EQ(sender, b.get());
    ++changes;
  }, this);
  b->SetViewActive(true);
  b->Push("one");
  ASSERT_TRUE(waitUntil([&] { return storedCount(*b) == 1; }));
  // Pushed only after "one" is stored, so the two messages are stored separately and could each
  // have asked for a notice.
  b->Push("two");
  ASSERT_TRUE(waitUntil([&] { return storedCount(*b) == 2; }));
  EXPECT_EQ(PendingMainThreadCalls(), 1u);
  EXPECT_EQ(ServeMainThreadQueue(0), 1);
  EXPECT_EQ(changes, 1);
  // The earlier notice has been delivered, so a new message may queue the next one.
  b->Push("three");
  ASSERT_TRUE(waitUntil([&] { return PendingMainThreadCalls() == 1; }));
  ServeMainThreadQueue(0);
  EXPECT_EQ(changes, 2);
  b->ClearOnChanged(&changes);  // another owner: no effect
  b->Push("four");
  ASSERT_TRUE(waitUntil([&] { return PendingMainThreadCalls() == 1; }));
  ServeMainThreadQueue(0);
  EXPECT_EQ(changes, 3);
  // The handler refers to locals of this test, so its owner removes it before they go.
  b->ClearOnChanged(this);
}

TEST_F(ConsoleLogWorker, NoticeFlagIsResetBeforeTheHandlerRuns) {
  auto b = TConsoleLogBuffer::Create(true);
  int changes = 0;
  bool queuedDuringHandler = false;
  b->SetOnChanged([&](TConsoleLogBuffer*) {
    // Only the first run pushes; otherwise each notice would cause another.
    if (++changes > 1) return;
    b->Push("while handling");
    // The main thread is busy in this handler, so only the worker can queue the call. If the
    // running notice still counted as outstanding, nothing would be queued and the wait would time
    // out.
    queuedDuringHandler = waitUntil([] { return PendingMainThreadCalls() == 1; });
  }, this);
  b->SetViewActive(true);
  b->Push("first");
  ASSERT_TRUE(waitUntil([] { return PendingMainThreadCalls() == 1; }));
  ServeMainThreadQueue(0);
  EXPECT_TRUE(queuedDuringHandler);
  ServeMainThreadQueue(0);
  EXPECT_EQ(changes, 2);
}

TEST_F(ConsoleLogWorker, NoNoticeWhileTheViewIsInactive) {
  auto b = TConsoleLogBuffer::Create(true);
  int changes = 0;
  b->SetOnChanged([&](TConsoleLogBuffer*) { ++changes; }, this);
  b->Push("hidden");
  ASSERT_TRUE(waitUntil([&] { return storedCount(*b) == 1; }));
  EXPECT_EQ(PendingMainThreadCalls(), 0u);
  // A notice queued while active is not delivered once the view went away.
  b->SetViewActive(true);
  b->Push("shown");
  ASSERT_TRUE(waitUntil([] { return PendingMainThreadCalls() == 1; }));
  // The view state is looked at again on delivery, not only when the notice is queued.
  b->SetViewActive(false);
  ServeMainThreadQueue(0);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(b->IsViewActive());
}

TEST_F(ConsoleLogWorker, ReleaseWithANoticeStillQueued) {
  EXPECT_EQ(GetConsoleLogBuffer(), nullptr);
  CreateConsoleLogBuffer();
  auto b = GetConsoleLogBuffer();
  ASSERT_NE(b, nullptr);
  int changes = 0;
  b->SetOnChanged([&](TConsoleLogBuffer*) { ++changes; }, this);
  b->SetViewActive(true);
  b->Push("late");
  ASSERT_TRUE(waitUntil([] { return PendingMainThreadCalls() == 1; }));
  // Gives up the test's own handle first, so that it does not keep the buffer alive past the
  // release below.
  b.reset();
  ReleaseConsoleLogBuffer();
  EXPECT_EQ(GetConsoleLogBuffer(), nullptr);
  // The queued call is still served and counted, but it must not reach the handler.
  EXPECT_EQ(ServeMainThreadQueue(0), 1);
  EXPECT_EQ(changes, 0);
}

// Four producers write 4 x 3000 messages of two lines, 24000 lines in all. That is below the
// capacity of 50000, so lines vanish only through Clear.
TEST(ConsoleLogWorkerThreads, ProducersAgainstReaderAndClear) {
  SetMainThread();
  auto b = TConsoleLogBuffer::Create(true);
  b->SetViewActive(true);
  std::atomic<int> running{4};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < 3000; ++i) b->Push("p" + std::to_string(p) + " " + std::to_string(i) + "\nsecond line");
      --running;
    });
  std::vector<TConsoleLogItem> rows;
  int64_t nextSeq = 0;
  int clears = 0;
  bool consecutive = true;
  auto readNew = [&] {
    const int32_t n = b->CopyRangeFromSeq(nextSeq, 500, rows);
    // Within one copy the numbers must have no gap, even if Clear or the worker runs at the same
    // time. Gaps between two copies are allowed.
    for (int32_t k = 1; k < n; ++k)
      if (rows[static_cast<std::size_t>(k)].Seq != rows[0].Seq + k) consecutive = false;
    if (n > 0) nextSeq = rows[static_cast<std::size_t>(n - 1)].Seq + 1;
    return n;
  };
  while (running.load() > 0) {
    // Clears up to three times, once nextSeq has passed 2000, 4000 and 6000. Since numbering goes
    // on after Clear, nextSeq stays a valid place to continue from.
    if (readNew() > 0 && clears < 3 && nextSeq > 2000 * (clears + 1)) {
      b->Clear();
      ++clears;
    }
    ServeMainThreadQueue(0);
    std::this_thread::yield();
  }
  for (auto& t : producers) t.join();
  // Pushed after all producers have been joined, so it is the last line stored.
  b->Push("end");
  TConsoleLogItem last;
  ASSERT_TRUE(waitUntil([&] {
    int32_t count = 0;
    int64_t firstSeq = 0, lastLineNo = 0;
    b->GetState(count, firstSeq, lastLineNo);
    // Lines may arrive between the two calls; the line read is then not the newest, and the poll
    // tries again.
    return b->GetBySeq(firstSeq + count - 1, last) && last.Text == "end";
  }));
  while (readNew() > 0) {
  }
  EXPECT_TRUE(consecutive);
  EXPECT_EQ(nextSeq, last.Seq + 1);
  b.reset();
  ServeMainThreadQueue(0);
}
