// Sync packets pushed by the server: parsed, routed to their slot, applied under the slot's
// lock, delivered to a waiting row fetch when keyed, and followed by the page events and the
// documents-and-views work they cause.
#include <algorithm>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/plus_branch.h"
#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/profiling.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"
#include "script/function_names.h"

namespace {

constexpr const char* kEnterChannel = "enterbook";
constexpr const char* kObsChannel = "差量分级";


TCachePage* currentPage() {
  const TCachePageHooks hooks = cachePageHooks();
  return hooks.CurHtml ? hooks.CurHtml() : nullptr;
}

// The cs_base_config object of a "id|key|value" item; the server's texts may hold any character.
std::string baseConfigJson(const std::vector<std::string>& pieces) {
  int64_t id = 0;
  if (!TextToInt64(TrimBlanks(pieces[0]), id)) id = 0;
  nlohmann::ordered_json obj;
  obj["id"] = id;
  obj["key"] = pieces[1];
  obj["value"] = pieces[2];
  return obj.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool tierFits(uint8_t tableType, int32_t shop, uint16_t year) {
  switch (tableType) {
    case 1: return shop == 0 && year == 0;
    case 2: return shop > 0 && year == 0;
    case 3: return shop > 0 && year != 0;
    default: return false;
  }
}

// Room for a paged transfer's rows, estimated on its first page as pages times that page's
// items: growing the row list one reallocation at a time moves every row again and again.
// The header is the server's word only, so the estimate is capped and a refusal ignored.
void reserveForTransfer(TCashSceneData& slot, const std::string& body, int32_t page, int32_t pages) {
  constexpr size_t kMaxReservedRows = 200000;
  if (page != 1 || pages <= 1 || body.empty()) return;
  const size_t items = size_t(std::count(body.begin(), body.end(), ';')) + 1;
  const size_t wanted = std::min(items * size_t(pages), kMaxReservedRows);
  if (wanted <= slot.FDataList.capacity()) return;
  try {
    slot.FDataList.reserve(wanted);
  } catch (const std::exception&) {
    // The rows still arrive; they grow the list as they come.
  }
}

}  // namespace

void TCashData::requestDirtySceneDiff(int32_t shop, int32_t year, int32_t scene, uint64_t updateKey) {
  if (scene < 1 || scene > 115 || isUnknownSceneByIndex(scene) || updateKey == 0) return;
  if (shop > 0 && shop != FShopID.load()) return;
  if (!(year < 2000 || year == FYear.load() || year == views().reportViewYear())) return;
  uint64_t current;
  {
    TCashSceneData& slot = FDictIndex[size_t(scene)];
    std::lock_guard lock(slot.FLock);
    current = slot.FUpdateKey;
  }
  if (current >= updateKey) return;
  cacheAjax("Cash\\getDifferentialUpdate",
            "shop_id=" + IntText(shop) + "&year=" + IntText(year) + "&" + cacheServerQueryParams() + "&data=" + IntText(scene) +
                "," + UIntText(current),
            nullptr, nullptr, true);
}

void TCashData::requestSceneDiffSince(int32_t shop, int32_t year, int32_t scene, uint64_t since) {
  cacheAjax("Cash\\getDifferentialUpdate",
            "shop_id=" + IntText(shop) + "&year=" + IntText(year) + "&" + cacheServerQueryParams() + "&data=" + IntText(scene) +
                "," + UIntText(since),
            nullptr, nullptr, true);
}

namespace {

// A voucher whose edit the server refused counts, browses and numbers as the server holds it
// until the user chooses: its index values (month, word, number, status, summary) become the
// server's, while its text keeps the edit waiting to be posted again. The local save left the
// index values of the edit, or none, and no acknowledgement will replace them.
// Returns the months whose browse lists change.
std::pair<int32_t, int32_t> takeRefusedVoucherIndex(TCashSceneData& slot, TCashDataNode& row, const std::string& item) {
  const auto first = [&](std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
      if (std::string v = rowFieldText(item, key, ""); !v.empty()) return v;
    return std::string();
  };
  const int32_t formerMonth = TextToInt32Def(TrimBlanks(row.strValue.fetch_client_ext[0]), 0);
  std::string summary;
  for (const char* key : {"he", "hf", "hg", "hp", "ht", "hx", "jx"})
    summary += (std::string_view(key) == "he" ? "" : ",") + rowFieldText(item, key, "");
  const std::string values[5] = {first({"hb", "month"}), first({"hc", "document_pzzid"}),
                                 first({"hd", "document_no", "hdc"}), first({"hu", "status"}), summary};
  for (int32_t i = 0; i < 5; ++i) slot.setRowClientExt(row, i, values[i], 0);
  slot.clearBuiness();
  slot.markChanged();
  return {formerMonth, TextToInt32Def(values[0], 0)};
}

}  // namespace

void TCashData::applyDataPacket(TCashSceneData& slot, int32_t scene, std::string body,
                                std::vector<TCashDataNode>& packetRows, std::vector<int32_t>& extractIds) {
  const bool voucher = scene == cs_ac_document_main;
  std::vector<std::string> items;
  if (voucher) {
    if (!isVoucherNewAText(body))
      for (const auto& [from, to] : {std::pair{"_#1_", "{"}, {"_#2_", "}"}, {"_#3_", "["}, {"_#4_", "]"}, {"_#5_", "\""}})
        replaceAllText(body, from, to);
    body = cutToCompactBody(body);
    if (body.starts_with("~1|")) items.push_back(body);
    else items = splitSkipQuoted(body, ";", false);
  } else {
    items = splitSkipQuoted(body, ";", false);
  }
  for (const std::string& raw : items) {
    const std::string item = voucher ? cutToCompactBody(raw) : raw;
    const uint64_t sn = rowFieldUInt64(item, "E", 0);
    const int32_t id = rowFieldInt(item, "I", 0);
    TCashDataNode* row = slot.servedRow(sn, id);
    if (!row && voucher) row = slot.getCachIndex(id, false);
    if (!row) {
      if (voucher)
        WriteLog("凭证主数据丢弃 无缓存节点 E=" + UIntText(sn) + " I=" + IntText(id) + " raw=" + LogData(item, 120),
                 "凭证落库排查", 2);
      continue;
    }
    // An add or edit still queued keeps its text: the server's older row must not replace it,
    // and the fetch that waits for the row gets the local one.
    const uint16_t flag = row->d.base.flag;
    const uint64_t answerKey = rowFieldUInt64(item, "A", 0);
    if ((flag & (cdf_ClientAdd | cdf_ClientEdit)) && row->checkDataIsCanUse() &&
        !(voucher && voucherBodyIncomplete(row->strValue.data_json))) {
      WriteLog("(data) keepLocal scene=" + IntText(scene) + " id=" + IntText(row->d.base.id) + " sn=" + UIntText(row->d.base.sn),
               "同步数据流向排查", 2);
      if (voucher && answerKey != 0 && holdServerVersionOfRefusedEdit(scene, *row, item, answerKey)) {
        const auto [former, now] = takeRefusedVoucherIndex(slot, *row, item);
        for (const int32_t month : {former, now})
          if (month >= 1 && month <= 12) views().setDocumantBuiness(uint8_t(month));
      }
      TCashDataNode& copy = packetRows.emplace_back(*row);
      copy.next = nullptr;
      continue;
    }
    // An answer computed before the row's last change (a void or a verification that reached
    // the row meanwhile) would put the older body back; the waiting fetch gets the row as it is.
    // An answer without an update key cannot be placed and is taken as before.
    if (answerKey != 0 && answerKey < row->d.base.server_updated_at) {
      WriteLog("(data) older scene=" + IntText(scene) + " id=" + IntText(row->d.base.id) + " sn=" + UIntText(row->d.base.sn) +
                   " key=" + UIntText(answerKey) + " rowKey=" + UIntText(row->d.base.server_updated_at),
               "同步数据流向排查", 2);
      TCashDataNode& copy = packetRows.emplace_back(*row);
      copy.next = nullptr;
      continue;
    }
    const uint16_t kept = flag & (cdf_ClientDelete | cdf_QueuedForPost | cdf_ClientDeleted);
    row->setData(item);
    row->d.base.flag = kept | cdf_DataPresent | cdf_ServerChanged;
    if (answerKey > row->d.base.server_updated_at) row->d.base.server_updated_at = answerKey;
    if (voucher) {
      const std::string& data = row->strValue.data_json;
      WriteLog("凭证主数据写入 id=" + IntText(row->d.base.id) + " sn=" + UIntText(row->d.base.sn) +
                   " json_len=" + IntText(int64_t(utf8Length(data))) + " newA=" + (isVoucherNewAText(data) ? "1" : "0"),
               "凭证落库排查", 2);
      const TExtValueArray& ext = row->strValue.fetch_client_ext;
      int64_t number = rowFieldInt64(item, "hd", 0);
      if (number <= 0) number = rowFieldInt64(item, "document_no", 0);
      if (number <= 0 && isVoucherNewAText(item)) number = rowFieldInt64(item, "hdc", 0);
      if (number > 0) slot.setRowClientExt(*row, 2, IntText(number), 0);
      if (ext[0].empty()) {
        const int32_t hb = rowFieldInt(item, "hb", 0);
        slot.setRowClientExt(*row, 0, hb > 0 ? IntText(hb) : rowFieldText(item, "month", ""), 0);
      }
      if (ext[1].empty()) {
        const int32_t hc = rowFieldInt(item, "hc", 0);
        slot.setRowClientExt(*row, 1, hc > 0 ? IntText(hc) : rowFieldText(item, "document_pzzid", ""), 0);
      }
      const int32_t hu = rowFieldInt(item, "hu", 0);
      const int32_t status = rowFieldInt(item, "status", 0);
      if (hu >= 1) slot.setRowClientExt(*row, 3, IntText(hu), 0);
      else if (status > 0) slot.setRowClientExt(*row, 3, IntText(status), 0);
    }
    TCashDataNode& copy = packetRows.emplace_back(*row);
    copy.next = nullptr;
    if (voucher) extractIds.push_back(row->d.base.id);
  }
  slot.markChanged();
}

void TCashData::refreshPlusTablesOfWater(const std::string& waterKey) {
  static const std::string kTableHead = "\"table_name\":\"";
  std::vector<std::string> tables;
  {
    TCashSceneData& soft = FDictIndex[cs_plus_soft];
    std::lock_guard lock(soft.FLock);
    for (const TCashDataNode& row : soft.FDataList)
      for (const std::string* text : {&row.strValue.data_json, &row.strValue.index_more}) {
        const std::string lower = asciiLowerCase(*text);
        for (size_t at = lower.find(kTableHead); at != std::string::npos; at = lower.find(kTableHead, at + 1)) {
          const size_t from = at + kTableHead.size();
          const size_t close = lower.find('"', from);
          const std::string table = utf8Copy(
              std::string_view(lower).substr(from, close == std::string::npos ? std::string::npos : close - from), 0,
              80);
          int32_t level = 0;
          std::string water;
          if (!parsePlusTableMeta(utf8Copy(std::string_view(lower).substr(at), 0, 420), table, level, water)) continue;
          if (asciiSameText(water, waterKey) && std::find(tables.begin(), tables.end(), table) == tables.end())
            tables.push_back(table);
        }
      }
  }
  for (const std::string& table : tables) refreshLayuiTablesOfTable(table);
}

void TCashData::tellDamagedStoreReadAgain(int32_t scene) {
  WriteLog("D05 损坏的缓存已从服务器重新读取 scene=" + IntText(scene), "cdd磁盘", 2);
  if (FDamageTold.exchange(true)) return;
  const TCachePageHooks hooks = cachePageHooks();
  if (hooks.toast) hooks.toast("本机缓存的数据已损坏，已从服务器重新读取", 0, 8);
}

void TCashData::LiteSyncCashData(const std::string& text) {
  const bool profiling = m0Enabled();
  const auto started = std::chrono::steady_clock::now();
  views().noteCachePacketArrived();

  if (text.starts_with("(docindex)")) {
    views().mergeDocIndexPage(text);
    return;
  }
  if (text.starts_with("(dirty)")) {
    std::string rest = text.substr(7);
    if (utf8Length(rest) <= 2 || rest.front() != '(') return;
    rest.erase(0, 1);
    if (!rest.empty() && rest.back() == ')') rest.pop_back();
    const std::vector<std::string> p = splitSkipQuoted(rest, "|", false);
    if (p.size() != 4) return;
    uint64_t key = 0;
    if (!TextToUInt64(TrimBlanks(p[3]), key)) key = 0;
    requestDirtySceneDiff(TextToInt32Def(TrimBlanks(p[0]), 0), TextToInt32Def(TrimBlanks(p[1]), 0),
                          TextToInt32Def(TrimBlanks(p[2]), 0), key);
    return;
  }

  // ---- envelope ----
  std::string rest = text;
  std::string tag;
  for (const char* t : {"(index)", "(data)", "(nulldata)", "(up)", "(uperror)"})
    if (rest.starts_with(t)) {
      tag = t;
      rest.erase(0, tag.size());
      break;
    }
  const bool isIndex = tag == "(index)";
  std::string key;
  bool keyed = false;
  if (rest.starts_with("(key")) {
    keyed = true;
    const size_t close = rest.find(')');
    key = rest.substr(4, close == std::string::npos ? std::string::npos : close - 4);
    rest = close == std::string::npos ? std::string() : rest.substr(close + 1);
  }
  // The header group runs to the first ")"; its first character (the "(") is dropped.
  const size_t close = rest.find(')');
  const std::string group = rest.substr(0, close);
  const std::string header = group.empty() ? std::string() : group.substr(1);
  const std::string body = close == std::string::npos ? std::string() : rest.substr(close + 1);
  const std::vector<std::string> f = splitSkipQuoted(header, "|", false);
  if (f.size() < 6) {
    WriteLog("LiteSync header skip len=" + IntText(int64_t(f.size())) + " isIndex=" + (isIndex ? "1" : "0") +
                 " head=" + utf8Copy(header, 0, 80) + " prefix=" + utf8Copy(text, 0, 24),
             kEnterChannel, 2);
    return;
  }
  auto intField = [&](size_t i) { return TextToInt32Def(TrimBlanks(f[i]), 0); };
  const int32_t page = intField(0), pages = intField(1);
  uint64_t updateKey = 0;
  if (!TextToUInt64(TrimBlanks(f[2]), updateKey)) updateKey = 0;
  int32_t shop = intField(3);
  const uint16_t year = uint16_t(intField(4));
  const int32_t scene = uint8_t(intField(5));
  const std::string water = f.size() > 6 ? f[6] : std::string();
  const bool isLast = page == pages;

  // ---- slot ----
  std::shared_ptr<TCashSceneData> branch;
  TCashSceneData* slot = nullptr;
  const bool plus = isPlusSceneByIndex(scene);
  if (plus) {
    if (f.size() < 7) return;
    if (shop < 1) shop = FShopID.load();
    if (FShopID.load() > 0 && FShopID.load() != shop) {
      WriteLog("plus LiteSync skip other shop=" + IntText(shop) + " cur=" + IntText(FShopID.load()) + " water=" + water,
               "plus_save", 2);
      return;
    }
    branch = ensurePlusBranch(TCashSceneStyle(scene), water, shop, year);
    slot = branch.get();
  } else {
    slot = views().overlaySlotForPacket(shop, year, scene);
  }
  if (!slot) {
    WriteLog("差量丢弃 串年或无叠加层 shop=" + IntText(shop) + " year=" + IntText(year) + " scene=" + IntText(scene) +
                 " workYear=" + IntText(FYear.load()) + " viewYear=" + IntText(views().reportViewYear()),
             "报表跨年", 2);
    return;
  }

  // ---- observation lines ----
  if (isIndex && (scene == cs_shop_user || scene == cs_ac_document_main || (scene == cs_ac_code && isLast))) {
    size_t rows;
    {
      std::lock_guard lock(slot->FLock);
      rows = slot->FDataList.size();
    }
    const std::string pageText = IntText(page) + "/" + IntText(pages);
    if (scene == cs_shop_user) {
      WriteLog("LiteSync shop_user head page=" + pageText + " shop=" + IntText(shop) + " year=" + IntText(year) +
                   " bodyLen=" + IntText(int64_t(utf8Length(body))),
               kEnterChannel, 2);
    } else {
      TDocIndexObsTicks obs = views().docIndexObsTicks();
      const uint64_t now = TickCount64();
      if (scene == cs_ac_document_main) {
        if (obs.docFirst == 0) {
          obs.docFirst = now;
          WriteLog("obs docIndex first pack page=" + pageText + " shop=" + IntText(shop) + " year=" + IntText(year) +
                       " bytes=" + IntText(int64_t(utf8Length(body))) + " localN=" + IntText(int64_t(rows)),
                   kObsChannel, 2);
        }
        if (isLast) {
          obs.docLast = now;
          WriteLog("obs docIndex last pack page=" + pageText + " shop=" + IntText(shop) + " year=" + IntText(year) +
                       " key=" + UIntText(updateKey) + " localN=" + IntText(int64_t(rows)) +
                       " enterMs=" + UIntText(obs.docLast - obs.enter),
                   kObsChannel, 2);
        }
      } else {
        obs.acCode = now;
        WriteLog("obs ac_code last pack n=" + IntText(int64_t(rows)) + " enterMs=" + UIntText(obs.acCode - obs.enter),
                 kObsChannel, 2);
      }
      views().setDocIndexObsTicks(obs);
    }
  }

  // ---- apply under the slot lock ----
  std::string changedTable;
  bool acCodesSynced = false, readAgain = false;
  std::vector<TCashDataNode> packetRows;
  std::vector<int32_t> extractIds, forgetIds;
  std::exception_ptr failure;
  {
    std::lock_guard lock(slot->FLock);
    try {
      const int32_t slotScene = slot->FSceneIndex;
      if (!tierFits(slot->FTableType, shop, year)) {
        WriteLog("LiteSync table skip type=" + IntText(slot->FTableType) + " shop=" + IntText(shop) + " year=" + IntText(year) +
                     " scene=" + IntText(scene) + " isIndex=" + (isIndex ? "1" : "0"),
                 kEnterChannel, 2);
        keyed = false;
      } else if (slotScene == cs_base_config) {
        for (const std::string& item : splitPlainText(body, ';')) {
          const std::vector<std::string> pieces = splitPlainText(item, '|');
          if (pieces.size() == 3) slot->updateBaseConfigData(baseConfigJson(pieces));
        }
        if (isLast) {
          slot->FUpdateKey = updateKey;
          slot->markChanged();
          if (TCachePage* p = currentPage()) p->updateAccountArea();
        }
      } else if (slotScene == cs_menu_list) {
        slot->updateMenuList(body, false);
        if (isLast) {
          getSourceData(
              cs_menu_list, {},
              [this](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
                updateMenuList(rows);
                const TCachePageHooks hooks = cachePageHooks();
                if (hooks.addOneJsEvent) hooks.addOneJsEvent(fn_setLeftMenu, "", 30000);
              },
              0, "");
          slot->FUpdateKey = updateKey;
          slot->markChanged();
        }
      } else if (slotScene == cs_person) {
        if (rowFieldByte(body, "isnew", 0) == 1) {
          const int32_t id = rowFieldInt(body, "I", 0);
          for (TCashDataNode& row : slot->FDataList) {
            if (row.d.base.id != id) continue;
            const std::string keyName = rowFieldText(body, "keyname", "");
            std::string info = body;
            deletePackValue(info, "keyname");
            row.d.base.server_updated_at = rowFieldUInt64(body, "A", 0);
            slot->setRowClientExt(row, 0, info, 0);
            row.d.base.flag = uint16_t((row.d.base.flag & 0xDFFF) | cdf_ServerChanged);
            slot->markChanged();
            cacheCallJavaScript("OnGetManager", {IntText(id), keyName, personInfoValue(info, id, keyName)});
            break;
          }
        }
      } else if (isIndex) {
        reserveForTransfer(*slot, body, page, pages);
        const bool merged = mergeIndexRow(shop, year, slot, body, false);
        // The scene's "tree_sort" is the open book's own chart: another book's or year's slot
        // keeps its order on itself, after its business values are emptied.
        const bool own = views().isOwnSceneSlot(slot);
        std::string sorted;
        bool hasOrder = false;
        if (merged && isLast) {
          slot->sortRowsById();
          const uint8_t ix = g_database.getTableIndex(scene);
          const uint8_t treeStyle = ix > 0 && ix < g_database.Tables.size() ? g_database.Tables[ix].treeStyle : 0;
          hasOrder = views().sortTree(*slot, treeStyle, 0, sorted);
          if (hasOrder && own) views().setBuinessValue(TCashSceneStyle(scene), "tree_sort", sorted);
          // A scene without a tree order was left as sortRowsById indexed it.
          if (hasOrder) {
            slot->clearValueIndexes();
            slot->rebuildIdIndex();
          }
        }
        if (isLast) {
          readAgain = slot->FDiskReadError;
          slot->FDiskReadError = false;
          slot->clearBuiness();
          if (hasOrder && !own) views().setBuinessValue(slot, "tree_sort", sorted);
          if (updateKey > slot->FUpdateKey) slot->FUpdateKey = updateKey;
          slot->markChanged();
          const bool stash = views().isCreateStashSlot(slot);
          const int64_t rows = int64_t(slot->FDataList.size());
          switch (scene) {
            case cs_jsfile:
              for (const TCashDataNode& row : slot->FDataList)
                cacheUpdateWebVersionInfo("T" + row.strValue.fetch_text + "|C" + row.strValue.level_code, false);
              break;
            case cs_shop_user:
              WriteLog("shop_user index page done n=" + IntText(rows) + " updateKey=" + UIntText(slot->FUpdateKey) +
                           " g_user=" + IntText(g_user.load()),
                       kEnterChannel, 2);
              updateUserShopListDataToLocalStorage(false);
              break;
            case cs_plus_soft:
              WriteLog("plus_soft index ok count=" + IntText(rows) + " updateKey=" + UIntText(slot->FUpdateKey), "plus_save", 2);
              break;
            case cs_user_soft:
              WriteLog("user_soft index ok count=" + IntText(rows) + " updateKey=" + UIntText(slot->FUpdateKey), "plus_save", 2);
              break;
            case cs_ac_code:
              if (!stash) {
                FAcCodeIndexSynced = true;
                acCodesSynced = true;
              }
              break;
            case cs_ac_document_main:
              if (!stash) {
                DocumentIndexCompile();
                views().markDocCoverYearComplete(year, updateKey, int32_t(rows));
                views().resumeDocQueryAfterIndex();
              }
              break;
            case cs_plus_table_data:
              if (year == views().reportSceneYear()) views().markReportTableFetchArrived();
              break;
            case cs_ac_period_end_summary:
            case cs_ac_period_end_cashflow:
              views().noteWorkPeriodSnapSceneArrived();
              break;
            default:
              break;
          }
          if (stash) views().noteCreateStashSceneGot(scene);
          else views().noteSceneDiffArrived(scene, year);
          changedTable = std::string(cashSceneName(scene)).substr(3);
        }
      } else if (tag == "(data)") {
        applyDataPacket(*slot, scene, body, packetRows, extractIds);
      } else if (tag == "(nulldata)") {
        const std::vector<std::string> ids = splitPlainText(body, ',');
        if (!ids.empty()) {
          for (const std::string& piece : ids) {
            const int32_t id = TextToInt32Def(TrimBlanks(piece), 0);
            if (TCashDataNode* row = slot->getCachIndex(id, false)) row->d.base.flag = cdf_ServerDropped;
            if (scene == cs_ac_document_main && id > 0) forgetIds.push_back(id);
          }
          slot->markChanged();
        }
      } else if (tag == "(up)") {
        applyUpPacket(*slot, scene, body, forgetIds);
      } else if (tag == "(uperror)") {
        applyUpErrorPacket(*slot, scene, body);
      }
      if (keyed) collectKeyedFetchRows(key, packetRows, isLast);
    } catch (...) {
      failure = std::current_exception();
    }
  }

  // ---- follow-ups ----
  if (!extractIds.empty()) views().queueExtractDocumentQueryFenlu(extractIds, year);
  for (int32_t id : forgetIds) views().docQueryForgetDocument(id);
  if (!views().isOwnSceneSlot(slot)) {
    if (isIndex && isLast) views().noteViewYearSceneArrived(scene, year);
    if ((isIndex && isLast) || tag == "(data)") views().saveOverlaySceneToDisk(slot);
  }
  if (isIndex && scene == cs_config_data)
    if (TCachePage* p = currentPage()) p->updateAccountArea();
  if (acCodesSynced) tryFinishEnterBook(false);
  if (readAgain) tellDamagedStoreReadAgain(scene);
  if (profiling && isIndex) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    m0AddTime(52, uint64_t(us.count()));
    m0AddBytes(53, int64_t(body.size()));
  }
  if (plus && isIndex && isLast && f.size() >= 7) {
    size_t rows;
    {
      std::lock_guard lock(slot->FLock);
      rows = slot->FDataList.size();
    }
    WriteLog("plus branch index n=" + IntText(int64_t(rows)) + " water=" + water, "plus_save", 2);
    refreshPlusTablesOfWater(water);
  }
  if (changedTable == "ac_document_main" && views().docQueryUiState().busy) changedTable.clear();
  if (!changedTable.empty()) {
    refreshLayuiTablesOfTable(changedTable);
    if (changedTable == "plus_soft" || changedTable == "user_soft" || changedTable == "plus_group")
      cacheCallJavaScript("OnPlusSoftChanged", {});
    if (changedTable == "ac_document_main" || changedTable == "ac_document_type" || changedTable == "ac_code") {
      const TCacheVoucherHooks voucher = cacheVoucherHooks();
      const bool enabled = voucher.workerEnabled && voucher.workerEnabled();
      const int32_t curId = voucher.curID ? voucher.curID() : 0;
      WriteLog("凭证打开审核 indexReady scene=" + changedTable + " enable=" + (enabled ? "1" : "0") +
                   " curId=" + IntText(curId),
               "凭证打开审核", 2);
      cacheCallJavaScript("OnCashSceneIndexReady", {changedTable});
    }
  }
  announceChangedVouchers();
  if (failure) std::rethrow_exception(failure);
}
