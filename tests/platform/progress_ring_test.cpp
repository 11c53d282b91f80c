// The progress indicator's 50 frames (100 x 100, radius 40, centre 50, 50).
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cmath>
#include <numbers>

#include "page/model/canvas_text_safe.h"
#include "platform/progress_ring.h"

namespace {

// Checks the frames of the progress animation by sampling single pixels, mostly through alphaAt,
// which takes a point as angle and radius about the centre. Angles start at the right and grow
// clockwise, because y points down. The sampled points keep clear of antialiased edges, so exact
// alphas can be expected. The later tests cover frame lookup, recolouring and release.
constexpr TAlphaColor kBlue = 0xFF0000FFu;

// The frame's alpha at the pixel holding the point at angle degrees and distance radius.
int alphaAt(const QImage& frame, double degrees, double radius) {
  const double a = degrees * std::numbers::pi / 180;
  // For 0 degrees and radius 28 this reads pixel (78, 50); floor picks the pixel that contains the
  // point.
  return qAlpha(frame.pixel(int(std::floor(50 + radius * std::cos(a))), int(std::floor(50 + radius * std::sin(a)))));
}

TEST(ProgressRing, DotAndBarAlphasInFrameZero) {
  TProgressCircleAnimation dots(kBlue, pcsDots);
  const QImage& d0 = *dots.getBitmap(0);
  // Alpha falls by a sixth of 255 per dot, 255 * (1 - k / 6), until it meets a floor of 51: dot 1
  // gives 212.5, dot 4 gives 85, and dot 5 would give 42.5 but stays at 51.
  const int dotAlpha[12] = {255, 212, 170, 128, 85, 51, 51, 51, 51, 51, 51, 51};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(alphaAt(d0, k * 30, 28), dotAlpha[k]) << "dot " << k;
  EXPECT_EQ(d0.pixel(50, 50), 0u);  // the background stays transparent
  bool partial = false;
  // No dot is fainter than 51 inside, so an alpha between 0 and 51 can only come from a blended
  // edge.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) partial = partial || (qAlpha(d0.pixel(x, y)) > 0 && qAlpha(d0.pixel(x, y)) < 51);
  EXPECT_TRUE(partial) << "antialiased edges";

  TProgressCircleAnimation bars(kBlue, pcsBars);
  // The same fall in quarters with a higher floor: bar 3 would have 63.75 and is held at 76.
  const int barAlpha[8] = {255, 191, 128, 76, 76, 76, 76, 76};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(alphaAt(*bars.getBitmap(0), k * 45, 18), barAlpha[k]) << "bar " << k;
  // Frame 25 (t = 0.5) turns everything by 180 degrees: bar 4 is the bright one.
  EXPECT_EQ(alphaAt(*bars.getBitmap(25), 4 * 45 + 180, 18), 255);
}

TEST(ProgressRing, PieHalfAtFrame25) {
  TProgressCircleAnimation pie(kBlue, pcsPie);
  const QImage& f25 = *pie.getBitmap(25);
  // Half the pie runs clockwise from the top, -90 to 90 degrees. The samples stay 10 degrees away
  // from both straight edges.
  for (double deg : {-80.0, -45.0, 0.0, 45.0, 80.0}) EXPECT_EQ(alphaAt(f25, deg, 30), 255) << deg;
  for (double deg : {100.0, 135.0, 180.0, 225.0, 260.0}) EXPECT_EQ(alphaAt(f25, deg, 30), 0) << deg;
  EXPECT_EQ(f25.pixel(70, 50), kBlue);
  for (int y = 0; y < 100; y += 5)
    for (int x = 0; x < 100; x += 5) EXPECT_EQ(qAlpha(pie.getBitmap(0)->pixel(x, y)), 0) << "frame 0 shows the disc only";
}

TEST(ProgressRing, ArcFrame49StopsShortOfTheTrackEnd) {
  TProgressCircleAnimation arc(kBlue, pcsArc);
  const QImage& f49 = *arc.getBitmap(49);
  EXPECT_EQ(alphaAt(f49, 138, 40), 255);  // from the start at 135 degrees
  EXPECT_EQ(alphaAt(f49, 270, 40), 255);
  EXPECT_EQ(alphaAt(f49, 30, 40), 255);
  // This pixel lies at about 42 degrees, past the end of the arc but before the track's end at 45,
  // so only the cap can cover it.
  EXPECT_EQ(qAlpha(f49.pixel(79, 76)), 255);  // the round cap beyond the end at 39 degrees
  EXPECT_EQ(alphaAt(f49, 45, 40), 0);         // the track's end
  EXPECT_EQ(alphaAt(f49, 90, 40), 0);
  EXPECT_EQ(alphaAt(*arc.getBitmap(0), 180, 40), 0);  // frame 0: the invisible track only
}

TEST(ProgressRing, SpinnerArcAdvances) {
  TProgressCircleAnimation spinner(kBlue, pcsSpinner);
  const QImage& f0 = *spinner.getBitmap(0);
  EXPECT_EQ(alphaAt(f0, 30, 40), 255);  // the arc runs from -30 to 90 degrees
  EXPECT_EQ(alphaAt(f0, 180, 40), 0);
  const QImage& f5 = *spinner.getBitmap(5);  // 108 degrees further
  // The arc now runs from 78 to 198 degrees, which takes in 150 and leaves 30 behind.
  EXPECT_EQ(alphaAt(f5, 150, 40), 255);
  EXPECT_EQ(alphaAt(f5, 30, 40), 0);
}

TEST(ProgressRing, FramesByIndex) {
  TProgressCircleAnimation ring(kBlue, pcsDots);
  const QImage* first = ring.getBitmap(0);
  EXPECT_NE(ring.getBitmap(49), first);
  EXPECT_NE(ring.getBitmap(48), ring.getBitmap(49));
  // An index outside 0 to 49 yields frame 0 itself, not a wrapped index: 1000 and -1 give the same
  // pointer.
  for (int32_t index : {50, 1000, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(ring.getBitmap(index), first) << index;
  EXPECT_NE(*ring.getBitmap(49), *first);
}

TEST(ProgressRing, SetFrameColorRedrawsOnlyForANewColour) {
  TProgressCircleAnimation ring(kBlue, pcsPie);
  std::vector<qint64> keys;
  // QImage changes its cacheKey when its pixels are altered, so equal keys prove that no frame was
  // redrawn.
  for (int i = 0; i < 50; ++i) keys.push_back(ring.getBitmap(i)->cacheKey());
  ring.setFrameColor(kBlue);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ring.getBitmap(i)->cacheKey(), keys[i]) << i;
  ring.setFrameColor(0xFFFFFFFFu);
  EXPECT_EQ(ring.FColor, 0xFFFFFFFFu);
  EXPECT_EQ(ring.getBitmap(25)->pixel(70, 50), 0xFFFFFFFFu);
  EXPECT_NE(ring.getBitmap(25)->cacheKey(), keys[25]);
}

TEST(ProgressRing, RotatePointAround) {
  const TPointF p = TProgressCircleAnimation::rotatePointAround({60, 50}, {50, 50}, float(std::numbers::pi / 2));
  EXPECT_NEAR(p.X, 50, 1e-5);
  EXPECT_NEAR(p.Y, 60, 1e-5);  // clockwise on a surface whose y axis points down
  const TPointF q = TProgressCircleAnimation::rotatePointAround({3, 4}, {0, 0}, 0);
  EXPECT_EQ(q, (TPointF{3, 4}));
}

TEST(ProgressRing, FramesAreFreedUnderTheTextLockOrWithout) {
  InitCanvasTextSafe();
  { TProgressCircleAnimation ring(kBlue, pcsBars); }
  FinalizeCanvasTextSafe();
  { TProgressCircleAnimation ring(kBlue, pcsBars); }
}

}  // namespace
