#pragma once
// The drawing surface as the page host sees it: the main window's image "work" (TWorkSurface)
// implements it, tests a fake. Size and cursor code are readable on any thread; everything
// else runs on the main thread.
#include <cstdint>
#include <functional>

#include "page/model/html_vcls.h"

class QImage;

// Surface input, converted to the registry's button and shift-state types; main thread.
struct TPageSurfaceInput {
  std::function<void(TShiftState shift, float x, float y)> mouseMove;
  std::function<void(TMouseButton button, TShiftState shift, float x, float y)> mouseDown;
  std::function<void(TMouseButton button, TShiftState shift, float x, float y)> mouseUp;
  std::function<void(TShiftState shift, int32_t wheelDelta)> mouseWheel;
  std::function<void(int32_t key, TShiftState shift)> keyDown;
};

class TPageSurface {
 public:
  virtual ~TPageSurface() = default;
  virtual float surfaceWidth() const = 0;  // any thread
  virtual float surfaceHeight() const = 0;
  // Shows the image as it is (a shallow copy is kept; the pixels are not copied).
  virtual void showImage(const QImage& image) = 0;
  virtual void setCursorCode(TCursor cursor) = 0;
  virtual TCursor cursorCode() const = 0;  // any thread: the code last set
  virtual void setCanFocus(bool canFocus) = 0;
  virtual void takeFocus() {}  // the keyboard focus
  // Empty members detach the events.
  virtual void setInput(TPageSurfaceInput input) = 0;
};

// The framework's shift set as it reaches the registry: bit n for element n.
enum TShiftStateBit : uint16_t {
  ssShift = 1 << 0, ssAlt = 1 << 1, ssCtrl = 1 << 2, ssLeft = 1 << 3, ssRight = 1 << 4, ssMiddle = 1 << 5,
  ssDouble = 1 << 6
};

// The cursor codes the page host sets, with the Qt cursor each maps to (see work_surface.cpp).
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
