#pragma once
// Server pushes that name a script function of the open page. Before the page function
// runs, the engine reacts itself to three of them: a finished catch-up period close moves
// the open book's work month, a created account book is noted in the cache, and a login QR
// code is kept for the login page (never cleared: every later page with "onScanLoginQR"
// shows it again). Runs on the push dispatch thread.
//
// Also the diagnostic dump of the opening-balance import's two list elements.
#include <string>
#include <vector>

class TWebHtml;
struct TDom;
struct TListItemInfoList;

void applyServerCallUseJs(const std::string& fun, const std::vector<std::string>& params);
void applyCatchUpClose(const std::vector<std::string>& params);
void replayPendingScanLoginQR();
void setPendingLoginQr(const std::string& text);
std::string getPendingLoginQr();

// Logs the element's list state on "期初导入" when it changed since the last line for the
// same element id ("issue_list" and "aux_type_list" only); the tag "SET" adds the list
// manager's "DICT " line.
void dumpImportListState(const std::string& tag, TWebHtml* page, TDom* element, TListItemInfoList* list,
                         const std::string& key, const std::string& extra);

// Test seam: no pending QR text and no remembered dump signatures.
void resetServerCallsForTest();
