#pragma once
// The import pages' built-ins and the program's one workbook import parser, which the page
// host creates and frees.
class TExcelACParser;

// Registers the built-ins of the voucher-workbook import and of the account-mapping screen.
void installImportHooks();

// The parser is set last at creation and cleared first at destruction; freeing waits for a
// running load or parse, after which no callback of theirs arrives.
TExcelACParser* createImportParser();
void freeImportParser();
TExcelACParser* importParser();

// A workbook load, and a template-and-parse run, is under way (one of each at a time).
bool importLoadBusy();
bool importParseBusy();
