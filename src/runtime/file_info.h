#pragma once
// What the program asks of files and folders: whether they exist, an image's type by its
// signature, a file's date stamp (its version for caches), drives and the local data folder.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum : uint8_t { kImageNone = 0, kImagePng = 1, kImageBmp = 2, kImageJpeg = 3, kImageGif = 4 };

// By the first 8 bytes; 0 for a missing, short or other file. An existing file that
// cannot be opened raises EFileOpenError.
uint8_t getImageFileType(const std::string& fileName);
// The last-write time in local time, packed as a FAT date-time (year since 1980 in the
// top 7 bits … seconds / 2 in the low 5), as signed decimal; empty when unreadable.
std::string getFileDateText(const std::string& fileName);
// Drive letters whose free space can be read; this platform has none.
std::vector<std::string> getDiskDriveList();
// Something at the path (file, folder or anything else), links followed.
bool pathExists(const std::string& path);
// A regular file, or a folder, at the path.
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
// "/" in place of every "\" (a name from the wire or a package on its way to the file system).
std::string slashPath(std::string_view name);
// "\" in place of every "/" (a name as the tables, requests and log lines keep it).
std::string backslashPath(std::string_view name);
// $XDG_DATA_HOME (default ~/.local/share, the home taken from the user database when
// $HOME is unset) with a trailing "/"; empty without any home.
std::string getLocalAppDataDir();

class EFileOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
