#pragma once
// Crash-safe replacement of a whole file: a temporary file beside it, fsync, rename
// over the old one, fsync of the folder. A reader sees the old file or the new one,
// never a mix; the old file stays untouched when anything fails.
#include <string>
#include <string_view>

// Returns an error text (Chinese step name and the system's reason), empty on success.
// The new file gets mode 0600.
std::string ReplaceFileDurably(const std::string& path, std::string_view bytes);
