/*
 * Wraps raster surfaces so that each drawing call is passed on to an optional real surface and
 * then written as text into a shared TRecordingLog. TRecordingSurfaces installs the factory that
 * makes these wrappers, and its destructor takes the factory away again. The surfaces keep a
 * reference to its Log, so they must be gone before it is.
 */
#include "support/pdf_recording.h"

#include <algorithm>
#include <cstdio>

namespace {

// With components up to 255 the text is 7 characters and a terminator, exactly the 8 bytes of buf:
// 255, 128, 0 gives #ff8000.
std::string hex(TRasterColor c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.R, c.G, c.B);
  return buf;
}

std::string box(const TRasterBox& b) {
  return std::to_string(b.Left) + " " + std::to_string(b.Top) + " " + std::to_string(b.Right) + " " +
         std::to_string(b.Bottom);
}

// Each point brings its own leading space, so callers append the result straight after the call
// name: (1,2) and (3,4) give " 1,2 3,4".
std::string points(const std::vector<TRasterPoint>& pts) {
  std::string s;
  for (const auto& p : pts) s += " " + std::to_string(p.X) + "," + std::to_string(p.Y);
  return s;
}

class TRecordingSurface final : public TRasterSurface {
 public:
  TRecordingSurface(TRecordingLog& log, int32_t w, int32_t h, std::unique_ptr<TRasterSurface> real)
      : FLog(log), FW(w), FH(h), FReal(std::move(real)) {
    // Alive is raised before the comparison so that the peak counts this surface too; the
    // destructor lowers Alive but not MaxAlive.
    FLog.MaxAlive = std::max(FLog.MaxAlive, ++FLog.Alive);
    FLog.Calls.push_back("Surface " + std::to_string(w) + "x" + std::to_string(h));
  }
  ~TRecordingSurface() override { --FLog.Alive; }
  int32_t Width() const override { return FW; }
  int32_t Height() const override { return FH; }
  void FillRect(const TRasterBox& b, TRasterColor c) override {
    // The real surface draws first, so a call that throws there leaves no line in the log.
    if (FReal) FReal->FillRect(b, c);
    Add("FillRect " + box(b) + " " + hex(c));
  }
  void OutlineRect(const TRasterBox& b, TRasterColor c, int32_t pen) override {
    if (FReal) FReal->OutlineRect(b, c, pen);
    Add("OutlineRect " + box(b) + " " + hex(c) + " pen " + std::to_string(pen));
  }
  void FillEllipse(const TRasterBox& b, TRasterColor c) override {
    if (FReal) FReal->FillEllipse(b, c);
    Add("FillEllipse " + box(b) + " " + hex(c));
  }
  void OutlineEllipse(const TRasterBox& b, TRasterColor c, int32_t pen) override {
    if (FReal) FReal->OutlineEllipse(b, c, pen);
    Add("OutlineEllipse " + box(b) + " " + hex(c) + " pen " + std::to_string(pen));
  }
  void Line(TRasterPoint a, TRasterPoint b, TRasterColor c, int32_t pen) override {
    if (FReal) FReal->Line(a, b, c, pen);
    Add("Line " + std::to_string(a.X) + "," + std::to_string(a.Y) + " " + std::to_string(b.X) + "," +
        std::to_string(b.Y) + " " + hex(c) + " pen " + std::to_string(pen));
  }
  void FillPolygon(const std::vector<TRasterPoint>& pts, TRasterColor c) override {
    if (FReal) FReal->FillPolygon(pts, c);
    Add("FillPolygon" + points(pts) + " " + hex(c));
  }
  void OutlinePolygon(const std::vector<TRasterPoint>& pts, bool closed, TRasterColor c, int32_t pen) override {
    if (FReal) FReal->OutlinePolygon(pts, closed, c, pen);
    // One primitive is logged under two names: Starting("OutlinePolygon") finds the closed shapes
    // only, open ones begin with "Polyline".
    Add(std::string(closed ? "OutlinePolygon" : "Polyline") + points(pts) + " " + hex(c) + " pen " +
        std::to_string(pen));
  }
  void DrawText(const TRasterText& r) override {
    if (FReal) FReal->DrawText(r);
    Add("Text \"" + std::string(r.Text) + "\" em " + std::to_string(r.EmPixels) + " at " +
        std::to_string(r.Baseline.X) + "," + std::to_string(r.Baseline.Y) + " turn " +
        std::to_string(static_cast<int>(r.AngleDeg)) + " about " + std::to_string(r.Pivot.X) + "," +
        std::to_string(r.Pivot.Y) + (r.Bold ? " bold" : "") + (r.Italic ? " italic" : "") +
        (r.Antialias ? " aa" : "") + " " + hex(r.Color));
  }
  void DrawImage(const uint8_t* rgb, int32_t w, int32_t h, const TRasterBox& b,
                 std::optional<TRasterColor> key) override {
    if (FReal) FReal->DrawImage(rgb, w, h, b, key);
    Add("Image " + std::to_string(w) + "x" + std::to_string(h) + " " + box(b) + (key ? " key " + hex(*key) : ""));
  }
  std::vector<uint8_t> ReadRgb() const override {
    if (FReal) return FReal->ReadRgb();
    // Widened to size_t before multiplying, so large sizes do not overflow int32_t. A 2x2 surface
    // gives 12 bytes of 255.
    return std::vector<uint8_t>(std::size_t(FW) * std::size_t(FH) * 3, 255);
  }

 private:
  void Add(std::string call) { FLog.Calls.push_back(std::move(call)); }
  TRecordingLog& FLog;
  int32_t FW, FH;
  std::unique_ptr<TRasterSurface> FReal;
};

}  // namespace

// Searching backwards from position 0 can match only at the start of the text. The order of the
// calls is kept, and an empty prefix returns them all.
std::vector<std::string> TRecordingLog::Starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& c : Calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

TRecordingSurfaces::TRecordingSurfaces() : TRecordingSurfaces(nullptr) {}

TRecordingSurfaces::TRecordingSurfaces(TPdfRasterSurfaceFactory drawOn) {
  SetPdfRasterSurfaceFactory([this, drawOn](int32_t w, int32_t h) -> std::unique_ptr<TRasterSurface> {
    // Runs before anything is counted: the first surface sees 0, and a throw here leaves Made and
    // Alive as they were.
    if (Log.BeforeCreate) Log.BeforeCreate(Log.Made);
    ++Log.Made;
    return std::make_unique<TRecordingSurface>(Log, w, h, drawOn ? drawOn(w, h) : nullptr);
  });
}

TRecordingSurfaces::~TRecordingSurfaces() { SetPdfRasterSurfaceFactory(nullptr); }
