#include "runtime/workspace.h"

#include "runtime/file_info.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string WorkspaceFolder() {
  // Without any home the folder is relative to the working folder, as the main window's
  // start-up chooses it, so that settings, caches and logs agree.
  return getLocalAppDataDir() + "青禾簿/";
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (folderExists(p)) return true;
  const auto slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(p.substr(0, slash))) return false;
  return ::mkdir(p.c_str(), 0700) == 0 || (errno == EEXIST && folderExists(p));
}

std::string EnsureWorkspaceFolders() {
  const std::string ws = WorkspaceFolder();
  if (!ForceDirectories(ws) || !ForceDirectories(ws + "data")) return {};
  ForceDirectories(ws + "log");  // without it only the log files are missing
  return ws;
}

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string exe(buf, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}
