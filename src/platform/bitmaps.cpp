/*
 * Resizes, recolours, shrinks and frees QImage bitmaps. Freeing and resizing hold the lock from
 * TextLayoutLock while it exists, and the tinting code gives up its scratch image the same way.
 * The rectangle variants pass their arguments down to drawIcoBitmapTinted, which does the work,
 * while downscaleBitmap stands apart and takes no lock.
 */
#include "platform/bitmaps.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "page/model/canvas_text_safe.h"
#include "runtime/log.h"

namespace {

// In these formats a pixel is one 32-bit QRgb, which lets downscaleBitmap read and write scan
// lines as QRgb arrays.
bool is32BitBgra(QImage::Format f) {
  return f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32 || f == QImage::Format_RGB32;
}

// The largest of the three colour differences, alpha left out: (10, 20, 30) against (12, 26, 30)
// gives 6.
int channelGap(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

void SafeFreeBitmap(std::unique_ptr<QImage>& bitmap) {
  std::unique_ptr<QImage> doomed = std::move(bitmap);
  if (!doomed) return;
  if (std::recursive_mutex* lock = TextLayoutLock()) {
    // The mutex is recursive, so a thread already holding the text lock can free a bitmap without
    // blocking itself.
    std::lock_guard<std::recursive_mutex> g(*lock);
    doomed.reset();
  } else {
    doomed.reset();
  }
}

void freeBitmapLocked(std::unique_ptr<QImage>& bitmap) { SafeFreeBitmap(bitmap); }

void setBmpCanvasSize(QImage* bitmap, int32_t w, int32_t h, bool growOnly) {
  if (!bitmap || w <= 0 || h <= 0 || w > kMaxCanvasSide || h > kMaxCanvasSide) return;
  auto wanted = [&](int32_t& nw, int32_t& nh) {
    // With growOnly, a 400 x 1600 bitmap asked for 960 x 1200 becomes 960 x 1600.
    nw = growOnly ? std::max(bitmap->width(), w) : w;
    nh = growOnly ? std::max(bitmap->height(), h) : h;
    return nw != bitmap->width() || nh != bitmap->height();
  };
  int32_t nw, nh;
  if (!wanted(nw, nh)) return;
  // Declared outside the if so that the lock, once taken, lasts to the end of the function.
  std::unique_lock<std::recursive_mutex> g;
  if (std::recursive_mutex* lock = TextLayoutLock()) g = std::unique_lock<std::recursive_mutex>(*lock);
  // Asked again because another thread may have resized the bitmap during the wait; the first test
  // spares the lock when nothing changes.
  if (!wanted(nw, nh)) return;
  QImage resized;
  // With a painter active the new image stays null and takes the failure path, since replacing the
  // pixels would pull them from under that painter.
  if (!bitmap->paintingActive()) resized = QImage(nw, nh, QImage::Format_ARGB32_Premultiplied);
  if (resized.isNull()) {
    WriteLog("setBmpCanvasSize SetSize fail w=" + std::to_string(nw) + " h=" + std::to_string(nh), "document_fill", 2);
    return;
  }
  resized.fill(Qt::transparent);
  *bitmap = std::move(resized);
}

void drawIcoBitmapTinted(QPainter* target, const QImage* icon, TAlphaColor colour, TAlphaColor, float left, float top,
                         float width, float height) {
  if (!target || !target->isActive() || !target->device() || !icon || icon->isNull()) return;
  // The left edge is rounded first: on a surface 800 wide, 798.6 becomes 799 and nothing is drawn.
  if (std::nearbyint(left) >= target->device()->width() - 1) return;
  const QImage source = icon->format() == QImage::Format_ARGB32_Premultiplied
                            ? *icon
                            : icon->convertToFormat(QImage::Format_ARGB32_Premultiplied);
  auto scratch = std::make_unique<QImage>(source.size(), QImage::Format_ARGB32_Premultiplied);
  if (scratch->isNull() || source.isNull()) {
    SafeFreeBitmap(scratch);
    return;
  }
  scratch->fill(Qt::transparent);
  const QRgb reference = source.pixel(0, 0);
  // The scratch image stores premultiplied pixels, so the ink must match: red 255 at alpha 128 is
  // stored as red 128.
  const QRgb ink = qPremultiply(colour);
  for (int y = 0; y < source.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(scratch->scanLine(y));
    for (int x = 0; x < source.width(); ++x)
      if (channelGap(in[x], reference) > 5) out[x] = ink;
  }
  // Save and restore keep the changed hint and opacity from reaching the caller's later drawing.
  target->save();
  target->setRenderHint(QPainter::SmoothPixmapTransform, false);
  target->setOpacity(1);
  target->drawImage(QRectF(left, top, width, height), *scratch);
  target->restore();
  SafeFreeBitmap(scratch);
}

void drawIcoBitmapTintedRect(QPainter* target, const QImage* icon, TAlphaColor colour, TAlphaColor colour2,
                             const TRectF& rect) {
  drawIcoBitmapTinted(target, icon, colour, colour2, rect.Left, rect.Top, rect.Width(), rect.Height());
}

void drawIcoBitmapTintedRectSimple(QPainter* target, const QImage* icon, TAlphaColor colour, const TRectF& rect) {
  drawIcoBitmapTintedRect(target, icon, colour, 0, rect);
}

std::unique_ptr<QImage> downscaleBitmap(const QImage* source, int32_t w, int32_t h) {
  if (!source || w <= 0 || h <= 0 || source->width() == 0 || source->height() == 0) return nullptr;
  if (!is32BitBgra(source->format())) return nullptr;
  auto out = std::make_unique<QImage>(w, h, source->format());
  if (out->isNull()) return nullptr;
  const int64_t W = source->width(), H = source->height();
  // [from, to) of the source covered by destination index i of n.
  auto span = [](int64_t i, int64_t n, int64_t size, int64_t& from, int64_t& to) {
    // Shrinking 5 rows to 2 gives [0, 2) and [2, 5), with no gap or overlap. Enlarging 2 rows to 4
    // would leave index 0 empty, so from + 1 grants it one row.
    from = i * size / n;
    to = std::min(std::max((i + 1) * size / n, from + 1), size);
  };
  for (int32_t i = 0; i < h; ++i) {
    int64_t y0, y1;
    span(i, h, H, y0, y1);
    auto* row = reinterpret_cast<QRgb*>(out->scanLine(i));
    for (int32_t j = 0; j < w; ++j) {
      int64_t x0, x1;
      span(j, w, W, x0, x1);
      uint64_t a = 0, r = 0, g = 0, b = 0;
      for (int64_t y = y0; y < y1; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source->constScanLine(int(y)));
        for (int64_t x = x0; x < x1; ++x) {
          a += qAlpha(in[x]), r += qRed(in[x]), g += qGreen(in[x]), b += qBlue(in[x]);
        }
      }
      // Each span holds at least one row and column, so n is not 0.
      const uint64_t n = uint64_t((y1 - y0) * (x1 - x0));
      row[j] = qRgba(int(r / n), int(g / n), int(b / n), int(a / n));
    }
  }
  return out;
}
