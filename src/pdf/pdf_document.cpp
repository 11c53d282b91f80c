/*
 * Keeps the pages, fonts and images of a PDF and records drawing calls as operations to be written
 * later. Callers give lengths in document units; ToPoints converts them on the way in and
 * FromPoints on the way out, so the pages hold points. An operation is added only after its page
 * index has been checked, and text also loads its font and registers its characters there first.
 * Operations refer to fonts by normalised key and to images by index, so those lists have to stay
 * consistent with the recorded pages.
 */
#include "pdf/pdf_document.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "page/model/color.h"
#include "pdf/font_codes.h"
#include "pdf/pdf_encode.h"
#include "pdf/rgb_image.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/rounding.h"

// Works on its own copy, so the caller's style is untouched. A size that is NaN, infinite, zero or
// negative becomes 12 pt in document units, and a blank family becomes song, one of the three
// aliases GetFontRes can resolve without registration.
TVEKFont ApplyStyleDefaults(TVEKFont style) {
  if (!(std::isfinite(style.FSize) && style.FSize > 0)) style.FSize = FromPoints(12);
  if (TrimBlanks(style.FFamily).empty()) style.FFamily = "song";
  return style;
}

TVEKPdfDocument::TVEKPdfDocument()
    : FCurrentStyle(TVEKFont::Default()),
      FHeader(TVEKPdfPageBand::Default()),
      FFooter(TVEKPdfPageBand::Default()),
      FWatermark(TVEKPdfWatermark::Default()),
      FPageMargins(TVEKPdfPageMargins::Default()) {}

TVEKPdfDocument::~TVEKPdfDocument() = default;

// ---- pages

void TVEKPdfDocument::PaperSizePoints(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth,
                                      double ACustomHeight, double& AWidthPt, double& AHeightPt) {
  double w, h;  // millimetres, or points for a custom size
  switch (AKind) {
    case pkA3: w = 297; h = 420; break;
    case pkA4: w = 210; h = 297; break;
    case pkA5: w = 148; h = 210; break;
    case pkB5: w = 176; h = 250; break;
    case pkLetter: w = 215.9; h = 279.4; break;
    case pkLegal: w = 215.9; h = 355.6; break;
    default: w = ToPoints(ACustomWidth); h = ToPoints(ACustomHeight); break;
  }
  if (AKind != pkCustom) {
    // Millimetres to points, at 25.4 mm and 72 points to the inch: A4's 210 by 297 mm becomes
    // about 595.28 by 841.89. Custom sizes are skipped because ToPoints has already converted
    // them.
    w = w * 72 / 25.4;
    h = h * 72 / 25.4;
  }
  // The orientation alone decides which side is the width. A custom size of 300 by 200 therefore
  // comes out as 200 by 300 in portrait and stays 300 by 200 in landscape.
  const double small = std::min(w, h), large = std::max(w, h);
  AWidthPt = AOrientation == poLandscape ? large : small;
  AHeightPt = AOrientation == poLandscape ? small : large;
  // The named sizes pass; a custom size with a zero or negative side is refused here, before a
  // page is added.
  if (!(AWidthPt > 0) || !(AHeightPt > 0)) throw EVEKPdfError("Invalid paper size");
}

void TVEKPdfDocument::PaperSize(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth,
                                double ACustomHeight, double& AWidth, double& AHeight) {
  // Going through the point version keeps one size table and one check for both forms.
  PaperSizePoints(AKind, AOrientation, ACustomWidth, ACustomHeight, AWidth, AHeight);
  AWidth = FromPoints(AWidth);
  AHeight = FromPoints(AHeight);
}

int32_t TVEKPdfDocument::AddPage() {
  // There is no earlier page to copy a size from, so the first one is A4 portrait.
  if (FPages.empty()) return AddPagePaper(pkA4, poPortrait);
  FPages.emplace_back(FPages.back().Width, FPages.back().Height);
  return PageCount() - 1;
}

int32_t TVEKPdfDocument::AddPage(double AWidth, double AHeight) {
  FPages.emplace_back(ToPoints(AWidth), ToPoints(AHeight));
  return PageCount() - 1;
}

int32_t TVEKPdfDocument::AddPagePaper(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth,
                                      double ACustomHeight) {
  double w, h;
  PaperSizePoints(AKind, AOrientation, ACustomWidth, ACustomHeight, w, h);
  FPages.emplace_back(w, h);
  return PageCount() - 1;
}

int32_t TVEKPdfDocument::AddImagePage(const std::string& AFileName) {
  const auto image = TVEKPdfRgbImage::LoadFromFile(AFileName);
  // A pixel counts as 1/96 inch, or 0.75 pt, so an image of 800 by 600 pixels gets a page of 600
  // by 450 pt, which it fills completely.
  const double w = image->Width() * 72.0 / 96.0, h = image->Height() * 72.0 / 96.0;
  // Stored before the page is added, so a failure here leaves no blank page behind.
  const int32_t index = AddImageRes(*image, false);
  FPages.emplace_back(w, h);
  FPages.back().Ops.emplace_back(TImageOp{0, 0, w, h, index});
  return PageCount() - 1;
}

double TVEKPdfDocument::PageWidth(int32_t APageIndex) const {
  if (APageIndex < 0 || APageIndex >= PageCount()) throw std::out_of_range("Argument out of range");
  return FromPoints(FPages[static_cast<std::size_t>(APageIndex)].Width);
}

double TVEKPdfDocument::PageHeight(int32_t APageIndex) const {
  if (APageIndex < 0 || APageIndex >= PageCount()) throw std::out_of_range("Argument out of range");
  return FromPoints(FPages[static_cast<std::size_t>(APageIndex)].Height);
}

TPage& TVEKPdfDocument::CheckedPage(int32_t APageIndex) {
  // Drawing reports a bad index as EVEKPdfError, whereas PageWidth and PageHeight throw
  // std::out_of_range.
  if (APageIndex < 0 || APageIndex >= PageCount()) throw EVEKPdfError("Invalid page index");
  return FPages[static_cast<std::size_t>(APageIndex)];
}

void TVEKPdfDocument::AddOp(int32_t APageIndex, TDrawOp AOp) { CheckedPage(APageIndex).Ops.push_back(std::move(AOp)); }

// ---- fonts

void TVEKPdfDocument::SetFontFile(std::string_view AAlias, std::string_view AFileName, int32_t AFaceIndex) {
  // With a file name, the file is registered under the normalised alias. With a blank one, the
  // call only selects an alias that is already registered or built in. Either way the alias
  // becomes the current family, unless an exception ends the call first.
  const std::string key = NormalizeFontAlias(AAlias);
  const std::string name(TrimBlanks(AFileName));
  if (!name.empty()) {
    std::error_code ec;
    // The error_code overload does not throw filesystem errors, so a path that cannot be queried
    // also ends in the message below.
    if (!std::filesystem::is_regular_file(name, ec)) throw EVEKPdfError("Font file not found: " + name);
    FFontFiles[key] = {name, AFaceIndex};
    // A face already loaded under this key is dropped so that the next GetFontRes opens the new
    // file. References to the old TFontRes are invalid from here on.
    std::erase_if(FFonts, [&](const std::unique_ptr<TFontRes>& f) { return f->FontKey == key; });
  } else if (!FFontFiles.count(key) && key != "song" && key != "fangsong" && key != "hei") {
    throw EVEKPdfError("Font alias \"" + std::string(AAlias) +
                       "\" is not registered. Call SetFontFile(alias, path) first.");
  }
  FCurrentStyle.FFamily = std::string(AAlias);
}

TFontRes& TVEKPdfDocument::GetFontRes(std::string_view AFamily) {
  // Looks first among the loaded fonts, then among the registered files, and last, for the three
  // built-in keys, in the system's font folder. The face is loaded on first use, so a missing or
  // unregistered font can surface as an exception from DrawText as well as from the style setters.
  const std::string key = NormalizeFontAlias(AFamily);
  for (auto& f : FFonts)
    if (f->FontKey == key) return *f;
  auto file = FFontFiles.find(key);
  if (file == FFontFiles.end()) {
    if (key != "song" && key != "fangsong" && key != "hei") {
      const std::string family(AFamily);
      throw EVEKPdfError("Font \"" + family + "\" is not registered. Call SetFontFile('" + family +
                         "', 'path\\to\\font.ttf') first (only 宋体/仿宋/黑体 are auto-resolved).");
    }
    const std::string found = ResolveSystemFontFile(key);
    if (found.empty()) throw EVEKPdfError("Builtin font \"" + key + "\" not found under %SystemRoot%\\Fonts.");
    // Remembering the path makes the system search a one-time step for each key.
    file = FFontFiles.emplace(key, TFontFileInfo{found, 0}).first;
  }
  auto face = std::make_unique<TVEKPdfFontSubset>();
  face->LoadFromFile(file->second.FileName, file->second.FaceIndex);
  auto res = std::make_unique<TFontRes>();
  res->FontKey = key;
  res->Face = std::move(face);
  // The number comes from a running counter and not from the list's length, because SetFontFile
  // can remove entries. With F1 and F2 loaded and the first one replaced, the length would give F2
  // a second time; the counter gives F3.
  res->ResName = "F" + std::to_string(FFontSeq + 1);
  res->Tag = SubsetTag(FFontSeq + 1);
  FFonts.push_back(std::move(res));
  // Advanced only after loading has succeeded, so a font that fails uses up no number.
  ++FFontSeq;
  // The list holds pointers, so this reference survives later additions to it.
  return *FFonts.back();
}

void TVEKPdfDocument::SetTextStyle(const TVEKFont& AStyle) {
  FCurrentStyle = ApplyStyleDefaults(AStyle);
  // Called for its effect: a font that cannot be loaded throws here and not at the first text
  // drawn. The style has already been stored by then.
  GetFontRes(FCurrentStyle.FFamily);
}

namespace {
// Keys other than the four flags are ignored, so a bool given for ft_size or ft_color changes
// nothing.
void setStyleFlag(TVEKFont& f, TVEKPdfFontKey key, bool v) {
  switch (key) {
    case ft_bold: f.SetBold(v); break;
    case ft_italic: f.SetItalic(v); break;
    case ft_underline: f.SetUnderline(v); break;
    case ft_strikeout: f.SetStrikeOut(v); break;
    default: break;
  }
}

// Drops whatever lies above the low 24 bits and sets full alpha: 0x123456 becomes 0xFF123456.
TAlphaColor opaqueRgb(int64_t value) { return 0xFF000000u | static_cast<TAlphaColor>(value & 0xFFFFFF); }
}  // namespace

void SetStyleValue(TVEKFont& AStyle, TVEKPdfFontKey AKey, std::string_view AValue) {
  const std::string_view t = TrimBlanks(AValue);
  switch (AKey) {
    case ft_name:
      AStyle.FFamily = std::string(t);
      break;
    case ft_size: {
      double v;
      // Text that does not parse leaves the size as it was.
      if (TextToFloat(t, v)) AStyle.FSize = v;
      break;
    }
    case ft_color:
      // Empty text means opaque black and is not given to the colour parser.
      AStyle.FColor = t.empty() ? 0xFF000000u : ParseColorText(t);
      break;
    default:
      setStyleFlag(AStyle, AKey, ParseBoolText(AValue));
  }
}

// The size is stored as given, even zero or NaN; DrawText replaces such values through
// ApplyStyleDefaults. A number for ft_name has no effect.
void SetStyleValue(TVEKFont& AStyle, TVEKPdfFontKey AKey, double AValue) {
  if (AKey == ft_size)
    AStyle.FSize = AValue;
  else if (AKey == ft_color)
    AStyle.FColor = opaqueRgb(SaturateToInt64(AValue));
  else
    setStyleFlag(AStyle, AKey, AValue != 0);
}

// Negative colours work through their low 24 bits: -1 becomes opaque white.
void SetStyleValue(TVEKFont& AStyle, TVEKPdfFontKey AKey, int32_t AValue) {
  if (AKey == ft_size)
    AStyle.FSize = AValue;
  else if (AKey == ft_color)
    AStyle.FColor = opaqueRgb(AValue);
  else
    setStyleFlag(AStyle, AKey, AValue != 0);
}

void SetStyleValue(TVEKFont& AStyle, TVEKPdfFontKey AKey, bool AValue) { setStyleFlag(AStyle, AKey, AValue); }

TVEKPdfFontValue GetStyleValue(const TVEKFont& AStyle, TVEKPdfFontKey AKey) {
  switch (AKey) {
    case ft_name: return AStyle.FFamily;
    case ft_size: return AStyle.FSize;
    case ft_bold: return AStyle.GetBold();
    case ft_italic: return AStyle.GetItalic();
    case ft_underline: return AStyle.GetUnderline();
    case ft_strikeout: return AStyle.GetStrikeOut();
    // The alpha is masked off, so a translucent colour read here and set again as a number comes
    // back opaque.
    default: return static_cast<int32_t>(AStyle.FColor & 0xFFFFFF);
  }
}

void TVEKPdfDocument::SetFont(TVEKPdfFontKey AKey, std::string_view AValue) {
  SetStyleValue(FCurrentStyle, AKey, AValue);
  // Only a change of family can need another font file. The new name is already stored if loading
  // throws.
  if (AKey == ft_name) GetFontRes(FCurrentStyle.FFamily);
}

void TVEKPdfDocument::SetFont(TVEKPdfFontKey AKey, double AValue) { SetStyleValue(FCurrentStyle, AKey, AValue); }
void TVEKPdfDocument::SetFont(TVEKPdfFontKey AKey, int32_t AValue) { SetStyleValue(FCurrentStyle, AKey, AValue); }
void TVEKPdfDocument::SetFont(TVEKPdfFontKey AKey, bool AValue) { SetStyleValue(FCurrentStyle, AKey, AValue); }

TVEKPdfFontValue TVEKPdfDocument::GetFont(TVEKPdfFontKey AKey) const { return GetStyleValue(FCurrentStyle, AKey); }

// ---- drawing

void TVEKPdfDocument::DrawText(int32_t APageIndex, double X, double Y, std::string_view AText) {
  DrawText(APageIndex, X, Y, AText, FCurrentStyle);
}

void TVEKPdfDocument::DrawText(int32_t APageIndex, double X, double Y, std::string_view AText, const TVEKFont& AStyle) {
  // Checked before the empty-text test, so a bad index is reported even when there is nothing to
  // draw.
  TPage& page = CheckedPage(APageIndex);
  if (AText.empty()) return;
  TVEKFont style = ApplyStyleDefaults(AStyle);
  TFontRes& font = GetFontRes(style.FFamily);
  // Tells the face which characters its subset has to cover. Up to this point a failure leaves the
  // page's operations unchanged.
  font.Face->AddChars(AText);
  // Converted after the defaults are applied, because the default size is in document units like
  // the caller's.
  style.FSize = ToPoints(style.FSize);
  page.Ops.emplace_back(TTextOp{ToPoints(X), ToPoints(Y), style, font.FontKey, std::string(AText)});
}

int32_t TVEKPdfDocument::AddImageRes(const TVEKPdfRgbImage& AImage, bool AutoBlack) {
  // Filled locally and added only at the end, so the AutoBlack exceptions leave FImages unchanged.
  // Equal images are not merged: drawing one file twice stores two resources. The first image gets
  // index 0 and the name Im1.
  TImageRes res;
  res.ResName = "Im" + std::to_string(FImages.size() + 1);
  res.Width = AImage.Width();
  res.Height = AImage.Height();
  if (AutoBlack) {
    if (AImage.IsJpeg()) throw EVEKPdfError("AutoBlack requires PNG or BMP (not JPEG)");
    if (!AImage.TopLeftColor(res.MaskR, res.MaskG, res.MaskB))
      throw EVEKPdfError("Cannot read top-left pixel for AutoBlack");
    res.HasMask = true;
  }
  res.IsJpeg = AImage.IsJpeg();
  res.Data = res.IsJpeg ? AImage.JpegData() : AImage.GetRgbSamples();
  FImages.push_back(std::move(res));
  return static_cast<int32_t>(FImages.size() - 1);
}

void TVEKPdfDocument::AddImageOp(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                 const TVEKPdfRgbImage& AImage, bool AutoBlack) {
  // Checked before the image is stored, so a bad index leaves no unused resource behind.
  TPage& page = CheckedPage(APageIndex);
  const int32_t index = AddImageRes(AImage, AutoBlack);
  page.Ops.emplace_back(TImageOp{ToPoints(X), ToPoints(Y), ToPoints(AWidth), ToPoints(AHeight), index});
}

void TVEKPdfDocument::DrawImage(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                const std::string& AFileName, bool AutoBlack) {
  // AddImageOp checks again, but this call reports a bad index before the file is read.
  CheckedPage(APageIndex);
  AddImageOp(APageIndex, X, Y, AWidth, AHeight, *TVEKPdfRgbImage::LoadFromFile(AFileName), AutoBlack);
}

void TVEKPdfDocument::DrawImageData(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                    const TPdfBytes& AData, std::string_view AExtHint, bool AutoBlack) {
  // As in DrawImage, a bad index is reported before the data is decoded.
  CheckedPage(APageIndex);
  AddImageOp(APageIndex, X, Y, AWidth, AHeight, *TVEKPdfRgbImage::LoadFromBytes(AData, AExtHint), AutoBlack);
}

void TVEKPdfDocument::FillRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                               TAlphaColor AColor) {
  // Rectangles are recorded whatever their size, unlike ellipses; the canvas filters out empty
  // ones in DocRect.
  AddOp(APageIndex, TRectOp{ToPoints(X), ToPoints(Y), ToPoints(AWidth), ToPoints(AHeight), AColor, true, 0});
}

void TVEKPdfDocument::StrokeRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                 TAlphaColor AColor, double AStrokeWidth) {
  AddOp(APageIndex, TRectOp{ToPoints(X), ToPoints(Y), ToPoints(AWidth), ToPoints(AHeight), AColor, false,
                            ToPoints(AStrokeWidth)});
}

void TVEKPdfDocument::DrawLine(int32_t APageIndex, double X1, double Y1, double X2, double Y2, TAlphaColor AColor,
                               double AStrokeWidth) {
  AddOp(APageIndex,
        TLineOp{ToPoints(X1), ToPoints(Y1), ToPoints(X2), ToPoints(Y2), AColor, ToPoints(AStrokeWidth)});
}

void TVEKPdfDocument::FillEllipse(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                  TAlphaColor AColor) {
  TPage& page = CheckedPage(APageIndex);
  // An ellipse without area adds no operation, though a bad page index has already been reported.
  if (AWidth <= 0 || AHeight <= 0) return;
  page.Ops.emplace_back(TEllipseOp{ToPoints(X), ToPoints(Y), ToPoints(AWidth), ToPoints(AHeight), AColor, true, 0});
}

void TVEKPdfDocument::StrokeEllipse(int32_t APageIndex, double X, double Y, double AWidth, double AHeight,
                                    TAlphaColor AColor, double AStrokeWidth) {
  TPage& page = CheckedPage(APageIndex);
  if (AWidth <= 0 || AHeight <= 0) return;
  page.Ops.emplace_back(TEllipseOp{ToPoints(X), ToPoints(Y), ToPoints(AWidth), ToPoints(AHeight), AColor, false,
                                   ToPoints(AStrokeWidth)});
}

void TVEKPdfDocument::FillCircle(int32_t APageIndex, double AX, double AY, double ARadius, TAlphaColor AColor) {
  if (ARadius <= 0) return;
  // Passes on the bounding box: centre 50, 50 with radius 20 gives the corner 30, 30 and sides of
  // 40.
  FillEllipse(APageIndex, AX - ARadius, AY - ARadius, 2 * ARadius, 2 * ARadius, AColor);
}

void TVEKPdfDocument::StrokeCircle(int32_t APageIndex, double AX, double AY, double ARadius, TAlphaColor AColor,
                                   double AStrokeWidth) {
  if (ARadius <= 0) return;
  StrokeEllipse(APageIndex, AX - ARadius, AY - ARadius, 2 * ARadius, 2 * ARadius, AColor, AStrokeWidth);
}

namespace {
// Takes document units and returns PDF points, narrowed to float only after the conversion.
std::vector<TPointF> pointsToPoints(const std::vector<TPointF>& units) {
  std::vector<TPointF> pts;
  pts.reserve(units.size());
  for (const auto& p : units) pts.push_back({static_cast<float>(ToPoints(p.X)), static_cast<float>(ToPoints(p.Y))});
  return pts;
}
}  // namespace

void TVEKPdfDocument::DrawPolyline(int32_t APageIndex, const std::vector<TPointF>& APoints, TAlphaColor AColor,
                                   double AStrokeWidth) {
  TPage& page = CheckedPage(APageIndex);
  if (APoints.size() < 2) return;
  // The two flags are ClosePath and Fill, in that order: an open line that is stroked.
  page.Ops.emplace_back(TPolyOp{pointsToPoints(APoints), false, false, AColor, ToPoints(AStrokeWidth)});
}

void TVEKPdfDocument::FillPolygon(int32_t APageIndex, const std::vector<TPointF>& APoints, TAlphaColor AColor) {
  TPage& page = CheckedPage(APageIndex);
  // Fewer than three points enclose no area, so nothing is recorded.
  if (APoints.size() < 3) return;
  // Closed and filled. The width of 0 is never written, since paint sets a line width only for
  // strokes.
  page.Ops.emplace_back(TPolyOp{pointsToPoints(APoints), true, true, AColor, 0});
}

void TVEKPdfDocument::StrokePolygon(int32_t APageIndex, const std::vector<TPointF>& APoints, TAlphaColor AColor,
                                    double AStrokeWidth) {
  TPage& page = CheckedPage(APageIndex);
  if (APoints.size() < 3) return;
  // Closed but not filled, so the side back to the first point is stroked too. A width under 0.1
  // pt is kept here and raised when the operation is written.
  page.Ops.emplace_back(TPolyOp{pointsToPoints(APoints), true, false, AColor, ToPoints(AStrokeWidth)});
}
