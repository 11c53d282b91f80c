// The console's DOM tab: the element tree of the open page with its hover highlight and
// selection, and beside it the style inspector with its rows and edits. The selection, the
// hover and the edits reach the page's draw thread through the inspector state.
#include <QEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/console/dom_inspect.h"
#include "app/window/console_sources.h"
#include "app/window/dom_inspect_view.h"
#include "app/window/inspector_rows.h"
#include "app/window/main_window.h"
#include "app/window/window_parts.h"
#include "page/model/dom_tree.h"
#include "runtime/int_text.h"
#include "runtime/settings.h"
#include "runtime/strings.h"

namespace {

constexpr int kDomTreeMinWidth = 120;
constexpr int kDomTreeFallbackWidth = 240;

std::string mainWindowDomHintOf(const QTreeWidgetItem* item) { return item->data(0, TForm1::kHintRole).toString().toStdString(); }

// The ID goes into kHintRole as well as into the text, so later lookups read it from the item
// without parsing the label. The item comes back without a parent, and the caller must put it in a
// tree or under another item, which then owns it.
QTreeWidgetItem* domItem(const TDom& dom, bool grey) {
  auto* item = new QTreeWidgetItem();
  item->setText(0, QString::fromStdString(dom.base.LabelName + "  " + dom.base.ID));
  item->setData(0, TForm1::kHintRole, QString::fromStdString(dom.base.ID));
  if (grey) item->setForeground(0, QColor::fromRgba(TForm1::kDomHiddenColor));
  return item;
}

// The root's children and all below them, in document order, with an explicit stack so that
// a deeply nested page cannot exhaust the call stack. Grey passes down to every descendant.
QList<QTreeWidgetItem*> domTreeItems(const TDom& root) {
  // An element still waiting for its item. The parent item already exists when the entry is
  // pushed, so an item can be attached as soon as it is made.
  struct TPending {
    TDom dom;
    QTreeWidgetItem* parent;
    bool parentGrey;
  };
  QList<QTreeWidgetItem*> top;
  std::vector<TPending> stack;
  const auto pushChildren = [&stack](const TDom& dom, QTreeWidgetItem* parent, bool grey) {
    std::vector<TDom> children = dom.childSnapshotArray();
    // Pushed last to first, so the first child is popped first. With children A and B the stack
    // holds B, A: A is popped, its own children land above B, and so the whole of A's subtree
    // comes out before B, which is document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({std::move(*it), parent, grey});
  };
  // The root gets no item of its own. Its children carry a null parent, which sends them to the
  // top list, but a hidden root still greys them.
  pushChildren(root, nullptr, isDomHidden(root));
  while (!stack.empty()) {
    TPending next = std::move(stack.back());
    stack.pop_back();
    const bool grey = next.parentGrey || isDomHidden(next.dom);
    QTreeWidgetItem* item = domItem(next.dom, grey);
    if (next.parent)
      next.parent->addChild(item);
    else
      top.push_back(item);
    pushChildren(next.dom, item, grey);
  }
  return top;
}

// Depth-first in item order; null when no item has the hint.
QTreeWidgetItem* findDomItem(QTreeWidget* tree, const std::string& hint) {
  std::vector<QTreeWidgetItem*> stack;
  // Reversed for the same reason as in domTreeItems: the first item ends up on top of the stack.
  // If two items share an ID, the first in document order is found.
  for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) stack.push_back(tree->topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    if (mainWindowDomHintOf(item) == hint) return item;
    for (int i = item->childCount() - 1; i >= 0; --i) stack.push_back(item->child(i));
  }
  return nullptr;
}

}  // namespace

void TForm1::requestRepaint() { FSources->postRepaint(); }

// Builds the tree and the style view once, on first need; FDomTreeHost marks that it has been
// done. Without Rectangle4 it builds nothing, which is why callers test FDomTreeView afterwards.
void TForm1::ensureDomInspector() {
  if (FDomTreeHost || !Rectangle4) return;
  Splitter6->hide();  // memo_domTree, memo_dom_tree_param and their splitter
  FDomTreeHost = new QWidget(Rectangle4);
  FDomTreeHost->setObjectName("FDomTreeHost");
  Rectangle4->layout()->addWidget(FDomTreeHost);
  auto* column = new QVBoxLayout(FDomTreeHost);
  column->setContentsMargins(0, 0, 0, 0);
  FDomTreeSplitter = new QSplitter(Qt::Horizontal, FDomTreeHost);
  FDomTreeSplitter->setObjectName("FDomTreeSplitter");
  FDomTreeSplitter->setHandleWidth(5);
  column->addWidget(FDomTreeSplitter);
  FDomTreeView = new QTreeWidget(FDomTreeSplitter);
  FDomTreeView->setObjectName("FDomTreeView");
  FDomTreeView->setHeaderHidden(true);
  FDomTreeView->setMinimumWidth(80);
  // Without tracking, Qt sends moves only while a button is held, and the hover highlight would
  // not follow a free pointer.
  FDomTreeView->viewport()->setMouseTracking(true);
  FDomInspectStyleView = new TDomInspectStyleView(FDomTreeSplitter);
  FDomInspectStyleView->setObjectName("FDomInspectStyleView");
  FDomInspectStyleView->setContentsMargins(4, 4, 4, 4);
  FDomTreeSplitter->setCollapsible(0, false);
  // Half the panel each, unless half is too narrow. A width of 600 gives 300 and 300; a width of
  // 200 gives 100, which is below 120, so the tree asks for 240 and the style view for max(0, -40)
  // = 0.
  int treeWidth = Rectangle4->width() / 2;
  if (treeWidth < kDomTreeMinWidth) treeWidth = kDomTreeFallbackWidth;
  FDomTreeSplitter->setSizes({treeWidth, std::max(0, Rectangle4->width() - treeWidth)});
  connect(FDomTreeView, &QTreeWidget::currentItemChanged, this, [this] { domTreeChange(); });
  // Enter and leave per item, from the pointer's moves over the tree's viewport.
  new TEventTap(FDomTreeView->viewport(), [this](QEvent* e) {
    // Starts from the present item, so an event that is neither a move nor a leave ends at the
    // comparison below without any effect.
    QTreeWidgetItem* now = FDomPointerItem;
    if (e->type() == QEvent::MouseMove)
      now = FDomTreeView->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint());
    else if (e->type() == QEvent::Leave)
      now = nullptr;
    if (now == FDomPointerItem) return;
    QTreeWidgetItem* left = FDomPointerItem;
    // Stored before the handlers run, and the old item is left before the new one is entered, so
    // there is one highlight to undo at a time.
    FDomPointerItem = now;
    if (left) domTreeItemMouseLeave(left);
    if (now) domTreeItemMouseEnter(now);
  });
  FDomInspectStyleView->OnCommit = [this](QObject*, const std::string& domID, const std::string& className,
                                          const std::string& key, const std::string& value) {
    inspectorCommit(domID, className, key, value);
  };
  FDomInspectStyleView->OnDelete = [this](QObject*, const TDomInspectStyleRow& row) { inspectorDelete(row); };
}

void TForm1::TabControl2Change() {
  if (TabControl2->currentWidget() != TabItem12) return;
  ensureDomInspector();
  // Filled here only while empty. Coming back to the tab keeps the existing tree, with its
  // expansion and selection, until something calls rebuildDomTree.
  if (FDomTreeView && FDomTreeView->topLevelItemCount() == 0) rebuildDomTree();
}

void TForm1::SpeedButton3Click() { rebuildDomTree(); }

// Replaces all items with a fresh snapshot and then looks for the formerly selected ID in it. Item
// pointers cannot carry the selection across, because the old items are gone by then.
void TForm1::rebuildDomTree() {
  ensureDomInspector();
  if (!FDomTreeView) return;
  // Taken as a copy up front, since domTreeChange rewrites FDomSelectedHint whenever the current
  // item changes.
  const std::string remembered = FDomSelectedHint;
  // The items go with the tree: their highlight is not undone.
  FDomHoverItem = nullptr;
  // Both item pointers must be null before the tree is cleared, or the next pointer move would
  // pass a deleted item to domTreeItemMouseLeave.
  FDomPointerItem = nullptr;
  clearInspectSelection();
  clearInspectHover();
  {
    TTreeFill fill(FDomTreeView);
    clearTreeItems(FDomTreeView);
    FDomInspectStyleView->ClearRows();
    // With no page open a default TDom stands in, so this case leaves through the same null check
    // as a missing root.
    const TDom root = FSources->CurHtml() ? g_domTree.getDomInSnapshot(kRootDomID, true) : TDom();
    if (root.isNull()) {
      FDomSelectedHint.clear();
      return;
    }
    FDomTreeView->addTopLevelItems(domTreeItems(root));
  }
  if (remembered.empty()) {
    requestRepaint();
    return;
  }
  QTreeWidgetItem* found = findDomItem(FDomTreeView, remembered);
  if (!found) {
    FDomSelectedHint.clear();
    FDomInspectStyleView->ClearRows();
    requestRepaint();
    return;
  }
  // Opens the ancestors so that the restored selection can be seen in a tree whose new items start
  // collapsed.
  for (QTreeWidgetItem* p = found->parent(); p; p = p->parent()) p->setExpanded(true);
  // The change of current item sets the shared selection again, rebuilds the rows and asks for the
  // repaint, so none of that is repeated here.
  FDomTreeView->setCurrentItem(found);  // domTreeChange
}

// Carries the tree's current item into the shared inspector state. The page's file name is stored
// with the ID, so that rows and edits can later be refused when another page is open.
void TForm1::domTreeChange() {
  QTreeWidgetItem* item = FDomTreeView ? FDomTreeView->currentItem() : nullptr;
  FDomSelectedHint = item ? mainWindowDomHintOf(item) : std::string();
  if (!FDomSelectedHint.empty()) {
    if (std::shared_ptr<TConsolePage> page = FSources->CurHtml())
      setInspectSelection(page->Ffilename(), FDomSelectedHint);
    else
      clearInspectSelection();
    rebuildInspectorRows();
  } else {
    clearInspectSelection();
    if (FDomInspectStyleView) FDomInspectStyleView->ClearRows();
  }
  requestRepaint();
}

void TForm1::domTreeItemMouseEnter(QTreeWidgetItem* item) {
  if (!item) return;
  if (item != FDomHoverItem) {
    // The previous item must get its colours back first, because the two saved roles below have
    // room for one item.
    undoDomHover();
    // Raw role data is kept instead of a brush: an item with no colour of its own yields an
    // invalid value, and writing that back returns it to the default. The guard above keeps the
    // highlight itself from being saved as the old colour.
    FDomHoverOldBackground = item->data(0, Qt::BackgroundRole);
    FDomHoverOldForeground = item->data(0, Qt::ForegroundRole);
    item->setBackground(0, QColor::fromRgba(kDomHoverColor));
    // Items greyed as hidden stay grey under the highlight; the others turn black.
    if (item->foreground(0).color().rgba() != kDomHiddenColor) item->setForeground(0, QColor::fromRgba(0xFF000000));
    FDomHoverItem = item;
  }
  std::shared_ptr<TConsolePage> page = FSources->CurHtml();
  if (!page) {
    clearInspectHover();
    requestRepaint();
  } else if (setInspectHover(page->Ffilename(), mainWindowDomHintOf(item))) {
    requestRepaint();
  }
}

void TForm1::domTreeItemMouseLeave(QTreeWidgetItem* item) {
  if (!item) return;
  if (item == FDomHoverItem) undoDomHover();
  // The ID is passed along so that a late leave does not wipe a hover that has since moved to
  // another element. The repaint depends on the result.
  if (clearInspectHoverIf(mainWindowDomHintOf(item))) requestRepaint();
}

// Gives the highlighted item back exactly the two roles it had.
void TForm1::undoDomHover() {
  if (!FDomHoverItem) return;
  FDomHoverItem->setData(0, Qt::BackgroundRole, FDomHoverOldBackground);
  FDomHoverItem->setData(0, Qt::ForegroundRole, FDomHoverOldForeground);
  FDomHoverItem = nullptr;
}

void TForm1::memo_domTreeClick() {
  memo_dom_tree_param->clear();
  // The ID is cut out of the text line under the cursor. In <div id="ab"> the match is at 4, the
  // five matched characters put start at 9, the closing quote is at 11, and the result is "ab".
  // Without a closing quote the rest of the line is taken; without an id the parameter memo stays
  // empty.
  const std::string line = memo_domTree->textCursor().block().text().toStdString();
  const size_t at = line.find(" id=\"");
  if (at == std::string::npos) return;
  const size_t start = at + 5;
  const size_t end = line.find('"', start);
  const std::string id = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const TDom dom = g_domTree.getDomInSnapshot(id, false);
  if (dom.notNull()) memo_dom_tree_param->setPlainText(MemoText(dom.asDomParamString()));
}

// ---- style inspector ----

void TForm1::ensureStyleEditMaps() {
  if (!FStyleEditMaps) FStyleEditMaps = std::make_unique<TStyleEditMaps>();
}

void TForm1::rebuildInspectorRows() {
  if (!FDomInspectStyleView || TabControl2->currentWidget() != TabItem12) return;
  const TDomInspectSelection selection = getInspectSelection();
  std::shared_ptr<TConsolePage> page = FSources->CurHtml();
  // The selection must name an element and belong to the page now open; otherwise the dom stays
  // null and the rows are cleared. Past that check page is therefore not null, which the lambda
  // below relies on.
  const TDom dom = selection.domID.empty() || !page || page->Ffilename() != selection.webFile
                       ? TDom()
                       : g_domTree.getDomInSnapshot(selection.domID, true);
  if (dom.isNull()) {
    FDomInspectStyleView->ClearRows();
    return;
  }
  QTreeWidgetItem* item = FDomTreeView->currentItem();
  const std::string label = inspectorTitleLabel(item ? item->text(0).toStdString() : std::string(),
                                                item ? mainWindowDomHintOf(item) : std::string(), dom.base.LabelName);
  ensureStyleEditMaps();
  FDomInspectStyleView->SetRows(buildInspectorRows(
      dom, label, [&page](const std::string& c) { return page->copyClassStyleList(c); }, *FStyleEditMaps));
}

void TForm1::refreshInspectorIfChanged() {
  if (!consoleShown() || !TabControl2 || TabControl2->currentWidget() != TabItem12) return;
  if (getInspectSelection().domID.empty()) return;
  // Read once and stored before the rebuild, so a change arriving meanwhile has a different number
  // and is caught by the next call. The early returns above store nothing, so a change made while
  // the tab was out of sight is still noticed later.
  const int32_t generation = inspectGeneration();
  if (generation == FDomInspectSeenGen) return;
  FDomInspectSeenGen = generation;
  rebuildInspectorRows();
}

namespace {
// An edit applies only to the page the selection was made on.
bool selectionOnCurrentPage(TConsoleSources& sources) {
  std::shared_ptr<TConsolePage> page = sources.CurHtml();
  const TDomInspectSelection selection = getInspectSelection();
  return page && !selection.domID.empty() && page->Ffilename() == selection.webFile;
}
}  // namespace

void TForm1::inspectorCommit(const std::string& ADomID, const std::string& AClassName, const std::string& AKey,
                             const std::string& AValue) {
  // The name is trimmed and lower-cased so that " Color" and "color" reach the same map entry. The
  // value keeps its case.
  const std::string name = asciiLowerCase(TrimBlanks(AKey));
  const std::string value(TrimBlanks(AValue));
  // An empty value is ignored and does not count as a deletion; that goes through inspectorDelete.
  if (name.empty() || value.empty()) return;
  if (!selectionOnCurrentPage(*FSources) || (ADomID.empty() && AClassName.empty())) return;
  ensureStyleEditMaps();
  const bool isClass = !AClassName.empty();
  // A class name takes precedence over the element ID, and the key leaves the other one blank. A
  // class edit is thus found again from any element that has the class.
  const std::string key = isClass ? styleEditKey("", AClassName, name) : styleEditKey(ADomID, "", name);
  // A key sits in either FStyleDels or FStyleRevives, not both; inspectorDelete keeps the same
  // rule.
  FStyleEditMaps->FStyleDels.erase(key);
  FStyleEditMaps->FStyleRevives[key] = value;
  queueInspectEdit({isClass ? dieClassSet : dieInlineSet, ADomID, AClassName, name, value});
  rebuildInspectorRows();
  requestRepaint();
}

// Works as a toggle. Deleting a width of 10px stores "10px" in FStyleDels and queues a delete; a
// second call on that row finds the entry, moves "10px" to FStyleRevives and queues it as a set.
void TForm1::inspectorDelete(const TDomInspectStyleRow& row) {
  if (row.Kind != dsrkProp || row.Key.empty() || !selectionOnCurrentPage(*FSources)) return;
  ensureStyleEditMaps();
  const bool isClass = !row.ClassName.empty();
  const std::string key = isClass ? styleEditKey("", row.ClassName, row.Key) : styleEditKey(row.DomID, "", row.Key);
  TStyleEditMap& dels = FStyleEditMaps->FStyleDels;
  if (const auto deleted = dels.find(key); deleted != dels.end()) {
    // Copied because the erase below destroys the string that the iterator points to, and the
    // queued edit still needs it.
    const std::string value = deleted->second;  // restoring
    FStyleEditMaps->FStyleRevives[key] = value;
    dels.erase(deleted);
    queueInspectEdit({isClass ? dieClassSet : dieInlineSet, row.DomID, row.ClassName, row.Key, value});
  } else {
    dels[key] = row.Value;
    FStyleEditMaps->FStyleRevives.erase(key);
    queueInspectEdit({isClass ? dieClassDel : dieInlineDel, row.DomID, row.ClassName, row.Key, row.Value});
  }
  // Stays after the last use of row, which may belong to the very rows being replaced.
  rebuildInspectorRows();
  requestRepaint();
}
