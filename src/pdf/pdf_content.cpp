/*
 * Translates the recorded operations of a page into PDF content-stream operators. BuildPageContent
 * walks the list, std::visit picks the TOpWriter overload for each operation, and the output
 * collects in one TVEKPdfBuffer. Shapes, images and the lines drawn with text are bracketed by q
 * and Q, so their colour, line width and matrix do not carry over to what follows. The order of
 * writing is the order of painting, later operations lying on top.
 */
#include "pdf/pdf_content.h"

#include <algorithm>
#include <initializer_list>

#include "pdf/font_codes.h"
#include "pdf/pdf_bands.h"
#include "pdf/pdf_buffer.h"
#include "pdf/pdf_encode.h"

namespace {

// Distance of a control point from the end of its arc, as a fraction of the radius, with which one
// cubic curve approximates a quarter circle: 4/3 × (√2 − 1).
constexpr double kBezierArc = 0.5522847498;

// Numbers separated by single spaces, then the tail.
void nums(TVEKPdfBuffer& b, std::initializer_list<double> values, std::string_view tail) {
  bool first = true;
  for (double v : values) {
    if (!first) b.WriteRaw(" ");
    b.WriteRaw(FormatPdfNumber(v));
    first = false;
  }
  b.WriteRaw(tail);
}

// The paint of a path: fill, or a stroke at least 0.1 pt wide.
void paint(TVEKPdfBuffer& b, bool fill, TAlphaColor color, double strokeWidth, std::string_view fillOp,
           std::string_view strokeOp) {
  if (fill) {
    b.WriteRaw(ColorToPdfRgb(color) + " rg\n");
    b.WriteRaw(fillOp);
  } else {
    b.WriteRaw(ColorToPdfRgb(color) + " RG\n");
    nums(b, {std::max(strokeWidth, 0.1)}, " w\n");
    b.WriteRaw(strokeOp);
  }
}

struct TOpWriter {
  TVEKPdfBuffer& B;
  TVEKPdfDocument& Doc;

  void operator()(const TTextOp& op) const {
    const TFontRes& font = Doc.GetFontRes(op.FontKey);
    const double size = op.Style.FSize;
    B.WriteRaw("BT\n");
    EmitTextState(B, font, size, op.Style);
    // Italic is made by shearing the text matrix. Tm sets the position along with the slant, so Td
    // is needed only for upright text.
    if (op.Style.GetItalic())
      nums(B, {1, 0, kItalicSlant, 1, op.X, op.Y}, " Tm\n");
    else
      nums(B, {op.X, op.Y}, " Td\n");
    B.WriteRaw("<" + GlyphHexText(font, op.Text) + "> Tj\nET\n");
    const bool under = op.Style.GetUnderline(), strike = op.Style.GetStrikeOut();
    if (!under && !strike) return;
    // Straight lines under or through the run, not slanted for italic.
    const double w = MeasureTextPt(font, op.Text, size);
    B.WriteRaw("q\n" + ColorToPdfRgb(op.Style.FColor) + " RG\n");
    // At 12 pt the line is 0.6 pt wide, the underline lies 1.44 pt below the baseline and the
    // strike-out 3.36 pt above it. Below 8 pt the width stays at 0.4.
    nums(B, {std::max(size * 0.05, 0.4)}, " w\n");
    for (const auto& [on, y] : {std::pair{under, op.Y - size * 0.12}, std::pair{strike, op.Y + size * 0.28}}) {
      if (!on) continue;
      nums(B, {op.X, y}, " m \n");
      nums(B, {op.X + w, y}, " l S\n");
    }
    B.WriteRaw("Q\n");
  }

  void operator()(const TImageOp& op) const {
    const auto& images = Doc.Images();
    // An index without an image behind it writes nothing, as there is no resource name to give to
    // Do.
    if (op.ImageIndex < 0 || static_cast<std::size_t>(op.ImageIndex) >= images.size()) return;
    B.WriteRaw("q\n");
    // PDF draws an image into the unit square, so this matrix scales it to W by H and moves its
    // lower-left corner to X, Y.
    nums(B, {op.W, 0, 0, op.H, op.X, op.Y}, " cm\n");
    B.WriteRaw("/" + images[static_cast<std::size_t>(op.ImageIndex)].ResName + " Do\nQ\n");
  }

  void operator()(const TRectOp& op) const {
    // The path travels inside the operator strings, so paint puts the colour and width ahead of
    // it.
    const std::string box = FormatPdfNumber(op.X) + " " + FormatPdfNumber(op.Y) + " " + FormatPdfNumber(op.W) + " " +
                            FormatPdfNumber(op.H);
    B.WriteRaw("q\n");
    paint(B, op.Fill, op.Color, op.StrokeWidth, box + " re f\n", box + " re S\n");
    B.WriteRaw("Q\n");
  }

  void operator()(const TLineOp& op) const {
    B.WriteRaw("q\n" + ColorToPdfRgb(op.Color) + " RG\n");
    nums(B, {std::max(op.StrokeWidth, 0.1)}, " w\n");
    nums(B, {op.X1, op.Y1}, " m \n");
    nums(B, {op.X2, op.Y2}, " l S\n");
    B.WriteRaw("Q\n");
  }

  void operator()(const TEllipseOp& op) const {
    // The outline starts at the rightmost point and runs counter-clockwise, one curve for each
    // quadrant. A box 100 wide gives rx = 50 and kx of about 27.6.
    const double rx = op.W * 0.5, ry = op.H * 0.5, cx = op.X + rx, cy = op.Y + ry;
    const double kx = kBezierArc * rx, ky = kBezierArc * ry;
    B.WriteRaw("q\n");
    nums(B, {cx + rx, cy}, " m\n");
    nums(B, {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry}, " c\n");
    nums(B, {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy}, " c\n");
    nums(B, {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry}, " c\n");
    nums(B, {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy}, " c\n");
    paint(B, op.Fill, op.Color, op.StrokeWidth, "f\n", "S\n");
    B.WriteRaw("Q\n");
  }

  void operator()(const TPolyOp& op) const {
    if (op.Pts.empty()) return;
    B.WriteRaw("q\n");
    nums(B, {op.Pts[0].X, op.Pts[0].Y}, " m\n");
    for (std::size_t i = 1; i < op.Pts.size(); ++i) nums(B, {op.Pts[i].X, op.Pts[i].Y}, " l\n");
    // Closing draws the side from the last point back to the first; a polyline leaves it out and
    // stays open.
    if (op.ClosePath) B.WriteRaw("h\n");
    paint(B, op.Fill, op.Color, op.StrokeWidth, "f\n", "S\n");
    B.WriteRaw("Q\n");
  }
};

}  // namespace

void EmitOp(TVEKPdfBuffer& ABuf, TVEKPdfDocument& ADoc, const TDrawOp& AOp) { std::visit(TOpWriter{ABuf, ADoc}, AOp); }

TPdfBytes BuildPageContent(TVEKPdfDocument& ADoc, const TPage& APage, int32_t APageIndex, bool ADrawWatermarkText,
                           bool ADrawWatermarkImage) {
  TVEKPdfBuffer buf(1024);
  for (const TDrawOp& op : APage.Ops) EmitOp(buf, ADoc, op);
  // With both flags set the text form wins and the bitmap is left out.
  if (ADrawWatermarkText)
    EmitWatermarkText(buf, ADoc, APage, APageIndex);
  else if (ADrawWatermarkImage)
    EmitWatermarkImage(buf, ADoc, APage);
  EmitBand(buf, ADoc, ADoc.Header(), APage, APageIndex, true);
  EmitBand(buf, ADoc, ADoc.Footer(), APage, APageIndex, false);
  return buf.TakeBytes();
}
