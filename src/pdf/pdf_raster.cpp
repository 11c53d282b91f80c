/*
 * Renders one page, or only its watermark, to packed RGB pixels. RenderPageBitmap picks a size and
 * scale, replays the page's operations through TOpPainter, blends in a watermark drawn on a second
 * surface, then puts header and footer on top. TDevice turns points with y upward into pixels with
 * y downward. RenderWatermarkBitmap covers just the content area; both share drawWatermarkLayout
 * and the faces loaded on demand. The factory must be installed before a TPdfRasterizer is built,
 * because the constructor copies it.
 */
#include "pdf/pdf_raster.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include "pdf/pdf_bands.h"
#include "pdf/pdf_encode.h"
#include "pdf/rgb_image.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/rounding.h"

namespace {

// Guards gFactory, which is written by the installer and copied by each new rasterizer.
std::mutex gFactoryMutex;
TPdfRasterSurfaceFactory gFactory;

const TRasterColor kMagenta{255, 0, 255};

double lengthOrZero(double v) { return std::isfinite(v) && v > 0 ? v : 0; }
int32_t sideAt(double length, double scale) { return std::max(1, RoundToInt32(length * scale)); }
// Widened to 64 bits before multiplying, since two 32-bit sides can overflow a 32-bit product.
uint64_t pixelsAt(double w, double h, double scale) {
  return uint64_t(sideAt(w, scale)) * uint64_t(sideAt(h, scale));
}

// The casts keep the low byte of each shift and drop the alpha: 0xFF336699 gives 0x33, 0x66, 0x99.
TRasterColor rgbOf(TAlphaColor c) {
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// Device pixels of a page: x(v) = R(v·s), y(v) = height − R(v·s). A coordinate that is
// not finite makes its operation skipped; the others saturate to 32 bits.
struct TDevice {
  double S = 1;
  int32_t Height = 1;

  bool X(double v, int32_t& out) const {
    const double d = v * S;
    if (!std::isfinite(d)) return false;
    out = RoundToInt32(d);
    return true;
  }
  bool Y(double v, int32_t& out) const {
    const double d = v * S;
    if (!std::isfinite(d)) return false;
    // With Height 100 and S 2, v = 10 gives 100 − 20 = 80. The scaled value is rounded before the
    // flip, so the distance from the bottom edge does not depend on whether the height is odd or
    // even.
    out = RoundToInt32(double(Height) - std::nearbyint(d));
    return true;
  }
  // A size rather than a position: no flip, and never less than one pixel, even for zero or
  // negative input.
  bool Length(double v, int32_t& out) const {
    const double d = v * S;
    if (!std::isfinite(d)) return false;
    out = std::max(1, RoundToInt32(d));
    return true;
  }
  int32_t Pen(double width, const TRasterSurface& surface) const {
    // Wider than the surface gains nothing and only strains the drawing library.
    const double widest = 2.0 * (double(surface.Width()) + surface.Height()) + 2;
    // On a 100 × 50 surface the limit is 2 · 150 + 2 = 302 pixels; thin lines are raised to one
    // pixel.
    return std::max(1, RoundToInt32(std::min(width * S, widest)));
  }
};

// Added as doubles, so a sum beyond 32 bits is clamped instead of overflowing.
int32_t sum32(int32_t a, int32_t b) { return SaturateToInt32(double(a) + double(b)); }

// Box of a rectangle or ellipse from its lower-left corner and size, corners sorted.
bool deviceBox(const TDevice& dev, double x, double y, double w, double h, TRasterBox& box) {
  int32_t l, t, r, b;
  // The top comes from y + h because y points up in the document. Both corners are converted on
  // their own, so two boxes sharing an edge in points share it in pixels too.
  if (!dev.X(x, l) || !dev.Y(y + h, t) || !dev.X(x + w, r) || !dev.Y(y, b)) return false;
  // Sorting makes a negative width or height describe the same box as its mirrored positive one.
  box = {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  return true;
}

}  // namespace

void SetPdfRasterSurfaceFactory(TPdfRasterSurfaceFactory AFactory) {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  gFactory = std::move(AFactory);
}

TPdfBitmapSize FitBitmapSize(double AWidthPt, double AHeightPt, double ADpi) {
  const double w = lengthOrZero(AWidthPt), h = lengthOrZero(AHeightPt);
  TPdfBitmapSize size;
  size.Scale = ADpi / 72.0;
  // A zero, negative or non-finite resolution falls back to one pixel per point, that is 72 dpi.
  if (!(size.Scale > 0) || !std::isfinite(size.Scale)) size.Scale = 1;
  if (pixelsAt(w, h, size.Scale) > kMaxImagePixels) {
    // The largest scale s·2^−t that fits, t found by bisection (pixels shrink as t grows).
    double lo = 0, hi = 2100;
    // hi is kept at a shift that fits and lo at one that does not. The starting hi fits because
    // 2^−2100 is 0 as a double, which leaves 1 × 1 pixels. The loop ends on hi, so the result is
    // on the fitting side.
    for (int i = 0; i < 80; ++i) {
      const double mid = 0.5 * (lo + hi);
      (pixelsAt(w, h, size.Scale * std::exp2(-mid)) <= kMaxImagePixels ? hi : lo) = mid;
    }
    size.Scale *= std::exp2(-hi);
    size.Fitted = true;
  }
  size.Width = sideAt(w, size.Scale);
  size.Height = sideAt(h, size.Scale);
  return size;
}

// ---- the faces of the three built-in fonts

struct TRasterFaces {
  // Map nodes do not move when others are added, so the pointers kept in TTextLook stay valid
  // while further faces are loaded.
  std::map<std::string, TFontRes, std::less<>> ByKey;

  // "fangsong" and "hei" by their keys, every other family the song face.
  TFontRes& Get(std::string_view AFamily) {
    const std::string norm = NormalizeFontAlias(AFamily);
    const std::string key = norm == "fangsong" || norm == "hei" ? norm : "song";
    auto it = ByKey.find(key);
    if (it != ByKey.end()) return it->second;
    const std::string file = ResolveSystemFontFile(key);
    if (file.empty()) throw EVEKPdfError("Builtin font \"" + key + "\" not found under %SystemRoot%\\Fonts.");
    TFontRes res;
    res.FontKey = key;
    res.Face = std::make_unique<TVEKPdfFontSubset>();
    res.Face->LoadFromFile(file, 0);
    // Stored only after the file has loaded; if loading throws, no half-built face remains and the
    // next call tries again.
    return ByKey.emplace(key, std::move(res)).first->second;
  }

  // Points at sizePt, from the face's advance widths.
  static double Measure(TFontRes& face, std::string_view text, double sizePt) {
    // The characters are added to the face before their widths are read, in the same order as
    // TVEKPdfDocument::TextWidth.
    face.Face->AddChars(text);
    return MeasureTextPt(face, text, sizePt);
  }
};

namespace {

// What the lines of one watermark or band have in common. Face is borrowed from TRasterFaces and
// must not outlive it.
struct TTextLook {
  TFontRes* Face = nullptr;
  TVEKFont Style;
  double SizePt = 0;
  bool Antialias = true;
};

TRasterText runOf(const TTextLook& look, double scale, std::string_view text, bool& ok) {
  TRasterText run;
  const TPdfBytes& bytes = look.Face->Face->FontData();
  // A pointer into the font bytes, not a copy: the face has to stay loaded until DrawText returns.
  run.FaceData = bytes.data();
  run.FaceSize = bytes.size();
  // 12 points at 150 dpi is 12 · 150 / 72 = 25 pixels. If the product is not finite, ok is false
  // and the caller must drop the run.
  const double em = look.SizePt * scale;
  ok = std::isfinite(em);
  run.EmPixels = std::max(1, RoundToInt32(em));
  run.Bold = look.Style.GetBold();
  run.Italic = look.Style.GetItalic();
  run.Antialias = look.Antialias;
  run.Color = rgbOf(look.Style.FColor);
  run.Text = text;
  return run;
}

void drawTextAt(TRasterSurface& surface, const TDevice& dev, const TTextLook& look, double x, double y,
                std::string_view text) {
  if (text.empty()) return;
  bool ok;
  TRasterText run = runOf(look, dev.S, text, ok);
  if (!ok || !dev.X(x, run.Baseline.X) || !dev.Y(y, run.Baseline.Y)) return;
  run.Pivot = run.Baseline;
  surface.DrawText(run);
}

// The visitor for a page's drawing operations, one overload for each kind. An operation it cannot
// place is dropped by itself and the page goes on. It holds only references, so it lives within
// one RenderPageBitmap call.
struct TOpPainter {
  TRasterSurface& Surface;
  const TDevice& Dev;
  const TVEKPdfDocument& Doc;
  TRasterFaces& Faces;

  void operator()(const TTextOp& op) const {
    TTextLook look{&Faces.Get(op.Style.FFamily), op.Style, op.Style.FSize, true};
    drawTextAt(Surface, Dev, look, op.X, op.Y, op.Text);
  }

  void operator()(const TRectOp& op) const {
    TRasterBox box;
    if (!deviceBox(Dev, op.X, op.Y, op.W, op.H, box)) return;
    if (op.Fill)
      Surface.FillRect(box, rgbOf(op.Color));
    else
      Surface.OutlineRect(box, rgbOf(op.Color), Dev.Pen(op.StrokeWidth, Surface));
  }

  void operator()(const TLineOp& op) const {
    TRasterPoint a, b;
    if (!Dev.X(op.X1, a.X) || !Dev.Y(op.Y1, a.Y) || !Dev.X(op.X2, b.X) || !Dev.Y(op.Y2, b.Y)) return;
    Surface.Line(a, b, rgbOf(op.Color), Dev.Pen(op.StrokeWidth, Surface));
  }

  void operator()(const TEllipseOp& op) const {
    TRasterBox box;
    if (!deviceBox(Dev, op.X, op.Y, op.W, op.H, box)) return;
    // A filled ellipse also gets a one-pixel rim in its own colour; StrokeWidth counts only when
    // it is not filled.
    if (op.Fill) {
      Surface.FillEllipse(box, rgbOf(op.Color));
      Surface.OutlineEllipse(box, rgbOf(op.Color), 1);
    } else {
      Surface.OutlineEllipse(box, rgbOf(op.Color), Dev.Pen(op.StrokeWidth, Surface));
    }
  }

  void operator()(const TPolyOp& op) const {
    if (op.Pts.empty()) return;
    // All points are converted before anything is drawn, so a single non-finite one drops the
    // whole shape rather than bending it.
    std::vector<TRasterPoint> pts(op.Pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (!Dev.X(op.Pts[i].X, pts[i].X) || !Dev.Y(op.Pts[i].Y, pts[i].Y)) return;
    if (op.Fill) {  // always closed when filled
      Surface.FillPolygon(pts, rgbOf(op.Color));
      Surface.OutlinePolygon(pts, true, rgbOf(op.Color), 1);
    } else {
      Surface.OutlinePolygon(pts, op.ClosePath, rgbOf(op.Color), Dev.Pen(op.StrokeWidth, Surface));
    }
  }

  void operator()(const TImageOp& op) const {
    const auto& images = Doc.Images();
    if (op.ImageIndex < 0 || static_cast<std::size_t>(op.ImageIndex) >= images.size()) return;
    const TImageRes& image = images[static_cast<std::size_t>(op.ImageIndex)];
    if (image.IsJpeg || image.Width < 1 || image.Height < 1) return;
    const uint64_t bytes = uint64_t(image.Width) * uint64_t(image.Height) * 3;
    // Data shorter than width · height · 3 is skipped, as the copy below and the surface would
    // read past its end: 10 × 4 pixels need 120 bytes.
    if (image.Data.size() < bytes) return;
    TRasterBox box;
    int32_t w, h;
    if (!Dev.X(op.X, box.Left) || !Dev.Y(op.Y + op.H, box.Top) || !Dev.Length(op.W, w) || !Dev.Length(op.H, h)) return;
    // The far edges are the rounded near edge plus the rounded length, so the pixel size does not
    // vary with position. At scale 1, X = 0.4 and W = 10.4 give 0 to 10, while rounding 10.8 would
    // give 11.
    box.Right = sum32(box.Left, w);
    box.Bottom = sum32(box.Top, h);
    if (!image.HasMask) {
      Surface.DrawImage(image.Data.data(), image.Width, image.Height, box, std::nullopt);
      return;
    }
    // The key colour becomes magenta, and magenta is left undrawn.
    TPdfBytes keyed(image.Data.begin(), image.Data.begin() + static_cast<std::ptrdiff_t>(bytes));
    // Only pixels matching in all three channels are replaced, and in a copy, because the image
    // belongs to the document, which must not change.
    for (std::size_t i = 0; i < keyed.size(); i += 3)
      if (keyed[i] == image.MaskR && keyed[i + 1] == image.MaskG && keyed[i + 2] == image.MaskB) {
        keyed[i] = kMagenta.R;
        keyed[i + 1] = kMagenta.G;
        keyed[i + 2] = kMagenta.B;
      }
    Surface.DrawImage(keyed.data(), image.Width, image.Height, box, kMagenta);
  }
};

// Every copy of the watermark's lines, turned by the angle about origin. Copies lying
// wholly outside the surface are not handed to it: they would draw nothing.
void drawWatermarkLayout(TRasterSurface& surface, const TTextLook& look, const TVEKPdfWatermark& wm,
                         const std::vector<std::string>& lines, const TPdfLineMetrics& metrics, const TPdfBox& area,
                         double scale, TRasterPoint origin) {
  const TPdfWatermarkGrid grid = WatermarkGrid(wm, metrics, look.SizePt, area.W, area.H);
  const double degrees = NormalizeAngle(wm.AngleDeg), theta = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  // The grid runs both ways from the centre copy: Nx = 2 and Ny = 1 give 5 · 3 = 15 copies, each
  // with all its lines.
  for (int64_t j = -grid.Ny; j <= grid.Ny; ++j)
    for (int64_t i = -grid.Nx; i <= grid.Nx; ++i)
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].empty()) continue;
        double tx, ty;
        WatermarkLineOrigin(grid, metrics, lines.size(), i, j, k, look.SizePt, tx, ty);
        // The offset from origin before turning, in whole pixels; ty is negated because the layout
        // has y upward and the surface downward.
        const double u = std::nearbyint(tx * scale), v = std::nearbyint(-ty * scale);
        if (!std::isfinite(u) || !std::isfinite(v)) continue;
        // Where the line's start lands once turned, used only for the visibility test; the surface
        // does the turning from Pivot and AngleDeg. At 90 degrees u = 100, v = 0 lands 100 pixels
        // above origin, so positive angles turn counter-clockwise.
        const double dx = origin.X + u * c + v * s, dy = origin.Y - u * s + v * c;
        // Applied in all four directions, so the test holds at any angle. A width of 100 points at
        // size 28 and scale 2 gives (100 + 56) · 2 + 4 = 316 pixels.
        const double reach = (metrics.Widths[k] + 2 * look.SizePt) * scale + 4;
        if (dx + reach < 0 || dy + reach < 0 || dx - reach > surface.Width() || dy - reach > surface.Height()) continue;
        bool ok;
        TRasterText run = runOf(look, scale, lines[k], ok);
        // Ends the whole layout: ok depends only on size and scale, which are the same for every
        // copy.
        if (!ok) return;
        run.Baseline = {SaturateToInt32(origin.X + u), SaturateToInt32(origin.Y + v)};
        run.Pivot = origin;
        run.AngleDeg = degrees;
        surface.DrawText(run);
      }
}

TPdfBytes readBack(const TRasterSurface& surface, int32_t w, int32_t h) {
  TPdfBytes rgb = surface.ReadRgb();
  // The blend indexes page and layer with one counter, so both must have exactly the expected
  // size.
  if (rgb.size() != uint64_t(w) * uint64_t(h) * 3) throw EVEKPdfError("Raster surface returned a bitmap of another size");
  return rgb;
}

void logFitted(const char* what, int32_t pageIndex, double wPt, double hPt, double dpi, const TPdfBitmapSize& size) {
  WriteLog(std::string("[pdf raster] bitmap=") + what + " page=" + std::to_string(int64_t(pageIndex) + 1) +
               " size=" + FormatPdfNumber(wPt) + "x" + FormatPdfNumber(hPt) + "pt dpi=" + FormatPdfNumber(dpi) +
               " fitted_dpi=" + FormatPdfNumber(size.Scale * 72) + " pixels=" + std::to_string(size.Width) + "x" +
               std::to_string(size.Height) + " reason=pixel limit",
           "PDF", 2);
}

}  // namespace

TPdfRasterizer::TPdfRasterizer(const TVEKPdfDocument& ADoc) : FDoc(ADoc), FFaces(std::make_unique<TRasterFaces>()) {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  // A copy: installing another factory later does not affect this rasterizer. The document is held
  // by reference and must outlive it.
  FFactory = gFactory;
}

TPdfRasterizer::~TPdfRasterizer() = default;

std::unique_ptr<TRasterSurface> TPdfRasterizer::NewSurface(int32_t AWidth, int32_t AHeight) const {
  if (!FFactory) throw EVEKPdfError("No raster surface is installed");
  auto surface = FFactory(AWidth, AHeight);
  if (!surface) throw EVEKPdfError("No raster surface is installed");
  return surface;
}

TPdfBitmap TPdfRasterizer::RenderPageBitmap(const TPage& APage, int32_t APageIndex, double ADpi) {
  const TPdfBitmapSize size = FitBitmapSize(APage.Width, APage.Height, ADpi);
  if (size.Fitted) logFitted("page", APageIndex, APage.Width, APage.Height, ADpi, size);
  const TDevice dev{size.Scale, size.Height};
  auto surface = NewSurface(size.Width, size.Height);
  const TOpPainter painter{*surface, dev, FDoc, *FFaces};
  // Operations are painted in list order, so later ones cover earlier ones.
  for (const TDrawOp& op : APage.Ops) std::visit(painter, op);

  const TVEKPdfWatermark& wm = FDoc.Watermark();
  const int32_t count = FDoc.PageCount();
  if (WatermarkHasText(wm)) {
    TVEKFont style = wm.Style;
    // Without a family or size the watermark is song at 28 points here; RenderWatermarkBitmap
    // falls back to hei at 36.
    if (TrimBlanks(style.FFamily).empty()) style.FFamily = "song";
    TTextLook look{&FFaces->Get(style.FFamily), style, style.FSize > 0 ? ToPoints(style.FSize) : 28, true};
    const std::string text = ExpandPageVars(wm.Text, APageIndex, count);
    const TPdfBox area = ComputeContentBox(FDoc, APage, true);
    // Opacity as a whole number from 0 to 255, 0.2 becoming 51. At 0 the second surface is never
    // made.
    const uint32_t alpha = static_cast<uint32_t>(std::nearbyint(ClampOpacity(wm.Opacity) * 255));
    TRasterPoint origin;
    if (alpha > 0 && area.W >= 8 && area.H >= 8 && !TrimBlanks(text).empty() &&
        dev.X(area.X + area.W * 0.5, origin.X) && dev.Y(area.Y + area.H * 0.5, origin.Y)) {
      const std::vector<std::string> lines = SplitBandLines(text);
      std::vector<double> widths;
      for (const auto& line : lines) widths.push_back(TRasterFaces::Measure(*look.Face, line, look.SizePt));
      TPdfBytes layer;
      {
        // The layer's surface lives only in this block, so it is released before the page is read
        // back and the two copies add up to less memory.
        auto layerSurface = NewSurface(size.Width, size.Height);
        drawWatermarkLayout(*layerSurface, look, wm, lines, LineMetricsOf(std::move(widths), look.SizePt), area,
                            size.Scale, origin);
        layer = readBack(*layerSurface, size.Width, size.Height);
      }
      // Each channel a·layer + (1 − a)·page with a = alpha / 255, to the nearest (255 is odd: no ties).
      TPdfBytes page = readBack(*surface, size.Width, size.Height);
      // With alpha 51, a layer value of 0 over a page value of 255 gives (0 + 204 · 255 + 127) /
      // 255 = 204. The largest sum, 255 · 255 + 127, still divides to 255, so the byte cannot
      // wrap.
      for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>((alpha * layer[i] + (255 - alpha) * page[i] + 127) / 255);
      layer = TPdfBytes();
      // The blended pixels cover the whole surface, so this must come before the bands, which are
      // then drawn over the watermark unblended.
      surface->DrawImage(page.data(), size.Width, size.Height, {0, 0, size.Width, size.Height}, std::nullopt);
    }
  }

  for (const bool header : {true, false}) {
    const TVEKPdfPageBand& band = header ? FDoc.Header() : FDoc.Footer();
    if (!band.HasContent()) continue;
    TTextLook look{&FFaces->Get(band.Style.FFamily), band.Style, band.Style.FSize > 0 ? ToPoints(band.Style.FSize) : 9,
                   true};
    const double m = ToPoints(band.Margin);  // a negative margin is used as it is
    // Baselines in points from the page's bottom. A header on a page 842 high with margin 20 and
    // size 9 sits at 842 − 20 − 1.8 = 820.2; a footer sits right on its margin.
    const double y = header ? APage.Height - m - 0.2 * look.SizePt : m;
    const std::string left = ExpandPageVars(band.LeftText, APageIndex, count);
    const std::string center = ExpandPageVars(band.CenterText, APageIndex, count);
    const std::string right = ExpandPageVars(band.RightText, APageIndex, count);
    drawTextAt(*surface, dev, look, m, y, left);
    // Centred on the page width, not between the margins, so the side texts do not shift it.
    drawTextAt(*surface, dev, look, (APage.Width - TRasterFaces::Measure(*look.Face, center, look.SizePt)) / 2, y,
               center);
    drawTextAt(*surface, dev, look, APage.Width - m - TRasterFaces::Measure(*look.Face, right, look.SizePt), y, right);
  }

  TPdfBitmap out;
  out.Width = size.Width;
  out.Height = size.Height;
  out.Rgb = readBack(*surface, size.Width, size.Height);
  return out;
}

TPdfBitmap TPdfRasterizer::RenderWatermarkBitmap(const TPage& APage, int32_t APageIndex, double ADpi) {
  const TPdfBox area = ComputeContentBox(FDoc, APage, true);
  const TPdfBitmapSize size = FitBitmapSize(area.W, area.H, ADpi);
  if (size.Fitted) logFitted("watermark", APageIndex, area.W, area.H, ADpi, size);
  TPdfBitmap out;
  out.Width = size.Width;
  out.Height = size.Height;
  const TVEKPdfWatermark& wm = FDoc.Watermark();
  const std::string text = ExpandPageVars(wm.Text, APageIndex, FDoc.PageCount());
  // The size is already set, so a page without a usable watermark still yields a white bitmap of
  // the right dimensions.
  if (!(wm.Enabled && !TrimBlanks(text).empty() && area.W >= 8 && area.H >= 8 && std::isfinite(area.W) &&
        std::isfinite(area.H))) {
    out.Rgb.assign(uint64_t(size.Width) * uint64_t(size.Height) * 3, 255);
    return out;
  }
  TVEKFont style = wm.Style;
  if (TrimBlanks(style.FFamily).empty()) style.FFamily = "hei";
  // Drawn opaque in the colour already faded toward white by the opacity.
  const double a = ClampOpacity(wm.Opacity);
  // At opacity 0.2 a channel of 0 becomes 255 − 255 · 0.2 = 204, while 255 stays 255. The mask
  // lets callers pass the shifted colour with its higher bytes still in place.
  const auto fade = [a](uint32_t c) { return static_cast<uint32_t>(std::nearbyint(255 - (255 - double(c & 0xFF)) * a)); };
  style.FColor = 0xFF000000u | fade(style.FColor >> 16) << 16 | fade(style.FColor >> 8) << 8 | fade(style.FColor);
  TTextLook look{&FFaces->Get(style.FFamily), style, style.FSize > 0 ? ToPoints(style.FSize) : 36, false};
  const std::vector<std::string> lines = SplitBandLines(text);
  // Widths as drawn: whole pixels at the em size, back in points.
  const double em = std::max(1, RoundToInt32(look.SizePt * size.Scale));
  std::vector<double> widths;
  for (const auto& line : lines)
    widths.push_back(std::nearbyint(TRasterFaces::Measure(*look.Face, line, em)) / size.Scale);
  auto surface = NewSurface(size.Width, size.Height);
  // The bitmap spans only the content area, so its middle is the origin and no page offset or flip
  // is needed.
  const TRasterPoint origin{RoundToInt32(area.W / 2 * size.Scale), RoundToInt32(area.H / 2 * size.Scale)};
  drawWatermarkLayout(*surface, look, wm, lines, LineMetricsOf(std::move(widths), look.SizePt), area, size.Scale,
                      origin);
  out.Rgb = readBack(*surface, size.Width, size.Height);
  surface.reset();
  // Near-white pixels become pure white: 251, 252, 255 is changed, but 250, 255, 255 is not, since
  // all three channels must exceed 250.
  for (std::size_t i = 0; i + 2 < out.Rgb.size(); i += 3)
    if (out.Rgb[i] > 250 && out.Rgb[i + 1] > 250 && out.Rgb[i + 2] > 250) out.Rgb[i] = out.Rgb[i + 1] = out.Rgb[i + 2] = 255;
  return out;
}
