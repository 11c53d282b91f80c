// What the PDF exports share: entry refusals in order, the output file name, one export
// of a kind at a time, and the done callback after every failure.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "builtins_fixture.h"
#include "page/model/page_hooks.h"
#include "pdf/pdf_canvas.h"
#include "pdf/pdf_output_path.h"
#include "runtime/datetime.h"
#include "runtime/file_failure.h"
#include "runtime/file_replace.h"
#include "builtins/pdf/data_list_pdf.h"
#include "builtins/pdf/pdf_export.h"
#include "script/script_records.h"
#include "support/temp_dir.h"

namespace {

// The open page as far as done callbacks go: every call recorded with its arguments.
class TCallbackPage : public TPageModelPage {
 public:
  // Guards calls and functions, since an export's worker thread can reach the page while the test
  // reads it.
  std::mutex lock;
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
  std::map<std::string, std::unique_ptr<TFunction>> functions;

  bool getClassStyle(const std::string&, const std::string&, std::string&) override { return false; }
  bool haveOneStyleInClass(const std::string&, const std::string&) override { return false; }
  // Creates a function for any name asked for, so a done callback is not lost for want of a page
  // function. The map owns it, and the returned pointer lasts as long as the page.
  PTFunction getOneFunction(const std::string& name) override {
    std::lock_guard<std::mutex> g(lock);
    auto& f = functions[name];
    if (!f) {
      f = std::make_unique<TFunction>();
      f->name = name;
    }
    return f.get();
  }
  // Records the call instead of running script, so a test can compare the function name and the
  // arguments.
  void callJavaScriptFunction(PTFunction function, const std::vector<std::string>& params) override {
    std::lock_guard<std::mutex> g(lock);
    calls.emplace_back(function->name, params);
  }
  bool hasJsData() override { return true; }
  bool hasJsDataRoot() override { return true; }
};

// Makes the recording page the current one and runs page events at once, so a test can go from a
// script call or a direct export to the arguments of the done callback.
class PdfExportTest : public BuiltinsTest {
 protected:
  TTempDir dir;
  std::shared_ptr<TCallbackPage> cbPage = std::make_shared<TCallbackPage>();

  void SetUp() override {
    BuiltinsTest::SetUp();
    g_pageModelHooks.hostExists = [] { return true; };
    // The lambda holds its own shared_ptr, so the page stays alive for as long as the hook is
    // installed.
    g_pageModelHooks.CurHtml = [p = cbPage] { return std::static_pointer_cast<TPageModelPage>(p); };
    // The event runs on the thread that posts it, so the callback is already recorded when
    // runPdfExportWork returns.
    g_pageModelHooks.addOneJsEvent = [](TFunctionSystemName, std::vector<std::string> param, TJsEventCallback cb,
                                        int32_t) { cb(param); };
  }
  // Some tests install hooks that refer to their own local variables. Those must be gone once the
  // test body has ended, even after a failed assertion.
  void TearDown() override {
    ResetPageModelHooks();
    SetFileReplaceWriteForTest(nullptr);
    BuiltinsTest::TearDown();
  }
  std::string call(const std::string& text) { return runOne(f2, text); }
  // Hands out a copy, so the caller can look through it without holding the page's lock.
  std::vector<std::pair<std::string, std::vector<std::string>>> callbacks() {
    std::lock_guard<std::mutex> g(cbPage->lock);
    return cbPage->calls;
  }
};

TEST_F(PdfExportTest, LedgerEntryRefusalsInOrder) {
  // A regular file where a folder is wanted: plain/sub cannot be created, which gives the "不存在"
  // refusal further down.
  std::ofstream(dir.file("plain")) << "x";
  const std::string ok = dir.file("out/");
  // Rows often break two rules at once to pin the order. With "a.pdf", "0", "7" the account, the
  // book type and the folder are all wrong, and the account is reported; with "2", "3" the type is
  // reported before the missing folder.
  struct TCase {
    std::string call, result;
  } cases[] = {
      {"printLedgerToPdf(\"" + ok + "a.pdf\", \"2\")", "参数不足"},
      {"printLedgerToPdf(\"\", \"0\", \"7\")", "没有文件路径与名称"},
      {"printLedgerToPdf(\"a.pdf\", \"0\", \"7\")", "请先选择科目"},
      {"printLedgerToPdf(\"a.pdf\", \"x\", \"1\")", "请先选择科目"},
      {"printLedgerToPdf(\"a.pdf\", \"2\", \"3\")", "账簿类型不正确"},
      {"printLedgerToPdf(\"a.pdf\", \"2\", \"1\")", "没有合法的路径"},
      {"printLedgerToPdf(\"" + dir.file("plain/sub/a.pdf") + "\", \"2\", \"1\")",
       "待输出的路径(" + shortPathText(dir.file("plain/sub")) + ")不存在"},
      {"printLedgerToPdf(\"" + ok + "a.pdf\", \"2\", \"2\")", "没有账簿表格"},
  };
  for (const TCase& c : cases) EXPECT_EQ(call(c.call), c.result) << c.call;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("out"))) << "the folder comes before the grid check";
  EXPECT_FALSE(pdfExportBusy(pek_ledger)) << "a refusal never takes the flag";

  ASSERT_TRUE(pdfExportTryBegin(pek_ledger));
  // One argument is too few, yet the answer is "busy", so the flag is looked at before the
  // arguments are counted.
  EXPECT_EQ(call("printLedgerToPdf(\"a.pdf\")"), "正在导出上一份账簿，请稍候");
  // Work that does nothing still releases the flag and calls the page, which is how these tests
  // give back a flag they took.
  runPdfExportWork(pek_ledger, "x", [](std::string&) {});
  EXPECT_FALSE(pdfExportBusy(pek_ledger));
  EXPECT_EQ(callbacks().back().first, "OnLedgerPrintDone");
}

TEST_F(PdfExportTest, OutputFileNames) {
  // Fixes the clock for the path that names only a folder. 2024-03-05 07:08:09 and 45 milliseconds
  // become 20240305070809045, with the milliseconds padded to three digits.
  SetNowForTest([] { return EncodeDateTime(2024, 3, 5, 7, 8, 9, 45); });
  // An existing .PDF is kept in either case, another extension gets .pdf added after it
  // (ledger.txt.pdf), and a backslash counts as a folder separator. A bare file name is refused
  // and leaves the output name empty.
  struct TCase {
    std::string path, result, file;
  } cases[] = {
      {"ledger.pdf", "没有合法的路径", ""},
      {dir.file("a/"), "", dir.file("a/20240305070809045.pdf")},
      {dir.file("a/L.PDF"), "", dir.file("a/L.PDF")},
      {dir.file("a/ledger.txt"), "", dir.file("a/ledger.txt.pdf")},
      {dir.file("a/report"), "", dir.file("a/report.pdf")},
      {dir.file("x/y/z/r.pdf"), "", dir.file("x/y/z/r.pdf")},
      {dir.file("b\\c.pdf"), "", dir.file("b/c.pdf")},
  };
  for (const TCase& c : cases) {
    std::string file;
    EXPECT_EQ(pdfOutputFileName(c.path, file), c.result) << c.path;
    EXPECT_EQ(file, c.file) << c.path;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("x/y/z")));
  SetNowForTest(nullptr);
}

TEST_F(PdfExportTest, OneExportOfAKindAtATime) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] {
        if (pdfExportTryBegin(pek_docList)) ++won;
      });
    for (auto& t : threads) t.join();
    // Four threads ask for the same kind and exactly one may get it. A check followed by a
    // separate set could let two through.
    EXPECT_EQ(won.load(), 1);
    EXPECT_TRUE(pdfExportTryBegin(pek_faCard)) << "another kind is not affected";
    runPdfExportWork(pek_faCard, "", [](std::string&) {});
    // Gives the flag back; without this no thread could win the next round.
    runPdfExportWork(pek_docList, "", [](std::string&) {});
  }
}

TEST_F(PdfExportTest, FailuresReachThePageWithTheFlagAlreadyClear) {
  ASSERT_TRUE(pdfExportTryBegin(pek_layui));
  // Starts as true, so the test also fails if the event is never posted.
  bool flagAtCallback = true;
  g_pageModelHooks.addOneJsEvent = [&](TFunctionSystemName, std::vector<std::string> param, TJsEventCallback cb,
                                       int32_t alive) {
    // Sampled while the event is being posted. If the flag were still set, a page that starts its
    // next export from the callback would be told to wait.
    flagAtCallback = pdfExportBusy(pek_layui);
    EXPECT_EQ(alive, 60000);
    cb(param);
  };
  // Set after runPdfExportWork returns, so it stays false if the exception escapes from there.
  std::atomic<bool> ran{false};
  startPdfExportThread([&] {
    runPdfExportWork(pek_layui, "/tmp/out.pdf", [](std::string&) { throw std::runtime_error("writer broke"); });
    ran = true;
  });
  // The worker refers to local variables of this test, so it must finish before they are read or
  // go out of scope.
  waitForPdfExports();
  ASSERT_TRUE(ran.load());
  EXPECT_FALSE(flagAtCallback);
  ASSERT_EQ(callbacks().size(), 1u);
  EXPECT_EQ(callbacks()[0].first, "OnLayuiDataListPrintDone");
  // The exception's English is for the log; the page hears a text of its own.
  EXPECT_EQ(callbacks()[0].second, (std::vector<std::string>{"生成PDF时出错", "/tmp/out.pdf"}));
  EXPECT_TRUE(pdfExportTryBegin(pek_layui)) << "the next export starts at once";
  // The other way to fail: the work sets the error text instead of throwing, and that text reaches
  // the page unchanged.
  runPdfExportWork(pek_layui, "", [](std::string& e) { e = "没有可导出的数据"; });
  EXPECT_EQ(callbacks().back().second.front(), "没有可导出的数据");
}

TEST_F(PdfExportTest, AFailedSaveKeepsTheOlderFile) {
  const std::string file = dir.file("keep.pdf");
  std::ofstream(file, std::ios::binary) << "older file";
  setPdfExportSaveModeForTest({xrmNone, 150});
  int writes = 0;
  // The first write puts out half and reports a short count, so the writer has to come back for
  // the rest and then meets ENOSPC. Of 1000 bytes, 500 are written before the failure.
  SetFileReplaceWriteForTest([&](int fd, const void* data, std::size_t count) -> ssize_t {
    if (++writes > 1) {  // half of the file is out, then the disk is full
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, data, count / 2);
  });
  ASSERT_TRUE(pdfExportTryBegin(pek_faCard));
  // The error argument is left alone here, so the reason the page gets has to come from the
  // failure inside savePdfExport.
  runPdfExportWork(pek_faCard, file, [&](std::string&) {
    TVEKPdfCanvas canvas(pkA4, poPortrait, 0, 0);
    canvas.SetFont(ft_name, "宋体");
    canvas.FillText(canvas.MainContentRect(), "固定资产卡片");
    savePdfExport(canvas, file);
  });
  setPdfExportSaveModeForTest({});
  ASSERT_EQ(callbacks().size(), 1u);
  EXPECT_EQ(callbacks()[0].second[0], "磁盘已满");
  // Reads the whole file back: the partial output must have gone somewhere other than the target.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older file");
}

// A file that could not be written reaches the page as a short reason in the user's words, and
// nothing is left on disk: a folder that takes no files even for root, a name longer than the
// disk allows.
TEST_F(PdfExportTest, AFileThatCannotBeWrittenSaysWhy) {
  // The name limit counts bytes, not characters. A Chinese character takes three bytes in UTF-8,
  // so the second name passes the usual 255 bytes with fewer than 255 characters.
  const struct {
    std::string file, reason;
  } cases[] = {
      {"/sys/资产负债表 只读.pdf", "文件夹不可写（权限不足）"},
      {dir.file(std::string(150, 'a') + "账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿账簿.pdf"), "文件名太长"},
  };
  setPdfExportSaveModeForTest({xrmNone, 150});
  for (const auto& c : cases) {
    // Succeeds for the second case only if the failed export before it gave the flag back.
    ASSERT_TRUE(pdfExportTryBegin(pek_faCard));
    runPdfExportWork(pek_faCard, c.file, [&](std::string&) {
      TVEKPdfCanvas canvas(pkA4, poPortrait, 0, 0);
      canvas.SetFont(ft_name, "宋体");
      canvas.FillText(canvas.MainContentRect(), "固定资产卡片");
      savePdfExport(canvas, c.file);
    });
    EXPECT_EQ(callbacks().back().second[0], c.reason) << c.file;
    // With an error_code, exists() reports a failed lookup through it; the plain overload would
    // throw for the name that is too long.
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(c.file, error)) << c.file;
  }
  setPdfExportSaveModeForTest({});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << "no temporary file is left";
}

TEST(PdfExportFrame, WatermarkText) {
  EXPECT_EQ(pdfExportWatermarkText(1234),
            "本文件为客户端本机导出<br>仅供内部留存，禁止对外传播与分发<br>账套 ID：1234");
  EXPECT_EQ(pdfUnits(1051 * 0.12), 126);
  // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where rounding halves up would
  // give 3 and 4.
  EXPECT_EQ(pdfUnits(2.5), 2);
  EXPECT_EQ(pdfUnits(3.5), 4);
}
}  // namespace

namespace {
TEST_F(PdfExportTest, CardFromTheScriptToTheDoneCallback) {
  EXPECT_EQ(call("printFaCardToPdf()"), "没有文件路径");
  EXPECT_EQ(call("printFaCardToPdf(\"\")"), "没有文件路径与名称");
  EXPECT_EQ(call("printFaCardToPdf(\"card.pdf\")"), "没有合法的路径");
  // A refusal at entry is the script call's return value, and the done callback is not used for
  // it.
  EXPECT_TRUE(callbacks().empty());

  setPdfExportSaveModeForTest({xrmNone, 150});
  // Runs the export before the script call returns, so the callback and the file can be checked
  // without waiting.
  setPdfExportThreadsSynchronousForTest(true);
  const std::string file = dir.file("cards/卡片.pdf");
  EXPECT_EQ(call("printFaCardToPdf(\"" + file + "\", \"\", \"名称：电脑|原值：5000\")"), "");
  // Put back before the assertions, because a failed ASSERT leaves the test body at once and would
  // skip it.
  setPdfExportThreadsSynchronousForTest(false);
  setPdfExportSaveModeForTest({});
  ASSERT_EQ(callbacks().size(), 1u);
  EXPECT_EQ(callbacks()[0].first, "OnFaCardPrintDone");
  EXPECT_EQ(callbacks()[0].second, (std::vector<std::string>{"", file}));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(pdfExportBusy(pek_faCard));
}
}  // namespace

namespace {
TEST_F(PdfExportTest, DataListRefusalsBeforeAGrid) {
  EXPECT_EQ(call("printLayuiDataListToPdf()"), "没有文件路径");
  EXPECT_EQ(call("printLayuiDataListToPdf(\"\")"), "没有文件路径与名称");
  // The reverse of the ledger export, which creates the folder before it looks for a grid.
  EXPECT_EQ(call("printLayuiDataListToPdf(\"" + dir.file("t/a.pdf") + "\")"), "当前没有表格");
  EXPECT_FALSE(std::filesystem::exists(dir.file("t"))) << "no folder before the grid check";
  ASSERT_TRUE(pdfExportTryBegin(pek_layui));
  EXPECT_EQ(call("printLayuiDataListToPdf(\"a.pdf\")"), "正在导出上一份表格，请稍候");
  runPdfExportWork(pek_layui, "", [](std::string&) {});
  // The single callback belongs to the run just above; the refusals added none.
  EXPECT_TRUE(callbacks().size() == 1u);
}

TEST_F(PdfExportTest, AccountChartWithNoMatchingRowReportsNoData) {
  // The flag is taken here because runLayuiAcCodePdf expects to be entered with it held, and
  // releases it when it ends.
  ASSERT_TRUE(pdfExportTryBegin(pek_layui));
  TLayuiPdfJob job;
  job.outFile = dir.file("chart.pdf");
  job.cols = layuiAcCodePdfColumns();
  runLayuiAcCodePdf(job, {});
  EXPECT_FALSE(pdfExportBusy(pek_layui));
  ASSERT_EQ(callbacks().size(), 1u);
  EXPECT_EQ(callbacks()[0].first, "OnLayuiDataListPrintDone");
  // The page gets the intended path even though no file was written.
  EXPECT_EQ(callbacks()[0].second, (std::vector<std::string>{"没有可导出的数据", job.outFile}));
  EXPECT_FALSE(std::filesystem::exists(job.outFile));
}
}  // namespace
