/*
 * Drives the log through its real queue and files. A test sets the clock with at(), names a folder
 * with useFolder(), queues lines with WriteLog or WriteLogInfo, and calls LogFlushForTest() so
 * that they are on disk before it reads them. Queue, folder, mark id and run prefix are shared by
 * the whole process, so the fixture resets folder and mark around each test, and tests that depend
 * on the prefix call LogRestartRunForTest() after setting the clock.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "runtime/datetime.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
std::vector<std::string> splitLines(const std::string& text) {  // lines end in CR LF
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      // A tail without its line end is marked, so comparisons against the expected text fail
      // instead of passing unnoticed.
      out.push_back(text.substr(pos) + "<no CR LF>");
      break;
    }
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

// "YYYY-MM-DD HH:mm:ss:zzz" of a date-time value.
std::string stampOf(TDateTime t) {
  const TDateTimeParts p = DecodeDateTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d:%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.msec);
  return buf;
}

// Checks just the first 23 characters; whatever follows the stamp is ignored.
bool looksLikeStamp(const std::string& s) {
  static const std::string shape = "dddd-dd-dd dd:dd:dd:ddd";
  if (s.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
  return true;
}

class LogTest : public ::testing::Test {
 protected:
  // Flushing into the scratch folder empties the queue, so leftovers cannot fill it or show up in
  // this test's files. The folder is then unset, and tests begin with lines being held back.
  void SetUp() override {
    SetMainThread();
    // Lines other tests left in the queue go to a scratch folder first.
    SetLogFolder(scratch_.path(), "/");
    LogFlushForTest();
    SetLogFolder("", "");
    SetLogMarkThreadId(0);
    logFolder_ = ws_.root() + "青禾簿/log/";
  }
  // The flush comes before the folder is cleared, so lines still queued are written while the
  // temporary workspace exists.
  void TearDown() override {
    SetNowForTest(nullptr);
    LogFlushForTest();
    SetLogFolder("", "");
    SetLogMarkThreadId(0);
  }
  void at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0, int ms = 0) {
    const TDateTime t = EncodeDateTime(y, mo, d, h, mi, s, ms);
    // The value is captured by copy, because the clock function outlives this call.
    SetNowForTest([t] { return t; });
  }
  void useFolder() { SetLogFolder(logFolder_, "/"); }
  // Builds <folder>/<month>/<day>/<prefix>_<channel>_<seq>.log. The prefix is read at call time,
  // so after a restart the same arguments name a different file.
  std::string file(const std::string& month, const std::string& day, const std::string& channel, int seq = 1) {
    return logFolder_ + month + "/" + day + "/" + LogRunPrefixForTest() + "_" + channel + "_" + std::to_string(seq) +
           ".log";
  }
  static std::string pid() { return std::to_string(::getpid()); }

  TTempDir scratch_;
  TTempWorkspace ws_;
  std::string logFolder_;
};
}  // namespace

TEST(LogChannel, UnsafeNamesBecomeSafe) {
  // Outer blanks go, and characters unfit for a file name become underscores, as a/b becomes a_b.
  // If nothing but underscores would remain, the name is log; _a keeps its own.
  const std::pair<std::string, std::string> cases[] = {
      {"", "log"},       {"___", "log"},     {"\t", "log"},   {"a/b", "a_b"},     {" x ", "x"},
      {"_a", "_a"},      {"a:b ", "a_b"},    {"线程管理", "线程管理"}, {"a*?\"<>|\\z", "a_______z"},
      {" a\x01", "a_"},   {"\x01", "log"},    {"紧凑M0", "紧凑M0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeLogChannel(in), out) << "[" << in << "]";
}

TEST_F(LogTest, LinesFromManyThreadsLandChannelByChannel) {
  at(2024, 12, 10, 9, 51, 2, 7);
  LogRestartRunForTest();
  // The prefix is the time of the run's start, 09:51:02, followed by the process id.
  ASSERT_EQ(LogRunPrefixForTest(), "095102_" + pid());
  useFolder();
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        WriteLogInfo("t" + std::to_string(t) + " n" + std::to_string(i), "ch" + std::to_string(i % 4));
    });
  for (auto& th : threads) th.join();
  // Set after the threads have joined, so their lines carry mark 0 and just the last line carries
  // 4242.
  SetLogMarkThreadId(4242);
  WriteLog("after mark", "ch0", 2);
  LogFlushForTest();

  const std::string ids = "[" + pid() + "/";
  int total = 0;
  for (int c = 0; c < 4; ++c) {
    const std::string text = ReadWholeFile(file("202412", "20241210", "ch" + std::to_string(c)));
    ASSERT_FALSE(text.empty()) << c;
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    std::map<int, int> lastOfThread;
    for (const std::string& l : splitLines(text)) {
      ASSERT_TRUE(looksLikeStamp(l)) << l;
      // After the 23-character stamp comes [process/mark/thread]: and then the message.
      ASSERT_EQ(l.substr(23, ids.size()), ids) << l;
      const auto close = l.find("]: ");
      ASSERT_NE(close, std::string::npos) << l;
      const std::string rest = l.substr(23 + ids.size(), close - 23 - ids.size());  // mark/current
      const std::string msg = l.substr(close + 3);
      if (msg == "after mark") {
        EXPECT_EQ(rest.rfind("4242/", 0), 0u) << l;
        continue;
      }
      EXPECT_EQ(rest.rfind("0/", 0), 0u) << l;
      int t = -1, n = -1;
      ASSERT_EQ(std::sscanf(msg.c_str(), "t%d n%d", &t, &n), 2) << l;
      // The number in the message tells its channel, so a line in the wrong file is caught.
      EXPECT_EQ(n % 4, c);
      // Each thread's lines keep their order within the channel.
      EXPECT_GT(n, lastOfThread.count(t) ? lastOfThread[t] : -1);
      lastOfThread[t] = n;
      ++total;
    }
  }
  // Together with the rising order per thread, the full count of 1600 rules out lost and doubled
  // lines.
  EXPECT_EQ(total, kThreads * kLines);
}

TEST_F(LogTest, LinesQueuedBeforeTheFolderKeepTheirTimesAndIds) {
  at(2024, 12, 10, 8, 0, 0, 123);
  LogRestartRunForTest();
  uint32_t tid = 0;
  // The stamp of a line comes from the system clock, not from the one set by at(), so it can only
  // be bracketed. The fixed width makes text comparison agree with time order.
  const std::string before = stampOf(SystemNowDateTime());
  // A thread of its own gives the line an id taken at the call, not at the later flush; join makes
  // tid readable here.
  std::thread([&] {
    tid = CurrentThreadId();
    WriteLogInfo("early", "早");
  }).join();
  const std::string after = stampOf(SystemNowDateTime());
  LogFlushForTest();
  EXPECT_FALSE(fs::exists(logFolder_));  // nothing written while the folder is unknown

  at(2024, 12, 11, 10);  // the folder arrives on the next day
  useFolder();
  LogFlushForTest();
  // The line keeps the wall-clock time of its call; its file is in the day of the pass.
  const std::string text = ReadWholeFile(file("202412", "20241211", "早"));
  ASSERT_TRUE(looksLikeStamp(text)) << text;
  EXPECT_GE(text.substr(0, 23), before);
  EXPECT_LE(text.substr(0, 23), after);
  EXPECT_EQ(text.substr(23), "[" + pid() + "/0/" + std::to_string(tid) + "]: early\r\n");
}

TEST_F(LogTest, AFullQueueDropsAndCountsLines) {
  at(2024, 12, 10, 9);
  LogRestartRunForTest();
  // Two more than the 2048 lines the queue holds. The newest are dropped, so the last line kept is
  // number 2047.
  for (int i = 0; i < 2050; ++i) WriteLogInfo("line " + std::to_string(i), "flood");
  // The notice about dropped lines is stamped with this time, that of the flush, and carries zeros
  // for its ids.
  at(2024, 12, 10, 9, 30, 15, 250);
  useFolder();
  LogFlushForTest();
  const auto flood = splitLines(ReadWholeFile(file("202412", "20241210", "flood")));
  ASSERT_EQ(flood.size(), 2048u);
  EXPECT_NE(flood.back().find("]: line 2047"), std::string::npos);
  EXPECT_EQ(splitLines(ReadWholeFile(file("202412", "20241210", "log"))).back(),
            "2024-12-10 09:30:15:250[0/0/0]: 日志队列已满，本轮丢弃2 条");

  // The drop counter starts again after it was reported.
  WriteLogInfo("next", "flood");
  LogFlushForTest();
  // Still the one notice: a second flush without new drops adds none.
  EXPECT_EQ(splitLines(ReadWholeFile(file("202412", "20241210", "log"))).size(), 1u);
}

TEST_F(LogTest, LevelThreeAndEmptyLinesAreNotWritten) {
  at(2024, 12, 10);
  useFolder();
  WriteLog("trace", "quiet", 3);
  WriteLog("", "quiet", 2);
  WriteLogInfo("", "quiet");
  LogFlushForTest();
  EXPECT_FALSE(fs::exists(file("202412", "20241210", "quiet")));
  // The same channel does get a file for a level 1 line, so the absence above is due to the lines
  // and not to the setup.
  WriteLog("seen", "quiet", 1);
  LogFlushForTest();
  EXPECT_TRUE(fs::exists(file("202412", "20241210", "quiet")));
}

// The log holds what the user did: only the user may read it. A file or folder an earlier
// version left open to others is narrowed when it is next written.
TEST_F(LogTest, FilesAndFoldersAreTheUsersAlone) {
  const auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  // Under this mask, files and folders made with default modes would be open to others, so 0600
  // and 0700 must come from the log itself.
  const mode_t savedMask = ::umask(022);
  at(2024, 12, 10);
  useFolder();
  WriteLog("fresh", "modes", 2);
  LogFlushForTest();
  EXPECT_EQ(mode(file("202412", "20241210", "modes")), 0600u);
  EXPECT_EQ(mode(logFolder_ + "202412/20241210"), 0700u);
  EXPECT_EQ(mode(logFolder_ + "202412"), 0700u);

  // Left open by an earlier run: the next day's pass and the next line narrow them.
  fs::create_directories(logFolder_ + "202412/20241211");
  // The empty entry stands for the log folder itself.
  for (const char* folder : {"", "202412", "202412/20241211"}) ::chmod((logFolder_ + folder).c_str(), 0755);
  // Carries the current run's prefix, so the next pass appends to this very file.
  WriteWholeFile(file("202412", "20241211", "modes"), "old line\r\n");
  ::chmod(file("202412", "20241211", "modes").c_str(), 0644);
  at(2024, 12, 11);
  WriteLog("next", "modes", 2);
  LogFlushForTest();
  ::umask(savedMask);
  EXPECT_EQ(mode(file("202412", "20241211", "modes")), 0600u);
  EXPECT_EQ(mode(logFolder_ + "202412/20241211"), 0700u);
  EXPECT_EQ(mode(logFolder_ + "202412"), 0700u);
  EXPECT_EQ(mode(logFolder_), 0700u);
  EXPECT_EQ(ReadWholeFile(file("202412", "20241211", "modes")).find("old line\r\n"), 0u);
}

TEST_F(LogTest, FilesRollPastThirtyMiB) {
  at(2024, 12, 10, 9, 51, 2);
  LogRestartRunForTest();
  const std::string first = file("202412", "20241210", "roll", 1);
  fs::create_directories(fs::path(first).parent_path());
  { std::ofstream(first, std::ios::binary); }
  // 280 bytes short of 30 MiB (31457280). The block written below is longer than that, so it goes
  // whole into file 2 and the first keeps its size.
  fs::resize_file(first, 31457000);
  useFolder();
  const std::string text(360, 'x');  // with time and ids the block is about 400 bytes
  WriteLogInfo(text, "roll");
  LogFlushForTest();
  EXPECT_EQ(fs::file_size(first), 31457000u);
  const std::string second = file("202412", "20241210", "roll", 2);
  EXPECT_NE(ReadWholeFile(second).find(text + "\r\n"), std::string::npos);

  // A fresh run starts at 1 under its own prefix.
  at(2024, 12, 10, 10, 0, 0);
  LogRestartRunForTest();
  EXPECT_EQ(LogRunPrefixForTest(), "100000_" + pid());
  WriteLogInfo("again", "roll");
  LogFlushForTest();
  EXPECT_EQ(splitLines(ReadWholeFile(file("202412", "20241210", "roll", 1))).size(), 1u);
}

TEST_F(LogTest, MidnightStartsANewDayFolderAndTheRollGoesOn) {
  at(2024, 12, 31, 23, 59, 59, 900);
  LogRestartRunForTest();
  useFolder();
  WriteLogInfo("old year", "mid");
  LogFlushForTest();
  // No restart here, so the files of both days share the prefix of the old year's run and differ
  // by folder.
  at(2025, 1, 1, 0, 0, 0, 100);
  WriteLogInfo("new year", "mid");
  LogFlushForTest();
  EXPECT_NE(ReadWholeFile(file("202412", "20241231", "mid")).find("]: old year\r\n"), std::string::npos);
  EXPECT_NE(ReadWholeFile(file("202501", "20250101", "mid")).find("]: new year\r\n"), std::string::npos);
}

TEST_F(LogTest, CleaningRemovesOnlyOldDayFolders) {
  at(2024, 12, 10, 9);
  // Today is 20241210. Earlier day folders go, even yesterday's, while names that are not dates
  // stay, such as month 13 or 2024120x.
  for (const char* d : {"202412/20241209", "202412/20241210", "202412/abc", "202412/20241301", "202412/2024120x",
                        "202411/20241130", "202411/20241129", "keep/20250101"})
    fs::create_directories(logFolder_ + d);
  WriteWholeFile(logFolder_ + "202412/20241209/x.log", "old");
  WriteWholeFile(logFolder_ + "202411/20241130/y.log", "old");
  WriteWholeFile(logFolder_ + "note.txt", "kept");
  useFolder();
  cleanLogFiles();
  // 202411 held nothing but old days, so the emptied month folder goes as well.
  for (const char* gone : {"202412/20241209", "202411"}) EXPECT_FALSE(fs::exists(logFolder_ + gone)) << gone;
  for (const char* kept : {"202412/20241210", "202412/abc", "202412/20241301", "202412/2024120x", "keep/20250101",
                           "note.txt"})
    EXPECT_TRUE(fs::exists(logFolder_ + kept)) << kept;
}

TEST_F(LogTest, CleaningWithoutAFolderDoesNothing) {
  cleanLogFiles();  // folder not set
  // Cleaning must not create the folder it was told to look in.
  SetLogFolder(logFolder_ + "missing/", "/");
  cleanLogFiles();
  EXPECT_FALSE(fs::exists(logFolder_ + "missing"));
}

// A pass that cannot write (a full disk; here the file-size limit) leaves each file as it was:
// an existing one keeps its lines whole, a new one is not left behind empty or cut.
TEST_F(LogTest, AWriteThatFailsLeavesTheFilesAsTheyWere) {
  at(2024, 12, 10, 9, 0, 0);
  LogRestartRunForTest();
  useFolder();
  WriteLogInfo("before", "kept");
  LogFlushForTest();
  const std::string kept = file("202412", "20241210", "kept"), fresh = file("202412", "20241210", "fresh");
  const std::string before = ReadWholeFile(kept);
  ASSERT_EQ(splitLines(before).size(), 1u);

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Crossing the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
  // write fail with an error instead.
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Ten bytes of the new line could still reach the kept file, so whole lines prove that a partial
  // write is undone. The hard limit is untouched, which allows the old value to be restored.
  small.rlim_cur = before.size() + 10;  // room for part of a line only
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  WriteLogInfo(std::string(100, 'x'), "kept");
  WriteLogInfo(std::string(100, 'y'), "fresh");
  LogFlushForTest();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(ReadWholeFile(kept), before);
  EXPECT_FALSE(fs::exists(fresh));

  WriteLogInfo("after", "kept");
  WriteLogInfo("after", "fresh");
  LogFlushForTest();
  // Two lines and one: the lines of the failed pass are gone and are not written later.
  EXPECT_EQ(splitLines(ReadWholeFile(kept)).size(), 2u);
  EXPECT_EQ(splitLines(ReadWholeFile(fresh)).size(), 1u);
}
