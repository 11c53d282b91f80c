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
    // Server calls are counted over the whole test, so the count taken here makes first the older
    // load's call and first + 1 the newer one's, whatever the round.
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
    // The older load's answer carries one line named 旧, the newer one's carries two. A stale
    // answer that got through would leave one line, or 旧 in front, and the checks below would show
    // it.
    std::thread staleDispatch([&] { draftServer.call(first).success("0|5025|-4|31|0|1|0|0|0|0|0|0|0|旧"); });
    std::thread dispatch([&] {
      draftServer.call(first + 1).success("0|5025|-4|31|0|100|0|0|0|0|0|0|0|甲;0|5025|-4|32|0|200|0|0|0|0|0|0|0|乙");
    });
    worker.join();
    staleDispatch.join();
    dispatch.join();
    stop = true;
    script.join();
    // Two loads have to end in a single ready event; a second one would mean that the overtaken
    // load reported too.
    EXPECT_EQ(events.named("OnBeginDraftReady"), std::vector<std::string>{"OnBeginDraftReady(1,)"});
    std::lock_guard g(draft->FGate);
    ASSERT_EQ(draft->FAux.size(), 2u);
    EXPECT_EQ(draft->FAux[0].item_name, "甲");
  }
}

TEST_F(DraftThreads, AnImportRacingALoadIsWholeOrNothing) {
  TQuietLog quiet;
  gridFromChart();
  for (int round = 0; round < 10; ++round) {
    const size_t first = draftServer.count();
    draft->Load();
    {
      std::lock_guard g(draft->FGate);
      TBeginRowSnap row;
      row.Path = "库存现金-新户";
      row.LeafName = "新户";
      row.WantNew = true;
      row.ParentId = 21;
      row.Debit = 1;
      TBeginAuxLineSnap line;
      line.AccId = "25";
      line.AuxType = -4;
      line.ItemId = 31;
      line.Token = "甲公司";
      line.Debit = 2.5;
      draft->FImport = {};
      draft->FImport.ImportRows = {row};
      draft->FImport.ImportAuxLines = {line};
    }
    std::string result = "none";
    std::thread script([&] {
      // Tries until the import answers with empty text, 2000 times at the most. The main thread
      // reads result after script.join(), so it needs no lock.
      for (int i = 0; i < 2000 && result != ""; ++i) result = draft->ApplyImport();
    });
    std::thread worker([&] { tick(); });
    std::thread dispatch([&] { draftServer.call(first).success(""); });
    worker.join();
    dispatch.join();
    script.join();
    std::lock_guard g(draft->FGate);
    const int32_t added = draft->FImport.ImportRows[0].RealId;
    if (result.empty()) {
      ASSERT_GE(draft->CodeIndexById(added), 0);
      EXPECT_EQ(draft->FCodes[size_t(draft->CodeIndexById(21))].child_count, 1);
      ASSERT_EQ(draft->FAux.size(), 1u);
      // The imported debit of 2.5 arrives as 250 on account 25, through its one auxiliary line.
      EXPECT_EQ(money(25)->slot(2), 250);
    } else {
      // Running out of tries is a valid end too, but then nothing of the import may be in place.
      EXPECT_EQ(result, "期初草稿未就绪");
      EXPECT_EQ(added, 0);
      EXPECT_TRUE(draft->FAux.empty());
    }
  }
}

}  // namespace
