#pragma once
// The drawing surface the exports write PDF files through: integer document units with
// the origin at the top-left corner of the current page and y downward, turned into
// the document's operations with the y axis flipped. A canvas owns its font, brush and
// stroke, and the document when it created it; header, footer, watermark, margins and
// switches belong to the document, so canvases on one document share them. One thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "page/model/value_types.h"
#include "pdf/pdf_document.h"

class TVEKPdfCanvasBrush {
 public:
  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor AColor) { FColor = AColor; }

 private:
  TAlphaColor FColor = 0;
};

class TVEKPdfCanvasStroke {
 public:
  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor AColor) { FColor = AColor; }
  // Document units; 1 pt to begin with.
  float Thickness() const { return FThickness; }
  void SetThickness(float AThickness) { FThickness = AThickness; }

 private:
  TAlphaColor FColor = 0;
  float FThickness = static_cast<float>(FromPoints(1));
};

// 0.999 or more keeps the colour, 0 or less (and NaN) is opaque white; otherwise each
// channel is blended toward white, halves to even, and the result is opaque.
TAlphaColor ApplyOpacity(TAlphaColor AColor, float AOpacity);

class TVEKPdfCanvas {
 public:
  // An owned document with one A4 portrait page.
  TVEKPdfCanvas();
  // An owned document with one page of that size (document units).
  TVEKPdfCanvas(double AWidth, double AHeight);
  // An owned document with one page of a paper kind ("Invalid paper size" as the document).
  TVEKPdfCanvas(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth = 0,
                double ACustomHeight = 0);
  // The caller's document on one of its pages: "Document is nil" without one, the
  // document's std::out_of_range for a page it does not have. Never freed here.
  TVEKPdfCanvas(TVEKPdfDocument* ADocument, int32_t APageIndex);
  ~TVEKPdfCanvas();
  TVEKPdfCanvas(const TVEKPdfCanvas&) = delete;
  TVEKPdfCanvas& operator=(const TVEKPdfCanvas&) = delete;

  TVEKPdfDocument& Document() const { return *FDoc; }
  int32_t PageIndex() const { return FPageIndex; }
  // Read when the current page changes, not otherwise.
  double Width() const { return FWidth; }
  double Height() const { return FHeight; }
  TVEKFont& Font() { return FFont; }
  TVEKPdfCanvasBrush& Fill() { return FFill; }
  TVEKPdfCanvasStroke& Stroke() { return FStroke; }

  uint64_t Switches() const { return FDoc->Switches(); }
  void SetSwitches(uint64_t ASwitches) { FDoc->SetSwitches(ASwitches); }
  TVEKPdfPageBand Header() const { return FDoc->Header(); }
  void SetHeader(const TVEKPdfPageBand& ABand) { FDoc->SetHeader(ABand); }
  TVEKPdfPageBand Footer() const { return FDoc->Footer(); }
  void SetFooter(const TVEKPdfPageBand& ABand) { FDoc->SetFooter(ABand); }
  TVEKPdfWatermark Watermark() const { return FDoc->Watermark(); }
  void SetWatermark(const TVEKPdfWatermark& AWatermark) { FDoc->SetWatermark(AWatermark); }
  TVEKPdfPageMargins PageMargins() const { return FDoc->PageMargins(); }
  void SetPageMargins(const TVEKPdfPageMargins& AMargins) { FDoc->SetPageMargins(AMargins); }

  // Pages; the new or chosen page becomes current.
  int32_t AddPage();
  int32_t AddPage(double AWidth, double AHeight);
  int32_t AddPagePaper(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth = 0,
                       double ACustomHeight = 0);
  void SetPage(int32_t APageIndex);

  // Font: the document's registration, then the alias as the canvas font's family.
  void SetFontFile(std::string_view AAlias, std::string_view AFileName, int32_t AFaceIndex = 0);
  // As the document's SetFont, on the canvas font; ft_name only stores the family.
  void SetFont(TVEKPdfFontKey AKey, std::string_view AValue) { SetStyleValue(FFont, AKey, AValue); }
  void SetFont(TVEKPdfFontKey AKey, const char* AValue) { SetStyleValue(FFont, AKey, std::string_view(AValue)); }
  void SetFont(TVEKPdfFontKey AKey, double AValue) { SetStyleValue(FFont, AKey, AValue); }
  void SetFont(TVEKPdfFontKey AKey, int32_t AValue) { SetStyleValue(FFont, AKey, AValue); }
  void SetFont(TVEKPdfFontKey AKey, bool AValue) { SetStyleValue(FFont, AKey, AValue); }
  // The colour as it is, alpha included.
  void SetFont(TAlphaColor AValue) { FFont.FColor = AValue; }
  TVEKPdfFontValue GetFont(TVEKPdfFontKey AKey) const { return GetStyleValue(FFont, AKey); }
  float TextWidth(std::string_view AText);

  // Drawing on the current page. Rectangles with a width or height of 0 or less, and
  // too few points, draw nothing.
  void Clear(TAlphaColor AColor);
  void FillRect(const TIntegerArea& ARect, float AOpacity);
  void DrawRect(const TIntegerArea& ARect, float AOpacity);
  void DrawLine(const TIntegerPoint& APoint1, const TIntegerPoint& APoint2, float AOpacity);
  void DrawLine(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom, float AOpacity);
  void FillEllipse(const TIntegerArea& ARect, float AOpacity);
  void DrawEllipse(const TIntegerArea& ARect, float AOpacity);
  // The box's sides are taken to the nearest integer, halves to even; a radius of 0 or less draws nothing.
  void FillCircle(const TIntegerPoint& ACenter, float ARadius, float AOpacity);
  void DrawCircle(const TIntegerPoint& ACenter, float ARadius, float AOpacity);
  void DrawPolyline(const std::vector<TIntegerPoint>& APoints, float AOpacity);
  void FillPolygon(const std::vector<TIntegerPoint>& APoints, float AOpacity);
  void DrawPolygon(const std::vector<TIntegerPoint>& APoints, float AOpacity);
  void DrawBitmapFile(const std::string& AFileName, const TIntegerArea& ADstRect, bool AutoBlack);
  void DrawBitmapData(const TPdfBytes& AData, const TIntegerArea& ADstRect, std::string_view AExtHint, bool AutoBlack);

  // Text laid out in the rectangle; nothing (and no font load) for an empty text or an empty rectangle.
  void FillText(const TIntegerArea& ARect, std::string_view AText);
  void FillText(const TIntegerArea& ARect, std::string_view AText, bool AWordWrap, float AOpacity,
                TVEKDomLayout ALayout, TVEKPdfTextOverflow AOverflow);
  void FillText(const TIntegerArea& ARect, std::string_view AText, const TVEKPdfTextOptions& AOptions, float AOpacity);

  // Header, footer, watermark and margins of the document.
  void SetHeader(std::string_view ALeft, std::string_view ACenter, std::string_view ARight) {
    FDoc->SetHeader(ALeft, ACenter, ARight);
  }
  void SetFooter(std::string_view ALeft, std::string_view ACenter, std::string_view ARight) {
    FDoc->SetFooter(ALeft, ACenter, ARight);
  }
  void ClearHeader() { FDoc->ClearHeader(); }
  void ClearFooter() { FDoc->ClearFooter(); }
  void SetWatermark(std::string_view AText, double AAngleDeg, float AOpacity) {
    FDoc->SetWatermark(AText, AAngleDeg, AOpacity);
  }
  void SetWatermark(TVEKPdfWatermarkKind AKind, std::string_view AText, double AAngleDeg, float AOpacity) {
    FDoc->SetWatermark(AKind, AText, AAngleDeg, AOpacity);
  }
  void SetWatermarkOpacity(float AOpacity) { FDoc->SetWatermarkOpacity(AOpacity); }
  void ClearWatermark() { FDoc->ClearWatermark(); }
  void SetPageMargins(double ALeft, double ATop, double ARight, double ABottom) {
    FDoc->SetPageMargins(ALeft, ATop, ARight, ABottom);
  }
  void SetPageMargins(double AAll) { FDoc->SetPageMargins(AAll); }
  // The content box of the current page in canvas coordinates (sides to the nearest
  // integer, halves to even; left and top at least 1).
  TIntegerArea MainContentRect() const;
  TIntegerArea ContentRect() const { return MainContentRect(); }

  void SaveToFile(const std::string& AFileName, TVEKPdfRasterMode ARasterMode, double ARasterDPI) {
    FDoc->SaveToFile(AFileName, ARasterMode, ARasterDPI);
  }
  void SaveToStream(TPdfByteSink& AStream, TVEKPdfRasterMode ARasterMode, double ARasterDPI) {
    FDoc->SaveToStream(AStream, ARasterMode, ARasterDPI);
  }

 private:
  void ReadPageSize();
  // The document rectangle of a canvas rectangle: false when it is empty.
  bool DocRect(const TIntegerArea& ARect, double& X, double& Y, double& W, double& H) const;
  std::vector<TPointF> DocPoints(const std::vector<TIntegerPoint>& APoints) const;
  TIntegerArea CircleBox(const TIntegerPoint& ACenter, float ARadius) const;

  std::unique_ptr<TVEKPdfDocument> FOwnedDoc;
  TVEKPdfDocument* FDoc = nullptr;
  int32_t FPageIndex = 0;
  double FWidth = 0, FHeight = 0;
  TVEKFont FFont = TVEKFont::Default();
  TVEKPdfCanvasBrush FFill;
  TVEKPdfCanvasStroke FStroke;
};
