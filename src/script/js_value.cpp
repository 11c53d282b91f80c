/*
 * Keeps script variables as a tree of pooled nodes and reads, writes and converts them by
 * lower-cased paths such as "a.b[2]". The getters share one read walk, while setStringValue walks
 * on its own and types the new value as object, array or plain text. Object text in a plain node
 * turns into nodes once a path steps into it. Node access runs under the script store lock;
 * methods that hold it call others that take it again, so the lock has to allow nesting on one
 * thread. Change notices go out after the guarded block has ended.
 */
#include "script/js_value.h"

#include <vector>

#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "script/js_value_plain.h"
#include "script/js_value_text.h"
#include "script/script_hooks.h"
#include "script/script_text.h"
#include "script/script_util.h"

namespace {
constexpr const char* kErrChannel = "Error_脚本变量";
constexpr const char* kDiagChannel = "脚本变量";
constexpr size_t kMaxPathSteps = 256;  // hostile paths must not build trees the writer cannot walk

bool diagPath(std::string_view lowerPath) {
  return jsStartsWith(lowerPath, "e.") || jsStartsWith(lowerPath, "bookjson.");
}

// Keys are compared exactly and the first match wins, so the caller passes a key that is already
// lower-cased.
PTJsValueUnit findChild(PTJsValueUnit node, std::string_view key) {
  for (PTJsValueUnit c : node->data)
    if (c->key == key) return c;
  return nullptr;
}

// Does not look for an existing child of that key; callers search first, or the parent would hold
// duplicates.
PTJsValueUnit appendChild(PTJsValueUnit parent, std::string_view key, uint8_t model, bool watch) {
  PTJsValueUnit n = getOnePTJsValueUnitFromPool();
  n->key = std::string(key);
  n->model = model;
  n->watch = watch;
  parent->data.push_back(n);
  return n;
}

// One step of a path: "key", "key[index]"; the rest after the first ".".
struct TPathStep {
  std::string key;
  bool indexed = false;
  std::string indexText;
  // A view into the path given to splitStep, whose text must outlive the step.
  std::string_view rest;
};

// Takes the front step and leaves the rest unread. For "List[ 2 ].Name" the key is "list", the
// index text is " 2 " with its blanks, and the rest is "Name" in its own case, lowered when its
// turn comes.
TPathStep splitStep(std::string_view path) {
  TPathStep s;
  const size_t dot = path.find('.');
  std::string head(path.substr(0, dot));
  s.rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  s.key = jsLowerTrim(head);
  const size_t br = s.key.find('[');
  // A bracket at the very start is no index but part of the key. For "a[" the length computed
  // below wraps to the largest size_t, and substr then gives empty text.
  if (br != std::string::npos && br >= 1) {
    s.indexed = true;
    // The key's last character is taken to be the closing bracket, whatever it is.
    s.indexText = s.key.substr(br + 1, s.key.size() - br - 2);
    s.key.resize(br);
  }
  return s;
}

// A plain node holding object text (blanks and one pair of quotes allowed around it)
// becomes that object in place.
bool convertObjectText(TJsValue& store, PTJsValueUnit node) {
  if (node->model != jvm_plain || node->Value.empty()) return false;
  const std::string t = jsStripQuotes(TrimBlanks(node->Value));
  // Only object text is converted; array text in a plain node stays text.
  if (jsonShape(t) != 1) return false;
  const size_t close = t.rfind('}');
  const std::string inner = close != std::string::npos && close > 0 ? t.substr(1, close - 1) : std::string();
  node->model = jvm_object;
  // t and inner are copies, so the node's text can go before parse fills in the members.
  node->Value.clear();
  store.parse(node, inner, false);
  return true;
}

// Cuts the first and last characters without looking at them, so the caller must have tested the
// shape. Shorter text than two characters gives an empty string.
std::string innerText(std::string_view text) {
  return text.size() >= 2 ? std::string(text.substr(1, text.size() - 2)) : std::string();
}
}  // namespace

TJsValue::TJsValue() {
  FRoot = getOnePTJsValueUnitFromPool();
  FRoot->model = jvm_root;
}

TJsValue::~TJsValue() {
  PTJsValueUnit root;
  {
    // The root is detached under the lock and returned to the pool after it, so the lock is not
    // held by this block while the tree is taken down.
    TScriptStoreGuard g;
    root = FRoot;
    FRoot = nullptr;
  }
  returnOnJsValueToPool(root);
}

namespace {
// Which stores this thread took through the access pair: a release of a store the
// thread did not take does nothing, so it can never drop another store's hold.
thread_local std::vector<const TJsValue*> boundStores;
}  // namespace

// The lock is taken before the store is noted. A store taken twice is noted twice and needs two
// releases.
void TJsValue::lockForBind(bool) {
  scriptStoreLock();
  boundStores.push_back(this);
}

void TJsValue::unlockForBind() {
  // Searches from the newest entry and undoes one take. The entry is removed before the lock is
  // given up.
  for (size_t i = boundStores.size(); i-- > 0;)
    if (boundStores[i] == this) {
      boundStores.erase(boundStores.begin() + static_cast<std::ptrdiff_t>(i));
      scriptStoreUnlock();
      return;
    }
}

// The children are swapped out under the lock and returned to the pool outside it. The root itself
// stays, so pointers to it remain good.
void TJsValue::clear() {
  std::vector<PTJsValueUnit> old;
  {
    TScriptStoreGuard g;
    if (isValidJsValueUnit(FRoot)) old.swap(FRoot->data);
  }
  for (PTJsValueUnit c : old) returnOnJsValueToPool(c);
}

// ---- shapes ----

int jsonShape(std::string_view text) {
  // Gives 1 for an object, 2 for an array and 0 for anything else. The first character decides, so
  // a leading blank already means 0, and the nesting must balance over the whole text. What the
  // text ends with is left to hasJsonShape.
  if (text.empty()) return 0;
  TJsNesting nesting;
  for (char c : text) nesting.step(c);
  if (!nesting.balanced()) return 0;
  return text[0] == '{' ? 1 : text[0] == '[' ? 2 : 0;
}

bool hasJsonShape(std::string_view text, char open, char close) {
  if (text.empty() || text[0] != open) return false;
  if (open == '{' && jsonShape(text) != 1) return false;
  if (open == '[' && jsonShape(text) != 2) return false;
  // Starting from the first character makes a lone "{" fail, as the loop stops before index 0 and
  // "{" is not the closing bracket. Trailing blanks and control characters are skipped, so "[1]"
  // followed by a line end still passes.
  char last = text[0];
  for (size_t i = text.size(); i-- > 1;)
    if (static_cast<unsigned char>(text[i]) > 32) {
      last = text[i];
      break;
    }
  return last == close;
}

// ---- the read walk ----

namespace {
// A name that is its own one-step lower-cased path: no dot, bracket, blank or capital.
bool isPlainLowerKey(std::string_view val) {
  if (val.empty()) return false;
  for (const char c : val)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return false;
  return true;
}

// Text of blanks alone is refused and takes the full walk. So are bytes from 0x80 up, because
// sameLowerKey lowers only A to Z.
bool isOneStepAscii(std::string_view val) {
  bool any = false;
  for (const char c : val) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || c == '.' || c == '[') return false;
    if (u > 32) any = true;
  }
  return any;
}

// key == jsLowerTrim(name) for a trimmed ASCII name.
bool sameLowerKey(const std::string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (key[i] != c) return false;
  }
  return true;
}
}  // namespace

// Looks a path up from jv, or from the root when jv is null. With addNew, missing steps without an
// index are appended; NotcheckModel goes on through nodes whose model is not the one the step
// calls for. For "a.b[1]", "a" has to be an object, "b" an array, and the element at 1 is returned
// whatever its model. Null means not found.
PTJsValueUnit TJsValue::getPTJsValueUnit(std::string_view val, PTJsValueUnit jv, bool addNew, bool NotcheckModel) {
  TScriptStoreGuard g;
  PTJsValueUnit start = jv != nullptr ? jv : FRoot;
  // Most reads are of a local or a loop counter by its plain name: found without
  // splitting the path. A miss takes the full walk (which also writes its diagnostics).
  if (isPlainLowerKey(val) && isValidJsValueUnit(start))
    if (PTJsValueUnit hit = findChild(start, val)) return hit;
  // A one-step name that is no plain one (capitals, blanks, operators: an expression's text
  // is asked for as a name too) is matched in place, without the walk's copies.
  if (!addNew && isValidJsValueUnit(start) && isOneStepAscii(val)) {
    const std::string_view name = TrimBlanks(val);
    for (PTJsValueUnit c : start->data)
      if (sameLowerKey(c->key, name)) return c;
    // The walk's miss diagnostics need a dotted path; only its sampling step applies.
    (void)scriptVarLogSampled();
    return nullptr;
  }
  std::string_view path = val;
  PTJsValueUnit found = nullptr;
  std::string lastKey;
  for (size_t steps = 0;; ++steps) {
    if (!isValidJsValueUnit(start) || steps > kMaxPathSteps) {
      found = nullptr;
      break;
    }
    TPathStep st = splitStep(path);
    lastKey = st.key;
    int32_t index = -1;
    if (st.indexed) {
      const std::string idx = jsTrim(st.indexText);
      // An index is read as a number if it is one, then resolved as a script value in a js2
      // context, and otherwise looked up as a variable below the current node. That last way calls
      // back into this walk through getIntegerValue.
      if (isIntText(idx)) {
        index = TextToInt32Def(idx, -1);
      } else if (!(scriptIsJs2Context() && scriptResolveIntValue(st.indexText, index))) {
        index = getIntegerValue(st.indexText, start);
      }
    }
    // The step's own form says what the node must be: an index asks for an array, a following step
    // for an object, and a bare last step for plain.
    const uint8_t stepModel = st.indexed ? jvm_array : (st.rest.empty() ? jvm_plain : jvm_object);
    found = findChild(start, st.key);
    if (found == nullptr) {
      // Arrays and their elements are not created here, even with addNew.
      if (!addNew || st.indexed) break;
      found = appendChild(start, st.key, stepModel, false);
    }
    // This happens on plain reads too, so a lookup can change a node's model and free its text. It
    // must precede the model test, which would otherwise refuse the node.
    if (stepModel == jvm_object) convertObjectText(*this, found);
    if (NotcheckModel || found->model == stepModel) {
      if (stepModel == jvm_plain) break;
      if (stepModel == jvm_object) {
        start = found;
        path = st.rest;
        continue;
      }
      // Reading past the end gives null; the array does not grow.
      if (index < 0 || index >= static_cast<int32_t>(found->data.size())) {
        found = nullptr;
        break;
      }
      found = found->data[static_cast<size_t>(index)];
      if (st.rest.empty()) break;
      start = found;
      path = st.rest;
      continue;
    }
    // A bare last name may end on an object or array, and that node is still the answer. Only a
    // step that needed an object to go on loses what it found.
    if (stepModel == jvm_object) found = nullptr;
    break;
  }
  if (found == nullptr && scriptVarLogSampled()) {
    const std::string lower = jsLowerTrim(val);
    if (diagPath(lower)) {
      PTJsValueUnit f = isValidJsValueUnit(start) ? findChild(start, lastKey) : nullptr;
      WriteLog("getPT nil orig=" + std::string(val) + " key=" + lastKey +
                   " jsModel=" + (f ? std::to_string(f->model) : std::string("nil")) +
                   " child=" + (f ? std::to_string(f->data.size()) : std::string("0")),
               kDiagChannel, 2);
    }
  }
  return found;
}

bool TJsValue::valIsExist(std::string_view val) { return getPTJsValueUnit(val, nullptr, false, false) != nullptr; }

// Plain text comes back without its quotes, other nodes as formatted text without line breaks of
// the CR LF kind. A missing variable and an empty one both give ""; valIsExist tells them apart.
std::string TJsValue::getStringValue(std::string_view val, PTJsValueUnit jv) {
  TScriptStoreGuard g;
  PTJsValueUnit n = getPTJsValueUnit(val, jv, false, false);
  if (n == nullptr) return {};
  if (n->model == jvm_plain) return jsStripQuotes(n->Value);
  std::string text = n->asStringFormat(0);
  replaceAllText(text, "\r\n", "");
  return text;
}

int32_t TJsValue::getIntegerValue(std::string_view val, PTJsValueUnit jv) {
  const std::string t = getStringValue(val, jv);
  int32_t v = 0;
  // Text with a blank at either end counts as no number and gives 0, as do a missing variable and
  // text that does not parse.
  if (t.empty() || static_cast<unsigned char>(t.front()) <= 32 || static_cast<unsigned char>(t.back()) <= 32) return 0;
  return TextToInt32(t, v) ? v : 0;
}

bool TJsValue::getBooleanValue(std::string_view val, PTJsValueUnit jv) {
  const std::string t = jsLowerTrim(getStringValue(val, jv));
  // Only "1" and "true", in any case and with blanks around them, are true; a missing variable is
  // false.
  return t == "1" || t == "true";
}

bool TJsValue::CheckValAndGetStringValue(std::string_view val, PTJsValueUnit jv, std::string& valname,
                                         std::string& value) {
  valname.clear();
  value.clear();
  const bool ok = CheckValAndGetText(val, jv, &value);
  // valname receives the same text as value, not the variable's name.
  valname = value;
  return ok;
}

// The result says whether the variable exists; text may be null when only that matters. Plain text
// is handed over with its quotes, unlike getStringValue, and in handle mode an object or array is
// given as a handle instead of its text.
bool TJsValue::CheckValAndGetText(std::string_view val, PTJsValueUnit jv, std::string* text) {
  const auto diagName = [&] {
    const std::string lower = jsLowerTrim(val);
    return jsStartsWith(lower, "e.") || lower == "e" || jsStartsWith(lower, "bookjson");
  };
  std::string own;  // the text for the log line when the caller takes none
  std::string& value = text != nullptr ? *text : own;
  value.clear();
  const bool wanted = text != nullptr || diagName();
  bool ok = false;
  int model = -1;
  size_t kids = 0;
  {
    TScriptStoreGuard g;  // the text is built under the lock too: nodes may change meanwhile
    PTJsValueUnit n = getPTJsValueUnit(val, jv, false, false);
    if (n != nullptr) {
      ok = true;
      model = n->model;
      kids = n->data.size();
      if (n->model == jvm_plain) {
        if (wanted) value = n->Value;
      } else if (inScriptHandleMode()) {
        value = newScriptHandle(n);  // a handle is issued even when unread: its ticket counts
      } else if (wanted) {
        value = jsTrim(jsonNodeText(n, 0, false));
      }
    }
  }
  // Logging uses the copied model and child count, because the node may change once the guard is
  // gone.
  if (scriptVarLogSampled()) {
    if (diagName())
      WriteLog("CheckVal val=" + std::string(val) + " ok=" + (ok ? "True" : "False") +
                   " jsModel=" + (model >= 0 ? std::to_string(model) : std::string("nil")) +
                   " child=" + std::to_string(kids) + " value=" + jsFirstChars(value, 160),
               kDiagChannel, 2);
  }
  return ok;
}

// ---- assignment ----

namespace {
// A new node becomes a tree only if the text also ends in the matching bracket, while for an
// existing one jsonShape alone decides. The value must not be a reference into the node, whose
// content is cleared first.
void typeNewValue(TJsValue& store, PTJsValueUnit node, const std::string& value, bool iswatch, bool isNew) {
  node->clear();
  const bool obj = isNew ? hasJsonShape(value, '{', '}') : jsonShape(value) == 1;
  const bool arr = !obj && (isNew ? hasJsonShape(value, '[', ']') : jsonShape(value) == 2);
  if (obj) {
    node->model = jvm_object;
    store.parse(node, innerText(value), iswatch);
  } else if (arr) {
    node->model = jvm_array;
    parseArrayItems(node, innerText(value), iswatch);
  } else {
    node->model = jvm_plain;
    node->Value = value;
  }
}
}  // namespace

// Walks to the parent of the last step, adding missing objects on the way, then types the value
// into the last node. Setting "a.b" to "1" in an empty store makes "a" an object and "b" a plain
// node holding "1".
void TJsValue::setStringValue(std::string_view val, std::string_view valueIn, PTJsValueUnit jv, bool iswatch) {
  // Only writes that start at the root are reported to OnBindDirty, since only then is val the
  // full path.
  const bool rooted = jv == nullptr || jv == FRoot;
  {
    TScriptStoreGuard g;
    PTJsValueUnit node = jv != nullptr ? jv : FRoot;
    if (!isValidJsValueUnit(node)) {
      if (scriptVarLogSampled() && diagPath(jsLowerTrim(val)))
        WriteLog("setStringValue ptrFail val=" + std::string(val) + " value=" + jsFirstChars(valueIn, 80),
                 kDiagChannel, 2);
      return;
    }
    std::string value(valueIn);
    {
      const std::string_view trimmed = TrimBlanks(value);
      std::string_view t;
      std::string remade;
      // t may point into remade, so remade has to be declared outside this statement and live
      // until t has been read.
      if (!jsStripQuotesView(trimmed, t)) t = remade = stripQuotes(trimmed);
      // Quotes come off only when JSON text is inside them: a quoted object is parsed later on,
      // while a quoted word keeps its quotes. A new string is built first because t may point into
      // value itself.
      if (!t.empty() && t != value && jsonShape(t) != 0) value = std::string(t);
    }
    std::string_view path = val;
    for (size_t steps = 0;; ++steps) {
      TPathStep st = splitStep(path);
      int32_t index = -1;
      // Only a number counts as an index here; variable names in brackets are not resolved as they
      // are in the read walk.
      if (st.indexed) index = TextToInt32Def(st.indexText, -1);
      if (!st.rest.empty()) {
        PTJsValueUnit next = nullptr;
        PTJsValueUnit member = findChild(node, st.key);
        if (steps >= kMaxPathSteps) {
          next = nullptr;
        } else if (!st.indexed) {
          if (member == nullptr) {
            next = appendChild(node, st.key, jvm_object, iswatch);
          } else if (member->model == jvm_object) {
            next = member;
          } else if (convertObjectText(*this, member)) {
            next = member;
          }
        } else if (member != nullptr && member->model == jvm_array && index >= 0 &&
                   index < static_cast<int32_t>(member->data.size()) &&
                   member->data[static_cast<size_t>(index)]->model == jvm_object) {
          next = member->data[static_cast<size_t>(index)];
        }
        if (next == nullptr) {
          // Nodes on the way are left as they are: nothing half-assigned.
          WriteLog("变量类型错\uFFFD??  val=" + std::string(st.rest) + "   value=" + value, kErrChannel, 2);
          break;
        }
        node = next;
        path = st.rest;
        continue;
      }
      if (!st.indexed || index < 0) {
        PTJsValueUnit member = findChild(node, st.key);
        const bool isNew = member == nullptr;
        if (isNew) member = appendChild(node, st.key, jvm_plain, iswatch);
        // A handle stands for a node and is tried first, so that typeNewValue sees ordinary text
        // only.
        if (!assignFromScriptHandle(member, value)) typeNewValue(*this, member, value, iswatch, isNew);
        if ((st.key == "e" || st.key == "bookjson") && scriptVarLogSampled()) {
          std::string line = "setStringValue key=" + st.key + " model=" + std::to_string(member->model) +
                             " n=" + std::to_string(member->data.size()) + " in=" + LogData(value, 180) + " kids=";
          for (size_t i = 0; i < member->data.size() && i < 12; ++i)
            line += member->data[i]->key + "=" + LogData(member->data[i]->Value, 30) + ";";
          WriteLog(line, kDiagChannel, 2);
        }
      } else {
        PTJsValueUnit member = findChild(node, st.key);
        // Elements are overwritten, not added. With 3 elements, index 3 is out of range and is
        // logged, whereas jsChildAt would extend the array.
        if (member != nullptr && member->model == jvm_array && static_cast<int32_t>(member->data.size()) > index)
          member->data[static_cast<size_t>(index)]->Value = value;
        else
          WriteLog("变量数组下标越界  key=" + st.key + "    value=" + value, kErrChannel, 2);
      }
      break;
    }
  }
  // Runs after the guarded block, so this call no longer holds the lock while the handler works.
  if (rooted && OnBindDirty && !val.empty()) OnBindDirty(std::string(val));
}

// "e" and "bookjson" are left out because setStringValue writes diagnostics for them that the
// short way does not.
bool jsPlainMemberKey(std::string_view key) { return isPlainLowerKey(key) && key != "e" && key != "bookjson"; }

// True for text that setStringValue would store unchanged as plain text. "12" passes; text
// starting with a blank, a quote or an opening bracket does not, nor does a handle, as those need
// trimming, parsing or resolving first.
bool jsPlainMemberText(std::string_view text) {
  if (text.empty()) return true;
  // Not below 0x80 either: the trim before a write knows wide blanks.
  const unsigned char first = static_cast<unsigned char>(text[0]);
  return first > 32 && first < 0x80 && first != '"' && first != '\'' && first != '{' && first != '[' &&
         !isScriptHandleText(text);
}

// A short way for setStringValue on a root member. False means nothing was written. Empty text is
// refused here although jsPlainMemberText accepts it.
bool jsSetPlainMember(TJsValue& store, std::string_view key, std::string_view text, const double* number) {
  if (!jsPlainMemberKey(key) || text.empty() || !jsPlainMemberText(text)) return false;
  {
    TScriptStoreGuard g;
    if (!isValidJsValueUnit(store.FRoot)) return false;
    PTJsValueUnit node = findChild(store.FRoot, key);
    // Only an existing plain node without children qualifies, so there is no node to add, no tree
    // to clear and no model to change.
    if (node == nullptr || node->model != jvm_plain || !node->data.empty()) return false;
    node->kind = 0;
    node->Value.assign(text);
    if (number != nullptr) node->keepNumber(*number);
  }
  if (store.OnBindDirty) store.OnBindDirty(std::string(key));
  return true;
}

// ---- arrays ----

namespace {
// Cuts at the last dot: "a.b.list" gives "a.b" and "list", and "list" alone gives an empty parent.
// The last part is used as a literal key, so an index is understood only in the parent path.
void splitParent(const std::string& lower, std::string& parentPath, std::string& last) {
  const size_t dot = lower.rfind('.');
  if (dot == std::string::npos) {
    parentPath.clear();
    last = lower;
  } else {
    parentPath = lower.substr(0, dot);
    last = lower.substr(dot + 1);
  }
}
}  // namespace

void TJsValue::arrayPush(std::string_view val, std::string_view value, PTJsValueUnit jv) {
  const std::string lower = utf8LowerCase(val);
  std::string parentPath, last;
  splitParent(lower, parentPath, last);
  {
    TScriptStoreGuard g;
    // jv matters only when the path has a parent part; a bare name is looked up under the root.
    PTJsValueUnit parent = parentPath.empty() ? nullptr : getPTJsValueUnit(parentPath, jv, true, true);
    if (parent == nullptr) parent = FRoot;
    if (!isValidJsValueUnit(parent)) return;
    PTJsValueUnit arr = findChild(parent, last);
    // Tested before the array or the element is added, so a refused push appends no element. The
    // guard lets go of the lock as the exception leaves the block.
    if (arr != nullptr && arr->model != jvm_array)
      throw TJsValueError("非数组变量使用pop增加元素  val=" + lower + "   value=" + std::string(value));
    if (arr == nullptr) arr = appendChild(parent, last, jvm_array, false);
    PTJsValueUnit el = getOnePTJsValueUnitFromPool();
    // The element keeps its text as given; JSON text is not parsed here as it is by
    // setStringValue.
    el->Value = std::string(value);
    arr->data.push_back(el);
  }
  if (OnBindDirty && !val.empty()) OnBindDirty(std::string(val));
}

void TJsValue::arrayPush(std::string_view, PTJsValueUnit, PTJsValueUnit) {}

// Gives -1 when there is no array of that name and 0 for an empty one, so callers must keep the
// two apart.
int32_t TJsValue::arrayLength(std::string_view val, PTJsValueUnit jv) {
  const std::string lower = utf8LowerCase(val);
  std::string parentPath, last;
  splitParent(lower, parentPath, last);
  TScriptStoreGuard g;
  PTJsValueUnit parent = parentPath.empty() ? nullptr : getPTJsValueUnit(parentPath, jv, true, true);
  if (parent == nullptr) parent = FRoot;
  if (!isValidJsValueUnit(parent)) return -1;
  PTJsValueUnit arr = findChild(parent, last);
  if (arr == nullptr || arr->model != jvm_array) return -1;
  return static_cast<int32_t>(arr->data.size());
}

// Removes at most one element, the last that matches. In a list with ids 1, 2 and 1, deleting key
// "ID" with value "1" takes out the third: the key ignores case, the value must be equal as
// stored.
void TJsValue::deleteItem(std::string_view val, std::string_view key, std::string_view value) {
  PTJsValueUnit removed = nullptr;
  {
    TScriptStoreGuard g;
    PTJsValueUnit arr = getPTJsValueUnit(val, nullptr, false, false);
    if (arr == nullptr || arr->model != jvm_array) return;
    const std::string k = utf8LowerCase(key);
    for (size_t i = arr->data.size(); i-- > 0;) {
      PTJsValueUnit el = arr->data[i];
      if (el->model != jvm_object) continue;
      PTJsValueUnit m = nullptr;
      for (PTJsValueUnit c : el->data)
        if (c->model == jvm_plain && utf8LowerCase(c->key) == k) {
          m = c;
          break;
        }
      if (m != nullptr && m->Value == value) {
        removed = el;
        arr->data.erase(arr->data.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    // The element is emptied while the lock is held and goes back to the pool after it.
    if (removed != nullptr) removed->clear();
  }
  returnOnJsValueToPool(removed);
}

void TJsValue::addKeyValue(PTJsValueUnit jv, std::string_view key, std::string_view value) {
  const std::string k = jsLowerTrim(key);
  if (k.empty()) return;
  TScriptStoreGuard g;
  PTJsValueUnit node = jv != nullptr ? jv : FRoot;
  // Members can be added to an object or the root only. For an array or a plain node the call does
  // nothing.
  if (!isValidJsValueUnit(node) || (node->model != jvm_object && node->model != jvm_root)) return;
  PTJsValueUnit m = findChild(node, k);
  if (m == nullptr) m = appendChild(node, k, jvm_plain, false);
  m->Value = std::string(value);
}

std::string TJsValue::asstring() {
  TScriptStoreGuard g;
  return isValidJsValueUnit(FRoot) ? jsonNodeText(FRoot, 0, true) : std::string();
}

// Changes an existing plain member of an existing element and creates nothing: a missing array, an
// index past the end or an unknown key leaves the tree alone. Names are matched exactly, so they
// must be in the stored lower case.
void setJsArrayValue(PTJsValueUnit node, std::string_view arrayName, int32_t index, std::string_view key,
                     std::string_view value) {
  if (node == nullptr || index < 0) return;
  TScriptStoreGuard g;
  PTJsValueUnit arr = findChild(node, arrayName);
  if (arr == nullptr || arr->model != jvm_array || static_cast<int32_t>(arr->data.size()) <= index) return;
  PTJsValueUnit m = findChild(arr->data[static_cast<size_t>(index)], key);
  if (m != nullptr && m->model == jvm_plain) m->Value = std::string(value);
}

// Changes the first element whose plain member findKey holds exactly findValue. With ids 5 and 7,
// looking for "7" updates the second element only.
void setJsArrayValueByKey(PTJsValueUnit node, std::string_view arrayName, std::string_view findKey,
                          std::string_view findValue, std::string_view key, std::string_view value) {
  if (node == nullptr || findKey.empty()) return;
  TScriptStoreGuard g;
  PTJsValueUnit arr = findChild(node, arrayName);
  if (arr == nullptr || arr->model != jvm_array) return;
  for (PTJsValueUnit el : arr->data) {
    bool hit = false;
    for (PTJsValueUnit c : el->data)
      if (c->key == findKey && c->model == jvm_plain && c->Value == findValue) {
        hit = true;
        break;
      }
    if (!hit) continue;
    PTJsValueUnit m = findChild(el, key);
    if (m != nullptr && m->model == jvm_plain) m->Value = std::string(value);
    // The search ends at the first match even if that element has no plain member to change; later
    // matches are not tried.
    return;
  }
}
