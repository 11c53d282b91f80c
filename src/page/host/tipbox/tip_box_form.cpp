/*
 * Shows a tip as a modal dialog on the main thread and turns the user's answer into a stored flag
 * or a refusal, which can also close the main window. showTipBoxIfNeeded waits for the answer from
 * whichever thread calls it, while showTipBoxLater called off the main thread only queues the box;
 * both end in showTipBoxModal. The dialog enables its accept button after a countdown and, where
 * the tip demands it, a ticked box. FAllowClose holds the dialog open until a button or the
 * program's quit sets it.
 */
#include "page/host/tipbox/tip_box_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "page/host/host_seams.h"
#include "page/host/html_host.h"
#include "page/host/tipbox/tip_box_window.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"

namespace {

constexpr int kPlainWidth = 420, kPlainHeight = 260;
constexpr int kCheckWidth = 460, kCheckHeight = 300;

std::atomic<int32_t> g_timerPeriod{0};
std::mutex g_shownLock;
std::function<void(TTipBoxForm&)> g_shownHook;

bool g_tipBoxOnScreen = false;  // main thread only
// Becomes null by itself when the form is destroyed, so cancelTipBoxForQuit does not reach a dead
// form even if exec ends in an exception.
QPointer<TTipBoxForm> g_tipBoxForm;  // the box on screen; main thread only

QString tipBoxFormQs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QWidget* strip(QWidget* parent, QBoxLayout* layout, int left, int top, int right, int bottom) {
  auto* w = new QWidget(parent);
  w->setLayout(layout);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(0);
  return w;
}

}  // namespace

TTipBoxForm::TTipBoxForm(QWidget* owner) : QDialog(owner) {
  // Single border without icons: a caption, nothing to click but the buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
  setPalette(pal);
  setAutoFillBackground(true);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  QWidget* content = strip(this, new QVBoxLayout, 14, 10, 14, 4);
  FMemo = new QPlainTextEdit(content);
  FMemo->setReadOnly(true);
  FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemo->setFocusPolicy(Qt::NoFocus);
  QFont font = FMemo->font();
  font.setPixelSize(13);
  FMemo->setFont(font);
  QPalette memoPal = FMemo->palette();
  memoPal.setColor(QPalette::Text, QColor(0x30, 0x31, 0x33));
  FMemo->setPalette(memoPal);
  content->layout()->addWidget(FMemo);

  FChkBar = strip(this, new QVBoxLayout, 14, 0, 14, 0);
  FChkBar->setFixedHeight(36);
  FChk = new QCheckBox(QStringLiteral("我已经完整阅读提示，明白了责任申明"), FChkBar);
  FChk->setChecked(false);
  FChkBar->layout()->addWidget(FChk);

  auto* buttons = new QHBoxLayout;
  QWidget* buttonBar = strip(this, buttons, 12, 6, 12, 10);
  buttonBar->setFixedHeight(48);
  FBtnOk = new QPushButton(buttonBar);
  FBtnOk->setFixedWidth(118);
  FBtnOk->setFocusPolicy(Qt::NoFocus);
  // With auto default off and no focus on the buttons, the Enter key does not accept the tip
  // unread.
  FBtnOk->setAutoDefault(false);
  FBtnCancel = new QPushButton(buttonBar);
  FBtnCancel->setFixedWidth(96);
  FBtnCancel->setFocusPolicy(Qt::NoFocus);
  FBtnCancel->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(FBtnCancel);
  buttons->addSpacing(8);
  buttons->addWidget(FBtnOk);

  root->addWidget(content, 1);
  root->addWidget(FChkBar);
  root->addWidget(buttonBar);

  FTimer = new QTimer(this);
  // Read once per form, so a new period takes effect with the next box; zero or less means one
  // second.
  const int32_t period = g_timerPeriod.load();
  FTimer->setInterval(period > 0 ? period : 1000);

  QObject::connect(FTimer, &QTimer::timeout, this, [this] { timerTick(); });
  QObject::connect(FChk, &QCheckBox::toggled, this, [this] { updateOkButton(); });
  QObject::connect(FBtnOk, &QPushButton::clicked, this, [this] { okClick(); });
  QObject::connect(FBtnCancel, &QPushButton::clicked, this, [this] { cancelClick(); });
  setFixedSize(kPlainWidth, kPlainHeight);
}

void TTipBoxForm::setItem(const TTipBoxItem& tip) {
  FItem = tip;
  FOkText = tip.okText;
  FNeedCheck = tip.needCheck;
  setWindowTitle(TrimBlanks(tip.title).empty() ? QStringLiteral("提示") : tipBoxFormQs(tip.title));
  QString text = tipBoxFormQs(tip.content);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  FMemo->setPlainText(text);
  // Only a first caption: showEvent calls updateOkButton, which builds it anew from FWaitLeft.
  FBtnOk->setText(tipBoxFormQs(tip.okText + " (3)"));
  FBtnOk->setEnabled(false);
  const bool canDecline = !TrimBlanks(tip.cancelText).empty();
  FBtnCancel->setText(tipBoxFormQs(tip.cancelText));
  FBtnCancel->setVisible(canDecline);
  FChk->setChecked(false);
  if (FNeedCheck) {
    FChk->setText(tipBoxFormQs(tip.checkText));
    FChkBar->setFixedHeight(36);
    FChkBar->setVisible(true);
    setFixedSize(kCheckWidth, kCheckHeight);
  } else {
    FChkBar->setFixedHeight(0);
    FChkBar->setVisible(false);
    setFixedSize(kPlainWidth, kPlainHeight);
  }
}

void TTipBoxForm::updateOkButton() {
  // Ticking the box during the countdown does not enable the button; the tick that ends the wait
  // calls this again and then finds it checked. With 2 left, the caption ends in (2).
  FBtnOk->setEnabled(FWaited3s && (!FNeedCheck || FChk->isChecked()));
  if (FWaited3s || FWaitLeft <= 0)
    FBtnOk->setText(tipBoxFormQs(FOkText));
  else
    FBtnOk->setText(tipBoxFormQs(FOkText + " (" + std::to_string(FWaitLeft) + ")"));
}

void TTipBoxForm::timerTick() {
  // From 3 the ticks give 2, 1 and 0; the third one sets FWaited3s, enables the button if nothing
  // else is asked, and stops the timer.
  if (FWaitLeft > 0) --FWaitLeft;
  if (FWaitLeft <= 0) FWaited3s = true;
  updateOkButton();
  if (FWaited3s) FTimer->stop();
}

void TTipBoxForm::okClick() {
  // The conditions are tested again, so an acceptance does not rest on the button's state alone.
  if (!FBtnOk->isEnabled() || (FNeedCheck && !FChk->isChecked())) return;
  FAllowClose = true;
  done(QDialog::Accepted);
}

void TTipBoxForm::cancelClick() {
  FAllowClose = true;
  done(QDialog::Rejected);
}

void TTipBoxForm::reject() {
  // Qt calls reject for the Escape key, which must not get round the buttons. closeEvent does the
  // same for a close request from the window system, such as Alt+F4.
  if (FAllowClose) QDialog::reject();
}

void TTipBoxForm::cancelForQuit() {
  FAllowClose = true;
  done(QDialog::Rejected);
}

bool TTipBoxForm::eventFilter(QObject* watched, QEvent* event) {
  // Ends the modal loop when the application is told to quit, so that an unanswered box does not
  // hold it up. The event is passed on, and the tip stays unaccepted.
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && isVisible()) cancelForQuit();
  return QDialog::eventFilter(watched, event);
}

void TTipBoxForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  updateOkButton();
  // Started on showing and not in the constructor, so the wait covers time the user can see the
  // text.
  FTimer->start();
  std::function<void(TTipBoxForm&)> hook;
  {
    std::lock_guard lock(g_shownLock);
    // Copied out so that the hook runs without the lock and may replace itself or press the
    // buttons.
    hook = g_shownHook;
  }
  if (hook) hook(*this);
}

void TTipBoxForm::closeEvent(QCloseEvent* event) {
  if (!FAllowClose) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void SetTipBoxTimerPeriodForTest(int32_t ms) { g_timerPeriod.store(ms); }

void SetTipBoxShownHookForTest(std::function<void(TTipBoxForm& form)> hook) {
  std::lock_guard lock(g_shownLock);
  g_shownHook = std::move(hook);
}

bool showTipBoxModal(const std::string& id) {
  // The modal loop goes on handling events, so a queued call can arrive while a box is open. It
  // gets false, meaning not accepted, and no second box is stacked.
  if (g_tipBoxOnScreen) return false;
  TTipBoxItem tip = TTipBoxItem::byId(id);
  tip.normalize();
  if (tip.id.empty() || !tip.enabled || !needShowTipBox(tip.id)) return true;
  g_tipBoxOnScreen = true;
  struct TClearOnScreen {
    ~TClearOnScreen() { g_tipBoxOnScreen = false; }
  } clearOnScreen;
  int result = QDialog::Rejected;
  {
    // The inner block destroys the form before the answer is acted on; Qt drops its event filter
    // with it.
    const auto form = std::make_unique<TTipBoxForm>(nullptr);
    form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    form->setItem(tip);
    g_tipBoxForm = form.get();
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(form.get());
    result = form->exec();
    g_tipBoxForm = nullptr;
  }
  if (result == QDialog::Accepted) {
    // If the flag cannot be saved this throws, so the caller does not get true for an acceptance
    // that was not recorded.
    markTipBoxSeen(tip.id);
    return true;
  }
  // Only exitapp is carried out here; for closepage the false answer leaves the page to the
  // caller.
  if (tip.cancelAction == "exitapp") closeMainWindowOrderly();
  return false;
}

bool cancelTipBoxForQuit() {
  if (!g_tipBoxForm) return false;
  g_tipBoxForm->cancelForQuit();
  return true;
}

bool showTipBoxIfNeeded(const std::string& id) {
  if (!needShowTipBox(id)) return true;
  if (IsMainThread()) return showTipBoxModal(id);
  TTipBoxMainCall call(id);
  // call lives on this stack and is captured by reference, which holds only because the calling
  // thread waits until DoModal has stored the answer in FOk.
  SynchronizeToMainThread([&call] { call.DoModal(); });
  return call.FOk;
}

void showTipBoxLater(const std::string& id) {
  if (IsMainThread()) {
    showTipBoxIfNeeded(id);
    return;
  }
  // Nobody waits here, so the queued function shares ownership and keeps the object alive until it
  // runs.
  auto call = std::make_shared<TTipBoxMainCall>(id);
  QueueToMainThread([call] { call->DoLater(); });
}

void TTipBoxMainCall::DoModal() { FOk = showTipBoxModal(FId); }

void TTipBoxMainCall::DoLater() {
  // Run from the queue, this has no caller to take an error, so a failed read or save of the flags
  // is logged.
  try {
    showTipBoxIfNeeded(FId);
  } catch (const std::exception& e) {
    WriteLog("showTipBoxLater " + FId + " ERROR:" + e.what(), "tip", 2);
  }
}

// The leading :: picks the free function; without it the method would call itself.
void THtml::showTipBoxLater(const std::string& tipID) { ::showTipBoxLater(tipID); }
