/*
 * Keeps a fixed array of drawing records, creates further ones on demand and recycles their
 * bitmaps through a pool. initDomCache opens the pool and freeDomCache closes it; outside that
 * time acquireCacheBmp returns null and releaseCacheBmp frees what it is given. In between, a
 * bitmap belongs either to the pool or to whoever acquired it, and ensureDcCacheBmpSize trades a
 * record's bitmap for a larger one. The pool has its own mutex, but the records are changed here
 * without one.
 */
#include "platform/dom_cache.h"

#include <QImage>
#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "page/model/html_vcls.h"
#include "page/model/page_hooks.h"
#include "platform/bitmaps.h"
#include "runtime/log.h"

TDomCacheDraw g_domCacheDraw[kDomCacheDrawCount];

namespace {

// The pool's lock is never held across a call out, so it is taken at most once per
// thread; bitmaps are freed (under the text lock) after it is let go.
std::mutex g_cacheBmpPoolLock;
bool g_cacheBmpPoolLive = false;  // between initDomCache and freeDomCache
// Sizes kept beside the bitmaps: the best-fit scan reads no image.
struct TPooledBmp {
  int32_t w, h;
  std::unique_ptr<QImage> bmp;
};
// Kept in order of release, newest last; the choice in acquireCacheBmp relies on that order.
std::vector<TPooledBmp> g_cacheBmpPool;

bool hasPixels(const QImage& bmp) { return bmp.width() > 0 && bmp.height() > 0; }

// When the size cannot be set the result is an empty image, not null, and releaseCacheBmp then
// frees it instead of pooling it.
std::unique_ptr<QImage> newSizedBitmap(int32_t w, int32_t h) {
  auto bmp = std::make_unique<QImage>();
  setBmpCanvasSize(bmp.get(), w, h, false);
  return bmp;
}

// Deletes the list when the store still knows it; the handle becomes 0 either way.
void deleteListIfKnown(uint64_t& handle) {
  if (handle != 0 && g_vcllink.TryLockLinks()) {
    if (g_vcllink.CheckHandleValid(handle)) g_vcllink.deleteLink(handle);
    g_vcllink.UnlockLinks();
  }
  handle = 0;
}

}  // namespace

TDomCacheDraw::TDomCacheDraw() = default;
TDomCacheDraw::~TDomCacheDraw() = default;

// The :: selects the free function; the plain name would find this member.
void TDomCacheDraw::addOrSetValueForPaintVcl(const THtmlVcl& vcl) { ::addOrSetValueForPaintVcl(onlyRepaintVcls, vcl); }

// ---- set-up and tear-down ----

void initDomCache() {
  for (TDomCacheDraw& r : g_domCacheDraw) {
    r.keystring.clear();
    r.domID.clear();
    r.FCacheBmp = std::make_unique<QImage>();
    r.onlyRepaintVcls.Initialize();
    r.SelectAffectedCell.Initialize();
    r.vclLink = g_vcllink.createLink();
    r.cacheLeft = r.cacheTop = r.cacheWidth = r.cacheHeight = 0;
    r.needRedraw = false;
  }
  setBmpCanvasSize(g_domCacheDraw[9].FCacheBmp.get(), 1920, 1200, false);
  // The hooks return pointers into the global array, and null for a slot outside it.
  g_pageModelHooks.drawSlotAffectedCells = [](int32_t slot) -> TAffectedCellList* {
    return slot >= 0 && slot < kDomCacheDrawCount ? &g_domCacheDraw[slot].SelectAffectedCell : nullptr;
  };
  g_pageModelHooks.drawSlotRepaintVcls = [](int32_t slot) -> TVekArray<THtmlVcl>* {
    return slot >= 0 && slot < kDomCacheDrawCount ? &g_domCacheDraw[slot].onlyRepaintVcls : nullptr;
  };
  {
    std::lock_guard<std::mutex> g(g_cacheBmpPoolLock);
    // Has to come before the loop below, or releaseCacheBmp would free the new bitmaps instead of
    // pooling them.
    g_cacheBmpPoolLive = true;
  }
  // The sizes the page needs first.
  for (auto [w, h] : {std::pair{400, 1600}, std::pair{400, 1600}, std::pair{1920, 1200}}) {
    std::unique_ptr<QImage> bmp = newSizedBitmap(w, h);
    releaseCacheBmp(bmp);
  }
}

void freeDomCache() {
  // The hooks go first, so that the lists are no longer reachable through them once finalized.
  g_pageModelHooks.drawSlotAffectedCells = nullptr;
  g_pageModelHooks.drawSlotRepaintVcls = nullptr;
  for (TDomCacheDraw& r : g_domCacheDraw) {
    freeBitmapLocked(r.FCacheBmp);
    r.onlyRepaintVcls.Finalize();
    r.SelectAffectedCell.Finalize();
    deleteListIfKnown(r.vclLink);
  }
  std::vector<TPooledBmp> doomed;
  {
    std::lock_guard<std::mutex> g(g_cacheBmpPoolLock);
    doomed.swap(g_cacheBmpPool);
    // Cleared in the same locked step as the swap, so a bitmap released afterwards is freed and
    // does not land in the emptied pool.
    g_cacheBmpPoolLive = false;
  }
  for (TPooledBmp& p : doomed) freeBitmapLocked(p.bmp);
}

void clearDomCacheRepaintLists() {
  for (TDomCacheDraw& r : g_domCacheDraw) {
    // Lists that are not live are skipped, which lets this run on records whose lists are
    // finalized.
    if (r.onlyRepaintVcls.IsLive()) r.onlyRepaintVcls.Clear();
    if (r.SelectAffectedCell.IsLive()) r.SelectAffectedCell.Clear();
  }
}

// ---- page-element records ----

PTDomCacheDraw newDomCacheDraw(const std::string& domID) {
  auto entry = std::make_unique<TDomCacheDraw>();
  entry->domID = domID;
  entry->vclLink = g_vcllink.createLink();
  // The pool may give a larger bitmap than asked for, or none; an empty image then stands in until
  // ensureDcCacheBmpSize enlarges it.
  entry->FCacheBmp = acquireCacheBmp(400, 960);
  if (!entry->FCacheBmp) entry->FCacheBmp = std::make_unique<QImage>();
  entry->onlyRepaintVcls.Initialize();
  entry->SelectAffectedCell.Initialize();
  entry->needRedraw = true;
  return entry.release();
}

void disposeDomCacheDraw(PTDomCacheDraw entry) {
  if (entry == nullptr) return;
  releaseCacheBmp(entry->FCacheBmp);
  entry->onlyRepaintVcls.Finalize();
  entry->SelectAffectedCell.Finalize();
  deleteListIfKnown(entry->vclLink);
  delete entry;
}

// ---- pool ----

std::unique_ptr<QImage> acquireCacheBmp(int32_t w, int32_t h) {
  std::lock_guard<std::mutex> g(g_cacheBmpPoolLock);
  if (!g_cacheBmpPoolLive || g_cacheBmpPool.empty()) return nullptr;
  size_t chosen = g_cacheBmpPool.size();
  // Without a wanted size the most recently released bitmap is taken.
  if (w <= 0 && h <= 0) {
    chosen = g_cacheBmpPool.size() - 1;
  } else {
    int64_t best = std::numeric_limits<int64_t>::max();
    // Looks for the smallest area that covers both sides. With 400 x 1600 twice and 1920 x 1200 in
    // the pool, a request for 400 x 960 takes the second 400 x 1600: 640000 beats 2304000, and the
    // first one only ties.
    for (size_t i = g_cacheBmpPool.size(); i-- > 0;) {
      const TPooledBmp& p = g_cacheBmpPool[i];
      if (p.w < w || p.h < h) continue;
      const int64_t area = int64_t(p.w) * int64_t(p.h);
      if (area < best) {  // strict: on a tie the later entry, met first, stays
        best = area;
        chosen = i;
      }
    }
    if (chosen == g_cacheBmpPool.size()) return nullptr;
  }
  // The bitmap still shows what its last user drew, so a borrower has to clear or repaint it.
  std::unique_ptr<QImage> out = std::move(g_cacheBmpPool[chosen].bmp);
  g_cacheBmpPool.erase(g_cacheBmpPool.begin() + std::ptrdiff_t(chosen));
  return out;
}

void releaseCacheBmp(std::unique_ptr<QImage>& bmp) {
  if (!bmp) return;
  // An empty bitmap is worth nothing to a borrower and would only lengthen every scan.
  const int32_t w = bmp->width(), h = bmp->height();
  // The caller's pointer is null afterwards whether the bitmap was pooled or freed.
  if (w > 0 && h > 0) {
    std::lock_guard<std::mutex> g(g_cacheBmpPoolLock);
    if (g_cacheBmpPoolLive) {
      g_cacheBmpPool.push_back({w, h, std::move(bmp)});
      return;
    }
  }
  freeBitmapLocked(bmp);
}

std::vector<std::pair<int32_t, int32_t>> cacheBmpPoolSizes() {
  std::lock_guard<std::mutex> g(g_cacheBmpPoolLock);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const TPooledBmp& p : g_cacheBmpPool) sizes.emplace_back(p.w, p.h);
  return sizes;
}

// ---- growing a record's bitmap ----

void ensureDcCacheBmpSize(PTDomCacheDraw entry, int32_t w, int32_t h) {
  // Tries the cheapest way first: keep the present bitmap, take one from the pool, then allocate.
  // cacheWidth and cacheHeight describe the area in use, which may be smaller than the bitmap.
  if (entry == nullptr || w <= 0 || h <= 0) return;
  std::unique_ptr<QImage>& bmp = entry->FCacheBmp;
  if (!bmp) {
    bmp = acquireCacheBmp(w, h);
    if (!bmp) bmp = std::make_unique<QImage>();
  }
  if (bmp->width() >= w && bmp->height() >= h) {
    entry->cacheWidth = w;
    entry->cacheHeight = h;
    return;
  }
  if (std::unique_ptr<QImage> pooled = acquireCacheBmp(w, h)) {
    // The old pixels are not carried over to the pooled bitmap.
    releaseCacheBmp(bmp);
    bmp = std::move(pooled);
    entry->cacheWidth = w;
    entry->cacheHeight = h;
    return;
  }
  WriteLog("ensureDcCacheBmpSize grow w=" + std::to_string(w) + " h=" + std::to_string(h) +
               " old=" + std::to_string(bmp->width()) + "x" + std::to_string(bmp->height()),
           "leftmenu", 2);
  if (bmp->width() > 0 || bmp->height() > 0) {
    // Growing happens in a separate image, so the old bitmap survives a failed allocation or a
    // side above kMaxCanvasSide.
    std::unique_ptr<QImage> grown = std::make_unique<QImage>();
    setBmpCanvasSize(grown.get(), w, h, true);
    if (grown->width() < w || grown->height() < h) {
      releaseCacheBmp(grown);  // never grew: freed, not pooled
    } else {
      releaseCacheBmp(bmp);
      bmp = std::move(grown);
    }
  } else {
    setBmpCanvasSize(bmp.get(), w, h, true);
  }
  if (hasPixels(*bmp)) {
    // After a failed growth the area is cut to what exists: a request for 1000 x 2000 on a 400 x
    // 1600 bitmap records 400 x 1600. With no pixels at all the former values stay.
    entry->cacheWidth = std::min(w, bmp->width());
    entry->cacheHeight = std::min(h, bmp->height());
  }
}
