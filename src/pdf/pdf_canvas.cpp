/*
 * Turns top-down integer canvas coordinates into calls on a document whose y axis points up.
 * Rectangles pass through DocRect, point lists through DocPoints and circles through CircleBox,
 * and the brush, stroke or font colour is blended by ApplyOpacity before the document records the
 * operation. The flip relies on FHeight, which is cached beside FPageIndex, so a page change has
 * to update both together, as SetPage and the constructors do.
 */
#include "pdf/pdf_canvas.h"

#include <cmath>

#include "page/model/color.h"
#include "pdf/pdf_encode.h"
#include "runtime/rounding.h"

TAlphaColor ApplyOpacity(TAlphaColor AColor, float AOpacity) {
  if (AOpacity >= 0.999f) return AColor;
  // Written as a negation so that NaN, which fails every comparison, ends here instead of reaching
  // the rounding.
  if (!(AOpacity > 0)) return ParseColorText("#FFF");
  const double a = AOpacity;
  // The shifted values still carry the higher channels, so the mask keeps the low byte. At opacity
  // 0.5 a channel of 0 gives 127.5, rounded to 128, and one of 100 gives 177.5, rounded to 178.
  const auto blend = [a](uint32_t c) {
    return static_cast<uint8_t>(RoundToInt32(double(c & 0xFF) * a + (1 - a) * 255));
  };
  return RGBColor(blend(AColor >> 16), blend(AColor >> 8), blend(AColor));
}

TVEKPdfCanvas::TVEKPdfCanvas() : TVEKPdfCanvas(pkA4, poPortrait) {}

TVEKPdfCanvas::TVEKPdfCanvas(double AWidth, double AHeight)
    : FOwnedDoc(std::make_unique<TVEKPdfDocument>()), FDoc(FOwnedDoc.get()) {
  FPageIndex = FDoc->AddPage(AWidth, AHeight);
  ReadPageSize();
}

TVEKPdfCanvas::TVEKPdfCanvas(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth,
                             double ACustomHeight)
    : FOwnedDoc(std::make_unique<TVEKPdfDocument>()), FDoc(FOwnedDoc.get()) {
  FPageIndex = FDoc->AddPagePaper(AKind, AOrientation, ACustomWidth, ACustomHeight);
  ReadPageSize();
}

// FOwnedDoc stays empty here, so the caller has to keep the document alive for as long as the
// canvas is used.
TVEKPdfCanvas::TVEKPdfCanvas(TVEKPdfDocument* ADocument, int32_t APageIndex) : FDoc(ADocument) {
  // Has to come before SetPage, which reads the page size through the pointer.
  if (!FDoc) throw EVEKPdfError("Document is nil");
  SetPage(APageIndex);
}

TVEKPdfCanvas::~TVEKPdfCanvas() = default;

void TVEKPdfCanvas::ReadPageSize() {
  FWidth = FDoc->PageWidth(FPageIndex);
  FHeight = FDoc->PageHeight(FPageIndex);
}

// ---- pages and font

int32_t TVEKPdfCanvas::AddPage() {
  // The new page takes the size of the document's last page, which need not be the canvas's
  // current one.
  SetPage(FDoc->AddPage());
  return FPageIndex;
}

int32_t TVEKPdfCanvas::AddPage(double AWidth, double AHeight) {
  SetPage(FDoc->AddPage(AWidth, AHeight));
  return FPageIndex;
}

int32_t TVEKPdfCanvas::AddPagePaper(TVEKPdfPaperKind AKind, TVEKPdfOrientation AOrientation, double ACustomWidth,
                                    double ACustomHeight) {
  SetPage(FDoc->AddPagePaper(AKind, AOrientation, ACustomWidth, ACustomHeight));
  return FPageIndex;
}

// Both sizes are read before a member changes, so a bad index throws and leaves the canvas on its
// old page.
void TVEKPdfCanvas::SetPage(int32_t APageIndex) {
  const double w = FDoc->PageWidth(APageIndex), h = FDoc->PageHeight(APageIndex);  // checks the index first
  FPageIndex = APageIndex;
  FWidth = w;
  FHeight = h;
}

// Registration also changes the document's own current family. If it throws, the canvas font stays
// as it was.
void TVEKPdfCanvas::SetFontFile(std::string_view AAlias, std::string_view AFileName, int32_t AFaceIndex) {
  FDoc->SetFontFile(AAlias, AFileName, AFaceIndex);
  SetFont(ft_name, AAlias);
}

float TVEKPdfCanvas::TextWidth(std::string_view AText) { return static_cast<float>(FDoc->TextWidth(AText, FFont)); }

// ---- coordinates

bool TVEKPdfCanvas::DocRect(const TIntegerArea& ARect, double& X, double& Y, double& W, double& H) const {
  // In 64 bits: right − left of extreme integers does not fit 32.
  const int64_t w = int64_t(ARect.right) - ARect.left, h = int64_t(ARect.bottom) - ARect.top;
  // The outputs are not set on this path, so callers may read them only after a true result.
  if (w <= 0 || h <= 0) return false;
  X = ARect.left;
  W = double(w);
  H = double(h);
  // The document wants the lower-left corner, so the top and the height both come off. On a page
  // 1000 high, a rectangle from top 100 to bottom 150 gets Y = 1000 - 100 - 50 = 850.
  Y = FHeight - ARect.top - H;
  return true;
}

// Points are narrowed to float, unlike the doubles of DocRect, so whole coordinates beyond
// 16777216 may be rounded.
std::vector<TPointF> TVEKPdfCanvas::DocPoints(const std::vector<TIntegerPoint>& APoints) const {
  std::vector<TPointF> pts;
  pts.reserve(APoints.size());
  for (const auto& p : APoints) pts.push_back({static_cast<float>(p.X), static_cast<float>(FHeight - p.Y)});
  return pts;
}

TIntegerArea TVEKPdfCanvas::CircleBox(const TIntegerPoint& ACenter, float ARadius) const {
  const double r = ARadius;
  TIntegerArea box;
  box.left = RoundToInt32(ACenter.X - r);
  box.top = RoundToInt32(ACenter.Y - r);
  box.right = RoundToInt32(ACenter.X + r);
  box.bottom = RoundToInt32(ACenter.Y + r);
  return box;
}

TIntegerArea TVEKPdfCanvas::MainContentRect() const {
  double x, y, w, h;
  FDoc->GetMainContentRect(FPageIndex, x, y, w, h);
  TIntegerArea area;
  // The upper edge of the document box, y + h, becomes the canvas top, and its lower edge y the
  // bottom. With FHeight 1000, y 80 and h 870, the top is 50 and the bottom 920.
  area.setarea(RoundToInt32(x), RoundToInt32(FHeight - (y + h)), RoundToInt32(x + w), RoundToInt32(FHeight - y));
  return area;
}

// ---- drawing

void TVEKPdfCanvas::Clear(TAlphaColor AColor) { FDoc->FillRect(FPageIndex, 0, 0, FWidth, FHeight, AColor); }

void TVEKPdfCanvas::FillRect(const TIntegerArea& ARect, float AOpacity) {
  double x, y, w, h;
  if (DocRect(ARect, x, y, w, h)) FDoc->FillRect(FPageIndex, x, y, w, h, ApplyOpacity(FFill.Color(), AOpacity));
}

void TVEKPdfCanvas::DrawRect(const TIntegerArea& ARect, float AOpacity) {
  double x, y, w, h;
  if (DocRect(ARect, x, y, w, h))
    FDoc->StrokeRect(FPageIndex, x, y, w, h, ApplyOpacity(FStroke.Color(), AOpacity), FStroke.Thickness());
}

void TVEKPdfCanvas::DrawLine(const TIntegerPoint& APoint1, const TIntegerPoint& APoint2, float AOpacity) {
  // A line has no emptiness test: horizontal, vertical and zero-length lines are all passed on.
  FDoc->DrawLine(FPageIndex, APoint1.X, FHeight - APoint1.Y, APoint2.X, FHeight - APoint2.Y,
                 ApplyOpacity(FStroke.Color(), AOpacity), FStroke.Thickness());
}

void TVEKPdfCanvas::DrawLine(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom, float AOpacity) {
  DrawLine(TIntegerPoint{ALeft, ATop}, TIntegerPoint{ARight, ABottom}, AOpacity);
}

void TVEKPdfCanvas::FillEllipse(const TIntegerArea& ARect, float AOpacity) {
  double x, y, w, h;
  if (DocRect(ARect, x, y, w, h)) FDoc->FillEllipse(FPageIndex, x, y, w, h, ApplyOpacity(FFill.Color(), AOpacity));
}

void TVEKPdfCanvas::DrawEllipse(const TIntegerArea& ARect, float AOpacity) {
  double x, y, w, h;
  if (DocRect(ARect, x, y, w, h))
    FDoc->StrokeEllipse(FPageIndex, x, y, w, h, ApplyOpacity(FStroke.Color(), AOpacity), FStroke.Thickness());
}

void TVEKPdfCanvas::FillCircle(const TIntegerPoint& ACenter, float ARadius, float AOpacity) {
  // A NaN radius fails this test too, so it does not reach the rounding in CircleBox.
  if (ARadius > 0) FillEllipse(CircleBox(ACenter, ARadius), AOpacity);
}

void TVEKPdfCanvas::DrawCircle(const TIntegerPoint& ACenter, float ARadius, float AOpacity) {
  if (ARadius > 0) DrawEllipse(CircleBox(ACenter, ARadius), AOpacity);
}

void TVEKPdfCanvas::DrawPolyline(const std::vector<TIntegerPoint>& APoints, float AOpacity) {
  // The document tests the count again; testing here avoids building a converted list for nothing.
  if (APoints.size() >= 2)
    FDoc->DrawPolyline(FPageIndex, DocPoints(APoints), ApplyOpacity(FStroke.Color(), AOpacity), FStroke.Thickness());
}

void TVEKPdfCanvas::FillPolygon(const std::vector<TIntegerPoint>& APoints, float AOpacity) {
  if (APoints.size() >= 3) FDoc->FillPolygon(FPageIndex, DocPoints(APoints), ApplyOpacity(FFill.Color(), AOpacity));
}

void TVEKPdfCanvas::DrawPolygon(const std::vector<TIntegerPoint>& APoints, float AOpacity) {
  if (APoints.size() >= 3)
    FDoc->StrokePolygon(FPageIndex, DocPoints(APoints), ApplyOpacity(FStroke.Color(), AOpacity), FStroke.Thickness());
}

void TVEKPdfCanvas::DrawBitmapFile(const std::string& AFileName, const TIntegerArea& ADstRect, bool AutoBlack) {
  double x, y, w, h;
  if (DocRect(ADstRect, x, y, w, h)) FDoc->DrawImage(FPageIndex, x, y, w, h, AFileName, AutoBlack);
}

void TVEKPdfCanvas::DrawBitmapData(const TPdfBytes& AData, const TIntegerArea& ADstRect, std::string_view AExtHint,
                                   bool AutoBlack) {
  double x, y, w, h;
  if (DocRect(ADstRect, x, y, w, h)) FDoc->DrawImageData(FPageIndex, x, y, w, h, AData, AExtHint, AutoBlack);
}

void TVEKPdfCanvas::FillText(const TIntegerArea& ARect, std::string_view AText) {
  FillText(ARect, AText, TVEKPdfTextOptions::Default(), 1);
}

void TVEKPdfCanvas::FillText(const TIntegerArea& ARect, std::string_view AText, bool AWordWrap, float AOpacity,
                             TVEKDomLayout ALayout, TVEKPdfTextOverflow AOverflow) {
  FillText(ARect, AText, TVEKPdfTextOptions::Plain(AWordWrap, ALayout, AOverflow), AOpacity);
}

void TVEKPdfCanvas::FillText(const TIntegerArea& ARect, std::string_view AText, const TVEKPdfTextOptions& AOptions,
                             float AOpacity) {
  double x, y, w, h;
  if (AText.empty() || !DocRect(ARect, x, y, w, h)) return;
  // The recoloured copy keeps this call's opacity out of the canvas font, so repeated calls do not
  // fade the text further.
  TVEKFont style = FFont;
  style.FColor = ApplyOpacity(FFont.FColor, AOpacity);
  FDoc->DrawTextInRect(FPageIndex, x, y, w, h, AText, style, AOptions);
}
