// The report driver end to end against the stateful cache peer over loopback: the engine's
// fetches go out through the real socket client, and the rows the peer pushes back reach
// the grid's cells.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cache/cache_hooks.h"
#include "net/win_client.h"
#include "report_grid.h"
#include "support/peer_client.h"
#include "support/peer_process.h"

namespace {

// Runs report calculations with the rows they need held only by a separate peer process, so a
// right cell value proves the whole way from fetch to grid. Setup connects the client, fills the
// local book and places one formula in cell 1,1. Each case then indexes a row without its body,
// gives the peer the full row, starts the calculation and pumps the worker until it ends. The
// peer's own output shows that the scene was really asked for.
class ReportPeerTest : public ReportGridTest {
 protected:
  void SetUp() override {
    ReportGridTest::SetUp();
    // This has to follow the base SetUp, so that no calls set up earlier stand in for the socket
    // client.
    setCacheServerCalls({});
    client = StartPeerClient("cache_server.py", peer);
    ASSERT_NE(client, nullptr);
    // The connection comes up in the background, so the flag is polled for up to 500 x 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && !client->IsConnectedFlag(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(client->IsConnectedFlag());
    openTheBook();
    reportChart();
    closes();
    summary();
    indexRow(cs_plus_soft, "I77|E977|T利润表");
    bodyOf(cs_plus_soft, 77, "fun_info:1:$借方发生额(1001)|have_list_function:0");
    grid = reportGrid(3, 2);
    setCell(*grid, 1, 1, "$借方发生额(1001)");
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp failed, so either pointer may still be null. The
    // client goes down before its peer is finished.
    if (client) {
      client->Destroy();
      freeWinClient();
    }
    if (peer) peer->Finish();
    ReportGridTest::TearDown();
  }
  // The engine's worker in real time, until the calculation has ended (at most 15 s).
  bool runUntilDone(int count) {
    // Each pass runs the worker, then drains the grids' pending work, and only then checks the
    // count.
    for (int i = 0; i < 1500; ++i) {
      tick();
      grids.drain();
      if (doneCount() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The peer's output so far.
  std::vector<std::string> peerLines() {
    std::vector<std::string> lines;
    for (std::string line; peer->ReadLine(line, 200);) lines.push_back(line);
    return lines;
  }
  static bool askedFor(const std::vector<std::string>& lines, int scene) {
    for (const std::string& l : lines)
      if (l.rfind("call ", 0) == 0 && l.find("getSourceData") != std::string::npos &&
          l.find("scene=" + std::to_string(scene)) != std::string::npos)
        return true;
    return false;
  }

  std::unique_ptr<TPeerProcess> peer;
  std::shared_ptr<TWinClient> client;
  std::shared_ptr<TExcel> grid;
};

TEST_F(ReportPeerTest, WorkPeriodVoucherBodiesComeFromThePeer) {
  struct TPeerVoucher {
    int32_t id;
    uint8_t month;
    std::vector<TCashLine> lines;
  };
  // Only debit lines of account 1 in month 5 count: 12345 from 701 and 2000 from 702 make 14345.
  // The lines of 703 and 704 would change the sum if side or month were ignored.
  const std::vector<TPeerVoucher> vouchers = {
      {701, 5, {{1, 12345, 1, 0}, {4, 12345, 2, 0}}},
      {702, 5, {{1, 2000, 1, 0}, {2, 500, 1, 0}, {4, 2500, 2, 0}}},
      {703, 5, {{4, 700, 1, 0}, {1, 700, 2, 0}}},  // account 1 on the credit side
      {704, 4, {{1, 999, 1, 0}, {4, 999, 2, 0}}},  // another month
  };
  int64_t expected = 0;
  for (const TPeerVoucher& v : vouchers) {
    voucher(v.id, v.month, 2, "");  // indexed, body not cached
    // The peer must hold the full row before calcTable starts, since the fetch is answered from
    // it.
    peer->Send("row 63 " + std::to_string(kShop) + " " + std::to_string(kYear) + " I" + std::to_string(v.id) + "|E" +
               std::to_string(70000 + v.id) + "|" + compactWithCash(v.id, v.month, v.lines));
    for (const TCashLine& l : v.lines)
      if (v.month == 5 && l.codeId == 1 && l.side == 1) expected += l.amount;
  }

  grid->calcTable(77, 5, "");
  ASSERT_TRUE(runUntilDone(1));
  EXPECT_EQ(valueOf(*grid, 1, 1), std::to_string(expected));
  // The wait accepts one or more endings; this pins it to exactly one.
  EXPECT_EQ(doneCount(), 1);
  EXPECT_TRUE(askedFor(peerLines(), cs_ac_document_main));
}

TEST_F(ReportPeerTest, ClosedPeriodStoredRowComesFromThePeer) {
  // Month 2 is closed, so the cell takes the stored result: data:1:1200 gives 1200 to function 1,
  // the formula in the cell.
  indexRow(cs_plus_table_data, "I801|E9801|month:2|plus_id:77");  // body not cached
  peer->Send("row 68 " + std::to_string(kShop) + " " + std::to_string(kYear) +
             " I801|E9801|month:2|plus_id:77|data:1:1200");
  grid->calcTable(77, 2, "");
  ASSERT_TRUE(runUntilDone(1));
  EXPECT_EQ(valueOf(*grid, 1, 1), "1200");
  EXPECT_EQ(doneCount(), 1);
  EXPECT_TRUE(askedFor(peerLines(), cs_plus_table_data));
}

}  // namespace
