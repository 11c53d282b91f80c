/*
 * Renders every frame of a progress animation in advance, so that showing one is only a lookup by
 * index. The constructor allocates the images and drawFrames paints them; a new colour repaints
 * the same images in place. drawFrame turns a frame's progress t, from 0 to 1, into one of five
 * styles. Angles are in degrees from the right and grow clockwise, because y points down.
 */
#include "platform/progress_ring.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "platform/bitmaps.h"

namespace {

QPen roundPen(TAlphaColor colour, double width) {
  QPen pen(QColor::fromRgba(colour));
  pen.setWidthF(width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Replaces the colour's own alpha instead of scaling it: a fraction of 0.2 gives 51 even for a
// half-transparent colour.
TAlphaColor withAlpha(TAlphaColor colour, double fraction) {
  const auto alpha = static_cast<uint32_t>(std::nearbyint(255 * fraction));
  return (colour & 0x00FFFFFFu) | (alpha << 24);
}

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

TProgressCircleAnimation::TProgressCircleAnimation(TAlphaColor acolor, TProgressCircleStyle AStyle)
    : FStyle(AStyle), FColor(acolor) {
  for (auto& frame : FBitmap) {
    frame = std::make_unique<QImage>(FSize, FSize, QImage::Format_ARGB32_Premultiplied);
    if (frame->isNull()) throw std::runtime_error("progress frame: no memory");
  }
  drawFrames();
}

TProgressCircleAnimation::~TProgressCircleAnimation() {
  for (auto& frame : FBitmap) SafeFreeBitmap(frame);
}

// An index out of range yields frame 0. The object keeps ownership, and the pointer stays good
// across setFrameColor, which repaints the same images.
const QImage* TProgressCircleAnimation::getBitmap(int32_t index) const {
  return FBitmap[index >= 0 && index < kFrameCount ? index : 0].get();
}

void TProgressCircleAnimation::setFrameColor(TAlphaColor colour) {
  if (colour == FColor) return;
  FColor = colour;
  drawFrames();
}

// The angle is in radians. With y pointing down a positive one turns clockwise: (10, 0) around (0,
// 0) by a quarter turn lands on (0, 10), below the centre.
TPointF TProgressCircleAnimation::rotatePointAround(TPointF point, TPointF centre, float angle) {
  const double dx = point.X - centre.X, dy = point.Y - centre.Y, c = std::cos(angle), s = std::sin(angle);
  return {float(centre.X + dx * c - dy * s), float(centre.Y + dx * s + dy * c)};
}

void TProgressCircleAnimation::drawFrames() {
  // Each frame adds 0.02: frame 25 is halfway, and frames from 50 on would all show t = 1.
  for (int32_t i = 0; i < kFrameCount; ++i) drawFrame(*FBitmap[i], std::clamp(i * 0.02, 0.0, 1.0));
}

void TProgressCircleAnimation::drawFrame(QImage& frame, double t) const {
  // Frames are painted again after a colour change, so the former drawing has to go first.
  frame.fill(Qt::transparent);
  QPainter p(&frame);
  p.setRenderHint(QPainter::Antialiasing);
  // The radius of 0.4 leaves a tenth of the size on each side for the half of the stroke that lies
  // outside the circle.
  const double cx = FSize / 2.0, cy = FSize / 2.0, r = 0.4 * FSize;
  const QPointF centre(cx, cy);
  auto at = [&](double degrees, double radius) {
    return QPointF(cx + radius * std::cos(radians(degrees)), cy + radius * std::sin(radians(degrees)));
  };
  // The arc is a chain of short chords: last steps of step degrees, beginning at from.
  auto strokeArc = [&](double from, double step, int last, TAlphaColor colour, double width) {
    QPainterPath path;
    path.moveTo(at(from, r));
    for (int k = 1; k <= last; ++k) path.lineTo(at(from + step * k, r));
    p.strokePath(path, roundPen(colour, width));
  };
  switch (FStyle) {
    case pcsSpinner:
      p.setPen(roundPen(FBackgroundColor, FThickness));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(centre, r, r);
      // An arc of 30 x 4 = 120 degrees makes three full turns, so t = 1 looks like t = 0 and the
      // loop closes without a jump.
      strokeArc(t * 1080 - 30, 4, 30, FColor, FThickness);
      break;
    case pcsPie:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(FBackgroundColor));
      p.drawEllipse(centre, r, r);
      if (t > 0) {
        QPainterPath sector(centre);
        // The sector starts at the bottom and grows counter-clockwise in 20 chords; at t = 0.25 it
        // reaches from the bottom to the right.
        for (int k = 0; k <= 20; ++k) sector.lineTo(at(90 - k * (t * 360 / 20), r));
        sector.closeSubpath();
        p.fillPath(sector, QColor::fromRgba(FColor));
      }
      break;
    case pcsArc:
      // The track runs 270 degrees from lower left over the top to lower right, leaving the gap at
      // the bottom. At t = 0.5 the progress takes 45 of the 90 steps and ends at the top.
      strokeArc(135, 3, 90, FBackgroundColor, FThickness);
      if (t > 0) strokeArc(135, 3, int(std::nearbyint(t * 90)), FColor, 1.5 * FThickness);
      break;
    case pcsDots:
      p.setPen(Qt::NoPen);
      for (int k = 0; k < 12; ++k) {
        // The brightest dot is number 12t: at t = 0.5 dot 6 is solid, dots 3 and 9 are at half,
        // and those 4.8 or more away stay at 0.2. The ring turns once as well, so the bright spot
        // goes round twice.
        const double a = std::clamp(1 - std::fabs(k - 12 * t) / 6, 0.2, 1.0);
        p.setBrush(QColor::fromRgba(withAlpha(FColor, a)));
        p.drawEllipse(at(k / 12.0 * 360 + t * 360, 0.7 * r), 4.0, 4.0);
      }
      break;
    case pcsBars: {
      p.setPen(Qt::NoPen);
      const TPointF c{float(cx), float(cy)};
      const float half = FThickness / 2, inner = 4, outer = float(0.8 * r);
      for (int k = 0; k < 8; ++k) {
        const float angle = float(radians(k / 8.0 * 360 + t * 360));
        QPolygonF bar;
        // The bar is laid out pointing right, from 4 px off the centre to 0.8 of the radius, and
        // its corners are then turned into place.
        for (TPointF corner : {TPointF{c.X + inner, c.Y - half}, TPointF{c.X + outer, c.Y - half},
                               TPointF{c.X + outer, c.Y + half}, TPointF{c.X + inner, c.Y + half}}) {
          const TPointF turned = rotatePointAround(corner, c, angle);
          bar << QPointF(turned.X, turned.Y);
        }
        // Fades as the dots do, over 4 bars and down to 0.3: at t = 0.5 bar 4 is solid, bar 2 at
        // half and bar 1 at the floor.
        const double a = std::clamp(1 - std::fabs(k - 8 * t) / 4, 0.3, 1.0);
        p.setBrush(QColor::fromRgba(withAlpha(FColor, a)));
        p.drawPolygon(bar);
      }
      break;
    }
  }
}
