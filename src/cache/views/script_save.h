#pragma once
// jsScriptSaveToCash: one row of a cache scene added or changed from a script or the voucher
// worker, handed to the cache, which applies it locally and queues it for the server.
#include <cstdint>
#include <string>
#include <vector>

struct TScriptSaveOutcome {
  bool stored = false;   // handed to the cache
  int32_t id = 0;        // the row written
  uint64_t sn = 0;       // its client serial number
  std::string refusal;   // the toast text when refused; empty when nothing was shown
};

// args: table (scene name without "cs_"), unused, row data (the packed text when dataIsText),
// id, option (0 save), extra packed fields. A voucher row carries its compact body after "~1|";
// only the fields before it are touched as packed text.
TScriptSaveOutcome jsScriptSaveToCash(const std::vector<std::string>& args, bool dataIsText, int32_t presetId);
