#pragma once
// The pieces of page script compilation that are not the page's: the function lists with
// their name index, the retired records of a compile, the process-wide list of static
// functions, and the text routines of the statement interpreter's switch and block
// statements. Trimming removes characters up to U+0020 at both ends.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/vek_array.h"
#include "script/script_records.h"

// A function name as lookups compare it: lower-cased (Unicode) and trimmed.
std::string jsFunctionKey(std::string_view name);
// The key of a lookup text: only the part before its first "(" counts.
std::string jsLookupKey(std::string_view text);

// Compiled functions in list order, with an index by key. Names are unique per list;
// names, js2 and the items change only under the list's lock (the items' lock), which
// the look-ups take too.
class TJsFunctionList {
 public:
  TVekArray<PTFunction> items;

  void Initialize();
  // Forgets the records without returning them (takeAll first).
  void Finalize();
  // The function with that key, or nil; nil too when the list is not initialised.
  PTFunction find(const std::string& key);
  // The function named key; made from the function pool and appended when missing
  // (existed tells which). The name is set under the list's lock.
  PTFunction findOrAdd(const std::string& key, bool& existed);
  // Every function out of the list, in list order.
  std::vector<PTFunction> takeAll();
  std::vector<std::string> names();

 private:
  std::unordered_map<std::string, PTFunction> FByKey;  // under items' lock
};

PTFunction findFunctionByName(TJsFunctionList& list, std::string_view name);

// Statement lines and function records taken out of use by a compile: returned to the
// pools only when no function that could still read them runs.
class TRetiredRecords {
 public:
  ~TRetiredRecords();  // returns what is left
  void retireLines(std::vector<PTJSCode> lines);
  void retireFunctions(std::vector<PTFunction> functions);
  // Back to the pools when runningCount (read under the records' lock) is 0.
  void drainIfIdle(const std::atomic<int32_t>& runningCount);
  void drainNow();
  size_t count();

 private:
  std::mutex FLock;
  std::vector<PTJSCode> FLines;
  std::vector<PTFunction> FFunctions;
};

// The static functions ("static function ..."), shared by every page. Set up by the page
// host at start-up (after g_cPool) and torn down before g_cPool.
void initStaticJsFunctions();
void finalizeStaticJsFunctions();
TJsFunctionList& staticJsFunctions();
TRetiredRecords& staticJsRetired();
// Runs of any page's functions (a static function may run inside any of them).
std::atomic<int32_t>& staticJsRunCount();
// Holds the static functions' records out of the pools, as a running frame does, where no
// page is at hand to pin them (the developer console reads them without one).
class TStaticJsRunPin {
 public:
  TStaticJsRunPin();
  ~TStaticJsRunPin();
  TStaticJsRunPin(const TStaticJsRunPin&) = delete;
  TStaticJsRunPin& operator=(const TStaticJsRunPin&) = delete;
};
// Held by every compile, so that two compiles never fill one function at once.
std::recursive_mutex& jsCompileLock();

// Moves a function's statement lines to the retired records; the caller holds the owning
// list's lock (and empties the parameters and variables after releasing it).
void retireFunctionBody(TFunction& f, TRetiredRecords& retired);

// ---- statement-opener normalisation and the switch and block routines ----
// "if (", "if  (", "if   (" → "if(" (likewise for, while, switch, catch), "do {" ... → "do{"
// (likewise try, finally), everywhere and ignoring ASCII case.
std::string normalizeStatementOpeners(std::string text);
bool splitCaseLabel(std::string_view line, std::string& label, std::string& rest);
bool isBareCaseLabel(std::string_view line);
bool switchValueEquals(std::string_view left, std::string_view right);
std::string caseLabelValue(std::string_view line);
bool isDefaultLabel(std::string_view line);
// Indexes count from 0; next is the index after the closing line, or the line count + 1
// when no line closes the block.
bool gatherBlock(std::string_view line, TVekArray<PTJSCode>& code, int32_t index, TVekArray<PTJSCode>& block,
                 int32_t& next);
