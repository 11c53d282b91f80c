#include "cache/views/script_save.h"

#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "cache/schema.h"
#include "cache/scenes.h"
#include "cache/voucher_keys.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/text_fields.h"
#include "runtime/time_sn.h"

namespace {

constexpr const char* kSaveChannel = "数据保存";
constexpr const char* kStoreChannel = "凭证落库排查";
constexpr const char* kBodyMarker = "~1|";

std::string num(int64_t v) { return std::to_string(v); }

TScriptSaveOutcome refuse(const std::string& toast) {
  if (!toast.empty()) cacheCallJavaScript("toast", {toast, "2"});
  TScriptSaveOutcome out;
  out.refusal = toast;
  return out;
}

std::string arg(const std::vector<std::string>& args, size_t i) { return i < args.size() ? args[i] : std::string(); }

// Sets each "key:value" (or letter + value) part of fields into the row.
void mergePackFields(std::string& row, const std::string& fields) {
  size_t from = 0;
  while (from <= fields.size()) {
    size_t end = fields.find('|', from);
    if (end == std::string::npos) end = fields.size();
    const std::string part = fields.substr(from, end - from);
    from = end + 1;
    if (part.empty()) continue;
    const size_t colon = part.find(':');
    if (colon != std::string::npos && colon >= 1)
      setPackValue(row, part.substr(0, colon), part.substr(colon + 1));
    else if (part.size() >= 2)
      setPackValue(row, part.substr(0, 1), part.substr(1));
  }
}

}  // namespace

TScriptSaveOutcome jsScriptSaveToCash(const std::vector<std::string>& args, bool dataIsText, int32_t presetId) {
  WriteLog("jsScriptSaveToCash", kSaveChannel, 2);
  TCashData* e = g_cashData.load();
  if (args.size() < 2 || args[0].empty() || !e) return {};
  const std::string table = args[0];
  const int scene = cashSceneByName("cs_" + table);
  if (scene < 0) {
    WriteLog("SaveToCash 找不到场景 " + table, kSaveChannel, 2);
    return refuse("插件表还没装进缓存，请先执行 reloadplus 后重新打开页面");
  }
  const TCashSceneStyle s = TCashSceneStyle(scene);
  if (isUnknownScene(s) || isMarkerScene(s)) return refuse("这个场景不能保存");
  const std::string data = arg(args, 2);
  const int32_t id = TextToInt32Def(TrimBlanks(arg(args, 3)), 0);
  const uint8_t option = uint8_t(TextToInt32Def(TrimBlanks(arg(args, 4)), 0) & 0xFF);
  const std::string extra = arg(args, 5);
  uint8_t op = 0;
  int32_t thisID = 0;
  if (id <= 0 && option == 0) {
    op = 1;
    thisID = presetId != 0 ? presetId : e->getSceneNewID(s, true);
  } else if (id > 0 && option == 0) {
    op = 2;
    thisID = id;
  } else {
    WriteLog("SaveToCash 参数无法识别 scene=" + table + " id=" + num(id) + " option=" + num(option), kSaveChannel, 2);
    return refuse(option == 1 ? "未找到要删除的数据" : "");
  }
  // Trees, plug-in branches and deletion belong to the script built-ins' front.
  const uint8_t tableIndex = g_database.getTableIndex(s);
  if (tableIndex < g_database.Tables.size() && g_database.Tables[tableIndex].treeStyle != 0) {
    WriteLog("SaveToCash tree table not handled here scene=" + table, kSaveChannel, 2);
    return refuse("这个场景不能保存");
  }
  uint64_t sn = 0;
  if (op == 1) {
    sn = uint64_t(getTimeSn(true));
  } else {
    TCashDataNode row = e->getCashIndexExByID(s, thisID, true);
    const uint64_t extraSn = uint64_t(getPackInt64Ex(extra, "E", 0));
    if (row.d.base.id <= 0 && extraSn != 0) row = e->getCashIndexExBySN(s, extraSn, true);
    if (row.d.base.id <= 0) {
      WriteLog("SaveToCash 缓存未找到 scene=" + table + " id=" + num(thisID) + " option=" + num(op) + " extra=" + extra,
               kSaveChannel, 2);
      return refuse("未找到要保存的数据");
    }
    thisID = row.d.base.id;
    sn = row.d.base.sn;
    if (sn == 0) {
      sn = uint64_t(getTimeSn(true));
      WriteLog("凭证落库排查 SaveToCash heal cacheSn=0 scene=" + table + " id=" + num(thisID), kStoreChannel, 2);
    }
  }
  std::string text = dataIsText ? data : std::string();
  if (text.find(kBodyMarker) == std::string::npos) {
    if (!text.empty()) text += "|";
    text += "I" + num(thisID) + "|E" + std::to_string(sn);
    if (!extra.empty()) {
      std::string fields = extra;
      deletePackValue(fields, "E");
      mergePackFields(text, fields);
    }
  } else {
    // The compact body splits differently from packed text: only its codec writes into it.
    text = voucherBodySetIds(text, thisID, sn);
  }
  if (op == 1)
    WriteLog("凭证落库排查 SaveToCash add scene=" + table + " id=" + num(thisID) + " sn=" + std::to_string(sn) +
                 " extraE=" + std::to_string(uint64_t(getPackInt64Ex(extra, "E", 0))),
             kStoreChannel, 2);
  const std::string sent = text;
  const int32_t rowId = thisID;
  if (op == 1) {
    e->updateClientEditDataToCash(s, 1, text, false, [](int32_t cbId, uint8_t status, const std::string& cbText) {
      WriteLog("jsScriptSaveToCash cashdata.updateClientEditDataToCash新增数据回调", kSaveChannel, 2);
      cacheCallJavaScript("OnSaveClientDataSuccess", {num(cbId), num(status), cbText});
    });
  } else {
    e->updateClientEditDataToCash(s, 2, text, false, [rowId, sent](int32_t, uint8_t status, const std::string&) {
      WriteLog("jsScriptSaveToCash cashdata.updateClientEditDataToCash修改数据回调", kSaveChannel, 2);
      cacheCallJavaScript("OnSaveClientDataSuccess", {num(rowId), num(status), sent});
    });
  }
  TScriptSaveOutcome out;
  out.stored = true;
  out.id = thisID;
  out.sn = sn;
  return out;
}
