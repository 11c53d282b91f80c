// Checks before an account is added, renamed or deleted, and the first work period of a
// book for its user.
#include <mutex>
#include <nlohmann/json.hpp>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/views/cash_data_views.h"
#include "cache/voucher_keys.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"

namespace {

constexpr uint16_t kGone = cdf_ClientDeleted | cdf_ServerDropped;
constexpr uint16_t kNotLive = kGone | cdf_PostAbandoned;

// A row that arrived with a differential update holds its fields in the index text until its
// data is fetched; an account in use there is in use all the same.
const std::string& knownText(const TCashDataNode& row) {
  return row.strValue.data_json.empty() ? row.strValue.index_more : row.strValue.data_json;
}

// The opening-balance members that make an account used.
constexpr const char* kBalanceMembers[] = {"money_jie",   "money_dai",   "money_yu",   "num_jie",
                                           "num_dai",     "num_yu",      "wbmoney_jie", "wbmoney_dai",
                                           "wbmoney_yu",  "d2",          "d3",          "d4"};

int32_t clientExtIndex(const TCashSceneData& slot, std::string_view name) {
  for (size_t i = 0; i < slot.FClientExtName.size(); ++i)
    if (slot.FClientExtName[i] == name) return int32_t(i);
  return -1;
}

// Whether a "fenlu" entry-line list names the account: "jx" is its serial number (when it has
// one) or "jg" its id, as text or as a number.
bool fenluUsesAccount(const std::string& body, int32_t codeId, uint64_t codeSn) {
  const std::string fenlu = rowFieldText(body, "fenlu", "");
  if (fenlu.empty()) return false;
  nlohmann::ordered_json lines;
  if (!readFenluLines(fenlu, lines)) return false;
  const std::string idText = std::to_string(codeId);
  for (const nlohmann::ordered_json& line : lines) {
    if (!line.is_object()) continue;
    if (codeSn != 0)
      if (auto jx = line.find("jx"); jx != line.end()) {
        uint64_t sn = 0;
        if (jx->is_number_unsigned()) sn = jx->get<uint64_t>();
        else if (jx->is_number_integer()) sn = uint64_t(jx->get<int64_t>());
        else if (jx->is_string()) sn = uint64_t(strToInt64Ex(jx->get<std::string>(), 0));
        if (sn == codeSn) return true;
      }
    if (auto jg = line.find("jg"); jg != line.end()) {
      if (jg->is_string() && jg->get<std::string>() == idText) return true;
      if (jg->is_number_integer() && jg->get<int64_t>() == codeId) return true;
    }
  }
  return false;
}

}  // namespace

bool TCashDataViews::valueIsExist(TCashSceneStyle scene, const std::string& fieldName, const std::string& checkValue,
                                  int32_t& existID) {
  existID = 0;
  if (fieldName != "T" && fieldName != "t") return false;
  TCashSceneData* slot = FEngine.sceneSlot(scene);
  if (!slot) return false;
  const std::string text(TrimBlanks(checkValue));
  std::lock_guard lock(slot->FLock);
  // The text look-up confirms that the row carries the text; a removed row does not count.
  const TCashDataNode* row = slot->getCashIndexByText(text, false);
  if (row && (row->d.base.flag & kGone)) {
    row = nullptr;
    for (const TCashDataNode& other : slot->FDataList)
      if (!(other.d.base.flag & kGone) && other.strValue.fetch_text == text) {
        row = &other;
        break;
      }
  }
  if (!row) return false;
  existID = row->d.base.id;
  return true;
}

bool TCashDataViews::acCodeSiblingTitleExists(int32_t parentId, const std::string& title, int32_t excludeId,
                                              int32_t& existId) {
  existId = 0;
  const std::string_view wanted = TrimBlanks(title);
  if (wanted.empty()) return false;
  TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_code);
  std::lock_guard lock(slot.FLock);
  for (const TCashDataNode& row : slot.FDataList) {
    if ((row.d.base.flag & kNotLive) || row.d.level.parent_id != parentId) continue;
    if (excludeId != 0 && row.d.base.id == excludeId) continue;
    if (!asciiSameText(TrimBlanks(row.strValue.fetch_text), wanted)) continue;
    existId = row.d.base.id;
    return true;
  }
  return false;
}

bool TCashDataViews::acCodeDeleteOccupyCheck(int32_t codeId, bool& beginUsed, bool& fenluUsed, bool& draftUsed) {
  beginUsed = fenluUsed = draftUsed = false;
  if (codeId <= 0) return true;
  const uint64_t codeSn = FEngine.Id2ClientSn(cs_ac_code, codeId);
  {
    TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_beginbalance);
    std::lock_guard lock(slot.FLock);
    const int32_t column = clientExtIndex(slot, "code_id");
    if (const TCashDataNode* row =
            column < 0 ? nullptr : slot.getCashIndexByClientExt(column, std::to_string(codeId), false))
      for (const char* member : kBalanceMembers)
        if (rowFieldInt64(knownText(*row), member, 0) != 0) {
          beginUsed = true;
          break;
        }
  }
  {
    // A line that names the account by serial number alone resolves to it exactly when that
    // number is the account's own, so the chart's lock is not taken inside the voucher lock.
    const TClientSN2Id bySerial = [codeId, codeSn](TCashSceneStyle, uint64_t sn) {
      return codeSn != 0 && sn == codeSn ? codeId : 0;
    };
    TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_document_main);
    std::lock_guard lock(slot.FLock);
    for (const TCashDataNode& row : slot.FDataList) {
      if (row.d.base.flag & kGone) continue;
      const std::string& text = knownText(row);
      const std::string body = cutToCompactBody(text);
      const bool uses = isVoucherNewAText(body) ? voucherBodyUsesAcCode(bySerial, body, codeId, codeSn)
                                                : fenluUsesAccount(text, codeId, codeSn);
      if (uses) {
        fenluUsed = true;
        break;
      }
    }
  }
  {
    TCashSceneData& slot = *FEngine.sceneSlot(cs_ac_docment_draft);
    std::lock_guard lock(slot.FLock);
    if (!slot.FDataList.empty()) {
      const TExtValueArray& ext = slot.FDataList.front().strValue.fetch_client_ext;
      if (ext[1] == "1" && !ext[0].empty()) draftUsed = fenluUsesAccount(ext[0], codeId, codeSn);
    }
  }
  return !beginUsed && !fenluUsed && !draftUsed;
}

void TCashDataViews::initUserWorkDateFromShopRow(const std::string& text) {
  if (text.empty() || g_user.load() <= 0) return;
  const int32_t shop = TextToInt32Def(rowFieldText(text, "shop_id", ""), 0);
  const std::vector<std::string> parts = splitPlainText(rowFieldText(text, "date", ""), '_');
  if (parts.size() != 3) return;
  if (FEngine.UserInteger(shop, "cur_year") != 0 && FEngine.UserInteger(shop, "cur_month") != 0) return;
  FEngine.UserSetValue(shop, {"cur_year", "cur_month"}, {parts[1], parts[2]});
}

