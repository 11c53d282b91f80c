#pragma once
// The drawing surface "work" of the main window: it shows the page bitmap that the page
// host hands to the main thread, one device pixel per bitmap pixel, and hands mouse, wheel
// and key input to the host's callbacks. Main thread, except the members that
// TPageSurface marks for any thread.
#include <QImage>
#include <QWidget>

#include <atomic>

#include "platform/page_surface.h"

class TWorkSurface : public QWidget, public TPageSurface {
 public:
  explicit TWorkSurface(QWidget* parent = nullptr);

  void setSurfaceImage(const QImage& image);
  const QImage& surfaceImage() const { return FImage; }

  // ---- TPageSurface ----
  float surfaceWidth() const override { return float(FWidth.load()); }
  float surfaceHeight() const override { return float(FHeight.load()); }
  void showImage(const QImage& image) override { setSurfaceImage(image); }
  void setCursorCode(TCursor cursor) override;
  TCursor cursorCode() const override { return FCursorCode.load(); }
  void setCanFocus(bool canFocus) override;
  void takeFocus() override;
  void setInput(TPageSurfaceInput input) override { FInput = std::move(input); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QImage FImage;
  TPageSurfaceInput FInput;
  std::atomic<int> FWidth{0}, FHeight{0};
  std::atomic<TCursor> FCursorCode{0};
};

// Qt's button and modifiers as the registry's types; the cursor shape of a cursor code.
TMouseButton surfaceMouseButton(Qt::MouseButton button);
TShiftState surfaceShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick = false);
Qt::CursorShape surfaceCursorShape(TCursor cursor);

// A Qt key as the page code knows it: 8, 9, 13, 27, 32, 33 to 40, 45, 46, digits and
// letters as their codes, F1 to F12 as 112 to 123; 0 for any other key.
int32_t surfaceKeyCode(int qtKey);
