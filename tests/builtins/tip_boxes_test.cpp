/*
 * Checks the tip box built-ins against an ini folder that belongs to this test process alone. The
 * fixture creates the folder, points the tip box code at it and removes it afterwards, so what one
 * test marks as seen is not found by the next. The cases cover missing and unknown ids, the change
 * from unseen to seen, and the close hook behind exitApplication.
 */
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builtins_fixture.h"
#include "page/host/host_seams.h"
#include "page/host/tipbox/tip_box.h"

class TipBoxBuiltinsTest : public BuiltinsTest {
 protected:
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qh_tipbox_" + std::to_string(::getpid()));
  void SetUp() override {
    BuiltinsTest::SetUp();
    // Leftovers of an aborted run with the same process id would make a tip look seen already.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SetTipBoxFolderForTest([this] { return folder.string(); });
    ResetTipBoxMigrationForTest();
  }
  void TearDown() override {
    SetTipBoxFolderForTest({});
    SetMainWindowCloseHook({});
    std::filesystem::remove_all(folder);
    BuiltinsTest::TearDown();
  }
};

TEST_F(TipBoxBuiltinsTest, DefaultsUnknownIdsAndSeenTips) {
  struct Case {
    const char* call;
    const char* want;
  } cases[] = {
      {"showTipBox()", "0"},
      {"showTipBox(\"   \")", "0"},
      {"showTipBox(\"no_such_tip\")", "0"},
      {"needShowTipBox()", "0"},
      {"isTipBoxSeen()", "0"},
      {"markTipBoxSeen()", ""},
      {"getTipBoxTitle()", ""},
      {"getTipBoxContent()", ""},
      {"getTipBoxOkText()", "我知道了"},
      {"getTipBoxCancelText()", ""},
      {"getTipBoxCancelAction()", "none"},
      {"tipBoxNeedScroll(\"startup_disclaimer\")", "0"},
      {"tipBoxScrolledToBottom()", "1"},
      {"isTipBoxSeen(\"no_such_tip\")", "1"},
      {"needShowTipBox(\"no_such_tip\")", "0"},
      {"getTipBoxOkText(\"no_such_tip\")", "我知道了"},
      {"getTipBoxCancelAction(\"no_such_tip\")", "none"},
      {"getTipBoxCancelAction(\" STARTUP_disclaimer \")", "exitapp"},
      {"needShowTipBox(\"startup_disclaimer\")", "1"},
      {"isTipBoxSeen(\"startup_disclaimer\")", "0"},
  };
  // A missing id and an unknown one differ: isTipBoxSeen answers "0" without an id but "1" for
  // "no_such_tip". Ids are trimmed and matched without regard to case.
  for (const Case& c : cases) EXPECT_EQ(runOne(f1, c.call), c.want) << c.call;
  EXPECT_NE(runOne(f1, "getTipBoxTitle(\"startup_disclaimer\")"), "");

  // Once seen, the box answers "accepted" without showing anything.
  EXPECT_EQ(runOne(f1, "markTipBoxSeen(\"startup_disclaimer\")"), "");
  EXPECT_EQ(runOne(f1, "isTipBoxSeen(\"startup_disclaimer\")"), "1");
  EXPECT_EQ(runOne(f1, "needShowTipBox(\"startup_disclaimer\")"), "0");
  EXPECT_EQ(runOne(f1, "showTipBox(\"startup_disclaimer\")"), "0");
}

TEST_F(TipBoxBuiltinsTest, UnreadableIniGivesTheDefault) {
  std::filesystem::create_directories(folder / "tipbox.ini");  // a folder where the file should be
  EXPECT_EQ(runOne(f1, "needShowTipBox(\"report_disclaimer\")"), "0");
  EXPECT_EQ(runOne(f1, "markTipBoxSeen(\"report_disclaimer\")"), "");
}

TEST_F(TipBoxBuiltinsTest, ExitReachesTheOrderlyCloseOnce) {
  int closes = 0;
  // The hook only counts, so the test program keeps running; TearDown removes it, as it refers to
  // the local closes.
  SetMainWindowCloseHook([&] { ++closes; });
  EXPECT_EQ(runOne(f1, "exitApplication()"), "");
  EXPECT_EQ(closes, 1);
}
