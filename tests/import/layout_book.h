#pragma once
// One workbook with a sheet per layout the import must tell apart (card, list, business,
// opening balances, unknown, empty, edge cases), written once per test run.
#include <string>
#include <vector>

#include "workbook_maker.h"

const std::vector<TSheetSpec>& LayoutSheets();
// The file; empty when the peer cannot write it.
const std::string& LayoutBookPath();
