// Plug-in pages: identity, host parameters, the owner rule, opening, the ready event, the
// update call and the server's plug-in table messages.
#include "net/plus_pages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/client_fixture.h"
#include "net/file_transfer.h"
#include "net/net_hooks.h"
#include "net/resource_cache.h"
#include "net/server_data.h"
#include "runtime/workspace.h"
#include "support/temp_dir.h"

using json = nlohmann::json;

namespace {

// Each row pins one rule of splitPlusHtmlPath. Case and slash direction don't matter, the group is
// the folder right after plus/html, and the name is the last segment up to its first dot, so
// card.old.html gives card. The query goes before the last slash is looked for:
// plus/html/g/sub/?q=a/b.html therefore ends in a slash, has no name and fails.
TEST(PlusPages, PathIdentity) {
  struct TCase {
    const char* path;
    bool ok;
    const char* group;
    const char* name;
  };
  const TCase cases[] = {
      {"plus/html/ar", false, "", ""},
      {"plus/html/ar/", false, "", ""},
      {"plus/html/fix/card.old.html", true, "fix", "card"},
      {"Plus\\Html\\AR\\sub\\ar_clear.html?x=1", true, "ar", "ar_clear"},
      {"  /pages/plus/html/g/n.html  ", true, "g", "n"},
      {"plus/html/g/sub/?q=a/b.html", false, "", ""},
      {"html/g/n.html", false, "", ""},
  };
  for (const TCase& c : cases) {
    // Both outputs start out filled, so the failing rows show that a refused path clears them and
    // does not leave the caller with old values.
    std::string group = "stale", name = "stale";
    EXPECT_EQ(splitPlusHtmlPath(c.path, group, name), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(group, c.group) << c.path;
      EXPECT_EQ(name, c.name) << c.path;
    } else {
      EXPECT_TRUE(group.empty() && name.empty()) << c.path;
    }
  }
}

TEST(PlusPages, HostParametersInOrder) {
  const std::string host = "plus/html/ar/ar_clear.html";
  // The order is fixed: the host path first, then the pair taken from it, then the caller and the
  // pair again under host_ names.
  const std::string added = "&host_html=" + host + "&cp=ar_clear&cg=ar&caller=ar_clear&host_cp=ar_clear&host_cg=ar";
  struct TCase {
    const char* call;
    std::string host;
    std::string expected;
  };
  // Only a call under acdocument/gl/ or plus/ is extended, matched after trimming, lower-casing
  // and turning backslashes round; plusminus shows that the slash is part of the match. In the
  // third row host_html keeps the host exactly as given, while cp and cg are taken from its
  // normalised form.
  const TCase cases[] = {
      {"acdocument/gl/list", host, "q=1" + added},
      {" Plus/x ", host, "q=1" + added},
      {"PLUS\\getRows", "Plus\\Html\\AR\\ar_clear.html?x=1", "q=1&host_html=Plus\\Html\\AR\\ar_clear.html?x=1&cp=ar_clear&cg=ar"
                                                             "&caller=ar_clear&host_cp=ar_clear&host_cg=ar"},
      {"acdocument/list", host, "q=1"},
      {"plusminus", host, "q=1"},
      {"acdocument/gl/list", "pages/ledger.html", "q=1"},
  };
  for (const TCase& c : cases) {
    std::string query = "q=1";
    appendPlusHostParams(c.call, c.host, query);
    EXPECT_EQ(query, c.expected) << c.call << " from " << c.host;
  }

  // The bar inside <d>...</d> belongs to the value, so a plain split on bars would break this row.
  // cp is overwritten where it stands, and the absent cg goes at the end.
  std::string row = "I12|cp:old|T<d>x|y</d>";
  setPlusPageParams(host, row);
  EXPECT_EQ(row, "I12|cp:ar_clear|T<d>x|y</d>|cg:ar");
  // A host that is no plug-in page leaves the row alone, including the cp it already holds.
  setPlusPageParams("pages/home.html", row);
  EXPECT_EQ(row, "I12|cp:ar_clear|T<d>x|y</d>|cg:ar");
}

TEST(PlusPages, OwnerRule) {
  struct TCase {
    const char* table;
    const char* page;
    bool allowed;
  };
  // Names are trimmed and compared without case. A table with no listed owner is open to every
  // page, and an empty page name passes even for plus_fix_card, but a blank table name is refused
  // before that exception can apply.
  const TCase cases[] = {
      {"PLUS_YSF_BILL ", "AR_PAY", true},  {"plus_ysf_bill", "ar_clear", false}, {"plus_ysf_match", "ar_clear", true},
      {"plus_ysf_follow", "Ar_Board", true}, {"plus_ysf_age_snap", "ar_pay", false}, {"plus_fix_card", "ar_board", false},
      {"plus_psi_stock", "x", false},      {"plus_cn_cash", "x", false},          {"plus_other", "anything", true},
      {"plus_fix_card", "", true},         {" ", "", false},                      {"", "", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(plusTableWriterAllowed(c.table, c.page), c.allowed) << c.table << "/" << c.page;
}

class PlusPagesTest : public ClientFixture {
 protected:
  TTempWorkspace workspace_;

  void SetUp() override {
    ClientFixture::SetUp();
    resetResourceCacheForTest();
    TNetHooks& h = NetHooks();
    // page_ is atomic because a hook can run on a client thread while the test's body changes it.
    h.hasCurrentPage = [this] { return page_.load(); };
    h.callPageFunction = [this](const std::string& name, const std::vector<std::string>& args) {
      notes_.add(TCallLog::call(name, args));
      return true;
    };
    h.addOneToast = [this](const std::string& t, int32_t c, int32_t s) {
      notes_.add("toast:" + t + "/" + std::to_string(c) + "/" + std::to_string(s));
    };
    h.nativeToWorkHtml = [this](const std::string& url) { notes_.add("work:" + url); };
    // The size is cut to whole numbers, so 960 by 640, alignment 1, no title and the close flag
    // read 960x640/1//close.
    h.nativeToChildHtml = [this](const std::string& url, float w, float hh, uint8_t align, const std::string& title,
                                 bool close) {
      notes_.add("child:" + url + "/" + std::to_string(int(w)) + "x" + std::to_string(int(hh)) + "/" +
           std::to_string(align) + "/" + title + "/" + (close ? "close" : "noclose"));
    };
  }
  void TearDown() override {
    // A save still under way would work on the table being reset and on a folder about to be
    // removed, so it is waited for first.
    waitServerFileInfoSaved();
    resetResourceCacheForTest();
    ClientFixture::TearDown();
  }
  std::atomic<bool> page_{true};
  TCallLog notes_;
};

TEST_F(PlusPagesTest, Opening) {
  openOnePlusHtml("   ", "y=2", false);
  openOnePlusHtml(" plus\\html\\a\\b.html?x=1 ", "y=2", false);
  openOnePlusHtml("plus/html/a/b.html", "y=2", true);
  openOnePlusHtml("plus/html/a/c.html", "", true);
  // The last argument chooses the work area or a child window. Extra parameters join with & when
  // the path already has a query and with ? when it has none; empty ones add nothing, not even the
  // ?.
  EXPECT_EQ(notes_.take(), (std::vector<std::string>{"toast:插件页面路径为空/2/3", "work:plus/html/a/b.html?x=1&y=2",
                                                   "child:plus/html/a/b.html?y=2/960x640/1//close",
                                                   "child:plus/html/a/c.html/960x640/1//close"}));
  EXPECT_TRUE(logged("plus_save", "openOnePlusHtml plus/html/a/b.html?x=1&y=2"));
}

TEST_F(PlusPagesTest, AReceivedTableFileReachesThePage) {
  startPeer();
  makeClient();
  installFileTransferHooks();
  const std::string path = WorkspaceFolder() + "data/file/plus/wqf/t.wqf";
  // The reply is set up before the request goes out, so the peer has it ready when the request
  // arrives.
  tellPeer(R"(downfile {"mode": "bytes", "hex": "0102", "version": "2"})");
  checkNeedDownFile("plus/wqf/t.wqf");
  ASSERT_TRUE(waitUntil([&] { return !notes_.all().empty(); }));
  // The first argument comes from the folders, plus/wqf giving plus_wqf, and the second is the
  // full path on disk.
  EXPECT_EQ(notes_.take(), std::vector<std::string>{"OnPlusReady(plus_wqf," + path + ")"});

  // No file, or no page: nothing.
  notifyPlusFileReady("plus\\wqf\\none.wqf");
  // The call before this had a page but no file; the next one has the file but no page.
  page_ = false;
  notifyPlusFileReady("plus\\wqf\\t.wqf");
  notifyPlusFileReady("..\\..\\sfi.db");
  EXPECT_TRUE(notes_.take().empty());
}

TEST_F(PlusPagesTest, UpdateCallAndPushedTableResults) {
  startPeer();
  makeClient();
  installFileTransferHooks();
  // A file id of zero or below sends nothing. The count of one call further down proves it for
  // both of these.
  updateServerPlus(0, 9, "表", 2);
  updateServerPlus(-1, 9, "表", 2);
  tellPeer(R"(reply plus/updatePlus {"text": "{\"code\":200,\"data\":{\"id\":9}}"})");
  updateServerPlus(5, 9, "表一", 2);
  std::vector<json> calls;
  ASSERT_TRUE(waitUntil([&] {
    // substr(6) drops the word "frame" and its space, leaving JSON. Each pass reads all frames
    // again, but waiting stops at the first pass that finds a call, so none is collected twice.
    for (const std::string& line : peerFramesSoFar())
      if (json f = json::parse(line.substr(6)); f["kind"] == 2) calls.push_back(json::parse(f["text"].get<std::string>()));
    return !calls.empty();
  }));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["f"], "plus/updatePlus");
  EXPECT_EQ(calls[0]["d"], buildServerQueryParams() + "&fileID=5&id=9&plusname=表一&style=2");

  // The broken push goes first, so the single log line expected below also shows that it was
  // dropped without stopping the next one.
  tellPeer("push 11 not json");
  tellPeer(R"(push 11 {"dv":1,"st":"2024-03-01 10:00:00","y":2024,"m":3,"d":"k1|结果=7|x"})");
  ASSERT_TRUE(waitUntil([&] { return !logLines("插件服务器公式计算").empty(); }));
  std::vector<TLogLine> lines = logLines("插件服务器公式计算");
  ASSERT_EQ(lines.size(), 1u);
  // Only the text up to the first bar of d is taken off: k1 goes, and the later bar stays inside
  // the info.
  EXPECT_EQ(lines[0].text, "AccountPlusTableCallBack 3 info=结果=7|x");
}

}  // namespace
