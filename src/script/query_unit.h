#pragma once
// TQueryUnit: a one-slot mailbox for the latest query of a data table. A burst of
// queries leaves only the last pending; a query is handed out at most once per tick.
#include <cstdint>
#include <string>

#include "foundation/threadsafe.h"

struct TQueryUnit {
  bool enable = false;
  std::string webname;
  std::string where;
  TThreadSafe<uint64_t> lastRunTick;  // its lock guards all four fields

  void init();
  void newWhere(const std::string& aWebname, const std::string& aWhere);
  // False when nothing is pending or the slot was stamped 0 or 1 ms ago.
  bool useQuery(std::string& webName, std::string& aWhere);
};
