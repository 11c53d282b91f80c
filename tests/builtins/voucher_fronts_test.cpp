/*
 * Checks the script built-ins for vouchers, the thin fronts that read their arguments and pass the
 * work to the document worker. The worker is built without its thread, so queued commands stay in
 * place and can be compared as text; fronts that call the worker directly are followed through its
 * log lines and fields instead. The main rules tested are how missing or unreadable arguments are
 * read, which calls must do nothing, and what is answered when no voucher is open or no worker
 * exists.
 */
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "book_builtins_fixture.h"
#include "runtime/utf.h"
#include "voucher/document_thread.h"

namespace {
class VoucherFrontsTest : public BookBuiltinsTest {
 protected:
  void SetUp() override {
    BookBuiltinsTest::SetUp();
    // With startThread false nothing takes commands off the queue behind the test's back.
    worker = std::make_unique<TDocumentTHread>(TDocumentTHreadOptions{.startThread = false});
  }
  void TearDown() override {
    // The worker goes before the base fixture tears down what was set up before it.
    worker.reset();
    BookBuiltinsTest::TearDown();
  }
  // The queued commands as "name int0,int1 str0|str1", taken off the queue.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    {
      // The lock covers the walk along the linked list and is released at the end of this block,
      // before clearCommands runs.
      std::lock_guard<std::mutex> g(worker->FComandListLock);
      for (PTDocumentTHreadComand c = worker->FComandList; c; c = c->next)
        out.push_back(DocumentTHreadComandStyleName(c->command) + " " + std::to_string(c->int32[0]) + "," +
                      std::to_string(c->int32[1]) + " " + c->str[0] + "|" + c->str[1]);
    }
    // Emptying the queue lets each call be judged by its own commands only.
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
    return lines.empty() ? std::string() : lines.back();
  }
  std::unique_ptr<TDocumentTHread> worker;
};

TEST_F(VoucherFrontsTest, ArgumentsReachTheWorkersQueue) {
  struct TCase {
    std::string call;
    std::string command;  // "" for none
    std::string line;     // the last document_fill line after the call, "" when none is written
  };
  // Unreadable numbers have set fallbacks: the row "x" becomes -1 and the flag "true" becomes 0.
  // The subsidiary id may come as JSON with a code, giving 1005, or as a bare number, giving 77;
  // "[1]" has no code and gives 0.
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
    // Lines pile up in the log, so a call that should write nothing is recognised by an unchanged
    // count, not by an empty list.
    const size_t before = fills().size();
    run(c.call);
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
  // This one key also writes to a log channel of its own, which the table above does not look at.
  run("DocumentSetInfo(\"TICK_COUNT\", \"3\")");
  ASSERT_FALSE(log->On("票据张数排查").empty());
  EXPECT_EQ(log->On("票据张数排查").front(), "[Tick] DocumentSetInfo val=3");
}

TEST_F(VoucherFrontsTest, AnswersAndStatus) {
  struct TCase {
    const char* call;
    const char* answer;
  };
  // documentPrintToPdf has two refusals: one when the path argument is missing and another when it
  // is there but empty.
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
  // Values outside the known ones fall back to os_defaultOver. A "1" stands before "-1" and before
  // "x" so that the default seen afterwards was really written and is not left over from the case
  // before.
  for (const TStatus& s : std::vector<TStatus>{{"2", os_serverRunOver}, {"7", os_defaultOver}, {"1", os_postOver},
                                               {"-1", os_defaultOver}, {"1", os_postOver}, {"x", os_defaultOver}}) {
    run(std::string("DocumentSetOverStatus(\"") + s.arg + "\")");
    EXPECT_EQ(worker->FDocumentOverStatus->GetValue(), s.stored) << s.arg;
  }
  run("DocumentSetOverStatus(\"2\")");
  EXPECT_EQ(run("DocumentOverStatus()"), "2");
  run("DocumentSetOverStatus()");  // too few: unchanged
  EXPECT_EQ(worker->FDocumentOverStatus->GetValue(), os_serverRunOver);

  EXPECT_FALSE(worker->FEnable.load());
  run("DocumentBussinessEanble()");
  // The flag is set by the call itself, as no worker thread is running that could do it later.
  EXPECT_TRUE(worker->FEnable.load());
  EXPECT_EQ(lastFill(), "[Script] DocumentBussinessEanble");
}

// The grid fronts' own lines and what the worker gets; the worker has no grid here, so its
// part shows only where it acts before looking for one.
TEST_F(VoucherFrontsTest, GridFrontsLogAndHandOnTheirArguments) {
  // Longer than the log line may show, so only the length, 90, is expected in place of the text.
  const std::string wide(90, 'j');
  // The name has 81 characters, or 93 bytes in UTF-8, so the 60 allowed by utf8Copy cut it by
  // either measure. Characters of three bytes stand before the cut.
  const std::string name = "excel_cell_3_4_" + std::string(20, 'x') + "摘要摘要摘要" + std::string(40, 'y');
  struct TCase {
    std::string call;
    std::string channel;
    std::string line;  // "" when none is written
  };
  // Each front wants its full set of arguments: the key-up call with six instead of seven writes
  // nothing. Its line gives the length of the typed text in bytes, so the single character "摘"
  // counts as 3. A cell in row 0 is not passed on.
  const std::vector<TCase> cases{
      {"DocumentCellComboboxListItemClick(\"2\", \"x3\", \"" + wide + "\")", "document_fill",
       "[Script] DocumentCellComboboxListItemClick row=2 col=x3 json=<len=90>"},  // a picked item's text is the book's
      {"DocumentCellComboboxListItemClick(\"2\", \"3\")", "document_fill", ""},
      {"DocumentCellKeyUp(\"3\", \"4\", \"vcl\", \"摘\", \"13\", \"a\", \"\")", "document_edit",
       "[Script] DocumentCellKeyUp row=3 col=4 key=13 textLen=3"},
      {"DocumentCellKeyUp(\"3\", \"4\", \"vcl\", \"abc\", \"13\", \"a\")", "document_edit", ""},
      {"DocumentMouseClickOutCell(\"" + name + "\")", "document_fill",
       "[Script] DocumentMouseClickOutCell vcl=" + utf8Copy(name, 0, 60)},
      {"DocumentMouseClickOutCell()", "document_fill", ""},
      {"documentExcelInCell(\"0\", \"3\")", "document_fill", ""},
      {"documentExcelInCell(\"2\")", "document_fill", ""},
      {"documentExcelInCell(\"2\", \"3\")", "document_fill", "[Script] DocumentExcelInCell row=2 col=3"},
      {"DocumentMoneyColDoubleClick(\"2\", \"3\")", "document_fill", ""},
      {"DocumentReShowCommonMemoIco()", "document_fill", ""},
  };
  for (const TCase& c : cases) {
    // Set again for every case, because the one case that clears it would otherwise make the
    // following ones look as if they had cleared it too.
    worker->FEnterFocusSubsidiaryId = "d_fa";
    std::vector<std::string> before;
    for (const std::string& l : log->On(c.channel))
      if (l.starts_with("[Script] ")) before.push_back(l);
    EXPECT_EQ(run(c.call), "") << c.call;
    std::vector<std::string> after;
    for (const std::string& l : log->On(c.channel))
      if (l.starts_with("[Script] ")) after.push_back(l);
    if (c.line.empty()) {
      // The message is built only when the check fails, so after.back() is not touched while both
      // lists are empty.
      EXPECT_EQ(after.size(), before.size()) << c.call << ": " << after.back();
    } else {
      ASSERT_EQ(after.size(), before.size() + 1) << c.call;
      EXPECT_EQ(after.back(), c.line) << c.call;
    }
    // Only a cell entry that reaches the worker drops the remembered focus target.
    EXPECT_EQ(worker->FEnterFocusSubsidiaryId.empty(), c.call == "documentExcelInCell(\"2\", \"3\")") << c.call;
    EXPECT_TRUE(commands().empty()) << c.call;
  }
}

TEST_F(VoucherFrontsTest, WorkerAnswersPassThrough) {
  // With no voucher open, copying and editing are refused with a message, while deleting answers
  // "0".
  EXPECT_EQ(run("DocumentCopyAndCreateDocument()"), "当前没有打开会计凭证");
  EXPECT_EQ(run("docuemntCanEdit()"), "当前会计凭证不能编辑");
  EXPECT_EQ(run("DocumentDeleteOption()"), "0");
  {
    // The guard is held while the voucher's fields are written and let go at the end of the block,
    // before the next built-in runs.
    TDocumentTHread::TDocGuard g(*worker);
    worker->FDocumentData.id = 5;
    worker->FDocumentData.status = 1;
  }
  struct TCase {
    const char* call;
    const char* answer;
    const char* command;  // "" for none
  };
  // With id 5 and status 1 the copy is allowed: the answer is empty and a command is queued.
  // Editing is still refused, now because the voucher lies outside the book's working period. The
  // key "ID" finds the same value as "id" would.
  for (const TCase& c : std::vector<TCase>{
           {"DocumentCopyAndCreateDocument()", "", "dcs_copyAndCreateNewDocument 0,0 |"},
           {"docuemntCanEdit()", "非当前账套工作期间的凭证，不能编辑", ""},
           {"getDocuemntKeyValue(\"ID\")", "5", ""},
           {"getDocuemntKeyValue()", "", ""},
           {"DocumentDeleteOption()", "0", ""},
           {"documentVoid()", "", ""},
       }) {
    EXPECT_EQ(run(c.call), c.answer) << c.call;
    const auto got = commands();
    if (*c.command)
      EXPECT_EQ(got, std::vector<std::string>{c.command}) << c.call;
    else
      EXPECT_TRUE(got.empty()) << c.call << ": " << got.front();
  }
  {
    TDocumentTHread::TDocGuard g(*worker);
    // The same voucher can no longer be copied once its status is 3.
    worker->FDocumentData.status = 3;
  }
  EXPECT_EQ(run("DocumentCopyAndCreateDocument()"), "当前凭证不能复制");

  run("DocumentGetNewSnAndSetToDom()");
  EXPECT_TRUE(commands().empty());
  run("DocumentGetNewSnAndSetToDom(\"3\")");
  // The number is readable at once, although no thread has worked on the queue: the call stores it
  // itself and queues only the change for the page.
  EXPECT_EQ(run("getDocuemntKeyValue(\"pzzid\")"), "3");
  const auto got = commands();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "dcs_EditInfo 0,0 document_pzzid|3");
}

// Saving, deleting and auditing answer through page functions; the worker's own lines show what it got.
TEST_F(VoucherFrontsTest, SaveDeleteAndVerifyReachTheWorker) {
  // Picks the worker's lines by prefix, since the built-ins write to the same channel.
  auto workerLines = [&](const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : log->On("document_fill"))
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  };
  run("documentSave()");
  EXPECT_TRUE(workerLines("[DocumentThread] saveDocument begin").empty());
  // The front logs the argument as it was typed, but the worker gets a number: "x" arrives as 0,
  // the first of the two lines expected below.
  run("documentSave(\"x\")");
  EXPECT_EQ(lastFill(), "[Script] DocumentSave saveType=x");
  run("documentSave(\"3\")");
  EXPECT_EQ(lastFill(), "[Script] DocumentSave saveType=3");
  EXPECT_EQ(workerLines("[DocumentThread] saveDocument begin"),
            (std::vector<std::string>{"[DocumentThread] saveDocument begin saveType=0",
                                      "[DocumentThread] saveDocument begin saveType=3"}));

  // An unsaved voucher: the worker looks for a neighbour and deletes nothing.
  EXPECT_EQ(run("documentDelete()"), "");
  const auto deletes = workerLines("[DocumentThread] deleteDocument ");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_TRUE(deletes[0].starts_with("[DocumentThread] deleteDocument id=0 pzz=0")) << deletes[0];

  {
    TDocumentTHread::TDocGuard g(*worker);
    // Gives the worker an open voucher, whose id is used when DocumentVerify is called without
    // one.
    worker->FDocumentData.id = 5;
  }
  struct TCase {
    const char* call;
    const char* line;  // the worker's audit line, "" when it refuses first or is not called
  };
  // The first argument decides the result: "1" rejects and writes status 3, "0" approves and
  // writes status 2. A third argument names the voucher, so 6 and 7 are written as given; without
  // it the open voucher 5 is meant.
  for (const TCase& c : std::vector<TCase>{
           {"DocumentVerify()", ""},
           {"DocumentVerify(\"1\")", ""},  // a rejection needs a reason
           {"DocumentVerify(\"1\", \"缺附件\", \"6\")", "凭证打开审核 verifyWrite id=6 status=3 memStatus=0"},
           {"DocumentVerify(\"0\", \"\", \"7\")", "凭证打开审核 verifyWrite id=7 status=2 memStatus=0"},
           {"DocumentVerify(\"0\", \"\")", "凭证打开审核 verifyWrite id=5 status=2 memStatus=0"},
       }) {
    // A refused audit writes no line on this channel, so the count before the call shows whether
    // the worker got as far as writing.
    const size_t before = log->On("凭证打开审核").size();
    EXPECT_EQ(run(c.call), "") << c.call;
    const auto lines = log->On("凭证打开审核");
    if (*c.line) {
      ASSERT_EQ(lines.size(), before + 1) << c.call;
      EXPECT_EQ(lines.back(), c.line);
    } else {
      EXPECT_EQ(lines.size(), before) << c.call;
    }
  }
}

TEST_F(VoucherFrontsTest, WithoutAWorkerOnlyTheGroupListAnswers) {
  worker.reset();
  // Destroying the worker must also clear the global pointer to it. If that fails, the answers
  // below would say nothing about a missing worker, so the test stops here.
  ASSERT_EQ(g_documentThread.load(), nullptr);
  EXPECT_EQ(run("DoucmentSetJsValueForCodeDimList()"), "[]");
  EXPECT_EQ(run("documentPrintToPdf(\"/tmp/x.pdf\")"), "没有文件路径");
  EXPECT_EQ(run("DocumentCurId()"), "0");
  EXPECT_EQ(run("DocumentDeleteOption()"), "0");
  // No worker, no open voucher: neither a copy nor an edit may look granted.
  EXPECT_EQ(run("DocumentCopyAndCreateDocument()"), "当前没有打开会计凭证");
  EXPECT_EQ(run("docuemntCanEdit()"), "当前会计凭证不能编辑");
  EXPECT_EQ(run("getDocuemntKeyValue(\"id\")"), "");
  // Without a worker these fronts return before they log, which the unchanged line count shows;
  // the same calls with a worker do write a line.
  const size_t lines = fills().size();
  run("DocumentInBusiness(\"12\")");
  run("documentDeleteFenLu(\"3\")");
  run("documentSave(\"1\")");
  run("documentExcelInCell(\"2\", \"3\")");
  EXPECT_EQ(fills().size(), lines);
}
}  // namespace
