#pragma once
// Script and voucher-worker writes of one row of a cache scene or plug-in table: the row's
// ids, serial number and tree fields, the account-code rules and the plug-in ownership rule,
// then the row is handed to the cache's local edit queue. Any thread; no lock of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "cache/cash_types.h"

struct TScriptSaveCall {
  // table, (unused), row text or input name, id, option (0 save, 1 delete), extra fields
  std::vector<std::string> args;
  bool dataIsText = false;  // args[2] is the row text itself
  int32_t presetId = 0;     // id of a new row when not 0
  uint64_t presetSn = 0;    // client serial number of a new row when not 0 (drawn by the caller)
  // Read from the page by the caller when !dataIsText: the named inputs as a row text, and
  // the account title input (empty when none).
  std::string inputRowText;
  std::string codeTitle;
  // When set, the edit is written through to disk once the cache applied it, and this is
  // called on the cache's worker with the outcome; only for an outcome that was stored.
  TEditWrittenPro written;
};

struct TScriptSaveOutcome {
  bool stored = false;   // handed to the cache
  int32_t id = 0;        // the row written
  uint64_t sn = 0;       // its client serial number
  std::string refusal;   // the toast text when refused; empty when nothing was shown
};

TScriptSaveOutcome jsScriptSaveToCash(const TScriptSaveCall& call);

// The fixed-asset plug-in tables' isolation rule for the current page; message set when refused.
bool fixTableAccessAllowed(const std::string& table, bool write, std::string& message);
// Sets the packed fields of a "|"-separated list ("key:value" or a one-letter key and its value).
void mergePackFields(std::string& row, const std::string& fields);
// Replaces the row's "cp" and "cg" with the current plug-in page's name and group.
void stampPlusPageParams(std::string& row);
