// Opening pages from the cache and the loopback peer: includes, cycles, late and bad
// replies, a refused connection and the developer sources.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "net/client_fixture.h"
#include "net/net_hooks.h"
#include "net/web_file_info.h"
#include "runtime/main_thread.h"
#include "runtime/workspace.h"
#include "support/temp_dir.h"

using json = nlohmann::json;

namespace {

// The Part's assembly, replacing in place: the oracle for the depth-first one.
std::string assembleInPlace(std::string text, const std::function<std::string(const std::string&)>& part) {
  // Rescans the growing text from pos, where the next tag may start. The loop stops after 10000
  // tags, which is what ends pages that include themselves; tags skipped for their colon count as
  // well.
  std::size_t pos = 0;
  for (int tags = 0; tags < 10000; ++tags) {
    std::size_t p = text.find("<include ", pos);
    if (p == std::string::npos) break;
    std::size_t gt = text.find('>', p + 9);
    if (gt == std::string::npos) break;
    std::string tag = text.substr(p + 9, gt - p - 9);
    // For a tag of blanks alone the search gives npos, so this empties it and the next erase has
    // nothing to remove.
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    if (!tag.empty() && tag[0] == ':') {
      // A tag starting with a colon stays as it is, and the scan moves past it.
      pos = gt + 1;
      continue;
    }
    std::size_t blank = tag.find(' ');
    // The name ends at the first blank and the rest are attributes. "<include  a.html   k=v  >"
    // thus becomes "<include k=v>", the text of a.html and "</include>".
    std::string name = tag.substr(0, blank), attrs = blank == std::string::npos ? "" : tag.substr(blank + 1);
    attrs.erase(0, attrs.find_first_not_of(' '));
    std::string open = attrs.empty() ? "" : "<include " + attrs + ">";
    std::string replacement = open + part(name) + (attrs.empty() ? "" : "</include>");
    text.replace(p, gt + 1 - p, replacement);
    // Resumes behind the rewritten opening tag but before the inserted part. Includes inside the
    // part are expanded next, while "<include k=v>" is not taken for a page named k=v.
    pos = p + open.size();
  }
  return text;
}

// Opens pages through a real TWebFileInfo and collects what comes back: page texts in delivered_,
// loading and toast calls in notes_. Pages come from cache() or from the loopback peer, which has
// to be started with connect() before page() can tell it what to serve.
class PageOpenTest : public ClientFixture {
 protected:
  TTempWorkspace workspace_;  // first: the data folder of every case is its own
  void SetUp() override {
    ClientFixture::SetUp();
    TNetHooks& h = NetHooks();
    h.nullWebCode = [] { return std::string(kNullPage); };
    h.endHtmlLoading = [this] { notes_.add("endLoading"); };
    h.addOneToast = [this](const std::string& t, int32_t c, int32_t s) {
      notes_.add("toast:" + t + "/" + std::to_string(c) + "/" + std::to_string(s));
    };
    // Stands in for the theme setting: the nine characters of the first "{#theme#}" become "dark",
    // so an include of "{#theme#}.html" resolves to dark.html.
    h.replaceConfigPlaceholders = [](std::string& text) {
      std::size_t at = text.find("{#theme#}");
      if (at != std::string::npos) text.replace(at, 9, "dark");
    };
    info_ = TWebFileInfo::Create("webhtml", true);
    info_->LoadFromCash();
  }
  void TearDown() override {
    info_.reset();
    // Both settings are static and would carry over into the next test.
    TWebFileInfo::SetProgramFolderForTest("");
    TWebFileInfo::SetAssembleSizeLimitForTest(0);
    ClientFixture::TearDown();
  }
  std::vector<std::string> delivered() { return delivered_.all(); }
  bool open(const std::string& name) {
    // A page whose parts are all at hand is delivered before openHtml returns; otherwise the
    // callback runs while the main thread is pumped.
    return info_->openHtml(name, 1, [this](const std::string& code) { delivered_.add(code); });
  }
  // Pumps the main thread (code-201 replies are served there) until n pages were delivered.
  bool delivers(std::size_t n) {
    return pumpUntil([&] { return delivered().size() >= n; });
  }
  void connect() {
    startPeer();
    makeClient();
  }
  void page(const std::string& name, const std::string& version, const std::string& text, const json& extra = {}) {
    json p = {{"name", name}, {"version", version}, {"text", text}};
    // The default argument is a null json, on which update() would throw. Keys in extra win over
    // the three above.
    if (extra.is_object()) p.update(extra);
    tellPeer("webpage " + p.dump());
  }
  // Cached, up-to-date pages (name, text), as a loaded cache file would give them.
  void cache(const std::vector<std::pair<std::string, std::string>>& pages) {
    json entries = json::array();
    // Equal client and server versions are what make the page count as up to date.
    for (auto& [name, text] : pages) entries.push_back({{"name", name}, {"client", "1"}, {"server", "1"}, {"code", text}});
    info_->loadFromBytes(RunPeer("cache_files.py", {"write-webhtml"}, json{{"entries", entries}}.dump()));
  }
  // The "getWebFile" requests the peer saw since the last call, waiting for at least n.
  std::vector<std::string> webFileRequests(std::size_t n = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      for (const std::string& line : peerFramesSoFar()) {
        // Each line carries six characters before its JSON.
        json f = json::parse(line.substr(6));
        // Parsing without exceptions lets frames whose text is not JSON be passed over.
        json call = json::parse(f["text"].get<std::string>(), nullptr, false);
        if (!call.is_discarded() && call.value("f", "") == "getWebFile") asked_.push_back(call["d"]);
      }
    } while (asked_.size() < n && std::chrono::steady_clock::now() < deadline);
    std::vector<std::string> out;
    out.swap(asked_);
    return out;
  }
  std::shared_ptr<TWebFileInfo> info_;
  TCallLog notes_, delivered_;
  std::vector<std::string> asked_;
};

// The lookup ignores case, while openingName() keeps the spelling passed in. The logged length of
// 9 counts characters, 3 + 2 + 4; in UTF-8 the page takes 13 bytes.
TEST_F(PageOpenTest, CachedPageArrivesBeforeOpenReturnsWithoutAskingTheServer) {
  connect();
  cache({{"home.html", "<p>首页</p>"}});
  ASSERT_TRUE(open("Home.HTML"));
  EXPECT_EQ(delivered(), std::vector<std::string>{"<p>首页</p>"});
  EXPECT_EQ(info_->openedCode(), "<p>首页</p>");
  EXPECT_EQ(info_->openingName(), "Home.HTML");
  EXPECT_EQ(info_->openingModel(), 1);
  // The periodic saver may already have written the change out under a slow run, or be writing it
  // (the mark is cleared when a save starts and the count raised when it ends).
  EXPECT_TRUE(waitUntil([&] { return info_->changedSinceSave() || info_->savesForTest() > 0; }));
  EXPECT_TRUE(webFileRequests().empty());
  EXPECT_TRUE(logged("缓存下载", "[脚本] 使用本地缓存 file=home.html ver=1 codeLen=9"));
  EXPECT_TRUE(logged("缓存下载", "[脚本] 页面组装完成 root=home.html parts=1 codeLen=9"));
}

// An unknown ordinary page gives the placeholder at once, but an unknown page under plus/ is
// requested from the server. Backslashes and capitals are normalised first, as the request for
// "plus/html/ar/x.html" shows.
TEST_F(PageOpenTest, MissingPagesShowThePlaceholderAndMissingPlugInPagesAreFetched) {
  connect();
  ASSERT_TRUE(open("nowhere.html"));
  ASSERT_TRUE(open("clientnull"));
  EXPECT_EQ(delivered(), (std::vector<std::string>{kNullPage, kNullPage}));
  EXPECT_TRUE(info_->clearLastNativeHtmlButIsNull());

  page("plus/html/ar/x.html", "4", "<b>插件</b>");
  ASSERT_TRUE(open("Plus\\Html\\AR\\x.html"));
  ASSERT_TRUE(delivers(3));
  EXPECT_EQ(delivered()[2], "<b>插件</b>");
  EXPECT_EQ(webFileRequests(1), std::vector<std::string>{"plus/html/ar/x.html|0"});
  EXPECT_TRUE(logged("打开页面调试", "openHtml plus miss, fetch plus/html/ar/x.html"));
  TWebVersion rec;
  ASSERT_TRUE(info_->copyWebVersion("plus/html/ar/x.html", rec));
  EXPECT_EQ(rec.client_version, "0");  // the version asked for becomes the version held
  EXPECT_FALSE(rec.isDowning);
}

// Parts are numbered as they are registered: main 0, head 1, body 2, dark 3, and foot 4 once body
// has arrived. HEAD.html is the same part as head.html and gets no second request. gone.html is
// not in the version list, so it is not requested and leaves nothing in the page.
TEST_F(PageOpenTest, IncludesAreFetchedOnceAndAssembled) {
  connect();
  info_->updateWebVersionInfo("Tmain.html|C1;Thead.html|C1;Tbody.html|C2;Tfoot.html|C1;Tdark.html|C1", false);
  page("main.html", "1",
       "<div><include head.html class=\"h\"></div><include :comp x><include body.html>"
       "<include {#theme#}.html><include HEAD.html><include gone.html>");
  page("head.html", "1", "HEAD");
  page("body.html", "2", "B<include foot.html>");
  page("foot.html", "1", "FOOT");
  page("dark.html", "1", "DARK");
  ASSERT_TRUE(open("main.html"));
  ASSERT_TRUE(delivers(1));
  EXPECT_EQ(delivered()[0],
            "<div><include class=\"h\">HEAD</include></div><include :comp x>BFOOTDARKHEAD");
  std::vector<std::string> asked = webFileRequests(5);
  // Sorted because the order of the requests is not part of what is checked.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"body.html|2", "dark.html|3", "foot.html|4", "head.html|1",
                                             "main.html|0"}));
  TWebVersion main;
  ASSERT_TRUE(info_->copyWebVersion("main.html", main));
  EXPECT_NE(main.code.find("<include dark.html>"), std::string::npos);  // the resolved name is kept

  // All parts are cached now: the second opening asks nothing and gives the same page.
  ASSERT_TRUE(open("main.html"));
  EXPECT_EQ(delivered().size(), 2u);
  EXPECT_EQ(delivered()[1], delivered()[0]);
  EXPECT_TRUE(webFileRequests().empty());
}

// Compares assembleIncludes with the in-place oracle on the same cached parts. The hard case is
// open.html, whose tag is closed by text behind the part: "z<include open.html>z<include a.html>"
// gives the name "a.htmlz<include" with the attribute "a.html", and the result is "z<include
// a.html></include>".
TEST_F(PageOpenTest, AssemblyMatchesReplacingInPlace) {
  cache({{"a.html", "A"}, {"b.html", "B<include a.html>"}, {"self.html", "s<include self.html>t"},
         {"x.html", "X<include y.html>"}, {"y.html", "Y<include x.html>"}, {"open.html", "<include a.html"}});
  auto part = [&](const std::string& name) {
    TWebVersion r;
    // An unknown page counts as empty text.
    return info_->copyWebVersion(name, r) ? r.code : std::string();
  };
  const char* texts[] = {
      "plain",
      "<include a.html><include b.html>|<include  a.html   k=v  >",
      "<include :x><include missing.html>[<include b.html data-x=\"1\">]",
      "<include self.html>",
      "<include x.html>",
      "z<include open.html>z<include a.html>",
      "<include a.html",
  };
  for (const char* t : texts) EXPECT_EQ(info_->assembleIncludes(t), assembleInPlace(t, part)) << t;
}

TEST_F(PageOpenTest, SelfIncludesAndCyclesOpenPromptly) {
  connect();
  cache({{"self.html", "a<include self.html>"}});
  ASSERT_TRUE(open("self.html"));
  ASSERT_EQ(delivered().size(), 1u);
  // The page's own 'a' plus one for each of the 10000 replaced tags makes 10001; the tag after
  // them stays in the text.
  EXPECT_EQ(delivered()[0], std::string(10001, 'a') + "<include self.html>");

  // Fetched from the server, each name once.
  info_->updateWebVersionInfo("Tx.html|C1;Ty.html|C1", false);
  page("x.html", "1", "X<include y.html>");
  page("y.html", "1", "Y<include x.html>");
  ASSERT_TRUE(open("x.html"));
  ASSERT_TRUE(delivers(2));
  // The cycle leads back to x.html, which already holds number 0, so it is not requested again.
  EXPECT_EQ(webFileRequests(2), (std::vector<std::string>{"x.html|0", "y.html|1"}));
  auto part = [](const std::string& name) { return name == "x.html" ? "X<include y.html>" : "Y<include x.html>"; };
  EXPECT_EQ(delivered()[1], assembleInPlace("X<include y.html>", part));

  // Large parts stop at the size limit instead.
  TWebFileInfo::SetAssembleSizeLimitForTest(100000);
  cache({{"big.html", std::string(3000, 'b') + "<include big.html>"}});
  ASSERT_TRUE(open("big.html"));
  ASSERT_EQ(delivered().size(), 3u);
  EXPECT_LE(delivered()[2].size(), 100000u);
  EXPECT_GT(delivered()[2].size(), 90000u);
  EXPECT_NE(delivered()[2].find("<include big.html>"), std::string::npos);
  // 33 copies of 3000 characters and the 18 of the remaining tag make 99018. One more copy would
  // pass 100000, so the tag is left unexpanded.
  EXPECT_TRUE(logged("打开页面调试", "[脚本] 页面组装超过大小上限 size=99018 limit=100000"));
}

// Neither include is in the version list, so no reply will come for them and the page must
// complete without one. The plain tag vanishes, while the one with an attribute keeps its empty
// wrapper.
TEST_F(PageOpenTest, APageWhoseIncludesAreAllMissingCompletes) {
  connect();
  info_->updateWebVersionInfo("Tm.html|C1", false);
  page("m.html", "1", "[<include gone1.html><include gone2.html x=1>]");
  ASSERT_TRUE(open("m.html"));
  ASSERT_TRUE(delivers(1));
  EXPECT_EQ(delivered()[0], "[<include x=1></include>]");
}

// A reply counts when it belongs to the current opening and names a registered part. Opening
// slow2.html makes the held reply for slow.html outdated; once released, it is dropped and not
// even stored in the cache.
TEST_F(PageOpenTest, RepliesOfAnEarlierOpeningOrAnotherPartChangeNothing) {
  connect();
  info_->updateWebVersionInfo("Tslow.html|C1;Tslow2.html|C1;Tp.html|C1;Tq.html|C1", false);
  page("slow.html", "1", "SLOW", {{"mode", "hold"}});
  page("slow2.html", "1", "SLOW2", {{"mode", "hold"}});
  ASSERT_TRUE(open("slow.html"));
  ASSERT_TRUE(open("slow2.html"));
  ASSERT_EQ(webFileRequests(2), (std::vector<std::string>{"slow.html|0", "slow2.html|0"}));
  tellPeer("webrelease slow.html");
  ASSERT_TRUE(pumpUntil([&] { return logged("打开页面调试", "getWebFile 过期回包已丢弃 file=slow.html resLen=12"); }));
  EXPECT_TRUE(delivered().empty());
  TWebVersion slow;
  ASSERT_TRUE(info_->copyWebVersion("slow.html", slow));
  EXPECT_EQ(slow.code, "");
  // Without a name this releases the reply still held, that of the current opening.
  tellPeer("webrelease");
  ASSERT_TRUE(delivers(1));
  EXPECT_EQ(delivered(), std::vector<std::string>{"SLOW2"});

  // A reply naming part 3 when two parts are registered.
  page("p.html", "1", "P<include q.html>");
  // p.html and q.html hold numbers 0 and 1, so index 3 fits no part. The reply is dropped, q.html
  // stays marked as downloading and the page is not delivered.
  page("q.html", "1", "Q", {{"index", 3}});
  ASSERT_TRUE(open("p.html"));
  ASSERT_TRUE(pumpUntil([&] { return logged("打开页面调试", "getWebFile 回包序号不符已丢弃 file=q.html index=3"); }));
  EXPECT_EQ(delivered().size(), 1u);
  TWebVersion q;
  ASSERT_TRUE(info_->copyWebVersion("q.html", q));
  EXPECT_TRUE(q.isDowning);
}

// Each malformed reply must end the loading, show one toast and clear the downloading mark. The
// held version stays empty, so the failed text does not pass for a downloaded one.
TEST_F(PageOpenTest, BadRepliesEndTheLoadingWithAToast) {
  connect();
  struct TCase {
    const char* mode;
    const char* line;
  };
  const TCase cases[] = {
      {"nobar", "getWebFile 没有页面内容 bad-nobar.html resLen=14"},  // the data text of a code-200 reply
      {"negindex", "getWebFile 没有页面内容 bad-negindex.html resLen=13"},
      {"error", "getWebFile 没有页面内容 bad-error.html resLen=5"},
  };
  for (const TCase& c : cases) {
    const std::string name = std::string("bad-") + c.mode + ".html";
    info_->updateWebVersionInfo("T" + name + "|C1", false);
    page(name, "1", "TEXT", {{"mode", c.mode}});
    // Drops the notes of the previous case, as the wait below expects exactly two.
    notes_.take();
    ASSERT_TRUE(open(name));
    ASSERT_TRUE(pumpUntil([&] { return notes_.all().size() == 2; })) << c.mode;
    EXPECT_EQ(notes_.all(), (std::vector<std::string>{"endLoading", "toast:页面加载失败/2/3"})) << c.mode;
    EXPECT_TRUE(logged("打开页面调试", c.line)) << c.mode;
    TWebVersion rec;
    ASSERT_TRUE(info_->copyWebVersion(name, rec));
    EXPECT_FALSE(rec.isDowning);
    EXPECT_EQ(rec.client_version, "");
  }
  EXPECT_TRUE(delivered().empty());
}

// With version 1 cached and version 2 announced, a refused connection falls back to the old text.
// The held version must not move to 2 there, or the second opening would take the old text for
// current and never fetch the new one.
TEST_F(PageOpenTest, WithoutAConnectionThePageOpensFromTheCacheAndIsFetchedNextTime) {
  connect();
  cache({{"r.html", "OLD"}});
  info_->updateWebVersionInfo("Tr.html|C2", false);
  page("r.html", "2", "NEW");
  tellPeer("refuse on");
  // Opening before the client has noticed the loss would test an ordinary request.
  ASSERT_TRUE(waitUntil([&] { return !client_->connected(); }));
  ASSERT_TRUE(open("r.html"));
  EXPECT_EQ(delivered(), std::vector<std::string>{"OLD"});
  TWebVersion r;
  ASSERT_TRUE(info_->copyWebVersion("r.html", r));
  EXPECT_EQ(r.client_version, "1");  // the text held is still version 1

  tellPeer("refuse off");
  // Reconnects at once instead of waiting for a periodic tick.
  client_->KeepAliveTick();
  ASSERT_TRUE(isClientConnected());
  ASSERT_TRUE(open("r.html"));
  ASSERT_TRUE(delivers(2));
  EXPECT_EQ(delivered()[1], "NEW");
  EXPECT_EQ(webFileRequests(1), std::vector<std::string>{"r.html|0"});
}

TEST_F(PageOpenTest, DeveloperSourcesAreReadBesideTheProgram) {
  connect();
  TTempDir program;
  const std::string base = program.path() + "public/html/public/";
  ForceDirectories(base + "_devtest");
  ForceDirectories(program.path() + "a/b/c");
  WriteWholeFile(base + "_devtest/page.html", "L1\nL2\r\n<include loc.html><include remote.html>");
  WriteWholeFile(base + "_devtest/loc.html", "LOC\n");
  WriteWholeFile(base + "secret.html", "SECRET");
  // The program folder is set three levels below the folder that holds public/html/public, and the
  // sources must still be found from there.
  TWebFileInfo::SetProgramFolderForTest(program.path() + "a/b/c/");
  info_->updateWebVersionInfo("Tremote.html|C1", false);
  page("remote.html", "1", "REMOTE");

  ASSERT_TRUE(open("_DevTest/Page.HTML"));
  ASSERT_TRUE(delivers(1));
  EXPECT_EQ(delivered()[0], "L1\r\nL2\r\nLOC\r\nREMOTE");
  // Line ends become CRLF on reading: 8 characters for the two lines, 18 and 21 for the tags, 47
  // in all against 46 on disk.
  EXPECT_TRUE(logged("缓存下载", "[脚本] devtest本地源码 file=_devtest/page.html codeLen=47"));
  // loc.html is read from disk but still takes number 1, so the remote part is number 2.
  EXPECT_EQ(webFileRequests(1), std::vector<std::string>{"remote.html|2"});
  TWebVersion loc;
  ASSERT_TRUE(info_->copyWebVersion("loc.html", loc));
  EXPECT_EQ(loc.server_version, "devtest");

  // The target exists, so following the ".." would deliver SECRET; the name is refused and the
  // placeholder shown.
  ASSERT_TRUE(open("_devtest/../secret.html"));
  EXPECT_EQ(delivered().back(), kNullPage);
  EXPECT_TRUE(logged("打开页面调试", "openHtml devtest 路径被拒绝 name=_devtest/../secret.html"));
}

}  // namespace
