#pragma once
// An in-memory PDF document filled page by page: every drawing call records an
// operation on its page, nothing is rendered before saving. Lengths given and returned
// are document units (0.75 pt); positions are PDF user space (y upward).
//
// The document owns its pages, fonts and images. Fonts load on first use and keep the
// order in which they were loaded (F1, F2, …). One thread at a time; no locks.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pdf/pdf_display_list.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pdf_types.h"

class TVEKPdfRgbImage;

using TVEKPdfFontValue = std::variant<std::string, double, bool, int32_t>;

// Width in points of the code points at sizePt, from the subset's advance widths.
double MeasureTextPt(const TFontRes& font, std::string_view text, double sizePt);
// A size that is not a positive finite number becomes 16 units (12 pt), a blank family "song".
TVEKFont ApplyStyleDefaults(TVEKFont style);

class TVEKPdfDocument {
 public:
  TVEKPdfDocument();
  ~TVEKPdfDocument();
  TVEKPdfDocument(const TVEKPdfDocument&) = delete;
  TVEKPdfDocument& operator=(const TVEKPdfDocument&) = delete;

  // Pages. AddPage() is A4 portrait first, then the size of the last page.
  int32_t AddPage();
  int32_t AddPage(double AWidth, double AHeight);
  int32_t AddPagePaper(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth = 0,
                       double ACustomHeight = 0);
  int32_t AddImagePage(const std::string& AFileName);
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  // std::out_of_range for an index outside the pages.
  double PageWidth(int32_t APageIndex) const;
  double PageHeight(int32_t APageIndex) const;

  // Fonts and text style.
  void SetFontFile(std::string_view AAlias, std::string_view AFileName, int32_t AFaceIndex = 0);
  void SetTextStyle(const TVEKFont& AStyle);
  const TVEKFont& TextStyle() const { return FCurrentStyle; }
  void SetFont(TVEKPdfFontKey AKey, std::string_view AValue);
  void SetFont(TVEKPdfFontKey AKey, const char* AValue) { SetFont(AKey, std::string_view(AValue)); }
  void SetFont(TVEKPdfFontKey AKey, double AValue);
  void SetFont(TVEKPdfFontKey AKey, int32_t AValue);
  void SetFont(TVEKPdfFontKey AKey, bool AValue);
  TVEKPdfFontValue GetFont(TVEKPdfFontKey AKey) const;
  TFontRes& GetFontRes(std::string_view AFamily);

  // Drawing; each fails with "Invalid page index" before anything else.
  void DrawText(int32_t APageIndex, double X, double Y, std::string_view AText);
  void DrawText(int32_t APageIndex, double X, double Y, std::string_view AText, const TVEKFont& AStyle);
  void DrawImage(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, const std::string& AFileName,
                 bool AutoBlack);
  void DrawImageData(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, const TPdfBytes& AData,
                     std::string_view AExtHint, bool AutoBlack);
  void FillRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, TAlphaColor AColor);
  void StrokeRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, TAlphaColor AColor,
                  double AStrokeWidth);
  void DrawLine(int32_t APageIndex, double X1, double Y1, double X2, double Y2, TAlphaColor AColor,
                double AStrokeWidth);
  void FillEllipse(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, TAlphaColor AColor);
  void StrokeEllipse(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, TAlphaColor AColor,
                     double AStrokeWidth);
  // A radius of 0 or less draws nothing, before the page index is looked at.
  void FillCircle(int32_t APageIndex, double AX, double AY, double ARadius, TAlphaColor AColor);
  void StrokeCircle(int32_t APageIndex, double AX, double AY, double ARadius, TAlphaColor AColor, double AStrokeWidth);
  void DrawPolyline(int32_t APageIndex, const std::vector<TPointF>& APoints, TAlphaColor AColor, double AStrokeWidth);
  void FillPolygon(int32_t APageIndex, const std::vector<TPointF>& APoints, TAlphaColor AColor);
  void StrokePolygon(int32_t APageIndex, const std::vector<TPointF>& APoints, TAlphaColor AColor, double AStrokeWidth);

  // Text measuring and layout; measuring adds the characters to the font's subset.
  double TextWidth(std::string_view AText, const TVEKFont& AStyle);
  double LineHeight(const TVEKFont& AStyle, const TVEKPdfLineSpacing& ASpacing) const;
  double FirstLineIndentWidth(const TVEKFont& AStyle);
  std::vector<std::string> WrapText(std::string_view AText, double AMaxWidth, const TVEKFont& AStyle);
  std::vector<std::string> WrapText(std::string_view AText, double AMaxWidth, const TVEKFont& AStyle,
                                    bool AFirstLineIndent, std::vector<bool>& AIsParaStart);
  void DrawTextInRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, std::string_view AText,
                      const TVEKFont& AStyle, const TVEKPdfTextOptions& AOptions);
  void DrawTextInRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, std::string_view AText,
                      const TVEKPdfTextOptions& AOptions);
  void DrawTextInRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, std::string_view AText,
                      const TVEKFont& AStyle, bool AWordWrap, TVEKDomLayout ALayout, TVEKPdfTextOverflow AOverflow);
  void DrawTextInRect(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, std::string_view AText,
                      bool AWordWrap, TVEKDomLayout ALayout, TVEKPdfTextOverflow AOverflow);

  // Switches.
  bool SwitchIsOn(TVEKPdfSwitch ASwitch) const { return (FSwitches & SwitchMask(ASwitch)) != 0; }
  void SwitchOn(TVEKPdfSwitch ASwitch) { FSwitches |= SwitchMask(ASwitch); }
  void SwitchOff(TVEKPdfSwitch ASwitch) { FSwitches &= ~SwitchMask(ASwitch); }
  uint64_t Switches() const { return FSwitches; }
  void SetSwitches(uint64_t ASwitches) { FSwitches = ASwitches; }

  // A resource of the decoded image (the caller keeps the image); its index.
  int32_t AddImageRes(const TVEKPdfRgbImage& AImage, bool AutoBlack);

  // What the file writer and the page bands read.
  const std::vector<TPage>& Pages() const { return FPages; }
  const std::vector<std::unique_ptr<TFontRes>>& Fonts() const { return FFonts; }
  const std::vector<TImageRes>& Images() const { return FImages; }
  const std::map<std::string, TFontFileInfo>& FontFiles() const { return FFontFiles; }
  int32_t FontSeq() const { return FFontSeq; }
  const TVEKPdfPageBand& Header() const { return FHeader; }
  const TVEKPdfPageBand& Footer() const { return FFooter; }
  const TVEKPdfWatermark& Watermark() const { return FWatermark; }
  const TVEKPdfPageMargins& PageMargins() const { return FPageMargins; }

  // Page size of a paper kind in points, or in document units; "Invalid paper size"
  // when a side is not above 0.
  static void PaperSizePoints(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth,
                              double ACustomHeight, double& AWidthPt, double& AHeightPt);
  static void PaperSize(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth,
                        double ACustomHeight, double& AWidth, double& AHeight);

 private:
  TPage& CheckedPage(int32_t APageIndex);
  void AddOp(int32_t APageIndex, TDrawOp AOp);
  void AddImageOp(int32_t APageIndex, double X, double Y, double AWidth, double AHeight, const TVEKPdfRgbImage& AImage,
                  bool AutoBlack);
  std::vector<std::string> WrapParagraph(std::string_view AText, double AMaxWidth, double ASize, double AIndent,
                                         bool AFirstLineIndent, const TFontRes& AFont, double ASizePt,
                                         std::vector<bool>& AIsParaStart) const;
  std::string EllipsizeLine(std::string_view ALine, double AWidth, const TVEKFont& AStyle);

  std::vector<TPage> FPages;
  std::vector<std::unique_ptr<TFontRes>> FFonts;  // load order
  std::map<std::string, TFontFileInfo> FFontFiles;
  std::vector<TImageRes> FImages;
  TVEKFont FCurrentStyle;
  int32_t FFontSeq = 0;
  uint64_t FSwitches = DefaultSwitchSet;
  TVEKPdfPageBand FHeader, FFooter;
  TVEKPdfWatermark FWatermark;
  TVEKPdfPageMargins FPageMargins;
};
