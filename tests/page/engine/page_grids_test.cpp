// The page's grid registry and its animated image views: binding ids, look-ups, frees, the
// timer thread's frame check on the fake clock and the rebinding pass after a reload.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "page/engine/draw_fixture.h"
#include "runtime/app_flags.h"
#include "runtime/strings.h"

namespace {
// A grid that counts its disposals and its destruction.
class TCountedGrid : public TModelGrid {
 public:
  TCountedGrid(int* disposed, int* freed) : FDisposed(disposed), FFreed(freed) {}
  ~TCountedGrid() override { ++*FFreed; }
  void dispose() override { ++*FDisposed; }

 private:
  int* FDisposed;
  int* FFreed;
};
}  // namespace

class PageGridsTest : public DrawTest {
 protected:
  TDom* imageView(const std::string& id, TDom* parent, int pictures, int32_t frameRate, uint64_t lastTick) {
    TDom* d = add(id, "imageview", parent, 0, 0, 40, 30);
    for (int i = 0; i < pictures; ++i) d->FImages.push_back("p" + std::to_string(i) + ".png");
    d->drawStyle.frame_rate = frameRate;
    d->FImageLastTick = lastTick;
    return d;
  }
  std::vector<std::string> listed() { return page->FImageViewLabel.values(); }
  // The element ids of the frame commands queued since the last call.
  std::vector<std::string> framesPosted() {
    std::vector<std::string> ids;
    for (const TQueuedCommand& c : commands()) {
      EXPECT_EQ(c.mode, scm_imageviewFrame);
      EXPECT_EQ(c.logText, "TWebHtml.imageViewLabelNeedReDraw");
      ids.push_back(c.domID);
    }
    clearTrace();
    return ids;
  }
  // What the draw thread does when it applies a frame command.
  void stamp(TDom* d) {
    d->FImageLastTick = TickCount64();
    g_domTree.patchImageViewFrameToSnapshot(d->base.ID);
  }
};

TEST_F(PageGridsTest, BindingAnIdAppendsItOnce) {
  struct Case {
    const char* list;
    const char* id;
    const char* after;
  } cases[] = {
      {"", "g1", "g1"},
      {"g1", "g1", "g1"},
      {"a,g1,b", "g1", "a,g1,b"},
      {"g10", "g1", "g10,g1"},  // the beginning of a listed id is another id
      {"g1,g2", "g", "g1,g2,g"},
  };
  for (const Case& c : cases) {
    page->setExcelDomID(c.list);
    page->updateExcelDomID(c.id);
    EXPECT_EQ(page->ExcelDomID(), c.after) << c.list << " + " << c.id;
  }
}

TEST_F(PageGridsTest, LookUpsReplacementsAndFrees) {
  int disposed = 0, freed = 0;
  EXPECT_EQ(page->getExcelByDomID(""), nullptr);  // no grid listed
  auto a = std::make_shared<TCountedGrid>(&disposed, &freed);
  auto b = std::make_shared<TCountedGrid>(&disposed, &freed);
  page->updateExcelDomID("g2");
  page->addExcel("g2", b);
  page->updateExcelDomID("g1");
  page->addExcel("g1", a);
  EXPECT_EQ(page->getExcelByDomID(""), b);  // the first listed id
  EXPECT_EQ(page->getExcelByDomID("g1"), a);
  EXPECT_EQ(page->getExcelObj(""), nullptr);
  EXPECT_EQ(page->getExcelObj("G1"), nullptr);  // ids match exactly
  EXPECT_EQ(page->getExcelByDomID("zz"), nullptr);

  // A replaced entry is taken out: disposed, and freed with its last reference.
  auto c = std::make_shared<TCountedGrid>(&disposed, &freed);
  page->addExcel("g1", c);
  EXPECT_EQ(page->getExcelObj("g1"), c);
  EXPECT_EQ(disposed, 1);
  EXPECT_EQ(freed, 0);  // still held here
  a.reset();
  EXPECT_EQ(freed, 1);

  page->addExcel("", std::make_shared<TModelGrid>());
  EXPECT_EQ(page->getExcelObj(""), nullptr);

  page->freeExcelByDomID("unknown");
  EXPECT_EQ(disposed, 1);
  // A finder's reference keeps the entry alive after the page let it go.
  std::shared_ptr<TPageModelGrid> held = page->getExcelObj("g2");
  b.reset();
  page->freeExcelByDomID("g2");
  EXPECT_EQ(disposed, 2);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(page->ExcelDomID(), "g2,g1");  // the list is left as it is
  EXPECT_EQ(page->getExcelByDomID(""), nullptr);
  EXPECT_EQ(page->getExcelObj("g1"), c);
  held.reset();
  EXPECT_EQ(freed, 2);

  c.reset();
  page->freeAllExcel();
  EXPECT_EQ(disposed, 3);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(page->ExcelDomID(), "");
  EXPECT_EQ(page->getExcelObj("g1"), nullptr);

  // A page's destruction takes its last entries out too.
  std::shared_ptr<TWebHtml> other = TWebHtml::Create();
  other->addExcel("g3", std::make_shared<TCountedGrid>(&disposed, &freed));
  other.reset();
  EXPECT_EQ(disposed, 4);
  EXPECT_EQ(freed, 4);
}

TEST_F(PageGridsTest, ImageViewListKeepsEachIdOnce) {
  page->addImageViewIDToArray("a");
  page->addImageViewIDToArray("b");
  page->addImageViewIDToArray("a");
  EXPECT_EQ(listed(), (std::vector<std::string>{"a", "b"}));
  page->removeImageViewIDFromArray("");
  page->removeImageViewIDFromArray("a");
  EXPECT_EQ(listed(), (std::vector<std::string>{"b"}));
  page->clearImageViewIdArray();
  EXPECT_TRUE(listed().empty());
  TWebHtml gone;
  gone.FImageViewLabel.Finalize();  // a list that is not live is left alone
  gone.addImageViewIDToArray("a");
  gone.removeImageViewIDFromArray("a");
  EXPECT_FALSE(gone.imageViewLabelNeedReDraw());
  gone.FImageViewLabel.Initialize();
}

TEST_F(PageGridsTest, FrameCheckPostsDueFramesOnTheClock) {
  TDom* fast = imageView("fast", nullptr, 3, 0, 0);  // never stamped: due at once, then every 150 ms
  TDom* slow = imageView("slow", nullptr, 2, 400, TickCount64());
  imageView("single", nullptr, 1, 0, 0);
  TDom* box = add("box", "div", nullptr, 0, 0, 100, 100);
  box->drawStyle.FDisplay = "none";
  imageView("hidden", box, 2, 0, 0);
  for (const char* id : {"fast", "slow", "single", "hidden", "gone"}) page->addImageViewIDToArray(id);
  g_domTree.TakeSnapshot();

  EXPECT_TRUE(page->imageViewLabelNeedReDraw());
  EXPECT_EQ(framesPosted(), (std::vector<std::string>{"fast"}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"fast", "slow"}));  // missing, single and hidden dropped
  stamp(fast);

  fakeClock->Advance(149);
  EXPECT_FALSE(page->imageViewLabelNeedReDraw());
  EXPECT_TRUE(framesPosted().empty());
  fakeClock->Advance(1);
  EXPECT_TRUE(page->imageViewLabelNeedReDraw());
  EXPECT_EQ(framesPosted(), (std::vector<std::string>{"fast"}));
  stamp(fast);
  fakeClock->Advance(250);  // 400 ms since the slow one's frame
  EXPECT_TRUE(page->imageViewLabelNeedReDraw());
  EXPECT_EQ(framesPosted(), (std::vector<std::string>{"fast", "slow"}));
  stamp(fast);
  stamp(slow);

  slow->FImageLastTick = TickCount64() + 1000;  // a stamp ahead of the clock counts as a whole interval
  g_domTree.patchImageViewFrameToSnapshot("slow");
  EXPECT_TRUE(page->imageViewLabelNeedReDraw());
  EXPECT_EQ(framesPosted(), (std::vector<std::string>{"slow"}));

  // Only the current page is asked, and nothing while the program closes.
  fakeClock->Advance(1000);
  current = TWebHtml::Create();
  EXPECT_FALSE(page->imageViewLabelNeedReDraw());
  current = page;
  appClosing = true;
  EXPECT_FALSE(page->imageViewLabelNeedReDraw());
  appClosing = false;
  EXPECT_TRUE(framesPosted().empty());

  // The hidden one comes back through a rebinding pass.
  page->rebindImageViewLabelsAfterHtmlReload();
  EXPECT_EQ(listed(), (std::vector<std::string>{"fast", "slow", "hidden"}));
}

TEST_F(PageGridsTest, AHeldMouseButtonStopsThatImage) {
  TDom* held = imageView("held", nullptr, 2, 0, 0);
  imageView("other", nullptr, 2, 0, 0);
  held->drawStyle.FShowArea = {0, 0, 40, 30, 0, 0};
  page->addImageViewIDToArray("held");
  page->addImageViewIDToArray("other");
  g_domTree.TakeSnapshot();
  resetRegions();
  g_htmlVcls->addOrEditVcl(*held, 0, 0);
  g_htmlVcls->updateNewUserVclList();
  g_pageModelHooks.CurHtml = [this]() -> std::shared_ptr<TPageModelPage> { return current; };

  g_htmlVcls->UserCallMouseDown(mbLeft, 0, 10, 10);
  EXPECT_TRUE(page->imageViewLabelNeedReDraw());
  EXPECT_EQ(framesPosted(), (std::vector<std::string>{"other"}));
  g_htmlVcls->UserCallMouseUp(mbLeft, 0, 10, 10);
  EXPECT_TRUE(page->imageViewLabelNeedReDraw());
  EXPECT_EQ(framesPosted(), (std::vector<std::string>{"held", "other"}));
  g_htmlVcls->clearMouseVclLocked();
}

TEST_F(PageGridsTest, RebindingRegistersTheTreesImageViewsAgain) {
  TDom* host = imageView("hostiv", nullptr, 2, 0, 5);
  host->FImageIndex = 1;
  TDom* generated = imageView("___domid_7", nullptr, 3, 90, 5);
  TDom* work = add("WorkRoot", "div", nullptr, 0, 0, 100, 100);
  TDom* inner = imageView("inner", work, 2, 0, 5);
  imageView("one", nullptr, 1, 0, 0);
  TDom* off = imageView("off", nullptr, 2, 60, 5);
  off->drawStyle.FDisplay = "none";
  for (const char* id : {"one", "off", "inner"}) page->addImageViewIDToArray(id);
  g_domTree.TakeSnapshot();
  clearTrace();

  page->rebindImageViewLabelsAfterHtmlReload();
  EXPECT_EQ(logOn("文件下载"), (std::vector<std::string>{
                                   "rebindImageViewLabels host id=hostiv idx=1 imgs=2 dc=True disp= area=40x30",
                                   "rebindImageViewLabels host id=___domid_7 idx=0 imgs=3 dc=False disp= area=40x30",
                                   "rebindImageViewLabels skip-nested id=inner idx=0 disp=",
                                   "rebindImageViewLabels host id=off idx=0 imgs=2 dc=True disp=none area=40x30",
                               }));
  // Nested views keep their place in the list: the work page's own pass owns them.
  EXPECT_EQ(listed(), (std::vector<std::string>{"inner", "hostiv", "___domid_7"}));
  EXPECT_EQ(host->drawStyle.frame_rate, 150);
  EXPECT_EQ(host->FImageLastTick, 0u);
  EXPECT_EQ(g_domTree.getDomInSnapshot("hostiv", false).FImageLastTick, 0u);
  EXPECT_EQ(g_domTree.getDomInSnapshot("hostiv", false).FImageIndex, 1);
  EXPECT_EQ(generated->drawStyle.frame_rate, 90);
  EXPECT_FALSE(generated->DC);
  EXPECT_TRUE(inner->DC);
  EXPECT_EQ(inner->FImageLastTick, 5u);
  EXPECT_EQ(inner->drawStyle.frame_rate, 150);
}

class GridRegistryThreads : public EngineTest {};

// Grids bound on the draw thread and on a script thread while the main thread looks them up:
// every id is listed once and every grid is found afterwards.
TEST_F(GridRegistryThreads, ConcurrentBindsLoseNoId) {
  std::shared_ptr<TWebHtml> page = newPage();
  constexpr int kPerThread = 300;
  std::atomic<bool> done{false};
  auto bind = [&](const std::string& prefix) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string id = prefix + std::to_string(i);
      if (!page->getExcelObj(id)) {
        page->updateExcelDomID(id);
        page->addExcel(id, std::make_shared<TModelGrid>());
      }
    }
  };
  std::thread draw([&] { bind("d"); });
  std::thread script([&] { bind("s"); });
  std::thread reader([&] {
    while (!done.load()) {
      page->getExcelByDomID("");
      page->getExcelObj("d1");
      page->ExcelDomID();
    }
  });
  draw.join();
  script.join();
  done = true;
  reader.join();

  const std::vector<std::string> ids = splitAtChar(page->ExcelDomID(), ',');
  EXPECT_EQ(ids.size(), size_t(2 * kPerThread));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), size_t(2 * kPerThread));
  for (const std::string& id : ids) EXPECT_NE(page->getExcelObj(id), nullptr) << id;
}
