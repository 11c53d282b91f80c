// The engine's server conversation end to end: the driver program (real engine, store and
// socket client) against the stateful cache peer over loopback.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/digest.h"
#include "support/child_process.h"
#include "support/line_reader.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class TDriver {
 public:
  // With fakeClock the driver's engine clock moves only by advance().
  TDriver(const std::string& workspace, int port, bool fakeClock = false) {
    std::vector<std::string> args{workspace, std::to_string(port), "machine-A", "-"};
    if (fakeClock) args.push_back("fakeclock");
    FChild = SpawnChild("cache_driver", args, true);
    lines = std::make_unique<TLines>(fdLines(FChild.out));
  }
  ~TDriver() { kill(); }
  void send(const std::string& command) { WriteChild(FChild, command + "\n"); }
  void advance(int ms) {
    const size_t from = lines->size();
    send("advance " + std::to_string(ms));
    EXPECT_NE(lines->waitPrefix("advanced ", from), "");
  }
  // Ends the program at once (SIGKILL), as a crash or a power cut would.
  void kill() {
    if (FChild.pid <= 0) return;
    ::kill(FChild.pid, SIGKILL);
    lines->stop();
    WaitChild(FChild);
    FChild.pid = -1;
  }
  std::unique_ptr<TLines> lines;

 private:
  TChildProcess FChild;
};

class TConversation : public ::testing::Test {
 protected:
  virtual std::vector<std::string> extraPeerArgs() { return {}; }
  void SetUp() override {
    std::vector<std::string> args{"serve", "--lifetime", "120"};
    for (const std::string& a : extraPeerArgs()) args.push_back(a);
    peer = std::make_unique<TPeerProcess>("cache_server.py", args);
    port = PeerPort(*peer);
    ASSERT_GT(port, 0);
    peerLines = std::make_unique<TLines>([this](std::string& line) { return peer->ReadLine(line, 100); });
    tell("user 7 zhang " + getPasswordMd5("secret"));
    tell("member 15 7 5 2021-03-01 2024 6 账本五");
    tell("rows 3 0 0 1 5 model");
    tell("rows 33 5 0 1 12 memo");
    tell("rows 60 5 2024 1 23 code");
    tell("pagesize 5");
  }
  void TearDown() override {
    driver.reset();
    peerLines->stop();
    peer->Finish();
  }
  void tell(const std::string& command) { peer->Send(command); }

  // Starts the driver (in the workspace given, else dir), logs in and enters book 5 in 2024
  // (running beforeEntry in between); waits until the book is announced.
  void startAndEnter(const std::function<void()>& beforeEntry = nullptr, const std::string& workspace = "") {
    const size_t calls = peerLines->size();
    driver = std::make_unique<TDriver>(workspace.empty() ? dir.path() : workspace, port, fakeClock);
    ASSERT_NE(driver->lines->waitPrefix("started"), "");
    // The login's request of the user-level differences, then the user's own login.
    ASSERT_NE(peerLines->waitPrefix("call {\"name\": \"Cash\\\\getDifferentialUpdate\"", calls), "");
    size_t loggedIn = 0;
    loginAndWaitForBooks(&loggedIn);
    if (HasFatalFailure()) return;
    if (beforeEntry) beforeEntry();
    driver->send("enter 5 2024");
    ASSERT_NE(driver->lines->waitPrefix("page OnShopAndYearChanged|5|2024|账本五", loggedIn), "");
  }
  // Logs in and waits until the book list holding the user's membership is announced (an
  // earlier announcement may still show an empty list).
  void loginAndWaitForBooks(size_t* loggedIn = nullptr) {
    driver->send("login 7 zhang secret");
    size_t at = 0;
    ASSERT_NE(driver->lines->waitFor([](const std::string& l) { return l == "login 1"; }, 0, 15000, &at), "");
    if (loggedIn) *loggedIn = at;
    ASSERT_NE(driver->lines->waitFor(
                  [](const std::string& l) {
                    return l.rfind("log enterbook|updateUserShopListDataToLocalStorage bookcount=1 ", 0) == 0;
                  },
                  at, 15000, &at),
              "");
    ASSERT_NE(driver->lines->waitPrefix("page OnUserShopListInfoIsRady", at + 1), "");
  }

  json peerTable(int scene, int book, int year) {
    const size_t from = peerLines->size();
    tell("dump " + std::to_string(scene) + " " + std::to_string(book) + " " + std::to_string(year));
    const std::string line = peerLines->waitPrefix("table ", from);
    return line.empty() ? json() : json::parse(line.substr(6));
  }
  json driverSlot(int scene) {
    const size_t from = driver->lines->size();
    driver->send("dump " + std::to_string(scene));
    const std::string line = driver->lines->waitPrefix("slot ", from);
    return line.empty() ? json() : json::parse(line.substr(5));
  }
  // Live rows of the peer's table as id -> text ("T" field).
  static std::map<int64_t, std::string> peerRows(const json& table) {
    std::map<int64_t, std::string> out;
    for (const json& r : table["rows"]) {
      if (r["deleted"].get<bool>()) continue;
      std::string text = r["text"].get<std::string>();
      std::string t;
      size_t at = ("|" + text).find("|T");
      if (at != std::string::npos) t = text.substr(at + 1, text.find('|', at + 1) - at - 1);
      out[r["id"].get<int64_t>()] = t;
    }
    return out;
  }
  // Live rows of the driver's slot; a row held twice fails the test.
  static std::map<int64_t, std::string> slotRows(const json& slot) {
    std::map<int64_t, std::string> out;
    for (const json& r : slot["rows"]) {
      if (r["flag"].get<int>() & (0x0800 | 0x1000)) continue;
      EXPECT_TRUE(out.emplace(r["id"].get<int64_t>(), r["text"].get<std::string>()).second)
          << "row " << r["id"] << " twice";
    }
    return out;
  }
  // Waits until the driver's slot holds the peer table's update key, then compares them.
  void expectSlotEqualsTable(int scene, int book, int year) {
    SCOPED_TRACE("scene " + std::to_string(scene));
    const json table = peerTable(scene, book, year);
    json slot;
    for (int i = 0; i < 300; ++i) {
      slot = driverSlot(scene);
      if (!slot.is_null() && slot["key"] == table["key"]) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(slot["key"], table["key"]);
    EXPECT_EQ(slotRows(slot), peerRows(table));
  }
  // Waits until everything the driver holds is written to its store (moving a still clock on
  // past each held save).
  void waitSaved() {
    for (int i = 0; i < 300; ++i) {
      const size_t from = driver->lines->size();
      driver->send("report");
      const std::string line = driver->lines->waitPrefix("report ", from);
      if (line.rfind("report dirty=0 commands=0", 0) == 0) return;
      if (fakeClock) driver->advance(600);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the driver never reported everything saved";
  }
  std::vector<json> posts(size_t from = 0) {
    std::vector<json> out;
    const std::vector<std::string> lines = peerLines->all();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].rfind("post ", 0) == 0) out.push_back(json::parse(lines[i].substr(5)));
    return out;
  }
  std::vector<json> calls(const std::string& name) {
    std::vector<json> out;
    for (const std::string& line : peerLines->all())
      if (line.rfind("call ", 0) == 0) {
        json c = json::parse(line.substr(5));
        if (c["name"] == name) out.push_back(c);
      }
    return out;
  }

  // The row of the driver's slot once it meets the test; the last one seen otherwise.
  json waitRow(int scene, int64_t id, const std::function<bool(const json&)>& test) {
    json row;
    for (int i = 0; i < 300; ++i) {
      const json slot = driverSlot(scene);
      for (const json& r : slot["rows"])
        if (r["id"] == id) row = r;
      if (!row.is_null() && test(row)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return row;
  }
  // The posts from the peer's line `from` on, once there are n of them (or after 10 s).
  std::vector<json> waitPosts(size_t from, size_t n) {
    for (int i = 0; i < 500 && posts(from).size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return posts(from);
  }

  // Enters the book with a driver whose clock stands still, once the memo table is in and saved.
  void enterWithStillClock() {
    fakeClock = true;
    startAndEnter();
    expectSlotEqualsTable(33, 5, 0);
    waitSaved();
  }

  bool fakeClock = false;  // drivers started by startAndEnter stand their clock still
  TTempDir dir;
  std::unique_ptr<TPeerProcess> peer;
  std::unique_ptr<TLines> peerLines;
  std::unique_ptr<TDriver> driver;
  int port = 0;
};

TEST_F(TConversation, LoginEntryAndASyncBurstOverEveryTier) {
  startAndEnter();
  EXPECT_NE(driver->lines->waitPrefix("page OnUserInBook|1||2024"), "");
  EXPECT_NE(driver->lines->waitPrefix("page OnCashSceneIndexReady|ac_code"), "");
  expectSlotEqualsTable(3, 0, 0);
  expectSlotEqualsTable(33, 5, 0);
  expectSlotEqualsTable(60, 5, 2024);

  // The request texts.
  const std::string query = "token=&seller_id=0&shop_id=5&user_id=7&month=6&year=2024";
  const std::vector<json> diffs = calls("Cash\\getDifferentialUpdate");
  ASSERT_GE(diffs.size(), 4u);
  EXPECT_EQ(diffs[0]["data"], "token=&seller_id=0&shop_id=0&user_id=0&month=&year=&data=0,0;2,0;3,0;5,0;6,0;7,0;8,0;"
                              "9,0;10,0;28,0");
  EXPECT_EQ(diffs[1]["data"], query + "&data=29,0;30,0;31,0;32,0;33,0;34,0;35,0;36,0;37,0;38,0;39,0;40,0;42,0;58,0");
  EXPECT_EQ(diffs[2]["data"], query + "&data=88,0;89,0;90,0");
  // The year's tables by the tiered schedule, one scene a request.
  EXPECT_EQ(diffs[3]["data"], "shop_id=5&year=2024&cover_ack=1&" + query + "&data=62,0");
  ASSERT_EQ(calls("shop\\intoOnBook").size(), 1u);
  EXPECT_EQ(calls("shop\\intoOnBook")[0]["data"], "shopid=5");
  EXPECT_EQ(calls("Cash\\getDifferentialUpdateShopUser")[0]["data"],
            "token=&seller_id=0&shop_id=0&user_id=7&month=&year=&a=0");

  // Rows fetched through "cash\getSourceData" come back as keyed data pages.
  const size_t from = driver->lines->size();
  driver->send("fetch 60 1,2,3,4,5,6,7");
  EXPECT_EQ(driver->lines->waitPrefix("fetch ", from), "fetch 0 7 1,2,3,4,5,6,7");
  const std::vector<json> fetches = calls("cash\\getSourceData");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0]["data"], query + "&key=1&scene=60&ids=1,2,3,4,5,6,7");
}

TEST_F(TConversation, AfterARestartEveryUnacknowledgedEditIsPostedOnceAndNoOtherAgain) {
  startAndEnter();
  expectSlotEqualsTable(33, 5, 0);
  // One edit acknowledged and saved, then four whose acknowledgements the peer holds back.
  driver->send("edit 33 1 I1000000002|E9000002|Tacked memo");
  ASSERT_NE(peerLines->waitPrefix("post "), "");
  expectSlotEqualsTable(33, 5, 0);
  tell("acks hold");
  driver->send("edit 33 1 I1000000001|E9000001|Tnew memo");
  driver->send("edit 33 2 I3|E3|Tmemo 3 changed");
  driver->send("delete 33 4");
  driver->send("edit 63 1 I1000000101|E9000101|~1|M6|$100");
  for (int i = 0; i < 300 && posts().size() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(posts().size(), 5u);
  waitSaved();
  driver->kill();
  const std::vector<json> before = posts();

  tell("acks on");
  const size_t mark = peerLines->size();
  startAndEnter();
  for (int i = 0; i < 300 && posts(mark).size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  expectSlotEqualsTable(33, 5, 0);
  expectSlotEqualsTable(63, 5, 2024);
  waitSaved();
  const std::vector<json> after = posts(mark);
  ASSERT_EQ(after.size(), 4u);
  for (size_t i = 1; i < before.size(); ++i) {
    int sent = 0;
    for (const json& p : after)
      if (p["sn"] == before[i]["sn"]) {
        ++sent;
        EXPECT_EQ(p["key"], before[i]["key"]);
        EXPECT_EQ(p["option"], before[i]["option"]);
        EXPECT_EQ(p["body"], before[i]["body"]);
        EXPECT_TRUE(p["stored"].get<bool>());
      }
    EXPECT_EQ(sent, 1) << before[i]["sn"];
  }
  for (const json& p : after) EXPECT_NE(p["sn"], before[0]["sn"]);  // acknowledged and saved before

  // Local ids acknowledged after the restart are replaced and still found.
  const json memo = driverSlot(33);
  size_t from = driver->lines->size();
  driver->send("find 33 1000000001");
  const std::string found = driver->lines->waitPrefix("row ", from);
  EXPECT_TRUE(found.rfind("row 1000000001 ", 0) == 0 && found != "row 1000000001 1000000001 new memo") << found;
  EXPECT_TRUE(found.ends_with(" new memo")) << found;
  const json vouchers = driverSlot(63);
  ASSERT_EQ(vouchers["rows"].size(), 1u);
  EXPECT_LT(vouchers["rows"][0]["id"].get<int64_t>(), 1000000000);
  EXPECT_EQ(vouchers["rows"][0]["flag"], 0);  // written back and saved

  // A further restart posts nothing.
  driver->kill();
  const size_t quiet = peerLines->size();
  startAndEnter();
  expectSlotEqualsTable(33, 5, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(posts(quiet).empty());
}

// A refused edit is the user's until they retry or give it up: the program ended before the
// choice, its row is posted again after the restart (and refused again), not dropped unseen.
TEST_F(TConversation, ARefusedEditNotYetDecidedIsPostedAgainAfterARestart) {
  startAndEnter();
  tell("acks refuse 本月已结账");
  size_t mark = peerLines->size();
  const size_t asked = driver->lines->size();
  driver->send("edit 33 1 I1000000001|E9000001|Trefused memo");
  ASSERT_NE(peerLines->waitPrefix("post ", mark), "");
  ASSERT_NE(driver->lines->waitPrefix("page OnServerUpdateError", asked), "") << "the refusal never reached the page";
  waitSaved();
  driver->kill();

  tell("acks on");
  mark = peerLines->size();
  startAndEnter();
  for (int i = 0; i < 300 && posts(mark).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(posts(mark).size(), 1u) << "the refused edit was dropped at the restart";
  EXPECT_EQ(posts(mark)[0]["sn"], 9000001);
  waitSaved();
  expectSlotEqualsTable(33, 5, 0);
}

// Edit A is saved with its pending mark, then acknowledged; edit B is posted and acknowledged;
// the program dies before the held save. What a restart posts must not be A: the store has to
// hold B's pending state from before B was posted.
TEST_F(TConversation, AKillBeforeTheHeldSavePostsNoOlderEditAgain) {
  enterWithStillClock();
  tell("acks hold");
  size_t mark = peerLines->size();
  driver->send("edit 33 2 I3|E3|Tedit A");
  ASSERT_NE(peerLines->waitPrefix("post ", mark), "");
  waitSaved();
  tell("release");
  tell("acks on");
  const auto settled = [](const std::string& text) {
    return [text](const json& r) { return r["text"] == text && (r["flag"].get<int>() & 0x0474) == 0; };
  };
  ASSERT_TRUE(settled("edit A")(waitRow(33, 3, settled("edit A"))));
  mark = peerLines->size();
  driver->send("edit 33 2 I3|E3|Tedit B");
  const std::vector<json> sent = waitPosts(mark, 1);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(settled("edit B")(waitRow(33, 3, settled("edit B"))));
  driver->kill();

  const size_t restarted = peerLines->size();
  startAndEnter();
  const std::vector<json> again = waitPosts(restarted, 1);
  ASSERT_EQ(again.size(), 1u);  // the pending state of B, posted once more
  for (const json& p : again) EXPECT_EQ(p["key"], sent[0]["key"]) << p.dump();
  expectSlotEqualsTable(33, 5, 0);
  EXPECT_EQ(peerRows(peerTable(33, 5, 0))[3], "edit B");
}

// The server's answer to a dirty notice is computed before edit B reaches it and arrives after
// B was applied: the row keeps B, and a restart posts B once; server and client end with B.
TEST_F(TConversation, ALateDifferentialAnswerKeepsAPendingEdit) {
  enterWithStillClock();
  tell("row 33 5 0 I3|E3|Tchanged on the server");
  tell("acks drop");
  tell("pushdelay 1500");
  const size_t mark = peerLines->size();
  tell("dirty 33 5 0");
  ASSERT_NE(peerLines->waitFor(
                [](const std::string& l) {
                  return l.rfind("call {\"name\": \"Cash\\\\getDifferentialUpdate\"", 0) == 0 &&
                         l.find("&data=33,") != std::string::npos;
                },
                mark),
            "");
  driver->send("edit 33 2 I3|E3|Tedit B");
  ASSERT_EQ(waitPosts(mark, 1).size(), 1u);
  tell("pushdelay 0");
  const json key = peerTable(33, 5, 0)["key"];
  for (int i = 0; i < 300 && driverSlot(33)["key"] != key; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(driverSlot(33)["key"], key);  // the late answer is in
  const json row = waitRow(33, 3, [](const json&) { return true; });
  EXPECT_EQ(row["text"], "edit B");
  EXPECT_EQ(row["flag"].get<int>() & 0x0420, 0x0420) << row.dump();
  waitSaved();
  driver->kill();

  tell("acks on");
  const size_t restarted = peerLines->size();
  startAndEnter();
  const std::vector<json> again = waitPosts(restarted, 1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0]["body"].get<std::string>().find("|Tedit B"), std::string::npos) << again[0].dump();
  expectSlotEqualsTable(33, 5, 0);
  EXPECT_EQ(peerRows(peerTable(33, 5, 0))[3], "edit B");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(posts(restarted).size(), 1u);
}

TEST_F(TConversation, AKillDuringASyncBurstLeavesNoRowTwice) {
  tell("rows 60 5 2024 100 20 more");
  startAndEnter([&] { tell("pushdelay 700"); });
  // The year's pages come one by one, each saved before the next: the kill falls in the middle
  // of the transfer, once its first pages are on disk.
  const std::string store = dir.path() + "data/cash/5_2024_60.cdd";
  for (int i = 0; i < 1000 && !fs::exists(store); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(store));
  driver->kill();
  tell("pushdelay 0");
  startAndEnter();
  expectSlotEqualsTable(60, 5, 2024);
}

TEST_F(TConversation, ADamagedStoreIsMovedAsideAndRebuiltFromThePeer) {
  startAndEnter();
  expectSlotEqualsTable(60, 5, 2024);
  waitSaved();
  driver->kill();
  const std::string cash = dir.path() + "data/cash/";
  const std::string data = cash + "5_2024_60.cdd";
  ASSERT_TRUE(fs::exists(data));
  {
    std::fstream f(data, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(fs::file_size(data) / 2));
    const std::string junk(64, '\x5a');
    f.write(junk.data(), std::streamsize(junk.size()));
  }
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(cash))
    if (e.is_regular_file() && e.path().filename().string().rfind("5_2024_60", 0) == 0)
      names.insert(e.path().filename().string());
  startAndEnter();
  expectSlotEqualsTable(60, 5, 2024);
  // Every file of the damaged store still exists, moved into the quarantine folder.
  std::set<std::string> quarantined;
  for (const auto& e : fs::recursive_directory_iterator(cash + "quarantine"))
    if (e.is_regular_file()) quarantined.insert(e.path().filename().string());
  for (const std::string& name : names) EXPECT_TRUE(quarantined.count(name)) << name;
}

// A parent's rename is stored with the transfer's key, its children's full titles only as
// derived texts: after a kill and a restart, which transfers nothing new, they are the peer's.
TEST_F(TConversation, ChildrenFullTitlesSurviveAKillAfterTheirParentsRename) {
  tell("row 60 5 2024 I1017|E1017|T管理费用|C6602|L1");
  tell("row 60 5 2024 I1018|E1018|T办公费|C660201|L2|P1017");
  tell("row 60 5 2024 I1019|E1019|T文具|C66020101|L3|P1018");
  const auto titles = [&] {
    const size_t from = peerLines->size();
    tell("titles 60 5 2024");
    const std::string line = peerLines->waitPrefix("titles ", from);
    return line.empty() ? json() : json::parse(line.substr(7));
  };
  const auto driverTitles = [&] {
    json out = json::object();
    const json slot = driverSlot(60);
    for (const json& r : slot["rows"])
      if (r["id"].get<int64_t>() >= 1017) out[std::to_string(r["id"].get<int64_t>())] = r["ext"][1];
    return out;
  };
  const auto peerTitles = [&] {
    json out = json::object();
    const json all = titles();
    for (const auto& [id, title] : all.items())
      if (std::stoll(id) >= 1017) out[id] = title;
    return out;
  };
  startAndEnter();
  expectSlotEqualsTable(60, 5, 2024);
  EXPECT_EQ(driverTitles(), peerTitles());
  waitSaved();

  tell("row 60 5 2024 I1017|E1017|T管理费用31|C6602|L1");
  tell("dirty 60 5 2024");
  expectSlotEqualsTable(60, 5, 2024);
  EXPECT_EQ(driverTitles()["1019"], "管理费用31-办公费-文具");
  waitSaved();
  driver->kill();

  const size_t restarted = peerLines->size();
  startAndEnter();
  expectSlotEqualsTable(60, 5, 2024);
  const json expected = peerTitles();
  EXPECT_EQ(expected["1018"], "管理费用31-办公费");
  EXPECT_EQ(driverTitles(), expected);
  // Nothing of the chart came again: the titles are the store's.
  const std::vector<std::string> lines = peerLines->all();
  for (size_t i = restarted; i < lines.size(); ++i)
    if (lines[i].rfind("call ", 0) == 0 && lines[i].find("&data=60,0") != std::string::npos)
      ADD_FAILURE() << "the chart was asked from the start: " << lines[i];
}

TEST_F(TConversation, ConnectionClosedDuringBookEntry) {
  tell("intoonbook close");
  driver = std::make_unique<TDriver>(dir.path(), port);
  ASSERT_NE(driver->lines->waitPrefix("started"), "");
  loginAndWaitForBooks();
  ASSERT_FALSE(HasFatalFailure());
  driver->send("enter 5 2024");
  // The book opens from the local cache under a new generation.
  EXPECT_NE(driver->lines->waitPrefix("log enterbook|intoOnBook 断线，按本地缓存收尾 shop=5 year=2024"), "");
  EXPECT_NE(driver->lines->waitPrefix(
                "log switchbook|switchdiag init.consume gen=2 currentGen=2 requested=5:2024 active=5:2024 mode=local"),
            "");
  EXPECT_NE(driver->lines->waitPrefix("page OnShopAndYearChanged|5|2024|账本五"), "");
  // Once reconnected, the entry is asked again; the old generation's late answer is ignored.
  tell("intoonbook ok");
  ASSERT_NE(driver->lines->waitPrefix("log enterbook|网络恢复，补发进账套 shop=5 year=2024", 0, 20000), "");
  EXPECT_NE(driver->lines->waitPrefix("log switchbook|switchdiag init.consume gen=3 currentGen=3"), "");
  tell("answerheld");
  EXPECT_NE(driver->lines->waitFor([](const std::string& l) {
    return l.rfind("log switchbook|switchdiag init.consume gen=1 ", 0) == 0;
  }),
            "");
  EXPECT_NE(driver->lines->waitPrefix("log switchbook|switchdiag init.ignore reason=stale-generation"), "");
  EXPECT_EQ(calls("shop\\intoOnBook").size(), 2u);
  expectSlotEqualsTable(60, 5, 2024);
}

class TConversationTls : public TConversation {
 protected:
  std::vector<std::string> extraPeerArgs() override {
    certs = MakePeerCerts(certDir.path());
    setenv("DOV_TLS_ENABLED", "1", 1);
    setenv("DOV_TLS_PIN", certs["valid"].pin.c_str(), 1);
    return {"--tls", certs["valid"].cert, certs["valid"].key};
  }
  void TearDown() override {
    TConversation::TearDown();
    unsetenv("DOV_TLS_ENABLED");
    unsetenv("DOV_TLS_PIN");
  }
  TTempDir certDir;
  std::map<std::string, TPeerCert> certs;
};

TEST_F(TConversationTls, EntryAndSyncOverTls) {
  startAndEnter();
  expectSlotEqualsTable(60, 5, 2024);
}

// Two clients in one book on a server that keeps both connections.
class TConversationTwoClients : public TConversation {
 protected:
  std::vector<std::string> extraPeerArgs() override { return {"--every-connection"}; }
};

TEST_F(TConversationTwoClients, AnEditOfOneReachesTheOtherThroughItsDifferentialUpdate) {
  startAndEnter();
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<TDriver> first = std::move(driver);
  TTempDir otherWorkspace;
  startAndEnter(nullptr, otherWorkspace.path());
  ASSERT_FALSE(HasFatalFailure());
  expectSlotEqualsTable(33, 5, 0);

  const size_t from = peerLines->size();
  first->send("edit 33 2 I3|E3|Tmemo 3 from the first");
  ASSERT_EQ(waitPosts(from, 1).size(), 1u);
  // The second hears of the change and asks for it from its own update key.
  expectSlotEqualsTable(33, 5, 0);
  EXPECT_EQ(waitRow(33, 3, [](const json& r) { return r["text"] == "memo 3 from the first"; })["text"],
            "memo 3 from the first");
  // Neither client was pushed off and had to connect again on the way.
  size_t accepted = 0;
  for (const std::string& line : peerLines->all()) accepted += line.rfind("accepted ", 0) == 0;
  EXPECT_EQ(accepted, 2u);
}

}  // namespace

// ---- the voucher index: tiered schedule, index pages and their coverage file ----

class TDocIndexConversation : public TConversation {
 protected:
  void SetUp() override {
    TConversation::SetUp();
    // Book 5 works in June: 120 vouchers there, a few in the neighbouring months and March.
    const std::pair<int, int> months[] = {{6, 120}, {5, 3}, {7, 2}, {3, 1}};
    int id = 501;
    for (const auto& [month, count] : months)
      for (int i = 0; i < count; ++i, ++id)
        tell("row 63 5 2024 I" + std::to_string(id) + "|E" + std::to_string(id) + "|T凭证" + std::to_string(id) +
             "|month:" + std::to_string(month) + "|document_pzzid:1|document_no:" + std::to_string(id) + "|status:1");
    tell("rows 62 5 2024 1 2 word");
    tell("rows 65 5 2024 1 3 over");
  }
  std::string coverPath() { return dir.path() + "data/cash/5_2024_63.cov"; }
  // The state of each record of the book year's coverage file (-1 while it has none).
  std::vector<int> coverStates() {
    std::vector<int> states(13, -1);
    std::ifstream in(coverPath(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      if (line.size() < 3 || line[0] != 'm') continue;
      const size_t eq = line.find('=');
      const int index = std::atoi(line.substr(1, eq - 1).c_str());
      if (index >= 0 && index <= 12) states[size_t(index)] = std::atoi(line.substr(eq + 1).c_str());
    }
    return states;
  }
  void waitCoverComplete() {
    for (int i = 0; i < 400 && coverStates() != std::vector<int>(13, 3); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(coverStates(), std::vector<int>(13, 3));
  }
  // The schedule's requests from the peer's line `from` on: "page M[ CURSOR]" and "scene S".
  std::vector<std::string> scheduled(size_t from = 0) {
    std::vector<std::string> out;
    const std::vector<std::string> lines = peerLines->all();
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].rfind("call ", 0) != 0) continue;
      const json c = json::parse(lines[i].substr(5));
      const std::string data = c["data"].get<std::string>();
      auto value = [&](const std::string& key) {
        const size_t at = data.find("&" + key + "=");
        if (at == std::string::npos) return std::string();
        const size_t start = at + key.size() + 2;
        return data.substr(start, data.find('&', start) - start);
      };
      if (c["name"] == "Cash\\getDocumentIndexPage") {
        const std::string cursor = value("cursor");
        out.push_back("page " + value("month") + (cursor.empty() ? "" : " " + cursor));
      } else if (c["name"] == "Cash\\getDifferentialUpdate" && data.find("&cover_ack=1") != std::string::npos) {
        const std::string list = value("data");
        out.push_back("scene " + list.substr(0, list.find(',')));
      }
    }
    return out;
  }
};

TEST_F(TDocIndexConversation, TheWorkMonthComesFirstAndTheCoverageEndsComplete) {
  startAndEnter();
  waitCoverComplete();
  expectSlotEqualsTable(63, 5, 2024);
  const std::vector<std::string> order = scheduled();
  ASSERT_GE(order.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6),
            (std::vector<std::string>{"page 6", "scene 62", "scene 60", "page 5", "page 7", "scene 63"}));
  // June continues by cursor, 50 rows a page.
  EXPECT_NE(std::find(order.begin(), order.end(), "page 6 o50"), order.end());
  // The other year tables one at a time, each after the previous answer.
  std::vector<std::string> years;
  for (const std::string& s : order)
    if (s.rfind("scene ", 0) == 0 && s != "scene 62" && s != "scene 60" && s != "scene 63") years.push_back(s);
  for (int i = 0; i < 300 && years.size() < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    years.clear();
    for (const std::string& s : scheduled())
      if (s.rfind("scene ", 0) == 0 && s != "scene 62" && s != "scene 60" && s != "scene 63") years.push_back(s);
  }
  EXPECT_EQ(years, (std::vector<std::string>{"scene 61", "scene 64", "scene 65", "scene 66", "scene 67", "scene 68",
                                             "scene 69", "scene 70", "scene 71", "scene 72"}));
  expectSlotEqualsTable(65, 5, 2024);

  // A restart loads the coverage and asks no month again.
  waitSaved();
  driver->send("quit");
  driver.reset();
  const size_t before = peerLines->size();
  startAndEnter();
  expectSlotEqualsTable(63, 5, 2024);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const std::string& s : scheduled(before)) EXPECT_EQ(s.rfind("page ", 0), std::string::npos) << s;
}

TEST_F(TDocIndexConversation, AKillWhileAMonthIsPagingLeavesItIncomplete) {
  // Everything but the first index page is slow, so that the driver dies while June pages.
  startAndEnter([&] { tell("pushdelay 1500"); });
  ASSERT_NE(driver->lines->waitPrefix("log 差量分级|docindex merge shop=5 year=2024 month=6 page=1/1 complete=0"), "");
  driver->kill();
  EXPECT_NE(coverStates()[6], 3);
  EXPECT_NE(coverStates()[0], 3);
  tell("pushdelay 0");
  const size_t before = peerLines->size();
  startAndEnter();
  waitCoverComplete();
  expectSlotEqualsTable(63, 5, 2024);
  const std::vector<std::string> again = scheduled(before);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0], "page 6");  // from its start
}

// ---- ledgers and the closed-month snapshot retry end to end ----

// A subledger page whose entry bodies are not cached is built with the bodies fetched from
// the peer, and its memos and voucher numbers are the peer's.
TEST_F(TConversation, SubledgerBodiesFetchedFromThePeer) {
  tell("row 60 5 2024 I30|E30|L1|C1002|P0|T银行存款|fx:1");
  tell("row 60 5 2024 I31|E31|L2|C100201|P30|T工行|fx:1");
  tell("row 62 5 2024 I1|E1|T记|pzz:记");
  tell("row 66 5 2024 I501|E501|L1|ac_code_id:31|jie:1000|dai:0|month:2|memo:收\"货\"款|day:7|document_type_id:1|"
       "document_no:12");
  tell("row 66 5 2024 I502|E502|L1|ac_code_id:30|jie:0|dai:300|month:3|memo:付款|day:9|document_type_id:1|"
       "document_no:5");
  startAndEnter();
  // Wait for the ledger rows, then forget their bodies.
  for (int i = 0; i < 100 && driverSlot(66)["rows"].size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(driverSlot(66)["rows"].size(), 2u);
  size_t from = driver->lines->size();
  driver->send("dropbodies 66");
  ASSERT_NE(driver->lines->waitPrefix("dropped 66", from), "");
  const size_t calls = peerLines->size();
  driver->send("ledger 2 30 2024 1 0 0");
  const std::string line = driver->lines->waitPrefix("ledger ", from, 30000);
  ASSERT_EQ(line.rfind("ledger 1 1,1 ", 0), 0u) << line;
  EXPECT_NE(peerLines->waitPrefix("call {\"name\": \"cash\\\\getSourceData\"", calls), "");
  const json data = json::parse(line.substr(std::string("ledger 1 1,1 ").size()))["data"];
  std::vector<std::string> memos, numbers;
  for (const json& l : data)
    if (l["style"] == 6) {
      memos.push_back(l["memo"]);
      numbers.push_back(l.value("document_no", ""));
    }
  EXPECT_EQ(memos, (std::vector<std::string>{"收\"货\"款", "付款"}));
  EXPECT_EQ(numbers, (std::vector<std::string>{"记0012", "记0005"}));
}

// The retry asks the peer for both snapshot scenes from scratch; an answer with amounts
// recalculates the report once, an answer of shells shows the toast.
TEST_F(TConversation, SnapshotRetryAgainstThePeer) {
  tell("row 70 5 2024 I1|E1|code_id:3|code_text:1001");
  startAndEnter();
  size_t from = driver->lines->size();
  const size_t calls = peerLines->size();
  driver->send("snapretry 900 4 grid1");
  ASSERT_NE(peerLines->waitFor(
                [](const std::string& l) {
                  return l.rfind("call {\"name\": \"Cash\\\\getDifferentialUpdate\"", 0) == 0 &&
                         l.find("&data=70,0;71,0") != std::string::npos;
                },
                calls),
            "");
  EXPECT_NE(driver->lines->waitPrefix("toast 已结月科目快照仍无金额，无法计算当期报表", from), "");
  EXPECT_NE(driver->lines->waitPrefix("grid done", from), "");

  tell("row 70 5 2024 I1|E1|code_id:3|code_text:1001|ojie_4:500");
  tell("row 71 5 2024 I1|E1|flow_id:2|flow_code:01");
  ASSERT_EQ(peerTable(71, 5, 2024)["rows"].size(), 1u);  // the peer has taken both rows in
  from = driver->lines->size();
  driver->send("snapretry 900 4 grid1");
  EXPECT_NE(driver->lines->waitPrefix("grid calc 900 4", from), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (HasFailure())
    for (const std::string& l : driver->lines->all())
      if (l.find("报表期间") != std::string::npos || l.rfind("grid", 0) == 0 || l.rfind("toast", 0) == 0)
        ADD_FAILURE() << l;
  size_t recalcs = 0;
  const std::vector<std::string> lines = driver->lines->all();
  for (size_t i = from; i < lines.size(); ++i) recalcs += lines[i].rfind("grid calc", 0) == 0;
  EXPECT_EQ(recalcs, 1u);
}

TEST_F(TDocIndexConversation, AVerificationReachesThePeerAndItsAnswerComesBack) {
  startAndEnter();
  waitCoverComplete();
  size_t from = driver->lines->size();
  driver->send("fetch 63 501");
  ASSERT_EQ(driver->lines->waitPrefix("fetch ", from), "fetch 0 1 501");
  // The server answers a verification with the voucher's flag and status.
  tell("ackform flag");
  const size_t peerFrom = peerLines->size();
  driver->send("verify 501 2");
  EXPECT_NE(driver->lines->waitPrefix("page OnDocumentVerifyed|1", from), "");
  const std::string post = peerLines->waitPrefix("post ", peerFrom);
  ASSERT_NE(post, "");
  const json record = json::parse(post.substr(5));
  EXPECT_EQ(record["scene"], 63);
  const std::string body = record["body"].get<std::string>();
  // A verification posts the verified fields alone.
  for (const char* field : {"is_verify:1", "hu:2", "hw:ok", "hh:7", "shop_id:5", "year:2024"})
    EXPECT_NE(body.find(field), std::string::npos) << field << " in " << body;
  // After the acknowledgement the row carries the server's answer and is no longer queued.
  json row;
  for (int i = 0; i < 100; ++i) {
    from = driver->lines->size();
    driver->send("dump 63");
    const json slot = json::parse(driver->lines->waitPrefix("slot ", from).substr(5));
    for (const json& r : slot["rows"])
      if (r["id"] == 501) row = r;
    if (!row.is_null() && (row["flag"].get<int>() & 0x400) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(row.is_null());
  EXPECT_EQ(row["flag"].get<int>(), 0) << row.dump();
  EXPECT_NE(row["data"].get<std::string>().find("hu:2"), std::string::npos) << row.dump();
}

TEST_F(TDocIndexConversation, AMemoSearchWaitsForThePagingMonthAndFindsThePeersLines) {
  // June's vouchers 501.. get entry lines; every third memo holds the word.
  std::set<int> expected;
  for (int id = 501; id < 501 + 120; ++id) {
    const bool hit = id % 3 == 0;
    if (hit) expected.insert(id);
    tell("row 63 5 2024 I" + std::to_string(id) + "|E" + std::to_string(id) + "|T凭证" + std::to_string(id) +
         "|month:6|document_pzzid:1|document_no:" + std::to_string(id) + "|status:1|hb:6|fenlu:[{\"jf\":" +
         std::to_string(id * 10) + ",\"jg\":1,\"jj\":\"1.50\",\"jk\":1,\"jh\":\"" +
         (hit ? "办公 发票 " : "差旅 ") + std::to_string(id) + "\"}]");
  }
  startAndEnter([&] { tell("pushdelay 100"); });  // June pages slowly
  const size_t from = driver->lines->size();
  driver->send("list ac_document_main 1 500 memo=发票");
  EXPECT_NE(driver->lines->waitPrefix("page OnDocumentIndexCover|syncing", from), "");
  tell("pushdelay 0");
  const std::string answer = driver->lines->waitPrefix("list ", from, 60000);
  ASSERT_NE(answer, "");
  const size_t space = answer.find(' ', answer.find(' ', 5) + 1);
  EXPECT_EQ(answer.substr(0, 7), "list 0 ");
  const json rows = json::parse(answer.substr(space + 1));
  std::set<int> got;
  for (const json& r : rows) {
    got.insert(r["id"].get<int>());
    const json line = json::parse(r["fetch"].get<std::string>());
    EXPECT_EQ(line["jie"], "1.5");
    EXPECT_NE(line["memo"].get<std::string>().find("发票"), std::string::npos);
  }
  EXPECT_EQ(got, expected);
}
