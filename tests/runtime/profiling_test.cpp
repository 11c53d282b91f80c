/*
 * Exercises the profiling sums, which are kept in numbered slots and run only while a marker file
 * exists. Time, count and byte reports add to a slot; a time report also writes a summary line to
 * the log and clears the slots, at once the first time and then when five seconds have passed. The
 * fixture supplies a temporary workspace with the marker, a clock that moves only on request, and
 * a log capture. The sums are shared by the process, so they are reset before and after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/profiling.h"
#include "runtime/workspace.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
class ProfilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ws_.root() + "青禾簿");
    marker_ = ws_.root() + "青禾簿/紧凑M0.enabled";
    // An empty file is enough, since its presence alone switches the sums on.
    WriteWholeFile(marker_, "");
    m0ResetForTest();
    log_.emplace();
  }
  void TearDown() override {
    log_.reset();
    fs::remove(marker_);
    m0ResetForTest();
  }
  std::vector<std::string> lines() { return log_->On("紧凑M0"); }

  TTempWorkspace ws_;
  TFakeClock clock_;
  std::string marker_;
  // Optional so that capturing starts at the end of SetUp and stops at the start of TearDown,
  // before the marker goes.
  std::optional<TLogCapture> log_;
};
}  // namespace

// With no marker in the workspace the path beside the program is returned, whether or not a file
// exists there.
TEST_F(ProfilingTest, TheMarkerInTheWorkspaceComesFirst) {
  EXPECT_EQ(m0MarkerPath(), marker_);
  fs::remove(marker_);
  EXPECT_EQ(m0MarkerPath(), ProgramFolder() + "紧凑M0.enabled");
}

// The second summary holds only what came after the first: 30 + 50 + 0 = 80 us in 3 reports. The
// report at 4999 ms is still collected, and the one at 5000 ms triggers the line; a time of zero
// counts as a report. Negative bytes are summed with their sign.
TEST_F(ProfilingTest, TheFirstReportSummarisesAtOnceThenEveryFiveSeconds) {
  m0AddTime(1, 120);
  ASSERT_EQ(lines(), std::vector<std::string>{"encode us=120us/1n/0b calls=0 utf8in=0 utf8out=0"});
  m0AddTime(1, 30);
  m0AddCount(2, 4);
  m0AddBytes(3, 1000);
  m0AddBytes(4, -10);
  clock_.Advance(4999);
  m0AddTime(1, 50);
  EXPECT_EQ(lines().size(), 1u);
  clock_.Advance(1);
  m0AddTime(1, 0);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[1], "encode us=80us/3n/0b calls=4 utf8in=1000 utf8out=-10");
}

// Slots are filled out of order, while the line keeps its own order of segments. Slot 1 was
// cleared by the first summary, hence the gap after "encode". Slot 64 only triggers the line and
// has no text in it.
TEST_F(ProfilingTest, EverySegmentHasItsText) {
  clock_.Advance(1);
  m0AddTime(1, 1);  // first summary, then a full interval of reports
  log_->Clear();
  m0AddCount(11, 1);
  m0AddBytes(12, 64);
  m0AddCount(13, 7);
  m0AddCount(14, 1);
  m0AddTime(10, 500);
  m0AddTime(20, 9);
  m0AddTime(21, 1);
  m0AddTime(22, 2);
  m0AddTime(23, 3);
  m0AddCount(25, 6);
  m0AddTime(30, 40);
  m0AddCount(32, 5);
  m0AddTime(40, 4);
  m0AddTime(42, 2);
  m0AddTime(44, 3);
  m0AddBytes(46, 120);
  m0AddCount(47, 9);
  m0AddTime(48, 8);
  m0AddTime(50, 70);
  m0AddBytes(51, 512);
  m0AddTime(52, 1);
  m0AddTime(60, 6);
  m0AddCount(24, 1);
  m0AddCount(31, 1);
  m0AddCount(41, 1);
  m0AddCount(43, 1);
  m0AddCount(45, 1);
  m0AddCount(49, 1);
  EXPECT_TRUE(lines().empty());
  clock_.Advance(5000);
  m0AddTime(64, 1);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0],
            "encode  calls=0 utf8in=0 utf8out=0"
            " | cashIdx us=500 calls=1 outLen=64 nodes=7 cacheHit=1"
            " | updList tot=9 so=1 rechild=2 qry=3 calls=1 items=6"
            " | drawSlow us=40 n=1 cmds=5"
            " | cellCombo us=4 calls=1"
            " | picker us=2 calls=1"
            " | layuiJoin us=3 calls=1 jsonLen=120 rows=9"
            " | layuiCb us=8 calls=1"
            " | enterDiff us=70 pushBytes=512"
            " | srvGetDiff us=6");
  EXPECT_EQ(m0SlotText(10, "x"), "");  // cleared by the summary
}

// Valid slots run from 1 to 64. An ignored time report does not trigger the first summary either.
TEST_F(ProfilingTest, OutOfRangeSlotsAreIgnored) {
  for (int slot : {0, 65, -1}) {
    m0AddTime(slot, 5);
    m0AddCount(slot, 5);
    m0AddBytes(slot, 5);
  }
  EXPECT_TRUE(lines().empty());
  m0AddCount(7, 2);
  m0AddBytes(7, -3);
  m0AddTime(7, 11);
  EXPECT_EQ(m0SlotText(7, "s"), "");  // the summary just cleared it
  EXPECT_EQ(lines().size(), 1u);
  // The clock has not moved since the summary, so these stay in the slot. The n is the count of 2
  // plus one for the time report.
  m0AddCount(7, 2);
  m0AddBytes(7, -3);
  m0AddTime(7, 11);
  EXPECT_EQ(m0SlotText(7, "s"), "s=11us/3n/-3b");
}

// The marker is looked up again only after 2 s. So the 5 us are still added, both 100 us reports
// are dropped, and the 7 us after the marker returns make 12 us in 2 reports.
TEST_F(ProfilingTest, RemovingTheMarkerStopsTheSums) {
  m0AddTime(1, 1);
  ASSERT_EQ(lines().size(), 1u);
  fs::remove(marker_);
  m0AddTime(1, 5);  // the cached answer still holds for 2 s
  clock_.Advance(2001);
  EXPECT_FALSE(m0Enabled());
  m0AddTime(1, 100);
  m0AddCount(2, 100);
  clock_.Advance(10000);
  m0AddTime(1, 100);
  EXPECT_EQ(lines().size(), 1u);

  WriteWholeFile(marker_, "");
  clock_.Advance(2001);
  m0AddTime(1, 7);  // resumes on top of what was left since the last summary
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[1], "encode us=12us/2n/0b calls=0 utf8in=0 utf8out=0");
}
