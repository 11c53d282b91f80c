#pragma once
// Runs a tool of the interoperability tests as a child process in a given folder.
#include <cstdlib>
#include <cstdio>
#include <string>

struct TToolResult {
  int status = -1;
  std::string output;  // standard output and error together
};

inline TToolResult RunTool(const std::string& AFolder, const std::string& ACommand) {
  TToolResult r;
  const std::string line = "cd '" + AFolder + "' && " + ACommand + " 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline bool ToolAvailable(const std::string& ACheck) { return RunTool("/", ACheck + " >/dev/null").status == 0; }

// The interpreter that has openpyxl (the system one when another python3 comes first);
// empty when none has.
inline const std::string& OpenpyxlPython() {
  static const std::string found = [] {
    for (const char* candidate : {"python3", "/usr/bin/python3"})
      if (ToolAvailable(std::string(candidate) + " -c 'import openpyxl'")) return std::string(candidate);
    return std::string();
  }();
  return found;
}
