/*
 * Makes a uniquely named directory for a test and deletes it afterwards, swaps XDG_DATA_HOME for
 * the life of an object, and reads or writes whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qh-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

TTempDir::~TTempDir() {
  // With an error_code, remove_all reports failure without throwing a filesystem error out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TTempWorkspace::TTempWorkspace() {
  if (const char* x = std::getenv("XDG_DATA_HOME")) {
    saved_ = x;
    hadSaved_ = true;
  }
  ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
}

TTempWorkspace::~TTempWorkspace() {
  // A variable that was unset before is removed again, not left empty.
  if (hadSaved_)
    ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
