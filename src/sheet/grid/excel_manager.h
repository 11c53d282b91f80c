#pragma once
// The grid manager: binds grids to page elements, finds them by page and element, frees
// the grids of a page, and runs the three per-cycle steps of the draw thread around the
// page draw (start of accounting, accounting, after-layout). The grids belong to their
// page's registry, which holds each as a TExcelGridEntry; the manager holds none.
//
// One manager exists while the page host lives (made and freed through its engine seams);
// without it every finder answers null and every step does nothing. Binding, freeing and
// the per-cycle steps run on the draw thread; the finders on any thread.
#include <memory>
#include <string>

#include "cache/cache_hooks.h"
#include "page/model/page_hooks.h"
#include "sheet/grid/excel.h"

// The page registry's entry for a grid: what the hit regions, the dispatch, the overlays and
// the cache's page view ask of it, answered by the grid; operations of later Parts stay quiet
// until they come.
class TExcelGridEntry : public TPageModelGrid, public TCacheGrid {
 public:
  explicit TExcelGridEntry(std::shared_ptr<TExcel> grid) : FExcel(std::move(grid)) {}
  const std::shared_ptr<TExcel>& excel() const { return FExcel; }

  int32_t Rows() override { return FExcel->Rows(); }
  int32_t Cols() override { return FExcel->Cols(); }
  std::string FDictKey() override { return FExcel->DictKey(); }
  std::string excelDomID() override { return FExcel->excelDomID(); }
  uint8_t runStyleChangeLink(const TSytleChangeLink& command) override { return FExcel->runStyleChangeLink(command); }
  void userScrollExcel(int32_t status, int32_t delta) override { FExcel->userScrollExcel(status, delta); }
  void userScrollExcelByPx(int32_t status, int32_t px) override { FExcel->userScrollExcelByPx(status, px); }
  bool layuiRowColorDiffers() override { return FExcel->layuiRowColorDiffers(); }
  bool hasHoverDimIco() override { return FExcel->hasHoverDimIco(); }
  bool GetisLayuiTale() override { return FExcel->isLayuiTale(); }
  int32_t LayuiPage() override { return FExcel->LayuiPage(); }
  void ShowPageListPicker(int32_t model) override { FExcel->ShowPageListPicker(model); }
  int32_t layuiPageCount() override { return FExcel->layuiPageCount(); }
  int32_t layuiLimitListCount() override { return FExcel->layuiLimitListCount(); }
  std::string treeCodeFormat() override { return FExcel->LayuiTreeCodeFormat(); }
  int32_t getLayuiHeaderRowCount() override { return FExcel->layuiHeaderRowCount(); }
  std::string FEditID() override { return FExcel->EditID(); }
  void setFEditID(const std::string& vclID) override { FExcel->setEditID(vclID); }
  void dispose() override { FExcel->dispose(); }

  // ---- the data table ----
  void Layuiinit(const std::string& config, bool repaint) override { FExcel->Layuiinit(config, repaint); }
  void clearLayuiTable(int32_t rows) override { FExcel->clearLayuiTable(rows); }
  int32_t getLayuiSetRowCount() override { return FExcel->getLayuiSetRowCount(); }
  bool isLayuiTale() override { return FExcel->isLayuiTale(); }
  std::string LayuiScene() override { return FExcel->LayuiScene(); }
  bool layuiCodeTreeAlreadyOpen() override { return FExcel->layuiCodeTreeAlreadyOpen(); }
  void showLayuiListData() override { FExcel->showLayuiListData(); }

  // ---- values, selection, editing, drag options and files ----
  void setSelectArea(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::string& logText) override {
    FExcel->setSelectArea(left, top, right, bottom, logText);
  }
  void setCellValue(int32_t row, int32_t col, const std::string& text) override { FExcel->setCellValue(row, col, text); }
  TPageGridCell getCellUser(int32_t row, int32_t col) override;
  std::string getCellShowTextInMain(int32_t row, int32_t col, bool notShowFunction) override {
    return FExcel->getCellShowTextInMain(FExcel->getCellUser(row, col), nullptr, notShowFunction);
  }
  void CellLoseEditFocus(int32_t row, int32_t col) override { FExcel->CellLoseEditFocus(row, col); }
  void markCellDirtyForRepaint(int32_t row, int32_t col) override { FExcel->markCellDirtyForRepaint(row, col); }
  bool FNotShowCellFunction() override { return FExcel->notShowCellFunction(); }
  int32_t Getrow() override { return FExcel->row(); }
  int32_t Getcol() override { return FExcel->col(); }
  void applyDragRememberStyle(const std::string& key, const std::string& value) override {
    FExcel->applyDragRememberStyle(key, value);
  }
  void OpenExcelFile(const std::string& fileName) override { FExcel->OpenExcelFile(fileName); }

  // ---- data-table rows by index ----
  std::string getLayuiColFieldByCol(int32_t col) override { return FExcel->getLayuiColFieldByCol(col); }
  TInputDataType getLayuiColDataType(int32_t col) override { return FExcel->getLayuiColDataType(col); }
  std::string getLayuiColComboboxButtonIcoStyle(int32_t col) override {
    return FExcel->getLayuiColComboboxButtonIcoStyle(col);
  }
  bool getlayuiCell(int32_t col, TPageModelGrid::TLayuiCell& cell) override {
    TExcelShownColumn c;
    if (!FExcel->getlayuiCell(col, c)) return false;
    cell = {c.field, c.itemformat, c.query_field, c.onlySelectLeaf};
    return true;
  }
  int32_t layuiFieldNameCol(const std::string& name) override { return FExcel->layuiFieldNameCol(name); }
  int32_t getLayuiColByFieldName(const std::string& name) override { return FExcel->getLayuiColByFieldName(name); }
  void SetExcelColComboboxList(const std::string& list, const std::string& field, int32_t scene) override {
    FExcel->SetExcelColComboboxList(list, field, scene);
  }
  void SetExcelColComboboxList(const std::string& list, int32_t col, int32_t scene) override {
    FExcel->SetExcelColComboboxList(list, col, scene);
  }
  void setLayuiDataAreaCanEdit(bool canEdit) override { FExcel->setLayuiDataAreaCanEdit(canEdit); }
  void LayuiDataList2InputListItem(const std::string& domID, const std::string& key, const std::string& op,
                                   const std::string& keyValue, const std::string& defaultValue) override {
    FExcel->LayuiDataList2InputListItem(domID, key, op, keyValue, defaultValue);
  }
  int32_t getLayuiDataListCount() override { return FExcel->getLayuiDataListCount(); }
  bool getLayuiJsonFromDataListRow(int32_t index, nlohmann::ordered_json& row) override {
    return FExcel->getLayuiJsonFromDataListRow(index, row);
  }
  void setLayuiJsonFromDataListRow(int32_t index, const nlohmann::ordered_json& row) override {
    FExcel->setLayuiJsonFromDataListRow(index, row);
  }
  void appendLayuiDataRow(const nlohmann::ordered_json& row) override { FExcel->appendLayuiDataRow(row); }
  bool getLayuiJsonFromShowListRow(int32_t index, nlohmann::ordered_json& row) override {
    return FExcel->getLayuiJsonFromShowListRow(index, row);
  }
  int32_t excelRowIndexToLayuiDataIndex(int32_t aRow) override { return FExcel->excelRowIndexToLayuiDataIndex(aRow); }
  int32_t excelRowIndexToLayuiShowIndex(int32_t aRow) override { return FExcel->excelRowIndexToLayuiShowIndex(aRow); }
  void LayuiShowDataListSetToCellInfo(int32_t arow, bool rebuildShowList) override {
    FExcel->LayuiShowDataListSetToCellInfo(arow, nullptr, false, rebuildShowList);
  }
  // ---- drawing, hit regions, routing and screen areas ----
  void draw(QPainter* canvas, const std::string& domID, int32_t reDrawLevel) override {
    (void)reDrawLevel;  // the grid draws the same whatever the page's level
    FExcel->draw(canvas, domID);
  }
  TDomStyleArea getVclBoxArea() override { return FExcel->getVclBoxArea(); }
  bool getCellScreenArea(int32_t row, int32_t col, TDomStyleArea& area) override;
  bool getCellScreenEditArea(int32_t row, int32_t col, TDomStyleArea& area) override;
  bool vclInBoundBox(float x, float y) override { return FExcel->vclInBoundBox(x, y); }
  THtmlVcl getVclByXY(float x, float y) override { return FExcel->getVclByXY(x, y); }
  THtmlVcl getHtmlVcl(const std::string& id) override { return FExcel->getHtmlVcl(id); }
  void vclMouseMoveChange(const std::string& vclID, TDomMouseOverStaus mouse_move) override {
    FExcel->vclMouseMoveChange(vclID, mouse_move);
  }
  void clickEvent(const THtmlVcl& vcl) override { FExcel->clickEvent(vcl); }
  void TopToolIcoButtonClick(const std::string& itemVclID, const std::string& toolVclID) override {
    FExcel->TopToolIcoButtonClick(itemVclID, toolVclID);
  }
  void reSetColWidthOrRowHeight(float x, float y) override { FExcel->reSetColWidthOrRowHeight(x, y); }
  void noteCellPointerClick(int32_t row, int32_t col) override { FExcel->noteCellPointerClick(row, col); }

  // ---- what the voucher worker does to its entry-line grid ----
  void setRows(int32_t rows) override { FExcel->setRows(rows); }
  std::string getCellValue(int32_t row, int32_t col) override { return FExcel->getCellValue(row, col); }
  void setCellEdit(int32_t row, int32_t col) override { FExcel->setCellEdit(row, col); }
  void nextTick(std::function<void()> procedure) override { FExcel->nextTick(std::move(procedure)); }
  void CellNeedDrawOnVcl(int32_t row, int32_t col) override { FExcel->CellNeedDrawOnVcl(row, col); }
  bool cellIsDrawInHtml(int32_t row, int32_t col) override { return FExcel->cellIsDrawInHtml(row, col); }
  void clearAreaVaue(int32_t top, int32_t left, int32_t bottom, int32_t right) override {
    FExcel->clearAreaVaue(top, left, bottom, right);
  }
  void clearAllCellUserDimIco() override { FExcel->clearAllCellUserDimIco(); }
  bool FReadOnly() override { return FExcel->isReadOnly(); }

  bool RowIndexInSelectArea(int32_t row) override { return FExcel->RowIndexInSelectArea(row); }
  bool ColIndexInSelectArea(int32_t col) override { return FExcel->ColIndexInSelectArea(col); }

 private:
  const std::shared_ptr<TExcel> FExcel;
};

// The grid behind a registry entry; null for none or for another kind of grid.
std::shared_ptr<TExcel> excelOfEntry(const std::shared_ptr<TPageModelGrid>& entry);

class TExcelManager {
 public:
  // By page work name (empty: the current page) and element id (empty: the page's first grid).
  std::shared_ptr<TExcel> getExcel(const std::string& webname, const std::string& domID);
  std::shared_ptr<TExcel> getExcel(const THtmlVcl& vcl);  // the grid that registered the region
  std::shared_ptr<TExcel> curExcel() { return getExcel("", ""); }
  // The registry entries the page-model hooks hand out.
  std::shared_ptr<TPageModelGrid> getExcelEntry(const std::string& webname, const std::string& domID);

  // Binds the element of the current page: its grid is made, or refreshed when bound before.
  void bindExcel(const std::string& domID);
  // Frees every grid of the page (a closing child page), posting scm_ExcelFree per id.
  void deleteHtmlExcel(TPageModelPage& page);
  void deleteAllExcel();  // of the current page
  void clearEditID(TPageModelPage& page, const std::string& excelDomID);

  // ---- the draw cycle, on the current page's grids in the order of its ids ----
  void InitExcelStyleAccount();
  void accountExcelStyleData();
  void accountAfter();
};

// The process-wide manager (null while none) and its making and freeing.
TExcelManager* ExcelManager();
void createExcelManager();
void freeExcelManager();

// Installs the page model's grid hooks (getExcel, getExcelByVcl, curExcel, bindExcel,
// deleteAllExcel, curExcelParseStyleCode) over the manager; after the cell pool is set up.
void installExcelHooks();
void resetExcelHooks();
