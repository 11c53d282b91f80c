/*
 * Sorts script lines into statement classes, carries out assignments on the script variable trees,
 * and turns method-call syntax into plain function calls. An assignment is first split into a plan
 * from its text alone; running the plan then tries, in this order, the js2 shortcuts, a
 * node-to-node copy and an evaluated expression. Variables live in two stores, the frame's and the
 * page's, and lookups here ask the frame first. Paths with brackets are normalized before a walk
 * that makes the nodes it lacks. The rewrites touch text only and are chained, each working on the
 * result of the one before.
 */
#include "script/js_statement.h"

#include <vector>

#include "runtime/int_text.h"
#include "runtime/json_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "script/js_eval.h"
#include "script/js_value.h"
#include "script/js_value_text.h"
#include "script/script_hooks.h"
#include "script/script_text.h"
#include "script/script_util.h"

namespace {
constexpr const char* kStmtErrChannel = "Error_脚本变量";
constexpr size_t kMaxPathSegments = 256;

bool startsAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes)
    if (jsStartsWith(s, p)) return true;
  return false;
}

// Stands for "no plain text to hand over". jsCopyVariable sets it on entry and jsRunAssign
// compares against it; an empty string could not serve, since it is a legal plain value.
const char* const kNullSentinel = "__null__";

bool stmtIsBlank(std::string_view s) { return TrimBlanks(s).empty(); }
}  // namespace

// The keyword tests have to come before the assignment and call tests, since "while (x)" also
// looks like a name followed by "(". They compare from the first character, so the line must come
// without leading blanks.
TCodeClassify jsLineKind(std::string_view lineIn, bool allowPath) {
  const std::string l = utf8LowerCase(lineIn);
  if (l.empty()) return cc_none;
  if (jsStartsWith(l, "function ")) return cc_none;
  if (jsStartsWith(l, "return ")) return cc_return;
  if (jsStartsWith(l, "var ")) return cc_var;
  if (startsAny(l, {"if(", "if "})) return cc_if;
  if (startsAny(l, {"for(", "for "})) return cc_for;
  if (startsAny(l, {"while(", "while "})) return cc_while;
  if (startsAny(l, {"switch(", "switch "})) return cc_switch;
  if (startsAny(l, {"do{", "do {"})) return cc_do;
  if (startsAny(l, {"try{", "try {"})) return cc_try;
  if (jsStartsWith(l, "throw ") || l == "throw;") return cc_throw;
  if (startsAny(l, {"case ", "case(", "default:", "default :"})) return cc_case;
  if (l == "break" || l == "break;") return cc_break;
  if (l == "continue" || l == "continue;") return cc_continue;
  if (l == "return;") return cc_return;
  // Blanks before the "=" or "(" are layout: "r = 1;" is the same statement as "r=1;" (a line
  // of no class is never run, so the assignment used to vanish without a word). "a == b;" stays
  // a comparison, not an assignment of "= b".
  const size_t e = l.find('='), p = l.find('(');
  // The first "=" has to stand before the first "(": "x=f(1)" has e 1 and p 3 and is an
  // assignment, while "f(a=1)" has p 1 and e 3 and goes on to the call test.
  if (e != std::string::npos && e > 0 && (p == std::string::npos || e < p) && l.compare(e, 2, "==") != 0) {
    const std::string_view left = TrimBlanks(std::string_view(l).substr(0, e));
    if (isVarName(left) || (allowPath && jsIsLowerPath(left))) return cc_assigned;
  }
  if (p != std::string::npos && p > 0 && isVarName(TrimBlanks(std::string_view(l).substr(0, p)))) return cc_call;
  return cc_none;
}

// Accepts names with at least one "." or "[", so "a.b" and "list[0]" pass and a bare "count" does
// not. Capitals, blanks and operators fail, which means the caller lowers the name first. Only the
// characters are checked, not whether brackets and quotes pair up.
bool jsIsLowerPath(std::string_view name) {
  if (name.empty()) return false;
  const char f = name[0];
  if (!((f >= 'a' && f <= 'z') || f == '_')) return false;
  if (name.find_first_of(".[") == std::string_view::npos) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '[' || c == ']' ||
          c == '"' || c == '\''))
      return false;
  return true;
}

namespace {
// Stores text into the frame when the target exists there, else into the page data.
void storeByExistence(TFunction* func, TScriptPage* page, const std::string& target, const std::string& value) {
  TJsValue* frame = scriptFrameVars(func);
  // With neither a frame holding the target nor page data, the value is dropped.
  if (frame != nullptr && frame->valIsExist(target)) frame->setStringValue(target, value);
  else if (TJsValue* data = page->FJsData()) data->setStringValue(target, value);
}
}  // namespace

// Reads no variable, so one plan can be run again and again. The first "=" splits the line: "x = a
// == b;" gives target "x" and right "a == b".
TJsAssignPlan jsPlanAssign(std::string_view statement) {
  TJsAssignPlan p;
  const size_t eq = statement.find('=');
  if (eq == std::string_view::npos) return p;
  p.valid = true;
  p.target = jsLowerTrim(statement.substr(0, eq));
  p.right = jsTrim(statement.substr(eq + 1));
  // The second trim is for blanks left in front of the semicolon, as in "1 ;".
  if (!p.right.empty() && p.right.back() == ';') p.right = jsTrim(p.right.substr(0, p.right.size() - 1));
  p.targetPlain = p.target.find_first_of(".[") == std::string::npos;
  // targetPlain and targetPath exclude each other, since a path needs a "." or "[". Both are false
  // for a target such as "a[i + 1]", whose blanks and "+" jsIsLowerPath rejects; it then takes the
  // general route in jsRunAssign.
  p.targetPath = jsIsLowerPath(p.target);
  if (p.targetPlain) {
    if (jsStartsWith(asciiLowerCase(p.right), "json.parse(")) {
      p.jsonParse = true;
      p.parseArg = getPairText(p.right, "(", ")", false);
    } else if (!p.right.empty() && (p.right[0] == '{' || p.right[0] == '[')) {
      const int shape = jsonShape(p.right);
      // jsonShape does not test the last character, so "[1,2].join()" has shape 2 as well. Asking
      // for the closing bracket at the end keeps such expressions from being stored as literal
      // text.
      const char lastChar = jsTrim(p.right).back();
      p.jsonLiteral = (shape == 1 && lastChar == '}') || (shape == 2 && lastChar == ']');
    }
  }
  return p;
}

std::string jsRunAssign(TFunction* func, std::string_view statement) {
  jsRunAssign(func, jsPlanAssign(statement));
  return {};
}

void jsRunAssign(TFunction* func, const TJsAssignPlan& p) {
  std::shared_ptr<TScriptPage> page = scriptCurHtml();
  if (page == nullptr || !p.valid) return;
  const std::string& target = p.target;
  const std::string& right = p.right;
  const bool js2 = func != nullptr && func->js2;
  // JSON text for a bare js2 name is written directly and needs no existing variable:
  // setStringValue adds a missing member. A literal is stored as written, without going through
  // the evaluator.
  if (js2 && p.targetPlain) {
    if (p.jsonParse) {
      storeByExistence(func, page.get(), target, jsEvalExpression(func, p.parseArg, false));
      return;
    }
    if (p.jsonLiteral) {
      storeByExistence(func, page.get(), target, right);
      return;
    }
  }
  if (js2 && p.targetPath) {
    jsAssignPath(func, page.get(), target, jsEvalExpression(func, right, false));
    return;
  }
  // From here on the target must already exist. An unknown name ends the assignment before the
  // right side is evaluated, so calls in it do not run either.
  if (!scriptVarExists(*page, func, target)) return;
  std::string plain;
  // The right side is tried as a variable name first, so that "a = b" can copy a whole tree
  // without turning it into text and back. A true result ends the assignment whether or not any
  // text came back.
  if (jsCopyVariable(func, target, right, plain)) {
    if (plain != kNullSentinel) {
      scriptTakeVar(*page, func, target, plain);
      jsRecordValueKind(func, target, right);
    }
    return;
  }
  std::string value = jsEvalExpression(func, right, false);
  // JSON text goes through setStringValue because that parses it into nodes. The frame takes it
  // only when it already holds the target; otherwise the page data does.
  if (isJsonText(value)) {
    TJsValue* frame = scriptFrameVars(func);
    if (frame != nullptr && frame->getPTJsValueUnit(target, nullptr, false, false) != nullptr)
      frame->setStringValue(target, value);
    else if (TJsValue* data = page->FJsData())
      data->setStringValue(target, value);
  } else {
    scriptTakeVar(*page, func, target, value);
  }
  jsRecordValueKind(func, target, right);
}

// The result says that both names were found, not that something was copied. Trees are copied
// here, node to node; plain text is handed back in plainValue so that the caller can store it and
// record its kind.
bool jsCopyVariable(TFunction* func, std::string_view targetPath, std::string_view sourcePath, std::string& plainValue) {
  plainValue = kNullSentinel;
  std::shared_ptr<TScriptPage> page = scriptCurHtml();
  if (page == nullptr) return false;
  TJsValue* frame = scriptFrameVars(func);
  TJsValue* data = page->FJsData();
  TScriptStoreGuard g;  // both nodes stay what they were found to be while copying
  auto find = [&](std::string_view path) -> PTJsValueUnit {
    // A name in the frame hides the same name in the page data, for the target and the source
    // alike.
    if (frame != nullptr)
      if (PTJsValueUnit n = frame->getPTJsValueUnit(path, nullptr, false, false)) return n;
    return data != nullptr ? data->getPTJsValueUnit(path, nullptr, false, false) : nullptr;
  };
  PTJsValueUnit target = find(targetPath);
  if (target == nullptr) return false;
  PTJsValueUnit source = find(sourcePath);
  if (source == nullptr) return false;
  if (target->model == source->model) {
    if (target->model == jvm_plain) {
      plainValue = source->Value;
    } else if (target != source) {
      target->clear();
      target->copyFrom(*source, false);
    }
  }
  return true;
}

// Brings bracketed parts into the form jsAssignPath walks: quoted names become dotted keys and
// variable indexes become numbers. With i being 2, a["b"][ i ].c becomes a.b[2].c. The first "]"
// ends a bracket, so the text inside must hold none of its own.
std::string jsNormalizePath(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '[') {
      out.push_back(path[i]);
      continue;
    }
    const size_t close = path.find(']', i + 1);
    if (close == std::string_view::npos) break;  // the rest is dropped
    const std::string inside = jsTrim(path.substr(i + 1, close - i - 1));
    int32_t v = 0;
    if (!inside.empty() && (inside[0] == '"' || inside[0] == '\'')) {
      // The first and last characters are cut as the quotes; text of one character gives an empty
      // key.
      out += "." + (inside.size() >= 2 ? inside.substr(1, inside.size() - 2) : std::string());
    } else if (isIntText(inside)) {
      out += "[" + inside + "]";
    } else if (scriptResolveIntValue(inside, v)) {
      out += "[" + std::to_string(v) + "]";
    } else {
      // A name that resolves to no number is kept as it stands. jsAssignPath later reads it as
      // index -1, which jsChildAt refuses, and the assignment stops there.
      out += "[" + inside + "]";
    }
    i = close;
  }
  return out;
}

// Finds or appends. Keys are compared exactly, so the caller passes them lower-cased. asObject
// shapes only a new node; a child that is already there comes back with its model unchanged.
PTJsValueUnit jsChildByKey(PTJsValueUnit node, std::string_view key, bool asObject) {
  if (!isValidJsValueUnit(node) || key.empty()) return nullptr;
  TScriptStoreGuard g;
  for (PTJsValueUnit c : node->data)
    if (c->key == key) return c;
  PTJsValueUnit n = getOnePTJsValueUnitFromPool();
  n->key = std::string(key);
  n->model = asObject ? jvm_object : jvm_plain;
  node->data.push_back(n);
  return n;
}

PTJsValueUnit jsChildAt(PTJsValueUnit node, int32_t index) {
  if (!isValidJsValueUnit(node) || index < 0) return nullptr;
  TScriptStoreGuard g;
  // Counted in 64 bits because index + 1 would overflow for the largest int32_t. With 2 elements
  // and index 4, three are missing, and the nodes keyed "2", "3" and "4" are appended. The limit
  // is tested before the model changes, so a refused call leaves the node as it was.
  const int64_t missing = static_cast<int64_t>(index) + 1 - static_cast<int64_t>(node->data.size());
  if (missing > kJsMaxAppendAtOnce) {
    WriteLog("变量数组下标过大 index=" + std::to_string(index) + " count=" + std::to_string(node->data.size()),
             kStmtErrChannel, 2);
    return nullptr;
  }
  node->model = jvm_array;
  while (static_cast<int32_t>(node->data.size()) <= index) {
    PTJsValueUnit n = getOnePTJsValueUnitFromPool();
    n->key = std::to_string(node->data.size());
    node->data.push_back(n);
  }
  return node->data[static_cast<size_t>(index)];
}

// Walks the normalized path from the root of one store, making missing members and elements, and
// writes the value into the last node.
void jsAssignPath(TFunction* func, TScriptPage* page, std::string_view pathIn, const std::string& value) {
  if (page == nullptr || pathIn.empty()) return;
  const std::string path = jsNormalizePath(pathIn);
  const std::string root = path.substr(0, path.find_first_of(".["));
  TJsValue* frame = scriptFrameVars(func);
  TJsValue* data = page->FJsData();
  TJsValue* store;
  // The store that already holds the first name wins, the frame before the page. A new name goes
  // to the frame, or to the page data when there is no frame. The choice must come before the
  // walk, which creates whatever it does not find.
  if (frame != nullptr && frame->valIsExist(root)) store = frame;
  else if (data != nullptr && data->valIsExist(root)) store = data;
  else store = frame != nullptr ? frame : data;
  if (store == nullptr) return;
  TScriptStoreGuard g;
  PTJsValueUnit node = store->FRoot;
  if (!isValidJsValueUnit(node)) return;
  std::string_view rest = path;
  // Each turn takes one "key" or "key[index]" off the front. "a.b[2].c" is walked as "a", then "b"
  // with index 2, then "c".
  for (size_t seg = 0; !rest.empty(); ++seg) {
    if (seg > kMaxPathSegments) return;
    const size_t dot = rest.find('.'), br = rest.find('[');
    if (br == std::string_view::npos || (dot != std::string_view::npos && dot < br)) {
      const std::string key(rest.substr(0, dot));
      rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
      node = jsChildByKey(node, key, !rest.empty());
      if (node == nullptr) return;
      // A plain node has to become an object before it can carry the rest of the path.
      if (!rest.empty() && node->model == jvm_plain) node->model = jvm_object;
      continue;
    }
    const size_t close = rest.find(']', br);
    if (close == std::string_view::npos) return;
    const std::string key(rest.substr(0, br));
    const int32_t index = TextToInt32Def(rest.substr(br + 1, close - br - 1), -1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest[0] == '.') rest = rest.substr(1);
    // An empty key means a further index on the same value: after the first turn of "a[1][2]" the
    // rest is "[2]", and index 2 applies to the element just reached.
    if (!key.empty()) {
      node = jsChildByKey(node, key, false);
      if (node == nullptr) return;
      node->model = jvm_array;
    }
    node = jsChildAt(node, index);
    if (node == nullptr) return;
    if (!rest.empty() && node->model == jvm_plain) node->model = jvm_object;
  }
  // A path that normalizes to nothing leaves the walk at the root, which must not be overwritten
  // with a value.
  if (node == store->FRoot) return;
  // Handles are tried first, because the lines below store the value as bare text. JSON text is
  // not parsed here; object text becomes nodes when a later path steps into it.
  if (assignFromScriptHandle(node, value)) return;
  if (node->model == jvm_object || node->model == jvm_array) {
    node->clear();
    node->model = jvm_plain;
  }
  node->Value = value;
}

// ---- rewrites ----

std::string jsRewriteStringify(std::string_view lineIn) {
  std::string line(lineIn);
  static const std::string find = "json.stringify(";
  size_t from = 0;
  for (;;) {
    // The search runs on a lowered copy, and the position holds for the original because ASCII
    // lowering keeps the length. The replacement is 14 characters long, so the next search starts
    // right behind it and also finds a call nested in the argument.
    const size_t p = asciiLowerCase(line).find(find, from);
    if (p == std::string::npos) break;
    line.replace(p, find.size(), "JSONStringify(");
    from = p + 14;
  }
  return line;
}

std::string jsRewritePush(std::string_view line) {
  const size_t p = asciiLowerCase(line).find(".push(");
  if (p == std::string::npos || p < 1) return std::string(line);
  size_t s = p;
  while (s > 0 && jsIsIdentChar(line[s - 1])) --s;
  // Only a bare name at the start of the line qualifies: "list.push(x);" becomes arrayPush("list",
  // x); while any other text in front leaves the line alone. The name is quoted because arrayPush
  // needs the variable's name, not its value.
  if (s == p || !stmtIsBlank(line.substr(0, s))) return std::string(line);
  return "arrayPush(\"" + std::string(line.substr(s, p - s)) + "\", " + std::string(line.substr(p + 6));
}

namespace {
bool isReceiverChar(char c) { return jsIsIdentChar(c) || c == '.' || c == '"'; }
}  // namespace

// Positions here are 0-based; receiverStart..dotPos-1 is the receiver, argStart the first
// character after "(", closePos the ")".
bool jsFindMethodCall(std::string_view line, std::string_view method, size_t& receiverStart, size_t& dotPos,
                      size_t& argStart, size_t& closePos) {
  // Finds the first matching call outside quotes. The method name must be given in lower case, as
  // it is compared with the lowered line. In "s.trim()" the dot is at 1, and argStart and closePos
  // are both 7, which means no arguments. An unclosed quote or parenthesis gives false.
  const std::string lower = asciiLowerCase(line);
  const size_t n = line.size();
  for (size_t i = 0; i + method.size() + 1 < n; ++i) {
    const char c = lower[i];
    if (c == '"' || c == '\'') {
      const size_t e = lower.find(c, i + 1);
      if (e == std::string::npos) return false;
      i = e;
      continue;
    }
    if (c != '.' || lower.compare(i + 1, method.size(), method) != 0 || lower[i + 1 + method.size()] != '(') continue;
    dotPos = i;
    argStart = i + method.size() + 2;
    int depth = 1;
    size_t close = std::string::npos;
    // Quoted text is jumped over so that a parenthesis inside a string does not change the depth.
    for (size_t k = argStart; k < n; ++k) {
      const char d = line[k];
      if (d == '"' || d == '\'') {
        const size_t e = line.find(d, k + 1);
        if (e == std::string_view::npos) return false;
        k = e;
      } else if (d == '(') {
        ++depth;
      } else if (d == ')' && --depth == 0) {
        close = k;
        break;
      }
    }
    if (close == std::string::npos) return false;
    closePos = close;
    size_t r = dotPos;
    while (r > 0 && static_cast<unsigned char>(line[r - 1]) <= 32) --r;
    // Steps back over names, dots and whole bracket pairs. For "a[b[0]].trim()" the count rises to
    // 2 at the two "]" and is back at 0 at the outer "[", so the receiver is "a[b[0]]".
    while (r > 0) {
      const char b = line[r - 1];
      if (isReceiverChar(b)) {
        --r;
      } else if (b == ']') {
        int sq = 0;
        size_t k = r;
        while (k > 0) {
          --k;
          if (line[k] == ']') ++sq;
          else if (line[k] == '[' && --sq == 0) break;
        }
        if (sq != 0) break;
        r = k;
      } else {
        break;
      }
    }
    receiverStart = r;
    return true;
  }
  return false;
}

std::string jsRewriteStringMethods(std::string_view lineIn) {
  std::string line(lineIn);
  // Each pass rewrites at most one call and searches afresh, since a rewrite moves the positions.
  // Eight passes bound the work; calls beyond that stay as they are.
  for (int pass = 0; pass < 8; ++pass) {
    bool rewritten = false;
    size_t rs = 0, dot = 0, as = 0, cp = 0;
    auto parts = [&](std::string& receiver, std::string& args, std::string& before, std::string& after) {
      receiver = jsTrim(line.substr(rs, dot - rs));
      args = jsTrim(line.substr(as, cp - as));
      before = line.substr(0, rs);
      after = line.substr(cp + 1);
    };
    std::string receiver, args, before, after;
    if (jsFindMethodCall(line, "length", rs, dot, as, cp)) {
      parts(receiver, args, before, after);
      if (args.empty()) {
        // Keeps ".length", seven characters from the dot, and drops the empty parentheses.
        line = line.substr(0, dot + 7) + after;
        rewritten = true;
      }
    }
    if (!rewritten && jsFindMethodCall(line, "trim", rs, dot, as, cp)) {
      parts(receiver, args, before, after);
      if (args.empty()) {
        line = before + "trim(" + receiver + ")" + after;
        rewritten = true;
      }
    }
    if (!rewritten && jsFindMethodCall(line, "substring", rs, dot, as, cp)) {
      parts(receiver, args, before, after);
      line = before + "substring(" + receiver + ", " + args + ")" + after;
      rewritten = true;
    }
    if (!rewritten && jsFindMethodCall(line, "indexof", rs, dot, as, cp)) {
      parts(receiver, args, before, after);
      // The argument goes in front of the receiver: s.indexOf("a") becomes indexOf("a", s).
      line = before + "indexOf(" + args + ", " + receiver + ")" + after;
      rewritten = true;
    }
    if (!rewritten && jsFindMethodCall(line, "join", rs, dot, as, cp)) {
      parts(receiver, args, before, after);
      const std::string sep = args.empty() ? std::string("\",\"") : args;
      // A bare receiver is passed as a quoted name, so list.join("-") becomes join("list", "-"). A
      // path or call result is passed as an expression. Without a separator a comma is used.
      if (receiver.empty() || receiver.find_first_of(".[(") != std::string::npos)
        line = before + "join(" + receiver + ", " + sep + ")" + after;
      else
        line = before + "join(\"" + receiver + "\", " + sep + ")" + after;
      rewritten = true;
    }
    if (!rewritten) {
      // Split comes last because it may replace everything up to the call, target included: var
      // parts = s.split(","); becomes split(s, ",", 0, "parts");
      if (!jsFindMethodCall(line, "split", rs, dot, as, cp)) break;
      parts(receiver, args, before, after);
      const std::string tail = jsTrim(after);
      // A result that is indexed or used at once, as in s.split(",")[0], stays an expression and
      // needs no target.
      if (!tail.empty() && (tail[0] == '[' || tail[0] == '.')) {
        line = before + "split(" + receiver + ", " + args + ")" + after;
      } else {
        const size_t eq = rs >= 1 ? before.rfind('=') : std::string::npos;
        // Leaving the loop is needed here: the line is unchanged, and another pass would find the
        // same call again.
        if (eq == std::string::npos) break;
        std::string target = jsTrim(before.substr(0, eq));
        if (target.size() >= 5 && asciiLowerCase(target.substr(0, 4)) == "var ") target = jsTrim(target.substr(4));
        if (target.empty() || target.find_first_of(".[") != std::string::npos) break;
        line = "split(" + receiver + ", " + args + ", 0, \"" + target + "\")" + after;
      }
    }
  }
  return line;
}

std::string jsRewriteSugar(std::string_view line) {
  // Methods are rewritten after push, so arguments are covered too: a.push(s.trim()) becomes
  // arrayPush("a", s.trim()) and then arrayPush("a", trim(s)).
  return jsRewriteStringMethods(jsRewritePush(jsRewriteStringify(line)));
}
