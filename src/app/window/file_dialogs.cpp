#include "app/window/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "page/engine/commands/page_clicks.h"
#include "page/model/page_hooks.h"

bool RunQtFileDialog(bool save, const std::string& filter, const std::string& defaultExt, const std::string& dir,
                     std::string& fileName) {
  // The dialog lives on the stack: it is released on every path.
  QFileDialog dialog(QApplication::activeWindow(), QString(), QString::fromStdString(dir),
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

void InstallQtFileDialogs() { g_pageModelHooks.fileDialog = RunQtFileDialog; }

void RemoveQtFileDialogs() { g_pageModelHooks.fileDialog = nullptr; }
