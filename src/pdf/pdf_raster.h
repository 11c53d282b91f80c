#pragma once
// Page bitmaps: a whole page (operations, watermark, header, footer) or only the
// watermark of its area, drawn on a raster surface made by the installed factory.
// The rules (scale, rounding, the y flip, watermark layout and blend, colour keys,
// band placement) live here; the surface only draws. Nothing in the document changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pdf/pdf_document.h"
#include "platform/raster_surface.h"

// The program installs the Qt surface at start-up; tests install it or a fake. Without
// a factory, anything that needs a bitmap fails with "No raster surface is installed".
using TPdfRasterSurfaceFactory = std::function<std::unique_ptr<TRasterSurface>(int32_t AWidth, int32_t AHeight)>;
void SetPdfRasterSurfaceFactory(TPdfRasterSurfaceFactory AFactory);

// Packed RGB, 3 bytes a pixel, rows top to bottom; both sizes at least 1.
struct TPdfBitmap {
  int32_t Width = 1, Height = 1;
  TPdfBytes Rgb;
};

// The pixel size of a length × length area at a resolution, both at least 1, and the
// scale (pixels per point) used: the largest scale up to dpi / 72 whose bitmap stays
// within kMaxImagePixels. Non-finite or negative lengths count as 0.
struct TPdfBitmapSize {
  int32_t Width = 1, Height = 1;
  double Scale = 1;
  bool Fitted = false;  // the resolution was lowered to fit
};
TPdfBitmapSize FitBitmapSize(double AWidthPt, double AHeightPt, double ADpi);

struct TRasterFaces;

// One per save: the faces of the three built-in fonts are read once, on first use.
class TPdfRasterizer {
 public:
  explicit TPdfRasterizer(const TVEKPdfDocument& ADoc);
  ~TPdfRasterizer();
  TPdfRasterizer(const TPdfRasterizer&) = delete;
  TPdfRasterizer& operator=(const TPdfRasterizer&) = delete;

  TPdfBitmap RenderPageBitmap(const TPage& APage, int32_t APageIndex, double ADpi);
  TPdfBitmap RenderWatermarkBitmap(const TPage& APage, int32_t APageIndex, double ADpi);

 private:
  std::unique_ptr<TRasterSurface> NewSurface(int32_t AWidth, int32_t AHeight) const;

  const TVEKPdfDocument& FDoc;
  TPdfRasterSurfaceFactory FFactory;
  std::unique_ptr<TRasterFaces> FFaces;
};
