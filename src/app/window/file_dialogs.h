#pragma once
// The page click actions' file dialogs on Qt: a modal open or save dialog over the active
// window. Installed with the page host, removed with it.
#include <string>

// save: a save dialog, else an open dialog; filter in Qt's form ("A (*.a);;B (*.b)").
// False when the user cancelled.
bool RunQtFileDialog(bool save, const std::string& filter, const std::string& dir, std::string& fileName);
void InstallQtFileDialogs();
void RemoveQtFileDialogs();
