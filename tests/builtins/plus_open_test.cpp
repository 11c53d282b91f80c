// Opening report plug-ins: page plug-ins, table files checked in the file cache, downloads
// and their second look, and the stored paths that must stay inside the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "book_grid_fixture.h"
#include "cache/scenes.h"
#include "cache/views/book_fixture.h"
#include "foundation/vek_hash.h"
#include "net/net_hooks.h"
#include "net/wire.h"
#include "builtins/server_seam.h"
#include "sheet/model/table_file.h"
#include "support/temp_dir.h"

namespace {
// Runs the plug-in builtins on a temporary data folder, with the server download and the two
// page-opening hooks replaced by recorders. A test plants index rows and cache files, runs a
// script call, then compares queued grid changes, toasts, log lines and downloads.
class PlusOpenTest : public BookGridTest<ViewsTest> {
 protected:
  TTempDir dir;
  std::string savedDataPath;
  // A download request is stored, not carried out; a test answers it by calling callback itself,
  // after writing the file the server is meant to have delivered.
  struct TDownload {
    int32_t id;
    uint8_t isplus;
    TDownFileByID callback;
  };
  std::vector<TDownload> downloads;
  std::vector<std::string> opened;  // "child url" or "work url"

  void SetUp() override {
    ViewsTest::SetUp();
    openTheBook();
    setUpGrids();
    savedDataPath = g_dataPath;
    // g_dataPath is global, so the old value is kept for TearDown; the file cache now lies under
    // cash/file in the temporary folder.
    g_dataPath = dir.path();
    TBuiltinServerSeam seam;
    seam.downFileFromServerByID = [this](int32_t id, uint8_t isplus, TDownFileByID callback) {
      downloads.push_back({id, isplus, std::move(callback)});
    };
    installBuiltinServerSeam(std::move(seam));
    NetHooks().nativeToChildHtml = [this](const std::string& url, float w, float h, uint8_t, const std::string&,
                                          bool) {
      opened.push_back("child " + url + " " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    };
    NetHooks().nativeToWorkHtml = [this](const std::string& url) { opened.push_back("work " + url); };
  }
  void TearDown() override {
    // The hooks and the seam hold lambdas that capture this fixture, so they are dropped before it
    // goes away.
    NetHooks().nativeToChildHtml = nullptr;
    NetHooks().nativeToWorkHtml = nullptr;
    resetBuiltinServerSeam();
    g_dataPath = savedDataPath;
    BookGridTest<ViewsTest>::TearDown();
  }

  // A table file: a 320-byte header whose hash record seals the body; its signature.
  static std::string tableFile(const std::string& body) {
    TVekHash h;
    h.hash(body);
    std::string header(kWqfHeaderSize, '\0');
    // The digest is four 64-bit words stored little-endian, 32 bytes from wqf::kDigest on; the
    // rest of the header stays zero.
    for (size_t w = 0; w < 4; ++w)
      SetUInt64LE(reinterpret_cast<uint8_t*>(header.data()) + wqf::kDigest + 8 * w, uint64_t(h.data[w]));
    return header + body;
  }
  // The same hash as in tableFile, as text for a row's sign field. A file matches its row when
  // both come from the same body; one sealed over another body is consistent in itself yet fails
  // against the row.
  static std::string signatureOf(const std::string& body) {
    TVekHash h;
    h.hash(body);
    return h.asString();
  }
  // A name ending in a slash leaves just a directory: the parent_path of sub/ is sub, which gets
  // created, and opening the stream on a directory then fails without writing.
  void writeCacheFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file("cash/file/" + name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void plusRow(int32_t id, const std::string& fields) {
    indexRow(cs_plus_soft, "I" + std::to_string(id) + "|E" + std::to_string(5000 + id) + "|T表|" + fields);
  }
  // Taking the queue empties it, so a second call reports only what was queued in between. An
  // entry reads as grid, path and, when the first flag is set, the word plus.
  std::vector<std::string> opens() {
    std::vector<std::string> out;
    for (const TSytleChangeLink& c : grids.takeQueued())
      if (c.mode == scm_openWqfFile) out.push_back(c.DomID + " " + c.strArr[0] + (c.bool_[0] ? " plus" : ""));
    return out;
  }
  std::vector<std::string> logged() { return lines->On("报表右键"); }
  std::string cachePath(const std::string& name) { return backslash(dir.file("cash/file/" + name)); }
  static std::string backslash(std::string p) {
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
};

const std::string kBody = "the body of a report table";

TEST_F(PlusOpenTest, ACheckedFileOpensIntoTheExcelGridElseTheCurrentOne) {
  plusRow(601, "style:1|file_path:r/t.wqf|sign:" + signatureOf(kBody));
  writeCacheFile("r/t.wqf", tableFile(kBody));
  for (const char* call : {"openOnePlusByPlusID(0)", "openOnePlusByPlusID(-3)", "openOnePlusByUserSoftID(0)"})
    run(call);
  EXPECT_TRUE(logged().empty());

  // No grid: the toast and the line, nothing downloaded.
  run("openOnePlusByPlusID(601)");
  EXPECT_EQ(grids.toasts, std::vector<std::string>{"表格尚未就绪，请稍后重试/2/3"});
  // Flags are logged as -1 for true and 0 for false. The file passed its check (needDown=0), so
  // the missing grid alone stops the opening.
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "OpenOnePlusByPlusID plusid=601 onlyLocal=0 plusMode=-1 needDown=0 path=" + cachePath("r/t.wqf"),
                          "OpenOnePlusByPlusID curExcel=nil plusid=601 path=" + cachePath("r/t.wqf")}));
  EXPECT_TRUE(downloads.empty());

  grids.openPage("main.html");
  grids.bind("g1");
  grids.takeQueued();
  // The second argument is the plus mode: 0 drops the plus flag, and leaving it out sets it, as
  // plusMode=-1 in the log above shows.
  run("openOnePlusByPlusID(601, 0)");
  EXPECT_EQ(opens(), std::vector<std::string>{"g1 " + dir.file("cash/file/r/t.wqf")});
  grids.bind("excel");
  grids.takeQueued();
  run("openOnePlusByUserSoftID(601)");
  EXPECT_EQ(opens(), std::vector<std::string>{"excel " + dir.file("cash/file/r/t.wqf") + " plus"});
  EXPECT_TRUE(downloads.empty());
}

TEST_F(PlusOpenTest, ShortOrStaleFilesAreDownloadedAndLookedAtOnceMore) {
  grids.openPage("main.html");
  grids.bind("excel");
  grids.takeQueued();
  plusRow(602, "style:1|file_path:short.wqf|sign:" + signatureOf(kBody));
  plusRow(603, "style:1|file_path:old.wqf|sign:" + signatureOf(kBody));
  // At 319 bytes the file is one short of a full header and has no body to hash.
  writeCacheFile("short.wqf", tableFile(kBody).substr(0, kWqfHeaderSize - 1));
  writeCacheFile("old.wqf", tableFile("last year's table"));  // sealed, but not the row's file
  for (int32_t id : {602, 603}) {
    downloads.clear();
    grids.toasts.clear();
    run("openOnePlusByPlusID(" + std::to_string(id) + ")");
    ASSERT_EQ(downloads.size(), 1u) << id;
    EXPECT_EQ(downloads[0].id, id);
    EXPECT_EQ(downloads[0].isplus, 1);
    EXPECT_EQ(grids.toasts, std::vector<std::string>{"正在下载报表插件.../0/3"});
    EXPECT_TRUE(opens().empty());
  }
  // 602's download brings the right file: opened from the cache, not asked for again.
  writeCacheFile("short.wqf", tableFile(kBody));
  lines->Clear();
  downloads[0].callback = nullptr;
  run("openOnePlusByPlusID(602)");
  EXPECT_TRUE(downloads[0].callback == nullptr) << "a checked file needs no download";
  EXPECT_EQ(opens(), std::vector<std::string>{"excel " + dir.file("cash/file/short.wqf") + " plus"});
}

TEST_F(PlusOpenTest, ADownloadIsLookedAtOnceAndARejectedOneNeverOpens) {
  grids.openPage("main.html");
  grids.bind("excel");
  grids.takeQueued();
  plusRow(602, "style:1|file_path:a.wqf|sign:" + signatureOf(kBody));
  plusRow(603, "style:1|file_path:b.wqf|sign:" + signatureOf(kBody));
  // One byte fails the check, so both calls below ask for a download and leave their callbacks at
  // index 0 and 1 in that order.
  writeCacheFile("a.wqf", "x");
  writeCacheFile("b.wqf", "x");
  run("openOnePlusByPlusID(602, 1)");
  run("openOnePlusByPlusID(603, 1)");
  ASSERT_EQ(downloads.size(), 2u);
  grids.toasts.clear();
  lines->Clear();

  writeCacheFile("a.wqf", tableFile(kBody));
  // The second look runs with onlyLocal=-1: it may open the file now in the cache but does not ask
  // for another download.
  downloads[0].callback("");
  EXPECT_EQ(opens(), std::vector<std::string>{"excel " + dir.file("cash/file/a.wqf") + " plus"});
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "OpenOnePlusByPlusID 下载完成，打开本地文件 plusid=602",
                          "OpenOnePlusByPlusID plusid=602 onlyLocal=-1 plusMode=-1 needDown=0 path=" + cachePath("a.wqf")}));

  lines->Clear();
  // The file is well sealed, but its hash differs from the row's sign. needDown becomes -1, and
  // with onlyLocal set that ends in the failure toast; downloading again could repeat without end
  // if the server kept sending the same file.
  writeCacheFile("b.wqf", tableFile("still the wrong table"));
  downloads[1].callback("");
  EXPECT_TRUE(opens().empty());
  EXPECT_EQ(downloads.size(), 2u) << "no second download in one run";
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "OpenOnePlusByPlusID 下载完成，打开本地文件 plusid=603",
                          "OpenOnePlusByPlusID plusid=603 onlyLocal=-1 plusMode=-1 needDown=-1 path=" + cachePath("b.wqf"),
                          "OpenOnePlusByPlusID plusid=603 校验失败"}));
  EXPECT_EQ(grids.toasts, std::vector<std::string>{"插件文件校验失败/2/3"});

  // Failures: the text as a toast, except the one that says the file is already coming.
  grids.toasts.clear();
  lines->Clear();
  downloads[1].callback("网络错误");
  downloads[1].callback("正在下载中");
  EXPECT_EQ(grids.toasts, std::vector<std::string>{"网络错误/2/3"});
  EXPECT_EQ(logged(), (std::vector<std::string>{"OpenOnePlusByPlusID 下载失败 plusid=603 err=网络错误",
                                                "OpenOnePlusByPlusID 下载失败 plusid=603 err=正在下载中"}));
}

TEST_F(PlusOpenTest, StoredPathsStayInsideTheFileCache) {
  grids.openPage("main.html");
  grids.bind("excel");
  grids.takeQueued();
  writeCacheFile("x.wqf", tableFile(kBody));
  writeCacheFile("sub/", "");
  // Taken literally, ../x.wqf and sub/../../x.wqf would both give cash/x.wqf, one level above
  // cash/file. These, the drive path and the bare directory are reported like an empty path. A
  // leading slash or backslash is dropped instead, so /x.wqf opens cash/file/x.wqf.
  struct Case {
    int32_t id;
    const char* path;
    bool refused;
  } cases[] = {{701, "../x.wqf", true}, {702, "c:\\x.wqf", true}, {703, "sub/../../x.wqf", true},
               {704, "sub/", true},     {705, "/x.wqf", false},     {706, "\\x.wqf", false}};
  for (const Case& c : cases) {
    plusRow(c.id, std::string("style:1|file_path:") + c.path + "|sign:" + signatureOf(kBody));
    grids.toasts.clear();
    lines->Clear();
    run("openOnePlusByPlusID(" + std::to_string(c.id) + ")");
    if (c.refused) {
      EXPECT_EQ(grids.toasts, std::vector<std::string>{"插件文件信息不完整/2/3"}) << c.path;
      EXPECT_EQ(logged(), std::vector<std::string>{"OpenOnePlusByPlusID plusid=" + std::to_string(c.id) + " file_path empty"})
          << c.path;
      EXPECT_TRUE(opens().empty()) << c.path;
    } else {
      EXPECT_EQ(opens(), std::vector<std::string>{"excel " + dir.file("cash/file/x.wqf") + " plus"}) << c.path;
    }
  }
  EXPECT_TRUE(downloads.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.wqf")));
}

TEST_F(PlusOpenTest, PagePlugins) {
  // Page plug-ins have no sign and no cache file here, yet open without a download. The extension
  // counts in upper case too. 801 opens in the work area; 802 and 803, with page_type 1 and a
  // popup mark in args or file name, open as a 960x640 child.
  plusRow(801, "style:1|file_path:plus/html/Report.HTML");
  plusRow(802, "style:1|page_type:1|file_path:plus/html/fa.html|args:open_mode=popup");
  plusRow(803, "style:1|page_type:1|file_path:plus/html/fa_popup.html");
  run("openOnePlusByPlusID(801)");
  run("openOnePlusByPlusID(802)");
  run("openOnePlusByPlusID(803)");
  EXPECT_EQ(opened, (std::vector<std::string>{"work plus/html/Report.HTML", "child plus/html/fa.html 960x640",
                                              "child plus/html/fa_popup.html 960x640"}));
  const std::vector<std::string> saves = lines->On("plus_save");
  EXPECT_NE(std::find(saves.begin(), saves.end(), "OpenOnePlusByPlusID html plusid=801 path=plus/html/Report.HTML"),
            saves.end());
  EXPECT_TRUE(downloads.empty());
}

TEST_F(PlusOpenTest, AMissingRowIsFetchedFromTheServer) {
  // The path and signature come from the row, so without it no file can be asked for yet; the call
  // logs the miss and that it fetches cs_plus_soft.
  run("openOnePlusByPlusID(999)");
  EXPECT_EQ(logged(), std::vector<std::string>{"OpenOnePlusByPlusID plusid=999 缓存未命中，拉取 cs_plus_soft"});
  EXPECT_TRUE(downloads.empty());
}
}  // namespace
