// Recognising a sheet: its heading row and column roles, the company name above it, a card
// title, and whether it holds card vouchers, list vouchers, other list data or opening
// balances; then handing it to its reader. Also the sheet choice texts.
#include <algorithm>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"
#include "runtime/utf.h"

namespace {

// Headings are looked for only within these limits; a column further right than 40 gets no role
// even when its heading would be known.
constexpr int32_t kHeaderRowsSeen = 80, kHeaderColsSeen = 40;
constexpr int32_t kUnitRowsSeen = 30, kUnitColsSeen = 20;
constexpr int32_t kCardTitleRowsSeen = 200, kCardHeadingRowsBelow = 5, kCardHeadingColsSeen = 20;

// Limits on names are in characters, not bytes: "公司" is 2 characters but 6 bytes in UTF-8.
int32_t charCount(std::string_view AText) { return static_cast<int32_t>(utf8Length(AText)); }

// "2023年第1期" or "2023年第1期至第3期": a period caption, not a name.
bool isPeriodCaption(std::string_view ALower) {
  return containsText(ALower, "年第") && (containsText(ALower, "期") || containsText(ALower, "至"));
}

void sheetLayoutLogParse(const std::string& ALine) { WriteLog(ALine, kExcelACLog, kImportLogLevel); }

}  // namespace

// ---- layout ----

void TExcelACParser::DetectLayout() {
  // The order matters. Init clears the roles of the previous sheet, the heading row and card title
  // are found next, and DecideSheetKind comes last because its scores read what the others filled
  // in.
  FLayout.Init();
  FCardSigns.Clear();
  DetectHeaderRow();
  DetectCardTitle();
  if (FLayout.CardTitleHit.Row > 0 && FLayout.ColDate == 0 && FLayout.ColVoucherNo == 0 && FLayout.HeaderRow == 0) {
    // A card without a list heading: its entry heading sits a few rows below the title.
    const int32_t last = std::min(FLayout.CardTitleHit.Row + kCardHeadingRowsBelow, SheetMaxRow());
    for (int32_t r = FLayout.CardTitleHit.Row; r <= last; ++r) {
      // Starts at the title row itself and takes the first row that passes, so the roles come from
      // one row only.
      if (!IsEntryHeaderRow(r)) continue;
      FLayout.HeaderRow = r;
      FLayout.MaxCol = std::min(SheetMaxCol(r), kCardHeadingColsSeen);
      for (int32_t c = 1; c <= FLayout.MaxCol; ++c) FLayout.SetRoleCol(HeaderRoleOf(CellText(r, c)), c);
      if (FLayout.ColDebit > 0 && FLayout.ColCredit > 0) FLayout.MoneyLayout = amlDebitCredit;
      break;
    }
  }
  DecideSheetKind();
}

// Picks the row with the most recognised headings. Only a higher count replaces the best, so the
// topmost row wins a tie: counts of 1, 6 and 6 in rows 2, 4 and 9 choose row 4. Fewer than two
// headings leave the sheet without a heading row, as one matching word may be ordinary text.
void TExcelACParser::DetectHeaderRow() {
  const int32_t lastRow = std::min(SheetMaxRow(), kHeaderRowsSeen);
  int32_t best = 0, bestRow = 0;
  for (int32_t r = 1; r <= lastRow; ++r) {
    const int32_t lastCol = std::min(SheetMaxCol(r), kHeaderColsSeen);
    int32_t count = 0;
    for (int32_t c = 1; c <= lastCol; ++c) {
      const std::string t = CellText(r, c);
      if (!t.empty() && HeaderRoleOf(t) != acrNone) ++count;
    }
    if (count > best) best = count, bestRow = r;
  }
  if (bestRow == 0 || best < 2) return;
  FLayout.HeaderRow = FLayout.TitleRow = bestRow;
  FLayout.MaxCol = std::min(SheetMaxCol(bestRow), kHeaderColsSeen);
  for (int32_t c = 1; c <= FLayout.MaxCol; ++c) FLayout.SetRoleCol(HeaderRoleOf(CellText(bestRow, c)), c);
  FLayout.ListDataStartRow = bestRow + 1;
  // Separate debit and credit columns take precedence; an amount column counts only together with
  // a direction column.
  if (FLayout.ColDebit > 0 && FLayout.ColCredit > 0)
    FLayout.MoneyLayout = amlDebitCredit;
  else if (FLayout.ColAmount > 0 && FLayout.ColDir > 0)
    FLayout.MoneyLayout = amlAmountDirection;
  else
    FLayout.MoneyLayout = amlNone;
  // Called only once a heading row is known, since the search for the name stops at that row.
  DetectUnitName();
}

void TExcelACParser::DetectUnitName() {
  // The first name found stays for the whole book; later sheets do not replace it.
  if (!FBook.UnitName.empty()) return;
  const int32_t lastRow = std::min(FLayout.HeaderRow, kUnitRowsSeen);
  int32_t best = 0;
  std::string found;
  for (int32_t r = 1; r <= lastRow; ++r) {
    const int32_t lastCol = std::min(SheetMaxCol(r), kUnitColsSeen);
    for (int32_t c = 1; c <= lastCol; ++c) {
      const std::string t = CellText(r, c);
      if (t.empty()) continue;
      std::string name;
      const int32_t score = ScoreUnitNameCell(t, r, c, name);
      if (score > best && !name.empty()) best = score, found = std::move(name);
    }
  }
  if (!found.empty()) FBook.UnitName = found;
}

// Returns 0 with an empty AName for a cell that is no company name, otherwise a score to compare
// cells by. "某某贸易有限公司" in row 1, column 1, if no heading role matches it, scores 20 + 30 for 有限公司
// + 16 for 公司 + 8 for its length + 2 for the row + 8 for the column = 84.
int32_t TExcelACParser::ScoreUnitNameCell(std::string_view AText, int32_t ARow, int32_t ACol, std::string& AName) {
  AName.clear();
  const std::string t(TrimBlanks(AText));
  const std::string lower = asciiLowerCase(t);
  if (charCount(t) < 4 || containsAnyText(lower, {"凭证列表", "记账凭证", "计量单位", "往来单位"})) return 0;
  if (isPeriodCaption(lower)) return 0;
  // The labels name the company; "编制单位" would otherwise read as the maker heading ("制单").
  std::string unlabelled = t;
  for (const char* label : {"单位名称", "编制单位", "核算单位"}) replaceAllText(unlabelled, label, "");
  if (HeaderRoleOf(unlabelled) != acrNone) return 0;
  std::string n = t;
  // The cell may hold more than the name. If ParseCardHeadText leaves no name in n, StripUnitLabel
  // takes it from the whole text.
  if (containsText(t, "单位")) {
    std::string numberText;
    TDateTime date;
    ParseCardHeadText(t, n, numberText, date);
    if (TrimBlanks(n).empty()) n = StripUnitLabel(t);
  }
  n = std::string(TrimBlanks(n));
  const std::string nLower = asciiLowerCase(n);
  const int32_t nChars = charCount(n);
  if (nChars < 4 || n == "单位" || n == "单位名称" || n == "公司") return 0;
  if (HeaderRoleOf(n) != acrNone || isPeriodCaption(nLower)) return 0;
  if (!containsAnyText(nLower, {"公司", "单位", "集团", "中心", "事务所", "厂"})) return 0;
  int32_t score = 20;
  if (containsAnyText(lower, {"单位名称", "编制单位", "核算单位"}))
    score += 40;
  else if (containsText(lower, "单位") && (containsText(lower, "：") || containsText(lower, ":")))
    score += 35;
  if (containsText(nLower, "有限公司")) score += 30;
  // "分公司" contains "公司", so it is tested first and only one of the two bonuses is given.
  if (containsText(nLower, "分公司"))
    score += 20;
  else if (containsText(nLower, "公司"))
    score += 16;
  if (containsAnyText(nLower, {"集团", "事务所", "中心"})) score += 12;
  if (nChars >= 8) score += std::min(nChars, 40);
  // Lower rows score more, so of two equal names the one nearer the heading wins.
  score += 2 * ARow;
  if (ACol == 1) score += 8;
  if (ACol == 2) score += 3;
  AName = std::move(n);
  return score;
}

// "编制单位：某某公司 记字第5号" becomes "某某公司": label, colon and voucher number go. The bare "单位" must stay
// last among the labels, or it would match inside "单位名称" and leave "名称" in the name. Text without
// a label comes back trimmed.
std::string TExcelACParser::StripUnitLabel(std::string_view AText) {
  const std::string_view t = TrimBlanks(AText);
  if (t.empty()) return {};
  for (std::string_view label : {"单位名称", "编制单位", "核算单位", "单位"}) {
    const size_t at = t.find(label);
    if (at == std::string_view::npos) continue;
    std::string_view rest = TrimBlanks(t.substr(at + label.size()));
    for (std::string_view lead : {" ", "：", ":", "　"})
      if (rest.substr(0, lead.size()) == lead) {
        rest = TrimBlanks(rest.substr(lead.size()));
        break;
      }
    size_t cut = rest.find("记字");
    if (cut == std::string_view::npos) cut = rest.find("字第");
    if (cut != std::string_view::npos && cut > 0) rest = rest.substr(0, cut);
    return std::string(TrimBlanks(rest));
  }
  return std::string(t);
}

void TExcelACParser::DetectCardTitle() {
  const int32_t last = std::min(SheetMaxRow(), kCardTitleRowsSeen);
  for (int32_t r = 1; r <= last; ++r) {
    // A title merged over B1:E1 stands in column 2; the card reader looks there then.
    int32_t c = 1;
    std::string t = CellText(r, 1);
    // The assignment inside the call records column 2, so CardTitleHit keeps the column the title
    // was really found in.
    if (t.empty()) t = CellText(r, c = 2);
    if (!IsCardTitleText(t)) continue;
    FLayout.CardTitleHit = {r, c, t};
    return;
  }
}

// At most 14. Date, account and money columns alone give 9, enough for the limit of 8 in
// DecideSheetKind.
int32_t TExcelACParser::ListLayoutScore() const {
  const TExcelACLayout& l = FLayout;
  if (l.HeaderRow <= 0) return 0;
  int32_t s = 0;
  if (l.ColDate > 0) s += 3;
  if (l.ColVoucherNo > 0) s += 3;
  if (l.ColMemo > 0) s += 2;
  if (l.ColAccount > 0 || l.ColAccountName > 0) s += 3;
  if (l.MoneyLayout != amlNone) s += 3;
  return s;
}

// A title with no columns scores 4 + 3 = 7, enough for a card. Date and number columns together
// mark a list and take 4 off, so the score can be negative.
int32_t TExcelACParser::CardLayoutScore() const {
  const TExcelACLayout& l = FLayout;
  const bool title = l.CardTitleHit.Row > 0;
  int32_t s = 0;
  if (title) s += 4;
  if (l.ColMemo > 0) s += 1;
  if (l.ColAccountName > 0 || l.ColAccount > 0) s += 2;
  if (l.MoneyLayout == amlDebitCredit) s += 2;
  if (title && l.ColDate == 0 && l.ColVoucherNo == 0) s += 3;
  if (l.ColDate > 0 && l.ColVoucherNo > 0) s -= 4;
  return s;
}

// Only 3 passes in DecideSheetKind, so a heading row less than three columns wide is not taken for
// business data.
int32_t TExcelACParser::BusinessLayoutScore() const {
  if (FLayout.HeaderRow <= 0) return 0;
  return FLayout.MaxCol < 3 ? 2 : 3;
}

void TExcelACParser::DecideSheetKind() {
  DetectBeginColumns();
  // A complete voucher layout is ruled out first, so a voucher sheet that also has balance columns
  // is still read as vouchers.
  if (!IsCompleteVoucherLayout() && LooksLikeBeginSheet()) {
    FLayout.Kind = FBook.SheetKind = askBeginSheet;
    sheetLayoutLogParse(FormatText("[ExcelAC.Begin] sheet=%s kind=askBeginSheet acc=%d/%d beginDC=%d/%d endDC=%d/%d",
                        FActiveSheetName, FLayout.ColAccount, FLayout.ColAccountName, FLayout.ColBeginDebit,
                        FLayout.ColBeginCredit, FLayout.ColEndDebit, FLayout.ColEndCredit));
    return;
  }
  const int32_t L = ListLayoutScore(), C = CardLayoutScore(), B = BusinessLayoutScore();
  // Strong matches come first, weak ones last. Date and memo alone give L = 5: with three or more
  // columns the sheet becomes business data, and only a narrower one reaches the L >= 5 case.
  if (C >= 6 && C >= L)
    FLayout.Kind = askCardVoucher;
  else if (L >= 8)
    FLayout.Kind = askListVoucher;
  else if (B >= 3 && FLayout.HeaderRow > 0)
    FLayout.Kind = askListBusiness;
  else if (C >= 4)
    FLayout.Kind = askCardVoucher;
  else if (L >= 5)
    FLayout.Kind = askListVoucher;
  else
    FLayout.Kind = askUnknown;
  // Each sheet overwrites this, so ResultSummary names the format of the sheet decided last.
  FBook.SheetKind = FLayout.Kind;
}

// ---- dispatch ----

void TExcelACParser::ParseActiveSheet() {
  ReportProgress("layout", 0, 1, "正在识别表版式", true);
  DetectLayout();
  ReportProgress("layout", 1, 1, "版式已识别，开始扫行", true);
  // Runs before the switch, which reads the kind afterwards, so a kind changed by this call would
  // take effect.
  if (FLayout.Kind == askListVoucher) PrepareListSheet();
  switch (FLayout.Kind) {
    case askUnknown:
      if (SheetMaxRow() >= 1)
        FBook.AddError(FActiveSheetName, 0, 0, 0, aelError, 5, "无法判断工作表数据类型（非卡片/列表凭证/列表业务）");
      else
        FBook.AddError(FActiveSheetName, 0, 0, 0, aelHint, 5, "工作表无有效凭证版式或为空表，已跳过");
      break;
    case askCardVoucher: ParseCardSheet(); break;
    case askListVoucher: ParseListSheet(); break;
    case askListBusiness:
      FBook.AddError(FActiveSheetName, FLayout.HeaderRow, 0, FLayout.HeaderRow, aelHint, 4,
                     "识别为列表式业务数据（有表头但非电子凭证），本版不解析分录");
      break;
    case askBeginSheet:
      sheetLayoutLogParse(FormatText("[ExcelAC.Begin] parse skip voucher sheet=%s (apply later)", FActiveSheetName));
      break;
  }
}

// ---- sheet choice ----

std::vector<std::string> TExcelACParser::SplitSheetNames(std::string_view AText) {
  std::vector<std::string> out;
  // Blank pieces are dropped, while order and repeats are kept. An empty result makes Parse turn
  // to the sheet indexes.
  for (const std::string& piece : splitAtChar(TrimBlanks(AText), '|')) {
    const std::string_view name = TrimBlanks(piece);
    if (!name.empty()) out.emplace_back(name);
  }
  return out;
}

// "0, 2,x" gives 0 and 2 and reports x. Indexes count from 0, and Parse checks their range. It
// tests the text, not this list, so a text of only bad pieces selects no sheet rather than all.
std::vector<int32_t> TExcelACParser::SplitSheetIndexes(std::string_view AText) {
  std::vector<int32_t> out;
  for (const std::string& piece : splitAtChar(TrimBlanks(AText), ',')) {
    const std::string text(TrimBlanks(piece));
    if (text.empty()) continue;
    int32_t index;
    if (TextToInt32(text, index))
      out.push_back(index);
    else
      FBook.AddError(text, 0, 0, 0, aelError, 3, "工作表下标无效: " + text);
  }
  return out;
}

// Blanks around both names and the case of ASCII letters are ignored. The first match wins; -1
// means none.
int32_t TExcelACParser::FindSheetIndexByName(std::string_view AName) {
  const std::string_view name = TrimBlanks(AName);
  if (name.empty()) return -1;
  for (int32_t i = 0; i < FXlsx.SheetCount(); ++i)
    if (asciiSameText(TrimBlanks(FXlsx.GetSheetName(i)), name)) return i;
  return -1;
}
