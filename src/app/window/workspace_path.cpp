#include "app/window/main_window.h"
#include "runtime/file_info.h"
#include "runtime/file_replace.h"
#include "runtime/log.h"
#include "runtime/workspace.h"

namespace {

const char* const kReadmeName = "先读我.txt";
const char* const kReadmeLine =
    "你可以定期手动压缩data这个文件夹，并将其保存到其他地方，里面有你的整个业务数据，包括会计凭证，报表等核心数据";

}  // namespace

// This platform has no drive letters (getDiskDriveList is empty), so the folder is always
// the one under the local application-data folder that the runtime names.
std::string getWorkspacePath() {
  const std::string folder = WorkspaceFolder();
  const bool isNew = !pathExists(folder);
  const std::string ws = EnsureWorkspaceFolders();
  if (ws.empty()) {
    WriteLog("无法创建工作空间 " + folder, "ERROR", 2);
    return {};
  }
  if (isNew) {
    std::string text;
    for (int i = 0; i < 3; ++i) text += std::string(kReadmeLine) + "\r\n";
    const std::string failure = ReplaceFileDurably(ws + kReadmeName, text);
    if (!failure.empty()) WriteLog("无法写入 " + ws + kReadmeName + " " + failure, "ERROR", 2);
  }
  return ws;
}
