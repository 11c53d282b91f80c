#pragma once
// A fresh temporary folder per test, removed with everything below it afterwards.
#include <string>

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  // The folder with a trailing "/".
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Points XDG_DATA_HOME at a temporary folder for the life of the object.
class TTempWorkspace {
 public:
  TTempWorkspace();
  ~TTempWorkspace();
  const std::string& root() const { return dir_.path(); }

 private:
  TTempDir dir_;
  std::string saved_;
  bool hadSaved_ = false;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
