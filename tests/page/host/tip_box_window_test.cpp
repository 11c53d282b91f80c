// The tip box window driven inside its own modal loop: a hook sees each window as it is
// shown and acts through timers, the countdown ticks every millisecond.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "page/host/host_seams.h"
#include "page/host/tipbox/tip_box.h"
#include "page/host/tipbox/tip_box_form.h"
#include "page/host/tipbox/tip_box_window.h"
#include "runtime/main_thread.h"
#include "support/temp_dir.h"

namespace {

// Opens real tip boxes and answers them from inside their own modal loop. A call that shows a box
// returns only once it is answered, so each test sets FOnShown first; the shown hook counts the
// window and runs that function, which leaves timers behind to press the buttons. Tips and the ini
// file come from a temporary folder, and closing the main window is replaced by a counter. The
// last two tests ask for a box from a worker thread and serve the main thread's queue by hand.
std::string text(const QString& s) { return s.toStdString(); }

class TipBoxWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTipBoxMigrationForTest();
    SetTipBoxFolderForTest([this] { return FDir.path(); });
    SetTipBoxTimerPeriodForTest(1);
    // Counts the requests to close the program, so that declining the start-up notice does not end
    // the test run.
    SetMainWindowCloseHook([this] { ++FCloseCalls; });
    SetTipBoxShownHookForTest([this](TTipBoxForm& form) {
      ++FShown;
      if (FOnShown) FOnShown(form);
    });
  }
  void TearDown() override {
    // The hooks capture the fixture and are removed before it is destroyed.
    SetTipBoxShownHookForTest(nullptr);
    SetMainWindowCloseHook(nullptr);
    SetTipBoxTimerPeriodForTest(0);
    SetTipBoxFolderForTest(nullptr);
    ResetTipBoxMigrationForTest();
  }

  // Once the countdown is over: tick the box when needed and press the button.
  static void pressWhenReady(TTipBoxForm& form, bool accept) {
    // Turns null when the form is destroyed, which the timer function checks before it touches the
    // form.
    QPointer<TTipBoxForm> guard(&form);
    // Owned by the form, so the polling ends with it at the latest.
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [guard, accept, poll] {
      if (!guard) return;
      // Declining waits neither for the countdown nor for the check box.
      if (!accept) {
        poll->stop();
        guard->cancelButton()->click();
        return;
      }
      if (guard->item().needCheck && !guard->checkBox()->isChecked()) guard->checkBox()->setChecked(true);
      // Still counting down: try again at the next tick.
      if (!guard->okButton()->isEnabled()) return;
      // Stopped before the click, so that a later tick cannot press the button a second time.
      poll->stop();
      guard->okButton()->click();
    });
    poll->start(1);
  }

  std::string iniText() const { return ReadWholeFile(FDir.file("tipbox.ini")); }

  TTempDir FDir;
  std::atomic<int> FShown{0};
  int FCloseCalls = 0;
  std::function<void(TTipBoxForm&)> FOnShown;
};

TEST_F(TipBoxWindowTest, CountdownAndCheckBoxGateTheAcceptButton) {
  std::vector<std::string> captions;
  std::vector<bool> enabled;
  bool gatedAfterCountdown = false;
  FOnShown = [&](TTipBoxForm& form) {
    EXPECT_EQ(text(form.windowTitle()), "免责声明");
    EXPECT_EQ(form.size(), QSize(460, 300));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.checkBar()->isHidden());
    EXPECT_EQ(text(form.checkBox()->text()), "我已经完整阅读提示，明白了责任申明");
    EXPECT_FALSE(form.cancelButton()->isHidden());
    EXPECT_EQ(text(form.cancelButton()->text()), "我不同意");
    EXPECT_EQ(form.memo()->document()->blockCount(), 4);
    EXPECT_TRUE(form.memo()->isReadOnly());
    captions.push_back(text(form.okButton()->text()));
    enabled.push_back(form.okButton()->isEnabled());
    // Connected after the form's own handler. Qt calls slots in the order of connection, so
    // caption and state are read after the form has updated them for this tick.
    QObject::connect(form.timer(), &QTimer::timeout, &form, [&captions, &enabled, &form, &gatedAfterCountdown] {
      captions.push_back(text(form.okButton()->text()));
      enabled.push_back(form.okButton()->isEnabled());
      if (captions.size() == 2) form.checkBox()->setChecked(true);  // ticked early: still waits
      // One entry from the moment of showing and three from ticks, so the countdown has just
      // ended. Taking the tick away must disable the button again, and a click on a disabled
      // button does nothing.
      if (captions.size() == 4) {
        form.checkBox()->setChecked(false);
        gatedAfterCountdown = !form.okButton()->isEnabled();
        form.okButton()->click();  // refused while unticked
        form.checkBox()->setChecked(true);
        form.okButton()->click();
      }
    });
  };
  EXPECT_TRUE(showTipBoxIfNeeded("startup_disclaimer"));
  // The caption counts 3, 2, 1 and then loses the number. Only at that point is the button
  // enabled, although the box was ticked at 2.
  EXPECT_EQ(captions, (std::vector<std::string>{"我同意 (3)", "我同意 (2)", "我同意 (1)", "我同意"}));
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}));
  EXPECT_TRUE(gatedAfterCountdown);
  EXPECT_EQ(FShown, 1);
  EXPECT_EQ(FCloseCalls, 0);
  EXPECT_EQ(iniText(), "[meta]\nversion=1.0.0.33\n\n[1.0.0.33]\nstartup_disclaimer=1\n");

  // Accepted: no window until the version changes.
  EXPECT_TRUE(showTipBoxIfNeeded("startup_disclaimer"));
  EXPECT_TRUE(showTipBoxModal("Startup_Disclaimer"));
  EXPECT_EQ(FShown, 1);
}

TEST_F(TipBoxWindowTest, ClosingBeforeAButtonIsRefusedAndDecliningTheReportRecordsNothing) {
  bool stillOpen = false;
  FOnShown = [&](TTipBoxForm& form) {
    // Delayed until the shown hook has returned, so the attempts to close happen while the box is
    // waiting in its loop.
    QTimer::singleShot(0, &form, [&form, &stillOpen] {
      const bool closed = form.close();
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(&form, &escape);
      // Neither close() nor Escape may end the box. Only after that does the cancel button answer
      // it.
      stillOpen = !closed && form.isVisible() && !form.allowClose();
      form.cancelButton()->click();
    });
  };
  EXPECT_FALSE(showTipBoxIfNeeded("report_disclaimer"));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(FCloseCalls, 0);  // "closepage" is the caller's to carry out
  EXPECT_FALSE(isTipBoxSeen("report_disclaimer"));
  // Only the result of the migration is in the file; declining adds no section.
  EXPECT_EQ(iniText(), "[meta]\nversion=1.0.0.33\n");
}

TEST_F(TipBoxWindowTest, DecliningTheStartupDisclaimerClosesTheProgram) {
  FOnShown = [](TTipBoxForm& form) { pressWhenReady(form, false); };
  EXPECT_FALSE(showTipBoxModal("startup_disclaimer"));
  // The "exitapp" action asks the main window to close exactly once. Nothing is recorded, so the
  // notice is due again at the next start.
  EXPECT_EQ(FCloseCalls, 1);
  EXPECT_TRUE(needShowTipBox("startup_disclaimer"));
}

// A quit request while a box waits for its answer: the box ends as declined, nothing is marked
// seen, and the declined start-up notice asks the program to close as a declining user would.
TEST_F(TipBoxWindowTest, AQuitRequestAnswersAnOpenBoxAsDeclined) {
  // Each way of quitting and the number of close requests it must cause. The declined start-up
  // notice makes one; closeMainWindowOrderly makes one itself, which gives 2. The quit event is
  // handed to the form's filter directly, so the test application does not quit, and the filter
  // returns false to let the event travel on.
  struct TCase {
    const char* name;
    std::function<void(TTipBoxForm&)> quit;
    int closeCalls;
  };
  const TCase cases[] = {
      {"a signal or the main window closing", [](TTipBoxForm&) { EXPECT_TRUE(cancelTipBoxForQuit()); }, 1},
      {"the program asked to end", [](TTipBoxForm&) { closeMainWindowOrderly(); }, 2},
      {"the application's quit event",
       [](TTipBoxForm& form) {
         QEvent quit(QEvent::Quit);
         EXPECT_FALSE(form.eventFilter(QCoreApplication::instance(), &quit));
       },
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    FCloseCalls = 0;
    bool refusedBefore = false;
    FOnShown = [&](TTipBoxForm& form) {
      QTimer::singleShot(0, &form, [&form, &c, &refusedBefore] {
        // An ordinary close is refused first, which shows that it is the quit request that ends
        // the box.
        refusedBefore = !form.close() && form.isVisible();
        c.quit(form);
      });
    };
    EXPECT_FALSE(showTipBoxModal("startup_disclaimer"));
    EXPECT_TRUE(refusedBefore);
    EXPECT_EQ(FCloseCalls, c.closeCalls);
    EXPECT_TRUE(needShowTipBox("startup_disclaimer"));
  }
  EXPECT_FALSE(cancelTipBoxForQuit());  // no box open
}

TEST_F(TipBoxWindowTest, OneBoxAtATime) {
  std::vector<bool> answers;
  FOnShown = [&](TTipBoxForm& form) {
    // Keeps a second box, should one appear, from opening further boxes from its own hook.
    if (FShown > 1) return;
    // Asked for while the first box is still open: the call returns false at once and shows
    // nothing. The caller gets the same answer as for a declined tip.
    answers.push_back(showTipBoxModal("report_disclaimer"));
    answers.push_back(showTipBoxIfNeeded("report_disclaimer"));
    pressWhenReady(form, true);
  };
  EXPECT_TRUE(showTipBoxIfNeeded("startup_disclaimer"));
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  EXPECT_EQ(FShown, 1);
  // The flag is cleared afterwards: the report notice shows now.
  FOnShown = [](TTipBoxForm& form) {
    EXPECT_EQ(text(form.okButton()->text()), "我知道了 (3)");
    pressWhenReady(form, true);
  };
  EXPECT_TRUE(showTipBoxIfNeeded("report_disclaimer"));
  EXPECT_EQ(FShown, 2);
}

TEST_F(TipBoxWindowTest, UnknownTipsShowNothing) {
  // True here means that nothing stands in the way, so a caller goes on as if the tip had been
  // accepted.
  EXPECT_TRUE(showTipBoxIfNeeded("no_such_tip"));
  EXPECT_TRUE(showTipBoxModal(""));
  showTipBoxLater("no_such_tip");
  EXPECT_EQ(FShown, 0);
}

TEST_F(TipBoxWindowTest, PlainTipLayout) {
  // Used without a modal loop: no tick has run, so the caption still shows the full count of 3.
  TTipBoxForm form(nullptr);
  TTipBoxItem tip;
  tip.id = "plain";
  // The Windows line end must become a single break in the memo, without an empty line in between.
  tip.content = "一\r\n二";
  tip.normalize();
  form.setItem(tip);
  EXPECT_EQ(text(form.windowTitle()), "提示");
  EXPECT_EQ(form.size(), QSize(420, 260));
  EXPECT_TRUE(form.checkBar()->isHidden());
  // Besides being hidden, the bar is limited to height 0.
  EXPECT_EQ(form.checkBar()->maximumHeight(), 0);
  EXPECT_TRUE(form.cancelButton()->isHidden());
  EXPECT_EQ(text(form.okButton()->text()), "我知道了 (3)");
  EXPECT_EQ(text(form.memo()->toPlainText()), "一\n二");
}

// The two requests from a worker stay out of the ThreadSanitizer suites: the modal loop runs
// Qt's own (uninstrumented) worker pool, which the sanitizer cannot see synchronise.
TEST_F(TipBoxWindowTest, ShowLaterFromAWorkerReturnsAtOnce) {
  FOnShown = [](TTipBoxForm& form) { pressWhenReady(form, true); };
  std::thread worker([] { showTipBoxLater("startup_disclaimer"); });
  // The main thread serves nothing up to this point. If the worker waited for the box, this join
  // would never return.
  worker.join();
  EXPECT_EQ(FShown, 0);
  EXPECT_EQ(PendingMainThreadCalls(), 1u);
  // The one queued request runs here, and the call comes back only after the box has been
  // accepted.
  EXPECT_EQ(ServeMainThreadQueue(), 1);
  EXPECT_EQ(FShown, 1);
  EXPECT_TRUE(isTipBoxSeen("startup_disclaimer"));
}

TEST_F(TipBoxWindowTest, ShowIfNeededFromAWorkerWaitsForTheAnswer) {
  FOnShown = [](TTipBoxForm& form) { pressWhenReady(form, false); };
  // -1 stands for no answer yet. The main thread has to keep serving its queue until this changes,
  // because the box runs there while the worker waits for the result.
  std::atomic<int> answer{-1};
  std::thread worker([&answer] { answer = showTipBoxIfNeeded("report_disclaimer") ? 1 : 0; });
  while (answer.load() < 0) ServeMainThreadQueue(5);
  worker.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(FShown, 1);
  // The report notice's "closepage" action does not reach the main window.
  EXPECT_EQ(FCloseCalls, 0);
}

}  // namespace
