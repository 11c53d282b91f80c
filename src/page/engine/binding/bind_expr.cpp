/*
 * Turns binding text into values: an expression is split into "||" groups of "&&" terms, each term
 * into one or two operands, and the result is evaluated against constants, v-for indexes, user and
 * shop hooks or page data. bindEvalText compiles and evaluates in one call, while bindCompileExpr
 * keeps the split form and its names for bindEvalCompiled and bindNamesDirty. Separately from
 * evaluation, the dirty tests compare the names in an expression with the page's dirty paths under
 * FBindDirtyLock, so callers can skip work. The code keeps no state of its own; page data is read
 * under the script store's lock.
 */
#include "page/engine/binding/bind_expr.h"

#include <charconv>

#include "net/net_hooks.h"
#include "page/engine/binding/bind_runtime.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
std::string lowerTrim(std::string_view s) { return asciiLowerCase(TrimBlanks(s)); }

// Splits at the first occurrence of an operator, trying the operators in a fixed order instead of
// from left to right. When either side is blank the operator is passed over, and left, right and
// op stay as they were.
bool findComparison(std::string_view term, std::string& left, std::string& right, std::string& op) {
  auto tryOp = [&](std::string_view o) {
    const size_t at = term.find(o);
    if (at == std::string_view::npos) return false;
    const std::string_view l = TrimBlanks(term.substr(0, at)), r = TrimBlanks(term.substr(at + o.size()));
    if (l.empty() || r.empty()) return false;
    left = std::string(l);
    right = std::string(r);
    op = std::string(o);
    return true;
  };
  // The two-character operators go first: trying ">" before ">=" would split "a >= 5" into "a" and
  // "= 5".
  for (const char* o : {"==", "!=", ">=", "<="})
    if (tryOp(o)) return true;
  return tryOp(">") || tryOp("<");
}

// Two integers compare by value, so "10" is greater than "9"; as text it would be less, since '1'
// sorts before '9'. One side that is no 32-bit integer is enough to make both compare as text, and
// then case and inner blanks count.
std::string compareValues(const std::string& l, const std::string& r, const std::string& op) {
  int32_t a = 0, b = 0;
  int cmp = 0;
  if (TextToInt32(TrimBlanks(l), a) && TextToInt32(TrimBlanks(r), b)) cmp = a < b ? -1 : a > b ? 1 : 0;
  else cmp = l.compare(r) < 0 ? -1 : l.compare(r) > 0 ? 1 : 0;  // byte order is code point order
  bool ok = false;
  if (op == "==") ok = cmp == 0;
  else if (op == "!=") ok = cmp != 0;
  else if (op == ">=") ok = cmp >= 0;
  else if (op == "<=") ok = cmp <= 0;
  else if (op == ">") ok = cmp > 0;
  else ok = cmp < 0;
  return ok ? "1" : "0";
}

// Answers the four names that compileOperand marks userOrBook, asking the hooks afresh on each
// call. A user without a name is shown by the numeric id, and a hook that is not installed counts
// as an empty value.
std::string userOrBookValue(std::string_view pathIn) {
  const std::string path = lowerTrim(pathIn);
  const TNetHooks& net = NetHooks();
  if (path == "__user.name") {
    const int32_t user = bindLoginUserId();
    std::string name = net.userName ? net.userName(user) : std::string();
    return name.empty() ? std::to_string(user) : name;
  }
  auto shop = [&](const std::string& key) { return net.shopValue ? net.shopValue(key) : std::string(); };
  if (path == "__shop.name") return shop("shop_name");
  if (path == "__shop.work_month") return shop("work_month");
  if (path == "__shop.work_date") return shop("work_year") + "年" + shop("work_month") + "月";
  return {};
}

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// The dot belongs to a name but "[" does not, so "user.name" is one name while "orders[0].qty"
// yields "orders" and "qty".
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }

// Collects the names an expression depends on, lower-cased, each once and in order of first
// appearance. Quoted text is skipped, so 'paid' in "state == 'paid'" is no dependency, and an
// unclosed quote hides the rest of the text.
std::vector<std::string> namesOf(std::string_view expr) {
  std::vector<std::string> names;
  char quote = 0;
  for (size_t i = 0; i < expr.size();) {
    const char c = expr[i];
    if (quote) {
      if (c == quote) quote = 0;
      ++i;
    } else if (c == '"' || c == '\'') {
      quote = c;
      ++i;
    } else if (isNameStart(c)) {
      size_t j = i;
      while (j < expr.size() && isNameChar(expr[j])) ++j;
      const std::string_view name = expr.substr(i, j - i);
      if (name != "true" && name != "false") {
        std::string lower = asciiLowerCase(name);
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == lower;
        if (!seen) names.push_back(std::move(lower));
      }
      i = j;
    } else {
      ++i;
    }
  }
  return names;
}

// Tells whether a prefix of length at ends on a whole path step, which keeps "order" from matching
// "orders". The caller ensures at <= text.size().
bool boundaryAt(const std::string& text, size_t at) {
  return at == text.size() || text[at] == '.' || text[at] == '[';
}

// A change touches a name in both directions: dirty "user" touches "user.name" because the parent
// was replaced, and dirty "orders[2].qty" touches "orders" because something inside it changed.
bool pathTouches(const std::string& abs, const std::string& name, const std::string& dirty) {
  if (abs == dirty || name == dirty) return true;
  if (abs.size() >= dirty.size() && abs.compare(0, dirty.size(), dirty) == 0 && boundaryAt(abs, dirty.size()))
    return true;
  if (dirty.size() >= abs.size() && dirty.compare(0, abs.size(), abs) == 0 && boundaryAt(dirty, abs.size()))
    return true;
  // Wildcard entries come from recordDirty. With ".*" removed, "orders.*" becomes "orders", which
  // is a prefix of "orders[5].qty", so a change to one element also touches expressions on its
  // siblings.
  if (dirty.find(".*") != std::string::npos) {
    std::string stem = dirty;
    replaceAllText(stem, ".*", "");
    if (abs.compare(0, stem.size(), stem) == 0) return true;
  }
  return false;
}
}  // namespace

// Quotes are looked at before nesting, so a bracket inside quoted text does not change the depth,
// and a quote of the other kind does not end the text. The separator is tested last: one that
// starts with a quote, open or close character is never found.
size_t bindFindOutside(std::string_view text, size_t from, std::string_view sep, char open, char close) {
  char quote = 0;
  int depth = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      if (depth > 0) --depth;
    } else if (depth == 0 && text.compare(i, sep.size(), sep) == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Returns at least one piece; an empty text or a trailing separator gives an empty piece. The
// pieces are views into text, which must outlive them unchanged. sep must not be empty, or start
// would never advance.
std::vector<std::string_view> bindSplitOutside(std::string_view text, std::string_view sep, char open, char close) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t at = bindFindOutside(text, 0, sep, open, close); at != std::string_view::npos;
       at = bindFindOutside(text, start, sep, open, close)) {
    out.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
  out.push_back(text.substr(start));
  return out;
}

// Only "1" and "true", in any letter case and with blanks around them, count as true; "2" or other
// non-empty text does not.
bool bindIsTruthy(std::string_view value) {
  const std::string v = lowerTrim(value);
  return v == "1" || v == "true";
}

bool bindNumberText(std::string_view textIn, std::string& out) {
  const std::string_view text = TrimBlanks(textIn);
  if (!isFloatText(text)) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed and fit a double. On failure out keeps its former content.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.assign(buf, res.ptr);
  return true;
}

// Looks the first path step up in the scopes from the innermost outwards, then follows the
// remaining steps below that scope's node; "item.qty" becomes "qty" under itemNode. The returned
// node belongs to the store, so the caller keeps the store locked while using it.
PTJsValueUnit bindResolvePath(TWebHtml* web, std::string_view pathIn, const TBindScopes& scopes) {
  if (!web || !web->FJsData()) return nullptr;
  const std::string path = lowerTrim(pathIn);
  if (path.empty() || path.rfind("__user.", 0) == 0 || path.rfind("__shop.", 0) == 0) return nullptr;
  TJsValue& data = *web->FJsData();
  const size_t dot = path.find('.');
  const std::string head = path.substr(0, dot);
  const std::string rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  auto below = [&](PTJsValueUnit node) -> PTJsValueUnit {
    if (!node) return nullptr;
    return rest.empty() ? node : data.getPTJsValueUnit(rest, node, false, false);
  };
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    // A matching scope ends the search even when its node is null, so a scope variable hides page
    // data of the same name.
    if (!it->itemName.empty() && it->itemName == head) return below(it->itemNode);
    if (!it->includeName.empty() && it->includeName == head) return below(it->includeNode);
  }
  return data.getPTJsValueUnit(path, nullptr, false, false);
}

// Rewrites a scope variable into the path that dirty entries use: with forData "orders" and
// indexValue 2, "item.qty" becomes "orders[2].qty". It works on text alone and needs no node or
// store lock.
std::string bindAbsolutePath(std::string_view pathIn, const TBindScopes& scopes) {
  const std::string path = lowerTrim(pathIn);
  const size_t dot = path.find('.');
  const std::string head = path.substr(0, dot);
  const std::string rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    if (!it->itemName.empty() && it->itemName == head) {
      if (it->forData.empty()) return path;
      return it->forData + "[" + std::to_string(it->indexValue) + "]" + (rest.empty() ? "" : "." + rest);
    }
    // An include level without a path is passed over, so an outer scope of the same name can still
    // answer; an item level without one returns the path unchanged.
    if (!it->includeName.empty() && it->includeName == head && !it->forData.empty())
      return it->forData + (rest.empty() ? "" : "." + rest);
  }
  return path;
}

std::string bindScalarOf(TWebHtml* web, PTJsValueUnit node, std::string_view exprText) {
  if (!node || !web || !web->FJsData()) return {};
  if (node->model == jvm_object || node->model == jvm_array) {
    WriteLog("绑定 表达式结果不是标量 " + std::string(exprText), "绑定", 2);
    return {};
  }
  // stripQuotes decodes the whole text; an ASCII first character other than '"' opens no quote.
  const std::string& v = node->Value;
  if (!v.empty() && static_cast<unsigned char>(v[0]) < 0x80 && v[0] != '"') return v;
  return stripQuotes(v);
}

// The search restarts at the beginning after each replacement, so placeholders inside an inserted
// value are expanded as well. A "{{" without a later "}}" ends the work and stays in the text.
std::string bindInterpolate(TWebHtml* web, std::string_view textIn, const TBindScopes& scopes) {
  std::string text(textIn);
  for (int32_t n = 0;; ++n) {
    const size_t open = text.find("{{");
    if (open == std::string::npos) break;
    const size_t close = text.find("}}", open + 2);
    if (close == std::string::npos) break;
    // Ends a value that brings its own placeholder back, such as a holding "{{a}}". With the limit
    // at 1000, the 1001st placeholder is left in place.
    if (n >= kBindMaxInterpolations) {
      WriteLog("绑定 占位替换超过 1000 次 " + utf8Copy(std::string(textIn), 0, 80), "绑定", 2);
      break;
    }
    const std::string value = bindEvalText(web, TrimBlanks(std::string_view(text).substr(open + 2, close - open - 2)), scopes);
    text.replace(open, close + 2 - open, value);
  }
  return text;
}

namespace {
// The dirty list is read in place: copying it per expression cost more than the test.
bool namesDirty(TWebHtml* web, std::string_view expr, const std::vector<std::string>* known,
                const TBindScopes& scopes) {
  if (!web) return false;
  if (web->FBindFullRefresh) return true;
  // Held through the whole loop below, because the dirty list is walked in place and another
  // thread may add to it or clear it.
  std::lock_guard<std::recursive_mutex> g(web->FBindDirtyLock);
  if (web->FBindDirtyPaths.empty()) return false;
  std::vector<std::string> parsed;
  if (!known) parsed = namesOf(expr);
  const std::vector<std::string>& names = known ? *known : parsed;
  // An expression without names, such as a constant, counts as touched as soon as something on the
  // page is dirty.
  if (names.empty()) return true;
  std::string abs;
  for (const std::string& name : names) {
    if (!scopes.empty()) abs = bindAbsolutePath(name, scopes);
    // Without scopes a name is its own absolute path (namesOf lower-cases, names hold no blanks).
    const std::string& a = scopes.empty() ? name : abs;
    for (const std::string& d : web->FBindDirtyPaths)
      if (!d.empty() && pathTouches(a, name, d)) return true;
  }
  return false;
}
}  // namespace

// Parses the names out of the expression on each call; bindNamesDirty spares that for callers
// holding a compiled expression.
bool bindDepsDirty(TWebHtml* web, std::string_view expr, const TBindScopes& scopes) {
  return namesDirty(web, expr, nullptr, scopes);
}

bool bindNamesDirty(TWebHtml* web, const std::vector<std::string>& names, const TBindScopes& scopes) {
  return namesDirty(web, {}, &names, scopes);
}

// ---- compiled expressions: the same steps as bindEvalText, the text work done once ----

namespace {
// Classifies a term once: empty, quoted, integer, decimal, true or false become a fixed value, and
// the rest becomes a name to look up at evaluation. The order matters, since quoted "12" must stay
// text as written.
TBindOperand compileOperand(std::string_view termIn) {
  TBindOperand o;
  const std::string_view term = TrimBlanks(termIn);
  if (term.empty()) return o;
  // The size test keeps a lone quote character from serving as both the opening and the closing
  // quote.
  if (term.size() >= 2 && (term[0] == '"' || term[0] == '\'') && term.back() == term[0]) {
    o.text = std::string(term.substr(1, term.size() - 2));
    return o;
  }
  // Integers are tried before decimals because a double cannot hold all of them: 9007199254740993
  // would come back as 9007199254740992.
  if (int64_t i = 0; TextToInt64(term, i)) {
    o.text = std::to_string(i);
    return o;
  }
  if (bindNumberText(term, o.text)) return o;
  o.text.clear();
  const std::string lower = asciiLowerCase(term);
  if (lower == "true" || lower == "false") {
    o.text = lower;
    return o;
  }
  o.text = std::string(term);
  o.lower = lower;
  // The names userOrBookValue answers ask their hooks at every evaluation; other names
  // under those two heads are no page data.
  if (lower == "__user.name" || lower == "__shop.name" || lower == "__shop.work_month" ||
      lower == "__shop.work_date")
    o.kind = TBindOperand::userOrBook;
  else if (lower.rfind("__user.", 0) == 0 || lower.rfind("__shop.", 0) == 0)
    o.kind = TBindOperand::reserved;
  else
    o.kind = TBindOperand::path;
  return o;
}

TBindTerm compileTerm(std::string_view term) {
  TBindTerm t;
  std::string l, r;
  if (findComparison(term, l, r, t.op)) {
    t.compare = true;
    t.left = compileOperand(l);
    t.right = compileOperand(r);
  } else {
    t.left = compileOperand(term);
  }
  return t;
}

// Index variables are checked before hooks and page data, innermost scope first, so an index hides
// other values of the same name. The whole term must equal the index name.
std::string operandOf(TWebHtml* web, const TBindOperand& o, const TBindScopes& scopes) {
  if (o.kind == TBindOperand::fixed) return o.text;
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (!it->indexName.empty() && it->indexName == o.lower) return std::to_string(it->indexValue);
  if (o.kind == TBindOperand::userOrBook) return userOrBookValue(o.text);
  if (o.kind == TBindOperand::reserved) return {};
  // Covers both the lookup and the read in bindScalarOf, which returns a copy; the node pointer
  // must not be used once the lock is gone.
  TScriptStoreGuard g;
  PTJsValueUnit node = nullptr;
  if (!scopes.empty())
    node = bindResolvePath(web, o.text, scopes);
  else if (web && web->FJsData())
    node = web->FJsData()->getPTJsValueUnit(o.lower, nullptr, false, false);
  return bindScalarOf(web, node, o.text);
}

std::string termOf(TWebHtml* web, const TBindTerm& t, const TBindScopes& scopes) {
  if (t.compare) return compareValues(operandOf(web, t.left, scopes), operandOf(web, t.right, scopes), t.op);
  return operandOf(web, t.left, scopes);
}

// The "||" groups of "&&" terms, without the dependency names.
TBindCompiledExpr compileExpr(std::string_view exprIn) {
  TBindCompiledExpr c;
  std::string expr(TrimBlanks(exprIn));
  if (expr.empty()) return c;  // single, no terms: ""
  replaceAllText(expr, "{{", "");
  replaceAllText(expr, "}}", "");
  expr = std::string(TrimBlanks(expr));
  // The groups are views into expr, so expr must not change from here on. Splitting at "||" first
  // makes "&&" bind tighter: "a && b || c" gives the groups {a, b} and {c}.
  const std::vector<std::string_view> groups = bindSplitOutside(expr, "||", '(', ')');
  // With neither separator present the term's own text is the result; marking it as logical would
  // reduce a name's value to "1" or "0".
  if (groups.size() == 1 && bindSplitOutside(expr, "&&", '(', ')').size() == 1) {
    c.any.push_back({compileTerm(expr)});
    return c;
  }
  c.single = false;
  for (const std::string_view group : groups) {
    c.any.emplace_back();
    for (const std::string_view piece : bindSplitOutside(group, "&&", '(', ')'))
      c.any.back().push_back(compileTerm(TrimBlanks(piece)));
  }
  return c;
}

// Stops at the first false term of a group and at the first group that holds. For "a && b || c"
// with a = 1, b = 0 and c = true, the first group fails at b and the second gives "1". An empty
// piece, as in "a &&", evaluates to "" and fails its group.
std::string evalCompiled(TWebHtml* web, const TBindCompiledExpr& c, const TBindScopes& scopes) {
  if (c.single) return c.any.empty() ? std::string() : termOf(web, c.any[0][0], scopes);
  for (const std::vector<TBindTerm>& group : c.any) {
    bool all = true;
    for (const TBindTerm& t : group)
      if (!bindIsTruthy(termOf(web, t, scopes))) {
        all = false;
        break;
      }
    if (all) return "1";
  }
  return "0";
}
}  // namespace

std::string bindEvalText(TWebHtml* web, std::string_view expr, const TBindScopes& scopes) {
  return evalCompiled(web, compileExpr(expr), scopes);
}

// The names come from the unstripped text, which is fine because namesOf steps over the braces.
// They are filled in here only, so bindEvalText does not pay for them.
TBindCompiledExpr bindCompileExpr(std::string_view expr) {
  TBindCompiledExpr c = compileExpr(expr);
  c.names = namesOf(expr);
  return c;
}

// Evaluates with no scopes open, so names are looked up from the data root and v-for or include
// variables are unknown here.
std::string bindEvalCompiled(TWebHtml* web, const TBindCompiledExpr& c) { return evalCompiled(web, c, {}); }
