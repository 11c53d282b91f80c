// The built-ins' paths through the real page host: the click spinner around a server call,
// page storage, and the account save reading the page's inputs.
#include <memory>
#include <string>
#include <vector>

#include "page/host/host_fixture.h"
#include "page/host/page_storage.h"
#include "page/engine/web_html.h"
#include "page/model/dom_tree.h"
#include "runtime/clock.h"
#include "runtime/escaping.h"
#include "builtins/builtins.h"
#include "builtins/server_seam.h"
#include "script/js_call.h"
#include "support/script_fixture.h"

namespace {

struct TSent {
  std::string control, postData;
  uint64_t idOk = 0, idErr = 0;
  TAjaxPro success, error;
};

class HostServerLoginTest : public HostTest {
 protected:
  void SetUp() override {
    FClock = std::make_unique<TFakeClock>();
    HostTest::SetUp();
    TBuiltinServerSeam seam;
    seam.buildServerQueryParams = [] { return std::string("token=&shop_id=3"); };
    seam.isClientConnected = [this] { return sends; };
    seam.jsAjax = [this](const std::string& c, const std::string& d, const std::string&, const std::string&,
                         uint64_t idOk, uint64_t idErr) {
      if (!sends) return false;
      sent.push_back({c, d, idOk, idErr, nullptr, nullptr});
      return true;
    };
    seam.ajax = [this](const std::string& c, const std::string& d, TAjaxPro ok, TAjaxPro err, bool) {
      if (!sends) return false;
      sent.push_back({c, d, 0, 0, std::move(ok), std::move(err)});
      return true;
    };
    installBuiltinServerSeam(std::move(seam));
    registerScriptBuiltins();
    fn1.name = "f1";
  }
  void TearDown() override {
    resetBuiltinServerSeam();
    HostTest::TearDown();
    FClock.reset();
  }
  std::string run(const std::string& call) { return runOne(&fn1, call); }
  bool ringActive(TWebHtml* page) {
    TProgress p;
    return FHost->getInlineProgress(page, "btn", p);
  }

  std::unique_ptr<TFakeClock> FClock;
  TFunction fn1;
  bool sends = true;
  std::vector<TSent> sent;
};

// A click's spinner stays until the reply when the call went out, and goes with the click's
// end when it did not; ajaxWatch holds it past the reply until the page ends it.
TEST_F(HostServerLoginTest, TheClickSpinnerFollowsTheCall) {
  struct TCase {
    const char* call;
    bool sends;
    bool afterClick;  // still spinning when the click's handler has returned
    bool afterReply;  // still spinning after the reply released its hold
  } cases[] = {
      {"ajax(\"a\\\\b\", \"x=1\", \"ok\", \"err\")", true, true, false},
      {"ajax(\"a\\\\b\")", false, false, false},
      {"ajax(\"\")", true, false, false},
      {"ajaxWatch(\"a\\\\b\", \"x=1\", \"ok\", \"err\", \"w\")", true, true, true},
      {"ajaxWatch(\"a\\\\b\", \"x=1\", \"ok\", \"err\", \"w\")", false, false, false},
  };
  auto page = openMain("a.html");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    sends = c.sends;
    sent.clear();
    // The click as the dispatcher runs it: the ring, the token while the handler runs, the
    // auto close at its end.
    const uint64_t ring = FHost->startInlineProgress(page.get(), "btn", 18, "");
    ASSERT_NE(ring, 0u);
    page->runState().FCurrentClickLoadingToken = ring;
    run(c.call);
    page->runState().FCurrentClickLoadingToken = 0;
    FHost->finishAutoProgress(ring);
    EXPECT_EQ(ringActive(page.get()), c.afterClick);
    if (!sent.empty()) {
      EXPECT_EQ(sent[0].idOk, ring);
      EXPECT_EQ(sent[0].idErr, ring);
      FHost->releaseProgressPending(sent[0].idOk);  // what the reply does
    }
    EXPECT_EQ(ringActive(page.get()), c.afterReply);
    page->endDomLoading(std::to_string(ring));
    EXPECT_FALSE(ringActive(page.get()));
  }
  // Explicit ids keep the page's own: the click's spinner is not attached.
  sends = true;
  sent.clear();
  const uint64_t ring = FHost->startInlineProgress(page.get(), "btn", 18, "");
  page->runState().FCurrentClickLoadingToken = ring;
  run("ajax(\"a\", \"\", \"ok\", \"err\", \"9\", \"10\")");
  page->runState().FCurrentClickLoadingToken = 0;
  FHost->finishAutoProgress(ring);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].idOk, 9u);
  EXPECT_EQ(sent[0].idErr, 10u);
  EXPECT_FALSE(ringActive(page.get()));
}

// Page storage through the host: every value reads back; only those marked "1" reach the file.
TEST_F(HostServerLoginTest, StorageReadsBackAndOnlyMarkedValuesAreKept) {
  run("setStorage(\"kept\", \"甲|1\", \"1\")");
  run("setStorage(\"session\", \"2\", \"true\")");
  run("setStorage(\"plain\", \"3\")");
  EXPECT_EQ(run("getStorage(\"kept\")"), "甲|1");
  EXPECT_EQ(run("getStorage(\"session\")"), "2");
  EXPECT_EQ(run("getStorage(\"plain\")"), "3");
  EXPECT_EQ(run("getStorage(\"none\")"), "");
  EXPECT_EQ(run("getStorage()"), "");
  FHost->storage().saveStorageFileAtExit();
  TPageStorage reread(FHost->storage().filePath());
  reread.loadStorageFile();
  EXPECT_EQ(reread.getStorage("kept"), "甲|1");
  EXPECT_EQ(reread.getStorage("session"), "");
  EXPECT_EQ(reread.getStorage("plain"), "");
}

// The account save reads the page's inputs: its refusals, the escaped query, and each reply
// reaching the page, the error reply included.
TEST_F(HostServerLoginTest, SaveUserLoginAccountReadsTheInputs) {
  TTestPage script;
  TScriptTestEnv env(&script);
  registerScriptBuiltins();
  TFunction* f = script.addFunction("function f() {", {});
  script.addFunction("function OnSaveUserLoginAccount(a, b) {", {"return \"save \" + a + \" \" + b;"});
  openMain("account.html");
  auto input = [](const std::string& id, const std::string& value) {
    PTDom d = g_domTree.addChildNULLNode(g_domTree.rootNodeIndexB());
    d->base.ID = id;
    d->base.LabelName = "input";
    d->base.Name = id;
    d->base.FInputDataType = dt_text;
    d->base.FInputValue = value;
    g_domTree.updateDict(d->FTreeNodeIndex);
  };
  auto setInputs = [&](const std::string& account, const std::string& p1, const std::string& p2) {
    for (const auto& [id, value] : std::vector<std::pair<std::string, std::string>>{
             {"login_account", account}, {"login_password", p1}, {"login_password2", p2},
             {"login_password_old", "old&1"}}) {
      if (TDom* d = g_domTree.findDomInTree(id))
        d->base.FInputValue = value;
      else
        input(id, value);
    }
    g_domTree.TakeSnapshot();
  };
  struct TRefusal {
    const char* account;
    const char* p1;
    const char* p2;
    const char* answer;
  } refusals[] = {{"  ", "a", "a", "save 0 请输入账号"}, {"zhang", "a", "b", "save 0 两次输入的密码不一致"}};
  for (const TRefusal& r : refusals) {
    setInputs(r.account, r.p1, r.p2);
    script.lastResult.clear();
    runOne(f, "saveUserLoginAccount()");
    EXPECT_EQ(script.lastResult, r.answer);
    EXPECT_TRUE(sent.empty());
  }

  setInputs(" zhang ", "new&pw", "new&pw");
  runOne(f, "saveUserLoginAccount()");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].control, "user/saveLoginAccount");
  EXPECT_EQ(sent[0].postData, "token=&shop_id=3&account=zhang&password=" + encodeSpecialChars("new&pw") +
                                  "&oldPassword=" + encodeSpecialChars("old&1"));
  EXPECT_EQ(sent[0].postData.find("new&pw"), std::string::npos);
  ASSERT_TRUE(sent[0].error);
  sent[0].error(R"({"code":400,"msg":"原密码错误"})");
  EXPECT_EQ(script.lastResult, "save 0 原密码错误");
  sent[0].error("原密码不对");  // the call layer's form: the message alone
  EXPECT_EQ(script.lastResult, "save 0 原密码不对");
  sent[0].error("");
  EXPECT_EQ(script.lastResult, "save 0 无数据返回");
  // A reply object without an id stores nothing and is no success.
  sent[0].success(R"({"account":"zhang"})");
  EXPECT_EQ(script.lastResult, "save 0 无数据返回");

  sends = false;
  runOne(f, "saveUserLoginAccount()");
  EXPECT_EQ(script.lastResult, "save 0 网络不畅通，无法保存账号，请检查网络");
}

}  // namespace
