// Scene values and business values: one field of a row found by key or position, a copy of
// the first or last row, and the named texts every slot keeps beside its rows.
#include <mutex>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/int_text.h"
#include "runtime/utf.h"

namespace {

using TSlotGuard = std::unique_lock<std::recursive_mutex>;

TSlotGuard lockIf(std::recursive_mutex& lock, bool use) {
  return use ? TSlotGuard(lock) : TSlotGuard(lock, std::defer_lock);
}

// A key trimmed; one character upper-cased, a longer key without one trailing ":" and
// lower-cased (the ":" goes first, so "Code :" keeps its blank).
std::string findKeyOf(const std::string& key) {
  std::string k(TrimBlanks(key));
  if (utf8Length(k) == 1) return utf8UpperCase(k);
  if (!k.empty() && k.back() == ':') k.pop_back();
  return utf8LowerCase(k);
}

// The field key of an index read: a one-character key must be a letter A to Z after
// upper-casing; a longer one is lower-cased first, then loses one ":" and is trimmed again.
// "" rejects the key.
std::string indexKeyOf(const std::string& key) {
  std::string k(TrimBlanks(key));
  if (k.empty()) return k;
  if (utf8Length(k) == 1) {
    k = utf8UpperCase(k);
    return k.size() == 1 && k[0] >= 'A' && k[0] <= 'Z' ? k : std::string();
  }
  k = utf8LowerCase(k);
  if (k.back() == ':') k.pop_back();
  return std::string(TrimBlanks(k));
}

}  // namespace

std::string TCashDataViews::getKeyValue(TCashSceneStyle scene, const std::string& findkey,
                                        const std::string& findvalue, const std::string& key) {
  const std::string by = findKeyOf(findkey), field = findKeyOf(key);
  if (by.empty() || field.empty()) return {};
  TCashSceneData* slot = FEngine.sceneSlot(scene);
  if (!slot) return {};
  std::lock_guard lock(slot->FLock);
  TCashDataNode* row = nullptr;
  if (by == "id" || by == "I") {
    row = slot->getCachIndex(TextToInt32Def(findvalue, 0), false);
  } else if (by == "client_sn" || by == "E") {
    uint64_t sn = 0;
    if (TextToUInt64(findvalue, sn)) row = slot->getCachIndexBySn(sn, false);
  } else if (by == "code" || by == "C") {
    row = slot->getCashIndexByCode(findvalue, false);
  } else if (by == "text" || by == "T") {
    row = slot->getCashIndexByText(findvalue, false);
  } else {
    for (size_t i = 0; i < slot->FClientExtName.size(); ++i)
      if (slot->FClientExtName[i] == by) {
        row = slot->getCashIndexByClientExt(int32_t(i), findvalue, false);
        break;
      }
  }
  return row ? getCashNodeFieldValue(slot->view(), *row, field) : std::string();
}

std::string TCashDataViews::getCashDataValueByIndex(TCashSceneStyle scene, int32_t index, const std::string& key) {
  if (int32_t(scene) > cs_max) return {};
  return getCashDataValueByIndex(FEngine.sceneSlot(scene), index, key);
}

std::string TCashDataViews::getCashDataValueByIndex(TCashSceneData* cid, int32_t index, const std::string& key) {
  if (!cid) return {};
  const std::string field = indexKeyOf(key);
  if (field.empty()) return {};
  std::lock_guard lock(cid->FLock);
  if (index < 0 || size_t(index) >= cid->FDataList.size()) return {};
  return getCashNodeFieldValue(cid->view(), cid->FDataList[size_t(index)], field);
}

TCashDataNode TCashDataViews::getCashIndexEx(TCashSceneStyle scene, TCashDataIndexType type, bool uselock) {
  TCashDataNode result;
  TCashSceneData* slot = FEngine.sceneSlot(scene);
  if (!slot) return result;
  TSlotGuard guard = lockIf(slot->FLock, uselock);
  if (slot->FDataList.empty()) return result;
  return type == cdit_First ? slot->FDataList.front() : slot->FDataList.back();
}

void TCashDataViews::setBuinessValue(TCashSceneStyle scene, const std::string& key, const std::string& value) {
  setBuinessValue(FEngine.sceneSlot(scene), key, value);
}

void TCashDataViews::setBuinessValue(TCashSceneData* cid, const std::string& key, const std::string& value) {
  if (!cid) return;
  std::lock_guard lock(cid->FBuinessListLock);
  for (TCashDataBinuess& pair : cid->FBuinessList)
    if (pair.data.key == key) {
      pair.data.value = value;
      return;
    }
  TCashDataBinuess& pair = cid->FBuinessList.emplace_back();
  pair.data.key = key;
  pair.data.value = value;
}

bool TCashDataViews::getBuinessValue(TCashSceneData* cid, const std::string& key, std::string& value) {
  value.clear();
  if (!cid) return false;
  std::lock_guard lock(cid->FBuinessListLock);
  for (const TCashDataBinuess& pair : cid->FBuinessList)
    if (pair.data.key == key) {
      value = pair.data.value;
      return true;
    }
  return false;
}

bool TCashDataViews::getBuinessValue(TCashSceneStyle scene, const std::string& key, std::string& value,
                                     bool create) {
  value.clear();
  TCashSceneData* slot = FEngine.sceneSlot(scene);
  if (!slot) return false;
  const bool found = getBuinessValue(slot, key, value);
  // Built outside the business lock: the build takes the row lock, which comes first.
  if (!create || key != "tree_sort" || !value.empty()) return found;
  std::string text;
  if (!buildTreeSortText(scene, true, text)) return found;
  setBuinessValue(slot, key, text);
  value = text;
  return true;
}
