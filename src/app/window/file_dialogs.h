#pragma once
// The page click actions' and the grids' file dialogs on Qt: a modal open or save dialog over
// the active window, with Qt's own dialog texts in Chinese where the distribution's
// translations are installed. Installed with the page host, removed with it (main thread).
#include <string>

class QString;

// save: a save dialog, else an open dialog; filter in the pages' form ("A (*.a)|*.a|B (*.b)|*.b"),
// turned into Qt's with its first entry selected; defaultExt ("" for none) is added to a typed
// name without one. dir: the last folder, or for a save a proposed file ("" for none).
// False when nothing was chosen.
bool RunQtFileDialog(bool save, const std::string& filter, const std::string& defaultExt, const std::string& dir,
                     std::string& fileName);
// Where such a dialog opens: dir when it is a folder; the user's home when nothing usable is
// remembered; a proposed file of a save dialog in its folder, or at home when that is gone.
QString FileDialogStartPath(bool save, const std::string& dir);
void InstallQtFileDialogs();
void RemoveQtFileDialogs();
