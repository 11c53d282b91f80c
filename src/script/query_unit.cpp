/*
 * Holds one pending query under the spin lock of lastRunTick, which init sets up. newWhere
 * overwrites the slot, and useQuery hands its content out and empties it.
 */
#include "script/query_unit.h"

#include "runtime/clock.h"

void TQueryUnit::init() {
  lastRunTick.Initialize(60, 10);
  TSpinLockGuard g(lastRunTick);
  if (!g.Held()) return;
  enable = false;
  webname.clear();
  where.clear();
  lastRunTick.SetValue(TickCount64());
}

void TQueryUnit::newWhere(const std::string& aWebname, const std::string& aWhere) {
  TSpinLockGuard g(lastRunTick);
  if (!g.Held()) return;
  // Stamped only while where is empty, so a burst of non-empty queries keeps its first tick and
  // cannot keep pushing the hand-out back.
  if (where.empty()) lastRunTick.SetValue(TickCount64());
  enable = true;
  webname = aWebname;
  where = aWhere;
}

bool TQueryUnit::useQuery(std::string& webName, std::string& aWhere) {
  webName.clear();
  aWhere.clear();
  TSpinLockGuard g(lastRunTick);
  if (!g.Held() || !enable) return false;
  const uint64_t now = TickCount64();
  const uint64_t since = now - lastRunTick.GetValue();
  if (since <= 1) return false;
  lastRunTick.SetValue(now);
  webName = webname;
  aWhere = where;
  enable = false;
  webname.clear();
  where.clear();
  return true;
}
