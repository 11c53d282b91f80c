#pragma once
// The voucher page's list texts that other units of the worker share.
#include <cstdint>
#include <string>
#include <vector>

// The account drop-down: usable accounts under their account types, stopped subtrees left out.
std::string buildVoucherAcCodeComboJson();
// The auxiliary items under parent (0: the auxiliary groups) as a JSON array.
std::string getAccountItemListJson(int32_t parent);
// The ids of the auxiliary groups in list order (0 where an id is not a positive number).
std::vector<int32_t> accountItemGroupIds();
