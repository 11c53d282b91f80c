/*
 * Calls the voucher built-ins from script text and checks what they pass on to the document
 * worker. The worker is created without its thread, so queued commands stay in the list until the
 * test takes them off and turns them into strings. Log lines are checked beside the commands,
 * since some calls write one without the other. A last test removes the worker and checks the
 * answers given without it.
 */
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "voucher/document_thread.h"

namespace {
class VoucherFrontsTest : public BookBuiltinsTest {
 protected:
  void SetUp() override {
    BookBuiltinsTest::SetUp();
    // With a running thread the commands could be consumed before the test reads them.
    worker = std::make_unique<TDocumentTHread>(TDocumentTHreadOptions{.startThread = false});
  }
  void TearDown() override {
    // The worker goes before the base fixture is torn down, the reverse of the order in SetUp.
    worker.reset();
    BookBuiltinsTest::TearDown();
  }
  // The queued commands as "name int0,int1 str0|str1", taken off the queue.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    {
      std::lock_guard<std::mutex> g(worker->FComandListLock);
      // Each node is copied into a string while the lock is held, so nothing points into the list
      // once it is cleared.
      for (PTDocumentTHreadComand c = worker->FComandList; c; c = c->next)
        out.push_back(DocumentTHreadComandStyleName(c->command) + " " + std::to_string(c->int32[0]) + "," +
                      std::to_string(c->int32[1]) + " " + c->str[0] + "|" + c->str[1]);
    }
    worker->clearCommands();
    return out;
  }
  // The built-ins' own lines (the worker writes on the same channel).
  std::vector<std::string> fills() {
    std::vector<std::string> out;
    for (const std::string& line : log->On("document_fill"))
      if (line.starts_with("[Script] ")) out.push_back(line);
    return out;
  }
  std::string lastFill() {
    const auto lines = fills();
    // With no line yet the result is "", which keeps back() off an empty vector.
    return lines.empty() ? std::string() : lines.back();
  }
  std::unique_ptr<TDocumentTHread> worker;
};

// Number arguments arrive as quoted text. A row that is not a number becomes -1, as in "x", and
// "true" counts as 0 when adding. The subsidiary may be an object, whose code is used (1005), or a
// bare number (77); an array gives 0. When too few arguments are given, some calls queue nothing
// and others send a default.
TEST_F(VoucherFrontsTest, ArgumentsReachTheWorkersQueue) {
  struct TCase {
    std::string call;
    std::string command;  // "" for none
    std::string line;     // the last document_fill line after the call, "" when none is written
  };
  const std::vector<TCase> cases{
      {"DocumentInBusiness(\"12\")", "dcs_documentHtmlInit 12,0 |", "[Script] DocumentInBusiness id=12"},
      {"DocumentInBusiness()", "", ""},
      {"documentTryShowWhenCacheReady()", "dcs_tryShowWhenCacheReady 0,0 |", "[Script] TryShowWhenCacheReady id=0"},
      {"DocumentSetInfo(\"memo\", \"x\")", "dcs_EditInfo 0,0 memo|x", ""},
      {"DocumentSetInfo(\"memo\")", "", ""},
      {"documentSetFenLuSubsidiary(\"2\", \"{\\\"code\\\":\\\"1005\\\"}\")", "dcs_setFenLuSubsidiary 2,1005 |", ""},
      {"documentSetFenLuSubsidiary(\"x\", \"[1]\")", "dcs_setFenLuSubsidiary -1,0 |", ""},
      {"documentSetFenLuSubsidiary(\"3\", \"77\")", "dcs_setFenLuSubsidiary 3,77 |", ""},
      {"DocumentChenckFenLuIndex(\"4\")", "dcs_checkFenLuIndex 4,1 |", "[Script] DocumentChenckFenLuIndex row=4 index=4"},
      {"documentAddFenLu(\"true\")", "dcs_addFenLu 0,0 |", "[Script] DocumentAddFenLu v=0"},
      {"documentAddFenLu()", "dcs_addFenLu 0,0 |", "[Script] DocumentAddFenLu v=0"},
      {"documentAddFenLu(\"1\")", "dcs_addFenLu 1,0 |", "[Script] DocumentAddFenLu v=1"},
      {"documentDeleteFenLu()", "dcs_deleteFenLu -1,0 |", "[Script] DocumentDeleteFenLu excelRow=-1"},
      {"DocumentUpdateStatus()", "dcs_UpdateStatusUI 0,0 |", ""},
      {"DocumentCancelEdit()", "dcs_CancelEditDocument 0,0 |", "[Script] DocumentCancelEdit"},
      {"DocumentAddOneMemoInIgnoreCommon(\"a\", \"b\")", "", ""},
  };
  for (const TCase& c : cases) {
    // The log grows over all cases, so a call that writes nothing shows only as an unchanged
    // count.
    const size_t before = fills().size();
    run(c.call);
    // Reading also empties the queue, so each case sees just its own command.
    const auto got = commands();
    if (c.command.empty())
      EXPECT_TRUE(got.empty()) << c.call << ": " << (got.empty() ? "" : got[0]);
    else
      EXPECT_EQ(got, std::vector<std::string>{c.command}) << c.call;
    if (c.line.empty())
      EXPECT_EQ(fills().size(), before) << c.call << ": " << lastFill();
    else
      EXPECT_EQ(lastFill(), c.line) << c.call;
  }
  // This name also leaves a line on a channel of its own, which the table above does not look at.
  run("DocumentSetInfo(\"TICK_COUNT\", \"3\")");
  ASSERT_FALSE(log->On("票据张数排查").empty());
  EXPECT_EQ(log->On("票据张数排查").front(), "[Tick] DocumentSetInfo val=3");
}

// The worker has no document loaded, so the answers are the empty ones: "0", "" or a message that
// the path is missing. A missing path argument and an empty one give different messages.
TEST_F(VoucherFrontsTest, AnswersAndStatus) {
  struct TCase {
    const char* call;
    const char* answer;
  };
  for (const TCase& c : std::vector<TCase>{
           {"DocumentCurId()", "0"},
           {"documentPrintToPdf()", "没有文件路径"},
           {"documentPrintToPdf(\"\")", "没有文件路径与名称"},
           {"documnetFirstDateNotHaveDocument(\"x\")", "0"},
           {"DocumentTypeSnText(\"0\")", ""},
           {"DocumentTypeSnText(\"424242\")", ""},
           {"DocumentHaveDraft()", "0"},
           {"documentCheckNeedSaveMemo()", ""},
       })
    EXPECT_EQ(run(c.call), c.answer) << c.call;

  struct TStatus {
    const char* arg;
    TOverStatus stored;
  };
  // Order matters: each value that must fall back to the default follows one that stored something
  // else, so a call that did nothing would be caught. For example, "-1" comes after "1" and has to
  // replace os_postOver.
  for (const TStatus& s : std::vector<TStatus>{{"2", os_serverRunOver}, {"7", os_defaultOver}, {"1", os_postOver},
                                               {"-1", os_defaultOver}, {"1", os_postOver}, {"x", os_defaultOver}}) {
    run(std::string("DocumentSetOverStatus(\"") + s.arg + "\")");
    EXPECT_EQ(worker->FDocumentOverStatus->GetValue(), s.stored) << s.arg;
  }
  run("DocumentSetOverStatus(\"2\")");
  // The status reads back as its number in text form.
  EXPECT_EQ(run("DocumentOverStatus()"), "2");
  run("DocumentSetOverStatus()");  // too few: unchanged
  EXPECT_EQ(worker->FDocumentOverStatus->GetValue(), os_serverRunOver);

  // Checked first, so that the true below can only come from the call.
  EXPECT_FALSE(worker->FEnable.load());
  run("DocumentBussinessEanble()");
  EXPECT_TRUE(worker->FEnable.load());
  EXPECT_EQ(lastFill(), "[Script] DocumentBussinessEanble");
}

TEST_F(VoucherFrontsTest, WithoutAWorkerOnlyTheGroupListAnswers) {
  // Destroying the worker also clears the global pointer the next line checks. TearDown resets the
  // pointer again, which does nothing when it is already empty.
  worker.reset();
  ASSERT_EQ(g_documentThread.load(), nullptr);
  EXPECT_EQ(run("DoucmentSetJsValueForCodeDimList()"), "[]");
  // Even with a path given, the answer is the one for a missing path.
  EXPECT_EQ(run("documentPrintToPdf(\"/tmp/x.pdf\")"), "没有文件路径");
  EXPECT_EQ(run("DocumentCurId()"), "0");
  const size_t lines = fills().size();
  run("DocumentInBusiness(\"12\")");
  run("documentDeleteFenLu(\"3\")");
  // Calls that log when a worker exists write no line without one.
  EXPECT_EQ(fills().size(), lines);
}
}  // namespace
