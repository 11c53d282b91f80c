#include "page/engine/binding/bind_runtime.h"

#include <map>
#include <string_view>
#include <utility>

#include "page/engine/binding/bind_expr.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/script/js_calls.h"
#include "page/engine/web_html.h"
#include "page/model/dom.h"
#include "page/model/page_hooks.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "script/js_value_plain.h"

namespace {
constexpr const char* kChannel = "绑定";
thread_local bool t_inWatch = false;

std::string bindRuntimeLowerTrim(std::string_view s) { return asciiLowerCase(TrimBlanks(s)); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string blockBodyOf(const std::string& bodyIn) {
  std::string body(TrimBlanks(bodyIn));
  if (!body.empty() && body[0] == '{') {
    body = std::string(TrimBlanks(body.substr(1)));
    if (!body.empty() && body.back() == '}') body.pop_back();
    body = std::string(TrimBlanks(body));
  }
  return body;
}

// Entries "name: value" of a block; the value ends at the first "," outside quotes and braces
// (quoted) or at the first "," (plain). Parentheses are not counted.
template <typename Add>
void readEntries(const std::string& bodyIn, bool quoted, Add add) {
  const std::string body = blockBodyOf(bodyIn);
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && (isBlank(body[i]) || body[i] == ',')) ++i;
    const size_t colon = body.find(':', i);
    if (colon == std::string::npos) return;
    std::string name;
    for (size_t k = i; k < colon; ++k)
      if (!isBlank(body[k])) name += body[k];
    size_t j = quoted ? bindFindOutside(body, colon + 1, ",", '{', '}') : body.find(',', colon + 1);
    if (j == std::string::npos) j = body.size();
    add(bindRuntimeLowerTrim(name), std::string(TrimBlanks(std::string_view(body).substr(colon + 1, j - colon - 1))));
    i = j + 1;
  }
}

void addDirtyLocked(TWebHtml& page, const std::string& path) {
  ++page.FBindDirtyMarks;  // a path already listed may have been patched since it was marked
  if (page.FBindDirtySet.insert(path).second) page.FBindDirtyPaths.push_back(path);
}

// orders[2].lines[0].qty → orders.*.lines.*.qty
std::string wildcardOf(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '[') {
      out += path[i];
      continue;
    }
    const size_t close = path.find(']', i);
    out += ".*";
    if (close == std::string::npos) break;
    i = close;
  }
  return out;
}

// The path, its wildcard form and its ancestors, each once.
void recordDirty(TWebHtml& page, const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
  addDirtyLocked(page, path);
  addDirtyLocked(page, wildcardOf(path));
  std::string cut = path;
  for (;;) {
    const size_t at = cut.find_last_of(".[");
    if (at == std::string::npos || at == 0) break;
    cut.resize(at);
    addDirtyLocked(page, cut);
  }
}

struct TMuteGuard {
  TWebHtml& page;
  bool saved;
  explicit TMuteGuard(TWebHtml& p) : page(p), saved(p.FBindDirtyMute.exchange(true)) {}
  ~TMuteGuard() { page.FBindDirtyMute = saved; }
};
}  // namespace

bool bindInWatch() { return t_inWatch; }

int32_t bindLoginUserId() {
  const auto& id = PageEngineHooks().host.loginUserId;
  return id ? id() : 0;
}

bool isBindComputedName(TWebHtml& page, const std::string& nameIn) {
  const std::string name = bindRuntimeLowerTrim(nameIn);
  std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
  for (const TBindComputed& c : page.FBindComputed)
    if (c.name == name) return true;
  return false;
}

void markBindDirtyPath(TWebHtml& page, const std::string& pathIn) {
  if (page.FBindDirtyMute) return;
  if (isBindComputedName(page, pathIn)) {
    WriteLog("绑定 computed 不可赋值 " + pathIn, kChannel, 2);
    return;
  }
  recordDirty(page, bindRuntimeLowerTrim(pathIn));
}

std::vector<std::string> bindDirtyPaths(TWebHtml& page) {
  std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
  return page.FBindDirtyPaths;
}

void parseBindComputedBlock(TWebHtml& page, const std::string& body) {
  readEntries(body, true, [&](const std::string& name, const std::string& expr) {
    if (name.empty()) return;
    std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
    page.FBindComputed.push_back({name, expr, {}});
  });
}

void parseBindWatchBlock(TWebHtml& page, const std::string& body) {
  readEntries(body, false, [&](const std::string& path, const std::string& fn) {
    if (path.empty() || fn.empty()) return;
    std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
    page.FBindWatch.push_back({path, fn, {}});
  });
}

// The computed list as last recomputed, with each expression split once and the data member
// each value is stored in. A recompute takes the plan out of the page and puts it back after,
// so two recomputes never share one; a plan that no longer matches the list is rebuilt.
struct TBindComputedPlan {
  struct TEntry {
    std::string name, expr, value;
    TBindCompiledExpr compiled;
    bool plainKey = false;  // name is a member of the data root as it stands (no path, no log)
    size_t winner = 0;      // the last entry with this name and expression: its value goes back
    // The root's member holding the value, trusted only while it still sits at that index with
    // that key and generation: members are only ever appended to the root, or all given back.
    PTJsValueUnit node = nullptr;
    uint32_t generation = 0;
    size_t index = 0;
  };
  std::vector<TEntry> entries;

  bool matches(const std::vector<TBindComputed>& list) const {
    if (list.size() != entries.size()) return false;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].name != entries[i].name || list[i].expr != entries[i].expr) return false;
    return true;
  }
};

namespace {
void compilePlan(TBindComputedPlan& plan) {
  std::map<std::pair<std::string_view, std::string_view>, size_t> last;
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    TBindComputedPlan::TEntry& e = plan.entries[i];
    e.compiled = bindCompileExpr(e.expr);
    e.plainKey = jsPlainMemberKey(e.name);
    last[{e.name, e.expr}] = i;
  }
  for (TBindComputedPlan::TEntry& e : plan.entries) e.winner = last[{e.name, e.expr}];
}

// The root's first member named e.name, or null; the store lock is held.
PTJsValueUnit memberOf(TJsValue& store, TBindComputedPlan::TEntry& e) {
  const PTJsValueUnit root = store.FRoot;
  if (!isValidJsValueUnit(root)) return nullptr;
  if (e.node && e.index < root->data.size() && root->data[e.index] == e.node && e.node->generation == e.generation &&
      !e.node->inPool && e.node->key == e.name)
    return e.node;
  e.node = nullptr;
  for (size_t i = 0; i < root->data.size(); ++i)
    if (root->data[i]->key == e.name) {
      e.node = root->data[i];
      e.generation = e.node->generation;
      e.index = i;
      break;
    }
  return e.node;
}

// setStringValue(e.name, value), skipped where the member already holds exactly what it would
// leave there: most recomputes give the values they gave before.
void storeComputed(TJsValue& store, TBindComputedPlan::TEntry& e, const std::string& value) {
  if (e.plainKey && jsPlainMemberText(value)) {
    bool holds = false;
    {
      TScriptStoreGuard g;
      const PTJsValueUnit node = memberOf(store, e);
      holds = node && node->model == jvm_plain && node->kind == 0 && node->data.empty() && node->Value == value;
    }
    if (holds) {
      if (store.OnBindDirty) store.OnBindDirty(e.name);
      return;
    }
  }
  store.setStringValue(e.name, value);
}
}  // namespace

void recomputeBindComputed(TWebHtml& page, bool forceAll) {
  if (!pageHostExists()) return;
  std::shared_ptr<TBindComputedPlan> plan;
  bool fresh = false;
  {
    std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
    const std::vector<TBindComputed>& list = page.FBindComputed;
    if (list.empty()) return;
    plan = std::move(page.FBindComputedPlan);
    if (!plan || !plan->matches(list)) {
      plan = std::make_shared<TBindComputedPlan>();
      plan->entries.resize(list.size());
      for (size_t i = 0; i < list.size(); ++i) {
        plan->entries[i].name = list[i].name;
        plan->entries[i].expr = list[i].expr;
      }
      fresh = true;
    }
    for (size_t i = 0; i < list.size(); ++i) plan->entries[i].value = list[i].value;
  }
  if (fresh) compilePlan(*plan);
  TMuteGuard mute(page);
  TJsValue& store = *page.FJsData();
  for (int32_t pass = 1; pass <= kBindComputedPasses; ++pass) {
    bool changed = false;
    for (TBindComputedPlan::TEntry& c : plan->entries) {
      if (!forceAll && !c.value.empty() && !bindNamesDirty(&page, c.compiled.names, {})) continue;
      const std::string value = bindEvalCompiled(&page, c.compiled);
      if (value != c.value) {
        c.value = value;
        changed = true;
        // Storing is muted, so the change is recorded here: entries that read this one see it
        // dirty in this or the next pass, and elements showing it are patched. A forced run
        // evaluates every entry anyway, before anything shows them.
        if (!forceAll) recordDirty(page, c.name);
      }
      storeComputed(store, c, value);
    }
    if (!changed) break;
    if (pass == kBindComputedPasses) WriteLog("绑定 computed 超过 3 轮", kChannel, 2);
  }
  // A compile may have replaced the list meanwhile: values go back by name and expression,
  // the last entry of a pair winning.
  std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
  std::vector<TBindComputed>& list = page.FBindComputed;
  size_t i = 0;
  for (; i < list.size() && i < plan->entries.size(); ++i) {
    const TBindComputedPlan::TEntry& e = plan->entries[i];
    if (list[i].name != e.name || list[i].expr != e.expr) break;
    list[i].value = plan->entries[e.winner].value;
  }
  if (i < list.size()) {
    std::map<std::pair<std::string_view, std::string_view>, const std::string*> byKey;
    for (const TBindComputedPlan::TEntry& e : plan->entries) byKey[{e.name, e.expr}] = &e.value;
    for (; i < list.size(); ++i)
      if (const auto it = byKey.find({list[i].name, list[i].expr}); it != byKey.end()) list[i].value = *it->second;
  }
  if (!page.FBindComputedPlan) page.FBindComputedPlan = std::move(plan);
}

void flushBindAfterJs(TWebHtml& page) {
  if (page.FBindDirtyMute || !pageHostExists()) return;
  recomputeBindComputed(page, false);
  bool dirty = false;
  {
    std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
    dirty = page.FBindFullRefresh || !page.FBindDirtyPaths.empty();
  }
  if (t_inWatch && ++page.FBindWatchFollow > kBindWatchFollowLimit) {
    WriteLog("绑定 watch 超过 2 轮", kChannel, 2);
    {
      std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
      page.FBindDirtyPaths.clear();
      page.FBindDirtySet.clear();
    }
    page.FBindFullRefresh = false;
    return;
  }
  std::vector<TBindWatch> watches;
  {
    std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
    watches = page.FBindWatch;
  }
  const bool full = page.FBindFullRefresh;
  std::vector<std::string> queue;
  for (TBindWatch& w : watches) {
    const std::string value = bindEvalText(&page, w.path, {});
    if (!full && value == w.last) continue;
    if (!w.last.empty() || dirty || full) queue.push_back(w.fn);
    w.last = value;
  }
  {
    std::lock_guard<std::recursive_mutex> g(page.FBindDirtyLock);
    for (TBindWatch& w : page.FBindWatch)
      for (const TBindWatch& s : watches)
        if (s.path == w.path && s.fn == w.fn) w.last = s.last;
  }
  for (const std::string& fn : queue) queueBindWatch(page, fn);
  if (dirty) pageHostPostStyleChange("", "vifvfor", "", scm_vifvfor, "bind auto");
}

void queueBindWatch(TWebHtml& page, const std::string& fn) {
  if (!pageHostExists() || fn.empty() || !g_pageModelHooks.addOneJsEvent) return;
  std::weak_ptr<TWebHtml> self = page.weak_from_this();
  g_pageModelHooks.addOneJsEvent(
      fn_none, {},
      [self, fn](const std::vector<std::string>&) {
        const std::shared_ptr<TWebHtml> page = self.lock();
        if (!page) return;
        struct TWatchFlag {
          bool saved = t_inWatch;
          TWatchFlag() { t_inWatch = true; }
          ~TWatchFlag() { t_inWatch = saved; }
        } flag;
        TWebHtml::TRunPin pin(*page);
        callJavaScriptFunction(*page, page->getOneFunction(fn), {});
      },
      5000);
}

void applyBindVModelWrite(TWebHtml& page, TDom* dom) {
  if (!dom || dom->bindVModelPath.empty()) return;
  std::string value = dom->base.FInputValue;
  if (dom->bindVModelTrim) value = std::string(TrimBlanks(value));
  if (dom->bindVModelNumber) {
    std::string number;
    if (bindNumberText(value, number)) {
      value = number;
    } else {
      WriteLog("绑定 v-model.number 失败 " + dom->base.ID + " value=" + LogData(value), kChannel, 2);
      value = "0";
    }
  }
  bool written = false;
  {
    TScriptStoreGuard g;
    PTJsValueUnit node = nullptr;
    const auto held = reinterpret_cast<PTJsValueUnit>(dom->bindVModelNode);
    if (held && dom->bindVModelGen != 0 && isValidJsValueUnit(held) && held->generation == dom->bindVModelGen)
      node = held;
    else
      node = page.FJsData()->getPTJsValueUnit(dom->bindVModelPath, nullptr, false, true);
    if (!node) {
      WriteLog("绑定 v-model 写回找不到节点 " + dom->bindVModelPath, kChannel, 2);
      return;
    }
    if (node->model != jvm_plain) return;
    if (stripQuotes(node->Value) != value) {
      node->Value = value;
      written = true;
    }
  }
  if (written) page.markBindDirty(dom->bindVModelPath);
}

void installBindRuntimeHooks() {
  TPageEngineHooks::TEngine& e = PageEngineHooks().engine;
  e.markBindDirty = [](TWebHtml& page, const std::string& path) { markBindDirtyPath(page, path); };
  e.recomputeBindComputed = [](TWebHtml& page, bool all) { recomputeBindComputed(page, all); };
  e.parseBindComputedBlock = [](TWebHtml& page, const std::string& text) { parseBindComputedBlock(page, text); };
  e.parseBindWatchBlock = [](TWebHtml& page, const std::string& text) { parseBindWatchBlock(page, text); };
}
