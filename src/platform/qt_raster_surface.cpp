/*
 * Draws shapes, glyphs and RGB images into one 32-bit QImage through a painter that stays open on
 * it for the surface's life. Shape calls choose their own pen, brush or colour, so they work in
 * any order. Text looks its face up in a cache by font buffer and em size, then goes either to
 * Qt's glyph runs or to filled outlines. Text and images save and restore the painter, which keeps
 * their transforms and antialiasing away from later shapes. Pixels are read back as a packed copy.
 */
#include "platform/qt_raster_surface.h"

#include <QByteArray>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRawFont>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// FreeType's own strengths for synthetic styles: a stroke of 1/24 em and a slant of 0x366A / 0x10000.
constexpr double kSyntheticBoldEm = 1.0 / 24.0;
constexpr double kSyntheticSlant = 0.2126;

QColor toQColor(TRasterColor c) { return QColor(c.R, c.G, c.B); }

// Device boxes are computed in doubles: right − left of two extreme integers does not fit an int.
QRectF fillRectF(const TRasterBox& b) {
  // A box from 2 to 5 becomes x 2 and width 3, which covers pixels 2, 3 and 4. Each edge is cast
  // before the subtraction, because casting the difference would come after the overflow.
  return QRectF(b.Left, b.Top, double(b.Right) - double(b.Left), double(b.Bottom) - double(b.Top));
}

// An outline of a one-pixel pen lies on the last pixel inside the box, as the box's
// right and bottom edges are excluded.
QRectF outlineRectF(const TRasterBox& b) {
  // A box from 0 to 10 gives width 9, so a one-pixel pen marks columns 0 and 9.
  return QRectF(b.Left, b.Top, std::max(0.0, double(b.Right) - double(b.Left) - 1),
                std::max(0.0, double(b.Bottom) - double(b.Top) - 1));
}

// Reversed edges count as empty too, so callers draw nothing for them.
bool isEmpty(const TRasterBox& b) { return b.Right <= b.Left || b.Bottom <= b.Top; }

QPolygonF toPolygon(const std::vector<TRasterPoint>& points) {
  QPolygonF poly;
  poly.reserve(static_cast<qsizetype>(points.size()));
  for (const auto& p : points) poly << QPointF(p.X, p.Y);
  return poly;
}

// One face at one em size, with the outlines of the glyphs drawn so far.
struct TFaceAtSize {
  QRawFont Font;
  // Keyed by glyph index. Outlines are kept at the origin, and DrawText shifts a copy of them into
  // place.
  QHash<quint32, QPainterPath> Glyphs;
  // True when the face itself is not bold or not slanted. A face that already has the style is
  // drawn as it is, so the effect is not applied twice.
  bool SyntheticBold = false, SyntheticItalic = false;
};

class TQtRasterSurface final : public TRasterSurface {
 public:
  TQtRasterSurface(int32_t width, int32_t height) : FImage(width, height, QImage::Format_RGB32) {
    // The size is checked before the painter opens, as a null image cannot be painted on.
    if (width < 1 || height < 1 || FImage.isNull())
      throw std::runtime_error("Cannot create a raster surface of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels");
    FImage.fill(Qt::white);
    FPainter.begin(&FImage);
    FPainter.setRenderHint(QPainter::Antialiasing, false);
  }

  int32_t Width() const override { return FImage.width(); }
  int32_t Height() const override { return FImage.height(); }

  void FillRect(const TRasterBox& box, TRasterColor color) override {
    if (isEmpty(box)) return;
    FPainter.fillRect(fillRectF(box), toQColor(color));
  }

  void OutlineRect(const TRasterBox& box, TRasterColor color, int32_t pen) override {
    if (isEmpty(box)) return;
    UsePen(color, pen);
    FPainter.drawRect(outlineRectF(box));
  }

  void FillEllipse(const TRasterBox& box, TRasterColor color) override {
    if (isEmpty(box)) return;
    UseBrush(color);
    FPainter.drawEllipse(fillRectF(box));
  }

  void OutlineEllipse(const TRasterBox& box, TRasterColor color, int32_t pen) override {
    if (isEmpty(box)) return;
    UsePen(color, pen);
    FPainter.drawEllipse(outlineRectF(box));
  }

  void Line(TRasterPoint from, TRasterPoint to, TRasterColor color, int32_t pen) override {
    UsePen(color, pen);
    FPainter.drawLine(QLineF(from.X, from.Y, to.X, to.Y));
  }

  void FillPolygon(const std::vector<TRasterPoint>& points, TRasterColor color) override {
    if (points.empty()) return;
    UseBrush(color);
    // With the winding rule, areas that a self-crossing outline covers twice in the same direction
    // stay filled; the odd-even rule would leave holes there.
    FPainter.drawPolygon(toPolygon(points), Qt::WindingFill);
  }

  void OutlinePolygon(const std::vector<TRasterPoint>& points, bool closed, TRasterColor color, int32_t pen) override {
    if (points.empty()) return;
    UsePen(color, pen);
    if (closed)
      FPainter.drawPolygon(toPolygon(points));
    else
      FPainter.drawPolyline(toPolygon(points));
  }

  void DrawText(const TRasterText& run) override;
  void DrawImage(const uint8_t* rgb, int32_t width, int32_t height, const TRasterBox& box,
                 std::optional<TRasterColor> key) override;

  std::vector<uint8_t> ReadRgb() const override {
    // Qt's own conversion, then its rows without their padding.
    const QImage rgb = FImage.convertToFormat(QImage::Format_RGB888);
    // QImage pads its rows to four bytes: at width 5 a row has 15 bytes of samples but takes 16 in
    // the image, so rows are copied one at a time.
    const std::size_t row = static_cast<std::size_t>(FImage.width()) * 3;
    std::vector<uint8_t> out(row * static_cast<std::size_t>(FImage.height()));
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(out.data() + row * std::size_t(y), rgb.constScanLine(y), row);
    return out;
  }

 private:
  // GDI's geometric pens: round ends and joins.
  void UsePen(TRasterColor color, int32_t pen) {
    FPainter.setPen(QPen(toQColor(color), std::max(1, pen), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Pen and brush stay set between calls. A brush left by an earlier fill would otherwise fill
    // the next outline.
    FPainter.setBrush(Qt::NoBrush);
  }
  void UseBrush(TRasterColor color) {
    // A pen left by an earlier outline would otherwise stroke the edge and widen the shape.
    FPainter.setPen(Qt::NoPen);
    FPainter.setBrush(toQColor(color));
  }
  TFaceAtSize& Face(const TRasterText& run);

  QImage FImage;
  // Declared after FImage so that it is destroyed first: a painter must end before the image it
  // paints on goes.
  QPainter FPainter;
  // The buffer's address stands for the font, not its contents, so an address must not be reused
  // for other font bytes while the surface lives. Entries stay until the surface is destroyed.
  std::map<std::pair<const uint8_t*, int32_t>, TFaceAtSize> FFaces;
};

TFaceAtSize& TQtRasterSurface::Face(const TRasterText& run) {
  const auto key = std::make_pair(run.FaceData, run.EmPixels);
  auto it = FFaces.find(key);
  if (it != FFaces.end()) return it->second;
  TFaceAtSize face;
  // No copy: the caller keeps the bytes for the surface's life.
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(run.FaceData),
                                                   static_cast<qsizetype>(run.FaceSize));
  face.Font = QRawFont(bytes, run.EmPixels, QFont::PreferNoHinting);
  face.SyntheticBold = face.Font.weight() < QFont::Bold;
  face.SyntheticItalic = face.Font.style() == QFont::StyleNormal;
  // An invalid font is stored as well, so bad bytes are parsed once and DrawText then skips them.
  // Map nodes do not move, so the returned reference survives later insertions.
  return FFaces.emplace(key, std::move(face)).first->second;
}

void TQtRasterSurface::DrawText(const TRasterText& run) {
  if (run.Text.empty() || !run.FaceData || run.FaceSize == 0) return;
  TFaceAtSize& face = Face(run);
  if (!face.Font.isValid()) return;
  const QString text = QString::fromUtf8(run.Text.data(), static_cast<qsizetype>(run.Text.size()));
  const QList<quint32> glyphs = face.Font.glyphIndexesForString(text);
  const QList<QPointF> advances = face.Font.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
  const bool bold = run.Bold && face.SyntheticBold, italic = run.Italic && face.SyntheticItalic;
  FPainter.save();
  // Qt applies the last transform first: a glyph is offset from the pivot, turned, then moved to
  // the pivot. The angle is negated because Qt turns clockwise. With pivot (10,20), baseline
  // (15,20) and 90 degrees, the offset (5,0) turns to (0,-5) and text starts at (10,15).
  FPainter.translate(run.Pivot.X, run.Pivot.Y);
  FPainter.rotate(-run.AngleDeg);
  FPainter.translate(double(run.Baseline.X) - run.Pivot.X, double(run.Baseline.Y) - run.Pivot.Y);
  if (run.Antialias && !bold && !italic) {
    // Plain antialiased text, by far the most drawn, goes through Qt's glyph cache.
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    QPointF at(0, 0);
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      // A glyph sits at the sum of the advances before it: advances of 7, 5 and 6 give x 0, 7 and
      // 12.
      positions.append(at);
      if (i < advances.size()) at += advances[i];
    }
    QGlyphRun glyphRun;
    glyphRun.setRawFont(face.Font);
    glyphRun.setGlyphIndexes(glyphs);
    glyphRun.setPositions(positions);
    FPainter.setRenderHint(QPainter::Antialiasing, true);
    FPainter.setPen(toQColor(run.Color));
    FPainter.drawGlyphRun(QPointF(0, 0), glyphRun);
    FPainter.restore();
    return;
  }
  // Synthetic styles and aliased text fill the outlines themselves.
  QPainterPath path;
  QPointF pen(0, 0);
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    auto cached = face.Glyphs.find(glyphs[i]);
    if (cached == face.Glyphs.end()) cached = face.Glyphs.insert(glyphs[i], face.Font.pathForGlyph(glyphs[i]));
    path.addPath(cached->translated(pen));
    if (i < advances.size()) pen += advances[i];
  }
  FPainter.setRenderHint(QPainter::Antialiasing, run.Antialias);
  // Outlines have negative y above the baseline, so the negative factor leans them to the right: a
  // point 100 above it moves 21.26 pixels. The baseline itself stays put.
  if (italic) FPainter.shear(-kSyntheticSlant, 0);
  FPainter.setBrush(toQColor(run.Color));
  // The outline is stroked as well as filled. An em of 48 pixels gets a pen of 2; an em of 12
  // would get 0.5 and is raised to 1.
  if (bold)
    FPainter.setPen(QPen(toQColor(run.Color), std::max(1.0, run.EmPixels * kSyntheticBoldEm), Qt::SolidLine,
                         Qt::RoundCap, Qt::RoundJoin));
  else
    FPainter.setPen(Qt::NoPen);
  // A path starts with the odd-even rule, which would cut holes where neighbouring glyphs or
  // strokes overlap.
  path.setFillRule(Qt::WindingFill);
  FPainter.drawPath(path);
  FPainter.restore();
}

void TQtRasterSurface::DrawImage(const uint8_t* rgb, int32_t width, int32_t height, const TRasterBox& box,
                                 std::optional<TRasterColor> key) {
  if (!rgb || width < 1 || height < 1 || isEmpty(box)) return;
  // Wraps the caller's samples without copying. The row length is passed because QImage would
  // otherwise expect rows padded to four bytes.
  const QImage packed(rgb, width, height, width * 3, QImage::Format_RGB888);
  QImage source = packed;
  if (key) {
    source = packed.convertToFormat(QImage::Format_ARGB32);
    // Converted pixels and qRgb both have alpha 255, so whole values can be compared. A match
    // becomes 0, fully transparent, and leaves the surface as it was.
    const QRgb hidden = qRgb(key->R, key->G, key->B);
    for (int y = 0; y < source.height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(source.scanLine(y));
      for (int x = 0; x < source.width(); ++x)
        if (row[x] == hidden) row[x] = 0;
    }
  }
  // Only the part of the box on the surface is drawn, from the matching part of the
  // image, so that a huge box costs no more than the surface.
  const QRectF target = fillRectF(box);
  const QRectF visible = target.intersected(QRectF(0, 0, FImage.width(), FImage.height()));
  if (visible.isEmpty()) return;
  // Image pixels per device pixel. For an image 10 wide in a box from -100 to 100 on a surface 50
  // wide, sx is 0.05, and the visible 0 to 50 is taken from image x 5, width 2.5.
  const double sx = width / target.width(), sy = height / target.height();
  const QRectF from((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy, visible.width() * sx,
                    visible.height() * sy);
  FPainter.save();
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  FPainter.drawImage(visible, source, from);
  FPainter.restore();
}

}  // namespace

std::unique_ptr<TRasterSurface> CreateQtRasterSurface(int32_t width, int32_t height) {
  return std::make_unique<TQtRasterSurface>(width, height);
}
