#include "app/window/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>

#include "page/engine/commands/page_clicks.h"
#include "page/model/page_hooks.h"

namespace {

// Qt's own texts of its dialogs, in Chinese like the pages around them; null when the
// distribution's translations are not installed (the dialogs then keep Qt's English).
std::unique_ptr<QTranslator> g_qtTranslator;

void installQtTranslations() {
  if (g_qtTranslator || !QCoreApplication::instance()) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  QCoreApplication::installTranslator(translator.get());
  g_qtTranslator = std::move(translator);
}

void removeQtTranslations() {
  if (!g_qtTranslator) return;
  if (QCoreApplication::instance()) QCoreApplication::removeTranslator(g_qtTranslator.get());
  g_qtTranslator.reset();
}

}  // namespace

QString FileDialogStartPath(bool save, const std::string& dir) {
  // Nothing remembered yet (or a folder that is gone): the user's home, never the folder the
  // program happened to be started from.
  const QString home = QDir::homePath();
  if (dir.empty()) return home;
  const QString path = QString::fromStdString(dir);
  const QFileInfo info(path);
  if (info.isDir()) return path;
  if (!save) return home;
  // A save dialog may be handed a proposed file: kept where its folder exists, else proposed at home.
  if (info.isRelative()) return QDir(home).filePath(path);
  if (info.dir().exists()) return path;
  return QDir(home).filePath(info.fileName());
}

bool RunQtFileDialog(bool save, const std::string& filter, const std::string& defaultExt, const std::string& dir,
                     std::string& fileName) {
  // The dialog lives on the stack: it is released on every path.
  QFileDialog dialog(QApplication::activeWindow(), QString(), FileDialogStartPath(save, dir),
                     QString::fromStdString(qtFileFilter(filter)));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!defaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
  const QStringList filters = dialog.nameFilters();
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
  fileName = chosen.front().toStdString();
  return true;
}

void InstallQtFileDialogs() {
  installQtTranslations();
  g_pageModelHooks.fileDialog = RunQtFileDialog;
}

void RemoveQtFileDialogs() {
  g_pageModelHooks.fileDialog = nullptr;
  removeQtTranslations();
}
