#pragma once
// The style-change command that scripts, engines and worker threads post and the draw
// thread replays through the setter that posted it. Commands cross threads only as copies;
// each copy owns its texts and its procedure.
#include <array>
#include <cstdint>
#include <string>

#include "page/model/common_enum.h"

enum TSytleChangeLinkMode : uint8_t {
  scm_none, scm_repaint, scm_imageviewFrame, scm_pickerItemMoveToNext, scm_pickerItemMoveToPrive,
  scm_pickerRepaint, scm_layuiEnableCombobox, scm_pickerItemChange, scm_setInputValue, scm_setHtmlText,
  scm_InputIcoItemClick, scm_showPostFilePopBox, scm_excelreppaint, scm_repaintAndResetVcl, scm_setDomStyle,
  scm_setDomStyleAndNeedRepaint, scm_setInputValueAndReSetVcl, scm_SetInputComboboxListItemByDataList,
  scm_SetInputComboboxListItemByJsonListString, scm_SetMenuList, scm_InputIcoPickerScroller,
  scm_InputComboboxPickerScroller, scm_ListScroller, scm_ListItemExcapendClick, scm_ListItemCheckClick,
  scm_InputAllComboboxItemCheck, scm_OpenPopMenuBox, scm_account, scm_setDomStyleAndNeedAccountParams,
  scm_pickerOpenOrClose, scm_pickerQueryValue, scm_pickerScroll, scm_runPlusCode, scm_overflow_scroll,
  scm_DomMouseOver,
  // Grid commands lie strictly between the two brackets; a grid applies them.
  scm_excel_begin, scm_rePaintByOneCell, scm_rePaintColRowSizeLine, scm_setCellValue, scm_CellNeedDrawOnVcl,
  scm_clearAreaValue, scm_setSelectArea, scm_setCellEdit, scm_setColComboboxListForExcelColIndex,
  scm_setColComboboxListForExcelColFiedName, scm_MergerCell, scm_UnMergerCell, scm_setCellInfo,
  scm_setCellDataInfo, scm_setCellBorderInfo, scm_setRowInfo, scm_clickCellCheckBox, scm_clickCellExcepand,
  scm_ShowPageListPicker, scm_callJsFunction, scm_ExcelFree, scm_ExcelMouseVclOver, scm_nexttick,
  scm_accountinfoBegin, scm_openWqfFile, scm_openExcelFile, scm_reSetColWidthOrRowHeight,
  scm_loadCellDataFromExcel, scm_setRows, scm_setCols, scm_setFixedRows, scm_setFixedCols, scm_setOneRowHeight,
  scm_setOneColWidth, scm_LayuiShowDataListSetToCellInfo, scm_setCellUserDimIco, scm_deletecol, scm_deleterow,
  scm_clearAllCellUserDimIco, scm_clearLayuiTable, scm_excelInit, scm_Layuiinit, scm_AccountPlusTableCallBack,
  scm_TopToolIcoButtonUpdate, scm_setTopToolBarVisible, scm_setTopToolBarHeight, scm_setTopToolBarLines,
  scm_setSelectAreaRowHeight, scm_setSelectAreaColWidth, scm_setShowCellFunction, scm_excelReadOnly,
  scm_showLoadDataToExcelHtml, scm_scrollV, scm_scrollToRow, scm_PageInfoRePaint, scm_excel_end,
  // Page-level commands.
  scm_alertOpenOrClose, scm_deleteDom, scm_addDom, scm_vifvfor, scm_closeChildHtml, scm_LoadWorkHtml,
  scm_LoadHtml
};
// The page host compares modes numerically (highest mode queued, grid range).
static_assert(scm_excel_begin == 35 && scm_nexttick == 57 && scm_excel_end == 90 && scm_LoadHtml == 97,
              "98 modes in their fixed order");

struct TSytleChangeLink {
  TSytleChangeLinkMode mode = scm_none;
  uint8_t op = 0;
  std::string DomID;
  std::string VclID;
  float mouse_X = 0;
  float mouse_Y = 0;
  std::string key;
  std::string value;
  std::array<std::string, 8> strArr{};
  std::array<int32_t, 8> int32{};
  std::array<float, 8> float_{};  // "float" in the command's own words
  std::array<bool, 8> bool_{};    // "bool" likewise
  int32_t runRef = 0;  // 1 on commands built for a later run
  TDefaultReferenceProcedure nextTickPro;  // run when a scm_nexttick command is applied
  std::string excelKey;  // work name + "|" + element id, for grid commands

  // Every field back to its default; releases only this copy's procedure.
  void init() { *this = TSytleChangeLink(); }
};
using PTSytleChangeLink = TSytleChangeLink*;

// An element queued for re-layout.
struct TNodeInfo {
  std::string domID;
  int32_t treeNodeIndex = -1;  // -1: no tree node
  TSytleChangeLinkMode model = scm_none;

  void init() { *this = TNodeInfo(); }
};
