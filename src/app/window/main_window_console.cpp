// The developer console's tabs that look into the open page and the data behind the client:
// page code, script functions and hit regions; the data and business trees; the cache tree.
// They read through the console sources and change nothing of what they show.
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>

#include "app/window/console_sources.h"
#include "app/window/console_texts.h"
#include "app/window/dom_inspect_view.h"
#include "app/window/main_window.h"
#include "app/window/window_parts.h"
#include "cache/scenes.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/main_thread.h"
#include "runtime/strings.h"

namespace {

constexpr int kCacheItemTag = 98;
// Stored as the tag of an array element in place of its model, so that a click can tell an
// element, shown as "[0]", from a named member.
constexpr int kArrayElementTag = 100;
constexpr int kLastListedScene = 115;  // cs_max (116) is never listed
// The closing underscore matters: the heading "###scenecashandlist" does not match this prefix,
// while a row such as "###scenecashandlist_5_42" does.
const char* const kSceneRowPrefix = "###scenecashandlist_";

// Makes one tree row and puts what a click needs into column 0: the tag and the hint that the
// click handlers branch on. With a parent the item is attached at once. With nullptr it belongs to
// nobody until the caller hands it to addTopLevelItems or addChildren, so each detached item must
// end up in one of those calls.
QTreeWidgetItem* dataItem(QTreeWidgetItem* parent, const std::string& text, int tag, const std::string& hint) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem();
  item->setText(0, QString::fromStdString(text));
  item->setData(0, TForm1::kTagRole, tag);
  item->setData(0, TForm1::kHintRole, QString::fromStdString(hint));
  return item;
}

std::string hintOf(const QTreeWidgetItem* item) { return item->data(0, TForm1::kHintRole).toString().toStdString(); }

// rfind with position 0 can match only at the very start, so a long text is not searched through.
// A text equal to the prefix counts as a match.
bool mainWindowConsoleStartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The value store's lock, taken for reading while its nodes are walked: the page's scripts
// change them on other threads.
class TValueReadLock {
 public:
  // A null store is allowed and locks nothing, since a function may come without params. The store
  // is not owned and must outlive this object; declare the lock after whatever keeps the store
  // alive, so that it is released first.
  explicit TValueReadLock(TJsValue* store) : FStore(store) {
    if (FStore) FStore->lockForBind(false);
  }
  ~TValueReadLock() {
    if (FStore) FStore->unlockForBind();
  }
  TValueReadLock(const TValueReadLock&) = delete;
  TValueReadLock& operator=(const TValueReadLock&) = delete;

 private:
  TJsValue* FStore;
};

// Adds the unit and, recursively, what lies below it. Each hint is the parent's hint plus "." and
// the key, so the hint spells the path from the root. Under "###htmldata", an array "list" gets
// "###htmldata.list"; an element with an empty key gets "###htmldata.list." and its member code
// "###htmldata.list..code". The caller holds the store's lock for the whole walk.
void addJsValueTreeItem(QTreeWidgetItem* parent, PTJsValueUnit unit, uint8_t parentModel, int index) {
  std::string text = parentModel == jvm_array ? "[" + std::to_string(index) + "]" : unit->key;
  if (unit->watch) text += "【Watch】";
  const int tag = parentModel == jvm_array ? kArrayElementTag : unit->model;
  QTreeWidgetItem* item = dataItem(parent, text, tag, hintOf(parent) + "." + unit->key);
  // A plain value ends the recursion; the other models go on into their data, and their own model
  // decides whether the children are labelled by index or by key.
  if (unit->model == jvm_plain) return;
  for (size_t i = 0; i < unit->data.size(); ++i) addJsValueTreeItem(item, unit->data[i], unit->model, int(i));
}

// The children of a value store's root below the item (the store locked by the caller).
void addJsValueChildren(QTreeWidgetItem* item, PTJsValueUnit root) {
  // The root gets no row of its own, as the item passed in stands for it. A null root, as from a
  // function without params, adds nothing.
  if (!root) return;
  for (size_t i = 0; i < root->data.size(); ++i) addJsValueTreeItem(item, root->data[i], root->model, int(i));
}

// Scene numbers come back from hint texts as plain integers, so the range is checked before the
// cast: -1, or a number from kCashSceneCount up, becomes cs_none.
TCashSceneStyle sceneOf(int32_t scene) {
  return scene >= 0 && scene < kCashSceneCount ? static_cast<TCashSceneStyle>(scene) : cs_none;
}

}  // namespace

void TForm1::connectConsoleTabs() {
  // Without supplied sources a default object takes their place, so the handlers can use FSources
  // without testing it for null.
  FSources = FServices.consoleSources ? FServices.consoleSources : std::make_shared<TConsoleSources>();
  // Connects a button by its object name. A name that is not found is passed over silently, so a
  // button that does nothing is first a reason to compare the name here with the one given in
  // buildComponents.
  const auto onClick = [this](const char* name, void (TForm1::*handler)()) {
    if (auto* b = findChild<QPushButton*>(name)) connect(b, &QPushButton::clicked, this, handler);
  };
  onClick("SpeedButton1", &TForm1::SpeedButton1Click);
  onClick("but_updateAllVcl", &TForm1::but_updateAllVclClick);
  onClick("SpeedButton7", &TForm1::SpeedButton7Click);
  onClick("SpeedButton5", &TForm1::SpeedButton5Click);
  onClick("SpeedButton6", &TForm1::SpeedButton6Click);
  onClick("SpeedButton3", &TForm1::SpeedButton3Click);
  onClick("but_updateData", &TForm1::but_updateDataClick);
  onClick("SpeedButton4", &TForm1::SpeedButton4Click);
  connect(lst_function, &QListWidget::itemClicked, this, [this] { lst_functionClick(); });
  connect(TabControl2, &QTabWidget::currentChanged, this, [this] { TabControl2Change(); });
  connect(tv_data, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { dataTreeItemClick(item); });
  connect(tv_business, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { dataTreeItemClick(item); });
  connect(tv_data2, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { cacheTreeItemClick(item); });
  // A text edit receives its mouse events on its viewport, so the tap is set there and not on the
  // memo. It waits for the release because the press has by then moved the text cursor to the
  // clicked line, which memo_allvcl_listClick reads.
  const auto onMemoClick = [this](QPlainTextEdit* memo, void (TForm1::*handler)()) {
    new TEventTap(memo->viewport(), [this, handler](QEvent* e) {
      if (e->type() == QEvent::MouseButtonRelease) (this->*handler)();
    });
  };
  onMemoClick(memo_allvcl_list, &TForm1::memo_allvcl_listClick);
  onMemoClick(memo_domTree, &TForm1::memo_domTreeClick);
}

// ---- page code, script functions, hit regions ----

void TForm1::showVclChanged(const std::string& overID, const std::string& downID, const std::string& upID, float x,
                            float y) {
  const TVclLookup lookup = [this](const std::string& id) { return FSources->getHtmlVcl(id); };
  Memo_curVCL->setPlainText(MemoText(curVclText(lookup, overID, downID, upID, x, y, FVcl_Click_ID)));
}

void TForm1::SpeedButton1Click() {
  // Cleared before the page is looked up, so the list is left empty when no page is open.
  lst_function->clear();
  if (std::shared_ptr<TConsolePage> page = FSources->CurHtml())
    for (const std::string& name : page->getJsFunctionArray(true)) lst_function->addItem(QString::fromStdString(name));
}

void TForm1::lst_functionClick() {
  memo_function->clear();
  QListWidgetItem* item = lst_function->currentItem();
  // The open page may have changed since the list was filled. The function is therefore looked up
  // again by name, and a missing one leaves the memo empty.
  std::shared_ptr<TConsolePage> page = FSources->CurHtml();
  if (!item || !page) return;
  if (std::optional<TConsoleFunction> f = page->getOneFunction(item->text().toStdString()))
    memo_function->setPlainText(MemoText(joinLines(f->statements)));
}

void TForm1::but_updateAllVclClick() {
  memo_allvcl_list->clear();
  memo_allvcl->clear();
  std::shared_ptr<TConsolePage> page = FSources->CurHtml();
  if (!page) return;
  // The regions are kept as a snapshot beside the text made from them. A click finds its region by
  // line number, so allVclListText must give one line per region, in the order of the array.
  FVclArray = page->GetvclList();
  if (!FVclArray.empty()) memo_allvcl_list->setPlainText(MemoText(allVclListText(FVclArray)));
}

void TForm1::memo_allvcl_listClick() {
  memo_allvcl->clear();
  // Counts text lines from 0, so the fourth line picks FVclArray[3]. The bounds test covers an
  // empty list and lines beyond the last region.
  const int line = memo_allvcl_list->textCursor().blockNumber();
  if (line >= 0 && size_t(line) < FVclArray.size())
    memo_allvcl->setPlainText(MemoText(allVclDetailText(FVclArray[size_t(line)])));
}

void TForm1::SpeedButton7Click() {
  const THtmlVcl vcl = FSources->getHtmlVcl(Edit1->text().toStdString());
  // Appends instead of replacing, so the results of several lookups stand below one another until
  // the memo is next cleared.
  memo_allvcl->appendPlainText(QString::fromStdString("vcl.id=" + vcl.ID));
}

void TForm1::SpeedButton5Click() { memo_excel->clear(); }

void TForm1::SpeedButton6Click() { Memo_edit->setPlainText(MemoText(FSources->domEditAsString())); }

// ---- data and business tabs ----

void TForm1::but_updateDataClick() {
  // The second tree and the memo show what was chosen in the old tree, so they are emptied
  // together with it.
  clearTreeItems(tv_data);
  clearTreeItems(tv_data2);
  memo_data->clear();
  TTreeFill fill(tv_data);
  // The hint decides which branch of dataTreeItemClick answers a click on the item, so a changed
  // hint has to be changed there as well.
  const struct {
    const char* text;
    int tag;
    const char* hint;
  } fixed[] = {{"账套数据", 98, "###serverdata"},
               {"本地缓存数据", 97, "###userdata"},
               {"账套信息", 97, "###shopdata"},
               {"全局缓存数据", 99, "###storage"},
               {"前后端差量同步数据", 99, "###cash"}};
  QList<QTreeWidgetItem*> items;
  for (const auto& f : fixed) items.push_back(dataItem(nullptr, f.text, f.tag, f.hint));

  QTreeWidgetItem* pageData = dataItem(nullptr, "页面数据", 99, "###htmldata");
  items.push_back(pageData);
  std::shared_ptr<TConsolePage> page = FSources->CurHtml();
  if (page) {
    // Held only for this block, while the nodes are walked. The items take copies of keys and
    // paths and no node pointers, so the tree stays usable after the scripts change the store.
    TValueReadLock lock(page->FJsData());
    PTJsValueUnit root = page->JsDataRoot();
    addJsValueChildren(pageData, root);
  }
  // Adds a function as a top-level item with its parameters below. The hint is "###" plus the bare
  // name, without the title, because dataTreeItemClick cuts the name out of it to find the
  // function again.
  const auto addFunction = [&items](const std::string& title, const TConsoleFunction& f) {
    QTreeWidgetItem* item = dataItem(nullptr, title + f.name, 99, "###" + f.name);
    items.push_back(item);
    TValueReadLock lock(f.params);
    addJsValueChildren(item, f.params ? f.params->FRoot : nullptr);
  };
  for (const TConsoleFunction& f : FSources->staticJsFunctions()) addFunction("函数[static]:", f);
  if (page)
    for (const std::string& name : page->getJsFunctionArray(false))
      if (std::optional<TConsoleFunction> f = page->getOneFunction(name)) addFunction("函数:", *f);
  // The items are built detached and inserted in one call, with the static functions ahead of
  // those of the page.
  tv_data->addTopLevelItems(items);
}

void TForm1::SpeedButton4Click() {
  // These hints are answered by dataTreeItemClick. "###common_memo" is excluded there from the
  // function lookup, so a click on it leaves the memo as it is.
  clearTreeItems(tv_business);
  memo_business_info->clear();
  tv_business->addTopLevelItems({dataItem(nullptr, "当前凭证", 98, "###cur_document"),
                                 dataItem(nullptr, "凭证业务状态", 97, "###common_prive_doc_id"),
                                 dataItem(nullptr, "常用摘要缓存", 97, "###common_memo")});
}

void TForm1::showDataNode(TJsValue* store, PTJsValueUnit root, const std::string& path) {
  if (!store) return;
  TValueReadLock lock(store);
  // Models are checked: a member below an array element has a path ("list..code") that names
  // no node, and must not stand for the first element's member.
  PTJsValueUnit node = path.empty() ? root : store->getPTJsValueUnit(path, root, false, false);
  // The text is made while the lock is still held, since asStringFormat reads the node. When the
  // path names no node, the memo keeps its present text.
  if (node) memo_data->setPlainText(MemoText(node->asStringFormat(0)));
}

void TForm1::dataTreeItemClick(QTreeWidgetItem* item) {
  // Only the "###cash" branch fills the second tree, so it is emptied for every click first. After
  // that the hint's prefix selects the source. The fixed hints must be tested before the general
  // "###" branch, which takes whatever follows as a function name.
  clearTreeItems(tv_data2);
  if (!item) return;
  const std::string hint = hintOf(item);
  const int tag = item->data(0, kTagRole).toInt();
  const std::string text = item->text(0).toStdString();
  if (mainWindowConsoleStartsWith(hint, "###serverdata") || mainWindowConsoleStartsWith(hint, "###userdata")) {
    memo_data->clear();
  } else if (mainWindowConsoleStartsWith(hint, "###shopdata")) {
    memo_data->setPlainText(MemoText(shopText(currentShop())));
  } else if (mainWindowConsoleStartsWith(hint, "###htmldata")) {
    // The path starts at position 12, behind the 11 characters of "###htmldata" and the dot:
    // "###htmldata.user.name" leads to "user.name". The bare hint gives an empty path, which
    // showDataNode takes as the root.
    if (std::shared_ptr<TConsolePage> page = FSources->CurHtml())
      showDataNode(page->FJsData(), page->JsDataRoot(),
                   hint.size() > std::string("###htmldata").size() ? dataItemPath(hint, 12, tag, text) : "");
  } else if (mainWindowConsoleStartsWith(hint, "###storage")) {
    memo_data->setPlainText(MemoText(FSources->storageAsString()));
  } else if (mainWindowConsoleStartsWith(hint, "###cash")) {
    buildCacheTree();
  } else if (mainWindowConsoleStartsWith(hint, "###cur_document")) {
    // Without a current document the text is empty, so the memo does not keep that of an earlier
    // click.
    memo_business_info->setPlainText(MemoText(FSources->asCurDocumentString().value_or("")));
  } else if (mainWindowConsoleStartsWith(hint, "###common_prive_doc_id")) {
    const std::optional<int32_t> id = FSources->FDocumentIDBeforEdit();
    memo_business_info->setPlainText(id ? MemoText(prevDocumentIdText(*id)) : QString());
  } else if (mainWindowConsoleStartsWith(hint, "###") && !mainWindowConsoleStartsWith(hint, "###common_memo")) {
    std::shared_ptr<TConsolePage> page = FSources->CurHtml();
    if (!page) return;
    // The name runs from behind "###" to the first dot, or to the end. For "###calc.rows.x" the
    // dot is at 7, so substr(3, 4) gives "calc", and the path below starts at 3 + 4 + 1 = 8 with
    // "rows.x".
    const std::string name = hint.substr(3, hint.find('.', 3) == std::string::npos ? std::string::npos
                                                                                   : hint.find('.', 3) - 3);
    std::optional<TConsoleFunction> f = page->getOneFunction(name);
    if (!f || !f->params) return;
    // A hint without a path is the function item itself, which shows the whole parameter root.
    const bool whole = hint == "###" + name;
    showDataNode(f->params, f->params->FRoot, whole ? "" : dataItemPath(hint, 3 + name.size() + 1, tag, text));
  }
}

// ---- cache tree ----

void TForm1::buildCacheTree() {
  clearTreeItems(tv_data2);
  memo_data->clear();
  TTreeFill fill(tv_data2);
  // Items are made detached and inserted at the end: one insertion per tree, not per row.
  QList<QTreeWidgetItem*> top;
  // Scene numbers start at 1, and marker and unknown scenes get no item. A scene without rows is
  // still listed, with an empty row heading.
  for (int s = 1; s <= kLastListedScene; ++s) {
    if (isMarkerSceneByIndex(s) || isUnknownSceneByIndex(s)) continue;
    const std::string scene = std::to_string(s);
    // "###sceneroot", like "###scenecashandlist" and "###plusroot", matches no branch of
    // cacheTreeItemClick; a click on such a heading just clears the memo.
    QTreeWidgetItem* item = dataItem(nullptr, std::string(cashSceneName(s)), kCacheItemTag, "###sceneroot");
    QTreeWidgetItem* rows = dataItem(item, "业务数据（缓存）", kCacheItemTag, "###scenecashandlist");
    QList<QTreeWidgetItem*> rowItems;
    // Scene and id go into the hint separated by underscores: scene 5 and id 42 give
    // "###scenecashandlist_5_42". cacheTreeItemClick splits at the same character and expects
    // exactly three parts.
    for (const TCashDataNode& row : FSources->getIndexList(static_cast<TCashSceneStyle>(s))) {
      const std::string id = std::to_string(row.d.base.id);
      rowItems.push_back(dataItem(nullptr, cacheRowItemText(row.d.base.id, row.strValue.fetch_text), kCacheItemTag,
                                  kSceneRowPrefix + scene + "_" + id));
    }
    rows->addChildren(rowItems);
    // Has the same caption as the row heading above but a different hint: a click shows the
    // scene's business data as text instead of leading to single rows.
    dataItem(item, "业务数据（缓存）", kCacheItemTag, "###scenebinuesstitle_" + scene);
    top.push_back(item);
  }
  const std::vector<TPlusDebugBranch> branches = FSources->copyPlusDebugBranches();
  // The heading for plug-in tables appears only when there is at least one branch.
  if (!branches.empty()) {
    QTreeWidgetItem* root = dataItem(nullptr, "插件表缓存", kCacheItemTag, "###plusroot");
    for (const TPlusDebugBranch& b : branches) {
      // Scene and water together identify a branch. Both the branch hint and its row hints carry
      // them, so a click can find the branch again without a pointer to this temporary copy.
      const std::string head = std::to_string(b.scene) + "|" + b.water;
      QTreeWidgetItem* branch = dataItem(root, plusBranchItemText(b), kCacheItemTag, "###plushead|" + head);
      QList<QTreeWidgetItem*> rowItems;
      for (const TPlusDebugRow& r : b.rows)
        rowItems.push_back(dataItem(nullptr, cacheRowItemText(r.id, r.text), kCacheItemTag,
                                    "###plusrow|" + head + "|" + std::to_string(r.id)));
      branch->addChildren(rowItems);
    }
    top.push_back(root);
  }
  tv_data2->addTopLevelItems(top);
}

void TForm1::cacheTreeItemClick(QTreeWidgetItem* item) {
  // Cleared first, so a hint that does not parse, a row that is gone or a heading leaves an empty
  // memo and not the text of the item before.
  memo_data->clear();
  if (!item) return;
  const std::string hint = hintOf(item);
  if (mainWindowConsoleStartsWith(hint, "###plusrow|")) {
    const std::vector<std::string> parts = splitAtChar(hint, '|');
    // "###plusrow|7|a|42" splits into four parts: the prefix, scene 7, water "a" and id 42. With
    // fewer there is no id to look up.
    if (parts.size() <= 3) return;
    const TCashDataNode row =
        FSources->plusBranchNodeById(sceneOf(TextToInt32Def(parts[1], 0)), parts[2], TextToInt32Def(parts[3], 0));
    // An id of 0 or below stands for a row that was not found.
    if (row.d.base.id > 0) showCashDataNode(row);
  } else if (mainWindowConsoleStartsWith(hint, "###plushead|")) {
    const std::vector<std::string> parts = splitAtChar(hint, '|');
    if (parts.size() <= 2) return;
    const int32_t scene = TextToInt32Def(parts[1], 0);
    // Takes a new copy of the branches, so the text shows their present state and not that from
    // when the tree was built. Water is compared without regard to ASCII case, and the first match
    // ends the search.
    for (const TPlusDebugBranch& b : FSources->copyPlusDebugBranches())
      if (b.scene == scene && asciiSameText(b.water, parts[2])) {
        memo_data->setPlainText(MemoText(plusBranchText(b)));
        break;
      }
  } else if (mainWindowConsoleStartsWith(hint, kSceneRowPrefix)) {
    const std::vector<std::string> parts = splitAtChar(hint, '_');
    if (parts.size() != 3) return;
    const int32_t scene = TextToInt32Def(parts[1], 0), id = TextToInt32Def(parts[2], 0);
    // The cached row is shown at once, and the request below then replaces it with the delivered
    // one. An id of 0 or below ends the branch before any request is made.
    const TCashDataNode row = FSources->getCashIndexExByID(scene, id, true);
    if (row.d.base.id <= 0) return;
    showCashDataNode(row);
    if (scene == cs_jsfile || scene == cs_user) return;  // not refreshed from the server
    // selfDataTreeView2NodeClick: the engine's worker delivers; the window may be gone by then.
    QPointer<TForm1> self(this);
    FSources->getSourceData(
        sceneOf(scene), {id},
        [self](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
          // One id was asked for, so any other number of rows is ignored and the cached text
          // stays.
          if (rows.size() != 1) return;
          // The row is copied into the queued call because rows is a reference that belongs to the
          // delivery. The window and the closing flag are tested inside that call, on the main
          // thread, as either can change while it waits in the queue.
          QueueToMainThread([self, row = rows.front()] {
            if (self && !appClosing) self->showCashDataNode(row);
          });
        },
        0, "");
  } else if (mainWindowConsoleStartsWith(hint, "###scenebinuesstitle_")) {
    // What follows the prefix is the scene number; a text that is no number becomes 0.
    const int32_t scene = TextToInt32Def(hint.substr(std::string("###scenebinuesstitle_").size()), 0);
    memo_data->setPlainText(MemoText(FSources->bussinessDataAsString(sceneOf(scene))));
  } else if (mainWindowConsoleStartsWith(hint, "###scenebuinesskey_")) {
    const std::string rest = hint.substr(std::string("###scenebuinesskey_").size());
    const size_t cut = rest.find('_');
    if (cut != std::string::npos && cut + 1 < rest.size()) memo_data->setPlainText(MemoText(rest.substr(cut + 1)));
  }
}

void TForm1::showCashDataNode(const TCashDataNode& row) {
  // Also reached from the queued delivery, which may run when closing has begun but the window
  // object still exists. The QPointer test does not cover that time, so the flags are tested
  // before memo_data is touched.
  if (appClosing || FDestroyed) return;
  memo_data->setPlainText(MemoText(cashNodeText(row)));
}
