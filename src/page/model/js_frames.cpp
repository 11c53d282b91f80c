/*
 * Keeps a stack of call frames for each thread and finds variables through it. A push takes a
 * frame from the thread's free list or allocates one; a pop empties it and puts it back. Integer
 * operands are looked up from the innermost js2 frame outwards to the page's data, and simple
 * arithmetic is evaluated as a last resort. A separate part samples diagnostic lines by a switch
 * file, with atomics shared by all threads. installJsFrameHooks hands the entry points to the
 * interpreter.
 */
#include "page/model/js_frames.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <vector>

#include "runtime/clock.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/workspace.h"
#include "script/js_eval.h"
#include "script/script_hooks.h"

namespace {
// The stack and the free list are both chained through parent, so a frame can be on only one of
// them at a time.
thread_local PTJsFrame threadFrameTop = nullptr;
thread_local PTJsFrame threadFreeFrames = nullptr;
thread_local PTFunction threadCurrentFunction = nullptr;
thread_local int32_t threadEvalDepth = 0;

// Every frame ever allocated. Never destroyed, so frames stay reachable until
// freeAllJsFrames whatever the order of static destruction.
struct TJsFrameList {
  // Guards the list alone; a frame's contents are used by its own thread without a lock.
  std::mutex lock;  // g_jsFrameLock
  std::vector<PTJsFrame> frames;
};
TJsFrameList& g_jsFrameList() {
  static TJsFrameList* list = new TJsFrameList();
  return *list;
}

// A variable's text read as an integer (0 when it is none); false when no such variable.
bool lookUpInt(TJsValue& store, const std::string& name, int32_t& value) {
  std::string text, json;
  if (!store.CheckValAndGetStringValue(name, nullptr, text, json)) return false;
  // A variable that exists but holds no integer counts as found with 0, which ends the caller's
  // search.
  value = TextToInt32Def(text, 0);
  return true;
}

bool isNameByte(unsigned char c) {
  // Bytes from 0x80 up let UTF-8 names with non-ASCII letters pass.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || c >= 0x80;
}

// Names, numbers, brackets, blanks and the four operators, with at least one operator
// and no call: evaluating such a text reads variables only.
bool isPlainArithmetic(const std::string& text) {
  bool hasOperator = false;
  char lastSignificant = 0;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\t') continue;
    if (c == '+' || c == '-' || c == '*' || c == '/') {
      hasOperator = true;
    } else if (c == '(') {
      // A bracket after a name, number, ")" or "]" would be a call. Blanks are not remembered, so
      // "f (1)" is refused like "f(1)", while "a*(b+1)" passes.
      if (lastSignificant != 0 && (isNameByte(static_cast<unsigned char>(lastSignificant)) ||
                                   lastSignificant == ')' || lastSignificant == ']'))
        return false;
    } else if (c != ')' && c != '[' && c != ']' && !isNameByte(c)) {
      return false;
    }
    lastSignificant = ch;
  }
  return hasOperator;
}

// The sampling state of the variable-log switch.
std::atomic<bool> g_varLogOn{false};
std::atomic<int32_t> g_varLogInterval{1};
std::atomic<uint64_t> g_varLogCounter{0};
std::atomic<uint64_t> g_varLogLastLook{0};
constexpr uint64_t kVarLogLookMs = 5000;
constexpr size_t kSwitchReadLimit = 4096;  // only the first line matters
}  // namespace

// ---- frames ----

void pushJsFrame(PTFunction fun) {
  PTJsFrame frame = threadFreeFrames;
  if (frame != nullptr) {
    // The next free frame must be taken from parent before the push overwrites it with the
    // caller's frame.
    threadFreeFrames = frame->parent;
  } else {
    frame = new TJsFrame();
    TJsFrameList& list = g_jsFrameList();
    std::lock_guard<std::mutex> g(list.lock);
    list.frames.push_back(frame);
  }
  frame->vars.clear();
  frame->fun = fun;
  frame->parent = threadFrameTop;
  threadFrameTop = frame;
}

void popJsFrame() {
  PTJsFrame frame = threadFrameTop;
  if (frame == nullptr) return;
  threadFrameTop = frame->parent;
  frame->vars.clear();
  // Counted as unsigned so that overflow wraps instead of being undefined; the step from -1 to 0
  // is moved on to 1.
  frame->generation = static_cast<int32_t>(static_cast<uint32_t>(frame->generation) + 1u);
  if (frame->generation == 0) frame->generation = 1;
  frame->fun = nullptr;
  frame->parent = threadFreeFrames;
  threadFreeFrames = frame;
}

TJsValue* currentFrameVars(PTFunction fun) {
  if (fun == nullptr) return nullptr;
  // Searching from the top makes a recursive function see the variables of its innermost call.
  for (PTJsFrame f = threadFrameTop; f != nullptr; f = f->parent)
    if (f->fun == fun) return &f->vars;
  return &fun->params;
}

void setCurrentJsFunction(PTFunction fun) { threadCurrentFunction = fun; }

PTFunction getCurrentJsFunction() { return threadCurrentFunction; }

bool isJs2Context() {
  if (threadFrameTop != nullptr && threadFrameTop->fun != nullptr && threadFrameTop->fun->js2) return true;
  return threadCurrentFunction != nullptr && threadCurrentFunction->js2;
}

void freeAllJsFrames() {
  TJsFrameList& list = g_jsFrameList();
  {
    std::lock_guard<std::mutex> g(list.lock);
    while (!list.frames.empty()) {
      PTJsFrame frame = list.frames.back();
      list.frames.pop_back();
      frame->vars.clear();
      delete frame;
    }
    list.frames.shrink_to_fit();
  }
  // Only this thread's pointers can be reset here; another thread's would still point at deleted
  // frames, which is why those threads must have stopped.
  threadFreeFrames = nullptr;
  threadFrameTop = nullptr;
}

size_t jsFrameCount() {
  TJsFrameList& list = g_jsFrameList();
  std::lock_guard<std::mutex> g(list.lock);
  return list.frames.size();
}

PTJsFrame jsFrameTop() { return threadFrameTop; }

// ---- integer operands ----

bool resolveIntValue(const std::string& textIn, int32_t& value) {
  // Set first, so a refused text leaves 0 in value.
  value = 0;
  const std::string text(TrimBlanks(textIn));
  if (text.empty()) return false;
  // The whole text is tried as a variable name first, and an inner frame hides the same name
  // further out.
  for (PTJsFrame f = threadFrameTop; f != nullptr; f = f->parent)
    if (f->fun != nullptr && f->fun->js2 && lookUpInt(f->vars, text, value)) return true;
  if (threadCurrentFunction != nullptr && threadCurrentFunction->js2 &&
      lookUpInt(threadCurrentFunction->params, text, value))
    return true;
  if (std::shared_ptr<TScriptPage> page = scriptCurHtml())
    if (TJsValue* data = page->FJsData(); data != nullptr && lookUpInt(*data, text, value)) return true;
  PTJsFrame top = threadFrameTop;
  // A non-zero depth means this thread is already evaluating below; refusing here keeps an
  // evaluation that asks for operands from starting another.
  if (threadEvalDepth != 0 || top == nullptr || top->fun == nullptr || !top->fun->js2 || !isPlainArithmetic(text))
    return false;
  // The destructor lowers the depth on every way out, exceptions included.
  struct TDepth {
    TDepth() { ++threadEvalDepth; }
    ~TDepth() { --threadEvalDepth; }
  } depth;
  const std::string result(TrimBlanks(jsEvalExpression(top->fun, text, false)));
  int32_t n = 0;
  // Converted into n first, so a failed conversion cannot disturb value.
  if (!isIntText(result) || !TextToInt32(result, n)) return false;
  value = n;
  return true;
}

// ---- the variable-log switch ----

namespace {
void lookAtVarLogSwitch() {
  const uint64_t now = CoarseTickCount64();
  // Of several threads that find the look due, the exchange lets one read the file; the others go
  // on with the current state. After a look at 10000 the next is due at 15000.
  uint64_t last = g_varLogLastLook.load();
  if ((last == 0 || now - last >= kVarLogLookMs) && g_varLogLastLook.compare_exchange_strong(last, now))
    reloadScriptVarLogSwitch();
}
}  // namespace

bool scriptVarLogQuiet() {
  // Looks at the file as well, so a caller that skips its reads while quiet still notices the log
  // being switched on.
  lookAtVarLogSwitch();
  return !g_varLogOn.load();
}

bool scriptVarLogSample() {
  lookAtVarLogSwitch();
  if (!g_varLogOn.load()) return false;
  const int32_t n = g_varLogInterval.load();
  if (n <= 1) return true;
  // fetch_add returns the old count, hence the + 1: with n = 3 and a fresh counter, the third,
  // sixth and ninth calls return true.
  return (g_varLogCounter.fetch_add(1) + 1) % static_cast<uint64_t>(n) == 0;
}

void reloadScriptVarLogSwitch() {
  const std::string folder = WorkspaceFolder();
  if (folder.empty()) return;
  std::ifstream in(folder + "脚本变量_log.on", std::ios::binary);
  if (!in) return;
  std::string head(kSwitchReadLimit, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer sets the eof and fail bits, so only bad() marks a real read
  // error.
  if (in.bad()) return;
  head.resize(static_cast<size_t>(in.gcount()));
  // A UTF-8 byte order mark would keep the first line from matching "on" or a number.
  if (head.rfind("\xEF\xBB\xBF", 0) == 0) head.erase(0, 3);
  if (head.empty()) {
    g_varLogOn = false;
    return;
  }
  const std::string line = asciiLowerCase(TrimBlanks(head.substr(0, head.find_first_of("\r\n"))));
  // "on" and "true" write every line, "10" one in ten; other words read as 0 and switch the log
  // off.
  const int32_t n = line == "on" || line == "true" ? 1 : TextToInt32Def(line, 0);
  if (n < 1) {
    g_varLogOn = false;
    return;
  }
  // Stored before the switch goes on, so a thread that sees the log come on also sees its
  // interval.
  g_varLogInterval = n;
  g_varLogOn = true;
}

void resetScriptVarLogSwitch() {
  g_varLogOn = false;
  g_varLogInterval = 1;
  g_varLogCounter = 0;
  g_varLogLastLook = 0;
}

void installJsFrameHooks() {
  TScriptHooks h;
  // The frame entries work on the stack of whichever thread calls them, while the sampling counter
  // is common to all.
  h.currentFrameVars = [](TFunction* f) { return currentFrameVars(f); };
  h.isJs2Context = [] { return isJs2Context(); };
  h.resolveIntValue = [](const std::string& text, int32_t& v) { return resolveIntValue(text, v); };
  h.scriptVarLogSample = [] { return scriptVarLogSample(); };
  installScriptFrameHooks(h);
}
