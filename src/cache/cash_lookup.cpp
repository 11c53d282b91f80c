// Row look-ups of the engine, the where filter, child rows in tree order and the merge of
// index packets.
#include <algorithm>

#include "cache/cache_text.h"
#include "cache/cash_engine.h"
#include "cache/row_readers.h"
#include "cache/row_serial.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "runtime/utf.h"

namespace {

using TSlotGuard = std::unique_lock<std::recursive_mutex>;

TSlotGuard lockIf(std::recursive_mutex& lock, bool use) {
  return use ? TSlotGuard(lock) : TSlotGuard(lock, std::defer_lock);
}

TCashDataNode clearedRow() { return TCashDataNode(); }

TCashDataNode copyOf(const TCashDataNode* row) { return row ? *row : clearedRow(); }

int64_t intOf(std::string_view text) { return TextToInt64Def(text, 0); }

// ---- the where filter ----

enum class TWhereOp { eq, ge, le, gt, lt, like };

struct TWhereCondition {
  TWhereOp op = TWhereOp::eq;
  std::string key;
  std::string value;
};

bool parseCondition(const std::string& text, TWhereCondition& c) {
  static const std::pair<const char*, TWhereOp> kOps[] = {
      {" like ", TWhereOp::like}, {">=", TWhereOp::ge}, {"<=", TWhereOp::le}, {">", TWhereOp::gt}, {"<", TWhereOp::lt}};
  std::string cut = "=";
  c.op = TWhereOp::eq;
  for (const auto& [opText, op] : kOps)
    if (text.find(opText) != std::string::npos) {
      c.op = op;
      cut = op == TWhereOp::like ? "like" : opText;
      break;
    }
  size_t at = text.find(cut);
  if (at == std::string::npos || text.find(cut, at + cut.size()) != std::string::npos) return false;
  c.key = std::string(TrimBlanks(std::string_view(text).substr(0, at)));
  c.value = std::string(TrimBlanks(std::string_view(text).substr(at + cut.size())));
  if (c.key.empty()) return false;
  if (c.key.size() == 1) {
    c.key = asciiUpperCase(c.key);
  } else {
    c.key = asciiLowerCase(c.key);
    if (c.key.back() == ':') c.key = std::string(TrimBlanks(c.key.substr(0, c.key.size() - 1)));
  }
  return true;
}

// A row of cs_jsfile with this id takes position k (none: -1). Refused while any row of the id
// has a pending edit; every other row of the id is dropped.
bool resolveJsfileId(TCashSceneData& slot, int32_t id, int32_t k) {
  for (const TCashDataNode& row : slot.FDataList)
    if (row.d.base.id == id && row.isNeedPostToServer()) {
      WriteLog("jsfile index conflict: pending local row retained id=" + std::to_string(id), "cdd磁盘", 2);
      return false;
    }
  for (size_t i = 0; i < slot.FDataList.size(); ++i) {
    TCashDataNode& row = slot.FDataList[i];
    if (row.d.base.id != id || int32_t(i) == k) continue;
    row.d.base.flag = cdf_ServerDropped;
    auto it = slot.FDictSn.find(row.d.base.sn);
    if (it != slot.FDictSn.end() && it->second == int32_t(i)) slot.FDictSn.erase(it);
  }
  if (k >= 0) slot.FDictID[id] = k;
  else slot.FDictID.erase(id);
  return true;
}

// Whether every row with a key (id or serial number, 0 for none) is in the dictionary at its
// position and the dictionary holds nothing else.
template <typename Dict, typename Key>
bool dictionaryNamesEveryRow(const TCashSceneData& slot, const Dict& dict, Key key) {
  size_t keyed = 0;
  for (size_t i = 0; i < slot.FDataList.size(); ++i) {
    const int64_t k = key(slot.FDataList[i]);
    if (k == 0) continue;
    ++keyed;
    auto it = dict.find(typename Dict::key_type(k));
    if (it == dict.end() || it->second != int32_t(i)) return false;
  }
  return keyed == dict.size();
}

int32_t positionOf(const TCashSceneData& slot, const TCashDataNode* row) {
  return row ? int32_t(row - slot.FDataList.data()) : -1;
}

}  // namespace

// ---- where filter and tree order ----------------------------------------------------------------

bool cashRowMatchWhere(const TCashSceneData* slot, const TCashDataNode& row, const std::string& where) {
  return TCashWhereFilter(slot, where).matches(row);
}

// One condition with its key resolved to where the row keeps the field.
struct TCashWhereFilter::TTest {
  enum class TField { id, level, text, ext, indexMore };
  TField field = TField::ext;
  TWhereOp op = TWhereOp::eq;
  std::string value;
  int64_t number = 0;                   // intOf(value)
  std::string likePattern;              // value without its "%" ends
  bool likeLead = false, likeTrail = false;
  std::vector<size_t> extSlots;         // client-ext positions named by the key
  std::string packetKey, key;           // for fields read from the index text

  bool meets(const std::string& f) const {
    switch (op) {
      case TWhereOp::eq: return f == value;
      case TWhereOp::like:
        if ((!likeLead && !likeTrail) || likePattern.empty()) return false;
        if (likeLead && likeTrail) return f.find(likePattern) != std::string::npos;
        if (likeLead) return f.ends_with(likePattern);
        return f.starts_with(likePattern);
      case TWhereOp::ge: return intOf(f) >= number;
      case TWhereOp::le: return intOf(f) <= number;
      case TWhereOp::gt: return intOf(f) > number;
      case TWhereOp::lt: return intOf(f) < number;
    }
    return false;
  }
  bool meetsNumber(int64_t n) const {
    switch (op) {
      case TWhereOp::eq: return n == number;
      case TWhereOp::ge: return n >= number;
      case TWhereOp::le: return n <= number;
      case TWhereOp::gt: return n > number;
      case TWhereOp::lt: return n < number;
      case TWhereOp::like: return meets(std::to_string(n));
    }
    return false;
  }
  bool met(const TCashDataNode& row) const {
    switch (field) {
      case TField::id: return meetsNumber(row.d.base.id);
      case TField::level: return meetsNumber(row.d.level.level);
      case TField::text: return meets(row.strValue.fetch_text);
      case TField::ext:
        for (size_t i : extSlots)
          if (!meets(row.strValue.fetch_client_ext[i])) return false;
        return true;
      case TField::indexMore: {
        std::string f = rowFieldText(row.strValue.index_more, packetKey.empty() ? key : packetKey, "");
        if (f.empty() && !packetKey.empty() && packetKey != key) f = rowFieldText(row.strValue.index_more, key, "");
        return meets(f);
      }
    }
    return true;
  }
};

TCashWhereFilter::TCashWhereFilter(const TCashSceneData* slot, const std::string& where) {
  FAll = where.empty();
  FNone = !FAll && !slot;
  if (FAll || FNone) return;
  for (const std::string& text : splitPlainText(where, '&')) {
    TWhereCondition c;
    if (!parseCondition(text, c)) continue;
    TTest t;
    t.op = c.op;
    t.number = intOf(c.value);
    if (c.op == TWhereOp::like) {
      t.likePattern = c.value;
      t.likeLead = !t.likePattern.empty() && t.likePattern.front() == '%';
      if (t.likeLead) t.likePattern.erase(0, 1);
      t.likeTrail = !t.likePattern.empty() && t.likePattern.back() == '%';
      if (t.likeTrail) t.likePattern.pop_back();
    }
    t.value = std::move(c.value);
    const std::string& k = c.key;
    if (k == "I" || k == "id") {
      t.field = TTest::TField::id;
    } else if (k == "T" || k == "text" || k == "name" || k == "title") {
      t.field = TTest::TField::text;
    } else if ((k == "L" || k == "level") && c.op != TWhereOp::like) {
      t.field = TTest::TField::level;
    } else {
      for (size_t i = 0; i < slot->FClientExtName.size(); ++i)
        if (!slot->FClientExtName[i].empty() && asciiLowerCase(slot->FClientExtName[i]) == k) t.extSlots.push_back(i);
      if (t.extSlots.empty()) {
        const auto scene = TCashSceneStyle(slot->FSceneIndex);
        if (!g_database.fieldIsExt(scene, k)) continue;  // a key naming no field of the row is met
        t.field = TTest::TField::indexMore;
        t.packetKey = g_database.fieldPacketKey(scene, k);
        t.key = k;
      }
    }
    FTests.push_back(std::move(t));
  }
}

TCashWhereFilter::TCashWhereFilter(TCashWhereFilter&&) noexcept = default;
TCashWhereFilter& TCashWhereFilter::operator=(TCashWhereFilter&&) noexcept = default;
TCashWhereFilter::~TCashWhereFilter() = default;

bool TCashWhereFilter::matches(const TCashDataNode& row) const {
  if (FAll) return true;
  if (FNone || row.d.base.id <= 0) return false;
  for (const TTest& t : FTests)
    if (!t.met(row)) return false;
  return true;
}

std::vector<int32_t> treeSortChildIds(const std::string& treeSort, int32_t parentId) {
  std::vector<int32_t> ids;
  std::vector<std::vector<std::string>> entries;
  for (const std::string& entry : splitPlainText(treeSort, ';')) entries.push_back(splitPlainText(entry, ','));
  const std::string parentText = std::to_string(parentId);
  size_t at = 0;
  while (at < entries.size() && !(entries[at].size() == 5 && entries[at][0] == parentText)) ++at;
  if (at == entries.size()) return ids;
  const int64_t parentLevel = std::max<int64_t>(1, intOf(entries[at][2]));
  const std::string& parentCode = entries[at][3];
  if (parentCode.empty()) return ids;
  for (size_t i = at + 1; i < entries.size(); ++i) {
    const std::vector<std::string>& f = entries[i];
    if (f.size() != 5 || intOf(f[0]) <= 0) continue;
    const int64_t level = std::max<int64_t>(1, intOf(f[2]));
    const std::string prefix = f[3].find('-') != std::string::npos ? parentCode + "-" : parentCode;
    if (!f[3].starts_with(prefix)) break;
    if (level == parentLevel + 1) ids.push_back(int32_t(intOf(f[0])));
  }
  return ids;
}

// ---- look-ups -------------------------------------------------------------------------------------

uint16_t TCashData::getSceneYear(TCashSceneStyle scene) {
  TCashSceneData* slot = scene == cs_none ? nullptr : sceneSlot(scene);
  if (!slot) return 0;
  std::lock_guard lock(slot->FLock);
  return slot->FYear;
}

std::vector<TCashDataNode> TCashData::getIndexList(TCashSceneStyle scene) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return {};
  std::lock_guard lock(slot->FLock);
  return slot->FDataList;
}

int32_t TCashData::getIndexByID(int32_t scene, int32_t id, bool lock) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return -1;
  TSlotGuard guard = lockIf(slot->FLock, lock);
  const TCashDataNode* row = slot->getCachIndex(id, false);
  return row ? row->index : -1;
}

TCashDataNode TCashData::getCashIndexExByID(int32_t scene, int32_t id, bool lock) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return clearedRow();
  TSlotGuard guard = lockIf(slot->FLock, lock);
  return copyOf(slot->getCachIndex(id, false));
}

TCashDataNode TCashData::getCashIndexExByIDYear(int32_t scene, int32_t id, uint16_t ayear, bool lock) {
  if (ayear < 2000 || ayear == FYear.load()) return getCashIndexExByID(scene, id, lock);
  // Any thread: the handle keeps another year's slot alive while it is read.
  const std::shared_ptr<TCashSceneData> slot = views().sceneDataForYearHandle(scene, ayear);
  if (!slot) return clearedRow();
  TSlotGuard guard = lockIf(slot->FLock, lock);
  return copyOf(slot->getCachIndex(id, false));
}

TCashDataNode TCashData::getCashIndexExBySN(int32_t scene, uint64_t sn, bool lock) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return clearedRow();
  TSlotGuard guard = lockIf(slot->FLock, lock);
  return copyOf(slot->getCachIndexBySn(sn, false));
}

TCashDataNode TCashData::getCashIndexExByText(int32_t scene, const std::string& text, bool lock) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return clearedRow();
  TSlotGuard guard = lockIf(slot->FLock, lock);
  return copyOf(slot->getCashIndexByText(text, false));
}

TCashDataNode TCashData::getCashIndexExByExt(int32_t scene, const std::string& extName, const std::string& findvalue,
                                             bool lock) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return clearedRow();
  TSlotGuard guard = lockIf(slot->FLock, lock);
  TCashDataNode result = clearedRow();
  for (size_t i = 0; i < slot->FClientExtName.size(); ++i) {
    if (slot->FClientExtName[i] != extName) continue;
    if (const TCashDataNode* row = slot->getCashIndexByClientExt(int32_t(i), findvalue, false)) result = *row;
  }
  return result;
}

TCashDataNode TCashData::getCashIndexExByKeyValue(int32_t scene, const std::string& key, const std::string& value,
                                                  bool lock) {
  TCashSceneData* slot = sceneSlot(scene);
  if (!slot) return clearedRow();
  const std::string k = asciiLowerCase(key);
  const bool byParent = k == "parent_id" || k == "p";
  const bool byCode = k == "code" || k == "c";
  if (!byParent && !byCode) return clearedRow();
  TSlotGuard guard = lockIf(slot->FLock, lock);
  for (const TCashDataNode& row : slot->FDataList)
    if (byParent ? std::to_string(row.d.level.parent_id) == value : row.strValue.level_code == value) return row;
  return clearedRow();
}

// ---- child rows -----------------------------------------------------------------------------------

void TCashData::runGetSourceDataChildInLink(const TCashDataCommand& command) {
  const int32_t scene = TextToInt32Def(command.value[0], 0);
  if (scene < 0 || scene >= kCashSceneCount) {
    if (command.callback_getData) command.callback_getData({}, 0, "");
    return;
  }
  std::string treeSort;
  views().getBuinessValue(TCashSceneStyle(scene), "tree_sort", treeSort, true);
  std::vector<int32_t> ids = treeSortChildIds(treeSort, TextToInt32Def(command.value[1], 0));
  getSourceDataInCommandList(TCashSceneStyle(scene), ids, command.callback_getData, 0, "", "", "");
}

// ---- index packets --------------------------------------------------------------------------------

bool TCashData::mergeIndexRow(int32_t packetShop, uint16_t packetYear, TCashSceneData* slot,
                              const std::string& indexText, bool lock) {
  if (!slot) return false;
  TSlotGuard guard = lockIf(slot->FLock, lock);
  const int32_t scene = slot->FSceneIndex;
  if (slot->FTableType == 3) {
    if (packetYear == 0 || packetYear != slot->FYear) {
      WriteLog("差量索引拒绝串年 packetYear=" + std::to_string(packetYear) + " cidYear=" + std::to_string(slot->FYear) +
                   " scene=" + std::to_string(scene),
               "报表跨年", 2);
      return false;
    }
    if (packetShop > 0 && slot->FShop_id > 0 && packetShop != slot->FShop_id) {
      WriteLog("差量索引拒绝串账套 packetShop=" + std::to_string(packetShop) + " cidShop=" +
                   std::to_string(slot->FShop_id) + " scene=" + std::to_string(scene),
               "报表跨年", 2);
      return false;
    }
  }
  const bool jsfile = scene == cs_jsfile;
  bool result = false;
  // A transfer brings thousands of rows the slot does not hold yet. While the id and serial
  // dictionaries name every row (proven by a whole pass when first needed, kept so as rows
  // are added, and carried to the next merge while nothing else touched the keys), a miss
  // there is an answer; otherwise each miss would scan the slot and a transfer, or a stream
  // of one-row merges, turn quadratic. Most packets look rows up by serial number alone.
  enum class TWhole : uint8_t { unknown, no, yes };
  TWhole idsWhole = TWhole::unknown, snsWhole = TWhole::unknown;
  if (!jsfile) {
    const TCashSceneData::TKeyProof proof = slot->keyProof();
    if (proof.ids) idsWhole = TWhole::yes;
    if (proof.sns) snsWhole = TWhole::yes;
  }
  slot->recordKeyProof(false, false);  // a merge cut short by a throw leaves no proof behind
  // Keys changed by anyone but this merge (a hook it calls) void what it knew.
  uint64_t keysSeen = slot->keyChanges();
  auto whole = [&](TWhole& known, auto& dict, auto key) {
    if (slot->keyChanges() != keysSeen) {
      idsWhole = snsWhole = TWhole::unknown;
      keysSeen = slot->keyChanges();
    }
    if (known == TWhole::unknown) known = dictionaryNamesEveryRow(*slot, dict, key) ? TWhole::yes : TWhole::no;
    return known == TWhole::yes;
  };
  // A second row under one id: the dictionary names only one of them, so dropping that entry
  // later would hide the other.
  auto setIdEntry = [&](int32_t id, int32_t pos) {
    auto [it, added] = slot->FDictID.try_emplace(id, pos);
    if (added || it->second == pos) return;
    it->second = pos;
    if (idsWhole == TWhole::yes) idsWhole = TWhole::unknown;
  };
  auto byId = [&](int32_t id) -> TCashDataNode* {
    if (!slot->FDashIdAlias && !slot->FDictID.count(id) &&
        whole(idsWhole, slot->FDictID, [](const TCashDataNode& r) { return int64_t(r.d.base.id); }))
      return nullptr;
    return slot->getCachIndex(id, false);
  };
  auto bySn = [&](uint64_t sn) -> TCashDataNode* {
    if (!slot->FDictSn.count(sn) &&
        whole(snsWhole, slot->FDictSn, [](const TCashDataNode& r) { return int64_t(r.d.base.sn); }))
      return nullptr;
    return slot->getCachIndexBySn(sn, false);
  };
  const TPackKeyDeleter indexKeys = rowIndexFieldKeys(slot->view());
  // The items are walked in place: a transfer's page holds a thousand of them.
  for (size_t start = 0, at = 0; !indexText.empty() && start <= indexText.size(); start = at + 1) {
    at = std::min(indexText.find(';', start), indexText.size());
    const std::string_view raw = TrimBlanks(std::string_view(indexText).substr(start, at - start));
    if (raw.empty()) continue;
    const std::string item(raw);
    result = true;
    slot->dropListOutput();

    if (item.find('|') == std::string::npos && item.front() == 'D') {
      const int32_t id = TextToInt32Def(item.substr(1), 0);
      if (jsfile) {
        if (!resolveJsfileId(*slot, id, -1)) return false;
        continue;
      }
      if (TCashDataNode* row = byId(id)) {
        row->d.level.init();
        row->d.fetch.init();
        row->d.data.init();
        row->strValue.init();
        row->d.base.flag = cdf_ServerDropped;
        const uint64_t sn = row->d.base.sn;
        dequeuePostDataBySn(sn);
        WriteLog("凭证同步队 修复后路径 indexDelete dequeue sn=" + std::to_string(sn) + " id=" + std::to_string(id),
                 "凭证同步队", 2);
      }
      continue;
    }

    const TRowFieldReader field(item);  // one walk of the item for all its fields
    const int32_t id = field.int32("I", 0);
    uint64_t sn = field.uint64("E", 0);
    if (sn == 0 && id > 0) sn = uint64_t(id);
    if (id <= 0 || sn == 0) continue;
    const uint64_t serverKey = field.uint64("A", 0);

    int32_t pos = -1;
    bool apart = false;
    if (jsfile) {
      pos = positionOf(*slot, slot->getCachIndex(id, false));
      if (pos >= 0 && !resolveJsfileId(*slot, id, pos)) return false;
    } else {
      pos = positionOf(*slot, bySn(sn));
      // Serials are drawn by every client alone, so another client's row may come under the
      // serial of a row here. One known by its id is that row; a new row of this client the
      // server has not acknowledged is never taken for it (its post would become an edit of
      // the other's row): the server's row is kept apart under a serial of this client's,
      // and the add's acknowledgement binds the add. A row the server already named by
      // another id is another row as well (its pending edit would go to the other's row).
      if (pos >= 0 && slot->FDataList[size_t(pos)].d.base.id != id) {
        const int32_t known = positionOf(*slot, byId(id));
        const TCashDataNode& there = slot->FDataList[size_t(pos)];
        if (known >= 0 && known != pos) {
          pos = known;
        } else if (there.isUnacknowledgedAdd() || (there.d.base.id > 0 && there.d.base.id < 1000000000)) {
          WriteLog("(index) keptApart scene=" + std::to_string(scene) + " id=" + std::to_string(id) +
                       " sn=" + std::to_string(sn) + " beside id=" + std::to_string(slot->FDataList[size_t(pos)].d.base.id),
                   "同步数据流向排查", 2);
          pos = -1;
          apart = true;
        }
      }
    }

    // The server's id for the row at pos; a local id stays usable as an alias.
    auto takeServerId = [&](TCashDataNode& row) {
      if (row.d.base.id == id) return;
      const int32_t old = row.d.base.id;
      if (old >= 1000000000) {
        if (!slot->FDashIdAlias) slot->FDashIdAlias = std::make_unique<std::unordered_map<int32_t, int32_t>>();
        (*slot->FDashIdAlias)[old] = id;
      }
      auto it = slot->FDictID.find(old);
      if (it != slot->FDictID.end() && it->second == pos) slot->FDictID.erase(it);
      setIdEntry(id, pos);
      row.d.base.id = id;
    };

    // An add or edit still queued was made after the server computed this answer: the row
    // keeps its texts, client key and flags, or the older server row would be saved with
    // the pending mark and posted over the user's edit after a restart.
    if (pos >= 0 && (slot->FDataList[size_t(pos)].d.base.flag & (cdf_ClientAdd | cdf_ClientEdit))) {
      TCashDataNode& row = slot->FDataList[size_t(pos)];
      const bool newId = row.d.base.id != id;
      takeServerId(row);
      if (newId) remapQueuedEntryId(row.d.base.sn, id);
      row.d.base.server_updated_at = serverKey;
      if (serverKey > slot->FUpdateKey) slot->FUpdateKey = serverKey;
      row.d.base.flag |= cdf_ServerChanged;
      WriteLog("(index) keepLocal scene=" + std::to_string(scene) + " id=" + std::to_string(id) +
                   " sn=" + std::to_string(row.d.base.sn),
               "同步数据流向排查", 2);
      continue;
    }

    bool keptData = false;
    uint16_t keptBits = 0;
    std::string formerShopDate;
    if (pos >= 0) {
      TCashDataNode& row = slot->FDataList[size_t(pos)];
      if (scene == cs_shop_user) formerShopDate = row.strValue.fetch_client_ext[2];
      // A voucher the server holds in a newer version than this client read: the voucher page
      // showing it is told once the packet is applied.
      if (scene == cs_ac_document_main && row.d.base.server_updated_at != 0 && serverKey > row.d.base.server_updated_at)
        noteVoucherChanged(id, false);
      keptBits = row.d.base.flag & (cdf_ClientDelete | cdf_QueuedForPost | cdf_ClientDeleted);
      const bool pending = row.isNeedPostToServer();
      bool intact = row.checkDataIsCanUse();
      if (scene == cs_plus_soft && asciiLowerCase(item).find("page_type:1") != std::string::npos &&
          asciiLowerCase(row.strValue.data_json).find("\"table_name\":") == std::string::npos)
        intact = false;
      const bool keep = pending && intact;
      std::string data = keep ? row.strValue.data_json : std::string();
      const TCashDataDataN dataPart = row.d.data;
      row.d.base.flag = 0;
      row.d.level.init();
      row.d.fetch.init();
      row.strValue.init();
      if (keep) {
        row.strValue.data_json = std::move(data);
        row.d.data = dataPart;
      } else {
        row.d.data.init();
      }
      keptData = keep && !row.strValue.data_json.empty();
      takeServerId(row);
    } else {
      const bool keysKnown = slot->keyChanges() == keysSeen;
      pos = slot->appendRow(id).index;
      const uint64_t own = apart ? drawRowClientSn(slot, true) : sn;
      if (keysKnown) keysSeen = slot->keyChanges();
      TCashDataNode& row = slot->FDataList[size_t(pos)];
      row.d.base.sn = own;
      row.d.base.flag = cdf_ClientChanged;
      setIdEntry(id, pos);
      slot->FDictSn[own] = pos;
    }

    TCashDataNode& row = slot->FDataList[size_t(pos)];
    if (jsfile && row.d.base.sn != sn) {
      auto it = slot->FDictSn.find(row.d.base.sn);
      if (it != slot->FDictSn.end() && it->second == pos) slot->FDictSn.erase(it);
      row.d.base.sn = sn;
      slot->FDictSn[sn] = pos;
    }
    row.d.base.server_updated_at = serverKey;
    if (serverKey > slot->FUpdateKey) slot->FUpdateKey = serverKey;
    row.d.base.client_updated_at = field.uint64("B", 0);
    row.d.level.parent_id = field.int32("P", 0);
    row.d.level.p_sn = field.uint64("F", 0);
    row.d.base.is_stop = field.text("S", "") == "1" ? 1 : 0;
    row.strValue.level_code = field.text("C", "");
    if (row.strValue.level_code.find('-') != std::string::npos)
      row.d.level.level = int32_t(splitPlainText(row.strValue.level_code, '-').size());
    else
      row.d.level.level = std::max(1, field.int32("L", 0));
    row.d.level.child_count = 0;
    row.strValue.fetch_text = field.text("T", "");
    row.strValue.fetch_user_code = field.text("U", "");
    for (size_t i = 0; i < slot->FClientExtName.size(); ++i)
      if (!slot->FClientExtName[i].empty())
        row.strValue.fetch_client_ext[i] = field.pack(slot->FClientExtName[i], "");

    if (scene == cs_ac_document_main) {
      TExtValueArray& ext = row.strValue.fetch_client_ext;
      auto fill = [&](size_t i, std::string value) {
        if (ext[i].empty()) ext[i] = std::move(value);
      };
      fill(0, field.text("hb", ""));
      fill(1, field.text("hc", ""));
      std::string number = field.text("hd", "");
      fill(2, number.empty() ? field.text("hdc", "") : number);
      fill(3, field.text("hu", ""));
    }
    if (scene == cs_plus_soft) {
      views().parsePlusRowInfo(row.strValue.fetch_client_ext, item);
      const std::string lower = asciiLowerCase(item);
      if (lower.find("page_type:1") != std::string::npos || lower.find("table_name") != std::string::npos)
        WriteLog("plus_soft index id=" + std::to_string(id) + " hasTable=" +
                     (lower.find("\"table_name\":") != std::string::npos ? "True" : "False") +
                     " jsonLen=" + std::to_string(utf8Length(row.strValue.data_json)) +
                     " moreLen=" + std::to_string(utf8Length(row.strValue.index_more)),
                 "plus_save", 2);
    }
    row.strValue.index_more = stripRowIndexFields(indexKeys, item);
    if (scene == cs_shop_user) {
      const TExtValueArray& ext = row.strValue.fetch_client_ext;
      WriteLog("shop_user index item id=" + std::to_string(id) + " uid=[" + ext[0] + "]" + " shop=[" + ext[1] + "]" +
                   " date=[" + ext[2] + "]" + " text=" + LogData(row.strValue.fetch_text) + " raw=" + LogData(item, 240),
               "enterbook", 2);
    }
    row.d.base.flag = uint16_t((keptData ? cdf_ServerChanged : cdf_ServerChanged | cdf_DataStale) | keptBits);
    if (serverKey > slot->FUpdateKey) slot->FUpdateKey = serverKey;
    if (jsfile) cacheUpdateWebVersionInfo("T" + row.strValue.fetch_text + "|C" + row.strValue.level_code, false);
    if (scene == cs_shop_user) {
      views().initUserWorkDateFromShopRow(item);
      views().followBookWorkPeriod(formerShopDate, item);
    }
  }
  if (!jsfile && slot->keyChanges() == keysSeen)
    slot->recordKeyProof(idsWhole == TWhole::yes, snsWhole == TWhole::yes);
  return result;
}
