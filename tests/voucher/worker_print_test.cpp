// Printing a voucher: the page layout as a pure routine, the path rules and error texts, and a
// real file of three A5 landscape pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <QGuiApplication>

#include "platform/qt_raster_surface.h"
#include "runtime/datetime.h"
#include "runtime/file_failure.h"
#include "runtime/file_replace.h"
#include "support/pdf_recording.h"
#include "support/temp_dir.h"
#include "voucher/document_print.h"
#include "worker_fixture.h"
#include "xlsx/tool_runner.h"

namespace {

// Checks voucher printing at three levels. The layout tests pass made-up print data to the pure
// page routine and search the returned texts and edges, with no worker involved. The worker tests
// fill the open document, call printToPdf and compare its answer, which is empty on success and
// otherwise the message for the user; the drawing goes to recording surfaces whose log can be read
// back. The last fixture swaps in the Qt surface and examines the finished PDF with outside tools
// where they are installed.
TIntegerArea area(int32_t l, int32_t t, int32_t r, int32_t b) {
  TIntegerArea a;
  a.setarea(l, t, r, b);
  return a;
}

TVoucherPrintData sample(int lines) {
  TVoucherPrintData d;
  d.wordName = "记";
  d.numberText = "0012";
  d.timeWrite = "2024-03-15";
  d.moneyPlaces = 2;
  // The totals are set apart from the lines, whose amounts do not add up to them. With two money
  // places 100000 is 1000.00, which the page spells as 壹仟元整.
  d.totalDebit = d.totalCredit = 100000;
  d.verifyName = "李出纳";
  d.writeName = "张会计";
  for (int i = 0; i < lines; ++i) d.lines.push_back({"摘要" + std::to_string(i + 1), "1001：库存现金", "1.00", ""});
  return d;
}

// The pointer refers into the page's own texts. Callers that pass a temporary page may therefore
// only compare the result with null within the same expression.
const TVoucherPrintText* textOf(const TVoucherPrintPage& p, const std::string& text) {
  for (const TVoucherPrintText& t : p.texts)
    if (t.text == text) return &t;
  return nullptr;
}

int memoRows(const TVoucherPrintPage& p) {
  int n = 0;
  // Counts texts that begin with 摘要 but are longer than it, which leaves out the column heading of
  // exactly that text.
  for (const TVoucherPrintText& t : p.texts) n += t.text.rfind("摘要", 0) == 0 && t.text != "摘要";
  return n;
}

TEST(VoucherPrintLayout, PagesOfSixLines) {
  const TVoucherPrintData d = sample(13);
  const int32_t pages = voucherPrintPageCount(d.lines.size());
  ASSERT_EQ(pages, 3);
  const TIntegerArea content = area(36, 14, 559, 400);
  for (int32_t j = 0; j < pages; ++j) {
    const TVoucherPrintPage p = layoutVoucherPrintPage(d, j, pages, content);
    const std::string pageText = "第" + std::to_string(j + 1) + "页，共3页";
    ASSERT_NE(textOf(p, pageText), nullptr) << pageText;
    EXPECT_EQ(textOf(p, pageText)->layout, xdl_right);
    // 13 lines at six to a page give 6, 6 and 1.
    EXPECT_EQ(memoRows(p), j < 2 ? 6 : 1);
    EXPECT_EQ(p.lines.size(), 10u);  // seven row lines and three columns on every page
  }
  EXPECT_NE(textOf(layoutVoucherPrintPage(d, 2, 3, content), "摘要13"), nullptr);

  // A voucher without lines still takes one page.
  EXPECT_EQ(voucherPrintPageCount(0), 1);
  const TVoucherPrintPage single = layoutVoucherPrintPage(sample(2), 0, 1, content);
  // The page label appears only when there is more than one page.
  for (const TVoucherPrintText& t : single.texts) EXPECT_EQ(t.text.find("页，共"), std::string::npos) << t.text;
  EXPECT_NE(textOf(single, "会计凭证"), nullptr);
  EXPECT_NE(textOf(single, "核准：李出纳"), nullptr);
  EXPECT_NE(textOf(single, "复核：李出纳"), nullptr);
  EXPECT_NE(textOf(single, "合计：壹仟元整"), nullptr);
}

TEST(VoucherPrintLayout, EdgesAndRowsWithTiesToEven) {
  // Width 575: 0.42 × 575 = 241.5 goes to 242.
  const TVoucherPrintPage p = layoutVoucherPrintPage(sample(1), 0, 1, area(30, 14, 605, 400));
  // The four columns are 161, 266, 74 and 74 wide, which add up to the full width of 575.
  EXPECT_EQ(p.x1, 30 + 161);
  EXPECT_EQ(p.x2, 30 + 161 + 266);
  EXPECT_EQ(p.x3, 605 - 74);
  EXPECT_EQ(p.tableTop, 86);
  EXPECT_EQ(p.rowHeight, 23);  // (400 - 34 - 86 - 50) / 6 = 38, × 0.6 = 22.8
  // Heading 24, six rows of 23 and a total row of 26 below the top at 86 put the bottom at 274.
  EXPECT_EQ(p.tableBottom, 86 + 24 + 6 * 23 + 26);
  const TVoucherPrintText* word = textOf(p, "记 第 0012 号");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->box.left, 33);
  // 241.5 lies midway between two integers and goes to the even 242; the box is then inset by 3 on
  // each side, giving 33 to 269.
  EXPECT_EQ(word->box.right, 30 + 242 - 3);
  const TVoucherPrintText* sign = textOf(p, "记账：");
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->box.left, 30 + 230 + 3);  // 0.4 × 575
  // A very short page keeps its minimum rows.
  EXPECT_EQ(layoutVoucherPrintPage(sample(1), 0, 1, area(30, 14, 605, 120)).rowHeight, 13);
}

TEST(VoucherPrintLayout, InfoRowAndTotals) {
  // A date with - or / is rewritten and its time of day dropped, while a zero date or one without
  // two-digit parts is printed as it came. A count of zero or below leaves the blank to be filled
  // in by hand. Equal totals are spelled out, unequal ones such as 5 and 7 give the warning, and 0
  // against 0 leaves the amount empty.
  const struct {
    const char* time;
    int32_t tick;
    int64_t debit, credit;
    const char* date;
    const char* tickText;
    const char* total;
  } cases[] = {
      {"2024-03-15", 3, 100000, 100000, "凭证日期：2024年03月15日", "附票据 3 张", "合计：壹仟元整"},
      {"2024/03/15 10:00", 0, 5, 7, "凭证日期：2024年03月15日", "附票据     张", "合计：借贷方不平衡"},
      {"0000-00-01", -2, 0, 0, "凭证日期：0000-00-01", "附票据     张", "合计："},
      {"2024-3-5", 1, 0, 0, "凭证日期：2024-3-5", "附票据 1 张", "合计："},
  };
  for (const auto& c : cases) {
    TVoucherPrintData d = sample(1);
    d.timeWrite = c.time;
    d.tickCount = c.tick;
    d.totalDebit = c.debit;
    d.totalCredit = c.credit;
    // Without a word the number must start at 第, with no leading space.
    d.wordName.clear();
    const TVoucherPrintPage p = layoutVoucherPrintPage(d, 0, 1, area(36, 14, 559, 400));
    EXPECT_NE(textOf(p, c.date), nullptr) << c.time;
    EXPECT_NE(textOf(p, c.tickText), nullptr) << c.tick;
    EXPECT_NE(textOf(p, c.total), nullptr) << c.total;
    EXPECT_NE(textOf(p, "第 0012 号"), nullptr);
  }
}

// The book's company stands beside the title; without one nothing is drawn there.
TEST(VoucherPrintLayout, TheCompanyBesideTheTitle) {
  TVoucherPrintData d = sample(1);
  d.companyName = "青禾示例商贸有限公司";
  EXPECT_NE(textOf(layoutVoucherPrintPage(d, 0, 1, area(36, 14, 559, 400)), "编制单位：青禾示例商贸有限公司"), nullptr);
  d.companyName.clear();
  // Binding the loop to a member of the returned page keeps that temporary page alive until the
  // loop ends.
  for (const TVoucherPrintText& t : layoutVoucherPrintPage(d, 0, 1, area(36, 14, 559, 400)).texts)
    EXPECT_EQ(t.text.find("编制单位"), std::string::npos);
}

// The locked-file text only where the file is there and refused; a folder that takes nothing,
// a missing folder, a full disk and a long name each say so.
TEST(VoucherPrintLayout, ErrorTexts) {
  const std::string locked = "该文件已存在并且正在被打开，请先关闭后再导出，或换一个文件名。";
  TTempDir dir;
  const std::string there = dir.file("there.pdf"), absent = dir.file("absent.pdf");
  std::ofstream(there) << "x";
  // The message "x" says nothing, so in those rows the code and the file decide alone. With code 0
  // the message has to decide: wording about a file in use or refused access gives the locked text
  // even for an absent file, other wording a general PDF error, and a blank one the advice to try
  // another name.
  const struct {
    std::string message;
    int code;
    std::string file, want;
  } cases[] = {
      {"Cannot create file \"a.pdf\". 创建临时文件失败: Permission denied", EACCES, there, locked},
      {"x", EBUSY, there, locked},
      {"x", ETXTBSY, there, locked},
      {"Cannot create file \"a.pdf\". 创建临时文件失败: Permission denied", EACCES, absent, "导出PDF失败：文件夹不可写（权限不足）"},
      {"x", EPERM, "/sys/x.pdf", "导出PDF失败：文件夹不可写（权限不足）"},
      {"x", ENAMETOOLONG, absent, "导出PDF失败：文件名太长"},
      {"x", ENOENT, dir.file("gone/x.pdf"), "导出PDF失败：文件夹不存在"},
      {"The process cannot access the file because it is being used", 0, absent, locked},
      {"文件正在使用", 0, absent, locked},
      {"拒绝访问。", 0, absent, locked},
      {"Cannot write file \"a.pdf\". 写入失败: No space left on device", ENOSPC, absent, "导出PDF失败：磁盘已满"},
      {"Font not found", 0, absent, "导出PDF失败：生成PDF时出错"},
      {"  ", 0, absent, "导出PDF失败，请换一个文件名后重试。"},
  };
  for (const auto& c : cases) EXPECT_EQ(voucherPrintErrorText(c.message, c.code, c.file), c.want) << c.message << " " << c.code;
}

// Fills the open document with 14 lines, of which 13 can be printed, enough for three pages. Only
// debits are set, so the voucher does not balance; printing is still expected to succeed.
class WorkerPrintTest : public VoucherWorkerTest {
 protected:
  void SetUp() override {
    VoucherWorkerTest::SetUp();
    makeWorker();
    openPage(0);
    TDocumentTHread::TDocGuard g(*worker);
    TDocumentData& d = worker->FDocumentData;
    d.init();
    d.document_pzzid = 1;
    d.document_no = 7;
    d.time_write = "2024-05-06";
    for (int i = 0; i < 14; ++i) {
      PTFenLu l = d.addFenLu();
      l->memo = "行" + std::to_string(i);
      if (i == 13) continue;  // a memo alone is not printed
      l->b.code_sn = 5023;
      l->b.money_64_J = 100 * (i + 1);
    }
  }
  TTempDir dir;
  TRecordingSurfaces surfaces;
};

TEST_F(WorkerPrintTest, PathRules) {
  EXPECT_EQ(worker->printToPdf(""), "没有文件路径与名称");
  EXPECT_EQ(worker->printToPdf("plain.pdf"), "没有合法的路径");
  {
    // A plain file stands where a folder is needed, so blocker/sub cannot be created, whoever runs
    // the test.
    std::ofstream(dir.file("blocker")) << "x";
  }
  EXPECT_EQ(worker->printToPdf(dir.file("blocker/sub/a.pdf")), "待输出的路径(" + shortPathText(dir.file("blocker/sub")) + ")不存在");

  // Missing folders are created on the way, and the extension is recognised in capitals too.
  EXPECT_EQ(worker->printToPdf(dir.file("deep/er/凭证.PDF")), "");
  EXPECT_TRUE(std::filesystem::exists(dir.file("deep/er/凭证.PDF")));
  // Any other extension is kept and .pdf is added after it.
  EXPECT_EQ(worker->printToPdf(dir.file("notes.txt")), "");
  EXPECT_TRUE(std::filesystem::exists(dir.file("notes.txt.pdf")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("notes.txt")));

  // A path ending in a slash names only the folder; the file name then comes from the clock, down
  // to milliseconds: 07:08:09 and 10 ms end it in 070809010.
  SetNowForTest([] { return EncodeDateTime(2024, 5, 6, 7, 8, 9, 10); });
  EXPECT_EQ(worker->printToPdf(dir.file("timed/")), "");
  SetNowForTest(nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.file("timed/20240506070809010.pdf")));
  const std::vector<std::string> fill = lines("document_fill");
  EXPECT_NE(std::find(fill.begin(), fill.end(),
                      "[DocumentThread] printToPdf ok file=" + dir.file("timed/20240506070809010.pdf") +
                          " pages=3 printFenlu=13 modelFenlu=14 rowsPerPage=6"),
            fill.end());
}

// A line's customer, supplier, department and project are printed beside its account, by the
// names the book gives them; an item the book does not name, by its id.
TEST_F(WorkerPrintTest, EachLinesAuxiliaryItemsArePrintedBesideItsAccount) {
  indexRow(cs_conf_supplier, "I41|E6241|T丙供应");
  indexRow(cs_conf_department, "I51|E6251|T销售部");
  {
    TDocumentTHread::TDocGuard g(*worker);
    TDocumentData& d = worker->FDocumentData;
    d.clearFenLu();
    // Hands the new line back so that each caller can attach its own auxiliary item.
    const auto line = [&d](uint64_t sn, int64_t debit, int64_t credit) {
      PTFenLu l = d.addFenLu();
      l->memo = "往来";
      l->b.code_sn = sn;
      l->b.money_64_J = debit;
      l->b.money_64_D = credit;
      return l;
    };
    line(5025, 100, 0)->b.coustomer = 31;
    line(5028, 0, 100)->b.supplier = 41;
    PTFenLu office = line(5031, 100, 0);
    office->b.department = 51;
    PTDimAccount project = takeDimAccountFromPool();
    *project = TDimAccount{7, 71, ""};
    office->dim_item.Add(project);
    // No name is set up for customer 99, so the page has to fall back to the id.
    line(5025, 0, 100)->b.coustomer = 99;
  }
  ASSERT_EQ(worker->printToPdf(dir.file("往来.pdf")), "");
  // Long texts wrap over lines drawn one by one: read in order, joined.
  std::string drawn;
  // Text " is six characters long, so the drawn text starts at 6 and runs up to the closing quote
  // before em. For Text "abc" em the marker is found at 9, and 9 - 6 gives the three characters.
  // Searching for the whole marker lets quotes inside the text survive.
  for (const std::string& call : surfaces.Log.Starting("Text \""))
    drawn += call.substr(6, call.find("\" em ") == std::string::npos ? std::string::npos : call.find("\" em ") - 6);
  for (const char* printed : {"1122：应收账款（甲公司）", "2202：应付账款（丙供应）", "660201：管理费用-办公费（销售部，华东项目）",
                              "1122：应收账款（客户 ID：99）"})
    EXPECT_NE(drawn.find(printed), std::string::npos) << printed << "\n" << drawn;
}

// The held-open text only for a file that is there and refused; otherwise the reason itself.
TEST_F(WorkerPrintTest, WriteFailuresGiveTheirTexts) {
  const std::string locked = "该文件已存在并且正在被打开，请先关闭后再导出，或换一个文件名。";
  std::ofstream(dir.file("held.pdf")) << "the older voucher";
  const struct {
    int code;
    std::string file, want;
  } cases[] = {
      {EACCES, dir.file("held.pdf"), locked},
      {ETXTBSY, dir.file("held.pdf"), locked},
      {EACCES, dir.file("full.pdf"), "导出PDF失败：文件夹不可写（权限不足）"},
      {ENOSPC, dir.file("full.pdf"), "导出PDF失败：磁盘已满"},
  };
  for (const auto& c : cases) {
    // Fails each write with the chosen code, so the error arises after the path has been accepted.
    // The hook is global and is removed again before the next case.
    SetFileReplaceWriteForTest([code = c.code](int, const void*, std::size_t) -> ssize_t {
      errno = code;
      return -1;
    });
    EXPECT_EQ(worker->printToPdf(c.file), c.want) << c.code;
    SetFileReplaceWriteForTest(nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("full.pdf")));
  // The failed replacement must leave the older file's contents as they were.
  std::ifstream held(dir.file("held.pdf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), "the older voucher");
  // A folder that takes no files, for root as well; and for others one without write permission.
  EXPECT_EQ(worker->printToPdf("/sys/凭证.pdf"), "导出PDF失败：文件夹不可写（权限不足）");
  // The name is 264 bytes long, over the 255 that common Linux file systems allow.
  EXPECT_EQ(worker->printToPdf(dir.file(std::string(260, 'a') + ".pdf")), "导出PDF失败：文件名太长");
  // Root is not held back by permission bits, so this case would not fail for it.
  if (::geteuid() != 0) {
    std::filesystem::create_directory(dir.file("ro"));
    std::filesystem::permissions(dir.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(worker->printToPdf(dir.file("ro/a.pdf")), "导出PDF失败：文件夹不可写（权限不足）");
    std::filesystem::permissions(dir.file("ro"), std::filesystem::perms::owner_all);
  }
}

// The real file: the pages rasterised by the program's Qt surface, with the installed fonts.
class WorkerPrintQtTest : public WorkerPrintTest {
 protected:
  static void SetUpTestSuite() {
    // QGuiApplication keeps referring to argc and argv for as long as it lives, so they must
    // outlast this function.
    static int argc = 1;
    static char arg0[] = "test_voucher";
    static char* argv[] = {arg0, nullptr};
    // If an application already exists FApp stays null, and the delete at the end of the suite
    // does nothing to it.
    if (!QGuiApplication::instance()) FApp = new QGuiApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete FApp;
    FApp = nullptr;
  }
  void SetUp() override {
    WorkerPrintTest::SetUp();
    // The surfaces member is constructed before SetUp runs, so setting the factory here comes
    // later and the Qt surface is the one used.
    SetPdfRasterSurfaceFactory(CreateQtRasterSurface);
  }
  static QGuiApplication* FApp;
};
QGuiApplication* WorkerPrintQtTest::FApp = nullptr;

TEST_F(WorkerPrintQtTest, ARealFileOfThreeA5Pages) {
  const std::string file = dir.file("out/凭证.pdf");
  ASSERT_EQ(worker->printToPdf(file), "");
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(surfaces.Log.Made, 0);  // the Qt surface drew them
  EXPECT_GT(std::filesystem::file_size(file), 20000u);
  // The tools are optional: where one is missing its checks are skipped and the test can still
  // pass.
  if (ToolAvailable("command -v qpdf")) {
    EXPECT_EQ(RunTool(dir.path(), "qpdf --check '" + file + "'").status, 0);
  }
  if (ToolAvailable("command -v pdfinfo")) {
    const TToolResult info = RunTool(dir.path(), "pdfinfo '" + file + "'");
    EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << info.output;
    // A5 landscape is 210 by 148 mm; 210 / 25.4 × 72 = 595.276 and 148 / 25.4 × 72 = 419.528
    // points.
    EXPECT_NE(info.output.find("Page size:       595.276 x 419.528 pts"), std::string::npos) << info.output;
  }
}

}  // namespace
