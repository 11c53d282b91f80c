#pragma once
// TFrmJsEdit: the second window, in which a user writes script code for named actions of the
// open page (system actions the page calls by a fixed name, custom ones it must call itself).
// The code lives in the user script code store. Created hidden with the main window and kept
// until the program ends; the script built-in that opens it sets vclID and shows it. Main
// thread only.
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QFrame;
class QLineEdit;
class QListWidget;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TUserJsCode;

struct TPlusFunction {
  std::string title;
  std::string funName;
  bool isSystem = false;
};

// mcode: every key release stores the whole text.
class TCodeMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  std::function<void()> OnKeyUp;

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
};

class TFrmJsEdit : public QWidget {
 public:
  static constexpr int kClientWidth = 1062;
  static constexpr int kClientHeight = 644;
  static constexpr int kHintRole = Qt::UserRole;  // an item's hint: the action's key
  // The texts of the two roots and the system action list, exactly as the form has them.
  static const char* const kSysRootText;
  static const char* const kUserRootText;
  static const char* const kSysFunctionList;

  // store: the user script code store (the program's UserJsCode() by default).
  explicit TFrmJsEdit(TUserJsCode* store = nullptr, QWidget* parent = nullptr);

  std::string vclID;  // set by the built-in that shows the form; the form never reads it

  void FormCreate();
  void FormShow();
  void mcodeKeyUp();
  void MenuItem1Click();  // "添加一个自定义动作"
  void MenuItem2Click();  // "添加一个系统动作"
  void MenuItem3Click();  // "删除当前动作代码"
  void SpeedButton1Click();  // "确定" of the custom box
  void SpeedButton2Click();  // "退出"
  void SpeedButton3Click();  // "取消" of both boxes
  void SpeedButton4Click();  // "确定" of the system box
  void codeItemClick(QTreeWidgetItem* item);
  TPlusFunction findPlusFunction(const std::string& name) const;

  QTreeWidget* oplist = nullptr;
  TCodeMemo* mcode = nullptr;
  QFrame* editFuntionBox = nullptr;
  QFrame* editSysFuntionBox = nullptr;
  QLineEdit* Edit1 = nullptr;
  QListWidget* lb_sysfun = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QTreeWidgetItem* sysRootNode = nullptr;
  QTreeWidgetItem* userRootNode = nullptr;
  const std::string& curKey() const { return F_CurKey; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTreeWidgetItem* addActionItem(QTreeWidgetItem* parent, const std::string& text, const std::string& hint);
  void showCentred(QFrame* box);

  TUserJsCode* FStore;
  std::vector<TPlusFunction> FFunctionList;
  std::string F_CurKey;
};
