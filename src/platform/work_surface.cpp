#include "platform/work_surface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <exception>
#include <string>

#include "runtime/log.h"

namespace {

// No exception leaves a Qt handler: the host's callbacks are caught here.
template <typename F>
void guarded(const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    WriteLog(std::string("work ") + what + " ERROR:" + e.what(), "ERROR", 2);
  } catch (...) {
    WriteLog(std::string("work ") + what + " ERROR", "ERROR", 2);
  }
}

}  // namespace

TMouseButton surfaceMouseButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

TShiftState surfaceShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  if (doubleClick) s |= ssDouble;
  return s;
}

Qt::CursorShape surfaceCursorShape(TCursor cursor) {
  switch (cursor) {
    case crHSplit:
      return Qt::SplitHCursor;
    case crVSplit:
      return Qt::SplitVCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    default:
      return Qt::ArrowCursor;  // crArrow and the default cursor
  }
}

TWorkSurface::TWorkSurface(QWidget* parent) : QWidget(parent) {
  setObjectName("work");
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void TWorkSurface::setSurfaceImage(const QImage& image) {
  FImage = image;
  update();
}

void TWorkSurface::setCursorCode(TCursor cursor) {
  FCursorCode.store(cursor);
  if (cursor == 0)
    unsetCursor();
  else
    setCursor(surfaceCursorShape(cursor));
}

void TWorkSurface::setCanFocus(bool canFocus) { setFocusPolicy(canFocus ? Qt::StrongFocus : Qt::NoFocus); }

void TWorkSurface::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), palette().window());
  if (FImage.isNull()) return;
  // One bitmap pixel per device pixel: the image covers its size divided by the ratio.
  const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  p.drawImage(QRectF(0, 0, FImage.width() / ratio, FImage.height() / ratio), FImage, QRectF(FImage.rect()));
}

void TWorkSurface::resizeEvent(QResizeEvent* event) {
  FWidth.store(event->size().width());
  FHeight.store(event->size().height());
  QWidget::resizeEvent(event);
}

void TWorkSurface::mouseMoveEvent(QMouseEvent* event) {
  if (!FInput.mouseMove) return;
  const QPointF at = event->position();
  const TShiftState shift = surfaceShiftState(event->modifiers(), event->buttons());
  guarded("mouseMove", [&] { FInput.mouseMove(shift, float(at.x()), float(at.y())); });
}

void TWorkSurface::mousePressEvent(QMouseEvent* event) {
  if (!FInput.mouseDown) return;
  const QPointF at = event->position();
  const TShiftState shift = surfaceShiftState(event->modifiers(), event->buttons());
  const TMouseButton button = surfaceMouseButton(event->button());
  guarded("mouseDown", [&] { FInput.mouseDown(button, shift, float(at.x()), float(at.y())); });
}

void TWorkSurface::mouseReleaseEvent(QMouseEvent* event) {
  if (!FInput.mouseUp) return;
  const QPointF at = event->position();
  const TShiftState shift = surfaceShiftState(event->modifiers(), event->buttons());
  const TMouseButton button = surfaceMouseButton(event->button());
  guarded("mouseUp", [&] { FInput.mouseUp(button, shift, float(at.x()), float(at.y())); });
}

void TWorkSurface::wheelEvent(QWheelEvent* event) {
  if (!FInput.mouseWheel) return;
  const TShiftState shift = surfaceShiftState(event->modifiers(), event->buttons());
  const int32_t delta = event->angleDelta().y();
  guarded("mouseWheel", [&] { FInput.mouseWheel(shift, delta); });
  event->accept();
}

void TWorkSurface::keyPressEvent(QKeyEvent* event) {
  if (!FInput.keyDown) return QWidget::keyPressEvent(event);
  const TShiftState shift = surfaceShiftState(event->modifiers(), Qt::NoButton);
  guarded("keyDown", [&] { FInput.keyDown(event->key(), shift); });
}
