// Vouchers that the new book must not take as business: the opening voucher (its lines
// become opening balances), the carry into the next year and the period-end closing of
// profit and loss; then the check that every line books on a leaf.
#include "import/excel_ac_parser.h"
#include "import/import_text.h"
#include "runtime/int_text.h"
#include "runtime/log.h"
#include "runtime/strings.h"

namespace {

// Word tests look at the trimmed text, ASCII case ignored.
std::string wordText(std::string_view AText) { return asciiLowerCase(TrimBlanks(AText)); }

}  // namespace

bool TExcelACParser::IsOpeningMemo(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty() || containsAnyText(t, {"结转本期", "结转本年利润", "结转下年", "转入下年"})) return false;
  return containsAnyText(t, {"上年结转", "结转上年", "上年度结转", "结转上年度", "期初余额", "年初余额", "上年余额",
                             "期初结转", "年初结转"});
}

bool TExcelACParser::IsPriorYearCarryMemo(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty() || containsText(t, "结转下年")) return false;
  return containsAnyText(t, {"上年结转", "结转上年", "上年度结转", "结转上年度", "上年余额"});
}

bool TExcelACParser::SheetNameLooksOpening(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty()) return false;
  return containsAnyText(t, {"期初余额", "年初余额", "上年结转", "期初数"}) ||
         (containsText(t, "期初") && containsText(t, "余额"));
}

bool TExcelACParser::IsNextYearCarryMemo(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty() || containsAnyText(t, {"结转本期", "结转本年利润"}) || IsOpeningMemo(t)) return false;
  return containsAnyText(t, {"结转下年", "转入下年", "结转至下年", "结转到下年"}) ||
         (containsText(t, "下年结转") && !containsText(t, "上年"));
}

bool TExcelACParser::SheetNameLooksYearCarry(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty()) return false;
  return containsAnyText(t, {"结转下年", "转入下年"}) || (containsText(t, "年度结转") && containsText(t, "下年"));
}

bool TExcelACParser::IsPeriodCloseMemo(std::string_view AText) {
  const std::string t = wordText(AText);
  if (t.empty() || IsOpeningMemo(t) || IsNextYearCarryMemo(t)) return false;
  if (containsAnyText(t, {"损益结转", "结转损益", "结转本期损益", "结转本期收入", "结转本期成本", "结转本期费用",
                          "结转本期", "结转本年利润", "期末结转损益", "月末结转损益", "月末结转", "期末结转"}))
    return true;
  if (!containsText(t, "结转") || containsText(t, "下年")) return false;
  return containsText(t, "收入") || containsText(t, "费用");
}
