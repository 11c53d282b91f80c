// The grid's table file operations: a crash-safe save and opening a file on the draw thread.
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "grid_fixture.h"
#include "net/wire.h"
#include "runtime/file_replace.h"
#include "sheet/model/table_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Every test starts from a bound 3 x 2 grid holding a value, a formula, a row height and a fixed
// row, so that a save can be checked property by property and a failed open can be shown to leave
// them alone.
class GridFile : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    openPage("main.html");
    // The page answers null for a name that was not defined, so these must exist before a save or
    // open can show up in calls().
    for (const char* f : {"OnSaveExcelSuccess", "OnOpenExcelFileSuccess", "OnOpenExcelFileError"}) current->define(f);
    grid = bind("g1");
    grid->FGrid.initTable(1, 3, 2);
    grid->FGrid.setCellValue(0, 0, "12");
    // Indexes count from zero here, so (2, 1) is the last cell of the 3 x 2 table.
    grid->FGrid.setCellValue(2, 1, "=A1*2");
    grid->FGrid.setOneRowHeight(2, 25);
    grid->FGrid.setFixedRowColCountInMain(1, 1, 0);
    current->clearCalls();
  }
  void TearDown() override {
    // The write override is shared by the whole process; clearing it here also covers a test that
    // left early.
    SetFileReplaceWriteForTest(nullptr);
    GridTest::TearDown();
  }
  // A file image of a 4 x 5 table with file type `type`.
  std::string image(uint8_t type) {
    TExcelTable t;
    t.initTable(1, 4, 5);
    t.setCellValue(3, 4, "末格");
    TMemoryStream ms;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(t.writeWqfStream("x.wqf", 0, ms));
    std::string bytes(ms.Bytes().begin(), ms.Bytes().end());
    // The type is patched in after writing, so an image of type 1 differs from one of type 0 in
    // this byte only.
    bytes[wqf::kFileType] = char(type);  // the header lies outside the digest
    t.Finalize();
    return bytes;
  }
  std::shared_ptr<TExcel> grid;
  TTempDir dir;
};

TEST_F(GridFile, ASaveWritesAFileTheModelReadsBack) {
  // The folders sub/dir do not exist yet, so the save has to create them.
  const std::string file = dir.file("sub/dir/表.wqf");
  grid->saveToWqfFile(file, 0);
  // TCall compares name and arguments but not the thread, so the empty thread id matches a call
  // from any thread.
  EXPECT_EQ(current->calls(), (std::vector<TGridPage::TCall>{{"OnSaveExcelSuccess", {"wqf"}, {}}}));
  const std::string bytes = ReadWholeFile(file);
  TMemoryStream ms(TBytes(bytes.begin(), bytes.end()));
  TExcelTable back;
  // An empty text means success. The assertion is fatal because the cells below are dereferenced
  // and need a loaded table.
  ASSERT_EQ(back.loadFromStream(&ms), "");
  EXPECT_EQ(back.getRowCountInMain(), 3);
  EXPECT_EQ(back.getRowHeightInMain(2), 25);
  EXPECT_EQ(back.getFixedRowsInMain(), 1);
  EXPECT_EQ(back.getCellInMain(0, 0, false)->FValue, "12");
  EXPECT_EQ(back.getCellInMain(2, 1, false)->FFunction, "=A1*2");
  // Only the stream was handed to the load, so the name without folder and extension must come
  // from the file's contents.
  EXPECT_EQ(back.FFileName, "表");
  back.Finalize();
}

TEST_F(GridFile, AFailedSaveKeepsTheOldFileAndIsNotReportedAsSuccess) {
  const std::string file = dir.file("old.wqf");
  WriteWholeFile(file, "the user's previous table");
  // A plain file stands where a folder would be needed, so making "plain/t.wqf" fails for root as
  // well.
  WriteWholeFile(dir.file("plain"), "not a folder");
  struct TCase {
    const char* name;
    std::string target;
    std::function<void()> arrange;
    std::string reason;
  } cases[] = {
      {"the disk is full", file,
       [] {
         // Fails as write(2) does, with -1 and errno set, since the reason text is derived from
         // errno.
         SetFileReplaceWriteForTest([](int, const void*, std::size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         });
       },
       "磁盘已满"},
      {"the folder cannot be made", dir.file("plain/t.wqf"), [] {}, "文件夹不存在"},
      {"the folder takes no files", "/sys/t.wqf", [] {}, "文件夹不可写（权限不足）"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLogCapture log;
    c.arrange();
    EXPECT_EQ(grid->saveToWqfFile(c.target, 0), c.reason);
    // Removed before the next case, which must fail for its own cause and not for a full disk.
    SetFileReplaceWriteForTest(nullptr);
    // Checked after every case, although only the first one targets this file.
    EXPECT_EQ(ReadWholeFile(file), "the user's previous table");
    EXPECT_TRUE(log.has("saveToWqfFile 保存失败 file=" + c.target)) << c.name;
    EXPECT_TRUE(current->calls().empty());
  }
  if (geteuid() != 0) {  // a read-only folder binds only users other than root
    // Without write permission on the folder no new file can be created in it, even though old.wqf
    // itself stays writable.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    grid->saveToWqfFile(file, 0);
    // Restored before the checks, so that the listing below and the removal of the temporary
    // folder can work.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadWholeFile(file), "the user's previous table");
    EXPECT_TRUE(current->calls().empty());
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"old.wqf", "plain"})) << "no temporary file stays behind";
}

TEST_F(GridFile, OpeningReportsMissingAndRejectedFilesAndLeavesTheGrid) {
  WriteWholeFile(dir.file("other.txt"), std::string(400, 'x'));
  std::string damaged = image(0);
  // XOR with a non-zero value changes the byte whatever it was. The image must be longer than 330
  // bytes for this index to exist.
  damaged[330] = char(damaged[330] ^ 0x5A);
  WriteWholeFile(dir.file("damaged.wqf"), damaged);
  // A folder with a table's name must be answered like a missing file.
  std::filesystem::create_directories(dir.file("folder.wqf"));
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing.wqf"), "文件不存在"},
      {dir.file("folder.wqf"), "文件不存在"},
      {dir.file("other.txt"), kWqfNotWqfText},
      {dir.file("damaged.wqf"), kWqfBadDataText},
  };
  for (const auto& [file, error] : cases) {
    current->clearCalls();
    grid->OpenWqfFile(file, false);
    // Opening only posts a command; the file is read when drain runs it. The level is 2 for a
    // refused file as well as for a good one.
    EXPECT_EQ(drain(), 2);
    EXPECT_EQ(current->calls(), (std::vector<TGridPage::TCall>{{"OnOpenExcelFileError", {"wqf", error}, {}}})) << file;
    EXPECT_EQ(grid->FGrid.getRowCountInMain(), 3);
    EXPECT_EQ(grid->FGrid.getCellInMain(0, 0, false)->FValue, "12");
  }
}

TEST_F(GridFile, OpeningAGoodFileResetsTheView) {
  const std::string file = dir.file("good.wqf");
  WriteWholeFile(file, image(0));
  // The selection, scroll positions, cache flags and pending width are all set away from their
  // reset state, so that the checks below cannot pass by accident.
  grid->setSelectAreaValue(Area(1, 1, 2, 2));
  PTExcelStyleBase& b = grid->FExcelStyle.b;
  b.ScrollerV.FScrollPos = 30;
  b.ScrollerH.FScrollPos = 20;
  b.ScrollerV.FCacheValid = b.ScrollerH.FCacheValid = true;
  b.ScrollerAreaBeginRow = b.ScrollerAreaBeginCol = 2;
  grid->FLayuiColWidthPending = true;
  // Emptied so that the status text below lists only what opening the file adds.
  b.accountStatus.clear();
  grid->OpenWqfFile(file, true);
  EXPECT_EQ(drain(), 2);
  EXPECT_EQ(current->calls(), (std::vector<TGridPage::TCall>{{"OnOpenExcelFileSuccess", {"wqf"}, {}}}));
  EXPECT_FALSE(grid->selectArea().enable);
  // Before the open this sum was 30 + 20 + 2 + 2 = 54.
  EXPECT_EQ(b.ScrollerV.FScrollPos + b.ScrollerH.FScrollPos + b.ScrollerAreaBeginRow + b.ScrollerAreaBeginCol, 0);
  EXPECT_FALSE(b.ScrollerV.FCacheValid || b.ScrollerH.FCacheValid || grid->FLayuiColWidthPending);
  EXPECT_EQ(StyleAccountStatusText(b.accountStatus.get()),
            "esas_size,esas_indexShowHide,esas_indexTopLeft,esas_indexTop,esas_indexLeft,esas_rowsChange,"
            "esas_colsChange,esas_scroolX,esas_scroolY,esas_cellTopLeft,esas_cellTop,esas_cellLeft,"
            "esas_cellBottomRight");
  EXPECT_EQ(grid->Rows(), 4) << "a new snapshot";
  // Snapshot cells count from 1, so (4, 5) is the cell that image() wrote at (3, 4).
  EXPECT_EQ(grid->FGrid.getCellFromSnapshot(4, 5).FValue, "末格");
  EXPECT_TRUE(grid->notShowCellFunction()) << "plug-in mode shows values";
  EXPECT_EQ(current->plusCodeAdded, 0) << "a table file is no plug-in table";
  EXPECT_TRUE(queued().empty());
}

TEST_F(GridFile, APlugInTableBringsItsCodeIntoThePage) {
  const std::string file = dir.file("plus.wqf");
  WriteWholeFile(file, image(1));
  grid->OpenWqfFile(file, true);
  drain();
  EXPECT_EQ(current->plusCodeAdded, 1);
  // drain empties the queue before it runs the commands, so one posted by the open is still
  // waiting here.
  const std::vector<TQueued> posted = queued();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].command.mode, scm_runPlusCode);
  EXPECT_EQ(posted[0].command.DomID, "g1");
  EXPECT_EQ(posted[0].command.key, "onOpenPlusComplete");
  EXPECT_EQ(posted[0].logText, "excel完成绘制");
  // Not in plug-in mode, or without a current page: no code.
  takeQueued();
  grid->OpenWqfFile(file, false);
  drain();
  EXPECT_EQ(current->plusCodeAdded, 1);
  EXPECT_FALSE(grid->notShowCellFunction());
  grid->OpenWqfFile(file, true);
  // Taken by hand, so that the page can go away between posting the command and running it.
  const std::vector<TSytleChangeLink> pending = takeQueued();
  // Only the current page is dropped; pages still holds it, so the grid stays registered and the
  // count can be read below.
  current.reset();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(grid->runStyleChangeLink(pending[0]), 2);
  EXPECT_TRUE(grid->notShowCellFunction());
  EXPECT_EQ(pages.front()->plusCodeAdded, 1);
}

}  // namespace
