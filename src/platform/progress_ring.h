#pragma once
// The waiting indicator of pages: 50 frames drawn once, up front, so that playing the
// animation only picks a frame. Frames are drawn on the creating thread and only read
// afterwards (getBitmap takes no lock).
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "page/model/geometry.h"

class QImage;
class TWebHtml;

enum TProgressCircleStyle : uint8_t { pcsSpinner, pcsPie, pcsArc, pcsDots, pcsBars };

class TProgressCircleAnimation {
 public:
  static constexpr int32_t kFrameCount = 50;

  // Draws all frames; throws when a frame cannot be made (nothing is kept).
  TProgressCircleAnimation(TAlphaColor acolor, TProgressCircleStyle AStyle);
  ~TProgressCircleAnimation();
  TProgressCircleAnimation(const TProgressCircleAnimation&) = delete;
  TProgressCircleAnimation& operator=(const TProgressCircleAnimation&) = delete;

  // Frame index for 0..49, frame 0 for any other index. The indicator keeps ownership.
  const QImage* getBitmap(int32_t index) const;
  // Redraws every frame in the new colour; nothing when the colour is the current one.
  void setFrameColor(TAlphaColor colour);
  // The point turned about centre by angle (radians; clockwise on a surface whose y axis
  // points down).
  static TPointF rotatePointAround(TPointF point, TPointF centre, float angle);

  int32_t FSize = 100;
  TProgressCircleStyle FStyle;
  TAlphaColor FColor;
  TAlphaColor FBackgroundColor = 0;  // track or disc behind the foreground; transparent
  float FThickness = 4;

 private:
  void drawFrames();
  void drawFrame(QImage& frame, double t) const;

  std::array<std::unique_ptr<QImage>, kFrameCount> FBitmap;
};

// One progress overlay as the page host keeps it; this unit only declares it.
struct TProgress {
  uint64_t id = 0;
  std::string domid;   // the element it belongs to
  std::string layout;  // "center" ...
  uint8_t kind = 0;
  TWebHtml* owner = nullptr;  // the page that shows it; not owned
  int32_t left = 0, top = 0, size = 0;
  int32_t process = 0;  // frame index 0..49
  uint64_t tick = 0;    // 0: not drawn
  uint8_t style = 0;    // 0 blue spinner, 1 blue dots, 2 white spinner, 3 white dots
  std::string text;
  int32_t font_size = 0;
  bool auto_close = false;
  bool manual_hold = false;
  int32_t pending_count = 0;
  // A ring of kind 0 that holds the mouse over its element only (a list loading): the rest of
  // the page, its 返回 among it, is heard while it turns.
  bool element_only = false;
};
