#pragma once
// Loose date-time texts as users type them, brought to "YYYY<sep>MM<sep>DD time", and
// the strict parse of the canonical "YYYY-MM-DD HH:NN:SS". Now comes from NowDateTime().
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/datetime.h"

// The date separator of the program's own date texts.
inline constexpr std::string_view DateSeparator = "-";

// Missing parts come from now: a date alone gets the current time, a time alone today,
// a two-digit year the current year, a month outside 1..12 the current month.
std::string normalizeDateTimeText(std::string_view text, std::string_view separator);
// "YYYYMMDD-HHMMSS-mmm" in UTC for milliseconds since 1970: names of quarantined files,
// which sort by time.
std::string utcStampText(int64_t unixMs);
// Exactly 19 characters, fields at fixed places (the separators are not examined),
// 1900 < year < 3000 and a real date and time; otherwise def.
TDateTime parseDateTimeDef(std::string_view text, TDateTime def);
