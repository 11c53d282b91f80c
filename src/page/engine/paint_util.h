#pragma once
// Small Qt helpers shared by the page engine's painting files.
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "page/model/geometry.h"
#include "page/model/value_types.h"

inline QColor qColor(TAlphaColor c) { return QColor::fromRgba(c); }
inline QTransform qTransform(const TMatrix& m) { return QTransform(m.m11, m.m12, m.m21, m.m22, m.m31, m.m32); }

// The pen style of a border side's dash kind; solid for solid and double.
Qt::PenStyle penStyleOf(TVEKStrokeDash dash);

// A rectangle with the chosen corners rounded by one radius.
QPainterPath roundedCornersPath(const QRectF& rect, qreal radius, bool topLeft, bool topRight, bool bottomLeft,
                                bool bottomRight);

// Restores the painter's state on every path out of a scope.
class TPainterStateGuard {
 public:
  explicit TPainterStateGuard(QPainter* p) : FPainter(p) { FPainter->save(); }
  ~TPainterStateGuard() { FPainter->restore(); }
  TPainterStateGuard(const TPainterStateGuard&) = delete;
  TPainterStateGuard& operator=(const TPainterStateGuard&) = delete;

 private:
  QPainter* FPainter;
};

// Ends a painter's scene on every path out of a scope.
class TSceneGuard {
 public:
  explicit TSceneGuard(QPainter& p) : FPainter(p) {}
  ~TSceneGuard() {
    if (FPainter.isActive()) FPainter.end();
  }
  TSceneGuard(const TSceneGuard&) = delete;
  TSceneGuard& operator=(const TSceneGuard&) = delete;

 private:
  QPainter& FPainter;
};

// Runs a clean-up on every path out of a scope.
template <typename F>
class TScopeExit {
 public:
  explicit TScopeExit(F f) : FDone(std::move(f)) {}
  ~TScopeExit() { FDone(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F FDone;
};

// Copies the block of `from` at (x, y), w x h, to (toX, toY) of `to` exactly, without
// blending: scan-line copies between 32-bit images of one format, else source composition.
// The caller keeps the block inside both images.
void copyPixelsExact(const QImage& from, int x, int y, int w, int h, QImage& to, int toX, int toY);
