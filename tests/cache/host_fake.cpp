/*
 * Stands in for the page host by installing hooks that record what the cache asks of the page.
 * Style changes and script events become text lines, and storage calls go to an in-memory map.
 * Tests read these back through accessors that return copies under the same lock the hooks take.
 */
#include "host_fake.h"

TFakeHost::TFakeHost() {
  TCachePageHooks hooks;
  hooks.CurHtml = [this]() -> TCachePage* { return pageOpen ? this : nullptr; };
  hooks.CurMainHtml = hooks.CurHtml;
  hooks.addOneStyleChangeNodeByDomID = [this](const std::string& id, const std::string& key, const std::string& value,
                                              uint8_t mode, const std::string&) {
    std::lock_guard lock(FLock);
    FEvents.push_back("style " + id + " " + key + " " + std::to_string(mode));
    FStyleValue = value;
  };
  hooks.addOneJsEvent = [this](int32_t function, const std::string&, int32_t ttl) {
    note("js " + std::to_string(function) + " " + std::to_string(ttl));
  };
  hooks.getStorage = [this](const std::string& key) { return storage(key); };
  hooks.setStorage = [this](const std::string& key, const std::string& value, bool) { setStorage(key, value); };
  setCachePageHooks(hooks);
}

// The hooks capture this object, so they are replaced by empty ones before it goes away.
TFakeHost::~TFakeHost() { setCachePageHooks({}); }

void TFakeHost::note(const std::string& event) {
  std::lock_guard lock(FLock);
  FEvents.push_back(event);
}

std::vector<std::string> TFakeHost::events() {
  std::lock_guard lock(FLock);
  return FEvents;
}

std::string TFakeHost::lastStyleValue() {
  std::lock_guard lock(FLock);
  return FStyleValue;
}

std::string TFakeHost::storage(const std::string& key) {
  std::lock_guard lock(FLock);
  auto it = FStorage.find(key);
  return it == FStorage.end() ? std::string() : it->second;
}

void TFakeHost::setStorage(const std::string& key, const std::string& value) {
  std::lock_guard lock(FLock);
  FStorage[key] = value;
}

// Only the events are dropped; stored values and the last style value stay.
void TFakeHost::clear() {
  std::lock_guard lock(FLock);
  FEvents.clear();
}
