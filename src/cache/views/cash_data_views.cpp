/*
 * Holds the process-wide opening-balance decoder hook and publishes the latest views object
 * through g_cashDataViews.
 */
#include "cache/views/cash_data_views.h"

#include <mutex>

std::atomic<TCashDataViews*> g_cashDataViews{nullptr};

namespace {
std::mutex g_beginTextLock;
TBeginNewATextHook g_beginText;
}  // namespace

void setBeginNewATextHook(TBeginNewATextHook hook) {
  std::lock_guard lock(g_beginTextLock);
  g_beginText = std::move(hook);
}

bool beginNewATextToRows(const std::string& text, std::vector<std::vector<std::string>>& rows) {
  rows.clear();
  TBeginNewATextHook hook;
  {
    std::lock_guard lock(g_beginTextLock);
    // Copied here and called after the lock is released, so a hook may call setBeginNewATextHook
    // without deadlock.
    hook = g_beginText;
  }
  return hook && hook(text, rows);
}

TCashDataViews::TCashDataViews(TCashData& engine) : TCashViewHooks(engine) { g_cashDataViews = this; }

TCashDataViews::~TCashDataViews() {
  TCashDataViews* self = this;
  // Nulls the pointer only while it still names this object, so one constructed later stays
  // published.
  g_cashDataViews.compare_exchange_strong(self, nullptr);
}
