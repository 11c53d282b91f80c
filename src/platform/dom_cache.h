#pragma once
// Cached drawings of parts of the surface that change rarely (overlays, grid panes, page
// elements), and the one pool of idle bitmaps that every cached or scratch drawing
// borrows from and returns to.
//
// A bitmap is owned by exactly one record, one borrower or the pool. The pool is used
// from any thread under its own lock; the records belong to the draw thread, except
// their repaint lists, which are thread-safe arrays filled by hover handling.
//
// Set-up and tear-down, by the page host: initHitRegions(); initDomCache(); ... and
// freeDomCache(); freeHitRegions(); (the records keep their region lists in g_vcllink).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vek_array.h"
#include "page/model/html_vcl.h"
#include "page/model/value_types.h"

class QImage;

struct TDomCacheDraw {
  std::string keystring;
  std::string domID;          // the element or part drawn
  uint64_t vclLink = 0;       // the regions recorded while painting into the bitmap
  std::unique_ptr<QImage> FCacheBmp;
  TVekArray<THtmlVcl> onlyRepaintVcls;    // hover repaints of one command batch
  TAffectedCellList SelectAffectedCell;     // grid cells whose selection look changed
  int32_t cacheLeft = 0, cacheTop = 0;    // placement, kept for the owner
  float snapShowLeft = 0, snapShowTop = 0;
  int32_t cacheWidth = 0, cacheHeight = 0;  // the part of the bitmap in use
  bool needRedraw = false;

  TDomCacheDraw();
  ~TDomCacheDraw();
  TDomCacheDraw(const TDomCacheDraw&) = delete;
  TDomCacheDraw& operator=(const TDomCacheDraw&) = delete;

  // Replaces the first listed region with the same ID, or appends the region.
  void addOrSetValueForPaintVcl(const THtmlVcl& vcl);
};
using PTDomCacheDraw = TDomCacheDraw*;

// The fixed records: 1 toolbar, 2 top edit bar, 3 headers, 4 .. 9 panes, 10 .. 12 pager,
// 13 picker, 14 alert, 15 hover hint, 16 toolbar drop-down.
inline constexpr int kDomCacheDrawCount = 17;
extern TDomCacheDraw g_domCacheDraw[kDomCacheDrawCount];

// The fixed records with a list each, record 9 at 1920 x 1200, and the pool seeded with
// 400 x 1600, 400 x 1600 and 1920 x 1200. g_vcllink must be set up.
void initDomCache();
// Frees the records' bitmaps and lists and every pooled bitmap. Afterwards a bitmap
// given back is freed and none is lent.
void freeDomCache();
// Empties both repaint lists of every fixed record (the draw thread, before each batch).
void clearDomCacheRepaintLists();

// A record for a page element: a pooled bitmap of at least 400 x 960 or an empty one,
// its own region list, needRedraw set. The caller disposes of it.
PTDomCacheDraw newDomCacheDraw(const std::string& domID);
// Gives the bitmap back, deletes the list, frees the record. Nothing for null.
void disposeDomCacheDraw(PTDomCacheDraw entry);

// The smallest pooled bitmap of at least w x h (on equal areas the one released later),
// taken out of the pool; with w and h both 0 or less the one released last. Null when
// none fits or the pool is gone.
std::unique_ptr<QImage> acquireCacheBmp(int32_t w, int32_t h);
// Puts the bitmap into the pool and clears the reference. An empty bitmap, or any once
// the pool is gone, is freed instead. Nothing for null.
void releaseCacheBmp(std::unique_ptr<QImage>& bmp);
// Width and height of each pooled bitmap, first released first (tests, diagnostics).
std::vector<std::pair<int32_t, int32_t>> cacheBmpPoolSizes();

// Makes the record's bitmap hold at least w x h, from the pool or by growing, never
// shrinking it; cacheWidth and cacheHeight become the part in use, capped by what the
// bitmap could be sized to. Nothing unless entry is set and w, h > 0.
void ensureDcCacheBmpSize(PTDomCacheDraw entry, int32_t w, int32_t h);
