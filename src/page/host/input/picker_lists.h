#pragma once
// What the picker's files (state, clicks, painting) share: the list lookup, the fields that
// get the subsidiary drop-down and the number texts of the picker's log lines.
#include <string>

#include "page/engine/list_manager.h"

namespace picker_shared {

inline constexpr const char* kChannel = "凭证下拉展开";

// The list of a key; an exact match first, then the key lower-cased. Null for an empty key.
PTListItemInfoList findPickerList(const std::string& key);
// Cash item, department, person, supplier, customer, asset ledger or a "d_dim_" dimension.
bool isSubsidiaryField(const std::string& id);
// "0.##": at most two decimals, no trailing zeros.
std::string hundredths(double v);

}  // namespace picker_shared
