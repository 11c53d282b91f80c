#pragma once
// An engine with the real views object and book 1234 open for 2024, logging quiet, for the
// voucher benchmarks.
#include <mutex>

#include "cache/cash_engine.h"
#include "cache/views/cash_data_views.h"
#include "runtime/log.h"

struct TDocBenchBook {
  static constexpr int32_t kShop = 1234;
  static constexpr uint16_t kYear = 2024;
  TCashData engine{false};
  TCashDataViews views{engine};
  TDocBenchBook() {
    LogLevel = 1;
    engine.setViewHooks(&views);
    engine.FShopID = kShop;
    engine.FYear = kYear;
    TCashSceneData& doc = slot();
    std::lock_guard lock(doc.FLock);
    doc.setBookYear(kShop, kYear);
  }
  ~TDocBenchBook() {
    engine.setViewHooks(nullptr);
    LogLevel = 2;
  }
  TCashSceneData& slot() { return *engine.sceneSlot(cs_ac_document_main); }
};
