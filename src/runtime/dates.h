#pragma once
// Dates as users and imported workbooks write them ("2024年1月15日", "24-1-15",
// "01/02/2024", "20240115", with or without a time after a space), brought to one
// fixed form. Years 1900..2100; two-digit years 30..99 are 19xx, 0..29 are 20xx.
#include <cstdint>
#include <string>
#include <string_view>

// Modes: 1 "YYYY-MM-DD HH:NN:SS", 2 "YYYY-MM-DD" (any other mode too), 3 "HH:NN:SS"
// ("00:00:00" without a time part), 4 "YYYY-MM". False and an empty out when the text
// is not a date.
bool formatDateText(std::string_view text, std::string& out, uint8_t mode);
// "YYYY-MM-DD" of the last day of the text's month; empty when it is not a date.
std::string getMonthEndText(std::string_view text);
// 年 and 月 become the separator, 日 goes, and "/" and "-" become the separator.
std::string formatDateSeparator(std::string_view text, std::string_view separator);
