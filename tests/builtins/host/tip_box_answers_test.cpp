// showTipBox's answers through the real modal tip box, driven from its shown hook.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "page/host/host_seams.h"
#include "page/host/tipbox/tip_box.h"
#include "page/host/tipbox/tip_box_form.h"
#include "builtins/builtins.h"
#include "script/js_call.h"
#include "script/script_records.h"
#include "support/temp_dir.h"

namespace {
// Fixture that plays the user of the modal box. Every time a tip box is shown, the hook counts it
// and starts a polling timer on the form, which then clicks cancel or OK according to FAccept.
// showTipBox can therefore run to its end inside run(), and the tests look only at the answer and
// at FShown.
class TipBoxAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerScriptBuiltins();
    ResetTipBoxMigrationForTest();
    SetTipBoxFolderForTest([this] { return FDir.path(); });
    SetTipBoxTimerPeriodForTest(1);
    SetMainWindowCloseHook([this] { ++FCloseCalls; });
    SetTipBoxShownHookForTest([this](TTipBoxForm& form) {
      ++FShown;
      QPointer<TTipBoxForm> guard(&form);
      auto* poll = new QTimer(&form);
      // Copied when the box is shown, so changing FAccept later affects only the next box.
      const bool accept = FAccept;
      QObject::connect(poll, &QTimer::timeout, &form, [guard, accept, poll] {
        if (!guard) return;
        if (!accept) {
          poll->stop();
          guard->cancelButton()->click();
          return;
        }
        // A tip that needs its check box ticked gets that first. OK is clicked only once it is
        // enabled; until then the timer keeps running and each tick tries again.
        if (guard->item().needCheck && !guard->checkBox()->isChecked()) guard->checkBox()->setChecked(true);
        if (!guard->okButton()->isEnabled()) return;
        poll->stop();
        guard->okButton()->click();
      });
      poll->start(1);
    });
  }
  // The folder, close and shown hooks capture this fixture, so they are cleared before it is
  // destroyed.
  void TearDown() override {
    SetTipBoxShownHookForTest(nullptr);
    SetMainWindowCloseHook(nullptr);
    SetTipBoxTimerPeriodForTest(0);
    SetTipBoxFolderForTest(nullptr);
    ResetTipBoxMigrationForTest();
  }
  std::string run(const std::string& call) { return runOne(&fn, call); }

  TTempDir FDir;
  TFunction fn;
  bool FAccept = true;
  int FShown = 0;
  int FCloseCalls = 0;
};
}  // namespace

// "0" for accepted or nothing to show, "1" for declined: the opposite of the routine's answer.
TEST_F(TipBoxAnswersTest, AcceptedDeclinedAndSeen) {
  FAccept = false;
  EXPECT_EQ(run("showTipBox(\"report_disclaimer\")"), "1");
  EXPECT_EQ(FShown, 1);
  EXPECT_EQ(run("isTipBoxSeen(\"report_disclaimer\")"), "0");
  FAccept = true;
  // The padded name must be recorded without its blanks, because the unpadded queries below find
  // the tip as seen. The earlier refusal left it unseen, which is why a second box appears here.
  EXPECT_EQ(run("showTipBox(\" report_disclaimer \")"), "0");
  EXPECT_EQ(FShown, 2);
  EXPECT_EQ(run("isTipBoxSeen(\"report_disclaimer\")"), "1");
  EXPECT_EQ(run("showTipBox(\"report_disclaimer\")"), "0");
  EXPECT_EQ(FShown, 2) << "a seen tip shows nothing";
  EXPECT_EQ(FCloseCalls, 0);
}
