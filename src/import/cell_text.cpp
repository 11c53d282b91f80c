// Reading cells of the active sheet, heading keywords, the special rows of voucher cards,
// and the readers of dates, amounts, voucher words and account texts.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/big_number.h"
#include "runtime/int_text.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/utf.h"
#include "xlsx/cell_ref.h"
#include "xlsx/sheet.h"

namespace {

// Reads cells of the active sheet as trimmed text and turns that text into heading roles, dates,
// amounts, voucher words and account parts. Cell access goes through CellTextRaw, which also
// widens ";", "|" and ":", so the readers after it must accept the full-width forms. Headings are
// normalised before they are compared with word lists, and the first rule that matches gives the
// role. The readers reset their outputs before parsing, and unreadable amounts and widened cells
// are reported in FBook. Some row tests also use FLayout.MaxCol, so they depend on the layout
// found so far.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// One heading rule: the role when the normalised text equals one of `equals` or contains one
// of `contains` and none of `excludes`.
struct THeadingRule {
  TExcelACColRole role;
  std::vector<std::string> equals, contains, excludes;
};

// Rule words go through the same normalisation as the headings; matchesRule compares the two as
// they stand, so an untreated word with a blank or capital in it would not match.
std::vector<std::string> normalised(std::initializer_list<const char*> AWords) {
  std::vector<std::string> out;
  for (const char* w : AWords) out.push_back(TExcelACParser::NormHeaderText(w));
  return out;
}

const std::vector<THeadingRule>& headingRules() {
  // Built once, on the first call. The order decides between rules that overlap: 借贷方方向 contains 贷方
  // and must reach the direction rule before the credit rule, 借方发生额 is a debit column before it is
  // an amount, and 原始单据 must be caught before the attachment rule sees 单据.
  static const std::vector<THeadingRule> rules = {
      {acrDetail, normalised({"明细"}), normalised({"明细科目"}), {}},
      {acrAccountName, {}, normalised({"科目名称"}), {}},
      {acrAccount, normalised({"科目"}), normalised({"会计科目", "科目编码", "科目代码"}), {}},
      {acrDirection, normalised({"方向"}), normalised({"借贷方方向"}), {}},
      {acrDebit, {}, normalised({"借方"}), {}},
      {acrCredit, {}, normalised({"贷方"}), {}},
      {acrAmount, normalised({"金额"}), normalised({"发生额"}), {}},
      {acrMemo, {}, normalised({"摘要", "说明"}), {}},
      {acrVoucherNo, normalised({"字号", "凭证字"}), normalised({"凭证字号", "凭证号", "凭证编号"}), {}},
      {acrDate, normalised({"日期"}), normalised({"凭证日期", "记账日期", "业务日期"}), {}},
      {acrOrigDocNo, {}, normalised({"原单据", "原始单据"}), {}},
      {acrAttach, {}, normalised({"附件", "单据", "票据"}), {}},
      {acrMaker, {}, normalised({"制单"}), {}},
      {acrChecker, {}, normalised({"审核"}), {}},
      {acrBookkeeper, {}, normalised({"记账"}), normalised({"记账凭证"})},
      {acrCashier, {}, normalised({"出纳"}), {}},
      {acrSupervisor, {}, normalised({"主管"}), {}},
  };
  return rules;
}

// An excluded word vetoes the rule even where another word fits, so the title 记账凭证 is not taken
// for the bookkeeper's 记账.
bool matchesRule(const std::string& h, const THeadingRule& r) {
  for (const std::string& x : r.excludes)
    if (containsText(h, x)) return false;
  for (const std::string& e : r.equals)
    if (h == e) return true;
  for (const std::string& c : r.contains)
    if (containsText(h, c)) return true;
  return false;
}

// Code points before a byte offset.
size_t charsBefore(std::string_view AText, size_t AOffset) { return utf8Length(AText.substr(0, AOffset)); }

// The byte offset of the code point before AOffset.
size_t previousChar(std::string_view AText, size_t AOffset) {
  size_t p = AOffset;
  // UTF-8 continuation bytes have the form 10xxxxxx, so the loop steps back over them to the lead
  // byte. From the end of 字, three bytes long, it passes two of them. Offset 0 stays 0.
  while (p > 0 && (static_cast<unsigned char>(AText[--p]) & 0xC0) == 0x80) {
  }
  return p;
}

// Where a card header's voucher number starts: at "记字", else at "字"; a word character
// right before that "字" belongs to the number (转字第3号). npos when there is none.
size_t voucherWordCut(std::string_view AText) {
  size_t at = AText.find("记字");
  if (at != std::string_view::npos) return at;
  at = AText.find("字");
  if (at == std::string_view::npos || at == 0) return at;
  // There is at least one character before 字 here, as offset 0 has already returned. In 甲公司转字第3号
  // the cut falls before 转, which leaves 甲公司 in front of it.
  const size_t before = previousChar(AText, at);
  const std::string_view ch = AText.substr(before, at - before);
  if (ch == "现" || ch == "转" || ch == "收" || ch == "付" || ch == "记") return before;
  return at;
}

// "年", "月", "/" and "." as "-", "日" dropped: every way of writing a date as yyyy-m-d.
std::string dashedDate(std::string_view AText) {
  // For example 2024年3月5日, 2024/3/5 and 2024.3.5 all become 2024-3-5. The text is not checked
  // here, so a decimal number would be rewritten as well.
  std::string t(AText);
  replaceAllText(t, "年", "-");
  replaceAllText(t, "月", "-");
  replaceAllText(t, "日", "");
  replaceAllText(t, "/", "-");
  replaceAllText(t, ".", "-");
  return t;
}

// After the "年"/"月"/"/"/"." rewrite: yyyy-m-d, optionally a blank and h:nn or h:nn:ss (the
// cell reader's full-width colon read as a colon).
bool readFixedDate(std::string_view AText, TDateTime& ADate) {
  std::string t(AText);
  replaceAllText(t, "：", ":");
  size_t p = 0;
  const auto number = [&](size_t minDigits, size_t maxDigits, int& value) {
    size_t n = 0;
    value = 0;
    while (p < t.size() && isAsciiDigit(t[p]) && n < maxDigits) value = value * 10 + (t[p++] - '0'), ++n;
    // A digit left over after maxDigits fails the field, so 2024-123-1 is refused instead of being
    // read as month 12.
    return n >= minDigits && !(p < t.size() && isAsciiDigit(t[p]));
  };
  const auto expect = [&](char c) { return p < t.size() && t[p] == c ? (++p, true) : false; };
  int y, m, d, h = 0, n = 0, s = 0;
  if (!number(4, 4, y) || !expect('-') || !number(1, 2, m) || !expect('-') || !number(1, 2, d)) return false;
  // Whatever follows the day must be a complete time after a blank: 2024-3-5 9:05 passes, while
  // 9:5 fails because minutes need two digits. Leftover text fails too.
  if (p < t.size()) {
    if (t[p] != ' ') return false;
    while (p < t.size() && t[p] == ' ') ++p;
    if (!number(1, 2, h) || !expect(':') || !number(2, 2, n)) return false;
    if (p < t.size() && (!expect(':') || !number(2, 2, s))) return false;
    if (p != t.size()) return false;
  }
  return TryEncodeDateTime(y, m, d, h, n, s, 0, ADate);
}

}  // namespace

// ---- cells ----

std::string TExcelACParser::FullWidthSeparators(std::string AText) {
  // An ASCII byte does not occur inside a multi-byte UTF-8 character, so this byte search cannot
  // hit part of a Chinese character. Text without these signs comes back unchanged.
  if (AText.find_first_of(";|:") == std::string::npos) return AText;
  replaceAllText(AText, ";", "；");
  replaceAllText(AText, "|", "｜");
  replaceAllText(AText, ":", "：");
  return AText;
}

std::string TExcelACParser::CellTextRaw(int32_t ARow, int32_t ACol) const {
  const VEKXlsx::TVEKXlsxSheet* sheet = activeSheet();
  // Columns and rows below 1 read as empty text, so callers can pass the 0 of a missing column
  // without testing it first.
  if (!sheet || ARow < 1 || ACol < 1) return {};
  std::string v = sheet->GetCellValue(ARow, ACol);
  const std::string_view t = TrimBlanks(v);
  // t is a view into v, so the trimmed copy has to exist before v is overwritten.
  if (t.size() != v.size()) v = std::string(t);
  return FullWidthSeparators(std::move(v));
}

std::string TExcelACParser::CellText(int32_t ARow, int32_t ACol) const {
  std::string v = CellTextRaw(ARow, ACol);
  const std::string_view t = TrimBlanks(v);
  return t.size() == v.size() ? v : std::string(t);
}

int32_t TExcelACParser::SheetMaxRow() const {
  const VEKXlsx::TVEKXlsxSheet* sheet = activeSheet();
  return sheet ? std::max(sheet->IterMaxRow(), sheet->RowCount()) : 0;
}

int32_t TExcelACParser::SheetMaxCol(int32_t ARow) const {
  const VEKXlsx::TVEKXlsxSheet* sheet = activeSheet();
  if (!sheet) return 0;
  // With a sheet present the result is at least 1, so a scan from column 1 visits one cell even in
  // a row without data. Without a sheet it is 0 and such loops do not run.
  return std::max({sheet->IterMaxCol(ARow), sheet->ColCount(), 1});
}

// ---- headings ----

std::string TExcelACParser::NormHeaderText(std::string_view AText) {
  // Blanks inside the text go as well, because headings are often spaced out: "借 方" becomes 借方.
  std::string s(TrimBlanks(AText));
  replaceAllText(s, " ", "");
  replaceAllText(s, "　", "");
  replaceAllText(s, "\t", "");
  return asciiLowerCase(s);
}

TExcelACColRole TExcelACParser::HeaderRoleOf(std::string_view AText) {
  const std::string h = NormHeaderText(AText);
  if (h.empty()) return acrNone;
  for (const THeadingRule& r : headingRules())
    if (matchesRule(h, r)) return r.role;
  return acrNone;
}

bool TExcelACParser::IsCardTitleText(std::string_view AText) {
  const std::string h = NormHeaderText(AText);
  // The bare word must be the whole cell, since column headings such as 凭证号 contain it too.
  return h == "凭证" || containsText(h, "记账凭证");
}

bool TExcelACParser::IsEntryHeaderRow(int32_t ARow) const {
  const int32_t last = std::min(SheetMaxCol(ARow), 12);
  int32_t hits = 0;
  for (int32_t c = 1; c <= last; ++c) {
    switch (HeaderRoleOf(CellText(ARow, c))) {
      case acrMemo: case acrAccount: case acrAccountName: case acrDetail: case acrDebit: case acrCredit: ++hits; break;
      default: break;
    }
  }
  // Three matching cells among the first twelve columns make a heading row: 摘要, 科目, 借方 and 贷方 give
  // four. Cells are counted, not different roles, so two debit columns count twice.
  return hits >= 3;
}

bool TExcelACParser::IsTotalRow(int32_t ARow) const {
  static const std::string total = "合计";
  const std::string t = NormHeaderText(CellText(ARow, 1));
  // A first cell with text decides alone. The prefix test runs both ways, so "合计：" matches and so
  // does a lone 合. The test for empty text is needed because total.starts_with("") is true.
  if (!t.empty()) return t.starts_with(total) || total.starts_with(t);
  // An empty first cell ends a card only when the row says "合计" somewhere; otherwise an
  // entry line with an empty memo would end its card and lose the lines after it.
  for (int32_t c = 1; c <= FLayout.MaxCol; ++c)
    if (NormHeaderText(CellText(ARow, c)).starts_with(total)) return true;
  return false;
}

bool TExcelACParser::IsSignerRow(int32_t ARow) const {
  // The first three cells are joined before the search, so a label is found in whichever of them
  // it stands, even when its characters are spread over neighbouring cells.
  const std::string h = NormHeaderText(CellText(ARow, 1) + CellText(ARow, 2) + CellText(ARow, 3));
  return containsAnyText(h, {"制单", "审核", "会计主管"});
}

bool TExcelACParser::IsEmptyRow(int32_t ARow) const {
  int32_t w = std::max(SheetMaxCol(ARow), FLayout.MaxCol);
  if (w <= 0) w = 8;
  const VEKXlsx::TVEKXlsxSheet* sheet = activeSheet();
  if (!sheet || ARow < 1) return true;
  // Only the stored cells of the row are visited: a stray cell far to the right must not
  // make every row cost a probe per column.
  return sheet->VisitStoredTextsIn(ARow, 1, ARow, w, [](const VEKXlsx::TVEKXlsxCellText& c) {
    return TrimBlanks(c.Value).empty();
  });
}

bool TExcelACParser::IsOrigDocNoHeader(std::string_view AText) {
  return containsAnyText(NormHeaderText(AText), {"原单据编号", "原始单据", "单据编号", "票据号", "票号"});
}

bool TExcelACParser::IsAuxHeader(std::string_view AText) {
  const std::string h = NormHeaderText(AText);
  return !h.empty() && containsAnyText(h, {"核算项目", "辅助核算", "往来单位", "供应商", "客户", "部门", "职员", "个人", "项目"});
}

bool TExcelACParser::IsAttachHeader(std::string_view AText) {
  const std::string h = NormHeaderText(AText);
  // Document-number headings are ruled out first, so 原始单据附件 is not an attachment column although
  // it contains 附件.
  if (h.empty() || IsOrigDocNoHeader(h)) return false;
  return containsAnyText(h, {"附件", "张数"}) || h == "票据";
}

// ---- readers ----

bool TExcelACParser::ParseCellDate(std::string_view AText, TDateTime& ADate) {
  ADate = 0;
  std::string t(TrimBlanks(AText));
  if (t.empty()) return false;
  double serial;
  // A plain number between these bounds is taken as a day serial: 45000 qualifies, 20240305 is too
  // large. This must run before dashedDate, which would turn the point of 45000.5 into a dash.
  if (TextToFloat(t, serial) && serial > 20000 && serial < 60000) {
    ADate = serial;
    return true;
  }
  t = dashedDate(t);
  if (readFixedDate(t, ADate)) return true;
  // The looser second try takes the first three pieces and ignores the rest, so 2024-3-5-1,
  // refused by readFixedDate, still gives 2024-3-5.
  const std::vector<std::string> pieces = splitAtChar(t, '-');
  int32_t y, m, d;
  if (pieces.size() >= 3 && TextToInt32(pieces[0], y) && TextToInt32(pieces[1], m) && TextToInt32(pieces[2], d) &&
      TryEncodeDateTime(y, m, d, 0, 0, 0, 0, ADate))
    return true;
  // Callers get 0 on failure, whatever the attempts above left in ADate.
  ADate = 0;
  return false;
}

// Picks out text that has the shape of a date but cannot be read as one: 2024-2-30 gives true,
// while a readable date and ordinary words give false. The year must have four digits, and the
// other two pieces one to four.
bool TExcelACParser::IsImpossibleDate(std::string_view AText) {
  TDateTime d;
  if (ParseCellDate(AText, d)) return false;
  const std::string t = dashedDate(TrimBlanks(AText));
  const std::vector<std::string> pieces = splitAtChar(t, '-');
  if (pieces.size() != 3 || pieces[0].size() != 4) return false;
  for (const std::string& p : pieces)
    if (p.empty() || p.size() > 4 || !std::all_of(p.begin(), p.end(), isAsciiDigit)) return false;
  return true;
}

bool TExcelACParser::ParseMoney(std::string_view AText, double& AAmount) {
  AAmount = 0;
  std::string number;
  double v = 0;
  // An empty number, which ReadAmountText accepts as 0, is a failure here, so this reader succeeds
  // only when real digits were read.
  if (!readAmountText(AText, number, true) || number.empty() || !TextToFloat(number, v)) return false;
  AAmount = v;
  return true;
}

bool TExcelACParser::ReadAmountText(std::string_view AText, double& AAmount) {
  AAmount = 0;
  std::string number;
  if (!readAmountText(AText, number, true)) return false;
  return number.empty() || TextToFloat(number, AAmount);
}

// Nonblank text that reads as an amount yet yields no number. The blank test keeps empty cells
// from being listed as dashes.
bool TExcelACParser::IsDashAmountText(std::string_view AText) {
  std::string number;
  return !TrimBlanks(AText).empty() && readAmountText(AText, number, true) && number.empty();
}

std::string TExcelACParser::DashCellsNote(const std::vector<std::string>& ACells) {
  constexpr size_t kNamed = 8;
  if (ACells.empty()) return {};
  std::string out = "只有短横的金额格按 0 读：";
  for (size_t i = 0; i < ACells.size() && i < kNamed; ++i) out += (i ? "、" : "") + ACells[i];
  // With ten cells the first eight are named and the text ends in " 等 10 格"; with eight or fewer
  // the list is complete and gets no such ending.
  if (ACells.size() > kNamed) out += " 等 " + std::to_string(ACells.size()) + " 格";
  return out;
}

bool TExcelACParser::ReadAmountCell(int32_t ARow, int32_t ACol, double& AAmount) {
  AAmount = 0;
  // A column the sheet does not have counts as an amount of 0, not as an error.
  if (ACol < 1) return true;
  const std::string t = CellText(ARow, ACol);
  if (ReadAmountText(t, AAmount)) return true;
  // The failure is recorded here, so a caller that ignores the result, as CollectBeginRows does,
  // still leaves a trace of the unreadable cell.
  FBook.AddError(FActiveSheetName, ARow, ACol, ARow, aelError, 21,
                 FormatText("金额无法识别：%s!%s%d 的“%s”不是金额", FActiveSheetName, VEKXlsx::ColIndexToLetters(ACol),
                            ARow, t));
  return false;
}

void TExcelACParser::NoteFullWidthCells(int32_t ARow, std::initializer_list<int32_t> ACols) {
  const VEKXlsx::TVEKXlsxSheet* sheet = activeSheet();
  if (!sheet || ARow < 1) return;
  std::vector<int32_t> seen;
  for (const int32_t c : ACols) {
    // The list may hold 0 for a missing column, or one column under two roles; both are skipped,
    // so a cell is reported once per call.
    if (c < 1 || std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    // Reads the sheet directly, because CellText has already widened the signs and the test would
    // find nothing.
    const std::string raw(TrimBlanks(sheet->GetCellValue(ARow, c)));
    if (raw.find_first_of(";|:") == std::string::npos) continue;
    FBook.AddError(FActiveSheetName, ARow, c, ARow, aelAuto, 48,
                   FormatText("符号改为全角：%s!%s%d 的“%s”存为“%s”", FActiveSheetName, VEKXlsx::ColIndexToLetters(c),
                              ARow, raw, FullWidthSeparators(raw)));
  }
}

bool TExcelACParser::ParseVoucherWordNo(std::string_view AText, std::string& AWord, int32_t& ANumber) {
  AWord.clear();
  ANumber = 0;
  std::string t(TrimBlanks(AText));
  if (t.empty()) return false;
  // 字第 must go before 字, or the 第 would stay and join the word. 记字第12号 becomes 记-12, giving the
  // word 记 and the number 12.
  replaceAllText(t, "字第", "-");
  replaceAllText(t, "字", "-");
  replaceAllText(t, "号", "");
  std::string digits, word;
  size_t pos = 0, start = 0;
  char32_t cp;
  // start keeps the offset before utf8Next moves pos, so the append copies all bytes of the
  // character. Once a digit has been read, later characters no longer join the word.
  while (start = pos, utf8Next(t, pos, cp)) {
    if (cp >= '0' && cp <= '9')
      digits += static_cast<char>(cp);
    else if (cp != '-' && digits.empty())
      word.append(t, start, pos - start);
  }
  std::string w(TrimBlanks(word));
  const size_t chars = utf8Length(w);
  // No word, or one longer than four characters, is replaced by the first of these signs found
  // anywhere in the text; a word of two to four is shortened only when it starts with one, so 付款
  // becomes 付.
  if (w.empty() || chars > 4) {
    for (const char* head : {"现", "转", "收", "付", "记"})
      if (containsText(t, head)) {
        w = head;
        break;
      }
    if (w.empty()) w = "记";
  } else if (chars >= 2) {
    for (const char* head : {"付", "收", "现", "记", "转"})
      if (w.starts_with(head)) {
        w = head;
        break;
      }
  }
  AWord = w.empty() ? "记" : w;
  // Text without digits still succeeds, with the number 0, as does a number that does not fit an
  // int32_t.
  if (!digits.empty()) ANumber = TextToInt32Def(digits, 0);
  return true;
}

void TExcelACParser::SplitAccountText(std::string_view AText, std::string& ACode, std::string& AName,
                                      std::string& ADetail) {
  ACode.clear();
  AName.clear();
  ADetail.clear();
  std::string_view t = TrimBlanks(AText);
  if (t.empty()) return;
  size_t n = 0;
  while (n < t.size() && isAsciiDigit(t[n])) ++n;
  ACode = std::string(t.substr(0, n));
  t = TrimBlanks(t.substr(n));
  std::string_view sep = "_";
  size_t at = t.find(sep);
  if (at == std::string_view::npos) at = t.find(sep = "—");
  if (at == std::string_view::npos) at = t.find(sep = "-");
  // A separator splits the name only after a leading code: 1002银行存款_工行 gives 1002, 银行存款 and 工行,
  // while a text without a code keeps its dash and goes on to the blank split.
  if (at != std::string_view::npos && at > 0 && !ACode.empty()) {
    AName = std::string(TrimBlanks(t.substr(0, at)));
    ADetail = std::string(TrimBlanks(t.substr(at + sep.size())));
    // The first separator met is kept for the book; later ones do not replace it.
    if (FBook.AccountNameSeparator.empty()) FBook.AccountNameSeparator = std::string(sep);
    return;
  }
  sep = " ";
  at = t.find(sep);
  if (at == std::string_view::npos) at = t.find(sep = "　");
  if (at == std::string_view::npos) {
    AName = std::string(t);
    return;
  }
  AName = std::string(TrimBlanks(t.substr(0, at)));
  ADetail = std::string(TrimBlanks(t.substr(at + sep.size())));
}

bool TExcelACParser::ParseCardHeadText(std::string_view AText, std::string& AUnit, std::string& ANumberText,
                                       TDateTime& ADate) {
  // Unit, number and date are looked for independently, so one can stay empty while the others are
  // filled. The result says only that the text was not blank. 单位名称：甲公司 记字第3号 gives 甲公司 and 记字第3号.
  AUnit.clear();
  ANumberText.clear();
  ADate = 0;
  const std::string_view t = TrimBlanks(AText);
  if (const size_t u = t.find("单位"); u != std::string_view::npos) {
    std::string_view s = TrimBlanks(t.substr(u + std::string_view("单位").size()));
    // "单位名称：" is one label: its second half is no part of the name.
    if (s.starts_with("名称")) s = TrimBlanks(s.substr(std::string_view("名称").size()));
    if (s.starts_with("：")) s = TrimBlanks(s.substr(std::string_view("：").size()));
    else if (s.starts_with(":")) s = TrimBlanks(s.substr(1));
    const size_t cut = voucherWordCut(s);
    AUnit = std::string(TrimBlanks(cut == std::string_view::npos || cut == 0 ? s : s.substr(0, cut)));
  }
  if (const size_t k = voucherWordCut(t); k != std::string_view::npos) {
    const std::string_view s = t.substr(k);
    const size_t no = s.find("号");
    ANumberText = no != std::string_view::npos ? std::string(TrimBlanks(s.substr(0, no + std::string_view("号").size())))
                                               : std::string(TrimBlanks(utf8Copy(s, 0, 20)));
  }
  // The result of ParseCellDate can be ignored, because it leaves ADate at 0 when it fails.
  if (const std::string s = CardHeadDateText(t); !s.empty()) ParseCellDate(s, ADate);
  return !t.empty();
}

std::string TExcelACParser::CardHeadDateText(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  size_t y = t.find("年");
  if (y == std::string_view::npos || charsBefore(t, y) < 4) return {};
  while (y > 0 && isAsciiDigit(t[y - 1])) --y;
  std::string_view s = t.substr(y);
  // The search starts at the year, so the 日 of a label such as 日期 in front of it does not end the
  // date early. Without 日 the rest of the text is returned.
  if (const size_t d = s.find("日"); d != std::string_view::npos) s = s.substr(0, d + std::string_view("日").size());
  return std::string(s);
}

// ---- code format ----

std::string TExcelACParser::AccountCodeFormat() const {
  return FBook.AccountCodePattern.empty() ? std::string("42") : FBook.AccountCodePattern;
}

void TExcelACParser::SetAccountCodeFormat(const std::string& APattern) {
  std::string p(TrimBlanks(APattern));
  if (p.empty()) p = "42";
  // The whole pattern is checked before it is stored, so a refused one leaves the book's format as
  // it was. The digit 0 is refused as well.
  for (char c : p)
    if (c < '1' || c > '9')
      throw std::runtime_error(FormatText("科目编码格式无效：%s （仅允许 1..9 数字）", APattern));
  FBook.AccountCodePattern = p;
}
