// Named calls: normalisation, matching, the code and server-index actions, pushes, file
// replies, waits and the history bound; against the loopback peer where frames matter.
#include "net/ajax.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/client_fixture.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "runtime/clock.h"
#include "runtime/main_thread.h"
#include "runtime/net_cap.h"

namespace {
constexpr int32_t kCompact = int32_t(kNetCapMagic | kNetCapCompact);
constexpr int32_t kLegacy = int32_t(kNetCapMagic);

// Each row gives a received text, the text normaliseAjaxReply returns for it and the page info it
// splits off. A "data" string that holds JSON is replaced by that JSON value, and a leading
// "<12|3>" is cut off and handed back as "12|3". The prefix counts only as two plain decimal
// numbers: "012", "+5" or a third number leaves the data whole. Text that is not JSON comes back
// unchanged.
TEST(AjaxNormalise, Table) {
  struct TCase {
    int32_t cap;
    std::string in, out, pageInfo;
  };
  // In the compact row a\\b\c, as decoded from the reply, becomes a\bc, while data starting with
  // "~1|" is exempt and keeps its backslashes. A compact reply without "data" gains an empty one,
  // which later code can rely on. In the legacy rows ソ, ハ, ミ and ゾ stand for {, ", : and }, so
  // ソハaハミ1ゾ reads {"a":1}.
  const TCase cases[] = {
      {kCompact, R"({"code":200,"data":"{\"a\":1}"})", R"({"code":200,"data":{"a":1}})", ""},
      {kCompact, R"({"code":200,"data":"<12|3>[1,2]"})", R"({"code":200,"data":[1,2]})", "12|3"},
      {kCompact, R"({"code":200,"data":"<0|25>x"})", R"({"code":200,"data":"x"})", "0|25"},
      {kCompact, R"({"code":200,"data":"<012|3>[1]"})", R"({"code":200,"data":"<012|3>[1]"})", ""},
      {kCompact, R"({"code":200,"data":"<1|2|3>[1]"})", R"({"code":200,"data":"<1|2|3>[1]"})", ""},
      {kCompact, R"({"code":200,"data":"<+5|1>[1]"})", R"({"code":200,"data":"<+5|1>[1]"})", ""},
      {kCompact, R"({"data":"a\\\\b\\c"})", R"({"data":"a\\bc"})", ""},
      {kCompact, R"({"data":"~1|a\\\\b"})", R"({"data":"~1|a\\\\b"})", ""},
      {kCompact, R"({"data":"账"})", R"({"data":"\u8d26"})", ""},
      {kCompact, R"({"data":{"n":["账"]}})", R"({"data":{"n":["\u8d26"]}})", ""},
      {kCompact, R"({"code":1})", R"({"code":1,"data":""})", ""},
      {kCompact, "not json", "not json", ""},
      {kLegacy, R"({"code":200,"data":"{\"a\":1}"})", R"({"code":200,"data":{"a":1}})", ""},
      {kLegacy, R"({"code":200,"data":"ソハaハミ1ゾ"})", R"({"code":200,"data":{"a":1}})", ""},
      {kLegacy, R"({"code":200,"data":"<2|1>[{"a":1}]"})", R"({"code":200,"data":[{"a":1}]})", "2|1"},
      // Not a paging prefix: the quote after "]" goes like any other.
      {kLegacy, R"({"code":200,"data":"<02|1>[1]"})", R"({"code":200,"data":"<02|1>[1]})", ""},
      {kLegacy, R"({"code":200,"data":"{x}"}|___|)", R"({"code":200,"data":"{x}"}|___|)", ""},
      {kLegacy, R"({"code":200,"data":"plain"})", R"({"code":200,"data":"plain"})", ""},
      {0, R"({"code":200,"data":"[1]"})", R"({"code":200,"data":[1]})", ""},
  };
  for (const TCase& c : cases) {
    // Preset to a wrong value so that a row expecting "" proves the function clears the page info,
    // rather than merely leaving it alone.
    std::string pageInfo = "stale";
    EXPECT_EQ(normaliseAjaxReply(c.in, c.cap, pageInfo), c.out) << c.in;
    EXPECT_EQ(pageInfo, c.pageInfo) << c.in;
  }
}

// A push is stored under its reference minus a running counter. The key must stay below zero,
// because the references of the client's own calls are positive and share the table.
TEST(AjaxNormalise, PushKeysStayNegativeWithoutOverflow) {
  struct TCase {
    int32_t ref, counter, key;
  };
  // A difference below INT32_MIN wraps by 2^31 and so stays negative. INT32_MIN with counter 1
  // gives -1, and -2147483643 - 2147483645 = -4294967288, which plus 2147483648 is -2147483640.
  // The pairs (-3, 1) and (-2, 2) both give -4, so keys are not unique across different
  // references.
  const TCase cases[] = {{-1, 0, -1}, {-1, 1, -2}, {-3, 1, -4}, {-2, 2, -4}, {INT32_MIN, 0, INT32_MIN},
                         {INT32_MIN, 1, -1}, {INT32_MIN + 5, 2147483645, -2147483640}};
  for (const TCase& c : cases) EXPECT_EQ(ajaxPushKey(c.ref, c.counter), c.key) << c.ref << " " << c.counter;
  // Only the sign matters here: small, large and extreme references are crossed with counters
  // almost up to INT32_MAX.
  for (int32_t ref : {-1, INT32_MIN, -7})
    for (int32_t counter : {0, 1, 1000, 2147483645}) EXPECT_LT(ajaxPushKey(ref, counter), 0);
}

// ---- replies handled directly on the calling thread ----------------------------------------
class AjaxReplyTest : public ClientFixture {
 protected:
  // Replaces the hooks with recorders that append one line of text per call to calls_, so a test
  // can compare which hooks ran, with what arguments and in what order. The base SetUp goes first,
  // so the hooks set here are the ones that stay. They capture this and must not be called once
  // the fixture is gone.
  void SetUp() override {
    ClientFixture::SetUp();
    TNetHooks& h = NetHooks();
    h.hasCurrentPage = [this] { return page_.load(); };
    h.callPageFunction = [this](const std::string& name, const std::vector<std::string>& args) {
      // False tells the caller that the page has no such function, and the attempt is not
      // recorded. A test sets missing_ to see what is called instead.
      if (name == missing_) return false;  // the page has no function of that name
      std::string call = name + "(";
      for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
      record(call + ")");
      return true;
    };
    h.sceneVersionUpdate = [this](const std::string& d) { record("scene:" + d); };
    h.AccountPlusTableCallBack = [this](const std::string& t) { record("plus:" + t); };
    h.postFileToServerCallBack = [this](const std::string& t) { record("post:" + t); };
    h.applyServerCallUseJs = [this](const std::string& n, const std::vector<std::string>& a) {
      record("usejs:" + n + "/" + std::to_string(a.size()));
    };
    // The value is kept as well as recorded, because the code for server index 16 sets it and the
    // ready call depends on what isShopSingleUser then answers.
    h.setShopSingleUser = [this](int32_t v) {
      single_ = v;
      record("single:" + std::to_string(v));
    };
    h.isShopSingleUser = [this] { return single_ != 0; };
    h.applyDocumentNoRenumber = [this](const std::string& d) { record("renumber:" + d); };
    h.addOneToast = [this](const std::string& t, int32_t c, int32_t time) {
      record("toast:" + t + "/" + std::to_string(c) + "/" + std::to_string(time));
    };
    h.clearProgress = [this] { record("clearProgress"); };
    h.releaseProgressPending = [this](uint64_t id) { record("release:" + std::to_string(id)); };
    h.redrawCurrentPage = [this] { record("redraw"); };
    h.layuiGetListDataCallBack = [this](const std::string& info, const std::string& t) {
      record("grid:" + info + ":" + t);
      return true;
    };
    // The result decides the next step: after true the version is aligned, after false the
    // download mark is reset.
    h.saveDownFileToDisk = [this](const std::string& p, const std::string& v, const TBytes& b) {
      record("save:" + p + "@" + v + "#" + std::to_string(b.size()));
      return saveOk_.load();
    };
    h.alignResourceVersion = [this](const std::string& p, const std::string& v) { record("align:" + p + "@" + v); };
    h.resetDownloadMark = [this](const std::string& p) { record("reset:" + p); };
    h.notifyPlusFileReady = [this](const std::string& p) { record("plusready:" + p); };
  }
  // Hooks can run on a thread other than the test's, so calls_ is touched only under this lock.
  // Tests that look at calls_ while waiting take it too.
  void record(const std::string& s) {
    std::lock_guard<std::mutex> g(callsLock_);
    calls_.push_back(s);
  }
  // Swapping empties the list, so each call returns only what was recorded since the last one. A
  // row that expects {} therefore proves that no recording hook ran for it.
  std::vector<std::string> takeCalls() {
    std::lock_guard<std::mutex> g(callsLock_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  std::atomic<bool> page_{true};
  // Not atomic, unlike the flags beside it: change it only while no script call is in flight,
  // since callPageFunction may read it on another thread.
  std::string missing_;
  std::atomic<bool> saveOk_{true};
  std::atomic<int32_t> single_{0};
  std::mutex callsLock_;
  std::vector<std::string> calls_;
};

// The server index of a reply selects its action. Indexes 1, 18, 127 and 128 do nothing, and 263,
// which is 256 + 7, acts like 7.
TEST_F(AjaxReplyTest, ServerIndexTable) {
  struct TCase {
    int index;
    std::vector<std::string> calls;
  };
  // One text serves every action: some take it whole, index 10 splits it into the function fn with
  // the argument arg, and index 15 counts one argument. Index 16 reads it as a number, which gives
  // 0, so the page's ready function is not called. Indexes 11 and 12 receive the entire reply
  // instead of the data.
  const std::string data = R"(fn|arg)";
  auto reply = [&](int index) {
    return R"({"code":200,"serverindex":)" + std::to_string(index) + R"(,"data":")" + data + R"("})";
  };
  const TCase cases[] = {
      {6, {"OnClientVersion(fn|arg)"}},
      {7, {"scene:fn|arg"}},
      {10, {"fn(arg)"}},
      {11, {"plus:" + reply(11)}},
      {12, {"post:" + reply(12)}},
      {15, {"usejs:fn/1", "onServerSendData(fn|arg)"}},
      {16, {"single:0"}},
      {17, {"renumber:fn|arg"}},
      {1, {}},
      {18, {}},
      {127, {}},
      {128, {}},
      {256 + 7, {"scene:fn|arg"}},
  };
  // The rows all use reference -1. They do not overwrite each other, as each push moves the
  // counter on and so gets its own key.
  for (const TCase& c : cases) {
    ajaxCallBack(-1, reply(c.index), kCompact);
    EXPECT_EQ(takeCalls(), c.calls) << c.index;
  }
  // 16 with a single-user book calls the page's ready function.
  ajaxCallBack(-1, R"({"code":200,"serverindex":16,"data":"1"})", kCompact);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"single:1", "onShopSingleUserReady()"}));
}

TEST_F(AjaxReplyTest, PushesOfOneReferenceGetTheirOwnKeys) {
  for (int i = 0; i < 3; ++i) ajaxCallBack(-1, R"({"code":200,"data":"p)" + std::to_string(i) + R"("})", kCompact);
  TAjaxMessage m;
  // With the counter at 0, 1 and 2 the keys are -1, -2 and -3, so key -3 must hold the third push,
  // "p2", which is what -key - 1 works out to.
  for (int32_t key : {-1, -2, -3}) {
    ASSERT_TRUE(getAjaxMessage(key, m)) << key;
    EXPECT_EQ(m.msg, R"({"code":200,"data":"p)" + std::to_string(-key - 1) + R"("})");
  }
  // -1, -3, -2 after a fresh start collide on -4; the later push replaces the entry and is handled.
  resetAjaxTableForTest();
  // The counter restarts with the table: -1 - 0 = -1, -3 - 1 = -4 and -2 - 2 = -4. Had it gone on
  // from 3, the keys would be -4, -7 and -7, and -4 would hold the wrong message. All three
  // actions must still run, collision or not.
  for (int32_t ref : {-1, -3, -2}) ajaxCallBack(ref, R"({"code":200,"serverindex":7,"data":")" + std::to_string(ref) + R"("})", kCompact);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"scene:-1", "scene:-3", "scene:-2"}));
  ASSERT_TRUE(getAjaxMessage(-4, m));
  EXPECT_NE(m.msg.find("\"-2\""), std::string::npos);
  // The fourth push meets counter 3, so the lowest possible reference wraps to key -3 and is
  // handled like any other.
  ajaxCallBack(INT32_MIN, R"({"code":200,"serverindex":7,"data":"min"})", kCompact);
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"scene:min"});
}

// A positive reference must match a call this client made. Without one the reply is dropped before
// its action runs, and it leaves no entry in the table.
TEST_F(AjaxReplyTest, UnknownReferenceIsDropped) {
  ajaxCallBack(12345, R"({"code":200,"serverindex":7,"data":"x"})", kCompact);
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(ajaxTableSizeForTest(), 0u);
}

// Legacy quote removal takes out the quote before the brace and leaves \{, which is no JSON
// escape, so the normalised text cannot be parsed.
TEST_F(AjaxReplyTest, LegacyReplyRecoveredFromTheFirstParse) {
  // Quote removal breaks this reply; the first parse of the received text still reads it.
  ajaxCallBack(-1, R"({"code":200,"serverindex":7,"data":"x\"{y"})", kLegacy);
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"scene:x\"{y"});
  // The recovered data is x, a quote, an opening brace and y, hence a length of 4.
  EXPECT_TRUE(logged("ajax", "ajaxCallBack recover parse-first dataLen=4"));
}

// The data of a file reply carries the path in its second field and the version in its third, so
// "x|img/a.png|3" is saved as img\a.png at version 3, with slashes turned into backslashes. An
// empty body skips both the save and the redraw but still aligns the version. A failed save resets
// the mark and aligns nothing. The plus\wqf\t.db row reports the file as ready instead of
// redrawing. A code other than 200 or an unreadable text does nothing, even with bytes present.
TEST_F(AjaxReplyTest, FileReplies) {
  struct TCase {
    std::string text;
    TBytes bytes;
    bool saves, page;
    std::vector<std::string> calls;
  };
  const TCase cases[] = {
      {R"({"code":200,"data":"x|img/a.png|3"})", {1, 2}, true, true,
       {"save:img\\a.png@3#2", "align:img\\a.png@3", "redraw"}},
      {R"({"code":200,"data":"x|img/a.png|3"})", {}, true, true, {"align:img\\a.png@3"}},
      {R"({"code":200,"data":"x|img/a.png|3"})", {1}, false, true, {"save:img\\a.png@3#1", "reset:img\\a.png"}},
      {R"({"code":200,"data":"x|plus/wqf/t.db|9"})", {1}, true, true,
       {"save:plus\\wqf\\t.db@9#1", "align:plus\\wqf\\t.db@9", "plusready:plus\\wqf\\t.db"}},
      {R"({"code":200,"data":"x|img/a.png|3"})", {1}, true, false, {"save:img\\a.png@3#1", "align:img\\a.png@3"}},
      {R"({"code":404,"data":"x|img/a.png|3"})", {1}, true, true, {}},
      {"not json", {1}, true, true, {}},
  };
  for (const TCase& c : cases) {
    saveOk_ = c.saves;
    page_ = c.page;
    ajaxFileCallBack(0, c.text, c.bytes);
    EXPECT_EQ(takeCalls(), c.calls) << c.text << " " << c.bytes.size();
  }
}

// The first field of the data names the function and the rest are its arguments, so "go|a|b"
// passes two and "go" none. The page's onServerSendData then gets the unsplit text as a single
// argument.
TEST_F(AjaxReplyTest, ServerCallUseJs) {
  serverCallUseJs(R"({"data":"go|a|b"})");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"usejs:go/2", "onServerSendData(go|a|b)"}));
  serverCallUseJs(R"({"data":"go"})");
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"usejs:go/0", "onServerSendData(go)"}));
  // Without a page the hook still runs, and only the call into the page is left out. The empty and
  // the unparsable text add nothing, so one record is expected for the three calls.
  page_ = false;
  serverCallUseJs(R"({"data":"go"})");
  serverCallUseJs("");
  serverCallUseJs("nope");
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"usejs:go/0"});
}

// The peer has no reply set for either name, so both calls stay unanswered. The pushes overrun the
// limit by 500 and the oldest of them are dropped, while the two waiting entries are kept on top
// of the limit, which explains the + 2. Dropping one would make its later reply an unknown
// reference.
TEST_F(AjaxReplyTest, HistoryIsBoundedButKeepsWaitingEntries) {
  startPeer();
  makeClient();
  ASSERT_TRUE(ajax("pending", "x"));
  ASSERT_TRUE(ajax("marked", "y", nullptr, nullptr, true));
  for (std::size_t i = 0; i < kAjaxHistoryLimit + 500; ++i) ajaxCallBack(-1, R"({"code":1})", kCompact);
  EXPECT_EQ(ajaxTableSizeForTest(), kAjaxHistoryLimit + 2);
  int found = 0;
  // ajax does not return the reference it gave a call, so the entries are looked up by name among
  // the first references.
  for (int32_t ref = 1; ref < 100; ++ref) {
    TAjaxMessage m;
    if (getAjaxMessage(ref, m) && (m.control == "pending" || m.control == "marked")) ++found;
  }
  EXPECT_EQ(found, 2);
}

// ---- calls against the peer ---------------------------------------------------------------
class AjaxCallTest : public AjaxReplyTest {
 protected:
  // The user id must be set before any call, since it becomes part of the call text. The peer
  // starts before the client so that there is something to connect to.
  void SetUp() override {
    AjaxReplyTest::SetUp();
    NetHooks().currentUserId = [] { return 7; };
    startPeer();
    makeClient();
  }
  void reply(const std::string& name, const std::string& specJson) { peer_->Send("reply " + name + " " + specJson); }
  // Waits until the peer has echoed the command, so that the reply commands sent before it are in
  // place when the first call arrives. Use it after every batch of reply().
  void sync() {
    peer_->Send("sync");
    peer_->WaitFor("sync");
  }
  // Calls `name` and returns the text its success callback receives ("" when none came).
  std::string successData(const std::string& name) {
    struct TResult {
      std::atomic<bool> done{false};
      std::string data;
    };
    auto result = std::make_shared<TResult>();  // outlives a reply that comes too late
    EXPECT_TRUE(ajax(name, "", [result](const std::string& d) {
      // The text is stored before the atomic flag is set, so the waiting thread that sees done
      // also sees the complete string.
      result->data = d;
      result->done = true;
    }));
    if (!waitUntil([&] { return result->done.load(); })) {
      // A fatal ASSERT works only in a function returning void, so the failure is noted here and
      // an empty text returned.
      ADD_FAILURE() << "no reply to " << name;
      return "";
    }
    return result->data;
  }
};

// Builds the peer's JSON command for a text and a delay in milliseconds. Only quotes and
// backslashes are escaped, so the text must not contain line breaks or other control characters.
// The text {"code":200} goes out as {\"code\":200}.
std::string replySpec(const std::string& text, int delayMs = 0) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"({"text": ")" + escaped + R"(", "delay": )" + std::to_string(delayMs) + "}";
}

TEST_F(AjaxCallTest, CallTextAndSuccessOnTheDispatchThread) {
  reply("Cash\\getDifferentialUpdate", replySpec(R"({"code":200,"data":"<3|1>[1]"})"));
  sync();
  std::atomic<bool> done{false};
  std::string data;
  uint32_t thread = 0;
  ASSERT_TRUE(ajax("Cash\\getDifferentialUpdate", "a\"b", [&](const std::string& d) {
    data = d;
    thread = CurrentThreadId();
    done = true;
  }));
  std::string frame;
  // Other frames may come first, and only kind 2 carries a call. WaitFor gives an empty string
  // when no frame arrives, which ends the loop instead of repeating it forever.
  do frame = peer_->WaitFor("frame ");
  while (!frame.empty() && frame.find("\"kind\": 2") == std::string::npos);
  // The text is escaped twice: once as JSON inside the call and once more when the peer prints the
  // frame. The single backslash in the name therefore shows as four, and the quote in a"b as three
  // backslashes and a quote.
  EXPECT_NE(frame.find(R"("text": "{\"f\":\"Cash\\\\getDifferentialUpdate\",\"d\":\"a\\\"b\",\"user_id\":7}")"),
            std::string::npos)
      << frame;
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  // The callback gets the data alone, with the page prefix already cut off.
  EXPECT_EQ(data, "[1]");
  EXPECT_NE(thread, CurrentThreadId());
}

TEST_F(AjaxCallTest, ReplyFormsFromThePeer) {
  // Legacy word (no compact flag) with placeholder characters, a compressed compact reply and
  // a kind-2 frame whose message text is not the reply.
  reply("legacy", R"({"text": "{\"code\":200,\"data\":\"ソハaハミ1ゾ\"}", "word": 1295384576})");
  reply("packed", R"({"text": "{\"code\":200,\"data\":\")" + std::string(300, 'z') + R"(\"}", "compress": true})");
  reply("msgtext", R"({"text": "{\"code\":200,\"data\":\"buffer\"}", "msg": "{\"code\":200,\"data\":\"message\"}"})");
  sync();
  struct TCase {
    std::string name, data;
  };
  const TCase cases[] = {{"legacy", R"({"a":1})"}, {"packed", std::string(300, 'z')}, {"msgtext", "buffer"}};
  for (const TCase& c : cases) EXPECT_EQ(successData(c.name), c.data) << c.name;
  // A kind-3 file reply: the message text names the file, the buffer holds it.
  peer_->Send(R"(send whole [{"kind": 3, "ref": 5, "msg": "{\"code\":200,\"data\":\"x|img/a.png|3\"}", "buf": "PNG"}])");
  // The save is recorded first and the redraw last, so the test waits for all three. Taking the
  // list earlier could split them.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> g(callsLock_);
    return calls_.size() >= 3;
  }));
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"save:img\\a.png@3#3", "align:img\\a.png@3", "redraw"}));
}

TEST_F(AjaxCallTest, ObjectAndArrayDataKeepTheirText) {
  // "data" sent as an object or array rather than a string. Compact replies lose only the
  // backslashes the reply itself carried (so an escaped quote or backslash leaves text that is
  // no longer JSON, which stays a string); legacy replies keep the value whole.
  struct TCase {
    const char* name;
    uint32_t word;
    std::string data;      // the JSON text of "data" as the server writes it
    std::string expected;  // the callback's text; empty: the same value as sent, as JSON
  };
  const uint32_t compact = kNetCapMagic | kNetCapCompact, legacy = kNetCapMagic;
  const TCase cases[] = {
      {"c_object", compact, R"({"name":"中文","list":["账","簿"]})", ""},
      {"c_array", compact, R"(["中",{"k":"账簿"},1])", ""},
      {"c_marker", compact, R"({"v":"~1|凭\\证"})", ""},
      {"c_escapes", compact, R"({"q":"引\"号","p":"C:\\目录"})", R"({"q":"引"号","p":"C:\目录"})"},
      {"l_object", legacy, R"({"name":"中文","list":["账","簿"]})", ""},
      {"l_array", legacy, R"(["中",{"k":"账簿"},1])", ""},
      {"l_escapes", legacy, R"({"q":"引\"号","p":"C:\\目录"})", ""},
  };
  for (const TCase& c : cases) {
    // Sent as ASCII (\u escapes in the command), so the peer's stdin encoding plays no part.
    reply(c.name, nlohmann::json{{"text", R"({"code":200,"data":)" + c.data + "}"}, {"word", c.word}}.dump(-1, ' ', true));
  }
  sync();
  for (const TCase& c : cases) {
    const std::string data = successData(c.name);
    if (c.expected.empty()) {
      EXPECT_EQ(nlohmann::json::parse(data, nullptr, false), nlohmann::json::parse(c.data)) << c.name << ": " << data;
    } else {
      EXPECT_EQ(data, c.expected) << c.name;
    }
  }
}

TEST_F(AjaxCallTest, ReplyCodes) {
  reply("c201", replySpec(R"({"code":200,"data":"a|___|b"})"));
  reply("c550", replySpec(R"({"code":550,"msg":"账套已停用"})"));
  reply("c650", replySpec(R"({"code":650,"msg":"m"})"));
  reply("c404", replySpec(R"({"code":404,"msg":"gone"})"));
  sync();
  std::vector<std::string> results;
  std::mutex lock;
  // Makes a callback that notes its tag, whether it ran on the main thread and the text it got.
  auto onMain = [&](const std::string& tag) {
    return [&, tag](const std::string& t) {
      std::lock_guard<std::mutex> g(lock);
      results.push_back(tag + (IsMainThread() ? "@main:" : "@other:") + t);
    };
  };
  ASSERT_TRUE(ajax("c201", "", onMain("ok"), onMain("err")));
  // These callbacks run from the main thread's queue, so the test has to serve that queue. Merely
  // waiting would block the thread they need.
  ASSERT_TRUE(pumpUntil([&] { return results.size() == 1; }));
  // Data containing |___| changes the delivery: the success callback gets the whole reply on the
  // main thread, not just the data on the dispatch thread.
  EXPECT_EQ(results[0], R"(ok@main:{"code":200,"data":"a|___|b"})");

  ASSERT_TRUE(ajax("c550", "", onMain("ok"), onMain("err")));
  ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
  // The error callback receives only the message, not the reply.
  EXPECT_EQ(results[1], "err@main:账套已停用");
  EXPECT_TRUE(logged("toast", "toast classify=2 code=550 ctrl=c550 text=账套已停用"));

  ASSERT_TRUE(ajax("c650", "", nullptr, onMain("err")));
  ASSERT_TRUE(pumpUntil([&] { return results.size() == 3; }));
  EXPECT_EQ(results[2], "err@main:m");

  jsAjax("c404", "", "onOk", "onErr", 3, 5);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> g(callsLock_);
    return !calls_.empty() && calls_.back() == "release:5";
  }));
  // The list also covers the earlier calls. Code 550 raised a toast, and 650 called the page's
  // onAjaxError_650 even though the call had its own error callback. The missing "data" has been
  // filled in as "" in what the page receives.
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"toast:账套已停用/2/3", R"(onAjaxError_650({"code":650,"msg":"m","data":""}))",
                                                   R"(onErr({"code":404,"msg":"gone","data":""}))", "release:5"}));
}

// A page waiting for a script call's answer hears of every failure once: by its own function for a
// code of 601 to 699 when it has one, otherwise by the call's error function with the reply.
TEST_F(AjaxCallTest, EveryRefusalOfAScriptCallReachesThePageOnce) {
  // A page function's call as recorded: the reply as the page gets it, in compact ASCII JSON.
  const auto call = [](const char* name, const std::string& json) {
    return std::string(name) + "(" + nlohmann::ordered_json::parse(json).dump(-1, ' ', true) + ")";
  };
  struct TCase {
    const char* name;
    std::string text;     // the reply
    std::string missing;  // a page function the page lacks
    std::vector<std::string> calls;
  };
  // A failure the client names is handed over in UTF-8, as a lost call's is.
  const std::string unreadable = std::string(R"(onErr({"code":0,"msg":")") + kScriptCallUnreadableText + R"("}))";
  // The rows sit on the edges of the ranges: 501 and 599 add a toast before the error function,
  // while 500 and 600 do not. Codes 601 and 699 go to the page's own function, or to onErr when it
  // is missing, and 600 and 700 lie just outside. A reply without a code and code 202 count as
  // failures too. The text "5" is valid JSON but no object, so it is as unreadable as "not json".
  const TCase cases[] = {
      {"ok", R"({"code":200,"data":"x"})", "", {call("onOk", R"({"code":200,"data":"x"})"), "release:3"}},
      {"signin", R"({"code":501,"msg":"请先登录"})", "",
       {"toast:请先登录/2/3", call("onErr", R"({"code":501,"msg":"请先登录","data":""})"), "release:5"}},
      {"c599", R"({"code":599,"msg":"忙"})", "",
       {"toast:忙/2/3", call("onErr", R"({"code":599,"msg":"忙","data":""})"), "release:5"}},
      {"c601", R"({"code":601,"msg":"已结账"})", "",
       {call("onAjaxError_601", R"({"code":601,"msg":"已结账","data":""})"), "release:5"}},
      {"c699", R"({"code":699,"msg":"无"})", "onAjaxError_699",
       {call("onErr", R"({"code":699,"msg":"无","data":""})"), "release:5"}},
      {"c500", R"({"code":500,"msg":"坏"})", "", {call("onErr", R"({"code":500,"msg":"坏","data":""})"), "release:5"}},
      {"c600", R"({"code":600})", "", {call("onErr", R"({"code":600,"data":""})"), "release:5"}},
      {"c700", R"({"code":700,"msg":"z"})", "", {call("onErr", R"({"code":700,"msg":"z","data":""})"), "release:5"}},
      {"c202", R"({"code":202,"msg":"y"})", "", {call("onErr", R"({"code":202,"msg":"y","data":""})"), "release:5"}},
      {"nocode", R"({"msg":"n"})", "", {call("onErr", R"({"msg":"n","data":""})"), "release:5"}},
      {"garbage", "not json", "", {unreadable, "release:5"}},
      {"number", "5", "", {unreadable, "release:5"}},
  };
  for (const TCase& c : cases) reply(c.name, replySpec(c.text));
  sync();
  for (const TCase& c : cases) {
    missing_ = c.missing;
    // The last two arguments are the progress ids to release: 3 after a success, 5 after a
    // failure.
    ASSERT_TRUE(jsAjax(c.name, "p", "onOk", "onErr", 3, 5));
    // The release comes last, so once it is recorded the whole row is in. A repeated call arriving
    // after that would show up in the next row's list.
    const std::string last = c.calls.back();
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard<std::mutex> g(callsLock_);
      return !calls_.empty() && calls_.back() == last;
    })) << c.name;
    EXPECT_EQ(takeCalls(), c.calls) << c.name;
  }
  missing_.clear();

  // Without an error function, or with no page open, only the release.
  for (bool page : {false, true}) {
    page_ = page;
    // The first round names an error function but has no page, and the second has a page but names
    // no function.
    ASSERT_TRUE(jsAjax("c500", "p", "onOk", page ? "" : "onErr", 0, 5));
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard<std::mutex> g(callsLock_);
      return !calls_.empty();
    }));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"release:5"}) << page;
  }

  // A refusal that comes after the call was given up tells the page nothing more.
  reply("late", replySpec(R"({"code":501,"msg":"请先登录"})", 400));
  sync();
  ASSERT_TRUE(jsAjax("late", "p", "onOk", "onErr", 0, 0));
  // An age of 0 covers every script call still unanswered, and the result is the number given up.
  // The late refusal then still shows its toast, but onErr is not called a second time.
  ASSERT_EQ(ajaxFailUnanswered(kScriptCallLostText, 0), 1u);
  const std::string lost = std::string(R"(onErr({"code":0,"msg":")") + kScriptCallLostText + R"("}))";
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> g(callsLock_);
    return calls_.size() >= 3;
  }));
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{std::string("toast:") + kScriptCallLostText + "/2/3", lost,
                                                   "toast:请先登录/2/3"}));
}

TEST_F(AjaxCallTest, ScriptCallsReachThePageOrTheGrid) {
  reply("s1", replySpec(R"({"code":200,"data":"x"})"));
  reply("s2", replySpec(R"({"code":200,"data":"<4|2>[7]"})"));
  reply("s3", replySpec(R"({"code":200,"serverindex":7,"data":"v"})"));
  sync();
  // A progress id of 1 clears all progress, 0 does nothing and another number such as 9 releases
  // that id. The name layuiTableGetListData sends the reply to the grid hook along with its page
  // info "4|2". The s3 reply runs its server index action and calls after() without arguments.
  jsAjax("s1", "p", "onData", "onErr", 1, 0);
  jsAjax("s2", "p", "layuiTableGetListData", "", 0, 0);
  jsAjax("s3", "p", "after", "", 9, 0);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> g(callsLock_);
    return calls_.size() >= 6;
  }));
  std::vector<std::string> calls = takeCalls();
  // The order among the three calls is not what is checked, so the list is sorted before
  // comparing.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"after()", "clearProgress", R"(grid:4|2:{"code":200,"data":[7]})",
                                             R"(onData({"code":200,"data":"x"}))", "release:9", "scene:v"}));
  // An empty call name is refused: jsAjax logs it and ajax returns false.
  jsAjax("", "p", "f", "", 0, 0);
  EXPECT_TRUE(logged("errorNet", "ajax锟斤拷锟斤拷路锟斤拷锟斤拷锟斤拷锟斤拷"));
  EXPECT_FALSE(ajax("", "p"));
}

TEST_F(AjaxCallTest, ScriptCallsLeftWithoutAnAnswerAreGivenUpWithTheirReason) {
  // Time now moves only through Advance, which makes the waiting times below exact.
  TFakeClock clock;
  reply("quick", replySpec(R"({"code":200,"data":"x"})"));
  sync();
  ASSERT_TRUE(jsAjax("slow", "p", "onData", "onLost", 0, 5));
  clock.Advance(1000);
  // This call has no error function, so when it is given up later only the toast appears.
  ASSERT_TRUE(jsAjax("later", "p", "onData", "", 0, 0));
  ASSERT_TRUE(jsAjax("quick", "p", "onData", "onLost", 0, 0));
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> g(callsLock_);
    return !calls_.empty();
  }));
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{R"(onData({"code":200,"data":"x"}))"}));

  // Two minutes: only the call that waited them all, once; an answered call never.
  clock.Advance(kScriptCallTimeoutMs - 1000);
  EXPECT_EQ(ajaxFailUnanswered(kScriptCallTimeoutText, kScriptCallTimeoutMs), 1u);
  const std::string timedOut = std::string("toast:") + kScriptCallTimeoutText + "/2/3";
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{timedOut, std::string(R"(onLost({"code":0,"msg":")") +
                                                                 kScriptCallTimeoutText + R"("}))",
                                                   "release:5"}));
  EXPECT_EQ(ajaxFailUnanswered(kScriptCallTimeoutText, kScriptCallTimeoutMs), 0u);

  // The connection goes: the next tick gives up what still waits, before any reconnection.
  peer_.reset();
  // The tick gives up waiting calls only once the client has noticed the loss, so the flag has to
  // drop first.
  ASSERT_TRUE(waitUntil([&] { return !client_->IsConnectedFlag(); }));
  client_->KeepAliveTick();
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{std::string("toast:") + kScriptCallLostText + "/2/3"}));
  EXPECT_EQ(ajaxFailUnanswered(kScriptCallLostText, 0), 0u);
}

// A page waiting for a call's answer is told when none can come, once, with a reason it can show:
// a call in flight when the connection drops ends at the next tick; one made while there is no
// connection ends at once, though never inside the script that made it.
TEST_F(AjaxCallTest, AScriptCallThatNoAnswerCanReachEndsInItsErrorFunctionOnce) {
  // The expected pair for a call that was given up: the toast, then the error function with code 0
  // and the same reason. There is no release, as these calls pass 0 for both ids.
  const auto ended = [](const char* why) {
    return std::vector<std::string>{std::string("toast:") + why + "/2/3",
                                    std::string(R"(onLost({"code":0,"msg":")") + why + R"("}))"};
  };
  ASSERT_TRUE(jsAjax("held", "p", "onData", "onLost", 0, 0));
  sync();  // the peer has it and does not answer
  // Listening must stop before the connection is closed, or the client could reconnect at its next
  // tick.
  tellPeer("listen off");
  tellPeer("close");
  ASSERT_TRUE(waitUntil([&] { return !client_->IsConnectedFlag(); }));
  EXPECT_TRUE(takeCalls().empty());
  client_->KeepAliveTick();
  EXPECT_EQ(takeCalls(), ended(kScriptCallLostText));

  EXPECT_FALSE(jsAjax("away", "p", "onData", "onLost", 0, 0));
  // The false result comes back at once, but the page hears of the failure only when the main
  // thread's queue is served. Telling it here would run its error function inside the script that
  // made the call.
  EXPECT_TRUE(takeCalls().empty());
  ASSERT_TRUE(pumpUntil([&] {
    std::lock_guard<std::mutex> g(callsLock_);
    return calls_.size() >= 2;
  }));
  EXPECT_EQ(takeCalls(), ended(kScriptCallUnsentText));
  EXPECT_TRUE(logged("ajax", "script call not sent ctrl=away"));

  // Neither comes again: not with the next tick's failed attempt, nor once the server is back.
  client_->KeepAliveTick();
  tellPeer("listen on");
  client_->KeepAliveTick();
  ASSERT_TRUE(client_->IsConnectedFlag());
  // Serves the queue for a while so that a repeated notice still waiting there would come out
  // before the list is checked.
  ServeMainThreadQueue(100);
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(ajaxFailUnanswered(kScriptCallLostText, 0), 0u);
}

// An answer may arrive before ajax has even returned, so the call must be in the table before it
// is sent. Otherwise the reply would be dropped as an unknown reference and the count would stay
// below 300.
TEST_F(AjaxCallTest, InstantRepliesAreNeverLost) {
  reply("fast", replySpec(R"({"code":200,"data":"ok"})"));
  sync();
  constexpr int kCalls = 300;
  std::atomic<int> answered{0};
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(ajax("fast", std::to_string(i), [&](const std::string&) { ++answered; }));
  EXPECT_TRUE(waitUntil([&] { return answered.load() == kCalls; }, 20000)) << answered.load();
  int32_t code = 0;
  for (int i = 0; i < 20; ++i) {
    // Unlike the success callback, ajaxWait returns the whole reply, and it hands the code back
    // through its last argument.
    EXPECT_EQ(ajaxWait("fast", "w", 5000, code), R"({"code":200,"data":"ok"})");
    EXPECT_EQ(code, 200);
  }
}

TEST_F(AjaxCallTest, AWaitedReplyWaitsForTheFramesBeforeIt) {
  // A waiting caller's reply may skip the dispatch thread only when that thread is idle: here
  // it is still inside the success callback of an earlier reply, so the wait must not end first.
  reply("held", replySpec(R"({"code":200,"data":"1"})"));
  reply("waited", replySpec(R"({"code":200,"data":"2"})"));
  sync();
  std::atomic<bool> entered{false}, release{false}, returned{false};
  ASSERT_TRUE(ajax("held", "", [&](const std::string&) {
    entered = true;
    // Keeps the dispatch thread inside this callback until the test releases it. The 10 second
    // bound ends the hold even if that never happens.
    waitUntil([&] { return release.load(); }, 10000);
  }));
  ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
  // The count of log lines for received data is the sign that a reply has been read, even while
  // the dispatch thread is held up.
  const std::size_t readsBefore = logLines("接收数据").size();
  std::string result;
  int32_t code = 0;
  std::thread waiter([&] {
    result = ajaxWait("waited", "", 5000, code);
    returned = true;
  });
  // EXPECT rather than ASSERT: leaving the test here would destroy a std::thread that is still
  // joinable, which terminates the program.
  EXPECT_TRUE(waitUntil([&] { return logLines("接收数据").size() > readsBefore; }));  // the reply is in
  // Passing means the 200 ms ran out with the waiter still blocked, although its reply has already
  // been received.
  EXPECT_FALSE(waitUntil([&] { return returned.load(); }, 200));
  release = true;
  waiter.join();
  EXPECT_EQ(result, R"({"code":200,"data":"2"})");
  EXPECT_EQ(code, 200);
}

// A timeout of 0 means the default of 20 seconds, not an immediate return or an endless wait.
TEST_F(AjaxCallTest, WaitWithTimeOutZeroWaitsTwentySecondsOfTheClock) {
  TFakeClock clock;
  const uint64_t t0 = clock.Now();
  std::atomic<bool> done{false};
  std::string result = "unset";
  int32_t code = -1;
  std::thread waiter([&] {
    result = ajaxWait("silent", "x", 0, code);
    done = true;
  });
  std::string frame;
  do frame = peer_->WaitFor("frame ");
  while (!frame.empty() && frame.find("\"kind\": 2") == std::string::npos);
  // The 7 skips the characters of "ref": and the blank after it, so atoi starts at the number.
  int32_t ref = std::atoi(frame.c_str() + frame.find("\"ref\": ") + 7);
  // Each round moves the clock 500 ms and really sleeps 15 ms, so the waiter can notice. Twenty
  // seconds take 40 rounds, and the check below allows two more for a waiter that wakes late. The
  // 30000 bound ends the loop if it does not wake at all.
  while (!done.load() && clock.Now() - t0 < 30000) {
    clock.Advance(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  waiter.join();
  EXPECT_GE(clock.Now() - t0, 20000u);
  EXPECT_LE(clock.Now() - t0, 21000u);
  EXPECT_EQ(result, "");
  EXPECT_EQ(code, 0);
  // A late reply only signals the event it still shares with the message.
  std::atomic<int> observed{0};
  // Set only after the wait has ended, so the counter can move only for the late reply.
  setAjaxObservers(nullptr, [&](const TAjaxMessage&) { ++observed; });
  ajaxCallBack(ref, R"({"code":200,"data":"late"})", kCompact);
  // Runs whatever is already queued, since an observer call would be waiting there. The reply is
  // still stored, as the code of 200 in the table shows.
  ServeMainThreadQueue(0);
  EXPECT_EQ(observed.load(), 0);
  TAjaxMessage m;
  ASSERT_TRUE(getAjaxMessage(ref, m));
  EXPECT_EQ(m.code, 200);
}

TEST_F(AjaxCallTest, FreeingTheClientServesAnErrorCallbackWaitingForTheMainThread) {
  reply("refused", replySpec(R"({"code":404,"msg":"no"})"));
  sync();
  std::string error = "unset";
  ASSERT_TRUE(ajax("refused", "", nullptr, [&](const std::string& m) { error = m; }));
  // The callback is now queued for the main thread and has not run, because this wait does not
  // serve the queue.
  ASSERT_TRUE(waitUntil([] { return PendingMainThreadCalls() > 0; }));
  client_.reset();
  // It has to serve the queue while joining. Otherwise this thread would wait for the dispatch
  // thread and the dispatch thread for this one, and neither would finish.
  freeWinClient();  // joins the dispatch thread, which waits for this thread
  EXPECT_EQ(error, "no");
}

// Observers are called through the main thread's queue. A wait on that same thread must finish
// without running them, or they would be entered in the middle of the waiting code.
TEST_F(AjaxCallTest, MainThreadWaitCompletesWhileObserversWaitInTheQueue) {
  reply("first", replySpec(R"({"code":200,"data":"1"})"));
  reply("second", replySpec(R"({"code":200,"data":"2"})", 50));
  sync();
  std::vector<std::string> seen;
  setAjaxObservers([&](const TAjaxMessage& m) { seen.push_back("send:" + m.control); },
                   [&](const TAjaxMessage& m) { seen.push_back("back:" + m.control + ":" + std::to_string(m.code)); });
  std::atomic<bool> firstDone{false};
  ASSERT_TRUE(ajax("first", "", [&](const std::string&) { firstDone = true; }));
  // Only waits, so the observer calls for "first" are still queued when ajaxWait begins.
  ASSERT_TRUE(waitUntil([&] { return firstDone.load(); }));
  int32_t code = 0;
  EXPECT_EQ(ajaxWait("second", "", 3000, code), R"({"code":200,"data":"2"})");
  EXPECT_EQ(code, 200);
  EXPECT_TRUE(seen.empty());
  // Serving the queue now delivers them in order. The result is not checked here, because the
  // comparison below fails if an event is absent. The awaited call "second" appears in neither
  // event.
  pumpUntil([&] { return seen.size() >= 2; });
  EXPECT_EQ(seen, (std::vector<std::string>{"send:first", "back:first:200"}));
}
}  // namespace
