/*
 * Turns the text of script expressions and conditions into parsed forms for both dialects and
 * keeps them in thread-local caches. The js2 parser tries the outermost shape first (typeof,
 * ternary, comparison, lone call) and falls back to a chain of operands; nested parts stay text
 * until TJs2Sub::form() is asked for them. The js1 parser works on plain text positions and puts
 * off reading operands while the text still holds a call. Evaluation enters through jsFormOf,
 * which looks the text up, parses it on a miss and stores the result or hands it to the caller.
 * Hold a TJsFormsInUse while using a returned reference, since a later miss may otherwise drop
 * that form.
 */
#include "script/js_eval_forms.h"

#include <array>
#include <functional>
#include <unordered_map>

#include "runtime/strings.h"
#include "script/js_eval.h"
#include "script/js_statement.h"
#include "script/script_text.h"
#include "script/script_util.h"

namespace {
bool isBlank(std::string_view s) { return TrimBlanks(s).empty(); }

const std::vector<std::string>& operatorSeparators() {
  static const std::vector<std::string> seps = {"+", "-", "*", "/"};
  return seps;
}

// The one call that makes up the whole text, if it is one.
bool isSingleCall(std::string_view text, std::string& callText) {
  // callText may be filled even when the answer is false, as for "f(1)+2", so callers must not
  // read it then.
  std::string before, after;
  return jsFindFirstCall(text, callText, before, after) && isBlank(before) && isBlank(after);
}
}  // namespace

// ---- js2 ----

TJs2Sub::TJs2Sub() = default;
TJs2Sub::TJs2Sub(std::string text) : text_(std::move(text)) {}
// Defaulted here because the header's class sees TJs2Expr only as an incomplete type, which
// unique_ptr cannot destroy.
TJs2Sub::~TJs2Sub() = default;
TJs2Sub::TJs2Sub(TJs2Sub&&) noexcept = default;
TJs2Sub& TJs2Sub::operator=(TJs2Sub&&) noexcept = default;

// In "a ? b : c" the branch that is not taken is never parsed. The form stays at the same address
// when the TJs2Sub is moved.
const TJs2Expr& TJs2Sub::form() const {
  if (!form_) form_ = jsParseJs2Expr(text_);
  return *form_;
}

namespace {
bool readPlainWhole(std::string_view text, double& out) {
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::string_view digits = text.substr(sign);
  // Fifteen digits keep the value exact in both int64_t and double. "0" passes, but "-0" is
  // refused because the integer would lose its sign; "-12" reads 12 and gives -12.
  if (digits.empty() || digits.size() > 15 || (digits[0] == '0' && (digits.size() > 1 || sign))) return false;
  int64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = double(sign ? -v : v);
  return true;
}
}  // namespace

TJsOperand jsParseJs2Operand(std::string_view operand) {
  TJsOperand o;
  o.text = jsTrim(operand);
  const std::string& op = o.text;
  if (op.empty()) return o;
  std::string callText, before, after;
  if (op[0] == '-' && op.size() > 1) {
    const std::string rest = jsTrim(op.substr(1));
    // jsFindTopLevel gives 1-based positions and 0 for no hit, so this skips the call search for
    // texts without a parenthesis.
    if (jsFindTopLevel("(", rest, 1) > 0 && isSingleCall(rest, callText)) {
      o.kind = TJsOperand::negatedCall;
      o.detail = std::move(callText);
      return o;
    }
  }
  if (jsParseLiteral(op, o.detail)) {
    o.kind = TJsOperand::literal;
    o.plainWhole = readPlainWhole(o.detail, o.number);
    return o;
  }
  if (jsFindTopLevel("(", op, 1) > 0 && jsFindFirstCall(op, callText, before, after) && isBlank(before)) {
    if (isBlank(after)) {
      o.kind = TJsOperand::call;
      o.detail = std::move(callText);
      return o;
    }
    // after is not blank here, so it has a first character. Other text behind the call leaves the
    // operand to be classed as a variable.
    if (after[0] == '.' || after[0] == '[') {
      o.kind = TJsOperand::callPostfix;
      o.detail = std::move(callText);
      o.suffix = std::move(after);
      return o;
    }
  }
  o.kind = TJsOperand::variable;
  return o;
}

std::unique_ptr<TJs2Expr> jsParseJs2Expr(std::string_view text) {
  auto e = std::make_unique<TJs2Expr>();
  e->text = jsTrim(text);
  const std::string& t = e->text;
  if (t.empty()) return e;
  if (t.size() > 7) {
    const std::string lower = asciiLowerCase(t.substr(0, 7));
    if ((lower == "typeof(" && t.back() == ')') || lower == "typeof ") {
      e->kind = TJs2Expr::typeOf;
      // For "typeof(ab)", 10 characters long, this takes 2 characters from index 7, which is "ab".
      e->detail = jsTrim(lower == "typeof " ? t.substr(7) : t.substr(7, t.size() - 8));
      return e;
    }
  }
  std::string cond, first, second;
  // Must come before the comparison test: "a > b ? 1 : 2" holds both, and splitting at ">" first
  // would pull the ternary into the right side.
  if (jsSplitTernary(t, cond, first, second)) {
    e->kind = TJs2Expr::ternary;
    e->test = TJs2Sub(std::move(cond));
    e->first = TJs2Sub(std::move(first));
    e->second = TJs2Sub(std::move(second));
    return e;
  }
  if (jsFindComparison(t)) {
    e->kind = TJs2Expr::comparison;
    e->condition = jsParseJs2Cond(t);
    return e;
  }
  if (isSingleCall(t, e->detail)) {
    e->kind = TJs2Expr::call;
    return e;
  }
  // Removes the call text that the failed isSingleCall may have left behind.
  e->detail.clear();
  e->kind = TJs2Expr::arithmetic;
  e->isReturn = jsLineKind(t, false) == cc_return;
  // Each part but the last ends in its operator: "a+b*2" becomes a with '+', b with '*' and 2 with
  // 0, and the '*' clears allPlus. Precedence is not applied here, and a lone operand keeps
  // allPlus true.
  const std::vector<std::string> parts = splitByOperators(t, operatorSeparators(), true);
  e->operands.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    char op = 0;
    if (i + 1 < parts.size() && !part.empty()) {
      op = part.back();
      part.remove_suffix(1);
      if (op != '+') e->allPlus = false;
    }
    e->operands.push_back(jsParseJs2Operand(part));
    e->operands.back().op = op;
  }
  return e;
}

TJs2Term jsParseJs2Term(std::string_view termIn) {
  TJs2Term term;
  const std::string t = jsTrim(termIn);
  // An empty term keeps kind no, so it does not hold.
  if (t.empty()) return term;
  const std::string lower = asciiLowerCase(t);
  if (lower == "true" || lower == "false") {
    term.kind = lower == "true" ? TJs2Term::yes : TJs2Term::no;
    return term;
  }
  // The strict operators first, then the others in this order of preference.
  static constexpr std::array<std::string_view, 8> ops = {"===", "!==", "==", "!=", ">=", "<=", ">", "<"};
  // 1-based positions, 0 where an operator is missing. The list order decides, not the place in
  // the text: "a<b==c" splits at "==". For "a>=1" the hit is 2, so left is "a" and right starts at
  // index 3, "1".
  std::array<size_t, ops.size()> at{};
  jsFindTopLevelEach(t, ops, at);
  for (size_t k = 0; k < ops.size(); ++k) {
    const size_t p = at[k];
    if (p == 0) continue;
    term.left = TJs2Sub(jsTrim(t.substr(0, p - 1)));
    term.right = TJs2Sub(jsTrim(t.substr(p - 1 + ops[k].size())));
    if (k < 2) {
      term.kind = k == 0 ? TJs2Term::strictEqual : TJs2Term::strictUnequal;
      term.leftLiteral = jsLiteralKind(term.left.text());
      term.rightLiteral = jsLiteralKind(term.right.text());
    } else {
      term.kind = TJs2Term::compare;
      // The view stays valid after the return because ops is static.
      term.op = ops[k];
    }
    return term;
  }
  // Reached only without a comparison operator, so "!a == b" is a comparison whose left side is
  // "!a". One "!" is removed; in "!!a" the second stays in the operand text.
  term.kind = t[0] == '!' ? TJs2Term::negation : TJs2Term::truth;
  term.left = TJs2Sub(t[0] == '!' ? jsTrim(t.substr(1)) : t);
  return term;
}

std::unique_ptr<TJs2Cond> jsParseJs2Cond(std::string_view text) {
  auto c = std::make_unique<TJs2Cond>();
  c->text = jsTrim(text);
  const std::string& t = c->text;
  if (t.empty()) return c;
  // The first parenthesis that groups, skipping call argument lists.
  for (size_t pos = jsFindTopLevel("(", t, 1); pos > 0;) {
    const size_t m = jsMatchBracket(t, pos, '(', ')');
    // An unmatched parenthesis ends the search, and the text is read as plain terms.
    if (m == 0) break;
    if (!jsIsCallParen(t, pos)) {
      c->group = pos;
      c->close = m;
      return c;
    }
    // Resumes behind the call's argument list: in "f(a) && (b || c)" the parenthesis at 2 belongs
    // to a call closing at 4, and the search from 5 finds the group at 9.
    pos = m < t.size() ? jsFindTopLevel("(", t, m + 1) : 0;
  }
  // Splitting at "||" first makes "&&" bind tighter: "a && b || c" gives {a, b} and {c}.
  for (const std::string& alt : jsSplitTopLevel(t, "||")) {
    std::vector<TJs2Term>& terms = c->alternatives.emplace_back();
    for (const std::string& term : jsSplitTopLevel(alt, "&&")) terms.push_back(jsParseJs2Term(term));
  }
  return c;
}

// ---- js1 ----

void jsParseJs1Parts(TJs1Expr& e) {
  e.isReturn = jsLineKind(e.text, false) == cc_return;
  const std::vector<std::string> parts = splitByOperators(e.text, operatorSeparators(), true);
  // Lets a caller run this again on the same form after changing its text.
  e.operands.clear();
  e.operands.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    // plainWhole and number keep their defaults in this dialect, so a literal's value is found in
    // detail alone.
    TJsOperand& o = e.operands.emplace_back();
    std::string_view part = parts[i];
    if (i + 1 < parts.size() && !part.empty()) {
      o.op = part.back();
      part.remove_suffix(1);
    }
    o.text = jsTrim(part);
    // The size test keeps a lone quote from counting as both ends, which would make size - 2 wrap
    // around.
    if (o.text.size() >= 2 && o.text.front() == '"' && o.text.back() == '"') {
      o.kind = TJsOperand::literal;
      o.detail = jsUnescapeString(std::string_view(o.text).substr(1, o.text.size() - 2));
    } else if (isFloatText(o.text)) {
      o.kind = TJsOperand::literal;  // a decimal number is no dotted path
      o.detail = o.text;
    } else {
      o.kind = TJsOperand::variable;
    }
  }
}

std::unique_ptr<TJs1Expr> jsParseJs1Expr(std::string_view text) {
  auto e = std::make_unique<TJs1Expr>();
  e->text = jsTrim(text);
  std::string callText, before, after;
  e->hasCall = jsFindFirstCall(e->text, callText, before, after);
  // With a call present, operands and isReturn keep their defaults until jsParseJs1Parts runs on
  // the substituted text.
  if (!e->hasCall) jsParseJs1Parts(*e);
  return e;
}

namespace {
// Ignores quotes and brackets and keeps empty parts: "a||" gives "a" and "". delim must not be
// empty, or the search would never advance.
std::vector<std::string> plainSplit(std::string_view text, std::string_view delim) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t hit = text.find(delim, from);
    if (hit == std::string_view::npos) break;
    out.emplace_back(text.substr(from, hit - from));
    from = hit + delim.size();
  }
  out.emplace_back(text.substr(from));
  return out;
}

}  // namespace

TJs1Term jsParseJs1Term(std::string_view term) {
  TJs1Term t;
  // Case matters here, unlike in js2.
  if (term == "true" || term == "false") {
    t.kind = term == "true" ? TJs1Term::yes : TJs1Term::no;
    return t;
  }
  // Plain text positions, the first operator of this list that occurs at all.
  for (const char* op : {"==", ">=", "<=", "!=", ">", "<"}) {
    // The two-character operators come first, or "a>=1" would split at ">" and leave "=1" on the
    // right.
    const size_t p = term.find(op);
    if (p == std::string_view::npos) continue;
    t.kind = TJs1Term::compare;
    t.op = op;
    t.left = jsParseJs1Expr(TrimBlanks(term.substr(0, p)));
    t.right = jsParseJs1Expr(TrimBlanks(term.substr(p + std::char_traits<char>::length(op))));
    return t;
  }
  // Without an operator the kind stays no, so a bare name does not hold.
  return t;
}

std::unique_ptr<TJs1Cond> jsParseJs1Cond(std::string_view text) {
  auto c = std::make_unique<TJs1Cond>();
  c->text = std::string(text);
  const std::string& t = c->text;
  c->open = t.find('(');
  // A call's parenthesis counts too. alternatives then stays empty, as the terms can be read only
  // once the group is resolved.
  if (c->open != std::string::npos) {
    c->close = jsMatchParenPlain(t, c->open);
    return c;
  }
  for (const std::string& alt : plainSplit(t, "||")) {
    std::vector<TJs1Term>& terms = c->alternatives.emplace_back();
    for (const std::string& term : plainSplit(alt, "&&")) terms.push_back(jsParseJs1Term(TrimBlanks(term)));
  }
  return c;
}

// ---- the per-thread cache ----

namespace {
// With std::equal_to<> this lets find take a string_view without building a string.
struct TTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Forms sit behind unique_ptr, so their addresses survive a rehash. bytes_ counts the key texts,
// not the size of the forms.
template <typename T>
class TFormCache {
 public:
  const T* find(std::string_view text) const {
    const auto it = forms_.find(text);
    return it == forms_.end() ? nullptr : it->second.get();
  }
  // False when the text cannot be kept without dropping forms that are in use.
  bool makeRoom(std::string_view text, bool mayDrop) {
    // Also guarantees that the loop below ends: with the cache emptied, a text within the limit
    // fits, so begin() is never read on an empty map.
    if (text.size() > kJsFormCacheBytes) return false;
    auto full = [&] { return forms_.size() >= kJsFormCacheEntries || bytes_ + text.size() > kJsFormCacheBytes; };
    if (!full()) return true;
    if (!mayDrop) return false;
    while (full()) {
      // The size is taken off before erase destroys the key. The victim is whichever entry the map
      // lists first, not the oldest.
      bytes_ -= forms_.begin()->first.size();
      forms_.erase(forms_.begin());
    }
    return true;
  }
  // The text must not be held yet: emplace would keep the old form while bytes_ still grew.
  const T* add(std::string_view text, std::unique_ptr<T> form) {
    bytes_ += text.size();
    return forms_.emplace(std::string(text), std::move(form)).first->second.get();
  }
  size_t size() const { return forms_.size(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<T>, TTextHash, std::equal_to<>> forms_;
  size_t bytes_ = 0;
};

struct TThreadForms {
  // Shared by the four caches, so one evaluation in progress stops dropping in all of them.
  int inUse = 0;
  TFormCache<TJs2Expr> js2;
  TFormCache<TJs2Cond> cond2;
  TFormCache<TJs1Expr> js1;
  TFormCache<TJs1Cond> cond1;
};
thread_local TThreadForms threadForms;

// The key is the text as given, so "a" and " a" take separate entries. A reference into own lasts
// only as long as the caller keeps own unchanged.
template <typename T, typename Parse>
const T& formOf(TFormCache<T>& cache, std::string_view text, std::unique_ptr<T>& own, Parse parse) {
  if (const T* f = cache.find(text)) return *f;
  std::unique_ptr<T> form = parse(text);
  if (cache.makeRoom(text, threadForms.inUse == 0)) return *cache.add(text, std::move(form));
  own = std::move(form);
  return *own;
}
}  // namespace

// A count rather than a flag, so that nested evaluations keep the forms in place until the
// outermost one ends.
TJsFormsInUse::TJsFormsInUse() { ++threadForms.inUse; }
TJsFormsInUse::~TJsFormsInUse() { --threadForms.inUse; }

const TJs2Expr& jsFormOf(std::string_view text, std::unique_ptr<TJs2Expr>& own) {
  return formOf(threadForms.js2, text, own, jsParseJs2Expr);
}
const TJs2Cond& jsFormOf(std::string_view text, std::unique_ptr<TJs2Cond>& own) {
  return formOf(threadForms.cond2, text, own, jsParseJs2Cond);
}
const TJs1Expr& jsFormOf(std::string_view text, std::unique_ptr<TJs1Expr>& own) {
  return formOf(threadForms.js1, text, own, jsParseJs1Expr);
}
const TJs1Cond& jsFormOf(std::string_view text, std::unique_ptr<TJs1Cond>& own) {
  return formOf(threadForms.cond1, text, own, jsParseJs1Cond);
}

// Leaves out forms handed over through own and those held inside a TJs2Sub.
size_t jsCachedFormCount() {
  return threadForms.js2.size() + threadForms.cond2.size() + threadForms.js1.size() + threadForms.cond1.size();
}
