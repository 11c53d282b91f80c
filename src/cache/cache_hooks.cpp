#include "cache/cache_hooks.h"

#include <mutex>

namespace {
std::mutex g_hookLock;
TConsoleLogHook g_consoleLog;
TEngineSlotHook g_engineSlot;
}  // namespace

void setCacheConsoleLogHook(TConsoleLogHook hook) {
  std::lock_guard lock(g_hookLock);
  g_consoleLog = std::move(hook);
}

bool cacheConsoleLog(std::string_view text, uint32_t argb) {
  TConsoleLogHook hook;
  {
    std::lock_guard lock(g_hookLock);
    hook = g_consoleLog;
  }
  if (!hook) return false;
  hook(text, argb);
  return true;
}

void setEngineSlotHook(TEngineSlotHook hook) {
  std::lock_guard lock(g_hookLock);
  g_engineSlot = std::move(hook);
}

const TSceneSlotView* engineSlotOfScene(uint16_t scene) {
  TEngineSlotHook hook;
  {
    std::lock_guard lock(g_hookLock);
    hook = g_engineSlot;
  }
  return hook ? hook(scene) : nullptr;
}
