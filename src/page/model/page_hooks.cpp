#include "page/model/page_hooks.h"

TPageModelHooks g_pageModelHooks;

void ResetPageModelHooks() { g_pageModelHooks = TPageModelHooks(); }

bool pageHostExists() { return g_pageModelHooks.hostExists && g_pageModelHooks.hostExists(); }
TPageModelPage* pageHostCurHtml() { return g_pageModelHooks.CurHtml ? g_pageModelHooks.CurHtml() : nullptr; }
TPageModelPage* pageHostCurMainHtml() {
  return g_pageModelHooks.CurMainHtml ? g_pageModelHooks.CurMainHtml() : nullptr;
}
float pageSurfaceWidth() { return g_pageModelHooks.surfaceWidth ? g_pageModelHooks.surfaceWidth() : 0; }
float pageSurfaceHeight() { return g_pageModelHooks.surfaceHeight ? g_pageModelHooks.surfaceHeight() : 0; }
