#include "page/model/canvas_text_safe.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

// Measures nothing and draws nothing: what runs until an engine is installed.
class TNoTextLayout : public TTextLayoutObject {
 public:
  void update(const TTextLayoutSettings&) override {}
  float textWidth() override { return 0; }
  float textHeight() override { return 0; }
  void render(QPainter*) override {}
};

class TNoTextEngine : public TTextEngine {
 public:
  std::unique_ptr<TTextLayoutObject> createLayout() override { return std::make_unique<TNoTextLayout>(); }
  TTextFont canvasFont(QPainter*) override { return {}; }
  TAlphaColor canvasFillColor(QPainter*) override { return 0xFF000000u; }
};

// Lives for the whole process, so a thread that ends after the tear-down (or during the
// program's exit) still finds the lock it tests.
struct TTextState {
  std::recursive_mutex lock;
  std::atomic<bool> alive{false};
  // Guarded by lock. The generation only rises, across tear-downs and set-ups too, so a
  // thread's layout from an earlier life is never mistaken for a current one.
  std::vector<std::unique_ptr<TTextLayoutObject>> layouts;
  int32_t generation = 0;
  std::shared_ptr<TTextEngine> engine = std::make_shared<TNoTextEngine>();
};

TTextState& State() {
  static TTextState* state = new TTextState;  // never destroyed; see above
  return *state;
}

// Frees the thread's layout when the thread ends; nothing after a reset or the tear-down,
// which freed it already.
struct TThreadLayout {
  TTextLayoutObject* layout = nullptr;
  int32_t generation = -1;

  ~TThreadLayout() {
    if (!layout) return;
    TTextState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!s.alive || generation != s.generation) return;
    auto& list = s.layouts;
    const auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == layout; });
    if (it != list.end()) list.erase(it);
  }
};
thread_local TThreadLayout t_layout;

// Under the lock.
void dropLayouts(TTextState& s) {
  ++s.generation;
  while (!s.layouts.empty()) s.layouts.pop_back();  // last first
}

// Runs work on the calling thread's layout under the text lock; nothing for no canvas or
// an empty text (without waiting for the lock), or without the lock.
template <class F>
void withThreadLayout(QPainter* canvas, std::string_view text, F&& work) {
  if (!canvas || text.empty()) return;
  std::recursive_mutex* lock = TextLayoutLock();
  if (!lock) return;
  std::lock_guard<std::recursive_mutex> g(*lock);
  if (TTextLayoutObject* layout = GetThreadTextLayout()) work(*layout);
}

}  // namespace

void InstallTextEngine(std::shared_ptr<TTextEngine> engine) {
  TTextState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  dropLayouts(s);  // before the engine they came from may go
  s.engine = engine ? std::move(engine) : std::make_shared<TNoTextEngine>();
}

void InitCanvasTextSafe() {
  TTextState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.alive = true;
}

void FinalizeCanvasTextSafe() {
  TTextState& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  dropLayouts(s);
  s.alive = false;
}

std::recursive_mutex* TextLayoutLock() {
  TTextState& s = State();
  return s.alive ? &s.lock : nullptr;
}

TTextLayoutObject* GetThreadTextLayout() {
  TTextState& s = State();
  if (!s.alive) return nullptr;
  if (t_layout.layout && t_layout.generation == s.generation) return t_layout.layout;
  s.layouts.push_back(s.engine->createLayout());
  t_layout.layout = s.layouts.back().get();
  t_layout.generation = s.generation;
  return t_layout.layout;
}

int32_t TextLayoutGeneration() { return State().generation; }

TTextFont TextCanvasFont(QPainter* canvas) { return State().engine->canvasFont(canvas); }
TAlphaColor TextCanvasFillColor(QPainter* canvas) { return State().engine->canvasFillColor(canvas); }

float SafeTextWidth(QPainter* canvas, std::string_view text) {
  float width = 0;
  withThreadLayout(canvas, text, [&](TTextLayoutObject& layout) {
    TTextLayoutSettings s;
    s.font = TextCanvasFont(canvas);
    s.text = text;
    layout.update(s);
    width = layout.textWidth();
  });
  return width;
}

void SafeMeasureText(QPainter* canvas, TRectF& rect, std::string_view text, bool wordWrap, uint32_t,
                     TTextAlign hAlign, TTextAlign vAlign) {
  withThreadLayout(canvas, text, [&](TTextLayoutObject& layout) {
    TTextLayoutSettings s;
    s.font = TextCanvasFont(canvas);
    s.text = text;
    s.maxWidth = std::max(rect.Width(), 0.0f);
    s.maxHeight = std::max(rect.Height(), 0.0f);
    s.wordWrap = wordWrap;
    s.hAlign = hAlign;
    s.vAlign = vAlign;
    layout.update(s);
    rect.Right = rect.Left + layout.textWidth();
    rect.Bottom = rect.Top + layout.textHeight();
  });
}

void SafeDrawText(QPainter* canvas, const TRectF& rect, std::string_view text, bool wordWrap, float opacity,
                  TTextAlign hAlign, TTextAlign vAlign) {
  withThreadLayout(canvas, text, [&](TTextLayoutObject& layout) {
    TTextLayoutSettings s;
    s.topLeft = {rect.Left, rect.Top};
    s.maxWidth = rect.Width();
    s.maxHeight = rect.Height();
    s.text = text;
    s.wordWrap = wordWrap;
    s.opacity = opacity;
    s.hAlign = hAlign;
    s.vAlign = vAlign;
    s.font = TextCanvasFont(canvas);
    s.color = TextCanvasFillColor(canvas);
    layout.update(s);
    layout.render(canvas);
  });
}

void SafeFillText(QPainter* canvas, const TRectF& rect, std::string_view text, bool wordWrap, float opacity,
                  uint32_t, TTextAlign hAlign, TTextAlign vAlign) {
  SafeDrawText(canvas, rect, text, wordWrap, opacity, hAlign, vAlign);
}

void ResetThreadTextLayouts() {
  std::recursive_mutex* lock = TextLayoutLock();
  if (!lock) return;
  std::lock_guard<std::recursive_mutex> g(*lock);
  dropLayouts(State());
}
