/*
 * Keeps one process-wide hook behind a lock and calls it with a script key; with no hook set,
 * opening the editor does nothing.
 */
#include <mutex>
#include <utility>

#include "page/host/host_seams.h"

namespace {
std::mutex g_editorLock;
std::function<void(const std::string&)> g_editorHook;
}  // namespace

void SetScriptActionEditorHook(std::function<void(const std::string& key)> hook) {
  std::lock_guard lock(g_editorLock);
  g_editorHook = std::move(hook);
}

void openScriptActionEditor(const std::string& key) {
  std::function<void(const std::string&)> hook;
  {
    // The hook is copied so that it runs unlocked and may itself set another.
    std::lock_guard lock(g_editorLock);
    hook = g_editorHook;
  }
  if (hook) hook(key);
}
