#include "page/model/text_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "page/model/canvas_text_safe.h"
#include "page/model/markup_text.h"
#include "runtime/utf.h"

namespace {

// Byte offsets of every code-point boundary after the first character: ends[n-1] is the
// byte length of the first n characters.
std::vector<std::size_t> characterEnds(std::string_view text) {
  std::vector<std::size_t> ends;
  ends.reserve(text.size());
  std::size_t pos = 0;
  char32_t cp;
  while (utf8Next(text, pos, cp)) ends.push_back(pos);
  return ends;
}

// Extents measured in the open pass, by font and text; see TTextMeasurePass.
struct TMeasureCache {
  int depth = 0;
  int32_t generation = -1;  // of the layouts the entries were measured with
  std::unordered_map<std::string, std::pair<float, float>> extents;
  std::string key;  // scratch, so that a hit allocates nothing
};
thread_local TMeasureCache t_measured;
// Longer prefixes are measured afresh: the probes of a long paragraph would otherwise keep a
// copy of it per probe for the whole pass.
constexpr std::size_t kLongestCachedText = 512;
std::atomic<bool> g_measureCacheEnabled{true};

// The cache of the open pass; null outside a pass or with the cache off. Under the text lock.
TMeasureCache* openMeasureCache() {
  if (t_measured.depth == 0 || !g_measureCacheEnabled.load(std::memory_order_relaxed)) return nullptr;
  if (const int32_t generation = TextLayoutGeneration(); t_measured.generation != generation) {
    t_measured.extents.clear();
    t_measured.generation = generation;
  }
  return &t_measured;
}

void setMeasureKey(std::string& key, const TTextFont& font, std::string_view text) {
  char size[sizeof(float)];
  std::memcpy(size, &font.size, sizeof size);
  key.assign(font.family);
  key.push_back('\0');
  key.append(size, sizeof size);
  key.push_back(font.bold ? '1' : '0');
  key.append(text);
}

}  // namespace

TTextMeasurePass::TTextMeasurePass() {
  if (t_measured.depth++ == 0) {
    t_measured.extents.clear();
    t_measured.generation = -1;
  }
}

TTextMeasurePass::~TTextMeasurePass() {
  if (--t_measured.depth == 0) {
    t_measured.extents.clear();
    t_measured.generation = -1;
  }
}

void SetTextMeasureCacheEnabled(bool enabled) { g_measureCacheEnabled.store(enabled, std::memory_order_relaxed); }

std::string fitTextToWidth(std::string_view text, float fontSize, bool bold, float maxWidth, float& width,
                           float& height, std::string_view fontFamily) {
  width = 0;
  height = 0;
  const std::string whole = normalizeNbsp(text);
  if (whole.empty()) return {};
  std::recursive_mutex* lock = TextLayoutLock();
  if (!lock) return {};
  std::lock_guard<std::recursive_mutex> g(*lock);
  TTextLayoutObject* layout = GetThreadTextLayout();
  if (!layout) return {};
  TTextLayoutSettings s;
  s.font.family = fontFamily.empty() ? std::string("宋体") : std::string(fontFamily);
  s.font.size = fontSize;
  s.font.bold = bold;
  s.maxWidth = s.maxHeight = 10000;

  // Prefix widths do not fall as characters are added. So the first prefix that does not
  // keep half a font size clear (the one a character-by-character scan stops at) is found
  // by bisection, and a prefix wider than maxWidth proves that the whole text is too.
  const double limit = double(maxWidth) - double(fontSize) / 2;
  const std::vector<std::size_t> ends = characterEnds(whole);
  const std::size_t count = ends.size();
  std::size_t fits = 0, fails = count + 1;  // prefix lengths in characters
  float fitWidth = 0, fitHeight = 0, lastHeight = 0;
  TMeasureCache* cache = openMeasureCache();
  auto measure = [&](std::size_t n) {
    s.text.assign(whole, 0, ends[n - 1]);
    const bool keep = cache && s.text.size() <= kLongestCachedText;
    if (keep) {
      setMeasureKey(cache->key, s.font, s.text);
      if (auto it = cache->extents.find(cache->key); it != cache->extents.end()) {
        lastHeight = it->second.second;
        return it->second.first;
      }
    }
    layout->update(s);
    lastHeight = layout->textHeight();
    const float w = layout->textWidth();
    if (keep) cache->extents.emplace(cache->key, std::make_pair(w, lastHeight));
    return w;
  };
  auto probe = [&](std::size_t n) {
    const float pw = measure(n);
    if (double(pw) > limit) {
      fails = std::min(fails, n);
    } else {
      fits = n, fitWidth = pw, fitHeight = lastHeight;
    }
    return pw;
  };

  // A long text that is likely cut near its start (as lines of a paragraph are) is probed
  // from the start, so that it is not laid out whole for every line.
  bool tooWide = false;
  if (count > 32 && double(count) * fontSize * 0.5 > 2.0 * maxWidth) {
    for (std::size_t n = 1; n < count && fails > count; n *= 2) tooWide = probe(n) > maxWidth;
  }
  if (!tooWide) {
    const float w = measure(count);
    if (maxWidth >= w) {
      width = std::ceil(w) + 2;
      height = lastHeight;
      return whole;
    }
    if (double(w) > limit) fails = std::min(fails, count);
    else fits = count, fitWidth = w, fitHeight = lastHeight;
  }
  while (fails - fits > 1) probe(fits + (fails - fits) / 2);
  if (fits == 0) return {};
  width = fitWidth + fontSize;
  height = fitHeight;
  return whole.substr(0, ends[fits - 1]);
}

std::vector<std::string> wrapTextLines(std::string_view text, float fontSize, bool bold, float maxWidth,
                                       float& maxLineWidth) {
  maxLineWidth = 0;
  std::vector<std::string> lines;
  auto wrapPiece = [&](std::string_view raw) {
    std::string rest = normalizeNbsp(raw);
    while (!rest.empty()) {
      float w = 0, h = 0;
      std::string line = fitTextToWidth(rest, fontSize, bold, maxWidth, w, h);
      maxLineWidth = std::max(maxLineWidth, w);
      if (line.empty()) return;
      rest.erase(0, line.size());
      lines.push_back(std::move(line));
    }
  };
  static constexpr std::string_view kMarks[] = {"<br>", "<BR>", "<Br>", "<bR>", "<b>", "<B>"};
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    std::size_t markLength = 0;
    if (text[i] == '<')
      for (std::string_view mark : kMarks)
        if (text.substr(i, mark.size()) == mark) {
          markLength = mark.size();
          break;
        }
    if (!markLength) {
      ++i;
      continue;
    }
    wrapPiece(text.substr(start, i - start));
    i += markLength;
    start = i;
  }
  wrapPiece(text.substr(start));
  return lines;
}

void canvasDrawText(QPainter* canvas, const TRectF& rect, std::string_view text, bool wordWrap, float opacity,
                    TTextAlign hAlign, TTextAlign vAlign) {
  SafeDrawText(canvas, rect, text, wordWrap, opacity, hAlign, vAlign);
}

void canvasFillText(QPainter* canvas, const TRectF& rect, std::string_view text, bool wordWrap, float opacity,
                    uint32_t flags, TTextAlign hAlign, TTextAlign vAlign) {
  SafeFillText(canvas, rect, text, wordWrap, opacity, flags, hAlign, vAlign);
}

int32_t easeOutCubic300(int64_t startTick, int64_t nowTick, int32_t target) {
  if (target <= 0) return 0;
  if (nowTick <= startTick) return 0;
  const uint64_t d = uint64_t(nowTick) - uint64_t(startTick);  // no overflow at the extremes
  if (d >= 300) return target;
  const double rest = 1.0 - double(d) / 300.0;
  return static_cast<int32_t>(std::nearbyint(double(target) * (1.0 - rest * rest * rest)));
}

void releaseSharedTextLayouts() { ResetThreadTextLayouts(); }
