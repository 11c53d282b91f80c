#pragma once
// The heading every exported sheet carries: its title, then the company (编制单位) at the left,
// the period with its year in the middle and the money unit at the right; and each page's number
// among all of them. The total is known only once the pages are laid out: lay out first, then draw.
#include <cstdint>
#include <string>

#include "page/model/value_types.h"

class TVEKPdfCanvas;

inline constexpr const char* kPdfMoneyUnit = "单位：元";

struct TPdfSheetHeading {
  std::string title;
  std::string company;  // printed as "编制单位：" + company
  std::string period;   // with its year: "2024年7月", "2024年1月 至 6月"
  std::string unit;     // kPdfMoneyUnit where the sheet shows money, else empty
  std::string note;     // after the company: what the sheet lists
};

struct TPdfHeadingStyle {
  const char* titleFont = "黑体";
  int32_t titleSize = 16;
  int32_t infoSize = 9;
};

// "编制单位：" + the company, then the note; empty when both are.
std::string pdfCompanyText(const TPdfSheetHeading& heading);
// The title fills the box above the info line; the info line (infoSize + 8 high) ends at the box's
// bottom.
void drawPdfSheetHeading(TVEKPdfCanvas& canvas, const TIntegerArea& box, const TPdfSheetHeading& heading,
                         const TPdfHeadingStyle& style = {});
// "第2页/共5页".
std::string pdfPageNumberText(int32_t page, int32_t pages);
// At the bottom right of the box.
void drawPdfPageNumber(TVEKPdfCanvas& canvas, const TIntegerArea& box, int32_t page, int32_t pages, int32_t size = 9);
