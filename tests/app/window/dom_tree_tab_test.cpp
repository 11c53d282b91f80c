// The console's DOM tab: the element tree from the published snapshot, hidden elements in
// grey, the hover highlight and its repaints, the selection across a refresh.
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "app/console/dom_inspect.h"
#include "app/window/dom_inspect_view.h"
#include "app/window/window_parts.h"
#include "console_fake.h"

namespace {

class DomTreeTabTest : public ConsoleTest {
 protected:
  // The page and its published elements are in place before Start, so the window never runs here
  // without them.
  void SetUp() override {
    ConsoleTest::SetUp();
    sources_->page = sources_->MakePage();
    BuildPage();
    Start();
  }
  // page > title, hidden (display none) > inner (display block); flat (FDisplay none) > flatkid.
  void BuildPage() {
    add("page");
    add("title", "span", "page");
    add("hidden", "div", "page")->addCurStyle("display", "none");
    add("inner", "span", "hidden")->addCurStyle("display", "block");
    // Capitals and surrounding spaces must not matter when the drawn style is compared with none.
    // No style entry is added, so this field alone makes the element hidden.
    add("flat")->drawStyle.FDisplay = " NONE ";
    add("flatkid", "i", "flat");
    publish();
  }
  // Both the outer and the inner tab have to be current before the tree is shown. A failed
  // assertion here leaves only this helper, not the calling test.
  void OpenDomTab() {
    Find<QTabWidget>(form_.get(), "controlbox")->setCurrentIndex(6);
    Find<QTabWidget>(form_.get(), "TabControl2")->setCurrentWidget(Find<QWidget>(form_.get(), "TabItem12"));
    ASSERT_NE(form_->domTreeView(), nullptr);
  }
  QTreeWidget* tree() { return form_->domTreeView(); }
  // Looked up afresh by id on each call, because a refresh replaces the items and old pointers
  // must not be kept across it.
  QTreeWidgetItem* item(const std::string& id) { return ItemWithHint(tree(), id); }
  static bool Grey(const QTreeWidgetItem* i) { return i->foreground(0).color().rgba() == TForm1::kDomHiddenColor; }
  // Changes the page and the snapshot only. The tree widget keeps its old items until SpeedButton3
  // is clicked. Each id becomes a top-level element.
  void NewPage(const std::string& file, const std::vector<std::string>& ids) {
    sources_->page = sources_->MakePage(file);
    g_domTree.clearTree();
    for (const std::string& id : ids) add(id);
    publish();
  }
};

TEST_F(DomTreeTabTest, ShowingTheTabListsTheElementsWithHiddenOnesGrey) {
  const int before = sources_->repaints;
  OpenDomTab();
  // Each level of nesting adds two leading spaces, so inner, two levels below page, has four.
  EXPECT_EQ(Items(tree(), 3), (std::vector<std::string>{"div  page|0|page", "  span  title|0|title",
                                                         "  div  hidden|0|hidden", "    span  inner|0|inner",
                                                         "div  flat|0|flat", "  i  flatkid|0|flatkid"}));
  // Hidden by the runtime style, and by the drawn style without a style entry; a descendant
  // that shows itself stays grey.
  for (const char* id : {"hidden", "inner", "flat", "flatkid"}) EXPECT_TRUE(Grey(item(id))) << id;
  for (const char* id : {"page", "title"}) EXPECT_FALSE(Grey(item(id))) << id;
  // Filling the tree posts exactly one repaint.
  EXPECT_EQ(sources_->repaints, before + 1);
  // Shown again with items: no rebuild.
  Find<QTabWidget>(form_.get(), "TabControl2")->setCurrentIndex(0);
  add("late");
  publish();
  Find<QTabWidget>(form_.get(), "TabControl2")->setCurrentWidget(Find<QWidget>(form_.get(), "TabItem12"));
  // "late" has no parent, so a rebuild would have made three top-level items instead of page and
  // flat.
  EXPECT_EQ(tree()->topLevelItemCount(), 2);
}

TEST_F(DomTreeTabTest, SelectionIsRestoredByIdAfterARefreshOrDropped) {
  OpenDomTab();
  // Making an item current is enough to set the shared selection, file and id together, and to
  // fill the style view.
  tree()->setCurrentItem(item("title"));
  EXPECT_EQ(getInspectSelection().webFile, "demo.html");
  EXPECT_EQ(getInspectSelection().domID, "title");
  EXPECT_FALSE(form_->domInspectStyleView()->Rows().empty());

  NewPage("next.html", {"x", "title"});
  ClickButton("SpeedButton3");
  ASSERT_NE(tree()->currentItem(), nullptr);
  EXPECT_EQ(Hint(tree()->currentItem()), "title");
  // The selection follows the element to the new file, although only its id was matched.
  EXPECT_EQ(getInspectSelection().webFile, "next.html");
  EXPECT_EQ(getInspectSelection().domID, "title");

  NewPage("third.html", {"y"});
  const int before = sources_->repaints;
  ClickButton("SpeedButton3");
  EXPECT_EQ(tree()->currentItem(), nullptr);
  // With the id gone, the shared selection and the style rows are emptied too, and a single
  // repaint is posted.
  EXPECT_EQ(getInspectSelection().domID, "");
  EXPECT_TRUE(form_->domInspectStyleView()->Rows().empty());
  EXPECT_EQ(sources_->repaints, before + 1);
  // Nothing remembered any more: the next page with "title" selects nothing.
  NewPage("fourth.html", {"title"});
  ClickButton("SpeedButton3");
  EXPECT_EQ(tree()->currentItem(), nullptr);

  // Without a page a refresh leaves an empty tree rather than the old items.
  sources_->page = nullptr;
  ClickButton("SpeedButton3");
  EXPECT_EQ(tree()->topLevelItemCount(), 0);
}

TEST_F(DomTreeTabTest, HoverHighlightIsUndoneExactly) {
  OpenDomTab();
  for (const char* id : {"hidden", "title"}) {
    QTreeWidgetItem* i = item(id);
    // The raw role data is kept rather than a brush, since a role that was never set must be unset
    // again afterwards, not filled with a default colour.
    const QVariant background = i->data(0, Qt::BackgroundRole), foreground = i->data(0, Qt::ForegroundRole);
    form_->domTreeItemMouseEnter(i);
    EXPECT_EQ(i->background(0).color().rgba(), TForm1::kDomHoverColor) << id;
    // A hidden element stays grey while highlighted; others turn black.
    EXPECT_EQ(i->foreground(0).color().rgba(), Grey(i) ? TForm1::kDomHiddenColor : 0xFF000000u) << id;
    form_->domTreeItemMouseLeave(i);
    EXPECT_EQ(i->data(0, Qt::BackgroundRole), background) << id;
    EXPECT_EQ(i->data(0, Qt::ForegroundRole), foreground) << id;
  }
  EXPECT_TRUE(Grey(item("hidden")));
  // Entering another item undoes the first one's highlight.
  form_->domTreeItemMouseEnter(item("page"));
  form_->domTreeItemMouseEnter(item("flat"));
  // No leave was sent for page, so entering flat has to clear it.
  EXPECT_FALSE(item("page")->data(0, Qt::BackgroundRole).isValid());
}

TEST_F(DomTreeTabTest, OnlyAChangedHoverPostsARepaint) {
  OpenDomTab();
  // posts mirrors the expected count, so each ++posts below demands exactly one new repaint.
  int posts = sources_->repaints;
  form_->domTreeItemMouseEnter(item("title"));
  EXPECT_EQ(sources_->repaints, ++posts);
  EXPECT_EQ(getInspectHighlight().domID, "title");
  form_->domTreeItemMouseEnter(item("title"));  // already the hovered element
  EXPECT_EQ(sources_->repaints, posts);
  // A leave for an item other than the hovered one must not wipe the current highlight.
  form_->domTreeItemMouseLeave(item("page"));  // not the hovered one
  EXPECT_EQ(sources_->repaints, posts);
  form_->domTreeItemMouseLeave(item("title"));
  EXPECT_EQ(sources_->repaints, ++posts);

  // Through the pointer over the tree's viewport: enter and leave per item.
  tree()->expandAll();
  PumpEvents();
  const QRect page = tree()->visualItemRect(item("page")), title = tree()->visualItemRect(item("title"));
  const auto move = [this](QPoint at) {
    // visualItemRect gives viewport coordinates, so the event goes to the viewport and not to the
    // tree itself.
    QMouseEvent e(QEvent::MouseMove, at, tree()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(tree()->viewport(), &e);
  };
  move(page.center());
  EXPECT_EQ(getInspectHighlight().domID, "page");
  EXPECT_EQ(sources_->repaints, ++posts);
  EXPECT_EQ(item("page")->background(0).color().rgba(), TForm1::kDomHoverColor);
  // Two pixels further is still the same row, so nothing is posted.
  move(page.center() + QPoint(2, 0));
  EXPECT_EQ(sources_->repaints, posts);
  move(title.center());
  EXPECT_EQ(getInspectHighlight().domID, "title");
  // posts is not advanced here; it is read again after the leave event below.
  EXPECT_EQ(sources_->repaints, posts + 2);  // leaving page, entering title
  EXPECT_FALSE(item("page")->data(0, Qt::BackgroundRole).isValid());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tree()->viewport(), &leave);
  EXPECT_EQ(getInspectHighlight().domID, "");
  posts = sources_->repaints;

  // Without a page the hover is cleared and a repaint posted.
  form_->domTreeItemMouseEnter(item("flat"));
  EXPECT_EQ(getInspectHighlight().domID, "flat");
  // The page goes away while flat is hovered, so entering title must drop the old highlight
  // instead of moving it.
  sources_->page = nullptr;
  posts = sources_->repaints;
  form_->domTreeItemMouseEnter(item("title"));
  EXPECT_EQ(sources_->repaints, posts + 1);
  EXPECT_EQ(getInspectHighlight().domID, "");
}

TEST_F(DomTreeTabTest, ElementParametersByTheIdOnTheCaretLine) {
  auto* lines = Find<QPlainTextEdit>(form_.get(), "memo_domTree");
  auto* param = Find<QPlainTextEdit>(form_.get(), "memo_dom_tree_param");
  lines->setPlainText("<div id=\"page\">\n  <span id=\"title\">\n<b id=\"gone\">\nno id here");
  // Lines count from zero: 1 holds title, 2 an id that is not in the snapshot, 3 no id.
  const auto clickLine = [&](int n) {
    lines->setTextCursor(QTextCursor(lines->document()->findBlockByNumber(n)));
    form_->memo_domTreeClick();
    return Text(param);
  };
  EXPECT_EQ(clickLine(1), Std(MemoText(g_domTree.getDomInSnapshot("title", false).asDomParamString())));
  // Guards the comparison above, which two empty texts would also pass.
  EXPECT_FALSE(clickLine(1).empty());
  // The parameters of title were showing before, so an unknown id has to clear them.
  EXPECT_EQ(clickLine(2), "");
  EXPECT_EQ(clickLine(3), "");
}

TEST_F(DomTreeTabTest, ADeeplyNestedPageBuildsWithoutExhaustingTheStack) {
  g_domTree.clearTree();
  // A single chain, each element the only child of the one before, so recursion per level would go
  // 10000 calls deep.
  constexpr int kDepth = 10000;
  std::string parent;
  for (int i = 0; i < kDepth; ++i) {
    const std::string id = "d" + std::to_string(i);
    add(id, "div", parent);
    parent = id;
  }
  publish();
  OpenDomTab();
  int depth = 0;
  // Walks down by first children in a loop, so that the test itself does not recurse either.
  for (QTreeWidgetItem* i = tree()->topLevelItem(0); i; i = i->childCount() ? i->child(0) : nullptr) ++depth;
  EXPECT_EQ(depth, kDepth);
  ClickButton("SpeedButton3");  // the old items go without recursion too
  EXPECT_EQ(tree()->topLevelItemCount(), 1);
}

}  // namespace
