#pragma once
// Where the program keeps its files: $XDG_DATA_HOME/青禾簿/ (default ~/.local/share/青禾簿/).
#include <string>

// The workspace folder with a trailing "/"; "青禾簿/" in the working folder when no home
// can be found.
std::string WorkspaceFolder();
// Creates the workspace folder with its "data/" and "log/" folders (mode 0700); returns
// the folder, or empty when it or its "data/" cannot be made (a missing "log/" only
// costs the log files).
std::string EnsureWorkspaceFolders();
// Folder of the running program with a trailing "/".
std::string ProgramFolder();
// Creates a folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
