// Placeholder until the writer lands: lines are dropped.
#include "runtime/log.h"

std::atomic<uint8_t> LogLevel{2};

void WriteLog(std::string_view, std::string_view, uint8_t) {}
void WriteLogInfo(std::string_view text, std::string_view channel) { WriteLog(text, channel, 2); }
void SetLogFolder(const std::string&, const std::string&) {}
void cleanLogFiles() {}
void SetLogMarkThreadId(uint64_t) {}
std::string safeLogChannel(std::string_view name) { return std::string(name); }
void LogFlushForTest() {}
