// The style-change command queue: coalescing per entry point, the highest mode, list tokens,
// closing and the store's end, lock time-outs, the repaint set, posting threads, the pool.
#include <functional>
#include <random>
#include <thread>

#include "foundation/vek_types.h"
#include "host_fixture.h"
#include "page/engine/list_tokens.h"
#include "runtime/app_flags.h"
#include "runtime/clock.h"

namespace {

// Posts commands to a host through its different entry points and compares the waiting list, the
// highest mode and the number of held list tokens with literal values. A post is merged, dropped
// or appended under the list's lock, and a draw cycle later takes what is waiting as one batch.
// List texts are held as tokens, so the tests also count the tokens left after a command is
// dropped or replaced. Tests that set a hook in FOptions make a new host afterwards.
const std::string kList = R"([{"id":1,"text":"a"},{"id":2,"text":"b"}])";

// Flattens each command to "mode:DomID:VclID:key=value" so that a whole list compares in one
// expectation. A drag of D to 3|3 reads "27:D::pos=3|3". A non-zero int32[1] adds " rebuild" and a
// filled grid key adds " grid=".
std::vector<std::string> describeWithValues(const std::vector<TSytleChangeLink>& commands) {
  std::vector<std::string> out;
  for (const TSytleChangeLink& c : commands)
    out.push_back(std::to_string(int(c.mode)) + ":" + c.DomID + ":" + c.VclID + ":" + c.key + "=" + c.value +
                  (c.int32[1] ? " rebuild" : "") + (c.excelKey.empty() ? "" : " grid=" + c.excelKey));
  return out;
}

}  // namespace

using QueueTest = HostTest;

// Each case runs its posts on a fresh host and checks what is left waiting. The posts are stored
// as functions, because the table is built before the hosts they run on exist.
TEST_F(QueueTest, PostSequencesCoalesceByTheirEntryPoint) {
  using TPost = std::function<void(THtml&)>;
  // Posts through the field entry point, whose merging rules differ from those of the record entry
  // point below: scm_none, for one, is queued here and ignored there. The inner lambda captures by
  // value because it runs after these parameters are gone.
  auto field = [](TSytleChangeLinkMode mode, std::string dom, std::string key = "", std::string value = "",
                  std::string vcl = "") -> TPost {
    return [=](THtml& h) { h.__addOneStyleChangeNode(dom, vcl, key, value, "", "", "", "", mode, "test"); };
  };
  auto record = [](TSytleChangeLink c) -> TPost { return [=](THtml& h) { h.addOneStyleChangeNode(c); }; };
  // Works on its own copy of the command. Slot 1 is the rebuild request of a grid fill, the one
  // describeWithValues prints.
  auto withInt = [](TSytleChangeLink c, int i, int32_t v) {
    c.int32[size_t(i)] = v;
    return c;
  };
  // For a picker scroll this flag means absolute, which decides whether the post may replace an
  // earlier one.
  auto withBool = [](TSytleChangeLink c) {
    c.bool_[0] = true;
    return c;
  };
  // Sets the grid key by hand, since no page is current in this test and the host would leave the
  // key empty.
  auto withKey = [](TSytleChangeLink c, std::string grid) {
    c.excelKey = std::move(grid);
    return c;
  };
  // The highest mode is checked apart from the list because a post can raise it without being
  // queued. The token count shows whether list texts of removed commands were given back.
  struct TCase {
    const char* name;
    std::vector<TPost> posts;
    std::vector<std::string> expected;
    TSytleChangeLinkMode maxMode;
    size_t tokensLeft;
  };
  // In the drag case 2|2 is appended because E's command stands between it and 1|1, then 3|3
  // replaces 2|2 at the end of the list; 1|1 stays. An element repaint without a key is looked for
  // further back: A's second repaint is dropped although B's command came in between, and the
  // first one, "in", is the one that stays. The highest mode follows the mode numbers, so a
  // repaint (1) behind a frame (2) leaves it at 2.
  const std::vector<TCase> cases = {
      {"frames of one image view in a row", {field(scm_imageviewFrame, "A"), field(scm_imageviewFrame, "A")},
       {"2:A::="}, scm_imageviewFrame, 0},
      {"a frame of another element in between keeps both",
       {field(scm_imageviewFrame, "A"), field(scm_imageviewFrame, "B"), field(scm_imageviewFrame, "A")},
       {"2:A::=", "2:B::=", "2:A::="}, scm_imageviewFrame, 0},
      {"a drag keeps the newest position at the end",
       {field(scm_account, "D", "pos", "1|1"), field(scm_setDomStyle, "E", "color", "red"),
        field(scm_account, "D", "pos", "2|2"), field(scm_account, "D", "pos", "3|3")},
       {"27:D::pos=1|1", "14:E::color=red", "27:D::pos=3|3"}, scm_account, 0},
      {"left and top replace only the same key", {field(scm_account, "D", "left", "1"), field(scm_account, "D", "top", "2")},
       {"27:D::left=1", "27:D::top=2"}, scm_account, 0},
      {"an element repaint of mouse-in and mouse-out stays one",
       {field(scm_repaint, "A", "", "", "in"), field(scm_setDomStyle, "B", "x"), field(scm_repaint, "A", "", "", "out")},
       {"1:A:in:=", "14:B::x="}, scm_setDomStyle, 0},
      {"an element repaint with a key is not merged", {field(scm_repaint, "A", "k"), field(scm_repaint, "A", "k")},
       {"1:A::k=", "1:A::k="}, scm_repaint, 0},
      {"whole-page repaint: into an empty list, not again",
       {field(scm_repaint, ""), field(scm_repaint, "")}, {"1:::="}, scm_repaint, 0},
      {"whole-page repaint after frames only is queued, also repeatedly",
       {field(scm_imageviewFrame, "A"), field(scm_repaint, ""), field(scm_repaint, "")},
       {"2:A::=", "1:::=", "1:::="}, scm_imageviewFrame, 0},
      {"whole-page repaint behind other work is dropped but raises the mode",
       {field(scm_setDomStyle, "A", "x"), field(scm_repaint, "")}, {"14:A::x="}, scm_setDomStyle, 0},
      {"a dropped post still raises the highest mode", {field(scm_none, "A"), field(scm_repaint, "")}, {"0:A::="},
       scm_repaint, 0},
      {"whole-grid repaint only into an empty list",
       {field(scm_excelreppaint, ""), field(scm_imageviewFrame, "A"), field(scm_excelreppaint, "")},
       {"12:::=", "2:A::="}, scm_excelreppaint, 0},
      {"a load empties the list and releases its tokens",
       {field(scm_SetInputComboboxListItemByJsonListString, "L", "", kList), field(scm_setDomStyle, "A", "x"),
        field(scm_LoadHtml, "")},
       {"97:::="}, scm_LoadHtml, 0},
      {"a list text waiting keeps its token",
       {field(scm_SetInputComboboxListItemByJsonListString, "L", "", kList)}, {"18:L::=#m7b#1"},
       scm_SetInputComboboxListItemByJsonListString, 1},
      {"v-if refreshes in a row stay one", {field(scm_vifvfor, ""), field(scm_vifvfor, "")}, {"94:::="}, scm_vifvfor, 0},
      {"scm_none is queued by the field entry point", {field(scm_none, "A")}, {"0:A::="}, scm_none, 0},
      {"scm_none is ignored by the record entry point", {record(command(scm_none, "A"))}, {}, scm_none, 0},
      {"record entry point: frames of one image view", {record(command(scm_imageviewFrame, "A")), record(command(scm_imageviewFrame, "A"))},
       {"2:A::="}, scm_imageviewFrame, 0},
      {"a grid fill asking for a rebuild keeps the request",
       {record(withKey(withInt(command(scm_LayuiShowDataListSetToCellInfo, "G", "a"), 1, 1), "w|G")),
        record(withKey(command(scm_LayuiShowDataListSetToCellInfo, "G", "b"), "w|G"))},
       {"69:G::b= rebuild grid=w|G"}, scm_LayuiShowDataListSetToCellInfo, 0},
      {"grid fills of two grids both stay",
       {record(withKey(command(scm_LayuiShowDataListSetToCellInfo, "G"), "w|G")),
        record(withKey(command(scm_LayuiShowDataListSetToCellInfo, "H"), "w|H"))},
       {"69:G::= grid=w|G", "69:H::= grid=w|H"}, scm_LayuiShowDataListSetToCellInfo, 0},
      {"a grid command without a current page keeps an empty grid key", {record(command(scm_setCellValue, "G", "v"))},
       {"38:G::v="}, scm_setCellValue, 0},
      {"selections and grid hovers replace whatever they follow",
       {record(command(scm_setSelectArea, "G1")), record(command(scm_setSelectArea, "G2")),
        record(command(scm_ExcelMouseVclOver, "G1")), record(command(scm_ExcelMouseVclOver, "G3"))},
       {"41:G2::=", "56:G3::="}, scm_ExcelMouseVclOver, 0},
      {"grid scrolls replace the same grid only",
       {record(withKey(command(scm_scrollV, "G", "", "1"), "w|G")), record(withKey(command(scm_scrollV, "G", "", "2"), "w|G")),
        record(withKey(command(scm_scrollV, "H", "", "3"), "w|H"))},
       {"87:G::=2 grid=w|G", "87:H::=3 grid=w|H"}, scm_scrollV, 0},
      {"absolute scrolls replace the same scroll, any case of abs",
       {record(command(scm_ListScroller, "L", "abs", "1")), record(command(scm_ListScroller, "L", "ABS", "2")),
        record(command(scm_ListScroller, "L", "ABS", "3"))},
       {"22:L::abs=1", "22:L::ABS=3"}, scm_ListScroller, 0},
      {"relative scrolls all stay", {record(command(scm_ListScroller, "L", "rel", "1")), record(command(scm_ListScroller, "L", "rel", "2"))},
       {"22:L::rel=1", "22:L::rel=2"}, scm_ListScroller, 0},
      {"picker scrolls replace only when absolute",
       {record(withBool(command(scm_pickerScroll, "P", "", "1"))), record(command(scm_pickerScroll, "P", "", "2")),
        record(withBool(command(scm_pickerScroll, "P", "", "3")))},
       {"31:P::=1", "31:P::=3"}, scm_pickerScroll, 0},
      {"overflow scrolls of one element keep the newest",
       {record(command(scm_overflow_scroll, "O", "y", "1")), record(command(scm_overflow_scroll, "O", "y", "2"))},
       {"33:O::y=2"}, scm_overflow_scroll, 0},
      {"column lists of the record entry point carry a token",
       {record([] {
         // Here the list text sits in strArr[0] and not in value. The described text therefore
         // shows no token, and only the expected count of 1 proves that one was made.
         TSytleChangeLink c = command(scm_setColComboboxListForExcelColIndex, "G");
         c.strArr[0] = kList;
         c.excelKey = "w|G";
         return c;
       }())},
       {"43:G::= grid=w|G"}, scm_setColComboboxListForExcelColIndex, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The old host goes first, so that neither its waiting commands nor its highest mode reach the
    // next case.
    destroyHost();
    // With the generation back at 0 the first token of a case is "#m7b#1", which lets the table
    // spell it out.
    m7bSetGenerationForTest(0);
    makeHost();
    for (const TPost& post : c.posts) post(*FHost);
    EXPECT_EQ(describeWithValues(FHost->waitingStyleChanges()), c.expected);
    EXPECT_EQ(FHost->maxModeMessage(), c.maxMode);
    // Counted while the commands still wait: a queued list text holds its token, and one emptied
    // out by a load no longer does.
    EXPECT_EQ(m7bSlotCount(), c.tokensLeft);
  }
}

// The key is built when the command is posted, from the second name given to the current page,
// "work.html" and not "main.html", then a bar and the element id.
TEST_F(QueueTest, GridCommandsNameTheirGridByTheCurrentPage) {
  FHost->addHistoryHtml("main.html", newPage("main.html", "work.html"));
  FHost->addOneStyleChangeNode(command(scm_setCellValue, "G1"));
  ASSERT_EQ(FHost->waitingStyleChanges().size(), 1u);
  EXPECT_EQ(FHost->waitingStyleChanges()[0].excelKey, "work.html|G1");
}

TEST_F(QueueTest, PostsWhileClosingOrAfterTheStoreEndedDoNothing) {
  // The flag is global, so it is set back below before the second half of the test. While it is
  // set a post leaves the highest mode alone too, unlike a post that is dropped by coalescing.
  appClosing = true;
  FHost->addOneStyleChangeNodeByDomID("L", "", kList, scm_SetInputComboboxListItemByJsonListString, "test");
  TSytleChangeLink list = command(scm_SetInputComboboxListItemByJsonListString, "L", "", kList);
  FHost->addOneStyleChangeNode(list);
  FHost->addOneStyleChangeNode(command(scm_repaint, "A"));
  EXPECT_TRUE(FHost->waitingStyleChanges().empty());
  EXPECT_EQ(FHost->maxModeMessage(), scm_none);
  EXPECT_EQ(m7bSlotCount(), 0u) << "the tokens made for the dropped commands are released";
  appClosing = false;

  // Inside the destructor, once the store is finalised: nothing is queued, nothing raises.
  bool posted = false;
  // Stays null while the first host is destroyed, so that the hook does nothing until the host
  // under test exists.
  THtml* ending = nullptr;
  // Runs inside the host's destructor, at the step where the store of waiting commands has just
  // been finalised.
  FOptions.traceStep = [&](const std::string& step) {
    if (step != "styleChangeLinkFreed" || !ending) return;
    appClosing = false;  // only the finalised store stands in the way
    EXPECT_NO_THROW(ending->addOneStyleChangeNode(command(scm_repaint, "A")));
    EXPECT_NO_THROW(
        ending->addOneStyleChangeNodeByDomID("L", "", kList, scm_SetInputComboboxListItemByJsonListString, "t"));
    EXPECT_TRUE(ending->waitingStyleChanges().empty());
    posted = true;
  };
  // The host used so far was made before the trace hook was set, so it is replaced by one made
  // with the hook in place.
  destroyHost();
  makeHost();
  // The hook reaches the host through this plain pointer while its destructor is running.
  ending = FHost.get();
  destroyHost();
  // Without this check the test would pass even if the step never came and none of the
  // expectations in the hook ran.
  EXPECT_TRUE(posted);
  EXPECT_EQ(m7bSlotCount(), 0u);
}

// A second thread keeps the list's lock while this one posts, so each post has to give up waiting.
// The error must reach the caller, and the token made for the list text must not stay behind.
TEST_F(QueueTest, ALockTimeOutRaisesToThePosterAndReleasesTheToken) {
  // A two-way handshake: held is set once the other thread is inside the lock, and release lets it
  // out again. Posting before held is set could find the lock free.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    FHost->holdStyleChangeLockForTest([&] {
      held = true;
      while (!release) std::this_thread::yield();
    });
  });
  while (!held) std::this_thread::yield();
  // Every clock read on this thread moves a second on: the 60 s pass at once.
  std::atomic<uint64_t> now{1000000};
  const std::thread::id me = std::this_thread::get_id();
  // The other thread reads the same clock without moving it on. At a second per read, the limit is
  // reached after some sixty reads instead of a minute of waiting.
  SetTickSourceForTest([&] { return std::this_thread::get_id() == me ? now += 1000 : now.load(); });
  // Entry 0 posts by element id and fields, entry 1 by a whole record. Both have to behave alike.
  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry);
    try {
      if (entry == 0)
        FHost->addOneStyleChangeNodeByDomID("L", "", kList, scm_SetInputComboboxListItemByJsonListString, "test");
      else
        FHost->addOneStyleChangeNode(command(scm_SetInputComboboxListItemByJsonListString, "L", "", kList));
      // Records a failure without throwing, so it does not end up in the handler below.
      ADD_FAILURE() << "no time-out";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "TVekArray 获取锁超时（可能存在死锁）");
    }
    EXPECT_EQ(m7bSlotCount(), 0u);
  }
  // The clock function refers to locals of this test, so it is removed before they go out of
  // scope.
  SetTickSourceForTest(nullptr);
  release = true;
  holder.join();
  // Read only after the other thread has let go of the lock. Neither timed-out post was queued
  // late.
  EXPECT_TRUE(FHost->waitingStyleChanges().empty());
}

// The set of waiting element repaints decides exactly as a walk over the waiting list would,
// through merges, page loads and swaps.
TEST_F(QueueTest, TheRepaintSetDecidesAsTheWalkOverTheList) {
  openMain("main.html");
  // The fixed seed gives the same 3000 posts on each run, so a failing post number can be
  // reproduced.
  std::mt19937 random(7);
  const std::vector<std::string> ids = {"A", "B", "C", "D"};
  for (int i = 0; i < 3000; ++i) {
    const std::string id = ids[random() % ids.size()];
    const int kind = int(random() % 10);
    // The list as it stood before the post. The walk below needs this state, and its size tells
    // afterwards whether the post was merged.
    const std::vector<TSytleChangeLink> before = FHost->waitingStyleChanges();
    // Half of the posts are element repaints through the field entry point, and about a quarter of
    // those carry a key.
    if (kind < 5) {
      const std::string key = random() % 4 == 0 ? "k" : "";
      bool walkFinds = false;
      // The reference answer: a repaint of the same element without a key is already waiting.
      // Keyed repaints do not count, and neither does the VclID, which varies from v0 to v2 in the
      // posts.
      for (const TSytleChangeLink& c : before) walkFinds |= c.mode == scm_repaint && c.DomID == id && c.key.empty();
      FHost->__addOneStyleChangeNode(id, "v" + std::to_string(random() % 3), key, "", "", "", "", "", scm_repaint, "t");
      const bool merged = FHost->waitingStyleChanges().size() == before.size();
      ASSERT_EQ(merged, key.empty() && walkFinds) << "post " << i;
    } else if (kind == 5) {
      // This can leave several repaints of one element in the list, a state the set has to cope
      // with.
      FHost->addOneStyleChangeNode(command(scm_repaint, id));  // the record entry point does not merge
    } else if (kind == 6) {
      FHost->addOneStyleChangeNodeByDomID(id, "pos", std::to_string(i), scm_account, "t");
    } else if (kind == 7) {
      FHost->addOneStyleChangeNodeByDomID(id, "", "", scm_imageviewFrame, "t");
    } else if (kind == 8 && random() % 8 == 0) {
      // About one post in eighty. A load empties the list, so a later repaint must be queued again
      // and not be merged into one that is gone.
      FHost->addOneStyleChangeNodeByDomID("", "", "", scm_LoadHtml, "t");
    } else if (kind == 9 && random() % 4 == 0) {
      // About one post in forty. The draw cycle takes the waiting list away, and the set must
      // start empty with the new one.
      FHost->runDrawCycleOnce();
    }
  }
}

TEST_F(QueueTest, PostsFromFourThreadsFormOneBatchInLockOrder) {
  openMain("main.html");
  std::vector<std::string> applied;
  // Notes the element ids in the order in which the draw cycle hands the commands over.
  FOptions.dispatch = [&](THtml&, TDrawCycle&, TSytleChangeLink& c) { applied.push_back(c.DomID); };
  // A new host is made because the dispatch hook was set after the current one was built.
  destroyHost();
  makeHost();
  openMain("main.html");
  constexpr int kPerThread = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([this, t] {
      // Thread number and counter make each id unique, such as t2_17, so nothing coalesces and all
      // 800 posts must be waiting.
      for (int i = 0; i < kPerThread; ++i)
        FHost->addOneStyleChangeNodeByDomID("t" + std::to_string(t) + "_" + std::to_string(i), "color", "red",
                                            scm_setDomStyle, "test");
    });
  for (std::thread& p : posters) p.join();
  std::vector<std::string> waiting;
  for (const TSytleChangeLink& c : FHost->waitingStyleChanges()) waiting.push_back(c.DomID);
  ASSERT_EQ(waiting.size(), size_t(4 * kPerThread));
  // The threads may interleave in any way, but the posts of one thread must keep their own order.
  // The rfind call with position 0 tests for the prefix.
  for (int t = 0; t < 4; ++t) {
    int next = 0;
    for (const std::string& id : waiting)
      if (id.rfind("t" + std::to_string(t) + "_", 0) == 0) EXPECT_EQ(id, "t" + std::to_string(t) + "_" + std::to_string(next++));
  }
  FHost->runDrawCycleOnce();
  pump();
  EXPECT_EQ(applied, waiting) << "one batch, in the order the pushes took the lock";
  EXPECT_TRUE(FHost->waitingStyleChanges().empty());
}

// Nodes freed by a draw cycle must be used again, so bursts of the same size do not make the pool
// grow.
TEST_F(QueueTest, TheNodePoolKeepsItsSlotsAfterABurstAndADrain) {
  openMain("main.html");
  auto burst = [this] {
    // A hundred different ids, so a hundred nodes are in use at the same time.
    for (int i = 0; i < 100; ++i) FHost->addOneStyleChangeNodeByDomID("e" + std::to_string(i), "x", "1", scm_setDomStyle, "t");
  };
  burst();
  FHost->runDrawCycleOnce();
  pump();
  const int32_t slotCount = FHost->styleChangeSlotCount();
  EXPECT_GE(slotCount, 100);
  // Together with the check above this means at least 128 slots, four blocks of 32.
  EXPECT_EQ(slotCount % 32, 0) << "the pool grows 32 slotCount at a time";
  for (int round = 0; round < 3; ++round) {
    burst();
    FHost->runDrawCycleOnce();
    pump();
    // Growth here would mean that nodes of an earlier burst were not returned to the pool.
    EXPECT_EQ(FHost->styleChangeSlotCount(), slotCount);
  }
}

// Entries are matched by node index and stay where they first arrived. Node 5 goes from repaint
// (1) to account (27), and the later frame (2) does not lower it again.
TEST_F(QueueTest, TheReLayoutListKeepsOneEntryPerNodeWithTheHighestMode) {
  FHost->addOneAccountDom(5, "A", scm_repaint);
  FHost->addOneAccountDom(7, "B", scm_account);
  FHost->addOneAccountDom(5, "A", scm_account);
  FHost->addOneAccountDom(5, "A", scm_imageviewFrame);
  const std::vector<TNodeInfo> list = FHost->accountDoms();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].treeNodeIndex, 5);
  EXPECT_EQ(list[0].model, scm_account);
  EXPECT_EQ(list[1].domID, "B");
}

TEST_F(QueueTest, TheItemTextOfACommand) {
  // Posted by VclID, so the DomID in the text is empty. Only this part is searched for, as the
  // item may have more text around it.
  FHost->addOneStyleChangeNodeByVclID("v1", "", "", scm_pickerRepaint, "t");
  EXPECT_NE(FHost->styleChangeLinkAsString().find("scm_pickerRepaint  DomID=  VclID=v1"), std::string::npos)
      << FHost->styleChangeLinkAsString();
}
