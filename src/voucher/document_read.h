#pragma once
// Reading a voucher text into a voucher record: the compact "~1" text, or the packed key text
// (the voucher key text, or a cached row's packed text with its "I" and "E" fields). Both
// readers reset the record first; account serials and item names are looked up in the cache.
#include <string>

#include "voucher/document_base.h"

// False, with the record reset, when the text does not parse.
bool loadDocumentFromNewAText(TDocumentData& doc, const std::string& text);
// A "fenlu" member that is missing or not a JSON array gives no lines. heRaw gets the raw
// text of the attachment count.
void loadDocumentFromKeyText(TDocumentData& doc, const std::string& text, std::string* heRaw = nullptr);
