#pragma once
// One field of an entry line's account, and the fixed-asset tests of entry lines. They read
// the cache only, keep no state and may run on any thread; fillFaNumAndPrice changes the line
// its caller holds.
#include <cstdint>
#include <string>

#include "voucher/document_base.h"

// The field of the account row as text; empty for an id of 0 or below, a missing row or field.
std::string acCodeFieldText(int32_t id, const std::string& field);
// The same read as a number; 0 when it is not one.
int32_t acCodeFieldInt(int32_t id, const std::string& field);
// The resolver of the fixed-asset chain: parent id, own kind and code of the account.
bool faAcCodeLookup(int32_t id, int32_t& parentId, int32_t& kind, std::string& code);
bool isFixedAssetCode(int32_t id);
bool isFixedAssetDebitLine(int32_t id, const TFenLu* line);
bool isFaDecreaseLine(int32_t id, const TFenLu* line);
bool faLineTouchesKind(int32_t id, const TFenLu* line);
// The line has to name the fixed-asset ledger it concerns.
bool isFaLedgerLine(int32_t id, const TFenLu* line);
// Quantity 1 and price = debit ÷ quantity for a fixed-asset purchase; a set price stays.
void fillFaNumAndPrice(TFenLu* line, int32_t id, uint8_t numberPlaces, uint8_t moneyPlaces);
// The ledger a red debit lowers; 0 when none is certain.
int32_t findFaLedgerForLine(const TDocumentData& doc, const TFenLu* line);

// dividend ÷ divisor, each scaled at its own places, as a scaled integer at resultPlaces;
// false (out untouched) when the divisor is 0 at its places.
bool scaledQuotient(int64_t dividend, int32_t dividendPlaces, int64_t divisor, int32_t divisorPlaces,
                    int32_t resultPlaces, int64_t& out);
// A scaled integer of value 1 at places (0 when 10^places does not fit).
int64_t scaledOne(int32_t places);
