#pragma once
// TPiker: the one drop-down picker that no page owns. It shows a display list of the list
// manager in a box over the current page for a data-table grid column (po_excel), an input
// bound to such a column (po_input) or a page's right-click menu (po_rightPopMenu): which
// list, the query typed so far, the shown rows, the box geometry, the scroll position and
// the keyboard highlight; it paints the box into draw slot 13 and answers clicks in it.
//
// Threads: the draw thread (commands, filtering, painting), the main thread (clicks, hide)
// and the voucher worker use it at once, so every operation takes FLock (recursive). Lock
// order: FLock, then the style-change queue's lock, then the display-list lock. FLock is
// never held while a page function runs, while a grid is called or while anything waits for
// another thread: those calls are collected under the lock and made after it is released.
// The fields below are guarded by FLock; tests read them directly between calls.
//
// One instance: initPicker() before the host starts its threads, finalizePicker() after
// they stopped (the host does both).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "page/engine/engine_hooks.h"
#include "page/engine/list_manager.h"
#include "page/model/common_enum.h"
#include "page/model/geometry.h"
#include "page/model/html_vcl.h"

class QImage;
class QPainter;
class TPageModelGrid;
struct TPickerDrawInput;

enum TPickerStyle : uint8_t { ps_none, ps_combobox, ps_ico, ps_datetime };

class TPiker {
 public:
  // What the host provides; tests install fakes. Empty members do nothing.
  struct THooks {
    std::function<void(TStyleAccountStatus status)> addAccountStatus;  // THtml.FAccountStatus |= bit
    std::function<uint32_t()> accountStatus;                           // THtml.FAccountStatus
  };

  TPiker();
  TPiker(const TPiker&) = delete;
  TPiker& operator=(const TPiker&) = delete;

  THooks FHooks;  // set before use

  // ---- opening and closing ----
  // Queues scm_layuiEnableCombobox (DomID, VclID, int32[0] column); any thread.
  void layuiEnableComboboxInUser(const std::string& domID, const std::string& vclID, int32_t layuiCellCol);
  void layuiEnableComboboxInLink(const std::string& domID, const std::string& vclID, int32_t layuiCellCol,
                                 TPickerOwen PickerOwen, const std::string& listkey, int32_t x, int32_t y);
  void hide();
  void checkNeedHideThenHide(const THtmlVcl& vcl);
  // Open and showing that list (case ignored). Takes only a leaf lock, so a list writer may
  // ask while it holds the display-list lock.
  bool holdsList(const std::string& listkey);

  // ---- filtering, geometry, scrolling, keyboard ----
  void AccountShowLitInLink(const std::string& querytext);
  void accountPickerBox();
  void accountShowRows();
  // ec null: queue scm_pickerScroll; else apply the command (bool[0] absolute at float[0],
  // otherwise int32[0] as a wheel delta).
  void VScroller(int32_t WheelDelta, const TSytleChangeLink* ec);
  void itemMoveToNextInLink();
  void itemMoveToPriveInLink();
  bool getShowIndexValue(int32_t& id, std::string& text);

  // The two filters over the list's items into show and FShowIndex; the query as given
  // (lower-cased by the caller), empty for the tree view. Display-list lock held by the caller.
  void filterByAncestorIndex(TListItemInfoList& list, const std::string& query);
  void filterByScan(TListItemInfoList& list, const std::string& query);

  // ---- painting (draw thread) ----
  void draw(QImage* mainbmp, QPainter* canvas);

  // ---- clicks ----
  void clickDom(const THtmlVcl& vcl);
  void itemClick(const THtmlVcl& vcl);
  void itemExcepand(const THtmlVcl& vcl);
  bool tryBlockNonLeafClick(const THtmlVcl& vcl, bool onlyLeaf);
  std::string getVclListKey(const THtmlVcl& vcl);
  bool vclItemHasChild(const THtmlVcl& vcl);
  void comboboxIcoClick(const THtmlVcl& vcl);

  // ---- state, under FLock ----
  TPickerOwen FPickerOwen = po_none;
  TPickerStyle FPickerStyle = ps_none;
  int32_t FShowIndex = -1;
  std::string FDomId, FVclID;
  int32_t FMouseX = 0, FMouseY = 0;
  bool FNotInitScrollerY = false;
  int32_t FKeepScrollAnchorId = 0;
  float FKeepScrollOffsetInView = 0;
  bool needScroller = false;
  float scrollerY = 0;
  int32_t Maxheight = 0;
  float pickerWidth = 0, pickerHeight = 0, pickerLeft = 0, pickerTop = 0;
  float scrollerDivHeight = 0, scrollerDivTop = 0;
  int32_t itemRowCount = 0, itemColCount = 0, beginShowRow = 0, endShowRow = 0;
  float beginShowTop = 0, endShowBottom = 0;
  int32_t itemRowHeight = 0;
  std::string item_format;
  std::string FListKey;
  int32_t FLayuiCellCol = 0;
  bool FOnlySelectLeaf = false;
  std::string FQuery_field, FQuery_Value;
  std::vector<TQueryListItemField> FQFieldArray;
  std::string FPicker_tree_code_style;
  bool FShowing = false;
  TRectF FRect, FRect2;

  std::recursive_mutex FLock;

 private:
  // A region of the grid cell that opened the picker, fetched outside FLock.
  struct TCellRegion {
    bool found = false;
    TDomStyleArea area;
  };
  void accountPickerBox(const TCellRegion& cell);
  void AccountShowLitInLink(const std::string& querytext, const TCellRegion& cell);
  TCellRegion fetchCellRegion();
  void runFilter(TListItemInfoList& list, const std::string& query);
  void setOpenKey(const std::string& key);
  int32_t shownRowCount();
  void addStatus(TStyleAccountStatus status);
  void drawPicker(TPickerDrawInput& in, QImage* mainbmp, QPainter* canvas);

  std::mutex FOpenKeyLock;  // leaf: guards FOpenKey
  std::string FOpenKey;     // lower-cased FListKey while open, else empty
};

// The one picker; null before initPicker and after finalizePicker.
TPiker* Picker();
void initPicker();
void finalizePicker();
// The engine's picker entries and the picker's host hooks (the host, around its threads).
void installPickerHooks();
void resetPickerHooks();

// True when the shared picker holds the list, or when the current page's own drawn
// combobox picker shows it. An empty key gives false.
bool isListShownInPicker(const std::string& listkey);
// The text after the first tag + "-" up to the next "|"; empty when the tag is missing.
std::string pickTaggedValue(const std::string& text, const std::string& tag);
// A page function on the current page; nothing without a page or function. Call with no
// lock of the picker held.
void pickerCallPageFunction(const std::string& name, const std::vector<std::string>& args);
bool pickerPageHasFunction(const std::string& name);
