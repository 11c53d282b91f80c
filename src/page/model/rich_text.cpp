// Rich text of "div" and "bubble" elements: span runs cut out of htmltext, word-wrapped
// into pooled lines, and the run style getters the drawing code asks.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "page/model/canvas_text_safe.h"
#include "page/model/dom.h"
#include "page/model/kept_text_lines.h"
#include "page/model/markup_text.h"
#include "page/model/record_pools.h"
#include "page/model/style_text.h"
#include "page/model/style_value.h"
#include "page/model/text_fit.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

// The run's own value of key; false when styleStr does not name it.
bool ownRunStyle(const std::string& styleStr, std::string_view key, std::string& value) {
  const std::string k = asciiLowerCase(TrimBlanks(key));
  bool found = false;
  if (styleStr.empty()) return false;
  for (const std::string& piece : splitAtChar(styleStr, ';')) {
    const auto parts = splitAtChar(piece, ':');
    if (parts.size() != 2 || asciiLowerCase(TrimBlanks(parts[0])) != k) continue;
    value = std::string(TrimBlanks(parts[1]));
    found = true;
  }
  return found;
}

float numberOr(std::string_view text, float fallback) {
  double v;
  return TextToFloat(TrimBlanks(text), v) ? float(v) : fallback;
}

// The pieces of a rich text in order: plain texts and whole spans from "<span" to their
// "</span>"; a piece still open when a jump passes the end is dropped.
std::vector<std::string> cutRichPieces(const std::string& source) {
  const std::string lower = asciiLowerCase(source);
  std::vector<std::string> pieces;
  std::string current;
  auto close = [&] {
    if (!current.empty()) pieces.push_back(std::move(current));
    current.clear();
  };
  const std::size_t n = source.size();
  for (std::size_t i = 0; i < n;) {
    const bool atSpan = lower.compare(i, 5, "<span") == 0;
    if (atSpan || i == n - 1) {
      if (!atSpan) current += source[i];
      close();
      if (atSpan) {
        current = "<span";
        i += 5;
      } else {
        i += 1;
      }
    } else if (lower.compare(i, 7, "</span>") == 0) {
      if (!current.empty()) {
        current += "</span>";
        close();
      }
      i += 7;
    } else {
      current += source[i++];
    }
  }
  return pieces;
}

// The text of a piece and the style text of its span (empty for plain text).
void splitRichPiece(const std::string& piece, std::string& text, std::string& style) {
  style.clear();
  if (piece.rfind("<span", 0) != 0) {
    text = piece;
    return;
  }
  static constexpr std::string_view kStyled = "<span style=\"";
  if (piece.compare(0, kStyled.size(), kStyled) == 0) {
    const std::size_t close = piece.find('"', kStyled.size());
    if (close != std::string::npos) style = piece.substr(kStyled.size(), close - kStyled.size());
  }
  text.clear();
  const std::size_t gt = piece.find('>');
  if (gt == std::string::npos) return;
  const std::size_t lt = piece.find('<', gt + 1);
  if (lt != std::string::npos) text = piece.substr(gt + 1, lt - gt - 1);
}

std::vector<std::string> splitAtBreaks(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t p; (p = text.find("<br>", start)) != std::string::npos; start = p + 4)
    parts.push_back(text.substr(start, p - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

bool TDivText::getTextStyleValue(TDom* owerDom, std::string_view key, std::string& value,
                                 bool useParentParam) const {
  value.clear();
  if (ownRunStyle(styleStr, key, value)) return true;
  if (owerDom) value = owerDom->getStyleInTree(key, "", useParentParam);
  return false;
}

bool TDivText::getTextStyleNumber(TDom* owerDom, std::string_view key, float& value, float defaultvalue,
                                  bool useParentParam) const {
  value = defaultvalue;
  std::string own;
  if (ownRunStyle(styleStr, key, own)) {
    value = numberOr(own, defaultvalue);
    return true;
  }
  if (owerDom) value = numberOr(owerDom->getStyleInTree(key, shortestFloatText(defaultvalue), useParentParam), defaultvalue);
  return false;
}

bool TDivText::getTextStyleBoolean(TDom* owerDom, std::string_view key, bool& value, bool useParentParam) const {
  value = false;
  std::string own;
  if (ownRunStyle(styleStr, key, own)) {
    value = own == "1";
    return true;
  }
  return owerDom && owerDom->getStyleInTree(key, "", useParentParam) == "1";
}

namespace {
void layOutLines(const std::string& htmltext, TDivTextCodeShow& into, float available, const TDomStyleFont& baseFont);

// What an element's lines were laid out from, and the lines themselves: they are reused
// only while the element still holds exactly these.
struct TKeptLines {
  std::string html;
  float available = 0;
  TDomStyleFont font;
  int32_t generation = 0;
  std::vector<PTDivTextCodeShowLine> lines;
  const TDom* dom = nullptr;
  int32_t index = -1;  // its place in byIndex, or -1
};

// Every pass asks for each element's lines: the probe by address missed the cache twice
// (bucket, node) per element. byIndex answers by tree node index first; an entry counts
// there only for the element it names, and the map still owns every entry.
struct TKeptTable {
  std::mutex lock;
  std::unordered_map<const TDom*, TKeptLines> byDom;
  std::vector<TKeptLines*> byIndex;
};
constexpr int32_t kKeptIndexLimit = 1 << 22;  // beyond: found by address only

TKeptLines* findKept(TKeptTable& t, const TDom* dom) {
  const int32_t index = dom->FTreeNodeIndex;
  if (index >= 0 && size_t(index) < t.byIndex.size())
    if (TKeptLines* k = t.byIndex[size_t(index)]; k && k->dom == dom) return k;
  auto it = t.byDom.find(dom);
  return it == t.byDom.end() ? nullptr : &it->second;
}

void eraseKept(TKeptTable& t, const TDom* dom) {
  auto it = t.byDom.find(dom);
  if (it == t.byDom.end()) return;
  const int32_t index = it->second.index;
  if (index >= 0 && size_t(index) < t.byIndex.size() && t.byIndex[size_t(index)] == &it->second)
    t.byIndex[size_t(index)] = nullptr;
  t.byDom.erase(it);
}

void storeKept(TKeptTable& t, const TDom* dom, TKeptLines&& k) {
  eraseKept(t, dom);
  TKeptLines& entry = t.byDom.emplace(dom, std::move(k)).first->second;
  entry.dom = dom;
  entry.index = -1;
  const int32_t index = dom->FTreeNodeIndex;
  if (index < 0 || index >= kKeptIndexLimit) return;
  if (size_t(index) >= t.byIndex.size()) t.byIndex.resize(std::max(size_t(index) + 1, t.byIndex.size() * 2));
  // An entry of another element here loses its place only: it is still found by address.
  if (TKeptLines* other = t.byIndex[size_t(index)]) other->index = -1;
  t.byIndex[size_t(index)] = &entry;
  entry.index = index;
}

TKeptTable& keptTable() {
  static TKeptTable* table = new TKeptTable;  // elements are freed during the program's exit too
  return *table;
}

std::atomic<bool> g_keepLines{true};

// The text engine's generation; nullopt while there is none (nothing is measured then).
std::optional<int32_t> textGeneration() {
  std::recursive_mutex* lock = TextLayoutLock();
  if (!lock) return std::nullopt;
  std::lock_guard<std::recursive_mutex> g(*lock);
  return TextLayoutGeneration();
}

bool holdsLines(TDivTextCodeShow& show, const std::vector<PTDivTextCodeShowLine>& lines) {
  if (show.data.size() != int32_t(lines.size())) return false;
  for (int32_t i = 0, n = show.data.size(); i < n; ++i)
    if (show.data.at(i) != lines[size_t(i)]) return false;
  return true;
}
}  // namespace

void forgetKeptTextLines(const TDom* dom) {
  TKeptTable& t = keptTable();
  std::lock_guard<std::mutex> g(t.lock);
  eraseKept(t, dom);
}

void warmKeptTextLines(const TDom* dom) {
  if (dom->htmltext.empty()) return;
  __builtin_prefetch(dom->htmltext.data(), 0, 3);  // compared with the kept text
  TKeptTable& t = keptTable();
  std::lock_guard<std::mutex> g(t.lock);
  const int32_t index = dom->FTreeNodeIndex;
  if (index < 0 || size_t(index) >= t.byIndex.size()) return;
  // Whichever element's entry sits here: a prefetch reads nothing.
  if (const TKeptLines* k = t.byIndex[size_t(index)]) {
    const char* b = reinterpret_cast<const char*>(k);
    for (size_t o = 0; o < sizeof(TKeptLines); o += 64) __builtin_prefetch(b + o, 0, 3);
  }
}

void SetKeptTextLinesEnabled(bool enabled) { g_keepLines.store(enabled, std::memory_order_relaxed); }

void TDom::aaccountHtmlText() {
  if (base.LabelName != "div" && base.LabelName != "bubble") return;
  const float available = drawStyle.FWorkArea.width;
  // Most elements have no text. Nothing kept need be forgotten: a record matches only the
  // lines its element holds, and a text laid out from them again gives the same lines.
  if (htmltext.empty()) {
    textShow.initClear();
    return;
  }
  const std::optional<int32_t> generation = textGeneration();
  if (!generation || !g_keepLines.load(std::memory_order_relaxed)) {
    forgetKeptTextLines(this);
    layoutHtmlTextInto(textShow, available);
    return;
  }
  TDomStyleFont font;
  asFontStyle(font);
  TKeptTable& t = keptTable();
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (const TKeptLines* k = findKept(t, this)) {
      if (k->generation == *generation && k->available == available && k->html == htmltext && k->font == font &&
          holdsLines(textShow, k->lines))
        return;
      eraseKept(t, this);
    }
  }
  layOutLines(htmltext, textShow, available, font);
  TKeptLines k{htmltext, available, font, *generation, {}, this, -1};
  k.lines.reserve(size_t(textShow.data.size()));
  for (int32_t i = 0, n = textShow.data.size(); i < n; ++i) k.lines.push_back(textShow.data.at(i));
  std::lock_guard<std::mutex> g(t.lock);
  storeKept(t, this, std::move(k));
}

void TDom::layoutHtmlTextInto(TDivTextCodeShow& into, float available) {
  into.initClear();
  if (htmltext.empty()) return;
  TDomStyleFont baseFont;
  asFontStyle(baseFont);
  layOutLines(htmltext, into, available, baseFont);
}

namespace {
void layOutLines(const std::string& htmltext, TDivTextCodeShow& into, float available, const TDomStyleFont& baseFont) {
  into.initClear();
  if (htmltext.empty()) return;
  std::string source = normalizeNbsp(htmltext);
  asciiReplaceAllIgnoreCase(source, "<br>", "<br>");
  const std::vector<std::string> pieces = cutRichPieces(source);
  if (pieces.empty()) return;

  PTDivTextCodeShowLine line = g_cPool.FPoolDivTextCodeShowLine.getOnePointer();
  into.data.Add(line);
  auto newLine = [&] {
    PTDivTextCodeShowLine next = g_cPool.FPoolDivTextCodeShowLine.getOnePointer();
    next->top = line->top + line->maxLineHeigh;
    into.data.Add(next);
    line = next;
  };

  std::string text, style;
  for (const std::string& piece : pieces) {
    TDomStyleFont runFont = baseFont;
    splitRichPiece(piece, text, style);
    if (!style.empty()) runFont.parseStyleOnlyAddOrEdit(style);
    const std::vector<std::string> subLines = splitAtBreaks(text);
    for (std::size_t j = 0; j < subLines.size(); ++j) {
      std::string rest = subLines[j];
      while (!rest.empty()) {
        float w = 0, h = 0;
        std::string prefix =
            fitTextToWidth(rest, runFont.size, runFont.bold, available - line->total_text_width, w, h);
        if (prefix.empty()) {
          if (!(line->total_text_width > 0)) break;  // not even one character: the rest is dropped
          newLine();
          continue;
        }
        PTDivText run = g_cPool.FPoolDivText.getOnePointer();
        run->styleStr = style;
        run->font = runFont;
        run->font.textWidth = w;
        run->font.textHeight = h;
        run->left = line->total_text_width;
        line->total_text_width += w;
        line->maxLineHeigh = std::max(line->maxLineHeigh, h);
        rest.erase(0, prefix.size());
        run->text = std::move(prefix);
        line->lines.Add(run);
        if (!rest.empty()) newLine();
      }
      if (j + 1 < subLines.size()) newLine();
    }
  }
}
}  // namespace
