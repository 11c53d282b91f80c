#pragma once
// What the server connection calls in subsystems built later: the cache engine, the page
// engine and host, the grid, and the file-transfer parts. Each installs its hooks at
// start-up, before the socket client is created; an empty hook means "not there" (no
// page, no grid, nothing stored). Tests install fakes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/wire.h"

struct TNetHooks {
  // Cache engine and documents.
  std::function<void(const std::string& data)> sceneVersionUpdate;  // serverSendClientSceneVersionUpdateInfo
  std::function<void(int32_t value)> setShopSingleUser;
  std::function<bool()> isShopSingleUser;
  std::function<void(const std::string& data)> applyDocumentNoRenumber;
  std::function<std::string(int32_t user)> userName;             // UesrName
  std::function<std::string(const std::string& key)> shopValue;  // ShopValue
  std::function<std::string(const std::string& key)> userValue;  // UserValue
  std::function<void(int32_t shopId)> requestShopRow;            // the cs_shop_user row of TShop.update
  std::function<int32_t()> currentUserId;
  std::function<int32_t()> currentShopId;
  // Settings placeholders ("{#" name "#}", "{%" name "%}") of a text, replaced in place.
  std::function<void(std::string& text)> replaceConfigPlaceholders;

  // Page engine and host.
  std::function<bool()> hasCurrentPage;
  // Calls a function of the current page; false when there is no page or no such function.
  std::function<bool(const std::string& name, const std::vector<std::string>& args)> callPageFunction;
  // A variable of the current page; false when it does not resolve.
  std::function<bool(const std::string& key, std::string& value)> getHtmlValValue;
  std::function<void(const std::string& name, const std::vector<std::string>& args)> applyServerCallUseJs;
  std::function<void(const std::string& text, int32_t classify, int32_t time)> addOneToast;
  std::function<void()> clearProgress;
  std::function<void(uint64_t id)> releaseProgressPending;
  std::function<void()> redrawCurrentPage;  // UpdateCurHtml with scm_none

  // Grid: feeds the current grid; false when there is none.
  std::function<bool(const std::string& pageInfo, const std::string& text)> layuiGetListDataCallBack;

  // File transfers.
  std::function<bool(const std::string& path, const std::string& version, const TBytes& bytes)> saveDownFileToDisk;
  std::function<void(const std::string& path, const std::string& version)> alignResourceVersion;
  std::function<void(const std::string& path)> resetDownloadMark;
  std::function<void(const std::string& path)> notifyPlusFileReady;
  std::function<void(const std::string& text)> AccountPlusTableCallBack;
  std::function<void(const std::string& text)> postFileToServerCallBack;
  std::function<void(const TBytes& buffer)> downFileFromServerPieces;
};

// The one set of hooks. Installed at start-up (or by a test) before the client threads run.
TNetHooks& NetHooks();
