// The book context of the engine: the request of a book switch, and the operations of the
// server conversation that the local load relies on. Until that conversation is built they
// answer as an engine that has nothing to tell the page: no book-list summary, no book-entry
// wait to finish, no menu; row fetches are queued for the worker as usual.
#include "cache/cash_engine.h"
#include "runtime/log.h"

void TCashData::setShopAndYear(int32_t shop_id, uint16_t aYear) {
  WriteLog("switchdiag-20261020-r1 cache.enqueue from=" + std::to_string(FShopID.load()) + ":" +
               std::to_string(FYear.load()) + " to=" + std::to_string(shop_id) + ":" + std::to_string(aYear),
           "switchbook", 2);
  pushCashCommandNoCallback(cdct_setShopAndYear, {std::to_string(shop_id), std::to_string(aYear)});
}

void TCashData::updateUserShopListDataToLocalStorage(bool) {}

void TCashData::tryFinishEnterBook(bool) {}

void TCashData::getSourceData(TCashSceneStyle scene, const std::vector<int32_t>& ids, TGetCashDataPro callback,
                              uint16_t ayear, const std::string& plusWater) {
  WriteLog("push TCashDataCommandType.cdct_getSourceData in link", "凭证调试", 2);
  std::string idText;
  for (int32_t id : ids) {
    if (!idText.empty()) idText += ',';
    idText += std::to_string(id);
  }
  pushCashCommand(cdct_getSourceData, {std::to_string(int(scene)), idText, std::to_string(ayear), plusWater},
                  std::move(callback));
}

void TCashData::updateMenuList(const std::vector<TCashDataNode>&) {}
