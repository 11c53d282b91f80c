#include "app/window/main_window.h"
#include "runtime/file_info.h"
#include "runtime/file_replace.h"
#include "runtime/log.h"
#include "runtime/workspace.h"

namespace {

const char* const kReadmeName = "先读我.txt";
// The data key is bound to this machine: a copy of "data" is no backup elsewhere, and the
// note must not say it is.
const char* const kReadmeLine =
    "账簿保存在服务器上：在别的电脑上登录同一账号，账簿都在。"
    "本文件夹里的data是账簿在这台电脑上的加密缓存，只有这台电脑能读：复制到别的电脑上打不开，不能当作账簿的备份。"
    "在这台电脑上复制一份data，可以留住还没送到服务器的凭证（例如重装本程序前；重装系统后这台电脑也读不了它）。"
    "要把账簿留在纸上或另存一份，请在程序里导出PDF或Excel。";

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
    const std::string failure = ReplaceFileDurably(ws + kReadmeName, std::string(kReadmeLine) + "\r\n");
    if (!failure.empty()) WriteLog("无法写入 " + ws + kReadmeName + " " + failure, "ERROR", 2);
  }
  return ws;
}
