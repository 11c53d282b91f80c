// Load answers from the cache's worker and a dispatch thread while a script thread edits,
// asks for row flags and runs auxiliary commands: no race, no stale answer applied.
#include <atomic>
#include <thread>

#include "draft_fixture.h"

namespace {

class DraftThreads : public DraftTest {};

TEST_F(DraftThreads, AnswersOfTwoLoadsRaceWithAScript) {
  TQuietLog quiet;
  gridFromChart();
  const int32_t row21 = rowOf(21);
  for (int round = 0; round < 10; ++round) {
    events.clear();
    const size_t first = draftServer.count();
    draft->Load();
    draft->Load();
    std::atomic<bool> stop{false};
    std::thread script([&] {
      while (!stop.load()) {
        draft->SetMoney(row21, 3, "1.5");
        draft->RowFlags(row21);
        draft->SetAux("SUM");
        draft->SetAux("GET|25");
        draft->IsReady();
      }
    });
    std::thread worker([&] { tick(); });
    std::thread staleDispatch([&] { draftServer.call(first).success("0|5025|-4|31|0|1|0|0|0|0|0|0|0|旧"); });
    std::thread dispatch([&] {
      draftServer.call(first + 1).success("0|5025|-4|31|0|100|0|0|0|0|0|0|0|甲;0|5025|-4|32|0|200|0|0|0|0|0|0|0|乙");
    });
    worker.join();
    staleDispatch.join();
    dispatch.join();
    stop = true;
    script.join();
    EXPECT_EQ(events.named("OnBeginDraftReady"), std::vector<std::string>{"OnBeginDraftReady(1,)"});
    std::lock_guard g(draft->FGate);
    ASSERT_EQ(draft->FAux.size(), 2u);
    EXPECT_EQ(draft->FAux[0].item_name, "甲");
  }
}

}  // namespace
