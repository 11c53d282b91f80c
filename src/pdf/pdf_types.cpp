/*
 * Fills the option records with their preset values and turns a switch number into its bit.
 * Lengths are given in points and stored in document units.
 */
#include "pdf/pdf_types.h"

#include "page/model/color.h"
#include "pdf/pdf_error.h"
#include "runtime/int_text.h"

uint64_t SwitchMask(TVEKPdfSwitch ASwitch) {
  // Tested before the shift, since a negative count or one of 64 and more is undefined in C++.
  if (ASwitch < 0 || ASwitch > 62) throw EVEKPdfError("Switch bit out of range (0..62)");
  return uint64_t(1) << ASwitch;
}

TVEKPdfPageBand TVEKPdfPageBand::Default() {
  TVEKPdfPageBand b;
  b.Style = TVEKFont::Default();
  // 9 pt becomes 12 units: 9 * 96 / 72.
  b.Style.FSize = FromPoints(9);
  b.Margin = FromPoints(36);
  b.LineColor = ParseColorText("rgb(160, 160, 160)");
  b.LineWidth = FromPoints(0.5);
  return b;
}

bool TVEKPdfPageBand::HasContent() const {
  return !TrimBlanks(LeftText).empty() || !TrimBlanks(CenterText).empty() || !TrimBlanks(RightText).empty();
}

TVEKPdfWatermark TVEKPdfWatermark::Default() {
  TVEKPdfWatermark w;
  w.Style = TVEKFont::Default();
  w.Style.FFamily = "hei";
  w.Style.FSize = FromPoints(36);
  w.Style.FColor = 0xFFA0A0A0u;
  w.Style.FStyle = 0;
  w.Style.SetBold(true);
  return w;
}
