/*
 * A window for editing script code stored under action keys, with a tree of actions beside a code
 * editor and two floating boxes for adding an action. The key travels in each tree item's
 * kHintRole data: a click loads that key's code and remembers it in F_CurKey, and each key release
 * writes the editor's text back to the store under it. There is no separate save step. The
 * constructor ends with FormCreate, which fills the system action list; FormShow needs that list
 * to sort the stored keys under the two roots, and it rebuilds the tree on each show event.
 */
#include "app/window/js_edit_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "app/console/user_js_code.h"
#include "app/window/window_parts.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

// The form's own texts, byte for byte as it shows them.
const char* const TFrmJsEdit::kSysRootText = "锟斤拷锟较低筹拷锟斤拷锟?";
const char* const TFrmJsEdit::kUserRootText = "锟矫伙拷锟皆讹拷锟藉动锟斤拷";
// Entries are separated by ";" and each is "title|name". FormCreate and MenuItem2Click both parse
// this form, so a change of format must reach both.
const char* const TFrmJsEdit::kSysFunctionList = "锟斤拷锟斤拷锟斤拷锟斤拷锟斤拷|onOpenPlusComplete";

namespace {

constexpr int kItemHeight = 30;
constexpr int kItemFontSize = 16;
constexpr int kSysListItemHeight = 35;

// Takes the widget's current font by value, so only the size changes and family and weight stay.
QFont sized(QFont font, int pixelSize) {
  font.setPixelSize(pixelSize);
  return font;
}


std::string hintOf(const QTreeWidgetItem* item) {
  return item->data(0, TFrmJsEdit::kHintRole).toString().toStdString();
}

QPushButton* button(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(QString(text), parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QLabel* label(const char* name, const char* text, QWidget* parent) {
  auto* l = new QLabel(QString(text), parent);
  l->setObjectName(name);
  return l;
}

// A box floating over the form, hidden until asked for, with its title label.
QFrame* floatingBox(QWidget* form, const char* name, const char* labelName, const char* title, QVBoxLayout*& column) {
  // The box is a child of the form but in none of its layouts, so it lies over the other widgets;
  // the caller sizes it and showCentred places it.
  auto* box = new QFrame(form);
  box->setObjectName(name);
  box->setFrameShape(QFrame::Box);
  // Without a filled background the editor and tree would show through.
  box->setAutoFillBackground(true);
  column = new QVBoxLayout(box);
  column->addWidget(label(labelName, title, box));
  return box;
}

// The "确定" and "取消" buttons of a floating box.
std::pair<QPushButton*, QPushButton*> okCancel(QVBoxLayout* column, const char* okName, const char* cancelName) {
  auto* row = new QHBoxLayout();
  // The layout's parent widget is the floating box; as its children the buttons hide and show with
  // it.
  QWidget* box = column->parentWidget();
  QPushButton* ok = button(okName, "确定", box);
  QPushButton* cancel = button(cancelName, "取消", box);
  row->addWidget(ok);
  row->addWidget(cancel);
  column->addLayout(row);
  return {ok, cancel};
}

}  // namespace

void TCodeMemo::keyReleaseEvent(QKeyEvent* event) {
  QPlainTextEdit::keyReleaseEvent(event);
  // The callback is optional; it runs after the base class has handled the event.
  if (OnKeyUp) OnKeyUp();
}

// A null store selects the shared one. The form keeps a plain pointer and does not delete it, so a
// store passed in must outlive the form. Qt::Window makes this a window of its own even with a
// parent.
TFrmJsEdit::TFrmJsEdit(TUserJsCode* store, QWidget* parent)
    : QWidget(parent, Qt::Window), FStore(store ? store : &UserJsCode()) {
  setObjectName("FrmJsEdit");
  setWindowTitle("js编辑");
  resize(kClientWidth, kClientHeight);
  auto* column = new QVBoxLayout(this);
  auto* title = label("Label1", "Js代码编辑器", this);
  title->setFont(sized(title->font(), 16));
  column->addWidget(title);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("Splitter8");
  column->addWidget(split, 1);
  auto* layout1 = new QWidget(split);
  layout1->setObjectName("Layout1");
  oplist = new QTreeWidget(layout1);
  oplist->setObjectName("oplist");
  oplist->setHeaderHidden(true);
  auto* l1 = new QVBoxLayout(layout1);
  l1->setContentsMargins(0, 0, 0, 0);
  l1->addWidget(oplist);
  auto* layout2 = new QWidget(split);
  layout2->setObjectName("Layout2");
  mcode = new TCodeMemo(layout2);
  mcode->setObjectName("mcode");
  mcode->setFont(sized(mcode->font(), 14));
  auto* l2 = new QVBoxLayout(layout2);
  l2->setContentsMargins(0, 0, 0, 0);
  l2->addWidget(mcode);
  // The starting split is 260 for the tree and 1062 - 260 = 802 for the editor.
  split->setSizes({260, kClientWidth - 260});
  split->setCollapsible(0, false);
  for (QWidget* w : {layout1, layout2}) w->setMinimumWidth(20);

  auto* layout3 = new QWidget(this);
  layout3->setObjectName("Layout3");
  auto* bottom = new QHBoxLayout(layout3);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addStretch(1);
  QPushButton* quit = button("SpeedButton2", "退出", layout3);
  bottom->addWidget(quit);
  column->addWidget(layout3);

  QVBoxLayout* custom = nullptr;
  editFuntionBox = floatingBox(this, "editFuntionBox", "Label2", "请输入动作名称", custom);
  Edit1 = new QLineEdit(editFuntionBox);
  Edit1->setObjectName("Edit1");
  Edit1->setFont(sized(Edit1->font(), 16));
  custom->addWidget(Edit1);
  auto [customOk, customCancel] = okCancel(custom, "SpeedButton1", "SpeedButton3");
  auto* note = label("Label3", "自定义动作，需要在合适的业务位置，主动调用才能生效", editFuntionBox);
  note->setWordWrap(true);
  custom->addWidget(note);
  editFuntionBox->resize(360, 200);

  QVBoxLayout* system = nullptr;
  editSysFuntionBox = floatingBox(this, "editSysFuntionBox", "Label4", "请选择系统动作", system);
  lb_sysfun = new QListWidget(editSysFuntionBox);
  lb_sysfun->setObjectName("lb_sysfun");
  system->addWidget(lb_sysfun, 1);
  auto [systemOk, systemCancel] = okCancel(system, "SpeedButton4", "SpeedButton5");
  editSysFuntionBox->resize(360, 300);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // Adds one menu entry and ties it to a member function of the form.
  const auto menuItem = [this](const char* name, const char* text, void (TFrmJsEdit::*handler)()) {
    QAction* a = PopupMenu1->addAction(QString(text));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, handler);
  };
  menuItem("MenuItem2", "添加一个系统动作", &TFrmJsEdit::MenuItem2Click);
  menuItem("MenuItem1", "添加一个自定义动作", &TFrmJsEdit::MenuItem1Click);
  menuItem("MenuItem3", "删除当前动作代码", &TFrmJsEdit::MenuItem3Click);
  oplist->setContextMenuPolicy(Qt::CustomContextMenu);
  // The requested position is relative to the tree's viewport, while popup wants screen
  // coordinates.
  connect(oplist, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(oplist->viewport()->mapToGlobal(at)); });

  connect(oplist, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { codeItemClick(item); });
  mcode->OnKeyUp = [this] { mcodeKeyUp(); };
  connect(quit, &QPushButton::clicked, this, &TFrmJsEdit::SpeedButton2Click);
  connect(customOk, &QPushButton::clicked, this, &TFrmJsEdit::SpeedButton1Click);
  connect(customCancel, &QPushButton::clicked, this, &TFrmJsEdit::SpeedButton3Click);
  connect(systemOk, &QPushButton::clicked, this, &TFrmJsEdit::SpeedButton4Click);
  connect(systemCancel, &QPushButton::clicked, this, &TFrmJsEdit::SpeedButton3Click);
  // Must come last: it uses the editor and both boxes, which have to exist by then.
  FormCreate();
}

void TFrmJsEdit::FormCreate() {
  editFuntionBox->hide();
  editSysFuntionBox->hide();
  mcode->clear();
  FFunctionList.clear();
  for (const std::string& entry : splitAtChar(kSysFunctionList, ';')) {
    const std::vector<std::string> parts = splitAtChar(entry, '|');
    TPlusFunction f;
    f.title = TrimmedText(parts[0]);
    // Names are kept in lower case: "T|OnX" gives title "T" and name "onx". An entry that does not
    // have exactly two parts uses its title as its name.
    f.funName = parts.size() == 2 ? utf8LowerCase(TrimBlanks(parts[1])) : f.title;
    f.isSystem = true;
    FFunctionList.push_back(std::move(f));
  }
}

// Compares without regard to case or to blanks around the given name. No match returns an empty
// TPlusFunction, so callers test funName for emptiness.
TPlusFunction TFrmJsEdit::findPlusFunction(const std::string& name) const {
  const std::string key = utf8LowerCase(TrimBlanks(name));
  for (const TPlusFunction& f : FFunctionList)
    if (utf8LowerCase(f.funName) == key) return f;
  return {};
}

// A null parent makes a top-level item; the hint is the action's key, and is empty for the two
// roots.
QTreeWidgetItem* TFrmJsEdit::addActionItem(QTreeWidgetItem* parent, const std::string& text, const std::string& hint) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(oplist);
  item->setText(0, QString::fromStdString(text));
  item->setData(0, kHintRole, QString::fromStdString(hint));
  item->setFont(0, sized(item->font(0), kItemFontSize));
  item->setSizeHint(0, QSize(0, kItemHeight));
  return item;
}

void TFrmJsEdit::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TFrmJsEdit::FormShow() {
  mcode->clear();
  F_CurKey.clear();  // typing stores nothing until an action is chosen
  TTreeFill fill(oplist);
  clearTreeItems(oplist);
  // Both root pointers are set again at each refill, because the items they pointed to have been
  // cleared from the tree.
  sysRootNode = addActionItem(nullptr, kSysRootText, "");
  userRootNode = addActionItem(nullptr, kUserRootText, "");
  for (const std::string& key : FStore->getKeyList()) {
    // A stored key that matches a system action goes under the system root with its title; any
    // other key goes under the user root and serves as both text and hint.
    const TPlusFunction f = findPlusFunction(key);
    if (!f.funName.empty())
      addActionItem(sysRootNode, f.title + "[" + f.funName + "]", f.funName);
    else
      addActionItem(userRootNode, key, key);
  }
}

// Editor and key are emptied before the item is looked at, so a click on a root, whose hint is
// empty, leaves nothing to type into the store.
void TFrmJsEdit::codeItemClick(QTreeWidgetItem* item) {
  mcode->clear();
  F_CurKey.clear();
  if (!item) return;
  const std::string hint = hintOf(item);
  if (hint.empty()) return;
  F_CurKey = hint;
  // Loading the text sends no key release, so showing an action does not write it back.
  mcode->setPlainText(QString::fromStdString(FStore->getOneCodeUnitCode(hint)));
}

// Stores under the key of the last clicked action, not under the tree's current item, which can
// differ after keyboard moves.
void TFrmJsEdit::mcodeKeyUp() {
  if (F_CurKey.empty()) return;
  FStore->setOneCodeUnit(F_CurKey, mcode->toPlainText().toStdString(), uct_js);
}

// Centres on the form's present size: a 360 by 200 box on a 1062 by 644 form lands at (351, 222).
// Raising it puts it above its sibling widgets.
void TFrmJsEdit::showCentred(QFrame* box) {
  box->move((width() - box->width()) / 2, (height() - box->height()) / 2);
  box->show();
  box->raise();
}

// Only one box is open at a time. The list is rebuilt at each opening, so system actions the store
// already holds are not offered.
void TFrmJsEdit::MenuItem2Click() {
  editFuntionBox->hide();
  showCentred(editSysFuntionBox);
  lb_sysfun->setUpdatesEnabled(false);
  lb_sysfun->clear();
  for (const std::string& entry : splitAtChar(kSysFunctionList, ';')) {
    const std::vector<std::string> parts = splitAtChar(entry, '|');
    if (parts.size() != 2 || FStore->exists(parts[1])) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(parts[0] + "[" + parts[1] + "]"), lb_sysfun);
    // The confirm handler reads the key from here rather than cutting it out of the shown text.
    item->setData(kHintRole, QString::fromStdString(parts[1]));
    item->setSizeHint(QSize(0, kSysListItemHeight));
    item->setFont(sized(item->font(), kItemFontSize));
  }
  lb_sysfun->setUpdatesEnabled(true);
}

void TFrmJsEdit::SpeedButton4Click() {
  QListWidgetItem* item = lb_sysfun->currentItem();
  if (!item) return;
  const std::string text = item->text().toStdString();
  // The title is what precedes the first "["; for "T[x]" that is "T".
  const std::string title = text.substr(0, text.find('['));
  const std::string name = item->data(kHintRole).toString().toStdString();
  QTreeWidgetItem* added = new QTreeWidgetItem(sysRootNode);
  added->setText(0, QString::fromStdString(title + "[" + name + "]"));
  added->setData(0, kHintRole, QString::fromStdString(name));
  // A system action is handed to the store at once, while a custom one is not.
  FStore->addNewCodeUnit(name);
  editFuntionBox->hide();
  editSysFuntionBox->hide();
}

void TFrmJsEdit::MenuItem1Click() {
  showCentred(editFuntionBox);
  editSysFuntionBox->hide();
}

void TFrmJsEdit::SpeedButton1Click() {
  // Trimmed and lower-cased, so that the duplicate check below can compare hints directly.
  const std::string name = utf8LowerCase(TrimBlanks(Edit1->text().toStdString()));
  editFuntionBox->hide();
  // Typing the name of a system action puts the item under the system root.
  QTreeWidgetItem* parent = findPlusFunction(name).funName.empty() ? userRootNode : sysRootNode;
  for (int i = 0; i < parent->childCount(); ++i)
    if (hintOf(parent->child(i)) == name) return;
  // Only a tree item is made here. The store first hears of the action when it has been clicked
  // and a key is released in the editor, so until then a refill of the tree drops it.
  addActionItem(parent, name, name);
}

void TFrmJsEdit::MenuItem3Click() {
  QTreeWidgetItem* item = oplist->currentItem();
  if (!item || !item->parent()) return;  // a root is never deleted
  // The key is read from the item, so this has to precede its deletion.
  FStore->deleteOnPlus(hintOf(item));
  TTreeFill fill(oplist);
  item->setSelected(false);
  // Deleting a QTreeWidgetItem also takes it out of its parent.
  delete item;
}

// Serves both cancel buttons; the store and the text typed in Edit1 stay as they are.
void TFrmJsEdit::SpeedButton3Click() {
  editFuntionBox->hide();
  editSysFuntionBox->hide();
}

// Closing only hides the form, since it does not set Qt to delete it on close; the next show fills
// the tree again.
void TFrmJsEdit::SpeedButton2Click() { close(); }
