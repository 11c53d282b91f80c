/*
 * Ties a function record's two arrays to its lifetime and resets its cached plan under the lock.
 */
#include "script/script_records.h"

TFunction::TFunction() {
  inparamVal.Initialize();
  list.Initialize();
}

TFunction::~TFunction() {
  inparamVal.Finalize();
  list.Finalize();
}

void TFunction::dropRunPlan() {
  std::lock_guard<std::mutex> g(runPlanLock);
  runPlan.reset();
}
