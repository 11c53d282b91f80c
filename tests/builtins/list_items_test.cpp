#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "page/host/html_host.h"
#include "page/model/record_pools.h"
#include "runtime/app_flags.h"
#include "runtime/log.h"
#include "runtime/utf.h"

namespace {
// Copy of what a queued event carried, taken while it runs so that it can be compared afterwards.
struct TQueuedCall {
  int id;
  std::vector<std::string> param;
  int32_t alive;
};
}  // namespace

// The list built-ins against a real page host (no surface, workers not started): events are
// read back through recording runners, style changes from the host's queue.
class HostBuiltinsTest : public BookBuiltinsTest {
 protected:
  std::unique_ptr<THtml> host;
  std::mutex logLock;
  std::vector<std::string> lines;
  std::vector<TQueuedCall> ran;
  // Read when the fixture is constructed, before SetUp changes the level, so TearDown can restore
  // it.
  uint8_t savedLevel = LogLevel.load();

  void SetUp() override {
    BookBuiltinsTest::SetUp();
    g_htmlPool = new THtmlPool;
    InitAtferEventList();
    THtml::TOptions options;
    // Without workers, an event stays queued until events() runs a cycle, which makes the counts
    // in the tests exact.
    options.startThreads = false;
    appClosing = false;  // a host taken down before leaves it set
    host = std::make_unique<THtml>(nullptr, options);
    // The host made its own cache engine and script hooks; the book's engine and the test page
    // take their places again.
    g_cashData = engine.get();
    g_cashDataViews = real.get();
    // The old environment is destroyed before the new one is built. A plain assignment would build
    // the new one first, and the old one's destructor would run after it.
    env.reset();
    env = std::make_unique<TScriptTestEnv>(&page);
    registerScriptBuiltins();
    for (TFunctionSystemName id : {fn_SetInputComboboxListItemByDataList, fn_SetInputComboboxListItemByJsonListString,
                                   fn_SetInputComboboxListItemByScene, fn_inputAllComboboxItemCheck})
      host->setJsEventBuiltin(id, [this](THtml&, TJsEvent& e) {
        // Takes the place of the real runner: the arguments and lifetime are noted and no combobox
        // is filled.
        ran.push_back({int(e.functionSystemName), e.param, e.aliveTime});
        return uint8_t(1);
      });
    LogLevel = 2;
    SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
      std::lock_guard<std::mutex> g(logLock);
      lines.push_back(std::string(channel) + "|" + std::string(text));
    });
  }
  // The sink captures this fixture, so it goes first. The host is taken down while the event list
  // and the pool still exist, and the base class comes last.
  void TearDown() override {
    SetLogSinkForTest(nullptr);
    LogLevel = savedLevel;
    host.reset();
    appClosing = false;
    FinalizeAtferEventList();
    delete g_htmlPool;
    g_htmlPool = nullptr;
    BookBuiltinsTest::TearDown();
  }
  // Runs one event cycle and returns what it executed. The earlier record is cleared first, so
  // each call reports only its own cycle.
  std::vector<TQueuedCall> events() {
    ran.clear();
    host->runJsEventCycleOnce();
    return ran;
  }
  // Compares the whole line in the form "channel|text", under the same lock the sink uses for
  // writing.
  bool logged(const std::string& line) {
    std::lock_guard<std::mutex> g(logLock);
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
};

// A call with too few arguments queues nothing: the scene call with one argument and the check
// call with one are both dropped. The scene event gets a lifetime of 30000, the others 5000.
TEST_F(HostBuiltinsTest, EventsQueueTheirArgumentsWhenEnoughAreGiven) {
  struct Case {
    const char* call;
    size_t queued;
    int id;
    int32_t alive;
  } cases[] = {
      {"SetInputComboboxListItemByDataList(\"a\")", 1, fn_SetInputComboboxListItemByDataList, 5000},
      {"SetInputComboboxListItemByDataList()", 0, 0, 0},
      {"SetInputComboboxListItemByScene(\"cs_ac_code\")", 0, 0, 0},
      {"SetInputComboboxListItemByScene(\"AC_CODE\",\"pick\",\"3\")", 1, fn_SetInputComboboxListItemByScene, 30000},
      {"inputAllComboboxItemCheck(\"pick\")", 0, 0, 0},
      {"inputAllComboboxItemCheck(\"pick\",\"1\")", 1, fn_inputAllComboboxItemCheck, 5000},
      {"SetInputComboboxListItemByJsonListString(\"x\",\"|2|\")", 1, fn_SetInputComboboxListItemByJsonListString,
       5000},
  };
  for (const Case& c : cases) {
    run(c.call);
    // Fetched for every case, including those that expect nothing, so no event is left over for
    // the next one.
    const auto got = events();
    ASSERT_EQ(got.size(), c.queued) << c.call;
    if (c.queued) {
      EXPECT_EQ(got[0].id, c.id) << c.call;
      EXPECT_EQ(got[0].alive, c.alive) << c.call;
    }
  }
  run("SetInputComboboxListItemByJsonListString(\"x\",\"|2|\",\"7\")");
  EXPECT_EQ(events()[0].param, (std::vector<std::string>{"x", "|2|", "7"}));  // not a picker: unchanged
}

// For an account picker the pack "|2|" is replaced by the JSON tree of that account and the ones
// below it, three nodes here. The picker name is matched in either case. The preselected account 2
// is a branch and is turned into "0", while leaf 3 survives.
TEST_F(HostBuiltinsTest, AccountPickersGetTheTreeOfTheirPack) {
  run("SetInputComboboxListItemByJsonListString(\"FAC_PICK\",\"|2|\",\"2\")");
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].param.size(), 3u);
  const auto tree = nlohmann::json::parse(got[0].param[1]);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0]["text"], "1002：银行存款");
  EXPECT_EQ(tree[2]["text"], "100202 建设银行");
  EXPECT_EQ(got[0].param[2], "0");  // a branch may not stay selected
  EXPECT_TRUE(logged("期末结账|fa gap ifa combobox FAC_PICK drop non-leaf pref=2"));
  // The expected line is built from the JSON the event really carried, and its pref is already the
  // corrected one.
  EXPECT_TRUE(logged("期末结账|fa gap ifa combobox FAC_PICK pack=|2|3|4| jsonLen=" +
                     std::to_string(got[0].param[1].size()) + " head=" + utf8Copy(got[0].param[1], 0, 80) + " pref=0"));

  run("SetInputComboboxListItemByJsonListString(\"dep_pick\",\"|2|\",\"3\")");
  EXPECT_EQ(events()[0].param[2], "3");  // a leaf inside the pack stays
  // Without the leading bar the text is not taken as a pack, so it reaches the event as it was
  // given.
  run("SetInputComboboxListItemByJsonListString(\"dep_pick\",\"2|\",\"3\")");
  EXPECT_EQ(events()[0].param[1], "2|");  // not a pack
}

// For the book switcher, whose name is matched whatever its case, the script's list is thrown away
// and the engine's own list put in its place. If the list argument is missing, none is added.
TEST_F(HostBuiltinsTest, BookSwitcherTakesTheSwitchList) {
  run("SetInputComboboxListItemByJsonListString(\"Shop_Name\",\"anything\")");
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].param[1], engine->getUserShopSwitchListJson());
  EXPECT_NE(got[0].param[1], "anything");
  run("SetInputComboboxListItemByJsonListString(\"shop_name\")");
  EXPECT_EQ(events()[0].param, (std::vector<std::string>{"shop_name"}));
}

// The list's id decides how the text is rewritten. A text that lacks the form expected for that
// id, such as "a|b" for fa_gap_list, is posted unchanged, and a feed with a count of 0 becomes an
// empty array.
TEST_F(HostBuiltinsTest, SetListRewritesAndPostsTheMenuList) {
  struct Case {
    const char* call;
    const char* posted;  // the value of the one scm_SetMenuList posted
  } cases[] = {
      {"setListItemByJsonString(\"menu\",\"[1]\")", "[1]"},
      {"setListItemByJsonString(\"fa_gap_list\",\"a|b\")", "a|b"},
      {"setListItemByJsonString(\"AUX_SIB_LIST\",\"#1^D^2^名\")",
       "[{\"id\":1,\"level\":1,\"parent_id\":0,\"child_count\":0,\"handle\":0,\"code\":\"S1\",\"text\":\"名\","
       "\"tp\":\"D\",\"sid\":\"2\",\"token\":\"D\",\"acc_id\":\"2\",\"map_idx\":1}]"},
      {"setListItemByJsonString(\"fb_timeline\",\"#0^x\")", "[]"},
      {"setListItemByJsonString(\"use_hist_tl\",\"plain\")", "plain"},
  };
  page.data.setStringValue("fa_gap_list_json", "unset");  // the page declares it
  // Nothing drains this queue while the workers are off, so each call must make it longer by
  // exactly one.
  size_t before = host->waitingStyleChanges().size();
  for (const Case& c : cases) {
    run(c.call);
    const auto posted = host->waitingStyleChanges();
    ASSERT_EQ(posted.size(), before + 1) << c.call;
    before = posted.size();
    EXPECT_EQ(posted.back().mode, scm_SetMenuList);
    // The call text up to and including the opening quote, setListItemByJsonString(", is 25
    // characters long, so the id starts there. It is compared as written, with its case kept.
    EXPECT_EQ(posted.back().DomID, std::string(c.call).substr(25, posted.back().DomID.size()));
    EXPECT_EQ(posted.back().value, c.posted) << c.call;
  }
  std::string value, json;
  ASSERT_TRUE(page.getHtmlValValue(f, "fa_gap_list_json", value, json));
  EXPECT_EQ(value, "unset");  // no "<d>": passed through, the variable left alone
  // A row that does contain "<d>" is turned into JSON. The same text is then both posted to the
  // list and stored in the page variable.
  run("setListItemByJsonString(\"fa_gap_list\",\"1|k|key|<d>资产</d>|4|9|1|0|1|0|1|1|5|1|3|0|0|名|\")");
  ASSERT_TRUE(page.getHtmlValValue(f, "fa_gap_list_json", value, json));
  EXPECT_EQ(value, host->waitingStyleChanges().back().value);
  EXPECT_EQ(nlohmann::json::parse(value)[0]["text"], "资产");
  EXPECT_TRUE(logged("意见反馈|setList fb_timeline rawLen=4 head=#0^x"));
  EXPECT_TRUE(logged("意见反馈|setList fb_timeline jsonLen=2 head=[]"));

  // This list is built from the book's groups, not from the argument, and every entry starts
  // unchecked.
  run("setListItemByJsonString(\"aux_type_list\",\"N\")");
  const auto groups = nlohmann::json::parse(host->waitingStyleChanges().back().value);
  ASSERT_GE(groups.size(), 5u);
  EXPECT_EQ(groups[0]["text"], "部门");
  EXPECT_EQ(groups[3]["text"], "客户");
  for (const auto& g : groups) EXPECT_EQ(g["checked"], 0);

  const size_t count = host->waitingStyleChanges().size();
  run("setListItemByJsonString(\"only_id\")");
  EXPECT_EQ(host->waitingStyleChanges().size(), count);  // nothing posted
}

// Three failures are told apart: no reply, a reply that is not JSON, and a reply whose code is not
// 200. Each gives an empty result, a toast and a log line; a refusal with a msg logs that msg
// instead of the general wording.
TEST_F(HostBuiltinsTest, LedgerFlowCallsAndTheirThreeFailures) {
  struct TWaitCall {
    std::string control, postData;
    int32_t timeoutMs;
  };
  // The seam's lambda refers to these two locals, so every call that uses it has to happen inside
  // this test.
  std::vector<TWaitCall> sentCalls;
  std::string reply;
  TBuiltinServerSeam seam;
  seam.buildServerQueryParams = [] { return std::string(kCommon); };
  seam.ajaxWait = [&](const std::string& c, const std::string& d, int32_t ms, int32_t& code) {
    sentCalls.push_back({c, d, ms});
    // The transport reports 200 for any non-empty reply, so the refusals in the table can be
    // recognised only from the code inside the body.
    code = reply.empty() ? 0 : 200;
    return reply;
  };
  seam.ajaxWaitMs = 50;
  installBuiltinServerSeam(std::move(seam));
  // Class and seconds of the newest toast; its text is not laid out without fonts here, the
  // log lines carry it.
  auto lastToast = [&] {
    const auto toasts = host->getToastArray();
    return toasts.empty() ? std::string()
                          : std::to_string(toasts.front().classify) + " " + std::to_string(toasts.front().timeout);
  };
  struct Case {
    // Success is accepted with code as a number or as text. An object in data comes back as its
    // JSON text, a string without its quotes.
    std::string reply, result, toast, line;
  } cases[] = {
      {"", "", "2 4", "glflow|glInflow 总账没有返回"},
      {"<html>", "", "2 4", "glflow|glInflow 总账返回无法识别"},
      {"{\"code\":500}", "", "2 4", "glflow|glInflow 总账拒绝"},
      {"{\"code\":500,\"msg\":\"期间已结账\"}", "", "2 4", "glflow|glInflow 期间已结账"},
      {"{\"code\":200,\"data\":{\"no\":7,\"list\":[1]}}", "{\"no\":7,\"list\":[1]}", "",
       "glflow|glInflow no={\"no\":7,\"list\":[1]}"},
      {"{\"code\":\"200\",\"data\":\"记-12\"}", "记-12", "", "glflow|glInflow no=记-12"},
  };
  for (const Case& c : cases) {
    reply = c.reply;
    const size_t toastsBefore = host->getToastArray().size();
    EXPECT_EQ(run("glInflow(\"fa\",\"k1\",\"a|b\")"), c.result) << c.reply;
    if (c.toast.empty()) {
      EXPECT_EQ(host->getToastArray().size(), toastsBefore) << c.reply;
    } else {
      // The expected count stops at five, the most toasts the list is taken to hold.
      EXPECT_EQ(host->getToastArray().size(), std::min<size_t>(toastsBefore + 1, 5)) << c.reply;
      EXPECT_EQ(lastToast(), c.toast) << c.reply;
    }
    EXPECT_TRUE(logged(c.line)) << c.line;
  }
  // Each case sent exactly one request, so a failure is not retried.
  ASSERT_EQ(sentCalls.size(), std::size(cases));
  // Outside "plus/html/" no host parameters are added; the values go in as given.
  EXPECT_EQ(sentCalls[0].control, "AcDocument\\glInflow");
  EXPECT_EQ(sentCalls[0].postData, std::string(kCommon) + "&plugin=fa&bizkey=k1&body=a|b");
  EXPECT_EQ(sentCalls[0].timeoutMs, 50);

  reply = "{\"code\":200,\"data\":[3]}";
  EXPECT_EQ(run("glOutflow(\"fa\",\"balance\",\"1602\")"), "[3]");
  EXPECT_EQ(sentCalls.back().control, "AcDocument\\glOutflow");
  EXPECT_EQ(sentCalls.back().postData, std::string(kCommon) + "&plugin=fa&query=balance&qkey=1602");
  EXPECT_TRUE(logged("glflow|glOutflow balance=[3]"));

  // Too few arguments are refused before anything is sent: the toast appears, and the number of
  // requests stays the same.
  const size_t sentBefore = sentCalls.size();
  EXPECT_EQ(run("glInflow(\"fa\",\"k1\")"), "");
  EXPECT_EQ(lastToast(), "2 4");
  EXPECT_EQ(run("glOutflow(\"fa\")"), "");
  EXPECT_EQ(lastToast(), "2 4");
  EXPECT_EQ(sentCalls.size(), sentBefore);
}
