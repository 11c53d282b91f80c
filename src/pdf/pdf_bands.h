#pragma once
// Page header, footer and watermark: page placeholders, watermark lines and layout,
// the content box the margins and bands leave free, the glyph collection before the
// subsets are built, and the content-stream text that draws them. Lengths are points
// and positions PDF user space (y upward) unless a name says otherwise.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_document.h"

class TVEKPdfBuffer;

// [0, 360) by the remainder of a division; a non-finite angle is 0.
double NormalizeAngle(double ADegrees);
// Opacity clamped to 0..1; NaN is 0.
float ClampOpacity(float AOpacity);

// "{page}" → page index + 1, then "{pages}" → the page count, matched without case.
std::string ExpandPageVars(std::string_view AText, int32_t APageIndex, int32_t APageCount);
// Lines at "<br/>", "<br />" and "<br>" (any case) and at line feeds; at least one line.
std::vector<std::string> SplitBandLines(std::string_view AText);

struct TPdfLineMetrics {
  std::vector<double> Widths;
  double MaxW = 0, LineStep = 0, BlockH = 0;
};
TPdfLineMetrics MeasureLines(const TFontRes& AFont, const std::vector<std::string>& ALines, double ASizePt);
// The same block rules for line widths measured by other means.
TPdfLineMetrics LineMetricsOf(std::vector<double> AWidths, double ASizePt);

struct TPdfBox {
  double X = 0, Y = 0, W = 0, H = 0;
};
TPdfBox ComputeContentBox(const TVEKPdfDocument& ADoc, const TPage& APage, bool AWithWatermarkMargin);

// Where the copies of a watermark go: tiles i in −Nx..Nx, j in −Ny..Ny around the
// area's centre, in the area turned by the angle.
struct TPdfWatermarkGrid {
  double StepX = 0, StepY = 0;
  int64_t Nx = 0, Ny = 0;
};
// At most this many tiles per axis on each side of the centre, so that an absurd page
// cannot ask for millions of copies; ordinary pages stay far below it.
constexpr int64_t kMaxWatermarkTilesPerSide = 511;
TPdfWatermarkGrid WatermarkGrid(const TVEKPdfWatermark& AWatermark, const TPdfLineMetrics& ALines, double ASizePt,
                                double AAreaW, double AAreaH);
// The baseline start of line k (of n) of the copy at tile (i, j), relative to the
// centre in the turned area, y upward.
void WatermarkLineOrigin(const TPdfWatermarkGrid& AGrid, const TPdfLineMetrics& ALines, std::size_t ALineCount,
                         int64_t I, int64_t J, std::size_t K, double ASizePt, double& TX, double& TY);

// The slant of italic text in text matrices.
constexpr double kItalicSlant = 0.2126;
// "/F<n> size Tf", the fill colour, and bold as fill plus a stroke of the same colour.
void EmitTextState(TVEKPdfBuffer& ABuf, const TFontRes& AFont, double ASizePt, const TVEKFont& AStyle);
// Adds band texts (and, when asked, watermark lines) of every page to their fonts.
void CollectGlyphs(TVEKPdfDocument& ADoc, bool AWithWatermark);
void EmitTextRun(TVEKPdfBuffer& ABuf, TVEKPdfDocument& ADoc, const TVEKFont& AStyle, double X, double Y,
                 std::string_view AText);
void EmitBand(TVEKPdfBuffer& ABuf, TVEKPdfDocument& ADoc, const TVEKPdfPageBand& ABand, const TPage& APage,
              int32_t APageIndex, bool AIsHeader);
void EmitWatermarkText(TVEKPdfBuffer& ABuf, TVEKPdfDocument& ADoc, const TPage& APage, int32_t APageIndex);
void EmitWatermarkImage(TVEKPdfBuffer& ABuf, const TVEKPdfDocument& ADoc, const TPage& APage);
// The watermark is on and its text is not blank.
bool WatermarkHasText(const TVEKPdfWatermark& AWatermark);
