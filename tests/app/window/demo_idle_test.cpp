// An idle program rests and its logs stay small: signed in, on the home page with its charts and
// on the voucher list, a quiet minute (the client's clock held still and moved on in steps, each
// step served by a turn of every host cycle; no real minute waited) wakes no draw and writes next
// to nothing to the log; a session over the pages writes little at the default level.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "demo_fixture.h"

namespace {

// Every line the log would write at its level, by channel.
class TLogTally {
 public:
  TLogTally() {
    SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
      std::lock_guard<std::mutex> g(FLock);
      FBytes[std::string(channel)] += text.size();
      if (FLines.size() < 40) FLines.push_back(std::string(channel) + ": " + std::string(text.substr(0, 160)));
    });
  }
  ~TLogTally() { SetLogSinkForTest({}); }
  void Clear() {
    std::lock_guard<std::mutex> g(FLock);
    FBytes.clear();
    FLines.clear();
  }
  size_t Bytes() {
    std::lock_guard<std::mutex> g(FLock);
    size_t n = 0;
    for (const auto& [channel, bytes] : FBytes) n += bytes;
    return n;
  }
  // The channels by bytes and the first lines, for a failure's message.
  std::string Describe() {
    std::lock_guard<std::mutex> g(FLock);
    std::string out;
    for (const auto& [channel, bytes] : FBytes) out += channel + "=" + std::to_string(bytes) + " ";
    for (const std::string& line : FLines) out += "\n  " + line;
    return out;
  }

 private:
  std::mutex FLock;
  std::map<std::string, size_t> FBytes;
  std::vector<std::string> FLines;
};

// The client's clock: the real one until Hold(), then still except for what Advance() adds;
// Release() goes on from there with the real clock's pace. It never runs backwards while the
// program lives, so no stamp taken meanwhile lies in its future.
class TQuietClock {
 public:
  TQuietClock() {
    SetTickSourceForTest([this] {
      std::lock_guard<std::mutex> g(FLock);
      return FHeld ? FHeldAt : uint64_t(int64_t(real()) + FOffset);
    });
  }
  ~TQuietClock() { SetTickSourceForTest({}); }
  void Hold() {
    std::lock_guard<std::mutex> g(FLock);
    FHeldAt = uint64_t(int64_t(real()) + FOffset);
    FHeld = true;
  }
  void Advance(uint64_t ms) {
    std::lock_guard<std::mutex> g(FLock);
    FHeldAt += ms;
  }
  void Release() {
    std::lock_guard<std::mutex> g(FLock);
    FOffset = int64_t(FHeldAt) - int64_t(real());
    FHeld = false;
  }

 private:
  static uint64_t real() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  std::mutex FLock;
  bool FHeld = false;
  uint64_t FHeldAt = 0;
  int64_t FOffset = 0;
};

bool OnTheVoucherList() { return DemoCurPageName() == "vlist.html"; }
bool ListShowsVouchers() { return CurPageData("rows") != "0" && !CurPageData("rows").empty(); }

// The names of the time-outs armed now, lower-cased, their call's brackets cut off.
std::multiset<std::string> ArmedTimeOuts() {
  std::multiset<std::string> names;
  for (const TWebTimeOutUnit& unit : g_html.load()->timeOuts()) {
    std::string name = asciiLowerCase(unit.jsFn);
    names.insert(name.substr(0, name.find('(')));
  }
  return names;
}

std::string Describe(const std::multiset<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += name + " ";
  return out;
}

class DemoIdleTest : public DemoVoucherTest {
 protected:
  THtml::TWakeCounts Counts() { return g_html.load()->wakeCounts(); }

  // The clock moved on by a step, then a full turn of each cycle after it: what the step made
  // due has run, and what that queued has been taken.
  void Step(uint64_t ms) {
    clock_.Advance(ms);
    for (int turn = 0; turn < 2; ++turn) {
      const THtml::TWakeCounts at = Counts();
      ASSERT_TRUE(PumpUntil([&] {
        const THtml::TWakeCounts now = Counts();
        return now.timerTurns >= at.timerTurns + 2 && now.jsTurns >= at.jsTurns + 2 && now.drawTurns >= at.drawTurns + 2;
      }, 20000)) << "the host's cycles stopped turning";
    }
  }

  // The page has finished what it started: the held clock moves on until four steps in a row
  // drew nothing and only the page's own loops (`loops`) are armed.
  void Settle(const std::multiset<std::string>& loops) {
    int quiet = 0;
    for (int step = 0; step < 240 && quiet < 4; ++step) {
      const uint64_t drawn = Counts().drawCycles;
      Step(500);
      if (HasFatalFailure()) return;
      quiet = Counts().drawCycles == drawn && ArmedTimeOuts() == loops ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 4) << "the page never came to rest; armed: " << Describe(ArmedTimeOuts());
  }

  // A quiet minute: what woke the host, and what the log was given.
  struct TQuiet {
    THtml::TWakeCounts woke;
    size_t logBytes = 0;
    std::string log;
  };
  TQuiet QuietMinute(TLogTally& log, const std::multiset<std::string>& loops) {
    TQuiet quiet;
    clock_.Hold();
    log.Clear();
    Settle(loops);
    if (HasFatalFailure()) ADD_FAILURE() << "while settling the log had: " << log.Describe();
    if (!HasFatalFailure()) {
      LogFlushForTest();
      log.Clear();
      const THtml::TWakeCounts before = Counts();
      for (int step = 0; step < 120 && !HasFatalFailure(); ++step) Step(500);
      const THtml::TWakeCounts after = Counts();
      LogFlushForTest();
      quiet = {{after.drawCycles - before.drawCycles, after.timeOuts - before.timeOuts, after.jsEvents - before.jsEvents},
               log.Bytes(),
               log.Describe()};
    }
    clock_.Release();
    return quiet;
  }

  // 返回 clicked until the home page shows: the list swallows clicks while it is busy.
  void BackHome(TForm1& form) {
    for (int i = 0; i < 15 && DemoCurPageName() != "home.html"; ++i) {
      ClickElement(form, "backbtn");
      PumpUntil([] { return DemoCurPageName() == "home.html"; }, 2000);
    }
    ASSERT_EQ(DemoCurPageName(), "home.html");
  }

  TQuietClock clock_;
};

// At the default level an idle minute may log a connection check or two: a working day of them
// stays well under a few MB.
constexpr size_t kIdleMinuteLogBytes = 4096;

TEST_F(DemoIdleTest, TheHomePageAndTheVoucherListRestWhenNobodyWorks) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  TLogTally log;
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([] {
    const nlohmann::json ring = nlohmann::json::parse(
        g_domTree.getDomInSnapshot("dashboard_status_chart", true).chartOption, nullptr, false);
    return ring.is_object() && ring.contains("series");
  }, 20000)) << "the home page's charts were never filled";
  const std::string figure = DemoTextOf("f_count_v");

  const TQuiet home = QuietMinute(log, {"dashloop"});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(home.woke.drawCycles, 0u) << "the home page drew while nobody worked";
  // The page looks once a second whether the book's vouchers changed; nothing more runs.
  EXPECT_LE(home.woke.timeOuts, 61u);
  EXPECT_LE(home.woke.jsEvents, 5u);
  EXPECT_LT(home.logBytes, kIdleMinuteLogBytes) << home.log;
  EXPECT_EQ(DemoTextOf("f_count_v"), figure);

  // The voucher list and back home twice: each load of home starts its loop once, and the
  // loops of its earlier loads have ended.
  for (int round = 0; round < 2; ++round) {
    OpenFromHome(*form, "m_vlist", OnTheVoucherList);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil(ListShowsVouchers, 30000)) << "the list never showed the book's vouchers";
    if (round == 0) {
      const TQuiet list = QuietMinute(log, {});
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(list.woke.drawCycles, 0u) << "the voucher list drew while nobody worked";
      EXPECT_EQ(list.woke.timeOuts, 0u);
      EXPECT_LE(list.woke.jsEvents, 5u);
      EXPECT_LT(list.logBytes, kIdleMinuteLogBytes) << list.log;
    }
    BackHome(*form);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpUntil(HomeHasTheBook, 20000)) << "home never entered the book again";
  }
  const TQuiet again = QuietMinute(log, {"dashloop"});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(again.woke.drawCycles, 0u);
  EXPECT_LE(again.woke.timeOuts, 61u) << "home's loops piled up over its reloads";
  QuitProgramAndDemo(form);
}

// A few minutes' work as a user does it: the home page, the voucher list, a voucher entered on
// the voucher page and saved, back to the list. At the default level the log takes a few tens
// of KB for it, so that a working day stays within a few MB.
TEST_F(DemoIdleTest, ASessionOverThePagesWritesLittleLog) {
  ASSERT_TRUE(StartDemo()) << "the demo server did not start";
  TLogTally log;
  std::unique_ptr<TForm1> form = OpenSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EnterSampleBook(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenFromHome(*form, "m_vlist", OnTheVoucherList);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil(ListShowsVouchers, 30000));
  BackHome(*form);
  ASSERT_FALSE(HasFatalFailure());
  OpenFromHome(*form, "m_voucher", [] { return DemoCurPageName() == "document.html" && CurPageData("loaded") == "1"; });
  ASSERT_FALSE(HasFatalFailure());
  StartNewVoucher(*form);
  ASSERT_FALSE(HasFatalFailure());
  EnterVoucherLines(*form, "IDLE-LOG-1", {{"1001", "150.00", ""}, {"6001", "", "150.00"}});
  ASSERT_FALSE(HasFatalFailure());
  ClickElement(*form, "b_save");
  ASSERT_TRUE(PumpUntil([&] { return StoredVoucherRows("IDLE-LOG-1").size() == 1; }, 30000))
      << "the server never took the voucher";
  OpenFromHome(*form, "m_vlist", OnTheVoucherList);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil(ListShowsVouchers, 30000));
  LogFlushForTest();
  RecordProperty("logBytes", int(log.Bytes()));
  EXPECT_LT(log.Bytes(), 200000u) << log.Describe();
  QuitProgramAndDemo(form);
}

}  // namespace
