#pragma once
// The one log call. Never blocks on disk: lines are queued and a writer thread
// appends them per channel to log/<YYYYMM>/<YYYYMMDD>/ files once the folder is set.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Lines with a level above this are not written (2 unless changed).
extern std::atomic<uint8_t> LogLevel;

void WriteLog(std::string_view text, std::string_view channel, uint8_t level);
void WriteLogInfo(std::string_view text, std::string_view channel);  // level 2

// Set once by the main window after the workspace is known: folder = workspace + "log/".
void SetLogFolder(const std::string& folder, const std::string& delimiter = "/");
// Deletes day folders older than today under the log folder.
void cleanLogFiles();
// The draw thread stores its id here; later lines carry it as the middle id.
void SetLogMarkThreadId(uint64_t tid);

std::string safeLogChannel(std::string_view name);

// Test seam: waits until every line queued so far has been through a writer pass.
void LogFlushForTest();
// Test seam: sees every line that passes the level test, on the calling thread,
// before it is queued (channel as passed in). Empty to remove.
void SetLogSinkForTest(std::function<void(std::string_view text, std::string_view channel, uint8_t level)> sink);
