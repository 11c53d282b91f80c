/*
 * Shows a bitmap in a widget and passes its input on to callbacks. A new image is only stored and
 * a repaint requested; painting happens later from the event loop. Mouse, wheel and key events are
 * translated into the page's own button, shift and key codes, then given to the matching callback
 * if one is set. Callbacks run inside the Qt handler, with exceptions logged and dropped. Size and
 * cursor code are kept in atomics, so they can be read without touching the widget.
 */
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
  // The call runs before this returns, so the handlers' lambdas may capture their locals by
  // reference.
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
    // Other buttons, such as the side buttons of a mouse, count as the left one.
    default:
      return mbLeft;
  }
}

TShiftState surfaceShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  // Qt's button set includes the button being pressed on a press but no longer includes it on a
  // release, so a lone left click has ssLeft on mouse down and not on mouse up.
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
  // Qt no longer clears the background before painting, so paintEvent has to cover the whole
  // exposed area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves are reported with no button held as well, which hovering needs.
  setMouseTracking(true);
}

void TWorkSurface::setSurfaceImage(const QImage& image) {
  FImage = image;
  // Only schedules a paint. Several images set before the event loop runs lead to one paint,
  // showing the last.
  update();
}

void TWorkSurface::setCursorCode(TCursor cursor) {
  FCursorCode.store(cursor);
  // Code 0 removes the widget's own cursor, so that of its parent shows; other codes set a shape.
  if (cursor == 0)
    unsetCursor();
  else
    setCursor(surfaceCursorShape(cursor));
}

void TWorkSurface::setCanFocus(bool canFocus) { setFocusPolicy(canFocus ? Qt::StrongFocus : Qt::NoFocus); }
void TWorkSurface::takeFocus() { setFocus(Qt::OtherFocusReason); }

int32_t surfaceKeyCode(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    // Shift+Tab arrives from Qt as Backtab. It gets the same code as Tab, and the shift state
    // tells them apart.
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: break;
  }
  // Qt numbers these keys by their ASCII codes, letters as capitals, so A is 65 with or without
  // Shift.
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
  // F5 gives 112 + 4 = 116.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
  return 0;
}

void TWorkSurface::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // Fills what the image may not reach, for instance after the widget has grown and before a
  // larger bitmap arrives.
  p.fillRect(event->rect(), palette().window());
  if (FImage.isNull()) return;
  // One bitmap pixel per device pixel: the image covers its size divided by the ratio.
  const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  // At ratio 2 an image 1600 pixels wide covers 800 logical units.
  p.drawImage(QRectF(0, 0, FImage.width() / ratio, FImage.height() / ratio), FImage, QRectF(FImage.rect()));
}

void TWorkSurface::resizeEvent(QResizeEvent* event) {
  // Logical units, the same as the mouse positions given to the callbacks.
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
  // Vertical turn only, in eighths of a degree: a usual wheel notch gives 120 or -120.
  const int32_t delta = event->angleDelta().y();
  guarded("mouseWheel", [&] { FInput.mouseWheel(shift, delta); });
  // Keeps the event from going on to the parent widget, even when the callback threw.
  event->accept();
}

// Tab belongs to the page: passed on to the next widget it went to the hidden cell editor, and
// what was typed after it went there instead of to the box the page shows the caret in.
bool TWorkSurface::focusNextPrevChild(bool next) {
  // Returning false tells Qt that focus did not move, so the Tab press goes on to keyPressEvent.
  if (FInput.keyDown) return false;
  return QWidget::focusNextPrevChild(next);
}

void TWorkSurface::keyPressEvent(QKeyEvent* event) {
  // Without a callback the base class ignores the key, which lets the parent widget have it.
  if (!FInput.keyDown) return QWidget::keyPressEvent(event);
  const TShiftState shift = surfaceShiftState(event->modifiers(), Qt::NoButton);
  // Keys without a code still reach the callback, as 0.
  guarded("keyDown", [&] { FInput.keyDown(surfaceKeyCode(event->key()), shift); });
}
