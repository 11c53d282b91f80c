// The voucher save end to end: the driver program (real engine, store, socket client and
// voucher worker) against the stateful cache peer over loopback, killed mid-way and restarted.
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/digest.h"
#include "support/child_process.h"
#include "support/line_reader.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {

using json = nlohmann::json;

// Owns one run of the driver program together with the collector of its output lines. The
// destructor kills the program, so a test that stops at a failed assertion leaves no process
// behind.
class TVoucherDriver {
 public:
  TVoucherDriver(const std::string& workspace, int port) {
    FChild = SpawnChild("voucher_driver", {workspace, std::to_string(port), "machine-A"}, true);
    lines = std::make_unique<TLines>(fdLines(FChild.out));
  }
  ~TVoucherDriver() { kill(); }
  void send(const std::string& command) { WriteChild(FChild, command + "\n"); }
  // Ends the program at once (SIGKILL), as a crash or a power cut would.
  void kill() {
    // The pid is -1 after the first call, so the destructor can follow an explicit kill. Without
    // this check, the second call would be a POSIX kill with pid -1, which signals every process
    // the user may signal.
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

// The header field of a "~1|" voucher text ("" when it has none).
std::string voucherField(const std::string& text, char key) {
  // The header runs from after "~1|" to the first "|>", or to the end of the text. Wrapping it in
  // bars lets the first and last fields be found like the others. For "~1|$100000|*12|>" the head
  // is "|$100000|*12|"; key '$' is found at 0, the next bar at 8, and the 6 characters from
  // position 2 give "100000".
  const size_t body = text.find("~1|");
  if (body == std::string::npos) return "";
  const size_t end = text.find("|>", body);
  const std::string head = "|" + text.substr(body + 3, end == std::string::npos ? std::string::npos : end - body - 3) + "|";
  const size_t at = head.find(std::string("|") + key);
  return at == std::string::npos ? "" : head.substr(at + 2, head.find('|', at + 1) - at - 2);
}

// Counts the "|>" marks, stepping over both characters after each hit. A voucher text has one mark
// per entry, so the three-line voucher gives 3.
size_t entryCount(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find("|>"); at != std::string::npos; at = text.find("|>", at + 2)) ++n;
  return n;
}

// The peer and the workspace live for the whole test while the driver is killed and started anew,
// so what survives a kill can only come from the driver's files or from the peer.
class VoucherConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = std::make_unique<TPeerProcess>("cache_server.py", std::vector<std::string>{"serve", "--lifetime", "120"});
    port = PeerPort(*peer);
    ASSERT_GT(port, 0);
    peerLines = std::make_unique<TLines>([this](std::string& line) { return peer->ReadLine(line, 100); });
    // The peer is filled before a driver connects. The ids are the ones used later: user 7 logs
    // in, accounts 21, 22 and 25 and customer 31 go into the lines, and word 1 must exist before a
    // voucher can be saved.
    for (const std::string& command : std::vector<std::string>{
             "user 7 zhang " + getPasswordMd5("secret"),
             "member 15 7 5 2021-03-01 2024 5 账本五",
             "person 7 张会计",
             "row 30 5 0 I901|E901|key:decimal_digits_money|value:2",
             "row 38 5 0 I31|E6231|T甲公司",
             "row 60 5 2024 I21|E5021|L1|C1001|P0|T库存现金",
             "row 60 5 2024 I22|E5022|L1|C1002|P0|T银行存款",
             "row 60 5 2024 I25|E5025|L1|C1122|P0|T应收账款|account_customer:1",
             "row 62 5 2024 I1|E6001|T记|pzz:记",
             "ackform packed",
             "docnumbers on",
         })
      peer->Send(command);
  }
  // The driver goes first, while its peer still runs. The line collector stops before the peer is
  // finished, because its callback reads from the peer object.
  void TearDown() override {
    driver.reset();
    peerLines->stop();
    peer->Finish();
  }

  // Starts the driver, logs in, enters book 5 of 2024 and opens the voucher page.
  void start() {
    // The new driver is constructed before the assignment destroys the old one, so a restart must
    // call kill() first, or two programs would share the workspace for a moment.
    driver = std::make_unique<TVoucherDriver>(dir.path(), port);
    ASSERT_NE(driver->lines->waitPrefix("started"), "");
    driver->send("login 7 zhang secret");
    size_t at = 0;
    // The position of the login line is kept in at, and the waits below search from there, so
    // output from before the login cannot satisfy them.
    ASSERT_NE(driver->lines->waitFor([](const std::string& l) { return l == "login 1"; }, 0, 15000, &at), "");
    ASSERT_NE(driver->lines->waitPrefix("page OnUserShopListInfoIsRady", at), "");
    driver->send("enter 5 2024");
    ASSERT_NE(driver->lines->waitPrefix("page OnShopAndYearChanged|5|2024|账本五", at), "");
    driver->send("user cur_year 2024");
    driver->send("user cur_month 5");
    driver->send("page");
  }
  json dump() {
    // The position is taken before the command is sent, so an older dump cannot pass for this
    // answer. No answer gives a null json.
    const size_t from = driver->lines->size();
    driver->send("dump");
    const std::string line = driver->lines->waitPrefix("voucher ", from);
    return line.empty() ? json() : json::parse(line.substr(8));
  }
  // The driver's voucher once it meets the test; the last one seen otherwise.
  json waitVoucher(const std::function<bool(const json&)>& test) {
    json v;
    for (int i = 0; i < 300; ++i) {
      v = dump();
      if (!v.is_null() && test(v)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return v;
  }
  // Waits until everything the driver holds is written to its store.
  void waitSaved() {
    for (int i = 0; i < 300; ++i) {
      const size_t from = driver->lines->size();
      driver->send("report");
      // Both counters must be zero in the same report. The tests call this before a kill, since
      // SIGKILL gives the program no chance to write what it still holds.
      if (driver->lines->waitPrefix("report ", from).rfind("report dirty=0 commands=0", 0) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the driver never reported everything saved";
  }
  // The three-line voucher made and saved: one answer "0".
  void makeAndSave() {
    // A voucher started before the book's voucher words arrive has no word, and its save is refused.
    bool words = false;
    for (int i = 0; i < 300 && !words; ++i) {
      const size_t asked = driver->lines->size();
      driver->send("words");
      const std::string answer = driver->lines->waitPrefix("words ", asked);
      // An empty answer means the wait ran out, and "words 0" that no word has arrived yet; both
      // lead to another try.
      words = !answer.empty() && answer != "words 0";
      if (!words) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(words) << "the voucher words never reached the driver";
    const size_t from = driver->lines->size();
    driver->send("new");
    ASSERT_EQ(driver->lines->waitPrefix("new", from), "new ");
    ASSERT_TRUE(waitVoucher([](const json& v) { return v["edit"] == true; })["edit"]);
    driver->send("info tick_count 2");
    // The numbers are account, J, D and customer. The voucher balances: J 100000 against D 60000 +
    // 40000.
    driver->send("line 0 " + memo + " 21 100000 0 0");
    driver->send("line 1 付银行 22 0 60000 0");
    driver->send("line 2 收货款 25 0 40000 31");
    ASSERT_NE(driver->lines->waitPrefix("line 2", from), "");
    ASSERT_TRUE(waitVoucher([](const json& v) { return v["ticks"] == 2; })["ticks"] == 2);
    driver->send("save 1");
    EXPECT_EQ(driver->lines->waitPrefix("page onDocumentSaveDone", from, 30000), "page onDocumentSaveDone|0");
  }
  std::vector<json> posts(size_t from) {
    std::vector<json> out;
    const std::vector<std::string> all = peerLines->all();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].rfind("post ", 0) == 0) out.push_back(json::parse(all[i].substr(5)));
    return out;
  }
  // Waits about 10 seconds at most (500 times 20 ms) and returns what is there, which may be fewer
  // or more than n. Callers therefore check the exact size, which also exposes a double post.
  std::vector<json> waitPosts(size_t from, size_t n) {
    for (int i = 0; i < 500 && posts(from).size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return posts(from);
  }
  // The live vouchers the peer holds.
  std::vector<json> peerVouchers() {
    const size_t from = peerLines->size();
    peer->Send("dump 63 5 2024");
    const std::string line = peerLines->waitPrefix("table ", from);
    std::vector<json> out;
    if (line.empty()) return out;
    const json table = json::parse(line.substr(6));
    for (const json& r : table["rows"])
      if (!r["deleted"].get<bool>()) out.push_back(r);
    return out;
  }

  // A memo holding a quote and a bar, which the texts on the way must escape.
  const std::string memo = "收\"|款";
  TTempDir dir;
  std::unique_ptr<TPeerProcess> peer;
  std::unique_ptr<TLines> peerLines;
  std::unique_ptr<TVoucherDriver> driver;
  int port = 0;
};

TEST_F(VoucherConversation, ASavedVoucherIsPostedOnceAndReadBackWholeFromTheCacheAfterAKill) {
  start();
  // An ASSERT inside a helper only leaves that helper, so the test has to stop itself when start()
  // or makeAndSave() failed.
  ASSERT_FALSE(HasFatalFailure());
  const size_t mark = peerLines->size();
  makeAndSave();
  ASSERT_FALSE(HasFatalFailure());

  const std::vector<json> sent = waitPosts(mark, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["scene"], 63);
  const std::string body = sent[0]["body"];
  EXPECT_EQ(entryCount(body), 3u) << body;
  EXPECT_EQ(voucherField(body, '$'), "100000") << body;
  // Acknowledged with the server's id and number: the open voucher follows them.
  std::vector<json> held = peerVouchers();
  ASSERT_EQ(held.size(), 1u);
  const int64_t serverId = held[0]["id"];
  // A missing number field gives "" and atoi makes it 0, which the next check rejects.
  const int number = std::atoi(voucherField(held[0]["text"], '*').c_str());
  ASSERT_GT(number, 0) << held[0].dump();
  const json saved = waitVoucher([&](const json& v) { return v["id"] == serverId && v["no"] == number; });
  ASSERT_EQ(saved["id"], serverId) << saved.dump();
  EXPECT_EQ(saved["no"], number);
  EXPECT_EQ(saved["edit"], false);
  // The server's id and number must reach the store before the kill, because the restarted driver
  // opens the voucher by that id.
  waitSaved();
  driver->kill();

  // Restarted with a peer that answers no row fetch: the voucher comes from the cache file.
  peer->Send("fetches off");
  const size_t restarted = peerLines->size();
  start();
  ASSERT_FALSE(HasFatalFailure());
  driver->send("open " + std::to_string(serverId));
  const json again = waitVoucher([&](const json& v) { return v["id"] == serverId && v["lines"].size() == 3; });
  ASSERT_EQ(again["id"], serverId) << again.dump();
  const json want = json::array({
      {{"memo", memo}, {"account", 21}, {"J", 100000}, {"D", 0}, {"customer", 0}},
      {{"memo", "付银行"}, {"account", 22}, {"J", 0}, {"D", 60000}, {"customer", 0}},
      {{"memo", "收货款"}, {"account", 25}, {"J", 0}, {"D", 40000}, {"customer", 31}},
  });
  EXPECT_EQ(again["lines"], want);
  EXPECT_EQ(again["J"], 100000);
  EXPECT_EQ(again["D"], 100000);
  EXPECT_EQ(again["ticks"], 2);
  EXPECT_EQ(again["no"], number);
  EXPECT_EQ(again["word"], 1);
  EXPECT_EQ(again["date"], saved["date"]);
  // Leaves half a second for an unwanted second post to show up. An acknowledged voucher must not
  // be sent again after a restart.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The streamed text is evaluated only when the check fails, so element 0 exists whenever it is
  // read.
  EXPECT_TRUE(posts(restarted).empty()) << posts(restarted)[0].dump();
  EXPECT_EQ(peerVouchers().size(), 1u);
}

TEST_F(VoucherConversation, AKillBeforeTheAcknowledgementPostsTheSameVoucherOnceMore) {
  // The peer stores the voucher but holds back its acknowledgement. The save still answers 0, so
  // that answer does not depend on the peer's.
  peer->Send("acks storedhold");
  start();
  ASSERT_FALSE(HasFatalFailure());
  const size_t mark = peerLines->size();
  makeAndSave();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<json> sent = waitPosts(mark, 1);
  ASSERT_EQ(sent.size(), 1u);
  waitSaved();
  driver->kill();

  peer->Send("acks on");
  const size_t restarted = peerLines->size();
  start();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<json> again = waitPosts(restarted, 1);
  ASSERT_EQ(again.size(), 1u);
  // The same sn and body go out again, which lets the peer mark the post as a duplicate and keep
  // one voucher instead of two.
  EXPECT_EQ(again[0]["sn"], sent[0]["sn"]);
  EXPECT_EQ(again[0]["body"], sent[0]["body"]);
  EXPECT_EQ(again[0]["duplicate"], true);
  EXPECT_EQ(peerVouchers().size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(posts(restarted).size(), 1u);
}

}  // namespace
