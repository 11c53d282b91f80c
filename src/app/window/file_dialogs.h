#pragma once
// The page click actions' and the grids' file dialogs on Qt: a modal open or save dialog over
// the active window. Installed with the page host, removed with it.
#include <string>

// save: a save dialog, else an open dialog; filter in the pages' form ("A (*.a)|*.a|B (*.b)|*.b"),
// turned into Qt's with its first entry selected; defaultExt ("" for none) is added to a typed
// name without one. False when nothing was chosen.
bool RunQtFileDialog(bool save, const std::string& filter, const std::string& defaultExt, const std::string& dir,
                     std::string& fileName);
void InstallQtFileDialogs();
void RemoveQtFileDialogs();
