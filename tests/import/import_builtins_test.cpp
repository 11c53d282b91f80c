// The import pages' built-ins through the script dispatcher, with a probe page that records
// the queued callbacks (pumped by the test), the progress text, the queued list commands and
// page storage over a map. No cache engine runs here: template requests are answered at once
// without rows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "cache/cache_hooks.h"
#include "cache/cash_engine.h"
#include "cache/scene_slot.h"
#include "cache/scene_store.h"
#include "cache/scenes.h"
#include "chart_template.h"
#include <nlohmann/json.hpp>
#include "balance/begin_draft.h"
#include "import/begin_sheet.h"
#include "import/excel_ac_parser.h"
#include "import/import_install.h"
#include "page/model/page_hooks.h"
#include "script/js_call.h"
#include "support/log_capture.h"
#include "support/script_fixture.h"
#include "support/temp_dir.h"
#include "workbook_maker.h"
#include "xlsx/tool_runner.h"
#include "support/test_paths.h"
#include <cmath>
#include <fstream>
#include <signal.h>

#include "net/net_hooks.h"
#include "net/server_data.h"
#include "net/win_client.h"
#include "runtime/main_thread.h"
#include "support/peer_client.h"
#include "support/peer_process.h"

namespace {

// One balanced voucher of 500 on two lines and no opening figures. That gap is why a collect run
// on this book still has one question to ask.
const char* const kBuiltinVouchers =
    "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n"
    "2023-01-05,记-1,提现,1001,库存现金,500,\n"
    "2023-01-05,记-1,提现,1002,银行存款,,500\n";

struct TCall {
  std::string name;
  std::vector<std::string> params;
};

// The page the callbacks reach: every name is a function, each call is recorded.
class TProbePage : public TPageModelPage {
 public:
  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  // A function is made on the first request and kept, so each name counts as present on the page.
  // The map owns it through a pointer, which keeps the returned address valid while further names
  // are added.
  PTFunction getOneFunction(const std::string& name) override {
    auto& f = functions[name];
    if (!f) {
      f = std::make_unique<TFunction>();
      f->name = name;
    }
    return f.get();
  }
  // calls has no lock. It relies on the queued callbacks being run by the test thread, in
  // PumpUntil and PumpAll, and not by the thread that queued them.
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override {
    calls.push_back({function->name, params});
  }
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
  std::map<std::string, std::unique_ptr<TFunction>> functions;
  std::vector<TCall> calls;
};

struct TQueued {
  TJsEventCallback callback;
  std::vector<std::string> param;
};

// Stands in for the page around the importer. Work that other threads hand to the page lands in
// queue, and the test decides when it runs. Progress texts, list commands and storage are recorded
// under the same lock, since they too may come from a job's thread.
class ImportBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pageModelHooks.hostExists = [this] { return hostExists.load(); };
    g_pageModelHooks.CurHtml = [this] { return borrowedPage(&probe); };
    // The callback is only stored here and the waiting test is woken. Running it at once would
    // move page calls onto the job's thread.
    g_pageModelHooks.addOneJsEvent = [this](TFunctionSystemName, std::vector<std::string> param, TJsEventCallback cb,
                                            int32_t) {
      std::lock_guard<std::mutex> g(lock);
      queue.push_back({std::move(cb), std::move(param)});
      wake.notify_all();
    };
    g_pageModelHooks.setProgressText = [this](uint64_t id, const std::string& text) {
      std::lock_guard<std::mutex> g(lock);
      progress.push_back(std::to_string(id) + ":" + text);
    };
    g_pageModelHooks.addChildDomInLink = [this](const std::string& markup, const std::string& domID) {
      std::lock_guard<std::mutex> g(lock);
      commands.push_back("add " + domID + " " + markup);
    };
    g_pageModelHooks.addOneStyleChangeNodeByDomID = [this](const std::string& domID, const std::string& key,
                                                           const std::string& value, TSytleChangeLinkMode mode,
                                                           const std::string& logText) {
      std::lock_guard<std::mutex> g(lock);
      // A recorded command reads: mode number, element, key, log text, value. The tests compare
      // the start of this line, so its order must stay.
      commands.push_back(std::to_string(int(mode)) + " " + domID + " " + key + " " + logText + " " + value);
    };
    TCachePageHooks h;
    h.getStorage = [this](const std::string& key) {
      std::lock_guard<std::mutex> g(lock);
      // An unknown key reads as empty text. Asking count first keeps a mere read from adding the
      // key to the map.
      return storage.count(key) ? storage[key] : std::string();
    };
    h.setStorage = [this](const std::string& key, const std::string& value, bool) {
      std::lock_guard<std::mutex> g(lock);
      storage[key] = value;
      // Counts the writes, not the keys, so that a test can tell a key stored twice from one
      // stored once.
      ++stores;
    };
    // The hooks are in place before the parser is created, so that it has a page to report to from
    // its first job on.
    setCachePageHooks(h);
    installImportHooks();
    parser = createImportParser();
  }
  void TearDown() override {
    // The parser goes first. A job still running could otherwise call hooks that hold this
    // fixture's address after they were taken away.
    freeImportParser();
    setCachePageHooks({});
    ResetPageModelHooks();
  }

  std::string Run(const std::string& ACall) { return runOne(f, ACall); }
  // Runs the queued callbacks until one named AName has run (at most 20 s); false on time-out.
  bool PumpUntil(const std::string& AName) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // A call recorded earlier satisfies the wait at once. To wait for a second call of the same
      // name, clear probe.calls before making the request.
      if (Seen(AName)) return true;
      std::unique_lock<std::mutex> g(lock);
      // The wait ends early only when something is queued. The deadline covers the whole wait and
      // is not restarted for each callback.
      if (queue.empty() && !wake.wait_until(g, end, [this] { return !queue.empty(); })) return false;
      TQueued q = std::move(queue.front());
      queue.pop_front();
      // The lock is released before the callback runs, because a callback may queue another one,
      // and addOneJsEvent takes this same lock.
      g.unlock();
      q.callback(q.param);
    }
  }
  // Runs what is queued now, including callbacks queued by callbacks, and returns without waiting
  // for a job still at work.
  void PumpAll() {
    for (;;) {
      std::unique_lock<std::mutex> g(lock);
      if (queue.empty()) return;
      TQueued q = std::move(queue.front());
      queue.pop_front();
      g.unlock();
      q.callback(q.param);
    }
  }
  bool Seen(const std::string& AName) {
    for (const TCall& c : probe.calls)
      if (c.name == AName) return true;
    return false;
  }
  // Gives the first call of that name. A call without parameters and no call at all both give an
  // empty list, so use Seen where the difference matters.
  std::vector<std::string> Params(const std::string& AName) {
    for (const TCall& c : probe.calls)
      if (c.name == AName) return c.params;
    return {};
  }
  std::string LastError() {
    // The last error is shared login state that jobs write as well, so it is read under its own
    // lock.
    std::lock_guard<std::recursive_mutex> g(loginState().FLock);
    return loginState().parserLastError;
  }
  // Returns a copy, so a test can go through the commands while others are being added.
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> g(lock);
    return commands;
  }

  // The order of the members matters: env takes the address of page, and f is a function added to
  // page.
  TTestPage page;
  TScriptTestEnv env{&page};
  TFunction* f = page.addFunction("function f() {", {});
  TProbePage probe;
  // Atomic because the hook that reads it can be asked from another thread than the one that sets
  // it.
  std::atomic<bool> hostExists{true};
  std::mutex lock;
  std::condition_variable wake;
  std::deque<TQueued> queue;
  std::vector<std::string> progress, commands;
  std::map<std::string, std::string> storage;
  int stores = 0;
  // Not owned here: createImportParser and freeImportParser manage it. After a free this pointer
  // is dangling until a test assigns the next parser.
  TExcelACParser* parser = nullptr;
  TTempDir dir;
};

TEST_F(ImportBuiltins, LoadingAWorkbook) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  std::string error;
  ASSERT_TRUE(MakeWorkbook(dir.file("甲.xlsx"), {{"凭证", kBuiltinVouchers}, {"说明", "x\n"}}, &error)) << error;
  EXPECT_EQ(Run("parseAcDocument_init()"), "");
  // The call answers with empty text at once. The file is read in the background, and the end is
  // known only from the callback.
  EXPECT_EQ(Run("ParseAcDocument_LoadFile(\"" + dir.file("甲.xlsx") + "\")"), "");
  ASSERT_TRUE(PumpUntil("OnParseAcDocument_LoadFileDone"));
  EXPECT_TRUE(Params("OnParseAcDocument_LoadFileDone").empty());
  EXPECT_FALSE(importLoadBusy());
  EXPECT_NE(Run("parseAcDocument_GetSheetNameListJson()").find("凭证"), std::string::npos);
  // Progress reached the overlays (id 0: every visible one) and the page.
  EXPECT_TRUE(Seen("onExcelParseProgress"));
  EXPECT_FALSE(progress.empty());
  // The rfind at position 0 is a test for the start of the text: the id comes first, then the
  // colon.
  EXPECT_EQ(progress[0].rfind("0:", 0), 0u);

  // A damaged file: the load fails with the category-2 message and still answers.
  probe.calls.clear();
  // Writes a second workbook in which the part of the first sheet is damaged, leaving the good
  // file as it was.
  ASSERT_TRUE(DamageEntry(dir.file("甲.xlsx"), "xl/worksheets/sheet1.xml", dir.file("坏.xlsx")));
  Run("ParseAcDocument_LoadFile(\"" + dir.file("坏.xlsx") + "\")");
  ASSERT_TRUE(PumpUntil("OnParseAcDocument_LoadFileDone"));
  EXPECT_FALSE(importLoadBusy());
  // The sheets of the earlier good load are gone as well: a failed load does not leave the old
  // workbook in place.
  EXPECT_EQ(Run("parseAcDocument_GetSheetNameListJson()"), "[]");
  EXPECT_EQ(Run("parseAcDocument_ErrorCount()"), "1");
}

TEST_F(ImportBuiltins, LoaderSurvivesAnyException) {
  // Also an exception that is no run-time library exception: the thread survives and answers.
  parser->FLoadJobHook = [] { throw 42; };
  TLogCapture log;
  Run("ParseAcDocument_LoadFile(\"nowhere.xlsx\")");
  ASSERT_TRUE(PumpUntil("OnParseAcDocument_LoadFileDone"));
  EXPECT_FALSE(importLoadBusy());
  // An int carries no message text, so the log says unknown. The busy flag has to fall on this way
  // too, or later loads would find the importer occupied.
  EXPECT_TRUE(log.has("电子凭证解析|parseAcDocument_LoadFile error file=nowhere.xlsx msg=unknown"));
  // No file name: nothing at all.
  probe.calls.clear();
  Run("ParseAcDocument_LoadFile(\"\")");
  PumpAll();
  EXPECT_TRUE(probe.calls.empty());
}

TEST_F(ImportBuiltins, ParseRequestsWithoutATemplate) {
  // Zero and a text that is no number are both taken as no template chosen. The request ends with
  // a message instead of asking for a row.
  for (const char* id : {"0", "x"}) {
    SCOPED_TRACE(id);
    probe.calls.clear();
    Run(std::string("parseAcDocument_Parser(\"") + id + "\")");
    PumpAll();
    // The parameter is not the running total of errors: the third request below also answers 1
    // while the count stands at 3.
    EXPECT_EQ(Params("OnAcParserError"), std::vector<std::string>{"1"});
    EXPECT_FALSE(importParseBusy());
  }
  EXPECT_EQ(LastError(), "请先选择账套模版");
  // No engine: the template request is answered at once without rows.
  probe.calls.clear();
  Run("parseAcDocument_Parser(\"3\", \"2,0,x,3\", \"collect\")");
  PumpAll();
  EXPECT_EQ(Params("OnAcParserError"), std::vector<std::string>{"1"});
  EXPECT_FALSE(importParseBusy());
  EXPECT_EQ(LastError(), "未能加载会计科目模板");
  // Each of the three refused requests has filed one message, and a new request does not clear the
  // earlier ones.
  EXPECT_EQ(Run("parseAcDocument_ErrorCount()"), "3");
  EXPECT_EQ(Run("parseAcDocument_Parsed()"), "0");
  // No argument at all: nothing.
  probe.calls.clear();
  Run("parseAcDocument_Parser()");
  PumpAll();
  EXPECT_TRUE(probe.calls.empty());
}

TEST_F(ImportBuiltins, ReadersAnswerAsWithoutAParserWhileAJobHoldsIt) {
  // The test takes the lock that a running job would hold. A reader that waited for it would hang
  // here, so the readers may only try it and give their default answer when it is taken. Page
  // polling therefore does not stall during a long parse.
  std::unique_lock<std::mutex> held(parser->FParserLock);
  EXPECT_EQ(Run("parseAcDocument_GetSheetNameListJson()"), "[]");
  EXPECT_EQ(Run("parseAcDocument_Parsed()"), "0");
  EXPECT_EQ(Run("parseAcDocument_ErrorCount()"), "0");
  EXPECT_EQ(Run("parseAcDocument_UnmatchedCount()"), "0");
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel()"), "0");
  held.unlock();
  // The same call succeeds once the lock is free, which shows that the 0 above came from the lock
  // and not from the empty parser.
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel()"), "1");
}

TEST_F(ImportBuiltins, CreatingTheBook) {
  // A chart alone is not enough: without the parsed mark the request ends with no callback at all,
  // not even a refusal.
  parser->SetAccountTemplateJson(SmallChartJson());
  // Not parsed: nothing.
  Run("parseAcDocument_createNewBook()");
  PumpAll();
  EXPECT_TRUE(probe.calls.empty());
  // Parsed without a template id: the submission refuses and the page is told.
  parser->FParsed = true;
  Run("parseAcDocument_createNewBook(\"skipover\")");
  PumpAll();
  // The page hears of the packing step before the result, so a refusal still follows a progress
  // call. The refusal carries N and is also filed as an error, as the count below shows.
  EXPECT_EQ(Params("onExcelParseProgress"), (std::vector<std::string>{"submit", "0", "0", "正在打包提交数据..."}));
  EXPECT_EQ(Params("onServerSendExcelCreateInfo"),
            (std::vector<std::string>{"N", "打包失败：期初主表与辅助明细合计不一致，或缺少期间/模板，已阻止创建", "0", "",
                                      "0", "0"}));
  EXPECT_EQ(Run("parseAcDocument_ErrorCount()"), "1");
}

TEST_F(ImportBuiltins, FillExcelCommands) {
  parser->SetAccountTemplateJson(SmallChartJson());
  // The directory and the capital letters test the storage key: the clearcache case expects
  // excel_acc_map|book.xlsx, the bare file name in small letters.
  parser->FExcelFileName = "/tmp/Book.XLSX";
  TExcelACUnmatchedAcc u;
  u.SrcName = "业务招待";
  u.SrcFullName = "管理费用-业务招待";
  // 34 is the chart account under which the siblings are looked for. The sibling cases in the
  // table depend on it.
  u.ParentId = 34;
  parser->FUnmatched.Add(u);
  TExcelACListAuxItem item;
  item.Code = "P01";
  item.Name = "王<五>";
  // The angle brackets are there on purpose: auxrow must give the name back unchanged, while text
  // meant for markup is treated differently, as the errbox case shows.
  item.AuxType = latPending;
  parser->FListAuxItems.Add(item);
  parser->FBook.AddError("", 0, 0, 0, aelError, 5, "第一条");
  parser->SetUnitName("甲公司");
  const std::string line = "<div style=\"position:relative;left:0;top:0;width:100%;height:24;line-height:24;\">";
  // The cases share one parser and run from top to bottom, so later rows build on earlier ones.
  // setunitname changes the unit to 乙公司, and the shopdup log two rows on expects that name. Moving
  // or dropping a row can therefore break others.
  struct TCase {
    const char* call;
    const char* result;
    const char* command;  // the start of the one queued command, or "" for none
    const char* log;      // a log line written, or ""
  } cases[] = {
      {"parseAcDocument_AccMapFillExcel()", "1", "19 info_list setlistitem AccMapFillExcel [",
       "AccMapFillExcel dom=info_list kind=tree jsonLen="},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"hinttree\")", "1", "19 box setlistitem AccMapFillExcel [{\"id\":2,", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"clear\")", "1", "19 box setlistitem AccMapFillExcel []", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"unitname\")", "甲公司", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"setunitname\", \" 乙公司 \")", "乙公司", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"shopdup\")", "0", "", "AccMapShopDup flag=0 unit=乙公司"},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"beginpending\")", "0", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"beginwork\")", "0", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"beginhandled\")", "1", "", "AccMapBeginChoice resolved"},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"begindetail\", \"0\")", "", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"beginset\", \"0\", \"1\")", "", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"force42fail\")", "0", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"hasaux\")", "1", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxpending\")", "1", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxfirst\")", "0", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxrow\", \"0\")", "王<五>", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxgl\", \"0\")", "", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxgroupcount\")", "1", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxsibfield\", \"0\", \"4\")", "custom:1", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxsib\", \"0\")", "6", "92 box", "AccMapFillAuxSib dom=box idx=0 cnt=6"},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"siblings\", \"0\")", "4", "92 box", "AccMapFillSiblings dom=box idx=0 cnt=4"},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxset\", \"0\", \"person\")", "人员", "",
       "AccMapAuxSet idx=0 tok=person text=人员"},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxnewgroup\", \"项目\")", "12", "", "AccMapAuxNewGroup name=项目 id=12"},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"auxdetail\", \"0\")", "", "", "AccMapAuxDetail idx=0 htmlLen="},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"mapdetail\", \"0\")", "", "", "AccMapMapDetail idx=0 htmlLen="},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"result\")", "", "", "AccMapFillResult htmlLen=0"},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"errhandle\", \"0\")", "1", "19 box setlistitem AccMapFillExcel [",
       "AccMapFillExcel dom=box kind=errhandle jsonLen="},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"errbox\", \" <b>坏</b> \")", "", "", ""},
      {"parseAcDocument_AccMapFillExcel(\"box\", \"clearcache\")", "1", "", "AccMapClearCache key=excel_acc_map|book.xlsx"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    {
      // The commands of the previous case are removed so that cmds[0] belongs to this call.
      std::lock_guard<std::mutex> g(lock);
      commands.clear();
    }
    // A new capture for each case keeps a log line of an earlier call from satisfying this one.
    TLogCapture log;
    const std::string result = Run(c.call);
    const std::string kind = c.call;
    if (kind.find("auxdetail") != std::string::npos || kind.find("mapdetail") != std::string::npos) {
      // Detail views return long markup, so only its start is checked and the empty result in the
      // table is not used.
      EXPECT_EQ(result.rfind("<div style=", 0), 0u);
    } else if (kind.find("errbox") != std::string::npos) {
      // The text is trimmed and loses its angle brackets, so " <b>坏</b> " appears as plain b坏/b
      // and cannot open a tag inside the list line.
      EXPECT_EQ(result, line + "b坏/b</div>");
    } else if (kind.find("begindetail") == std::string::npos && kind.find("beginset") == std::string::npos) {
      EXPECT_EQ(result, c.result);
    }
    const auto cmds = Commands();
    if (c.command[0]) {
      ASSERT_FALSE(cmds.empty());
      // Only the first command and its start are compared: the tree JSON is long, and the sibling
      // lists queue further commands after it.
      EXPECT_EQ(cmds[0].rfind(c.command, 0), 0u) << cmds[0];
    } else {
      EXPECT_TRUE(cmds.empty()) << cmds[0];
    }
    if (c.log[0]) {
      EXPECT_TRUE(log.has(std::string("excel_acc_map|") + c.log));
    }
  }
}

TEST_F(ImportBuiltins, SiblingListsAndTheirMarkup) {
  parser->SetAccountTemplateJson(SmallChartJson());
  // Row 0 has no parent and row 1 hangs under account 34, so the index passed to a call decides
  // whether there are sibling accounts to offer.
  TExcelACUnmatchedAcc u;
  u.SrcName = "无上级";
  parser->FUnmatched.Add(u);
  TExcelACUnmatchedAcc v;
  v.SrcName = "业务招待";
  v.ParentId = 34;
  parser->FUnmatched.Add(v);
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel(\"sib\", \"siblings\", \"1\")"), "4");
  auto cmds = Commands();
  // One command for the box itself and one add for each of the four choices make five. The choices
  // are three sibling accounts and, last, the create-new line.
  ASSERT_EQ(cmds.size(), 5u);
  // The number in the element id and the one in the click handler are the same position.
  // AccMapSiblings takes that position too, so the order shown and the order answered must agree.
  EXPECT_EQ(cmds[1], "add sib <div id=\"acc_sib_0\" pid=\"sib\" class=\"acc-map-sib-item\" "
                     "@click.stop=\"onAccMapSibPickByIndex(0)\">560201 办公费</div>");
  EXPECT_EQ(cmds[4], "add sib <div id=\"acc_sib_3\" pid=\"sib\" class=\"acc-map-sib-item\" "
                     "@click.stop=\"onAccMapSibPickByIndex(3)\">上面的都不符合，我要新建这个子科目</div>");
  // An index outside the list: only the create-new choice.
  {
    std::lock_guard<std::mutex> g(lock);
    commands.clear();
  }
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel(\"sib\", \"siblings\", \"9\")"), "1");
  // One command for the box and one for the create-new choice, so a bad index gives a usable list
  // and no error.
  EXPECT_EQ(Commands().size(), 2u);
  // Without an index the answer equals the one for row 1, the row that has a parent.
  EXPECT_EQ(Run("parseAcDocument_AccMapSiblings()"), "4");
  EXPECT_EQ(Run("parseAcDocument_AccMapSiblings(\"1\")"), "4");
  // Position 3 is the create-new choice. It has no account in the chart and answers the fixed id
  // 900000001, the same one UnmatchedSiblings gives without a parser.
  EXPECT_EQ(Run("parseAcDocument_AccMapSiblings(\"1\", \"3\", \"ID\")"), "900000001");
  EXPECT_EQ(Run("parseAcDocument_AccMapSiblings(\"1\", \"0\")"), "560201 办公费");
  EXPECT_EQ(Run("parseAcDocument_UnmatchedRow()"), "{}");
  EXPECT_EQ(Run("parseAcDocument_UnmatchedRow(\"x\")"), "{}");
  // Setting a choice returns its display text, so the page can show it without a second call.
  // AccMapChoice then gives the bare account id.
  EXPECT_EQ(Run("parseAcDocument_AccMapSetChoice(\"1\", \"36\")"), "对应模板科目 560202 差旅费");
  EXPECT_EQ(Run("parseAcDocument_AccMapChoice(\"1\")"), "36");
  EXPECT_EQ(Run("parseAcDocument_AccMapChoiceText(\"1\")"), "对应模板科目 560202 差旅费");
  // The answer matches the two unmatched rows added above.
  EXPECT_EQ(Run("parseAcDocument_AccMapInit()"), "2");
}

TEST_F(ImportBuiltins, AccountMapStorage) {
  parser->SetAccountTemplateJson(SmallChartJson());
  parser->FExcelFileName = "/data/Book.XLSX";
  TExcelACUnmatchedAcc v;
  v.SrcName = "业务招待";
  v.ParentId = 34;
  parser->FUnmatched.Add(v);
  // 37 is the choice that has to survive saving, clearing and restoring. Nothing is stored by
  // setting it, as the next line shows.
  Run("parseAcDocument_AccMapSetChoice(\"0\", \"37\")");
  EXPECT_EQ(Run("parseAcDocument_AccMapHasCache()"), "0");
  EXPECT_EQ(Run("parseAcDocument_AccMapSave(\" 页面 \")"), "1");
  // One save writes the same text three times: under the key made from the file name, under the
  // page's own key with its blanks trimmed, and under the pending key.
  EXPECT_EQ(stores, 3);
  EXPECT_FALSE(storage["excel_acc_map|book.xlsx"].empty());
  EXPECT_EQ(storage["页面"], storage["excel_acc_map|book.xlsx"]);
  EXPECT_EQ(storage["excel_acc_map_pending"], storage["页面"]);
  // A page key equal to the file key in other letters is not stored a second time.
  stores = 0;
  Run("parseAcDocument_AccMapSave(\"EXCEL_ACC_MAP|BOOK.XLSX\")");
  // The two writes left are the file key and the pending key. The comparison of the keys ignores
  // letter case.
  EXPECT_EQ(stores, 2);
  EXPECT_EQ(Run("parseAcDocument_AccMapHasCache()"), "1");

  // Cleared: only the page key still holds the text.
  Run("parseAcDocument_AccMapFillExcel(\"x\", \"clearcache\")");
  // Clearing empties the entry of the file only. The copy under the page's key stays and is found
  // when that key is passed.
  EXPECT_EQ(Run("parseAcDocument_AccMapHasCache()"), "0");
  EXPECT_EQ(Run("parseAcDocument_AccMapHasCache(\"页面\")"), "1");
  // An empty id takes the choice back to 0, so the 37 read further down can only have come from
  // the stored text.
  Run("parseAcDocument_AccMapSetChoice(\"0\", \"\")");
  EXPECT_EQ(Run("parseAcDocument_AccMapChoice(\"0\")"), "0");
  // The answer is 0 although the choice does come back, so it must not be read as the number of
  // restored choices.
  EXPECT_EQ(Run("parseAcDocument_AccMapApplyCache(\"页面\")"), "0");
  EXPECT_EQ(Run("parseAcDocument_AccMapChoice(\"0\")"), "37");
  EXPECT_FALSE(storage["excel_acc_map_pending"].empty());

  // Without the page host the storage built-ins answer their defaults.
  hostExists = false;
  // The parser and the stored texts are both still there. The missing host alone makes these calls
  // answer their defaults, and the list filling stops as well.
  EXPECT_EQ(Run("parseAcDocument_AccMapSave()"), "[]");
  EXPECT_EQ(Run("parseAcDocument_AccMapHasCache(\"页面\")"), "0");
  EXPECT_EQ(Run("parseAcDocument_AccMapApplyCache(\"页面\")"), "0");
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel()"), "0");
}

TEST_F(ImportBuiltins, DefaultsWithoutAParser) {
  // The page may call these built-ins before a parser exists or after it was freed. Each must then
  // give a value of the usual form, such as an empty JSON list or object, so that the script can
  // go on.
  freeImportParser();
  const std::pair<const char*, const char*> cases[] = {
      {"parseAcDocument_UnmatchedCount()", "0"},
      {"parseAcDocument_UnmatchedRow(\"0\")", "{}"},
      {"parseAcDocument_UnmatchedSiblings(\"34\")", R"([{"id":900000001,"text":"上面的都不符合，我要新建这个子科目"}])"},
      {"parseAcDocument_AccMapInit()", "0"},
      {"parseAcDocument_AccMapSiblings()", "0"},
      {"parseAcDocument_AccMapSetChoice(\"0\", \"1\")", ""},
      {"parseAcDocument_AccMapChoice(\"0\")", "0"},
      {"parseAcDocument_AccMapChoiceText(\"0\")", "新建"},
      {"parseAcDocument_AccMapFillExcel()", "0"},
      {"parseAcDocument_AccMapSave()", "[]"},
      {"parseAcDocument_AccMapHasCache()", "0"},
      {"parseAcDocument_AccMapApplyCache()", "0"},
      {"parseAcDocument_GetSheetNameListJson()", "[]"},
      {"parseAcDocument_Parsed()", "0"},
      {"parseAcDocument_ErrorCount()", "0"},
  };
  for (const auto& [call, result] : cases) EXPECT_EQ(Run(call), result) << call;
  // errbox only formats the text it is given and needs no parser, so it still works here.
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel(\"a\", \"errbox\", \"x\")").find(">x</div>") != std::string::npos, true);
  // Puts a parser back, so that the fixture ends in the state SetUp made and the member no longer
  // points to the freed one.
  parser = createImportParser();
}

// ---- with a cache engine holding the chart template ----

// The chart of the small template as "accodelist" items, one title holding a double quote.
std::string templateRowData() {
  // The chart is turned from JSON into the row format of the cache, so the importer has to convert
  // it back. Account 36, for example, becomes I36|C560202|T<d>差旅费</d>|ct:0|fx:1|ibc:0|ic:0.
  nlohmann::json chart = nlohmann::json::parse(SmallChartJson());
  std::string items;
  for (const auto& a : chart["accounts"]) {
    std::string title = a["title"].get<std::string>();
    // The quote would break template JSON that was joined together without escaping.
    // CollectThenParseWithTheCachedTemplate looks this title up again under code 1012.
    if (title == "其他货币资金") title = "其他\"货币\"资金";
    items += (items.empty() ? "" : ";") + std::string("I") + std::to_string(a["id"].get<int>()) + "|C" +
             a["code"].get<std::string>() + "|T<d>" + title + "</d>|ct:0|fx:1|ibc:0|ic:0";
  }
  // The whole list is wrapped in a block of its own, because its items contain the separators that
  // also divide the fields of a row.
  return "accodelist:<d>" + items + "</d>";
}


// The parse's ordinary vouchers as the reader prints them: "id acc,debit,credit ...", in cents.
std::string expectedLines(TExcelACParser& AParser) {
  std::string out;
  TExcelACVoucher v;
  TExcelACEntry e;
  for (int32_t i = 0; i < AParser.FBook.Vouchers.Count(); ++i) {
    // Opening, period-close and year-carry vouchers are left out, as this text covers the ordinary
    // ones only.
    if (!AParser.FBook.Vouchers.TryGetItem(i, v) || v.IsOpening || v.IsPeriodClose || v.IsYearCarry) continue;
    out += std::to_string(v.Id);
    // The entries of all vouchers lie in one list, and a voucher names its part by start and
    // count. Amounts are rounded to whole cents, so 500 on the debit side appears as 50000,0 and a
    // small floating-point error cannot change the text.
    for (int32_t k = v.EntryFrom; k < v.EntryFrom + v.EntryCount; ++k)
      if (AParser.FBook.Entries.TryGetItem(k, e))
        out += " " + std::to_string(e.AccountId) + "," + std::to_string(std::llround(e.Debit * 100)) + "," +
               std::to_string(std::llround(e.Credit * 100));
    out += "\n";
  }
  return out;
}

// Re-reads the submission text with the independent reader: every voucher balances and its
// lines are the parse's.
void checkWithReader(TExcelACParser& AParser, const std::string& AFolder) {
  const std::string text = AParser.asSubmitBookJson();
  // An empty text means that the submission was refused. Stopping here keeps the reader from
  // reporting a confusing second error.
  ASSERT_FALSE(text.empty());
  // The name is appended as it stands, so AFolder has to end with its separator.
  const std::string file = AFolder + "submit.txt";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the reader starts.
  std::ofstream(file, std::ios::binary) << text;
  const TToolResult r = RunTool("/", "python3 '" + std::string(QhTestSourceDir()) + "/tests/import/read_submit.py' '" +
                                         file + "'");
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 400);
  // The whole output is compared, so an extra voucher, a lost line or a changed order fails as
  // well as a wrong amount.
  EXPECT_EQ(r.output, expectedLines(AParser));
}

// Adds a cache engine to the page fixture, so template requests find a row. The tests drive the
// engine through cashWorkerTick, which lets them stop between a request and its answer.
class ImportJobs : public ImportBuiltins {
 protected:
  void SetUp() override {
    ImportBuiltins::SetUp();
    engine = std::make_unique<TCashData>(false);
    engine->FShopID = 1;
    engine->FYear = 2024;
    // Each scene is bound to the shop and year that cashSceneTier gives for shop 1 and 2024.
    // PutTemplate later passes the values of the slot back when it merges a row.
    for (int32_t k = 0; k < kCashSceneCount; ++k) {
      int32_t tierShop = 0;
      uint16_t tierYear = 0;
      cashSceneTier(k, 1, 2024, tierShop, tierYear);
      TCashSceneData& slot = *engine->sceneSlot(k);
      std::lock_guard g(slot.FLock);
      slot.setBookYear(tierShop, tierYear);
    }
  }
  void TearDown() override {
    // The parser is freed while the engine still exists, because a request may be waiting for the
    // engine's answer. The base TearDown frees once more, which must do no harm.
    freeImportParser();
    engine.reset();
    ImportBuiltins::TearDown();
  }
  void PutTemplate(int32_t AId, const std::string& AData) {
    TCashSceneData& s = *engine->sceneSlot(cs_ac_model);
    // The row is created first with its id and title, and its data is set afterwards, since
    // getCachIndex can only return a row that is already there.
    ASSERT_TRUE(engine->mergeIndexRow(s.FShop_id, s.FYear, &s, "I" + std::to_string(AId) + "|E" + std::to_string(AId) +
                                                                  "|T模板" + std::to_string(AId),
                                      true));
    // The lock is taken after the merge and held for as long as the row pointer is used.
    std::lock_guard g(s.FLock);
    TCashDataNode* row = s.getCachIndex(AId, false);
    ASSERT_NE(row, nullptr);
    row->setData(AData);
  }
  // Runs the cache's worker and the page's queue until the callback came (at most 30 s).
  bool RunUntil(const std::string& AName) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      // The tick lets the engine answer a template request, and the pump then runs what was queued
      // for the page. The parse works on its own thread, hence the short sleep and the next round.
      engine->cashWorkerTick();
      PumpAll();
      if (Seen(AName)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void LoadBook(const std::string& ARows, const std::string& AName = "甲.xlsx") {
    std::string error;
    // An ASSERT leaves this function only, not the test. That is why the callers wrap LoadBook in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(MakeWorkbook(dir.file(AName), {{"凭证", ARows}}, &error)) << error;
    Run("parseAcDocument_init()");
    Run("ParseAcDocument_LoadFile(\"" + dir.file(AName) + "\")");
    ASSERT_TRUE(RunUntil("OnParseAcDocument_LoadFileDone"));
    // The load's own callbacks are removed, so what a test finds afterwards belongs to its parse
    // request.
    probe.calls.clear();
  }
  std::unique_ptr<TCashData> engine;
};

TEST_F(ImportJobs, CollectThenParseWithTheCachedTemplate) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  PutTemplate(3, templateRowData());
  ASSERT_NO_FATAL_FAILURE(LoadBook(kBuiltinVouchers));
  TLogCapture log;
  // With collect the run stops at the open questions and answers OnAcParserUnmatched. The same
  // request without it goes on to the finished book.
  Run("parseAcDocument_Parser(\"3\", \"1\", \"collect\")");
  ASSERT_TRUE(RunUntil("OnAcParserUnmatched"));
  // Every account matched; the one question left is what to do without opening data.
  EXPECT_EQ(Params("OnAcParserUnmatched"), std::vector<std::string>{"1"});
  // The question has to be marked as handled before the real parse. Here that is the choice about
  // the opening figures, which this workbook does not have.
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel(\"x\", \"beginpending\")"), "1");
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel(\"x\", \"beginhandled\")"), "1");
  EXPECT_FALSE(importParseBusy());
  EXPECT_TRUE(log.has("电子凭证解析|模板科目加载 am_id=3 json_len="));
  // The quoted title came through the template JSON.
  int32_t at = -1;
  // Looks the account up by code and reads its name from the parser's own list, after the way
  // through cache row and template JSON.
  ASSERT_TRUE(parser->FindAccountIndexByCode("1012", at));
  TExcelACAccount a;
  parser->FBook.Accounts.TryGetItem(at, a);
  EXPECT_EQ(a.Name, "其他\"货币\"资金");

  probe.calls.clear();
  Run("parseAcDocument_Parser(\"3\", \"1\")");
  ASSERT_TRUE(RunUntil("OnAcParserSuccess")) << parser->asErrorListJson().substr(0, 400);
  EXPECT_EQ(Params("OnAcParserSuccess"), (std::vector<std::string>{"1", "0"}));
  // The second request names the same template, so the chart loaded by the collect run is used
  // again instead of being fetched.
  EXPECT_TRUE(log.has("电子凭证解析|复用已加载模板 am_id=3"));
  EXPECT_EQ(Run("parseAcDocument_Parsed()"), "1");
  EXPECT_EQ(Run("parseAcDocument_ErrorCount()"), "0");
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(parser->FBook.Vouchers.Count(), 1);
  checkWithReader(*parser, dir.file(""));
}

TEST_F(ImportJobs, TemplateRowFailures) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  ASSERT_NO_FATAL_FAILURE(LoadBook(kBuiltinVouchers));
  // Garbage in "accodelist": an empty chart, and the parse reports its errors.
  PutTemplate(4, "accodelist:<d>;;xx|yy;</d>");
  // The row is found and delivered, so this fails later than a template that could not be loaded:
  // the parse itself runs and reports against an empty chart.
  Run("parseAcDocument_Parser(\"4\", \"1\")");
  ASSERT_TRUE(RunUntil("OnAcParserError"));
  EXPECT_FALSE(importParseBusy());
  EXPECT_FALSE(LastError().empty());
  // A second request while the first one waits for the parser is ignored; the first answers.
  probe.calls.clear();
  {
    // Holding the parser's lock keeps the first request from finishing, which gives the second one
    // a moment that is certain to fall within it.
    std::unique_lock<std::mutex> held(parser->FParserLock);
    Run("parseAcDocument_Parser(\"4\", \"1\")");
    EXPECT_TRUE(importParseBusy());
    Run("parseAcDocument_Parser(\"4\", \"1\")");
    // The template answer is delivered while the lock is still held, so the job really reaches the
    // point where it waits for the parser.
    for (int k = 0; k < 5; ++k) engine->cashWorkerTick();
  }
  ASSERT_TRUE(RunUntil("OnAcParserError"));
  // Runs what is still queued, so that a second answer would be counted below.
  PumpAll();
  int answers = 0;
  for (const TCall& c : probe.calls) answers += c.name == "OnAcParserError" ? 1 : 0;
  EXPECT_EQ(answers, 1);
}

TEST_F(ImportJobs, ParseJobSurvivesAnyException) {
  PutTemplate(3, templateRowData());
  struct TCase {
    const char* name;
    std::function<void()> hook;
    const char* message;
  } cases[] = {
      {"library exception", [] { throw std::runtime_error("坏模板"); }, "坏模板"},
      {"anything else", [] { throw 7; }, "解析过程出现未知错误"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    probe.calls.clear();
    // The hook raises its exception inside the parse job. No workbook is loaded, yet the reported
    // message is the hook's.
    parser->FParseJobHook = c.hook;
    TLogCapture log;
    Run("parseAcDocument_Parser(\"3\")");
    ASSERT_TRUE(RunUntil("OnAcParserError"));
    EXPECT_EQ(Params("OnAcParserError"), std::vector<std::string>{"1"});
    EXPECT_FALSE(importParseBusy());
    // A library exception passes its own text on. Anything else has none to give, so a fixed
    // message takes its place.
    EXPECT_EQ(LastError(), c.message);
    EXPECT_TRUE(log.has("电子凭证解析|parseAcDocument_Parser error mode=parse msg="));
  }
  // Both filed as must-fix messages: no book from a half-finished parse.
  EXPECT_EQ(Run("parseAcDocument_ErrorCount()"), "2");
}

TEST_F(ImportJobs, PollingDuringAParseThenInitAndFreeWait) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  PutTemplate(3, templateRowData());
  std::string rows = "日期,凭证字号,摘要,科目编码,科目名称,借方金额,贷方金额\n";
  // The integer division spreads the vouchers over nine months in rising order: voucher 1 falls in
  // month 1, voucher 168 is the first in month 2, and voucher 1500 gives 1 + 13491 / 1500 = 9. The
  // month stays a single digit, as the fixed 0 in front requires.
  for (int v = 1; v <= 1500; ++v) {
    const std::string no = "记-" + std::to_string(v), day = "2023-0" + std::to_string(1 + (v - 1) * 9 / 1500) + "-05";
    rows += day + "," + no + ",提现,1001,库存现金,5,\n" + day + "," + no + ",提现,1002,银行存款,,5\n";
  }
  ASSERT_NO_FATAL_FAILURE(LoadBook(rows, "大.xlsx"));
  Run("parseAcDocument_Parser(\"3\", \"1\", \"collect\")");
  ASSERT_TRUE(RunUntil("OnAcParserUnmatched"));
  // Answered before the polling starts, since the parse would otherwise not reach its success
  // callback.
  Run("parseAcDocument_AccMapFillExcel(\"x\", \"beginhandled\")");

  std::atomic<bool> stop{false};
  std::atomic<int> polls{0};
  // Calls the readers from a second thread while the parse works, as a page with a timer would.
  // Depending on the moment they give real or default values, so the answers are not compared.
  // What counts is that the parse result stays right.
  std::thread poller([&] {
    // The thread gets a script function of its own and does not share f with the test thread.
    TFunction* g = page.addFunction("function g() {", {});
    while (!stop) {
      runOne(g, "parseAcDocument_ErrorCount()");
      runOne(g, "parseAcDocument_UnmatchedCount()");
      runOne(g, "parseAcDocument_Parsed()");
      runOne(g, "parseAcDocument_AccMapFillExcel(\"info_list\", \"auxpending\")");
      // The progress callback is replaced while the parse may be about to call it, so the parser
      // has to guard that exchange.
      parser->SetOnProgress([](const std::string&, int32_t, int32_t, const std::string&) {});
      ++polls;
    }
  });
  Run("parseAcDocument_Parser(\"3\", \"1\")");
  // The result is kept and asserted only after the join. A failed ASSERT here would leave the test
  // with the thread still running, and destroying a joinable std::thread ends the whole program.
  const bool parsed = RunUntil("OnAcParserSuccess");
  stop = true;
  poller.join();
  ASSERT_TRUE(parsed) << parser->asErrorListJson().substr(0, 400);
  EXPECT_GT(polls.load(), 0);
  // All 1500 vouchers must be there, and the reader then checks the lines of each one.
  EXPECT_EQ(parser->FBook.Vouchers.Count(), 1500);
  checkWithReader(*parser, dir.file(""));

  // Init after a parse leaves an empty parser. (A parse whose job has started but not yet
  // taken the parser's lock can still run after an init; the timing of that is not tested.)
  probe.calls.clear();
  Run("parseAcDocument_Parser(\"3\", \"1\")");
  ASSERT_TRUE(RunUntil("OnAcParserSuccess"));
  // The parsed mark falls together with the data, so the built-in that creates a book would do
  // nothing from here on.
  Run("parseAcDocument_init()");
  EXPECT_EQ(Run("parseAcDocument_Parsed()"), "0");
  PumpAll();

  // Freed during a parse: freeing waits, and no callback comes afterwards.
  Run("ParseAcDocument_LoadFile(\"" + dir.file("大.xlsx") + "\")");
  ASSERT_TRUE(RunUntil("OnParseAcDocument_LoadFileDone"));
  probe.calls.clear();
  Run("parseAcDocument_Parser(\"3\", \"1\", \"collect\")");
  // A single tick gives the engine the chance to deliver the template, so that freeing may meet a
  // job that has already begun.
  engine->cashWorkerTick();
  freeImportParser();
  PumpAll();
  for (const TCall& c : probe.calls) EXPECT_NE(c.name, "OnAcParserSuccess");
  // The flag has to be down after the free, or the next parser would ignore its first parse
  // request.
  EXPECT_FALSE(importParseBusy());
  parser = createImportParser();
}

// ---- the opening-sheet import and the draft's built-ins ----

TEST_F(ImportBuiltins, OpeningSheetStartsOnlyWithAFile) {
  // 0 means that nothing was started. No callback will follow, so the test does not wait for one.
  EXPECT_EQ(Run("parseBeginSheet()"), "0");
  EXPECT_EQ(Run("parseBeginSheet(\"\", \"|\")"), "0");
  EXPECT_FALSE(beginSheetBusy());
}

TEST_F(ImportBuiltins, OpeningSheetThatIsNoWorkbook) {
  std::ofstream(dir.file("text.xlsx")) << "plain text";
  TLogCapture log;
  // 1 means only that the job was started. That the content is no workbook is found out later and
  // told through the callback.
  EXPECT_EQ(Run("parseBeginSheet(\"" + dir.file("text.xlsx") + "\", \"\")"), "1");
  ASSERT_TRUE(PumpUntil("OnBeginSheetParsed"));
  // The three values are the message, an empty second field and the status error. An unreadable
  // sheet ends through the same callback as a readable one.
  EXPECT_EQ(Params("OnBeginSheetParsed"), (std::vector<std::string>{"打不开这张期初数据表", "", "error"}));
  const auto c = Commands();
  // The issue list is set even on failure, so entries of an earlier sheet do not stay on the page.
  // The jsonLen of 2 in the log is the length of this empty list.
  EXPECT_NE(std::find(c.begin(), c.end(), std::to_string(int(scm_SetMenuList)) + " issue_list  parseBeginSheet []"),
            c.end());
  EXPECT_TRUE(log.has("期初导入|parseBeginSheet acc fallback cache"));
  EXPECT_TRUE(log.has("期初导入|parseBeginSheet acc n=0"));
  EXPECT_TRUE(log.has("期初导入|parseBeginSheet issue_list jsonLen=2 status=error"));
  EXPECT_FALSE(beginSheetBusy());
}

TEST_F(ImportBuiltins, OpeningSheetListIsCutFromTheMessage) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  std::string error;
  // The debits add up to 2 and the credits to 1, and none of the three names is a known account.
  // The job thus has something to report in both its message and its list.
  ASSERT_TRUE(MakeWorkbook(dir.file("o.xlsx"), {{"期初", "科目名称,期初借方,期初贷方\n甲,1,\n  乙,1,\n丙,,1\n"}}, &error))
      << error;
  EXPECT_EQ(Run("parseBeginSheet(\"" + dir.file("o.xlsx") + "\")"), "1");
  ASSERT_TRUE(PumpUntil("OnBeginSheetParsed"));
  const auto p = Params("OnBeginSheetParsed");
  ASSERT_EQ(p.size(), 3u);
  // The callback gets the text without the list marker, so the page can show it as it is.
  EXPECT_EQ(p[0].find("|LIST|"), std::string::npos);
  EXPECT_NE(p[0].find("按新增"), std::string::npos);
}

TEST_F(ImportBuiltins, DraftBuiltinsWithoutADraft) {
  // The checks below hold only while no draft exists, so one left over from another test stops
  // this test at once.
  ASSERT_EQ(AcBeginDraft.load(), nullptr);
  // The flags keep their form of four fields without a draft, so a script that splits them needs
  // no special case.
  EXPECT_EQ(Run("beginDraftRowFlags()"), "0|0|0|0");
  EXPECT_EQ(Run("beginDraftRowFlags(3, 2)"), "0|0|0|0");
  EXPECT_EQ(Run("beginDraftLocal(\" HAVE \")"), "0");
  EXPECT_EQ(Run("beginDraftLocal(\"use\")"), "期初草稿未就绪");
  EXPECT_EQ(Run("beginDraftSetMoney(1, 2)"), "");
  EXPECT_EQ(Run("beginDraftSetAux(\"x\")"), "");
  EXPECT_EQ(Run("beginDraftLoad()"), "");
  EXPECT_EQ(Run("beginDraftApplyImport()"), "期初草稿未就绪");
  EXPECT_EQ(Run("applyBeginSheetImport()"), "期初草稿未就绪");
  EXPECT_EQ(Run("beginDraftSave()"), "");
  // Saving returns nothing and reports through its callback. It was requested last and the queue
  // keeps its order, so the callbacks of the two import calls have run by then too.
  ASSERT_TRUE(PumpUntil("OnBeginSaveDone"));
  EXPECT_EQ(Params("OnBeginImportApplied"), (std::vector<std::string>{"期初草稿未就绪", ""}));
  EXPECT_EQ(Params("OnBeginSaveDone"), (std::vector<std::string>{"期初草稿未就绪", ""}));
}

TEST_F(ImportJobs, FreeingWhileTheTemplateIsAwaitedLeavesNoParseBusy) {
  if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
  PutTemplate(3, templateRowData());
  ASSERT_NO_FATAL_FAILURE(LoadBook(kBuiltinVouchers));
  Run("parseAcDocument_Parser(\"3\", \"1\", \"collect\")");
  ASSERT_TRUE(importParseBusy());  // the engine's worker has not answered yet
  freeImportParser();
  // The parse was still waiting for its template, so no job existed that could have lowered the
  // flag. Freeing has to do it.
  EXPECT_FALSE(importParseBusy());
  // The late answer for the freed parser starts nothing; the next parser parses.
  parser = createImportParser();
  // Gives the engine time to answer the old request while a new parser already exists. That answer
  // must not be taken for one of the new parser's.
  for (int k = 0; k < 5; ++k) engine->cashWorkerTick();
  PumpAll();
  // No parse was requested from the new parser yet, so a callback at this point could only stem
  // from the old one.
  EXPECT_FALSE(Seen("OnAcParserUnmatched"));
  ASSERT_NO_FATAL_FAILURE(LoadBook(kBuiltinVouchers));
  Run("parseAcDocument_Parser(\"3\", \"1\", \"collect\")");
  EXPECT_TRUE(RunUntil("OnAcParserUnmatched"));
}

// The whole road through the built-ins, ending with the new book's call on the real connection
// to the loopback cache server, which reads the submission on its own.
class ImportPeer : public ImportJobs {
 protected:
  void SetUp() override {
    ImportJobs::SetUp();
    // A skip leaves SetUp early but TearDown still runs, with client unset.
    if (OpenpyxlPython().empty()) GTEST_SKIP() << "no python3 with openpyxl";
    // Writing to a connection the other side has closed would otherwise end the test process
    // through this signal.
    signal(SIGPIPE, SIG_IGN);
    // Network events are handed to the main thread's queue, so the test thread declares itself the
    // main one before the client starts and serves that queue in RunUntilTrue.
    SetMainThread();
    NetHooks().currentUserId = [] { return 7; };
    client = StartPeerClient("cache_server.py", peer);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(RunUntilTrue([&] { return client->connected(); }));
  }
  void TearDown() override {
    // The client is shut down and released before the server process, so it does not see the
    // connection break underneath it. After a skip there is none.
    if (client) client->Destroy();
    freeWinClient();
    client.reset();
    peer.reset();
    // The hook is global and would otherwise still answer 7 in later tests.
    NetHooks().currentUserId = nullptr;
    ImportJobs::TearDown();
  }
  bool RunUntilTrue(const std::function<bool()>& ADone) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is checked before the time, so something already true succeeds without serving
    // a queue. Unlike RunUntil, this loop serves the network's queue and does not tick the cache
    // engine.
    while (!ADone()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ServeMainThreadQueue(0);
      PumpAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // The data text of the peer's next call of AName.
  std::string CallData(const std::string& AName) {
    // Lines that do not fit are read and dropped, so calls have to be asked for in the order in
    // which they arrive.
    for (std::string line; peer->ReadLine(line, 10000);) {
      if (!line.starts_with("call ")) continue;
      // With exceptions switched off a broken line gives a discarded value and is passed over,
      // where otherwise it would end the test.
      const nlohmann::json call = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (!call.is_discarded() && call.value("name", "") == AName) return call.value("data", "");
    }
    // Stands for no matching call, so a comparison fails with a readable text and cannot be
    // mistaken for a call with empty data.
    return "<none>";
  }
  // Init, load, collect, answer the open question, parse and name the unit.
  void ParseToSuccess() {
    PutTemplate(3, templateRowData());
    ASSERT_NO_FATAL_FAILURE(LoadBook(kBuiltinVouchers));
    EXPECT_EQ(Run("parseAcDocument_GetSheetNameListJson()").find("凭证") != std::string::npos, true);
    Run("parseAcDocument_Parser(\"3\", \"1\", \"collect\")");
    ASSERT_TRUE(RunUntil("OnAcParserUnmatched"));
    Run("parseAcDocument_AccMapFillExcel(\"x\", \"beginhandled\")");
    Run("parseAcDocument_AccMapSave()");
    // The second parse depends on the question answered above. Between the two the choices are
    // saved, as the page would do.
    Run("parseAcDocument_Parser(\"3\", \"1\")");
    ASSERT_TRUE(RunUntil("OnAcParserSuccess")) << parser->asErrorListJson().substr(0, 400);
    // The workbook names no unit: the page asks for the book's name after the parse.
    EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel(\"x\", \"setunitname\", \"甲公司\")"), "甲公司");
    // Leaves the record empty, so the tests see only what follows their own createNewBook.
    probe.calls.clear();
  }
  std::unique_ptr<TPeerProcess> peer;
  std::shared_ptr<TWinClient> client;
};

TEST_F(ImportPeer, TheNewBookReachesTheServer) {
  // suffix is the end of the text the client sends, while mode and skip are what the server read
  // out of it. A null skip means that the flag is not sent at all.
  struct TCase {
    const char* args;
    const char* suffix;
    const char* mode;
    const char* skip;
  } cases[] = {{"", "|hbm:none", "none", nullptr}, {"\"skipover\"", "|hso:1|hbm:lock", "lock", "1"}};
  // One parse serves both cases: a submission leaves the parsed book as it was, so it can be sent
  // again with other options.
  ASSERT_NO_FATAL_FAILURE(ParseToSuccess());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.suffix);
    // Without this the second round would accept the success callback of the first.
    probe.calls.clear();
    Run(std::string("parseAcDocument_createNewBook(") + c.args + ")");
    ASSERT_TRUE(RunUntilTrue([&] { return Seen("onPostExcelDataSucess"); }));
    // The call line is read before the excelbook line. CallData drops what it passes over, so the
    // other order could lose the line it needs.
    const std::string data = CallData("AcDocument\\postExcelData");
    const std::string prefix = buildServerQueryParams() + "&info=hun:甲公司|ham:3|";
    EXPECT_TRUE(data.starts_with(prefix)) << data.substr(0, 200);
    EXPECT_TRUE(data.ends_with(c.suffix)) << data.substr(data.size() > 80 ? data.size() - 80 : 0);
    // The 10 characters cut off are the word excelbook and its blank. The rest is the server's own
    // reading of the book.
    const nlohmann::json book = nlohmann::json::parse(peer->WaitFor("excelbook ").substr(10), nullptr, false);
    ASSERT_FALSE(book.is_discarded());
    EXPECT_EQ(book.value("unit", ""), "甲公司");
    EXPECT_EQ(book.value("template", ""), "3");
    EXPECT_EQ(book.value("mode", ""), c.mode);
    EXPECT_EQ(book["skip"].is_null(), c.skip == nullptr);
    // The counts match the source sheet, one voucher with two lines, after the way through
    // workbook, parser, submission text and server.
    EXPECT_EQ(book.value("vouchers", 0), 1);
    EXPECT_EQ(book.value("lines", 0), 2);
    EXPECT_TRUE(book.value("balanced", false));
    EXPECT_EQ(Params("onPostExcelDataSucess").size(), 1u);
    EXPECT_NE(Params("onPostExcelDataSucess").at(0).find("newbook:1"), std::string::npos);
  }
}

// A book name holding "&" and a block marker: the query value is not cut at the "&" and the
// server reads the name back as typed.
TEST_F(ImportPeer, EscapedTextsReachTheServerWhole) {
  // ParseToSuccess names the unit 甲公司. The next lines replace that name without parsing again.
  ASSERT_NO_FATAL_FAILURE(ParseToSuccess());
  const std::string unit = "甲&乙</d>公司";
  EXPECT_EQ(Run("parseAcDocument_AccMapFillExcel(\"x\", \"setunitname\", \"" + unit + "\")"), unit);
  Run("parseAcDocument_createNewBook()");
  ASSERT_TRUE(RunUntilTrue([&] { return Seen("onPostExcelDataSucess"); }));
  const std::string data = CallData("AcDocument\\postExcelData");
  const size_t at = data.find("&info=");
  ASSERT_NE(at, std::string::npos);
  // A bare & in the name would start a new query field and cut the value there, so after the one
  // that opens info no other may follow.
  EXPECT_EQ(data.find('&', at + 1), std::string::npos) << data.substr(at, 80);
  const nlohmann::json book = nlohmann::json::parse(peer->WaitFor("excelbook ").substr(10), nullptr, false);
  ASSERT_FALSE(book.is_discarded());
  EXPECT_EQ(book.value("unit", ""), unit) << book.dump();
  EXPECT_EQ(book.value("vouchers", 0), 1);
  EXPECT_TRUE(book.value("balanced", false));
  // The server splits off the same leading part as the test does, so the escaped name has not
  // shifted the border between the query fields and the book.
  EXPECT_EQ(book.value("prefix", ""), data.substr(0, at));
}

}  // namespace
