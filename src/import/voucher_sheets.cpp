// Reading vouchers from the two voucher sheet layouts: printed cards one below the other
// (title, header line, entry heading, lines, total, signers) and lists with one entry line
// per row whose lines share a date and a voucher number.
#include <algorithm>
#include <cmath>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/app_flags.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

// Amounts up to half a cent either side of zero count as no amount, and lines without an amount
// are not stored.
constexpr double kZeroAmount = 0.005;
// Search limits for cards: rows below the title in which the entry heading must appear, columns
// read from that heading, and columns read from a signer row.
constexpr int32_t kEntryHeadingRowsBelow = 4, kEntryHeadingCols = 12, kSignerCols = 10;

bool isZero(double AValue) { return std::fabs(AValue) <= kZeroAmount; }

std::string orQuestion(const std::string& AText) { return AText.empty() ? "?" : AText; }

// The first run of digits in a text; false when there is none.
bool firstDigitRun(std::string_view AText, int32_t& ANumber) {
  // "附件 12 张" gives 12. ANumber is left untouched when there is no digit.
  const size_t from = AText.find_first_of("0123456789");
  if (from == std::string_view::npos) return false;
  size_t to = from;
  while (to < AText.size() && AText[to] >= '0' && AText[to] <= '9') ++to;
  int64_t v;
  if (!TextToInt64(AText.substr(from, to - from), v)) v = INT32_MAX;  // a run too long to hold
  // Capped before narrowing, so a run of twelve digits gives INT32_MAX instead of a wrapped value.
  ANumber = int32_t(std::min<int64_t>(v, INT32_MAX));
  return true;
}

void logCard(const std::string& ALine) { WriteLog(ALine, kExcelACLog, kImportLogLevel); }

}  // namespace

// ---- entry headings of cards ----

std::string TExcelACParser::ColRoleTag(TExcelACColRole ARole) {
  // These tags appear in the message that lists how a card's columns differ from those of the
  // first card.
  switch (ARole) {
    case acrMemo: return "Memo";
    case acrAccount: return "Account";
    case acrAccountName: return "AccountName";
    case acrDetail: return "Detail";
    case acrDebit: return "Debit";
    case acrCredit: return "Credit";
    case acrAmount: return "Amount";
    case acrDirection: return "Direction";
    case acrAttach: return "Attach";
    default: return "Col";
  }
}

// Builds a layout from one heading row alone, starting from a reset one, so nothing carries over
// from another card.
void TExcelACParser::ReadEntryHeaderLayout(int32_t ARow, TExcelACLayout& ALayout) const {
  ALayout.Init();
  ALayout.HeaderRow = ARow;
  ALayout.MaxCol = std::min(SheetMaxCol(ARow), kEntryHeadingCols);
  for (int32_t c = 1; c <= ALayout.MaxCol; ++c) ALayout.SetRoleCol(HeaderRoleOf(CellText(ARow, c)), c);
  // Separate debit and credit columns take precedence when an amount and a direction column are
  // present as well.
  if (ALayout.ColDebit > 0 && ALayout.ColCredit > 0)
    ALayout.MoneyLayout = amlDebitCredit;
  else if (ALayout.ColAmount > 0 && ALayout.ColDir > 0)
    ALayout.MoneyLayout = amlAmountDirection;
  else
    ALayout.MoneyLayout = amlNone;
}

// Compares column positions for the roles listed and the money layout, and returns true when
// nothing differs. The heading row and the attachment column are left out, as they do not affect
// how entry lines are read. A debit column moved from 4 to 5 gives "Debit(基准列4/本凭证列5)".
bool TExcelACParser::CompareEntryLayouts(const TExcelACLayout& ABase, const TExcelACLayout& ACard, std::string& ADiff) {
  ADiff.clear();
  for (TExcelACColRole role :
       {acrMemo, acrAccount, acrAccountName, acrDetail, acrDebit, acrCredit, acrAmount, acrDirection}) {
    const int32_t b = ABase.RoleCol(role), c = ACard.RoleCol(role);
    if (b == c) continue;
    if (!ADiff.empty()) ADiff += "; ";
    ADiff += FormatText("%s(基准列%d/本凭证列%d)", ColRoleTag(role), b, c);
  }
  if (ABase.MoneyLayout != ACard.MoneyLayout) {
    if (!ADiff.empty()) ADiff += "; ";
    ADiff += FormatText("MoneyLayout(基准%d/本凭证%d)", int32_t(ABase.MoneyLayout), int32_t(ACard.MoneyLayout));
  }
  return ADiff.empty();
}

// ---- card sheets ----

void TExcelACParser::readCardEntry(int32_t ARow, const TExcelACLayout& ALayout, int32_t AVoucherIndex,
                                   TExcelACVoucher& AVoucher) {
  // The line ends in one of three ways: refused for an unreadable amount, dropped for a zero
  // amount, or stored. AVoucher is the caller's working copy, so each change to it is also written
  // to the stored voucher.
  TExcelACEntry e;
  e.Memo = CellText(ARow, ALayout.ColMemo >= 1 ? ALayout.ColMemo : 1);
  std::string code, name, detail;
  if (ALayout.ColAccount > 0) SplitAccountText(CellText(ARow, ALayout.ColAccount), code, name, detail);
  // A separate name or detail column replaces what was split from the account text, even when its
  // cell is empty.
  if (ALayout.ColAccountName > 0) name = CellText(ARow, ALayout.ColAccountName);
  if (ALayout.ColDetail > 0) detail = CellText(ARow, ALayout.ColDetail);
  const bool traced = containsText(name, "其他应") || !detail.empty();
  if (traced)
    logCard(FormatText("[ExcelAC.Card] row=%d sheet=%s cols Acc=%d Name=%d Detail=%d | code=[%s] name=[%s] detail=[%s]",
                       ARow, FActiveSheetName, ALayout.ColAccount, ALayout.ColAccountName, ALayout.ColDetail, code, name,
                       detail));
  e.AccountCode = code;
  e.AccountName = name;
  e.DetailName = detail;
  // Cards read debit and credit columns only: an amount-and-direction card reads as zero.
  const bool debitRead = ReadAmountCell(ARow, ALayout.ColDebit, e.Debit);
  // Debit was read beforehand and the credit call stands first in the condition, so both cells are
  // read even if one of them is refused.
  if (!(ReadAmountCell(ARow, ALayout.ColCredit, e.Credit) && debitRead)) {
    // The flag tells FinishVoucher that the sums lack a line, which keeps it from also reporting
    // an imbalance.
    AVoucher.AmountRefused = true;
    FBook.Vouchers.SetItem(AVoucherIndex, AVoucher);
    return;
  }
  if (isZero(e.Debit) && isZero(e.Credit)) {
    // A zero line is reported only if it has a memo or an account name; otherwise it is dropped
    // silently.
    if (!e.Memo.empty() || !name.empty())
      FBook.AddError(FActiveSheetName, ARow, std::max(ALayout.ColDebit, ALayout.ColCredit), ARow, aelAuto, 42,
                     FormatText("第%d行分录金额为0，已忽略不计入凭证", ARow));
    return;
  }
  NoteFullWidthCells(ARow, {ALayout.ColMemo >= 1 ? ALayout.ColMemo : 1, ALayout.ColAccount, ALayout.ColAccountName,
                            ALayout.ColDetail});
  int32_t id, i;
  TExcelACAccount a;
  if (Match(code, name, detail, ARow, id)) {
    e.AccountId = id;
    // On a match the code comes from the account, while the name written in the sheet is kept
    // unless it is empty. An unmatched line is still stored, with the sheet's own texts.
    if (FindAccountIndexById(id, i) && FBook.Accounts.TryGetItem(i, a)) {
      e.AccountCode = a.Code;
      if (e.AccountName.empty()) e.AccountName = a.Name;
      if (traced)
        logCard(FormatText("[ExcelAC.Card] row=%d RESOLVED id=%d code=%s excelName=[%s] excelDetail=[%s] leafName=[%s]",
                           ARow, id, e.AccountCode, name, detail, a.Name));
    }
  }
  // The id is taken only now, so refused and dropped lines use none up.
  e.Id = FBook.NextEntryId++;
  e.VoucherId = AVoucher.Id;
  e.VoucherIndex = AVoucherIndex;
  e.SrcRow = ARow;
  FBook.Entries.Add(e);
  // Must rise together with each added entry, because FinishVoucher uses this count to find the
  // voucher's entries.
  ++AVoucher.EntryCount;
  AVoucher.RowEnd = ARow;
  FBook.Vouchers.SetItem(AVoucherIndex, AVoucher);
}

// Walks the rows as a small state machine. cur is the index of the open voucher or -1, skip passes
// over a rejected card until the next title, and inEntries is true between the heading and the
// total row. v is the working copy of the open voucher.
void TExcelACParser::ParseCardSheet() {
  const int32_t m = SheetMaxRow();
  // Titles (and the header line under each) are read in the column where detection found
  // the first one.
  const int32_t titleCol = std::max(FLayout.CardTitleHit.Col, 1);
  const int32_t vouchersBefore = FBook.Vouchers.Count();
  int32_t cur = -1;
  bool skip = false, inEntries = false, hasBase = false;
  TExcelACLayout base, layout = FLayout;
  TExcelACVoucher v;
  // The loop header does not advance r; every branch must do so itself, because a title jumps past
  // its heading.
  for (int32_t r = 1; r <= m && !Stopping();) {
    ReportProgress("parse_row", r, m, FormatText("已读凭证 %d 张（%d/%d行）", FBook.Vouchers.Count(), r, m), false);
    if (IsCardTitleText(CellText(r, titleCol))) {
      // Closes a card that had no signer row. After a signer row cur is already -1, so no card is
      // finished twice.
      if (cur >= 0 && !skip) {
        v.RowEnd = r - 1;
        FinishVoucher(v, cur);
      }
      v = {};
      v.Id = FBook.NextVoucherId++;
      v.SheetName = FActiveSheetName;
      v.RowBegin = v.RowEnd = r;
      // -1 means that no attachment count was read, as distinct from a count of 0.
      v.AttachCount = -1;
      v.EntryFrom = FBook.Entries.Count();
      if (r + 1 <= m) {
        std::string unit, numberText, word;
        TDateTime date = 0;
        std::string head = CellText(r + 1, titleCol);
        // The header line may start in the first column even when the title is placed further
        // right.
        if (head.empty() && titleCol != 1) head = CellText(r + 1, 1);
        ParseCardHeadText(head, unit, numberText, date);
        v.UnitName = unit;
        v.NumberText = numberText;
        int32_t number;
        if (ParseVoucherWordNo(numberText, word, number)) {
          v.Word = word;
          v.Number = number;
        } else if (TrimBlanks(v.Word).empty()) {
          v.Word = "记";
        }
        if (date > 0) {
          const TDateTimeParts d = DecodeDateTime(date);
          v.DocDate = date;
          v.Year = uint16_t(d.year);
          v.Month = uint8_t(d.month);
        } else if (const std::string written = CardHeadDateText(head); IsImpossibleDate(written)) {
          FBook.AddError(FActiveSheetName, r + 1, titleCol, r + 1, aelError, 22,
                         FormatText("日期不存在：第%d行的日期%s不是有效日期", r + 1, written));
        }
      }
      int32_t h = 0;
      TExcelACLayout card;
      for (int32_t k = r + 1; k <= std::min(r + kEntryHeadingRowsBelow, m); ++k)
        if (IsEntryHeaderRow(k)) {
          h = k;
          break;
        }
      // The card is rejected before it is added to the book. Only one row is passed, so a title
      // standing directly below is still found.
      if (h == 0) {
        FBook.AddError(FActiveSheetName, r, 1, r, aelError, 31,
                       FormatText("第%d行凭证[%s]未识别到分录表头，已跳过解析", r, orQuestion(v.NumberText)));
        cur = -1;
        skip = true;
        inEntries = false;
        ++r;
        continue;
      }
      ReadEntryHeaderLayout(h, card);
      // The attachment count is taken from the heading row itself; if several cells carry one, the
      // rightmost wins.
      for (int32_t c = 1; c <= card.MaxCol; ++c) {
        const std::string t = CellText(h, c);
        int32_t n;
        if (containsAnyText(t, {"附单据", "附件"}) && firstDigitRun(t, n)) v.AttachCount = n;
      }
      // The first card with a heading sets the columns for the whole sheet. Fields are copied one
      // by one so that the rest of FLayout, such as CardTitleHit used at the end, survives.
      if (!hasBase) {
        hasBase = true;
        base = layout = card;
        FLayout.ColMemo = card.ColMemo;
        FLayout.ColAccount = card.ColAccount;
        FLayout.ColAccountName = card.ColAccountName;
        FLayout.ColDetail = card.ColDetail;
        FLayout.ColDebit = card.ColDebit;
        FLayout.ColCredit = card.ColCredit;
        FLayout.ColAmount = card.ColAmount;
        FLayout.ColDir = card.ColDir;
        FLayout.MoneyLayout = card.MoneyLayout;
        FLayout.HeaderRow = card.HeaderRow;
        FLayout.MaxCol = card.MaxCol;
      } else {
        std::string diff;
        if (!CompareEntryLayouts(base, card, diff)) {
          FBook.AddError(FActiveSheetName, h, 1, h, aelError, 32,
                         FormatText("第%d行起凭证[%s]分录列与第一张凭证不一致，本凭证不解析。不一致项：%s", r,
                                    orQuestion(v.NumberText), diff));
          // A card with other columns is passed over entirely, since reading it by the base
          // columns could put amounts in the wrong fields.
          cur = -1;
          skip = true;
          inEntries = false;
          r = h + 1;
          continue;
        }
        layout = base;
      }
      // Added only after all the checks, so a rejected card leaves no voucher in the book. From
      // here on v and the stored item at cur must be kept in step.
      FBook.Vouchers.Add(v);
      cur = FBook.Vouchers.Count() - 1;
      skip = false;
      inEntries = true;
      r = h + 1;
      continue;
    }
    if (skip || cur < 0) {
      ++r;
      continue;
    }
    // Tested before entry lines are read, so the total is not added as a line. The card stays open
    // for its signers, but further rows are no longer read as entries.
    if (IsTotalRow(r)) {
      v.RowEnd = r;
      FBook.Vouchers.SetItem(cur, v);
      inEntries = false;
      ++r;
      continue;
    }
    if (IsSignerRow(r)) {
      const int32_t last = std::min(SheetMaxCol(r), kSignerCols);
      for (int32_t c = 1; c <= last; ++c) {
        const std::string t = CellText(r, c);
        if (containsText(t, "制单")) v.Maker = StripFieldLabel(t, "制单");
        if (containsText(t, "审核")) v.Checker = StripFieldLabel(t, "审核");
        if (containsText(t, "记账")) v.Bookkeeper = StripFieldLabel(t, "记账");
        if (containsText(t, "出纳")) v.Cashier = StripFieldLabel(t, "出纳");
        // The longer label is stripped first because it contains the shorter one.
        if (containsText(t, "主管")) v.Supervisor = StripFieldLabel(StripFieldLabel(t, "会计主管"), "主管");
      }
      v.RowEnd = r;
      FinishVoucher(v, cur);
      // Marks the card as closed, so neither the next title nor the end of the sheet finishes it
      // again.
      cur = -1;
      inEntries = false;
      ++r;
      continue;
    }
    if (inEntries && !IsEmptyRow(r)) readCardEntry(r, layout, cur, v);
    ++r;
  }
  // Closes the last card if it had no signer row, and also a card left open when reading was
  // stopped.
  if (cur >= 0 && !skip) FinishVoucher(v, cur);
  if (FBook.Vouchers.Count() == vouchersBefore && !Stopping())
    FBook.AddError(FActiveSheetName, FLayout.CardTitleHit.Row, titleCol, FLayout.CardTitleHit.Row, aelError, 31,
                   FormatText("卡片凭证表未读到凭证：工作表「%s」识别为卡片凭证，但没有读到任何一张凭证", FActiveSheetName));
}

// ---- list sheets ----

void TExcelACParser::ParseListSheet() {
  // A voucher here is a run of rows with the same date and number. A change of either closes the
  // open voucher and starts the next; each row then adds at most one entry.
  const int32_t m = SheetMaxRow();
  const TExcelACLayout& L = FLayout;
  std::string prevKey, lastNo, lastDate, lastTick;
  bool hasPrev = false;
  int32_t cur = -1;
  TExcelACVoucher v;
  auto cell = [this](int32_t ARow, int32_t ACol) { return ACol >= 1 ? CellText(ARow, ACol) : std::string(); };
  // The first row of a voucher sets all signers that have a column; later rows fill in only those
  // still empty.
  auto fillSigners = [&](int32_t ARow, bool AOnlyEmpty) {
    const std::pair<std::string*, int32_t> signers[] = {{&v.Maker, L.ColMaker},
                                                        {&v.Checker, L.ColChecker},
                                                        {&v.Bookkeeper, L.ColBookkeeper},
                                                        {&v.Cashier, L.ColCashier},
                                                        {&v.Supervisor, L.ColSupervisor}};
    for (const auto& [field, col] : signers)
      if (col >= 1 && (!AOnlyEmpty || field->empty())) *field = CellText(ARow, col);
  };

  for (int32_t r = std::max(L.ListDataStartRow, 1); r <= m && !Stopping(); ++r) {
    ReportProgress("parse_row", r, m, FormatText("已读凭证 %d 张（%d/%d行）", FBook.Vouchers.Count(), r, m), false);
    if (IsEmptyRow(r)) continue;
    // A sum row inside the list would otherwise join the voucher above it as a line.
    if (IsTotalRow(r)) {
      FBook.AddError(FActiveSheetName, r, 0, r, aelAuto, 42, FormatText("合计行：第%d行为合计行，未计入凭证", r));
      continue;
    }
    std::string no = cell(r, L.ColVoucherNo), date = cell(r, L.ColDate);
    // Blank cells take the value from above: after a row "2024-01-03, 记-1", a row with both cells
    // blank is a further line of that voucher.
    if (no.empty()) no = lastNo;
    if (date.empty()) date = lastDate;
    // Happens only before the first number has been met. The row's date is not remembered either,
    // as lastDate is set further down.
    if (no.empty()) {
      FBook.AddError(FActiveSheetName, r, L.ColVoucherNo, r, aelHint, 11, FormatText("第%d行缺少凭证字号，已跳过", r));
      continue;
    }
    // The key uses the texts as written, so one number under two dates gives two vouchers, and a
    // number that returns after another one starts a new voucher.
    const std::string key = date + "\t" + no;
    if (!hasPrev || key != prevKey) {
      // The document number carries down within a voucher but must not pass into the next.
      lastTick.clear();
      if (cur >= 0) {
        v.RowEnd = r - 1;
        FinishVoucher(v, cur);
      }
      v = {};
      v.Id = FBook.NextVoucherId++;
      v.SheetName = FActiveSheetName;
      v.RowBegin = v.RowEnd = r;
      v.NumberText = no;
      // Lists have no unit per voucher here, so the name already known to the book is used.
      v.UnitName = FBook.UnitName;
      v.AttachCount = -1;
      std::string word;
      ParseVoucherWordNo(no, word, v.Number);
      v.Word = TrimBlanks(word).empty() ? "记" : word;
      if (!date.empty()) {
        TDateTime d;
        if (ParseCellDate(date, d)) {
          const TDateTimeParts parts = DecodeDateTime(d);
          v.DocDate = d;
          v.Year = uint16_t(parts.year);
          v.Month = uint8_t(parts.month);
        } else if (IsImpossibleDate(date)) {
          // A day the calendar does not have: the book could not be built with it.
          FBook.AddError(FActiveSheetName, r, L.ColDate, r, aelError, 22,
                         FormatText("日期不存在：第%d行的日期%s不是有效日期", r, date));
        } else {
          FBook.AddError(FActiveSheetName, r, L.ColDate, r, aelHint, 13, FormatText("第%d行日期无法解析：%s", r, date));
        }
      }
      // A cell that does not hold a number gives -1, the same as having no count.
      if (L.ColAttach >= 1) v.AttachCount = TextToInt32Def(CellText(r, L.ColAttach), -1);
      fillSigners(r, false);
      // Taken before any line of this voucher is added, so it points at the voucher's first entry.
      v.EntryFrom = FBook.Entries.Count();
      FBook.Vouchers.Add(v);
      cur = FBook.Vouchers.Count() - 1;
      prevKey = key;
      hasPrev = true;
    } else if (cur >= 0) {
      v.RowEnd = r;
      fillSigners(r, true);
    }
    // Remembered even if the line is dropped below, so later blank cells still inherit from it.
    lastNo = no;
    lastDate = date;

    TExcelACEntry e;
    e.VoucherId = v.Id;
    e.VoucherIndex = cur;
    e.SrcRow = r;
    if (L.ColMemo >= 1) e.Memo = CellText(r, L.ColMemo);
    std::string code, name, detail, aux, path;
    ReadListAccountFields(r, L, code, name, detail, aux, path);
    e.AccountCode = code;
    e.AccountName = name;
    e.DetailName = detail;
    e.AuxCandidate = aux;
    e.NamePath = path;
    if (L.ColOrigDocNo >= 1) {
      const std::string tick = CellText(r, L.ColOrigDocNo);
      // A blank cell repeats the last document number of the same voucher.
      if (!tick.empty()) lastTick = tick;
    }
    e.TickNo = lastTick;
    bool amountsRead = true;
    if (L.MoneyLayout == amlDebitCredit) {
      amountsRead = ReadAmountCell(r, L.ColDebit, e.Debit);
      // The credit call stands before the && so that its cell is read even when debit was refused.
      amountsRead = ReadAmountCell(r, L.ColCredit, e.Credit) && amountsRead;
    } else if (L.MoneyLayout == amlAmountDirection) {
      double amount = 0;
      amountsRead = ReadAmountCell(r, L.ColAmount, amount);
      const std::string dir = NormHeaderText(cell(r, L.ColDir));
      // An empty direction reads as credit.
      (containsText(dir, "借") || dir == "1" ? e.Debit : e.Credit) = amount;
    }
    if (!amountsRead) {
      // The line is left out but the voucher goes on; the flag keeps FinishVoucher from also
      // reporting the imbalance this may cause.
      v.AmountRefused = true;
      FBook.Vouchers.SetItem(cur, v);
      continue;
    }
    if (isZero(e.Debit) && isZero(e.Credit)) {
      // Unlike on cards, an account code alone is enough for a zero line to be reported.
      if (!e.Memo.empty() || !code.empty() || !name.empty())
        FBook.AddError(FActiveSheetName, r, std::max(L.ColDebit, L.ColAmount), r, aelAuto, 42,
                       FormatText("第%d行分录金额为0，已忽略不计入凭证", r));
      continue;
    }
    NoteFullWidthCells(r, {L.ColMemo, L.ColAccount, L.ColAccountName, L.ColDetail, L.ColAux});
    if (!aux.empty()) ++FListAuxCandCount;
    // The mapped code replaces both the local and the entry's code before matching, so the search
    // below and the stored entry agree.
    if (const std::string mapped = MapListCode(code); !mapped.empty()) code = e.AccountCode = mapped;
    NoteListCodeRow(code, aux, path, e.Memo, ListAccountDisplayText(code, name, detail, path));
    if (!e.TickNo.empty()) ++FListTickFillCount;
    int32_t id, i;
    TExcelACAccount a;
    // Without a match the entry is still stored, with the texts and the possibly mapped code.
    if (MatchListAccount(code, name, detail, path, L.NameSep, aux, r, id)) {
      e.AccountId = id;
      if (FindAccountIndexById(id, i) && FBook.Accounts.TryGetItem(i, a)) {
        e.AccountCode = a.Code;
        if (e.AccountName.empty()) e.AccountName = a.Name;
      }
    }
    e.Id = FBook.NextEntryId++;
    FBook.Entries.Add(e);
    // Count, last row and stored copy follow each added entry, so the book holds a consistent
    // voucher even before it is finished.
    ++v.EntryCount;
    v.RowEnd = r;
    FBook.Vouchers.SetItem(cur, v);
  }
  // No later row closes the last voucher, so it is finished here, also after a stop.
  if (cur >= 0) FinishVoucher(v, cur);
  WriteLog(FormatText("[列表收集] ParseList 辅助候选行=%d NameSep=%s colDocNo=%d colAux=%d tickFilled=%d", FListAuxCandCount,
                      L.NameSep, L.ColOrigDocNo, L.ColAux, FListTickFillCount),
           kListCollectLog, kImportLogLevel);
}
