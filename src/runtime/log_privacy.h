#pragma once
// What a book holds (memos, amounts, names, typed texts, drafts, row data, the parameters
// and replies of calls) goes into a log line only at the diagnostic level, which the user
// switches on with "level=3" in the [log] section of "setup.data". At the everyday level a
// line carries the shape of such a text instead: its length and its field names or keys,
// with a row's id, never its texts or amounts. Passwords never go in at any level.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t kLogDiagnosticLevel = 3;
// What the window shows while the log holds book contents.
inline constexpr const char* kDiagnosticLogNote = "诊断日志已开启：日志含账簿内容";

// LogLevel is at the diagnostic level or above: log lines may carry book contents.
bool LogKeepsBookData();

// The shape of a text for a log line, in angle brackets:
//   "<len=0>"                           empty
//   "<len=N keys=a,b,c>"                a JSON object (its top-level keys)
//   "<len=N items=K>"                   a JSON array
//   "<len=N id=12 fields=I,E,T,jh>"     a row text: "|"-separated fields, each named by the
//                                       text before its ":" or by its first letter when that
//                                       is a capital (a row's "I", "E", "T" fields)
//   "<len=N>"                           anything else
// N counts characters (UTF-8 code points). Names longer than 24 bytes or holding anything but
// letters, digits and "_" are left out, and at most 40 are listed.
std::string LogShape(std::string_view text);

// The text itself at the diagnostic level, its shape otherwise, passwords hidden either way.
std::string LogData(std::string_view text);
// The same with the text cut to its first `limit` characters at the diagnostic level; the
// shape is that of the whole text.
std::string LogData(std::string_view text, std::size_t limit);

// An amount (or a quantity, a price): itself at the diagnostic level; otherwise "0" for zero
// and "<amount>" or "<-amount>" for any other, which is all a trace needs to tell lines apart.
std::string LogAmount(int64_t amount);

// The text with the value of every password-like parameter replaced by "***": query fields
// ("&password=…", "&oldPassword=…", a sign-up's "&p=…"), JSON members ("password":"…", also
// escaped inside a JSON text) and row fields ("|password:…", which holds the digest).
std::string HideSecretParams(std::string_view text);
