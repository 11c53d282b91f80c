/*
 * Prints one account's ledger as a landscape A4 PDF. The built-in checks its arguments on the
 * calling thread, copies settings from the grid and the engine into a TLedgerPdfJob, claims the
 * busy flag and hands the job to a worker. The worker fetches the rows as JSON, splits them into
 * pages, adds carry rows with running totals, draws the pages and saves the file. Problems found
 * before the worker starts come back in result; later ones reach the done callback through error
 * or an exception.
 */
#include "builtins/pdf/ledger_pdf.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "cache/cash_engine.h"
#include "cache/scenes.h"
#include "cache/views/cash_data_views.h"
#include "page/model/color.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_heading.h"
#include "pdf/pdf_output_path.h"
#include "runtime/big_number.h"
#include "runtime/log.h"
#include "builtins/builtins.h"
#include "builtins/pdf/pdf_export.h"
#include "script/script_text.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"

namespace {
// Rows with these exact memos close a period. They may be pulled onto the page before, and the
// carry totals skip them, since counting a month's total after its lines would double the amounts.
constexpr std::string_view kClosingMemos[] = {"本月合计", "本年累计", "结转下年", "本月累计发生额", "年初以来累计发生额"};
constexpr std::string_view kOtherSummaryMemos[] = {"承前页", "过次页", "承接前页", "承接下页", "上年结转", "期初余额"};
constexpr const char* kLedgerChannel = "账簿打印";
constexpr const char* kNotReady = "账簿数据尚未就绪，请稍候重试";

bool isClosingMemo(const std::string& memo) {
  return std::find(std::begin(kClosingMemos), std::end(kClosingMemos), memo) != std::end(kClosingMemos);
}

bool isSummaryMemo(const std::string& memo) {
  return isClosingMemo(memo) ||
         std::find(std::begin(kOtherSummaryMemos), std::end(kOtherSummaryMemos), memo) != std::end(kOtherSummaryMemos);
}

// The parse must end at the last character, so "12.5", "+5" and " 7" fail. On failure or overflow
// value is 0, which is why int64Field and the money functions can ignore the return value.
bool parseInt64(const std::string& text, int64_t& value) {
  value = 0;
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end) {
    value = 0;
    return false;
  }
  return true;
}

int64_t int64Field(const nlohmann::ordered_json& row, const char* key) {
  int64_t v = 0;
  parseInt64(ledgerFieldText(row, key), v);
  return v;
}

std::string memoOf(const nlohmann::ordered_json& row) { return ledgerFieldText(row, "memo"); }

TIntegerArea ledgerBox(int32_t l, int32_t t, int32_t r, int32_t b) {
  TIntegerArea a;
  a.enable = true;
  a.left = l;
  a.top = t;
  a.right = r;
  a.bottom = b;
  return a;
}

// Sets every font property again on each call, so nothing carries over from the cell drawn before.
// Empty text returns first and leaves the canvas font as it was.
void drawLedgerText(TVEKPdfCanvas& canvas, const TIntegerArea& area, const std::string& text, const char* family,
                    int32_t size, bool bold, TAlphaColor colour, TVEKDomLayout layout, bool wrap) {
  if (text.empty()) return;
  canvas.SetFont(ft_name, family);
  canvas.SetFont(ft_size, size);
  canvas.SetFont(ft_bold, bold);
  canvas.SetFont(ft_italic, false);
  canvas.SetFont(ft_underline, false);
  canvas.SetFont(ft_strikeout, false);
  canvas.SetFont(colour);
  const bool right = layout == xdl_right || layout == xdl_topRight || layout == xdl_bottomRight;
  // Right-aligned text gets 10 units of right padding instead of 6, which keeps the last digit
  // clear of the column line. A cell too small for its padding is skipped on the next line.
  const TIntegerArea inner = ledgerBox(area.left + 6, area.top + 3, area.right - (right ? 10 : 6), area.bottom - 2);
  if (inner.right <= inner.left || inner.bottom <= inner.top) return;
  TVEKPdfTextOptions options = TVEKPdfTextOptions::Plain(wrap, layout, xtoClip);
  options.LineSpacing = TVEKPdfLineSpacing::SingleSpacing();
  canvas.FillText(inner, text, options, 1.0f);
}

// Shaped like a fetched row so that drawLedgerPage needs no special case. It has no document_no,
// book_line or yue_abs: the voucher cell stays blank, the rule below is black, and
// ledgerBalanceText falls back to yue.
nlohmann::ordered_json carryRow(const char* memo, const TLedgerCarry& totals, int32_t year) {
  nlohmann::ordered_json row = nlohmann::ordered_json::object();
  row["memo"] = memo;
  row["id"] = 0;
  row["year"] = year;
  int64_t month = 0;
  parseInt64(totals.month, month);
  row["month"] = month;
  row["day"] = totals.day;
  row["jie"] = totals.debit;
  row["dai"] = totals.credit;
  int64_t yue = 0;
  // A balance that is not a whole integer is kept as its original text rather than stored as 0.
  if (parseInt64(totals.balance, yue))
    row["yue"] = yue;
  else
    row["yue"] = totals.balance;
  row["jd_str"] = totals.direction;
  row["acc_jie"] = totals.debit;
  row["acc_dai"] = totals.credit;
  return row;
}
}  // namespace

std::string ledgerFieldText(const nlohmann::ordered_json& row, const char* key) {
  if (!row.is_object()) return {};
  const auto it = row.find(key);
  if (it == row.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
  if (it->is_number_float()) return it->dump();
  return {};
}

// Cuts the rows into consecutive inclusive ranges of limit rows. With 23 rows and limit 10 the
// first page is 0..9; the second is 10..22 if rows 20 to 22 are all closing rows, else 10..19 with
// 20..22 on a third. A limit of 0 or less puts everything on one page, and no rows give no ranges.
std::vector<std::pair<int32_t, int32_t>> splitLedgerPages(const TLedgerRows& rows, int32_t limit) {
  std::vector<std::pair<int32_t, int32_t>> ranges;
  const int32_t count = rows.is_array() ? int32_t(rows.size()) : 0;
  if (count == 0) return ranges;
  if (limit <= 0) {
    ranges.emplace_back(0, count - 1);
    return ranges;
  }
  int32_t start = 0;
  while (start < count) {
    int32_t take = std::min(limit, count - start);
    const int32_t rest = count - start - take;
    // One ordinary row among the remainder keeps all of it on a new page. Taking the whole
    // remainder ends the loop, so an enlarged page is always the last one.
    if (rest >= 1 && rest <= 3) {
      bool allClosing = true;
      for (int32_t i = start + take; i < count && allClosing; ++i) allClosing = isClosingMemo(memoOf(rows[size_t(i)]));
      if (allClosing) take += rest;
    }
    ranges.emplace_back(start, start + take - 1);
    start += take;
  }
  return ranges;
}

// The range is clamped to the array, so to = -1 or an empty array returns found = false. Balance,
// date and direction come from the last row counted, not from a sum.
TLedgerCarry ledgerCarryTotals(const TLedgerRows& rows, int32_t from, int32_t to) {
  TLedgerCarry c;
  if (!rows.is_array()) return c;
  from = std::max(from, 0);
  to = std::min(to, int32_t(rows.size()) - 1);
  for (int32_t i = from; i <= to; ++i) {
    const auto& row = rows[size_t(i)];
    // Opening balance and carried-over rows are skipped as well as closing rows. A range of
    // nothing but such rows leaves found false, and then no carry row is made.
    if (isSummaryMemo(memoOf(row))) continue;
    const std::string accJie = ledgerFieldText(row, "acc_jie");
    const std::string accDai = ledgerFieldText(row, "acc_dai");
    int64_t v = 0;
    // A row's own accumulated figure replaces the running total; without one, the row's amount is
    // added. For example, acc_jie 500 followed by a row with only jie 200 gives a debit of 700.
    // Credit follows the same rule independently.
    if (!accJie.empty()) {
      parseInt64(accJie, v);
      c.debit = v;
    } else {
      c.debit += int64Field(row, "jie");
    }
    if (!accDai.empty()) {
      parseInt64(accDai, v);
      c.credit = v;
    } else {
      c.credit += int64Field(row, "dai");
    }
    c.balance = ledgerFieldText(row, "yue");
    if (c.balance.empty()) c.balance = "0";
    c.month = ledgerFieldText(row, "month");
    c.day = int64Field(row, "day");
    c.direction = ledgerFieldText(row, "jd_str");
    c.found = true;
  }
  return c;
}

// Totals are always taken from row 0, so the figures at the head of page 2 equal those at the foot
// of page 1. The limit must be the one that pageCount was worked out with, because the ranges are
// computed again here.
TLedgerRows buildLedgerPageRows(const TLedgerRows& rows, int32_t page, int32_t limit, int32_t pageCount,
                                int32_t year) {
  TLedgerRows out = TLedgerRows::array();
  const auto ranges = splitLedgerPages(rows, limit);
  if (page < 1 || page > int32_t(ranges.size())) return out;
  const auto [first, last] = ranges[size_t(page - 1)];
  if (page > 1) {
    const TLedgerCarry before = ledgerCarryTotals(rows, 0, first - 1);
    if (before.found) out.push_back(carryRow("承前页", before, year));
  }
  for (int32_t i = first; i <= last; ++i) out.push_back(rows[size_t(i)]);
  if (page < pageCount) {
    const TLedgerCarry through = ledgerCarryTotals(rows, 0, last);
    if (through.found) out.push_back(carryRow("过次页", through, year));
  }
  return out;
}

int32_t ledgerRowsPerPdfPage(int32_t limit, const TIntegerArea& content) {
  const int32_t y0 = content.top + 64;
  // Room for the rows plus one carry row and three closing rows, at the least height.
  const int32_t fits = (content.bottom - y0 - 24) / 18 - 4;
  // The worst page is the last: limit rows, three closing rows and one "承前页", hence the 4 taken
  // off above. A content height of 500 gives (500 - 64 - 24) / 18 = 22, less 4 is 18, so a grid
  // limit of 30 becomes 18 and 10 stays 10. The 64 and 24 must match Y0 and the header height in
  // drawLedgerPage.
  return std::max(1, std::min(limit, fits));
}

std::string ledgerMoneyText(const std::string& value, uint8_t digits) {
  int64_t v = 0;
  parseInt64(value, v);
  if (v == 0) return {};
  return formatScaled(v, digits, 1, true);
}

// The sign is dropped because the direction column is drawn separately from jd_str. A missing or
// zero yue_abs falls back to yue, which is how carry rows get their balance.
std::string ledgerBalanceText(const nlohmann::ordered_json& row, uint8_t digits) {
  int64_t v = int64Field(row, "yue_abs");
  if (v == 0) {
    v = int64Field(row, "yue");
    if (v < 0) v = -v;
  }
  if (v == 0) return "θ";
  return ledgerMoneyText(std::to_string(v), digits);
}

// A missing or non-positive month or day is shown as 1, so a date cell is never left incomplete.
std::string ledgerDateText(const nlohmann::ordered_json& row, bool subledger) {
  int64_t month = int64Field(row, "month");
  if (month <= 0) month = 1;
  std::string text = std::to_string(int64Field(row, "year")) + "年" + std::to_string(month) + "月";
  if (subledger) {
    int64_t day = int64Field(row, "day");
    if (day <= 0) day = 1;
    text += std::to_string(day) + "日";
  }
  return text;
}

std::string ledgerPeriodText(const TLedgerPdfJob& job) {
  const std::string year = std::to_string(job.year) + "年";
  return job.viewMonth >= 1 && job.viewMonth <= 12 ? year + std::to_string(job.viewMonth) + "月" : year + "度";
}

// Lays out the columns, then the heading, header band, cell text and rules in that order. Rules
// come after the band so that the fill cannot cover them, and red rules come last so that they lie
// over the black ones.
void drawLedgerPage(TVEKPdfCanvas& canvas, const TLedgerPdfJob& job, int32_t page, const TLedgerRows& pageRows,
                    int32_t rowsPerPage) {
  const TIntegerArea c = canvas.MainContentRect();
  const int32_t L = c.left, T = c.top, R = c.right, B = c.bottom, W = R - L;
  const bool sub = job.bookstyle == 2;
  const TAlphaColor black = ParseColorText("#000000");
  const TAlphaColor band = ParseColorText("#F3F8F5");
  const TAlphaColor bookRed = ParseColorText("#CC0000");

  enum TCol { col_date, col_no, col_memo, col_jie, col_dai, col_dir, col_yue };
  struct TColumn {
    TCol col;
    const char* title;
    int32_t width;
    TVEKDomLayout layout;
    bool wrap;
  };
  // Widths are shares of W, and the memo column takes what is left, rounding included, so the
  // edges end exactly at R. For W = 1000 the memo gets 430 in a general ledger, or 320 in a
  // subledger, where the voucher column takes 110.
  const int32_t money = pdfUnits(W * 0.13);
  std::vector<TColumn> cols;
  cols.push_back({col_date, "日期", pdfUnits(W * 0.12), xdl_center, false});
  if (sub) cols.push_back({col_no, "凭证号", pdfUnits(W * 0.11), xdl_center, false});
  cols.push_back({col_memo, "摘要", 0, xdl_left, true});
  cols.push_back({col_jie, "借方", money, xdl_right, false});
  cols.push_back({col_dai, "贷方", money, xdl_right, false});
  cols.push_back({col_dir, "借或贷", pdfUnits(W * 0.06), xdl_center, false});
  cols.push_back({col_yue, "余额", money, xdl_right, false});
  int64_t others = 0;
  for (const TColumn& col : cols) others += col.width;
  for (TColumn& col : cols)
    if (col.col == col_memo) col.width = int32_t(int64_t(W) - others);
  std::vector<int32_t> edges{L};
  for (const TColumn& col : cols) edges.push_back(edges.back() + col.width);
  edges.back() = R;

  const int32_t Y0 = T + 64;
  const int32_t rowCount = int32_t(pageRows.size());
  // A short page is filled up with blank ruled rows to rowsPerPage, and a page with carry or
  // closing rows may exceed it.
  const int32_t n = std::max({rowCount, rowsPerPage, 1});
  // With 404 units available, 10 rows would get 40 and are held to 36, 14 rows get 28, and 22 rows
  // get 18. Below 18 the height no longer shrinks, so the fit depends on ledgerRowsPerPdfPage.
  const int32_t h = std::clamp((B - 8 - Y0 - 24) / n, 18, 36);
  const int32_t Y1 = Y0 + 24 + n * h;

  TPdfSheetHeading heading;
  heading.title = job.titleName;
  heading.company = job.shopName;
  heading.period = ledgerPeriodText(job);
  heading.unit = kPdfMoneyUnit;
  drawPdfSheetHeading(canvas, ledgerBox(L, T, R, T + 60), heading, {"黑体", 20, 11});
  // Beside the title: the foot of the page is the table's.
  drawPdfPageNumber(canvas, ledgerBox(R - 180, T, R, T + 34), page, job.pageCount, 11);

  canvas.Fill().SetColor(band);
  canvas.FillRect(ledgerBox(L, Y0, R, Y0 + 24), 1.0f);
  for (size_t i = 0; i < cols.size(); ++i)
    drawLedgerText(canvas, ledgerBox(edges[i], Y0, edges[i + 1], Y0 + 24), cols[i].title, "黑体", 13, true, black,
                   xdl_center, false);

  for (int32_t k = 0; k < rowCount; ++k) {
    const auto& row = pageRows[size_t(k)];
    const int32_t top = Y0 + 24 + k * h;
    for (size_t i = 0; i < cols.size(); ++i) {
      std::string text;
      switch (cols[i].col) {
        case col_date: text = ledgerDateText(row, sub); break;
        case col_no: text = ledgerFieldText(row, "document_no"); break;
        case col_memo: text = ledgerFieldText(row, "memo"); break;
        case col_jie: text = ledgerMoneyText(ledgerFieldText(row, "jie"), job.decimalDigits); break;
        case col_dai: text = ledgerMoneyText(ledgerFieldText(row, "dai"), job.decimalDigits); break;
        case col_dir: text = ledgerFieldText(row, "jd_str"); break;
        case col_yue: text = ledgerBalanceText(row, job.decimalDigits); break;
      }
      drawLedgerText(canvas, ledgerBox(edges[i], top, edges[i + 1], top + h), text, "宋体", 12, false, black,
                     cols[i].layout, cols[i].wrap);
    }
  }

  // Gives the red rule mark of a row, and 0 for the blank filler rows beyond rowCount.
  const auto bookLine = [&](int32_t k) {
    return k >= 0 && k < rowCount ? int64Field(pageRows[size_t(k)], "book_line") : 0;
  };
  canvas.Stroke().SetThickness(1.0f);
  canvas.Stroke().SetColor(black);
  canvas.DrawRect(ledgerBox(L, Y0, R, Y1), 1.0f);
  for (int32_t j = 0; j <= n; ++j) {
    // Line j lies under row j - 1. Where that row has a red rule the black one is left out, so the
    // two do not overlap.
    if (j >= 1 && bookLine(j - 1) >= 1) continue;
    const int32_t y = Y0 + 24 + j * h;
    canvas.DrawLine(L, y, R, y, 1.0f);
  }
  for (size_t i = 1; i + 1 < edges.size(); ++i) canvas.DrawLine(edges[i], Y0, edges[i], Y1, 1.0f);
  canvas.Stroke().SetColor(bookRed);
  for (int32_t k = 0; k < rowCount; ++k) {
    const int64_t mark = bookLine(k);
    const int32_t y = Y0 + 24 + (k + 1) * h;
    if (mark == 1) {
      canvas.DrawLine(L, y, R, y, 1.0f);
    } else if (mark >= 2) {
      canvas.DrawLine(L, y - 2, R, y - 2, 1.0f);
      canvas.DrawLine(L, y + 1, R, y + 1, 1.0f);
    }
  }
}

// Runs inside runPdfExportWork, which catches whatever the fetch, drawing or saving throws.
void runLedgerPdfJob(TLedgerPdfJob& job, std::string& error) {
  WriteLog("printLedgerToPdf thread start style=" + std::to_string(job.bookstyle) + " code=" +
               std::to_string(job.codeId),
           kLedgerChannel, 2);
  TCashDataViews* views = g_cashDataViews.load();
  std::string pageText, text;
  if (!views || !views->getLayuiDataListBookLayuiData(job.bookstyle, job.codeId, job.shopId, uint16_t(job.year), 1,
                                                      100000, job.viewMonth, pageText, text)) {
    error = kNotReady;
    return;
  }
  job.rowsJson = std::move(text);
  TLedgerRows rows = TLedgerRows::array();
  {
    // Parsing with exceptions off yields a discarded value for bad text. That, or an object
    // without a data array, leaves rows empty.
    const auto parsed = nlohmann::ordered_json::parse(job.rowsJson, nullptr, false);
    if (parsed.is_object()) {
      const auto it = parsed.find("data");
      if (it != parsed.end() && it->is_array()) rows = *it;
    }
  }
  writeLedgerPdf(job, rows, error);
}

// Sets job.pageCount before drawing, since the page numbers and the "过次页" rows depend on it.
std::unique_ptr<TVEKPdfCanvas> drawLedgerPdf(TLedgerPdfJob& job, const TLedgerRows& rows, std::string& error) {
  auto owned = std::make_unique<TVEKPdfCanvas>(pkA4, poLandscape, 0, 0);
  TVEKPdfCanvas& canvas = *owned;
  canvas.SetPageMargins(36, 18, 36, 20);
  const int32_t perPage = ledgerRowsPerPdfPage(job.limit, canvas.MainContentRect());
  const auto ranges = splitLedgerPages(rows, perPage);
  // An account without rows still gets one page, with its heading and an empty ruled table.
  const size_t pages = rows.empty() ? 1 : ranges.size();
  // A cut-off ledger reported as written would be mistaken for the whole book.
  if (pages > size_t(kPdfExportPageLimit)) {
    WriteLog("printLedgerToPdf style=" + std::to_string(job.bookstyle) + " code=" + std::to_string(job.codeId) +
                 " rows=" + std::to_string(rows.size()) + " pages=" + std::to_string(pages) + " refused",
             kLedgerChannel, 2);
    error = kPdfTooManyPages;
    return nullptr;
  }
  job.pageCount = int32_t(pages);
  WriteLog("printLedgerToPdf style=" + std::to_string(job.bookstyle) + " code=" + std::to_string(job.codeId) +
               " rows=" + std::to_string(rows.size()) + " pages=" + std::to_string(job.pageCount) +
               " limit=" + std::to_string(job.limit),
           kLedgerChannel, 2);
  for (int32_t page = 1; page <= job.pageCount; ++page) {
    // The canvas starts with its first page, so pages are added from the second on.
    if (page > 1) canvas.AddPagePaper(pkA4, poLandscape, 0, 0);
    drawLedgerPage(canvas, job, page, buildLedgerPageRows(rows, page, perPage, job.pageCount, job.year), perPage);
  }
  return owned;
}

// A null canvas means drawLedgerPdf refused and has already set error; no file is written then.
void writeLedgerPdf(TLedgerPdfJob& job, const TLedgerRows& rows, std::string& error) {
  if (const std::unique_ptr<TVEKPdfCanvas> canvas = drawLedgerPdf(job, rows, error)) savePdfExport(*canvas, job.outFile);
}

// Takes path, account id and style (1 general ledger, 2 subledger), then optional year and month.
// An empty result means the export was started, not that it has finished.
void printLedgerToPdfBuiltin(std::string& result, TFunction* func, const std::string& callText) {
  std::vector<std::string> a;
  if (!pdfExportEntryArgs(pek_ledger, func, callText, 3, "参数不足", a, result)) return;
  const std::string path = a[0];
  const int32_t codeId = builtinInt(a, 1);
  if (codeId <= 0) {
    result = "请先选择科目";
    return;
  }
  const int32_t style = builtinInt(a, 2);
  if (style != 1 && style != 2) {
    result = "账簿类型不正确";
    return;
  }
  TCashData* engine = g_cashData.load();
  int32_t year = jsArgInt(a, 3, 0);
  if (year <= 0 && engine) year = engine->UserWord("cur_year");
  uint8_t month = uint8_t(jsArgInt(a, 4, 0));
  // 0 stands for the whole year, as ledgerPeriodText prints it.
  if (month > 12) month = 0;

  TLedgerPdfJob job;
  result = pdfOutputFileName(path, job.outFile);
  if (!result.empty()) return;
  TExcelManager* manager = ExcelManager();
  const std::shared_ptr<TExcel> grid = manager ? manager->curExcel() : nullptr;
  if (!grid) {
    result = "没有账簿表格";
    return;
  }
  job.limit = grid->LayuiLimit();
  if (job.limit <= 0) job.limit = 10;
  job.bookstyle = uint8_t(style);
  job.codeId = codeId;
  job.year = year;
  job.viewMonth = month;
  job.bookName = style == 1 ? "总账" : "明细账";
  if (engine) {
    const TCashDataNode row = engine->getCashIndexExByID(cs_ac_code, codeId, true);
    // A level_code of 1001 with a fetch_text of 现金 gives "1001：现金", to which the book name is
    // added for the title. If both are empty, or the account is not found, title_full is looked up
    // instead.
    if (row.d.base.id > 0) {
      job.codeText = row.strValue.level_code;
      if (!row.strValue.fetch_text.empty()) {
        if (!job.codeText.empty()) job.codeText += "：";
        job.codeText += row.strValue.fetch_text;
      }
    }
    job.decimalDigits = engine->configByte("decimal_digits_money", 2);
    job.shopName = engine->ShopValue("shop_name");
  }
  if (job.codeText.empty())
    if (TCashDataViews* views = g_cashDataViews.load())
      job.codeText = views->getKeyValue(cs_ac_code, "id", std::to_string(codeId), "title_full");
  job.titleName = job.codeText + job.bookName;
  job.shopId = g_shop.load();
  // pdfExportEntryArgs only looked at the flag; this claims it in one step. It comes after all the
  // checks because runPdfExportWork is what clears it, so a return between here and the worker
  // would leave the export busy for good.
  if (!pdfExportTryBegin(pek_ledger)) {
    result = pdfExportInfo(pek_ledger).busyMessage;
    return;
  }
  // The worker owns the job, and the lambda is mutable because paging and fetching write to it.
  startPdfExportThread([job = std::move(job)]() mutable {
    runPdfExportWork(pek_ledger, job.outFile, [&job](std::string& error) { runLedgerPdfJob(job, error); });
  });
}
