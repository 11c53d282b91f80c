#pragma once
// Value nodes of the script value store and the one process-wide free list they
// come from. Nodes are recycled, never freed: a pointer to a node stays readable for
// the life of the program, and `generation` tells a holder that its node went back.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kJsValueUnitMagic = 0x4A535655;

enum : uint8_t { jvm_plain = 0, jvm_object = 1, jvm_array = 2, jvm_root = 99 };

struct TJsValueUnit;
using PTJsValueUnit = TJsValueUnit*;

struct TJsValueUnit {
  uint32_t magic = kJsValueUnitMagic;
  uint32_t generation = 1;
  std::string key;    // lower-cased and trimmed; empty for array elements and the root
  std::string Value;  // a plain node's text exactly as assigned
  // The number arithmetic last wrote as Value, so the next sum need not read the text back.
  // It counts only while Value is still the text written with it: a writer that knows
  // nothing of it can never leave a stale number behind.
  std::string numText;
  double num = 0;
  uint8_t model = jvm_plain;
  uint8_t kind = 0;   // value-kind tag kept by the interpreter
  bool watch = false;
  bool inPool = false;
  std::vector<PTJsValueUnit> data;  // children, owned

  // The number stored with the current text, if the interpreter stored one.
  bool knownNumber(double& out) const {
    if (numText.empty() || numText != Value) return false;
    out = num;
    return true;
  }
  // `v` must be what the calculator reads the current text as.
  void keepNumber(double v) {
    numText = Value;
    num = v;
  }
  // Empties `Value` and `kind` and hands every child back with its subtree; `key`,
  // `model` and `watch` stay. The caller holds the store lock.
  void clear();
  // Takes model, kind, Value and watch (and key when isChild) from v and appends deep
  // copies of v's children; existing children stay. The caller holds the store lock.
  void copyFrom(const TJsValueUnit& v, bool isChild);
  // JSON text with the key: compact / indented (CR LF, 4 blanks per level).
  std::string asString(int32_t level = 0) const;
  std::string asStringFormat(int32_t level = 0) const;
};

// Not null, above 0xFFFF, the magic, and (always here) a child list. Pooled nodes pass too.
bool isValidJsValueUnit(const TJsValueUnit* node);

// The one process-wide re-entrant lock over every value node of every store (see
// TJsValue). Nesting raises a per-thread depth; an unmatched release does nothing.
void scriptStoreLock();
void scriptStoreUnlock();
class TScriptStoreGuard {
 public:
  TScriptStoreGuard() { scriptStoreLock(); }
  ~TScriptStoreGuard() { scriptStoreUnlock(); }
  TScriptStoreGuard(const TScriptStoreGuard&) = delete;
  TScriptStoreGuard& operator=(const TScriptStoreGuard&) = delete;
};

// The free list. Both operations take the store lock (then the list's own), so a
// handle on another thread never sees a node half given back. Take: a fresh node (key and Value empty, model, kind and watch 0,
// no children); never fails. Give back: null and already pooled nodes are ignored;
// the subtree goes back too, each node's generation raised once (0 skipped).
// Lock order: a caller may hold the script store lock, never the other way round.
PTJsValueUnit getOnePTJsValueUnitFromPool();
void returnOnJsValueToPool(PTJsValueUnit node);
// Nodes lying in the free list (for tests and the developer console).
size_t jsValuePoolFreeCount();
