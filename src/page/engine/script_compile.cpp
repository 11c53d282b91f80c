/*
 * Keeps compiled page functions findable by key, holds the records a compile displaces until no
 * run can read them, and takes apart switch labels and brace blocks. findOrAdd draws a function
 * from g_cPool; takeAll and retireFunctionBody take records out of their lists, a TRetiredRecords
 * stores them, and a drain returns them to the pools. A record must leave its list before it is
 * retired, since drainIfIdle relies on new runs being unable to reach it. The static functions
 * have one process-wide list, retired store and run counter.
 */
#include "page/engine/script_compile.h"

#include "page/model/record_pools.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/script_text.h"

std::string jsFunctionKey(std::string_view name) { return std::string(TrimBlanks(utf8LowerCase(name))); }

// "onLoad(1, 2)" and "onLoad" both give "onload". A text that starts with "(" gives an empty key,
// which find answers with nullptr.
std::string jsLookupKey(std::string_view text) {
  const size_t open = text.find('(');
  return jsFunctionKey(open == std::string_view::npos ? text : text.substr(0, open));
}

// ---- TJsFunctionList ----

void TJsFunctionList::Initialize() {
  items.Initialize();
  FByKey.clear();
}

void TJsFunctionList::Finalize() {
  items.Finalize();
  FByKey.clear();
}

PTFunction TJsFunctionList::find(const std::string& key) {
  if (key.empty() || !items.IsLive()) return nullptr;
  TVekGuard g(items);
  const auto it = FByKey.find(key);
  return it == FByKey.end() ? nullptr : it->second;
}

// Search and insertion share one hold of the lock, so two callers cannot both add the same key.
// The key is stored as given and must already have the jsFunctionKey form, or findFunctionByName
// will miss it. Unlike find, this does not test for an uninitialised list.
PTFunction TJsFunctionList::findOrAdd(const std::string& key, bool& existed) {
  TVekGuard g(items);
  const auto it = FByKey.find(key);
  existed = it != FByKey.end();
  if (existed) return it->second;
  PTFunction f = g_cPool.FPoolFunction.getOnePointer();
  f->name = key;
  items.AddLocked(f);
  FByKey.emplace(key, f);
  return f;
}

std::vector<PTFunction> TJsFunctionList::takeAll() {
  if (!items.IsLive()) return {};
  TVekGuard g(items);
  std::vector<PTFunction> all = items.values();
  // List and index are emptied in the same hold; an entry left in FByKey would keep handing out a
  // record the caller may return to the pool.
  items.SetCountLocked(0);
  FByKey.clear();
  return all;
}

std::vector<std::string> TJsFunctionList::names() {
  std::vector<std::string> out;
  if (!items.IsLive()) return out;
  TVekGuard g(items);
  for (PTFunction f : items.values())
    if (f) out.push_back(f->name);
  return out;
}

PTFunction findFunctionByName(TJsFunctionList& list, std::string_view name) {
  return list.find(jsFunctionKey(name));
}

// ---- TRetiredRecords ----

TRetiredRecords::~TRetiredRecords() { drainNow(); }

void TRetiredRecords::retireLines(std::vector<PTJSCode> lines) {
  if (lines.empty()) return;
  std::lock_guard<std::mutex> g(FLock);
  FLines.insert(FLines.end(), lines.begin(), lines.end());
}

void TRetiredRecords::retireFunctions(std::vector<PTFunction> functions) {
  if (functions.empty()) return;
  std::lock_guard<std::mutex> g(FLock);
  FFunctions.insert(FFunctions.end(), functions.begin(), functions.end());
}

namespace {
// A line must not be both in a retired function's own list and in lines, or it would go back to
// its pool twice. retireFunctionBody empties the function's list before it hands the lines over.
void returnToPools(std::vector<PTJSCode>& lines, std::vector<PTFunction>& functions) {
  // The function pool's reset gives a record's own lines back to the line pool.
  for (PTFunction f : functions) g_cPool.FPoolFunction.returnOnePointer(f);
  for (PTJSCode line : lines) g_cPool.FPoolJSCode.returnOnePointer(line);
}
}  // namespace

void TRetiredRecords::drainIfIdle(const std::atomic<int32_t>& runningCount) {
  std::vector<PTJSCode> lines;
  std::vector<PTFunction> functions;
  {
    std::lock_guard<std::mutex> g(FLock);
    // A run that starts after this test cannot reach these records: they are in no list.
    if (runningCount.load() != 0) return;
    // Swapping leaves the members empty, so two drains at once cannot return the same record
    // twice. The pools are called after FLock is released.
    lines.swap(FLines);
    functions.swap(FFunctions);
  }
  returnToPools(lines, functions);
}

// Tests no run count: the caller must know that nothing still reads these records.
void TRetiredRecords::drainNow() {
  std::vector<PTJSCode> lines;
  std::vector<PTFunction> functions;
  {
    std::lock_guard<std::mutex> g(FLock);
    lines.swap(FLines);
    functions.swap(FFunctions);
  }
  returnToPools(lines, functions);
}

size_t TRetiredRecords::count() {
  std::lock_guard<std::mutex> g(FLock);
  return FLines.size() + FFunctions.size();
}

void retireFunctionBody(TFunction& f, TRetiredRecords& retired) {
  std::vector<PTJSCode> lines;
  {
    TVekGuard g(f.list);
    lines = f.list.values();
    f.list.SetCountLocked(0);
  }
  // The plan's spans index the lines just removed, so it must not outlive them.
  f.dropRunPlan();
  retired.retireLines(std::move(lines));
}

// ---- the static functions ----

namespace {
struct TStaticFunctions {
  TJsFunctionList list;
  TRetiredRecords retired;
  std::atomic<int32_t> runs{0};
};
TStaticFunctions& statics() {
  static TStaticFunctions s;
  return s;
}
}  // namespace

void initStaticJsFunctions() { statics().list.Initialize(); }

void finalizeStaticJsFunctions() {
  TStaticFunctions& s = statics();
  // Going through the retired store returns the listed functions together with records still
  // waiting from earlier compiles. No page function may be running by now, because drainNow does
  // not check.
  s.retired.retireFunctions(s.list.takeAll());
  s.retired.drainNow();
  s.list.Finalize();
}

TJsFunctionList& staticJsFunctions() { return statics().list; }
TRetiredRecords& staticJsRetired() { return statics().retired; }
std::atomic<int32_t>& staticJsRunCount() { return statics().runs; }

TStaticJsRunPin::TStaticJsRunPin() { ++staticJsRunCount(); }
TStaticJsRunPin::~TStaticJsRunPin() {
  // Only the step from 1 to 0 drains. drainIfIdle reads the counter again, so a pin taken in
  // between postpones the return to a later drain.
  if (--staticJsRunCount() == 0) staticJsRetired().drainIfIdle(staticJsRunCount());
}

std::recursive_mutex& jsCompileLock() {
  static std::recursive_mutex lock;
  return lock;
}

// ---- text routines ----

std::string normalizeStatementOpeners(std::string text) {
  // Every form holds a blank before its bracket; most statements hold none.
  if (text.find(" (") == std::string::npos && text.find(" {") == std::string::npos) return text;
  static const char* const kParen[] = {"if", "for", "while", "switch", "catch"};
  static const char* const kBrace[] = {"do", "try", "finally"};
  for (const char* word : kParen)
    for (int blanks = 3; blanks >= 1; --blanks)
      asciiReplaceAllIgnoreCase(text, std::string(word) + std::string(blanks, ' ') + "(", std::string(word) + "(");
  for (const char* word : kBrace)
    for (int blanks = 3; blanks >= 1; --blanks)
      asciiReplaceAllIgnoreCase(text, std::string(word) + std::string(blanks, ' ') + "{", std::string(word) + "{");
  return text;
}

// The first colon outside double quotes and backticks decides. In case "a:b": x=1; the quoted
// colon is skipped, which leaves the label case "a:b": and the rest x=1;. In x = a ? b : c the
// text before the colon is no label, so the answer is false with both outs empty.
bool splitCaseLabel(std::string_view lineIn, std::string& label, std::string& rest) {
  label.clear();
  rest.clear();
  const std::string_view line = TrimBlanks(lineIn);
  if (line.empty()) return false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '`') {
      quote = c;
      continue;
    }
    if (c != ':') continue;
    const std::string head = asciiLowerCase(TrimBlanks(line.substr(0, i)));
    bool isLabel = head == "default";
    if (!isLabel && head.size() > 4 && head.compare(0, 4, "case") == 0) {
      // The fifth character separates case 1, case(1), case-1 and case1 from a longer word such as
      // casing.
      const char fifth = head[4];
      isLabel = fifth == ' ' || fifth == '"' || fifth == '(' || fifth == '-' || fifth == '`' ||
                (fifth >= '0' && fifth <= '9');
    }
    if (!isLabel) return false;
    label = std::string(TrimBlanks(line.substr(0, i + 1)));
    rest = std::string(TrimBlanks(line.substr(i + 1)));
    return true;
  }
  return false;
}

bool isBareCaseLabel(std::string_view line) {
  std::string label, rest;
  return splitCaseLabel(line, label, rest) && rest.empty();
}

// Numbers compare by value, so 1 matches 1.0. If either side is not a number the texts must be
// identical, letter case included.
bool switchValueEquals(std::string_view left, std::string_view right) {
  if (isFloatText(left) && isFloatText(right)) return jsToFloat(left) == jsToFloat(right);
  return left == right;
}

namespace {
std::string_view dropLast(std::string_view text, char c) {
  if (!text.empty() && text.back() == c) text.remove_suffix(1);
  return TrimBlanks(text);
}
}  // namespace

// Quotes stay part of the value: Case "a": gives "a" with its quotes, and case5: gives 5.
std::string caseLabelValue(std::string_view lineIn) {
  std::string_view line = TrimBlanks(lineIn);
  if (line.size() >= 4 && asciiSameText(line.substr(0, 4), "case")) line = TrimBlanks(line.substr(4));
  line = dropLast(line, ':');
  line = dropLast(line, '{');
  return std::string(line);
}

bool isDefaultLabel(std::string_view lineIn) {
  const std::string lower = asciiLowerCase(TrimBlanks(lineIn));
  // line is a view into lower, which therefore has to stay a named local.
  const std::string_view line = dropLast(lower, '{');
  return line == "default:" || line == "default :";
}

bool gatherBlock(std::string_view line, TVekArray<PTJSCode>& code, int32_t index, TVekArray<PTJSCode>& block,
                 int32_t& next) {
  const int32_t count = code.Count();
  next = count + 1;
  size_t firstBrace = 0;
  int32_t balance = jsBraceSpan(line, firstBrace);
  if (balance <= 0) return false;
  for (int32_t i = index + 1; i < count; ++i) {
    PTJSCode c = nullptr;
    if (!code.TryGetItem(i, c)) break;
    balance += c ? jsBraceSpan(c->text, firstBrace) : 0;
    if (balance <= 0) {
      next = i + 1;
      break;
    }
    block.Add(c);
  }
  return true;
}
