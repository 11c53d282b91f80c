#pragma once
// The openpyxl peer of the workbook benchmarks: the checkout's tests/xlsx/xlsx_peer.py run by
// a Python that has openpyxl, in a scratch folder of this run, timed by the CPU its child used.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace openpyxl_peer {

// The checkout: QH_SOURCE_DIR, else three folders above this program (build/<dir>/bench).
inline std::string SourceDir() {
  if (const char* dir = std::getenv("QH_SOURCE_DIR")) return dir;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path().parent_path().string();
}

// Empty when no Python here has openpyxl.
inline const std::string& Python() {
  static const std::string found = [] {
    for (const char* candidate : {"python3", "/usr/bin/python3"})
      if (std::system((std::string(candidate) + " -c 'import openpyxl' 2>/dev/null").c_str()) == 0)
        return std::string(candidate);
    return std::string();
  }();
  return found;
}

inline std::string Peer() { return SourceDir() + "/tests/xlsx/xlsx_peer.py"; }

// A folder of this run, removed at exit.
inline const std::string& Folder() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/qh-bench-xlsx-XXXXXX";
    auto* d = new std::string(std::string(::mkdtemp(tmpl)) + "/");
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return d;
  }();
  return *dir;
}

// The CPU time (user and system) of a child command, in seconds; 0 when it failed.
inline double ChildCpuSeconds(const std::string& ACommand) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  if (std::system(ACommand.c_str()) != 0) return 0;
  getrusage(RUSAGE_CHILDREN, &after);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
}

}  // namespace openpyxl_peer
