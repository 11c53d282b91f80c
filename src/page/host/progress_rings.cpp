// Progress rings: page-level rings that block the mouse and inline rings owned by a page.
#include <algorithm>

#include "net/net_hooks.h"
#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/host/html_host.h"
#include "page/model/dom_tree.h"
#include "page/model/page_hooks.h"
#include "platform/progress_ring.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {
// A ring whose text contains this is logged when it is started by layout and when clearProgress
// ends it; a ring worded otherwise goes unlogged.
constexpr const char* kSwitchText = "正在切换账套";

// The first active ring with that id; nil for none. The caller holds FProgressLock.
TProgress* activeRing(std::vector<TProgress>& rings, uint64_t id) {
  // A tick of 0 marks an ended ring, which can still be in the list, so matching the id alone is
  // not enough.
  for (TProgress& p : rings)
    if (p.tick != 0 && p.id == id) return &p;
  return nullptr;
}

void postRepaint() { pageHostPostStyleChange("", "", "", scm_repaint, "progress"); }

// Styles 0 to 3 have their own animation and any other takes that of style 0, which keeps the
// index into FProgressAnimations within 0 to 3.
int animationOf(uint8_t style) { return style <= 3 ? style : 0; }
}  // namespace

uint64_t THtml::appendProgress(TProgress ring) {
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  // Ids increase strictly even for rings started within one millisecond: with 5000 as the last id
  // and 5000 on the clock, the next id is 5001. The start methods can therefore return 0 for no
  // ring.
  FLastProgressId = std::max<uint64_t>(TickCount64(), FLastProgressId + 1);
  ring.id = FLastProgressId;
  ring.tick = TickCount64();
  FProgress.push_back(std::move(ring));
  return FLastProgressId;
}

// Places the ring at fixed coordinates and returns 0 for a size below 1 or a negative position.
// Unlike the layout form below, it posts no repaint.
uint64_t THtml::startProgress(const std::string& domid, int32_t aleft, int32_t atop, int32_t asize, int32_t astyle,
                              const std::string& text, int32_t fontsize) {
  if (asize < 1 || aleft < 0 || atop < 0) return 0;
  TProgress p;
  p.domid = domid;
  p.left = aleft;
  p.top = atop;
  p.size = asize;
  p.style = uint8_t(astyle);
  p.text = text;
  p.font_size = fontsize;
  return appendProgress(std::move(p));
}

uint64_t THtml::startProgress(const std::string& domid, const std::string& layout, int32_t asize, int32_t astyle,
                              const std::string& text, int32_t fontsize) {
  if (asize <= 0 || layout.empty()) return 0;
  TProgress p;
  p.domid = domid;
  p.layout = layout;
  p.size = asize;
  p.style = uint8_t(astyle);
  p.text = text;
  p.font_size = fontsize;
  const uint64_t id = appendProgress(std::move(p));
  if (text.find(kSwitchText) != std::string::npos)
    WriteLog("switchdiag progress.start id=" + std::to_string(id) + " dom=" + domid + " layout=" + layout,
             "switchbook", 2);
  postRepaint();
  return id;
}

// Keeps one active inline ring per owner and element: a second start returns the running ring's
// id, replaces its text unless the new one is empty, and leaves its size alone. Only a new ring
// posts a repaint.
uint64_t THtml::startInlineProgress(TWebHtml* owner, const std::string& domid, int32_t asize, const std::string& text) {
  if (!owner || domid.empty()) return 0;
  uint64_t id = 0;
  {
    // One lock over the look and the append: two starts on one element make one ring.
    std::lock_guard<std::recursive_mutex> g(FProgressLock);
    for (TProgress& p : FProgress)
      if (p.tick != 0 && p.kind == 1 && p.owner == owner && asciiSameText(p.domid, domid)) {
        if (!text.empty()) p.text = text;
        p.auto_close = true;
        return p.id;
      }
    TProgress p;
    p.domid = domid;
    p.layout = "inline";
    p.kind = 1;
    p.owner = owner;
    p.size = asize < 1 ? 18 : asize;
    p.text = text;
    p.font_size = 14;
    p.auto_close = true;
    id = appendProgress(std::move(p));
  }
  postRepaint();
  return id;
}

// A held inline ring no longer ends through releaseProgressPending or finishAutoProgress;
// endProgress, endInlineProgressByOwner and clearProgress still end it.
void THtml::holdProgress(uint64_t id) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  if (TProgress* p = activeRing(FProgress, id)) p->manual_hold = true;
}

// Pair each call with a releaseProgressPending, since finishAutoProgress does not end a ring whose
// count is above 0.
void THtml::addProgressPending(uint64_t id) {
  if (id == 0) return;
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  if (TProgress* p = activeRing(FProgress, id)) ++p->pending_count;
}

void THtml::releaseProgressPending(uint64_t id) {
  if (id == 0) return;
  bool end = false;
  {
    std::lock_guard<std::recursive_mutex> g(FProgressLock);
    if (TProgress* p = activeRing(FProgress, id)) {
      // A surplus release leaves the count at 0. After two adds, the first release leaves 1 and
      // the second reaches 0.
      p->pending_count = std::max(0, p->pending_count - 1);
      // At 0 a page-level ring ends even if it is held, while an inline ring also needs auto_close
      // and no hold.
      end = p->pending_count < 1 && (p->kind == 0 || (p->auto_close && !p->manual_hold));
    }
  }
  if (end) endProgress(id);
}

// Ends the ring only if it closes by itself, is not held and has nothing pending. It does not
// lower the count, so while work is pending the ring is left for the last release to end.
void THtml::finishAutoProgress(uint64_t id) {
  if (id == 0) return;
  bool end = false;
  {
    std::lock_guard<std::recursive_mutex> g(FProgressLock);
    if (const TProgress* p = activeRing(FProgress, id)) end = p->auto_close && !p->manual_hold && p->pending_count < 1;
  }
  if (end) endProgress(id);
}

// Ending only zeroes the tick and leaves the ring in FProgress. An unknown id or a repeated call
// changes nothing.
void THtml::endProgress(uint64_t id) {
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  for (TProgress& p : FProgress)
    if (p.id == id) {
      p.tick = 0;
      return;
    }
}

// The owner pointer is only compared, never dereferenced. Held rings and rings with pending work
// end too.
void THtml::endInlineProgressByOwner(TWebHtml* owner) {
  if (!owner) return;
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  for (TProgress& p : FProgress)
    if (p.kind == 1 && p.owner == owner) p.tick = 0;
}

void THtml::clearProgress() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::recursive_mutex> g(FProgressLock);
    const uint64_t now = TickCount64();
    for (TProgress& p : FProgress) {
      // The line is built before the tick is zeroed, because the tick holds the start time that
      // elapsedMs needs. Logging waits until the lock is released.
      if (p.tick != 0 && p.text.find(kSwitchText) != std::string::npos)
        lines.push_back("switchdiag progress.clear id=" + std::to_string(p.id) +
                        " elapsedMs=" + std::to_string(now - p.tick));
      p.tick = 0;
    }
  }
  for (const std::string& line : lines) WriteLog(line, "switchbook", 2);
}

// Id 0 relabels every active ring, inline ones included; an unknown or ended id changes nothing.
void THtml::setProgressText(uint64_t id, const std::string& text) {
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  if (id != 0) {
    if (TProgress* p = activeRing(FProgress, id)) p->text = text;
    return;
  }
  for (TProgress& p : FProgress)
    if (p.tick != 0) p.text = text;
}

bool THtml::isProgressBusy() {
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  return std::any_of(FProgress.begin(), FProgress.end(), [](const TProgress& p) { return p.tick != 0 && p.kind == 0; });
}

bool THtml::progressHoldsPoint(float x, float y) {
  std::vector<std::string> elements;
  {
    std::lock_guard<std::recursive_mutex> g(FProgressLock);
    for (const TProgress& p : FProgress) {
      if (p.tick == 0 || p.kind != 0) continue;
      // One ring not limited to an element blocks the whole page, so no areas need testing. A
      // limited ring without a domid has no area to test and blocks everywhere as well.
      if (!p.element_only || p.domid.empty()) return true;
      elements.push_back(p.domid);
    }
  }
  for (const std::string& id : elements) {
    // Areas are looked up after this method releases FProgressLock, so it does not hold the lock
    // while asking the DOM tree. The right and bottom edges lie outside: left 10 and width 20 hold
    // x from 10 to just under 30.
    const TDomStyleArea a = g_domTree.getDomInSnapshot(id, true).drawStyle.FShowArea;
    if (x >= a.left && x < a.left + a.width && y >= a.top && y < a.top + a.height) return true;
  }
  return false;
}

void THtml::sayProgressKeepsInput() {
  std::string doing;
  {
    std::lock_guard<std::recursive_mutex> g(FProgressLock);
    for (const TProgress& p : FProgress)
      if (p.tick != 0 && p.kind == 0 && !p.text.empty()) doing = p.text;  // the newest ring's
    // Held keys repeat: one toast a second says it.
    const uint64_t now = TickCount64();
    // A suppressed call leaves the time untouched, so a key held down still brings a toast about
    // once a second. 0 means none has been shown yet.
    if (FProgressKeptSaid != 0 && now - FProgressKeptSaid < 1000) return;
    FProgressKeptSaid = now;
  }
  AddOneToast("请稍候：" + (doing.empty() ? std::string("正在处理…") : doing), 2, 3);
}

void THtml::holdProgressToElement(uint64_t id) {
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  if (TProgress* p = activeRing(FProgress, id)) p->element_only = true;
}

// The result is a copy, so it can be used after the lock is gone. On false it is a default
// TProgress, not the caller's earlier contents.
bool THtml::getInlineProgress(TWebHtml* owner, const std::string& domid, TProgress& progress) {
  progress = TProgress();
  if (!owner) return false;
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  for (const TProgress& p : FProgress)
    if (p.tick != 0 && p.kind == 1 && p.owner == owner && asciiSameText(p.domid, domid)) {
      progress = p;
      return true;
    }
  return false;
}

bool THtml::isInlineProgressBusy(TWebHtml* owner, const std::string& domid) {
  TProgress p;
  return getInlineProgress(owner, domid, p);
}

// The copy can include ended rings, so callers must skip those with tick 0.
std::vector<TProgress> THtml::getProGress() {
  std::lock_guard<std::recursive_mutex> g(FProgressLock);
  return FProgress;
}

// Gives null for a frame outside 0 to kFrameCount - 1, and also when the style has no animation
// object.
const QImage* THtml::getProgressBitMap(uint8_t aStyle, int32_t index) {
  if (index < 0 || index >= TProgressCircleAnimation::kFrameCount) return nullptr;
  const auto& animation = FProgressAnimations[size_t(animationOf(aStyle))];
  return animation ? animation->getBitmap(index) : nullptr;
}

TAlphaColor THtml::getProgressColor(uint8_t aStyle) {
  const auto& animation = FProgressAnimations[size_t(animationOf(aStyle))];
  return animation ? animation->FColor : 0;
}

// Fills the page model, network and page engine hook tables, so their users reach the rings
// without a THtml pointer. The lambdas capture nothing and load g_html at each call, so without a
// host they return 0 or false, or do nothing.
void THtml::installProgressHooks() {
  g_pageModelHooks.isProgressBusy = [] {
    THtml* h = g_html.load();
    return h && h->isProgressBusy();
  };
  g_pageModelHooks.startProgress = [](const std::string& domID, const std::string& layout, int32_t size,
                                      int32_t style, const std::string& text, int32_t fontSize) -> uint64_t {
    THtml* h = g_html.load();
    return h ? h->startProgress(domID, layout, size, style, text, fontSize) : 0;
  };
  g_pageModelHooks.setProgressText = [](uint64_t id, const std::string& text) {
    if (THtml* h = g_html.load()) h->setProgressText(id, text);
  };
  g_pageModelHooks.progressHoldsPoint = [](float x, float y) {
    THtml* h = g_html.load();
    return h && h->progressHoldsPoint(x, y);
  };
  g_pageModelHooks.holdProgressToElement = [](uint64_t id) {
    if (THtml* h = g_html.load()) h->holdProgressToElement(id);
  };
  g_pageModelHooks.progressKeptInput = [] {
    if (THtml* h = g_html.load()) h->sayProgressKeepsInput();
  };
  g_pageModelHooks.endProgress = [](uint64_t id) {
    if (THtml* h = g_html.load()) h->endProgress(id);
  };
  TNetHooks& n = NetHooks();
  n.clearProgress = [] {
    if (THtml* h = g_html.load()) h->clearProgress();
  };
  n.releaseProgressPending = [](uint64_t id) {
    if (THtml* h = g_html.load()) h->releaseProgressPending(id);
  };
  TPageEngineHooks::THost& e = PageEngineHooks().host;
  e.startInlineProgress = [](TWebHtml& page, const std::string& domID, int32_t size) -> uint64_t {
    THtml* h = g_html.load();
    // The empty text makes a repeated start leave the running ring's text as it is.
    return h ? h->startInlineProgress(&page, domID, size, "") : 0;
  };
  e.finishAutoProgress = [](uint64_t id) {
    if (THtml* h = g_html.load()) h->finishAutoProgress(id);
  };
  e.endInlineProgressByOwner = [](TWebHtml& page) {
    if (THtml* h = g_html.load()) h->endInlineProgressByOwner(&page);
  };
  // The page scripts' hold, relabel and end of an inline spinner, by id or by element.
  TPageEngineHooks::TInput& in = PageEngineHooks().input;
  in.holdProgress = [](uint64_t id) {
    if (THtml* h = g_html.load()) h->holdProgress(id);
  };
  in.addProgressPending = [](uint64_t id) {
    if (THtml* h = g_html.load()) h->addProgressPending(id);
  };
  in.setProgressText = [](uint64_t id, const std::string& text) {
    if (THtml* h = g_html.load()) h->setProgressText(id, text);
  };
  in.endProgress = [](uint64_t id) {
    if (THtml* h = g_html.load()) h->endProgress(id);
  };
  in.getInlineProgress = [](TWebHtml& owner, const std::string& domID, TProgress& progress) {
    THtml* h = g_html.load();
    return h && h->getInlineProgress(&owner, domID, progress);
  };
  in.isInlineProgressBusy = [](TWebHtml& owner, const std::string& domID) {
    THtml* h = g_html.load();
    return h && h->isInlineProgressBusy(&owner, domID);
  };
  // The element text drawing's view of the inline spinners.
  TPageEngineHooks::TInlineSpinners& spinners = PageEngineHooks().inlineSpinners;
  spinners.inlineProgress = [](TWebHtml& page, const std::string& domID, int32_t& size, std::string& text) {
    THtml* h = g_html.load();
    TProgress ring;
    // On false, size and text keep what the caller passed in.
    if (!h || !h->getInlineProgress(&page, domID, ring)) return false;
    size = ring.size, text = ring.text;
    return true;
  };
  spinners.progressColor = [](uint8_t style) -> uint32_t {
    THtml* h = g_html.load();
    return h ? h->getProgressColor(style) : 0;
  };
}

// Clears each hook that installProgressHooks sets. A hook added there needs clearing here as well,
// or it would stay callable after the reset.
void THtml::resetProgressHooks() {
  g_pageModelHooks.isProgressBusy = nullptr;
  g_pageModelHooks.progressHoldsPoint = nullptr;
  g_pageModelHooks.holdProgressToElement = nullptr;
  g_pageModelHooks.progressKeptInput = nullptr;
  g_pageModelHooks.startProgress = nullptr;
  g_pageModelHooks.setProgressText = nullptr;
  g_pageModelHooks.endProgress = nullptr;
  NetHooks().clearProgress = nullptr;
  NetHooks().releaseProgressPending = nullptr;
  TPageEngineHooks::THost& e = PageEngineHooks().host;
  e.startInlineProgress = nullptr;
  e.finishAutoProgress = nullptr;
  e.endInlineProgressByOwner = nullptr;
  TPageEngineHooks::TInput& in = PageEngineHooks().input;
  in.holdProgress = nullptr;
  in.addProgressPending = nullptr;
  in.setProgressText = nullptr;
  in.endProgress = nullptr;
  in.getInlineProgress = nullptr;
  in.isInlineProgressBusy = nullptr;
  PageEngineHooks().inlineSpinners = {};
}
