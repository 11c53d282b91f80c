#pragma once
// Grids on a fake page host: pages that keep a grid registry and record the script functions
// they run, a command queue that the test drains into the grids as the draw thread does, the
// four pane draw slots, progress rings, the live element tree, and the grid manager with
// its hooks installed.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "page/model/dom_tree.h"
#include "page/model/html_vcls.h"
#include "page/model/list_item.h"
#include "page/model/page_hooks.h"
#include "sheet/grid/excel_manager.h"
#include "sheet/grid/excel_pool.h"
#include "sheet_fixture.h"  // Area

struct TFunction;

// One open page: its grids by element id, and the script functions it defines.
class TGridPage : public TPageModelPage {
 public:
  explicit TGridPage(std::string workName);
  ~TGridPage() override;

  // ---- script functions (a call runs the hook, when set, on the calling thread) ----
  void define(const std::string& name);
  struct TCall {
    std::string name;
    std::vector<std::string> args;
    std::thread::id thread;
    bool operator==(const TCall& o) const { return name == o.name && args == o.args; }
    friend std::ostream& operator<<(std::ostream& out, const TCall& c) {
      out << c.name << "(";
      for (size_t i = 0; i < c.args.size(); ++i) out << (i ? ", " : "") << '"' << c.args[i] << '"';
      return out << ")";
    }
  };
  std::vector<TCall> calls();
  std::vector<std::string> callNames();
  void clearCalls();
  std::function<void(const std::string& name, const std::vector<std::string>& args)> onCall;

  PTFunction getOneFunction(const std::string& name) override;
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override;
  bool getClassStyle(const std::string& className, const std::string& key, std::string& value) override;
  bool haveOneStyleInClass(const std::string& className, const std::string& key) override {
    std::string v;
    return getClassStyle(className, key, v);
  }
  std::map<std::string, std::map<std::string, std::string>> classes;  // class -> key -> value
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
  std::string GetworkName() override { return FWorkName; }

  // ---- the grid registry ----
  std::string ExcelDomID() override;
  void updateExcelDomID(const std::string& id) override;
  void addExcel(const std::string& domID, std::shared_ptr<TPageModelGrid> grid) override;
  std::shared_ptr<TPageModelGrid> getExcelObj(const std::string& domID) override;
  std::shared_ptr<TPageModelGrid> getExcelByDomID(const std::string& domID) override;
  void freeExcelByDomID(const std::string& domID) override;
  void freeAllExcel() override;
  void AddPlusCodeToWeb() override;
  void reaccountTipsForExcel(const std::string& excelDomID) override;

  // The drawn picker: what the pager reads, and the opens asked of it ("kind id").
  TPagePickerCopy drawnPicker;
  std::vector<std::string> pickerOpens;
  TPagePickerCopy pickerCopy() override { return drawnPicker; }
  void NeedDrawDomPicker(bool isNeed, TPickerPaintInfoType ppit, const std::string& domID) override {
    pickerOpens.push_back((isNeed ? "open " : "close ") + std::to_string(int(ppit)) + " " + domID);
  }

  int plusCodeAdded = 0;
  std::vector<std::string> tipsPlaced;

  // ---- the script state and the style handler ----
  std::atomic<bool> scriptRunning{false};
  bool RunInJSEvent() override { return scriptRunning.load(); }
  bool SCMSetDomStyle(const std::string& domID, const std::string& key, const std::string& value,
                      std::string& accountDomID) override;
  std::vector<std::string> styleSets();  // "id key=value", in order

 private:
  const std::string FWorkName;
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TFunction>> FFunctions;
  std::vector<TCall> FCalls;
  std::vector<std::string> FStyleSets;
  std::string FIds;
  std::map<std::string, std::shared_ptr<TPageModelGrid>> FGrids;
};

// A command as the queue holds it.
struct TQueued {
  TSytleChangeLink command;
  std::string logText;  // of the by-id form
};

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A page made current (the main one when none is open yet).
  std::shared_ptr<TGridPage> openPage(const std::string& workName);
  // A live element under parent (the root when empty), shown w x h.
  TDom* element(const std::string& id, const std::string& label = "excel", const std::string& parent = "",
                float w = 400, float h = 300);
  // Binds the element of the current page and answers its grid.
  std::shared_ptr<TExcel> bind(const std::string& domID, float w = 400, float h = 300);
  std::shared_ptr<TExcel> gridOf(const std::string& domID, const std::string& workName = "");
  // A fresh grid "g1" of rows x cols on the current page (the main one when none is open),
  // its snapshot built, accounted once, the queue emptied.
  std::shared_ptr<TExcel> sizedGrid(int32_t rows, int32_t cols);

  // ---- the queue ----
  std::vector<TQueued> queued();
  std::vector<TSytleChangeLink> takeQueued();
  // Applies the queued grid commands as the draw thread does; answers the highest level.
  int32_t drain();
  // One draw cycle of the grids: start, commands, accounting, the draw's snapshot rebuild,
  // after-layout.
  int32_t cycle();
  // The cells queued in a pane's draw slot, as "row,col".
  std::vector<std::string> slotCells(int32_t slot);

  // ---- queued page calls (callJavaScript): run in order on the calling thread ----
  int32_t runJsEvents();
  // ---- the edit overlay, the picker, the file dialog, storage and toasts (fakes) ----
  // Each call of an overlay, picker or dialog entry, as a line.
  std::vector<std::string> hookCalls();
  void clearHookCalls();
  void noteHook(const std::string& line);
  // The region the pointer went down on (registered, then pressed).
  void pressOn(const THtmlVcl& region);
  static THtmlVcl regionOf(const std::string& id, const std::string& domID, THtmlVclClassify kind);
  // ---- display lists behind findList, built by the test ----
  struct TListRow {
    int32_t id = 0;
    std::string text, code;
    int32_t child_count = 0, parent_id = 0;
    std::string data;
  };
  TListItemInfoList* addList(const std::string& key, const std::vector<TListRow>& rows);
  // A data table on the grid: header rows and one column per field (datatype, format,
  // only-leaf, text-combobox, dimension icons), published as a command publishes it.
  struct TColumn {
    std::string field;
    TInputDataType datatype = dt_text;
    std::string dataformat;
    bool onlySelectLeaf = false, textUseCombobox = false;
    std::string dim_ico;
  };
  void makeLayui(TExcel& grid, int32_t headerRows, const std::vector<TColumn>& columns);
  bool pickerOpen = false;
  std::string pickerVcl;
  int32_t editingRow = 0, editingCol = 0;
  std::string dialogAnswer;  // "" cancels
  std::map<std::string, std::string> storage;
  std::vector<std::string> toasts;

  std::shared_ptr<TGridPage> current;
  std::vector<std::shared_ptr<TGridPage>> pages;  // child pages last
  std::mutex queueLock;
  std::vector<TQueued> queue;
  std::vector<std::string> progress;  // "start <id> <dom>", "text <id> <text>", "end <id>"
  uint64_t nextProgressId = 100;
  TAffectedCellList slots[17];
  std::vector<std::function<void()>> jsEvents;  // under queueLock
  std::mutex hookLock;
  std::vector<std::string> hookLines;  // under hookLock
  std::map<std::string, std::unique_ptr<TListItemInfoList>> lists;
  std::vector<std::unique_ptr<TListItemInfo>> listItems;
};

