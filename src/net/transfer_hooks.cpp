#include "net/file_transfer.h"
#include "net/net_hooks.h"
#include "net/plus_pages.h"
#include "net/resource_cache.h"

void installFileTransferHooks() {
  TNetHooks& h = NetHooks();
  // The kind-3 reply's version goes with the name to alignResourceVersion, not to the write.
  h.saveDownFileToDisk = [](const std::string& path, const std::string&, const TBytes& bytes) {
    return saveDownFileToDisk(path, bytes);
  };
  h.alignResourceVersion = alignResourceVersion;
  h.resetDownloadMark = resetDownloadMark;
  h.notifyPlusFileReady = notifyPlusFileReady;
  h.AccountPlusTableCallBack = AccountPlusTableCallBack;
  h.postFileToServerCallBack = postFileToServerCallBack;
  h.downFileFromServerPieces = downFileFromServerPieces;
}
