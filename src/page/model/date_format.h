#pragma once
// Date-time texts from the numeric format codes pages use: yyyy/yy, m/mm (minutes right
// after an hour code), d/dd, h/hh, n/nn, s/ss, z/zzz, letters in any case; quoted text is
// copied without its quotes, "/" and ":" are the date and time separators, anything else
// is copied as it stands.
#include <string>
#include <string_view>

#include "runtime/datetime.h"

std::string FormatDateTimeCodes(std::string_view format, TDateTime value, std::string_view dateSep,
                                std::string_view timeSep = ":");
