// The page's grid registry and its list of animated image views.
#include <utility>
#include <vector>

#include "page/engine/engine_hooks.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {
// Stands in wherever an image view's own frame rate is zero or negative, so the interval between
// two frames cannot become 0.
constexpr int32_t kDefaultFrameRateMs = 150;
// A snapshot copy's parent chain is walked at most this far (a broken chain must end).
constexpr int32_t kAncestorWalkLimit = 4096;
constexpr const char* kRebindChannel = "文件下载";

// "a,b" gives "a"; a text without a comma is returned whole.
std::string firstListedId(const std::string& ids) {
  const size_t comma = ids.find(',');
  return comma == std::string::npos ? ids : ids.substr(0, comma);
}

// The element or one of its ancestors in the snapshot is not displayed.
bool hiddenInSnapshot(const TDom& dom) {
  // The walk starts with the element itself, so its own "none" counts as well as that of an
  // ancestor. A chain that does not end within the limit is taken as displayed.
  TDom at = dom;
  for (int32_t step = 0; step < kAncestorWalkLimit && at.notNull(); ++step) {
    if (asciiSameText(at.drawStyle.FDisplay, "none")) return true;
    at = at.parentInSnapshot(false);
  }
  return false;
}

// The mouse button went down on the element and has not come up yet.
bool mouseHeldOn(const std::string& domID) {
  if (!g_htmlVcls) return false;
  const THtmlVcl down = g_htmlVcls->VclDown();
  if (down.ID.empty() || down.domBase.ID != domID) return false;
  // A release region with an id means that the button is up again, so frames may go on.
  return g_htmlVcls->VclUp().ID.empty();
}

}  // namespace

// ---- grids ----

std::string TWebHtml::ExcelDomID() { return FExcelDomID.GetValue(); }

// Takes the same lock as the readers and as updateExcelDomID, so a whole new list of ids cannot be
// overwritten by an append that started from the old one.
void TWebHtml::setExcelDomID(const std::string& ids) {
  std::lock_guard<std::recursive_mutex> g(FExcelListLock);
  FExcelDomID.SetValue(ids);
}

void TWebHtml::updateExcelDomID(const std::string& excelDomID) {
  // Reading, testing and writing share one lock; with separate locks two appends could start from
  // the same list and one id would be lost.
  std::lock_guard<std::recursive_mutex> g(FExcelListLock);
  const std::string ids = FExcelDomID.GetValue();
  // Both sides are framed with commas so that only whole ids match: with "grid10" listed,
  // ",grid1," is not found and "grid1" is appended.
  if (("," + ids + ",").find("," + excelDomID + ",") != std::string::npos) return;
  FExcelDomID.SetValue(ids.empty() ? excelDomID : ids + "," + excelDomID);
}

void TWebHtml::addExcel(const std::string& domID, std::shared_ptr<TPageModelGrid> grid) {
  if (domID.empty()) return;
  std::shared_ptr<TPageModelGrid> replaced;
  {
    std::lock_guard<std::recursive_mutex> g(FExcelListLock);
    // A new id gets an empty slot, so replaced is null and nothing is disposed. For a known id the
    // old grid is taken out under the lock and disposed after it.
    std::shared_ptr<TPageModelGrid>& slot = FExcelList[domID];
    replaced = std::exchange(slot, std::move(grid));
  }
  if (replaced) replaced->dispose();
}

// The returned pointer shares ownership, so the object outlives its removal from the registry. It
// may have been disposed by then, as the freeing methods do so without waiting for other holders.
std::shared_ptr<TPageModelGrid> TWebHtml::getExcelObj(const std::string& domID) {
  if (domID.empty()) return nullptr;
  std::lock_guard<std::recursive_mutex> g(FExcelListLock);
  const auto it = FExcelList.find(domID);
  return it == FExcelList.end() ? nullptr : it->second;
}

std::shared_ptr<TPageModelGrid> TWebHtml::getExcelByDomID(const std::string& domID) {
  if (!domID.empty()) return getExcelObj(domID);
  // An empty id means the first grid of the list: "g1,g2" looks up "g1". The lock is held while
  // getExcelObj takes it again, which works only because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> g(FExcelListLock);
  const std::string ids = FExcelDomID.GetValue();
  if (ids.empty()) return nullptr;
  return getExcelObj(firstListedId(ids));
}

void TWebHtml::freeExcelByDomID(const std::string& domID) {
  std::shared_ptr<TPageModelGrid> gone;
  {
    std::lock_guard<std::recursive_mutex> g(FExcelListLock);
    const auto it = FExcelList.find(domID);
    if (it == FExcelList.end()) return;
    gone = std::move(it->second);
    FExcelList.erase(it);
  }
  // Outside the lock: a grid's teardown may ask the page for its grids.
  if (gone) gone->dispose();
}

void TWebHtml::freeAllExcel() {
  std::unordered_map<std::string, std::shared_ptr<TPageModelGrid>> gone;
  {
    std::lock_guard<std::recursive_mutex> g(FExcelListLock);
    // The whole map is swapped out in one step, so a grid that asks the page for others during its
    // teardown finds an empty registry and not half-freed entries.
    gone.swap(FExcelList);
    FExcelDomID.SetValue("");
  }
  for (auto& [id, grid] : gone)
    if (grid) grid->dispose();
}

// ---- image views ----

void TWebHtml::addImageViewIDToArray(const std::string& domID) {
  if (!FImageViewLabel.IsLive()) return;
  TVekGuard g(FImageViewLabel);
  // Test and insertion run under one guard, so the same id is not added twice by two threads.
  if (FImageViewLabel.IndexOfLocked(domID) < 0) FImageViewLabel.AddLocked(domID);
}

void TWebHtml::removeImageViewIDFromArray(const std::string& domID) {
  if (domID.empty() || !FImageViewLabel.IsLive()) return;
  TVekGuard g(FImageViewLabel);
  // Goes backwards so that a deletion does not shift the entries still to be visited.
  for (int32_t i = FImageViewLabel.Count() - 1; i >= 0; --i) {
    std::string id;
    FImageViewLabel.CopyItemOutLocked(i, id);
    if (id == domID) FImageViewLabel.DeleteLocked(i);
  }
}

void TWebHtml::clearImageViewIdArray() {
  if (FImageViewLabel.IsLive()) FImageViewLabel.Clear();
}

// Posts a frame command for each listed image view that is due and tells whether it posted any.
// Only the current page animates.
bool TWebHtml::imageViewLabelNeedReDraw() {
  if (appClosing.load() || !FImageViewLabel.IsLive()) return false;
  if (engineCurHtml().get() != this) return false;
  // Works on a copy, because removeImageViewIDFromArray takes the list's guard itself and shortens
  // the list during the loop.
  const std::vector<std::string> ids = FImageViewLabel.values();
  const uint64_t now = TickCount64();
  bool posted = false;
  for (const std::string& id : ids) {
    if (appClosing.load()) break;
    const TDom dom = g_domTree.getDomInSnapshot(id, false);
    // A missing or hidden element, or one with fewer than two images, leaves the list. It joins
    // again when its display style is set or after a reload.
    if (dom.isNull() || dom.FImages.size() <= 1 || hiddenInSnapshot(dom)) {
      removeImageViewIDFromArray(id);
      continue;
    }
    if (mouseHeldOn(id)) continue;
    const uint64_t interval = uint64_t(dom.drawStyle.frame_rate > 0 ? dom.drawStyle.frame_rate : kDefaultFrameRateMs);
    // A last tick later than now would wrap the unsigned difference, so it counts as a full
    // interval. At 150 ms, 120 elapsed waits and 160 posts a frame.
    const uint64_t elapsed = now >= dom.FImageLastTick ? now - dom.FImageLastTick : interval;
    if (dom.FImageLastTick == 0 || elapsed >= interval) {
      enginePostStyleChange(id, "", "", scm_imageviewFrame, "TWebHtml.imageViewLabelNeedReDraw");
      posted = true;
    }
  }
  return posted;
}

void TWebHtml::rebindImageViewLabelsAfterHtmlReload() {
  PTDom root = g_domTree.rootB();
  if (!root) return;
  // Depth first without recursion: deep markup must not exhaust the stack.
  struct TStep {
    PTDom dom;
    // True below the element "workroot". Such image views may get the DC mark and a default frame
    // rate here, but their place in the animation list is left alone.
    bool nested;
  };
  std::vector<TStep> pending{{root, false}};
  while (!pending.empty()) {
    const TStep step = pending.back();
    pending.pop_back();
    TDom* dom = step.dom;
    if (asciiSameText(dom->base.LabelName, "imageview")) {
      const std::string& id = dom->base.ID;
      if (isUserDomID(id)) dom->DC = true;
      const std::string disp = dom->drawStyle.FDisplay;
      if (dom->FImages.size() > 1) {
        if (dom->drawStyle.frame_rate <= 0) dom->drawStyle.frame_rate = kDefaultFrameRateMs;
        if (step.nested) {
          WriteLog("rebindImageViewLabels skip-nested id=" + id + " idx=" + std::to_string(dom->FImageIndex) +
                       " disp=" + disp,
                   kRebindChannel, 2);
        } else {
          // A zero tick makes the image view due at the next imageViewLabelNeedReDraw, whatever
          // its interval.
          dom->FImageLastTick = 0;
          if (dom->FTreeNodeIndex >= 0) g_domTree.updateDict(dom->FTreeNodeIndex);
          if (!asciiSameText(disp, "none"))
            addImageViewIDToArray(id);
          else
            removeImageViewIDFromArray(id);
          g_domTree.patchImageViewFrameToSnapshot(id);
          const TDomStyleArea& area = dom->drawStyle.FShowArea;
          WriteLog("rebindImageViewLabels host id=" + id + " idx=" + std::to_string(dom->FImageIndex) +
                       " imgs=" + std::to_string(dom->FImages.size()) + " dc=" + boolText(dom->DC) + " disp=" + disp +
                       " area=" + FloatToText15(area.width) + "x" + FloatToText15(area.height),
                   kRebindChannel, 2);
        }
      } else if (!step.nested && !id.empty()) {
        removeImageViewIDFromArray(id);
      }
    }
    // The flag passes down from parent to child; "workroot" itself is not nested, only what lies
    // below it.
    const bool childNested = step.nested || asciiSameText(dom->base.ID, "workroot");
    const std::vector<int32_t> children = g_domTree.childIndexes(dom->FTreeNodeIndex);
    // The children are pushed in reverse so that the first child is popped first and the walk
    // follows document order. An index without an element is skipped.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (PTDom child = g_domTree.domInTree(*it)) pending.push_back({child, childNested});
  }
}
