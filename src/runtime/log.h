#pragma once
// The one log call. Never blocks on disk: lines are queued (at most 2048 wait; the
// surplus is counted and reported) and one writer thread appends them per channel to
// <log folder>/<YYYYMM>/<YYYYMMDD>/<HHNNSS>_<main tid>_<channel>_<seq>.log once the
// folder is set. Safe from any thread, also while the caller holds its own locks.
// A line carries the wall-clock local time of its call (read cheaply, not through the
// NowDateTime test seam); the day folder of a pass and the drop line follow NowDateTime.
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
// Until both texts are non-empty nothing is written and lines wait in the queue.
void SetLogFolder(const std::string& folder, const std::string& delimiter = "/");
// Deletes day folders older than today under the log folder (and month folders left empty).
void cleanLogFiles();
// The draw thread stores its id here; later lines carry it as the middle id.
void SetLogMarkThreadId(uint64_t tid);

// The file-name part for a channel: forbidden characters become "_", blanks at the
// ends go, and a name left empty or made only of "_" becomes "log".
std::string safeLogChannel(std::string_view name);

// End of the process: writes what is still queued, then stops the writer. Lines logged
// afterwards are not written. Also done when the program exits.
void LogShutdown();

// Test seam: waits until every line queued so far has been through a writer pass.
void LogFlushForTest();
// Test seam: sees every line that passes the level test, on the calling thread,
// before it is queued (channel as passed in). Empty to remove.
void SetLogSinkForTest(std::function<void(std::string_view text, std::string_view channel, uint8_t level)> sink);
// Test seam: behave as a fresh process run: new start time (NowDateTime), file prefix
// and per-channel roll numbers.
void LogRestartRunForTest();
// "HHNNSS_<main tid>" of this run, the start of every file name.
std::string LogRunPrefixForTest();
