#pragma once
// The tip box window, built in code. Only the window code and its tests include this.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "page/host/tipbox/tip_box.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

class TTipBoxForm : public QDialog {
 public:
  explicit TTipBoxForm(QWidget* owner);

  // Fills the window from a normalised tip.
  void setItem(const TTipBoxItem& tip);

  const TTipBoxItem& item() const { return FItem; }
  QPlainTextEdit* memo() const { return FMemo; }
  QWidget* checkBar() const { return FChkBar; }
  QCheckBox* checkBox() const { return FChk; }
  QPushButton* okButton() const { return FBtnOk; }
  QPushButton* cancelButton() const { return FBtnCancel; }
  QTimer* timer() const { return FTimer; }
  bool allowClose() const { return FAllowClose; }

  // Escape and the system close end the window only after a button was pressed.
  void reject() override;
  // Ends the window as declined without a button, for a quit request.
  void cancelForQuit();
  // Installed on the application while the box is open: the application's quit closes every
  // window first and gives up when one refuses, so the box gives way to it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void updateOkButton();
  void timerTick();
  void okClick();
  void cancelClick();

  TTipBoxItem FItem;
  std::string FOkText;
  int32_t FWaitLeft = 3;
  bool FWaited3s = false;
  bool FAllowClose = false;
  bool FNeedCheck = false;
  QPlainTextEdit* FMemo = nullptr;
  QWidget* FChkBar = nullptr;
  QCheckBox* FChk = nullptr;
  QPushButton* FBtnOk = nullptr;
  QPushButton* FBtnCancel = nullptr;
  QTimer* FTimer = nullptr;
};

// Test seams: the countdown's tick period in milliseconds (0: 1000), and a call made with
// each window as it is shown (empty: none).
void SetTipBoxTimerPeriodForTest(int32_t ms);
void SetTipBoxShownHookForTest(std::function<void(TTipBoxForm& form)> hook);
