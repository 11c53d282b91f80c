/*
 * Checks reading and saving of the settings file. Reading fills an object and also sets state
 * shared by the process: the feature switches and the log level. Saving writes the fields back
 * into the existing text and leaves the rest of it alone. Each test works in its own temporary
 * workspace, and what is shared has to be put back afterwards so that the next test starts from
 * the defaults.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/settings.h"
#include "runtime/switches.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
// Resets the switches on both sides of a test, because reading a file changes them for the whole
// process.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ws_.root() + "青禾簿");
    resetSwitches();
  }
  void TearDown() override { resetSwitches(); }
  std::string path() const { return ws_.root() + "青禾簿/setup.data"; }
  // Replaces the file completely and reads it into a new object, so repeated calls in a loop do
  // not see earlier keys. The screen size decides the default window and whether a stored one
  // fits.
  TConfigIniold readText(const std::string& text, int sw = 1920, int sh = 1080) {
    WriteWholeFile(path(), text);
    TConfigIniold c;
    c.read(sw, sh);
    return c;
  }
  TTempWorkspace ws_;
};
}  // namespace

// First case: 900 + 1200 = 2100 passes the right edge at 1920, so the size is kept and the window
// centred at (1920 - 1200) / 2 = 360 and (1080 - 800) / 2 = 140. If either measure is unusable
// both are replaced by 70 % of the screen, 1344 by 756, centred at 288 and 162. The limit of 300
// is exclusive.
TEST_F(SettingsTest, TheWindowIsFittedToTheScreen) {
  struct Case {
    const char* file;
    int w, h, left, top;
  } cases[] = {
      // hangs over the right edge: centred
      {"[app]\nformWidth=1200\nformHeight=800\nformLeft=900\nformTop=100\n", 1200, 800, 360, 140},
      // fits: kept, negative positions included
      {"[app]\nformWidth=1200\nformHeight=800\nformLeft=-20\nformTop=100\n", 1200, 800, -20, 100},
      // not larger than 300: 70 % of the screen, centred
      {"[app]\nformWidth=300\nformHeight=800\nformLeft=1\nformTop=1\n", 1344, 756, 288, 162},
      // larger than the screen
      {"[app]\nformWidth=2000\nformHeight=800\n", 1344, 756, 288, 162},
      // not a number reads as the default
      {"[APP]\nformWidth=12x0\nformHeight=800\n", 1344, 756, 288, 162},
      {"", 1344, 756, 288, 162},
  };
  for (const auto& c : cases) {
    const TConfigIniold s = readText(c.file);
    EXPECT_EQ(s.formWidth, c.w) << c.file;
    EXPECT_EQ(s.formHeight, c.h) << c.file;
    EXPECT_EQ(s.formLeft, c.left) << c.file;
    EXPECT_EQ(s.formTop, c.top) << c.file;
  }
  // Halves round to even: 1001 * 0.7 = 700.7, (1001 - 701) / 2 = 150; 1005 -> 703.5 -> 704, 150.5 -> 150.
  const TConfigIniold odd = readText("", 1005, 1001);
  EXPECT_EQ(odd.formWidth, 704);
  EXPECT_EQ(odd.formHeight, 701);
  EXPECT_EQ(odd.formLeft, 150);
  EXPECT_EQ(odd.formTop, 150);
}

// The console is at least 300 wide: 120 is raised, 301 is kept. console_show stays false although
// the file says 1. TLS enabled is held to 0 or 1, and blanks and tabs around the texts are
// removed.
TEST_F(SettingsTest, ConsoleAndTlsValuesAreClamped) {
  const TConfigIniold a = readText(
      "[app]\nconsole_width=120\nconsole_show=1\nconsole_wordwrap=7\n"
      "[tls]\nenabled=5\npin=  ab12 \t\nserver_name= srv.example \n");
  EXPECT_EQ(a.console_width, 300);
  EXPECT_FALSE(a.console_show);
  EXPECT_TRUE(a.console_wordwrap);
  EXPECT_EQ(a.tls_enabled, 1);
  EXPECT_EQ(a.tls_pin, "ab12");
  EXPECT_EQ(a.tls_server_name, "srv.example");
  const TConfigIniold b = readText("[app]\nconsole_width=301\n[tls]\nenabled=-2\n");
  EXPECT_EQ(b.console_width, 301);
  EXPECT_EQ(b.tls_enabled, 0);
}

TEST_F(SettingsTest, SwitchesComeFromTheCompactSection) {
  readText("[compact]\nm6_enable=0\nm1_enable=7\nlz4_enable=0\nm2_enable=zero\n");
  EXPECT_FALSE(isM6Enabled());
  EXPECT_TRUE(isM1Enabled());
  EXPECT_FALSE(isLz4Enabled());
  EXPECT_TRUE(isM2Enabled());  // not a number: default on
  EXPECT_TRUE(isM5Enabled());  // missing: on
  // A missing key sets its switch back to on; it does not leave the value of the previous read.
  readText("");
  EXPECT_TRUE(isM6Enabled());
}

// The diagnostic level, whose lines carry book contents, is the user's own choice in the file;
// without it (or when the file no longer asks for it) the log is back at the everyday level.
TEST_F(SettingsTest, TheLogLevelComesFromTheLogSection) {
  // The level belongs to the whole process and is put back at the end. The checks in between do
  // not stop the test on failure, so that line is reached.
  const uint8_t saved = LogLevel.load();
  const std::pair<const char*, int> cases[] = {
      {"[log]\nlevel=3\n", 3}, {"[log]\nlevel=1\n", 1}, {"", 2},
      {"[log]\nlevel=many\n", 2}, {"[log]\nlevel=-4\n", 0}, {"[app]\nlevel=3\n", 2},
  };
  for (const auto& [text, level] : cases) {
    // Starts from the diagnostic level so that an expected 2 must come from the read itself.
    LogLevel = 3;
    readText(text);
    EXPECT_EQ(LogLevel.load(), level) << text;
    EXPECT_EQ(LogKeepsBookData(), level >= 3) << text;
  }
  // Saving never writes the level: the user's choice stays as the user wrote it.
  readText("[log]\nlevel=3\n").save();
  EXPECT_NE(ReadWholeFile(path()).find("[log]\nlevel=3\n"), std::string::npos) << ReadWholeFile(path());
  LogLevel = saved;
}

TEST_F(SettingsTest, AMissingOrDamagedFileGivesTheDefaults) {
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  for (const std::string& file : {std::string(), std::string("\x00\xff\xfe[app\n=\n\x01garbage", 18)}) {
    // Off beforehand, so only the read can turn it on again.
    setM9Enabled(0);
    const TConfigIniold s = readText(file);
    EXPECT_EQ(s.formWidth, 1344);
    EXPECT_EQ(s.console_width, 300);
    EXPECT_FALSE(s.console_wordwrap);
    EXPECT_EQ(s.app_background_color, "#d4e3fc");
    EXPECT_EQ(s.tls_enabled, 0);
    EXPECT_EQ(s.account, "");
    EXPECT_TRUE(isM9Enabled());
  }
  fs::remove(path());
  TConfigIniold s;
  // Set before reading to show that a missing file also clears fields that already held a value.
  s.seller_id = 9;
  s.read(1920, 1080);
  EXPECT_EQ(s.formLeft, 288);
  EXPECT_EQ(s.seller_id, 0);
}

// Saving replaces values where their keys stand, so the hand-written comment, the unknown key and
// the foreign sections survive in their places.
TEST_F(SettingsTest, SaveKeepsOtherSectionsAndRoundTrips) {
  const std::string original =
      "; written by hand\n[app]\nformWidth=1\nmystery=42\n[compact]\nm6_enable=0\n[other]\nx=1\n";
  WriteWholeFile(path(), original);
  TConfigIniold s;
  s.read(1920, 1080);
  s.formWidth = 1200;
  s.formHeight = 800;
  s.formLeft = 100;
  s.formTop = 50;
  s.console_show = true;
  s.console_width = 480;
  s.console_wordwrap = true;
  s.split_htmlvcl_w = 11;
  s.split_tv_data2_h = 88;
  s.app_background_color = "#ffffff";
  s.excel_open_dir = "/home/u/表格";
  s.remember_login = 1;
  s.account = "会计";
  // Holds "=" and ";" to prove that a value is neither split again nor cut off as a comment.
  s.password = "p=w;d";
  s.tls_enabled = 1;
  s.tls_pin = "abcd";
  s.tls_server_name = "srv";
  ASSERT_TRUE(s.save());

  const std::string text = ReadWholeFile(path());
  // rfind at position 0 is a test for the beginning of the text.
  EXPECT_EQ(text.rfind("; written by hand\n[app]\nformWidth=1200\n", 0), 0u) << text;
  EXPECT_NE(text.find("mystery=42\n"), std::string::npos);
  EXPECT_NE(text.find("[compact]\nm6_enable=0\n"), std::string::npos);
  EXPECT_NE(text.find("[other]\nx=1\n"), std::string::npos);
  EXPECT_NE(text.find("console_show=1\n"), std::string::npos);

  TConfigIniold back;
  back.read(1920, 1080);
  EXPECT_EQ(back.formLeft, 100);
  EXPECT_EQ(back.formTop, 50);
  EXPECT_EQ(back.formWidth, 1200);
  EXPECT_EQ(back.console_width, 480);
  EXPECT_TRUE(back.console_wordwrap);
  // The flag was saved as 1 above, yet reading does not bring it back.
  EXPECT_FALSE(back.console_show);
  EXPECT_EQ(back.split_htmlvcl_w, 11);
  EXPECT_EQ(back.split_tv_data2_h, 88);
  EXPECT_EQ(back.app_background_color, "#ffffff");
  EXPECT_EQ(back.excel_open_dir, "/home/u/表格");
  EXPECT_EQ(back.remember_login, 1);
  EXPECT_EQ(back.account, "会计");
  EXPECT_EQ(back.password, "p=w;d");
  EXPECT_EQ(back.tls_enabled, 1);
  EXPECT_EQ(back.tls_pin, "abcd");
  EXPECT_EQ(back.tls_server_name, "srv");
  // The untouched compact section still takes effect on the second read.
  EXPECT_FALSE(isM6Enabled());
}

// There is no file yet, so saving creates one. It holds a password and therefore must be readable
// and writable by its owner only. The line break in the password is removed; kept, the rest would
// be read as a formWidth line of its own.
TEST_F(SettingsTest, SaveWritesAnOwnerOnlyFileWithoutACompactSection) {
  TConfigIniold s;
  s.read(1920, 1080);
  s.password = "secret\nformWidth=1";  // a line break must not forge a key
  ASSERT_TRUE(s.save());
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadWholeFile(path());
  EXPECT_EQ(text.find("[compact]"), std::string::npos);
  EXPECT_NE(text.find("password=secretformWidth=1\n"), std::string::npos);
  for (const auto& e : fs::directory_iterator(ws_.root() + "青禾簿"))
    EXPECT_EQ(e.path().filename(), "setup.data");  // no temporary file left behind
}

// Saving must refuse when the old content could not be read, as it could not be carried over.
TEST_F(SettingsTest, AFileThatCannotBeReadIsNotOverwritten) {
  fs::create_directories(path());  // a folder where the file should be
  std::mutex lock;
  std::vector<std::string> errors;
  // The sink refers to local variables and must be removed before they go out of scope. The mutex
  // covers log calls from another thread.
  SetLogSinkForTest([&](std::string_view text, std::string_view channel, uint8_t) {
    std::lock_guard<std::mutex> g(lock);
    if (channel == "ERROR") errors.emplace_back(text);
  });
  TConfigIniold s;
  s.read(1920, 1080);
  EXPECT_FALSE(s.save());
  SetLogSinkForTest(nullptr);
  EXPECT_TRUE(fs::is_directory(path()));
  // One line in total: the failed read adds no error of its own, only the save does.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("保存设置失败", 0), 0u);
}
