// The page's script and style compilation, function look-up and control-block stacks.
#include <algorithm>

#include "app/console/user_js_code.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/style_text.h"
#include "runtime/int_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/js_statement.h"

namespace {
// The frames entered on this thread, innermost last: the page and its record for the thread.
struct TRunFrame {
  TWebHtml* page;
  // Borrowed from the page's FRunStates, whose unique_ptr keeps the record at one address while
  // other threads add theirs.
  TPageRunState* state;
};
// Being per thread, it needs no lock, and the last frame tells runState which page is running here
// now.
thread_local std::vector<TRunFrame> t_runFrames;

// Only a CR LF pair splits; a lone LF stays inside its line. Text without a pair, even empty text,
// still gives one line, so the result is never empty and readBlock can rely on size() - 1.
std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find("\r\n", start);
    lines.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return lines;
    start = at + 2;
  }
}

// The line up to a "//" that stands outside quotes, its tabs outside quotes made blanks. A
// comment left in place would be glued to the next line as one statement, and the statement it
// swallowed would never run; a tab after "var" or "return" would leave its line of no class.
// inTemplate: the line goes on a backquoted text opened on an earlier line.
std::string withoutComment(std::string_view line, bool inTemplate) {
  std::string out(line);
  char quote = inTemplate ? '`' : 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (quote) {
      // The character after a backslash is skipped, so in "a\"//b" the escaped quote does not end
      // the text and the slashes are kept.
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '\t') {
      out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      out.resize(i);
      break;
    }
  }
  return out;
}

// Trimmed without its comment, then its first LF removed.
std::string cleanLine(const std::string& line, bool inTemplate = false) {
  // TrimBlanks gives a view, so the copy into out has to be made in this same expression, before
  // the uncommented temporary is gone. The outer trim also drops blanks left before a removed
  // comment, which lets compileScript see the real last character.
  std::string out(TrimBlanks(withoutComment(TrimBlanks(line), inTemplate)));
  if (const size_t lf = out.find('\n'); lf != std::string::npos) out.erase(lf, 1);
  return out;
}

// The first n of the text's backquotes become double quotes.
void backquotesToQuotes(std::string& text, size_t n) {
  for (size_t i = 0; i < text.size() && n > 0; ++i)
    if (text[i] == '`') {
      text[i] = '"';
      --n;
    }
}

// A block ("data:{", "computed:{", "watch:{") read from the lines from `line` on, to the brace
// that closes it; line is left at the last line read.
std::string readBlock(const std::vector<std::string>& lines, size_t& line) {
  // Reads lines[line] afresh instead of taking the caller's joined statement. With "data:{",
  // "a:{b:1}," and "}" the depth goes 1, 2, 1, 0 and the block ends at the last brace. The lines
  // are joined without a separator.
  std::string block;
  int32_t depth = 0;
  for (; line < lines.size(); ++line) {
    const std::string text = cleanLine(lines[line]);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '{') {
        ++depth;
      } else if (text[i] == '}' && --depth < 1) {
        block += text.substr(0, i + 1);
        return block;
      }
    }
    block += text;
  }
  // No closing brace was found: the index is put on the last line, so the caller's loop ends after
  // its own increment, and the block holds all that was read.
  line = lines.size() - 1;
  return block;
}

// The block without its head ("data:" and "{") and its closing brace.
std::string blockBody(const std::string& block, size_t head) {
  // Counted in characters, not bytes. For "data:{a:1}" n is 10 and head 6, so 3 characters, "a:1",
  // are copied; "data:{}" has n equal to head + 1 and gives an empty body.
  const size_t n = utf8Length(block);
  return n > head + 1 ? utf8Copy(block, head, n - head - 1) : std::string();
}
}  // namespace

// ---- compileScript ----

void TWebHtml::compileScript(const std::string& text, bool keep) {
  std::lock_guard<std::recursive_mutex> compiling(jsCompileLock());
  // Stays set through the final recompute as well. The guard below resets it on every way out, and
  // since it is declared after the lock, it does so before the lock is released.
  FBindDirtyMute = true;
  struct TUnmute {
    std::atomic<bool>& mute;
    ~TUnmute() { mute = false; }
  } unmute{FBindDirtyMute};
  // Without keep the page's own functions and bindings start afresh. Static functions and the data
  // store are not emptied here, and with keep the new code is added to what is there.
  if (!keep) {
    ++FScriptRun;
    freeJsFunctions();
    std::lock_guard<std::recursive_mutex> g(FBindDirtyLock);
    FBindComputed.clear();
    FBindWatch.clear();
  }
  std::string source = text;
  // A header is recognised only at the start of a statement, so one glued to the preceding closing
  // brace is moved to a line of its own.
  asciiReplaceAllIgnoreCase(source, "}function", "}\r\nfunction");
  const std::vector<std::string> lines = splitCrLf(source);

  std::string statement;
  PTFunction current = nullptr;
  TJsFunctionList* owner = nullptr;
  bool inFunction = false;
  int32_t depth = 0;
  const auto& engine = PageEngineHooks().engine;
  for (size_t line = 0; line < lines.size(); ++line) {
    // Finished pairs of backquotes have already become double quotes, so a backquote still in the
    // statement means that the text it opened goes on in this line.
    statement += cleanLine(lines[line], statement.find('`') != std::string::npos);
    statement = normalizeStatementOpeners(std::move(statement));
    if (const size_t quotes = size_t(std::count(statement.begin(), statement.end(), '`')); quotes > 0) {
      // With three backquotes the first two are changed and the third stays as the mark of an open
      // text. The statement then grows line by line, whatever it ends with, until the partner
      // arrives.
      backquotesToQuotes(statement, quotes - quotes % 2);
      if (quotes % 2 == 1) continue;
    }
    if (statement.empty()) continue;
    // A statement ends at ";", "{" or "}"; otherwise the next line is joined on, so "a = 1 +" and
    // "2;" become one. A bare case label has none of these endings and must be let through here,
    // or it would swallow the line after it.
    if (!isBareCaseLabel(statement)) {
      const char last = statement.back();
      if (last != ';' && last != '{' && last != '}') continue;
    }
    if (statement.starts_with("function ") || statement.starts_with("static function ")) {
      compileHeader(statement, inFunction, depth, current, owner);
    } else if (statement.starts_with("data:")) {
      // The head lengths 6, 10 and 7 are those of "data:{", "computed:{" and "watch:{". readBlock
      // moves the loop's index to the closing line, so the block's lines are not compiled again.
      FJsDataStore.varCodeParse(blockBody(readBlock(lines, line), 6));
    } else if (statement.starts_with("computed:")) {
      const std::string body = blockBody(readBlock(lines, line), 10);
      if (engine.parseBindComputedBlock) engine.parseBindComputedBlock(*this, body);
    } else if (statement.starts_with("watch:")) {
      const std::string body = blockBody(readBlock(lines, line), 7);
      if (engine.parseBindWatchBlock) engine.parseBindWatchBlock(*this, body);
    } else if (statement.starts_with("var ") && !inFunction) {
      // Outside a function a "var" declares page data; inside one it falls through to the next
      // branch and becomes a body line.
      FJsDataStore.varCodeParse(statement);
    } else if (current) {
      // owner is set together with current in compileHeader, so it is not null here.
      addBodyLine(current, *owner, std::move(statement), depth, inFunction);
    }
    statement.clear();
  }
  // Runs after the last statement, when the data and functions that the text defines are in place.
  if (engine.recomputeBindComputed) engine.recomputeBindComputed(*this, true);
  drainRetired();
}

// Starts a function and hands back the state that the following body lines need. For "function
// Add(a, b=2){" the key is made from the text before "(", the parameters are "a" and "b" with
// default "2", and depth becomes 1.
void TWebHtml::compileHeader(const std::string& header, bool& inFunction, int32_t& depth, PTFunction& current,
                             TJsFunctionList*& owner) {
  const bool isStatic = header.starts_with("static ");
  const std::string statement = isStatic ? header.substr(7) : header;
  inFunction = true;
  std::string name = jsFunctionKey(utf8Copy(statement, 9));
  name = jsFunctionKey(name.substr(0, name.find('(')));

  // The list and its retired records must be chosen as a pair: static ones wait for the static run
  // count, the page's own for FRunCount.
  TJsFunctionList& list = isStatic ? staticJsFunctions() : Fjsfunction;
  TRetiredRecords& retired = isStatic ? staticJsRetired() : FRetired;
  const bool js2 = !isStatic;
  PTJSCode headerLine = g_cPool.FPoolJSCode.getOnePointer();
  headerLine->codeclassify = jsLineKind(statement, js2);
  headerLine->text = statement;
  bool existed = false;
  PTFunction f = list.findOrAdd(name, existed);
  {
    TVekGuard g(list.items);
    // The old body is retired, not returned to the pool, because a run may still be stepping
    // through its lines. The record f itself is reused, so pointers to it stay good.
    if (existed) retireFunctionBody(*f, retired);
    f->name = name;
    f->js2 = js2;
    f->list.Add(headerLine);
  }
  if (existed) {
    // A redefinition must not add its parameters to those of the earlier header.
    f->inparamVal.Clear();
    f->params.clear();
  }

  const size_t open = statement.find('(');
  const size_t close = open == std::string::npos ? std::string::npos : statement.find(')', open);
  if (close != std::string::npos) {
    const std::string params = statement.substr(open + 1, close - open - 1);
    size_t start = 0;
    for (;;) {
      const size_t comma = params.find(',', start);
      const std::string_view part =
          TrimBlanks(std::string_view(params).substr(start, comma == std::string::npos ? std::string::npos
                                                                                       : comma - start));
      if (!part.empty()) {
        const size_t eq = part.find('=');
        TKeyValue param;
        param.key = utf8LowerCase(TrimBlanks(part.substr(0, eq)));
        if (eq != std::string_view::npos) param.value = std::string(TrimBlanks(part.substr(eq + 1)));
        f->inparamVal.Add(param);
        if (TJsValue* vars = scriptFrameVars(f)) vars->setStringValue(param.key, param.value);
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Counting starts after the parameter list, so braces in the name or parameters do not shift the
  // depth.
  depth = 0;
  const size_t afterParams = statement.find(')');
  if (afterParams != std::string::npos)
    for (size_t i = afterParams + 1; i < statement.size(); ++i) {
      if (statement[i] == '{') ++depth;
      else if (statement[i] == '}') --depth;
    }
  current = f;
  owner = &list;
}

void TWebHtml::addBodyLine(PTFunction function, TJsFunctionList& owner, std::string statement, int32_t& depth,
                           bool& inFunction) {
  // The rewriting comes first, so that the line's kind and the brace count are both taken from the
  // text that is stored.
  if (function->js2) statement = jsRewriteSugar(statement);
  addCodeLine(function, owner, statement);
  for (char c : statement) {
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth < 1) {
      inFunction = false;
    }
  }
}

void TWebHtml::addCodeLine(PTFunction function, TJsFunctionList& owner, const std::string& line) {
  if (!function) return;
  std::string label, rest;
  // "case 1: x=1;" is stored as two lines, the label and the statement, and a further label in the
  // rest is split in turn. A rest that opens with "{" stays with its label.
  if (splitCaseLabel(line, label, rest) && !rest.empty() && rest[0] != '{') {
    addCodeLine(function, owner, label);
    addCodeLine(function, owner, rest);
    return;
  }
  PTJSCode code = g_cPool.FPoolJSCode.getOnePointer();
  code->codeclassify = jsLineKind(line, function->js2);
  code->text = line;
  TVekGuard g(owner.items);
  function->list.Add(code);
}

// ---- compileCss ----

void TWebHtml::compileCss(const std::string& text) {
  std::lock_guard<std::recursive_mutex> compiling(jsCompileLock());
  const std::vector<std::string> lines = splitCrLf(text);
  // The new classes are collected aside, so readers see the old set until the exchange at the end,
  // and the list's lock is held only for that.
  std::vector<PTCssClass> classes;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view head = TrimBlanks(lines[i]);
    if (head.empty() || head[0] != '.') continue;
    const std::string_view after = head.substr(1);
    const size_t brace = after.find('{');
    PTCssClass c = g_cPool.FPoolCssClass.getOnePointer();
    c->name = trimLower(brace == std::string_view::npos ? std::string_view() : after.substr(0, brace));
    size_t entry = i + 1;
    // Only a line that is exactly "}" closes the class; without one it runs to the end of the
    // text.
    for (; entry < lines.size() && lines[entry] != "}"; ++entry) {
      const std::string& line = lines[entry];
      const size_t colon = line.find(':');
      PTStyle style = g_cPool.FPoolStyle.getOnePointer();
      // The first colon divides the entry, so a value may hold colons itself. The key is
      // lowercased and the value keeps its case; a line without a colon gives an empty key and the
      // whole line as value.
      style->key = trimLower(colon == std::string::npos ? std::string_view() : std::string_view(line).substr(0, colon));
      std::string_view value = TrimBlanks(colon == std::string::npos ? std::string_view(line)
                                                                     : std::string_view(line).substr(colon + 1));
      if (!value.empty() && value.back() == ';') value = TrimBlanks(value.substr(0, value.size() - 1));
      style->code_value = std::string(value);
      c->List.Add(style);
    }
    classes.push_back(c);
    i = entry;  // the closing line, or the end
  }
  // Readers of the classes take the list's lock; the old records leave under it.
  TVekGuard g(FCssClass.FArray);
  for (PTCssClass old : FCssClass.values()) g_cPool.FPoolCssClass.returnOnePointer(old);
  FCssClass.SetCount(0);
  for (PTCssClass c : classes) FCssClass.Add(c);
}

// ---- look-ups ----

PTFunction TWebHtml::getOneFunction(const std::string& funname) {
  const std::string key = jsLookupKey(funname);
  if (key.empty()) return nullptr;
  // The page's own function hides a static one of the same name.
  if (PTFunction f = Fjsfunction.find(key)) return f;
  return staticJsFunctions().find(key);
}

// Static names come first, and a name defined in both lists appears twice.
std::vector<std::string> TWebHtml::getJsFunctionArray(bool haveStatic) {
  std::vector<std::string> names = haveStatic ? staticJsFunctions().names() : std::vector<std::string>();
  for (std::string& name : Fjsfunction.names()) names.push_back(std::move(name));
  return names;
}

void TWebHtml::AddPlusCodeToWeb() {
  const auto& store = PageEngineHooks().userCode.userJsCode;
  TUserJsCode* units = store ? store() : nullptr;
  if (!units) return;
  std::string text;
  for (const std::string& key : units->getKeyList()) {
    // A function already found, the page's own or static, wins over the stored unit of that name.
    if (getOneFunction(key)) continue;
    const std::string code = units->getOneCodeUnitCode(key);
    if (code.empty()) continue;
    text += "\r\nfunction " + key + "(){\r\n" + code + "}";
  }
  // keep is true so that the page's functions survive. The call is made even with no text, and
  // then still recomputes the computed bindings.
  compileScript(text, true);
}

void TWebHtml::freeJsFunctions() {
  // Taken out of the list at once, so look-ups miss them, while the records wait in FRetired until
  // no run is left.
  FRetired.retireFunctions(Fjsfunction.takeAll());
  drainRetired();
}

void TWebHtml::drainRetired() {
  FRetired.drainIfIdle(FRunCount);
  staticJsRetired().drainIfIdle(staticJsRunCount());
}

size_t TWebHtml::retiredCount() { return FRetired.count(); }

// ---- control-block stacks ----

TPageRunState& TWebHtml::runState() {
  // The usual case needs no lock. If another page's frame is innermost, the map below gives the
  // same record for this thread.
  if (!t_runFrames.empty() && t_runFrames.back().page == this) return *t_runFrames.back().state;
  std::lock_guard<std::mutex> g(FRunStatesLock);
  std::unique_ptr<TPageRunState>& state = FRunStates[std::this_thread::get_id()];
  if (!state) state = std::make_unique<TPageRunState>();
  return *state;
}

void TWebHtml::pushCtrlKind(uint8_t kind) { runState().FCtrlKind.push_back(kind); }

void TWebHtml::popCtrlKind() {
  TPageRunState& s = runState();
  if (!s.FCtrlKind.empty()) s.FCtrlKind.pop_back();
}

bool TWebHtml::innermostIsSwitch() {
  const TPageRunState& s = runState();
  // Entries below FCtrlBase belong to the calling frames: with base 3 and size 3 the current
  // function has no open block, and a caller's switch must not count.
  return int32_t(s.FCtrlKind.size()) > s.FCtrlBase && s.FCtrlKind.back() == 2;
}

// The three outputs are to be handed back unchanged to leaveCtrlFrame, in reverse order of entry
// when frames nest.
void TWebHtml::enterCtrlFrame(int32_t& savedBase, int32_t& savedBreak, int32_t& depth) {
  TPageRunState& s = runState();
  savedBase = s.FCtrlBase;
  savedBreak = s.FCtrlBreak;
  depth = int32_t(s.FCtrlKind.size());
  s.FCtrlBase = depth;
  s.FCtrlBreak = -1;
  s.FScriptThrew = false;
  s.FScriptThrow.clear();
  enterRun();
  t_runFrames.push_back({this, &s});
}

void TWebHtml::leaveCtrlFrame(int32_t savedBase, int32_t savedBreak, int32_t depth) {
  TPageRunState& s = runState();
  // Drops blocks that an early exit left open: entered at 2 and now at 5, the stack goes back to
  // 2. The throw flag and text are left alone, so the caller can still read them.
  if (depth >= 0 && size_t(depth) < s.FCtrlKind.size()) s.FCtrlKind.resize(size_t(depth));
  s.FCtrlBase = savedBase;
  s.FCtrlBreak = savedBreak;
  if (!t_runFrames.empty() && t_runFrames.back().page == this) t_runFrames.pop_back();
  leaveRun();
}

// Both counts rise, since a page's run may also be inside static functions.
void TWebHtml::enterRun() {
  ++FRunCount;
  ++staticJsRunCount();
}

void TWebHtml::leaveRun() {
  // The last run to leave frees what was retired during the runs; until then the records must
  // stay.
  if (--FRunCount == 0) FRetired.drainIfIdle(FRunCount);
  if (--staticJsRunCount() == 0) staticJsRetired().drainIfIdle(staticJsRunCount());
}

// Holds off the draining for a scope without opening a control frame. The page is kept by
// reference and must outlive the pin.
TWebHtml::TRunPin::TRunPin(TWebHtml& page) : FPage(page) { FPage.enterRun(); }
TWebHtml::TRunPin::~TRunPin() { FPage.leaveRun(); }
