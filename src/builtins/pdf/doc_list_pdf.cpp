/*
 * Prints the voucher list, or its entry lines, of a cache query as a landscape A4 table. The
 * script entry point checks the arguments and copies the settings into a job on the calling
 * thread, then hands the job to an export thread. There the query's callback drops its rows into a
 * shared TDocExportBox while the worker waits. The rows then become JSON objects with display
 * texts added, missing person names are filled in, and only then is the table measured, paged and
 * drawn, because row heights depend on the final texts. Column fields must therefore match the
 * keys of those JSON rows.
 */
#include "builtins/pdf/doc_list_pdf.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "page/model/color.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_heading.h"
#include "pdf/pdf_output_path.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/log_privacy.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "builtins/builtins.h"
#include "builtins/pdf/ledger_pdf.h"
#include "builtins/pdf/pdf_export.h"

namespace {
using TDocListJson = nlohmann::ordered_json;
constexpr const char* kDocListChannel = "凭证列表导出";
// Three minutes by default. Atomic, because the test setter and the export thread may touch it at
// the same time; the wait for person names is capped by it too.
std::atomic<uint64_t> gWaitMs{180000};

std::string fieldText(const TDocListJson& row, const char* key) { return ledgerFieldText(row, key); }

// A missing, blank or non-numeric field reads as 0, which the callers treat as "no id", "no year"
// or draft status.
int64_t fieldInt(const TDocListJson& row, const char* key) {
  return TextToInt64Def(std::string(TrimBlanks(fieldText(row, key))), 0);
}

TIntegerArea docListBox(int32_t l, int32_t t, int32_t r, int32_t b) {
  TIntegerArea a;
  a.enable = true;
  a.left = l, a.top = t, a.right = r, a.bottom = b;
  return a;
}

void docListSetFont(TVEKPdfCanvas& canvas, const char* family, int32_t size, bool bold, TAlphaColor colour) {
  canvas.SetFont(ft_name, family);
  canvas.SetFont(ft_size, size);
  canvas.SetFont(ft_bold, bold);
  canvas.SetFont(ft_italic, false);
  canvas.SetFont(ft_underline, false);
  canvas.SetFont(ft_strikeout, false);
  canvas.SetFont(colour);
}

void docListDrawText(TVEKPdfCanvas& canvas, const TIntegerArea& a, const std::string& text, const char* family, int32_t size,
              bool bold, TAlphaColor colour, TVEKDomLayout layout, bool wrap) {
  if (text.empty()) return;
  docListSetFont(canvas, family, size, bold, colour);
  const bool right = layout == xdl_right || layout == xdl_topRight || layout == xdl_bottomRight;
  // Right-aligned text keeps 6 units from the rule and other text 4. The widest inset, 4 + 6, is
  // what the line measuring in drawDocList subtracts from a column.
  const TIntegerArea in = docListBox(a.left + 4, a.top + 2, a.right - (right ? 6 : 4), a.bottom - 1);
  if (in.right <= in.left || in.bottom <= in.top) return;
  TVEKPdfTextOptions o = TVEKPdfTextOptions::Plain(wrap, layout, xtoClip);
  o.LineSpacing = wrap ? TVEKPdfLineSpacing::FixedValue(size + 6) : TVEKPdfLineSpacing::SingleSpacing();
  canvas.FillText(in, text, o, 1.0f);
}

// A decimal text as a scaled integer rounded half away from zero; false when it is no number.
bool decimalToScaled(std::string text, uint8_t digits, int64_t& value, bool& belowEpsilon) {
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  std::string_view t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  const size_t dot = t.find('.');
  const std::string_view whole = t.substr(0, dot), frac = dot == std::string_view::npos ? "" : t.substr(dot + 1);
  // A lone sign or a lone "." is refused, while ".5" and "5." both pass with the absent side read
  // as zero.
  if (whole.empty() && frac.empty()) return false;
  for (std::string_view part : {whole, frac})
    for (char c : part)
      if (c < '0' || c > '9') return false;
  // Bounds the accumulation below: 15 whole digits scaled by two places stay under 10^17, well
  // within int64_t. Leading zeros count towards the 15.
  if (whole.size() > 15) return false;
  int64_t v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  // Judged on the unrounded text: the whole part and the first seven decimals must be zero. So
  // "0.004" at two digits scales to 0 and yet is not "below epsilon", and docListMoneyText does
  // not blank it.
  belowEpsilon = v == 0 && frac.substr(0, 7).find_first_not_of('0') == std::string_view::npos;
  for (uint8_t i = 0; i < digits; ++i) v = v * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  // Works on the magnitude, the sign being applied last, which gives the rounding away from zero:
  // "12.345" at two digits goes 12, 1234, then 1235, and "-12.345" ends as -1235.
  if (frac.size() > digits && frac[digits] >= '5') ++v;
  value = negative ? -v : v;
  return true;
}
constexpr const char* kPersonFields[] = {"person_write", "person_verify", "person_account"};

// A person the cache has not met yet is asked of the server and named when its answer comes in:
// the export waits a little for those answers rather than print a maker's column left blank.
void fillPersonNames(TDocListJson& rows) {
  TCashData* engine = g_cashData.load();
  if (!engine || !rows.is_array()) return;
  std::map<int32_t, std::string> names;
  // Collects each person id once, however many rows carry it, and only where docListRows left the
  // name empty. Ids of 0 or less mean nobody and are not waited for.
  for (const TDocListJson& row : rows)
    for (const char* who : kPersonFields)
      if (const int32_t id = int32_t(fieldInt(row, who)); id > 0 && fieldText(row, (std::string(who) + "_text").c_str()).empty())
        names.emplace(id, "");
  if (names.empty()) return;
  // Names are worth five seconds at the most, or less when the wait for the rows themselves is set
  // shorter.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min<uint64_t>(gWaitMs.load(), 5000));
  for (;;) {
    bool missing = false;
    // The lookup stands left of the "||" so that it runs for each nameless id on every pass; the
    // other way round, the first missing name would stop the rest from being asked for until it
    // arrived.
    for (auto& [id, name] : names)
      if (name.empty()) missing = (name = engine->managerKnown(id, "name")).empty() || missing;
    // Giving up is no failure: names still unknown stay empty and the export goes on.
    if (!missing || pdfExportsStopping() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (TDocListJson& row : rows)
    for (const char* who : kPersonFields) {
      const std::string key = std::string(who) + "_text";
      const auto it = names.find(int32_t(fieldInt(row, who)));
      // Only empty texts are replaced, so a name that docListRows already found is kept.
      if (it != names.end() && fieldText(row, key.c_str()).empty()) row[key] = it->second;
    }
}
}  // namespace

// The exchange on sealed lets one caller through. The rows and the error are stored under the lock
// before done is set, so a waiter that got true can read both without locking: no later finish
// changes them.
void TDocExportBox::finish(std::vector<TCashDataNode> r, std::string e) {
  if (sealed.exchange(1) != 0) return;
  std::lock_guard<std::mutex> g(lock);
  rows = std::move(r);
  err = std::move(e);
  done = true;
  cv.notify_all();
}

// done is tested ahead of shut-down and deadline, so an answer that has already arrived is taken
// even when the time is up or ms is 0.
bool TDocExportBox::wait(uint64_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> g(lock);
  while (!done) {
    if (pdfExportsStopping()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Short slices so that shut-down is noticed without a wake-up of its own.
    cv.wait_for(g, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)));
  }
  return true;
}

void setDocListPdfWaitMsForTest(uint64_t ms) { gWaitMs = ms; }

// Three layouts: one row per voucher, one row per entry line, and entry lines with the voucher's
// own columns added for the grouped list. The texts under date_text, document_char, status_text
// and the like are made by docListRows; memo is printed as the cache delivers it.
std::vector<TDocPdfCol> docListColumns(bool fenlu, bool grouped) {
  if (!fenlu && !grouped)
    return {{"日期", "date_text", 118, xdl_center},          {"凭证号", "document_char", 90, xdl_center},
            {"金额", "total_debit_side", 160, xdl_right},    {"凭证分类", "type_text", 90, xdl_center},
            {"凭证状态", "status_text", 90, xdl_center},     {"填制人", "person_write_text", 90, xdl_center},
            {"审核人", "person_verify_text", 90, xdl_center}, {"记账人", "person_account_text", 90, xdl_center}};
  std::vector<TDocPdfCol> cols{{"日期", "date_text", 118, xdl_center}, {"凭证号", "document_char", 90, xdl_center},
                               {"摘要", "memo", 240, xdl_left},        {"科目", "code_text", 240, xdl_left},
                               {"借方", "jie", 120, xdl_right},        {"贷方", "dai", 120, xdl_right}};
  if (grouped) {
    cols.push_back({"附件张数", "tick_count_text", 80, xdl_center});
    cols.push_back({"原单据编号", "source_no_text", 150, xdl_left});
    cols.push_back({"制单人", "person_write_text", 100, xdl_center});
  }
  cols.push_back({"凭证状态", "status_text", 90, xdl_center});
  return cols;
}

// In the grouped list these columns belong to the voucher and not to an entry line, so drawDocList
// draws them once, across all the rows the voucher has on a page.
bool docListSpanColumn(const TDocPdfCol& col, bool grouped) {
  return grouped && col.field != "memo" && col.field != "code_text" && col.field != "jie" && col.field != "dai";
}

// Raises narrow srcW values in the caller's columns, then shares out the width. Each inner edge
// comes from a rounded width and the last column takes whatever remains, so rounding never moves
// the right edge off R.
std::vector<int32_t> docListPdfColumnEdges(std::vector<TDocPdfCol>& cols, int32_t L, int32_t R) {
  const int64_t W = int64_t(R) - L;
  int64_t S = 0;
  for (TDocPdfCol& c : cols) {
    c.srcW = std::max(c.srcW, 40);
    S += c.srcW;
  }
  S = std::max<int64_t>(S, 1);
  std::vector<int32_t> edges{L};
  int64_t used = 0;
  for (size_t i = 0; i + 1 < cols.size(); ++i) {
    int64_t w = std::max<int64_t>(pdfUnits(double(W * cols[i].srcW) / double(S)), 1);
    // Keeps one unit back for the last column; each column still gets at least one unit when the
    // space has run out.
    if (used + w > W - 1) w = std::max<int64_t>(W - 1 - used, 1);
    used += w;
    edges.push_back(int32_t(L + used));
  }
  edges.push_back(R);
  return edges;
}

// Status 0, which is also what a missing field reads as, and unknown numbers print as a draft.
std::string docStatusText(int32_t status) {
  switch (status) {
    case 1: return "待审核";
    case 2: return "审核通过";
    case 3: return "审核拒绝";
    case 4: return "已记账";
    case 5: return "已结账";
    case 6: return "作废";
    default: return "草稿";
  }
}

// The "." decides how the text is read: at two digits "1200" is already scaled and stands for 12,
// while "1200.00" is a plain decimal and is scaled to 120000 first. Dropping the "." from an
// amount therefore changes its value.
std::string docListMoneyText(const std::string& text, uint8_t digits, bool blankZero) {
  if (text.empty()) return {};
  if (text.find('.') == std::string::npos) {
    int64_t v = 0;
    if (!TextToInt64(text, v)) v = 0;
    if (v == 0) return blankZero ? "" : "0";
    return formatScaled(v, digits, 0, true);
  }
  int64_t v = 0;
  bool tiny = true;
  // A decimal text that cannot be read counts as zero: blank where zeros are blanked, a formatted
  // zero elsewhere.
  if (!decimalToScaled(text, digits, v, tiny)) {
    v = 0;
    tiny = true;
  }
  if (tiny && blankZero) return {};
  std::string out = formatScaled(v, digits, 2, true);
  if (digits == 0 && !out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// Splits the query at "&" and returns the value of the first condition that matches. The query's
// key is lower-cased before comparing, so key must be passed in lower case. Searching for "=" does
// not pick up "month>=3", because the text before the "=" is then "month>" and not "month".
std::string docListWhereValue(const std::string& where, const std::string& key, const std::string& op) {
  size_t start = 0;
  while (start <= where.size()) {
    size_t end = where.find('&', start);
    if (end == std::string::npos) end = where.size();
    const std::string_view part = TrimBlanks(std::string_view(where).substr(start, end - start));
    start = end + 1;
    const size_t at = part.find(op);
    if (at == std::string_view::npos || at == 0) continue;
    if (asciiLowerCase(std::string(part.substr(0, at))) != key) continue;
    return std::string(TrimBlanks(part.substr(at + op.size())));
  }
  return {};
}

std::string docListPeriodText(const std::string& where) {
  const std::string yb = docListWhereValue(where, "year_begin", "="), ye = docListWhereValue(where, "year_end", "=");
  const std::string mb = docListWhereValue(where, "month", ">="), me = docListWhereValue(where, "month", "<=");
  if (yb.empty()) return {};
  std::string p = yb + "年";
  if (!mb.empty()) p += mb + "月";
  // The end is printed only when it differs from the start: 2024 month 1 to 2024 month 3 gives
  // "2024年1月 至 2024年3月", but month 3 to month 3 of one year stays "2024年3月".
  if (!ye.empty() && (ye != yb || me != mb)) {
    p += " 至 " + ye + "年";
    if (!me.empty()) p += me + "月";
  } else if (ye.empty() && !me.empty() && me != mb) {
    p = yb + "年" + mb + "月 至 " + me + "月";
  }
  return p;
}

// A year named in the query wins. Otherwise the work year is put in front as if the query had
// named it: "month>=3" with work year 2024 is read as "year_begin=2024&month>=3" and gives
// "2024年3月". A work year below 2000 counts as unset.
std::string docListJobPeriodText(const TDocListPdfJob& job) {
  if (!docListWhereValue(job.where, "year_begin", "=").empty() || job.year < 2000) return docListPeriodText(job.where);
  return docListPeriodText("year_begin=" + std::to_string(job.year) + (job.where.empty() ? "" : "&") + job.where);
}

// Both id and year must agree, and rows without a positive id never match each other. Outside the
// grouped list the answer is always false, which makes every row a run of its own in drawDocList.
bool docListSameVoucher(const TDocListJson& a, const TDocListJson& b, bool grouped) {
  if (!grouped || !a.is_object() || !b.is_object()) return false;
  return fieldInt(a, "id") > 0 && fieldInt(a, "id") == fieldInt(b, "id") && fieldInt(a, "year") == fieldInt(b, "year");
}

TDocListJson docListRows(const std::vector<TCashDataNode>& rows, uint8_t digits) {
  TDocListJson out = TDocListJson::array();
  TCashData* engine = g_cashData.load();
  TCashDataViews* views = g_cashDataViews.load();
  for (const TCashDataNode& node : rows) {
    if (node.d.base.id <= 0) continue;
    // Parsing does not throw; a node whose text is no JSON object is left out and the others still
    // print.
    TDocListJson row = TDocListJson::parse(node.asData(cdt_json, false), nullptr, false);
    if (!row.is_object()) continue;
    const std::string timeWrite = fieldText(row, "time_write");
    const int64_t year = fieldInt(row, "year"), month = fieldInt(row, "month");
    // The first ten characters of the write time serve as the date. Without them the period stands
    // in, such as "2024年3月", or only the year when the month is outside 1 to 12.
    if (timeWrite.size() >= 10)
      row["date_text"] = timeWrite.substr(0, 10);
    else if (year >= 2000)
      row["date_text"] = std::to_string(year) + "年" + (month >= 1 && month <= 12 ? std::to_string(month) + "月" : "");
    // Years that are below 2000 or do not fit 16 bits are passed as 0 instead of being cut to some
    // other year.
    const uint16_t docYear = year < 2000 || year > 65535 ? 0 : uint16_t(year);
    row["document_char"] = views ? views->getDocumentTypeSnText(int32_t(fieldInt(row, "id")), docYear) : "";
    row["status_text"] = docStatusText(int32_t(fieldInt(row, "status")));
    row["type_text"] = fieldInt(row, "type") == 1 ? "结转凭证" : "普通凭证";
    // A voucher total of zero is printed, while an entry line's zero debit or credit is left
    // blank, so that only the side in use shows a figure.
    row["total_debit_side"] = docListMoneyText(fieldText(row, "total_debit_side"), digits, false);
    row["jie"] = docListMoneyText(fieldText(row, "jie"), digits, true);
    row["dai"] = docListMoneyText(fieldText(row, "dai"), digits, true);
    // The line's customer, supplier, department or project, as its voucher names them.
    if (const std::string aux = fieldText(row, "aux_text"); !aux.empty())
      row["code_text"] = fieldText(row, "code_text") + "（" + aux + "）";
    // An empty name here is what marks the person for fillPersonNames, which has to run after this
    // function.
    for (const char* who : kPersonFields)
      row[std::string(who) + "_text"] = engine ? engine->manager(int32_t(fieldInt(row, who)), "name") : "";
    out.push_back(std::move(row));
  }
  return out;
}

std::unique_ptr<TVEKPdfCanvas> drawDocList(const TDocListPdfJob& job, const TDocListJson& rows, std::string& error) {
  std::vector<TDocPdfCol> cols = docListColumns(job.fenlu, job.grouped);
  const TAlphaColor black = ParseColorText("#000000"), rule = ParseColorText("#666666"),
                    band = ParseColorText("#F3F8F5");
  auto owned = std::make_unique<TVEKPdfCanvas>(pkA4, poLandscape, 0, 0);
  TVEKPdfCanvas& canvas = *owned;
  canvas.SetPageMargins(36, 24, 36, 24);
  const TIntegerArea c = canvas.MainContentRect();
  const int32_t L = c.left, T = c.top, R = c.right, B = c.bottom;
  // Height left for rows on a page: 74 units go to the heading and the column titles and 16 stay
  // free below. The floor of 28 also keeps the bounds of the clamp in heightOf in order.
  const int32_t P = std::max(B - T - 90, 28);
  const std::vector<int32_t> edges = docListPdfColumnEdges(cols, L, R);
  const int32_t n = rows.is_array() ? int32_t(rows.size()) : 0;
  // Accepts -1 as the first index and n as the second, so the loops can ask about a row's
  // neighbours without checking the ends.
  const auto same = [&](int32_t a, int32_t b) {
    return a >= 0 && b < n && docListSameVoucher(rows[size_t(a)], rows[size_t(b)], job.grouped);
  };

  // Must be the font and size the cells are drawn with below, because the wrapped line counts, and
  // so the row heights, are taken from it.
  docListSetFont(canvas, "宋体", 11, false, black);
  const TVEKFont font = canvas.Font();
  const double step = std::max(canvas.Document().LineHeight(font, TVEKPdfLineSpacing::SingleSpacing()) + 6, 8.0);
  const auto linesOf = [&](const std::string& text, size_t col) {
    const double width = std::max<double>(edges[col + 1] - edges[col] - 10, 8);
    return std::max<int32_t>(int32_t(canvas.Document().WrapText(text, width, font).size()), 1);
  };
  const auto heightOf = [&](int32_t lines) { return std::clamp(pdfUnits(lines * step) + 10, 28, P); };

  // Heights are computed one voucher at a time as paging reaches it, so a refused export
  // never measures the rows past its 500th page.
  std::vector<int32_t> height(size_t(n), 0), runSum(size_t(n), 0);
  // Measures the run of rows that starts at first and belongs to one voucher, and returns its last
  // row. Heights come from the entry columns alone; runSum is set only at the run's first row.
  const auto measureRun = [&](int32_t first) {
    int32_t last = first;
    while (same(last, last + 1)) ++last;
    int32_t sum = 0;
    for (int32_t i = first; i <= last; ++i) {
      int32_t lines = 1;
      for (size_t k = 0; k < cols.size(); ++k) {
        if (docListSpanColumn(cols[k], job.grouped)) continue;
        const std::string v = fieldText(rows[size_t(i)], cols[k].field.c_str());
        if (!v.empty()) lines = std::max(lines, linesOf(v, k));
      }
      height[size_t(i)] = heightOf(lines);
      sum += height[size_t(i)];
    }
    if (job.grouped) {
      int32_t lines = 1;
      for (size_t k = 0; k < cols.size(); ++k) {
        if (!docListSpanColumn(cols[k], true)) continue;
        const std::string v = fieldText(rows[size_t(first)], cols[k].field.c_str());
        if (!v.empty()) lines = std::max(lines, linesOf(v, k));
      }
      const int32_t need = std::min(pdfUnits(lines * step) + 10, P);
      if (need > sum) {
        // When the voucher's own texts need more height than its entry lines give, the first row
        // takes the difference: rows of 28 and 28 with a need of 90 become 62 and 28. As need is
        // capped at P, this cannot push a run beyond one page.
        height[size_t(first)] += need - sum;
        sum = need;
      }
    }
    runSum[size_t(first)] = sum;
    return last;
  };

  std::vector<int32_t> starts{0};
  int32_t used = 0, runEnd = -1;
  for (int32_t i = 0; i < n; ++i) {
    bool firstOfRun = false;
    if (i > runEnd) {
      runEnd = measureRun(i);
      firstOfRun = true;
    }
    int32_t h = height[size_t(i)];
    // A voucher that fits on a page is tested as a whole, so it moves to the next page undivided.
    // With P at 400, 350 used and three rows of 30, 350 + 90 is too much and the page breaks
    // before the first row, although that row alone would fit. Longer vouchers break between rows.
    if (job.grouped && firstOfRun && runSum[size_t(i)] <= P) h = runSum[size_t(i)];
    // The test for used > 0 keeps a tall first row from leaving an empty page behind it.
    if (used > 0 && used + h > P) {
      if (starts.size() >= size_t(kPdfExportPageLimit)) {
        error = kPdfTooManyPages;
        return nullptr;
      }
      starts.push_back(i);
      used = 0;
    }
    used += height[size_t(i)];
  }
  // The closing n lets page p run from starts[p-1] to starts[p] - 1. With no rows the list is {0,
  // 0}, which gives one page with headings and no body.
  starts.push_back(n);
  const int32_t pageCount = std::max<int32_t>(int32_t(starts.size()) - 1, 1);

  const TPdfSheetHeading heading{"凭证列表", job.shopName, docListJobPeriodText(job), kPdfMoneyUnit,
                                 job.grouped ? "凭证分录" : job.fenlu ? "分录" : "凭证"};
  for (int32_t page = 1; page <= pageCount; ++page) {
    if (page > 1) canvas.AddPagePaper(pkA4, poLandscape, 0, 0);
    const int32_t first = starts[size_t(page - 1)];
    const int32_t last = page < int32_t(starts.size()) ? starts[size_t(page)] - 1 : -1;
    drawPdfSheetHeading(canvas, docListBox(L, T, R, T + 44), heading);
    canvas.Fill().SetColor(band);
    canvas.FillRect(docListBox(L, T + 46, R, T + 74), 1.0f);
    for (size_t k = 0; k < cols.size(); ++k)
      docListDrawText(canvas, docListBox(edges[k], T + 46, edges[k + 1], T + 74), cols[k].title, "黑体", 12, true, black,
               xdl_center, false);
    std::vector<int32_t> tops;
    int32_t y = T + 74;
    for (int32_t j = first; j <= last; ++j) {
      tops.push_back(y);
      y += height[size_t(j)];
    }
    const int32_t bottom = y;
    for (int32_t j = first; j <= last; ++j) {
      const TDocListJson& row = rows[size_t(j)];
      const int32_t top = tops[size_t(j - first)];
      for (size_t k = 0; k < cols.size(); ++k) {
        int32_t cellBottom = top + height[size_t(j)];
        if (docListSpanColumn(cols[k], job.grouped)) {
          // A voucher's own cell is drawn at its first row on this page and stretched over its
          // remaining rows here; a voucher carried over from the page before gets its cells again,
          // with the number marked as continued.
          if (j > first && same(j - 1, j)) continue;
          for (int32_t m = j + 1; m <= last && same(m - 1, m); ++m) cellBottom += height[size_t(m)];
        }
        std::string text = fieldText(row, cols[k].field.c_str());
        if (cols[k].field == "document_char" && j == first && same(j - 1, j)) text += "（续）";
        docListDrawText(canvas, docListBox(edges[k], top, edges[k + 1], cellBottom), text, "宋体", 11, false, black, cols[k].align,
                 true);
      }
    }
    canvas.Stroke().SetColor(rule);
    canvas.Stroke().SetThickness(0.6f);
    canvas.DrawRect(docListBox(L, T + 46, R, last >= first ? bottom : T + 74), 1.0f);
    canvas.DrawLine(L, T + 74, R, T + 74, 1.0f);
    for (int32_t j = first; j <= last; ++j) {
      const int32_t under = tops[size_t(j - first)] + height[size_t(j)];
      // Inside a voucher only the entry columns are ruled off. The last row of a page counts as an
      // end, so every cell is closed there even when the voucher goes on.
      const bool nextSame = j < last && same(j, j + 1);
      for (size_t k = 0; k < cols.size(); ++k) {
        if (nextSame && docListSpanColumn(cols[k], job.grouped)) continue;
        canvas.DrawLine(edges[k], under, edges[k + 1], under, 1.0f);
      }
    }
    for (size_t k = 1; k + 1 < edges.size(); ++k)
      canvas.DrawLine(edges[k], T + 46, edges[k], last >= first ? bottom : T + 74, 1.0f);
    drawPdfPageNumber(canvas, docListBox(L, T, R, B), page, pageCount);
  }
  return owned;
}

void runDocListPdfJob(const TDocListPdfJob& job, std::string& error) {
  // Shared with the callback, because the cache may answer after this function has timed out and
  // returned.
  auto boxShare = std::make_shared<TDocExportBox>();
  WriteLog("printDocumentListToPdf where=" + LogData(job.where, 120) + " fenlu=" + (job.fenlu ? "1" : "0"),
           kDocListChannel, 2);
  TCashDataViews* views = g_cashDataViews.load();
  if (!views) {
    error = "导出超时，请稍候重试";
    return;
  }
  // The callback only copies the rows: the cache's delivery thread is not held for the build.
  views->queryDocumentListForExport(job.where, job.fenlu,
                                    [boxShare](const std::vector<TCashDataNode>& rows, int32_t, const std::string&) {
                                      boxShare->finish(rows, "");
                                    });
  if (!boxShare->wait(gWaitMs.load())) {
    error = "导出超时，请稍候重试";
    return;
  }
  if (!boxShare->err.empty()) {
    error = boxShare->err;
    return;
  }
  TDocListJson rows = docListRows(boxShare->rows, job.digits);
  // Has to come before drawing: the names are part of the texts from which the row heights are
  // measured.
  fillPersonNames(rows);
  const std::unique_ptr<TVEKPdfCanvas> canvas = drawDocList(job, rows, error);
  if (!canvas) return;
  savePdfExport(*canvas, job.outFile);
}

void printDocumentListToPdfBuiltin(std::string& result, TFunction* func, const std::string& callText) {
  std::vector<std::string> a;
  if (!pdfExportEntryArgs(pek_docList, func, callText, 1, "没有文件路径", a, result)) return;
  TCashDataViews* views = g_cashDataViews.load();
  if (views && views->documentListExportBusy()) {
    result = "查询进行中，请稍候再导出";
    return;
  }
  TDocListPdfJob job;
  result = pdfOutputFileName(a[0], job.outFile);
  if (!result.empty()) return;
  // No second argument and "__init__" both mean a query without conditions.
  job.where = a.size() >= 2 && a[1] != "__init__" ? a[1] : "";
  if (views) {
    job.fenlu = views->documentQueryIsFenlu(job.where);
    job.grouped = views->documentQueryIsGrouped(job.where);
  }
  // The grouped list is made of entry lines, so the query has to ask for those as well.
  if (job.grouped) job.fenlu = true;
  if (TCashData* engine = g_cashData.load()) {
    job.shopName = engine->ShopValue("shop_name");
    job.digits = engine->configByte("decimal_digits_money", 2);
    job.year = engine->UserWord("cur_year");
  }
  job.shopId = g_shop.load();
  // Claimed after the checks above, so that none of their early returns leaves the export marked
  // as running. The job then moves into the thread's closure, since the worker outlives this call.
  if (!pdfExportTryBegin(pek_docList)) {
    result = pdfExportInfo(pek_docList).busyMessage;
    return;
  }
  startPdfExportThread([job = std::move(job)] {
    runPdfExportWork(pek_docList, job.outFile, [&job](std::string& error) { runDocListPdfJob(job, error); });
  });
}
