// The server's answer to a posted voucher header, written back into the work year's
// cs_ac_document_main: server id, formal number, status and the entry lines' server ids. The
// compact form replaces the row text; the packed forms patch the local text.
#include <nlohmann/json.hpp>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/voucher_keys.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/whole_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

namespace {

constexpr const char* kFlowChannel = "同步数据流向排查";
constexpr const char* kDocChannel = "凭证落库排查";

void flowLog(const std::string& text) { WriteLog(text, kFlowChannel, 2); }

// Moves the row to the server id in the id dictionary.
void changeRowId(TCashSceneData& slot, TCashDataNode& row, int32_t id) {
  if (row.d.base.id == id) return;
  auto it = slot.FDictID.find(row.d.base.id);
  if (it != slot.FDictID.end() && it->second == row.index) slot.FDictID.erase(it);
  row.d.base.id = id;
  slot.FDictID[id] = row.index;
  slot.noteKeysChanged();
  // The store knows the row under its former id: unless the row is written again, every later
  // save of the slot is refused as a row whose identity changed.
  if (!row.isNeedSaveToCash()) row.d.base.flag |= cdf_ServerChanged;
}

// The entry lines of the local JSON array with the server's "jf" and "jl" ids, in line order;
// false (lines unchanged) unless both sides have the same number of lines.
bool patchEntryLineIds(std::string& localLines, const std::string& serverPart) {
  std::vector<std::string> serverLines;
  for (size_t from = 0; from < serverPart.size();) {
    const size_t at = serverPart.find("_F0_", from);
    serverLines.push_back(serverPart.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 4;
  }
  std::string text = localLines;
  if (!text.empty() && text.back() == '}') text.pop_back();
  nlohmann::ordered_json lines = nlohmann::ordered_json::parse(text, nullptr, false);
  if (lines.is_discarded() || !lines.is_array() || serverLines.empty() || lines.size() != serverLines.size())
    return false;
  for (const auto& line : lines)
    if (!line.is_object()) return false;
  for (size_t i = 0; i < serverLines.size(); ++i) {
    const int64_t jf = rowFieldInt64(serverLines[i], "jf", 0);
    const int64_t jl = rowFieldInt64(serverLines[i], "jl", 0);
    if (jf > 0) lines[i]["jf"] = jf;
    if (jl > 0) lines[i]["jl"] = jl;
  }
  // Written back as the key text writes its lines: string members in the packed form, so no
  // memo brings a bar, quote or "<" into the row text.
  std::string out = "[";
  for (const auto& line : lines) {
    if (out.size() > 1) out += ',';
    out += '{';
    bool first = true;
    for (const auto& [key, member] : line.items()) {
      if (!first) out += ',';
      first = false;
      out += '"' + jsonEscapeText(key, jsc_packed) + "\":";
      out += member.is_string()
                 ? '"' + jsonEscapeText(member.get_ref<const std::string&>(), jsc_packed) + '"'
                 : member.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    out += '}';
  }
  out += ']';
  localLines = std::move(out);
  return true;
}

// Where the key text's entry-line member "|fenlu:" begins, npos when there is none. A compact
// body has no such member; a memo in it may hold the text behind an escaped bar, so the body is
// walked with its backslash escapes.
size_t entryLinesMemberAt(std::string_view data) {
  const size_t at = data.find("|fenlu:");
  const size_t body = compactBodyStart(data.substr(0, at));
  if (body == std::string_view::npos) return at;
  for (size_t i = body; i < data.size(); ++i) {
    if (data[i] == '\\') ++i;
    else if (data.substr(i, 7) == "|fenlu:") return i;
  }
  return std::string_view::npos;
}

}  // namespace

void TCashData::updateCashData_DocumentMain(const std::string& value) {
  flowLog("updateCashData_DocumentMain value=" + LogData(value));
  TCashSceneData& slot = FDictIndex[cs_ac_document_main];
  const TCacheVoucherHooks voucher = cacheVoucherHooks();
  const bool workerEnabled = voucher.workerEnabled && voucher.workerEnabled();
  auto reShow = [&](int32_t oldId, int32_t newId, int32_t number) {
    if (oldId > 0 && workerEnabled && voucher.reShowThisDocumentWhenServerUpdated)
      voucher.reShowThisDocumentWhenServerUpdated(oldId, newId, number);
  };
  // After the server id changed: the query caches drop the old id and extract the new one.
  auto idFollowUps = [&](int32_t oldId, int32_t newId, uint16_t year) {
    if (oldId > 0 && oldId != newId) views().docQueryForgetDocument(oldId);
    views().queueExtractDocumentQueryFenlu({newId}, year);
  };

  const uint64_t E = rowFieldUInt64(value, "E", 0);
  const uint64_t A = rowFieldUInt64(value, "A", 0);
  // The entry of this serial number holds a newer edit: only the id and the key are taken.
  const bool newer = postEntryIsNewerEdit(E);

  if (isVoucherNewAText(value)) {
    const int32_t I = rowFieldInt(value, "I", 0);
    if (E == 0 || A == 0 || I <= 0) {
      flowLog("凭证落库回写失败：新A缺 E/A/I");
      return;
    }
    const int32_t month = rowFieldInt(value, "hb", 0);
    const int32_t number = rowFieldInt(value, "hd", 0);
    const int32_t status = rowFieldInt(value, "hu", 0);
    int32_t oldId = 0;
    bool created = false, keptNewer = false;
    uint16_t year;
    {
      std::lock_guard lock(slot.FLock);
      year = slot.FYear;
      const int32_t ha = rowFieldInt(value, "ha", 0);
      if (ha > 0 && ha != slot.FYear) {
        flowLog("凭证落库回写失败：新A年度不一致");
        return;
      }
      TCashDataNode* row = slot.getCachIndexBySn(E, false);
      if (!row) {
        row = &slot.appendRow(I);
        row->d.base.sn = E;
        slot.noteKeysChanged();
        slot.FDictID[I] = row->index;
        slot.FDictSn[E] = row->index;
        created = true;
        flowLog("凭证落库回写 新A补进缓存 sn=" + UIntText(E) + " id=" + IntText(I));
      }
      oldId = row->d.base.id;
      if (A > slot.FUpdateKey) slot.FUpdateKey = A;
      slot.dropServedCopyOf(*row, I);
      changeRowId(slot, *row, I);
      if (newer && !created) {
        keptNewer = true;
        remapQueuedEntryId(E, I);
        flowLog("凭证落库回写 保留待提交的新编辑 sn=" + UIntText(E) + " id=" + IntText(I));
      } else {
        row->setData(value);
        const TExtValueArray& ext = row->strValue.fetch_client_ext;
        if (month > 0) slot.setRowClientExt(*row, 0, IntText(month), 0);
        if (const int32_t hc = rowFieldInt(value, "hc", 0); hc > 0) slot.setRowClientExt(*row, 1, IntText(hc), 0);
        if (number > 0) slot.setRowClientExt(*row, 2, IntText(number), 0);
        if (status > 0) slot.setRowClientExt(*row, 3, IntText(status), 0);
        else if (ext[3].empty()) slot.setRowClientExt(*row, 3, "1", 0);
        std::string other;
        for (const char* key : {"he", "hf", "hg", "hp", "ht", "hx", "jx"}) {
          if (std::string_view(key) != "he") other += ',';
          other += rowFieldText(value, key, "");
        }
        slot.setRowClientExt(*row, 4, other, 0);
        row->d.base.flag = cdf_ServerChanged;
        row->d.base.server_updated_at = A;
      }
      slot.markChanged();
    }
    idFollowUps(oldId, I, year);
    if (!keptNewer && month >= 1 && month <= 12) views().setDocumantBuiness(uint8_t(month));
    reShow(oldId, I, number);
    if (created) {
      refreshLayuiTablesOfTable("ac_document_main");
      cacheCallJavaScript("OnCashSceneIndexReady", {"ac_document_main"});
    }
    return;
  }

  if (E == 0) {
    flowLog("凭证落库回写失败：无E");
    WriteLog("凭证落库排查 documentWriteback fail noE raw=" + LogData(value, 200), kDocChannel, 2);
    return;
  }
  if (A == 0) {
    flowLog("凭证落库回写失败：无A");
    return;
  }

  if (rowFieldByte(value, "flag", 0) == 1) {
    std::lock_guard lock(slot.FLock);
    TCashDataNode* row = slot.getCachIndexBySn(E, false);
    if (!row || rowFieldInt(value, "ha", 0) != slot.FYear) return;
    if (A > slot.FUpdateKey) slot.FUpdateKey = A;
    if (newer) {
      flowLog("凭证落库回写 保留待提交的新编辑 sn=" + UIntText(E) + " id=" + IntText(row->d.base.id));
      return;
    }
    uint8_t status = rowFieldByte(value, "hu", 0);
    if (status == 0) status = rowFieldByte(value, "status", 0);
    if (status != 0) {
      slot.setRowClientExt(*row, 3, IntText(status), 0);
      std::string data = row->strValue.data_json;
      if (!data.empty()) {
        if (isVoucherNewAText(data)) data = voucherBodySetNoAndStatus(data, 0, status);
        else setPackInt(data, "hu", status);
        row->strValue.data_json = data;
        row->d.data.single.hash(data);
      }
      WriteLog("凭证打开审核 flag1 hu=" + IntText(status) + " id=" + IntText(row->d.base.id), "凭证打开审核", 2);
    }
    row->d.base.flag = 0;
    slot.markChanged();
    return;
  }

  const int32_t I = rowFieldInt(value, "I", 0);
  if (I <= 0) {
    flowLog("凭证落库回写失败：无I");
    return;
  }
  int32_t oldId = 0, formalNo = 0;
  uint16_t year;
  {
    std::lock_guard lock(slot.FLock);
    year = slot.FYear;
    TCashDataNode* row = slot.getCachIndexBySn(E, false);
    if (!row) {
      flowLog("凭证落库回写失败：缓存无此sn=" + UIntText(E));
      WriteLog("凭证落库排查 documentWriteback missSn=" + UIntText(E) + " newId=" + IntText(I), kDocChannel, 2);
      return;
    }
    if (rowFieldInt(value, "ha", 0) != slot.FYear) {
      flowLog("凭证落库回写失败：年度不一致 cacheYear=" + IntText(slot.FYear));
      return;
    }
    oldId = row->d.base.id;
    const int32_t month = rowFieldInt(value, "hb", 0);
    if (A > slot.FUpdateKey) slot.FUpdateKey = A;
    slot.dropServedCopyOf(*row, I);
    changeRowId(slot, *row, I);
    if (newer) {
      remapQueuedEntryId(E, I);
      flowLog("凭证落库回写 保留待提交的新编辑 sn=" + UIntText(E) + " id=" + IntText(I));
      formalNo = TextToInt32Def(row->strValue.fetch_client_ext[2], 0);
      slot.markChanged();
    } else {
      const std::string& data = row->strValue.data_json;
      const size_t cut = entryLinesMemberAt(data);
      std::string head = data.substr(0, cut);
      std::string localLines = cut == std::string::npos ? std::string() : data.substr(cut + 7);
      const int32_t number = rowFieldInt(value, "hd", 0);
      const int32_t status = rowFieldInt(value, "hu", 0);
      // A compact body after packed fields is no packed text: the body takes the number and
      // status, and only the fields before it are edited (a memo's escaped bar stays whole).
      const size_t bodyAt = compactBodyStart(head);
      std::string body = bodyAt == std::string::npos ? std::string() : head.substr(bodyAt);
      if (bodyAt != std::string::npos) head.erase(bodyAt);
      if (bodyAt != 0) {
        deletePackValue(head, "savetype");
        if (bodyAt == std::string::npos) {
          if (number > 0) setPackInt(head, "hd", number);
          if (status != 0) setPackInt(head, "hu", status);
        }
      }
      if (!body.empty()) {
        if (number > 0 || status != 0) body = voucherBodySetNoAndStatus(body, number, status);
        while (!head.empty() && head.back() == '|') head.pop_back();
        head = head.empty() ? body : head + "|" + body;
      }
      if (number > 0) slot.setRowClientExt(*row, 2, IntText(number), 0);
      if (status != 0) slot.setRowClientExt(*row, 3, IntText(status), 0);
      if (month != 0) slot.setRowClientExt(*row, 0, IntText(month), 0);
      bool patched = false;
      const size_t serverCut = value.find("|fenlu:");
      if (serverCut != std::string::npos && !localLines.empty()) {
        patched = patchEntryLineIds(localLines, value.substr(serverCut + 7));
        if (!patched) flowLog("凭证落库回写：分录条数不一致，仍回写主表编号 sn=" + UIntText(E));
      }
      row->setData(localLines.empty() ? head : head + "|fenlu:" + localLines);
      row->d.base.flag = cdf_ServerChanged;
      row->d.base.server_updated_at = A;
      if (month >= 1 && month <= 12) views().setDocumantBuiness(uint8_t(month));
      slot.markChanged();
      const std::string formal = row->strValue.fetch_client_ext[2];
      formalNo = TextToInt32Def(formal, 0);
      flowLog("凭证落库回写成功 oldID=" + IntText(oldId) + " newID=" + IntText(I) + " hd=" + formal +
              " fenluPatched=" + (patched ? "1" : "0"));
      WriteLog("凭证同步队 writeback ok oldId=" + IntText(oldId) + " newId=" + IntText(I) + " formalNo=" + formal +
                   " sn=" + UIntText(E),
               "凭证同步队", 2);
      WriteLog("凭证落库排查 documentWriteback ok oldId=" + IntText(oldId) + " newId=" + IntText(I) + " formalNo=" + formal +
                   " sn=" + UIntText(E),
               kDocChannel, 2);
    }
  }
  idFollowUps(oldId, I, year);
  reShow(oldId, I, formalNo);
}
