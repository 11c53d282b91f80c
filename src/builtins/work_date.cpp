// The working period: moving it on and comparing the book's with the user's.
#include <string>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "builtins/builtin_groups.h"
#include "builtins/builtins.h"

namespace {
// Without arguments: one month on for the user and the book, unchecked, so each call moves one
// month further. With the server's year and month: the book and the user are set to that
// period. A page that heard of a close twice (its answer, then a read back after the book had
// already moved) or late (after the server's own word moved the book) must not step again.
void toNextWorkDate(std::string&, TFunction* func, const std::string& callText) {
  TCashData* cash = g_cashData.load();
  if (!cash) return;
  const std::vector<std::string> args = builtinArgs(func, callText);
  if (args.size() >= 2) {
    const int32_t year = builtinInt(args, 0, 0), month = builtinInt(args, 1, 0);
    if (year < 2000 || year > 2999 || month < 1 || month > 12) return;
    const std::vector<std::string> values{std::to_string(year), std::to_string(month)};
    // The book first: whoever hears of the user's new period finds the book there already.
    cash->ShopSetValue({"work_year", "work_month"}, values, true);
    cash->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, values);
    return;
  }
  uint16_t year = cash->UserWord("cur_year");
  uint8_t month = cash->UserByte("cur_month");
  if (month >= 12) {
    ++year;
    month = 1;
  } else {
    ++month;
  }
  const std::vector<std::string> values{std::to_string(year), std::to_string(month)};
  cash->UserSetValue(std::vector<std::string>{"cur_year", "cur_month"}, values);
  cash->ShopSetValue({"work_year", "work_month"}, values, false);
}

void lastOverMonth(std::string& result, TFunction*, const std::string&) {
  TCashDataViews* views = g_cashDataViews.load();
  result = std::to_string(views ? views->GetLastOverMonth() : 0);
}

void sameWorkDate(std::string& result, TFunction*, const std::string&) {
  TCashData* cash = g_cashData.load();
  result = cash && cash->ShopValue("work_date") == cash->UserValue("cur_work_date_cn") ? "1" : "0";
}
}  // namespace

std::vector<TBuiltinEntry> workDateBuiltins() {
  return {{fn_toNextWorkDate, &toNextWorkDate}, {fn_checkShopAndUserInSameWorkDate, &sameWorkDate},
          {fn_getLastOverMonth, &lastOverMonth}};
}
