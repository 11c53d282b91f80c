/*
 * Keeps the installed hooks in globals guarded by one mutex and forwards cache calls to them. A
 * call copies its hook under the lock and invokes the copy after unlocking, so a hook may itself
 * install or call hooks without locking g_hookLock twice. Replacing a hook therefore affects later
 * calls; a call that already took its copy finishes with the old one.
 */
#include "cache/cache_hooks.h"

#include <mutex>

#include "net/ajax.h"
#include "net/server_data.h"
#include "net/web_file_info.h"
#include "net/win_client.h"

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

namespace {
TCacheServerCalls g_serverCalls;
TCachePageCallHook g_pageCall;
TCacheWebVersionHook g_webVersion;
TCachePageHooks g_pageHooks;
TCacheVoucherHooks g_voucherHooks;

// Takes the hook by reference so that the global is read inside the lock, not while the argument
// is being passed. The returned copy is complete before the guard unlocks.
template <typename T>
T copyHook(const T& hook) {
  std::lock_guard lock(g_hookLock);
  return hook;
}
}  // namespace

void setCacheServerCalls(TCacheServerCalls calls) {
  std::lock_guard lock(g_hookLock);
  g_serverCalls = std::move(calls);
}

bool cacheAjax(const std::string& call, const std::string& data, TCacheReplyPro success, TCacheReplyPro error,
               bool markAnswered) {
  // The three server calls fall back one by one: a fake that sets just ajax still gets the real
  // connection state and query. The reply handlers are moved into whichever branch runs, so the
  // fallback must stay behind the return.
  auto hook = copyHook(g_serverCalls.ajax);
  if (hook) return hook(call, data, std::move(success), std::move(error), markAnswered);
  return ajax(call, data, std::move(success), std::move(error), markAnswered);
}

bool cacheIsClientConnected() {
  auto hook = copyHook(g_serverCalls.isConnected);
  return hook ? hook() : isClientConnected();
}

std::string cacheServerQueryParams() {
  auto hook = copyHook(g_serverCalls.queryParams);
  return hook ? hook() : buildServerQueryParams();
}

void setCachePageCallHook(TCachePageCallHook hook) {
  std::lock_guard lock(g_hookLock);
  g_pageCall = std::move(hook);
}

void cacheCallJavaScript(const std::string& name, const std::vector<std::string>& args) {
  auto hook = copyHook(g_pageCall);
  if (hook) hook(name, args);
}

void setCacheWebVersionHook(TCacheWebVersionHook hook) {
  std::lock_guard lock(g_hookLock);
  g_webVersion = std::move(hook);
}

// Tests install a recorder; the program goes straight to the page-file cache.
void cacheUpdateWebVersionInfo(const std::string& info, bool isPublic) {
  if (auto hook = copyHook(g_webVersion)) {
    hook(info, isPublic);
  } else if (auto files = getWebFileInfo()) {
    files->updateWebVersionInfo(info, isPublic);
  }
}

void setCachePageHooks(TCachePageHooks hooks) {
  std::lock_guard lock(g_hookLock);
  g_pageHooks = std::move(hooks);
}

// Members may be empty even when a set is installed, so a caller tests the member it wants before
// calling it.
TCachePageHooks cachePageHooks() { return copyHook(g_pageHooks); }

void setCacheVoucherHooks(TCacheVoucherHooks hooks) {
  std::lock_guard lock(g_hookLock);
  g_voucherHooks = std::move(hooks);
}

TCacheVoucherHooks cacheVoucherHooks() { return copyHook(g_voucherHooks); }
