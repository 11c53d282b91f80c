#pragma once
// The shared picker without a host: the list manager, the element tree, the hit regions and
// draw slots, a fake grid and a fake page behind the page-model hooks, the posted commands
// and the log lines.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page/host/input/picker.h"
#include "page/model/dom.h"
#include "page/model/page_hooks.h"
#include "support/quiet_grid.h"

struct TFunction;

// One data-table grid: its columns, its cell regions and the calls the picker made.
class TFakePickerGrid : public TQuietGrid {
 public:
  TFakePickerGrid() : TQuietGrid("grid1") {}
  THtmlVcl getHtmlVcl(const std::string& id) override;
  int32_t Cols() override { return 5; }
  int32_t Rows() override { return 20; }
  std::string FDictKey() override { return "|grid1"; }
  bool GetisLayuiTale() override { return layui; }
  bool getlayuiCell(int32_t col, TLayuiCell& cell) override;
  std::string treeCodeFormat() override { return "42"; }
  std::string getLayuiColComboboxButtonIcoStyle(int32_t col) override;
  int32_t getLayuiHeaderRowCount() override { return headerRows; }
  int32_t Getrow() override { return row; }
  int32_t Getcol() override { return col; }
  void setCellValue(int32_t r, int32_t c, const std::string& value) override;
  void TopToolIcoButtonClick(const std::string& itemVclID, const std::string& toolVclID) override;

  std::vector<std::string> calls();

  bool layui = true;
  int32_t headerRows = 1, row = 0, col = 0;
  std::map<int32_t, TLayuiCell> columns;
  std::string icoStyle;
  // Cell regions by id ("grid1_cell_3_2"), kind hvc_excel_cell, at (100, 100) 120 x 30.
  std::vector<std::string> cellRegions;

 private:
  std::mutex FLock;
  std::vector<std::string> FCalls;
};

// A page with functions by name; calls recorded as "name(a,b)".
class TFakePickerPage : public TPageModelPage {
 public:
  ~TFakePickerPage() override;
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  PTFunction getOneFunction(const std::string& name) override;
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override;
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }

  void addFunction(const std::string& name);
  std::vector<std::string> calls();
  void clear();

 private:
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TFunction>> FFunctions;
  std::vector<std::string> FCalls;
};

class PickerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  TPiker& picker() { return *Picker(); }
  PTDom addDom(const std::string& id, const std::string& tag);
  // A display list from a JSON array text.
  PTListItemInfoList makeList(const std::string& key, const std::string& json, const std::string& queryField = "");
  // The ids of the shown items, in display order.
  std::vector<int32_t> shownIds(const std::string& key);
  // The region of an item as the painter registers it: JSON and id.
  THtmlVcl itemRegion(const std::string& domID, const std::string& key, int32_t id,
                      THtmlVclClassify kind = hvc_list_item);
  // Opens the grid picker on grid1's cell (3, 2) for column 2 bound to the list.
  void openGridPicker(const std::string& listKey, bool onlySelectLeaf, const std::string& queryField = "");
  std::vector<TSytleChangeLink> posted();
  void clearPosted();
  std::vector<std::string> logOn(const std::string& channel);
  void clearLog();

  TFakePickerGrid FGrid;
  bool FHasGrid = true;
  std::shared_ptr<TFakePickerPage> FPage = std::make_shared<TFakePickerPage>();
  uint32_t FStatus = 0;
  int32_t FLoseFocus = 0;

 private:
  std::mutex FLock;
  std::vector<TSytleChangeLink> FPosted;
  std::vector<std::pair<std::string, std::string>> FLog;
};

// A tree of about n items under the code rule "42": top codes "1000".., then two digits per
// level, three levels; names from a small set of Chinese words; every third branch expanded.
std::string generatedTreeJson(int32_t n);
