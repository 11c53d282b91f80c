// Start-up of the client: the runtime services come up first; the window follows later.
#include <cstdio>
#include <string>

#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workspace.h"

int main() {
  SetMainThread();
  const std::string ws = EnsureWorkspaceFolders();
  if (ws.empty()) {
    std::fprintf(stderr, "获取数据工作空间失败,本软件不能正常工作\n");
    return 1;
  }
  SetLogFolder(ws + "log/", "/");
  cleanLogFiles();
  WriteLogInfo("客户端启动 版本=1.0.0.33", "启动");
  std::printf("青禾簿 1.0.0.33: bookkeeping client, workspace %s\n", ws.c_str());
  LogFlushForTest();
  return 0;
}
