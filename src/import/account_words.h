#pragma once
// Two word sets beside the older voucher import, built once on first use: the names of the
// standard chart of accounts and the endings of company names (lower-cased, blanks removed).
#include <string>
#include <unordered_set>

const std::unordered_set<std::string>& StandardAccountNames();
const std::unordered_set<std::string>& CompanyNameSuffixes();
