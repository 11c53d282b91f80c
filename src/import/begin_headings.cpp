// Headings of opening-balance sheets: the role of each heading and the opening, year-start
// and closing money columns that make a sheet an opening-balance sheet.
#include <algorithm>

#include "import/excel_ac_parser.h"
#include "runtime/strings.h"
#include "xlsx/sheet.h"

namespace {

// The keywords as normalised headings, made once.
struct TBeginWords {
  std::string movement1, movement2, movement3;
  std::string name1, name2, name3, name4, subject, nameOnly;
  std::string code1, codeOnly, code2;
  std::string opening, yearStart, closing, direction, debit, debitChar, credit, balance;
  TBeginWords() {
    const auto n = [](const char* w) { return TExcelACParser::NormHeaderText(w); };
    movement1 = n("本期"), movement2 = n("发生"), movement3 = n("本年累计");
    name1 = n("科目名称"), name2 = n("会计科目"), name3 = n("科目全称"), name4 = n("科目名");
    subject = n("科目"), nameOnly = n("名称");
    code1 = n("科目编码"), codeOnly = n("编码"), code2 = n("科目代码");
    opening = n("期初"), yearStart = n("年初"), closing = n("期末"), direction = n("方向");
    debit = n("借方"), debitChar = n("借"), credit = n("贷方"), balance = n("余额");
  }
};

const TBeginWords& words() {
  static const TBeginWords w;
  return w;
}

bool has(const std::string& h, const std::string& w) { return containsText(h, w); }

bool debitTest(const std::string& h) {
  const TBeginWords& w = words();
  return has(h, w.debit) || (has(h, w.debitChar) && !has(h, w.credit));
}

bool groupWord(const std::string& h) {
  const TBeginWords& w = words();
  return has(h, w.opening) || has(h, w.yearStart) || has(h, w.closing) || has(h, w.movement1) || has(h, w.movement2) ||
         has(h, w.movement3);
}

// A side of a money group: 借方, 贷方, 方向 or 余额 without a group word of its own.
bool sideHeading(const std::string& h) {
  const TBeginWords& w = words();
  return !h.empty() && !groupWord(h) &&
         (has(h, w.debit) || has(h, w.credit) || has(h, w.direction) || has(h, w.balance) || has(h, w.debitChar));
}

// A money group written once over its sides: 期初余额, 年初数, 本期发生额, 余额.
bool moneyGroup(const std::string& h) {
  const TBeginWords& w = words();
  if (!groupWord(h) && !has(h, w.balance)) return false;
  return !has(h, w.debit) && !has(h, w.credit) && !has(h, w.direction) && !has(h, w.debitChar);
}

}  // namespace

int32_t TExcelACParser::ClassifyBeginHeader(std::string_view AText) {
  const std::string h = NormHeaderText(AText);
  if (h.empty()) return 0;
  const TBeginWords& w = words();
  // Movement columns are never opening columns.
  if (has(h, w.movement1) || has(h, w.movement2) || has(h, w.movement3)) return 0;
  if (has(h, w.name1) || has(h, w.name2) || has(h, w.name3) || has(h, w.name4) || h == w.subject || h == w.nameOnly)
    return 1;
  if (has(h, w.code1) || h == w.codeOnly || has(h, w.code2)) return 2;
  if (has(h, w.opening) || has(h, w.yearStart)) {
    const bool year = has(h, w.yearStart);
    if (has(h, w.direction)) return 6;
    if (debitTest(h)) return year ? 11 : 3;
    if (has(h, w.credit)) return year ? 12 : 4;
    if (has(h, w.balance)) return year ? 13 : 5;
  }
  if (has(h, w.closing)) {
    if (has(h, w.direction)) return 10;
    if (debitTest(h)) return 7;
    if (has(h, w.credit)) return 8;
    if (has(h, w.balance)) return 9;
  }
  if (has(h, w.balance) && !has(h, w.opening) && !has(h, w.closing) && !has(h, w.yearStart)) {
    if (has(h, w.direction)) return 17;
    if (debitTest(h)) return 14;
    if (has(h, w.credit)) return 15;
    return 16;
  }
  return 0;
}

std::string TExcelACParser::BeginHeadingText(int32_t ARow, int32_t ACol) const {
  std::string t = CellText(ARow, ACol);
  if (!t.empty() || ARow < 1 || ACol < 1) return t;
  const VEKXlsx::TVEKXlsxSheet* sheet = activeSheet();
  TIntegerArea m;
  if (sheet && const_cast<VEKXlsx::TVEKXlsxSheet*>(sheet)->FindMergeAt(ARow, ACol, m) && (m.top != ARow || m.left != ACol))
    t = CellText(m.top, m.left);
  return t;
}

void TExcelACParser::BeginHeadingPair(int32_t ARow, int32_t ACol, bool ATwoRow, std::string& AUpper,
                                      std::string& ALower) const {
  ALower = BeginHeadingText(ARow, ACol);
  AUpper = ARow > 1 ? BeginHeadingText(ARow - 1, ACol) : std::string();
  if (!ATwoRow || ARow <= 1) return;
  if (ALower.empty()) {
    const int32_t role = ClassifyBeginHeader(AUpper);
    if (role == 1 || role == 2) ALower = AUpper;
    return;
  }
  if (!AUpper.empty() || !sideHeading(NormHeaderText(ALower))) return;
  for (int32_t k = ACol - 1; k >= 1; --k) {
    // A group covers the sides next to it: a column without a lower heading ends it, and a
    // merged area states its own extent.
    if (BeginHeadingText(ARow, k).empty()) return;
    const std::string above = CellText(ARow - 1, k);
    if (above.empty()) {
      if (!BeginHeadingText(ARow - 1, k).empty()) return;
      continue;
    }
    // The group stands over a side of its own, so a title further left is no group.
    if (moneyGroup(NormHeaderText(above)) && sideHeading(NormHeaderText(BeginHeadingText(ARow, k)))) AUpper = above;
    return;
  }
}

bool TExcelACParser::IsTwoRowBeginHeading(int32_t ARow) const {
  if (ARow <= 1) return false;
  const int32_t last = std::min(std::max(SheetMaxCol(ARow), SheetMaxCol(ARow - 1)), 40);
  std::string u, t;
  for (int32_t c = 1; c <= last; ++c) {
    BeginHeadingPair(ARow, c, true, u, t);
    if (sideHeading(NormHeaderText(t)) && moneyGroup(NormHeaderText(u))) return true;
  }
  return false;
}

void TExcelACParser::DetectBeginColumns() {
  int32_t r = FLayout.HeaderRow;
  if (r <= 0) return;
  if (!IsCompleteVoucherLayout() && r < SheetMaxRow()) {
    // 科目编码 and 科目名称 may make the upper row of a two-row heading the heading row; the
    // sides below it belong to the heading, and the data starts under them.
    const int32_t below = r + 1, width = std::min(SheetMaxCol(below), 40);
    bool sidesOnly = width > 0;
    for (int32_t c = 1; c <= width && sidesOnly; ++c) {
      const std::string t = CellText(below, c);
      sidesOnly = t.empty() || sideHeading(NormHeaderText(t));
    }
    if (sidesOnly && IsTwoRowBeginHeading(below)) {
      FLayout.HeaderRow = r = below;
      FLayout.ListDataStartRow = below + 1;
    }
  }
  const bool twoRow = IsTwoRowBeginHeading(r);
  // A side may stand right of the last upper cell, and a group right of the last side.
  if (twoRow) FLayout.MaxCol = std::min(std::max({FLayout.MaxCol, SheetMaxCol(r), SheetMaxCol(r - 1)}), 40);
  const int32_t last = std::min(FLayout.MaxCol > 0 ? FLayout.MaxCol : SheetMaxCol(r), 40);
  const TBeginWords& w = words();
  for (int32_t c = 1; c <= last; ++c) {
    std::string t, u;
    BeginHeadingPair(r, c, twoRow, u, t);
    std::string joined = t;
    if (!u.empty() && u != t && ClassifyBeginHeader(t) == 0) {
      // A two-row heading: "期初余额" above "借方".
      const std::string h = NormHeaderText(t);
      if (has(h, w.debit) || has(h, w.credit) || has(h, w.direction) || has(h, w.balance) || has(h, w.debitChar))
        joined = u + t;
    }
    int32_t role = ClassifyBeginHeader(joined);
    if (role == 0) role = ClassifyBeginHeader(t);
    int32_t* column = nullptr;
    switch (role) {
      case 1: column = &FLayout.ColAccountName; break;
      case 2: column = &FLayout.ColSheetCode; break;
      case 3: column = &FLayout.ColBeginDebit; break;
      case 4: column = &FLayout.ColBeginCredit; break;
      case 5: column = &FLayout.ColBeginBal; break;
      case 6: column = &FLayout.ColBeginDir; break;
      case 7: column = &FLayout.ColEndDebit; break;
      case 8: column = &FLayout.ColEndCredit; break;
      case 9: column = &FLayout.ColEndBal; break;
      case 10: column = &FLayout.ColEndDir; break;
      case 11: column = &FLayout.ColYearDebit; break;
      case 12: column = &FLayout.ColYearCredit; break;
      case 13: column = &FLayout.ColYearBal; break;
      default: break;
    }
    // "科目" is the voucher heading's account column, whose cells hold code and names
    // together; read as a name column too, a cell holding only a code would name its account.
    if (role == 1 && c == FLayout.ColAccount) column = nullptr;
    if (column && *column == 0) *column = c;
  }
  if (FLayout.ColAccount == 0 && FLayout.ColAccountName > 0) FLayout.ColAccount = FLayout.ColAccountName;
}

bool TExcelACParser::IsCompleteVoucherLayout() const {
  const TExcelACLayout& l = FLayout;
  return l.ColDate > 0 && l.ColVoucherNo > 0 && l.ColMemo > 0 && (l.ColAccount > 0 || l.ColAccountName > 0) &&
         (l.ColDebit > 0 || l.ColCredit > 0 || l.ColAmount > 0);
}

bool TExcelACParser::LooksLikeBeginSheet() const {
  const TExcelACLayout& l = FLayout;
  if (l.ColAccount <= 0 && l.ColAccountName <= 0 && l.ColSheetCode <= 0) return false;
  if (l.ColBeginDebit > 0 || l.ColBeginCredit > 0 || l.ColBeginBal > 0 || l.ColYearDebit > 0 || l.ColYearCredit > 0 ||
      l.ColYearBal > 0)
    return true;
  if (l.ColEndDebit > 0 || l.ColEndCredit > 0 || l.ColEndBal > 0) return true;
  if (l.HeaderRow <= 0) return false;
  const int32_t last = std::min(l.MaxCol > 0 ? l.MaxCol : SheetMaxCol(l.HeaderRow), 40);
  for (int32_t c = 1; c <= last; ++c) {
    const int32_t role = ClassifyBeginHeader(CellText(l.HeaderRow, c));
    if (role >= 14 && role <= 17) return true;
  }
  return false;
}
