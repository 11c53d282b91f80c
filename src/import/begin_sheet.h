#pragma once
// The opening-sheet import of an existing book: an opening-balance workbook read against a
// snapshot of the book's accounts, its rows matched, its auxiliary rows settled, and the
// result left in the draft's import workspace for the draft to apply.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "balance/begin_import.h"

// ---- text operations of the sheet ----
bool IsAccountNameHeader(std::string_view AText);
// Position (in characters, 1-based) of the separator after a leading code of 3+ digits; 0 for none.
int32_t CodePrefixEnd(std::string_view AText);
std::string StripCodePrefix(std::string_view AText);
std::string CleanNamePath(std::string_view AText);
// Digits, "-" and "." only, read with "." as the point; 0 when that is no number.
double ParseAmountText(std::string_view AText);
int32_t IndentLevel(std::string_view ARaw);

// ---- the issue tree ----
std::string BuildBeginIssueTreeJson(const std::string& AIssues);
std::string PrefixBracketName(const std::string& AName, const std::string& AMessage);
std::string JoinTildeItems(const std::string& AText, int32_t ALimit);

// ---- the parse ----
// The whole parse of one workbook; the issue list follows "|LIST|" in the message.
void ParseBeginSheetFile(const std::string& AFileName, const std::string& AShopName, int32_t ABeginYear,
                         int32_t ABeginMonth, const std::vector<TBeginAccSnap>& AAccounts, const std::string& AFlags,
                         std::string& AMessage, std::string& AImportable, std::string& AStatus);
// The first ALimit live account codes of the cache (stopped ones included), in stored order.
std::vector<TBeginAccSnap> BeginAccSnapFromCache(int32_t ALimit);
// The import workspace under its lock: the draft's when it lives, else the import's own.
void WithBeginImportWorkspace(const std::function<void(TBeginImportWorkspace&)>& AUse);

// ---- the built-ins' threads ----
bool beginSheetBusy();
// Waits for a running opening-sheet parse (the page host's end calls it through the parser's free).
void joinBeginSheetJobs();
// Registers parseBeginSheet and the opening-balance draft's built-ins.
void installBeginSheetHooks();
