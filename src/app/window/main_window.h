#pragma once
// The main window TForm1: its creation is the start-up of the whole client and its
// destruction the shut-down, in a fixed order that lets every worker see the closing flag
// before what it uses is freed. It owns the network status label, the developer console
// panel beside the drawing surface `work`, and the console's network log. Every member runs
// on the main thread; the socket client and the named-call layer queue their calls here.
#include <QMainWindow>
#include <QPointF>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/window/main_window_services.h"

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QScrollBar;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TConsoleSources;
class TDomInspectStyleView;
class TClickImage;
class TConsoleDragHandle;
class TConsoleLogView;
class TLayout2;
class TNetLogModel;
class TPaneSplitter;
class TVekThreadManager;
class TWorkSurface;
struct TAjaxMessage;
struct TCashDataNode;
struct TDomInspectStyleRow;
struct THtmlVcl;
struct TStyleEditMaps;
class TJsValue;
struct TJsValueUnit;
using PTJsValueUnit = TJsValueUnit*;

// The workspace folder with a trailing "/": created with its "data/" and "log/" folders, and
// "先读我.txt" written when the folder is new. Empty when the folder or its "data/" cannot
// be made.
std::string getWorkspacePath();

// Tells the page's drawing whether the developer console is open (main thread; the draw
// thread reads it for the inspector highlight).
void publishConsoleShowing(bool show);

class TForm1 : public QMainWindow {
 public:
  static constexpr const char* kCaption = "青禾簿    [版本号1.0.0.33]";
  static constexpr int kDesignWidth = 870;
  static constexpr int kDesignHeight = 536;

  explicit TForm1(TMainWindowServices services, QWidget* parent = nullptr);
  ~TForm1() override;  // FormDestroy

  // FormCreate, then (when it succeeded) the first-show work and the maximise. False when
  // start-up failed: the message was shown and the program is to end without its loop.
  bool StartUp();
  // True when a close was asked for while start-up was still running.
  bool CloseRequestedDuringStartUp() const { return FCloseRequested; }

  // ---- start-up and shut-down ----
  bool FormCreate();
  void FormShow();
  void FormDestroy();
  void FormResize();
  void Timer1Timer();
  // True when the key was consumed (F12).
  bool FormKeyDown(int key);
  void onServerConnected();
  void onServerDisconnected();
  void HtmlCodeIsReady(const std::string& url, const std::string& code, bool isuselocal);
  void htmlConsoleLog(const std::string& text, uint32_t textColor);

  // ---- layout and console panel ----
  void ensureHostLayouts();
  void applyConsoleLayout();
  void fitWorkSurface();
  void updateCanvasHScroll();
  void attachConsoleView();
  void restoreSplitSizes();
  void collectSplitSizes();
  void updateConsoleActive();
  void toggleConsole();
  void canvasHScrollChange(int value);
  void consoleSplitterMouseDown(Qt::MouseButton button);
  void consoleSplitterMouseMove(Qt::MouseButtons buttons, QPointF globalPos);
  void consoleSplitterMouseUp();
  void controlboxChange();
  void Splitter1MouseMove();
  void Image1Click();
  void MenuItem1Click();

  // ---- network log ----
  void netRequestPosted(const TAjaxMessage& message);
  void netReplyReceived(const TAjaxMessage& message);
  void netListItemClick(int row);

  // ---- console tabs: page code, script functions, hit regions ----
  void showVclChanged(const std::string& overID, const std::string& downID, const std::string& upID, float x,
                      float y);
  void SpeedButton1Click();  // "刷新" of "JS"
  void lst_functionClick();
  void but_updateAllVclClick();
  void memo_allvcl_listClick();
  void SpeedButton7Click();  // "获取指定Vcl"
  void SpeedButton5Click();  // "刷新" of "Excel"
  void SpeedButton6Click();  // "刷新" of "编辑框"

  // ---- DOM tree tab and the style inspector ----
  void ensureDomInspector();
  void rebuildDomTree();
  void requestRepaint();
  void TabControl2Change();
  void SpeedButton3Click();  // "刷新" of "DOM"
  void domTreeChange();
  void domTreeItemMouseEnter(QTreeWidgetItem* item);
  void domTreeItemMouseLeave(QTreeWidgetItem* item);
  void memo_domTreeClick();
  void rebuildInspectorRows();
  void refreshInspectorIfChanged();
  void inspectorCommit(const std::string& ADomID, const std::string& AClassName, const std::string& AKey,
                       const std::string& AValue);
  void inspectorDelete(const TDomInspectStyleRow& row);
  void ensureStyleEditMaps();

  // ---- data, business and cache tabs ----
  void but_updateDataClick();
  void SpeedButton4Click();  // "会计凭证"
  void dataTreeItemClick(QTreeWidgetItem* item);
  void buildCacheTree();
  void cacheTreeItemClick(QTreeWidgetItem* item);
  void showCashDataNode(const TCashDataNode& row);

  // Item data of the console's trees: the tag, and the "###" selector (the element id in the
  // DOM tree).
  static constexpr int kTagRole = Qt::UserRole;
  static constexpr int kHintRole = Qt::UserRole + 1;
  static constexpr uint32_t kDomHiddenColor = 0xFF9A9A9A;
  static constexpr uint32_t kDomHoverColor = 0x66E3F2FD;
  QTreeWidget* domTreeView() const { return FDomTreeView; }
  TDomInspectStyleView* domInspectStyleView() const { return FDomInspectStyleView; }
  const TStyleEditMaps* styleEditMaps() const { return FStyleEditMaps.get(); }

  bool iscanRunSelf = false;
  std::string FVcl_Click_ID;

  TConsoleLogView* consoleView() const { return FConsoleView; }
  TWorkSurface* workSurface() const { return work; }
  QTimer* timer() const { return Timer1; }
  TNetLogModel* netLogModel() const { return FNetLog; }
  // The texts endpoint discovery showed on the status label, in order.
  const std::vector<std::string>& startupStatusTexts() const { return FStartupTexts; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class TKeyFilter;

  void buildComponents();
  QWidget* buildViewTab();
  QWidget* buildConsoleTab();
  QWidget* buildNetTab();
  QWidget* buildDataTab();
  QWidget* buildBusinessTab();
  QWidget* buildSourceTab();
  QWidget* buildComponentTab();
  QWidget* buildExcelTab();
  QWidget* buildEditTab();
  TPaneSplitter* addSplitter(TPaneSplitter* splitter);

  bool discoverEndpoint();
  void showStatus(const std::string& text, const std::string& hint, uint32_t color);
  void setStatusText(const std::string& text);
  void layoutHosts();
  int consoleUpperBound() const;
  bool consoleShown() const;
  void saveSettings();
  void createPageHostOrStandIns();

  TMainWindowServices FServices;
  bool isNotfirstRunEvent = false;
  bool FReConnent = false;
  bool FStarting = false;
  bool FCloseRequested = false;
  bool FDestroyed = false;

  // What start-up made, so that shut-down frees only that.
  bool FPageHostCreated = false;
  TVekThreadManager* FOwnThreadManager = nullptr;
  bool FHtmlPoolCreated = false;
  bool FExcelPoolCreated = false;
  bool FWebFileInfoCreated = false;
  bool FWinClientCreated = false;

  // Components of the window.
  TLayout2* Layout2 = nullptr;
  QWidget* Layout4 = nullptr;
  TClickImage* Image1 = nullptr;
  QLabel* lab_netstatus = nullptr;
  TWorkSurface* work = nullptr;
  QTabWidget* controlbox = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QTimer* Timer1 = nullptr;
  QWidget* lay_consolelog = nullptr;
  QListView* netlist = nullptr;
  QPlainTextEdit* netmemopost = nullptr;
  QPlainTextEdit* netmemoback = nullptr;
  QPlainTextEdit* memo_code = nullptr;
  std::vector<TPaneSplitter*> FSplitters;

  // Hosts of the drawing surface and of the console.
  QWidget* FCanvasHost = nullptr;
  QScrollBar* FCanvasHScroll = nullptr;
  QWidget* FConsoleHost = nullptr;
  TConsoleDragHandle* FConsoleSplitter = nullptr;
  bool FConsoleDragging = false;
  TConsoleLogView* FConsoleView = nullptr;

  TNetLogModel* FNetLog = nullptr;
  TKeyFilter* FKeyFilter = nullptr;
  std::vector<std::string> FStartupTexts;

  // ---- the console's tabs: what they show and read ----
  void connectConsoleTabs();
  void showDataNode(TJsValue* store, PTJsValueUnit root, const std::string& path);
  void undoDomHover();
  std::shared_ptr<TConsoleSources> FSources;
  QListWidget* lst_function = nullptr;
  QPlainTextEdit* memo_function = nullptr;
  QPlainTextEdit* Memo_curVCL = nullptr;
  QPlainTextEdit* memo_allvcl_list = nullptr;
  QPlainTextEdit* memo_allvcl = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPlainTextEdit* memo_excel = nullptr;
  QPlainTextEdit* Memo_edit = nullptr;
  QTabWidget* TabControl2 = nullptr;
  QWidget* TabItem12 = nullptr;
  QWidget* Rectangle4 = nullptr;
  QWidget* Splitter6 = nullptr;
  QPlainTextEdit* memo_domTree = nullptr;
  QPlainTextEdit* memo_dom_tree_param = nullptr;
  QTreeWidget* tv_data = nullptr;
  QTreeWidget* tv_data2 = nullptr;
  QPlainTextEdit* memo_data = nullptr;
  QTreeWidget* tv_business = nullptr;
  QPlainTextEdit* memo_business_info = nullptr;
  std::vector<THtmlVcl> FVclArray;
  QWidget* FDomTreeHost = nullptr;
  QTreeWidget* FDomTreeView = nullptr;
  QSplitter* FDomTreeSplitter = nullptr;
  TDomInspectStyleView* FDomInspectStyleView = nullptr;
  std::string FDomSelectedHint;
  QTreeWidgetItem* FDomHoverItem = nullptr;
  QTreeWidgetItem* FDomPointerItem = nullptr;  // the item the pointer is over
  QVariant FDomHoverOldBackground, FDomHoverOldForeground;
  int32_t FDomInspectSeenGen = 0;
  std::unique_ptr<TStyleEditMaps> FStyleEditMaps;  // FStyleDels and FStyleRevives
};
