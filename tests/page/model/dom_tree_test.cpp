/*
 * Exercises the page tree held in g_domTree together with the published copy that readers query.
 * Nodes are added to the live tree and filled in, TakeSnapshot publishes them, and lookups, form
 * strings and patches then work on that copy. The round trip is covered too: clear the tree,
 * rebuild it from markup, and let copySnapshotDataToTree bring run-time state back before the next
 * publication. Child pages add a stack of saved parent snapshots on top. Since clearTree ends the
 * life of the page's nodes, pointers taken before it are replaced after a rebuild.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "page/model/dom_tree.h"
#include "page_model_fixture.h"

namespace {

using DomTree = PageModelTest;

// The root carries an id, but the id lookups do not return it: callers must go through rootB() for
// the live record and snapshotRoot() for the published one.
TEST_F(DomTree, RootIsFoundOnlyThroughRootBLive) {
  EXPECT_EQ(g_domTree.findDomInTree(kRootDomID), nullptr);
  ASSERT_NE(g_domTree.rootB(), nullptr);
  EXPECT_EQ(g_domTree.rootB()->base.ID, kRootDomID);
  EXPECT_TRUE(g_domTree.getDomInSnapshot(kRootDomID, false).isNull());
  g_domTree.TakeSnapshot();
  EXPECT_EQ(g_domTree.snapshotRoot().base.ID, kRootDomID);
}

TEST_F(DomTree, StructureAndIds) {
  // A node added this way has no id yet, and writing base.ID alone does not make it findable.
  // updateDict has to run after the id is set.
  PTDom a = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
  a->base.ID = "a";
  EXPECT_EQ(g_domTree.findDomInTree("a"), nullptr);
  g_domTree.updateDict(a->FTreeNodeIndex);
  EXPECT_EQ(g_domTree.findDomInTree("a"), a);
  // With a duplicate id the node added last wins the lookup. The first one stays in the tree and
  // is still reached by its index, as the next add does.
  PTDom a2 = add("a");
  EXPECT_EQ(g_domTree.findDomInTree("a"), a2);
  PTDom child = add("c", "div", a->FTreeNodeIndex);
  PTDom grand = add("g", "div", child->FTreeNodeIndex);
  // The search starts at grand, yet it finds "c", which is grand's parent. A start node therefore
  // does not limit the search to its own subtree.
  EXPECT_EQ(g_domTree.findDomInTree(grand, "c"), child);
  EXPECT_EQ(g_domTree.ParentForDomInTree("g"), child);
  EXPECT_EQ(grand->parentInTree(), child);
  EXPECT_EQ(a->parentInTree(), g_domTree.rootB());
  // The root ends an upward walk: its parent is null, while a top-level node such as a still
  // reports rootB().
  EXPECT_EQ(g_domTree.ParentForDomInTree(g_domTree.rootNodeIndexB()), nullptr);
  EXPECT_TRUE(g_domTree.isAncestorInTree(a->FTreeNodeIndex, grand->FTreeNodeIndex));
  EXPECT_FALSE(g_domTree.isAncestorInTree(grand->FTreeNodeIndex, a->FTreeNodeIndex));
  // The upper element is the first argument and the lower one the second, the same order as
  // isAncestorInTree.
  EXPECT_TRUE(g_domTree.isChildDomByIDInTree("c", "g"));
  EXPECT_FALSE(g_domTree.isChildDomByIDInTree("g", "c"));
  EXPECT_EQ(child->childCount(), 1);
  // An index far beyond the table gives null, so a stale or wild index can be tested by its
  // result.
  EXPECT_EQ(g_domTree.domInTree(1 << 20), nullptr);

  // The first argument is the node that moves and the second is the sibling it lands in front of:
  // a, a2 becomes a2, a.
  g_domTree.moveChildBefore(a2->FTreeNodeIndex, a->FTreeNodeIndex);
  EXPECT_EQ(g_domTree.childIndexes(g_domTree.rootNodeIndexB()),
            (std::vector<int32_t>{a2->FTreeNodeIndex, a->FTreeNodeIndex}));
  // Both deletions refuse the root's index. The tree still has its two top-level nodes afterwards;
  // emptying it takes clearTree.
  g_domTree.deleteChildNode(g_domTree.rootNodeIndexB());
  g_domTree.deleteChildNodeAndSelf(g_domTree.rootNodeIndexB());
  EXPECT_EQ(g_domTree.rootB()->childCount(), 2);
  // This form removes what is below "c" and keeps "c" itself, so child can still be read. The ids
  // of the removed nodes leave the lookup with them.
  g_domTree.deleteChildNode("c");
  EXPECT_EQ(g_domTree.findDomInTree("g"), nullptr);
  EXPECT_EQ(child->childCount(), 0);
  g_domTree.deleteChildNodeAndSelf("c");
  EXPECT_EQ(g_domTree.findDomInTree("c"), nullptr);
  // clearTree keeps the root and its id, so a rebuild can add to rootNodeIndexB() straight away.
  g_domTree.clearTree();
  EXPECT_EQ(g_domTree.rootB()->childCount(), 0);
  EXPECT_EQ(g_domTree.rootB()->base.ID, kRootDomID);
}

TEST_F(DomTree, SnapshotReadsFullAndReduced) {
  PTDom a = add("a");
  a->htmltext = "hello";
  a->base.FInputValue = "v";
  a->addCurStyle("color", "red");
  a->addDomEvent("click", 0, "go()");
  add("b", "span", a->FTreeNodeIndex);
  add("c", "span", a->FTreeNodeIndex);
  g_domTree.TakeSnapshot();
  EXPECT_EQ(g_domTree.getDomInSnapshot("a", true).htmltext, "hello");
  // Passing false asks for the reduced record: htmltext is left empty, while the input value and
  // the style string are still filled in.
  const TDom reduced = g_domTree.getDomInSnapshot("a", false);
  EXPECT_TRUE(reduced.htmltext.empty());
  EXPECT_EQ(reduced.base.FInputValue, "v");
  EXPECT_EQ(reduced.FAddrSnapshotData.FCurStyle, "color:red");
  // A miss shows as a null record or as index -1, so callers test isNull() or the sign. Index 0
  // and up are valid positions.
  EXPECT_TRUE(g_domTree.getDomInSnapshot("zz", true).isNull());
  EXPECT_EQ(g_domTree.getSnapshotNodeIndex("zz"), -1);
  EXPECT_GE(g_domTree.getSnapshotNodeIndex("b"), 0);
  EXPECT_EQ(g_domTree.ParentForDomInSnapshot("b", true).base.ID, "a");
  EXPECT_TRUE(g_domTree.ParentForDomInSnapshot("zz", true).isNull());
  const auto kids = g_domTree.childDomsInSnapshot("a");
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[1].base.ID, "c");
  EXPECT_EQ(g_domTree.getDomInSnapshot("b", true).childSnapshotArray().size(), 0u);
  // "a" sits directly under the root, and in the snapshot that yields a null parent. The live
  // parentInTree() would return the root record here.
  EXPECT_TRUE(g_domTree.getDomInSnapshot("a", true).parentInSnapshot(true).isNull());
  // The search is for exact text, including the two blanks between the tag and its id attribute.
  EXPECT_NE(g_domTree.asSnapshotString().find("<span  id=\"c\""), std::string::npos);
}

// Snapshot data returns to a rebuilt node when the ids along its whole path agree. The same id
// under different ancestors counts as another element.
TEST_F(DomTree, CopySnapshotDataToTreeMatchesIdPaths) {
  PTDom box = add("box");
  PTDom in = add("in", "input", box->FTreeNodeIndex);
  PTDom moved = add("moved", "div", box->FTreeNodeIndex);
  PTDom leaf = add("leaf", "input", moved->FTreeNodeIndex);
  PTDom img = add("pic", "ImageView", box->FTreeNodeIndex);
  PTDom bubble = add("bub", "bubble");
  in->base.FInputValue = "typed";
  in->drawStyle.FDisplay = "block";
  leaf->base.FInputValue = "leafv";
  img->FImageIndex = 3;
  img->FImageLastTick = 100;
  bubble->DC = true;
  g_domTree.TakeSnapshot();

  // Rebuild: same ids, but "moved" now sits under a parent with another id.
  g_domTree.clearTree();
  // The variables are pointed at the new nodes, as the old pointers belong to the cleared tree.
  box = add("box");
  in = add("in", "input", box->FTreeNodeIndex);
  // The snapshot's "in" had neither text nor styles. Giving the rebuilt one both shows that the
  // copy does not blank what the new markup brings.
  in->htmltext = "markup text";
  in->addCurStyle("color", "blue");
  PTDom other = add("other", "div", box->FTreeNodeIndex);
  // The path box/moved becomes box/other/moved. The leaf keeps "moved" as its direct parent, so
  // comparing just the nearest parent would wrongly match it.
  moved = add("moved", "div", other->FTreeNodeIndex);
  leaf = add("leaf", "input", moved->FTreeNodeIndex);
  img = add("pic", "imageview", box->FTreeNodeIndex);
  img->FImageIndex = 5;
  img->FImageLastTick = 50;  // older than the snapshot's frame
  bubble = add("bub", "bubble");
  bubble->DC = true;
  g_domTree.copySnapshotDataToTree();
  EXPECT_EQ(in->base.FInputValue, "typed");
  EXPECT_EQ(in->drawStyle.FDisplay, "block");
  EXPECT_EQ(in->htmltext, "markup text");
  EXPECT_EQ(in->curStyle.size(), 1);
  EXPECT_TRUE(moved->base.FInputValue.empty());
  EXPECT_TRUE(leaf->base.FInputValue.empty());  // children of unmatched nodes visited, path differs
  // The newer tick decides: the snapshot's 100 beats the rebuilt node's 50, so frame 3 replaces 5
  // and the tick comes along with it.
  EXPECT_EQ(img->FImageIndex, 3);
  EXPECT_EQ(img->FImageLastTick, 100u);
  EXPECT_TRUE(img->DC);
  EXPECT_FALSE(bubble->DC);

  // A frame advanced after the publication survives.
  img->FImageIndex = 9;
  // Tick 200 is now ahead of the published 100, so merging the same snapshot again must not wind
  // the animation back to frame 3.
  img->FImageLastTick = 200;
  g_domTree.copySnapshotDataToTree();
  EXPECT_EQ(img->FImageIndex, 9);
}

// One input per row, filled by position, so the rows depend on the order of these fields. label is
// the tag, ids the picked list item ids, and field the fieldName that keys the cash string.
struct FormCase {
  std::string id, name, label;
  TInputDataType type;
  bool multiple;
  std::string value, ids, field;
};

// The rows cover how a value is chosen. A multi-select sends its ids and ignores the value, so m2
// gives 3,4 and m1 nothing. A single combobox prefers its ids, so c1 gives 7 and not x. Without
// ids a JSON object gives its "id", or nothing if it has none, while broken JSON and "4x" give 0.
TEST_F(DomTree, FormQueries) {
  const FormCase inputs[] = {
      {"t1", "F", "input", dt_text, false, "a&b|c", "", "x"},
      {"m1", "f", "input", dt_combobox, true, "", "", "Code"},
      {"m2", "f", "input", dt_combobox, true, "v", "3,4", "y"},
      {"c1", "f", "input", dt_combobox, false, "x", "7", "k"},
      {"j1", "f", "input", dt_combobox, false, "{\"id\":12,\"t\":1}", "", "j"},
      {"j2", "f", "input", dt_combobox, false, "{\"id\":\"ab\"}", "", "j"},
      {"j3", "f", "input", dt_combobox, false, "{\"t\":1}", "", "j"},
      {"j4", "f", "input", dt_combobox, false, "{bad}", "", "j"},
      {"n1", "f", "input", dt_combobox, false, "42", "", "n"},
      {"n2", "f", "input", dt_combobox, false, "4x", "", ""},
      {"o1", "g", "input", dt_text, false, "other", "", "o"},
      {"d1", "f", "div", dt_text, false, "no", "", "d"},
  };
  PTDom form = add("form");
  for (const FormCase& c : inputs) {
    PTDom d = add(c.id, c.label, form->FTreeNodeIndex);
    d->base.Name = c.name;
    d->base.FInputDataType = c.type;
    d->drawStyle.FInput.item_multiple = c.multiple;
    d->base.FInputValue = c.value;
    d->base.FInputValueComboboxListItemIDs = c.ids;
    d->drawStyle.FInput.fieldName = c.field;
  }
  g_domTree.TakeSnapshot();
  // Names are compared without case, so t1 with "F" is included, while the div d1 and o1 of group
  // "g" are left out. In t1 both "&" and "|" are swapped for other characters, so that a value
  // cannot be mistaken for a separator.
  EXPECT_EQ(g_domTree.getInputDataByName("f", "form"),
            "&t1=aノbクc&m1=&m2=3,4&c1=7&j1=12&j2=ab&j3=&j4=0&n1=42&n2=0");
  // Keys come from fieldName here. A one-letter field is written in upper case right before its
  // value (k and 7 give K7), a longer one in lower case with a colon (code:), and each entry ends
  // in "|". "&" is not a separator in this form and stays. n2 has no field name and drops out.
  EXPECT_EQ(g_domTree.getInputCashDataByName("F", "form"),
            "X" "a&bクc|code:|Y3,4|K7|J12|Jab|J|J0|N42|");
  // An empty container id means different things to the two queries: the cash form still finds the
  // inputs, the plain form returns nothing.
  EXPECT_EQ(g_domTree.getInputCashDataByName("f", ""), g_domTree.getInputCashDataByName("f", "form"));
  EXPECT_EQ(g_domTree.getInputDataByName("f", ""), "");
  // The container may be the input itself, so a query that starts at o1 includes o1.
  EXPECT_EQ(g_domTree.getInputDataByName("g", "o1"), "&o1=other");
}

// Patches write to the published copy between two publications. Input and chart patches receive
// their value as an argument, while the frame and draw style patches read it from the live node,
// which must be set first.
TEST_F(DomTree, PatchesChangeOneNodeOnly) {
  PTDom in = add("in", "input");
  PTDom chart = add("chart");
  PTDom img = add("img", "imageview");
  g_domTree.TakeSnapshot();
  g_domTree.patchInputValueToSnapshot("in", "typed");
  g_domTree.patchInputIdsToSnapshot("in", "1,2");
  // An empty or unknown id is ignored, so a caller may patch an element that has already left the
  // page.
  g_domTree.patchInputValueToSnapshot("", "x");
  g_domTree.patchInputValueToSnapshot("nope", "x");
  EXPECT_EQ(g_domTree.getDomInSnapshot("in", false).base.FInputValue, "typed");
  EXPECT_EQ(g_domTree.getDomInSnapshot("in", false).base.FInputValueComboboxListItemIDs, "1,2");
  EXPECT_TRUE(in->base.FInputValue.empty());  // live records are the draw thread's

  g_domTree.patchChartOptionToSnapshot("chart", "opt");
  g_domTree.patchChartStateToSnapshot("chart", "st");
  TDom c = g_domTree.getDomInSnapshot("chart", true);
  // The option can be read in two places of the record, and the patch has to bring both up to
  // date.
  EXPECT_EQ(c.chartOption, "opt");
  EXPECT_EQ(c.FAddrSnapshotData.FChartOption, "opt");
  EXPECT_EQ(c.FAddrSnapshotData.FChartState, "st");

  img->FImageIndex = 4;
  img->FImageLastTick = 77;
  img->drawStyle.frame_rate = 120;
  // No frame is passed in: the index, the tick and the rate set on the live node just above are
  // what gets published.
  g_domTree.patchImageViewFrameToSnapshot("img");
  c = g_domTree.getDomInSnapshot("img", false);
  EXPECT_EQ(c.FImageIndex, 4);
  EXPECT_EQ(c.drawStyle.frame_rate, 120);
  // A rate of 0 is refused and the published 120 stays. The next call with 60 goes through.
  g_domTree.patchImageViewFrameRateToSnapshot("img", 0);
  EXPECT_EQ(g_domTree.getDomInSnapshot("img", false).drawStyle.frame_rate, 120);
  g_domTree.patchImageViewFrameRateToSnapshot("img", 60);
  EXPECT_EQ(g_domTree.getDomInSnapshot("img", false).drawStyle.frame_rate, 60);

  chart->drawStyle.FDisplay = "flex";
  chart->mouseMoveNeedRepaint = true;
  // Besides the draw style this also publishes mouseMoveNeedRepaint, which lies outside drawStyle.
  g_domTree.patchDrawStyleToSnapshot("chart");
  EXPECT_EQ(g_domTree.getDomInSnapshot("chart", false).drawStyle.FDisplay, "flex");
  EXPECT_TRUE(g_domTree.getDomInSnapshot("chart", true).mouseMoveNeedRepaint);

  // Gone from the live tree: the input patch still lands, the chart patches do not.
  g_domTree.deleteChildNodeAndSelf("in");
  g_domTree.deleteChildNodeAndSelf("chart");
  g_domTree.patchInputValueToSnapshot("in", "later");
  g_domTree.patchChartOptionToSnapshot("chart", "later");
  EXPECT_EQ(g_domTree.getDomInSnapshot("in", false).base.FInputValue, "later");
  EXPECT_EQ(g_domTree.getDomInSnapshot("chart", true).chartOption, "opt");
}

// A work page put in place of another under "workroot" starts from its own markup: the last
// page's element of the same id handed its "status" a top over the title and its box a typed
// value. Outside the work area the published values still come back.
TEST_F(DomTree, AWorkPagePutInPlaceOfAnotherKeepsItsOwnStylesAndValues) {
  // Builds the same ids each time and varies just the status style and the year's value, so
  // anything of the old page that turns up in the new one must come from the merge. The nodes are
  // returned because each build makes new ones.
  const auto build = [&](const char* pos, const char* value) {
    PTDom menu = add("menu_box", "input");
    PTDom work = add("workroot");
    PTDom page = add("page", "div", work->FTreeNodeIndex);
    PTDom status = add("status", "div", page->FTreeNodeIndex);
    status->addCurStyle(pos, "22");
    PTDom box = add("year", "input", page->FTreeNodeIndex);
    box->base.FInputValue = value;
    return std::make_tuple(menu, work, status, box);
  };
  auto [menu, work, status, box] = build("top", "2023");
  menu->base.FInputValue = "typed";
  work->drawStyle.FDisplay = "block";
  g_domTree.TakeSnapshot();
  g_domTree.clearTree();
  std::tie(menu, work, status, box) = build("bottom", "");
  // The named element is a boundary. It gets its own state back, as its display shows, but nothing
  // beneath it is merged. menu_box lies outside and is restored as usual.
  g_domTree.copySnapshotDataToTree("workroot");
  EXPECT_EQ(menu->base.FInputValue, "typed");
  EXPECT_EQ(work->drawStyle.FDisplay, "block");
  // getCurStyle fills top when it finds the entry. The message that reads top runs just when the
  // check fails, which is when top has been set, so the null start value is not followed.
  PTStyle top = nullptr;
  EXPECT_FALSE(status->getCurStyle("top", top)) << "the last page's top: " << top->code_value;
  EXPECT_EQ(box->base.FInputValue, "");
}

TEST_F(DomTree, PatchedValueReachesLiveTreeAndNextPublication) {
  add("in", "input");
  g_domTree.TakeSnapshot();
  g_domTree.patchInputValueToSnapshot("in", "typed");
  // A structural tick: the page is rebuilt, snapshot data flows back, then publication.
  g_domTree.clearTree();
  PTDom in = add("in", "input");
  // The merge must come before the publication. Taken the other way round, the rebuilt input's
  // empty value would be published over "typed" and the patch would be lost.
  g_domTree.copySnapshotDataToTree();
  EXPECT_EQ(in->base.FInputValue, "typed");
  g_domTree.TakeSnapshot();
  EXPECT_EQ(g_domTree.getDomInSnapshot("in", false).base.FInputValue, "typed");
}

// Builds a page: the markup hides "tip"; returns nothing.
void buildPage(PageModelTest& t, const std::string& prefix) {
  PTDom in = t.add(prefix + "in", "input");
  (void)in;
  PTDom tip = t.add(prefix + "tip");
  // The hidden state is held twice, as a style entry and as the draw style's display. Code that
  // shows the element later has to change both.
  tip->addCurStyle("display", "none");
  tip->drawStyle.FDisplay = "none";
}

// Two child pages are opened on top of each other and closed again. Each close must bring back the
// state of the page directly beneath, taken from the saved snapshots in reverse order.
TEST_F(DomTree, ChildPagesRestoreTheirParentsState) {
  buildPage(*this, "");
  g_domTree.findDomInTree("in")->base.FInputValue = "typed";
  PTDom tip = g_domTree.findDomInTree("tip");
  tip->curStyle.at(0)->code_value = "block";  // shown by a script
  tip->drawStyle.FDisplay = "block";
  g_domTree.TakeSnapshot();

  auto openChild = [&](const std::string& prefix, const std::string& value) {
    // The page being left is saved first, because the TakeSnapshot at the end replaces the
    // snapshot it is saved from.
    g_domTree.saveSnapshotForParentHtmlDom();
    g_domTree.clearTree();
    buildPage(*this, prefix);
    g_domTree.findDomInTree(prefix + "in")->base.FInputValue = value;
    g_domTree.TakeSnapshot();
  };
  auto closeChild = [&](const std::string& parentPrefix) {
    g_domTree.clearTree();
    // The saved parent snapshot becomes the current one before the page is rebuilt and merged.
    // keepRuntimeDisplayOnClose comes after the merge because it takes the display from drawStyle,
    // which the merge has just restored, and writes it into the style entry. Publishing comes last
    // so that readers see the finished page.
    g_domTree.copySnapshotFromParentHtmlDom();
    buildPage(*this, parentPrefix);
    g_domTree.copySnapshotDataToTree();
    g_domTree.keepRuntimeDisplayOnClose();
    g_domTree.TakeSnapshot();
  };
  openChild("c1_", "first child");
  openChild("c2_", "second child");
  // The home page and the first child are waiting. The first close takes the child's snapshot and
  // leaves 1, the second takes the home page's and leaves 0.
  EXPECT_EQ(g_domTree.parentHtmlSnapshotDepth(), 2u);
  closeChild("c1_");
  EXPECT_EQ(g_domTree.findDomInTree("c1_in")->base.FInputValue, "first child");
  closeChild("");
  EXPECT_EQ(g_domTree.parentHtmlSnapshotDepth(), 0u);
  EXPECT_EQ(g_domTree.findDomInTree("in")->base.FInputValue, "typed");
  EXPECT_EQ(g_domTree.getDomInSnapshot("in", false).base.FInputValue, "typed");
  tip = g_domTree.findDomInTree("tip");
  EXPECT_EQ(tip->curStyle.at(0)->code_value, "block");
  EXPECT_EQ(tip->curStyle.at(0)->str_value, "block");
  const auto lines = logOn("document_fill");
  // Two closes leave one line: c1_tip was hidden before and after, so the first close had nothing
  // to keep.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "close keep display tip");
}

// A page parsed again under a closed child page gets back the texts its script had set: the
// markup's "" and "-" were what the home page's top bar and figures fell back to. A template
// stays for its binding to fill, and an element the markup already shows as it was is not touched.
TEST_F(DomTree, ChildPagesGiveBackTheTextsAScriptSet) {
  auto build = [&] {
    g_domTree.clearTree();
    add("user");
    add("figure")->htmltext = "-";
    add("count")->htmltext = "{{count}}";
    add("title")->htmltext = "本月概况";
  };
  build();
  // "title" is left as the markup has it, which makes it the element that needs no restoring. The
  // other three now differ from their markup.
  g_domTree.findDomInTree("user")->htmltext = "demo";
  g_domTree.findDomInTree("figure")->htmltext = "12";
  g_domTree.findDomInTree("count")->htmltext = "3";
  g_domTree.TakeSnapshot();
  g_domTree.saveSnapshotForParentHtmlDom();
  g_domTree.clearTree();
  add("childbox")->htmltext = "C";
  g_domTree.TakeSnapshot();

  g_domTree.clearTree();
  g_domTree.copySnapshotFromParentHtmlDom();
  build();
  // "count" is "3" in the restored snapshot and still reads "{{count}}" after both this call and
  // the merge.
  g_domTree.keepRuntimeTextOnClose();
  g_domTree.copySnapshotDataToTree();
  EXPECT_EQ(g_domTree.findDomInTree("user")->htmltext, "demo");
  EXPECT_EQ(g_domTree.findDomInTree("figure")->htmltext, "12");
  EXPECT_EQ(g_domTree.findDomInTree("count")->htmltext, "{{count}}");
  EXPECT_EQ(g_domTree.findDomInTree("title")->htmltext, "本月概况");
  const auto lines = logOn("document_fill");
  ASSERT_EQ(lines.size(), 1u);
  // The ids are joined by commas in page order, and just the elements whose text was changed are
  // named.
  EXPECT_EQ(lines[0].text, "close keep text user,figure");
}

// The display is written back into an existing style entry; an element without one, like a, gets
// none added and is not logged. With two entries for b the first is rewritten and the second
// stays. The value is trimmed and put in lower case, so " FLEX " becomes "flex".
TEST_F(DomTree, KeepRuntimeDisplayLeavesElementsWithoutDisplayEntry) {
  PTDom a = add("a");
  a->drawStyle.FDisplay = "block";
  PTDom b = add("b", "div", a->FTreeNodeIndex);
  b->addCurStyle("display", "none");
  b->addCurStyle("display", "none");
  b->drawStyle.FDisplay = " FLEX ";
  g_domTree.keepRuntimeDisplayOnClose();
  EXPECT_EQ(a->curStyle.size(), 0);
  EXPECT_EQ(b->curStyle.at(0)->code_value, "flex");
  EXPECT_EQ(b->curStyle.at(1)->code_value, "none");
  EXPECT_EQ(logOn("document_fill").at(0).text, "close keep display b");
}

// The buffered child lists against the copying form over a tree edited at random, every
// index asked (deleted, past the table, negative), and with lists open at several depths:
// a deeper list must never write into a shallower one's buffer.
TEST_F(DomTree, ChildListsMatchTheCopiedChildren) {
  // The fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 rng(7);
  std::vector<int32_t> nodes{g_domTree.rootNodeIndexB()};
  // The root stays in nodes for the whole test, so nodes.size() - 1 cannot wrap below zero.
  auto pick = [&] { return nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(rng)]; };
  auto checkAll = [&](const char* when) {
    // Live nodes alone would not reach the slots of deleted ones, so the range goes to twice their
    // number plus 8 and starts at -2. With the root alone it asks -2 to 9.
    const int32_t top = int32_t(nodes.size()) * 2 + 8;
    for (int32_t n = -2; n < top; ++n) {
      const TChildIndexList list(n);
      EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), g_domTree.childIndexes(n)) << when << " node " << n;
    }
  };
  for (int round = 0; round < 300; ++round) {
    // 0 to 5 add a node, 6 and 7 move one, 8 and 9 delete one. Below four nodes an add is forced,
    // so the tree cannot stay too small for the other two.
    const int op = std::uniform_int_distribution<int>(0, 9)(rng);
    if (op < 6 || nodes.size() < 4) {
      nodes.push_back(add("n" + std::to_string(round), "div", pick())->FTreeNodeIndex);
    } else if (op < 8) {
      const int32_t a = pick(), b = pick();
      const PTDom parent = g_domTree.ParentForDomInTree(a);
      // Moves are tried between two different siblings. The root has no parent, so picking it ends
      // here as well.
      if (a != b && parent && parent == g_domTree.ParentForDomInTree(b)) g_domTree.moveChildBefore(a, b);
    } else if (const int32_t gone = pick(); gone != g_domTree.rootNodeIndexB()) {
      g_domTree.deleteChildNodeAndSelf(gone);
      // A deletion takes the whole subtree, so descendants have to leave nodes too, before a later
      // pick uses them. A missing parent marks a removed node; the root has none either and is
      // exempted by name.
      nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                 [](int32_t n) {
                                   return n != g_domTree.rootNodeIndexB() && !g_domTree.ParentForDomInTree(n);
                                 }),
                  nodes.end());
    }
    // Checks run after rounds 50, 100 and so on up to 300, as each one asks for every index in the
    // range.
    if (round % 50 == 49) checkAll("round");
  }
  checkAll("end");

  // Nested as a recursive walk opens them: each level's list stays whole while deeper ones
  // come and go, and the pre-order it yields is the copying walk's.
  std::vector<int32_t> buffered, copied;
  std::function<void(int32_t)> walkBuffered = [&](int32_t n) {
    const TChildIndexList list(n);
    // A private copy taken before going deeper. Comparing it with the list after the children's
    // walks would reveal a deeper list writing into this one's buffer.
    const std::vector<int32_t> before(list.begin(), list.end());
    for (int32_t c : list) {
      buffered.push_back(c);
      walkBuffered(c);
    }
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), before);
  };
  std::function<void(int32_t)> walkCopied = [&](int32_t n) {
    for (int32_t c : g_domTree.childIndexes(n)) {
      copied.push_back(c);
      walkCopied(c);
    }
  };
  walkBuffered(g_domTree.rootNodeIndexB());
  walkCopied(g_domTree.rootNodeIndexB());
  // Guards the comparison below: two empty or tiny walks would be equal without proving anything.
  EXPECT_GT(copied.size(), 50u);
  EXPECT_EQ(buffered, copied);
}

// A list is what the tree held when it was taken: removing a child mid-walk neither skips
// nor adds one, as with the copied list the walks used before.
TEST_F(DomTree, ChildListHoldsWhileTheTreeChanges) {
  PTDom p = add("p");
  for (int i = 0; i < 4; ++i) add("c" + std::to_string(i), "div", p->FTreeNodeIndex);
  const std::vector<int32_t> taken = g_domTree.childIndexes(p->FTreeNodeIndex);
  std::vector<int32_t> seen;
  // The temporary list lives until the loop ends, so its contents have to outlast the edits made
  // inside it.
  for (int32_t c : TChildIndexList(p->FTreeNodeIndex)) {
    seen.push_back(c);
    // At the first child the list's own parent loses c0 and gains "late". seen must still be c0 to
    // c3, without "late".
    if (seen.size() == 1) {
      g_domTree.deleteChildNodeAndSelf(c);
      add("late", "div", p->FTreeNodeIndex);
    }
  }
  EXPECT_EQ(seen, taken);
}

}  // namespace
