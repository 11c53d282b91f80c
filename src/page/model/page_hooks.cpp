#include "page/model/page_hooks.h"

TPageModelHooks g_pageModelHooks;

void ResetPageModelHooks() { g_pageModelHooks = TPageModelHooks(); }

bool pageGridParseCurExcelStyle() {
  return g_pageModelHooks.curExcelParseStyleCode && g_pageModelHooks.curExcelParseStyleCode();
}
TListItemInfoList* listManagerFindList(const std::string& listkey) {
  return g_pageModelHooks.findList ? g_pageModelHooks.findList(listkey) : nullptr;
}
std::string listManagerCheckByID(const std::string& listkey, int32_t id) {
  return g_pageModelHooks.listItemCheckByID ? g_pageModelHooks.listItemCheckByID(listkey, id) : std::string();
}
std::string listManagerCheckAll(const std::string& listkey, bool checkAll) {
  return g_pageModelHooks.listItemCheckAll ? g_pageModelHooks.listItemCheckAll(listkey, checkAll) : std::string();
}

bool pageHostExists() { return g_pageModelHooks.hostExists && g_pageModelHooks.hostExists(); }
TPageModelPage* pageHostCurHtml() { return g_pageModelHooks.CurHtml ? g_pageModelHooks.CurHtml() : nullptr; }
TPageModelPage* pageHostCurMainHtml() {
  return g_pageModelHooks.CurMainHtml ? g_pageModelHooks.CurMainHtml() : nullptr;
}
float pageSurfaceWidth() { return g_pageModelHooks.surfaceWidth ? g_pageModelHooks.surfaceWidth() : 0; }
float pageSurfaceHeight() { return g_pageModelHooks.surfaceHeight ? g_pageModelHooks.surfaceHeight() : 0; }
