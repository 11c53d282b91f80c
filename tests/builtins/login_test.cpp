/*
 * Drives the login builtins by running script calls on a test page and comparing what the page's
 * callbacks return. A seam stands in for the server: requests sent while connected are stored with
 * their success and error callbacks, and a test answers them later by index, late or twice if it
 * wants. Signing in shows up in g_user, in the engine's cached users and in the log. The shared
 * login state must be read under FLock, and SetUp has to seed the cached user before a login can
 * finish locally.
 */
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "book_builtins_fixture.h"
#include "runtime/digest.h"
#include "runtime/escaping.h"
#include "builtins/login.h"

namespace {
// The "&" forces the escaping path when the password is posted. Searches for a leak use the
// letters and digits after it, so a logged copy with the "&" escaped would still be found.
constexpr const char* kSentinel = "Pw&Sentinel42";

// One captured request. The callbacks are kept, not run, so a test decides when the answer comes
// and may call the same one again.
struct TLoginCall {
  std::string control, postData;
  TAjaxPro success, error;
};

class LoginTest : public BookBuiltinsTest {
 protected:
  void SetUp() override {
    BookBuiltinsTest::SetUp();
    // The page functions echo their arguments, so OnUserLogin with 0 and 密码错误 leaves "login 0
    // 密码错误" in page.lastResult, which the tests compare.
    page.addFunction("function OnUserLogin(a, b) {", {"return \"login \" + a + \" \" + b;"});
    page.addFunction("function OnCreateNewUser(a, b) {", {"return \"create \" + a + \" \" + b;"});
    TBuiltinServerSeam seam;
    seam.buildServerQueryParams = [] { return std::string(kCommon); };
    seam.isClientConnected = [this] { return connected.load(); };
    // Returning false tells the builtin that nothing went out, and no request is stored. The lock
    // is needed because a re-send can arrive here from another thread.
    seam.ajax = [this](const std::string& c, const std::string& d, TAjaxPro ok, TAjaxPro err, bool) {
      if (!connected) return false;
      std::lock_guard<std::mutex> g(lock);
      sent.push_back({c, d, std::move(ok), std::move(err)});
      return true;
    };
    installBuiltinServerSeam(std::move(seam));
    engine->UpdateUserInfoToCash("I21|T张三|E7021|A2024|password:" + getPasswordMd5(kSentinel));
    engine->runCommand();
    // Checks that the seeded user works, so that a later refusal comes from the case under test
    // and not from a bad seed.
    ASSERT_EQ(engine->userLogin("张三", kSentinel), 1);
    {
      TLoginState& s = loginState();
      std::lock_guard<std::recursive_mutex> g(s.FLock);
      // A login still marked pending would be picked up by the next fallback or re-send, so the
      // test starts with none.
      s.pending = false;
    }
    // 7 is the id of no user in these tests, so a g_user still at 7 shows that nobody was signed
    // in.
    g_user = 7;
  }
  // Returns a copy made under the lock. Requests are appended and not removed, so an index taken
  // earlier keeps naming the same request.
  std::vector<TLoginCall> calls() {
    std::lock_guard<std::mutex> g(lock);
    return sent;
  }
  // Clearing lastResult first makes an empty value afterwards mean that no callback ran. The
  // arguments are pasted into script text, so they must not contain a double quote.
  void login(const std::string& account, const std::string& password) {
    page.lastResult.clear();
    run("userLogin(\"" + account + "\", \"" + password + "\")");
  }
  // The callback is copied out and runs with the lock free: it may send another request, and
  // seam.ajax would then block on the same non-recursive mutex. An index with no request makes
  // at() throw.
  void reply(size_t i, const std::string& text) {
    const TAjaxPro ok = calls().at(i).success;
    page.lastResult.clear();
    ok(text);
  }
  // No log line and no page answer carries the password.
  void expectNoPassword() {
    EXPECT_FALSE(log->has("Sentinel42"));
    EXPECT_EQ(page.lastResult.find("Sentinel42"), std::string::npos) << page.lastResult;
    // A pending login may still hold its password, since a re-send or a local fallback needs it.
    // Once the login is over it must be empty.
    TLoginState& s = loginState();
    std::lock_guard<std::recursive_mutex> g(s.FLock);
    if (!s.pending) EXPECT_TRUE(s.password.empty());
  }
  // Atomic because the seam reads it on whatever thread asks. It starts false, so a test is
  // offline until it says otherwise.
  std::atomic<bool> connected{false};
  std::mutex lock;
  std::vector<TLoginCall> sent;
};

TEST_F(LoginTest, OfflineAgainstTheCachedUsers) {
  struct TCase {
    const char* account;
    const char* password;
    const char* answer;
  };
  for (const TCase& c : std::vector<TCase>{{"王五", kSentinel, "login 0 本机没有该账号，请联网后登录"},
                                           {"张三", "wrong", "login 0 密码错误"},
                                           {"张三", kSentinel, "login 1"}}) {
    login(c.account, c.password);
    EXPECT_TRUE(page.lastResult.starts_with(c.answer)) << c.account << ": " << page.lastResult;
  }
  // 21 comes from the I21 field of the record seeded in SetUp.
  EXPECT_EQ(g_user.load(), 21);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(log->On("enterbook").back(), "userLogin local account=张三 g_user=21");
  expectNoPassword();
}

TEST_F(LoginTest, OnlineReplyStoresTheUserAndSignsIn) {
  connected = true;
  login("李四", kSentinel);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].control, "user\\userlogin");
  // "&" would cut the value: the server undoes the escaping.
  EXPECT_EQ(calls()[0].postData, std::string(kCommon) + "&account=李四&password=" + encodeSpecialChars(kSentinel));
  // Sending alone gives the page no answer; that waits for the reply.
  EXPECT_EQ(page.lastResult, "");
  // The bar in 李|四 is also the separator of the cache record format seeded in SetUp. Stored as it
  // stands, it would cut the account down to 李.
  reply(0, R"({"flag":1,"id":31,"account":"李|四","client_sn":"9031","updated_at":"2024-05-01","password":"d1"})");
  EXPECT_EQ(g_user.load(), 31);
  EXPECT_TRUE(page.lastResult.starts_with("login 1")) << page.lastResult;
  engine->runCommand();
  EXPECT_EQ(engine->getCashIndexExByText(cs_user, "李|四", true).d.base.id, 31);  // one field, not two
  EXPECT_TRUE(log->has("enterbook|userLogin before OnUserLogin g_user=31 login_id=31 storage_shop="));
  EXPECT_TRUE(log->has("enterbook|userLogin after shopList g_user=31 storage_shop="));
  expectNoPassword();
}

TEST_F(LoginTest, OnlyTheCurrentGenerationFinishesALogin) {
  connected = true;
  // A drop before the reply finishes locally; the late reply is ignored.
  login("张三", kSentinel);
  // Request 0 is still unanswered here. The fallback signs in cached user 21, so the reply
  // carrying id 41 must change neither g_user nor lastResult.
  userLoginFallbackLocal();
  EXPECT_TRUE(page.lastResult.starts_with("login 1")) << page.lastResult;
  EXPECT_EQ(g_user.load(), 21);
  reply(0, R"({"flag":1,"id":41,"account":"张三"})");
  EXPECT_EQ(g_user.load(), 21);
  EXPECT_EQ(page.lastResult, "");

  // A reconnect re-sends under a new generation; only that reply counts.
  login("张三", kSentinel);
  // The login made request 1 and this makes request 2 with the same post data. Id 42 answers the
  // old generation and is dropped; id 43 answers the new one and is applied.
  userLoginResendAfterReconnect();
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_EQ(calls()[2].postData, calls()[1].postData);
  reply(1, R"({"flag":1,"id":42,"account":"张三"})");
  EXPECT_EQ(g_user.load(), 21);
  reply(2, R"({"flag":1,"id":43,"account":"张三"})");
  EXPECT_EQ(g_user.load(), 43);

  // Of two logins only the second's reply is applied.
  login("a", "1");
  login("b", "2");
  reply(3, R"({"flag":1,"id":51,"account":"a"})");
  EXPECT_EQ(g_user.load(), 43);
  reply(4, R"({"flag":1,"id":52,"account":"b"})");
  EXPECT_EQ(g_user.load(), 52);
  // A second reply to a finished login changes nothing; nothing is pending for a fallback.
  reply(4, R"({"flag":1,"id":53,"account":"b"})");
  EXPECT_EQ(g_user.load(), 52);
  page.lastResult.clear();
  userLoginFallbackLocal();
  EXPECT_EQ(page.lastResult, "");
  expectNoPassword();
}

TEST_F(LoginTest, RefusedOrEmptyRepliesSignNobodyIn) {
  connected = true;
  // A success without a user id stores nothing and signs nobody in.
  login("张三", kSentinel);
  // The flag says success but there is no id, so the page gets 0 with a reason and g_user keeps
  // the 7 from SetUp.
  reply(0, R"({"flag":1,"account":"张三"})");
  EXPECT_EQ(page.lastResult, "login 0 登录校验未通过");
  EXPECT_EQ(g_user.load(), 7);
  EXPECT_EQ(engine->userLogin("张三", kSentinel), 1) << "the cached user stays";

  // Not JSON: the login ends without a callback.
  login("张三", kSentinel);
  reply(1, "<html>");
  EXPECT_EQ(page.lastResult, "");

  // Flag 0 forgets the cached account.
  login("张三", kSentinel);
  reply(2, R"({"flag":0,"errmsg":"账号已停用"})");
  EXPECT_EQ(page.lastResult, "login 0 账号已停用");
  // The same account and password returned 1 before this reply, so the different result shows that
  // the cached row no longer serves.
  EXPECT_EQ(engine->userLogin("张三", kSentinel), 3);
  expectNoPassword();
}

TEST_F(LoginTest, CreateNewUserStoresTheSaltedDigest) {
  connected = true;
  page.lastResult.clear();
  run("createNewUser(\"赵六\", \"a&b\")");
  EXPECT_EQ(page.lastResult, "create 0 用户名和密码不能包含&");
  EXPECT_TRUE(calls().empty());
  run("createNewUser(\"赵六\", \"s3cret\")");
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].control, "user\\createNewUser");
  EXPECT_TRUE(calls()[0].postData.starts_with(std::string(kCommon) + "&n=赵六&p=s3cret&sn=")) << calls()[0].postData;
  reply(0, R"({"updated_at":"2024"})");
  EXPECT_EQ(page.lastResult, "create 0 无数据返回");
  // Request 0 is answered again on purpose: unlike a login, a create request still handles a
  // second reply here, and later its error callback too.
  reply(0, R"({"id":61,"updated_at":"2024"})");
  EXPECT_TRUE(page.lastResult.starts_with("create 1")) << page.lastResult;
  engine->runCommand();
  // The local login takes the plain password, so it succeeds only if the digest stored by the
  // reply matches the one userLogin computes.
  EXPECT_EQ(engine->userLogin("赵六", "s3cret"), 1);
  calls()[0].error("服务器忙");
  EXPECT_EQ(page.lastResult, "create 0 服务器忙");
  connected = false;  // nothing goes out: the page still hears
  page.lastResult.clear();
  run("createNewUser(\"赵七\", \"s3cret\")");
  EXPECT_EQ(page.lastResult, "create 0 连接中断，请求没有发出");
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(LoginTest, ScanLoginBuildsItsReplyAsJson) {
  page.lastResult.clear();
  run("UserScanLoginSucess(\"70,王五,pw,2024-05-01\")");
  EXPECT_EQ(g_user.load(), 70) << page.lastResult;
  // A quote in the account cannot break the reply text.
  page.data.setStringValue("scan", "71,王\"五,pw,2024-05-01");
  // Passing a page variable keeps the quote out of the script source, so it reaches the builtin as
  // data.
  run("UserScanLoginSucess(scan)");
  EXPECT_EQ(g_user.load(), 71);
  EXPECT_TRUE(page.lastResult.starts_with("login 1")) << page.lastResult;
}

TEST_F(LoginTest, UserInBookChecksBookUserThenYear) {
  struct TCase {
    const char* call;
    const char* skip;  // the skip line, "" when the book is entered
  };
  // Years 2000 to 3000 are accepted, both ends included. The row with shop 0 also has the bad year
  // 1999, and its skip line names the shop, which proves that the shop is checked first.
  for (const TCase& c : std::vector<TCase>{
           {"userInBook(\"1234\")", "sysFunOfUserInBook skip params<2 n=1"},
           {"userInBook(\"0\", \"1999\")", "sysFunOfUserInBook skip shop<=0"},
           {"userInBook(\"1234\", \"1999\")", "sysFunOfUserInBook skip year=1999"},
           {"userInBook(\"1234\", \"3001\")", "sysFunOfUserInBook skip year=3001"},
           {"userInBook(\"1234\", \"2000\")", ""},
           {"userInBook(\"1234\", \"3000\")", ""},
       }) {
    log->Clear();
    run(c.call);
    const auto lines = log->On("enterbook");
    bool skipped = false;
    for (const std::string& l : lines) skipped |= l.starts_with("sysFunOfUserInBook skip");
    if (*c.skip) {
      ASSERT_FALSE(lines.empty()) << c.call;
      EXPECT_EQ(lines.back(), c.skip) << c.call;
    } else {
      EXPECT_FALSE(skipped) << c.call;
    }
  }
  g_user = 0;
  log->Clear();
  run("userInBook(\"1234\", \"1999\")");
  EXPECT_EQ(log->On("enterbook").back(), "sysFunOfUserInBook skip g_user<=0");
}

TEST_F(LoginTest, RepliesFallbacksAndReconnectsFromFourThreads) {
  connected = true;
  for (int round = 0; round < 20; ++round) {
    login("张三", kSentinel);
    // Taken before the threads start, because the re-send may append a request while they run.
    const size_t i = calls().size() - 1;
    std::vector<std::thread> threads;
    // Two threads deliver the same reply, one falls back and one re-sends. Every path signs in id
    // 21, so the order cannot change the user. reply() is avoided because it clears
    // page.lastResult without a lock.
    threads.emplace_back([&] { calls().at(i).success(R"({"flag":1,"id":21,"account":"张三"})"); });
    threads.emplace_back([] { userLoginFallbackLocal(); });
    threads.emplace_back([] { userLoginResendAfterReconnect(); });
    threads.emplace_back([&] { calls().at(i).success(R"({"flag":1,"id":21,"account":"张三"})"); });
    for (auto& t : threads) t.join();
    // Whatever won, the login is over or pending again under a re-send; a fallback ends it.
    userLoginFallbackLocal();
    TLoginState& s = loginState();
    std::lock_guard<std::recursive_mutex> g(s.FLock);
    EXPECT_FALSE(s.pending);
    EXPECT_TRUE(s.password.empty());
  }
  expectNoPassword();
}
}  // namespace
