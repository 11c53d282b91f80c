/*
 * Exercises the record pools and the containers that hold their records, checking lending, giving
 * back, resetting and reuse by counts and by pointer identity. Most tests borrow from the shared
 * g_cPool, dirty a record, return it and look at what comes out next, so they depend on idle
 * counts that earlier borrowers have restored. The THtmlPool tests use a pool of their own and
 * also run it from several threads. The later tests turn to deferred style changes and to arrays
 * of hit regions and cells, where copying, equality and duplicates matter more than lending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "foundation/vek_link.h"
#include "page/model/dom.h"
#include "page/model/html_vcl.h"
#include "page/model/record_pools.h"
#include "page_model_fixture.h"

namespace {

using RecordPools = PageModelTest;

// Runs one pool through a full lending cycle. It expects no other record of that pool to be lent
// on entry and gives its own back at the end, so calls can follow each other. The dirty callback
// must change something that isReset looks at, or the reset check proves nothing.
template <typename P>
void checkPool(TVekPool<P>& pool, const std::function<void(P)>& dirty, const std::function<bool(P)>& isReset) {
  // The first take grows the pool by a block of 32 and lends one of them, which leaves 31 idle.
  P first = pool.getOnePointer();
  EXPECT_EQ(pool.GetCount(), 32);
  EXPECT_EQ(pool.GetIdleCount(), 31);
  dirty(first);
  pool.returnOnePointer(first);
  pool.returnOnePointer(first);  // repeated
  pool.returnOnePointer(nullptr);
  // Made by the pool's own factory but never lent by it. The pool must ignore it on return, so the
  // test still owns it and frees it with the matching callback.
  P foreign = pool.FArray.FOnCreateNew();
  pool.returnOnePointer(foreign);
  pool.FArray.FOnFreeItem(foreign);
  // Of the four returns only the first counts: 31 + 1 = 32. A repeated return that was accepted
  // would put the same record on the idle list twice and later lend it to two holders.
  EXPECT_EQ(pool.GetIdleCount(), 32);
  // The record given back last is lent first, so the same pointer comes back and the reset can be
  // checked on the very record that was dirtied.
  P again = pool.getOnePointer();
  EXPECT_EQ(again, first);
  EXPECT_TRUE(isReset(again));
  pool.returnOnePointer(again);
}

TEST_F(RecordPools, EveryPoolLendsResetRecords) {
  checkPool<PTStyle>(
      g_cPool.FPoolStyle, [](PTStyle s) { s->key = "k", s->num_value = 2, s->canOverLoad = true; },
      [](PTStyle s) { return s->key.empty() && s->num_value == 0 && !s->canOverLoad; });
  checkPool<PTDomEvent>(
      g_cPool.FPoolDomEvent, [](PTDomEvent e) { e->name = "click", e->modify = 3; },
      [](PTDomEvent e) { return e->name.empty() && e->modify == 0; });
  checkPool<PTDivText>(
      g_cPool.FPoolDivText, [](PTDivText t) { t->text = "x", t->left = 4; },
      [](PTDivText t) { return t->text.empty() && t->left == 0; });
  checkPool<PTJSCode>(
      g_cPool.FPoolJSCode, [](PTJSCode c) { c->text = "x", c->codeclassify = cc_call; },
      [](PTJSCode c) { return c->text.empty() && c->codeclassify == cc_none; });
  // A class holds styles borrowed from another pool. Its entry is left in the list on purpose, so
  // that returning the class has to return the style as well; the idle count at the end of the
  // test shows whether it did.
  checkPool<PTCssClass>(
      g_cPool.FPoolCssClass,
      [](PTCssClass c) {
        c->name = "a";
        c->List.Add(g_cPool.FPoolStyle.getOnePointer());
      },
      [](PTCssClass c) { return c->name.empty() && c->List.Count() == 0; });
  // The same nesting for a line and its texts: the line is returned with a borrowed text still in
  // it.
  checkPool<PTDivTextCodeShowLine>(
      g_cPool.FPoolDivTextCodeShowLine,
      [](PTDivTextCodeShowLine l) {
        l->top = 5;
        l->lines.Add(g_cPool.FPoolDivText.getOnePointer());
      },
      [](PTDivTextCodeShowLine l) { return l->top == 0 && l->lines.size() == 0; });
  // A class and a line handed back without clearing still returned their entries.
  EXPECT_EQ(g_cPool.FPoolStyle.GetIdleCount(), g_cPool.FPoolStyle.GetCount());
  EXPECT_EQ(g_cPool.FPoolDivText.GetIdleCount(), g_cPool.FPoolDivText.GetCount());
}

// Clearing a function record in place must empty its own fields and give the code records in its
// list back to their pool, while the function itself stays lent until the last line.
TEST_F(RecordPools, FunctionRecords) {
  PTFunction f = g_cPool.FPoolFunction.getOnePointer();
  EXPECT_EQ(f->inparamVal.FExpandStep, 4);
  f->name = "save";
  f->js2 = true;
  f->inparamVal.Add({"a", ""});
  f->params.setStringValue("a", "1");
  for (int i = 0; i < 3; ++i) {
    PTJSCode c = g_cPool.FPoolJSCode.getOnePointer();
    c->text = "x";
    f->list.Add(c);
  }
  // Three of the 32 code records are in the function's list, so 29 are idle. After clearFunction
  // the count has to be 32 again.
  EXPECT_EQ(g_cPool.FPoolJSCode.GetIdleCount(), 29);
  clearFunction(*f);
  EXPECT_TRUE(f->name.empty());
  EXPECT_FALSE(f->js2);
  EXPECT_EQ(f->list.Count(), 0);
  EXPECT_EQ(f->inparamVal.Count(), 0);
  EXPECT_FALSE(f->params.valIsExist("a"));
  EXPECT_EQ(g_cPool.FPoolJSCode.GetIdleCount(), 32);
  g_cPool.FPoolFunction.returnOnePointer(f);
}

// Assigning one text layout to another must make copies of the lines and release whatever the
// target held before.
TEST_F(RecordPools, TextShowAssignedLeavesExactlyKLines) {
  TDom src, dst;
  src.Initialize();
  dst.Initialize();
  for (int k = 0; k < 3; ++k) {
    PTDivTextCodeShowLine l = g_cPool.FPoolDivTextCodeShowLine.getOnePointer();
    // The top doubles as a sequence number, so that finding 2 at index 2 shows the order survived
    // the copy.
    l->top = float(k);
    l->lines.Add(g_cPool.FPoolDivText.getOnePointer());
    src.textShow.data.Add(l);
  }
  dst.textShow.assigned(src.textShow);
  // The second assignment is the point of the test: it meets a target that already holds three
  // lines, which have to go back to the pool before or while new ones are taken.
  dst.textShow.assigned(src.textShow);
  EXPECT_EQ(dst.textShow.data.size(), 3);
  EXPECT_EQ(dst.textShow.data.at(2)->top, 2);
  // Count less idle is the number of lent lines: 3 in the source and 3 in the target. Lines left
  // over from the first assignment would make it 9, and shared lines would make it 3.
  EXPECT_EQ(g_cPool.FPoolDivTextCodeShowLine.GetCount() - g_cPool.FPoolDivTextCodeShowLine.GetIdleCount(), 6);
  src.init();
  dst.init();
  src.Finalize();
  dst.Finalize();
}

// Refills one element 200 times and expects the style pool to stay at the size the first round
// needed. A round that lost only its ten styles would add up to 1990 lost records by the end and
// force the pool to grow.
TEST_F(RecordPools, RefillingAnElementNeverGrowsPoolsPastPeak) {
  PTDom d = add("d");
  int32_t peak = 0;
  for (int round = 0; round < 200; ++round) {
    d->init();
    d->base.ID = "d";
    for (int i = 0; i < 10; ++i) d->addCurStyle("k" + std::to_string(i), "v");
    d->codeStyle2CurStyle();
    // The same ten keys are set again through the other list, so the second transfer meets current
    // styles that already exist.
    for (int i = 0; i < 10; ++i) d->addCodeStyle("k" + std::to_string(i), "v");
    d->codeStyle2CurStyle();
    // Read after a complete round, when both transfers have had their largest demand.
    if (round == 0) peak = g_cPool.FPoolStyle.GetCount();
  }
  EXPECT_EQ(g_cPool.FPoolStyle.GetCount(), peak);
}

// Uses no fixture because it brings the global pools up and down itself. Three holders are still
// lent at Finalize, each with an entry from a different pool, so the shutdown has to cope with
// records that refer to one another across pools.
TEST(RecordPoolsShutdown, FinalizeWithLentHoldersLeaksNothing) {
  g_cPool.init();
  PTCssClass c = g_cPool.FPoolCssClass.getOnePointer();
  c->List.Add(g_cPool.FPoolStyle.getOnePointer());
  PTDivTextCodeShowLine l = g_cPool.FPoolDivTextCodeShowLine.getOnePointer();
  l->lines.Add(g_cPool.FPoolDivText.getOnePointer());
  PTFunction f = g_cPool.FPoolFunction.getOnePointer();
  f->list.Add(g_cPool.FPoolJSCode.getOnePointer());
  EXPECT_NO_THROW(g_cPool.Finalize());  // leaks would show under AddressSanitizer
}

// Checks the three kinds of record of one THtmlPool: events come back in the order they were
// returned, commands and value units in the reverse order. Then all three are used from several
// threads at once.
TEST_F(RecordPools, HtmlPoolOrdersAndThreads) {
  THtmlPool pool;
  pJsEvent a = pool.getOnePJsEvent();
  pJsEvent b = pool.getOnePJsEvent();
  EXPECT_EQ(a->aliveTime, 5000);
  EXPECT_EQ(a->created_at, 0u);
  a->param = {"x"};
  pool.returnOnePJsEvent(a);
  pool.returnOnePJsEvent(b);
  // Neither the repeated event nor the null one may be queued, so the free count is 2 and not 3 or
  // 4.
  pool.returnOnePJsEvent(a);
  pool.returnOnePJsEvent(nullptr);
  EXPECT_EQ(pool.freeEventCount(), 2u);
  EXPECT_EQ(pool.getOnePJsEvent(), a);  // first given back, first out
  EXPECT_TRUE(a->param.empty());
  EXPECT_EQ(pool.getOnePJsEvent(), b);

  // Both commands are out before either is returned, which makes the order of return visible: c2
  // goes back last and is lent first.
  PTDocumentTHreadComand c1 = pool.getOnePTDocumentTHreadComand();
  PTDocumentTHreadComand c2 = pool.getOnePTDocumentTHreadComand();
  c1->command = dcs_EditInfo;
  c1->str[0] = "k";
  pool.returnOnePTDocumentTHreadComand(c1);
  pool.returnOnePTDocumentTHreadComand(c2);
  EXPECT_EQ(pool.getOnePTDocumentTHreadComand(), c2);  // last in, first out
  EXPECT_EQ(pool.getOnePTDocumentTHreadComand(), c1);
  EXPECT_EQ(c1->command, dcs_none);
  EXPECT_TRUE(c1->str[0].empty());
  EXPECT_EQ(DocumentTHreadComandStyleName(dcs_fillPreNumberWhenSingleUser), "dcs_fillPreNumberWhenSingleUser");

  PTJsValueUnit u = pool.getOnePTJsValueUnitFromPool();
  EXPECT_EQ(u->magic, kJsValueUnitMagic);
  EXPECT_FALSE(u->inPool);
  // The generation goes up by one for a real return and skips 0 when it wraps: 7 becomes 8, and
  // 4294967295 becomes 1. The second return finds the unit already in the pool and must not raise
  // it again.
  const uint32_t gen = u->generation;
  pool.returnOnJsValueToPool(u);
  pool.returnOnJsValueToPool(u);
  EXPECT_EQ(u->generation, gen + 1 == 0 ? 1 : gen + 1);
  EXPECT_EQ(pool.getOnePTJsValueUnitFromPool(), u);  // last in, first out
  pool.returnOnJsValueToPool(u);

  // The test still holds a, b, c1 and c2 here, so the threads cannot be given them and they can be
  // returned safely afterwards.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&pool] {
      for (int i = 0; i < 300; ++i) {
        // Each thread holds one record of each kind at a time and writes to it. A record lent to
        // two threads at once would show as a data race or a damaged string.
        pJsEvent e = pool.getOnePJsEvent();
        PTDocumentTHreadComand c = pool.getOnePTDocumentTHreadComand();
        PTJsValueUnit v = pool.getOnePTJsValueUnitFromPool();
        e->param.push_back("p");
        c->int32[0] = i;
        v->Value = "v";
        pool.returnOnJsValueToPool(v);
        pool.returnOnePTDocumentTHreadComand(c);
        pool.returnOnePJsEvent(e);
      }
    });
  for (auto& t : threads) t.join();
  // At most eight events are in use by the threads at once, so few new ones are needed whatever
  // the number of rounds; 2400 takes without reuse would go far beyond 10.
  EXPECT_LE(pool.freeEventCount(), 10u);
  pool.returnOnePJsEvent(a);
  pool.returnOnePJsEvent(b);
  pool.returnOnePTDocumentTHreadComand(c1);
  pool.returnOnePTDocumentTHreadComand(c2);
}

// A value node given back goes after its former children, so it is the first to come
// out again and its descendants follow in reverse; it keeps its child list's storage.
TEST_F(RecordPools, ValueNodesComeBackParentFirstAndKeepTheirChildList) {
  THtmlPool pool;
  PTJsValueUnit n = pool.getOnePTJsValueUnitFromPool();
  PTJsValueUnit c1 = pool.getOnePTJsValueUnitFromPool();
  PTJsValueUnit c2 = pool.getOnePTJsValueUnitFromPool();
  PTJsValueUnit g = pool.getOnePTJsValueUnitFromPool();
  // Builds a tree in which n has the children c1 and c2, and c1 has the child g. Only n is
  // returned, and the pool has to walk down and collect the rest; the null child is to be skipped.
  c1->data.push_back(g);
  n->data = {c1, c2, nullptr};
  const size_t kept = n->data.capacity();
  pool.returnOnJsValueToPool(n);
  // The nodes went in as g, c1, c2, n, so they come out as n, c2, c1, g.
  EXPECT_EQ(pool.getOnePTJsValueUnitFromPool(), n);
  EXPECT_TRUE(n->data.empty());
  EXPECT_EQ(n->data.capacity(), kept);
  EXPECT_EQ(pool.getOnePTJsValueUnitFromPool(), c2);
  EXPECT_EQ(pool.getOnePTJsValueUnitFromPool(), c1);
  EXPECT_EQ(pool.getOnePTJsValueUnitFromPool(), g);
  // The child lists were emptied by the return, so each node now goes back by itself and none is
  // returned twice through a parent.
  for (PTJsValueUnit u : {n, c1, c2, g}) pool.returnOnJsValueToPool(u);
}

TEST_F(RecordPools, DeferredStyleChanges) {
  const std::set<TSytleChangeLinkMode> deferred = {
      scm_setInputValue, scm_setHtmlText, scm_setInputValueAndReSetVcl, scm_SetInputComboboxListItemByDataList,
      scm_SetInputComboboxListItemByJsonListString, scm_ListScroller, scm_ListItemCheckClick,
      scm_InputAllComboboxItemCheck, scm_overflow_scroll};
  // Walks every value of the enum range, so a mode that wrongly counts as deferred is found as
  // well as one that is missing. The set above is the complete list of deferred modes.
  for (int m = scm_none; m <= scm_LoadHtml; ++m)
    EXPECT_EQ(isDeferredStyleChange(TSytleChangeLinkMode(m)), deferred.count(TSytleChangeLinkMode(m)) == 1) << m;
  TSytleChangeLink link;
  link.mode = scm_setInputValue;
  link.DomID = "D_SN_1";
  link.VclID = "v";
  link.key = "k";
  link.value = "7";
  link.strArr[7] = "s7";
  // A deferred mode is queued with its fields and reported as taken. The repaint that follows is
  // refused and must queue nothing, which is why the count below stays at 1.
  EXPECT_TRUE(deferStyleChangeAfterLayout(link));
  link.mode = scm_repaint;
  EXPECT_FALSE(deferStyleChangeAfterLayout(link));
  ASSERT_EQ(g_atferEventList.Count(), 1);
  const TAtferEvent e = g_atferEventList.GetItem(0);
  EXPECT_EQ(e.domID, "D_SN_1");
  EXPECT_EQ(e.value, "7");
  EXPECT_EQ(e.strarr[7], "s7");
  // The element's id comes first and in lower case, followed by two fixed names. Another event, or
  // the same event for another id, dirties nothing.
  EXPECT_EQ(atferEventDirtyCaches(e), (std::vector<std::string>{"d_sn_1", "sn_box", "document_box"}));
  TAtferEvent other = e;
  other.event = scm_setHtmlText;
  EXPECT_TRUE(atferEventDirtyCaches(other).empty());
  other = e;
  other.domID = "d_sn_2";
  EXPECT_TRUE(atferEventDirtyCaches(other).empty());
}

// Shows that region records can live in an array by value: copies are deep, lookups compare
// contents, and some fields are deliberately not carried along.
TEST(HitRegionArrays, RecordElements) {
  TVekArray<THtmlVcl> list;
  list.Initialize();
  // The records own strings and vectors, so moving them as raw bytes would leave two records with
  // the same storage.
  EXPECT_FALSE(list.FUseFastMemOp);
  THtmlVcl v;
  v.ID = "a";
  v.hitPolygon = {{1, 2}, {3, 4}};
  // This pointer and the area set next are not copied. The copy read back has a null link and a
  // right edge of 0 instead of 9.
  v.childLinkEnd = &v;
  v.area.right = 9;
  list.Add(v);
  THtmlVcl copy = list.GetItem(0);
  EXPECT_EQ(copy.childLinkEnd, nullptr);
  EXPECT_EQ(copy.area.right, 0);
  copy.ID = "changed";
  copy.hitPolygon[0].X = 100;
  EXPECT_EQ(list.GetItem(0).ID, "a");
  EXPECT_EQ(list.GetItem(0).hitPolygon[0].X, 1);  // copies are independent
  EXPECT_EQ(list.IndexOf(list.GetItem(0)), 0);

  THtmlVcl b;
  b.ID = "b";
  // Regions are matched by ID. The second call finds "b" and overwrites it in place, so the count
  // stays 2 and mouse_x becomes 5.
  addOrSetValueForPaintVcl(list, b);
  b.mouse_x = 5;
  addOrSetValueForPaintVcl(list, b);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(1).mouse_x, 5);
  // Both have an empty ID, and empty IDs match each other too: the second replaces the first,
  // which leaves three records with the edit flag set on the last.
  THtmlVcl e1, e2;
  e2.isEdit = true;
  addOrSetValueForPaintVcl(list, e1);
  addOrSetValueForPaintVcl(list, e2);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.GetItem(2).isEdit);

  THtmlVcl empty;
  EXPECT_TRUE(list.IsItemEmpty(list.Count() - 1) == false);
  list.Delete(0);
  EXPECT_EQ(list.GetItem(0).ID, "b");
  EXPECT_EQ(list.GetItem(1).ID, "");
  list.Clear();
  EXPECT_EQ(list.GetItem(2), empty);  // auto expand grows with zero records
  EXPECT_EQ(list.Count(), 3);
  list.Finalize();

  TVekArray<TPosition> cells;
  cells.Initialize();
  // Arguments are row, then column, but the cell is stored as column, then row: (2, 3) becomes {3,
  // 2}. The repeat is dropped, and so are calls with a zero row or column.
  addAffectedCell(cells, 2, 3);
  addAffectedCell(cells, 2, 3);
  addAffectedCell(cells, 0, 3);
  addAffectedCell(cells, 2, 0);
  ASSERT_EQ(cells.Count(), 1);
  EXPECT_EQ(cells.GetItem(0), (TPosition{3, 2}));
  // Only a cell with both parts zero counts as empty, so {0, 1} survives ClearEmptyItems. Of
  // {3,3}, {3,2}, {0,0}, {0,1} three remain.
  cells.Add(TPosition{0, 0});
  cells.Add(TPosition{0, 1});
  EXPECT_TRUE(cells.IsItemEmpty(1));
  EXPECT_FALSE(cells.IsItemEmpty(2));
  cells.Insert(0, TPosition{3, 3});
  EXPECT_EQ(cells.GetItem(0), (TPosition{3, 3}));
  EXPECT_EQ(cells.GetItem(1), (TPosition{3, 2}));
  cells.ClearEmptyItems();
  EXPECT_EQ(cells.Count(), 3);
  cells.Finalize();
}

// A draw slot's repaint list answers "listed?" from its set: it must list exactly what the
// scanning form lists, in the same order, while the drawing empties it and while cells come in
// through the array's own calls in between.
TEST(HitRegionArrays, RepaintListMarksAsTheScanningFormDoes) {
  TAffectedCellList fast;
  TVekArray<TPosition> scanned;
  fast.Initialize();
  scanned.Initialize();
  // A fixed seed makes each run produce the same steps, so the step number printed on failure can
  // be found again. The low bits of such a generator repeat quickly, hence the shift by 8.
  uint32_t x = 12345;
  auto next = [&](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return int32_t((x >> 8) % n);
  };
  for (int step = 0; step < 6000; ++step) {
    // Small ranges make repeats frequent: there are only 11 x 4 cells with no zero part. Zeros are
    // drawn too, so refused cells are covered.
    const int32_t row = next(12), col = next(5), what = next(100);
    if (what < 3) {
      fast.Clear();
      scanned.Clear();
    } else if (what < 6) {
      fast.Add(TPosition{col, row});  // a cell listed without the mark
      scanned.Add(TPosition{col, row});
    } else {
      addAffectedCell(fast, row, col);
      addAffectedCell(scanned, row, col);
    }
    // Compared after every step and in order, so the first difference stops the test at the
    // operation that caused it.
    ASSERT_EQ(fast.values(), scanned.values()) << step;
  }
  fast.Finalize();
  scanned.Finalize();
}

TEST(HitRegionArrays, KeyedListAndClassArray) {
  TVekArrayLink<THtmlVcl> keyed;
  keyed.Initialize();
  keyed.SetCreateNewProc([] { return THtmlVcl(); });
  keyed.SetFreeItemProc([](THtmlVcl&) {});
  // The handle names one linked order within the list; the key function, the pushes and the
  // lookups all have to use the same one.
  const uint64_t h = keyed.createLink();
  keyed.AddStrKeyProc(h, [](const THtmlVcl& v) { return v.ID; });
  for (const char* id : {"x", "y", "z"}) {
    THtmlVcl v;
    v.ID = id;
    v.value[0] = std::string(id) + "0";
    keyed.pushToTail(h, v);
  }
  THtmlVcl found;
  ASSERT_TRUE(keyed.FindDataValueByStrKey(h, 0, "y", found));
  EXPECT_EQ(found.value[0], "y0");
  EXPECT_FALSE(keyed.FindDataValueByStrKey(h, 0, "w", found));
  keyed.Finalize();
  // The array holds bare pointers and does not own them. The classes live on the stack, so Delete
  // and Finalize may drop the entries but must not free what they point to.
  TVekArray<PTCssClass> classes;
  classes.Initialize();
  TCssClass a, b;
  a.name = "a";
  b.name = "b";
  classes.Add(&a);
  classes.Add(&b);
  EXPECT_EQ(classes.IndexOf(&b), 1);
  classes.Delete(1);  // re-compiled away
  EXPECT_EQ(classes.IndexOf(&b), -1);
  classes.Finalize();
}

}  // namespace
