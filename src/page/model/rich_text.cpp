// Rich text of "div" and "bubble" elements: span runs cut out of htmltext, word-wrapped
// into pooled lines, and the run style getters the drawing code asks.
#include <algorithm>

#include "page/model/dom.h"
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

void TDom::aaccountHtmlText() {
  if (base.LabelName != "div" && base.LabelName != "bubble") return;
  layoutHtmlTextInto(textShow, drawStyle.FWorkArea.width);
}

void TDom::layoutHtmlTextInto(TDivTextCodeShow& into, float available) {
  into.initClear();
  if (htmltext.empty()) return;
  std::string source = normalizeNbsp(htmltext);
  asciiReplaceAllIgnoreCase(source, "<br>", "<br>");
  const std::vector<std::string> pieces = cutRichPieces(source);
  if (pieces.empty()) return;

  TDomStyleFont baseFont;
  asFontStyle(baseFont);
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
