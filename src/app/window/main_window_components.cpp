// The component structure of the main window: every control carries its design name, so
// that the console's handlers (and tests) find it.
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/window/main_window.h"
#include "app/window/net_log.h"
#include "app/window/window_parts.h"
#include "platform/work_surface.h"

namespace {

// Creates a widget or object with the given constructor arguments and sets its object name. The
// name is more than a label: connectConsoleTabs finds the push buttons with findChild by these
// strings, so a changed name there leaves its button without a handler. Called without a parent,
// it returns an unowned widget that gets its parent when it is added to a layout, a tab widget or
// a splitter.
template <typename T, typename... Args>
T* named(const char* name, Args&&... args) {
  T* w = new T(std::forward<Args>(args)...);
  w->setObjectName(name);
  return w;
}

// Passing the parent to the constructor installs the layout on it. A widget can hold one layout,
// so call column or row just once for the same widget.
QVBoxLayout* column(QWidget* parent) {
  auto* l = new QVBoxLayout(parent);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return l;
}

QHBoxLayout* row(QWidget* parent) {
  auto* l = new QHBoxLayout(parent);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  return l;
}

// A fontSize of 0 keeps the widget's own font; a positive one is in pixels, not points. Without
// wordWrap long lines scroll sideways, which keeps code and lists in their line structure.
QPlainTextEdit* memo(const char* name, int fontSize = 0, bool wordWrap = false) {
  auto* m = named<QPlainTextEdit>(name);
  if (fontSize > 0) {
    QFont f = m->font();
    f.setPixelSize(fontSize);
    m->setFont(f);
  }
  m->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  return m;
}

QPushButton* mainWindowComponentsButton(const char* name, const char* text) { return named<QPushButton>(name, QString(text)); }

// A bar at the top of a tab holding a few controls.
QWidget* topBar(const char* name, std::initializer_list<QWidget*> controls) {
  // The controls come in without a parent and become children of the bar through its layout. The
  // stretch added last takes the spare width, which keeps them together at the left.
  auto* bar = named<QWidget>(name);
  auto* l = row(bar);
  for (QWidget* c : controls) l->addWidget(c);
  l->addStretch(1);
  return bar;
}

// A bare page without a layout. The caller fills it through column, or leaves it empty as with
// "TabItem4" and "TabItem11".
QWidget* page(const char* name) { return named<QWidget>(name); }

}  // namespace

// Registers a splitter for the whole window: a move of its handle runs Splitter1MouseMove,
// whichever splitter it was, and FSplitters keeps it in the order of creation. It returns the same
// pointer so that creating and registering fit in one expression; a splitter made without this
// call would be missing from both.
TPaneSplitter* TForm1::addSplitter(TPaneSplitter* splitter) {
  connect(splitter, &QSplitter::splitterMoved, this, [this] { Splitter1MouseMove(); });
  FSplitters.push_back(splitter);
  return splitter;
}

// Builds from the outside in: the client column, the drawing area, the status strip, the console
// tabs, then the menu and the timer. Parts made early are parents of later ones, so Layout2 has to
// exist before work and controlbox, and Image1 before its label.
void TForm1::buildComponents() {
  setObjectName("Form1");
  resize(kDesignWidth, kDesignHeight);
  auto* client = named<QWidget>("FormClient", this);
  auto* layout = column(client);
  setCentralWidget(client);

  Layout2 = named<TLayout2>("Layout2", client);
  // Stretch 1 gives Layout2 the height that the fixed strip below leaves over: at the design
  // height of 536 the strip takes 40 and 496 remain.
  layout->addWidget(Layout2, 1);
  work = new TWorkSurface(Layout2);
  // Layout2 has no Qt layout here, so its children are placed by hand. The surface starts with the
  // rectangle Layout2 has at this moment, and later sizes are left to layoutHosts through
  // OnResize.
  work->setGeometry(Layout2->rect());
  Layout2->OnResize = [this] { layoutHosts(); };

  Layout4 = named<QWidget>("Layout4", client);
  Layout4->setFixedHeight(40);
  layout->addWidget(Layout4);
  auto* bottom = row(Layout4);
  Image1 = named<TClickImage>("Image1", Layout4);
  Image1->setFixedSize(kStatusImageWidth, 40);
  Image1->OnClick = [this] { Image1Click(); };
  bottom->addWidget(Image1);
  bottom->addStretch(1);
  // The label is a child of the image, not a neighbour in the row, so it lies on top of it and
  // moves with it. Its geometry is relative to the image, with the same height of 40.
  lab_netstatus = named<QLabel>("lab_netstatus", Image1);
  lab_netstatus->setGeometry(5, 0, kStatusLabelWidth, 40);
  lab_netstatus->setIndent(5);
  QPalette pal = lab_netstatus->palette();
  pal.setColor(QPalette::WindowText, QColor(0xD2, 0x69, 0x1E));  // chocolate
  lab_netstatus->setPalette(pal);
  // QLabel declares no "hint" property, so Qt stores this as a dynamic property; it has to be read
  // back under exactly this name.
  lab_netstatus->setProperty("hint", "0");

  controlbox = named<QTabWidget>("controlbox", Layout2);
  // Hidden explicitly, so showing the window does not bring the console up with it; it needs a
  // show of its own.
  controlbox->hide();
  // The order of these calls fixes the tab indexes, counted from 0: "视图" is 0, "网络" is 2, "组件" is
  // 7 and "编辑框" is 9. The setCurrentIndex(7) below therefore opens "组件"; inserting a tab before it
  // means changing that number too.
  controlbox->addTab(buildViewTab(), "视图");
  controlbox->addTab(buildConsoleTab(), "控制台");
  controlbox->addTab(buildNetTab(), "网络");
  controlbox->addTab(page("TabItem4"), "内核日志");
  controlbox->addTab(buildDataTab(), "数据");
  controlbox->addTab(buildBusinessTab(), "业务");
  controlbox->addTab(buildSourceTab(), "源码");
  controlbox->addTab(buildComponentTab(), "组件");
  controlbox->addTab(buildExcelTab(), "Excel");
  controlbox->addTab(buildEditTab(), "编辑框");
  controlbox->setCurrentIndex(7);

  PopupMenu1 = named<QMenu>("PopupMenu1", this);
  QAction* width = PopupMenu1->addAction("调试器宽度");
  width->setObjectName("MenuItem1");
  connect(width, &QAction::triggered, this, [this] { MenuItem1Click(); });
  // With this policy Qt sends customContextMenuRequested instead of handling the menu itself. The
  // signal gives the point in the coordinates of controlbox while popup wants screen coordinates,
  // hence mapToGlobal.
  controlbox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(controlbox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(controlbox->mapToGlobal(at)); });

  Timer1 = named<QTimer>("Timer1", this);
  // Only the interval of one second is set; the timer is not started here.
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // Has to stay after the tabs are built: it searches for the buttons by name and uses
  // lst_function, TabControl2, the trees and the memos without a null check.
  connectConsoleTabs();
}

// The widgets of this tab are not kept in fields, so code that needs one has to look it up by its
// object name.
QWidget* TForm1::buildViewTab() {
  QWidget* tab = page("TabItem1");
  auto* inner = named<QTabWidget>("TabControl3");
  column(tab)->addWidget(inner);
  QWidget* dom = page("TabItem3");
  inner->addTab(dom, "DOM组件");
  auto* l = column(dom);
  auto* vclinfo = named<QLabel>("vclinfo");
  vclinfo->setFixedHeight(92);
  vclinfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* showAll = named<QCheckBox>("Chk_showallDomList", QString("显示全部DOM列表"), vclinfo);
  QPalette pal = showAll->palette();
  pal.setColor(QPalette::WindowText, Qt::blue);
  showAll->setPalette(pal);
  l->addWidget(vclinfo);
  auto* line = named<QFrame>("Line1");
  line->setFrameShape(QFrame::HLine);
  l->addWidget(line);
  QWidget* layout5 = named<QWidget>("Layout5");
  l->addWidget(layout5, 1);
  auto* split = addSplitter(new TPaneSplitter(Qt::Horizontal, "Splitter5"));
  column(layout5)->addWidget(split);
  auto* list = named<QListWidget>("lst_htmlvcllist");
  split->addWidget(list);
  split->addWidget(memo("m_allDomListInfo"));
  // setPane refers to one of the splitter's two panes, so here and in the other tabs it comes
  // after both addWidget calls.
  split->setPane(list, 257);
  return tab;
}

QWidget* TForm1::buildConsoleTab() {
  QWidget* tab = page("TabItem2");
  lay_consolelog = named<QWidget>("lay_consolelog");
  // Installs an empty layout on the log area; no widget is put into it at this point.
  column(lay_consolelog);
  column(tab)->addWidget(lay_consolelog);
  return tab;
}

QWidget* TForm1::buildNetTab() {
  QWidget* tab = page("netlog");
  auto* rect = named<QFrame>("Rectangle1");
  column(tab)->addWidget(rect);
  auto* split = addSplitter(new TPaneSplitter(Qt::Vertical, "Splitter2"));
  column(rect)->addWidget(split);
  netlist = named<QListView>("netlist");
  // A view does not own its model or its delegate. The model is therefore a child of the form and
  // the delegate a child of the list, and Qt's parent tree frees both.
  FNetLog = new TNetLogModel(this);
  netlist->setModel(FNetLog);
  netlist->setItemDelegate(new TNetLogDelegate(netlist));
  // Lets the view take the size of one row for the others, which keeps a long log quick to lay
  // out. It holds only while the delegate reports the same size for each row.
  netlist->setUniformItemSizes(true);
  netlist->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(netlist, &QListView::clicked, this, [this](const QModelIndex& at) { netListItemClick(at.row()); });
  auto* tabs = named<QTabWidget>("TabControl1");
  netmemopost = memo("netmemopost", 14);
  netmemoback = memo("netmemoback", 14);
  QWidget* post = page("TabItem7");
  column(post)->addWidget(netmemopost);
  QWidget* back = page("TabItem8");
  column(back)->addWidget(netmemoback);
  tabs->addTab(post, "请求");
  tabs->addTab(back, "回复");
  split->addWidget(netlist);
  split->addWidget(tabs);
  split->setPane(tabs, 180);
  return tab;
}

// Two nested splitters: tv_data on the left, and on the right tv_data2 above memo_data. A click in
// the left tree either writes to the memo or, for the "###cash" item, fills tv_data2, whose own
// clicks then write to the same memo.
QWidget* TForm1::buildDataTab() {
  QWidget* tab = page("TabItem5");
  auto* l = column(tab);
  l->addWidget(topBar("Layout8", {mainWindowComponentsButton("but_updateData", "刷新")}));
  auto* rect = named<QFrame>("Rectangle6");
  l->addWidget(rect, 1);
  auto* split = addSplitter(new TPaneSplitter(Qt::Horizontal, "Splitter8"));
  column(rect)->addWidget(split);
  auto* tree = tv_data = named<QTreeWidget>("tv_data");
  QWidget* layout10 = named<QWidget>("Layout10");
  split->addWidget(tree);
  split->addWidget(layout10);
  split->setPane(tree, 200);
  auto* inner = addSplitter(new TPaneSplitter(Qt::Vertical, "Splitter10"));
  column(layout10)->addWidget(inner);
  auto* tree2 = tv_data2 = named<QTreeWidget>("tv_data2");
  inner->addWidget(tree2);
  inner->addWidget(memo_data = memo("memo_data", 0, true));
  inner->setPane(tree2, 150);
  return tab;
}

// The tree shares dataTreeItemClick with tv_data, so its item hints must differ from the ones used
// there; the three business hints lead to memo_business_info instead of memo_data.
QWidget* TForm1::buildBusinessTab() {
  QWidget* tab = page("TabItem6");
  auto* l = column(tab);
  l->addWidget(topBar("Layout9", {mainWindowComponentsButton("SpeedButton4", "会计凭证")}));
  auto* rect = named<QFrame>("Rectangle7");
  l->addWidget(rect, 1);
  auto* split = addSplitter(new TPaneSplitter(Qt::Horizontal, "Splitter9"));
  column(rect)->addWidget(split);
  auto* tree = tv_business = named<QTreeWidget>("tv_business");
  split->addWidget(tree);
  split->addWidget(memo_business_info = memo("memo_business_info", 0, true));
  split->setPane(tree, 200);
  return tab;
}

QWidget* TForm1::buildSourceTab() {
  QWidget* tab = page("tab_htmlsouce");
  auto* tabs = TabControl2 = named<QTabWidget>("TabControl2");
  column(tab)->addWidget(tabs);

  QWidget* html = page("tab_html_html");
  column(html)->addWidget(memo("memo_html", 14));
  tabs->addTab(html, "HTML");

  QWidget* js = page("tab_html_js");
  auto* jsSplit = addSplitter(new TPaneSplitter(Qt::Horizontal, "Splitter3"));
  column(js)->addWidget(jsSplit);
  jsSplit->addWidget(memo("Memo3", 14));
  auto* rect2 = named<QFrame>("Rectangle2");
  jsSplit->addWidget(rect2);
  jsSplit->setPane(rect2, 300);
  QWidget* listBox = named<QWidget>("ListBox1");
  column(rect2)->addWidget(listBox);
  auto* rect3 = named<QFrame>("Rectangle3");
  column(listBox)->addWidget(rect3);
  auto* r3 = column(rect3);
  r3->addWidget(topBar("Layout3", {mainWindowComponentsButton("SpeedButton1", "刷新")}));
  auto* fnSplit = addSplitter(new TPaneSplitter(Qt::Vertical, "Splitter4"));
  r3->addWidget(fnSplit, 1);
  auto* functions = lst_function = named<QListWidget>("lst_function");
  fnSplit->addWidget(functions);
  fnSplit->addWidget(memo_function = memo("memo_function"));
  fnSplit->setPane(functions, 150);
  tabs->addTab(js, "JS");

  tabs->addTab(page("TabItem11"), "CSS");

  QWidget* dom = TabItem12 = page("TabItem12");
  auto* d = column(dom);
  d->addWidget(topBar("Layout6", {mainWindowComponentsButton("SpeedButton3", "刷新")}));
  auto* rect4 = named<QFrame>("Rectangle4");
  // The frame and the splitter of the DOM tab are also kept as plain QWidget pointers, so code
  // using these fields reaches only what QWidget offers.
  Rectangle4 = rect4;
  d->addWidget(rect4, 1);
  auto* domSplit = addSplitter(new TPaneSplitter(Qt::Vertical, "Splitter6"));
  Splitter6 = domSplit;
  column(rect4)->addWidget(domSplit);
  domSplit->addWidget(memo_domTree = memo("memo_domTree"));
  QPlainTextEdit* param = memo_dom_tree_param = memo("memo_dom_tree_param");
  domSplit->addWidget(param);
  domSplit->setPane(param, 150);
  tabs->addTab(dom, "DOM");

  QWidget* code = page("TabItem9");
  memo_code = memo("memo_code", 0, true);
  memo_code->setReadOnly(true);
  column(code)->addWidget(memo_code);
  tabs->addTab(code, "code");
  // Selects "JS", the second tab. This runs before connectConsoleTabs connects currentChanged, so
  // the first selection does not call TabControl2Change.
  tabs->setCurrentIndex(1);
  return tab;
}

QWidget* TForm1::buildComponentTab() {
  QWidget* tab = page("tab_vcl");
  auto* tabs = named<QTabWidget>("TabControl4");
  column(tab)->addWidget(tabs);
  QWidget* current = page("TabItem13");
  column(current)->addWidget(Memo_curVCL = memo("Memo_curVCL"));
  tabs->addTab(current, "当前组件");
  QWidget* all = page("TabItem10");
  auto* l = column(all);
  // Edit1 is assigned inside the braced list. Its elements are evaluated from left to right, so
  // the order written here is also the order in the bar, and the field is set before the handler
  // of SpeedButton7, which reads it, can run.
  l->addWidget(topBar("Layout7", {mainWindowComponentsButton("but_updateAllVcl", "刷新"), Edit1 = named<QLineEdit>("Edit1"),
                                  mainWindowComponentsButton("SpeedButton7", "获取指定Vcl")}));
  auto* rect5 = named<QFrame>("Rectangle5");
  l->addWidget(rect5, 1);
  auto* split = addSplitter(new TPaneSplitter(Qt::Vertical, "Splitter7"));
  column(rect5)->addWidget(split);
  split->addWidget(memo_allvcl_list = memo("memo_allvcl_list"));
  QPlainTextEdit* allvcl = memo_allvcl = memo("memo_allvcl");
  split->addWidget(allvcl);
  split->setPane(allvcl, 150);
  tabs->addTab(all, "所有组件");
  return tab;
}

QWidget* TForm1::buildExcelTab() {
  QWidget* tab = page("TabItem14");
  // The two edits are made ahead of the bar because they need a placeholder and centring first;
  // they stay locals and are reachable by name only.
  auto* rowEdit = named<QLineEdit>("edt_row");
  rowEdit->setPlaceholderText("行");
  rowEdit->setAlignment(Qt::AlignCenter);
  auto* colEdit = named<QLineEdit>("edt_col");
  colEdit->setPlaceholderText("列");
  colEdit->setAlignment(Qt::AlignCenter);
  auto* l = column(tab);
  l->addWidget(topBar("Layout11", {mainWindowComponentsButton("SpeedButton5", "刷新"), rowEdit, colEdit}));
  l->addWidget(memo_excel = memo("memo_excel"), 1);
  return tab;
}

QWidget* TForm1::buildEditTab() {
  QWidget* tab = page("TabItem15");
  auto* l = column(tab);
  l->addWidget(topBar("Layout12", {mainWindowComponentsButton("SpeedButton6", "刷新")}));
  l->addWidget(Memo_edit = memo("Memo_edit"), 1);
  return tab;
}
