// The cache content tree of the data tab on fake sources: scenes and rows, plug-in branches,
// the row dump, and the fresh copy a scene row's click fetches from the engine's worker.
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <thread>

#include "app/window/console_texts.h"
#include "cache/scenes.h"
#include "console_fake.h"
#include "runtime/app_flags.h"

namespace {

// The fake sources are filled before Start and buildCacheTree, because the tree is built from what
// they hold at that moment. A test that changes them afterwards has to build the tree again.
class CacheTreeTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The breaks and the tab in the first text tell the two displays apart: the tree keeps them as
    // they are, the row dump turns them into spaces.
    sources_->rows[cs_ac_code] = {FakeRow(12, "库存现金\r\n\t备用", "{\"a\":1}"), FakeRow(13, "银行存款")};
    sources_->rows[cs_user] = {FakeRow(4, "admin")};
    sources_->rows[cs_jsfile] = {FakeRow(2, "login.html")};
    sources_->business[cs_ac_code] = "1001=12\r\n1002=13";
    // The two branches share the number 90 and have names differing only in case, which makes the
    // lookups by hint ambiguous on purpose.
    TPlusDebugBranch upper{90, "W1", 7, {{5, "收入表", "c5"}, {6, "支出", "c6"}}};
    TPlusDebugBranch lower{90, "w1", 8, {{9, "other", "c9"}}};
    sources_->branches = {upper, lower};
    Start();
    form_->buildCacheTree();
  }
  QTreeWidget* tree() { return Find<QTreeWidget>(form_.get(), "tv_data2"); }
  std::string memo() { return Text(Find<QPlainTextEdit>(form_.get(), "memo_data")); }
  // The memo is read right after the click with no events pumped, so this returns what the click
  // handler wrote itself, not a later answer from the engine.
  std::string Click(const std::string& hint) {
    ConsoleTest::Click(tree(), ItemWithHint(tree(), hint));
    return memo();
  }
  // A hint no item of the tree carries.
  std::string ClickMissing(const std::string& hint) {
    // The item belongs to no tree and dies on return, so the handler is called directly and can
    // use it just for the length of the call.
    QTreeWidgetItem item;
    item.setData(0, TForm1::kHintRole, QString::fromStdString(hint));
    form_->cacheTreeItemClick(&item);
    return memo();
  }
  // Copied under the lock; a test can keep the callback in its copy and run it later, even after
  // the window is gone.
  std::vector<TFakeConsoleSources::TFetch> Fetches() {
    std::lock_guard<std::mutex> g(sources_->fetchLock);
    return sources_->fetches;
  }
  // The engine's answer, delivered on a thread of its own as the engine's worker does.
  void Deliver(const TFakeConsoleSources::TFetch& fetch, const std::vector<TCashDataNode>& rows) {
    // Joining means the callback has returned before the test goes on, while anything it queued
    // for the window still waits for the event loop.
    std::thread worker([&] { fetch.callback(rows, 0, ""); });
    worker.join();
  }
};

// Joins text, tag and hint with bars, so one comparison checks all three along with the order of
// the children.
std::vector<std::string> Children(const QTreeWidgetItem* item) {
  std::vector<std::string> out;
  for (int i = 0; i < item->childCount(); ++i) {
    const QTreeWidgetItem* c = item->child(i);
    out.push_back(Std(c->text(0)) + "|" + std::to_string(c->data(0, TForm1::kTagRole).toInt()) + "|" +
                  Std(c->data(0, TForm1::kHintRole).toString()));
  }
  return out;
}

TEST_F(CacheTreeTest, ScenesWithoutMarkersAndPlaceholdersAndTheBranches) {
  std::vector<std::string> names;
  for (int i = 0; i < tree()->topLevelItemCount(); ++i) names.push_back(Std(tree()->topLevelItem(i)->text(0)));
  // Scenes keep their index order, markers and unknown indexes are left out, and the plug-in node
  // comes last.
  std::vector<std::string> expected;
  for (int s = 1; s <= 115; ++s)
    if (!isMarkerSceneByIndex(s) && !isUnknownSceneByIndex(s)) expected.push_back(std::string(cashSceneName(s)));
  expected.push_back("插件表缓存");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(cashSceneName(cs_max))), 0);

  // Both children of a scene carry the same text, so the row list is reached as the parent of a
  // row whose hint is unique.
  QTreeWidgetItem* codes = ItemWithHint(tree(), "###scenecashandlist_" + std::to_string(cs_ac_code) + "_12")->parent();
  const std::string s = std::to_string(cs_ac_code);
  EXPECT_EQ(Std(codes->parent()->text(0)), "cs_ac_code");
  EXPECT_EQ(Hint(codes->parent()), "###sceneroot");
  EXPECT_EQ(Children(codes->parent()), (std::vector<std::string>{"业务数据（缓存）|98|###scenecashandlist",
                                                                  "业务数据（缓存）|98|###scenebinuesstitle_" + s}));
  EXPECT_EQ(Children(codes), (std::vector<std::string>{"12:库存现金\r\n\t备用|98|###scenecashandlist_" + s + "_12",
                                                       "13:银行存款|98|###scenecashandlist_" + s + "_13"}));
  QTreeWidgetItem* plus = tree()->topLevelItem(tree()->topLevelItemCount() - 1);
  EXPECT_EQ(Hint(plus), "###plusroot");
  EXPECT_EQ(Children(plus), (std::vector<std::string>{"W1  行数=2  key=7|98|###plushead|90|W1",
                                                      "w1  行数=1  key=8|98|###plushead|90|w1"}));
  EXPECT_EQ(Children(plus->child(0)),
            (std::vector<std::string>{"5:收入表|98|###plusrow|90|W1|5", "6:支出|98|###plusrow|90|W1|6"}));

  // With no branches the plug-in node is left out altogether, and the last top-level item is a
  // scene again.
  sources_->branches.clear();
  form_->buildCacheTree();
  EXPECT_EQ(Hint(tree()->topLevelItem(tree()->topLevelItemCount() - 1)), "###sceneroot");
}

TEST_F(CacheTreeTest, RowDumpBranchLinesAndBusinessKeys) {
  const std::string s = std::to_string(cs_ac_code);
  const std::string dump = Click("###scenecashandlist_" + s + "_12");
  EXPECT_EQ(dump, Lf(cashNodeText(sources_->rows[cs_ac_code][0])));
  EXPECT_NE(dump.find("text：(0)库存现金  备用\n"), std::string::npos);  // breaks and tabs on one line
  // Two waters differing only in case: the first in list order.
  EXPECT_EQ(Click("###plushead|90|w1"), Lf(plusBranchText(sources_->branches[0])));
  EXPECT_EQ(ClickMissing("###plushead|90|zz"), "");
  // Row 9 is held by the second branch alone, yet it is found: a row's lookup is not bound to the
  // first branch that matches when case is ignored.
  EXPECT_EQ(Click("###plusrow|90|w1|9"), Lf(cashNodeText(FakeRow(9, "other"))));
  EXPECT_EQ(ClickMissing("###plusrow|90|w1|77"), "");
  // The source separates the pairs with CRLF; the memo gives them back with plain line feeds.
  EXPECT_EQ(Click("###scenebinuesstitle_" + s), "1001=12\n1002=13");
  EXPECT_EQ(Click("###sceneroot"), "");
}

TEST_F(CacheTreeTest, ASceneRowShowsTheCachedCopyThenTheServersCopy) {
  const std::string s = std::to_string(cs_ac_code);
  Click("###scenecashandlist_" + s + "_13");
  EXPECT_EQ(memo(), Lf(cashNodeText(sources_->rows[cs_ac_code][1])));
  // The cached copy is already shown when the request is looked at: one click asks for one row, by
  // its scene and id.
  const auto fetches = Fetches();
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].scene, cs_ac_code);
  EXPECT_EQ(fetches[0].ids, (std::vector<int32_t>{13}));
  const TCashDataNode fresh = FakeRow(13, "银行存款（新）");
  Deliver(fetches[0], {fresh});
  EXPECT_EQ(memo(), Lf(cashNodeText(sources_->rows[cs_ac_code][1])));  // queued, not yet served
  ASSERT_TRUE(PumpUntil([&] { return memo() == Lf(cashNodeText(fresh)); }));

  // No row or two rows change nothing.
  Deliver(fetches[0], {});
  Deliver(fetches[0], {fresh, FakeRow(14, "x")});
  // An unchanged memo gives nothing to wait for, so the queue gets a short run before the text is
  // compared.
  PumpEvents(20);
  EXPECT_EQ(memo(), Lf(cashNodeText(fresh)));
}

TEST_F(CacheTreeTest, PageFilesAndUsersAreNotFetchedAgain) {
  // Rows of these two scenes show their cached copy like others, but the click sends no request to
  // the engine.
  for (const auto& [scene, id] : {std::pair{cs_jsfile, 2}, std::pair{cs_user, 4}}) {
    const std::string hint = "###scenecashandlist_" + std::to_string(scene) + "_" + std::to_string(id);
    EXPECT_EQ(Click(hint), Lf(cashNodeText(sources_->rows[scene][0]))) << hint;
  }
  EXPECT_TRUE(Fetches().empty());
  ClickMissing("###scenecashandlist_" + std::to_string(cs_ac_code) + "_99");  // not cached: nothing
  EXPECT_TRUE(Fetches().empty());
}

// The request outlives the window that made it. Its callback and whatever it queued must both cope
// with the form being destroyed, and reaching the end without a crash is the whole check.
TEST_F(CacheTreeTest, ARowArrivingAfterTheWindowIsGoneIsDropped) {
  Click("###scenecashandlist_" + std::to_string(cs_ac_code) + "_12");
  const auto fetches = Fetches();
  ASSERT_EQ(fetches.size(), 1u);
  form_.reset();
  Deliver(fetches[0], {FakeRow(12, "late")});
  PumpEvents(20);  // served without a window
  SUCCEED();
}

}  // namespace
