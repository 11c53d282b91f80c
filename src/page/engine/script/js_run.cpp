#include "page/engine/script/js_run.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "page/engine/engine_hooks.h"
#include "page/engine/script/js_vars.h"
#include "page/engine/script_compile.h"
#include "page/engine/web_html.h"
#include "page/model/js_frames.h"
#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "script/js_call.h"
#include "script/js_eval.h"
#include "script/js_eval_forms.h"
#include "script/js_statement.h"
#include "script/js_value_text.h"
#include "script/js_value_plain.h"
#include "script/script_text.h"

namespace {
constexpr const char* kParseChannel = "脚本解析告警";

// What a compound header's body looks like, read once per compiled list. Indexes are
// absolute positions in the function's list; -1 is "none".
// A condition "a < b" whose sides are number expressions (see fastForm), kept parsed.
struct TFastCond {
  std::unique_ptr<TJs2Cond> form;
  const TJs2Expr* left = nullptr;
  const TJs2Expr* right = nullptr;
  std::string op;
};
using PFastCond = std::unique_ptr<TFastCond>;
using PFastExpr = std::unique_ptr<TJs2Expr>;

struct TIfBranch {
  int32_t at;        // the header or else line that opens the branch
  std::string cond;  // empty for "else"
  PFastCond fast;
};
struct TTryPart {
  int32_t at;
  uint8_t kind;  // 1 catch, 2 finally
  std::string var;
};
struct THeaderPlan {
  int32_t close = -1;
  std::string counter;               // js2 for: the counter's name, lower-cased
  bool counterPlain = false;         // a name the counter's write may take in place
  std::vector<TIfBranch> branches;  // if chains
  std::vector<int32_t> labels;      // switch: case lines at depth 0 of the body
  std::vector<TTryPart> parts;      // try
  PFastCond fastCond;               // for, while, do
  PFastExpr fastSubject;            // switch
  std::vector<PFastExpr> fastLabels;  // per label; null for default and other labels
  std::string subject;                // switch: the text in its parentheses
  std::vector<std::string> labelValues;  // per label: its value text
  std::vector<uint8_t> labelDefault;     // per label: the default label
};

struct TJsRunPlan {
  std::vector<PTJSCode> lines;
  std::vector<int32_t> span;  // jsBraceSpan of each line
  std::unordered_map<int32_t, THeaderPlan> headers;
  // Assignment lines read once, so a loop round does not re-split their text.
  std::vector<int32_t> assignAt;  // per line: index into assigns, -1 none
  std::vector<TJsAssignPlan> assigns;
  // Per assignment: its right side when the fast path may take it, and the value kind it records.
  std::vector<PFastExpr> fastAssigns;
  std::vector<uint8_t> assignKinds;
  // Per assignment: its right side as a one-step store key (lower-cased), when it is one
  // (see oneStepFind); else empty.
  std::vector<std::string> rightKeys;
  const THeaderPlan* header(int32_t at) const {
    const auto it = headers.find(at);
    return it == headers.end() ? nullptr : &it->second;
  }
};

std::string loopName(std::string_view clause) {
  return asciiLowerCase(TrimBlanks(clause.substr(0, clause.find('='))));
}

std::string lowerTrim(std::string_view text) { return asciiLowerCase(TrimBlanks(text)); }
bool beginsLower(std::string_view text, std::string_view prefix) { return lowerTrim(text).rfind(prefix, 0) == 0; }

// The line's opening up to its first "(" or "{", lower-cased and without blanks: "} else {"
// reads "}else{", "} else if (" reads "}elseif(" and "} catch (e) {" reads "}catch(". Written
// with blanks, such a line was taken for a body line, so the next part's body ran inside the
// part before it.
std::string partHead(std::string_view text) {
  const std::string l = lowerTrim(text);
  std::string head;
  for (const char c : l) {
    if (c != ' ' && c != '\t') head += c;
    if (c == '(' || c == '{') break;
  }
  return head;
}

bool isElseLine(std::string_view text) {
  const std::string head = partHead(text);
  return head == "}elseif(" || head == "}else{";
}

int32_t plainClose(const TJsRunPlan& p, int32_t h) {
  int32_t depth = p.span[size_t(h)];
  for (int32_t i = h + 1; i < int32_t(p.lines.size()); ++i) {
    if (depth + p.span[size_t(i)] <= 0) return i;
    depth += p.span[size_t(i)];
  }
  return -1;
}

// Counts every brace character, quotes not considered: the legacy for's own reading.
int32_t legacyForClose(const TJsRunPlan& p, int32_t h) {
  int32_t depth = 1;
  for (int32_t i = h + 1; i < int32_t(p.lines.size()); ++i) {
    for (const char c : p.lines[size_t(i)]->text) {
      if (c == '{') ++depth;
      else if (c == '}') --depth;
    }
    if (depth < 1) return i;
  }
  return -1;
}

// The closing line of a chain whose part lines (else, catch, finally) stand at depth 1 and
// leave the depth as it is; part(i, text) takes such a line when it answers true.
template <typename Part>
int32_t scanChain(const TJsRunPlan& p, int32_t h, Part part) {
  int32_t depth = p.span[size_t(h)];
  for (int32_t i = h + 1; i < int32_t(p.lines.size()); ++i) {
    if (depth == 1 && part(i, p.lines[size_t(i)]->text)) continue;
    if (depth + p.span[size_t(i)] <= 0) return i;
    depth += p.span[size_t(i)];
  }
  return -1;
}

// ---- statements over numbers ----
// While the variable log is off, a js2 statement whose operands are all numbers held as
// plain texts is worked out in one hold of the store lock, without the general path's
// repeated page, frame and name look-ups. Whatever else it meets (a missing name, a text, an
// object, a target in the page data) sends the whole statement down the general path, which
// then does everything itself: the reads taken so far change nothing.

// A plain name whose reads write no diagnostic line.
bool fastName(std::string_view n) {
  if (n.empty() || asciiSameText(n, "e")) return false;
  if (n.size() >= 8 && asciiSameText(n.substr(0, 8), "bookjson")) return false;
  for (const char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
      return false;
  return true;
}

// A one-step operand text that is no plain name ("i % 3": an operator the splitting does
// not know). The general road asks both stores for it and, missing, takes the text itself;
// nothing it reads writes a diagnostic line.
bool looseName(std::string_view n) {
  if (n.empty() || fastName(n) || asciiSameText(n, "e")) return false;
  if (n.size() >= 8 && asciiSameText(n.substr(0, 8), "bookjson")) return false;
  for (const char c : n) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u < 32 || c == '.' || c == '[' || c == '(' || c == ')' || c == '"' || c == '\'' || c == '{' ||
        c == '}' || c == ']')
      return false;
  }
  return true;
}

bool fastEligible(const TJs2Expr& e) {
  if (e.kind != TJs2Expr::arithmetic || e.operands.empty()) return false;
  for (const TJsOperand& o : e.operands) {
    if (o.kind != TJsOperand::literal && (o.kind != TJsOperand::variable || !(fastName(o.text) || looseName(o.text))))
      return false;
  }
  return true;
}

// The key a store's one-step lookup compares a name with: ASCII, neither "." nor "[", not
// blank; empty when the name is no such one.
std::string oneStepKey(std::string_view name) {
  bool any = false;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || c == '.' || c == '[') return {};
    if (u > 32) any = true;
  }
  return any ? asciiLowerCase(TrimBlanks(name)) : std::string();
}

PFastExpr fastForm(bool js2, std::string_view text) {
  if (!js2) return nullptr;
  PFastExpr e = jsParseJs2Expr(text);
  return e && fastEligible(*e) ? std::move(e) : nullptr;
}

PFastCond fastCondOf(bool js2, std::string_view text) {
  if (!js2) return nullptr;
  auto c = std::make_unique<TFastCond>();
  c->form = jsParseJs2Cond(text);
  if (!c->form || c->form->group != 0 || c->form->alternatives.size() != 1 || c->form->alternatives[0].size() != 1)
    return nullptr;
  const TJs2Term& t = c->form->alternatives[0][0];
  if (t.kind != TJs2Term::compare) return nullptr;
  c->left = &t.left.form();
  c->right = &t.right.form();
  if (!fastEligible(*c->left) || !fastEligible(*c->right)) return nullptr;
  c->op = std::string(t.op);
  return c;
}

THeaderPlan planIf(const TJsRunPlan& p, int32_t h, bool js2) {
  THeaderPlan r;
  r.branches.push_back({h, jsParenContent(p.lines[size_t(h)]->text), nullptr});
  r.close = scanChain(p, h, [&](int32_t i, const std::string& text) {
    if (!isElseLine(text)) return false;
    r.branches.push_back({i, partHead(text) == "}else{" ? std::string() : jsParenContent(text), nullptr});
    return true;
  });
  for (TIfBranch& b : r.branches)
    if (!b.cond.empty()) b.fast = fastCondOf(js2, b.cond);
  return r;
}

THeaderPlan planTry(const TJsRunPlan& p, int32_t h) {
  THeaderPlan r;
  r.close = scanChain(p, h, [&](int32_t i, const std::string& text) {
    const std::string head = partHead(text);
    if (head == "}catch(" || head == "}catch{") {
      r.parts.push_back({i, 1, head == "}catch{" ? std::string() : std::string(TrimBlanks(jsParenContent(text)))});
      return true;
    }
    if (head != "}finally{") return false;
    r.parts.push_back({i, 2, {}});
    return true;
  });
  return r;
}

std::shared_ptr<const TJsRunPlan> makePlan(PTFunction fun) {
  auto plan = std::make_shared<TJsRunPlan>();
  {
    TVekGuard g(fun->list);
    plan->lines = fun->list.values();
  }
  const int32_t n = int32_t(plan->lines.size());
  plan->span.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    size_t first = 0;
    plan->span[size_t(i)] = plan->lines[size_t(i)] ? jsBraceSpan(plan->lines[size_t(i)]->text, first) : 0;
  }
  plan->assignAt.assign(size_t(n), -1);
  const bool js2 = fun->js2;
  for (int32_t h = 0; h < n; ++h) {
    const PTJSCode c = plan->lines[size_t(h)];
    if (!c) continue;
    switch (c->codeclassify) {
      case cc_assigned:
        plan->assignAt[size_t(h)] = int32_t(plan->assigns.size());
        plan->assigns.push_back(jsPlanAssign(c->text));
        {
          const TJsAssignPlan& a = plan->assigns.back();
          const bool simple = a.valid && a.targetPlain && !a.jsonParse && !a.jsonLiteral && fastName(a.target);
          plan->fastAssigns.push_back(simple ? fastForm(js2, a.right) : nullptr);
          plan->assignKinds.push_back(uint8_t(jsLiteralKind(a.right)));
          plan->rightKeys.push_back(oneStepKey(a.right));
        }
        break;
      case cc_if: plan->headers[h] = planIf(*plan, h, js2); break;
      case cc_try: plan->headers[h] = planTry(*plan, h); break;
      case cc_for: {
        THeaderPlan r;
        r.close = fun->js2 ? plainClose(*plan, h) : legacyForClose(*plan, h);
        if (js2) {
          const std::vector<std::string> clauses = jsSplitTopLevel(jsParenContent(c->text), ";");
          if (clauses.size() == 3) {
            r.fastCond = fastCondOf(js2, TrimBlanks(clauses[1]));
            r.counter = loopName(clauses[0]);
            r.counterPlain = jsPlainMemberKey(r.counter);
          }
        }
        plan->headers[h] = std::move(r);
        break;
      }
      case cc_while:
      case cc_do: {
        THeaderPlan& r = plan->headers[h];
        r.close = plainClose(*plan, h);
        if (c->codeclassify == cc_while) r.fastCond = fastCondOf(js2, jsParenContent(c->text));
        else if (r.close >= 0 && plan->lines[size_t(r.close)])
          r.fastCond = fastCondOf(js2, jsParenContent(plan->lines[size_t(r.close)]->text));
        break;
      }
      case cc_switch: {
        THeaderPlan r;
        r.close = plainClose(*plan, h);
        const int32_t end = r.close < 0 ? n : r.close;
        int32_t depth = 0;
        for (int32_t i = h + 1; i < end; ++i) {
          if (depth == 0 && plan->lines[size_t(i)] && plan->lines[size_t(i)]->codeclassify == cc_case) {
            r.labels.push_back(i);
            const std::string& text = plan->lines[size_t(i)]->text;
            const bool isDefault = isDefaultLabel(text);
            r.labelDefault.push_back(isDefault);
            r.labelValues.push_back(isDefault ? std::string() : caseLabelValue(text));
            r.fastLabels.push_back(isDefault ? nullptr : fastForm(js2, r.labelValues.back()));
          }
          depth += plan->span[size_t(i)];
        }
        r.subject = jsParenContent(c->text);
        r.fastSubject = fastForm(js2, r.subject);
        plan->headers[h] = std::move(r);
        break;
      }
      default: break;
    }
  }
  return plan;
}

std::shared_ptr<const TJsRunPlan> runPlanOf(PTFunction fun) {
  int32_t count = 0;
  {
    TVekGuard g(fun->list);
    count = fun->list.Count();
  }
  std::lock_guard<std::mutex> g(fun->runPlanLock);
  auto plan = std::static_pointer_cast<const TJsRunPlan>(fun->runPlan);
  if (!plan || int32_t(plan->lines.size()) != count) {
    plan = makePlan(fun);
    fun->runPlan = plan;
  }
  return plan;
}

// ---- the runner ----

struct TFastStores {
  std::shared_ptr<TScriptPage> page;  // held as the general path holds it
  TJsValue* frame = nullptr;
  TJsValue* data = nullptr;
};

// A frame lookup kept for the rest of a fast stretch. Only this thread's statements change
// its own frame's names, and any statement other than a fast one ends the stretch, so a
// name found (or missing) stays so; the generation guards against a node given back.
struct TFrameSlot {
  const std::string* name = nullptr;  // the plan's text, whose address is the key
  PTJsValueUnit node = nullptr;       // null: not in the frame
  uint32_t generation = 0;
  uint32_t stretch = 0;  // valid while it equals the run's
};
constexpr size_t kFrameSlots = 64;  // direct-mapped by the name's address

size_t slotOf(const std::string* name) {
  const auto a = reinterpret_cast<uintptr_t>(name);
  return ((a >> 5) ^ (a >> 11)) & (kFrameSlots - 1);
}
constexpr uint32_t kRoundsPerHold = 16;

struct TRun {
  TWebHtml& page;
  PTFunction fun;
  const TJsRunPlan& plan;
  TPageRunState& st;
  bool fast = false;                // js2, and the page's variables are read and written by this engine
  std::vector<std::string> values;  // scratch for the fast path
  bool opened = false;              // `held` is valid until a general statement runs
  bool holding = false;             // the store lock is held for `held` (see fastHold)
  uint32_t heldRounds = 0;          // loop rounds ended in the current hold
  TFastStores held;
  std::vector<TJsChainOperand> chain;  // scratch for the fast path
  std::string text, left, right;       // scratch for the fast path
  // Kept while `opened`, and only for a frame of this thread's own: a function's params,
  // used when no frame was pushed, are shared between threads.
  bool slotsOn = false;
  uint32_t stretch = 1;
  // On the heap, made when first needed: a run's record lies on the stack of every nested call.
  std::unique_ptr<TFrameSlot[]> frameSlots;
};

void endStretch(TRun& r) {
  if (++r.stretch != 0) return;
  if (r.frameSlots) std::fill_n(r.frameSlots.get(), kFrameSlots, TFrameSlot{});
  r.stretch = 1;
}

bool openFast(TRun& r, TFastStores& s) {
  if (!r.fast || !scriptVarLogQuiet()) return false;
  s.page = scriptCurHtml();
  if (s.page.get() != static_cast<TScriptPage*>(&r.page)) return false;
  s.frame = currentFrameVars(r.fun);
  s.data = r.page.FJsData();
  r.slotsOn = s.frame != nullptr && s.frame != &r.fun->params;
  if (r.slotsOn && !r.frameSlots) r.frameSlots = std::make_unique<TFrameSlot[]>(kFrameSlots);
  endStretch(r);
  return s.data != nullptr;
}

// Consecutive fast statements (a loop round's counter, condition and body) share one hold
// of the store lock. It is let go before anything else runs, since hooks may run there and
// none may run under the lock, and every few loop rounds so other threads get in (a lock
// taken and given back every round cost as much as the round's arithmetic).
// The stores found stay valid from round to round until something else runs.
TFastStores* fastHold(TRun& r) {
  if (r.holding) return &r.held;
  if (!r.opened) {
    if (!openFast(r, r.held)) {
      r.held = {};
      return nullptr;
    }
    r.opened = true;
  }
  scriptStoreLock();
  r.holding = true;
  r.heldRounds = 0;
  return &r.held;
}

void pauseHold(TRun& r) {
  if (!r.holding) return;
  r.holding = false;
  scriptStoreUnlock();
}

// Between two loop rounds.
void roundDone(TRun& r) {
  if (r.holding && ++r.heldRounds >= kRoundsPerHold) pauseHold(r);
}

void letGo(TRun& r) {
  pauseHold(r);
  if (!r.opened) return;
  r.opened = false;
  r.held = {};
  r.slotsOn = false;
  endStretch(r);
}

// `name` as the frame has it. Under the store lock.
PTJsValueUnit frameFind(TRun& r, const TFastStores& s, const std::string& name) {
  if (s.frame == nullptr) return nullptr;
  if (!r.slotsOn) return s.frame->getPTJsValueUnit(name, nullptr, false, false);
  TFrameSlot& f = r.frameSlots[slotOf(&name)];
  if (f.stretch == r.stretch && f.name == &name &&
      (f.node == nullptr || (f.node->generation == f.generation && !f.node->inPool)))
    return f.node;
  const PTJsValueUnit n = s.frame->getPTJsValueUnit(name, nullptr, false, false);
  f = {&name, n, n != nullptr ? n->generation : 0, r.stretch};
  return n;
}

// a == b for the short texts of names and numbers, without a call per comparison.
bool sameShortText(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// TJsValueUnit::knownNumber, read on every operand of a loop's arithmetic.
bool keptNumber(const TJsValueUnit& n, double& out) {
  if (n.numText.empty() || !sameShortText(n.numText, n.Value)) return false;
  out = n.num;
  return true;
}

// The member the store's lookup finds for a one-step name whose key is `key`, minus the
// lookup's sampling step, which a quiet variable log leaves out.
PTJsValueUnit oneStepFind(const TJsValue& store, const std::string& key) {
  if (!isValidJsValueUnit(store.FRoot)) return nullptr;
  for (PTJsValueUnit c : store.FRoot->data)
    if (sameShortText(c->key, key)) return c;
  return nullptr;
}

// Frame first, then page data, as a variable operand is read. Page data is shared with
// other threads, which may change it between two rounds: it is looked up every time.
PTJsValueUnit fastFind(TRun& r, const TFastStores& s, const std::string& name) {
  if (PTJsValueUnit n = frameFind(r, s, name)) return n;
  return s.data->getPTJsValueUnit(name, nullptr, false, false);
}

struct TFastNumber {
  double value = 0;
  bool known = false;
  bool textLeft = false;  // `out` was not written: the value is the whole number's own text
  void set(double v) {
    value = v;
    known = true;
  }
};

// a + b or a - b of two kept numbers whose result is a whole number below 1E15, as
// jsCalcChainOf works it out (no rounding applies; the text is the integer's own),
// without its general steps.
bool wholeSum(const std::vector<TJsChainOperand>& chain, const std::vector<TJsOperand>& operands, double& out) {
  if (chain.size() != 2 || !chain[0].known || !chain[1].known) return false;
  const char op = operands[0].op;
  if (op != '+' && op != '-') return false;
  const double v = op == '+' ? chain[0].number + chain[1].number : chain[0].number - chain[1].number;
  if (!(std::fabs(v) < 1e15) || std::trunc(v) != v) return false;
  out = v == 0 ? 0.0 : v;
  return true;
}

// The text of a whole number below 1E15.
std::string_view wholeText(double v, char (&buf)[24]) {
  return {buf, size_t(std::to_chars(buf, buf + sizeof buf, int64_t(v)).ptr - buf)};
}

// What a caller of fastValue needs: always the text; or, where the number is known, the
// number alone (`textLeft`), for a sum of two numbers or for any value.
enum class TWant : uint8_t { text, sumNumber, anyNumber };

// The expression's value as the evaluator gives it, under the store lock; false when a
// plainly named operand is missing, an operand is no plain value or a value handle, or when
// the operator error is due.
// `number` gets the value's number when it is known without reading the text (a whole
// number kept by the variable read or computed here).
bool fastValue(TRun& r, const TFastStores& s, const TJs2Expr& e, std::string& out, TFastNumber& number,
               TWant want = TWant::text) {
  number = {};
  // Texts are looked at where they lie (the nodes do not change under the lock); only
  // cleaned ones are made, in `values`, reserved so that views into it stay put.
  std::vector<std::string>& values = r.values;
  std::vector<TJsChainOperand>& chain = r.chain;
  values.clear();
  values.reserve(e.operands.size());
  chain.clear();
  bool allNumeric = true;
  for (const TJsOperand& o : e.operands) {
    TJsChainOperand& v = chain.emplace_back();
    if (o.kind == TJsOperand::literal) {
      v.text = o.detail;
      if (o.plainWhole) {
        v.number = o.number;
        v.known = true;
        continue;
      }
    } else {
      PTJsValueUnit n = fastFind(r, s, o.text);
      if (n == nullptr && looseName(o.text)) {
        v.text = o.text;
      } else if (n == nullptr || n->model != jvm_plain) {
        return false;
      } else {
        // A number text comes out of the cleaning and unquoting as it went in.
        if (keptNumber(*n, v.number)) {
          v.text = n->Value;
          v.known = true;
          continue;
        }
        if (isFloatText(n->Value)) {
          v.text = n->Value;
          continue;
        }
        v.text = values.emplace_back(jsUnquote(jsCleanVarValue(o.text, n->Value, n->Value, false)));
      }
    }
    if (isFloatText(v.text)) continue;  // a number is never a handle
    if (isScriptHandleText(v.text)) return false;
    allNumeric = false;
  }
  double sum = 0;
  if (chain.size() == 1) {
    if (chain[0].known) {
      number.set(chain[0].number);
      // Not the number's own text necessarily ("1.50"): only a caller that needs no text
      // may leave it.
      if (want == TWant::anyNumber) {
        number.textLeft = true;
        return true;
      }
    }
    out.assign(chain[0].text);
  } else if (allNumeric && wholeSum(chain, e.operands, sum)) {
    number.set(sum);
    if (want != TWant::text) {
      number.textLeft = true;
      return true;
    }
    char buf[24];
    out.assign(wholeText(sum, buf));
  } else if (allNumeric) {
    double whole = std::numeric_limits<double>::quiet_NaN();
    out = jsCalcChainOf(chain, e.operands, &whole);
    if (!std::isnan(whole)) number.set(whole);
  } else if (e.allPlus) {
    out.clear();
    for (const TJsChainOperand& v : chain) out += v.text;
  } else {
    return false;
  }
  return true;
}

bool fastValue(TRun& r, const TFastStores& s, const TJs2Expr& e, std::string& out) {
  TFastNumber unused;
  return fastValue(r, s, e, out, unused);
}

// A local plain target only: a page-data target's write marks its bindings on the general path.
bool fastAssign(TRun& r, size_t a) {
  const TJs2Expr* e = r.plan.fastAssigns[a].get();
  if (e == nullptr) return false;
  const TFastStores* s = fastHold(r);
  if (s == nullptr || s->frame == nullptr) return false;
  const TJsAssignPlan& p = r.plan.assigns[a];
  PTJsValueUnit target = frameFind(r, *s, p.target);
  if (target == nullptr || target->model != jvm_plain) return false;
  // The whole right side is read as a name first: a page-data key may be any text.
  const std::string& key = r.plan.rightKeys[a];
  if (key.empty() ? fastFind(r, *s, p.right) != nullptr
                  : frameFind(r, *s, p.right) != nullptr || oneStepFind(*s->data, key) != nullptr)
    return false;
  std::string& value = r.text;
  TFastNumber number;
  if (!fastValue(r, *s, *e, value, number, TWant::sumNumber)) return false;
  if (number.textLeft) {
    char buf[24];
    target->Value.assign(wholeText(number.value, buf));
  } else {
    // JSON texts become objects and handles their nodes on the general path.
    if (!number.known && (isJsonText(value) || isScriptHandleText(value))) return false;
    target->Value.assign(value);
  }
  if (number.known) target->keepNumber(number.value);
  target->kind = r.plan.assignKinds[a];
  return true;
}

std::string valueOf(TRun& r, const TJs2Expr* fast, std::string_view text) {
  if (fast != nullptr) {
    // A lone literal (a case label) reads no store: it only needs a current page, as the
    // evaluator does.
    if (fast->operands.size() == 1 && fast->operands[0].kind == TJsOperand::literal &&
        !isScriptHandleText(fast->operands[0].detail) && (r.holding || scriptCurHtml() != nullptr))
      return fast->operands[0].detail;
    std::string out;
    if (const TFastStores* s = fastHold(r))
      if (fastValue(r, *s, *fast, out)) return out;
  }
  letGo(r);
  return jsEvalExpression(r.fun, text, false);
}

const TFastCond* fastCondAt(const TRun& r, int32_t h) {
  const THeaderPlan* hp = r.plan.header(h);
  return hp != nullptr ? hp->fastCond.get() : nullptr;
}

// The condition read on the fast path; false when it has to go the general way. A known
// number is its text's number, which is a number text: the texts are made only when a
// side turns out to be no number.
bool fastCompare(TRun& r, const TFastStores& s, const TFastCond& fast, bool& holds) {
  std::string& lv = r.left;
  std::string& rv = r.right;
  TFastNumber ln, rn;
  if (!fastValue(r, s, *fast.left, lv, ln, TWant::anyNumber) || !fastValue(r, s, *fast.right, rv, rn, TWant::anyNumber))
    return false;
  if ((ln.known || isFloatText(lv)) && (rn.known || isFloatText(rv))) {
    holds = jsCompareNumbers(ln.known ? ln.value : jsToFloat(lv), rn.known ? rn.value : jsToFloat(rv), fast.op);
    return true;
  }
  if (ln.textLeft && !fastValue(r, s, *fast.left, lv, ln)) return false;
  if (rn.textLeft && !fastValue(r, s, *fast.right, rv, rn)) return false;
  holds = jsCompareValues(jsUnquote(lv), jsUnquote(rv), fast.op);
  return true;
}

bool conditionHolds(TRun& r, const TFastCond* fast, std::string_view text) {
  if (fast != nullptr && !jsConditionTooDeep())
    if (const TFastStores* s = fastHold(r)) {
      bool holds = false;
      if (fastCompare(r, *s, *fast, holds)) return holds;
    }
  letGo(r);
  return jsEvalCondition(r.fun, text);
}

struct TCurrentFunctionGuard {
  PTFunction saved;
  explicit TCurrentFunctionGuard(PTFunction fun) : saved(getCurrentJsFunction()) { setCurrentJsFunction(fun); }
  ~TCurrentFunctionGuard() { setCurrentJsFunction(saved); }
};

// One entry of the control stack for the life of a loop or switch.
struct TCtrlEntry {
  TWebHtml& page;
  int32_t pos;
  TCtrlEntry(TRun& r, uint8_t kind) : page(r.page) {
    r.page.pushCtrlKind(kind);
    pos = int32_t(r.st.FCtrlKind.size()) - 1;
  }
  ~TCtrlEntry() { page.popCtrlKind(); }
};

std::string first80(std::string_view text) { return utf8Copy(text, 0, 80); }
void warn(const std::string& text) { WriteLog(text, kParseChannel, 2); }

// `enter`: make fun the thread's current function while the block runs; a block nested in
// the function's own block finds it so already (the guard restores it on every path).
void runBlock(TRun& r, int32_t begin, int32_t end, TJsOutcome& out, int32_t loopDepth, bool enter = true);

// The closing line when it lies inside the running block, else -1.
int32_t closeWithin(const THeaderPlan* hp, int32_t end) {
  return hp && hp->close >= 0 && hp->close < end ? hp->close : -1;
}

int64_t startValue(TRun& r, std::string_view clause, bool dropSemicolon) {
  const size_t eq = clause.find('=');
  if (eq == std::string_view::npos) return 0;
  std::string text(TrimBlanks(clause.substr(eq + 1)));
  if (dropSemicolon && !text.empty() && text.back() == ';') text = std::string(TrimBlanks(text.substr(0, text.size() - 1)));
  if (text.empty()) return 0;
  text = std::string(TrimBlanks(jsEvalExpression(r.fun, text, false)));
  int64_t v = TextToInt64Def(text, 0);
  if (v == 0 && !text.empty() && text != "0") {
    const double d = isFloatText(text) ? jsToFloat(text) : 0;
    v = (d > -9.2e18 && d < 9.2e18) ? int64_t(d) : 0;
  }
  return v;
}


// A counter whose text the calculator reads back as exactly this number.
bool counterKept(int64_t counter) { return counter > -int64_t(1e15) && counter < int64_t(1e15); }

void storeCounter(TRun& r, const std::string& name, int64_t counter) {
  if (name.empty()) return;
  TJsValue* vars = currentFrameVars(r.fun);
  if (vars == nullptr) return;
  const std::string text = std::to_string(counter);
  const double number = double(counter);
  if (!jsSetPlainMember(*vars, name, text, counterKept(counter) ? &number : nullptr))
    vars->setStringValue(name, text);
}

// The counter's write in place through the frame slot: what jsSetPlainMember does for a
// store without a change mark, minus finding the member every round.
bool writeCounter(TRun& r, const TFastStores& s, const THeaderPlan* hp, TJsValue& vars, const std::string& name,
                  std::string_view text, const double* number) {
  if (hp == nullptr || !hp->counterPlain || &vars != s.frame) return jsSetPlainMember(vars, name, text, number);
  const PTJsValueUnit node = frameFind(r, s, hp->counter);
  if (node == nullptr || node->model != jvm_plain || !node->data.empty()) return false;
  node->kind = 0;
  node->Value.assign(text);
  if (number != nullptr) node->keepNumber(*number);
  return true;
}

// A for round's start: the counter written, then the condition. Where the counter's store
// has no one to tell of the write, both are done in one hold of the store lock.
bool counterThenCondition(TRun& r, const THeaderPlan* hp, const std::string& name, int64_t counter,
                          const TFastCond* fast, const std::string& cond) {
  TJsValue* vars = name.empty() ? nullptr : currentFrameVars(r.fun);
  const TFastStores* s = nullptr;
  if (fast == nullptr || vars == nullptr || vars->OnBindDirty || jsConditionTooDeep() ||
      (s = fastHold(r)) == nullptr) {
    letGo(r);
    storeCounter(r, name, counter);
    return conditionHolds(r, fast, cond);
  }
  char buf[24];
  const std::string_view text(buf, size_t(std::to_chars(buf, buf + sizeof buf, counter).ptr - buf));
  const double number = double(counter);
  const bool written = writeCounter(r, *s, hp, *vars, name, text, counterKept(counter) ? &number : nullptr);
  bool holds = false;
  if (written && fastCompare(r, *s, *fast, holds)) return holds;
  letGo(r);
  if (!written) vars->setStringValue(name, text);
  return conditionHolds(r, fast, cond);
}

// The exits shared by every loop after its body ran; true ends the loop.
bool loopEnds(TRun& r, const TJsOutcome& out, bool brk, int32_t pos) {
  if (out.isReturn || r.st.FScriptThrew) return true;
  if (r.st.FCtrlBreak >= 0) {
    if (r.st.FCtrlBreak == pos) r.st.FCtrlBreak = -1;
    return true;
  }
  return brk;
}

// One round of a loop body with fresh break and continue flags; a return is carried out.
// True when the loop ends after it.
bool runLoopRound(TRun& r, int32_t begin, int32_t end, TJsOutcome& out, int32_t loopDepth, int32_t pos) {
  TJsOutcome body;
  runBlock(r, begin, end, body, loopDepth + 1, false);
  roundDone(r);
  if (body.isReturn) {
    out.isReturn = true;
    out.result = std::move(body.result);
  }
  return loopEnds(r, body, body.isBreak, pos);
}

int32_t runIf(TRun& r, int32_t h, int32_t end, TJsOutcome& out, int32_t loopDepth) {
  const THeaderPlan* hp = r.plan.header(h);
  const int32_t close = closeWithin(hp, end);
  const int32_t stop = close < 0 ? end : close;
  for (size_t b = 0; b < hp->branches.size(); ++b) {
    const TIfBranch& br = hp->branches[b];
    if (br.at >= stop) break;
    if (!br.cond.empty() && !conditionHolds(r, br.fast.get(), br.cond)) continue;
    const int32_t last = b + 1 < hp->branches.size() ? std::min(hp->branches[b + 1].at, stop) : stop;
    runBlock(r, br.at + 1, last, out, loopDepth, false);
    break;
  }
  return close < 0 ? end + 1 : close + 1;
}

int32_t runFor(TRun& r, int32_t h, int32_t end, TJsOutcome& out, int32_t loopDepth) {
  const THeaderPlan* hp = r.plan.header(h);
  const int32_t close = closeWithin(hp, end);
  const int32_t next = close < 0 ? end + 1 : close + 1;
  const int32_t bodyEnd = close < 0 ? end : close;
  const std::vector<std::string> clauses = jsSplitTopLevel(jsParenContent(r.plan.lines[size_t(h)]->text), ";");
  if (clauses.size() != 3) return next;
  const std::string name = loopName(clauses[0]);
  letGo(r);
  int64_t counter = startValue(r, clauses[0], false);
  const std::string cond(TrimBlanks(clauses[1]));
  const std::string& stepText = clauses[2];
  int64_t step = stepText.find("--") != std::string::npos ? -1 : 1;
  if (const size_t plus = stepText.find("+="); plus != std::string::npos)
    step = TextToInt64Def(TrimBlanks(jsEvalExpression(r.fun, TrimBlanks(stepText.substr(plus + 2)), false)), 1);
  TCtrlEntry entry(r, 1);
  const TFastCond* fast = fastCondAt(r, h);
  for (int32_t round = 0; round < kJsLoopLimit; ++round) {
    if (!counterThenCondition(r, hp, name, counter, fast, cond)) break;
    if (runLoopRound(r, h + 1, bodyEnd, out, loopDepth, entry.pos)) break;
    counter += step;
  }
  return next;
}

int32_t runForLegacy(TRun& r, int32_t h, int32_t end, TJsOutcome& out, int32_t loopDepth) {
  const THeaderPlan* hp = r.plan.header(h);
  const int32_t close = closeWithin(hp, end);
  const int32_t next = close < 0 ? end + 1 : close + 1;
  const int32_t bodyEnd = close < 0 ? end : close + 1;  // the closing line belongs to the body
  const std::string header = getPairText(r.plan.lines[size_t(h)]->text, "(", ")", false);
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t semi = header.find(';', start);
    parts.push_back(header.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (parts.size() != 3) return next;
  letGo(r);
  const std::string name = loopName(parts[0]);
  int64_t counter = startValue(r, parts[0], true);
  const std::string cond(TrimBlanks(parts[1]));
  std::string tmpl = cond;
  for (const char* op : {"<=", ">=", "!=", "<", ">", "="}) {
    const size_t at = cond.find(op);
    if (at == std::string::npos) continue;
    if (asciiLowerCase(TrimBlanks(cond.substr(0, at))) == name) tmpl = "@@" + cond.substr(at);
    else tmpl = cond.substr(0, std::min(cond.size(), at + std::string_view(op).size() + 1)) + "@@";
    break;
  }
  const int64_t step = parts[2].find("--") != std::string::npos ? -1 : 1;
  TCtrlEntry entry(r, 1);
  for (int32_t round = 1;; ++round) {
    storeCounter(r, name, counter);
    if (runLoopRound(r, h + 1, bodyEnd, out, loopDepth, entry.pos)) break;
    counter += step;
    std::string test = tmpl;
    replaceAllText(test, "@@", std::to_string(counter));
    if (!jsEvalCondition(r.fun, test) || counter > kJsLoopLimit) break;
    if (round >= kJsLegacyForRoundLimit) {
      letGo(r);
      warn("for 超过 100000 次，已停下 " + first80(cond));
      break;
    }
  }
  return next;
}

// The body of while, switch and do: the header must open a brace.
bool bodyOf(TRun& r, int32_t h, int32_t end, int32_t& close, int32_t& next) {
  if (r.plan.span[size_t(h)] <= 0) return false;
  close = closeWithin(r.plan.header(h), end);
  next = close < 0 ? end + 1 : close + 1;
  return true;
}

int32_t runWhile(TRun& r, int32_t h, int32_t end, TJsOutcome& out, int32_t loopDepth) {
  const std::string& header = r.plan.lines[size_t(h)]->text;
  int32_t close = -1, next = h + 1;
  if (!bodyOf(r, h, end, close, next)) {
    letGo(r);
    warn("while 缺少花括号 " + first80(header));
    return h + 1;
  }
  const std::string cond = jsParenContent(header);
  TCtrlEntry entry(r, 1);
  for (int32_t round = 0;; ++round) {
    if (round >= kJsLoopLimit) {
      letGo(r);
      warn("while 超过 4000 次，已停下 " + first80(cond));
      break;
    }
    if (!conditionHolds(r, fastCondAt(r, h), cond)) break;
    if (runLoopRound(r, h + 1, close < 0 ? end : close, out, loopDepth, entry.pos)) break;
  }
  return next;
}

int32_t runDoWhile(TRun& r, int32_t h, int32_t end, TJsOutcome& out, int32_t loopDepth) {
  int32_t close = -1, next = h + 1;
  if (!bodyOf(r, h, end, close, next)) {
    letGo(r);
    warn("do 缺少花括号 " + first80(r.plan.lines[size_t(h)]->text));
    return h + 1;
  }
  const std::string closing = close < 0 ? std::string() : r.plan.lines[size_t(close)]->text;
  if (!beginsLower(closing, "}while(")) {
    letGo(r);
    warn("do 缺少 }while(条件); " + first80(closing));
    return next;
  }
  const std::string cond = jsParenContent(closing);
  TCtrlEntry entry(r, 1);
  for (int32_t round = 0;; ++round) {
    if (round >= kJsLoopLimit) {
      letGo(r);
      warn("do while 超过 4000 次，已停下 " + first80(cond));
      break;
    }
    if (runLoopRound(r, h + 1, close, out, loopDepth, entry.pos)) break;
    if (!conditionHolds(r, fastCondAt(r, h), cond)) break;
  }
  return next;
}

int32_t runSwitch(TRun& r, int32_t h, int32_t end, TJsOutcome& out, int32_t loopDepth) {
  const std::string& header = r.plan.lines[size_t(h)]->text;
  int32_t close = -1, next = h + 1;
  if (!bodyOf(r, h, end, close, next)) {
    letGo(r);
    warn("switch 缺少花括号 " + first80(header));
    return h + 1;
  }
  const int32_t bodyEnd = close < 0 ? end : close;
  const THeaderPlan* hp = r.plan.header(h);
  const std::string subject = valueOf(r, hp->fastSubject.get(), hp->subject);
  int32_t entryLine = -1, defaultLine = -1;
  for (size_t k = 0; k < hp->labels.size(); ++k) {
    const int32_t at = hp->labels[k];
    if (at >= bodyEnd) break;
    if (hp->labelDefault[k]) {
      if (defaultLine < 0) defaultLine = at;
      continue;
    }
    if (switchValueEquals(valueOf(r, hp->fastLabels[k].get(), hp->labelValues[k]), subject)) {
      entryLine = at;
      break;
    }
  }
  if (entryLine < 0) entryLine = defaultLine;
  if (entryLine < 0 || entryLine == bodyEnd - 1) return next;
  TCtrlEntry entry(r, 2);
  TJsOutcome body;
  runBlock(r, entryLine + 1, bodyEnd, body, loopDepth, false);
  out.isReturn = body.isReturn;
  out.result = std::move(body.result);
  out.isContinue = body.isContinue;
  if (!r.st.FScriptThrew && r.st.FCtrlBreak == entry.pos) r.st.FCtrlBreak = -1;
  return next;
}

struct TFlow {
  bool ex = false, br = false, co = false, threw = false;
  std::string ret, msg;
  int32_t ctrl = -1;
  bool controls() const { return ex || br || co || threw || ctrl >= 0; }
};

TFlow takeFlow(TRun& r, TJsOutcome& out) {
  TFlow f{out.isReturn, out.isBreak, out.isContinue, r.st.FScriptThrew, out.result, r.st.FScriptThrow,
          r.st.FCtrlBreak};
  out = TJsOutcome();
  r.st.FScriptThrew = false;
  r.st.FScriptThrow.clear();
  r.st.FCtrlBreak = -1;
  return f;
}

int32_t runTry(TRun& r, int32_t h, int32_t end, TJsOutcome& out, int32_t loopDepth) {
  letGo(r);
  if (r.plan.span[size_t(h)] <= 0) {
    warn("try 缺少花括号 " + first80(r.plan.lines[size_t(h)]->text));
    return h + 1;
  }
  const THeaderPlan* hp = r.plan.header(h);
  const int32_t close = closeWithin(hp, end);
  const int32_t stop = close < 0 ? end : close;
  const TTryPart* catchPart = nullptr;
  const TTryPart* finallyPart = nullptr;
  int32_t tryEnd = stop;
  std::vector<int32_t> cuts;  // where each part ends
  for (const TTryPart& p : hp->parts) {
    if (p.at >= stop) break;
    tryEnd = std::min(tryEnd, p.at);
    if (p.kind == 1 && !catchPart) catchPart = &p;
    if (p.kind == 2 && !finallyPart) finallyPart = &p;
    cuts.push_back(p.at);
  }
  auto partEnd = [&](int32_t at) {
    for (const int32_t c : cuts)
      if (c > at) return c;
    return stop;
  };

  runBlock(r, h + 1, tryEnd, out, loopDepth);
  letGo(r);
  TFlow saved = takeFlow(r, out);
  if (saved.threw && catchPart) {
    if (!catchPart->var.empty())
      if (TJsValue* vars = currentFrameVars(r.fun)) vars->setStringValue(catchPart->var, saved.msg);
    saved.threw = false;
    saved.msg.clear();
    runBlock(r, catchPart->at + 1, partEnd(catchPart->at), out, loopDepth);
    letGo(r);
    if (TFlow f = takeFlow(r, out); f.controls()) saved = std::move(f);
  }
  if (finallyPart) {
    runBlock(r, finallyPart->at + 1, partEnd(finallyPart->at), out, loopDepth);
    letGo(r);
    if (TFlow f = takeFlow(r, out); f.controls()) saved = std::move(f);
  }
  out.isReturn = saved.ex;
  out.isBreak = saved.br;
  out.isContinue = saved.co;
  out.result = std::move(saved.ret);
  r.st.FCtrlBreak = saved.ctrl;
  r.st.FScriptThrew = saved.threw;
  r.st.FScriptThrow = std::move(saved.msg);
  return close < 0 ? end + 1 : close + 1;
}

void runDeclaration(TRun& r, const std::string& text) {
  const size_t eq = text.find('=');
  std::string name(TrimBlanks(std::string_view(text).substr(0, eq)));
  std::string value;
  if (eq != std::string::npos) {
    value = std::string(TrimBlanks(std::string_view(text).substr(eq + 1)));
  }
  auto dropSemicolon = [](std::string& s) {
    if (!s.empty() && s.back() == ';') s = std::string(TrimBlanks(s.substr(0, s.size() - 1)));
  };
  if (eq == std::string::npos) dropSemicolon(name);
  dropSemicolon(value);
  value = jsEvalExpression(r.fun, value, false);
  const bool structured = !value.empty() && (value[0] == '{' || value[0] == '[');
  if (!structured && !isFloatText(value)) value = addQuotes(value);
  if (asciiLowerCase(name).find("bookjson") != std::string::npos && scriptVarLogSample())
    WriteLog("cc_var left=" + name + " right=" + LogData(value, 200), "脚本变量", 2);
  if (TJsValue* vars = currentFrameVars(r.fun)) vars->varCodeParse(name + ":" + value);
}

void runThrow(TRun& r, const std::string& text) {
  std::string value(TrimBlanks(text));
  if (value.size() >= 5 && asciiLowerCase(value.substr(0, 5)) == "throw") value = std::string(TrimBlanks(value.substr(5)));
  if (!value.empty() && value.back() == ';') value = std::string(TrimBlanks(value.substr(0, value.size() - 1)));
  r.st.FScriptThrow = value.empty() ? std::string() : jsEvalExpression(r.fun, value, false);
  r.st.FScriptThrew = true;
}

void runReturn(TRun& r, const std::string& text, TJsOutcome& out) {
  out.isReturn = true;
  out.result.clear();
  std::string value = text;
  if (value.size() >= 6 && asciiLowerCase(value.substr(0, 6)) == "return") value = value.substr(6);
  value = std::string(TrimBlanks(value));
  if (!value.empty() && value.back() == ';') value = std::string(TrimBlanks(value.substr(0, value.size() - 1)));
  if (!value.empty()) out.result = jsEvalExpression(r.fun, value, false);
}

void runBlock(TRun& r, int32_t begin, int32_t end, TJsOutcome& out, int32_t loopDepth, bool enter) {
  std::optional<TCurrentFunctionGuard> current;
  if (enter) current.emplace(r.fun);
  out.isReturn = out.isBreak = out.isContinue = false;
  out.result.clear();
  int32_t i = begin;
  while (i < end) {
    if (r.st.FCtrlBreak >= 0 || r.st.FScriptThrew) return;
    const PTJSCode line = r.plan.lines[size_t(i)];
    if (!line) {
      ++i;
      continue;
    }
    const TCodeClassify kind = line->codeclassify;
    switch (kind) {
      case cc_var:
        letGo(r);
        runDeclaration(r, line->text);
        ++i;
        break;
      case cc_assigned: {
        const size_t a = size_t(r.plan.assignAt[size_t(i)]);
        if (!fastAssign(r, a)) {
          letGo(r);
          jsRunAssign(r.fun, r.plan.assigns[a]);
        }
        ++i;
        break;
      }
      case cc_call:
        letGo(r);
        runOne(r.fun, line->text);
        ++i;
        if (r.st.FScriptThrew) return;
        break;
      case cc_throw:
        letGo(r);
        runThrow(r, line->text);
        return;
      case cc_return:
        letGo(r);
        runReturn(r, line->text, out);
        return;
      case cc_break:
        if (r.page.innermostIsSwitch()) {
          r.st.FCtrlBreak = int32_t(r.st.FCtrlKind.size()) - 1;
          return;
        }
        if (loopDepth >= 1) {
          out.isBreak = true;
          return;
        }
        ++i;
        break;
      case cc_continue:
        if (r.fun->js2 && loopDepth > 0) {
          out.isContinue = true;
          return;
        }
        ++i;
        break;
      case cc_for:
        i = r.fun->js2 ? runFor(r, i, end, out, loopDepth) : runForLegacy(r, i, end, out, loopDepth);
        if (out.isReturn || r.st.FCtrlBreak >= 0 || r.st.FScriptThrew) return;
        break;
      case cc_if:
      case cc_while:
      case cc_switch:
      case cc_do:
      case cc_try:
        i = kind == cc_if       ? runIf(r, i, end, out, loopDepth)
            : kind == cc_while  ? runWhile(r, i, end, out, loopDepth)
            : kind == cc_switch ? runSwitch(r, i, end, out, loopDepth)
            : kind == cc_do     ? runDoWhile(r, i, end, out, loopDepth)
                                : runTry(r, i, end, out, loopDepth);
        if (out.isReturn || out.isBreak || out.isContinue || r.st.FCtrlBreak >= 0 || r.st.FScriptThrew) return;
        break;
      default: ++i; break;
    }
  }
}
}  // namespace

void runJsFunctionBody(TWebHtml& page, PTFunction fun, TJsOutcome& out) {
  const std::shared_ptr<const TJsRunPlan> plan = runPlanOf(fun);
  TRun r{page, fun, *plan, page.runState(), false, {}, false, false, 0, {}, {}, {}, {}, {}, false, 1, {}};
  r.fast = fun->js2 && pageVariablesAreOurs();
  struct TLetGo {
    TRun& r;
    ~TLetGo() { letGo(r); }
  } done{r};
  runBlock(r, 0, int32_t(plan->lines.size()), out, 0);
}

std::vector<int32_t> jsPlanClosings(PTFunction fun) {
  const std::shared_ptr<const TJsRunPlan> plan = runPlanOf(fun);
  std::vector<int32_t> out;
  for (int32_t h = 0; h < int32_t(plan->lines.size()); ++h)
    if (const THeaderPlan* hp = plan->header(h)) out.push_back(hp->close);
  return out;
}

std::vector<int32_t> jsLiteralClosings(PTFunction fun) {
  std::vector<int32_t> out;
  TVekGuard g(fun->list);
  for (int32_t h = 0; h < fun->list.Count(); ++h) {
    PTJSCode c = nullptr;
    fun->list.TryGetItem(h, c);
    if (!c) continue;
    const TCodeClassify k = c->codeclassify;
    if (k != cc_if && k != cc_for && k != cc_while && k != cc_switch && k != cc_do && k != cc_try) continue;
    TVekArray<PTJSCode> block;
    block.Initialize();
    int32_t next = 0;
    if (gatherBlock(c->text, fun->list, h, block, next)) {
      out.push_back(next > fun->list.Count() ? -1 : next - 1);
    } else {  // a header without a brace: the first line that brings the balance to 0 or below
      size_t first = 0;
      int32_t depth = jsBraceSpan(c->text, first), close = -1;
      for (int32_t i = h + 1; i < fun->list.Count() && close < 0; ++i) {
        PTJSCode line = nullptr;
        fun->list.TryGetItem(i, line);
        depth += line ? jsBraceSpan(line->text, first) : 0;
        if (depth <= 0) close = i;
      }
      out.push_back(close);
    }
    block.Finalize();
  }
  return out;
}
