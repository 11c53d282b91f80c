#pragma once
// Crash-safe replacement of a whole file: a temporary file beside it, fsync, rename
// over the old one, fsync of the folder. A reader sees the old file or the new one,
// never a mix; the old file stays untouched when anything fails.
#include <cstdint>
#include <string>
#include <string_view>

// rfm_private: mode 0600 (settings, caches). rfm_document: a user's document keeps the
// mode of the file it replaces, and a new one gets 0666 less the process's umask.
enum TReplaceFileMode : uint8_t { rfm_private, rfm_document };

// Returns an error text (Chinese step name and the system's reason), empty on success.
std::string ReplaceFileDurably(const std::string& path, std::string_view bytes,
                               TReplaceFileMode mode = rfm_private);
