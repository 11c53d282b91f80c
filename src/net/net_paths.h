#pragma once
// The client's data folders and the confinement of names that come from outside (the
// server, pages, cache files) to the folder they are joined to.
#include <string>
#include <string_view>

// WorkspaceFolder() + "data/"; empty without a workspace.
std::string netDataFolder();

// Joins a relative name below folder (which ends with "/"): "\" becomes "/" and leading "/"
// are dropped, so a rooted name stays inside as a plain join always put it. False, with path
// cleared, for an empty name, a NUL, a ".." segment or a drive prefix ("C:").
bool confinePath(const std::string& folder, std::string_view name, std::string& path);

// Writes bytes to path as they are (no temporary file); an error text, empty on success.
std::string writeWholeFile(const std::string& path, const std::string& bytes);
