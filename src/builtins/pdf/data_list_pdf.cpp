/*
 * Prints the current data list as a landscape A4 table in a PDF. The entry builtin checks its
 * arguments and the grid, then splits: the "ac_code" scene takes rows from the cache through
 * callbacks and adds opening amounts, while other scenes take columns and rows from the grid and
 * work on an export thread. Both ways pass a TLayuiPdfJob, whose rows are a JSON array of objects
 * keyed by column field, to buildLayuiPdf. Drawing measures the rows, splits them into pages and
 * only then paints. The export slot must be claimed before runPdfExportWork is reached.
 */
#include "builtins/pdf/data_list_pdf.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <unordered_map>

#include "balance/ac_balance.h"
#include "balance/begin_draft.h"
#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/color.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_heading.h"
#include "pdf/pdf_output_path.h"
#include "runtime/int_text.h"
#include "runtime/big_number.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/text_fields.h"
#include "builtins/builtins.h"
#include "builtins/pdf/ledger_pdf.h"
#include "builtins/pdf/pdf_export.h"
#include "sheet/grid/excel.h"
#include "sheet/grid/excel_manager.h"

namespace {
using TDataListJson = nlohmann::ordered_json;
constexpr const char* kDataListChannel = "Layui导出";
constexpr const char* kNoData = "没有可导出的数据";

// Takes edge positions, not a width and height.
TIntegerArea dataListBox(int32_t l, int32_t t, int32_t r, int32_t b) {
  TIntegerArea a;
  a.enable = true;
  a.left = l, a.top = t, a.right = r, a.bottom = b;
  return a;
}

// Sets every attribute, including those switched off, because the canvas keeps its font between
// calls. Otherwise the bold header cells would carry over into the body text.
void dataListSetFont(TVEKPdfCanvas& canvas, int32_t size, bool bold, TAlphaColor colour) {
  canvas.SetFont(ft_name, "宋体");
  canvas.SetFont(ft_size, size);
  canvas.SetFont(ft_bold, bold);
  canvas.SetFont(ft_italic, false);
  canvas.SetFont(ft_underline, false);
  canvas.SetFont(ft_strikeout, false);
  canvas.SetFont(colour);
}

void dataListDrawText(TVEKPdfCanvas& canvas, const TIntegerArea& a, const std::string& text, int32_t size, bool bold,
              TAlphaColor colour, TVEKDomLayout layout, bool wrap) {
  if (text.empty()) return;
  dataListSetFont(canvas, size, bold, colour);
  const bool right = layout == xdl_right || layout == xdl_topRight || layout == xdl_bottomRight;
  // Padding inside the cell: 4 on the left and 4 on the right, or 6 for right-aligned text. A
  // right-aligned cell 110 wide leaves 100 for its text; a box with nothing left is not drawn.
  const TIntegerArea in = dataListBox(a.left + 4, a.top + 2, a.right - (right ? 6 : 4), a.bottom - 1);
  if (in.right <= in.left || in.bottom <= in.top) return;
  TVEKPdfTextOptions o = TVEKPdfTextOptions::Plain(wrap, layout, xtoClip);
  o.LineSpacing = wrap ? TVEKPdfLineSpacing::FixedValue(size + 6) : TVEKPdfLineSpacing::SingleSpacing();
  canvas.FillText(in, text, o, 1.0f);
}

// Strings come back without the quotes that dump() would add. Null, arrays and objects give an
// empty text, which prints as an empty cell.
std::string valueText(const TDataListJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_float() || v.is_boolean()) return v.dump();
  return {};
}

// Compares the whole text, so "10" and "0.50" are not zero.
bool isZeroText(const std::string& t) {
  return t == "0" || t == "0.0" || t == "0.00" || t == "0.000" || t == "0.0000";
}

// The opening amounts of the account rows, as the opening-balance page shows them, once that
// page has loaded them (with any edit not saved yet); before, from the openings the cache holds.
std::string applyAcCodeOpeningAmounts(const std::string& rowsJson, const std::vector<TCashDataNode>& chart,
                                      const std::vector<TCashDataNode>* openings) {
  // Sources in order of preference: the opening-balance draft when it is ready, then the openings
  // passed in, and with neither the rows go back unchanged.
  TAcBeginDraft* draft = AcBeginDraft.load();
  if (AcBalance && draft && draft->IsReady()) return AcBalance->applyBeginBalanceToRowsJson(rowsJson);
  if (!openings) return rowsJson;
  TCashData* engine = g_cashData.load();
  std::string format = engine ? engine->configValue("ac_book_bm", "") : std::string();
  if (format.empty()) format = "42";
  const uint8_t money = engine ? engine->configByte("decimal_digits_money", 0) : 2;
  const uint8_t number = engine ? engine->configByte("decimal_digits_number", 0) : 2;
  return chartOpeningAmounts(rowsJson, chart, *openings, format, money, number);
}
}  // namespace

// The widths are weights, 900 in total, which layuiPdfColumnEdges scales to the page. The names d2
// to e4 must match the keys chartOpeningAmounts writes, or those columns print empty.
std::vector<TLayuiPdfCol> layuiAcCodePdfColumns() {
  return {
      {"编码", "code", 90, xdl_left, false, false},      {"科目", "title", 200, xdl_left, true, true},
      {"金额借方", "d2", 110, xdl_right, false, false},  {"金额贷方", "d3", 110, xdl_right, false, false},
      {"金额余额", "d4", 110, xdl_right, false, false},  {"计量单位", "unit", 70, xdl_right, false, false},
      {"数量借方", "e2", 70, xdl_right, false, false},   {"数量贷方", "e3", 70, xdl_right, false, false},
      {"数量余额", "e4", 70, xdl_right, false, false},
  };
}

// False means the column is not printed, and col is then left untouched.
bool layuiPdfGridColumn(const std::string& field, const std::string& title, int32_t width, int32_t nWidth,
                        TDomLayout align, TLayuiPdfCol& col) {
  const std::string key(TrimBlanks(field));
  if (key.empty() || asciiSameText(key, "check") || asciiSameText(key, "cellbutton")) return false;
  col = TLayuiPdfCol();
  // The row-number column has no data behind it; layuiPdfCellText recognises "__seq" and counts by
  // itself.
  if (asciiSameText(key, "auto")) {
    col = {"序号", "__seq", 48, xdl_center, false, false};
    return true;
  }
  col.title = std::string(TrimBlanks(title));
  if (col.title.empty()) col.title = key;
  col.field = key;
  // The first positive value wins: nWidth 0 with width 120 gives 120, and neither gives 80.
  col.srcW = nWidth > 0 ? nWidth : width > 0 ? width : 80;
  // Only the horizontal part of the alignment is kept, so plain top and bottom count as centred.
  switch (align) {
    case dl_center:
    case dl_top:
    case dl_bottom: col.align = xdl_center; break;
    case dl_right:
    case dl_topRight:
    case dl_bottomRight: col.align = xdl_right; break;
    default: col.align = xdl_left;
  }
  col.wrap = asciiSameText(key, "text");
  return true;
}

// Returns one edge more than there are columns, so column k lies between edges[k] and edges[k+1].
// Widths under 40 are raised in the caller's list first. For widths 20, 60 and 100 over 0 to 400,
// the weights become 40, 60 and 100, and the edges 0, 80, 200 and 400.
std::vector<int32_t> layuiPdfColumnEdges(std::vector<TLayuiPdfCol>& cols, int32_t L, int32_t R) {
  const int64_t W = int64_t(R) - L;
  int64_t S = 0;
  for (TLayuiPdfCol& c : cols) {
    c.srcW = std::max(c.srcW, 40);
    S += c.srcW;
  }
  if (S <= 0) S = 1;
  std::vector<int32_t> edges{L};
  int64_t total = 0;
  for (size_t i = 0; i + 1 < cols.size(); ++i) {
    int64_t w = std::max<int64_t>(pdfUnits(double(W * cols[i].srcW) / double(S)), 1);
    // Holds back one unit for what follows while there is room. The last column is not computed at
    // all: it ends at R and so absorbs the rounding of the others.
    if (total + w > W - 1) w = std::max<int64_t>(W - total - 1, 1);
    total += w;
    edges.push_back(int32_t(L + total));
  }
  if (!cols.empty()) edges.push_back(R);
  return edges;
}

// A row out of range, or one that is not an object, gives an empty text. The measuring pass and
// the drawing pass both call this, so the wrapped lines counted are those of the text printed.
std::string layuiPdfCellText(const TDataListJson& rows, int32_t row, const TLayuiPdfCol& col) {
  if (!rows.is_array() || row < 0 || size_t(row) >= rows.size() || !rows[size_t(row)].is_object()) return {};
  if (col.field == "__seq") return std::to_string(row + 1);
  const TDataListJson& r = rows[size_t(row)];
  std::string text;
  if (const auto it = r.find(col.field); it != r.end()) text = valueText(*it);
  if (col.tree) {
    int64_t level = 1;
    // The level may be stored as a number or as text, and counts as 1 when missing or unreadable.
    // Level 3 gets two full-width blanks; the loop bound keeps a wild value from building a huge
    // indent.
    if (const auto it = r.find("level"); it != r.end())
      level = it->is_number() ? it->get<int64_t>() : TextToInt64Def(TrimBlanks(valueText(*it)), 1);
    std::string indent;
    for (int64_t i = 1; i < level && i < 64; ++i) indent += "\u3000";
    text = indent + text;
  }
  // Zero amounts print as blank cells.
  if (isZeroText(text)) return {};
  // Amounts stand right-aligned; they print as the user reads money.
  return col.align == xdl_right ? groupedAmountText(text) : text;
}

// Three lines at a unit of 15 give 53, and 22 is the least. The cap at area keeps every row within
// one page; text beyond it is clipped when drawn.
int32_t layuiPdfRowHeight(int32_t lines, double lineUnit, int32_t area) {
  return std::min(std::max(pdfUnits(lines * lineUnit) + 8, 22), std::max(area, 22));
}

// Returns the first row of each page plus a closing entry with the row count. Heights 30, 30, 30
// in an area of 70 give 0, 2, 3: rows 0 and 1, then row 2. An empty result means too many pages,
// never an empty list.
std::vector<int32_t> layuiPdfPageStarts(const std::vector<int32_t>& heights, int32_t area) {
  std::vector<int32_t> starts{0};
  int32_t used = 0;
  for (size_t i = 0; i < heights.size(); ++i) {
    // The test on used lets a row taller than the area still take a page, instead of opening empty
    // ones before it.
    if (used > 0 && used + heights[i] > area) {
      // A table cut off at the limit would pass for the whole list.
      if (starts.size() >= size_t(kPdfExportPageLimit)) return {};
      starts.push_back(int32_t(i));
      used = 0;
    }
    used += heights[i];
  }
  starts.push_back(int32_t(heights.size()));
  return starts;
}

// Joins openings to rows in steps: row id to code, chart node to serial number, opening to code.
// It then adds each opening to its account and that account's ancestors and writes six amounts
// into each row object. Text that is not a JSON array is returned unchanged.
std::string chartOpeningAmounts(const std::string& rowsJson, const std::vector<TCashDataNode>& chart,
                                const std::vector<TCashDataNode>& openings, const std::string& codeFormat,
                                uint8_t moneyPlaces, uint8_t numberPlaces) {
  // With exceptions switched off, broken text parses to a discarded value, which the array check
  // below rejects.
  TDataListJson rows = TDataListJson::parse(rowsJson, nullptr, false);
  if (!rows.is_array()) return rowsJson;
  std::unordered_map<int64_t, std::string> codeOfId;
  for (const TDataListJson& row : rows)
    if (row.is_object() && row.contains("id") && row.contains("code"))
      codeOfId[TextToInt64Def(valueText(row["id"]), 0)] = valueText(row["code"]);
  // Openings refer to accounts by sn while the rows carry only id and code, so the chart supplies
  // the link. An account absent from the rows gets no entry, and its openings are skipped.
  std::unordered_map<uint64_t, std::string> codeOfSn;
  for (const TCashDataNode& node : chart)
    if (const auto it = codeOfId.find(node.d.base.id); it != codeOfId.end() && node.d.base.sn != 0)
      codeOfSn[node.d.base.sn] = it->second;
  // Debit and credit of money and quantity, each account with its sub-accounts'.
  std::map<std::string, std::array<int64_t, 4>> sums;
  for (const TCashDataNode& row : openings) {
    if (row.d.base.flag & (cdf_ClientDeleted | cdf_ServerDropped)) continue;
    // The number in the extension field comes first; the record's own sn serves only when that
    // yields 0.
    uint64_t sn = uint64_t(strToInt64Ex(TrimBlanks(row.strValue.fetch_client_ext[1]), 0));
    if (sn == 0) sn = row.d.base.sn;
    const auto it = codeOfSn.find(sn);
    if (it == codeOfSn.end() || it->second.empty()) continue;
    // Works on a copy in which the long names become the short ones, so one set of keys reads
    // either spelling.
    std::string data = row.strValue.data_json;
    asciiReplaceAllIgnoreCase(data, "money_jie", "d2");
    asciiReplaceAllIgnoreCase(data, "money_dai", "d3");
    asciiReplaceAllIgnoreCase(data, "num_jie", "e2");
    asciiReplaceAllIgnoreCase(data, "num_dai", "e3");
    // The amounts are summed as integers and become text only at the end, so no floating-point
    // rounding enters the totals.
    const std::array<int64_t, 4> v = {getPackInt64(data, "d2", 0), getPackInt64(data, "d3", 0),
                                      getPackInt64(data, "e2", 0), getPackInt64(data, "e3", 0)};
    const std::string& code = it->second;
    const auto add = [&](const std::string& key) {
      std::array<int64_t, 4>& s = sums[key];
      for (size_t k = 0; k < 4; ++k) s[k] += v[k];
    };
    add(code);
    // Tries each proper prefix: for "100201" these are "1" to "10020", and those IsDescendantCode
    // accepts gain the amounts too. Stopping short of the full code keeps the account from being
    // added twice.
    for (size_t len = 1; len < code.size(); ++len)
      if (IsDescendantCode(code, code.substr(0, len), codeFormat)) add(code.substr(0, len));
  }
  const auto text = [](int64_t value, uint8_t places) { return TBigNumber::New(value, places)->asString(-1); };
  for (TDataListJson& row : rows) {
    if (!row.is_object()) continue;
    // A row without openings gets zeros, so old amounts in the incoming text do not survive.
    const auto it = sums.find(row.contains("code") ? valueText(row["code"]) : std::string());
    const std::array<int64_t, 4> s = it == sums.end() ? std::array<int64_t, 4>{} : it->second;
    const bool credit = row.contains("fx") && valueText(row["fx"]) == "2";
    row["d2"] = text(s[0], moneyPlaces);
    row["d3"] = text(s[1], moneyPlaces);
    // The balance is taken on the account's own side. Debit 300 and credit 500 give 200 when fx is
    // "2", and -200 otherwise.
    row["d4"] = text(credit ? s[1] - s[0] : s[0] - s[1], moneyPlaces);
    row["e2"] = text(s[2], numberPlaces);
    row["e3"] = text(s[3], numberPlaces);
    row["e4"] = text(credit ? s[3] - s[2] : s[2] - s[3], numberPlaces);
  }
  return rows.dump();
}

// Groups only plain decimals: "-1234567.50" becomes "-1,234,567.50". Text without a decimal point,
// such as a code or a unit name, is returned as it is, so it can be applied to every right-aligned
// cell.
std::string groupedAmountText(const std::string& text) {
  const size_t digits = text.rfind('-', 0) == 0 ? 1 : 0, dot = text.find('.');
  if (dot == std::string::npos || dot == digits || dot + 1 >= text.size()) return text;
  if (text.find_first_not_of("0123456789", digits) != dot || text.find_first_not_of("0123456789", dot + 1) != std::string::npos)
    return text;
  std::string whole = text.substr(digits, dot - digits);
  // Goes from right to left, so an inserted comma does not shift the positions still to come:
  // "1234567" becomes "1234,567", then "1,234,567".
  for (size_t at = whole.size(); at > 3; at -= 3) whole.insert(at - 3, ",");
  return text.substr(0, digits) + whole + text.substr(dot);
}

// Leaves out deleted and dropped nodes, those with neither text nor level code, and those that
// give no JSON. The flag first changes only after a write, so skipped nodes leave no stray comma.
std::string layuiAcCodeRowsJson(const std::vector<TCashDataNode>& rows) {
  std::string out = "[";
  bool first = true;
  for (const TCashDataNode& node : rows) {
    if (node.d.base.flag & (cdf_ClientDeleted | cdf_ServerDropped)) continue;
    if (TrimBlanks(node.strValue.fetch_text).empty() && TrimBlanks(node.strValue.level_code).empty()) continue;
    const std::string text = node.asData(cdt_json, false);
    if (text.empty()) continue;
    if (!first) out += ",";
    out += text;
    first = false;
  }
  return out + "]";
}

// Returns null with the reason in error, or a finished canvas with error empty.
std::unique_ptr<TVEKPdfCanvas> drawLayuiPdf(const TLayuiPdfJob& job, std::string& error) {
  error.clear();
  if (job.cols.empty()) {
    error = "没有可导出的列";
    return nullptr;
  }
  const TDataListJson rows = TDataListJson::parse(job.rowsJson, nullptr, false);
  if (!rows.is_array() || rows.empty()) {
    error = kNoData;
    return nullptr;
  }
  // A copy, because layuiPdfColumnEdges raises narrow widths in the list it is given and the job
  // is const.
  std::vector<TLayuiPdfCol> cols = job.cols;
  const TAlphaColor titleColour = ParseColorText("#000000"), bodyColour = ParseColorText("#000000"),
                    lineColour = ParseColorText("#666666"), headerFill = ParseColorText("#F3F8F5");
  auto owned = std::make_unique<TVEKPdfCanvas>(pkA4, poLandscape, 0, 0);
  TVEKPdfCanvas& canvas = *owned;
  canvas.SetPageMargins(28, 20, 28, 20);
  const TIntegerArea c = canvas.MainContentRect();
  const int32_t L = c.left, T = c.top, R = c.right, B = c.bottom;
  // The 90 covers the 74 units above the first row, that is heading and column titles, and 16 left
  // free below. The floor of 22 matches the lowest row height.
  const int32_t area = std::max(B - T - 90, 22);
  const std::vector<int32_t> edges = layuiPdfColumnEdges(cols, L, R);

  // The font has to be the one the body is drawn in, as the line height and wrapping below are
  // measured with it.
  dataListSetFont(canvas, 9, false, bodyColour);
  const TVEKFont font = canvas.Font();
  const double unit = std::max(canvas.Document().LineHeight(font, TVEKPdfLineSpacing::SingleSpacing()) + 4, 8.0);
  const int32_t n = int32_t(rows.size());
  std::vector<int32_t> heights(size_t(n), 0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t lines = 1;
    for (size_t k = 0; k < cols.size(); ++k) {
      if (!cols[k].wrap) continue;
      // The 10 is the largest side padding dataListDrawText applies, 4 plus 6. Text is therefore
      // measured no wider than it is drawn, and a row is not reserved too few lines.
      const double width = std::max<double>(edges[k + 1] - edges[k] - 10, 8);
      lines = std::max(lines, int32_t(canvas.Document().WrapText(layuiPdfCellText(rows, i, cols[k]), width, font).size()));
    }
    heights[size_t(i)] = layuiPdfRowHeight(lines, unit, area);
  }
  const std::vector<int32_t> starts = layuiPdfPageStarts(heights, area);
  if (starts.empty()) {
    WriteLog("printLayuiDataListToPdf rows=" + std::to_string(n) + " refused: too many pages", kDataListChannel, 2);
    error = kPdfTooManyPages;
    return nullptr;
  }
  const TPdfSheetHeading heading{job.title, job.shopName, job.period, job.unit, {}};
  // The starts hold one entry more than there are pages.
  const int32_t pageCount = std::max<int32_t>(int32_t(starts.size()) - 1, 1);
  for (int32_t page = 1; page <= pageCount; ++page) {
    // The canvas begins with its first page, so paper is added only from the second on.
    if (page > 1) canvas.AddPagePaper(pkA4, poLandscape, 0, 0);
    const int32_t first = starts[size_t(page - 1)], end = starts[size_t(page)];
    drawPdfSheetHeading(canvas, dataListBox(L, T, R, T + 44), heading, {"宋体", 16, 9});
    canvas.Fill().SetColor(headerFill);
    canvas.FillRect(dataListBox(L, T + 46, R, T + 74), 1.0f);
    for (size_t k = 0; k < cols.size(); ++k)
      dataListDrawText(canvas, dataListBox(edges[k], T + 46, edges[k + 1], T + 74), cols[k].title, 10, true, titleColour,
               xdl_center, false);
    int32_t y = T + 74;
    std::vector<int32_t> unders;
    for (int32_t i = first; i < end; ++i) {
      const int32_t h = heights[size_t(i)];
      for (size_t k = 0; k < cols.size(); ++k)
        dataListDrawText(canvas, dataListBox(edges[k], y, edges[k + 1], y + h), layuiPdfCellText(rows, i, cols[k]), 9, false,
                 bodyColour, cols[k].align, cols[k].wrap);
      y += h;
      unders.push_back(y);
    }
    canvas.Stroke().SetColor(lineColour);
    canvas.Stroke().SetThickness(0.6f);
    // The frame and the column lines wait until the rows are drawn, as only then is y the bottom
    // of this page's table.
    canvas.DrawRect(dataListBox(L, T + 46, R, y), 1.0f);
    canvas.DrawLine(L, T + 74, R, T + 74, 1.0f);
    for (int32_t u : unders) canvas.DrawLine(L, u, R, u, 1.0f);
    // Inner edges only; the outer two belong to the frame.
    for (size_t k = 1; k + 1 < edges.size(); ++k) canvas.DrawLine(edges[k], T + 46, edges[k], y, 1.0f);
    drawPdfPageNumber(canvas, dataListBox(L, T, R, B), page, pageCount);
  }
  canvas.SetWatermark(xwmCenter, pdfExportWatermarkText(job.shopId), 45, 0.18f);
  return owned;
}

// An empty return means the drawing succeeded and went to savePdfExport; otherwise it is the
// message for the user.
std::string buildLayuiPdf(const TLayuiPdfJob& job) {
  std::string error;
  const std::unique_ptr<TVEKPdfCanvas> canvas = drawLayuiPdf(job, error);
  if (canvas) savePdfExport(*canvas, job.outFile);
  return error;
}

// Takes the job by value because it fills in rowsJson, while the callbacks hold constant copies.
// Openings may be null, which leaves the amounts to the draft or to the rows themselves.
void runLayuiAcCodePdf(TLayuiPdfJob job, const std::vector<TCashDataNode>& rows,
                       const std::vector<TCashDataNode>* openings) {
  // The work captures locals by reference, so it has to be finished before this call returns.
  runPdfExportWork(pek_layui, job.outFile, [&](std::string& error) {
    try {
      job.rowsJson = applyAcCodeOpeningAmounts(layuiAcCodeRowsJson(rows), rows, openings);
      WriteLog("printLayuiDataListToPdf cache-tree cols=" + std::to_string(job.cols.size()) +
                   " n=" + std::to_string(rows.size()) + " jsonLen=" + std::to_string(job.rowsJson.size()),
               kDataListChannel, 2);
      error = buildLayuiPdf(job);
    } catch (const std::exception& e) {
      WriteLog(std::string("printLayuiDataListToPdf cache-tree error ") + e.what(), kDataListChannel, 2);
      error = pdfExportFailureText(e, job.outFile);
    }
  });
}

// An empty result means the export was accepted, and a text tells why it was refused. Failures
// during the work itself travel through the error of runPdfExportWork.
void printLayuiDataListToPdfBuiltin(std::string& result, TFunction* func, const std::string& callText) {
  std::vector<std::string> a;
  if (!pdfExportEntryArgs(pek_layui, func, callText, 1, "没有文件路径", a, result)) return;
  TLayuiPdfJob job;
  job.title = a.size() >= 2 && !a[1].empty() ? a[1] : "数据导出";
  if (a.size() >= 3) job.unit = a[2];
  if (a.size() >= 4) job.period = a[3];
  TExcelManager* manager = ExcelManager();
  const std::shared_ptr<TExcel> grid = manager ? manager->curExcel() : nullptr;
  if (!grid) {
    result = "当前没有表格";
    return;
  }
  if (!grid->isLayuiTale()) {
    result = "当前不是Layui表格";
    return;
  }
  const std::string scene = grid->LayuiScene();
  // The returned text is an error message; the path itself lands in job.outFile.
  result = pdfOutputFileName(a[0], job.outFile);
  if (!result.empty()) return;
  TCashData* engine = g_cashData.load();
  if (engine) job.shopName = engine->ShopValue("shop_name");
  job.shopId = g_shop.load();

  if (scene == "ac_code") {
    job.cols = layuiAcCodePdfColumns();
    // The chart prints the openings of the book year the cache holds.
    if (job.period.empty() && engine && engine->FYear.load() >= 2000)
      job.period = std::to_string(engine->FYear.load()) + "年期初";
    // Claimed only after the checks that can still refuse the call, so a refusal leaves no export
    // marked as running. From here each branch leads to runPdfExportWork, directly or through the
    // callbacks.
    if (!pdfExportTryBegin(pek_layui)) {
      result = pdfExportInfo(pek_layui).busyMessage;
      return;
    }
    TCashDataViews* views = g_cashDataViews.load();
    if (!views) {  // no cache to answer: the export ends as with no matching row
      runLayuiAcCodePdf(std::move(job), {});
      return;
    }
    int32_t page = 1;
    // The callbacks hold their own copies of the job, and the inner one of the rows too, so they
    // do not depend on the locals of this call.
    views->getLayuiDataList(scene, page, 0, "fx>0",
                            [job](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
                              TCashData* engine = g_cashData.load();
                              TAcBeginDraft* draft = AcBeginDraft.load();
                              // A ready draft supplies the amounts itself, so the openings need
                              // not be fetched.
                              if (!engine || (draft && draft->IsReady())) return runLayuiAcCodePdf(job, rows);
                              // The opening amounts are read here, not left to whether their page was opened.
                              engine->getSourceData(
                                  cs_ac_beginbalance, {},
                                  [job, rows](const std::vector<TCashDataNode>& openings, int32_t, const std::string&) {
                                    runLayuiAcCodePdf(job, rows, &openings);
                                  },
                                  engine->FYear.load(), "");
                            },
                            true);
    return;
  }

  // Every used column, also those the drawn sheet has not caught up with yet.
  TExcelShownColumn cell;
  // Columns count from 1, and the loop ends at the first index the grid does not answer. A column
  // that is not printed is skipped without ending it.
  for (int32_t col = 1; grid->getlayuiCell(col, cell); ++col) {
    TLayuiPdfCol printed;
    if (layuiPdfGridColumn(cell.field, cell.title, cell.width, cell.n_width, cell.align, printed))
      job.cols.push_back(std::move(printed));
  }
  if (grid->getLayuiDataListCount() <= 0) {
    result = kNoData;
    return;
  }
  // The rows are turned into text here, before the thread starts, so the export works on its own
  // copy and does not touch the grid.
  job.rowsJson = grid->GetLayuiDataForJsonString();
  if (!pdfExportTryBegin(pek_layui)) {
    result = pdfExportInfo(pek_layui).busyMessage;
    return;
  }
  // The job moves into the thread's function, which owns it while the inner lambda refers to it.
  startPdfExportThread([job = std::move(job)] {
    runPdfExportWork(pek_layui, job.outFile, [&job](std::string& error) {
      WriteLog("printLayuiDataListToPdf cols=" + std::to_string(job.cols.size()) +
                   " jsonLen=" + std::to_string(job.rowsJson.size()),
               kDataListChannel, 2);
      error = buildLayuiPdf(job);
    });
  });
}
