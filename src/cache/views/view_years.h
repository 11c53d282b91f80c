#pragma once
// Report view years: the overlay table (per year, extra slots of the shop-year scenes) and the
// state of the one preparation that waits for its tables.
//
// Slots are owned by the table through shared handles. The table lock is exclusive while a
// preparation adds slots or a clear empties the table, shared while a look-up copies a handle;
// it is a leaf (released before any slot lock is taken). A slot taken out of the table by a
// clear lives until its last holder lets go and is never written to its store again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

class TCashSceneData;

// A slot handed to a caller: it keeps an overlay slot alive; for an own slot it owns nothing.
using TCashSlotHandle = std::shared_ptr<TCashSceneData>;

struct TCashViewYearScene {
  int32_t Scene = 0;
  bool Inited = false;
  TCashSlotHandle Data;
};

struct TCashViewYearSlot {
  uint16_t Year = 0;
  std::vector<TCashViewYearScene> Scenes;
};

struct TViewYearState {
  // 0 (or the work year) means none. Any thread.
  std::atomic<uint16_t> FReportViewYear{0};

  mutable std::shared_mutex FViewYearSlotsLock;
  std::vector<TCashViewYearSlot> FViewYearSlots;  // guarded by FViewYearSlotsLock

  // The preparation; the engine's worker only.
  bool FViewYearPrepareActive = false;
  uint16_t FViewYearPrepareYear = 0;
  bool FViewYearPrepareNeedPlusData = false;
  bool FViewYearPrepareNeedOver = false;
  bool FViewYearPrepareNeedGeneral = false;
  bool FViewYearPrepareNeedSub = false;
  bool FViewYearPrepareNeedDocument = false;
  bool FViewYearGotPlus = false;
  bool FViewYearGotOver = false;
  bool FViewYearGotGeneral = false;
  bool FViewYearGotSub = false;
  bool FViewYearGotDocument = false;
  uint64_t FViewYearPrepareDeadline = 0;  // TickCount64 value; 0 when not waiting
};
