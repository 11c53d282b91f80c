// The working period: moving it on and comparing the book's with the user's.
#include <string>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "builtins/builtin_groups.h"

namespace {
// One month on for the user and the book, unchecked: each call moves one month further.
void toNextWorkDate(std::string&, TFunction*, const std::string&) {
  TCashData* cash = g_cashData.load();
  if (!cash) return;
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
