// Questions raised by opening-balance sheets and the choice between the voucher workbook's
// opening data and an opening sheet.
#include <cmath>

#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"

namespace {

constexpr const char* kBeginChoiceText = "没有识别到期初数据，需要确定操作：A 添加期初数据表；B 先创建账套再补录；C 确认没有期初";

std::string money(double AValue) { return FloatToPlacesText(AValue, 2, true); }

}  // namespace

// Buckets 2 and 3 wait for an answer. Bucket 1 stops the import through FBeginBlocked instead, and
// bucket 4 only informs, so neither is counted.
int32_t TExcelACParser::PendingBeginIssueCount() {
  int32_t n = 0;
  TExcelACBeginIssue x;
  for (int32_t i = 0; i < FBeginIssues.Count(); ++i)
    if (FBeginIssues.TryGetItem(i, x) && !x.Handled && (x.Bucket == 2 || x.Bucket == 3 || x.Kind == "source")) ++n;
  return n;
}

bool TExcelACParser::HasBeginChoicePending() {
  TExcelACParseError e;
  for (int32_t i = 0; i < FBook.Errors.Count(); ++i)
    if (FBook.Errors.TryGetItem(i, e) && e.Category == 94 && e.Level == aelError && !e.Handled) return true;
  return false;
}


// Rebuilds the issue list from the rows and flags, so an answered question vanishes by not being
// raised again. The order matters: the money group must be settled before amounts can be looked
// at, and the balance check comes last because open questions can still change the sums.
void TExcelACParser::BuildBeginIssues() {
  FBeginIssues.Clear();
  FBeginBlocked = false;
  if (FBeginRows.Count() == 0) return;
  auto add = [this](int32_t ABucket, const char* AKind, const char* ATitle, const std::string& AText, int32_t ARow,
                    int32_t ARef) {
    TExcelACBeginIssue x;
    x.Bucket = ABucket;
    x.Kind = AKind;
    x.Title = ATitle;
    x.Text = AText;
    x.Row = ARow;
    x.RefIndex = ARef;
    FBeginIssues.Add(x);
  };
  // The position in this copy is stored as RefIndex, and SetBeginIssueChoice uses it as a position
  // in FBeginRows, so the copy must keep that list's order.
  std::vector<TExcelACBeginRow> rows;
  TExcelACBeginRow r;
  for (int32_t i = 0; i < FBeginRows.Count(); ++i)
    if (FBeginRows.TryGetItem(i, r)) rows.push_back(r);
  for (int32_t k = 0; k < int32_t(rows.size()); ++k) {
    const TExcelACBeginRow& x = rows[size_t(k)];
    if (x.FailReason == "主体里还有下级科目") {
      FBeginBlocked = true;
      add(1, "notleaf", "末级下面还有科目",
          FormatText("第%d行 %s，上级 %s，下级：%s", x.Row, x.LeafName, x.ParentName, x.ChildList), x.Row, k);
    }
    // An auxiliary row without an account blocks the import, while an ordinary row of kind 4 is
    // only reported and left out by ApplyBeginRows.
    if (x.IsAux && x.MatchKind == 4) {
      FBeginBlocked = true;
      add(1, "nf", "未挂上科目的辅助行", FormatText("第%d行 %s 辅助「%s」挂不上已解析的科目", x.Row, x.LeafName, x.AuxName),
          x.Row, k);
    }
  }
  const int32_t groups = FBeginGroups.Count();
  // A single group is taken without asking; with several, an earlier pick is kept and only a
  // missing one raises the question.
  if (groups == 1)
    FBeginGroupPick = 0;
  else if (groups >= 2 && FBeginGroupPick < 0)
    add(2, "cols", "取数列", "有多组借贷列，请指定用哪一借一贷", 0, -1);
  for (int32_t k = 0; k < int32_t(rows.size()); ++k) {
    const TExcelACBeginRow& x = rows[size_t(k)];
    if (x.MatchKind == 2)
      add(2, "similar", "科目对应", FormatText("第%d行 %s 与已有科目很像，请选择对上或新建", x.Row, x.LeafName), x.Row, k);
    else if (x.MatchKind == 4)
      add(4, "failnew", "未能新增", FormatText("第%d行 %s：%s", x.Row, x.LeafName, x.FailReason), x.Row, k);
  }
  const int32_t pick = FBeginGroupPick;
  const bool picked = pick >= 0 && pick < groups && pick < 8;
  if (picked)
    for (int32_t k = 0; k < int32_t(rows.size()); ++k) {
      const TExcelACBeginRow& x = rows[size_t(k)];
      // A SideChoice already made silences the question. Debit 120.00 with credit 50.00 is asked
      // about, debit 120.00 with credit 0.00 is not.
      const double d = x.Debit[size_t(pick)], c = x.Credit[size_t(pick)];
      if (x.IsLeaf && !x.IsAux && x.SideChoice == 0 && std::fabs(d) > 0.005 && std::fabs(c) > 0.005)
        add(2, "both", "借贷都有数", FormatText("第%d行 %s 借方 %s 贷方 %s", x.Row, x.LeafName, money(d), money(c)), x.Row, k);
    }
  // Both names have to be known, and they are compared in cleaned form; the user's confirmation in
  // FBeginCompanyOk keeps the issue from returning.
  if (!FBeginUnitName.empty() && !TrimBlanks(FBook.UnitName).empty() &&
      CleanBeginName(FBeginUnitName) != CleanBeginName(FBook.UnitName) && !FBeginCompanyOk)
    add(3, "company", "公司名称", "期初数据表公司名与凭证表不一致。确定后放过，仍然使用这张表", 1, -1);
  if (FBeginYear && FBook.Year && FBook.MinMonth && (FBeginYear != FBook.Year || FBeginMonth != FBook.MinMonth) &&
      !FBeginPeriodOk)
    add(3, "period", "启用期间",
        FormatText("表头期间 %d年%d月 不是启用年月。确定后放过，仍然使用这张表", FBeginYear, FBeginMonth), 1, -1);
  if (!FBeginBlocked && picked && PendingBeginIssueCount() == 0) {
    double sumD = 0, sumC = 0;
    for (const TExcelACBeginRow& x : rows) {
      double d, c;
      // Parents are left out because their leaves carry the money, and kind 4 rows because they
      // are not imported. Debit 1000.00 against credit 999.99 differs by 0.01 and blocks.
      if (!x.IsLeaf || x.IsAux || x.MatchKind == 4) continue;
      BeginRowMoney(x, pick, d, c);
      sumD += d;
      sumC += c;
    }
    // The rule the apply step and the submission use: a cent off is off.
    if (std::fabs(sumD - sumC) > 0.005) {
      FBeginBlocked = true;
      add(1, "unbalanced", "借贷不平",
          FormatText("借方合计 %s，贷方合计 %s，差额 %s", money(sumD), money(sumC), money(sumD - sumC)), 0, -1);
    }
  }
}

// Returns the issue text plus one clickable line for each possible answer. The second argument of
// onBeginIssuePick is the choice number, so it has to agree with SetBeginIssueChoice and, for kind
// both, with the SideChoice cases in BeginRowMoney. Kinds without an answer get the text alone.
std::string TExcelACParser::BeginIssueDetailHtml(int32_t AIndex) {
  TExcelACBeginIssue x;
  if (!FBeginIssues.TryGetItem(AIndex, x)) return {};
  // The text carries sheet cells: it is escaped so that a cell cannot add elements or handlers.
  std::string s = "<div style=\"position:relative;left:0;top:0;width:100%;height:48;line-height:24;\">" +
                  HtmlEscapeText(x.Text) + "</div>";
  const std::string idx = std::to_string(AIndex);
  const std::string pickStart = "<div class=\"acc-map-sib-item\" @click.stop=\"onBeginIssuePick(" + idx;
  // Here the choice is the group's index and starts at 0; the other kinds count from 1.
  if (x.Kind == "cols") {
    TExcelACBeginMoneyGroup g;
    for (int32_t i = 0; i < FBeginGroups.Count(); ++i)
      if (FBeginGroups.TryGetItem(i, g))
        s += "<div id=\"begin_opt_" + std::to_string(i) + "\" class=\"acc-map-sib-item\" @click.stop=\"onBeginIssuePick(" +
             idx + "," + std::to_string(i) + ")\">" + g.Title + "</div>";
  } else if (x.Kind == "similar") {
    s += "<div id=\"begin_use\" class=\"acc-map-sib-item\" @click.stop=\"onBeginIssuePick(" + idx + ",1)\">对上已有科目</div>";
    s += "<div id=\"begin_new\" class=\"acc-map-sib-item\" @click.stop=\"onBeginIssuePick(" + idx + ",2)\">新建</div>";
  } else if (x.Kind == "both") {
    for (const char* end : {",1)\">只用借方</div>", ",2)\">只用贷方</div>", ",3)\">轧差后保留方向</div>", ",4)\">本行不导入</div>"})
      s += pickStart + end;
  } else if (x.Kind == "company" || x.Kind == "period") {
    s += pickStart + ",1)\">仍然使用这张表</div>";
  } else if (x.Kind == "source") {
    s += pickStart + ",1)\">只使用期初表单</div>";
    s += pickStart + ",2)\">只使用期初凭证</div>";
  }
  return s;
}

// Stores the answer in the row, a flag or the pick, then rebuilds the list, so issue indexes held
// by the caller may no longer fit. No balances are written here; that takes ApplyBeginRows. An
// unknown index gives an empty string, otherwise the result is "1".
std::string TExcelACParser::SetBeginIssueChoice(int32_t AIndex, int32_t AChoice) {
  TExcelACBeginIssue x;
  if (!FBeginIssues.TryGetItem(AIndex, x)) return {};
  TExcelACBeginRow r;
  const bool row = FBeginRows.TryGetItem(x.RefIndex, r);
  if (x.Kind == "cols") {
    FBeginGroupPick = AChoice;
  } else if (x.Kind == "similar" && row) {
    ApplySimilarAnswer(r, AChoice);
    // Stored as 1 or 2, because MatchBeginRows reads 0 as no answer.
    FBeginAnswers[BeginAnswerKey(r)].Similar = AChoice == 1 ? 1 : 2;
    FBeginRows.SetItem(x.RefIndex, r);
  } else if (x.Kind == "both" && row) {
    r.SideChoice = AChoice;
    FBeginAnswers[BeginAnswerKey(r)].SideChoice = AChoice;
    FBeginRows.SetItem(x.RefIndex, r);
  } else if (x.Kind == "company") {
    FBeginCompanyOk = true;
  } else if (x.Kind == "period") {
    FBeginPeriodOk = true;
  } else if (x.Kind == "source") {
    FBeginSourceChoice = AChoice;
  }
  BuildBeginIssues();
  return "1";
}

// Brings the category 94 error in line with the data: a seen opening sheet, collected rows or an
// existing opening balance remove it, and otherwise it is added if absent, unless the choice was
// already resolved. The loops run backwards because they delete.
void TExcelACParser::SyncBeginChoiceError() {
  TExcelACParseError e;
  if (FCollectSawBeginSheet || FBeginRows.Count() > 0) {
    for (int32_t i = FBook.Errors.Count() - 1; i >= 0; --i)
      if (FBook.Errors.TryGetItem(i, e) && e.Category == 94) FBook.DeleteError(i);
    return;
  }
  bool present = false;
  for (int32_t i = FBook.Errors.Count() - 1; i >= 0; --i) {
    if (!FBook.Errors.TryGetItem(i, e) || e.Category != 94) continue;
    if (FBook.HasOpeningBalance)
      FBook.DeleteError(i);
    else
      present = true;
  }
  if (!FBook.HasOpeningBalance && !present && !FBeginChoiceResolved) {
    FBook.AddError("", 0, 0, 0, aelError, 94, kBeginChoiceText);
    WriteLog("[ExcelAC.Begin] choice pending category=94", kExcelACLog, kImportLogLevel);
  }
}

// The error is settled, not deleted, and the flag stops SyncBeginChoiceError from adding a new one
// later.
void TExcelACParser::ResolveBeginChoice() {
  TExcelACParseError e;
  for (int32_t i = 0; i < FBook.Errors.Count(); ++i)
    if (FBook.Errors.TryGetItem(i, e) && e.Category == 94 && (e.MustFix || !e.Handled)) FBook.SettleError(i);
  FBeginChoiceResolved = true;
  WriteLog("[ExcelAC.Begin] choice resolved category=94", kExcelACLog, kImportLogLevel);
}
