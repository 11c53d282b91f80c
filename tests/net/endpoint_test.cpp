/*
 * Checks how the business endpoint is found: a list server's text is downloaded, its release
 * section is parsed into host and port, and the result is kept in a signed workspace file that
 * later calls reuse. The fixture freezes the date, records status and log lines, and points the
 * list at a closed port, so that an unplanned download fails quickly. Results come back through
 * the globals g_Buiness_URL and g_Buiness_port, which are cleared between calls so that an old
 * value can't pass for a new one. The parsers and the built-in list are tested directly, without
 * the fixture.
 */
#include "net/endpoint.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "net/net_test_util.h"
#include "net/wire.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/log.h"
#include "runtime/workspace.h"
#include "support/temp_dir.h"

namespace {

// A port on 127.0.0.1 that nobody listens on (bound, then closed).
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, which lets the kernel pick a free one; getsockname then reads back
  // which it was.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class EndpointTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(EnsureWorkspaceFolders().empty());
    g_Buiness_URL.clear();
    g_Buiness_port = 0;
    Freeze(2026, 3, 10);
    SetStartupStatusHook([this](const std::string& s) { statuses.push_back(s); });
    // Lines are stored as channel|text, so one string in an expectation checks both parts.
    SetLogSinkForTest([this](std::string_view text, std::string_view channel, uint8_t) {
      logs.push_back(std::string(channel) + "|" + std::string(text));
    });
    SetUrlListForTest({"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/list"});
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are removed while it still exists.
    SetLogSinkForTest({});
    SetNowForTest({});
    SetStartupStatusHook({});
    SetUrlListForTest({});
    g_Buiness_URL.clear();
    g_Buiness_port = 0;
  }
  // Pins the clock to 09:08:07.006 on the given day, which is why a creation time in the file ends
  // in 090807006.
  void Freeze(int y, int m, int d) {
    SetNowForTest([=] { return EncodeDateTime(y, m, d, 9, 8, 7, 6); });
  }
  bool Logged(const std::string& line) const {
    for (const auto& l : logs)
      if (l == line) return true;
    return false;
  }
  bool LoggedPrefix(const std::string& prefix) const {
    for (const auto& l : logs)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::string FilePath() const { return WorkspaceFolder() + "wqf.db"; }
  // Writes a fresh file through a download from a one-entry list server.
  void MakeFileByDownload(const std::string& entry) {
    TPeerProcess server("list_server.py", {nlohmann::json{{"/l", {{"status", 200}, {"body", "[release]{" + entry + "}"}}}}.dump()});
    std::string line;
    ASSERT_TRUE(server.ReadLine(line));
    // The server's first line holds its port after a five-character prefix, which substr(5) cuts
    // off.
    SetUrlListForTest({"http://127.0.0.1:" + line.substr(5) + "/l"});
    ASSERT_TRUE(getBuinessUrl());
    server.Finish();
    // The list points at a closed port again, so a later success in the same case can only come
    // from the file just written.
    SetUrlListForTest({"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/list"});
    g_Buiness_URL.clear();
    g_Buiness_port = 0;
    logs.clear();
    statuses.clear();
  }

  TTempWorkspace workspace;
  std::vector<std::string> statuses, logs;
};

// Reads the endpoint file at fixed offsets. Numbers are little-endian, and a text is found through
// a 64-bit locator with the offset in the high half and the length in the low half.
struct FileView {
  TBytes bytes;
  uint64_t at64(size_t o) const { return GetUInt64LE(bytes.data() + o); }
  int32_t at32(size_t o) const { return int32_t(GetUInt32LE(bytes.data() + o)); }
  // Locator offsets count from the end of the 104-byte head, so 104 is passed as the base.
  std::string text(size_t locatorAt) const {
    TMemoryStream s(bytes);
    return ReadCompactText(&s, int64_t(at64(locatorAt)), 104);
  }
};

FileView ReadView(const std::string& path) {
  FileView f{AsBytes(ReadWholeFile(path))};
  // A short file is reported and then padded to the head size, so that the fixed-offset reads in
  // the caller stay inside the buffer.
  if (f.bytes.size() < 104) {
    ADD_FAILURE() << "short file " << path;
    f.bytes.resize(104);
  }
  return f;
}

// Goes at the very end of the signed text; the digest matches only if the code under test ends its
// text in the same way.
const char* const kSalt = "grainledgerqh@5821";

}  // namespace

TEST_F(EndpointTest, WritesASignedFileAfterADownload) {
  MakeFileByDownload(" [::1]:7000 ");
  FileView f = ReadView(FilePath());
  // 104 bytes of head, 17 of creation time, 8 of last-use date and 3 of the host ::1 give 132. The
  // spaces and brackets of the entry are not stored.
  ASSERT_EQ(f.bytes.size(), 104u + 17 + 8 + 3);
  EXPECT_EQ(f.at64(0), 0x0135250Fu);
  EXPECT_EQ(f.at32(72), 1);
  EXPECT_EQ(f.at32(76), 7000);
  // String area order: creation time, last-use date, host; offsets count from the area.
  EXPECT_EQ(f.at64(88), uint64_t(0) << 32 | 17);
  // The date starts at 17, right after the creation time, and the host at 17 + 8 = 25.
  EXPECT_EQ(f.at64(96), uint64_t(17) << 32 | 8);
  EXPECT_EQ(f.at64(80), uint64_t(25) << 32 | 3);
  EXPECT_EQ(f.text(88), "20260310090807006");
  EXPECT_EQ(f.text(96), "20260310");
  EXPECT_EQ(f.text(80), "::1");

  // Version, port and the three locators as decimal numbers are joined with &, then the texts
  // follow with no separator after the last locator. Here it starts
  // 1&7000&107374182403&17&73014444040, where 107374182403 is 25 * 2^32 + 3 and 73014444040 is 17
  // * 2^32 + 8.
  std::string signedText = "1&7000&" + std::to_string(int64_t(f.at64(80))) + "&" + std::to_string(int64_t(f.at64(88))) +
                           "&" + std::to_string(int64_t(f.at64(96))) + "20260310090807006&20260310&::1" + kSalt;
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(signedText.data(), signedText.size(), digest, &len, EVP_sha256(), nullptr);
  TBytes expected;
  // The digest is stored as four 8-byte groups, each with its bytes reversed, so the first stored
  // byte is digest[7]. The field is 64 bytes long and the second half stays zero.
  for (int g = 0; g < 4; ++g)
    for (int k = 7; k >= 0; --k) expected.push_back(digest[g * 8 + k]);
  expected.resize(64, 0);
  EXPECT_EQ(ToHex(TBytes(f.bytes.begin() + 8, f.bytes.begin() + 72)), ToHex(expected));
}

TEST_F(EndpointTest, ReuseWithinSevenDaysRewritesOnlyTheLastUseDate) {
  Freeze(2026, 3, 3);
  MakeFileByDownload("127.0.0.1:6100");
  std::string created = ReadView(FilePath()).text(88);

  struct Case {
    int y, m, d;
    bool reused;
  } cases[] = {{2026, 3, 10, true}, {2026, 3, 18, false}, {2026, 2, 20, true}};
  // The cases depend on their order, because they share one file. It is last used on March 3, so
  // March 10 is 7 days later and still reuses it, moving the date to March 10. March 18 is then 8
  // days later and is refused. February 20 lies 18 days before the stored date, and a negative
  // distance counts as fresh.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    logs.clear();
    g_Buiness_URL.clear();
    g_Buiness_port = 0;
    Freeze(c.y, c.m, c.d);
    EXPECT_EQ(getBuinessUrl(), c.reused);
    EXPECT_EQ(Logged("域名列表|域名列表文件正常使用，并更新最后使用时间"), c.reused);
    EXPECT_EQ(LoggedPrefix("登录调试|GetUrlText  AUrl="), !c.reused);
    if (c.reused) {
      EXPECT_EQ(g_Buiness_URL, "127.0.0.1");
      EXPECT_EQ(g_Buiness_port, 6100);
      FileView f = ReadView(FilePath());
      EXPECT_EQ(f.text(88), created);
      EXPECT_EQ(f.text(96), (std::to_string(c.y) + (c.m < 10 ? "0" : "") + std::to_string(c.m) + (c.d < 10 ? "0" : "") +
                             std::to_string(c.d)));
      EXPECT_EQ(f.text(80), "127.0.0.1");
      EXPECT_EQ(f.at32(76), 6100);
    } else {
      EXPECT_TRUE(Logged("域名列表|域名列表文件距离上次使用已经超过7天，需要重新获取"));
      // The expired file stays until a download succeeds.
      EXPECT_EQ(ReadView(FilePath()).text(96), "20260310");
      Freeze(2026, 3, 10);
    }
  }
}

TEST_F(EndpointTest, InvalidFilesAreLoggedAndDownloadedAgain) {
  MakeFileByDownload("host.example:443");
  const TBytes good = AsBytes(ReadWholeFile(FilePath()));
  // Applies one change to a copy of a valid file, so the change alone explains the refusal.
  auto changed = [&](auto change) { TBytes b = good; change(b); return b; };
  // The expected lines also fix the order of the checks: length, type, endpoint, signature. A
  // zeroed port breaks the signature too, yet it is reported as a missing endpoint, while the
  // plausible port 444 is caught only by the signature. The lengths tried lie just outside the
  // accepted range, at 103 and 65537 bytes.
  struct Case {
    const char* line;
    TBytes file;
  } cases[] = {
      {"域名列表|域名列表文件长度不合法，需要重新获取", TBytes(good.begin(), good.begin() + 103)},
      {"域名列表|域名列表文件长度不合法，需要重新获取", changed([](TBytes& b) { b.resize(64 * 1024 + 1, 0); })},
      {"域名列表|域名列表文件类型不对，需要重新获取", changed([](TBytes& b) { b[0] ^= 1; })},
      {"域名列表|域名列表文件里没域名或端口，需要重新获取", changed([](TBytes& b) { SetUInt32LE(b.data() + 76, 0); })},
      {"域名列表|域名列表文件里没域名或端口，需要重新获取", changed([](TBytes& b) { SetUInt64LE(b.data() + 80, 0); })},
      {"域名列表|域名列表文件数据签名不对，需要重新获取", changed([](TBytes& b) { b[b.size() - 1] ^= 0x01; })},
      {"域名列表|域名列表文件数据签名不对，需要重新获取", changed([](TBytes& b) { b[20] ^= 0x80; })},
      {"域名列表|域名列表文件数据签名不对，需要重新获取", changed([](TBytes& b) { SetUInt32LE(b.data() + 76, 444); })},
      // An unreadable last-use date counts as 0 days; the signature still catches it.
      {"域名列表|域名列表文件数据签名不对，需要重新获取", changed([](TBytes& b) { b[104 + 17] = 'x'; })},
      // A locator whose offset wraps past 2^32 with the base reads as empty, never as another text.
      {"域名列表|域名列表文件里没域名或端口，需要重新获取",
       changed([](TBytes& b) { SetUInt64LE(b.data() + 80, uint64_t(0xFFFFFFB0u) << 32 | 3); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteWholeFile(FilePath(), std::string(c.file.begin(), c.file.end()));
    logs.clear();
    statuses.clear();
    // The file is refused and the list points at a closed port, so the fallback download fails as
    // well and the globals stay empty.
    EXPECT_FALSE(getBuinessUrl());
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(Logged("域名列表|需要重新获取域名列表"));
    EXPECT_TRUE(LoggedPrefix("登录调试|GetUrlText  AUrl="));
    EXPECT_TRUE(g_Buiness_URL.empty());
    EXPECT_EQ(g_Buiness_port, 0);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "即将联网获取业务域名列表");
    EXPECT_EQ(statuses.back(), "获取域名列表失败,请检查网络是否畅通");
    EXPECT_EQ(AsBytes(ReadWholeFile(FilePath())), c.file) << "left as it was";
  }
  // A missing file is logged on a different channel from a damaged one.
  std::remove(FilePath().c_str());
  logs.clear();
  EXPECT_FALSE(getBuinessUrl());
  EXPECT_TRUE(Logged("登录调试|域名列表文件不存在，需要重新获取"));
}

TEST_F(EndpointTest, DownloadAsksListServersInOrderAndStopsAtTheFirstText) {
  // The paths stand for the ways a list server can answer: an error status with a usable body, a
  // success with only white space, a redirect, the text it leads to, and one that must not be
  // asked.
  nlohmann::json script = {
      {"/a", {{"status", 404}, {"body", "[release]{127.0.0.1:1}"}}},
      {"/b", {{"status", 200}, {"body", " \r\n"}}},
      {"/c", {{"status", 302}, {"location", "/d"}}},
      {"/d", {{"status", 200}, {"body", "# list\n[release]\n{ [::1]:7000 ; 127.0.0.1:7001 }\n"}}},
      {"/e", {{"status", 200}, {"body", "[release]{127.0.0.1:9}"}}},
  };
  TPeerProcess server("list_server.py", {script.dump()});
  std::string line;
  ASSERT_TRUE(server.ReadLine(line));
  std::string base = "http://127.0.0.1:" + line.substr(5);
  SetUrlListForTest({base + "/a", base + "/b", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x",
                     base + "/c", base + "/e"});
  uint64_t start = TickCount64();
  EXPECT_TRUE(getBuinessUrl());
  EXPECT_LT(TickCount64() - start, 5000u) << "a closed port must fail fast";
  EXPECT_EQ(g_Buiness_URL, "::1");
  EXPECT_EQ(g_Buiness_port, 7000);
  EXPECT_TRUE(Logged("url list|business endpoint=::1:7000"));
  EXPECT_TRUE(Logged("域名列表|g_Buiness_port=7000"));
  EXPECT_TRUE(Logged("域名列表|新建域名列表文件"));
  EXPECT_TRUE(LoggedPrefix("登录调试|" + base + "/a," + base + "/b,"));  // the list text itself

  auto requests = server.Finish();
  std::vector<std::string> paths;
  for (const auto& r : requests) {
    auto j = nlohmann::json::parse(r);
    paths.push_back(j["path"]);
    EXPECT_EQ(j["user_agent"], "quillbornedge");
    EXPECT_EQ(j["cache_control"], "no-cache");
  }
  // /e is absent because the text from /d ended the search. The /x address can't show up here,
  // since its port was closed.
  EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
  std::vector<std::string> expectedStatus = {"即将联网获取业务域名列表"};
  // The redirect from /c to /d belongs to one attempt, so there are four: /a, /b, the closed port
  // and /c. The first three fail, which gives 1 + 4 + 3 = 8 status lines.
  for (int i = 0; i < 4; ++i) {
    expectedStatus.push_back("正在从域名列表服务器获取业务域名地址，请稍后...");
    if (i < 3) expectedStatus.push_back("从域名列表服务器获取业务域名地址失败,请检查网络是否畅通");
  }
  EXPECT_EQ(statuses, expectedStatus);
}

TEST_F(EndpointTest, ATextWithoutAnEndpointEndsTheSearch) {
  nlohmann::json script = {{"/a", {{"status", 200}, {"body", "[release]{nothing-here}"}}},
                           {"/b", {{"status", 200}, {"body", "[release]{127.0.0.1:9}"}}}};
  TPeerProcess server("list_server.py", {script.dump()});
  std::string line;
  ASSERT_TRUE(server.ReadLine(line));
  std::string base = "http://127.0.0.1:" + line.substr(5);
  SetUrlListForTest({base + "/a", base + "/b"});
  // The first text isn't empty, so it settles the search even though no endpoint can be read from
  // it. /b is not asked and no file is written.
  EXPECT_FALSE(getBuinessUrl());
  EXPECT_EQ(server.Finish().size(), 1u);
  EXPECT_FALSE(std::ifstream(FilePath()).good());
}

TEST(EndpointParsing, ReleaseSection) {
  // Only the first braces after the first [release] count, and spaces around an entry are kept for
  // parseHostPort to trim. A missing marker or closing brace gives no entries, but empty braces
  // give one empty entry.
  struct Case {
    const char* text;
    std::vector<std::string> entries;
  } cases[] = {
      {"[release]{a:1;b:2}", {"a:1", "b:2"}},
      {"x{z:9}[release]\n{ a:1 ; b:2 }[release]{c:3}", {" a:1 ", " b:2 "}},
      {"[release]{a:1", {}},
      {"{a:1}", {}},
      {"[release]{}", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseReleaseSection(c.text), c.entries) << c.text;
}

TEST(EndpointParsing, HostAndPort) {
  // Ports run from 1 to 65535. An IPv6 address needs brackets, since ::1:7000 doesn't show where
  // the host ends. Scheme and path are dropped and outer spaces trimmed, but a space between the
  // bracket and the colon is refused.
  struct Case {
    const char* entry;
    bool ok;
    const char* host;
    int32_t port;
  } cases[] = {
      {"  [::1]:7000  ", true, "::1", 7000},
      {"https://biz.example.com:8443/path/x?q=1#f", true, "biz.example.com", 8443},
      {"tcp:\\\\10.0.0.5:9000\\a", true, "10.0.0.5", 9000},
      {" host.example : 81 ", true, "host.example", 81},
      {"host.example", false, "", 0},
      {"host.example:0", false, "", 0},
      {"host.example:70000", false, "", 0},
      {"host.example:65535", true, "host.example", 65535},
      {"host.example:8x", false, "", 0},
      {"::1:7000", false, "", 0},
      {":7000", false, "", 0},
      {"host:", false, "", 0},
      {"[]:7000", false, "", 0},
      {"[::1]", false, "", 0},
      {"[::1] :7000", false, "", 0},
      {"", false, "", 0},
      {"   ", false, "", 0},
  };
  for (const auto& c : cases) {
    // Old values are put in first, because a refused entry has to clear both outputs and not leave
    // them as they were.
    std::string host = "old";
    int32_t port = 5;
    EXPECT_EQ(parseHostPort(c.entry, host, port), c.ok) << c.entry;
    EXPECT_EQ(host, c.host) << c.entry;
    EXPECT_EQ(port, c.port) << c.entry;
  }
}

TEST(EndpointParsing, DaysBetweenDates) {
  // A date that isn't eight digits or doesn't exist, such as 20230229, makes the result 0. Leap
  // days count: 20240228 to 20240301 is 2 days, while the same step in 2023 is 1.
  struct Case {
    const char *a, *b;
    int32_t days;
  } cases[] = {
      {"20260303", "20260310", 7},   {"20260310", "20260303", -7}, {"20240228", "20240301", 2},
      {"20230228", "20230301", 1},   {"20240229", "20240229", 0},  {"20230229", "20230305", 0},
      {"20251231", "20260101", 1},   {"19991231", "20260310", 9566}, {"2026031", "20260310", 0},
      {"2026-3-1", "20260310", 0},   {"20261301", "20260310", 0},  {"", "", 0},
      {"00000101", "20260310", 0},   {"20260310", "x0260310", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(daysBetweenDates(c.a, c.b), c.days) << c.a << " " << c.b;
}

TEST(EndpointParsing, BuiltInListIsUnscrambledAndCompacted) {
  // An empty override brings back the built-in list, which is what this test reads.
  SetUrlListForTest({});
  auto urls = getUrlListUrl();
  ASSERT_FALSE(urls.empty());
  for (const auto& u : urls) {
    EXPECT_EQ(u.rfind("https://", 0), 0u) << u;
    EXPECT_EQ(u.find_first_of(" \t\r\n"), std::string::npos) << u;
  }
}
