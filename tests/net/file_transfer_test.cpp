// Plug-in table uploads and downloads by id against the loopback peer, which reads the
// upload header and pieces with its own readers and writes the download messages itself.
#include "net/file_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "net/client_fixture.h"
#include "net/net_hooks.h"
#include "net/server_data.h"
#include "runtime/clock.h"
#include "runtime/escaping.h"
#include "runtime/workspace.h"
#include "support/temp_dir.h"

using json = nlohmann::json;

namespace {

// Records callbacks, page calls and window hooks in one list, notes_, so a case can check both
// what was reported and in which order. User 7 and shop 3 are fixed, and the names of downloaded
// files come from targets_.
class TransferTest : public ClientFixture {
 protected:
  TTempWorkspace workspace_;

  void SetUp() override {
    // The base fixture replaces the hooks with empty ones, so it has to run before the hooks below
    // are installed.
    ClientFixture::SetUp();
    resetFileTransfersForTest();
    installFileTransferHooks();
    changeCurrentShop([](TShop& s) { s.id = 3; });
    TNetHooks& h = NetHooks();
    h.currentUserId = [] { return 7; };
    h.hasCurrentPage = [] { return true; };
    h.callPageFunction = [this](const std::string& name, const std::vector<std::string>& args) {
      notes_.add(TCallLog::call(name, args));
      return true;
    };
    h.addOneToast = [this](const std::string& t, int32_t c, int32_t s) {
      notes_.add("toast:" + t + "/" + std::to_string(c) + "/" + std::to_string(s));
    };
    h.ShowPostFileProcess = [this](const std::string& f, int32_t p, int32_t t) {
      notes_.add("show:" + f + "/" + std::to_string(p) + "/" + std::to_string(t));
    };
    h.ClosePostFileProcess = [this] { notes_.add("close"); };
    h.getPlusPathFileName = [this](int32_t id) {
      // Shares a lock with target(), so a name can be looked up from another thread while a case
      // adds one. An unknown id gives an empty name, which the download treats as having no
      // target.
      std::lock_guard<std::mutex> g(lock_);
      auto it = targets_.find(id);
      return it == targets_.end() ? std::string() : it->second;
    };
  }
  void TearDown() override {
    // The base destroys the client first. The transfers are reset after that, so that no job from
    // this case is left for the next one.
    ClientFixture::TearDown();
    resetFileTransfersForTest();
  }
  void connect() {
    startPeer();
    makeClient();
  }
  TAjaxPro recorder(const std::string& tag) {
    // The tag goes in front of the text, so several callbacks can share notes_ and still be told
    // apart, as in ok:... and error:....
    return [this, tag](const std::string& text) { notes_.add(tag + ":" + text); };
  }
  // The peer's next n lines starting with prefix (others are skipped), JSON after the prefix.
  std::vector<json> peerLines(const std::string& prefix, std::size_t n) {
    std::vector<json> out;
    std::string line;
    // Skipped lines are lost to later calls, so a case has to ask for lines in the order the peer
    // prints them, the header before the pieces. A failed read returns fewer than n, which is why
    // callers check the size.
    while (out.size() < n && peer_->ReadLine(line, 10000))
      if (line.rfind(prefix, 0) == 0) out.push_back(json::parse(line.substr(prefix.size())));
    return out;
  }
  void target(int32_t id, const std::string& name) {
    std::lock_guard<std::mutex> g(lock_);
    targets_[id] = name;
  }
  std::string cashFile(const std::string& rel) { return WorkspaceFolder() + "data/cash/file/" + rel; }

  TCallLog notes_;
  std::mutex lock_;
  std::map<int32_t, std::string> targets_;
};

TBytes fileOf(std::size_t size) {
  TBytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7);
  return b;
}

// ---- upload -------------------------------------------------------------------------------
TEST_F(TransferTest, AnUploadGoesOutInPiecesAfterTheServerAcceptsIt) {
  connect();
  // Has to reach the peer before the upload starts, because the pieces are sent only after the
  // header has been accepted.
  tellPeer("uploadanswer 200");
  // Two full pieces of 40960 bytes and one of a single byte.
  const TBytes file = fileOf(81921);
  postFileToServer(&file, "excel_plus_name=月报&excel_plus_style=1&excel_plus_classify=2&excel_plus_ico=i1", true,
                   recorder("ok"), recorder("error"), recorder("progress"));
  std::vector<json> header = peerLines("upload ", 1);
  ASSERT_EQ(header.size(), 1u);
  const std::string fileName = "plus/wqf/月报.wqf";
  EXPECT_EQ(header[0]["fileName"], fileName);
  EXPECT_EQ(header[0]["PicesCount"], 3);
  EXPECT_EQ(header[0]["totalSize"], 81921);
  EXPECT_EQ(header[0]["user_id"], 7);
  EXPECT_EQ(header[0]["shop_id"], 3);
  EXPECT_EQ(header[0]["is_plus"], 1);
  EXPECT_EQ(header[0]["plus_ico"], "i1");
  // The serial is made during the upload, so the test takes it from the header and uses it to
  // address the server messages below.
  const std::string sn = header[0]["SN"];
  std::vector<json> pieces = peerLines("piece ", 3);
  ASSERT_EQ(pieces.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[std::size_t(i)]["sn"], sn);
    EXPECT_EQ(pieces[std::size_t(i)]["index"], i);
    EXPECT_EQ(pieces[std::size_t(i)]["length"], i < 2 ? 40960 : 1);
  }
  // Sending the last piece isn't reported as a success. Up to here only the window and the start
  // of the pieces are noted, and the rest waits for the server's messages.
  EXPECT_EQ(notes_.take(), (std::vector<std::string>{"show:" + fileName + "/0/3",
                                                   "OnPostFileBeginPostPices(" + fileName + ",3)"}));
  EXPECT_TRUE(logged("报表右键", "postFileToServer 已发文件头 sn=" + sn + " size=81921 pices=3 file=" + fileName));

  // The field after the serial selects the message: 2 reports the saved file with its id and text,
  // 3 reports progress. The success doesn't close the job at once, since the progress message
  // after it still reaches its callback. The job count is checked only after both.
  tellPeer("push 12 " + sn + "|2|x|77|已保存|a|b|c");
  tellPeer("push 12 " + sn + "|3|x|3|3");
  ASSERT_TRUE(waitUntil([&] { return uploadJobCountForTest() == 0; }));
  EXPECT_EQ(notes_.take(), (std::vector<std::string>{"ok:" + fileName + "|77|已保存",
                                                   "OnPostFileSuccess(" + fileName + ",77,已保存)", "progress:3|3",
                                                   "OnPostFileProcess(" + fileName + ",3,3)"}));
  tellPeer("push 12 " + sn + "|2|x|78|again|a|b|c");
  // The log line shows that the late message has arrived. Only then does an empty notes_ prove
  // that a finished upload calls nothing again.
  ASSERT_TRUE(waitUntil([&] { return logged("上传文件", "postFileToServerCallBack res={\"code\":200,\"serverindex\":12,"
                                                        "\"data\":\"" + sn + "|2|x|78|again|a|b|c\"}"); }));
  EXPECT_TRUE(notes_.take().empty());
}

TEST_F(TransferTest, TheHeaderCarriesTheArguments) {
  TFakeClock clock;
  connect();
  // Settings stand before _F0_ and function text after it. The [listfunction] marks are cut out
  // and set haveListFunction, and direct_save=1 puts a mark in front of the text, with the plus_id
  // if there is one. Setting names match in either case. The classify value 300 is held at 255 and
  // the free value -4 at 0. With style 1 and classify 1, a free value of 0 is sent as 1, while 2
  // is kept.
  struct TCase {
    std::string info;
    json expected;  // header fields the upload must carry
  };
  const std::string x50(50, 'x');
  const TCase cases[] = {
      {"excel_plus_name=t1_F0_a[listfunction]b[listfunction]",
       {{"fileName", "plus/wqf/t1.wqf"}, {"functioninfo", "ab"}, {"haveListFunction", 1}, {"ico_size", 0}}},
      {"excel_plus_name=t2&direct_save=1_F0_f()", {{"functioninfo", "[direct_save]f()"}, {"haveListFunction", 0}}},
      {"excel_plus_name=t3&direct_save=1&plus_id=12_F0_" + x50, {{"functioninfo", "[direct_save:12]" + x50}}},
      {"excel_plus_name=t4&direct_save=0&plus_id=12_F0_f()", {{"functioninfo", "f()"}}},
      {encodeSpecialChars("excel_plus_name=表一&excel_plus_color=#fff&excel_plus_size=32"),
       {{"fileName", "plus/wqf/表一.wqf"}, {"plus_color", "#fff"}, {"ico_size", 32}, {"functioninfo", ""}}},
      {"excel_plus_name=t6&excel_plus_style=1&excel_plus_classify=1&excel_plus_free=0",
       {{"plus_style", 1}, {"plus_classify", 1}, {"plus_free", 1}}},
      {"excel_plus_name=t7&excel_plus_style=1&excel_plus_classify=1&excel_plus_free=2", {{"plus_free", 2}}},
      {"EXCEL_PLUS_NAME=t8&excel_plus_classify=300&excel_plus_free=-4&excel_plus_style=2",
       {{"fileName", "plus/wqf/t8.wqf"}, {"plus_classify", 255}, {"plus_free", 0}, {"plus_style", 2}}},
  };
  const TBytes file = fileOf(10);
  for (const TCase& c : cases) {
    postFileToServer(&file, c.info, true, nullptr, nullptr, nullptr);
    std::vector<json> header = peerLines("upload ", 1);
    ASSERT_EQ(header.size(), 1u) << c.info;
    for (auto& [key, value] : c.expected.items()) EXPECT_EQ(header[0][key], value) << c.info << " " << key;
    // An upload that follows the last accepted one too closely is refused, so the fake clock steps
    // over the spacing without a real wait.
    clock.Advance(kUploadSpacingMs);
  }
  EXPECT_TRUE(logged("报表右键", "postFileToServer direct_save plus_id=0 file=plus/wqf/t2.wqf prefix=[direct_save]f()"));
  // The log shows at most 40 characters of the function text: the mark [direct_save:12] takes 16,
  // which leaves 24 of the 50 x's.
  EXPECT_TRUE(logged("报表右键", "postFileToServer direct_save plus_id=12 file=plus/wqf/t3.wqf prefix=[direct_save:12]" +
                                     std::string(24, 'x')));
}

TEST_F(TransferTest, RefusedUploadsAndTheSpacing) {
  TFakeClock clock;
  connect();
  const TBytes empty, file = fileOf(5);
  // A refusal is reported in a fixed order: the error callback, a toast, then closing the progress
  // window.
  auto refused = [&](const std::string& text) {
    return std::vector<std::string>{"error:" + text, "toast:" + text + "/2/3", "close"};
  };
  postFileToServer(nullptr, "excel_plus_name=a", true, nullptr, recorder("error"), nullptr);
  EXPECT_EQ(notes_.take(), refused("没有文件内容"));
  postFileToServer(&empty, "excel_plus_name=a", true, nullptr, recorder("error"), nullptr);
  EXPECT_EQ(notes_.take(), refused("没有文件内容"));
  EXPECT_TRUE(logged("报表右键", "postFileToServer 失败 没有文件内容"));

  // Refusals did not start the spacing; an accepted upload does, finished or not.
  postFileToServer(&file, "excel_plus_name=a", true, nullptr, recorder("error"), nullptr);
  ASSERT_EQ(peerLines("upload ", 1).size(), 1u);
  notes_.take();
  // One millisecond short of the spacing is still refused, and the refusal doesn't start the wait
  // again: one more millisecond is enough for the next upload.
  clock.Advance(kUploadSpacingMs - 1);
  postFileToServer(&file, "excel_plus_name=b", true, nullptr, recorder("error"), nullptr);
  EXPECT_EQ(notes_.take(), refused("上传文件过于频繁，请等5秒后再试"));
  clock.Advance(1);
  postFileToServer(&file, "excel_plus_name=c", true, nullptr, recorder("error"), nullptr);
  std::vector<json> header = peerLines("upload ", 1);
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0]["fileName"], "plus/wqf/c.wqf");
  // The uploads a and c are still open; the refused b left no job behind.
  EXPECT_EQ(uploadJobCountForTest(), 2u);

  // Without a connection nothing is left behind.
  clock.Advance(kUploadSpacingMs);
  freeWinClient();
  client_->Destroy();
  notes_.take();
  postFileToServer(&file, "excel_plus_name=d", true, nullptr, recorder("error"), nullptr);
  // This upload passes the first checks and is shown as 0 of 1 before the send fails, so the show
  // note comes ahead of the three refusal notes.
  EXPECT_EQ(notes_.take(), (std::vector<std::string>{"show:plus/wqf/d.wqf/0/1", "error:" + std::string(TransferText::kUploadNotSent),
                                                   "toast:" + std::string(TransferText::kUploadNotSent) + "/2/3", "close"}));
  EXPECT_EQ(uploadJobCountForTest(), 2u);
}

TEST_F(TransferTest, ARefusedHeaderEndsTheUpload) {
  connect();
  tellPeer("uploadanswer 500");
  const TBytes file = fileOf(50000);
  postFileToServer(&file, "excel_plus_name=r", true, nullptr, recorder("error"), nullptr);
  // The checks that follow don't wait, so they count on the error callback having run and the job
  // being gone by the time the page is called.
  ASSERT_TRUE(waitUntil([&] { return notes_.has("OnPostFileError(500)"); }));
  EXPECT_TRUE(notes_.has("error:500"));
  EXPECT_EQ(uploadJobCountForTest(), 0u);
  EXPECT_FALSE(notes_.has("OnPostFileBeginPostPices(plus/wqf/r.wqf,2)"));
  // The echoed sync marks the end of what the peer has printed so far, so the loop can show that
  // no piece was sent without waiting for a fixed time.
  peer_->Send("sync");
  std::string line;
  while (peer_->ReadLine(line, 10000) && line != "sync") EXPECT_NE(line.rfind("piece ", 0), 0u) << line;
}

// ---- download by id -----------------------------------------------------------------------
TEST_F(TransferTest, PiecesInAnyOrderMakeTheFile) {
  connect();
  // Backslashes in the name become folders on disk, so the file is looked for under plus/wqf.
  target(57, "plus\\wqf\\报表.wqf");
  // The pieces come in the order 2, 0, 1 and differ in content, so a file joined in order of
  // arrival would start with cc instead of aa.
  tellPeer(R"(byid [{"type": 2, "count": 3}, {"type": 3, "index": 2, "hex": "cc"}, )"
           R"({"type": 3, "index": 0, "hex": "aa"}, {"type": 3, "index": 1, "hex": "bbbb"}])");
  downFileFromServerByID(57, 1, recorder("done"));
  ASSERT_TRUE(waitUntil([&] { return notes_.has("done:"); }));
  EXPECT_EQ(ReadWholeFile(cashFile("plus/wqf/报表.wqf")), "\xaa\xbb\xbb\xcc");
  EXPECT_EQ(downloadJobCountForTest(), 0u);
  std::vector<json> frames;
  for (const std::string& l : peerFramesSoFar())
    if (json f = json::parse(l.substr(6)); f["kind"] == 4) frames.push_back(f);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["text"], buildServerQueryParams() + "&id=57&isplus=1");

  // Duplicates, indexes outside the file and a 9-byte buffer are skipped; a begin of no pieces
  // is a whole (empty) file at once.
  target(58, "dup.wqf");
  target(59, "empty.wqf");
  // The second piece 0 carries bb, so the result aa cc shows that the first copy is kept. The
  // skipped messages neither end the download nor count towards its two pieces.
  tellPeer(R"(byid [{"type": 2, "count": 2}, {"type": 3, "index": 0, "hex": "aa"}, {"type": 3, "index": 0, "hex": "bb"}, )"
           R"({"type": 3, "index": 2, "hex": "dd"}, {"type": 3, "index": -1, "hex": "dd"}, {"raw": "000000000201000000"}, )"
           R"({"type": 3, "index": 1, "hex": "cc"}])");
  downFileFromServerByID(58, 1, recorder("dup"));
  ASSERT_TRUE(waitUntil([&] { return notes_.has("dup:"); }));
  EXPECT_EQ(ReadWholeFile(cashFile("dup.wqf")), "\xaa\xcc");
  EXPECT_TRUE(logged("下载文件", "downFileFromServerPieces 忽略重复分片 key=58_1 index=0"));
  EXPECT_TRUE(logged("下载文件", "downFileFromServerPieces 忽略越界分片 key=58_1 index=2"));
  tellPeer(R"(byid [{"type": 2, "count": 0}])");
  downFileFromServerByID(59, 1, recorder("empty"));
  ASSERT_TRUE(waitUntil([&] { return notes_.has("empty:"); }));
  EXPECT_TRUE(std::filesystem::exists(cashFile("empty.wqf")));
  EXPECT_EQ(std::filesystem::file_size(cashFile("empty.wqf")), 0u);
}

TEST_F(TransferTest, APendingDownloadIsAskedForOnceUntilItFallsSilent) {
  TFakeClock clock;
  connect();
  // No byid script is set in this case, so the peer leaves the request unanswered and the download
  // stays pending.
  downFileFromServerByID(60, 1, recorder("first"));
  downFileFromServerByID(60, 1, recorder("second"));
  EXPECT_EQ(notes_.take(), std::vector<std::string>{"second:正在下载中"});
  // The third request comes one millisecond before the limit and is turned away. It doesn't extend
  // the wait either, because one millisecond later the first download counts as silent.
  clock.Advance(kDownloadSilenceMs - 1);
  downFileFromServerByID(60, 1, recorder("third"));
  EXPECT_EQ(notes_.take(), std::vector<std::string>{"third:正在下载中"});
  clock.Advance(1);
  downFileFromServerByID(60, 1, recorder("fourth"));
  // The timeout goes to the callback of the old download. The fourth request takes over its key
  // and has no result yet.
  EXPECT_EQ(notes_.take(), std::vector<std::string>{"first:" + std::string(TransferText::kDownloadTimeout)});
  std::size_t requests = 0;
  ASSERT_TRUE(waitUntil([&] {
    // Each call returns only frames that weren't read before, so the count adds up over the
    // retries without counting a frame twice.
    for (const std::string& l : peerFramesSoFar())
      if (json::parse(l.substr(6))["kind"] == 4) ++requests;
    return requests == 2;
  }));
  EXPECT_EQ(downloadJobCountForTest(), 1u);
}

TEST_F(TransferTest, EveryFaultEndsTheDownloadWithAnErrorText) {
  connect();
  struct TCase {
    const char* what;
    std::string script;
    std::string error;
  };
  const std::string bad = TransferText::kDownloadBadMessage, server = TransferText::kDownloadServerError;
  // A server's own error text is passed on, and a fixed text takes its place if it is empty or
  // lies outside the message. The locator 2199023255556 is 512 * 2^32 + 4, so it points to offset
  // 512, past the end. The other faults share the text for a bad message. In raw messages, ID
  // stands for the four id bytes, which are filled in below.
  const TCase cases[] = {
      {"server error", R"([{"type": 1, "text": "文件不存在"}])", "文件不存在"},
      {"empty error text", R"([{"type": 1, "text": ""}])", server},
      {"error text outside", R"([{"type": 1, "loc": 2199023255556}])", server},
      {"piece before begin", R"([{"type": 3, "index": 0, "hex": "aa"}])", bad},
      {"short piece", R"([{"type": 2, "count": 1}, {"type": 3, "index": 0, "hex": "aabb", "len": 10}])", bad},
      {"negative length", R"([{"type": 2, "count": 1}, {"type": 3, "index": 0, "hex": "aabb", "len": -2}])", bad},
      {"piece too long", R"([{"type": 2, "count": 1}, {"type": 3, "index": 0, "size": 40961}])", bad},
      {"negative count", R"([{"type": 2, "count": -1}])", bad},
      {"count too large", R"([{"type": 2, "count": 13109}])", bad},
      {"huge count", R"([{"type": 2, "count": 2147483647}])", bad},
      {"12-byte begin", R"([{"raw": "00000000 02 ID 01 0100"}])", bad},
      {"short error", R"([{"raw": "00000000 01 ID 01 000000"}])", bad},
  };
  int32_t id = 100;
  for (const TCase& c : cases) {
    // A new id for each case gives it its own key and file name, so nothing left by one case can
    // affect the next.
    ++id;
    target(id, "f" + std::to_string(id) + ".wqf");
    std::string script = c.script, idHex;
    // Writes the id as four little-endian bytes in hex, so 111 becomes 6f000000. With it, the raw
    // begin message has 4 + 1 + 4 + 1 + 2 = 12 bytes.
    for (int k = 0; k < 4; ++k) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", (id >> (8 * k)) & 0xFF);
      idHex += h;
    }
    if (std::size_t at = script.find(" ID "); at != std::string::npos) script.replace(at, 4, idHex);
    tellPeer("byid " + script);
    downFileFromServerByID(id, 1, recorder(c.what));
    ASSERT_TRUE(waitUntil([&] { return notes_.has(std::string(c.what) + ":" + c.error); })) << c.what;
    // A failed download must not leave a file behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(cashFile("f" + std::to_string(id) + ".wqf"))) << c.what;
    EXPECT_EQ(downloadJobCountForTest(), 0u) << c.what;
  }
}

TEST_F(TransferTest, UnsentUnnamedAndUnwritableDownloadsFreeTheirKey) {
  // No connection.
  downFileFromServerByID(70, 1, recorder("a"));
  // If the failed first request had kept its key, this one would be told that a download is
  // already running.
  downFileFromServerByID(70, 1, recorder("b"));
  EXPECT_EQ(notes_.take(), (std::vector<std::string>{"a:" + std::string(TransferText::kDownloadNotSent),
                                                   "b:" + std::string(TransferText::kDownloadNotSent)}));
  connect();
  struct TCase {
    int32_t id;
    uint8_t isplus;
    const char* target;
    std::string error;
  };
  // A folder that isn't empty stands where the file should go, so the write has to fail, and the
  // file inside must still be there afterwards.
  ForceDirectories(cashFile("locked.wqf"));
  WriteWholeFile(cashFile("locked.wqf/inside"), "keep");
  const TCase cases[] = {
      {71, 1, "", TransferText::kDownloadNoTarget},            // the cache holds no such plug-in
      {72, 0, "x.wqf", TransferText::kDownloadNoTarget},       // only plug-in files have names
      {73, 1, "..\\..\\sfi.db", TransferText::kDownloadNoTarget},
      {74, 1, "locked.wqf", TransferText::kDownloadWriteFailed},
  };
  // The peer offers a complete one-piece file in each case, so only the target name or the write
  // can cause the error.
  for (const TCase& c : cases) {
    target(c.id, c.target);
    tellPeer(R"(byid [{"type": 2, "count": 1}, {"type": 3, "index": 0, "hex": "aa"}])");
    downFileFromServerByID(c.id, c.isplus, recorder(std::to_string(c.id)));
    ASSERT_TRUE(waitUntil([&] { return notes_.has(std::to_string(c.id) + ":" + c.error); })) << c.id;
    EXPECT_EQ(downloadJobCountForTest(), 0u);
  }
  EXPECT_EQ(ReadWholeFile(cashFile("locked.wqf/inside")), "keep");
  // From data/cash/file, two steps up lead to data, so this is where the file would land if the
  // name with the two parent steps were followed.
  EXPECT_FALSE(std::filesystem::exists(WorkspaceFolder() + "data/sfi.db"));
}

}  // namespace
