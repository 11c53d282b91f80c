#pragma once
// Page variables: a name is read from the running function's call frame, then from the
// page data; only an existing plain value is overwritten, never a computed binding name.
#include <string>

#include "script/script_records.h"

class TWebHtml;

bool getHtmlValValue(TWebHtml& page, PTFunction fun, const std::string& valName, std::string& val,
                     std::string& value);
bool setHtmlValValue(TWebHtml& page, PTFunction fun, const std::string& valName, const std::string& value);
