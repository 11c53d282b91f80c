/*
 * Keeps the selected and the hovered element, the queued style edits and a change counter in one
 * process-wide state. Setters replace the texts, and getInspectHighlight picks which element to
 * show. Edits gather in a list that takeInspectEdits empties in one go, while a style change to
 * the inspected element sets a flag that publishInspectDirty turns into a new generation for
 * readers to compare.
 */
#include "app/console/dom_inspect.h"

#include <atomic>
#include <mutex>

#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {
struct TInspectState {
  std::mutex lock;
  TDomInspectSelection inspected;
  TDomInspectSelection hover;
  bool hoverActive = false;
  std::vector<TDomInspectEdit> edits;
};

// Built on first use; static initialisation is thread-safe.
TInspectState& state() {
  static TInspectState s;
  return s;
}

std::atomic<int32_t> gDirty{0};
std::atomic<int32_t> gGeneration{0};

// Lower-casing beyond ASCII is done only when either text holds a non-ASCII byte; for two ASCII
// texts the first test has already decided.
bool sameTextIgnoreCase(const std::string& a, const std::string& b) {
  if (asciiSameText(a, b)) return true;
  for (const std::string* s : {&a, &b})
    for (char c : *s)
      if (static_cast<unsigned char>(c) >= 0x80) return utf8LowerCase(a) == utf8LowerCase(b);
  return false;
}
}  // namespace

void setInspectSelection(const std::string& webFile, const std::string& domID) {
  TDomInspectSelection sel{webFile, domID};
  std::lock_guard<std::mutex> g(state().lock);
  state().inspected = std::move(sel);
}

void clearInspectSelection() {
  std::lock_guard<std::mutex> g(state().lock);
  state().inspected = {};
}

TDomInspectSelection getInspectSelection() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().inspected;
}

bool setInspectHover(const std::string& webFile, const std::string& domID) {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const bool changed = !s.hoverActive || s.hover.webFile != webFile || s.hover.domID != domID;
  s.hover = {webFile, domID};
  s.hoverActive = true;
  return changed;
}

bool clearInspectHoverIf(const std::string& domID) {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // The id must match, so a clear for one element does not end a hover that has since moved to
  // another.
  if (!s.hoverActive || s.hover.domID != domID) return false;
  s.hoverActive = false;
  s.hover = {};
  return true;
}

void clearInspectHover() {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.hoverActive = false;
  s.hover = {};
}

TDomInspectSelection getInspectHighlight() {
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.hoverActive ? s.hover : s.inspected;
}

void markDomInspectDirtyIfSelected(const std::string& domID) {
  // While nothing is inspected the stored id is empty, and an empty argument would match it.
  if (domID.empty()) return;
  bool selected;
  {
    // The inspected id is replaced by the main thread: compare under the lock.
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    selected = sameTextIgnoreCase(domID, s.inspected.domID);
  }
  if (selected) gDirty.exchange(1);
}

void publishInspectDirty() {
  // Several marks before one call raise the generation once; a mark set after the exchange stays
  // for the next call.
  if (gDirty.exchange(0) == 1) gGeneration.fetch_add(1);
}

int32_t inspectGeneration() { return gGeneration.load(); }

void queueInspectEdit(const TDomInspectEdit& edit) {
  // Copied before the lock is taken, so the strings are not allocated while other threads wait.
  TDomInspectEdit copy = edit;
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.edits.push_back(std::move(copy));
}

bool takeInspectEdits(std::vector<TDomInspectEdit>& edits) {
  edits.clear();
  auto& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.edits.empty()) return false;
  edits.swap(s.edits);
  return true;
}

void resetDomInspectStateForTest() {
  {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.inspected = {};
    s.hover = {};
    s.hoverActive = false;
    s.edits.clear();
  }
  gDirty.store(0);
  gGeneration.store(0);
}
