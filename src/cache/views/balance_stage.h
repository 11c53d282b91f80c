#pragma once
// Opening-balance staging: the hook that decodes the opening-balance draft's compact "~2"
// text, and the copy of the balance slot kept while a staged save waits for its answer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cache/cash_node.h"

// Turns a "~2" text into one row of 15 strings per account (account id, code, serial number,
// then d1..d4, e1..e4, f1..f4, a zero value as ""); false when the text does not decode.
// Installed by the opening-balance editor; uninstalled, no "~2" text decodes.
using TBeginNewATextHook = std::function<bool(const std::string& text, std::vector<std::vector<std::string>>& rows)>;
void setBeginNewATextHook(TBeginNewATextHook hook);
bool beginNewATextToRows(const std::string& text, std::vector<std::vector<std::string>>& rows);

// Guarded by the work year's cs_ac_beginbalance slot lock.
struct TBalanceStageState {
  // Stagings whose save has neither succeeded nor been discarded.
  int32_t FPending = 0;
  // The slot as it was before the first of those stagings; held until an answer arrives.
  bool FHeld = false;
  int32_t FShop = 0;
  uint16_t FYear = 0;
  uint64_t FUpdateKey = 0;
  std::vector<TCashDataNode> FRows;
};
