#pragma once
// The opening-balance draft on the real engine and views with a recording page, a fake
// data-table grid, page storage in a map and a recording server for the draft's two calls.
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "balance/begin_draft.h"
#include "cache/views/book_fixture.h"
#include "page/model/html_vcl.h"
#include "page/model/page_hooks.h"

using json = nlohmann::ordered_json;

// Page events as "Name(arg,arg)", in order.
class TDraftEvents {
 public:
  void add(const std::string& e) {
    std::lock_guard g(FLock);
    FList.push_back(e);
  }
  std::vector<std::string> list() {
    std::lock_guard g(FLock);
    return FList;
  }
  void clear() {
    std::lock_guard g(FLock);
    FList.clear();
  }
  std::vector<std::string> named(const std::string& name);

 private:
  std::mutex FLock;
  std::vector<std::string> FList;
};

class TDraftPage : public TPageModelPage {
 public:
  explicit TDraftPage(TDraftEvents& events) : FEvents(events) {}
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  PTFunction getOneFunction(const std::string& name) override;
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override;
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
  std::string GetworkName() override {
    std::lock_guard g(FLock);
    return work;
  }
  void setWork(const std::string& w) {
    std::lock_guard g(FLock);
    work = w;
  }
  std::shared_ptr<TPageModelGrid> getExcelByDomID(const std::string& id) override {
    return id == "excel" ? popupGrid : nullptr;
  }
  std::shared_ptr<TPageModelGrid> popupGrid;
  // Script values set on the page, as "set name=value" events.
  void setJsValue(const std::string& fn, const std::string& name, const std::string& value) override {
    FEvents.add("set " + fn + name + "=" + value);
  }

 private:
  TDraftEvents& FEvents;
  std::mutex FLock;
  std::string work = "ac_blanace";
  std::map<std::string, std::unique_ptr<TFunction>> FFunctions;
};

// A data-table grid: one header row, the shown rows are the data rows (unless set apart).
class TDraftGrid : public TPageModelGrid {
 public:
  bool vclInBoundBox(float, float) override { return true; }
  THtmlVcl getVclByXY(float, float) override { return {}; }
  THtmlVcl getHtmlVcl(const std::string&) override { return {}; }
  void vclMouseMoveChange(const std::string&, TDomMouseOverStaus) override {}
  void setSelectArea(int32_t, int32_t, int32_t, int32_t, const std::string&) override {}
  int32_t Cols() override { return int32_t(fields.size()); }
  int32_t Rows() override { return int32_t(data.size()) + 1; }
  std::string FDictKey() override { return "ac_blanace|excel"; }
  std::string excelDomID() override { return "excel"; }
  bool RowIndexInSelectArea(int32_t) override { return false; }
  bool ColIndexInSelectArea(int32_t) override { return false; }
  void userScrollExcelByPx(int32_t, int32_t) override {}
  bool GetisLayuiTale() override { return true; }
  int32_t getLayuiHeaderRowCount() override { return 1; }
  std::string getLayuiColFieldByCol(int32_t col) override {
    return col >= 1 && size_t(col) <= fields.size() ? fields[size_t(col - 1)] : std::string();
  }
  void SetExcelColComboboxList(const std::string& list, const std::string& field, int32_t) override;
  void SetExcelColComboboxList(const std::string& list, int32_t col, int32_t) override;
  int32_t getLayuiDataListCount() override;
  bool getLayuiJsonFromDataListRow(int32_t index, nlohmann::ordered_json& row) override;
  void setLayuiJsonFromDataListRow(int32_t index, const nlohmann::ordered_json& row) override;
  void appendLayuiDataRow(const nlohmann::ordered_json& row) override;
  bool getLayuiJsonFromShowListRow(int32_t index, nlohmann::ordered_json& row) override;
  int32_t excelRowIndexToLayuiDataIndex(int32_t aRow) override;
  int32_t excelRowIndexToLayuiShowIndex(int32_t aRow) override { return aRow - 2; }
  void LayuiShowDataListSetToCellInfo(int32_t arow, bool rebuild) override;

  std::mutex lock;
  std::vector<json> data;
  std::vector<int32_t> shown;  // data indexes shown; empty: every data row
  std::vector<std::string> fields{"code", "title", "d2", "d3", "e2", "e3", "d4", "f2", "f3"};
  std::vector<std::string> bound;  // "field=list" / "col N=list"
  int32_t refreshes = 0;
};

// The draft's server calls, answered by the test.
class TDraftServer {
 public:
  struct TCall {
    std::string name, data;
    std::function<void(const std::string&)> success, error;
  };
  TBeginDraftServer seam();
  std::vector<TCall> calls() {
    std::lock_guard g(FLock);
    return FCalls;
  }
  TCall call(size_t i) {
    std::lock_guard g(FLock);
    return FCalls.at(i);
  }
  size_t count() {
    std::lock_guard g(FLock);
    return FCalls.size();
  }
  void reset() {
    std::lock_guard g(FLock);
    FCalls.clear();
    accept = true;
  }
  std::atomic<bool> accept{true};

 private:
  std::mutex FLock;
  std::vector<TCall> FCalls;
};

class DraftTest : public ViewsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // voucherBook's chart with types, customers, suppliers, departments with persons,
  // group 7 items, a card account and opening balances.
  void balanceBook();
  // The grid's data rows, one per cached account in cache order, with id, code and parent.
  void gridFromChart();
  // Load, the money answer from the cache's worker, then the auxiliary lines (when given).
  void loadWith(const std::string& auxLines);
  int32_t rowOf(int32_t id);  // data index of the account's row
  std::string cell(int32_t id, const char* key);
  const TBeginDraftMoney* money(int32_t id);
  std::string storage(const std::string& key);
  // The open book's begin date and work period, as "2024-05-01_2024_5".
  void bookDates(const std::string& date);

  TDraftEvents events;
  std::shared_ptr<TDraftPage> page;
  std::shared_ptr<TDraftGrid> grid;
  TDraftServer draftServer;
  std::mutex storageLock;
  std::map<std::string, std::string> store;
  std::unique_ptr<TAcBeginDraft> draft;
  bool hostExists = true;
};
