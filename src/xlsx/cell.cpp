/*
 * Resets a cell record to workbook defaults at a given position, discarding whatever it held
 * before.
 */
#include "xlsx/cell.h"

namespace VEKXlsx {

void TVEKXlsxCell::Init(int32_t ARow, int32_t ACol) {
  *this = TVEKXlsxCell();
  Row = ARow;
  Col = ACol;
  FontSize = 11;
  FontName = "Calibri";
  FontColor = 0xFF000000;
  TextAlign = xdl_topLeft;
  NegativeColor = 0xFFFF0000;
  DecimalPlaces = 2;
}

}  // namespace VEKXlsx
