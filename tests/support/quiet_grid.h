/*
 * Implements the grid interface with fixed replies: lookups return empty values, both counts are
 * 0, selection tests are false and notifications do nothing.
 */
#pragma once
// A grid that answers nothing but its element id; tests derive from it and override what
// they watch.
#include <string>
#include <utility>

#include "page/model/page_hooks.h"

class TQuietGrid : public TPageModelGrid {
 public:
  explicit TQuietGrid(std::string id) : FID(std::move(id)) {}
  // True, unlike the other tests here, so each point counts as inside the grid even though
  // getVclByXY then finds nothing at it.
  bool vclInBoundBox(float, float) override { return true; }
  THtmlVcl getVclByXY(float, float) override { return {}; }
  THtmlVcl getHtmlVcl(const std::string&) override { return {}; }
  void vclMouseMoveChange(const std::string&, TDomMouseOverStaus) override {}
  void setSelectArea(int32_t, int32_t, int32_t, int32_t, const std::string&) override {}
  int32_t Cols() override { return 0; }
  int32_t Rows() override { return 0; }
  std::string FDictKey() override { return {}; }
  std::string excelDomID() override { return FID; }
  bool RowIndexInSelectArea(int32_t) override { return false; }
  bool ColIndexInSelectArea(int32_t) override { return false; }
  void userScrollExcelByPx(int32_t, int32_t) override {}
  // Public, and read at each excelDomID call, so a test can change the id later.
  std::string FID;
};
