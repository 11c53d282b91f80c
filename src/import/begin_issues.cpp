// Questions raised by opening-balance sheets and the choice between the voucher workbook's
// opening data and an opening sheet.
#include "import/excel_ac_parser.h"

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

void TExcelACParser::BuildBeginIssues() {}
void TExcelACParser::SyncBeginChoiceError() {}
