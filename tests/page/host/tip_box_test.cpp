// The built-in tips and "tipbox.ini": acceptance per client version and the migration of
// older layouts, compared as whole file texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "page/host/tipbox/tip_box.h"
#include "support/temp_dir.h"

namespace {

// Exercises the tip table, the reading and marking of accepted tips and the migration of
// "tipbox.ini" in a temporary folder. The first call that needs the file migrates it to the
// current client version; after that, acceptance is read from and written to the section named
// after that version. Migration runs once per process, so the fixture resets it before and after
// each test to keep them independent. Most checks compare the complete file text, so an extra
// blank line or a repeated key fails too.
class TipBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTipBoxMigrationForTest();
    SetTipBoxFolderForTest([this] { return FDir.path(); });
  }
  void TearDown() override {
    // The folder function captures the fixture, so it is removed before the fixture goes away.
    SetTipBoxFolderForTest(nullptr);
    ResetTipBoxMigrationForTest();
  }
  std::string iniPath() const { return FDir.file("tipbox.ini"); }
  std::string iniText() const { return ReadWholeFile(iniPath()); }

  TTempDir FDir;
};

// What a migrated file looks like when no flag survives. An absent file gets the same text.
const std::string kMetaOnly = "[meta]\nversion=1.0.0.33\n";

TEST_F(TipBoxTest, TableAndNormalisation) {
  const TTipBoxItem startup = TTipBoxItem::byIndex(0);
  EXPECT_EQ(startup.id, "startup_disclaimer");
  EXPECT_EQ(startup.cancelAction, "exitApp");  // the table's spelling; used normalised
  EXPECT_TRUE(startup.rePrompt && startup.enabled && startup.needCheck);
  EXPECT_TRUE(TTipBoxItem::byIndex(1).rePrompt && TTipBoxItem::byIndex(1).needCheck);
  // One below the table, the first index past its two tips, and one far outside: each gives an
  // item with default texts instead of an error.
  for (int32_t index : {-1, 2, 99}) {
    const TTipBoxItem tip = TTipBoxItem::byIndex(index);
    EXPECT_TRUE(tip.id.empty() && tip.okText == "我知道了" && tip.cancelAction == "none" && tip.enabled &&
                !tip.needCheck && tip.checkText == "我已经完整阅读提示，明白了责任申明");
  }

  // Ids are trimmed and compared without case, but as a whole: "startup" does not find
  // "startup_disclaimer". An unknown id has index -1 and the default texts. The action comes back
  // in lower case, so "exitApp" of the table reads "exitapp" here.
  struct Case {
    std::string id;
    int32_t index;
    std::string title, ok, cancel, action;
  } cases[] = {
      {"startup_disclaimer", 0, "免责声明", "我同意", "我不同意", "exitapp"},
      {" Startup_DISCLAIMER\t", 0, "免责声明", "我同意", "我不同意", "exitapp"},
      {"REPORT_disclaimer", 1, "报表使用提示", "我知道了", "我不同意", "closepage"},
      {"", -1, "", "我知道了", "", "none"},
      {"startup", -1, "", "我知道了", "", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(tipBoxIndexOf(c.id), c.index);
    EXPECT_EQ(getTipBoxTitle(c.id), c.title);
    EXPECT_EQ(getTipBoxOkText(c.id), c.ok);
    EXPECT_EQ(getTipBoxCancelText(c.id), c.cancel);
    EXPECT_EQ(getTipBoxCancelAction(c.id), c.action);
  }

  // Texts are trimmed first, so an okText of two blanks counts as empty and gets the default.
  TTipBoxItem custom;
  custom.id = " x ";
  custom.title = " 标题 ";
  custom.okText = "  ";
  custom.cancelText = " 否 ";
  custom.checkText = "";
  custom.cancelAction = " CLOSEPAGE ";
  custom.normalize();
  EXPECT_EQ(custom.id, "x");
  EXPECT_EQ(custom.title, "标题");
  EXPECT_EQ(custom.okText, "我知道了");
  EXPECT_EQ(custom.cancelText, "否");
  EXPECT_EQ(custom.checkText, "我已经完整阅读提示，明白了责任申明");
  EXPECT_EQ(custom.cancelAction, "closepage");
  // An action outside the known ones falls back to "none", so a misspelt one cannot trigger
  // anything.
  custom.cancelAction = "quit";
  custom.normalize();
  EXPECT_EQ(custom.cancelAction, "none");
}

TEST_F(TipBoxTest, ContentLinesBecomeBreaks) {
  // The text is returned with its line ends turned into "<br>"; an unknown id gives an empty text.
  EXPECT_EQ(getTipBoxContent("startup_disclaimer"),
            "本软件只是财务工具，不提供自动报税等功能。<br>软件通过税务格式整理并展示财务报表数据。<br>"
            "用户在使用报表数据前，必须进行人工核对。<br>本软件不对报表数据的准确性、完整性承担责任，请在使用时自行审核。");
  EXPECT_EQ(getTipBoxContent("report_disclaimer"),
            "再次提示：本软件只是财务工具，不提供自动报税等功能。<br>本次生成的报表数据仅按税务格式整理展示，"
            "使用前请务必人工核对。<br>本软件不对报表数据负责，请自行审核后再对外使用。");
  EXPECT_EQ(getTipBoxContent("none"), "");
}

TEST_F(TipBoxTest, AcceptanceIsWrittenUnderTheCurrentVersion) {
  EXPECT_TRUE(needShowTipBox("startup_disclaimer"));
  EXPECT_FALSE(isTipBoxSeen("startup_disclaimer"));
  EXPECT_EQ(iniText(), kMetaOnly);  // the first call migrated an absent file

  // The key is written in its normalised form, whatever case and blanks the caller used.
  markTipBoxSeen(" STARTUP_disclaimer ");
  EXPECT_EQ(iniText(), "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nstartup_disclaimer=1\n");
  EXPECT_FALSE(needShowTipBox("Startup_Disclaimer "));
  EXPECT_TRUE(isTipBoxSeen("startup_disclaimer"));
  EXPECT_TRUE(needShowTipBox("report_disclaimer"));

  markTipBoxSeen("report_disclaimer");
  // The second mark finds the flag already there and must not add another line.
  markTipBoxSeen("report_disclaimer");
  EXPECT_EQ(iniText(), "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nstartup_disclaimer=1\nreport_disclaimer=1\n");

  // An id outside the table: never shown, counted as seen, never written.
  EXPECT_FALSE(needShowTipBox("other_tip"));
  EXPECT_TRUE(isTipBoxSeen("other_tip"));
  EXPECT_TRUE(isTipBoxSeen(""));
  markTipBoxSeen("other_tip");
  EXPECT_EQ(iniText(), "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nstartup_disclaimer=1\nreport_disclaimer=1\n");
}

TEST_F(TipBoxTest, OlderLayoutsAreMigratedOnce) {
  struct Case {
    std::string what, before, after;
    bool startupNeeded, reportNeeded;
  } cases[] = {
      {"flags without a version", "[seen]\nstartup_disclaimer=1\n", kMetaOnly, true, true},
      {"an older version",
       "[meta]\nversion=1.0.0.32\n\n[1.0.0.32]\nstartup_disclaimer=1\nreport_disclaimer=1\n", kMetaOnly, true,
       true},
      {"a newer version over a current section",
       "[meta]\nversion=1.0.0.40\n\n[1.0.0.40]\nstartup_disclaimer=1\n\n[1.0.0.33]\nSTARTUP_DISCLAIMER=1\n"
       "report_disclaimer=1\nretired_tip=1\n",
       "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nretired_tip=1\n", true, true},
      {"the current version",
       "; kept as it is\n[META]\nVersion = 1.0.0.33 \n\n[1.0.0.33]\nstartup_disclaimer=1\nreport_disclaimer=0\n",
       "; kept as it is\n[META]\nVersion = 1.0.0.33 \n\n[1.0.0.33]\nstartup_disclaimer=1\nreport_disclaimer=0\n",
       false, true},
      {"text that is no number", "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nstartup_disclaimer=yes\n",
       "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nstartup_disclaimer=yes\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the reset only the first case would be migrated.
    ResetTipBoxMigrationForTest();
    WriteWholeFile(iniPath(), c.before);
    // This call does the migration, and the next one reads its result.
    EXPECT_EQ(needShowTipBox("startup_disclaimer"), c.startupNeeded);
    EXPECT_EQ(needShowTipBox("report_disclaimer"), c.reportNeeded);
    EXPECT_EQ(iniText(), c.after);
  }
  // Once per process: a layout written afterwards is read as it is.
  WriteWholeFile(iniPath(), "[seen]\nstartup_disclaimer=1\n");
  // The old [seen] section is not consulted, so the tip is still due, and the file is left as it
  // was found.
  EXPECT_TRUE(needShowTipBox("startup_disclaimer"));
  EXPECT_EQ(iniText(), "[seen]\nstartup_disclaimer=1\n");
}

TEST_F(TipBoxTest, AFailedMigrationIsRetried) {
  // A folder in the file's place cannot be read: nothing may be overwritten.
  std::filesystem::create_directory(iniPath());
  // The read error reaches the caller and is not taken for an absent file. The second call throws
  // as well, because a failed attempt does not count as done.
  EXPECT_THROW(needShowTipBox("startup_disclaimer"), std::runtime_error);
  EXPECT_THROW(markTipBoxSeen("startup_disclaimer"), std::runtime_error);
  std::filesystem::remove(iniPath());
  WriteWholeFile(iniPath(), "[seen]\nreport_disclaimer=1\n");
  // The migration now runs and drops the old flag, so the tip has to be shown.
  EXPECT_TRUE(needShowTipBox("report_disclaimer"));
  EXPECT_EQ(iniText(), kMetaOnly);
}

TEST_F(TipBoxTest, WithoutWorkspaceNothingIsWritten) {
  // An empty folder gives an empty path. Marking then has no effect, and the user is asked again
  // each time.
  SetTipBoxFolderForTest([] { return std::string(); });
  EXPECT_EQ(tipBoxIniPath(), "");
  for (const char* id : {"startup_disclaimer", "report_disclaimer"}) {
    EXPECT_TRUE(needShowTipBox(id));
    markTipBoxSeen(id);
    EXPECT_TRUE(needShowTipBox(id));
    EXPECT_FALSE(isTipBoxSeen(id));
  }
  EXPECT_TRUE(std::filesystem::is_empty(FDir.path()));
}

TEST_F(TipBoxTest, ThreadsMarkAndReadTogether) {
  // Starts from an old layout so that the threads compete for the migration as well. If it ran
  // again after a mark, it would wipe that mark and the check in the loop would fail.
  WriteWholeFile(iniPath(), "[seen]\nstartup_disclaimer=1\n");
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t] {
      // Three threads share each tip, so the same key is also written from several threads at
      // once.
      const char* id = t % 2 ? "startup_disclaimer" : "report_disclaimer";
      for (int i = 0; i < 5; ++i) {
        needShowTipBox(id);
        markTipBoxSeen(id);
        EXPECT_TRUE(isTipBoxSeen(id));
      }
    });
  for (std::thread& t : threads) t.join();
  const std::string text = iniText();
  // The order depends on which tip was marked first. Thirty marks must still leave one line for
  // each tip.
  EXPECT_TRUE(text == "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nstartup_disclaimer=1\nreport_disclaimer=1\n" ||
              text == "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nreport_disclaimer=1\nstartup_disclaimer=1\n")
      << text;
}

}  // namespace
