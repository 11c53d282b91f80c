#pragma once
// Runs a tool of the interoperability tests as a child process in a given folder; finds the
// Python that has openpyxl; reads the CSV texts the tools are given.
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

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

// Rows of CSV text: "," ends a field, a line break a row, "…" quotes (with "" for a quote);
// a CR is dropped.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field), field.clear();
    } else if (c == '\n') {
      row.push_back(field), field.clear();
      rows.push_back(row), row.clear();
      any = false;
      continue;
    } else if (c != '\r') {
      field += c;
    }
    any = true;
  }
  if (any) row.push_back(field), rows.push_back(row);
  return rows;
}
