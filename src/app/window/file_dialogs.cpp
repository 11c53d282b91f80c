#include "app/window/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QString>

#include "page/engine/engine_hooks.h"

bool RunQtFileDialog(bool save, const std::string& filter, const std::string& dir, std::string& fileName) {
  QWidget* parent = QApplication::activeWindow();
  const QString qFilter = QString::fromStdString(filter);
  const QString qDir = QString::fromStdString(dir);
  // The dialog lives on the stack: it is released on every path.
  const QString chosen = save ? QFileDialog::getSaveFileName(parent, QString(), qDir, qFilter)
                              : QFileDialog::getOpenFileName(parent, QString(), qDir, qFilter);
  if (chosen.isEmpty()) return false;
  fileName = chosen.toStdString();
  return true;
}

void InstallQtFileDialogs() { PageEngineHooks().clicks.fileDialog = RunQtFileDialog; }

void RemoveQtFileDialogs() { PageEngineHooks().clicks.fileDialog = nullptr; }
