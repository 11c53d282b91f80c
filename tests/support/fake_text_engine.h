#pragma once
// A deterministic text engine for tests (library qh_test_text, free of Qt). Every
// character below U+0100 advances half the font size, every other one the full size; a
// line is 1.25 sizes high; word wrap breaks greedily before the character that would pass
// the width (at least one per line). With sizes such as 8, 12 or 16 every result is exact.
//
// The engine records what its layouts are asked, and notes when two calls overlap.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "page/model/text_engine.h"

// A canvas for the fake engine: pass FakeCanvas(c) where a QPainter* is asked for.
struct TFakeCanvas {
  TTextFont font;
  TAlphaColor fill = 0xFF000000u;
};
QPainter* FakeCanvas(TFakeCanvas& canvas);

struct TFakeTextLine {
  std::string text;
  float x = 0, y = 0, width = 0;  // placed by the alignments inside the box
};

struct TFakeTextCall {
  enum TKind { update, width, height, render } kind = update;
  std::thread::id thread;
  int32_t layout = 0;  // serial of the layout object, from 1
  TTextLayoutSettings settings;    // as last updated
  QPainter* canvas = nullptr;      // render only
  std::vector<TFakeTextLine> lines;  // render only
};

class TFakeTextEngine : public TTextEngine {
 public:
  static constexpr float kLineHeightFactor = 1.25f;
  static float advance(char32_t cp, float size) { return cp < 0x100 ? size / 2 : size; }

  // How the engine reads a canvas; by default it is a TFakeCanvas. A suite that draws on
  // real painters sets both.
  std::function<TTextFont(QPainter*)> fontOfCanvas;
  std::function<TAlphaColor(QPainter*)> fillOfCanvas;
  // Each call waits this long inside the engine, so that overlapping callers would meet.
  std::atomic<int> callMicroseconds{0};

  std::unique_ptr<TTextLayoutObject> createLayout() override;
  TTextFont canvasFont(QPainter* canvas) override;
  TAlphaColor canvasFillColor(QPainter* canvas) override;

  std::vector<TFakeTextCall> calls();
  std::vector<TFakeTextCall> renders();  // the render calls only
  void clearCalls();
  int32_t layoutsMade() const { return FMade; }
  int32_t layoutsAlive() const { return FMade - FFreed; }
  // Most calls seen inside the engine at one time.
  int32_t mostAtOnce() const { return FMostAtOnce; }

 private:
  friend class TFakeTextLayout;
  void record(TFakeTextCall call);
  void enter();
  void leave() { --FInside; }

  std::mutex FLock;
  std::vector<TFakeTextCall> FCalls;
  std::atomic<int32_t> FMade{0}, FFreed{0}, FInside{0}, FMostAtOnce{0};
};

// Installs a fresh fake engine and the text machinery for a test; removes both after it.
class TFakeTextScope {
 public:
  TFakeTextScope();
  ~TFakeTextScope();
  TFakeTextEngine& engine() { return *FEngine; }

 private:
  std::shared_ptr<TFakeTextEngine> FEngine;
};
