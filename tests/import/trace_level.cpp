// The import's tests read its traces, which the program writes only at the diagnostic level.
#include <gtest/gtest.h>

#include "runtime/log.h"
#include "runtime/log_privacy.h"

namespace {

class TImportTraceLevel : public ::testing::Environment {
 public:
  void SetUp() override { FSaved = LogLevel.exchange(kLogDiagnosticLevel); }
  void TearDown() override { LogLevel = FSaved; }

 private:
  uint8_t FSaved = 2;
};

[[maybe_unused]] ::testing::Environment* const kTraceLevel =
    ::testing::AddGlobalTestEnvironment(new TImportTraceLevel);

}  // namespace
