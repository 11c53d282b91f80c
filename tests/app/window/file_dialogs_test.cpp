// The program's open and save dialogs: where they start, and Qt's own texts in Chinese.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/window/file_dialogs.h"
#include "page/model/page_hooks.h"

namespace {

// Points HOME at a folder of the test's own, so that "home" is not the folder tests run in.
class FileDialogsTest : public testing::Test {
 protected:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. Only
  // books and exports are created; the cases rely on "gone" not existing.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    if (const char* old = std::getenv("HOME")) oldHome_ = old;
    setenv("HOME", home_.path().toStdString().c_str(), 1);
    ASSERT_TRUE(QDir(home_.path()).mkpath("books"));
    ASSERT_TRUE(QDir(home_.path()).mkpath("exports"));
  }
  void TearDown() override {
    // The optional keeps a HOME that was unset apart from an empty one, so it is restored as it
    // was.
    if (oldHome_)
      setenv("HOME", oldHome_->c_str(), 1);
    else
      unsetenv("HOME");
  }
  std::string in(const char* name) const { return QDir(home_.path()).filePath(name).toStdString(); }
  QString home() const { return QDir(home_.path()).absolutePath(); }

  QTemporaryDir home_;
  std::optional<std::string> oldHome_;
};

TEST_F(FileDialogsTest, StartsInTheLastFolderOrElseAtHome) {
  // For opening, dir is a folder; for saving, it is a folder with a file name or a name alone. A
  // missing folder falls back to home but keeps the name: gone/凭证.pdf becomes 凭证.pdf at home. A
  // relative folder is not used.
  const struct {
    bool save;
    std::string dir;
    QString expected;
  } cases[] = {
      {false, "", home()},
      {true, "", home()},
      {false, in("books"), QString::fromStdString(in("books"))},
      {false, in("gone"), home()},
      {false, "relative/folder", home()},
      {true, "凭证.pdf", home() + "/凭证.pdf"},
      {true, in("exports") + "/凭证.pdf", QString::fromStdString(in("exports") + "/凭证.pdf")},
      {true, in("gone") + "/凭证.pdf", home() + "/凭证.pdf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileDialogStartPath(c.save, c.dir), c.expected) << (c.save ? "save " : "open ") << c.dir;
}

TEST_F(FileDialogsTest, TheOpenDialogSpeaksChineseAndStartsAtHomeTheFirstTime) {
  InstallQtFileDialogs();
  QString folder, acceptText, cancelText;
  QStringList labels;
  bool seen = false;
  // Looked for from inside the dialog's own event loop, again until it shows: a dialog left
  // open would hang the suite.
  std::function<void()> inspect = [&] {
    QFileDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
    if (!dialog) return QTimer::singleShot(10, inspect);
    // Everything is copied into locals while the dialog is up; the checks run after the call below
    // has returned.
    seen = true;
    folder = dialog->directory().absolutePath();
    // The buttons and labels are found as child widgets, which requires Qt's own dialog instead of
    // the platform's.
    if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
      if (QPushButton* b = box->button(QDialogButtonBox::Open)) acceptText = b->text();
      if (QPushButton* b = box->button(QDialogButtonBox::Cancel)) cancelText = b->text();
    }
    for (const QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
    // Rejecting ends the blocking call, which then returns false and leaves chosen empty.
    dialog->reject();
  };
  // Queued before the call that blocks, so that it runs inside the dialog's event loop.
  QTimer::singleShot(0, inspect);
  std::string chosen;
  ASSERT_TRUE(g_pageModelHooks.fileDialog);
  EXPECT_FALSE(g_pageModelHooks.fileDialog(false, "Excel 工作簿 (*.xlsx)|*.xlsx", "", "", chosen));
  RemoveQtFileDialogs();
  // Stops here if no dialog was inspected: the check for leftover English labels would pass on an
  // empty text.
  ASSERT_TRUE(seen) << "no file dialog came up";
  EXPECT_EQ(folder, home());
  EXPECT_TRUE(acceptText.contains(QString::fromUtf8("打开"))) << acceptText.toStdString();
  EXPECT_TRUE(cancelText.contains(QString::fromUtf8("取消"))) << cancelText.toStdString();
  const QString all = labels.join('|');
  EXPECT_TRUE(all.contains(QString::fromUtf8("文件名"))) << all.toStdString();
  EXPECT_FALSE(all.contains("File name") || all.contains("Look in")) << all.toStdString();
  EXPECT_TRUE(chosen.empty());
}

}  // namespace
