// The page-file cache: the "webhtml.db" layout against the independent Python reader and
// writer, damaged files, names, version announcements, the reload order and saving.
#include "net/web_file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "net/net_hooks.h"
#include "net/net_test_util.h"
#include "net/wire.h"
#include "runtime/clock.h"
#include "runtime/main_thread.h"
#include "runtime/workspace.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using json = nlohmann::json;

namespace {

// The Python script builds the file from a JSON spec. Neither it nor pythonReadWebFile shares code
// with the C++ side, so a layout mistake made alike in the C++ reader and writer would still show.
std::string pythonWebFile(const json& spec) { return RunPeer("cache_files.py", {"write-webhtml"}, spec.dump()); }
json pythonReadWebFile(const std::string& bytes) {
  return json::parse(RunPeer("cache_files.py", {"read-webhtml"}, bytes));
}

class WebFileInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    NetHooks() = TNetHooks();
    NetHooks().nullWebCode = [] { return std::string(kNullPage); };
    ForceDirectories(WorkspaceFolder() + "data");
  }
  void TearDown() override {
    // The cache goes first, then jobs still queued run while the test's hooks are in place, and
    // the hooks are cleared last. Without the loop those jobs would run in the next test.
    info_.reset();
    while (ServeMainThreadQueue(0) > 0) {
    }
    NetHooks() = TNetHooks();
  }
  // Returns the stored pointer, so a test can chain the loading call. The name leads to
  // data/webhtml.db, and true keeps the page texts.
  std::shared_ptr<TWebFileInfo>& make() {
    info_ = TWebFileInfo::Create("webhtml", true);
    return info_;
  }
  std::string dbPath() { return WorkspaceFolder() + "data/webhtml.db"; }
  // Opens a page the cache holds and returns what the callback got.
  std::string openCached(const std::string& name) {
    // Stays "(none)" if the callback is not run, which tells that case apart from an empty page.
    // The callback must run before openHtml returns, since it writes to this local.
    std::string got = "(none)";
    EXPECT_TRUE(info_->openHtml(name, 0, [&](const std::string& code) { got = code; }));
    return got;
  }

  TTempWorkspace workspace_;
  TLogCapture log_;
  std::shared_ptr<TWebFileInfo> info_;
};

const json kTwoPages = {{"entries",
                         {{{"name", "main.html"}, {"client", "3"}, {"server", "3"}, {"code", "<p>主页</p>"}},
                          {{"name", "plus/html/ar/a.html"}, {"client", "1"}, {"server", ""}, {"code", "A"}}}}};

TEST_F(WebFileInfoTest, WrittenFileHasTheLayoutThePythonReaderReads) {
  WriteWholeFile(dbPath(), pythonWebFile(kTwoPages));
  make()->LoadFromCash();
  // This line counts the two records of the file. The saved file has 3, because the built-in
  // clientnull is written too.
  EXPECT_TRUE(log_.has("缓存下载|[脚本] 启动webhtml 完成 count=2"));

  json file = pythonReadWebFile(info_->saveToBytes());
  EXPECT_EQ(file["magic"], 842006);
  EXPECT_EQ(file["seller"], 0);
  EXPECT_EQ(file["count"], 3);
  // A header of 144 bytes and three records of 168: 144 + 504 = 648.
  EXPECT_EQ(file["area"], 144 + 168 * 3);
  EXPECT_TRUE(file["reserved_zero"]);
  EXPECT_TRUE(file["in_order"]) << file.dump();
  const json expected = json::array({
      {{"name", "clientnull"}, {"seller_id", 0}, {"client", "1"}, {"server", "1"}, {"code", kNullPage}, {"zero", true}},
      {{"name", "main.html"}, {"seller_id", 0}, {"client", "3"}, {"server", "3"}, {"code", "<p>主页</p>"}, {"zero", true}},
      // An entry with text and client version but no server version takes the client's.
      {{"name", "plus/html/ar/a.html"}, {"seller_id", 0}, {"client", "1"}, {"server", "1"}, {"code", "A"}, {"zero", true}},
  });
  EXPECT_EQ(file["entries"], expected);

  // Without page texts the code locators are 0.
  auto bare = TWebFileInfo::Create("bare", false);
  bare->loadFromBytes(pythonWebFile(kTwoPages));
  const json bareFile = pythonReadWebFile(bare->saveToBytes());
  for (const json& e : bareFile["entries"]) EXPECT_EQ(e["code"], "");
}

TEST_F(WebFileInfoTest, DamagedFilesLeaveOnlyThePlaceholder) {
  const std::string good = pythonWebFile(kTwoPages);
  // Patches a copy, so good stays whole for the next case. The magic is at offset 0 and the count
  // at offset 8.
  auto withInt = [&](std::size_t at, uint32_t v) {
    std::string b = good;
    SetUInt32LE(reinterpret_cast<uint8_t*>(b.data()) + at, v);
    return b;
  };
  struct TCase {
    const char* what;
    std::string bytes;
  };
  // 143 bytes is one short of the header, and 0xFFFFFFFF is -1 when the count is read as signed.
  // 40 records would need 144 + 168 * 40 = 6864 bytes, far more than a file with two short pages
  // has.
  const TCase cases[] = {
      {"143 bytes", good.substr(0, 143)},
      {"another magic", withInt(0, 842007)},
      {"count 0", withInt(8, 0)},
      {"negative count", withInt(8, 0xFFFFFFFF)},
      {"count beyond the file", withInt(8, 40)},
      {"missing", ""},
  };
  make();
  for (const TCase& c : cases) {
    info_->loadFromBytes(c.bytes);
    std::vector<TWebVersion> all = info_->copyAll();
    ASSERT_EQ(all.size(), 1u) << c.what;
    EXPECT_EQ(all[0].filename, "clientnull");
    EXPECT_EQ(all[0].code, kNullPage);
  }

  // A locator past the end reads empty; the record itself loads.
  std::string outside = good;
  // The first record begins at 144 and its code locator 32 bytes into it. The new value has 5000
  // in the upper half and 4 in the lower, which points outside this small file.
  SetUInt64LE(reinterpret_cast<uint8_t*>(outside.data()) + 144 + 32, uint64_t(5000) << 32 | 4);
  info_->loadFromBytes(outside);
  TWebVersion main;
  ASSERT_TRUE(info_->copyWebVersion("main.html", main));
  EXPECT_EQ(main.code, "");
  EXPECT_EQ(main.client_version, "3");

  // A listed "clientnull" does not replace the built-in one.
  info_->loadFromBytes(pythonWebFile({{"entries", {{{"name", "ClientNull"}, {"client", "9"}, {"code", "other"}}}}}));
  TWebVersion placeholder;
  ASSERT_TRUE(info_->copyWebVersion("clientnull", placeholder));
  EXPECT_EQ(placeholder.code, kNullPage);
  EXPECT_EQ(placeholder.client_version, "1");
}

TEST_F(WebFileInfoTest, NamesAreNormalised) {
  // Blanks, tabs and newlines around the name are cut, backslashes become slashes and Latin
  // letters become lower case; Chinese text is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"Pages\\Main.HTML ", "pages/main.html"}, {"  a.html", "a.html"},      {"PLUS/Html\\AR\\x.Html", "plus/html/ar/x.html"},
      {"报表\\明细.html", "报表/明细.html"},     {"\t_DevTest/P.html\n", "_devtest/p.html"}, {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalizeWebFileName(in), out) << in;

  make()->LoadFromCash();
  // Both spellings normalise to pages/main.html, so the second announcement updates the entry made
  // by the first. With the placeholder that makes two entries.
  info_->updateWebVersionInfo("TPages\\Main.HTML |C2", false);
  info_->updateWebVersionInfo("Tpages/main.html|C3", false);
  std::vector<TWebVersion> all = info_->copyAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].filename, "pages/main.html");
  EXPECT_EQ(all[1].server_version, "3");
  EXPECT_FALSE(all[1].isPublic);
}

TEST_F(WebFileInfoTest, AnnouncedVersionsAreLoggedAndAMissedPageReopensOnce) {
  WriteWholeFile(dbPath(), pythonWebFile(kTwoPages));
  make()->LoadFromCash();
  std::vector<std::string> reopened;
  NetHooks().nativeToHtml = [&](const std::string& name) { reopened.push_back(name); };

  info_->updateWebVersionInfo("Tmain.html|C3;;Tmain.html|C4", false);
  // codeLen counts characters, not UTF-8 bytes: the page text is 3 + 2 + 4 = 9 characters but 13
  // bytes.
  EXPECT_EQ(log_.On("缓存下载").back(), "[脚本] jsfile版本 file=main.html server=4 client=3 codeLen=9");
  EXPECT_FALSE(log_.has("server=3 client=3"));  // already up to date: no line

  // A miss still returns true and hands over the placeholder. It also records the name, which is
  // why the announcement of that page below queues a reopening.
  EXPECT_EQ(openCached("nowhere.html"), kNullPage);
  EXPECT_TRUE(log_.has("打开页面调试|openHtml miss, fallback clientnull name=nowhere.html"));
  info_->updateWebVersionInfo("TNowhere.html|C1", false);
  EXPECT_TRUE(reopened.empty());  // queued for the main thread, not run in place
  while (ServeMainThreadQueue(0) > 0) {
  }
  EXPECT_EQ(reopened, std::vector<std::string>{"nowhere.html"});
  // A newer version of the same page queues nothing more. The miss itself is still on record, so
  // the first clearing call below returns true and the second, with nothing left to clear, false.
  info_->updateWebVersionInfo("Tnowhere.html|C2", false);
  while (ServeMainThreadQueue(0) > 0) {
  }
  EXPECT_EQ(reopened.size(), 1u);
  EXPECT_TRUE(info_->clearLastNativeHtmlButIsNull());
  EXPECT_FALSE(info_->clearLastNativeHtmlButIsNull());
}

TEST_F(WebFileInfoTest, AfterAReloadOrderTheClientVersionComesBackAsAnnounced) {
  make()->loadFromBytes(pythonWebFile({{"entries", {{{"name", "r.html"}, {"client", "5"}, {"server", "5"}, {"code", "R"}}}}}));
  info_->invalidateAllCachedHtml();
  EXPECT_TRUE(log_.has("缓存下载|[脚本] reloadhtml 使 HTML 缓存失效 count=2"));
  TWebVersion r;
  ASSERT_TRUE(info_->copyWebVersion("r.html", r));
  EXPECT_EQ(r.server_version, "");
  // The file is written with client 5 and an empty server version, and loading fills the missing
  // one from the client's, as in the first test. So the emptied version returns as 5.
  info_->loadFromBytes(info_->saveToBytes());
  ASSERT_TRUE(info_->copyWebVersion("r.html", r));
  EXPECT_EQ(r.server_version, "5");
}

TEST_F(WebFileInfoTest, TwoOpeningsWithinASecondGiveOneSaveASecondAfterTheFirst) {
  TFakeClock clock;
  WriteWholeFile(dbPath(), pythonWebFile(kTwoPages));
  make()->LoadFromCash();
  const std::string before = ReadWholeFile(dbPath());

  // The openings fall at 0 and 500 ms. The tick at 1000 does nothing and the one at 1001 saves, so
  // the second opening did not push the save back to 1500.
  EXPECT_EQ(openCached("main.html"), "<p>主页</p>");
  clock.Advance(500);
  EXPECT_EQ(openCached("MAIN.html"), "<p>主页</p>");
  clock.Advance(500);
  info_->saveToCashTick();  // 1000 ms after creation: not yet
  EXPECT_EQ(info_->savesForTest(), 0);
  EXPECT_EQ(ReadWholeFile(dbPath()), before);
  clock.Advance(1);
  info_->saveToCashTick();
  ASSERT_TRUE(WaitFor([&] { return info_->savesForTest() == 1; }));
  clock.Advance(5000);
  info_->saveToCashTick();
  EXPECT_EQ(info_->savesForTest(), 1);
  EXPECT_EQ(pythonReadWebFile(ReadWholeFile(dbPath()))["count"], 3);
}

TEST_F(WebFileInfoTest, AFailedSaveLeavesTheOldFileAndWaitsForTheNextOpening) {
  TFakeClock clock;
  make()->loadFromBytes(pythonWebFile(kTwoPages));
  // A non-empty folder where the file should be cannot be replaced.
  ASSERT_EQ(::mkdir(dbPath().c_str(), 0700), 0);
  WriteWholeFile(dbPath() + "/keep", "old");
  openCached("main.html");
  clock.Advance(1001);
  info_->saveToCashTick();
  // The failed attempt is counted as well, so this wait ends although no file was written.
  ASSERT_TRUE(WaitFor([&] { return info_->savesForTest() == 1; }));
  EXPECT_TRUE(log_.has("缓存下载|[脚本] webhtml 保存失败"));
  EXPECT_EQ(ReadWholeFile(dbPath() + "/keep"), "old");
  // A failed save clears the change mark too, so later ticks do not retry, even once the folder is
  // gone and 5000 ms have passed. The next opening sets the mark again.
  EXPECT_FALSE(info_->changedSinceSave());

  ::unlink((dbPath() + "/keep").c_str());
  ::rmdir(dbPath().c_str());
  clock.Advance(5000);
  info_->saveToCashTick();
  EXPECT_EQ(info_->savesForTest(), 1);  // nothing changed since
  openCached("main.html");
  clock.Advance(1001);
  info_->saveToCashTick();
  ASSERT_TRUE(WaitFor([&] { return info_->savesForTest() == 2; }));
  EXPECT_EQ(pythonReadWebFile(ReadWholeFile(dbPath()))["count"], 3);
}

}  // namespace
