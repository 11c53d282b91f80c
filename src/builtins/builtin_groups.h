/*
 * Declares one function per group of script built-ins, each returning its table of ids and
 * handlers by value. scriptBuiltinGroups() stores pointers to these functions, and
 * registerScriptBuiltins() calls them to install the handlers.
 */
#pragma once
// The group tables, one per source file.
#include <vector>

#include "builtins/builtins.h"

// A new group needs its declaration here and an entry in scriptBuiltinGroups(); without that entry
// it still compiles, but its handlers are not installed.
std::vector<TBuiltinEntry> serverCallBuiltins();
std::vector<TBuiltinEntry> userValueBuiltins();
std::vector<TBuiltinEntry> cacheDataBuiltins();
std::vector<TBuiltinEntry> pdfExportBuiltins();
std::vector<TBuiltinEntry> cacheWriteBuiltins();
std::vector<TBuiltinEntry> accountCodeBuiltins();
std::vector<TBuiltinEntry> voucherBuiltins();
std::vector<TBuiltinEntry> loginBuiltins();
std::vector<TBuiltinEntry> textValueBuiltins();
std::vector<TBuiltinEntry> jsonArrayBuiltins();
std::vector<TBuiltinEntry> tipBoxBuiltins();
std::vector<TBuiltinEntry> messageBuiltins();
std::vector<TBuiltinEntry> domValueBuiltins();
std::vector<TBuiltinEntry> pageNavBuiltins();
std::vector<TBuiltinEntry> dashboardBuiltins();
std::vector<TBuiltinEntry> listItemBuiltins();
std::vector<TBuiltinEntry> reportPlusBuiltins();
std::vector<TBuiltinEntry> glFlowBuiltins();
std::vector<TBuiltinEntry> workDateBuiltins();
std::vector<TBuiltinEntry> ledgerBalanceBuiltins();
std::vector<TBuiltinEntry> gridPropertyBuiltins();
std::vector<TBuiltinEntry> sheetSetupBuiltins();
std::vector<TBuiltinEntry> plusOpenBuiltins();
std::vector<TBuiltinEntry> dataTableBuiltins();
