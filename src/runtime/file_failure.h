#pragma once
// Why a file the user asked for was not written, in words the user can act on: the error number
// of the step that failed, judged against what is on disk at the file's path.
#include <cstddef>
#include <string>

// "文件夹不可写（权限不足）", "文件名太长", "磁盘已满", "文件夹不存在", ... ; for an existing file that
// could not be replaced while its folder takes new files, "文件已存在且无法替换".
std::string fileWriteFailureReason(int errorCode, const std::string& path);
// True when the file is there but is what stopped the write (not its folder).
bool fileExistsAndCannotBeReplaced(int errorCode, const std::string& path);
// The path as a message shows it: whole when at most maxChars characters, else its end after
// "…/", cut at a folder boundary where one fits.
std::string shortPathText(const std::string& path, size_t maxChars = 32);
