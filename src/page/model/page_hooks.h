#pragma once
// What the page model asks of later subsystems, installed by them (fakes in tests):
// the page host, the open pages of the page engine and the data cache.
//
// Install the hooks before any thread uses the page model and reset them only after
// those threads have stopped: the hooks are read without a lock.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "page/model/record_pools.h"

struct TDom;
struct TListItemInfoList;

// One open page, as the page engine exposes it to the page model.
class TPageModelPage {
 public:
  virtual ~TPageModelPage() = default;
  // The value of `key` in the page's style class `className`; false when the class
  // or the key is missing.
  virtual bool getClassStyle(const std::string& className, const std::string& key, std::string& value) = 0;
  virtual bool haveOneStyleInClass(const std::string& className, const std::string& styleName) = 0;
  virtual PTFunction getOneFunction(const std::string& name) = 0;
  virtual void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) = 0;
  virtual bool hasJsData() = 0;      // the page's data object exists
  virtual bool hasJsDataRoot() = 0;  // ... and has its root

  // ---- what the layout and the element values read and write ----
  std::string Ffilename;  // the page's file name
  virtual std::string GetworkName() { return {}; }
  // A framed child pop box of its own outer size, placed on the surface by its alignment;
  // the root's layout writes the box's top-left corner.
  bool FIsChildPopBoxHtml = false;
  float FChildPopBoxWidth = 0, FChildPopBoxHeight = 0;
  TDomLayout FChildPopBoxAlign = dl_center;
  float FChildPopBoxLeft = 0, FChildPopBoxTop = 0;
  // Places a shown tip ("bubble") next to its target, or hides it (draw thread).
  virtual void accountTipPlace(TDom* bubble) { (void)bubble; }
};

struct TPageModelHooks {
  // ---- the page host ----
  std::function<bool()> hostExists;
  std::function<TPageModelPage*()> CurHtml;      // the top child page, else the main page; null for none
  std::function<TPageModelPage*()> CurMainHtml;  // the main page; null for none
  std::function<float()> surfaceWidth;           // the drawing surface; 0 while there is none
  std::function<float()> surfaceHeight;
  std::function<void(TFunctionSystemName id, std::vector<std::string> param, TJsEventCallback callback,
                     int32_t aliveTime)>
      addOneJsEvent;
  // ---- the data cache ----
  std::function<void(std::string& text)> replaceConfigPlaceholders;

  // ---- the grids, for the layout ----
  // The current page's current grid (curExcel) reads its style keys (parseExcelStyleCode);
  // false when there is no grid.
  std::function<bool()> curExcelParseStyleCode;

  // ---- the display lists (the list-item manager) ----
  // By lower-case list key; null for none.
  std::function<TListItemInfoList*(const std::string& listkey)> findList;
  // Both change check marks in the list and return the checked ids, comma-separated.
  std::function<std::string(const std::string& listkey, int32_t id)> listItemCheckByID;
  std::function<std::string(const std::string& listkey, bool checkAll)> listItemCheckAll;
};

// Conveniences over the layout's hooks: false, null or "" where a hook is missing.
bool pageGridParseCurExcelStyle();
TListItemInfoList* listManagerFindList(const std::string& listkey);
std::string listManagerCheckByID(const std::string& listkey, int32_t id);
std::string listManagerCheckAll(const std::string& listkey, bool checkAll);

extern TPageModelHooks g_pageModelHooks;
void ResetPageModelHooks();

// Conveniences over the hooks: false, null or 0 where a hook is missing.
bool pageHostExists();
TPageModelPage* pageHostCurHtml();
TPageModelPage* pageHostCurMainHtml();
float pageSurfaceWidth();
float pageSurfaceHeight();
