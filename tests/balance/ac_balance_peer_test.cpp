// The sheet's own save through the real connection to the loopback cache server, which reads
// the body on its own terms.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "balance/ac_balance.h"
#include "draft_fixture.h"
#include "net/net_hooks.h"
#include "net/win_client.h"
#include "runtime/main_thread.h"
#include "runtime/switches.h"
#include "support/peer_client.h"
#include "support/peer_process.h"

namespace {

class SheetPeer : public DraftTest {
 protected:
  void SetUp() override {
    DraftTest::SetUp();
    bookDates("2024-05-01_2024_5");
    indexRow(cs_ac_code_type, "I2|E7002|T负债|fx:2");
    indexRow(cs_ac_code, "I40|E5040|L1|C2241|P0|T其他应付款|code_type:2");
    indexRow(cs_ac_code, "I41|E5041|L1|C9001|P0|T无类型|code_type:9");
    gridFromChart();
    loadWith("");
    AcBeginDraft = draft.get();
    setM3aEnabled(0);
    sheet.init();

    signal(SIGPIPE, SIG_IGN);
    SetMainThread();
    NetHooks().currentUserId = [] { return 7; };
    client = StartPeerClient("cache_server.py", peer);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(serveUntil([&] { return client->connected(); }));
  }
  void TearDown() override {
    AcBeginDraft = nullptr;
    resetSwitches();
    if (client) client->Destroy();
    freeWinClient();
    client.reset();
    peer.reset();
    NetHooks().currentUserId = nullptr;
    DraftTest::TearDown();
  }

  // Waits in real time, serving the main thread's queue; step runs on every round.
  bool serveUntil(const std::function<bool()>& done, const std::function<void()>& step = {}, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (step) step();
      ServeMainThreadQueue(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // A peer command that has taken effect before the next frame arrives.
  void command(const std::string& line) {
    peer->Send(line);
    peer->Send("posts");
    ASSERT_NE(peer->WaitFor("posts "), "");
  }
  void addUnit(int32_t id, const char* code, uint64_t sn, std::array<int64_t, 12> data) {
    TEditDataUnit u = sheet.FEditData.AddEmpty();
    u.code_id = id;
    u.code_text = code;
    u.code_sn = sn;
    u.data = data;
    sheet.FEditData.updateToLast(u);
  }
  // The save as the page's script thread runs it, while the test serves the main thread.
  std::string save(const std::string& aux, const std::function<void()>& step = {}) {
    auto f = std::async(std::launch::async, [this, aux] { return sheet.balanceAccountAndSave(aux); });
    const bool done =
        serveUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, step, 20000);
    EXPECT_TRUE(done);
    return done ? f.get() : std::string("<stuck>");
  }
  json nextSheetSave() {
    const std::string line = peer->WaitFor("sheetsave ");
    return line.empty() ? json() : json::parse(line.substr(10), nullptr, false);
  }
  // Live cached balance rows as "sn:id", sorted.
  std::vector<std::string> cacheRows() {
    TCashSceneData& s = slot(cs_ac_beginbalance);
    std::lock_guard g(s.FLock);
    std::vector<std::string> out;
    for (const TCashDataNode& r : s.FDataList)
      if (!(r.d.base.flag & cdf_ServerDropped))
        out.push_back(std::to_string(r.d.base.sn) + ":" + std::to_string(r.d.base.id));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every money row of the draft with an amount, by serial.
  std::map<uint64_t, std::vector<int64_t>> draftBalances() {
    std::map<uint64_t, std::vector<int64_t>> out;
    std::lock_guard g(draft->FGate);
    for (const TBeginDraftMoney& m : draft->FMoney)
      if (std::any_of(m.data.begin(), m.data.end(), [](int64_t v) { return v != 0; }))
        out[m.code_sn] = std::vector<int64_t>(m.data.begin(), m.data.end());
    return out;
  }

  TAcBalance sheet;
  std::unique_ptr<TPeerProcess> peer;
  std::shared_ptr<TWinClient> client;
};

constexpr std::array<int64_t, 12> kPayables{0, 0, 114999, 0, 0, 0, 300};

TEST_F(SheetPeer, RefusalsSendNothingAndAnAcceptedSaveCarriesEveryBalance) {
  // Unchanged, unbalanced and an unknown type: none of them reaches the server.
  EXPECT_EQ(save(""), "签名相同，没有修改数据，不需要提交");
  addUnit(40, "2241", 5040, {0, 0, 100000});
  EXPECT_TRUE(save("@").starts_with("负债  余额(贷方):1,000.00<br>"));
  sheet.init();
  addUnit(40, "2241", 5040, kPayables);
  addUnit(41, "9001", 5041, {0, 1});
  EXPECT_EQ(save("@"), "试算平衡失败：没有取到科目类型方向，请重新进入账套后再保存");

  sheet.init();
  addUnit(40, "2241", 5040, kPayables);
  std::map<uint64_t, std::vector<int64_t>> expected = draftBalances();
  expected[5040] = std::vector<int64_t>(kPayables.begin(), kPayables.end());
  ASSERT_EQ(expected.size(), 4u);
  const TVekHash unsaved = sheet.Sgin();
  EXPECT_EQ(save("@"), "");
  // The caller wakes once the reply is in; the cache and the signature follow on the reply's thread.
  ASSERT_TRUE(serveUntil([&] { return !sheet.Sgin().compare(unsaved); }));
  const json body = nextSheetSave();
  ASSERT_TRUE(body.is_object());
  EXPECT_TRUE(body["ok"].get<bool>()) << body.dump();
  EXPECT_TRUE(body["noaux"].get<bool>());
  EXPECT_TRUE(body["lines"].empty());
  std::map<uint64_t, std::vector<int64_t>> sent;
  for (const json& r : body["rows"]) sent[r["sn"].get<uint64_t>()] = r["d"].get<std::vector<int64_t>>();
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(body["rows"][0]["sn"], 5040);  // the edited rows lead
  // The reply numbers the rows in body order; the cache takes every one of them.
  EXPECT_EQ(cacheRows(), (std::vector<std::string>{"5021:501", "5023:503", "5025:502", "5040:500"}));
  EXPECT_EQ(save("@"), "签名相同，没有修改数据，不需要提交");

  // A page pack travels after the rows as a line pack.
  const TVekHash first = sheet.Sgin();
  EXPECT_EQ(save("#25^5025^-4^31^0^1.5^0^0^0^0^0^0^0^甲公司"), "");
  ASSERT_TRUE(serveUntil([&] { return !sheet.Sgin().compare(first); }));
  const json withLines = nextSheetSave();
  EXPECT_TRUE(withLines["ok"].get<bool>()) << withLines.dump();
  EXPECT_FALSE(withLines["noaux"].get<bool>());
  EXPECT_EQ(withLines["lines"].dump(), R"([["25","5025","-4","31","0","150","0","0","0","0","0","0","0","甲公司"]])");
  EXPECT_EQ(withLines["rows"].size(), 4u);
}

TEST_F(SheetPeer, NoReplyFailsAfterTheWaitAndALateReplyStillLands) {
  command("beginsave hold");
  addUnit(40, "2241", 5040, kPayables);
  const TVekHash before = sheet.Sgin();
  const std::vector<std::string> cached = cacheRows();
  // The wait runs on the fake clock: push it on until the save gives up.
  EXPECT_EQ(save("", [&] { clock->Advance(60000); }), "提交保存失败");
  EXPECT_TRUE(nextSheetSave()["ok"].get<bool>());
  EXPECT_TRUE(sheet.Sgin().compare(before));
  EXPECT_EQ(cacheRows(), cached);

  peer->Send("beginrelease");
  ASSERT_TRUE(serveUntil([&] { return !sheet.Sgin().compare(before); }));
  EXPECT_EQ(cacheRows(), (std::vector<std::string>{"5021:501", "5023:503", "5025:502", "5040:500"}));
  EXPECT_EQ(save(""), "签名相同，没有修改数据，不需要提交");
}

}  // namespace
