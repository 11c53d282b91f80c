/*
 * Records the regions drawn in a frame and finds the one under the mouse. Two lists live in the
 * shared g_vcllink: drawing appends to the background list, unless a separate write list is set,
 * while look-ups by position read the interaction list. updateNewUserVclList exchanges the two, so
 * it belongs at the end of a frame, when the background list is complete. The three regions
 * remembered for the mouse are kept apart from the lists, under a mutex of their own.
 * initHitRegions has to run before any of this, and freeHitRegions ends it.
 */
#include "page/model/html_vcls.h"

#include "page/model/page_hooks.h"
#include "runtime/log.h"

template class TVekArrayLink<THtmlVcl>;

TVekArrayLink<THtmlVcl> g_vcllink;
THtmlVcls* g_htmlVcls = nullptr;

namespace {
// The store's lock for a scope; not held when the lock timed out or the store is gone.
class TStoreLock {
 public:
  TStoreLock() : FGuard(g_vcllink.FNodePool.FArray.FLock) {}
  bool Held() const { return FGuard.Held() && g_vcllink.FNodePool.FArray.IsLive(); }

 private:
  TSpinLockGuard FGuard;
};
}  // namespace

THtmlVcls::THtmlVcls() {
  FDrawMatrix = TMatrix::Identity();
  FHtmlName.clear();
  FLock.Initialize(60, 10);
  const uint64_t input = g_vcllink.createLink();
  FVclUserInteraction.store(input);
  WriteLog("THtmlVcls.Create A g_vcllink.createLink=" + std::to_string(input), "组件链表", 2);
  // Zero stands for no separate write list; pushRegion then uses the background list.
  FVclWriteLink.store(0);
  const uint64_t background = g_vcllink.createLink();
  FVclBackgroundUpdate.store(background);
  WriteLog("THtmlVcls.Create B g_vcllink.createLink=" + std::to_string(background), "组件链表", 2);
  const auto byId = [](const THtmlVcl& v) { return v.ID; };
  // Both lists get the ID key, since they change roles at each exchange and getHtmlVcl looks up by
  // ID in whichever is in front.
  g_vcllink.AddStrKeyProc(input, byId);
  g_vcllink.AddStrKeyProc(background, byId);
}

THtmlVcls::~THtmlVcls() {
  for (std::atomic<uint64_t>* handle : {&FVclUserInteraction, &FVclBackgroundUpdate}) {
    const uint64_t h = handle->load();
    if (h != 0 && g_vcllink.CheckHandleValid(h)) {
      g_vcllink.deleteLink(h);
      handle->store(0);
    }
  }
}

// ---- recording ----

namespace {
// Moves the region onto the drawn surface and appends it to the list being written.
void pushRegion(THtmlVcl& vcl, const TMatrix& drawMatrix, const std::atomic<uint64_t>& write,
                const std::atomic<uint64_t>& background) {
  // Done before the lock is taken, so that the geometry does not lengthen the time others wait.
  vcl.transformHit(drawMatrix);
  TStoreLock lock;
  if (!lock.Held()) return;
  const uint64_t w = write.load();
  g_vcllink.pushToTail(w != 0 ? w : background.load(), vcl);
}
}  // namespace

void THtmlVcls::addOrEditVcl(const THtmlVcl& vcl) {
  THtmlVcl copy(vcl);
  pushRegion(copy, FDrawMatrix, FVclWriteLink, FVclBackgroundUpdate);
}

void THtmlVcls::addOrEditVcl(const TDom& dom, float offsetX, float offsetY) {
  if (dom.base.ID.empty()) return;
  THtmlVcl v;
  v.ID = dom.base.ID;
  v.domBase = dom.base;
  v.isEdit = dom.base.LabelName == "input";
  v.area.assigned(dom.drawStyle.FShowArea);
  // The offset is in the drawing's own coordinates and so has to be added before pushRegion
  // applies the matrix.
  v.area.left += offsetX;
  v.area.top += offsetY;
  v.vclClassify = hvc_dom;
  pushRegion(v, FDrawMatrix, FVclWriteLink, FVclBackgroundUpdate);  // every element of every frame: no second copy
}

void THtmlVcls::updateNewUserVclList() {
  TStoreLock lock;
  // Without the lock nothing changes: look-ups keep the old frame and the background list keeps
  // its regions.
  if (!lock.Held()) return;
  const uint64_t oldInput = FVclUserInteraction.load();
  FVclUserInteraction.store(FVclBackgroundUpdate.load());
  FVclBackgroundUpdate.store(oldInput);
  // With handles 5 for interaction and 7 for background, look-ups move to 7, and 5 is emptied to
  // take the next frame.
  g_vcllink.clearLink(oldInput);
}

// ---- look-ups ----

THtmlVcl THtmlVcls::getVclByXY(float x, float y) {
  THtmlVcl result;
  TStoreLock lock;
  if (!lock.Held()) return result;
  // Goes from the last recorded region to the first, so where regions overlap the one drawn later
  // wins. In the callback true means go on and false means stop.
  g_vcllink.ForEachPtr(
      FVclUserInteraction.load(),
      [&](int32_t, THtmlVcl* v) {
        if (v->vclClassify == hvc_excel_position) {
          // The grid's inner regions live in its own list.
          std::shared_ptr<TPageModelGrid> grid = pageGridGetExcel("", v->domBase.ID);
          if (grid == nullptr || !grid->vclInBoundBox(x, y)) return true;
          THtmlVcl inner = grid->getVclByXY(x, y);
          // A grid that has nothing at this point does not block the search; regions recorded
          // before it still get their turn.
          if (inner.ID.empty()) return true;
          result = inner;
          return false;
        }
        if (!v->containsPoint(x, y)) return true;
        result = *v;
        return false;
      },
      toDescOrder);
  return result;
}

THtmlVcl THtmlVcls::getHtmlVcl(const std::string& id) {
  THtmlVcl result;
  if (id.empty()) return result;
  {
    TStoreLock lock;
    if (lock.Held()) g_vcllink.FindDataValueByStrKey(FVclUserInteraction.load(), 0, id, result);
  }
  // A region missing from the interaction list may belong to the current grid, which is asked only
  // after the inner block has given up the store's lock.
  if (result.ID.empty())
    if (std::shared_ptr<TPageModelGrid> grid = pageGridCurExcel()) result = grid->getHtmlVcl(id);
  return result;
}

THtmlVcl THtmlVcls::getHtmlVclInBack(uint64_t linkHandle, const std::string& id) {
  THtmlVcl result;
  TStoreLock lock;
  if (lock.Held())
    g_vcllink.FindDataValueByStrKey(linkHandle != 0 ? linkHandle : FVclBackgroundUpdate.load(), 0, id, result);
  return result;
}

THtmlVclArray THtmlVcls::ToArray() {
  TStoreLock lock;
  const uint64_t input = FVclUserInteraction.load();
  if (!lock.Held() || input == 0) return {};
  return g_vcllink.asArray(input);
}

bool THtmlVcls::mouseInVclArea(const std::string& vclID) {
  const THtmlVcl v = getHtmlVcl(vclID);
  if (v.ID.empty() || !g_pageModelHooks.FMouseX || !g_pageModelHooks.FMouseY) return false;
  const float x = g_pageModelHooks.FMouseX(), y = g_pageModelHooks.FMouseY();
  return x >= v.area.left && x <= v.area.left + v.area.width && y >= v.area.top &&
         y <= v.area.top + v.area.height;
}

std::string THtmlVcls::VclLinkAsVclstring(uint64_t linkIndex) {
  std::string text;
  TStoreLock lock;
  if (!lock.Held()) return text;
  g_vcllink.ForEachPtr(linkIndex, [&](int32_t, THtmlVcl* v) {
    text += v->ID + "\r\n";
    return true;
  });
  return text;
}

bool THtmlVcls::vclExistInLink(uint64_t linkIndex, const std::string& vclID) {
  TStoreLock lock;
  int32_t index = -1;
  return lock.Held() && g_vcllink.FindDataIndexByStrKey(linkIndex, 0, vclID, index);
}

std::string THtmlVcls::linkInfoString(uint64_t linkIndex) { return g_vcllink.linkInfoString(linkIndex); }

int32_t THtmlVcls::getLinkNodeCount(uint64_t hwd) { return g_vcllink.linkNodeCount(hwd); }

void THtmlVcls::logVclLinkHandles(const std::string& text) {
  WriteLog(text + " g_vclLink当前拥有的句柄" + g_vcllink.asLogHandle(), "g_vcllink句柄", 2);
}

// ---- mouse-event lock and the three mouse regions ----

bool THtmlVcls::lockMouseEvent() { return FLock.Lock(); }

void THtmlVcls::unlockMouseEvent() { FLock.Unlock(); }

// FMouseVclLock guards just the copy of the record. Where FLock is needed as well it is taken
// first, as in clearMouseVclLocked and VclOver; the opposite order could leave two threads waiting
// for each other.
void THtmlVcls::setMouseVcl(TMouseSlot slot, const THtmlVcl& vcl) {
  std::lock_guard<std::mutex> g(FMouseVclLock);
  (slot == msOver ? FVcl_over : slot == msDown ? FVcl_down : FVcl_up) = vcl;
}

THtmlVcl THtmlVcls::mouseVcl(TMouseSlot slot) {
  std::lock_guard<std::mutex> g(FMouseVclLock);
  return slot == msOver ? FVcl_over : slot == msDown ? FVcl_down : FVcl_up;
}

void THtmlVcls::clearMouseVclLocked() {
  TSpinLockGuard lock(FLock);
  if (!lock.Held()) return;
  std::lock_guard<std::mutex> g(FMouseVclLock);
  FVcl_over.init();
  FVcl_down.init();
  FVcl_up.init();
}

// Waits for FLock, unlike VclDown and VclUp, and returns an empty region when the lock is not
// obtained.
THtmlVcl THtmlVcls::VclOver() {
  TSpinLockGuard lock(FLock);
  return lock.Held() ? mouseVcl(msOver) : THtmlVcl();
}

THtmlVcl THtmlVcls::VclDown() { return mouseVcl(msDown); }

THtmlVcl THtmlVcls::VclUp() { return mouseVcl(msUp); }

// ---- start-up and shut-down ----

void initHitRegions() {
  // The store and its callbacks have to be ready before the constructor below, which creates both
  // lists in it.
  g_vcllink.Initialize();
  g_vcllink.SetCreateNewProc([] { return THtmlVcl(); });
  g_vcllink.SetFreeItemProc([](THtmlVcl&) {});
  g_vcllink.SetAsStringProc([](const THtmlVcl& v) { return v.ID + "  [" + v.area.asString() + "]"; });
  g_htmlVcls = new THtmlVcls();
}

void freeHitRegions() {
  // The destructor still gives its lists back to g_vcllink, so it has to run before Finalize.
  delete g_htmlVcls;
  g_htmlVcls = nullptr;
  g_vcllink.Finalize();
}
