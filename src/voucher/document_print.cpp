// Printing the open voucher to PDF: A5 landscape pages of six entry lines in the layout of a
// paper voucher. The voucher is copied under its lock; layout and drawing run without it.
#include "voucher/document_print.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "cache/cash_engine.h"
#include "cache/views/doc_rows.h"
#include "page/model/color.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_output_path.h"
#include "runtime/big_number.h"
#include "runtime/file_failure.h"
#include "runtime/int_text.h"
#include "runtime/whole_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "voucher/document_text.h"
#include "voucher/document_thread.h"

namespace {

// The accent colour serves the title, the column heads, the signature row and all the rules;
// paint() sets it as the one stroke colour of a page.
constexpr const char* kAccent = "#3A9C6A";
constexpr const char* kTextColour = "#333333";
constexpr const char* kHeaderFill = "#F3F8F5";
constexpr const char* kHei = "黑体";
constexpr const char* kSong = "宋体";
constexpr int32_t kTitleHeight = 34, kInfoHeight = 26, kHeaderHeight = 24, kTotalsHeight = 26, kSignHeight = 26;

// With the default floating-point rounding mode a half goes to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4.
int32_t roundEven(double v) { return int32_t(std::nearbyint(v)); }


// Collects one page's drawing items without touching a canvas. It holds the page by reference, so
// the page must outlive it.
struct TPageBuilder {
  TVoucherPrintPage& page;
  // Every text goes into its cell less 3 left, 2 top and bottom, 3 + inset right; an empty
  // text or box draws nothing.
  void text(int32_t l, int32_t t, int32_t r, int32_t b, const std::string& s, const char* font, int32_t size,
            bool bold, const char* colour, TVEKDomLayout layout, bool wrap, int32_t inset = 0) {
    if (s.empty()) return;
    // A cell from (0, 0) to (100, 24) with no inset leaves the box (3, 2) to (97, 22); an inset of
    // 3 moves only the right edge, to 94.
    const int32_t L = l + 3, T = t + 2, R = r - 3 - inset, B = b - 2;
    if (R <= L || B <= T) return;
    TVoucherPrintText x;
    x.box.setarea(L, T, R, B);
    x.text = s;
    x.font = font;
    x.size = size;
    x.bold = bold;
    x.colour = colour;
    x.layout = layout;
    x.wrap = wrap;
    page.texts.push_back(std::move(x));
  }
  // The area only carries two end points here: a horizontal rule has top equal to bottom, so it
  // must not be put through the empty-box test that text() makes.
  void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TIntegerArea a;
    a.left = x1, a.top = y1, a.right = x2, a.bottom = y2, a.enable = true;
    page.lines.push_back(a);
  }
};

// The account as printed: code + "：" + its names top first, joined by "-".
std::string accountPrintText(TCashData& e, const TFenLu& line) {
  // A serial of 0 means the line has no account; the id then stays 0 and the code text kept on the
  // line is printed instead.
  const int32_t id = line.b.code_sn != 0 ? e.ClientSN2Id(cs_ac_code, line.b.code_sn) : 0;
  const TCashDataNode row = id > 0 ? e.getCashIndexExByID(cs_ac_code, id, true) : TCashDataNode();
  if (row.d.base.id <= 0 || row.strValue.level_code.empty()) return line.code_text;
  std::string name = row.strValue.fetch_text;
  int32_t parent = row.d.level.parent_id;
  // Climbs from the account to its topmost ancestor. The limit of 16 steps ends the climb even if
  // the parent ids form a loop.
  for (int step = 0; step < 16 && parent > 0; ++step) {
    const TCashDataNode up = e.getCashIndexExByID(cs_ac_code, parent, true);
    if (up.d.base.id <= 0) break;
    // Each ancestor goes in front of what is already joined: 工行 under 银行存款 becomes "银行存款-工行", and
    // with code 1002 the result is "1002：银行存款-工行". An ancestor without a name adds nothing, but
    // the climb goes on past it.
    if (!up.strValue.fetch_text.empty()) name = up.strValue.fetch_text + (name.empty() ? "" : "-" + name);
    parent = up.d.level.parent_id;
  }
  return name.empty() ? row.strValue.level_code : row.strValue.level_code + "：" + name;
}

// The four fixed items get negative kinds and the line's own groups keep their group id. The
// numbers are the ones loadDocumentFromNewAText reads back, so both places must change together.
// Items that are 0 are passed on too.
std::vector<TVoucherNewAAux> lineAuxItems(const TFenLu& line) {
  std::vector<TVoucherNewAAux> aux = {
      {-4, line.b.coustomer}, {-3, line.b.supplier}, {-1, line.b.department}, {-2, line.b.person}};
  for (const TDimAccount& dim : line.dims()) aux.push_back({dim.dim_grounp_id, dim.dim_id});
  return aux;
}

// Fills are painted first, so that the header band lies under its texts, and the rules last, so
// that neither fills nor texts cover them.
void paint(TVEKPdfCanvas& canvas, const TVoucherPrintPage& page) {
  for (const TVoucherPrintFill& f : page.fills) {
    canvas.Fill().SetColor(ParseColorText(f.colour));
    canvas.FillRect(f.box, 1);
  }
  for (const TVoucherPrintText& t : page.texts) {
    // Every font attribute is set for each text, since the canvas keeps its font between calls and
    // a bold head would otherwise carry over to the next cell.
    canvas.SetFont(ft_name, std::string_view(t.font));
    canvas.SetFont(ft_size, t.size);
    canvas.SetFont(ft_bold, t.bold);
    canvas.SetFont(ft_italic, false);
    canvas.SetFont(ft_underline, false);
    canvas.SetFont(ft_strikeout, false);
    canvas.SetFont(ParseColorText(t.colour));
    TVEKPdfTextOptions o = TVEKPdfTextOptions::Default();
    o.WordWrap = t.wrap;
    o.Layout = t.layout;
    // What does not fit the box is cut off at its edge, so a long memo or account cannot spill
    // into the next row or column.
    o.Overflow = xtoClip;
    o.FirstLineIndent = false;
    o.LineSpacing = TVEKPdfLineSpacing::SingleSpacing();
    canvas.FillText(t.box, t.text, o, 1);
  }
  canvas.Stroke().SetColor(ParseColorText(kAccent));
  canvas.Stroke().SetThickness(1);
  canvas.DrawRect(page.outline, 1);
  for (const TIntegerArea& l : page.lines) canvas.DrawLine(l.left, l.top, l.right, l.bottom, 1);
}

}  // namespace

// Rounds up: 6 lines give 1 page and 7 give (7 + 5) / 6 = 2. No lines still give 1 page, which
// shows the title, the empty grid and the totals.
int32_t voucherPrintPageCount(size_t printedLines) {
  const size_t pages = (printedLines + kVoucherPrintRowsPerPage - 1) / kVoucherPrintRowsPerPage;
  return pages < 1 ? 1 : int32_t(pages);
}

// Works by position: year at 0, month at 5, day at 8. A text such as "2024-03-15 10:20" therefore
// loses its time. Year and month must be positive numbers, so "0000-00-00" comes back unchanged.
std::string voucherPrintDate(const std::string& timeWrite) {
  if (utf8Length(timeWrite) < 10) return timeWrite;
  const std::string year = utf8Copy(timeWrite, 0, 4), month = utf8Copy(timeWrite, 5, 2);
  if (TextToInt32Def(year, 0) <= 0 || TextToInt32Def(month, 0) <= 0) return timeWrite;
  return year + "年" + month + "月" + utf8Copy(timeWrite, 8, 2) + "日";
}

// Lays out page j, counted from 0, downwards from the top of the content area: title, info row,
// table, signatures. Only the entry rows depend on j; header, totals and signatures are the same
// on each page.
TVoucherPrintPage layoutVoucherPrintPage(const TVoucherPrintData& v, int32_t j, int32_t pages,
                                         const TIntegerArea& content) {
  TVoucherPrintPage page;
  TPageBuilder b{page};
  const int32_t left = content.left, top = content.top, right = content.right, bottom = content.bottom;
  const int32_t W = right - left;
  // The account column takes what the others leave, so the four widths add up to W exactly despite
  // rounding. For W = 500: memo 140, account 230, debit and credit 65 each.
  const int32_t S = roundEven(0.28 * W), M = roundEven(0.12 * W) + 5, A = W - S - 2 * M;
  const int32_t x1 = left + S, x2 = x1 + A, x3 = right - M;
  // The title (34), a gap of 8 and the info row (26) end at top + 68, so 4 units stay free above
  // the table. Changing kTitleHeight or kInfoHeight means changing this 72 as well.
  const int32_t T = top + 72;
  const int32_t H = (bottom - kSignHeight - 8) - T - kHeaderHeight - kTotalsHeight;
  // Rows take about six tenths of their even share of the free height: H = 240 gives 40, then 24.
  // A small H is lifted to 22 first, which gives 13 as the lowest row height.
  int32_t R = std::max(H / kVoucherPrintRowsPerPage, 22);
  R = std::max(roundEven(0.6 * R), 13);
  // Counts all six rows even when fewer are filled, so the totals sit at the same height on a
  // part-filled last page.
  const int32_t rowsBottom = T + kHeaderHeight + kVoucherPrintRowsPerPage * R;
  const int32_t B = rowsBottom + kTotalsHeight;
  page.x1 = x1, page.x2 = x2, page.x3 = x3, page.tableTop = T, page.rowHeight = R, page.tableBottom = B;

  b.text(left, top, right, top + kTitleHeight, "会计凭证", kHei, 22, true, kAccent, xdl_center, false);
  if (pages > 1)
    b.text(right - 180, top, right, top + kTitleHeight, "第" + IntText(j + 1) + "页，共" + IntText(pages) + "页", kSong, 11,
           false, kTextColour, xdl_right, false);
  // Kept to the left 36% of the width and clipped there when painted, so that a long company name
  // is cut off before the centred title.
  if (!v.companyName.empty())
    b.text(left, top, left + roundEven(0.36 * W), top + kTitleHeight, "编制单位：" + v.companyName, kSong, 10, false,
           kTextColour, xdl_left, false);

  const int32_t y = top + kTitleHeight + 4 + 4;
  const std::string number = "第 " + v.numberText + " 号";
  // With word 记 and number 12 this reads "记 第 12 号"; without a word name only "第 12 号" remains.
  b.text(left, y, left + roundEven(0.42 * W), y + kInfoHeight, v.wordName.empty() ? number : v.wordName + " " + number,
         kSong, 12, false, kTextColour, xdl_left, false);
  b.text(left, y, right, y + kInfoHeight, "凭证日期：" + voucherPrintDate(v.timeWrite), kSong, 12, false, kTextColour,
         xdl_center, false);
  // A count below 1 prints a blank gap in place of the number, not a 0.
  b.text(right - 150, y, right, y + kInfoHeight, v.tickCount < 1 ? "附票据     张" : "附票据 " + IntText(v.tickCount) + " 张",
         kSong, 12, false, kTextColour, xdl_right, false);

  TVoucherPrintFill fill;
  fill.box.setarea(left, T, right, T + kHeaderHeight);
  fill.colour = kHeaderFill;
  page.fills.push_back(fill);
  const std::pair<int32_t, int32_t> cols[] = {{left, x1}, {x1, x2}, {x2, x3}, {x3, right}};
  const char* const heads[] = {"摘要", "科目", "借方", "贷方"};
  for (int c = 0; c < 4; ++c)
    b.text(cols[c].first, T, cols[c].second, T + kHeaderHeight, heads[c], kHei, 10, true, kAccent, xdl_center, false);

  for (int32_t r = 0; r < kVoucherPrintRowsPerPage; ++r) {
    const size_t n = size_t(j) * kVoucherPrintRowsPerPage + size_t(r);
    if (n >= v.lines.size()) break;
    const TVoucherPrintLine& l = v.lines[n];
    const int32_t ry = T + kHeaderHeight + r * R;
    b.text(left, ry, x1, ry + R, l.memo, kSong, 9, false, kTextColour, xdl_left, true);
    b.text(x1, ry, x2, ry + R, l.account, kSong, 9, false, kTextColour, xdl_left, true);
    // The extra inset of 3 keeps amounts 6 units off the column's right rule. Amounts do not wrap,
    // while memo and account do.
    b.text(x2, ry, x3, ry + R, l.debit, kSong, 9, false, kTextColour, xdl_right, false, 3);
    b.text(x3, ry, right, ry + R, l.credit, kSong, 9, false, kTextColour, xdl_right, false, 3);
  }

  std::string total = "合计：";
  // The totals are those of the whole voucher, repeated on each page, not page subtotals. Unequal
  // sides print the warning in place of the amount; equal sides of 0 print the label alone.
  if (v.totalDebit != v.totalCredit)
    total += "借贷方不平衡";
  else if (v.totalDebit != 0)
    total += TBigNumber::New(v.totalDebit, v.moneyPlaces)->asBigText(v.moneyPlaces);
  b.text(left + 2, rowsBottom, x2, B, total, kSong, 9, false, kTextColour, xdl_left, true);
  // Uses the same format as the line amounts, so a zero total becomes an empty text and its cell
  // stays blank.
  auto money = [&v](int64_t m) { return formatScaled(m, v.moneyPlaces, 1, true); };
  b.text(x2, rowsBottom, x3, B, money(v.totalDebit), kSong, 9, true, kTextColour, xdl_right, false, 5);
  b.text(x3, rowsBottom, right, B, money(v.totalCredit), kSong, 9, true, kTextColour, xdl_right, false, 5);

  page.outline.setarea(left, T, right, B);
  // Seven rules for six rows: the first closes the header and the last opens the totals row. The
  // outline draws the table's outer edges.
  for (int32_t r = 0; r <= kVoucherPrintRowsPerPage; ++r) b.line(left, T + kHeaderHeight + r * R, right, T + kHeaderHeight + r * R);
  // The first column rule stops above the totals row because the total's text spans the memo and
  // account columns; the other two run down to the table's bottom.
  b.line(x1, T, x1, rowsBottom);
  b.line(x2, T, x2, B);
  b.line(x3, T, x3, B);

  // The signatures follow the table, not the page bottom. The last of the five cells ends at right
  // itself, so rounding cannot leave a gap there.
  const int32_t sy = B + 6;
  const int32_t edges[] = {left, left + roundEven(0.2 * W), left + roundEven(0.4 * W), left + roundEven(0.6 * W),
                           left + roundEven(0.8 * W), right};
  const std::string signs[] = {"核准：" + v.verifyName, "复核：" + v.verifyName, "记账：" + v.accountName,
                               "出纳：" + v.cashierName, "制单：" + v.writeName};
  for (int i = 0; i < 5; ++i)
    b.text(edges[i], sy, edges[i + 1], sy + kSignHeight, signs[i], kSong, 11, false, kAccent, xdl_left, false);
  return page;
}

// Tries the causes from the most to the least specific: a file held open, then the error code's
// reason, then the message itself. A sharing phrase in the message is enough for the first answer,
// whatever the code.
std::string voucherPrintErrorText(const std::string& message, int errorCode, const std::string& file) {
  const std::string lower = asciiLowerCase(message);
  // The sharing phrases are what other systems say of a file held open.
  const bool locked = fileExistsAndCannotBeReplaced(errorCode, file) || lower.find("being used") != std::string::npos ||
                      lower.find("sharing") != std::string::npos || lower.find("used by another") != std::string::npos ||
                      message.find("另一个") != std::string::npos || message.find("正在使用") != std::string::npos ||
                      message.find("无法访问") != std::string::npos || message.find("拒绝访问") != std::string::npos;
  if (locked) return "该文件已存在并且正在被打开，请先关闭后再导出，或换一个文件名。";
  if (errorCode != 0) return "导出PDF失败：" + fileWriteFailureReason(errorCode, file);
  if (TrimBlanks(message).empty()) return "导出PDF失败，请换一个文件名后重试。";
  // The writer's own refusals are English and stay in the log.
  const bool chinese = std::any_of(message.begin(), message.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // Any byte from 0x80 up counts as Chinese, since plain English in UTF-8 has none; such a message
  // is shown as it is.
  return "导出PDF失败：" + (chinese ? message : std::string("生成PDF时出错"));
}

// Returns an empty string on success, otherwise the text to show the user. The file name is
// settled before the lock is taken.
std::string TDocumentTHread::printToPdf(const std::string& pathfilename) {
  std::string file;
  if (const std::string err = pdfOutputFileName(pathfilename, file); !err.empty()) return err;

  TVoucherPrintData data;
  int32_t modelLines = 0;
  {
    TDocGuard g(*this);
    const TDocumentData& d = FDocumentData;
    // May be null. The voucher still prints then, with accounts as the code text of each line and
    // without word, person and company names.
    TCashData* e = g_cashData.load();
    const uint8_t mp = FDecimalDigitsMoney;
    data.moneyPlaces = mp;
    data.wordName = d.document_pzzid > 0 && e ? docWordText(*e, d.document_pzzid, true) : std::string();
    data.numberText = documentNoText(d);
    data.timeWrite = d.time_write;
    data.tickCount = d.tick_count;
    auto person = [e](int32_t id) { return id >= 1 && e ? e->manager(id, "name") : std::string(); };
    data.verifyName = person(d.person_verify);
    data.accountName = person(d.person_account);
    data.cashierName = person(d.person_cashier);
    data.writeName = person(d.person_write);
    if (e) data.companyName = e->ShopValue("shop_name");
    int64_t sumDebit = 0, sumCredit = 0;
    modelLines = d.fenLuCount();
    for (int32_t i = 0; i < modelLines; ++i) {
      const PTFenLu line = d.fenLuAt(i);
      if (!line) continue;
      // Summed before the filter below, which is harmless: a line it drops has 0 on both sides.
      sumDebit += line->b.money_64_J;
      sumCredit += line->b.money_64_D;
      // Drops lines that have neither account nor amount, even if they have a memo. A line with an
      // account and no amount is printed.
      if (line->b.code_sn == 0 && line->b.money_64_J == 0 && line->b.money_64_D == 0) continue;
      // The line's auxiliary items (a customer, a supplier, a project) belong to its account on paper too.
      std::string account = e ? accountPrintText(*e, *line) : line->code_text;
      if (const std::string items = e ? docLineAuxText(*e, lineAuxItems(*line)) : std::string(); !items.empty())
        account += "（" + items + "）";
      data.lines.push_back({line->memo, account, formatScaled(line->b.money_64_J, mp, 1, true),
                            formatScaled(line->b.money_64_D, mp, 1, true)});
    }
    data.totalDebit = d.total_debit_side;
    data.totalCredit = d.total_credit_side;
    // The stored totals win as soon as one side is not 0. With both at 0 and lines of 500 on each
    // side, the sums make the row show 500 and 500.
    if (data.totalDebit == 0 && data.totalCredit == 0) {
      data.totalDebit = sumDebit;
      data.totalCredit = sumCredit;
    }
  }

  // Counts the printed lines, not modelLines, so dropped lines cannot add an empty page.
  const int32_t pages = voucherPrintPageCount(data.lines.size());
  try {
    TVEKPdfCanvas canvas(pkA5, poLandscape);
    canvas.SetPageMargins(36, 14, 36, 20);
    for (int32_t j = 0; j < pages; ++j) {
      // The canvas is taken to start with its first page, so only later pages are added; without
      // the test a blank page would come first.
      if (j > 0) canvas.AddPagePaper(pkA5, poLandscape);
      paint(canvas, layoutVoucherPrintPage(data, j, pages, canvas.MainContentRect()));
    }
    canvas.SaveToFile(file, xrmFullPage, 150);
  } catch (const EVEKPdfError& ex) {
    // The log keeps the raw message and the file name; the user gets the text made from them.
    workerLog("printToPdf fail file=" + file + " err=EVEKPdfError " + ex.what());
    return voucherPrintErrorText(ex.what(), ex.ErrorCode(), file);
  } catch (const std::exception& ex) {
    workerLog("printToPdf fail file=" + file + " err=Exception " + ex.what());
    // Other exceptions bring no error code, so 0 is passed and the reason is not taken from a
    // code.
    return voucherPrintErrorText(ex.what(), 0, file);
  }
  // printFenlu less than modelFenlu tells that lines were left out of the print.
  workerLog("printToPdf ok file=" + file + " pages=" + IntText(pages) + " printFenlu=" + IntText(int64_t(data.lines.size())) +
            " modelFenlu=" + IntText(modelLines) + " rowsPerPage=" + IntText(kVoucherPrintRowsPerPage));
  return {};
}
