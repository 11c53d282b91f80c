#pragma once
// User code units: script a user attaches to named actions of the open page. Keys are
// lower-cased on every operation; units keep their insertion order (a replaced unit keeps
// its place), so the key list and the stream form are deterministic. The stream form is
// stored with plug-in table files. Every operation takes the store's own lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/wire.h"

// Based on a byte so that an unknown value read from a stream is kept and written back.
enum TUserCodeType : uint8_t { uct_none = 0, uct_js = 1, uct_style = 2 };

struct TUserJsCodeUnit {
  std::string codekey;      // lower-cased key
  std::string vclID;        // never set by the program, kept through a stream
  bool isUserCode = false;  // likewise
  TUserCodeType codetype = uct_none;
  std::string code;
};

class TUserJsCode {
 public:
  int32_t count() const;
  void clear();
  std::string getOneCodeUnitCode(const std::string& key) const;  // "" when absent
  // Adds an empty script unit when the key is new; an existing unit is left alone.
  void addNewCodeUnit(const std::string& key);
  // Adds or replaces; nothing for an empty key.
  void setOneCodeUnit(const std::string& codekey, const std::string& code, TUserCodeType codetype);
  bool getUserJsCodeUnit(const std::string& key, TUserJsCodeUnit& unit) const;
  void deleteOnPlus(const std::string& key);
  bool exists(const std::string& key) const;
  std::vector<std::string> getKeyList() const;  // without empty keys
  std::string asString() const { return {}; }

  // The stream form stored with plug-in table files; nothing for a missing stream. Throws
  // std::runtime_error and leaves the stream as it was when the texts exceed the 2 GB that
  // locators can address.
  void saveToStream(TBytes* stream) const;
  // Replaces the content. A stream whose size does not match its header loads as an empty
  // store; a text whose locator points outside the stream loads as an empty text.
  void loadFromStream(const TBytes* stream);

 private:
  // Callers hold FLock. put takes the key as it is to be stored.
  void put(TUserJsCodeUnit unit);
  const TUserJsCodeUnit* find(const std::string& key) const;

  mutable std::mutex FLock;
  std::vector<TUserJsCodeUnit> FList;
  std::unordered_map<std::string, std::size_t> FIndex;  // key -> position in FList
};

// The one store of the running program.
TUserJsCode& UserJsCode();

// Test seam: the string area size past which saving refuses (0 restores 2,147,483,647).
void SetUserCodeAreaLimitForTest(uint64_t bytes);
