// The resource file cache: request decisions and their lines, kind-3 replies from the peer
// through the named-call layer, ".part" writes, the "sfi.db" index and names that try to
// leave the folder.
#include "net/resource_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/client_fixture.h"
#include "net/file_transfer.h"
#include "net/net_hooks.h"
#include "runtime/clock.h"
#include "runtime/file_info.h"
#include "runtime/workspace.h"
#include "support/temp_dir.h"

using json = nlohmann::json;

namespace {

class ResourceCacheTest : public ClientFixture {
 protected:
  TTempWorkspace workspace_;  // first: the data folder of every case is its own
  void SetUp() override {
    ClientFixture::SetUp();
    // The cache is shared by the whole process, so entries and the request counter would otherwise
    // carry over from the test before.
    resetResourceCacheForTest();
    files_ = WorkspaceFolder() + "data/file/";
    ForceDirectories(files_);
  }
  void TearDown() override {
    waitServerFileInfoSaved();
    resetResourceCacheForTest();
    ClientFixture::TearDown();
  }
  // Request and skip lines in order, taken since the last call.
  std::vector<std::string> decisions() {
    std::vector<std::string> out;
    std::vector<TLogLine> lines = logLines("缓存下载");
    // logLines gives the whole channel from its start, so reading resumes at seen_, which counts
    // lines of every sort and not just the two kept here.
    for (std::size_t i = seen_; i < lines.size(); ++i)
      if (lines[i].text.rfind("[资源] 请求下载", 0) == 0 || lines[i].text.rfind("[资源] 跳过", 0) == 0)
        out.push_back(lines[i].text);
    seen_ = lines.size();
    return out;
  }
  void put(const std::string& name, const std::string& bytes) {
    std::string path = files_ + name;
    // files_ ends in a slash, so rfind finds one even for a bare file name, and sub-folders in the
    // name are made as well.
    ForceDirectories(path.substr(0, path.rfind('/')));
    WriteWholeFile(path, bytes);
  }
  // The index is built by the Python helper and not by the code under test, so a mistake shared by
  // the C++ reader and writer would still show.
  std::string sfiFile(const json& entries) { return RunPeer("cache_files.py", {"write-sfi"}, entries.dump()); }

  std::string files_;
  std::size_t seen_ = 0;
  // The client's threads redraw after a download until the client is gone in TearDown, past the
  // end of the test's body: a counter on the body's stack would be written after its frame is
  // reused.
  std::atomic<int> redraws_{0};
};

TEST_F(ResourceCacheTest, DecisionsFollowTheTable) {
  put("old.css", "x");
  put("a.png", "a");
  put("e.png", "e");
  const std::string stamp = getFileDateText(files_ + "old.css");
  // Three different states: a.png has a version and a file, gone.png a version but no file, e.png
  // a file but an empty version.
  loadServerFileInfoFromBytes(sfiFile({{{"name", "a.png"}, {"version", "3"}},
                                       {{"name", "gone.png"}, {"version", "3"}},
                                       {{"name", "e.png"}, {"version", ""}}}));
  checkNeedDownFile("img/new.png");
  // Both slash directions lead to one entry, so this call meets the mark left by the one before
  // and is skipped.
  checkNeedDownFile("img\\new.png");
  // A full path inside the data folder is reduced to old.css. The index doesn't list it, so the
  // file's date stands in as the local version.
  checkNeedDownFile(WorkspaceFolder() + "data/file/old.css");
  checkNeedDownFile("a.png");
  checkNeedDownFile("gone.png");
  checkNeedDownFile("e.png");
  // The recheck drops the server versions and keeps the local ones: a.png, skipped a moment ago
  // with 3 against 3, now compares 3 with nothing and is requested.
  markResourcesForRecheck();
  checkNeedDownFile("a.png");
  // The ref counter moves on with skipped calls too. The seven calls take 0 to 6, and the skips at
  // 1 and 3 leave the gaps seen between the requests.
  EXPECT_EQ(decisions(), (std::vector<std::string>{
                             "[资源] 请求下载 ref=0 file=img\\new.png reason=first_no_file local= server=",
                             "[资源] 跳过 file=img\\new.png reason=downloading local= server=",
                             "[资源] 请求下载 ref=2 file=old.css reason=no_sfi local=" + stamp + " server=",
                             "[资源] 跳过 file=a.png reason=version_ok local=3 server=3",
                             "[资源] 请求下载 ref=4 file=gone.png reason=file_missing local=3 server=",
                             "[资源] 请求下载 ref=5 file=e.png reason=version_empty local= server=",
                             "[资源] 请求下载 ref=6 file=a.png reason=version_mismatch local=3 server=",
                         }));
  EXPECT_TRUE(logged("缓存下载", "[资源] reloadhtml 后资源版本待重比"));
  EXPECT_TRUE(std::filesystem::is_directory(files_ + "img"));  // the folder is made before the request
}

TEST_F(ResourceCacheTest, SkipLinesAtMostOnceAMinuteAndTheCounterWraps) {
  TFakeClock clock;
  put("a.png", "a");
  loadServerFileInfoFromBytes(sfiFile({{{"name", "a.png"}, {"version", "3"}}}));
  // Three skips in the same instant write one line; the later two are held back.
  for (int i = 0; i < 3; ++i) checkNeedDownFile("a.png");
  clock.Advance(59999);
  checkNeedDownFile("a.png");
  EXPECT_EQ(decisions().size(), 1u);
  // This completes 60,000 ms since the line was written. The call at 59,999 was still silent, and
  // this one writes again.
  clock.Advance(1);
  checkNeedDownFile("a.png");
  EXPECT_EQ(decisions().size(), 1u);

  // The counter starts on its last value: w1.png takes 2147483646 and w2.png starts over at 0, so
  // a ref never turns negative.
  resetResourceCacheForTest(kResourceRefWrap);
  checkNeedDownFile("w1.png");
  checkNeedDownFile("w2.png");
  std::vector<std::string> lines = decisions();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("[资源] 请求下载 ref=2147483646 file=w1.png", 0), 0u);
  EXPECT_EQ(lines[1].rfind("[资源] 请求下载 ref=0 file=w2.png", 0), 0u);
}

TEST_F(ResourceCacheTest, AnUnansweredRequestIsMadeAgainOncePerPeriod) {
  TFakeClock clock;
  // Not sent (no connection): the mark holds 5 s.
  checkNeedDownFile("n.png");
  // These repeats send nothing, yet each uses up a ref, which matters for the number expected
  // below.
  for (int i = 0; i < 10; ++i) checkNeedDownFile("n.png");
  // State 2 means a request is under way, 1 that the file is stored and 0 neither.
  EXPECT_EQ(getResourceFileState("n.png"), 2);
  clock.Advance(4999);
  checkNeedDownFile("n.png");
  clock.Advance(1);
  // The mark runs out by the clock alone, at exactly 5,000 ms; no other call has to clear it.
  EXPECT_EQ(getResourceFileState("n.png"), 0);
  checkNeedDownFile("n.png");
  std::vector<std::string> lines = decisions();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("[资源] 请求下载 ref=0", 0), 0u);
  EXPECT_EQ(lines[1], "[资源] 跳过 file=n.png reason=downloading local= server=");
  // Refs 1 to 10 went to the loop and 11 to the call at 4,999 ms, so the new request gets 12. The
  // reason is file_missing and no longer first_no_file, because the first request left an entry
  // behind.
  EXPECT_EQ(lines[2], "[资源] 请求下载 ref=12 file=n.png reason=file_missing local= server=");

  // Sent but never answered: 60 s.
  startPeer();
  makeClient();
  checkNeedDownFile("m.png");
  // Once a request has really been sent, the 5 s limit no longer applies: ten calls at 59,999 ms
  // are still skipped.
  clock.Advance(59999);
  for (int i = 0; i < 10; ++i) checkNeedDownFile("m.png");
  clock.Advance(1);
  checkNeedDownFile("m.png");
  lines = decisions();
  ASSERT_EQ(lines.size(), 3u);
  // m.png first took ref 13 and the ten skips 14 to 23, hence 24.
  EXPECT_EQ(lines[2].rfind("[资源] 请求下载 ref=24 file=m.png reason=file_missing", 0), 0u);
}

TEST_F(ResourceCacheTest, FileRepliesAreStoredAlignedAndIndexed) {
  startPeer();
  makeClient();
  installFileTransferHooks();
  NetHooks().hasCurrentPage = [] { return true; };
  NetHooks().redrawCurrentPage = [this] { ++redraws_; };

  tellPeer(R"(downfile {"mode": "bytes", "hex": "89504e470d0a1a0a", "version": "7"})");
  checkNeedDownFile("images/a.png");
  // The reply is handled on a client thread, so the test waits for the stored state before it
  // looks at the disk.
  ASSERT_TRUE(waitUntil([&] { return getResourceFileState("images/a.png") == 1; }));
  std::vector<json> frames;
  // The peer reports every frame it got; kind 3 picks out the file requests, and there must be
  // just one.
  for (const std::string& line : peerFramesSoFar())
    if (json f = json::parse(line.substr(6)); f["kind"] == 3) frames.push_back(f);
  ASSERT_EQ(frames.size(), 1u);
  json frame = frames[0];
  EXPECT_EQ(frame["text"], R"({"f":"downFile","d":"0|images\\a.png|"})");
  EXPECT_EQ(ReadWholeFile(files_ + "images/a.png"), std::string("\x89PNG\r\n\x1a\n", 8));
  // The bytes go to the .part name first and take the real name only when complete, so no .part
  // remains after a success.
  EXPECT_FALSE(std::filesystem::exists(files_ + "images/a.png.part"));
  EXPECT_TRUE(logged("缓存下载", "[资源] 落盘 ok file=images\\a.png bytes=8"));
  EXPECT_TRUE(logged("缓存下载", "[资源] 版本对齐 file=images\\a.png ver=7"));
  EXPECT_TRUE(waitUntil([&] { return redraws_.load() == 1; }));  // after the version is recorded
  // The index is saved in the background, and reading sfi.db any earlier could find it absent or
  // old.
  waitServerFileInfoSaved();
  json index = json::parse(RunPeer("cache_files.py", {"read-sfi"}, ReadWholeFile(WorkspaceFolder() + "data/sfi.db")));
  EXPECT_EQ(index["entries"], json::parse(R"([{"name": "images\\a.png", "version": "7"}])"));

  // An empty buffer counts as stored; another code changes nothing.
  tellPeer(R"(downfile {"mode": "empty", "version": "8"})");
  tellPeer(R"(downfile {"mode": "code", "code": 500, "version": "9"})");
  tellPeer(R"(downfile {"mode": "bytes", "hex": "00", "version": "1"})");
  // The scripted replies are used up in order: b.png gets the empty buffer, c.png code 500 and
  // d.png the single byte.
  checkNeedDownFile("b.png");
  checkNeedDownFile("c.png");
  checkNeedDownFile("d.png");
  // Replies come in order on one connection, so once the last file is stored the two before it
  // have been dealt with.
  ASSERT_TRUE(waitUntil([&] { return getResourceFileState("d.png") == 1; }));
  TDownWebFileMessage b, c;
  ASSERT_TRUE(copyResourceEntry("b.png", b));
  EXPECT_EQ(b.localVersion, "8");
  // The request mark is cleared and version 8 recorded although no file was written.
  EXPECT_FALSE(b.downDoned);
  EXPECT_FALSE(std::filesystem::exists(files_ + "b.png"));
  ASSERT_TRUE(copyResourceEntry("c.png", c));
  // After code 500 the mark stays set and no version is recorded, so c.png can't be asked for
  // again until the mark runs out.
  EXPECT_TRUE(c.downDoned);
  EXPECT_EQ(c.localVersion, "");
  EXPECT_FALSE(std::filesystem::exists(files_ + "c.png"));
}

TEST_F(ResourceCacheTest, ATargetThatCannotBeReplaced) {
  TFakeClock clock;
  const TBytes bytes{1, 2, 3};
  // A folder that isn't empty stands where each file should go, so the final rename can't succeed.
  for (const char* name : {"pic.PNG", "doc.css"}) {
    ForceDirectories(files_ + name);
    WriteWholeFile(files_ + name + "/inside", "keep");
  }
  // The waits between attempts pass on the fake clock, which makes the total exact and the test
  // quick.
  const uint64_t start = clock.Now();
  // For the picture the call still reports success, because the complete bytes are kept in the
  // .part file to be swapped in later.
  EXPECT_TRUE(saveDownFileToDisk("pic.PNG", bytes));
  EXPECT_EQ(clock.Now() - start, 140u);  // seven waits of 20 ms between eight attempts
  EXPECT_EQ(ReadWholeFile(files_ + "pic.PNG.part"), "\x01\x02\x03");
  EXPECT_TRUE(logged("缓存下载", "[资源] 落盘失败 file=pic.PNG err=Is a directory"));
  EXPECT_TRUE(logged("缓存下载", "[资源] 落盘待换入 file=pic.PNG part=" + files_ + "pic.PNG.part"));

  // The style sheet gets no such treatment: the call fails and its .part is removed.
  EXPECT_FALSE(saveDownFileToDisk("doc.css", bytes));
  EXPECT_FALSE(std::filesystem::exists(files_ + "doc.css.part"));
  EXPECT_EQ(ReadWholeFile(files_ + "doc.css/inside"), "keep");
}

TEST_F(ResourceCacheTest, TheIndexFileByteForByte) {
  loadServerFileInfoFromBytes(sfiFile({{{"name", "a\\b.png"}, {"version", "3"}}, {{"name", "c.css"}, {"version", ""}}}));
  const std::string bytes = serverFileInfoBytes();
  // After four fixed bytes comes the count, 2, low byte first. Each entry then has 16 bytes: name
  // length, name offset, version length and version offset. a\b.png is 7 bytes at 0 with its
  // version at 7; c.css is 5 bytes at 8, and its empty version has length and offset 0. The text
  // follows without separators.
  EXPECT_EQ(ToHex(TBytes(bytes.begin(), bytes.end())),
            "26 01 13 03 02 00 00 00 "
            "07 00 00 00 00 00 00 00 01 00 00 00 07 00 00 00 "
            "05 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 "
            "61 5C 62 2E 70 6E 67 33 63 2E 63 73 73");
  EXPECT_TRUE(logged("文件资源缓存", "写入a\\b.png后，msdata的长度变化7  ms的长度变化8"));
  // 7 + 1 + 5 bytes of text make 13, and two entries of 16 make 32. With the 8 leading bytes the
  // file comes to 53.
  EXPECT_TRUE(logged("文件资源缓存", "写入后，msdata的长度变化13  ms的长度变化32"));
  EXPECT_TRUE(logged("文件资源缓存", "最后文件总长度53"));
}

TEST_F(ResourceCacheTest, LoadingTheIndex) {
  put("x/y.png", "1");
  put("here.png", "5");
  WriteWholeFile(WorkspaceFolder() + "data/sfi.db",
                 sfiFile({{{"name", "x/y.png"}, {"version", "1"}},
                          {{"name", "x\\y.png"}, {"version", "2"}},
                          {{"name", "gone.png"}, {"version", "4"}},
                          {{"name", "here.png"}, {"version", "5"}}}));
  loadServerFileInfo();
  std::vector<TDownWebFileMessage> table = copyResourceTable();
  // x/y.png and x\y.png are the same entry, so four listed names give three; the first one's
  // version is kept as the server version. The count in the log is still 4.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].filename, "x\\y.png");
  EXPECT_EQ(table[0].serverVersion, "1");
  EXPECT_EQ(table[1].filename, "gone.png");
  EXPECT_EQ(table[1].serverVersion, "");  // listed but missing on disk
  EXPECT_EQ(table[2].serverVersion, "5");
  EXPECT_TRUE(logged("缓存下载", "[资源] 启动sfi file=gone.png ver=4 aligned=False"));
  EXPECT_TRUE(logged("缓存下载", "[资源] 启动sfi 完成 count=4"));
  // 40 is the position after the second entry: 8 + 2 * 16.
  EXPECT_TRUE(logged("文件资源缓存", "40  读到version  2"));

  const std::string good = sfiFile({{{"name", "a.png"}, {"version", "1"}}});
  // The count sits in bytes 4 to 7. The good file has 30 bytes, while a count of 2 already needs
  // 40 before any text; the two huge counts would also overflow a 32-bit size once multiplied by
  // 16.
  auto withCount = [&](uint32_t count) {
    std::string b = good;
    SetUInt32LE(reinterpret_cast<uint8_t*>(b.data()) + 4, count);
    return b;
  };
  for (const std::string& damaged : {withCount(0xFFFFFFFF), withCount(2), withCount(0x7FFFFFFF), good.substr(0, 7),
                                     "\x27\x01\x13\x03" + good.substr(4)}) {
    // Without the reset the table loaded above would still be there, and an empty result would
    // prove nothing.
    resetResourceCacheForTest();
    loadServerFileInfoFromBytes(damaged);
    EXPECT_TRUE(copyResourceTable().empty());
  }
}

TEST_F(ResourceCacheTest, SavesFromSeveralThreadsLeaveOneWholeFile) {
  json entries = json::array();
  for (int i = 0; i < 40; ++i) entries.push_back({{"name", "f" + std::to_string(i) + ".png"}, {"version", "0"}});
  loadServerFileInfoFromBytes(sfiFile(entries));
  std::vector<std::thread> threads;
  // Eight threads with five names each cover the 40 entries without overlap, so each entry has
  // exactly one right final version however the threads interleave.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i)
        alignResourceVersion("f" + std::to_string(t * 5 + i) + ".png", "v" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  waitServerFileInfoSaved();
  const std::string file = ReadWholeFile(WorkspaceFolder() + "data/sfi.db");
  // The file must equal the table in memory: an earlier save that finished late would leave older
  // versions on disk.
  EXPECT_EQ(file, serverFileInfoBytes());
  json index = json::parse(RunPeer("cache_files.py", {"read-sfi"}, file));
  EXPECT_TRUE(index["in_order"]);
  // Entry 39 belongs to thread 7, step 4, as 7 * 5 + 4 = 39.
  EXPECT_EQ(index["entries"][39], json::parse(R"({"name": "f39.png", "version": "v7-4"})"));
}

TEST_F(ResourceCacheTest, NamesThatLeaveTheFolderAreRefused) {
  const std::string root = WorkspaceFolder();
  // The last name is given its length of 10, since a plain literal would end at the zero byte and
  // become just "a".
  const std::string names[] = {"../evil.png", "a/../../evil.png", "..\\evil.png", "C:\\evil.png", "c:/evil.png",
                               std::string("a\0evil.png", 10)};
  for (const std::string& name : names) {
    checkNeedDownFile(name);
    EXPECT_EQ(getResourceFileState(name), 0);
    EXPECT_FALSE(saveDownFileToDisk(name, TBytes{1})) << name;
  }
  // A refused name is turned away before the request decision, so it leaves neither a request nor
  // a skip line, and no entry in the table.
  EXPECT_TRUE(decisions().empty());
  EXPECT_TRUE(logged("缓存下载", "[资源] 拒绝路径 file=..\\evil.png"));
  // A rooted name stays inside, as a plain join put it.
  EXPECT_TRUE(saveDownFileToDisk("/abs/ok.png", TBytes{1}));
  EXPECT_TRUE(std::filesystem::exists(files_ + "abs/ok.png"));
  // root ends in a slash, so parent_path gives the workspace folder itself. The names that climb
  // one level out of data/file would land in data, which this walk covers.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root).parent_path()))
    EXPECT_EQ(entry.path().string().find("evil"), std::string::npos) << entry.path();
}

}  // namespace
