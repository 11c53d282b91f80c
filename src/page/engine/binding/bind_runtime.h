#pragma once
// The page's binding runtime: the dirty data paths, computed values, watches, the flush
// after the outermost script call and the v-model write-back.
//
// The dirty list and the computed and watch lists are read and changed under
// FBindDirtyLock; nothing runs a script or posts a command while holding it. Watch
// functions run on the host's script-event thread, never inside the flush that queued them.
#include <cstdint>
#include <string>
#include <vector>

class TWebHtml;
struct TDom;

constexpr int32_t kBindComputedPasses = 3;
constexpr int32_t kBindWatchFollowLimit = 2;

bool isBindComputedName(TWebHtml& page, const std::string& name);
// The data store's change callback: the path, its wildcard form and its ancestors, each once.
void markBindDirtyPath(TWebHtml& page, const std::string& path);
std::vector<std::string> bindDirtyPaths(TWebHtml& page);  // a copy
void parseBindComputedBlock(TWebHtml& page, const std::string& body);
void parseBindWatchBlock(TWebHtml& page, const std::string& body);
void recomputeBindComputed(TWebHtml& page, bool forceAll);
void flushBindAfterJs(TWebHtml& page);
void queueBindWatch(TWebHtml& page, const std::string& fn);
void applyBindVModelWrite(TWebHtml& page, TDom* dom);
// A watch function runs on this thread.
bool bindInWatch();
// The logged-in user's id (script built-ins); 0 uninstalled.
int32_t bindLoginUserId();

void installBindRuntimeHooks();
