// Eight threads meet in the engine: producers queue edits, readers look rows up and build the
// picker list, the worker ticks, and server replies with their write-backs arrive on a thread
// of their own. Run under ThreadSanitizer by test.sh.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "cache/row_readers.h"
#include "engine_fixture.h"

namespace {

class CacheStress : public CacheEngineTest {};

TEST_F(CacheStress, EditsLookUpsTicksAndRepliesOnEightThreads) {
  // Four producers send 150 edits each, so 600 callbacks, rows and posts are expected at the end.
  constexpr int kProducers = 4, kEach = 150, kTotal = kProducers * kEach;
  views->recordSteps = false;
  std::atomic<int> callbacks{0}, producersLeft{kProducers};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;

  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        // Each producer has its own block of 1000 ids: the 150th edit of producer 2 gets
        // 1000002150. The id also serves as serial and as part of the text, so a mixed-up row
        // would show.
        const int32_t id = 1000000000 + p * 1000 + i + 1;
        engine->updateClientEditDataToCash(cs_ac_memo, 1,
                                           "I" + std::to_string(id) + "|E" + std::to_string(id) + "|T名" + std::to_string(id),
                                           false, [&](int32_t, uint8_t, const std::string&) { ++callbacks; });
        if (i % 10 == 0) std::this_thread::yield();
      }
      // Counted down after the last push, so zero means no further edit will be queued.
      --producersLeft;
    });

  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&, r] {
      int32_t probe = 1000000001;
      while (!stop) {
        TCashDataNode row = engine->getCashIndexExByID(cs_ac_memo, probe, true);
        // The edit for this id may not be applied yet, and then the look-up returns a row without
        // the id. Once it is there, the look-up by its text must lead back to the same id.
        if (row.d.base.id == probe)
          EXPECT_EQ(engine->getCashIndexExByText(cs_ac_memo, row.strValue.fetch_text, true).d.base.id, probe);
        if (r == 0 && probe % 16 == 0) engine->CashIndexDataAsJsonArrayString(cs_ac_memo, false, "", 0);
        else engine->getSceneNewID(cs_ac_memo, true);
        // Jumps over the unused ids of a block: after 1000000150 comes 1000001001. Past the last
        // block, 1000003150 gives 1000004001, which the next line turns back to the first id.
        probe = probe % 1000 == kEach ? probe + 1000 - kEach + 1 : probe + 1;
        if (probe > 1000000000 + kProducers * 1000) probe = 1000000001;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });

  // Replies, each followed by the write-back that removes the entry (slot lock, then post lock).
  threads.emplace_back([&] {
    size_t next = 0;
    while (!stop) {
      if (next >= server->count()) {
        std::this_thread::yield();
        continue;
      }
      const TRecordingServer::TCall call = server->call(next++);
      call.success("{\"code\":200}");
      const std::string body = call.data.substr(call.data.find("_@@_") + 4);
      // The serial follows the first _@_ of the body; stoull stops at the first character that is
      // not a digit.
      const uint64_t sn = std::stoull(body.substr(body.find("_@_") + 3));
      TCashSceneData& memo = slot(cs_ac_memo);
      std::lock_guard lock(memo.FLock);
      if (TCashDataNode* row = memo.getCachIndexBySn(sn, false)) row->d.base.flag = cdf_ServerChanged;
      engine->dequeuePostDataBySn(sn);
    }
  });

  threads.emplace_back([&] {
    // Ends the run after 60 seconds even if the queue does not drain, so a lost edit fails the
    // expectations below instead of hanging the joins.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop) {
      engine->cashWorkerTick();
      bool queueEmpty;
      {
        TSpinLockGuard post(engine->FPostToServerDataLock);
        queueEmpty = engine->FPostToServerData == nullptr;
      }
      const bool drained =
          producersLeft == 0 && queueEmpty && server->count() >= size_t(kTotal) && engine->queuedCommandValues().empty();
      if (drained || std::chrono::steady_clock::now() > deadline) stop = true;
      std::this_thread::yield();
    }
  });

  for (auto& t : threads) t.join();
  EXPECT_EQ(callbacks.load(), kTotal);
  const std::vector<TCashDataNode> rows = engine->getIndexList(cs_ac_memo);
  EXPECT_EQ(rows.size(), size_t(kTotal));
  std::set<int32_t> ids;
  for (const TCashDataNode& row : rows) {
    EXPECT_TRUE(ids.insert(row.d.base.id).second) << row.d.base.id;
    EXPECT_EQ(row.strValue.fetch_text, "名" + std::to_string(row.d.base.id));
  }
  std::set<std::string> posted;
  // The body carries the serial, so the same body twice would mean one edit was posted twice.
  for (const auto& call : server->calls()) EXPECT_TRUE(posted.insert(call.data.substr(call.data.find("_@@_"))).second);
  EXPECT_EQ(posted.size(), size_t(kTotal));
  EXPECT_TRUE(queue().empty());
}

}  // namespace
