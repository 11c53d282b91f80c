#pragma once
// The voucher worker on the voucher book, unstarted (the test runs it), with recording fakes
// of the voucher page, its entry-line grid, the edit overlay, the picker, page storage and
// toasts. Element reads use the real published tree: the fake page publishes the voucher
// page's elements and applies posted input values to the snapshot, as a page echoes them.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "book_test_fixture.h"
#include "page/model/html_vcl.h"
#include "page/model/page_hooks.h"
#include "support/quiet_grid.h"
#include "voucher/document_thread.h"

// Every recorded effect, in the order the page would see it.
class TVoucherEvents {
 public:
  void add(const std::string& event) {
    std::lock_guard<std::mutex> g(FLock);
    FEvents.push_back(event);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(FLock);
    std::vector<std::string> out;
    out.swap(FEvents);
    return out;
  }
  std::vector<std::string> peek() {
    std::lock_guard<std::mutex> g(FLock);
    return FEvents;
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FEvents;
};

// The voucher page: "text id=value", "input id=value", "style id key=value", "call name(a,b)".
class TVoucherPage : public TPageModelPage {
 public:
  explicit TVoucherPage(TVoucherEvents& events);
  ~TVoucherPage() override;
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  PTFunction getOneFunction(const std::string& name) override;
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override;
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
  std::string pageFileName() override;
  void setHtmlText(const std::string& domID, const std::string& value) override;
  void setInputValue(const std::string& domID, const std::string& value, TSytleChangeLinkMode mode) override;
  void setDomStyle(const std::string& domID, const std::string& key, const std::string& value) override;
  // The voucher page's markup holds every element the fixture publishes.
  bool haveLabelIDInSourceCode(const std::string& id) override;

  std::atomic<int> throwOnText{0};  // the next n setHtmlText calls raise
  std::mutex FLock;
  std::string fileName = "document.html";

 private:
  TVoucherEvents& FEvents;
  std::map<std::string, std::unique_ptr<TFunction>> FFunctions;
};

// The entry-line grid in data-table mode: one header row, columns d_memo, d_code, d_money_j,
// d_money_d, twelve rows; "grid …" events.
class TVoucherGrid : public TQuietGrid {
 public:
  explicit TVoucherGrid(TVoucherEvents& events) : TQuietGrid("document_table"), FEvents(events) {}
  bool GetisLayuiTale() override { return true; }
  int32_t getLayuiHeaderRowCount() override { return 1; }
  int32_t Cols() override { return 4; }
  int32_t Rows() override { return rowCount.load(); }
  int32_t getLayuiSetRowCount() override { return 11; }
  int32_t layuiFieldNameCol(const std::string& field) override;
  void setCellValue(int32_t row, int32_t col, const std::string& text) override;
  void setSelectArea(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::string& tag) override;
  void clearAreaVaue(int32_t top, int32_t left, int32_t bottom, int32_t right) override;
  void clearAllCellUserDimIco() override { FEvents.add("grid clearIcons"); }
  void clearLayuiTable(int32_t rows) override { FEvents.add("grid clearTable " + std::to_string(rows)); }
  void setLayuiDataAreaCanEdit(bool canEdit) override { FEvents.add(std::string("grid canEdit ") + (canEdit ? "1" : "0")); }
  void setRows(int32_t rows) override { FEvents.add("grid rows " + std::to_string(rows)); }
  int32_t getLayuiColByFieldName(const std::string& field) override { return layuiFieldNameCol(field); }
  void SetExcelColComboboxList(const std::string& list, const std::string& field, int32_t scene) override {
    FEvents.add("grid list " + field + " " + std::to_string(scene) + " " + list);
  }
  std::string FEditID() override { return editID; }
  void setFEditID(const std::string& id) override { editID = id; }
  std::string getLayuiColFieldByCol(int32_t col) override;
  // Its cells' editor regions ("document_table_excel_cell_r_c").
  THtmlVcl getHtmlVcl(const std::string& id) override;
  std::string getCellValue(int32_t row, int32_t col) override;
  void setCellEdit(int32_t row, int32_t col) override {
    FEvents.add("grid edit " + std::to_string(row) + "," + std::to_string(col));
  }
  // Closures are kept until the test runs them, as the draw thread would after its commands.
  void nextTick(std::function<void()> procedure) override;
  void runTicks();
  bool cellIsDrawInHtml(int32_t row, int32_t) override { return row <= visibleRows; }
  void CellNeedDrawOnVcl(int32_t row, int32_t col) override {
    FEvents.add("grid scroll " + std::to_string(row) + "," + std::to_string(col));
  }
  std::string editID;
  std::atomic<int32_t> rowCount{12};
  int32_t visibleRows = 100;
  // The cell texts set so far, by "row,col".
  std::map<std::string, std::string> cells();

 private:
  TVoucherEvents& FEvents;
  std::mutex FLock;
  std::map<std::string, std::string> FCells;
  std::vector<std::function<void()>> FTicks;
};

class VoucherWorkerTest : public VoucherBookTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A worker as the page host makes it, unstarted.
  void makeWorker(TDocumentTHreadOptions options = {.startThread = false});
  // Runs the cache's commands and the worker's batches until neither has work (at most rounds).
  void pump(int rounds = 20);
  // The voucher page opened with the first voucher id, and every answer run.
  void openPage(int32_t firstId) {
    worker->documentHtmlInit(firstId);
    pump();
  }
  // The user's working period and other user settings, as the page stores them.
  void userValue(const std::string& key, const std::string& value);
  // The events recorded since the last take, optionally only those starting with prefix.
  std::vector<std::string> take(const std::string& prefix = "");
  // The user picks an item of a drop-down (ids) showing text, as the published snapshot sees it.
  void pick(const std::string& domID, const std::string& ids, const std::string& text);
  // The display of an element as the last style command left it ("" when none was set).
  std::string display(const std::string& domID);
  // Log lines of a channel.
  std::vector<std::string> lines(const std::string& channel) { return log->On(channel); }

  TVoucherEvents events;
  std::shared_ptr<TVoucherPage> page;
  std::unique_ptr<TVoucherGrid> grid;
  bool hasPage = true;
  bool hasGrid = true;
  std::map<std::string, std::string> urlParams;
  // The edit overlay and the picker as the hooks report them. A text or an end that names the
  // running edit is recorded as "edit text=..." and "edit loseFocus"; one naming another edit
  // (ended, or none) as "edit N text=..." and "edit N loseFocus": the real editor drops those.
  std::mutex overlayLock;
  bool editShowing = true;
  uint64_t editNo = 1;  // the running edit's number, 0: none runs
  std::string editText = "typed";
  int32_t editRow = 0, editCol = 0;  // the cell the overlay edits; 0: none
  bool pickerOn = false;
  int32_t pickerId = 0;  // 0: nothing highlighted
  std::string pickerText;
  // A new edit begins on the cell.
  void editing(int32_t row, int32_t col, const std::string& text) {
    std::lock_guard<std::mutex> g(overlayLock);
    ++editNo;
    editShowing = true;
    editRow = row;
    editCol = col;
    editText = text;
  }
  std::mutex storageLock;
  std::map<std::string, std::string> storage;
  std::unique_ptr<TDocumentTHread> worker;

 private:
  void publishPage();
};
