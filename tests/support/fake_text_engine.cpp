/*
 * Measures, wraps and places text by plain arithmetic instead of real fonts, and logs the calls
 * made on its layouts. Layouts come from createLayout and refer back to the engine; update breaks
 * the text into lines, which the measuring and render calls then read. Each of these calls holds a
 * TCall guard that enters the engine, leaves it and records the call. The engine's counters are
 * atomic and its log is locked, so different layouts can be used from several threads, but a
 * single layout has no lock.
 */
#include "support/fake_text_engine.h"

#include <algorithm>
#include <chrono>

#include "page/model/canvas_text_safe.h"
#include "runtime/utf.h"

// The result is only a disguised TFakeCanvas pointer: it can be cast back, as canvasFont does, but
// never used as a painter.
QPainter* FakeCanvas(TFakeCanvas& canvas) { return reinterpret_cast<QPainter*>(&canvas); }

namespace {

// The room is negative when the content is larger than the box; centring then starts before the
// edge, for example at -5 for a room of -10.
float alignedOffset(TTextAlign align, float room) {
  switch (align) {
    case ta_center: return room / 2;
    case ta_trailing: return room;
    default: return 0;
  }
}

}  // namespace

class TFakeTextLayout : public TTextLayoutObject {
 public:
  TFakeTextLayout(TFakeTextEngine& engine, int32_t serial) : FEngine(engine), FSerial(serial) {}
  ~TFakeTextLayout() override { ++FEngine.FFreed; }

  void update(const TTextLayoutSettings& settings) override {
    TCall c(*this, TFakeTextCall::update);
    FSettings = settings;
    breakLines();
  }
  float textWidth() override {
    TCall c(*this, TFakeTextCall::width);
    float w = 0;
    for (const auto& line : FLines) w = std::max(w, line.width);
    return w;
  }
  float textHeight() override {
    TCall c(*this, TFakeTextCall::height);
    return float(FLines.size()) * FSettings.font.size * TFakeTextEngine::kLineHeightFactor;
  }
  void render(QPainter* canvas) override {
    TCall c(*this, TFakeTextCall::render);
    c.call.canvas = canvas;
    const float lineHeight = FSettings.font.size * TFakeTextEngine::kLineHeightFactor;
    const float total = float(FLines.size()) * lineHeight;
    // Two lines at size 16 are 20 high each, 40 in all; centred in a height of 100 they start 30
    // and 50 below topLeft.
    const float y0 = FSettings.topLeft.Y + alignedOffset(FSettings.vAlign, std::max(FSettings.maxHeight, 0.f) - total);
    for (std::size_t i = 0; i < FLines.size(); ++i) {
      TFakeTextLine line = FLines[i];
      line.x = FSettings.topLeft.X + alignedOffset(FSettings.hAlign, std::max(FSettings.maxWidth, 0.f) - line.width);
      line.y = y0 + float(i) * lineHeight;
      c.call.lines.push_back(line);
    }
  }

 private:
  // Notes the call on entry and records it on exit.
  struct TCall {
    TCall(TFakeTextLayout& l, TFakeTextCall::TKind kind) : layout(l) {
      layout.FEngine.enter();
      call.kind = kind;
      call.thread = std::this_thread::get_id();
      call.layout = layout.FSerial;
    }
    // The settings are copied on exit, so an update is logged with its new settings. The call
    // leaves the engine before record takes the lock, so waiting for the log does not count as an
    // overlap.
    ~TCall() {
      call.settings = layout.FSettings;
      layout.FEngine.leave();
      layout.FEngine.record(std::move(call));
    }
    TFakeTextLayout& layout;
    TFakeTextCall call;
  };

  // With size 16 and a limit of 20, "abcd" advances 8 per letter: c would reach 24, so the lines
  // are "ab" and "cd". Empty text gives no lines and thus height 0. A line feed does not break; it
  // advances like other characters below U+0100.
  void breakLines() {
    FLines.clear();
    const std::string& text = FSettings.text;
    const float size = FSettings.font.size, limit = std::max(FSettings.maxWidth, 0.f);
    TFakeTextLine line;
    std::size_t pos = 0, start = 0;
    char32_t cp;
    while (true) {
      const std::size_t at = pos;
      if (!utf8Next(text, pos, cp)) break;
      const float a = TFakeTextEngine::advance(cp, size);
      // Testing at > start lets the first character of a line stay even when it is wider than the
      // limit, so no empty line is produced.
      if (FSettings.wordWrap && at > start && line.width + a > limit) {
        line.text = text.substr(start, at - start);
        FLines.push_back(line);
        line = {};
        start = at;
      }
      line.width += a;
    }
    if (pos > start) {
      line.text = text.substr(start);
      FLines.push_back(line);
    }
  }

  // A reference, used even by the destructor, so the engine must outlive its layouts.
  TFakeTextEngine& FEngine;
  const int32_t FSerial;
  TTextLayoutSettings FSettings;
  std::vector<TFakeTextLine> FLines;
};

std::unique_ptr<TTextLayoutObject> TFakeTextEngine::createLayout() {
  return std::make_unique<TFakeTextLayout>(*this, ++FMade);
}

TTextFont TFakeTextEngine::canvasFont(QPainter* canvas) {
  if (fontOfCanvas) return fontOfCanvas(canvas);
  return reinterpret_cast<TFakeCanvas*>(canvas)->font;
}

TAlphaColor TFakeTextEngine::canvasFillColor(QPainter* canvas) {
  if (fillOfCanvas) return fillOfCanvas(canvas);
  return reinterpret_cast<TFakeCanvas*>(canvas)->fill;
}

void TFakeTextEngine::enter() {
  const int32_t now = ++FInside;
  int32_t most = FMostAtOnce;
  // A failed exchange reloads `most`, so the loop ends once this count is stored or another thread
  // has stored one at least as high.
  while (now > most && !FMostAtOnce.compare_exchange_weak(most, now)) {
  }
  // The wait comes after counting in, which holds the call inside the engine long enough for
  // others to overlap it.
  if (const int us = callMicroseconds) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void TFakeTextEngine::record(TFakeTextCall call) {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.push_back(std::move(call));
}

std::vector<TFakeTextCall> TFakeTextEngine::calls() {
  std::lock_guard<std::mutex> g(FLock);
  return FCalls;
}

std::vector<TFakeTextCall> TFakeTextEngine::renders() {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<TFakeTextCall> out;
  for (const auto& c : FCalls)
    if (c.kind == TFakeTextCall::render) out.push_back(c);
  return out;
}

void TFakeTextEngine::clearCalls() {
  std::lock_guard<std::mutex> g(FLock);
  FCalls.clear();
}

TFakeTextScope::TFakeTextScope() : FEngine(std::make_shared<TFakeTextEngine>()) {
  InitCanvasTextSafe();
  InstallTextEngine(FEngine);
}

// FEngine is released only after this body, so the engine still exists while the text machinery is
// finalized and the installed engine is cleared.
TFakeTextScope::~TFakeTextScope() {
  FinalizeCanvasTextSafe();
  InstallTextEngine(nullptr);
}
