// Start-up of the client: the runtime services come up first; the window follows later.
#include <cstdio>
#include <string>

#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/settings.h"
#include "runtime/thread_manager.h"
#include "runtime/workspace.h"

namespace {
// Until the window exists there is no screen to ask.
constexpr int kDefaultScreenWidth = 1920;
constexpr int kDefaultScreenHeight = 1080;
}  // namespace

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

  auto* threads = new TVekThreadManager;
  GlobalThreadManager.store(threads);
  ConfigIniData.read(kDefaultScreenWidth, kDefaultScreenHeight);

  std::printf("青禾簿 1.0.0.33: bookkeeping client, workspace %s\n", ws.c_str());

  // Shut-down in order: settings, workers, then the log writer.
  ConfigIniData.save();
  GlobalThreadManager.store(nullptr);
  delete threads;
  WriteLogInfo("客户端退出", "启动");
  LogShutdown();
  return 0;
}
