// The draft's two named calls through the real connection to the loopback cache server.
#include <signal.h>

#include <chrono>
#include <thread>

#include "draft_fixture.h"
#include "net/net_hooks.h"
#include "net/win_client.h"
#include "runtime/main_thread.h"
#include "support/peer_client.h"
#include "support/peer_process.h"

namespace {

// Waits in real time, serving calls queued to the main thread (the failure handlers run there).
bool waitReal(const std::function<bool()>& done, int ms = 10000) {
  // A steady clock keeps the limit right when the system time is changed. The condition is tested
  // before the limit, so it is looked at once even with no time left.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Without this step a call queued for the main thread would not run while the test waits on
    // that same thread.
    ServeMainThreadQueue(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the draft against a separate server process, so both the load and the save cross a real
// socket.
class DraftPeer : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    // Writing to a peer that has gone away would otherwise end the test process by signal;
    // ignored, the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);
    // Comes before the client starts, so that calls meant for the main thread are queued to the
    // thread that waits in waitReal.
    SetMainThread();
    NetHooks().currentUserId = [] { return 7; };
    client = StartPeerClient("cache_server.py", peer);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(waitReal([&] { return client->connected(); }));
    draft = std::make_unique<TAcBeginDraft>();  // the connection's own calls
    gridFromChart();
  }
  void TearDown() override {
    // The draft goes first because its calls use the connection; the client goes before the peer
    // process it talks to.
    draft.reset();
    // A failed assertion in SetUp still leads here, possibly before there is a client.
    if (client) client->Destroy();
    freeWinClient();
    client.reset();
    peer.reset();
    // The hook is shared by the whole process and must not reach later tests.
    NetHooks().currentUserId = nullptr;
    DraftTest::TearDown();
  }
  // The data text of the peer's next call of `name`.
  std::string frameOf(const std::string& name) {
    // Lines read here are used up, including calls of other names. Frames therefore have to be
    // asked for in the order in which they were sent.
    for (std::string line; peer->ReadLine(line, 10000);) {
      if (!line.starts_with("call ")) continue;
      // Parsing without exceptions: a broken line is discarded and the search goes on.
      const json call = json::parse(line.substr(5), nullptr, false);
      if (!call.is_discarded() && call.value("name", "") == name) return call.value("data", "");
    }
    return "<none>";
  }

  // A peer command that has taken effect before the next frame arrives.
  void command(const std::string& line) {
    peer->Send(line);
    // The peer handles its input in order, so the answer to "posts" shows that the line before it
    // has been carried out.
    peer->Send("posts");
    ASSERT_NE(peer->WaitFor("posts "), "");
  }

  // Payables, a credit type, take the book's debits and quantity: the trial balance passes.
  void balanceWithPayables() {
    // Call this after the load is ready, since it changes the loaded accounts. The debits are
    // 100.00 on 1001, 150.00 on 1122 and 50.00 on 100201, together 300.00, and the quantity is
    // 3.00; 2202 takes both on its credit side.
    std::lock_guard g(draft->FGate);
    draft->FCodes[size_t(draft->CodeIndexById(28))].code_type = 2;
    draft->SetMoneySlots(draft->CodeIndexById(28), 0, 30000, 0, 300);
  }

  std::unique_ptr<TPeerProcess> peer;
  std::shared_ptr<TWinClient> client;
};

TEST_F(DraftPeer, LoadAndSaveThroughTheConnection) {
  command("beginaux 0|5025|-4|31|0|15000|0|0|0|0|0|0|0|甲公司");
  draft->Load();
  // Delivers the money rows of the cache; the auxiliary lines come over the connection while the
  // test waits.
  tick();
  ASSERT_TRUE(waitReal([&] { return !events.named("OnBeginDraftReady").empty(); }));
  EXPECT_EQ(events.named("OnBeginDraftReady"), std::vector<std::string>{"OnBeginDraftReady(1,)"});
  EXPECT_EQ(money(25)->slot(2), 15000);
  balanceWithPayables();
  draft->Save();
  ASSERT_TRUE(waitReal([&] { return !events.named("OnBeginSaveDone").empty(); }));
  // The empty part before the first comma is the error text. The rest is the server's answer,
  // which pairs each serial with an id, counted from 500 in the order of the rows sent.
  EXPECT_EQ(events.named("OnBeginSaveDone"),
            std::vector<std::string>{"OnBeginSaveDone(,1,5021|500,5025|501,5023|502,5028|503)"});
  // The load was sent before the save, so its frame is read first.
  EXPECT_NE(frameOf("Blanace/loadBeginAux"), "<none>");
  const std::string body = frameOf("Blanace/saveBlanace");
  // Each "~2" row names the account by R, C and E and then lists just the slots that are not 0.
  // The customer line follows its account behind ";".
  EXPECT_TRUE(body.ends_with("&info=~2|R21|C1001|E5021|d2:10000|d4:10000|~2|R25|C1122|E5025|d2:15000|;Q-4|P31|"
                             "d2:15000|T甲公司|~2|R23|C100201|E5023|d2:5000|e2:300|~2|R28|C2202|E5028|d3:30000|e3:300"))
      << body;
  EXPECT_EQ(peer->WaitFor("beginsave "), R"(beginsave {"fields": ["info"], "ok": true, "rows": 4})");
}

// Customer names holding the body's own separators, percent and plus signs and the "~2" text's
// escapes: the server reads every row back whole, each name exactly as typed.
TEST_F(DraftPeer, NamesHoldingStructureReachTheServerWhole) {
  command("beginaux 0|5025|-4|31|0|15000|0|0|0|0|0|0|0|甲公司");
  draft->Load();
  tick();
  ASSERT_TRUE(waitReal([&] { return !events.named("OnBeginDraftReady").empty(); }));
  balanceWithPayables();
  // The last name holds all of the special characters together.
  const std::vector<std::string> names = {"A&B公司", "C=D", "E%F", "G+H", "I|J", "K~L", "M\\N", "&=%+|~\\"};
  {
    std::lock_guard g(draft->FGate);
    // A copy and not a reference, because the next line empties the list it comes from.
    const TBeginDraftAux first = draft->FAux.at(0);
    draft->FAux.clear();
    for (size_t i = 0; i < names.size(); ++i) {
      TBeginDraftAux a = first;
      a.item_id = 31 + int32_t(i);
      a.item_name = names[i];
      a.v = {};
      // Amounts from 1000 to 1007 tell the lines apart. They do not add up to the 150.00 of the
      // account, whose money row is sent as it stands.
      a.v[1] = 1000 + int64_t(i);
      draft->FAux.push_back(a);
    }
  }
  draft->Save();
  ASSERT_TRUE(waitReal([&] { return !events.named("OnBeginSaveDone").empty(); }));
  EXPECT_EQ(events.named("OnBeginSaveDone"),
            std::vector<std::string>{"OnBeginSaveDone(,1,5021|500,5025|501,5023|502,5028|503)"});
  EXPECT_EQ(peer->WaitFor("beginsave "), R"(beginsave {"fields": ["info"], "ok": true, "rows": 4})");
  // Cuts off "beginrows ", which is ten characters long.
  const json rows = json::parse(peer->WaitFor("beginrows ").substr(10));
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::pair<std::string, int64_t>> want = {
      {"1001", 10000}, {"1122", 15000}, {"100201", 5000}, {"2202", 0}};
  for (size_t r = 0; r < want.size(); ++r) {
    SCOPED_TRACE(want[r].first);
    EXPECT_EQ(rows[r]["C"], want[r].first);
    // Index 1 holds d2. Account 2202 has its amount in d3 and so shows 0 here.
    EXPECT_EQ(rows[r]["d"][1], want[r].second);
    EXPECT_EQ(rows[r]["aux"].size(), r == 1 ? names.size() : 0u);
  }
  // The size is tested again because a failed EXPECT above does not stop the test, and reading
  // past the end of the array must not happen.
  for (size_t i = 0; i < names.size() && rows[1]["aux"].size() == names.size(); ++i) {
    const json& aux = rows[1]["aux"][i];
    EXPECT_EQ(aux["T"], names[i]);
    EXPECT_EQ(aux["P"], 31 + int(i));
    EXPECT_EQ(aux["Q"], -4);
    EXPECT_EQ(aux["v"][1], 1000 + int(i));
  }
}

TEST_F(DraftPeer, ARefusalArrivesOnTheMainThread) {
  command("beginaux 0|5025|-4|31|0|15000|0|0|0|0|0|0|0|甲公司");
  // The refusal is set up before the save is sent; the load does not touch it.
  command("beginsave refuse 期初已结账");
  draft->Load();
  tick();
  ASSERT_TRUE(waitReal([&] { return !events.named("OnBeginDraftReady").empty(); }));
  balanceWithPayables();
  draft->Save();
  ASSERT_TRUE(waitReal([&] { return !events.named("OnBeginSaveDone").empty(); }));
  // The refusal text stands in the first place and the answer part is empty, the reverse of an
  // accepted save.
  EXPECT_EQ(events.named("OnBeginSaveDone"), std::vector<std::string>{"OnBeginSaveDone(期初已结账,)"});
}

}  // namespace
