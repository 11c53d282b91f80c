// The fixed draw-cache records, page-element records, the bitmap pool and the growing of
// a record's bitmap.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "page/model/canvas_text_safe.h"
#include "page/model/html_vcls.h"
#include "platform/dom_cache.h"
#include "support/log_capture.h"

namespace {

using Sizes = std::vector<std::pair<int32_t, int32_t>>;

// What the pool holds right after initDomCache(), oldest entry first. The order matters: a bitmap
// given back goes to the end, and the comparisons below are by position.
const Sizes kSeeded = {{400, 1600}, {400, 1600}, {1920, 1200}};

// Gives each test a newly seeded pool and newly made records. The hit regions are set up before
// the draw cache because each record takes a list in g_vcllink, behind the two that the registry
// makes for itself.
class DomCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCanvasTextSafe();
    initHitRegions();
    initDomCache();
  }
  void TearDown() override {
    // Taken down in the reverse order, so the records can delete their lists while the registry is
    // still there.
    freeDomCache();
    freeHitRegions();
    FinalizeCanvasTextSafe();
  }
  static std::unique_ptr<QImage> bitmap(int w, int h, QRgb colour = 0) {
    auto b = std::make_unique<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
    b->fill(colour);
    return b;
  }
  // A missing bitmap becomes an empty list, so a failed acquire shows up as a mismatch instead of
  // a null dereference.
  static Sizes sizeOf(const std::unique_ptr<QImage>& b) { return b ? Sizes{{b->width(), b->height()}} : Sizes{}; }
  static THtmlVcl vcl(const std::string& id, float x) {
    THtmlVcl v;
    v.ID = id;
    v.mouse_x = x;
    return v;
  }
  TLogCapture log;
};

TEST_F(DomCacheTest, SetUpAndTearDown) {
  // Collects the handles so that the size check afterwards proves that no two records share a
  // list.
  std::set<uint64_t> links;
  for (int i = 0; i < kDomCacheDrawCount; ++i) {
    const TDomCacheDraw& r = g_domCacheDraw[i];
    ASSERT_NE(r.FCacheBmp, nullptr) << i;
    // Only record 9 starts with a real bitmap. The others hold an empty QImage, not a null
    // pointer.
    EXPECT_EQ(r.FCacheBmp->size(), i == 9 ? QSize(1920, 1200) : QSize(0, 0)) << i;
    EXPECT_TRUE(g_vcllink.CheckHandleValid(r.vclLink)) << i;
    links.insert(r.vclLink);
    EXPECT_TRUE(r.onlyRepaintVcls.IsLive() && r.SelectAffectedCell.IsLive()) << i;
    EXPECT_EQ(r.onlyRepaintVcls.Count() + r.SelectAffectedCell.Count(), 0) << i;
    EXPECT_FALSE(r.needRedraw);
  }
  EXPECT_EQ(links.size(), 17u);
  EXPECT_EQ(g_vcllink.getLinkSlotCount(), 2 + 17);  // the registry's two, then one per record
  EXPECT_EQ(cacheBmpPoolSizes(), kSeeded);

  const uint64_t first = g_domCacheDraw[0].vclLink;
  freeDomCache();
  for (const TDomCacheDraw& r : g_domCacheDraw) {
    EXPECT_EQ(r.FCacheBmp, nullptr);
    EXPECT_EQ(r.vclLink, 0u);
    EXPECT_FALSE(r.onlyRepaintVcls.IsLive());
  }
  EXPECT_FALSE(g_vcllink.CheckHandleValid(first));
  EXPECT_TRUE(g_vcllink.CheckHandleValid(g_htmlVcls->vclALinkHwd()));  // the registry's lists stay
  EXPECT_TRUE(cacheBmpPoolSizes().empty());
  clearDomCacheRepaintLists();  // finalised lists are left alone

  // Without the pool nothing is lent and a bitmap given back is freed (LSan sees a leak otherwise).
  EXPECT_EQ(acquireCacheBmp(0, 0), nullptr);
  EXPECT_EQ(acquireCacheBmp(10, 10), nullptr);
  std::unique_ptr<QImage> late = bitmap(10, 10);
  releaseCacheBmp(late);
  EXPECT_EQ(late, nullptr);
  EXPECT_TRUE(cacheBmpPoolSizes().empty());
  initDomCache();  // again, for TearDown
}

TEST_F(DomCacheTest, AcquireTakesTheSmallestFittingBitmap) {
  // (0, 0) gives the one released last, each time.
  std::unique_ptr<QImage> c = acquireCacheBmp(0, 0);
  std::unique_ptr<QImage> b = acquireCacheBmp(0, 0);
  EXPECT_EQ(sizeOf(c), (Sizes{{1920, 1200}}));
  EXPECT_EQ(sizeOf(b), (Sizes{{400, 1600}}));
  // One bitmap is left, and a negative width asks for no more than 0 does, so it is lent.
  std::unique_ptr<QImage> a = acquireCacheBmp(-1, 0);
  EXPECT_EQ(sizeOf(a), (Sizes{{400, 1600}}));
  EXPECT_EQ(acquireCacheBmp(0, 0), nullptr);  // empty pool

  // The seeded pool again, with the two equal ones told apart.
  a->fill(qRgba(255, 0, 0, 255));
  b->fill(qRgba(0, 255, 0, 255));
  releaseCacheBmp(a);
  releaseCacheBmp(b);
  releaseCacheBmp(c);
  EXPECT_EQ(a, nullptr);
  ASSERT_EQ(cacheBmpPoolSizes(), kSeeded);

  EXPECT_EQ(acquireCacheBmp(5000, 1), nullptr);  // larger than all: the pool stays
  EXPECT_EQ(acquireCacheBmp(1, 1601), nullptr);
  EXPECT_EQ(cacheBmpPoolSizes(), kSeeded);

  std::unique_ptr<QImage> wide = acquireCacheBmp(500, 500);  // the 400-wide ones are too narrow
  EXPECT_EQ(sizeOf(wide), (Sizes{{1920, 1200}}));
  // Both 400 x 1600 bitmaps have an area of 640000, so the tie goes to green at index 1.
  std::unique_ptr<QImage> later = acquireCacheBmp(300, 300);  // equal areas: the later entry
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->pixel(0, 0), qRgba(0, 255, 0, 255));
  // A width of 0 sets no demand. The height of 1600 fits exactly, where 1601 was refused above.
  std::unique_ptr<QImage> tall = acquireCacheBmp(0, 1600);  // one side only
  ASSERT_NE(tall, nullptr);
  EXPECT_EQ(tall->pixel(0, 0), qRgba(255, 0, 0, 255));

  // A smaller area wins over the order of release.
  std::unique_ptr<QImage> small = bitmap(300, 300);
  releaseCacheBmp(tall);
  releaseCacheBmp(small);
  releaseCacheBmp(wide);
  // The borrowed bitmap is a temporary that is freed at the end of this statement and not given
  // back, so the pool holds two entries afterwards.
  EXPECT_EQ(sizeOf(acquireCacheBmp(200, 200)), (Sizes{{300, 300}}));

  std::unique_ptr<QImage> none;
  releaseCacheBmp(none);  // nothing
  EXPECT_EQ(cacheBmpPoolSizes(), (Sizes{{400, 1600}, {1920, 1200}}));
  releaseCacheBmp(later);
}

TEST_F(DomCacheTest, EmptyBitmapsAreFreedNotPooled) {
  // The pointer is set but the image has no pixels. A request for (0, 0) accepts whatever is in
  // the pool, so an empty image kept there could be lent out.
  auto empty = std::make_unique<QImage>();
  releaseCacheBmp(empty);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(cacheBmpPoolSizes(), kSeeded);

  // A page-element record made while the pool has nothing that large, disposed of unused.
  while (acquireCacheBmp(0, 0)) {
  }
  // With the pool drained the record still gets a QImage object, only an empty one, so its
  // FCacheBmp can be used without a null check.
  PTDomCacheDraw entry = newDomCacheDraw("menu");
  ASSERT_NE(entry->FCacheBmp, nullptr);
  EXPECT_TRUE(entry->FCacheBmp->isNull());
  disposeDomCacheDraw(entry);
  EXPECT_TRUE(cacheBmpPoolSizes().empty());
  EXPECT_EQ(acquireCacheBmp(0, 0), nullptr);  // never an empty bitmap
}

TEST_F(DomCacheTest, PageElementRecords) {
  PTDomCacheDraw entry = newDomCacheDraw("menu");
  EXPECT_EQ(entry->domID, "menu");
  EXPECT_EQ(entry->keystring, "");
  EXPECT_TRUE(entry->needRedraw);
  EXPECT_EQ(entry->cacheWidth + entry->cacheHeight + entry->cacheLeft + entry->cacheTop, 0);
  EXPECT_EQ(entry->snapShowLeft + entry->snapShowTop, 0);
  EXPECT_EQ(sizeOf(entry->FCacheBmp), (Sizes{{400, 1600}}));  // the smallest of at least 400 x 960
  EXPECT_EQ(cacheBmpPoolSizes(), (Sizes{{400, 1600}, {1920, 1200}}));
  EXPECT_TRUE(entry->onlyRepaintVcls.IsLive() && entry->SelectAffectedCell.IsLive());
  // The handle is copied because the record is gone once it is disposed of, and an item is pushed
  // so that a list with content is deleted too.
  const uint64_t link = entry->vclLink;
  EXPECT_TRUE(g_vcllink.CheckHandleValid(link));
  g_vcllink.pushToTail(link, vcl("item", 0));

  disposeDomCacheDraw(entry);
  EXPECT_FALSE(g_vcllink.CheckHandleValid(link));
  // The bitmap comes back at the end, so the sizes are those of the seeded pool but in another
  // order.
  EXPECT_EQ(cacheBmpPoolSizes(), (Sizes{{400, 1600}, {1920, 1200}, {400, 1600}}));
  disposeDomCacheDraw(nullptr);

  // Disposed of after the store was emptied: the list is gone already.
  entry = newDomCacheDraw("late");
  g_vcllink.deleteLink(entry->vclLink);
  disposeDomCacheDraw(entry);
  // The missing list does not stop the rest of the disposal: the bitmap is still returned, which
  // makes three.
  EXPECT_EQ(cacheBmpPoolSizes().size(), 3u);
}

TEST_F(DomCacheTest, EnsureBitmapSize) {
  // One call pattern and the state it must leave. A bmpW of 0 means an empty QImage. The cache
  // size is preset to 7 x 7, so an expected 7 means that the call left those fields alone.
  struct Case {
    const char* name;
    int bmpW, bmpH;  // -1: no bitmap
    int32_t w, h;
    int times;
    QSize want;
    int32_t cacheW, cacheH;
    Sizes pool;
    bool logged;
  };
  // The seeded pool decides between lending and growing. 500 x 500 is too wide for the 400-wide
  // entries, so 1920 x 1200 is lent and the old 100 x 100 joins the end. Nothing is 2000 wide, so
  // that request gets a new bitmap of exactly 2000 x 50. 6000 is refused: the bitmap stays and the
  // cache size is cut to what it can hold, 100 x 50.
  const Case cases[] = {
      {"width 0", 100, 100, 0, 50, 1, {100, 100}, 7, 7, kSeeded, false},
      {"negative height", 100, 100, 50, -1, 1, {100, 100}, 7, 7, kSeeded, false},
      {"fits", 100, 100, 80, 90, 1, {100, 100}, 80, 90, kSeeded, false},
      {"none yet: from the pool", -1, -1, 300, 300, 1, {400, 1600}, 300, 300, {{400, 1600}, {1920, 1200}}, false},
      {"taken from the pool", 100, 100, 500, 500, 1, {1920, 1200}, 500, 500,
       {{400, 1600}, {400, 1600}, {100, 100}}, false},
      {"grown", 100, 100, 2000, 50, 1, {2000, 50}, 2000, 50, {{400, 1600}, {400, 1600}, {1920, 1200}, {100, 100}},
       true},
      {"empty: grown in place", 0, 0, 2000, 50, 1, {2000, 50}, 2000, 50, kSeeded, true},
      {"beyond the limit: capped", 100, 100, 6000, 50, 3, {100, 100}, 100, 50, kSeeded, true},
      {"beyond the limit, empty", 0, 0, 50, 6000, 3, {0, 0}, 7, 7, kSeeded, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases move bitmaps in and out, so the pool is rebuilt for each one and its expected content
    // can be given from kSeeded.
    freeDomCache();
    initDomCache();
    log.Clear();
    TDomCacheDraw r;
    r.cacheWidth = r.cacheHeight = 7;
    if (c.bmpW > 0) r.FCacheBmp = bitmap(c.bmpW, c.bmpH);
    if (c.bmpW == 0) r.FCacheBmp = std::make_unique<QImage>();
    const QImage* before = r.FCacheBmp.get();
    for (int i = 0; i < c.times; ++i) ensureDcCacheBmpSize(&r, c.w, c.h);
    ASSERT_NE(r.FCacheBmp, nullptr);
    EXPECT_EQ(r.FCacheBmp->size(), c.want);
    EXPECT_EQ(r.cacheWidth, c.cacheW);
    EXPECT_EQ(r.cacheHeight, c.cacheH);
    EXPECT_EQ(cacheBmpPoolSizes(), c.pool);
    // An empty image is replaced inside the same QImage object, so pointers to it stay good.
    if (c.bmpW == 0) {
      EXPECT_EQ(r.FCacheBmp.get(), before);
    }
    const auto lines = log.On("leftmenu");
    // Each call that has to grow logs one line, including a refused one: three calls beyond the
    // limit give three lines.
    EXPECT_EQ(lines.size(), c.logged ? size_t(c.times) : 0u);
    if (c.logged && !lines.empty()) {
      EXPECT_EQ(lines[0], "ensureDcCacheBmpSize grow w=" + std::to_string(c.w) + " h=" + std::to_string(c.h) +
                              " old=" + std::to_string(c.bmpW) + "x" + std::to_string(c.bmpH));
    }
    releaseCacheBmp(r.FCacheBmp);
  }
  ensureDcCacheBmpSize(nullptr, 10, 10);
}

TEST_F(DomCacheTest, RepaintLists) {
  TDomCacheDraw& picker = g_domCacheDraw[13];
  picker.addOrSetValueForPaintVcl(vcl("a", 1));
  picker.addOrSetValueForPaintVcl(vcl("b", 2));
  // An ID already in the list is overwritten where it stands and not appended, so the count stays
  // at 2.
  picker.addOrSetValueForPaintVcl(vcl("a", 3));
  ASSERT_EQ(picker.onlyRepaintVcls.Count(), 2);
  EXPECT_EQ(picker.onlyRepaintVcls.GetItem(0).mouse_x, 3);  // the second region, in the first place
  EXPECT_EQ(picker.onlyRepaintVcls.GetItem(1).ID, "b");

  // Both kinds of list are filled, in different records and up to the last one, index 16, to show
  // that the clearing reaches them all.
  addAffectedCell(g_domCacheDraw[9].SelectAffectedCell, 2, 3);
  g_domCacheDraw[16].addOrSetValueForPaintVcl(vcl("c", 0));
  clearDomCacheRepaintLists();
  for (const TDomCacheDraw& r : g_domCacheDraw) {
    EXPECT_EQ(r.onlyRepaintVcls.Count(), 0);
    EXPECT_EQ(r.SelectAffectedCell.Count(), 0);
  }
}

// Four threads borrow and return bitmaps while lent holds the addresses that are out. An insert
// that fails means that two borrowers have the same bitmap at once.
TEST_F(DomCacheTest, NoBitmapIsLentTwiceAcrossThreads) {
  std::mutex lentLock;
  std::set<const QImage*> lent;
  std::atomic<int> made{0}, doubleLent{0};
  auto worker = [&](int seed) {
    for (int i = 0; i < 300; ++i) {
      // Sides run from 16 to 63, for example 16 + (3 * 7 + 299) % 48 = 48 for the last round of
      // thread 3. Bitmaps made here vary in size, so some of those returned are too small for a
      // later request.
      const int side = 16 + (seed * 7 + i) % 48;
      std::unique_ptr<QImage> bmp = acquireCacheBmp(side, side);
      if (!bmp) {
        bmp = bitmap(side, side);
        ++made;
      }
      {
        // The lock covers the set alone. The pool calls stay outside it, otherwise the threads
        // would take turns and the pool's own locking would not be tested.
        std::lock_guard<std::mutex> g(lentLock);
        if (!lent.insert(bmp.get()).second) ++doubleLent;
      }
      bmp->setPixel(0, 0, qRgba(seed, i % 256, 0, 255));  // the borrower writes
      {
        // The address must leave the set before the bitmap is released. The other way round,
        // another thread could borrow it at once and be counted as a double loan; releasing also
        // clears bmp.
        std::lock_guard<std::mutex> g(lentLock);
        lent.erase(bmp.get());
      }
      releaseCacheBmp(bmp);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(doubleLent.load(), 0);
  // The three seeded bitmaps and every one made must be in the pool, so a lost or freed bitmap
  // shows here even if none was lent twice.
  EXPECT_EQ(cacheBmpPoolSizes().size(), 3u + size_t(made.load()));  // every bitmap came back
}

}  // namespace
