#pragma once
// Page variables: a name is read from the running function's call frame, then from the
// page data; only an existing plain value is overwritten, never a computed binding name.
#include <string>

#include "script/script_records.h"

class TWebHtml;

// Both outs get the same text.
bool getHtmlValValue(TWebHtml& page, PTFunction fun, const std::string& valName, std::string& val,
                     std::string& value);
// getHtmlValValue with the text once, into `text`; null `text`: only whether it resolves.
bool readHtmlVal(TWebHtml& page, PTFunction fun, const std::string& valName, std::string* text);
bool setHtmlValValue(TWebHtml& page, PTFunction fun, const std::string& valName, const std::string& value);
// setHtmlValValue that may take the text over (value is then left unspecified).
bool takeHtmlValValue(TWebHtml& page, PTFunction fun, const std::string& valName, std::string& value);
// The page engine reads and writes page variables through the two above (no test stands in).
bool pageVariablesAreOurs();
