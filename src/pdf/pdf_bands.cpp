/*
 * Lays out page bands and the watermark and writes them as PDF content-stream operators. Texts
 * pass through ExpandPageVars for each page, first in CollectGlyphs to register their characters
 * with the fonts, later in the Emit functions to be written as glyph codes; both passes have to
 * expand alike, or a code is written for a character that was not registered. ComputeContentBox
 * supplies the area for the watermark and for GetMainContentRect. The document's setters at the
 * end fill the band, watermark and margin fields that the rest reads.
 */
#include "pdf/pdf_bands.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pdf/font_codes.h"
#include "pdf/pdf_buffer.h"
#include "pdf/pdf_encode.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

void num(TVEKPdfBuffer& b, double v) { b.WriteRaw(FormatPdfNumber(v)); }

// A length in document units as points, with anything not above 0 (NaN too) as 0.
double pointsOrZero(double units) {
  const double pt = ToPoints(units);
  return pt > 0 ? pt : 0;
}

// The watermark's style for text output: 28 pt and "song" when unset.
double watermarkSizePt(const TVEKFont& style) { return style.FSize > 0 ? ToPoints(style.FSize) : 28; }

}  // namespace

// Has to be called between BT and the first Tj. Bold is made by stroking the outlines at 3.5 % of
// the size, but at least 0.2 pt: 28 pt text gets a 0.98 pt stroke, 5 pt text gets 0.2.
void EmitTextState(TVEKPdfBuffer& ABuf, const TFontRes& AFont, double ASizePt, const TVEKFont& AStyle) {
  const std::string rgb = ColorToPdfRgb(AStyle.FColor);
  ABuf.WriteRaw("/" + AFont.ResName + " ");
  num(ABuf, ASizePt);
  ABuf.WriteRaw(" Tf\n" + rgb + " rg\n");
  if (AStyle.GetBold()) {
    num(ABuf, std::max(0.035 * ASizePt, 0.2));
    ABuf.WriteRaw(" w\n" + rgb + " RG\n2 Tr\n");
  } else {
    // Written out even though 0 is the default: the rendering mode outlives ET, so an earlier bold
    // run would otherwise leave its stroke on.
    ABuf.WriteRaw("0 Tr\n");
  }
}

double NormalizeAngle(double ADegrees) {
  if (!std::isfinite(ADegrees)) return 0;
  // fmod keeps the sign of its argument: -30 stays -30 and becomes 330 below, while 725 becomes 5.
  double r = std::fmod(ADegrees, 360.0);
  if (r < 0) r += 360.0;
  return r >= 360.0 ? 0 : r;  // a tiny negative remainder plus 360 rounds to 360
}

float ClampOpacity(float AOpacity) {
  // The negated comparison also catches NaN, which fails every ordered comparison.
  if (!(AOpacity > 0)) return 0;
  return AOpacity < 1 ? AOpacity : 1;
}

bool WatermarkHasText(const TVEKPdfWatermark& AWatermark) {
  return AWatermark.Enabled && !TrimBlanks(AWatermark.Text).empty();
}

std::string ExpandPageVars(std::string_view AText, int32_t APageIndex, int32_t APageCount) {
  std::string s(AText);
  // The closing brace is part of the pattern, so "{pages}" is left for the next step. On index 0
  // of 3 pages, "{page}/{pages}" becomes "1/3". The addition is done in 64 bits so that the
  // largest index cannot overflow.
  asciiReplaceAllIgnoreCase(s, "{page}", std::to_string(int64_t(APageIndex) + 1));
  asciiReplaceAllIgnoreCase(s, "{pages}", std::to_string(APageCount));
  return s;
}

std::vector<std::string> SplitBandLines(std::string_view AText) {
  std::string s(AText);
  for (const char* br : {"<br/>", "<br />", "<br>"}) asciiReplaceAllIgnoreCase(s, br, "\n");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = s.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(s.substr(start, lf - start));
  // The rest after the last break is added even when empty: "a<br>" gives "a" and "", and an empty
  // text gives one empty line.
  lines.push_back(s.substr(start));
  return lines;
}

TPdfLineMetrics LineMetricsOf(std::vector<double> AWidths, double ASizePt) {
  TPdfLineMetrics m;
  m.Widths = std::move(AWidths);
  for (double w : m.Widths) m.MaxW = std::max(m.MaxW, w);
  // Blank or nearly zero-width lines count as one font size wide, so that the tile step derived
  // from MaxW does not collapse.
  if (m.MaxW < 1) m.MaxW = ASizePt;
  m.LineStep = 1.25 * ASizePt;
  const std::size_t n = m.Widths.size();
  // Three lines at 28 pt have a step of 35, so the block is 2 * 35 + 28 = 98 pt high.
  m.BlockH = n > 1 ? double(n - 1) * m.LineStep + ASizePt : ASizePt;
  return m;
}

TPdfLineMetrics MeasureLines(const TFontRes& AFont, const std::vector<std::string>& ALines, double ASizePt) {
  std::vector<double> widths;
  widths.reserve(ALines.size());
  for (const auto& line : ALines) widths.push_back(MeasureTextPt(AFont, line, ASizePt));
  return LineMetricsOf(std::move(widths), ASizePt);
}

// Insets the page by its margins and, on the top and bottom, by whatever the bands need beyond
// them. With AWithWatermarkMargin the watermark's own margin is added on all four sides.
TPdfBox ComputeContentBox(const TVEKPdfDocument& ADoc, const TPage& APage, bool AWithWatermarkMargin) {
  const TVEKPdfPageMargins& mg = ADoc.PageMargins();
  const double L = pointsOrZero(mg.Left), T = pointsOrZero(mg.Top), R = pointsOrZero(mg.Right),
               B = pointsOrZero(mg.Bottom);
  const double f = AWithWatermarkMargin ? pointsOrZero(ADoc.Watermark().Margin) : 0;
  double top = T + f, bottom = B + f;
  const auto band = [f](const TVEKPdfPageBand& b, double& inset) {
    if (!b.HasContent()) return;
    const double s = b.Style.FSize > 0 ? ToPoints(b.Style.FSize) : 9;
    // The band takes the place of the page margin where it is larger; the two are not added. A 9
    // pt band with a 20 pt margin needs 20 + 12.6 = 32.6, which wins over a page margin of 30.
    inset = std::max(inset, ToPoints(b.Margin) + 1.4 * s + f);
    // The line's width comes on top of either result, with 0.5 pt as the least.
    if (b.ShowLine) inset += std::max(ToPoints(b.LineWidth), 0.5);
  };
  band(ADoc.Header(), top);
  band(ADoc.Footer(), bottom);
  TPdfBox box;
  box.X = L + f;
  // The origin is the lower left corner of the page, so the box starts at the bottom inset.
  box.Y = bottom;
  // Margins larger than the page give an empty box, not a negative size.
  box.W = std::max(0.0, APage.Width - L - R - 2 * f);
  box.H = std::max(0.0, APage.Height - top - bottom);
  return box;
}

TPdfWatermarkGrid WatermarkGrid(const TVEKPdfWatermark& AWatermark, const TPdfLineMetrics& ALines, double ASizePt,
                                double AAreaW, double AAreaH) {
  TPdfWatermarkGrid g;
  // A spacing that is not above 0 means automatic: 0.8 of the widest line across, 2.2 font sizes
  // down.
  const double hs = ToPoints(AWatermark.HSpacing) > 0 ? ToPoints(AWatermark.HSpacing) : 0.8 * ALines.MaxW;
  const double vs = ToPoints(AWatermark.VSpacing) > 0 ? ToPoints(AWatermark.VSpacing) : 2.2 * ASizePt;
  // The floor of 4 pt keeps the steps usable as divisors below.
  g.StepX = std::max(ALines.MaxW + hs, 4.0);
  g.StepY = std::max(ALines.BlockH + vs, 4.0);
  // Nx and Ny stay 0 here, which leaves the single copy at tile (0, 0).
  if (AWatermark.Kind == xwmCenter) return g;
  // Half the diagonal reaches the corners at whatever angle the grid is turned; one more step
  // covers copies cut by the edge. A 300 x 400 area with steps 180 and 90 gives r = 250 + 180 =
  // 430, so Nx = 3 + 1 = 4 and Ny = 5 + 1 = 6, or 9 * 13 = 117 copies.
  const double r = 0.5 * std::sqrt(AAreaW * AAreaW + AAreaH * AAreaH) + std::max(g.StepX, g.StepY);
  const double nx = std::ceil(r / g.StepX) + 1, ny = std::ceil(r / g.StepY) + 1;
  const double cap = double(kMaxWatermarkTilesPerSide);
  // Written as a negation so that a NaN count is logged and capped too.
  if (!(nx <= cap && ny <= cap))
    WriteLog("[pdf watermark] tiles capped nx=" + FormatPdfNumber(nx) + " ny=" + FormatPdfNumber(ny) +
                 " area=" + FormatPdfNumber(AAreaW) + "x" + FormatPdfNumber(AAreaH),
             "PDF", 2);
  // The cast is made only for a count within the cap, since converting a NaN or an out-of-range
  // double to an integer is undefined.
  g.Nx = nx <= cap ? static_cast<int64_t>(nx) : kMaxWatermarkTilesPerSide;
  g.Ny = ny <= cap ? static_cast<int64_t>(ny) : kMaxWatermarkTilesPerSide;
  return g;
}

// K has to be a valid index into ALines.Widths.
void WatermarkLineOrigin(const TPdfWatermarkGrid& AGrid, const TPdfLineMetrics& ALines, std::size_t ALineCount,
                         int64_t I, int64_t J, std::size_t K, double ASizePt, double& TX, double& TY) {
  TX = double(I) * AGrid.StepX - ALines.Widths[K] * 0.5;
  // The lines are spread evenly about the tile's centre, the first on top, then lowered by 0.35 of
  // the size because TY is a baseline. Three lines at 28 pt with a step of 35 land at 25.2, -9.8
  // and -44.8 in row J = 0.
  TY = double(J) * AGrid.StepY + ((double(ALineCount) - 1) * 0.5 - double(K)) * ALines.LineStep - 0.35 * ASizePt;
}

// Has to run before the subsets are built, with the same texts the Emit functions will write.
void CollectGlyphs(TVEKPdfDocument& ADoc, bool AWithWatermark) {
  const int32_t count = ADoc.PageCount();
  for (const TVEKPdfPageBand* band : {&ADoc.Header(), &ADoc.Footer()}) {
    if (!band->HasContent()) continue;
    TFontRes& font = ADoc.GetFontRes(band->Style.FFamily);
    // Each page is expanded separately, because the page numbers bring in digits that the template
    // text does not contain.
    for (int32_t i = 0; i < count; ++i)
      for (const std::string* text : {&band->LeftText, &band->CenterText, &band->RightText})
        font.Face->AddChars(ExpandPageVars(*text, i, count));
  }
  const TVEKPdfWatermark& wm = ADoc.Watermark();
  if (!AWithWatermark || !WatermarkHasText(wm)) return;
  TFontRes& font = ADoc.GetFontRes(wm.Style.FFamily);
  for (int32_t i = 0; i < count; ++i)
    for (const auto& line : SplitBandLines(ExpandPageVars(wm.Text, i, count))) font.Face->AddChars(line);
}

void EmitTextRun(TVEKPdfBuffer& ABuf, TVEKPdfDocument& ADoc, const TVEKFont& AStyle, double X, double Y,
                 std::string_view AText) {
  // Nothing is written for an empty text, so EmitBand can pass its three parts without testing
  // them.
  if (AText.empty()) return;
  const double sizePt = AStyle.FSize > 0 ? ToPoints(AStyle.FSize) : 9;
  const TFontRes& font = ADoc.GetFontRes(TrimBlanks(AStyle.FFamily).empty() ? "song" : AStyle.FFamily);
  ABuf.WriteRaw("BT\n");
  EmitTextState(ABuf, font, sizePt, AStyle);
  num(ABuf, X);
  ABuf.WriteRaw(" ");
  num(ABuf, Y);
  // BT resets the text matrix, so the Td offset is the absolute position X, Y.
  ABuf.WriteRaw(" Td\n<" + GlyphHexText(font, AText) + "> Tj\nET\n");
}

void EmitBand(TVEKPdfBuffer& ABuf, TVEKPdfDocument& ADoc, const TVEKPdfPageBand& ABand, const TPage& APage,
              int32_t APageIndex, bool AIsHeader) {
  if (!ABand.HasContent()) return;
  TVEKFont style = ABand.Style;
  // The default goes into the copy, so that the measuring here and the drawing in EmitTextRun use
  // the same size.
  if (!(style.FSize > 0)) style.FSize = FromPoints(9);
  const double m = pointsOrZero(ABand.Margin), sizePt = ToPoints(style.FSize);
  const TFontRes& font = ADoc.GetFontRes(style.FFamily);
  const int32_t count = ADoc.PageCount();
  // Baseline, measured from the nearer page edge. A header of 9 pt with a 20 pt margin on an 842
  // pt page sits at 842 - 20 - 1.8 = 820.2, a footer with that margin at 20.
  const double y = AIsHeader ? APage.Height - m - 0.2 * sizePt : m;
  const std::string left = ExpandPageVars(ABand.LeftText, APageIndex, count);
  const std::string center = ExpandPageVars(ABand.CenterText, APageIndex, count);
  const std::string right = ExpandPageVars(ABand.RightText, APageIndex, count);
  EmitTextRun(ABuf, ADoc, style, m, y, left);
  // Centred on the whole page width; the page's own margins play no part in a band's position.
  EmitTextRun(ABuf, ADoc, style, (APage.Width - MeasureTextPt(font, center, sizePt)) * 0.5, y, center);
  EmitTextRun(ABuf, ADoc, style, APage.Width - m - MeasureTextPt(font, right, sizePt), y, right);
  if (!ABand.ShowLine) return;
  // The rule lies below the header's baseline and above the footer's, on the side of the page
  // content: at 10 pt, 3.5 below or 5.5 above.
  const double ly = AIsHeader ? y - 0.35 * sizePt : y + 0.55 * sizePt;
  // The q and Q pair keeps the rule's colour and width from reaching later drawing.
  ABuf.WriteRaw("q\n" + ColorToPdfRgb(ABand.LineColor) + " RG\n");
  num(ABuf, std::max(ToPoints(ABand.LineWidth), 0.1));
  ABuf.WriteRaw(" w\n" + FormatPdfNumber(m) + " " + FormatPdfNumber(ly) + " m \n" +
                FormatPdfNumber(APage.Width - m) + " " + FormatPdfNumber(ly) + " l S\nQ\n");
}

// Writes all copies inside one q/Q and one BT/ET. The steps depend on each other: clip, then turn
// the axes, then place each line by its own text matrix.
void EmitWatermarkText(TVEKPdfBuffer& ABuf, TVEKPdfDocument& ADoc, const TPage& APage, int32_t APageIndex) {
  const TVEKPdfWatermark& wm = ADoc.Watermark();
  if (!WatermarkHasText(wm)) return;
  const std::string text = ExpandPageVars(wm.Text, APageIndex, ADoc.PageCount());
  if (TrimBlanks(text).empty()) return;
  const std::vector<std::string> lines = SplitBandLines(text);
  const double sizePt = watermarkSizePt(wm.Style);
  const TFontRes& font = ADoc.GetFontRes(TrimBlanks(wm.Style.FFamily).empty() ? "song" : wm.Style.FFamily);
  const TPdfLineMetrics metrics = MeasureLines(font, lines, sizePt);
  const TPdfBox box = ComputeContentBox(ADoc, APage, true);
  // Not below 8 and not an infinite or undefined area.
  if (!(box.W >= 8 && box.H >= 8 && std::isfinite(box.W) && std::isfinite(box.H))) return;
  const TPdfWatermarkGrid grid = WatermarkGrid(wm, metrics, sizePt, box.W, box.H);
  const double theta = NormalizeAngle(wm.AngleDeg) * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  // The clip is set before the rotation, so it stays upright on the content box while the tiles
  // turn. The name /GSWm has to be defined in the page's resources.
  ABuf.WriteRaw("q\n/GSWm gs\n" + FormatPdfNumber(box.X) + " " + FormatPdfNumber(box.Y) + " " +
                FormatPdfNumber(box.W) + " " + FormatPdfNumber(box.H) + " re W n\n");
  // Moves the origin to the centre of the box and turns the axes counterclockwise; 30 degrees
  // gives 0.866 0.5 -0.5 0.866. The positions from WatermarkLineOrigin are relative to this
  // origin.
  ABuf.WriteRaw(FormatPdfNumber(c) + " " + FormatPdfNumber(s) + " " + FormatPdfNumber(-s) + " " + FormatPdfNumber(c) +
                " " + FormatPdfNumber(box.X + box.W * 0.5) + " " + FormatPdfNumber(box.Y + box.H * 0.5) + " cm\nBT\n");
  EmitTextState(ABuf, font, sizePt, wm.Style);
  // The third number shears x by y, which slants the glyphs without needing an italic font.
  const std::string matrix = wm.Style.GetItalic() ? "1 0 " + FormatPdfNumber(kItalicSlant) + " 1 " : "1 0 0 1 ";
  std::vector<std::string> hex;
  // Encoded once per line, since each tile repeats the same codes.
  for (const auto& line : lines) hex.push_back(GlyphHexText(font, line));
  for (int64_t j = -grid.Ny; j <= grid.Ny; ++j)
    for (int64_t i = -grid.Nx; i <= grid.Nx; ++i)
      for (std::size_t k = 0; k < lines.size(); ++k) {
        // An empty line is not written but still counts in k and in the line count, so it keeps
        // its height in the block.
        if (lines[k].empty()) continue;
        double tx, ty;
        WatermarkLineOrigin(grid, metrics, lines.size(), i, j, k, sizePt, tx, ty);
        // Tm replaces the text matrix instead of adding to it, so a copy's place does not depend
        // on the one before.
        ABuf.WriteRaw(matrix + FormatPdfNumber(tx) + " " + FormatPdfNumber(ty) + " Tm\n<" + hex[k] + "> Tj\n");
      }
  ABuf.WriteRaw("ET\nQ\n");
}

// Does not look at the watermark's settings other than its margin; whether an image is wanted is
// the caller's decision. The page's resources have to define /GSWm and /ImWm.
void EmitWatermarkImage(TVEKPdfBuffer& ABuf, const TVEKPdfDocument& ADoc, const TPage& APage) {
  const TPdfBox box = ComputeContentBox(ADoc, APage, true);
  if (!(box.W >= 8 && box.H >= 8 && std::isfinite(box.W) && std::isfinite(box.H))) return;
  const std::string x = FormatPdfNumber(box.X), y = FormatPdfNumber(box.Y), w = FormatPdfNumber(box.W),
                    h = FormatPdfNumber(box.H);
  // An image is drawn in the unit square, so this matrix stretches it over the whole box without
  // keeping its proportions.
  ABuf.WriteRaw("q\n/GSWm gs\n" + x + " " + y + " " + w + " " + h + " re W n\n" + w + " 0 0 " + h + " " + x + " " + y +
                " cm\n/ImWm Do\nQ\n");
}

// ---- the document's operations

void TVEKPdfDocument::SetHeader(std::string_view ALeft, std::string_view ACenter, std::string_view ARight) {
  FHeader.LeftText = ALeft;
  FHeader.CenterText = ACenter;
  FHeader.RightText = ARight;
  FHeader.Enabled = FHeader.HasContent();
}

void TVEKPdfDocument::SetFooter(std::string_view ALeft, std::string_view ACenter, std::string_view ARight) {
  FFooter.LeftText = ALeft;
  FFooter.CenterText = ACenter;
  FFooter.RightText = ARight;
  FFooter.Enabled = FFooter.HasContent();
}

void TVEKPdfDocument::SetHeader(const TVEKPdfPageBand& ABand) {
  FHeader = ABand;
  // The flag that came with ABand is replaced by the result of HasContent.
  FHeader.Enabled = FHeader.HasContent();
}

void TVEKPdfDocument::SetFooter(const TVEKPdfPageBand& ABand) {
  FFooter = ABand;
  FFooter.Enabled = FFooter.HasContent();
}

// Style, margin and line settings stay and apply again to the next header set by its three texts.
void TVEKPdfDocument::ClearHeader() {
  FHeader.Enabled = false;
  FHeader.LeftText.clear();
  FHeader.CenterText.clear();
  FHeader.RightText.clear();
}

void TVEKPdfDocument::ClearFooter() {
  FFooter.Enabled = false;
  FFooter.LeftText.clear();
  FFooter.CenterText.clear();
  FFooter.RightText.clear();
}

// A blank text switches the watermark off. Kind, style, spacing and margin are left as they were.
void TVEKPdfDocument::SetWatermark(std::string_view AText, double AAngleDeg, float AOpacity) {
  FWatermark.Enabled = !TrimBlanks(AText).empty();
  FWatermark.Text = AText;
  FWatermark.AngleDeg = NormalizeAngle(AAngleDeg);
  FWatermark.Opacity = ClampOpacity(AOpacity);
}

void TVEKPdfDocument::SetWatermark(TVEKPdfWatermarkKind AKind, std::string_view AText, double AAngleDeg,
                                   float AOpacity) {
  // Only the kind is set here; the other overload checks and stores the rest.
  FWatermark.Kind = AKind;
  SetWatermark(AText, AAngleDeg, AOpacity);
}

void TVEKPdfDocument::SetWatermarkOpacity(float AOpacity) { FWatermark.Opacity = ClampOpacity(AOpacity); }

// Angle, opacity, kind and style are kept, so setting a new text alone is not a full reset.
void TVEKPdfDocument::ClearWatermark() {
  FWatermark.Enabled = false;
  FWatermark.Text.clear();
}

void TVEKPdfDocument::SetPageMargins(double ALeft, double ATop, double ARight, double ABottom) {
  FPageMargins = TVEKPdfPageMargins::Custom(ALeft, ATop, ARight, ABottom);
}

void TVEKPdfDocument::SetPageMargins(double AAll) { FPageMargins = TVEKPdfPageMargins::Uniform(AAll); }

// Gives the box in document units, with AY still measured upward from the bottom edge. The
// watermark's margin is not counted, as it does not narrow the page content.
void TVEKPdfDocument::GetMainContentRect(int32_t APageIndex, double& AX, double& AY, double& AWidth,
                                         double& AHeight) const {
  // Tested before FPages is indexed; a negative index would turn into a huge one in the cast.
  if (APageIndex < 0 || APageIndex >= PageCount()) throw EVEKPdfError("Invalid page index");
  const TPdfBox box = ComputeContentBox(*this, FPages[static_cast<std::size_t>(APageIndex)], false);
  AX = FromPoints(box.X);
  AY = FromPoints(box.Y);
  AWidth = FromPoints(box.W);
  AHeight = FromPoints(box.H);
}

void TVEKPdfDocument::GetContentRect(int32_t APageIndex, double& AX, double& AY, double& AWidth,
                                     double& AHeight) const {
  GetMainContentRect(APageIndex, AX, AY, AWidth, AHeight);
}
