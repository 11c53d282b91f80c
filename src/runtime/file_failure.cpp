/*
 * Turns the error number of a failed write into a message and shortens paths for display. The
 * number alone cannot tell a locked file from a closed folder, so the disk is examined first and
 * the plain table of messages is used only after that.
 */
#include "runtime/file_failure.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/utf.h"

namespace {
// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links and accepts anything that is not a folder; a path that cannot be examined
// counts as no file.
bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Where the last `chars` characters of the text begin, never inside one.
size_t lastCharsStart(const std::string& text, size_t chars) {
  size_t at = text.size(), seen = 0;
  while (at > 0 && seen < chars) {
    --at;
    // UTF-8 continuation bytes have the form 10xxxxxx, so only the first byte of a character is
    // counted.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++seen;
  }
  return at;
}
}  // namespace

bool fileExistsAndCannotBeReplaced(int errorCode, const std::string& path) {
  if (!isFile(path)) return false;
  if (errorCode == EBUSY || errorCode == ETXTBSY) return true;
  // A refusal with a writable folder came from the file itself.
  return (errorCode == EACCES || errorCode == EPERM) && ::access(folderOf(path).c_str(), W_OK | X_OK) == 0;
}

std::string fileWriteFailureReason(int errorCode, const std::string& path) {
  // Must come before the switch, where EACCES, EPERM and EBUSY get messages that do not mention an
  // existing file.
  if (fileExistsAndCannotBeReplaced(errorCode, path)) return "文件已存在且无法替换";
  switch (errorCode) {
    case EACCES:
    case EPERM:
      return "文件夹不可写（权限不足）";
    case EROFS:
      return "文件夹在只读的磁盘上";
    case ENAMETOOLONG:
      return "文件名太长";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "磁盘已满";
    case ENOENT:
    case ENOTDIR:
      return "文件夹不存在";
    case EISDIR:
      return "已有同名的文件夹";
    case EEXIST:
      return "路径上有同名的文件";
    case EBUSY:
    case ETXTBSY:
      return "文件正被占用";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case EFBIG:
      return "文件太大";
    case EIO:
      return "磁盘读写出错";
    default:
      return "无法写入文件（错误码 " + std::to_string(errorCode) + "）";
  }
}

// With room for 10 characters, "/home/user/docs/a.txt" keeps its last 8, "cs/a.txt", and is then
// cut at the slash to give "…/a.txt".
std::string shortPathText(const std::string& path, size_t maxChars) {
  if (utf8Length(path) <= maxChars) return path;
  const size_t room = maxChars > 2 ? maxChars - 2 : 1;  // "…/" takes two
  const size_t at = lastCharsStart(path, room);
  std::string tail = path.substr(at);
  // From a folder boundary, unless the name alone is longer than the room.
  if (at > 0 && path[at - 1] != '/') {
    const size_t slash = tail.find('/');
    // A slash at the very end is not used as the cut, since nothing would remain after it.
    if (slash != std::string::npos && slash + 1 < tail.size()) tail = tail.substr(slash + 1);
  }
  return "…/" + tail;
}
