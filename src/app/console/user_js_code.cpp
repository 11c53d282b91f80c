/*
 * Stores script units in a list that keeps their order, with a map from key to list position for
 * lookup. The two must change together, or a position names the wrong unit. The public methods
 * that touch them take the lock and may then call put and find, which do not lock; they must not
 * call one another, since std::mutex is not recursive.
 */
#include "app/console/user_js_code.h"

#include "runtime/utf.h"

int32_t TUserJsCode::count() const {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<int32_t>(FList.size());
}

void TUserJsCode::clear() {
  std::lock_guard<std::mutex> g(FLock);
  FList.clear();
  FIndex.clear();
}

void TUserJsCode::put(TUserJsCodeUnit unit) {
  const auto it = FIndex.find(unit.codekey);
  if (it != FIndex.end()) {
    FList[it->second] = std::move(unit);
    return;
  }
  // Done before the append: the size is then the new unit's position, and the key has not yet been
  // moved away.
  FIndex.emplace(unit.codekey, FList.size());
  FList.push_back(std::move(unit));
}

// The pointer goes into FList, so it may be used only while the lock is held and the list is
// unchanged.
const TUserJsCodeUnit* TUserJsCode::find(const std::string& key) const {
  const auto it = FIndex.find(utf8LowerCase(key));
  return it == FIndex.end() ? nullptr : &FList[it->second];
}

std::string TUserJsCode::getOneCodeUnitCode(const std::string& key) const {
  std::lock_guard<std::mutex> g(FLock);
  const auto* unit = find(key);
  return unit ? unit->code : std::string();
}

void TUserJsCode::addNewCodeUnit(const std::string& key) {
  TUserJsCodeUnit unit;
  unit.codekey = utf8LowerCase(key);
  unit.codetype = uct_js;
  std::lock_guard<std::mutex> g(FLock);
  if (FIndex.count(unit.codekey) == 0) put(std::move(unit));
}

void TUserJsCode::setOneCodeUnit(const std::string& codekey, const std::string& code, TUserCodeType codetype) {
  if (codekey.empty()) return;
  TUserJsCodeUnit unit;
  unit.codekey = utf8LowerCase(codekey);
  unit.codetype = codetype;
  unit.code = code;
  std::lock_guard<std::mutex> g(FLock);
  put(std::move(unit));
}

bool TUserJsCode::getUserJsCodeUnit(const std::string& key, TUserJsCodeUnit& unit) const {
  std::lock_guard<std::mutex> g(FLock);
  const auto* found = find(key);
  if (!found) return false;
  unit = *found;
  return true;
}

void TUserJsCode::deleteOnPlus(const std::string& key) {
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FIndex.find(utf8LowerCase(key));
  if (it == FIndex.end()) return;
  const std::size_t pos = it->second;
  FIndex.erase(it);
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(pos));
  // Units behind the gap move up by one: deleting position 1 of 0 to 3 turns 2 and 3 into 1 and 2.
  for (auto& entry : FIndex)
    if (entry.second > pos) --entry.second;
}

bool TUserJsCode::exists(const std::string& key) const {
  std::lock_guard<std::mutex> g(FLock);
  return find(key) != nullptr;
}

std::vector<std::string> TUserJsCode::getKeyList() const {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<std::string> keys;
  keys.reserve(FList.size());
  for (const auto& unit : FList)
    if (!unit.codekey.empty()) keys.push_back(unit.codekey);
  return keys;
}

TUserJsCode& UserJsCode() {
  static TUserJsCode store;
  return store;
}
