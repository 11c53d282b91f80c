/*
 * Prints a fixed-asset card as portrait A4 pages of titled sections, with label and value pairs
 * set two to a row. The card's content arrives as one text, read as JSON when it looks like JSON
 * and otherwise, or when that yields no sections, as plain lines; both parsers fill the same
 * section list of the job. The layout then runs twice through TCardBuild, first dry to count the
 * pages and then for real, so each step must move y and the page number alike in both runs.
 * Parsing happens on the calling thread, drawing and saving on the export thread.
 */
#include "builtins/pdf/fa_card_pdf.h"

#include <nlohmann/json.hpp>

#include "cache/cash_engine.h"
#include "page/model/color.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_heading.h"
#include "pdf/pdf_output_path.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "builtins/builtins.h"
#include "builtins/pdf/pdf_export.h"

namespace {
using TFaCardJson = nlohmann::ordered_json;

std::string trimmed(std::string_view text) { return std::string(TrimBlanks(text)); }

// Strings as they are, other scalars as JSON writes them; objects and arrays give nothing.
std::string scalarText(const TFaCardJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return v.dump();
  return {};
}

// Tries the keys in the order given and passes over those that are blank or not scalar, so
// {"k":"","name":"原值"} yields "原值". Anything but an object yields an empty text.
std::string firstNonEmpty(const TFaCardJson& obj, std::initializer_list<const char*> keys) {
  if (!obj.is_object()) return {};
  for (const char* k : keys) {
    const auto it = obj.find(k);
    if (it == obj.end()) continue;
    std::string t = trimmed(scalarText(*it));
    if (!t.empty()) return t;
  }
  return {};
}

// Unlike firstNonEmpty this stops at the first key that exists, whatever it holds: with "rows"
// null, an "items" list beside it is not looked at. The pointer leads into obj and lasts only as
// long as obj does.
const TFaCardJson* firstPresent(const TFaCardJson& obj, std::initializer_list<const char*> keys) {
  if (!obj.is_object()) return nullptr;
  for (const char* k : keys) {
    const auto it = obj.find(k);
    if (it != obj.end()) return &*it;
  }
  return nullptr;
}

void addPair(TFaCardPdfSec& sec, std::string_view k, std::string_view v) {
  TFaCardPdfLine line{trimmed(k), trimmed(v)};
  if (!line.k.empty() || !line.v.empty()) sec.lines.push_back(std::move(line));
}

// Drops a section that has neither title nor lines, and leaves sec empty so the caller can go on
// filling it.
void storeSection(TFaCardPdfJob& job, TFaCardPdfSec& sec) {
  sec.title = trimmed(sec.title);
  if (!sec.title.empty() || !sec.lines.empty()) job.secs.push_back(std::move(sec));
  sec = TFaCardPdfSec();
}

// Takes ["原值","1000"] or an object with a label key and a value key. Shorter arrays and bare
// scalars add nothing.
void readPair(const TFaCardJson& e, TFaCardPdfSec& sec) {
  if (e.is_array()) {
    if (e.size() >= 2) addPair(sec, scalarText(e[0]), scalarText(e[1]));
    return;
  }
  addPair(sec, firstNonEmpty(e, {"k", "key", "name", "title", "label"}), firstNonEmpty(e, {"v", "value", "text", "val"}));
}

void readSection(const TFaCardJson& e, TFaCardPdfJob& job) {
  TFaCardPdfSec sec;
  if (e.is_array()) {
    for (const TFaCardJson& p : e) readPair(p, sec);
  } else {
    sec.title = firstNonEmpty(e, {"title", "name", "t", "sec"});
    if (const TFaCardJson* list = firstPresent(e, {"rows", "items", "lines", "list"}); list && list->is_array())
      for (const TFaCardJson& p : *list) readPair(p, sec);
  }
  storeSection(job, sec);
}

// One build: the page, its content box and the running y.
struct TCardBuild {
  const TFaCardPdfJob& job;
  // A dry run lays the pages out and draws nothing: it counts them for "of n".
  const bool dry;
  const int32_t pages;
  // Declared before canvas, which is bound to the object it holds. drawFaCard moves the pointer
  // out at the end, and the canvas itself stays where it is.
  std::unique_ptr<TVEKPdfCanvas> owned = std::make_unique<TVEKPdfCanvas>(pkA4, poPortrait, 0, 0);
  TVEKPdfCanvas& canvas = *owned;
  int32_t page = 1;
  int32_t L = 0, R = 0, M = 0, bottom = 0, y = 0;
  const TAlphaColor titleColour = ParseColorText("#000000");
  const TAlphaColor bodyColour = ParseColorText("#000000");
  const TAlphaColor lineColour = ParseColorText("#666666");
  const TAlphaColor labelFill = ParseColorText("#F3F8F5");
  static constexpr int32_t kRow = 24, kFoot = 18;

  TCardBuild(const TFaCardPdfJob& j, bool dryRun, int32_t pageCount) : job(j), dry(dryRun), pages(pageCount) {
    canvas.SetPageMargins(36, 28, 36, 28);
    readBox();
  }

  // Also puts y back to the top, so it is called once for each new page, ahead of the header.
  void readBox() {
    const TIntegerArea c = canvas.MainContentRect();
    L = c.left;
    R = c.right;
    M = L + (R - L) / 2;
    bottom = c.bottom;
    y = c.top;
  }

  static TIntegerArea box(int32_t l, int32_t t, int32_t r, int32_t b) {
    TIntegerArea a;
    a.enable = true;
    a.left = l, a.top = t, a.right = r, a.bottom = b;
    return a;
  }

  void text(const TIntegerArea& a, const std::string& s, const char* family, int32_t size, bool bold,
            TAlphaColor colour, TVEKDomLayout layout) {
    if (s.empty() || dry) return;
    canvas.SetFont(ft_name, family);
    canvas.SetFont(ft_size, size);
    canvas.SetFont(ft_bold, bold);
    canvas.SetFont(ft_italic, false);
    canvas.SetFont(ft_underline, false);
    canvas.SetFont(ft_strikeout, false);
    canvas.SetFont(colour);
    TVEKPdfTextOptions o = TVEKPdfTextOptions::Default();
    o.WordWrap = true;
    o.Layout = layout;
    o.Overflow = xtoClip;
    o.FirstLineIndent = false;
    o.LineSpacing = TVEKPdfLineSpacing::FixedValue(size + 4);
    const TIntegerArea in = box(a.left + 4, a.top + 2, a.right - 4, a.bottom - 1);
    if (in.right <= in.left || in.bottom <= in.top) return;
    canvas.FillText(in, s, o, 1.0f);
  }

  void outline(const TIntegerArea& a) {
    if (dry) return;
    canvas.Stroke().SetColor(lineColour);
    canvas.Stroke().SetThickness(0.6f);
    canvas.DrawRect(a, 1.0f);
  }

  void filledOutline(const TIntegerArea& a) {
    if (dry) return;
    canvas.Fill().SetColor(labelFill);
    canvas.FillRect(a, 1.0f);
    outline(a);
  }

  // Moves y by 58 in the dry run too: 54 for the heading and a gap of 4.
  void header(bool continued) {
    if (!dry) {
      const TPdfSheetHeading heading{continued ? job.title + "（续）" : job.title, job.shopName, job.period,
                                     kPdfMoneyUnit, {}};
      drawPdfSheetHeading(canvas, box(L, y, R, y + 54), heading, {"黑体", 18, 10});
    }
    y += 58;
  }

  void pageNumber() {
    if (!dry) drawPdfPageNumber(canvas, box(L, y, R, bottom), page, pages);
  }

  // Starts a new page unless h more units fit above the foot strip; an exact fit stays. The old
  // page is numbered before it is left. The dry run adds no page but counts it and starts again
  // from the same box, which keeps both runs in step.
  void room(int32_t h) {
    if (y + h <= bottom - kFoot) return;
    pageNumber();
    if (!dry) canvas.AddPagePaper(pkA4, poPortrait, 0, 0);
    ++page;
    readBox();
    header(true);
  }

  void pair(const TFaCardPdfLine& line, int32_t x0, int32_t x1) {
    const int32_t label = faCardLabelWidth(x1 - x0);
    outline(box(x0, y, x1, y + kRow));
    filledOutline(box(x0, y, x0 + label, y + kRow));
    text(box(x0, y, x0 + label, y + kRow), line.k, "宋体", 10, false, bodyColour, xdl_left);
    text(box(x0 + label, y, x1, y + kRow), line.v, "宋体", 10, false, bodyColour, xdl_left);
  }

  void section(const TFaCardPdfSec& sec) {
    // 48 units cover the title bar of 22 and a first row of 24, so a title is never left alone at
    // the foot of a page.
    room(kRow + kRow);
    filledOutline(box(L, y, R, y + 22));
    text(box(L, y, R, y + 22), sec.title, "黑体", 11, true, titleColour, xdl_left);
    y += 22;
    // Five lines make three rows, and the fifth, having no partner, takes the full width.
    for (size_t i = 0; i < sec.lines.size(); i += 2) {
      room(kRow);
      if (i + 1 < sec.lines.size()) {
        pair(sec.lines[i], L, M);
        pair(sec.lines[i + 1], M, R);
      } else {
        pair(sec.lines[i], L, R);
      }
      y += kRow;
    }
  }
};
}  // namespace

// Text that does not parse leaves the job as it was. In a top-level array each element is a
// section, so an untitled section with one pair is written [[["原值","1000"]]].
void parseFaCardJson(const std::string& text, TFaCardPdfJob& job) {
  const TFaCardJson j = TFaCardJson::parse(text, nullptr, false);
  if (j.is_discarded()) return;
  if (j.is_array()) {
    for (const TFaCardJson& e : j) readSection(e, job);
    return;
  }
  if (!j.is_object()) return;
  if (std::string t = firstNonEmpty(j, {"title", "name"}); !t.empty()) job.title = t;
  if (const TFaCardJson* list = firstPresent(j, {"sections", "secs", "list"}); list && list->is_array())
    for (const TFaCardJson& e : *list) readSection(e, job);
}

void parseFaCardText(const std::string& text, TFaCardPdfJob& job) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      s += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      s += text[i];
    }
  }
  // "|" separates pieces only in a text without line breaks; otherwise it is ordinary content.
  // "卡片|原值:1000|状态:在用" gives the title 卡片 and two pairs.
  const char sep = s.find('\n') == std::string::npos && s.find('|') != std::string::npos ? '|' : '\n';
  TFaCardPdfSec cur;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    const std::string piece = trimmed(std::string_view(s).substr(start, end - start));
    start = end + 1;
    if (piece.empty()) {
      // A blank piece closes a section only once it has lines, so a title followed by an empty
      // line keeps the pairs that come after it.
      if (!cur.lines.empty()) storeSection(job, cur);
      continue;
    }
    size_t colon = piece.find("：");
    // The full-width colon takes three bytes in UTF-8. It is looked for first, so "时间：10:30" is
    // split after 时间 and the time stays whole.
    size_t width = 3;
    if (colon == std::string::npos) {
      colon = piece.find(':');
      width = 1;
    }
    // A piece without a colon, or beginning with one, is a title and closes the section before it.
    if (colon == std::string::npos || colon == 0) {
      if (!cur.title.empty() || !cur.lines.empty()) storeSection(job, cur);
      cur.title = piece;
      continue;
    }
    addPair(cur, std::string_view(piece).substr(0, colon), std::string_view(piece).substr(colon + width));
  }
  storeSection(job, cur);
}

// Cells of 148 or more give the label 108, which leaves at least 40 for the value; narrower cells
// give it about a third.
int32_t faCardLabelWidth(int32_t cellWidth) { return cellWidth < 148 ? pdfUnits(cellWidth * 0.32) : 108; }

std::unique_ptr<TVEKPdfCanvas> drawFaCard(const TFaCardPdfJob& job) {
  const auto layOut = [&job](TCardBuild& b) {
    b.header(false);
    for (const TFaCardPdfSec& sec : job.secs) b.section(sec);
    b.pageNumber();
  };
  // This pass draws nothing and its canvas is thrown away; only its page count goes on to the
  // second pass.
  TCardBuild count(job, true, 0);
  layOut(count);
  TCardBuild b(job, false, count.page);
  layOut(b);
  b.canvas.SetWatermark(xwmCenter, pdfExportWatermarkText(job.shopId), 45, 0.18f);
  return std::move(b.owned);
}

std::string buildFaCardPdf(const TFaCardPdfJob& job) {
  const std::unique_ptr<TVEKPdfCanvas> canvas = drawFaCard(job);
  savePdfExport(*canvas, job.outFile);
  return {};
}

void printFaCardToPdfBuiltin(std::string& result, TFunction* func, const std::string& callText) {
  std::vector<std::string> a;
  if (!pdfExportEntryArgs(pek_faCard, func, callText, 1, "没有文件路径", a, result)) return;
  TFaCardPdfJob job;
  result = pdfOutputFileName(a[0], job.outFile);
  if (!result.empty()) return;
  job.title = a.size() >= 2 && !a[1].empty() ? a[1] : "固定资产卡片";
  if (TCashData* engine = g_cashData.load()) job.shopName = engine->ShopValue("shop_name");
  job.shopId = g_shop.load();
  // The card as the book stands in its work period: the computer's date is no period of the book.
  if (TCashData* engine = g_cashData.load()) {
    const uint16_t year = engine->UserWord("cur_year");
    const uint8_t month = engine->UserByte("cur_month");
    // A work year below 2000 counts as unset and leaves the period empty; a month outside 1 to 12
    // leaves the year alone.
    if (year >= 2000) job.period = std::to_string(year) + "年" + (month >= 1 && month <= 12 ? std::to_string(month) + "月" : "");
  }
  if (a.size() >= 3) {
    const std::string content = trimmed(a[2]);
    if (!content.empty()) {
      if (content[0] == '{' || content[0] == '[') parseFaCardJson(content, job);
      // Also catches content that merely starts with a bracket, or JSON that holds no usable
      // section: the same text is then read line by line.
      if (job.secs.empty()) parseFaCardText(content, job);
    }
  }
  // Comes after the checks that can return early, so none of them leaves the export claimed.
  if (!pdfExportTryBegin(pek_faCard)) {
    result = pdfExportInfo(pek_faCard).busyMessage;
    return;
  }
  startPdfExportThread([job = std::move(job)] {
    runPdfExportWork(pek_faCard, job.outFile, [&job](std::string& error) {
      WriteLog("printFaCardToPdf secs=" + std::to_string(job.secs.size()) + " file=" + job.outFile,
               pdfExportInfo(pek_faCard).channel, 2);
      error = buildFaCardPdf(job);
    });
  });
}
